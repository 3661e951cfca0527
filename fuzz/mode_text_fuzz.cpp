// libFuzzer target over krld's short forms of modes (tools/mode_text.cpp):
// the whole input is given to both readers. A text either is refused with a
// sentence, the mode left as it was, or gives a mode of allowed values
// whose printed form reads back to the same mode. The listing order of a
// monitor made of the input's bytes must be the used slots, sorted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mode_text.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Same(const MonitorMode& a, const MonitorMode& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckMonitorMode(const std::string& text) {
    const MonitorMode sentinel{1, 2, 3, 4, 5, 6};
    MonitorMode mode = sentinel;
    std::string error;
    if (!krld::ParseMonitorMode(text, &mode, &error)) {
        Check(Same(mode, sentinel) && !error.empty());
        return;
    }
    Check(mode.XResolution != 0 && mode.YResolution != 0);
    Check(mode.VerticalRefresh >= 1 && mode.VerticalRefresh <= 254);
    Check(mode.HorizontalRefresh == KRLD_NOT_GIVEN || (mode.HorizontalRefresh >= 1 && mode.HorizontalRefresh <= 254));
    Check((mode.VPolarityPositive == KRLD_NOT_GIVEN) == (mode.HPolarityPositive == KRLD_NOT_GIVEN));
    Check(mode.VPolarityPositive <= 1 || mode.VPolarityPositive == KRLD_NOT_GIVEN);
    Check(mode.HPolarityPositive <= 1 || mode.HPolarityPositive == KRLD_NOT_GIVEN);
    const std::string printed = krld::FormatMonitorMode(mode);
    MonitorMode back = sentinel;
    Check(krld::ParseMonitorMode(printed, &back, &error));
    Check(Same(back, mode));
}

void CheckDesktopMode(const std::string& text) {
    AdapterModeInfo sentinel{};
    std::memset(&sentinel, 0x5a, sizeof sentinel);
    AdapterModeInfo mode = sentinel;
    std::string error;
    if (!krld::ParseDesktopMode(text, &mode, &error)) {
        Check(std::memcmp(&mode, &sentinel, sizeof mode) == 0 && !error.empty());
        return;
    }
    Check(mode.XResolution != 0 && mode.YResolution != 0 && mode.Colors != 0);
    Check(mode.VerticalRefresh <= 254 || mode.VerticalRefresh == KRLD_NOT_GIVEN);
    // Only the four fields the form names are filled.
    Check(mode.ModeId == sentinel.ModeId && mode.BitsPerPixel == sentinel.BitsPerPixel);
    const std::string printed = krld::FormatDesktopMode(mode);
    AdapterModeInfo back = sentinel;
    Check(krld::ParseDesktopMode(printed, &back, &error));
    Check(std::memcmp(&back, &mode, sizeof mode) == 0);
}

void CheckListingOrder(const uint8_t* data, size_t size) {
    MonitorData monitor{};
    std::memcpy(&monitor, data, std::min(size, sizeof monitor));
    const std::vector<MonitorMode> listed = krld::ModesInListingOrder(monitor);
    std::vector<MonitorMode> used;
    for (const MonitorMode& mode : monitor.Modes) {
        if (krld::IsModeSlotUsed(mode)) used.push_back(mode);
        (void)krld::FormatMonitorMode(mode);  // any stored values print
    }
    Check(listed.size() == used.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        Check(krld::IsModeSlotUsed(listed[i]));
        if (i > 0) Check(listed[i - 1].XResolution >= listed[i].XResolution);
        // The same modes, only in another order.
        Check(std::count_if(used.begin(), used.end(), [&](const MonitorMode& m) { return Same(m, listed[i]); }) ==
              std::count_if(listed.begin(), listed.end(), [&](const MonitorMode& m) { return Same(m, listed[i]); }));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckMonitorMode(text);
    CheckDesktopMode(text);
    CheckListingOrder(data, size);
    return 0;
}
