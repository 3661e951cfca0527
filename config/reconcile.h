// Bringing the configured modes back in line with the adapter and the
// monitor database, and the two rules that choose a refresh rate.
#pragma once

#include "core/shared_data.h"

// True when it changed the monitor's name (the load then rewrites the file).
bool ResolveConfiguredMonitor(CurrentConfigRecord* config);
// The second half of LoadCurrentConfig; monitorRenamed from the [MONITOR]
// sections of the load.
void ReconcileConfiguredModes(const char* path, CurrentConfigRecord* config, bool monitorRenamed);
void ChooseRefreshOnRebuild(AdapterModeInfo* entry, bool monitorNamed);
void ChooseRefreshForMonitor(AdapterModeInfo* entry, const MonitorData& monitor);
