// Bringing a configuration read from "video.cfg" back in line with the
// adapter and the monitor database: the configured monitor's name and slot,
// the rebuild of the configured modes, and the two refresh-rate rules.
#include "config/reconcile.h"

#include <cstring>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "core/resources.h"
#include "core/shared_data.h"
#include "koralind.h"

namespace {

// The placeholder a configuration uses for a monitor the user did not pick
// from the database; it stands for string 3 of KRLDMRI.
constexpr const char* OTHER_MONITOR = "OTHER";

bool SameName(const char* a, const char* b, size_t fieldSize) { return std::strncmp(a, b, fieldSize) == 0; }

// best: the fastest rate of the adapter's same modes that is not above wish
// (0 when none is, or when the only such rates are 0); lowest: the slowest of
// them all (255 when the adapter has no such mode).
struct AdapterRates {
    uint8_t best = 0;
    uint8_t lowest = KRLD_NOT_GIVEN;
};

AdapterRates RatesForMode(const AdapterModeInfo& entry, uint8_t wish) {
    AdapterRates rates;
    const AdapterModeInfo* table = AdapterModeEntries();
    const uint32_t count = table != nullptr ? PublishedAdapterModeCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!SameMode(table[i], entry)) continue;
        const uint8_t rate = table[i].VerticalRefresh;
        if (rate <= wish && rate > rates.best) rates.best = rate;
        if (rate < rates.lowest) rates.lowest = rate;
    }
    return rates;
}

// The monitor's wish for a resolution: the refresh rate of its first mode of
// that resolution, or 0 when it lists none.
uint8_t MonitorWish(const MonitorData& monitor, uint16_t width, uint16_t height) {
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == width && mode.YResolution == height) return mode.VerticalRefresh;
    }
    return 0;
}

// A configured mode is valid when the adapter offers the same mode at the
// same refresh rate.
bool IsValidForAdapter(const AdapterModeInfo& entry) {
    const AdapterModeInfo* table = AdapterModeEntries();
    const uint32_t count = table != nullptr ? PublishedAdapterModeCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (SameMode(table[i], entry) && table[i].VerticalRefresh == entry.VerticalRefresh) return true;
    }
    return false;
}

bool NeedsRebuild(CurrentConfigRecord* config) {
    SharedData& shared = Shared();
    if (shared.ConfiguredModeTable.IsNull() || shared.ConfiguredModeCapacity == 0) return false;

    // A file written for another adapter makes the configuration take the
    // present one. This is looked at even when the count alone already asks
    // for a rebuild: modes rebuilt from this adapter under the old adapter's
    // name would read as a configuration made for another adapter.
    bool adapterChanged = false;
    const AdapterInfo* adapter = shared.SharedAdapterInfo.get();
    if (adapter != nullptr && !SameName(adapter->OEMString, config->Adapter.OEMString, KRLD_ADAPTER_NAME_SIZE)) {
        std::memcpy(&config->Adapter, adapter, sizeof(AdapterInfo));
        adapterChanged = true;
    }
    if (shared.ConfiguredModeCount != shared.ConfiguredModeCapacity || adapterChanged) return true;

    const AdapterModeInfo* configured = ConfiguredModeEntries();
    for (uint32_t i = 0; i < shared.ConfiguredModeCount; ++i) {
        if (!IsValidForAdapter(configured[i])) return true;
    }
    return false;
}

// One configured entry per distinct adapter mode, in the order of each
// mode's first occurrence, at the rate the monitor allows; the current mode
// is carried over by resolution and bits per pixel.
void RebuildConfiguredModes(const CurrentConfigRecord* config) {
    SharedData& shared = Shared();
    AdapterModeInfo* configured = ConfiguredModeEntries();
    const AdapterModeInfo* adapter = AdapterModeEntries();
    const uint32_t adapterCount = adapter != nullptr ? PublishedAdapterModeCount() : 0;
    const bool monitorNamed = config->Monitor.OEMString[0] != '\0';

    bool keepCurrent = false;
    uint16_t currentX = 0, currentY = 0;
    uint8_t currentBits = 0;
    if (shared.CurrentModeId != NO_MODE_ID) {
        for (uint32_t i = 0; i < shared.ConfiguredModeCount; ++i) {
            if (!CarriesModeId(configured[i], shared.CurrentModeId)) continue;
            keepCurrent = true;
            currentX = configured[i].XResolution;
            currentY = configured[i].YResolution;
            currentBits = configured[i].BitsPerPixel;
        }
    }

    shared.ConfiguredModeCount = 0;
    for (uint32_t i = 0; i < adapterCount && shared.ConfiguredModeCount < shared.ConfiguredModeCapacity; ++i) {
        const AdapterModeInfo& mode = adapter[i];
        bool present = false;
        for (uint32_t j = 0; j < shared.ConfiguredModeCount && !present; ++j) {
            present = SameMode(configured[j], mode);
        }
        if (present) continue;
        AdapterModeInfo& entry = configured[shared.ConfiguredModeCount++];
        entry.ModeId = mode.ModeId;
        entry.XResolution = mode.XResolution;
        entry.YResolution = mode.YResolution;
        entry.Colors = mode.Colors;
        entry.BitsPerPixel = mode.BitsPerPixel;
        entry.HorizontalRefresh = KRLD_NOT_GIVEN;
        entry.VPolarityPositive = KRLD_NOT_GIVEN;
        entry.HPolarityPositive = KRLD_NOT_GIVEN;
        entry.VerticalRefresh =
            monitorNamed ? MonitorWish(config->Monitor, mode.XResolution, mode.YResolution) : KRLD_NOT_GIVEN;
    }
    for (uint32_t i = 0; i < shared.ConfiguredModeCount; ++i) {
        ChooseRefreshOnRebuild(&configured[i], monitorNamed);
    }

    if (shared.CurrentModeId != NO_MODE_ID) {
        shared.CurrentModeId = NO_MODE_ID;
        for (uint32_t i = 0; keepCurrent && i < shared.ConfiguredModeCount; ++i) {
            const AdapterModeInfo& entry = configured[i];
            if (entry.XResolution == currentX && entry.YResolution == currentY && entry.BitsPerPixel == currentBits) {
                shared.CurrentModeId = static_cast<uint16_t>(entry.ModeId & 0xFFFFu);
                break;
            }
        }
    }
}

}  // namespace

bool ResolveConfiguredMonitor(CurrentConfigRecord* config) {
    SharedData& shared = Shared();
    MonitorData& monitor = config->Monitor;
    MonitorData* table = shared.MonitorTable.get();
    if (monitor.OEMString[0] == '\0' || table == nullptr || shared.MonitorCount == 0) return false;

    bool renamed = false;
    if (std::strcmp(monitor.OEMString, OTHER_MONITOR) == 0) {
        // Without its text the placeholder cannot be given a real name; it
        // stays "OTHER" and is neither looked up nor added to "private.dif",
        // so a placeholder never enters the database or the file.
        char name[KRLD_MONITOR_NAME_SIZE] = {};
        if (LoadResourceString(STR_DEFAULT_REFRESH, name, sizeof name) == 0 || name[0] == '\0') {
            return false;
        }
        std::memset(monitor.OEMString, 0, sizeof monitor.OEMString);
        std::memcpy(monitor.OEMString, name, sizeof monitor.OEMString - 1);
        renamed = true;
    }

    for (uint32_t i = 0; i < shared.MonitorCount; ++i) {
        if (SameName(table[i].OEMString, monitor.OEMString, KRLD_MONITOR_NAME_SIZE)) return renamed;
    }
    // Not in the database: record it in "private.dif" for later start-ups,
    // and in the spare last slot for this one. A failed append only leaves
    // the file as it was. When the database filled the heap, the monitor
    // may be one of those it could not hold: the file keeps it already, and
    // appending it again at every start-up would grow the file for ever.
    if (!shared.MonitorDatabaseFull) (void)AddMonitorData(shared.PrivateDifPath, &monitor);
    std::memcpy(&table[shared.MonitorCount - 1], &monitor, sizeof monitor);
    return renamed;
}

void ReconcileConfiguredModes(const char* path, CurrentConfigRecord* config, bool monitorRenamed) {
    bool rebuilt = false;
    if (NeedsRebuild(config)) {
        RebuildConfiguredModes(config);
        rebuilt = true;
    }
    // A failed rewrite leaves the old file, which the next load reconciles
    // again; the load has no one to report it to.
    if (monitorRenamed || (rebuilt && Shared().ConfiguredModeCount > 0)) (void)WriteConfigFile(path, config);
}

void ChooseRefreshOnRebuild(AdapterModeInfo* entry, bool monitorNamed) {
    const uint8_t wish = entry->VerticalRefresh;
    const AdapterRates rates = RatesForMode(*entry, wish);
    if (!monitorNamed) {
        entry->VerticalRefresh = rates.lowest;
    } else if (wish == KRLD_NOT_GIVEN) {
        entry->VerticalRefresh = KRLD_NOT_GIVEN;
    } else if (rates.best == 0) {
        entry->VerticalRefresh = rates.lowest;
    } else {
        entry->VerticalRefresh = rates.best;
    }
}

void ChooseRefreshForMonitor(AdapterModeInfo* entry, const MonitorData& monitor) {
    const uint8_t wish = MonitorWish(monitor, entry->XResolution, entry->YResolution);
    const AdapterRates rates = RatesForMode(*entry, wish);
    if (rates.best == 0) {
        entry->VerticalRefresh = rates.lowest;
    } else if (entry->VerticalRefresh == 0 || entry->VerticalRefresh > wish) {
        entry->VerticalRefresh = rates.best;
    }
}
