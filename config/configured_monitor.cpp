// FindConfiguredMonitor: which slot of MonitorTable holds the monitor of the
// current configuration.
#include "config/configured_monitor.h"

#include <cstring>

#include "core/config_mutex.h"
#include "core/shared_data.h"
#include "koralind.h"

ConfiguredMonitor WorkOutConfiguredMonitor(bool mayLoad) {
    bool ask = mayLoad;
    if (!mayLoad) {
        MutexGuard guard;
        if (!guard.held()) return {guard.status(), NO_MONITOR_INDEX};
        ask = (Shared().CurrentConfig.Flags & CFG_PRESENT) != 0;
    }
    AdapterInfo adapter{};
    MonitorData monitor{};
    // GetCurrentCfg takes ConfigMutex itself.
    const bool monitorKnown = ask && GetCurrentCfg(&adapter, &monitor) == 0;

    MutexGuard guard;
    if (!guard.held()) return {guard.status(), NO_MONITOR_INDEX};
    const SharedData& shared = Shared();
    if (monitorKnown) {
        const AdapterInfo* present = shared.SharedAdapterInfo.get();
        // A configuration made for another adapter says nothing about the
        // monitor on this one.
        if (present != nullptr && std::strncmp(present->OEMString, adapter.OEMString, KRLD_ADAPTER_NAME_SIZE) != 0) {
            return {ERR_NO_CONFIG, NO_MONITOR_INDEX};
        }
    }
    if (shared.MonitorCount == 0) return {ERR_NO_MONITOR_DATA, NO_MONITOR_INDEX};

    const MonitorData* table = shared.MonitorTable.get();
    for (uint32_t i = 0; monitorKnown && table != nullptr && i < shared.MonitorCount; ++i) {
        if (std::strncmp(table[i].OEMString, monitor.OEMString, KRLD_MONITOR_NAME_SIZE) == 0) return {0, i};
    }
    // The first monitor stands in for one that is missing or unknown.
    return {0, 0};
}

uint32_t FindConfiguredMonitor() {
    SharedData& shared = Shared();
    shared.ConfiguredMonitorIndex = NO_MONITOR_INDEX;
    shared.SelectedMonitorIndex = NO_MONITOR_INDEX;
    const ConfiguredMonitor found = WorkOutConfiguredMonitor(true);
    shared.ConfiguredMonitorIndex = found.index;
    return found.result;
}
