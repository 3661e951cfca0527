// A character message taken apart, and the tests every control makes of it.
// Header-only: the controls' models use it without the module's table.
#pragma once

#include <cstdint>

#include "koralind_winsys.h"

namespace winsys::controls {

struct Key {
    uint32_t flags = 0;       // KRLD_KEY_*
    uint32_t character = 0;   // valid with KRLD_KEY_CHAR
    uint32_t virtualKey = 0;  // valid with KRLD_KEY_VIRTUAL
};

inline Key ReadKey(KrldParam first, KrldParam second) {
    Key key;
    key.flags = static_cast<uint32_t>(first) & 0xFFFFu;
    key.character = static_cast<uint32_t>(second) & 0xFFFFu;
    key.virtualKey = (static_cast<uint32_t>(second) >> 16) & 0xFFFFu;
    return key;
}

inline bool IsRelease(const Key& key) { return (key.flags & KRLD_KEY_UP) != 0; }

// The virtual key when it is valid and neither Alt nor Ctrl is held, else 0.
// A control's own keys are plain keys: with Alt or Ctrl they belong to the
// dialog (Alt+Backspace is a page's Undo).
inline uint32_t PlainVirtualKey(const Key& key) {
    if ((key.flags & KRLD_KEY_VIRTUAL) == 0) return 0;
    if ((key.flags & (KRLD_KEY_ALT | KRLD_KEY_CTRL)) != 0) return 0;
    return key.virtualKey;
}

// Space, given as the virtual key or as the bare character.
inline bool IsPlainSpace(const Key& key) {
    if ((key.flags & (KRLD_KEY_ALT | KRLD_KEY_CTRL)) != 0) return false;
    if ((key.flags & KRLD_KEY_VIRTUAL) != 0) return key.virtualKey == KRLD_VK_SPACE;
    return (key.flags & KRLD_KEY_CHAR) != 0 && key.character == ' ';
}

}  // namespace winsys::controls
