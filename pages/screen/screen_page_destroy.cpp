// The Screen page's destruction: the chosen resolution and refresh are
// committed through SetCurrentDesktopMode, and a resolution other than the
// one the page opened with becomes the driver's default. Then the page gives
// back what it holds, and the capabilities window, if open, is told to
// close.
#include "config/config_interface.h"
#include "core/config_mutex.h"
#include "core/host/host_winsys.h"
#include "pages/screen/capabilities.h"
#include "pages/screen/screen_page_internal.h"

namespace {

bool SameResolution(const AdapterModeInfo& mode, const DriverResolution& record) {
    return mode.XResolution == record.Width && mode.YResolution == record.Height && mode.Colors == record.Colors;
}

const AdapterModeInfo* AdapterModeAt(const DriverResolution& record, uint8_t refresh) {
    const SharedData& shared = Shared();
    const AdapterModeInfo* table = shared.AdapterModeTable.get();
    for (uint32_t i = 0; table && i < shared.AdapterModeCount; ++i) {
        if (SameResolution(table[i], record) && table[i].VerticalRefresh == refresh) return &table[i];
    }
    return nullptr;
}

// The refresh to commit. The chosen one when an adapter mode of the
// resolution has it. Otherwise (the default entry, 255; no refresh list, 0;
// or a rate the adapter does not have at this size) a rate the adapter has
// for the resolution: the configured entry's, else the adapter's first.
// Passed on as it is, SetCurrentDesktopMode would find no adapter mode and
// fall back to another resolution.
uint8_t RefreshToCommit(const DriverResolution& record, uint8_t chosen) {
    const SharedData& shared = Shared();
    MutexGuard guard;
    if (!guard.held()) return chosen;
    if (AdapterModeAt(record, chosen)) return chosen;
    const AdapterModeInfo* configured = shared.ConfiguredModeTable.get();
    for (uint32_t i = 0; configured && i < shared.ConfiguredModeCount; ++i) {
        if (!SameResolution(configured[i], record)) continue;
        if (AdapterModeAt(record, configured[i].VerticalRefresh)) return configured[i].VerticalRefresh;
        break;
    }
    const AdapterModeInfo* table = shared.AdapterModeTable.get();
    for (uint32_t i = 0; table && i < shared.AdapterModeCount; ++i) {
        if (SameResolution(table[i], record)) return table[i].VerticalRefresh;
    }
    return chosen;
}

void Commit() {
    const ScreenPageState& state = Shared().ScreenPage;
    uint32_t count = 0;
    const DriverResolution* records = ResolutionRecords(&count);
    if (records == nullptr || state.selectedIndex < 0 || static_cast<uint32_t>(state.selectedIndex) >= count) return;
    const DriverResolution& record = records[state.selectedIndex];
    DesktopModeRecord desktop{};
    desktop.Mode.XResolution = static_cast<uint16_t>(record.Width & 0xFFFFu);
    desktop.Mode.YResolution = static_cast<uint16_t>(record.Height & 0xFFFFu);
    desktop.Mode.Colors = record.Colors;
    desktop.Mode.VerticalRefresh = RefreshToCommit(record, state.refreshChosen);
    // ConfigMutex is not held here: the export takes it.
    (void)SetCurrentDesktopMode(&desktop);
    if (state.selectedIndex != state.initialIndex) (void)host::DriverSetDefaultResolution(&record);
}

}  // namespace

void DestroyScreenPage(KrldWindow page) {
    ScreenPageState& state = Shared().ScreenPage;
    state.ready = 0;
    Commit();
    ReleaseResolutionBuffers();
    const KrldWindow capabilities = state.capabilitiesWindow;
    if (capabilities != 0) {
        // Its loop gives the capability buffers back when it ends, and the
        // claim with them (command 104, which runs the loop).
        (void)host::winsys::PostMessage(capabilities, KRLD_MSG_CLOSE, 0, 0);
        state.ready = 0;
        Shared().ScreenPageWindow = 0;
        ScreenBuffers().pageDialog = 0;
        (void)page;
        return;
    }
    ReleaseCapabilityBuffers();
    ReleaseScreenPage();
}
