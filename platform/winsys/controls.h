// The built-in controls (controls/): text, push button, check box, choice
// button, list box, entry field, group frame and notebook. The core creates
// a window of one of their classes with the procedure given here; the
// control then lives through its own messages like any other window.
#pragma once

#include <cstdint>

#include "koralind_winsys.h"

namespace winsys {

// The procedure of a built-in class (KRLD_CLASS_TEXT ... KRLD_CLASS_NOTEBOOK),
// null for any other name.
KrldWindowProc BuiltinControlProcedure(const char* className);
// The kind QueryWindowState reports for a built-in control of this class and
// style (KRLD_KIND_OTHER for a name that is not built in).
uint32_t BuiltinControlKind(const char* className, uint32_t style);
// Whether the focus can rest on a control of this class (text and group
// frames never take it).
bool ControlTakesFocus(const char* className);

}  // namespace winsys
