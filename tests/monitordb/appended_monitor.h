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

// The text one AddMonitorData call writes for the monitor, spelt out.
inline std::string AppendedText(const MonitorData& monitor) {
    std::string text = "\r\n\r\n[Monitor]\r\nOEMString = \"" + std::string(monitor.OEMString) + "\"\r\n";
    for (const MonitorMode& m : monitor.Modes) {
        const std::string x = std::to_string(m.XResolution), y = std::to_string(m.YResolution);
        const std::string v = std::to_string(m.VerticalRefresh);
        text += "\r\n[comment]\r\n        Graphics Mode: " + x + " x " + y + " at " + v +
                "Hz vertical refresh.\r\n\r\n[ModeInfo]\r\n\tXResolution             = " + x +
                "\r\n\tYResolution             = " + y + "\r\n\tVerticalRefresh         = " + v +
                "\r\n\tHorizontalRefresh       = " + std::to_string(m.HorizontalRefresh) +
                "\r\n\tVPolarityPositive       = " + (m.VPolarityPositive ? "1" : "0") +
                "\r\n\tHPolarityPositive       = " + (m.HPolarityPositive ? "1" : "0") + "\r\n";
    }
    return text;
}

// A journal file beside a DIF file, byte for byte: the file's length before
// the append and with the whole text in, and the last byte the text
// replaced, if any.
inline std::string JournalBytes(uint32_t before, uint32_t after, bool replacesLast, char last) {
    std::string bytes = "KRLDJRNL";
    for (uint32_t value : {before, after})
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    bytes += replacesLast ? '\x01' : '\0';
    bytes += last;
    bytes += std::string(2, '\0');
    return bytes;
}

}  // namespace monitordbtest
