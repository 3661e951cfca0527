// What every built-in control does the same way: reading a character
// message, handing it to its owner, and telling its owner of a change.
// Everything goes through the module's own table, as a client's would.
#pragma once

#include <cstdint>

#include "koralind_winsys.h"
#include "platform/winsys/controls/key.h"

namespace winsys::controls {

// The window's id (0 when it cannot be read).
uint16_t ControlId(KrldWindow control);
// The window that hears of the control: its owner, else its parent.
KrldWindow ControlOwner(KrldWindow control);
// Sends KRLD_MSG_CONTROL (id | code << 16, control) to the owner.
void NotifyOwner(KrldWindow control, uint32_t code);
// Sends a character message on to the owner, so the dialog's procedure sees
// it before default processing; its result.
KrldResult PassCharToOwner(KrldWindow control, KrldParam first, KrldParam second);

// The window's own visible and enabled flags: a hidden or disabled control
// takes no click, and its own keys go to its owner like any other (the
// focus may have been left on it).
bool TakesInput(KrldWindow control);

}  // namespace winsys::controls
