// The tool export for krld refresh-check: CheckAdapterRefresh's decision for
// one database monitor, with the mode that makes it and the arguments the
// refresh tool would get, taken from the very functions the check uses over
// the same tables as they stand. It only reads: CheckAdapterRefresh writes
// SelectedMonitorIndex before it decides, this look does not; it asks the
// adapter for nothing, loads no configuration and runs nothing.
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"
#include "pages/displaytype/refresh_decision.h"

namespace {

using displaytype::DecideAdapterRefresh;
using displaytype::FormatToolRefresh;
using displaytype::RefreshDecision;
using displaytype::RefreshReason;

// The five widths in the order the tool takes their rates.
void FormatArguments(const MonitorData& monitor, char* out) {
    std::string line;
    for (const displaytype::StandardResolution& standard : displaytype::StandardResolutions) {
        char rate[4] = {};
        FormatToolRefresh(monitor, standard.width, rate);
        if (!line.empty()) line += ' ';
        line += rate;
    }
    // At most 5 x 3 digits and four spaces: always fits.
    std::memcpy(out, line.c_str(), line.size() + 1);
}

uint32_t ReasonCode(RefreshReason reason) {
    switch (reason) {
        case RefreshReason::RateTooHigh:
            return KRLD_ADAPTER_RATE_TOO_HIGH;
        case RefreshReason::StandardMissing:
            return KRLD_ADAPTER_STANDARD_MISSING;
        case RefreshReason::None:
            break;
    }
    return KRLD_ADAPTER_COVERS;
}

// Syntax errors of a file only looked at are nobody's to log.
void IgnoreSyntaxError(void*, int32_t, int32_t) {}

// Whether GetCurrentCfg, which the check calls first, would give a
// configuration. One with a monitor in memory is there. Otherwise
// GetCurrentCfg looks for "video.cfg" along "DPATH", then in the current
// directory, loads it, and has one when the file names a monitor; here the
// file is read into a scratch record as the file checker reads it, so that
// nothing is loaded, reconciled or logged.
uint32_t ConfigurationState() {
    if ((Shared().CurrentConfig.Flags & CFG_PRESENT) != 0) return KRLD_CONFIG_PRESENT;
    char found[PATH_BUFFER_SIZE] = {};
    if (host::SearchPath(host::SearchIn::EnvironmentVariable, "DPATH", "video.cfg", found, sizeof found) !=
            host::NO_ERROR &&
        host::SearchPath(host::SearchIn::CurrentDirectory, "", "video.cfg", found, sizeof found) != host::NO_ERROR) {
        return KRLD_CONFIG_MISSING;
    }
    ProcessState& process = Process();
    process.SyntaxErrorSink = IgnoreSyntaxError;
    process.SyntaxErrorContext = nullptr;
    CurrentConfigRecord scratch{};
    (void)CheckConfigFile(found, &scratch);
    process.SyntaxErrorSink = nullptr;
    return scratch.Monitor.OEMString[0] != '\0' ? KRLD_CONFIG_IN_FILE : KRLD_CONFIG_MISSING;
}

}  // namespace

extern "C" {

KORALIND_API uint32_t ExplainAdapterRefresh(uint32_t monitorIndex, KrldRefreshCheck* check) {
    return GuardExport(EXPORT_FAILED_FOR_MEMORY, [&]() -> uint32_t {
        if (check == nullptr) return ERR_INVALID_PARAMETER;
        std::memset(check, 0, sizeof *check);
        check->ModeIndex = KRLD_MONITOR_MODES;
        const SharedData& shared = Shared();
        // MonitorCount and the table's place never change after start-up.
        // Its last slot, the spare one, is below MonitorCount too: it holds
        // a configured monitor the database lacks, written under the lock.
        const MonitorData* table = shared.MonitorTable.get();
        if (monitorIndex >= shared.MonitorCount || table == nullptr) return ERR_INVALID_PARAMETER;

        // The configuration and the adapter's modes are read under the lock,
        // as GetCurrentCfg and the check read them.
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        check->Configuration = ConfigurationState();
        if (check->Configuration == KRLD_CONFIG_MISSING) check->ConfigError = ERR_NO_CONFIG;

        // The table as it stands, as the check takes it: without modes every
        // standard size counts as missing.
        const MonitorData& monitor = table[monitorIndex];
        const AdapterModeInfo* modes = AdapterModeEntries();
        const uint32_t modeCount = modes != nullptr ? PublishedAdapterModeCount() : 0;
        const RefreshDecision decision = DecideAdapterRefresh(monitor, modes, modeCount);
        std::memcpy(check->MonitorName, monitor.OEMString, sizeof check->MonitorName);
        check->MonitorName[sizeof check->MonitorName - 1] = '\0';
        check->Reason = ReasonCode(decision.reason);
        check->Needed = decision.reason != RefreshReason::None ? 1 : 0;
        check->ModeIndex = decision.modeIndex;
        if (decision.modeIndex < KRLD_MONITOR_MODES) check->Mode = monitor.Modes[decision.modeIndex];
        check->AdapterBest = decision.adapterBest;
        check->AdapterModeCount = modeCount;
        check->AdapterModesKnown = modeCount != 0 ? 1 : 0;
        FormatArguments(monitor, check->RefreshArguments);
        return 0;
    });
}

}  // extern "C"
