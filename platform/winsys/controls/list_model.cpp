// The list box's model (list_model.h).
#include "platform/winsys/controls/list_model.h"

#include <cstring>
#include <new>

namespace winsys::controls {

// Holds the items in a vector and the selection as an index into it. That index is either
// LIST_NONE or a valid position: appending only adds at the end, so it never shifts, clearing the
// list resets it, and selecting by message or by key stores only positions within the list.
// Methods that can change the selection return what the caller should report, since nothing here
// calls out to a window.
int32_t ListModel::Append(const char* text) {
    if (text == nullptr) return LIST_ERROR;
    // Positions are 32-bit results and items' text is asked with a 16-bit position.
    if (items_.size() >= 0xFFFFu) return LIST_ERROR;
    try {
        items_.emplace_back(text);
    } catch (const std::bad_alloc&) {
        return LIST_ERROR;
    }
    return static_cast<int32_t>(items_.size() - 1);
}

void ListModel::DeleteAll() {
    items_.clear();
    selected_ = LIST_NONE;
}

ListSelect ListModel::Select(int32_t position, bool select) {
    ListSelect result;
    // Only selecting LIST_NONE is handled here; deselecting it falls to the range test below and
    // comes back with done false.
    if (position == LIST_NONE && select) {
        // Selecting no item clears the selection.
        result.done = true;
        result.notify = selected_ != LIST_NONE;
        selected_ = LIST_NONE;
        return result;
    }
    // The negative test must come first: cast to unsigned, -1 would turn into a huge position.
    if (position < 0 || static_cast<uint32_t>(position) >= items_.size()) return result;
    result.done = true;
    if (select) {
        selected_ = position;
        result.notify = true;
    } else if (selected_ == position) {
        selected_ = LIST_NONE;
        result.notify = true;
    }
    return result;
}

uint32_t ListModel::ItemText(int32_t position, char* buffer, uint32_t size) const {
    if (buffer == nullptr || size == 0) return 0;
    if (position < 0 || static_cast<uint32_t>(position) >= items_.size()) {
        buffer[0] = '\0';
        return 0;
    }
    const std::string& text = items_[static_cast<size_t>(position)];
    // Size is at least 1 here, so size - 1 cannot wrap. With size 4, "abcdef" is stored as "abc"
    // plus the terminator and 3 is returned.
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

int32_t ListModel::Search(int64_t start, const char* text) const {
    if (text == nullptr) return LIST_ERROR;
    // Start 0 skips the range test so that an empty list gives LIST_NONE; with three items, start
    // 3 is LIST_ERROR.
    if (start != 0 && (start < 0 || static_cast<uint64_t>(start) >= items_.size())) return LIST_ERROR;
    for (size_t i = static_cast<size_t>(start); i < items_.size(); ++i) {
        if (items_[i] == text) return static_cast<int32_t>(i);
    }
    return LIST_NONE;
}

ListKey ListModel::OnKey(const Key& key) {
    // Gives 0 when Alt or Ctrl is held, which matches none of the keys below, so such combinations
    // go to the owner.
    uint32_t virtualKey = PlainVirtualKey(key);
    if (virtualKey != KRLD_VK_UP && virtualKey != KRLD_VK_DOWN && virtualKey != KRLD_VK_HOME &&
        virtualKey != KRLD_VK_END && virtualKey != KRLD_VK_ENTER) {
        return ListKey::NOT_MINE;
    }
    // Enter is the dialog's too (its default button): a release goes on untouched.
    if (virtualKey == KRLD_VK_ENTER) return IsRelease(key) ? ListKey::NOT_MINE : ListKey::ENTERED;
    if (IsRelease(key)) return ListKey::IGNORED;
    if (items_.empty()) return ListKey::IGNORED;
    int32_t last = static_cast<int32_t>(items_.size() - 1);
    int32_t target = selected_;
    switch (virtualKey) {
        case KRLD_VK_UP:
            target = selected_ == LIST_NONE ? 0 : (selected_ > 0 ? selected_ - 1 : 0);
            break;
        case KRLD_VK_DOWN:
            target = selected_ == LIST_NONE ? 0 : (selected_ < last ? selected_ + 1 : last);
            break;
        case KRLD_VK_HOME:
            target = 0;
            break;
        case KRLD_VK_END:
            target = last;
            break;
    }
    // Up on item 0 or Down on the last item computes the same position again, and this keeps the
    // owner from hearing of a move that did not happen. Home with no selection goes from -1 to 0
    // and does count as one.
    if (target == selected_) return ListKey::IGNORED;
    selected_ = target;
    return ListKey::SELECTED;
}

}  // namespace winsys::controls
