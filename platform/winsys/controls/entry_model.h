// The entry field's editing rules, without any window: a limit on its
// length and what a key does to the text. The text itself is the window's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winsys/controls/key.h"

namespace winsys::controls {

inline constexpr uint32_t ENTRY_DEFAULT_LIMIT = 32;

enum class EntryKey {
    NOT_MINE,   // the owner gets it: Alt or Ctrl held, Tab, Enter, Esc, F1, arrows, other keys
    UNCHANGED,  // the field's key, nothing changed (a release, the field full, Backspace on empty)
    CHANGED,    // the text changed: notify KRLD_NOTIFY_ENTER
};

// The first limit characters of text.
std::string CutToLimit(const std::string& text, uint32_t limit);

// Printable characters (ASCII 32..126, Space also as the virtual key) are
// appended while the text is shorter than limit; Backspace removes the last.
EntryKey EditByKey(const Key& key, uint32_t limit, std::string* text);

}  // namespace winsys::controls
