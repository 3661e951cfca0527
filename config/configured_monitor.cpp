// FindConfiguredMonitor: which slot of MonitorTable holds the monitor of the
// current configuration. It takes no lock of its own; GetCurrentCfg holds
// ConfigMutex while it reads the configuration.
#include "config/configured_monitor.h"

#include <cstring>

#include "core/shared_data.h"
#include "koralind.h"

uint32_t FindConfiguredMonitor() {
    SharedData& shared = Shared();
    shared.ConfiguredMonitorIndex = NO_MONITOR_INDEX;
    shared.SelectedMonitorIndex = NO_MONITOR_INDEX;

    AdapterInfo adapter{};
    MonitorData monitor{};
    bool monitorKnown = false;
    if (GetCurrentCfg(&adapter, &monitor) == 0) {
        const AdapterInfo* present = shared.SharedAdapterInfo.get();
        // A configuration made for another adapter says nothing about the
        // monitor on this one.
        if (present != nullptr && std::strncmp(present->OEMString, adapter.OEMString, KRLD_ADAPTER_NAME_SIZE) != 0) {
            return ERR_NO_CONFIG;
        }
        monitorKnown = true;
    }

    if (shared.MonitorCount == 0) return ERR_NO_MONITOR_DATA;

    const MonitorData* table = shared.MonitorTable.get();
    if (monitorKnown && table != nullptr) {
        for (uint32_t i = 0; i < shared.MonitorCount; ++i) {
            if (std::strncmp(table[i].OEMString, monitor.OEMString, KRLD_MONITOR_NAME_SIZE) == 0) {
                shared.ConfiguredMonitorIndex = i;
                break;
            }
        }
    }
    // The first monitor stands in for one that is missing or unknown.
    if (shared.ConfiguredMonitorIndex == NO_MONITOR_INDEX) shared.ConfiguredMonitorIndex = 0;
    return 0;
}
