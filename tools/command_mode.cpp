// The desktop mode: `krld mode` (GetCurrentDesktopMode, or with --qez
// GetCurrentQEZDesktopMode) and `krld set-mode WxHxCOLORS[@HZ]`
// (SetCurrentDesktopMode, reached by ordinal).
#include <iomanip>
#include <iostream>

#include "commands.h"
#include "mode_text.h"
#include "records_json.h"

namespace krld {

int RunMode(const Session& session, bool qez) {
    DesktopModeRecord record{};
    const uint32_t done =
        qez ? session.api.GetCurrentQEZDesktopMode(&record) : session.api.GetCurrentDesktopMode(&record);
    if (done != 1) {
        return ReportFailure(
            session, qez ? "the display driver cannot tell its default resolution, so there is no QEZ desktop mode"
                         : "there is no current desktop mode: the adapter's modes are unknown (the adapter-mode "
                           "service NEVRALUX or its data file \"kelfdata.nlx\" is missing), or no adapter mode has "
                           "the display driver's colours");
    }
    const AdapterModeInfo& mode = record.Mode;
    if (session.json) {
        PrintJson({{"qez", qez}, {"mode", DesktopModeJson(mode)}});
        return EXIT_OK;
    }
    auto row = [](const char* label, const std::string& value) {
        std::cout << "  " << std::left << std::setw(13) << label << value << "\n";
    };
    std::cout << (qez ? "QEZ desktop mode  " : "Desktop mode  ") << FormatDesktopMode(mode) << "\n";
    row("Resolution", std::to_string(mode.XResolution) + " x " + std::to_string(mode.YResolution));
    row("Colours", std::to_string(mode.Colors) + " (" + std::to_string(mode.BitsPerPixel) + " bits per pixel)");
    row("Refresh", FormatRefresh(mode.VerticalRefresh) + " Hz vertical, " + FormatRefresh(mode.HorizontalRefresh) +
                       " kHz horizontal");
    row("Polarities", FormatPolarity(mode.VPolarityPositive) + "," + FormatPolarity(mode.HPolarityPositive));
    row("Mode id", std::to_string(mode.ModeId));
    return EXIT_OK;
}

namespace {

// The refresh rate the configuration holds for a resolution (255: none).
// GetCurrentCfg gives each monitor mode the rate configured for its
// resolution, so this is the rate the user last chose there.
uint8_t ConfiguredRefresh(const Session& session, uint16_t width, uint16_t height) {
    AdapterInfo adapter{};
    MonitorData monitor{};
    if (session.api.GetCurrentCfg(&adapter, &monitor) != 0) return KRLD_NOT_GIVEN;
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == width && mode.YResolution == height && mode.VerticalRefresh != KRLD_NOT_GIVEN) {
            return mode.VerticalRefresh;
        }
    }
    return KRLD_NOT_GIVEN;
}

}  // namespace

int RunSetMode(const Session& session, const AdapterModeInfo& wanted) {
    DesktopModeRecord record{};
    record.Mode.XResolution = wanted.XResolution;
    record.Mode.YResolution = wanted.YResolution;
    record.Mode.Colors = wanted.Colors;
    record.Mode.VerticalRefresh = wanted.VerticalRefresh;
    // The library matches a mode by resolution, colours and refresh rate
    // and otherwise takes the adapter's first mode of those colours, of any
    // resolution; a rate of 255 never matches. Without "@HZ" the rate
    // configured for the resolution is asked for, so that
    // "set-mode 1024x768x256" keeps 1024 x 768 when the configuration has a
    // rate for it.
    bool rateFromConfig = false;
    if (record.Mode.VerticalRefresh == KRLD_NOT_GIVEN) {
        record.Mode.VerticalRefresh = ConfiguredRefresh(session, wanted.XResolution, wanted.YResolution);
        rateFromConfig = record.Mode.VerticalRefresh != KRLD_NOT_GIVEN;
    }
    const std::string asked = FormatDesktopMode(record.Mode);
    if (session.api.SetCurrentDesktopMode(&record) != 1) {
        return ReportFailure(session, "no adapter mode has " + std::to_string(wanted.Colors) + " colours (asked for " +
                                          asked +
                                          "), or the adapter's modes are unknown; `krld mode` shows the mode in use");
    }
    if (session.json) {
        PrintJson({{"requested", DesktopModeJson(record.Mode)}, {"refreshFromConfig", rateFromConfig}, {"done", true}});
        return EXIT_OK;
    }
    std::cout << "Desktop mode set: asked for " << asked;
    if (rateFromConfig) std::cout << " (the refresh rate configured for that resolution)";
    std::cout << ".\n";
    if (record.Mode.VerticalRefresh == KRLD_NOT_GIVEN) {
        std::cout << "No refresh rate was given or configured for that resolution, so the adapter's first mode with "
                  << wanted.Colors << " colours was taken and made the display driver's default.\n";
    }
    return EXIT_OK;
}

}  // namespace krld
