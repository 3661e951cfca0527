/*
 * Searches the window tree through the window system's query calls. One recursive walk does the
 * work, and the two public searches differ only in the test they hand it. Nothing is kept between
 * calls, so each result reflects the windows as they are at that moment.
 */
#include "settings/front_windows.h"

namespace krld::settings {

namespace {

// The first shown window inside window, depth first in creation order, for
// which found(its state, whether it lies in a dialog) holds; 0 when none.
template <typename Found>
KrldWindow FindShownInside(const KrldWindowSystemApi* api, KrldWindow window, const Found& found, bool inDialog = false,
                           int depth = 0) {
    // Bounds the recursion; windows nested deeper are not found.
    if (depth > 16) return 0;
    for (uint32_t i = 0;; ++i) {
        const KrldWindow child = api->QueryChild(window, i);
        if (child == 0) return 0;
        KrldWindowState state{};
        // A hidden window is skipped together with everything inside it.
        if (!StateOf(api, child, &state) || !state.visible) continue;
        // The window itself is tested before its children, so an outer match wins over an inner
        // one.
        if (found(state, inDialog)) return child;
        if (const KrldWindow inside =
                FindShownInside(api, child, found, inDialog || state.kind == KRLD_KIND_DIALOG, depth + 1))
            return inside;
    }
}

}  // namespace

bool StateOf(const KrldWindowSystemApi* api, KrldWindow window, KrldWindowState* state) {
    *state = KrldWindowState{};
    return window != 0 && api->QueryWindowState(window, state) != 0;
}

bool TakesKeys(uint32_t kind) {
    return kind == KRLD_KIND_PUSHBUTTON || kind == KRLD_KIND_CHECKBOX || kind == KRLD_KIND_CHOICE ||
           kind == KRLD_KIND_LISTBOX || kind == KRLD_KIND_ENTRY;
}

KrldWindow FirstControlIn(const KrldWindowSystemApi* api, KrldWindow window) {
    // The flag turns true only below a dialog met during the walk; the starting window's own kind
    // is not looked at.
    return FindShownInside(api, window, [](const KrldWindowState& state, bool inDialog) {
        return inDialog && TakesKeys(state.kind) && state.enabled && (state.style & KRLD_WS_TABSTOP) != 0;
    });
}

KrldWindow NotebookIn(const KrldWindowSystemApi* api, KrldWindow window) {
    return FindShownInside(api, window,
                           [](const KrldWindowState& state, bool) { return state.kind == KRLD_KIND_NOTEBOOK; });
}

}  // namespace krld::settings
