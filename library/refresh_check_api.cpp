// The tool export for krld refresh-check: CheckAdapterRefresh's decision for
// one database monitor, with the mode that makes it and the arguments the
// refresh tool would get, taken from the very functions the check uses over
// the same tables. It only reads: CheckAdapterRefresh writes
// SelectedMonitorIndex before it decides, this look does not, and it runs
// nothing.
#include <cstring>
#include <string>

#include "config/adapter_modes.h"
#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/export_guard.h"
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

        // QueryAdapterModes fills the shared tables when they are absent, so it
        // runs under the lock, as for every other caller.
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        if (uint32_t status = QueryAdapterModes()) return status;

        const MonitorData& monitor = table[monitorIndex];
        const uint32_t modeCount = PublishedAdapterModeCount();
        const RefreshDecision decision = DecideAdapterRefresh(monitor, AdapterModeEntries(), modeCount);
        std::memcpy(check->MonitorName, monitor.OEMString, sizeof check->MonitorName);
        check->MonitorName[sizeof check->MonitorName - 1] = '\0';
        check->Reason = ReasonCode(decision.reason);
        check->Needed = decision.reason != RefreshReason::None ? 1 : 0;
        check->ModeIndex = decision.modeIndex;
        if (decision.modeIndex < KRLD_MONITOR_MODES) check->Mode = monitor.Modes[decision.modeIndex];
        check->AdapterBest = decision.adapterBest;
        check->AdapterModeCount = modeCount;
        FormatArguments(monitor, check->RefreshArguments);
        return 0;
    });
}

}  // extern "C"
