// The settings notebook on the terminal: the notebook's message loop on the
// calling thread, the screen drawn and a key read whenever the loop waits
// (the window system's idle hook), message boxes and help panels shown by
// the front end as the window system's screen, and the terminal left to a
// DOS session while one has it.
#pragma once

#include <string>

#include "koralind_host.h"
#include "koralind_winsys.h"
#include "settings/notebook.h"

namespace krld::settings {

// The key line at the bottom of the screen; the second while another window
// is open beside the notebook.
inline constexpr const char* KEY_LINE =
    "F10 close  Tab next  Space/Enter press  PgUp/PgDn page  Esc,Bksp undo  F1 help";
inline constexpr const char* KEY_LINE_WINDOWS =
    "F10 close  F6 next window  Tab next  Space/Enter press  Esc,Bksp undo  F1 help";

struct AppLibrary {
    const KrldWindowSystemApi* windowSystem = nullptr;
    NotebookLibrary notebook;
    void (*SetScreenHook)(KrhScreenHook hook, void* context) = nullptr;  // may be null
};

// Runs the notebook on the terminal of standard input and output until a
// person closes it (its pages are destroyed, and so commit). True when it
// ran; false with a sentence in *error when it could not start (no
// terminal, no window system, no page).
bool RunSettingsNotebook(const AppLibrary& library, std::string* error);

}  // namespace krld::settings
