// Alt+Backspace, the key every settings page takes for its Undo push
// button; one definition for the Screen page and both forms of the Display
// type page.
#pragma once

#include <cstdint>

#include "core/host/host_winsys.h"

// A character message for Alt+Backspace: its flags mark a virtual key with
// Alt held and the virtual key is Backspace. The key-release flag is not
// looked at, so the release presses Undo as the press does.
inline bool IsAltBackspace(KrldParam first, KrldParam second) {
    const auto flags = static_cast<uint32_t>(first & 0xFFFFu);
    const auto virtualKey = static_cast<uint32_t>((second >> 16) & 0xFFFFu);
    return (flags & KRLD_KEY_VIRTUAL) != 0 && (flags & KRLD_KEY_ALT) != 0 && virtualKey == KRLD_VK_BACKSPACE;
}

// For Alt+Backspace, posts the page's Undo command with the given source
// and gives the Undo button the focus; any other character does nothing.
inline void PressUndoOnAltBackspace(KrldWindow page, uint16_t undo, uint32_t source, KrldParam first,
                                    KrldParam second) {
    if (!IsAltBackspace(first, second)) return;
    (void)host::winsys::PostMessage(page, KRLD_MSG_COMMAND, undo, source);
    (void)host::winsys::SetFocus(host::winsys::ControlById(page, undo));
}
