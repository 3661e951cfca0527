// The desktop mode: `krld mode` (GetCurrentDesktopMode, or with --qez
// GetCurrentQEZDesktopMode) and `krld set-mode WxHxCOLORS[@HZ]`
// (SetCurrentDesktopMode, reached by ordinal).
#include <iomanip>
#include <iostream>

#include "commands.h"
#include "config_readback.h"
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

namespace {

// Whether a mode is what the user asked for: the resolution and colours, and
// the refresh rate when "@HZ" gave one. A rate krld took from the
// configuration was its own guess, not the user's, so it is not held to.
bool Honours(const AdapterModeInfo& mode, const AdapterModeInfo& wanted) {
    return mode.XResolution == wanted.XResolution && mode.YResolution == wanted.YResolution &&
           mode.Colors == wanted.Colors &&
           (wanted.VerticalRefresh == KRLD_NOT_GIVEN || mode.VerticalRefresh == wanted.VerticalRefresh);
}

bool SameMode(const AdapterModeInfo& a, const AdapterModeInfo& b) {
    return a.ModeId == b.ModeId && a.XResolution == b.XResolution && a.YResolution == b.YResolution &&
           a.Colors == b.Colors && a.VerticalRefresh == b.VerticalRefresh;
}

std::string WithId(const AdapterModeInfo& mode) {
    return FormatDesktopMode(mode) + " (mode id " + std::to_string(mode.ModeId) + ")";
}

std::string Resolution(const AdapterModeInfo& mode) {
    return std::to_string(mode.XResolution) + "x" + std::to_string(mode.YResolution);
}

// What a set-mode did, gathered from the library and the file it wrote
// before anything is printed.
struct SetModeOutcome {
    DesktopModeRecord record{};   // the mode asked of the library
    bool rateFromConfig = false;  // its rate is the one configured for the resolution
    std::string asked;            // record.Mode in short form
    std::string configFile;       // "video.cfg" as the library names it
    bool made = false;            // SetCurrentDesktopMode made a mode current
    bool runningKnown = false;
    DesktopModeRecord running{};  // the mode the display runs
    bool hasChosen = false;       // the configuration file names the mode now current
    AdapterModeInfo chosen{};
    std::string problem;  // why the file tells no chosen mode
};

SetModeOutcome GatherSetMode(const Session& session, const AdapterModeInfo& wanted) {
    SetModeOutcome outcome;
    DesktopModeRecord& record = outcome.record;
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
    if (record.Mode.VerticalRefresh == KRLD_NOT_GIVEN) {
        record.Mode.VerticalRefresh = ConfiguredRefresh(session, wanted.XResolution, wanted.YResolution);
        outcome.rateFromConfig = record.Mode.VerticalRefresh != KRLD_NOT_GIVEN;
    }
    outcome.asked = FormatDesktopMode(record.Mode);
    const KrldDataPaths paths = QueryPaths(session);
    outcome.configFile = NameOf(paths.ConfigFilePath, sizeof paths.ConfigFilePath);
    const FileIdentity before = IdentifyFile(outcome.configFile);
    outcome.made = session.api.SetCurrentDesktopMode(&record) == 1;
    // Every write that reaches "video.cfg" replaces it or rewrites it (a new
    // identity or modification time); one that failed leaves the old file,
    // whose current mode may even be the one asked for, so its content
    // alone cannot tell.
    const bool replaced = !SameFile(before, IdentifyFile(outcome.configFile));
    if (!outcome.made) return outcome;

    // SetCurrentDesktopMode says only that some mode was made current. Which
    // one the configuration now holds is in "video.cfg", which the library
    // has just rewritten; the mode the display runs is the one
    // GetCurrentDesktopMode reports (the configured mode of the driver's
    // resolution, which an exact match leaves alone).
    outcome.runningKnown = session.api.GetCurrentDesktopMode(&outcome.running) == 1;
    ConfigFileContents contents;
    if (outcome.configFile.empty()) {
        outcome.problem = "cannot be named (asking the library for the data paths failed)";
    } else if (ReadBackConfigFile(session.api, outcome.configFile, &contents, &outcome.problem)) {
        const AdapterModeInfo* current = CurrentModeOf(contents);
        if (current == nullptr) outcome.problem = "names no current desktop mode";
        if (!replaced) {
            current = nullptr;
            outcome.problem = "was not replaced (the library could not write it)";
        }
        if (current != nullptr) {
            outcome.hasChosen = true;
            outcome.chosen = *current;
        }
    }
    return outcome;
}

// Prints what a set-mode did, plain or as JSON; returns the exit status.
int PrintSetMode(const Session& session, const AdapterModeInfo& wanted, const SetModeOutcome& outcome) {
    if (!outcome.made) {
        return ReportFailure(session, "no adapter mode has " + std::to_string(wanted.Colors) + " colours (asked for " +
                                          outcome.asked +
                                          "), or the adapter's modes are unknown; `krld mode` shows the mode in use");
    }
    const AdapterModeInfo& asked = outcome.record.Mode;
    const AdapterModeInfo& running = outcome.running.Mode;
    const AdapterModeInfo* chosen = outcome.hasChosen ? &outcome.chosen : nullptr;
    nlohmann::ordered_json document = {
        {"requested",
         {{"xResolution", asked.XResolution},
          {"yResolution", asked.YResolution},
          {"colors", asked.Colors},
          {"verticalRefresh", asked.VerticalRefresh == KRLD_NOT_GIVEN ? nlohmann::ordered_json(nullptr)
                                                                      : nlohmann::ordered_json(asked.VerticalRefresh)},
          {"text", outcome.asked}}},
        {"refreshFromConfig", outcome.rateFromConfig},
        {"chosen", chosen != nullptr ? DesktopModeJson(*chosen) : nlohmann::ordered_json(nullptr)},
        {"inUse", outcome.runningKnown ? DesktopModeJson(running) : nlohmann::ordered_json(nullptr)},
        {"configFile", outcome.configFile}};
    const std::string inUse = outcome.runningKnown ? WithId(running) : std::string("not known");

    auto fail = [&](const std::string& message) {
        std::cerr << "krld: " << message << "\n";
        if (session.json) {
            document["honoured"] = false;
            document["error"] = {{"code", nullptr}, {"name", "krld"}, {"message", message}};
            PrintJson(document);
        }
        return EXIT_FAILED;
    };
    if (chosen == nullptr) {
        return fail("the library made a desktop mode current, but the configuration file \"" + outcome.configFile +
                    "\" " + outcome.problem + ", so the change was not stored and is lost at the machine's next " +
                    "start. The display runs " + inUse + ".");
    }
    if (!Honours(*chosen, wanted)) {
        const std::string wantedText = Resolution(wanted) + "x" + std::to_string(wanted.Colors);
        std::string message;
        if (asked.VerticalRefresh != KRLD_NOT_GIVEN) {
            message = "the adapter has no " + wantedText + " at " + std::to_string(asked.VerticalRefresh) + " Hz" +
                      (outcome.rateFromConfig ? " (the rate configured for " + Resolution(wanted) + ")" : "") +
                      "; the library chose " + WithId(*chosen) + " instead";
        } else {
            message = "no refresh rate was given and the configuration has none for " + Resolution(wanted) +
                      ", so the library took the adapter's first mode of " + std::to_string(wanted.Colors) +
                      " colours: " + WithId(*chosen);
        }
        message += ", made it the current mode and the display driver's default resolution";
        if (outcome.runningKnown && !SameMode(running, *chosen)) message += "; the display runs " + inUse;
        message += ". Ask for a resolution, colours and refresh rate the adapter has.";
        return fail(message);
    }

    document["honoured"] = true;
    if (session.json) {
        PrintJson(document);
        return EXIT_OK;
    }
    std::cout << "Desktop mode set: " << WithId(*chosen);
    if (outcome.rateFromConfig) std::cout << ", at the refresh rate configured for " << Resolution(wanted);
    std::cout << ".\n";
    if (outcome.runningKnown && !SameMode(running, *chosen)) {
        std::cout << "The display still runs " << inUse
                  << ": for a mode the adapter has, the library changes the configuration only, not the display "
                     "driver's resolution (see `krld mode`).\n";
    }
    return EXIT_OK;
}

}  // namespace

int RunSetMode(const Session& session, const AdapterModeInfo& wanted) {
    return PrintSetMode(session, wanted, GatherSetMode(session, wanted));
}

}  // namespace krld
