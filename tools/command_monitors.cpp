// The monitor database: `krld monitors` (one line per monitor, its modes in
// short form), `krld monitor NAME|INDEX` (one monitor in full) and
// `krld add-monitor` (AddMonitorData, normally into "private.dif").
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>

#include "commands.h"
#include "config_readback.h"
#include "mode_text.h"
#include "records_json.h"

namespace krld {

namespace {

std::string ShortModes(const MonitorData& monitor) {
    std::string line;
    for (const MonitorMode& mode : ModesInListingOrder(monitor))
        line += (line.empty() ? "" : "  ") + FormatMonitorMode(mode);
    return line;
}

}  // namespace

int RunMonitors(const Session& session) {
    std::vector<MonitorData> monitors;
    if (uint32_t result = ListMonitors(session, &monitors)) {
        return ReportResult(session, result, Operation::ListMonitors);
    }
    if (session.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (size_t i = 0; i < monitors.size(); ++i) list.push_back(MonitorJson(monitors[i], static_cast<int>(i)));
        PrintJson({{"monitors", list}});
        return EXIT_OK;
    }
    size_t nameWidth = 4;
    for (const MonitorData& monitor : monitors) {
        nameWidth = std::max(nameWidth, NameOf(monitor.OEMString, sizeof monitor.OEMString).size());
    }
    const int indexWidth = static_cast<int>(std::to_string(monitors.size()).size());
    for (size_t i = 0; i < monitors.size(); ++i) {
        std::cout << std::right << std::setw(indexWidth) << i << "  " << std::left
                  << std::setw(static_cast<int>(nameWidth))
                  << NameOf(monitors[i].OEMString, sizeof monitors[i].OEMString) << "  " << ShortModes(monitors[i])
                  << "\n";
    }
    return EXIT_OK;
}

int RunMonitor(const Session& session, const std::string& which) {
    std::vector<MonitorData> monitors;
    int exitStatus = EXIT_OK;
    const int index = SelectMonitor(session, which, &monitors, &exitStatus);
    if (index < 0) return exitStatus;
    const MonitorData& monitor = monitors[static_cast<size_t>(index)];
    if (session.json) {
        PrintJson(MonitorJson(monitor, index));
        return EXIT_OK;
    }
    std::cout << "Monitor " << index << ": " << NameOf(monitor.OEMString, sizeof monitor.OEMString) << "\n";
    std::cout << "  " << std::left << std::setw(14) << "Resolution" << std::setw(10) << "Vertical" << std::setw(12)
              << "Horizontal" << std::setw(6) << "VPol" << std::setw(6) << "HPol"
              << "Short form\n";
    for (const MonitorMode& mode : ModesInListingOrder(monitor)) {
        const std::string resolution = std::to_string(mode.XResolution) + " x " + std::to_string(mode.YResolution);
        std::cout << "  " << std::setw(14) << resolution << std::setw(10) << FormatRefresh(mode.VerticalRefresh) + " Hz"
                  << std::setw(12) << FormatRefresh(mode.HorizontalRefresh) + " kHz" << std::setw(6)
                  << FormatPolarity(mode.VPolarityPositive) << std::setw(6) << FormatPolarity(mode.HPolarityPositive)
                  << FormatMonitorMode(mode) << "\n";
    }
    return EXIT_OK;
}

int RunAddMonitor(const Session& session, const std::string& name, const std::vector<MonitorMode>& modes,
                  const std::string& file) {
    MonitorData monitor{};
    std::copy(name.begin(), name.end(), monitor.OEMString);
    std::copy(modes.begin(), modes.end(), monitor.Modes);
    std::string path = file;
    if (path.empty()) {
        const KrldDataPaths paths = QueryPaths(session);
        path = NameOf(paths.PrivateDifPath, sizeof paths.PrivateDifPath);
        // Without a monitor database the library has no "private.dif" to
        // name; AddMonitorData then refuses with ERR_NO_MONITOR_DATA.
        if (path.empty()) path = "private.dif";
    }
    // The host's answer to opening a directory is a bare "access denied";
    // saying what it is helps more.
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure)) {
        return ReportFailure(session, "cannot append the monitor to \"" + path + "\": it is a directory" +
                                          (file.empty() ? std::string(" where the machine's \"private.dif\" belongs")
                                                        : std::string("; --file names the DIF file to append to")) +
                                          ".");
    }
    if (uint32_t result = session.api.AddMonitorData(path.c_str(), &monitor)) {
        return ReportResult(session, result, Operation::AddMonitor, path);
    }
    // A 0 means the whole text is in the file: a failed write is reported
    // and cut back by the library. No read-back: another process may have
    // appended after this one, and that is no failure.
    if (session.json) {
        PrintJson({{"file", path}, {"monitor", MonitorJson(monitor)}});
        return EXIT_OK;
    }
    std::cout << "Added \"" << name << "\" with " << modes.size() << (modes.size() == 1 ? " mode" : " modes") << " to "
              << path << ".\n"
              << "It joins the database when the machine next starts (when no process is attached to it).\n";
    return EXIT_OK;
}

}  // namespace krld
