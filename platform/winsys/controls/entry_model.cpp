// The entry field's editing rules (entry_model.h).
#include "platform/winsys/controls/entry_model.h"

namespace winsys::controls {

// Applies one key to a string the caller owns and says whether the key was used and whether the
// text changed; the caller stores the text and notifies on that answer.
std::string CutToLimit(const std::string& text, uint32_t limit) {
    return text.size() <= limit ? text : text.substr(0, limit);
}

EntryKey EditByKey(const Key& key, uint32_t limit, std::string* text) {
    if ((key.flags & (KRLD_KEY_ALT | KRLD_KEY_CTRL)) != 0) return EntryKey::NOT_MINE;
    uint32_t character = 0;
    // A valid nonzero virtual key is judged before the character, so Tab is refused here even if
    // it also carries a character code.
    if ((key.flags & KRLD_KEY_VIRTUAL) != 0 && key.virtualKey != 0) {
        if (key.virtualKey == KRLD_VK_BACKSPACE) {
            if (IsRelease(key) || text->empty()) return EntryKey::UNCHANGED;
            text->pop_back();
            return EntryKey::CHANGED;
        }
        if (key.virtualKey != KRLD_VK_SPACE) return EntryKey::NOT_MINE;
        character = ' ';
    } else if ((key.flags & KRLD_KEY_CHAR) != 0) {
        character = key.character;
    } else {
        return EntryKey::NOT_MINE;
    }
    if (character < 0x20 || character > 0x7E) return EntryKey::NOT_MINE;
    // Tested after the key is known to be the field's, so a typed letter's release is claimed as
    // well and does not reach the owner.
    if (IsRelease(key) || text->size() >= limit) return EntryKey::UNCHANGED;
    text->push_back(static_cast<char>(character));
    return EntryKey::CHANGED;
}

}  // namespace winsys::controls
