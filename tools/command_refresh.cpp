// `krld refresh-check MONITOR [--run]`: whether the adapter data covers a
// monitor of the database, as CheckAdapterRefresh decides it, and when it
// does not, which of the monitor's modes needs what; asked of the library
// (ExplainAdapterRefresh), which changes nothing. Without a current
// configuration the check stops before it decides, and the command says so
// and ends as the check's ERR_NO_CONFIG is reported. With --run the check
// itself (CheckAdapterRefresh, ordinal 1, with the monitor's index and the
// run flag) runs the refresh tool when it finds a refresh needed, without a
// question, and waits for the tool's session to end; what it returns is the
// run's report.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "process.h"
#include "records_json.h"

namespace krld {

namespace {

std::string Size(const MonitorMode& mode) {
    return std::to_string(mode.XResolution) + " x " + std::to_string(mode.YResolution);
}

std::string ReasonWord(uint32_t reason) {
    switch (reason) {
        case KRLD_ADAPTER_COVERS:
            return "covered";
        case KRLD_ADAPTER_RATE_TOO_HIGH:
            return "rate-too-high";
        case KRLD_ADAPTER_STANDARD_MISSING:
            return "standard-size-missing";
    }
    return "unknown";
}

const char NO_MODES_NOTE[] =
    "The library holds no adapter modes: every standard size the monitor lists counts as missing.\n";

// Without a configuration the check decides nothing.
std::string ConfigurationSentence(const KrldRefreshCheck& check) {
    if (check.Configuration == KRLD_CONFIG_MISSING) {
        return "No current configuration: CheckAdapterRefresh stops with ERR_NO_CONFIG (" +
               std::to_string(check.ConfigError) + ") before it decides, and runs nothing.\n";
    }
    if (check.Configuration == KRLD_CONFIG_IN_FILE) {
        return "No current configuration in memory: CheckAdapterRefresh first reads \"video.cfg\", which names a "
               "monitor, and goes on.\n";
    }
    return std::string();
}

const char* ConfigurationWord(uint32_t configuration) {
    switch (configuration) {
        case KRLD_CONFIG_PRESENT:
            return "present";
        case KRLD_CONFIG_MISSING:
            return "missing";
        case KRLD_CONFIG_IN_FILE:
            return "in-file";
    }
    return "unknown";
}

// The decision in plain words, one sentence.
std::string Sentence(const KrldRefreshCheck& check) {
    const MonitorMode& mode = check.Mode;
    const std::string best = std::to_string(check.AdapterBest) + " Hz";
    switch (check.Reason) {
        case KRLD_ADAPTER_COVERS:
            return "No refresh needed: the adapter data covers the monitor (no mode's rate is above the adapter's "
                   "highest at its size, and the adapter has every standard size the monitor lists).";
        case KRLD_ADAPTER_RATE_TOO_HIGH:
            if (mode.VerticalRefresh == KRLD_NOT_GIVEN) {
                return "Refresh needed: the monitor gives no refresh rate for " + Size(mode) +
                       ", and the adapter has that size only with rates (its highest " + best + ").";
            }
            return "Refresh needed: the monitor's " + Size(mode) + " at " + std::to_string(mode.VerticalRefresh) +
                   " Hz is above the adapter's highest rate at that size, " + best + ".";
        case KRLD_ADAPTER_STANDARD_MISSING:
            return "Refresh needed: the monitor lists " + Size(mode) +
                   (mode.VerticalRefresh == KRLD_NOT_GIVEN ? std::string()
                                                           : " (at " + std::to_string(mode.VerticalRefresh) + " Hz)") +
                   ", a standard size the adapter does not have at all.";
    }
    return "Refresh needed (reason " + std::to_string(check.Reason) + ").";
}

nlohmann::ordered_json Document(const MonitorData& monitor, int index, const KrldRefreshCheck& check) {
    const bool concerned = check.ModeIndex < KRLD_MONITOR_MODES;
    nlohmann::ordered_json document;
    document["monitor"] = MonitorJson(monitor, index);
    document["configuration"] = ConfigurationWord(check.Configuration);
    document["adapterModes"] = check.AdapterModeCount;
    document["adapterModesKnown"] = check.AdapterModesKnown != 0;
    document["refreshNeeded"] = check.Needed != 0;
    document["reason"] = ReasonWord(check.Reason);
    document["mode"] = concerned ? MonitorModeJson(check.Mode) : nlohmann::ordered_json(nullptr);
    document["modeSlot"] = concerned ? nlohmann::ordered_json(check.ModeIndex) : nlohmann::ordered_json(nullptr);
    document["adapterHighest"] = check.Reason == KRLD_ADAPTER_RATE_TOO_HIGH ? nlohmann::ordered_json(check.AdapterBest)
                                                                            : nlohmann::ordered_json(nullptr);
    document["refreshArguments"] = NameOf(check.RefreshArguments, sizeof check.RefreshArguments);
    return document;
}

}  // namespace

int RunRefreshCheck(const Session& session, const std::string& which, bool run) {
    std::vector<MonitorData> monitors;
    int exitStatus = EXIT_OK;
    const int index = SelectMonitor(session, which, &monitors, &exitStatus);
    if (index < 0) return exitStatus;
    const MonitorData& monitor = monitors[static_cast<size_t>(index)];

    KrldRefreshCheck check{};
    if (uint32_t result = session.api.ExplainAdapterRefresh(static_cast<uint32_t>(index), &check)) {
        return ReportResult(session, result, Operation::RefreshCheck);
    }
    const std::string arguments = NameOf(check.RefreshArguments, sizeof check.RefreshArguments);
    const bool stops = check.Configuration == KRLD_CONFIG_MISSING;
    if (!session.json) {
        std::cout << "Monitor " << index << ": " << NameOf(monitor.OEMString, sizeof monitor.OEMString) << "\n"
                  << ConfigurationSentence(check);
        if (!stops) {
            if (check.AdapterModesKnown == 0) std::cout << NO_MODES_NOTE;
            std::cout << Sentence(check) << "\n"
                      << "Refresh arguments: " << arguments
                      << " (the rates for the widths 640, 800, 1024, 1280 and 1600; -1: no mode that wide)\n";
        }
    }
    // The check's own answer, as --run reports it.
    if (stops && !run) return ReportResult(session, check.ConfigError, Operation::RefreshRun);
    if (!run) {
        if (session.json) PrintJson(Document(monitor, index, check));
        return EXIT_OK;
    }

    if (session.api.CheckAdapterRefresh == nullptr) {
        return ReportFailure(session,
                             "the host's module look-up cannot give the library's ordinal " +
                                 std::to_string(KRLD_ORDINAL_CHECK_ADAPTER_REFRESH) +
                                 " (CheckAdapterRefresh): " + ResultName(session.api.CheckAdapterRefreshLookUp) +
                                 " (host error " + std::to_string(session.api.CheckAdapterRefreshLookUp) +
                                 "); this library cannot run the refresh tool");
    }
    // The check decides again for itself; with an index and the run flag it
    // asks nothing and, when a refresh is needed, waits for the tool's
    // session. What the tool prints goes to standard error, so standard
    // output keeps krld's words (and --json its one document).
    uint32_t runResult = 0;
    {
        OutputToStandardError aside;
        runResult = session.api.CheckAdapterRefresh(static_cast<uint32_t>(index), 1);
    }
    if (runResult != 0) return ReportResult(session, runResult, Operation::RefreshRun);
    // With an index and the run flag the check returns 0 both when it finds
    // nothing to refresh and when the tool's session ran to its end; the
    // explanation, decided over the same tables under the same rule, tells
    // which of the two it was.
    const bool toolRan = check.Needed != 0;
    if (session.json) {
        nlohmann::ordered_json document = Document(monitor, index, check);
        document["run"] = {{"result", runResult}, {"toolRan", toolRan}};
        PrintJson(document);
    } else if (toolRan) {
        std::cout << "CheckAdapterRefresh returned 0 with a refresh needed: it ran the refresh tool with ON "
                     "REFRESH "
                  << arguments << ", and its session has ended.\n";
    } else {
        std::cout << "Nothing to run: CheckAdapterRefresh returned 0 with no refresh needed.\n";
    }
    return EXIT_OK;
}

}  // namespace krld
