// Shared pieces of the built-in controls (control_common.h).
#include "platform/winsys/controls/control_common.h"

#include "platform/winsys/api.h"

namespace winsys::controls {

// Looks up a control's id, flags and owner through the window table on each call and caches
// nothing, so an answer holds only for that moment. Notifications and passed-on keys both go to
// the window ControlOwner finds, and are dropped when that is none or the desktop.
uint16_t ControlId(KrldWindow control) {
    KrldWindowState state{};
    if (!Api().QueryWindowState(control, &state)) return 0;
    return state.id;
}

KrldWindow ControlOwner(KrldWindow control) {
    KrldWindow owner = Api().QueryWindow(control, KRLD_QW_OWNER);
    if (owner == 0) owner = Api().QueryWindow(control, KRLD_QW_PARENT);
    return owner;
}

void NotifyOwner(KrldWindow control, uint32_t code) {
    KrldWindow owner = ControlOwner(control);
    if (owner == 0 || owner == KRLD_DESKTOP) return;
    // The id fills the low 16 bits: id 5 with code 2 gives 0x00020005.
    uint32_t first = ControlId(control) | (code << 16);
    Api().SendMessage(owner, KRLD_MSG_CONTROL, first, control);
}

KrldResult PassCharToOwner(KrldWindow control, KrldParam first, KrldParam second) {
    KrldWindow owner = ControlOwner(control);
    if (owner == 0 || owner == KRLD_DESKTOP) return 0;
    return Api().SendMessage(owner, KRLD_MSG_CHAR, first, second);
}

bool TakesInput(KrldWindow control) {
    KrldWindowState state{};
    if (!Api().QueryWindowState(control, &state)) return false;
    return state.visible != 0 && state.enabled != 0;
}

}  // namespace winsys::controls
