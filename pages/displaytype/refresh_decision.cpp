// The refresh decision and the tool's refresh arguments.
#include "pages/displaytype/refresh_decision.h"

#include <cstdio>

namespace displaytype {

// Both numbers must match one table row: 1280 x 1024 is standard, 1280 x 960 is not.
bool IsStandardResolution(uint16_t width, uint16_t height) {
    for (const StandardResolution& standard : StandardResolutions) {
        if (standard.width == width && standard.height == height) return true;
    }
    return false;
}

RefreshDecision DecideAdapterRefresh(const MonitorData& monitor, const AdapterModeInfo* modes, uint32_t modeCount) {
    RefreshDecision decision;
    for (uint32_t index = 0; index < KRLD_MONITOR_MODES; ++index) {
        const MonitorMode& mode = monitor.Modes[index];
        bool matched = false;
        uint8_t best = 0;
        // With a modeCount of 0 the array is never read, and only a standard size can then ask for
        // a refresh.
        for (uint32_t k = 0; k < modeCount; ++k) {
            if (modes[k].XResolution != mode.XResolution || modes[k].YResolution != mode.YResolution) continue;
            if (!matched || modes[k].VerticalRefresh > best) best = modes[k].VerticalRefresh;
            matched = true;
        }
        // An empty mode (a size of 0) matches no adapter mode, and 0 x 0 is
        // no standard size, so it never asks for a refresh.
        if (mode.XResolution == 0 || mode.YResolution == 0) continue;
        // An equal rate is covered. If the adapter offers 60 and 75 at this size, best is 75: a
        // mode of 75 passes, one of 85 is reported with adapterBest 75.
        if (matched && mode.VerticalRefresh > best) {
            decision.reason = RefreshReason::RateTooHigh;
            decision.modeIndex = index;
            decision.adapterBest = best;
            return decision;
        }
        // A missing size outside the table is passed over, and the search goes on with the next
        // mode.
        if (!matched && IsStandardResolution(mode.XResolution, mode.YResolution)) {
            decision.reason = RefreshReason::StandardMissing;
            decision.modeIndex = index;
            return decision;
        }
    }
    return decision;
}

void FormatToolRefresh(const MonitorData& monitor, uint16_t width, char* output) {
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == width) {
            // Four bytes hold three digits and the terminator, so 255 is written whole.
            std::snprintf(output, 4, "%u", static_cast<unsigned>(mode.VerticalRefresh));
            return;
        }
    }
    std::snprintf(output, 4, "-1");
}

}  // namespace displaytype
