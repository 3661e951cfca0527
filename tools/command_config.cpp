// The current configuration: `krld config` (what GetCurrentCfg gives) and
// `krld set-monitor NAME|INDEX` (SetCurrentCfg with a monitor of the
// database and the adapter of the current configuration).
#include <iostream>

#include "commands.h"
#include "config_readback.h"
#include "messages.h"
#include "mode_text.h"
#include "records_json.h"

namespace krld {

int RunConfig(const Session& session) {
    AdapterInfo adapter{};
    MonitorData monitor{};
    if (uint32_t result = session.api.GetCurrentCfg(&adapter, &monitor)) {
        return ReportResult(session, result, Operation::ReadConfig);
    }
    const std::string adapterName = NameOf(adapter.OEMString, sizeof adapter.OEMString);
    if (session.json) {
        PrintJson({{"adapter", adapterName}, {"monitor", MonitorJson(monitor)}});
        return EXIT_OK;
    }
    std::cout << "Adapter  " << (adapterName.empty() ? "(no name)" : adapterName) << "\n"
              << "Monitor  " << NameOf(monitor.OEMString, sizeof monitor.OEMString) << "\n";
    bool any = false;
    for (const MonitorMode& mode : ModesInListingOrder(monitor)) {
        std::cout << "  " << FormatMonitorMode(mode) << "\n";
        any = true;
    }
    if (!any) std::cout << "  (no modes)\n";
    return EXIT_OK;
}

namespace {

// Whether a failed SetCurrentCfg stored the monitor before its write of
// "video.cfg" failed: the mutex's own failures come before anything is
// stored; otherwise the configuration in memory tells.
bool HeldAfterFailedWrite(const Session& session, uint32_t result, const std::string& name) {
    if (IsMutexError(result)) return false;
    AdapterInfo adapter{};
    MonitorData held{};
    return session.api.GetCurrentCfg(&adapter, &held) == 0 && NameOf(held.OEMString, sizeof held.OEMString) == name;
}

}  // namespace

int RunSetMonitor(const Session& session, const std::string& which) {
    std::vector<MonitorData> monitors;
    int exitStatus = EXIT_OK;
    const int index = SelectMonitor(session, which, &monitors, &exitStatus);
    if (index < 0) return exitStatus;
    const MonitorData& monitor = monitors[static_cast<size_t>(index)];

    // The adapter stays the configured one. Without a configuration yet
    // there is none to keep, and no exported function gives the adapter's
    // name: the new one starts with an adapter without a name, and the user
    // is told, because on a machine without the adapter-mode service that
    // name stays empty in "video.cfg".
    AdapterInfo adapter{};
    MonitorData current{};
    std::vector<std::string> warnings;
    if (uint32_t result = session.api.GetCurrentCfg(&adapter, &current); result != 0) {
        if (result != ERR_NO_CONFIG) return ReportResult(session, result, Operation::ReadConfig);
        adapter = AdapterInfo{};
        warnings.push_back(
            "there was no configuration, so no adapter to keep: \"video.cfg\" names no adapter now. The next "
            "start of the machine puts the adapter of the adapter-mode service NEVRALUX there; on a machine "
            "without the service the adapter's name stays empty.");
    }
    // 87 and 65302 write nothing by design. Any other failure is a host
    // error: of the mutex, when the library stored nothing, or of a write of
    // "video.cfg", after which it holds the monitor in memory only.
    const std::string name = NameOf(monitor.OEMString, sizeof monitor.OEMString);
    const uint32_t stored = session.api.SetCurrentCfg(&adapter, &monitor);
    if (stored == ERR_INVALID_PARAMETER || stored == ERR_NO_CONFIG) {
        return ReportResult(session, stored, Operation::StoreConfig);
    }
    if (stored != 0 && !HeldAfterFailedWrite(session, stored, name)) {
        return ReportResult(session, stored, Operation::StoreConfig);
    }
    const KrldDataPaths paths = QueryPaths(session);
    const std::string written = NameOf(paths.ConfigFilePath, sizeof paths.ConfigFilePath);

    // The file is read back all the same: it must be a regular file that
    // names the monitor, and what it is instead says more than the number.
    ConfigFileContents contents;
    std::string problem;
    if (ReadBackConfigFile(session.api, written, &contents, &problem)) {
        if (!contents.hasMonitor)
            problem = "names no monitor";
        else if (contents.monitorName != name)
            problem = "still names the monitor \"" + contents.monitorName + "\"";
    }
    if (stored != 0) {
        if (problem.empty()) problem = "could not be replaced";
        problem += ": nothing was written (" + ResultName(stored) + ", host error " + std::to_string(stored) + ")";
    } else if (!problem.empty()) {
        problem += ": nothing was written";
    }
    if (written.empty() && stored != 0) return ReportResult(session, stored, Operation::StoreConfig);
    if (written.empty()) {
        return ReportFailure(session, "the library took \"" + name +
                                          "\" as the configured monitor, but cannot say where \"video.cfg\" is "
                                          "(asking for the data paths failed), so krld could not check that it was "
                                          "written; `krld status` shows the file.");
    }
    if (!problem.empty()) {
        return ReportFailure(session, "the library took \"" + name +
                                          "\" as the configured monitor, but the configuration file \"" + written +
                                          "\" " + problem +
                                          ". The choice lasts only while a process is attached "
                                          "to the machine; make that path a writable file and run `krld set-monitor` "
                                          "again.");
    }
    for (const std::string& warning : warnings) std::cerr << "krld: warning: " << warning << "\n";
    if (session.json) {
        PrintJson({{"monitor", MonitorJson(monitor, index)}, {"configFile", written}, {"warnings", warnings}});
        return EXIT_OK;
    }
    std::cout << "The configuration's monitor is now \"" << name << "\" (monitor " << index << "); written to "
              << written << ".\n";
    return EXIT_OK;
}

}  // namespace krld
