// The windows of the process in front of the notebook, as the front end
// looks into them: a window's state, and the first control or notebook
// control shown inside one.
#pragma once

#include <cstdint>

#include "koralind_winsys.h"

namespace krld::settings {

// The window's state; false (and a cleared state) for 0 or a window that
// is gone.
bool StateOf(const KrldWindowSystemApi* api, KrldWindow window, KrldWindowState* state);

// A control a person gives keys to: not a label, a frame, a client or a
// help window.
bool TakesKeys(uint32_t kind);

// The first enabled tab stop of a dialog shown inside window (depth first
// in creation order); 0 when none.
KrldWindow FirstControlIn(const KrldWindowSystemApi* api, KrldWindow window);

// The first notebook control shown inside window; 0 when none.
KrldWindow NotebookIn(const KrldWindowSystemApi* api, KrldWindow window);

}  // namespace krld::settings
