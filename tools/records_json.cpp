// JSON forms of monitor modes, monitors and desktop modes.
#include "records_json.h"

#include "mode_text.h"
#include "session.h"

namespace krld {

namespace {

// Both branches are spelled out as JSON values because a null pointer and a number have no common
// type for the conditional.
nlohmann::ordered_json Rate(uint8_t value) {
    return value == KRLD_NOT_GIVEN ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
}

// As in FormatPolarity, a value other than 0 and 255 counts as positive, so "text" and the boolean
// agree.
nlohmann::ordered_json Polarity(uint8_t value) {
    return value == KRLD_NOT_GIVEN ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value != 0);
}

}  // namespace

nlohmann::ordered_json MonitorModeJson(const MonitorMode& mode) {
    return {{"xResolution", mode.XResolution},
            {"yResolution", mode.YResolution},
            {"verticalRefresh", Rate(mode.VerticalRefresh)},
            {"horizontalRefresh", Rate(mode.HorizontalRefresh)},
            {"vPolarityPositive", Polarity(mode.VPolarityPositive)},
            {"hPolarityPositive", Polarity(mode.HPolarityPositive)},
            {"text", FormatMonitorMode(mode)}};
}

nlohmann::ordered_json MonitorJson(const MonitorData& monitor, int index) {
    // Made an array from the start, so that a monitor with no used slot gives [] and not null.
    nlohmann::ordered_json modes = nlohmann::ordered_json::array();
    for (const MonitorMode& mode : monitor.Modes) {
        if (IsModeSlotUsed(mode)) modes.push_back(MonitorModeJson(mode));
    }
    nlohmann::ordered_json result;
    // ordered_json keeps the order of insertion, so the index, when there is one, is printed ahead
    // of the name.
    if (index >= 0) result["index"] = index;
    result["name"] = NameOf(monitor.OEMString, sizeof monitor.OEMString);
    result["modes"] = modes;
    return result;
}

// The text carries only the resolution, colours and vertical rate; the other values appear in
// their own members alone. ParseDesktopMode does not set those, so a mode filled by it needs them
// initialised before it comes here.
nlohmann::ordered_json DesktopModeJson(const AdapterModeInfo& mode) {
    return {{"modeId", mode.ModeId},
            {"xResolution", mode.XResolution},
            {"yResolution", mode.YResolution},
            {"colors", mode.Colors},
            {"bitsPerPixel", mode.BitsPerPixel},
            {"verticalRefresh", Rate(mode.VerticalRefresh)},
            {"horizontalRefresh", Rate(mode.HorizontalRefresh)},
            {"vPolarityPositive", Polarity(mode.VPolarityPositive)},
            {"hPolarityPositive", Polarity(mode.HPolarityPositive)},
            {"text", FormatDesktopMode(mode)}};
}

}  // namespace krld
