// Which slot of MonitorTable holds the configured monitor.
#pragma once

#include <cstdint>

// 0, ERR_NO_CONFIG or ERR_NO_MONITOR_DATA; sets ConfiguredMonitorIndex and
// SelectedMonitorIndex.
uint32_t FindConfiguredMonitor();
