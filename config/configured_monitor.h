// Which slot of MonitorTable holds the configured monitor.
#pragma once

#include <cstdint>

// The configured monitor's slot, worked out without storing it.
struct ConfiguredMonitor {
    uint32_t result;  // 0, ERR_NO_CONFIG, ERR_NO_MONITOR_DATA or a host error number
    uint32_t index;   // the slot when result is 0, else NO_MONITOR_INDEX
};
// Asks GetCurrentCfg for the configuration and finds its monitor in
// MonitorTable (the first monitor stands in for one missing or unknown).
// With mayLoad false a configuration not in memory counts as none, so
// "video.cfg" is never loaded. Takes ConfigMutex to read the tables; the
// caller must not hold it across the call (GetCurrentCfg).
ConfiguredMonitor WorkOutConfiguredMonitor(bool mayLoad);

// 0, ERR_NO_CONFIG, ERR_NO_MONITOR_DATA or a host error number; sets
// ConfiguredMonitorIndex (NO_MONITOR_INDEX on an error) and resets
// SelectedMonitorIndex.
uint32_t FindConfiguredMonitor();
