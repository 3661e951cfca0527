// The monitors the append test's workers add: each name and each mode tells
// which worker and which append it came from, so a monitor read back can be
// checked whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "koralind.h"

namespace monitordbtest {

inline std::string AppendedName(uint32_t tag, uint32_t index) {
    return "Worker " + std::to_string(tag) + " monitor " + std::to_string(index);
}

// Ten modes, so that each append is the longest text a monitor makes.
inline MonitorData AppendedMonitor(uint32_t tag, uint32_t index) {
    MonitorData monitor{};
    std::snprintf(monitor.OEMString, sizeof monitor.OEMString, "%s", AppendedName(tag, index).c_str());
    for (uint32_t m = 0; m < 10; ++m) {
        monitor.Modes[m] = MonitorMode{static_cast<uint16_t>(1000 + tag * 100 + m),
                                       static_cast<uint16_t>(2000 + index),
                                       static_cast<uint8_t>(50 + m),
                                       static_cast<uint8_t>(tag),
                                       1,
                                       0};
    }
    return monitor;
}

}  // namespace monitordbtest
