// The desktop-mode exports: GetCurrentDesktopMode and its QEZ form report the
// mode the display driver runs as a configured mode; SetCurrentDesktopMode
// (ordinal 2, no exported name) makes a mode the current one. Each holds
// ConfigMutex for its whole run, the driver's default resolution included.
#include <cstring>

#include "config/adapter_modes.h"
#include "config/config_file.h"
#include "config/config_interface.h"
#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/export_guard.h"
#include "core/host/host.h"
#include "core/shared_data.h"
#include "koralind.h"

namespace {

enum class DesktopForm : uint8_t { Plain, Qez };

constexpr uint32_t FALLBACK_WIDTH = 640;
constexpr uint32_t FALLBACK_HEIGHT = 480;
constexpr uint32_t FALLBACK_COLORS = 256;

const AdapterModeInfo* FirstWithResolution(const AdapterModeInfo* table, uint32_t count, uint32_t width,
                                           uint32_t height, uint32_t colors) {
    for (uint32_t i = 0; table != nullptr && i < count; ++i) {
        if (SameResolutionAndColors(table[i], width, height, colors)) return &table[i];
    }
    return nullptr;
}

const AdapterModeInfo* FirstAdapterModeWithColors(uint32_t colors) {
    const AdapterModeInfo* table = AdapterModeEntries();
    const uint32_t count = table != nullptr ? PublishedAdapterModeCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].Colors == colors) return &table[i];
    }
    return nullptr;
}

// Makes mode's resolution the driver's default, keeping the rest of the
// driver's record as the driver gave it. The configuration does not depend
// on the driver taking it, so its answer is not looked at.
void SetDriverDefault(DriverResolution resolution, const AdapterModeInfo& mode) {
    resolution.Width = mode.XResolution;
    resolution.Height = mode.YResolution;
    resolution.Colors = mode.Colors;
    (void)host::DriverSetDefaultResolution(&resolution);
}

// The desktop-mode functions answer only 1 or 0 ("a mode was made
// current"), so a failed write is not theirs to report; the mode is current
// in memory all the same. Callers that must know read the file back.
void WriteCurrentConfig() {
    SharedData& shared = Shared();
    (void)WriteConfigFile(shared.ConfigFilePath, &shared.CurrentConfig);
}

// When ConfiguredModeTable is absent or full nothing can be appended. The
// caller still gets the mode the driver runs and 1; CurrentModeId is still
// set where the steps set it, and the file is rewritten only when the
// configuration in memory changed (an entry appended or CurrentModeId set).
uint32_t QueryDesktopMode(DesktopModeRecord* record, DesktopForm form) {
    MutexGuard guard;
    if (!guard.held() || record == nullptr) return 0;
    SharedData& shared = Shared();

    const bool haveTables = QueryAdapterModes() == 0;
    if (!haveTables && form == DesktopForm::Plain) return 0;

    DriverResolution resolution{};
    if (!host::DriverQueryDefaultResolution(&resolution)) {
        if (form == DesktopForm::Qez) return 0;
        resolution = DriverResolution{};
        resolution.Width = FALLBACK_WIDTH;
        resolution.Height = FALLBACK_HEIGHT;
        resolution.Colors = FALLBACK_COLORS;
    }
    AdapterModeInfo& mode = record->Mode;

    if (!haveTables) {
        mode.XResolution = static_cast<uint16_t>(resolution.Width);
        mode.YResolution = static_cast<uint16_t>(resolution.Height);
        mode.Colors = resolution.Colors;
        mode.BitsPerPixel = 0;
        mode.VerticalRefresh = 0;
        return 1;
    }

    const AdapterModeInfo* configured = FirstWithResolution(ConfiguredModeEntries(), shared.ConfiguredModeCount,
                                                            resolution.Width, resolution.Height, resolution.Colors);
    if (configured != nullptr) {
        mode = *configured;
        return 1;
    }

    const AdapterModeInfo* offered = FirstWithResolution(AdapterModeEntries(), PublishedAdapterModeCount(),
                                                         resolution.Width, resolution.Height, resolution.Colors);
    if (offered != nullptr) {
        mode = *offered;
        if (AppendConfiguredMode(*offered)) WriteCurrentConfig();
        return 1;
    }

    // The driver runs a resolution the adapter does not offer: fall back to
    // the adapter's first mode of the same colours.
    const AdapterModeInfo* fallback = FirstAdapterModeWithColors(resolution.Colors);
    if (fallback == nullptr) return 0;
    SetDriverDefault(resolution, *fallback);
    shared.CurrentModeId = static_cast<uint16_t>(fallback->ModeId & 0xFFFFu);
    mode = *fallback;
    configured = FirstWithResolution(ConfiguredModeEntries(), shared.ConfiguredModeCount, fallback->XResolution,
                                     fallback->YResolution, fallback->Colors);
    if (configured != nullptr) {
        mode = *configured;
        shared.CurrentModeId = static_cast<uint16_t>(configured->ModeId & 0xFFFFu);
    } else {
        (void)AppendConfiguredMode(*fallback);
    }
    WriteCurrentConfig();
    return 1;
}

}  // namespace

KORALIND_API uint32_t GetCurrentDesktopMode(DesktopModeRecord* record) {
    return GuardExport(EXPORT_NOT_DONE, [&]() -> uint32_t { return QueryDesktopMode(record, DesktopForm::Plain); });
}

KORALIND_API uint32_t GetCurrentQEZDesktopMode(DesktopModeRecord* record) {
    return GuardExport(EXPORT_NOT_DONE, [&]() -> uint32_t { return QueryDesktopMode(record, DesktopForm::Qez); });
}

// Exported by ordinal 2 only: no KORALIND_API, so the name stays out of the
// library's symbol table and the export table is the only way in.
//
// When ConfiguredModeTable is absent or full and holds no entry of the
// chosen mode, nothing can be appended. The choice is the queries' one: the
// chosen mode is made current all the same (CurrentModeId takes its ModeId,
// as the steps set it) and the result is 1. Setting CurrentModeId changes
// the configuration in memory, so the file is rewritten; it then names a
// current mode that no configured entry carries, which a later load of a
// file without configured modes turns back into 255.
uint32_t SetCurrentDesktopMode(DesktopModeRecord* record) {
    return GuardExport(EXPORT_NOT_DONE, [&]() -> uint32_t {
        MutexGuard guard;
        if (!guard.held() || record == nullptr) return 0;
        SharedData& shared = Shared();
        const AdapterModeInfo& wanted = record->Mode;

        const AdapterModeInfo* chosen = nullptr;
        const AdapterModeInfo* adapter = AdapterModeEntries();
        const uint32_t adapterCount = adapter != nullptr ? PublishedAdapterModeCount() : 0;
        for (uint32_t i = 0; i < adapterCount && chosen == nullptr; ++i) {
            if (SameResolutionAndColors(adapter[i], wanted.XResolution, wanted.YResolution, wanted.Colors) &&
                adapter[i].VerticalRefresh == wanted.VerticalRefresh) {
                chosen = &adapter[i];
            }
        }
        if (chosen == nullptr) {
            chosen = FirstAdapterModeWithColors(wanted.Colors);
            if (chosen == nullptr) return 0;
            // Start from the driver's own record so its other fields survive; a
            // driver that cannot report one gets a record of just the three.
            DriverResolution resolution{};
            if (!host::DriverQueryDefaultResolution(&resolution)) resolution = DriverResolution{};
            SetDriverDefault(resolution, *chosen);
        }

        // The adapter's record replaces the configured one of the same mode:
        // this is how a refresh rate the user picked becomes the configured one.
        AdapterModeInfo* configured = ConfiguredModeEntries();
        bool replaced = false;
        for (uint32_t i = 0; configured != nullptr && i < shared.ConfiguredModeCount && !replaced; ++i) {
            if (SameMode(configured[i], *chosen)) {
                configured[i] = *chosen;
                replaced = true;
            }
        }
        if (!replaced) (void)AppendConfiguredMode(*chosen);
        shared.CurrentModeId = static_cast<uint16_t>(chosen->ModeId & 0xFFFFu);
        WriteCurrentConfig();
        return 1;
    });
}
