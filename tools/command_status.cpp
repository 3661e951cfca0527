// `krld status`: the whole picture in one screen — the machine, the adapter
// and monitor of the configuration with its refresh rates, the desktop mode,
// the size of the database and where the data files are. Missing pieces are
// shown as such, each with a note on what to do; status itself succeeds.
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "mode_text.h"
#include "records_json.h"

namespace krld {

namespace {

// Wide enough for the longest label, "  configured rates".
constexpr int LABEL_WIDTH = 20;

struct FileState {
    std::string path;      // empty: unknown
    bool exists = false;   // a regular file is there
    bool blocked = false;  // something else is there (a directory, a device)
};

// Only a regular file counts: a directory of the file's name can be neither
// read as one nor replaced by the library's writers.
FileState StateOf(const char* path) {
    FileState state;
    state.path = path;
    if (state.path.empty()) return state;
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(state.path, ignored);
    state.exists = std::filesystem::is_regular_file(status);
    state.blocked = std::filesystem::exists(status) && !state.exists;
    return state;
}

nlohmann::ordered_json FileJson(const FileState& file) {
    return {{"path", file.path.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(file.path)},
            {"exists", file.exists}};
}

void PrintRow(const std::string& label, const std::string& value) {
    std::cout << std::left << std::setw(LABEL_WIDTH) << label << value << "\n";
}

// The rates the configuration holds, one per resolution of the monitor:
// GetCurrentCfg puts the configured vertical rate into each monitor mode but
// leaves the monitor's own horizontal rate and polarities there, so only
// WxH@V is shown ("?" for a resolution without a configured rate).
std::string ConfiguredRatesLine(const MonitorData& monitor) {
    std::string line;
    for (const MonitorMode& mode : ModesInListingOrder(monitor)) {
        line += (line.empty() ? "" : "  ") + std::to_string(mode.XResolution) + "x" + std::to_string(mode.YResolution) +
                "@" + FormatRefresh(mode.VerticalRefresh);
    }
    return line.empty() ? "none" : line;
}

std::string FileLine(const FileState& file, const char* missing) {
    if (file.path.empty()) return "not found";
    if (file.blocked) return file.path + " (not a regular file: it can be neither read nor written)";
    return file.exists ? file.path : file.path + " (" + missing + ")";
}

// Everything `krld status` shows, gathered from the library before anything
// is printed.
struct StatusReport {
    uint32_t configResult = 0;
    AdapterInfo adapter{};
    MonitorData monitor{};
    uint32_t databaseResult = 0;
    std::vector<MonitorData> monitors;
    bool modeKnown = false;
    DesktopModeRecord record{};
    KrldDataPaths paths{};
    FileState monitorDif, privateDif, videoCfg;
    std::vector<std::pair<uint32_t, std::string>> notes;  // the library's results, in words
    bool configInCurrentDirectory = false;
    std::string placeNote;
};

constexpr const char* MODE_NOTE =
    "the current desktop mode is not known: the adapter's modes are unknown (the adapter-mode service "
    "NEVRALUX or its data file \"kelfdata.nlx\" is missing), or no adapter mode has the display driver's "
    "colours";

StatusReport GatherStatus(const Session& session) {
    StatusReport report;
    report.configResult = session.api.GetCurrentCfg(&report.adapter, &report.monitor);
    report.databaseResult = ListMonitors(session, &report.monitors);
    report.modeKnown = session.api.GetCurrentDesktopMode(&report.record) == 1;
    // Asked last: reading the configuration may have searched "video.cfg".
    report.paths = QueryPaths(session);

    report.monitorDif = StateOf(report.paths.MonitorDifPath);
    report.privateDif = StateOf(report.paths.PrivateDifPath);
    report.videoCfg = StateOf(report.paths.ConfigFilePath);

    MessageContext context;
    context.places = session.places;
    context.paths = report.paths;
    context.noDatabase = report.databaseResult == ERR_NO_MONITOR_DATA;
    if (report.databaseResult != 0) {
        context.operation = Operation::ListMonitors;
        report.notes.emplace_back(report.databaseResult, DescribeResult(report.databaseResult, context));
    }
    if (report.configResult != 0) {
        context.operation = Operation::ReadConfig;
        report.notes.emplace_back(report.configResult, DescribeResult(report.configResult, context));
    }
    // Without a "monitor.dif" the library's path for "video.cfg" is the
    // plain name, which every process takes in its own current directory:
    // a status or mode run there may write the file (GetCurrentDesktopMode
    // records the driver's mode), and another directory gives another file.
    report.configInCurrentDirectory = !report.videoCfg.path.empty() && report.videoCfg.path[0] != '/';
    report.placeNote =
        "\"video.cfg\" would be written to the current directory (\"" + session.places.currentDirectory +
        "\"): the machine has no \"monitor.dif\" to place it beside, so the library takes the plain name, and "
        "`krld status` or `krld mode` run elsewhere use another file (reading the desktop mode can write it). Give "
        "the machine a \"monitor.dif\" in a directory of DPATH";
    return report;
}

void PrintStatusJson(const Session& session, const StatusReport& report) {
    nlohmann::ordered_json document;
    document["machine"] = {
        {"name", session.machine.machine},
        {"hostFile", session.machine.hostFile.empty() ? nlohmann::ordered_json(nullptr)
                                                      : nlohmann::ordered_json(session.machine.hostFile)},
        {"sample", session.machine.sample}};
    document["configPresent"] = (report.paths.ConfigFlags & 1u) != 0;
    document["adapter"] =
        report.configResult == 0
            ? nlohmann::ordered_json(NameOf(report.adapter.OEMString, sizeof report.adapter.OEMString))
            : nlohmann::ordered_json(nullptr);
    document["monitor"] = report.configResult == 0 ? MonitorJson(report.monitor) : nlohmann::ordered_json(nullptr);
    document["desktopMode"] = report.modeKnown ? DesktopModeJson(report.record.Mode) : nlohmann::ordered_json(nullptr);
    document["monitorCount"] = report.monitors.size();
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const MonitorData& listed : report.monitors)
        names.push_back(NameOf(listed.OEMString, sizeof listed.OEMString));
    document["monitors"] = names;
    document["files"] = {{"monitorDif", FileJson(report.monitorDif)},
                         {"privateDif", FileJson(report.privateDif)},
                         {"videoCfg", FileJson(report.videoCfg)}};
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const auto& [code, message] : report.notes) {
        problems.push_back({{"code", code}, {"name", ResultName(code)}, {"message", message}});
    }
    if (!report.modeKnown) problems.push_back({{"code", nullptr}, {"name", "desktop mode"}, {"message", MODE_NOTE}});
    if (report.configInCurrentDirectory) {
        problems.push_back({{"code", nullptr}, {"name", "video.cfg place"}, {"message", report.placeNote}});
    }
    document["problems"] = problems;
    PrintJson(document);
}

void PrintStatusText(const Session& session, const StatusReport& report) {
    std::string machine = session.machine.machine;
    if (session.machine.sample) machine += " (the bundled sample machine)";
    PrintRow("Machine", machine);
    if (!session.machine.hostFile.empty()) PrintRow("Description", session.machine.hostFile);
    if (report.configResult == 0) {
        const std::string adapterName = NameOf(report.adapter.OEMString, sizeof report.adapter.OEMString);
        PrintRow("Adapter", adapterName.empty() ? "(no name)" : adapterName);
        PrintRow("Monitor", NameOf(report.monitor.OEMString, sizeof report.monitor.OEMString));
        PrintRow("  configured rates", ConfiguredRatesLine(report.monitor));
    } else {
        PrintRow("Adapter", "unknown (no configuration)");
        PrintRow("Monitor", "none configured");
    }
    const AdapterModeInfo& mode = report.record.Mode;
    PrintRow("Desktop mode",
             report.modeKnown ? FormatDesktopMode(mode) + " (mode id " + std::to_string(mode.ModeId) + ")" : "unknown");
    const std::vector<MonitorData>& monitors = report.monitors;
    PrintRow("Database", std::to_string(monitors.size()) + (monitors.size() == 1 ? " monitor" : " monitors"));
    // The database by index, the configured monitor marked, as `krld
    // set-monitor INDEX` takes it.
    const std::string configured =
        report.configResult == 0 ? NameOf(report.monitor.OEMString, sizeof report.monitor.OEMString) : "";
    for (size_t i = 0; i < monitors.size(); ++i) {
        const std::string name = NameOf(monitors[i].OEMString, sizeof monitors[i].OEMString);
        std::cout << (name == configured ? "  * " : "    ") << std::setw(3) << std::right << i << std::left << "  "
                  << name << "\n";
    }
    PrintRow("monitor.dif", FileLine(report.monitorDif, "missing"));
    PrintRow("private.dif", FileLine(report.privateDif, "not there yet: `krld add-monitor` creates it"));
    if (report.configInCurrentDirectory) {
        PrintRow("video.cfg", FileLine(report.videoCfg, "not there yet") + ", in the current directory");
    } else {
        PrintRow("video.cfg", FileLine(report.videoCfg, "not there yet: `krld set-monitor` writes it"));
    }
    if (!report.notes.empty() || !report.modeKnown || report.configInCurrentDirectory) std::cout << "\n";
    for (const auto& note : report.notes) std::cout << "Note: " << note.second << "\n";
    if (!report.modeKnown) std::cout << "Note: " << MODE_NOTE << ".\n";
    if (report.configInCurrentDirectory) std::cout << "Note: " << report.placeNote << ".\n";
}

}  // namespace

int RunStatus(const Session& session) {
    const StatusReport report = GatherStatus(session);
    if (session.json)
        PrintStatusJson(session, report);
    else
        PrintStatusText(session, report);
    return EXIT_OK;
}

}  // namespace krld
