// The desktop's palette awareness, through ZYNDORA's entry points as this
// process resolved them, and its profile entry.
#include "core/host/host_winsys.h"
#include "pages/screen/screen_page_internal.h"

bool PaletteControlsAvailable() {
    const ProcessState& process = Process();
    return Shared().PaletteAwareSupported && ScreenBuffers().notebookFlag != nullptr &&
           process.QueryPaletteAware != nullptr && process.SetPaletteAware != nullptr;
}

bool PaletteEnabledByCaller() { return PaletteControlsAvailable() && *ScreenBuffers().notebookFlag != 0; }

uint32_t QueryPaletteAware() { return Process().QueryPaletteAware ? Process().QueryPaletteAware() : 0; }

void SetPaletteAware(uint32_t value) {
    if (Process().SetPaletteAware) (void)Process().SetPaletteAware(value);
}

void WritePaletteProfile(uint32_t value) {
    // The value's bytes as they lie in memory; the result is not examined.
    (void)host::winsys::WriteProfileData(PALETTE_PROFILE_APPLICATION, PALETTE_PROFILE_KEY, &value, sizeof value);
}
