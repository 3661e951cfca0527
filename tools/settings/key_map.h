// What a key a person presses in the terminal means to the notebook: a key
// for the window system's input path, a turn of the notebook's pages, help,
// or the close. Pure: the terminal gives its key codes, this decides.
#pragma once

#include <cstdint>

namespace krld::settings {

// Ctrl+Page Up and Ctrl+Page Down: the terminal library knows these only by
// the codes a terminal description gives them at run time, so the terminal
// hands them on as these two, above every code of the library's own.
inline constexpr int KEY_CTRL_PAGE_UP = 0x10000;
inline constexpr int KEY_CTRL_PAGE_DOWN = 0x10001;

enum class KeyMeaning {
    Nothing,       // a key the notebook does not use
    Input,         // given to the window system (InputKey) as `input`
    NextPage,      // Page Down, Ctrl+Page Down
    PreviousPage,  // Page Up, Ctrl+Page Up
    Close,         // F10: the window in front closes (the notebook last: its pages are destroyed)
    NextWindow,    // F6: the next window shown takes the activation (the notebook, the capabilities window)
    Resize,        // the terminal's size changed: draw again
};

// InputKey's three arguments.
struct KeyInput {
    uint32_t flags = 0;  // KRLD_KEY_*
    uint32_t character = 0;
    uint32_t virtualKey = 0;  // KRLD_VK_*
};

struct KeyAction {
    KeyMeaning meaning = KeyMeaning::Nothing;
    KeyInput input;
    bool control = false;  // a page turn asked with Ctrl held
};

// The meaning of one key as the terminal library read it (its key code, a
// character or one of its KEY_* values); afterEscape: an Esc came just
// before (how a terminal sends Alt with a key), so Esc then Backspace is
// Alt+Backspace, the pages' Undo.
KeyAction DecodeKey(int key, bool afterEscape);

// The same meaning again for a page turn that goes to the window system
// instead (the capabilities window's own notebook turns its pages with
// Page Up and Page Down): the key as input.
KeyInput PageKeyAsInput(const KeyAction& action);

}  // namespace krld::settings
