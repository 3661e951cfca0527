// What the DIF reader gives back of a monitor the library wrote (to
// "private.dif" or "video.cfg"): the used modes in reverse order, each
// polarity 0 or 1. Shared by the targets that check such round trips.
#pragma once

#include <cstdint>
#include <cstring>

#include "koralind.h"

inline MonitorData AsReadBack(const MonitorData& written) {
    MonitorData expected{};
    std::memcpy(expected.OEMString, written.OEMString, sizeof expected.OEMString);
    uint32_t slot = 0;
    for (int i = KRLD_MONITOR_MODES - 1; i >= 0; --i) {
        MonitorMode mode = written.Modes[i];
        if (mode.XResolution == 0 || mode.YResolution == 0) continue;
        mode.VPolarityPositive = mode.VPolarityPositive ? 1 : 0;
        mode.HPolarityPositive = mode.HPolarityPositive ? 1 : 0;
        expected.Modes[slot++] = mode;
    }
    return expected;
}
