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

}  // namespace

int RunStatus(const Session& session) {
    AdapterInfo adapter{};
    MonitorData monitor{};
    const uint32_t configResult = session.api.GetCurrentCfg(&adapter, &monitor);
    std::vector<MonitorData> monitors;
    const uint32_t databaseResult = ListMonitors(session, &monitors);
    DesktopModeRecord record{};
    const bool modeKnown = session.api.GetCurrentDesktopMode(&record) == 1;
    // Asked last: reading the configuration may have searched "video.cfg".
    const KrldDataPaths paths = QueryPaths(session);

    const FileState monitorDif = StateOf(paths.MonitorDifPath);
    const FileState privateDif = StateOf(paths.PrivateDifPath);
    const FileState videoCfg = StateOf(paths.ConfigFilePath);

    MessageContext context;
    context.places = session.places;
    context.paths = paths;
    context.noDatabase = databaseResult == ERR_NO_MONITOR_DATA;
    std::vector<std::pair<uint32_t, std::string>> notes;
    if (databaseResult != 0) {
        context.operation = Operation::ListMonitors;
        notes.emplace_back(databaseResult, DescribeResult(databaseResult, context));
    }
    if (configResult != 0) {
        context.operation = Operation::ReadConfig;
        notes.emplace_back(configResult, DescribeResult(configResult, context));
    }
    // Without a "monitor.dif" the library's path for "video.cfg" is the
    // plain name, which every process takes in its own current directory:
    // a status or mode run there may write the file (GetCurrentDesktopMode
    // records the driver's mode), and another directory gives another file.
    const bool configInCurrentDirectory = !videoCfg.path.empty() && videoCfg.path[0] != '/';
    const std::string placeNote =
        "\"video.cfg\" would be written to the current directory (\"" + session.places.currentDirectory +
        "\"): the machine has no \"monitor.dif\" to place it beside, so the library takes the plain name, and "
        "`krld status` or `krld mode` run elsewhere use another file (reading the desktop mode can write it). Give "
        "the machine a \"monitor.dif\" in a directory of DPATH";
    const std::string modeNote =
        "the current desktop mode is not known: the adapter's modes are unknown (the adapter-mode service "
        "NEVRALUX or its data file \"kelfdata.nlx\" is missing), or no adapter mode has the display driver's "
        "colours";

    if (session.json) {
        nlohmann::ordered_json document;
        document["machine"] = {
            {"name", session.machine.machine},
            {"hostFile", session.machine.hostFile.empty() ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(session.machine.hostFile)},
            {"sample", session.machine.sample}};
        document["configPresent"] = (paths.ConfigFlags & 1u) != 0;
        document["adapter"] = configResult == 0
                                  ? nlohmann::ordered_json(NameOf(adapter.OEMString, sizeof adapter.OEMString))
                                  : nlohmann::ordered_json(nullptr);
        document["monitor"] = configResult == 0 ? MonitorJson(monitor) : nlohmann::ordered_json(nullptr);
        document["desktopMode"] = modeKnown ? DesktopModeJson(record.Mode) : nlohmann::ordered_json(nullptr);
        document["monitorCount"] = monitors.size();
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const MonitorData& listed : monitors) names.push_back(NameOf(listed.OEMString, sizeof listed.OEMString));
        document["monitors"] = names;
        document["files"] = {{"monitorDif", FileJson(monitorDif)},
                             {"privateDif", FileJson(privateDif)},
                             {"videoCfg", FileJson(videoCfg)}};
        nlohmann::ordered_json problems = nlohmann::ordered_json::array();
        for (const auto& [code, message] : notes) {
            problems.push_back({{"code", code}, {"name", ResultName(code)}, {"message", message}});
        }
        if (!modeKnown) problems.push_back({{"code", nullptr}, {"name", "desktop mode"}, {"message", modeNote}});
        if (configInCurrentDirectory) {
            problems.push_back({{"code", nullptr}, {"name", "video.cfg place"}, {"message", placeNote}});
        }
        document["problems"] = problems;
        PrintJson(document);
        return EXIT_OK;
    }

    std::string machine = session.machine.machine;
    if (session.machine.sample) machine += " (the bundled sample machine)";
    PrintRow("Machine", machine);
    if (!session.machine.hostFile.empty()) PrintRow("Description", session.machine.hostFile);
    if (configResult == 0) {
        const std::string adapterName = NameOf(adapter.OEMString, sizeof adapter.OEMString);
        PrintRow("Adapter", adapterName.empty() ? "(no name)" : adapterName);
        PrintRow("Monitor", NameOf(monitor.OEMString, sizeof monitor.OEMString));
        PrintRow("  configured rates", ConfiguredRatesLine(monitor));
    } else {
        PrintRow("Adapter", "unknown (no configuration)");
        PrintRow("Monitor", "none configured");
    }
    PrintRow("Desktop mode",
             modeKnown ? FormatDesktopMode(record.Mode) + " (mode id " + std::to_string(record.Mode.ModeId) + ")"
                       : "unknown");
    PrintRow("Database", std::to_string(monitors.size()) + (monitors.size() == 1 ? " monitor" : " monitors"));
    // The database by index, the configured monitor marked, as `krld
    // set-monitor INDEX` takes it.
    const std::string configured = configResult == 0 ? NameOf(monitor.OEMString, sizeof monitor.OEMString) : "";
    for (size_t i = 0; i < monitors.size(); ++i) {
        const std::string name = NameOf(monitors[i].OEMString, sizeof monitors[i].OEMString);
        std::cout << (name == configured ? "  * " : "    ") << std::setw(3) << std::right << i << std::left << "  "
                  << name << "\n";
    }
    PrintRow("monitor.dif", FileLine(monitorDif, "missing"));
    PrintRow("private.dif", FileLine(privateDif, "not there yet: `krld add-monitor` creates it"));
    if (configInCurrentDirectory) {
        PrintRow("video.cfg", FileLine(videoCfg, "not there yet") + ", in the current directory");
    } else {
        PrintRow("video.cfg", FileLine(videoCfg, "not there yet: `krld set-monitor` writes it"));
    }
    if (!notes.empty() || !modeKnown || configInCurrentDirectory) std::cout << "\n";
    for (const auto& note : notes) std::cout << "Note: " << note.second << "\n";
    if (!modeKnown) std::cout << "Note: " << modeNote << ".\n";
    if (configInCurrentDirectory) std::cout << "Note: " << placeNote << ".\n";
    return EXIT_OK;
}

}  // namespace krld
