// The input path: what a person (or a test) does, posted to the queue of the
// window concerned. Nothing happens until that window's thread handles its
// messages; then the window sees what a real key, click or activation gives.
#include "platform/winsys/state.h"

namespace winsys {

namespace {

// A person can click only what is on the screen and takes input: the control
// and every window around it up to the desktop shown, and all of them
// enabled (a hidden notebook page, a disabled list, a dialog not yet shown).
bool TakesClicks(KrldWindow handle) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    for (Window* window = FindWindowLocked(state, handle); window != nullptr;
         window = FindWindowLocked(state, window->parent)) {
        if (!window->visible || !window->enabled) return false;
        if (window->parent == KRLD_DESKTOP) return true;
    }
    return false;
}

}  // namespace

// A key goes to the focus window, or to the active window when nothing has
// the focus; only to one a person could type into: it and every window
// around it shown and enabled, as for a click (not a control of a page the
// notebook hides). The character and virtual-key flags follow from what is given.
int InputKey(uint32_t flags, uint32_t character, uint32_t virtualKey) {
    KrldWindow target = 0;
    {
        State& state = Global();
        std::lock_guard<std::mutex> guard(state.lock);
        target = state.focus != 0 ? state.focus : state.active;
    }
    if (target == 0 || !TakesClicks(target)) return 0;
    if (character != 0) flags |= KRLD_KEY_CHAR;
    if (virtualKey != 0) flags |= KRLD_KEY_VIRTUAL;
    const KrldParam second = (character & 0xFFFFu) | (virtualKey & 0xFFFFu) << 16;
    return PostMessage(target, KRLD_MSG_CHAR, flags & 0xFFFFu, second);
}

int InputClick(KrldWindow control) {
    if (!TakesClicks(control)) return 0;
    return PostMessage(control, KRLD_BM_CLICK, 0, 0);
}

// A double click on a button is a click and then a second one: a push
// button's second press is a second command; a check box or choice button
// changes its state once and then tells its owner of the double click.
int InputDoubleClick(KrldWindow control) {
    if (!TakesClicks(control)) return 0;
    uint32_t kind = 0;
    {
        State& state = Global();
        std::lock_guard<std::mutex> guard(state.lock);
        Window* window = FindWindowLocked(state, control);
        if (window == nullptr) return 0;
        kind = window->kind;
    }
    if (kind != KRLD_KIND_PUSHBUTTON && kind != KRLD_KIND_CHECKBOX && kind != KRLD_KIND_CHOICE) return 0;
    if (PostMessage(control, KRLD_BM_CLICK, 0, 0) == 0) return 0;
    if (kind == KRLD_KIND_PUSHBUTTON) return PostMessage(control, KRLD_BM_CLICK, 0, 0);
    return PostMessage(control, MSG_INPUT_DOUBLE_CLICK, 0, 0);
}

// Clicking an item gives the list the focus and selects the item.
int InputSelectItem(KrldWindow list, int32_t position) {
    if (!TakesClicks(list)) return 0;
    if (PostMessage(list, MSG_INPUT_FOCUS, 0, 0) == 0) return 0;
    return PostMessage(list, KRLD_LM_SELECT, static_cast<KrldParam>(static_cast<uint32_t>(position)), 1);
}

int InputActivate(KrldWindow topLevel) {
    {
        State& state = Global();
        std::lock_guard<std::mutex> guard(state.lock);
        Window* window = FindWindowLocked(state, topLevel);
        if (window == nullptr || window->parent != KRLD_DESKTOP) return 0;
    }
    return PostMessage(topLevel, MSG_INPUT_ACTIVATE, 0, 0);
}

int InputClose(KrldWindow topLevel) { return PostMessage(topLevel, KRLD_MSG_CLOSE, 0, 0); }

}  // namespace winsys
