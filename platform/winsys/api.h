// What the window system's parts share inside the module: the table itself,
// which the built-in controls use like any client does, and a pointer in
// every window that belongs to the control implementing it (the public
// window pointer is the user's).
#pragma once

#include "koralind_winsys.h"

namespace winsys {

// The module's table (the one KrldWindowSystem hands out).
const KrldWindowSystemApi& Api();

// The control's own data in window (null until set). Only the window's own
// thread touches it, inside the control's procedure.
void SetControlData(KrldWindow window, void* data);
void* ControlData(KrldWindow window);

}  // namespace winsys
