// The notebook's pages and geometry (notebook_model.h).
#include "platform/winsys/controls/notebook_model.h"

#include <cstring>
#include <new>

namespace winsys::controls {

// Works out the notebook's geometry from its style bits and keeps its pages with the id of the top
// one. Margins add up from the border and status line: the tabbed form alone gives 4 + 24 = 28 at
// the top and 4 + 16 + 32 = 52 at the bottom. The top page is stored as an id, not an index, so
// turning by key first looks up where that page stands.
NotebookMargins MarginsOf(uint32_t style) {
    NotebookMargins margins;
    margins.left = NB_BORDER;
    margins.right = NB_BORDER;
    margins.top = NB_BORDER;
    margins.bottom = NB_BORDER + NB_STATUS_LINE;
    // The tabbed form wins when both tab styles are set; no room is then added for tabs on the
    // right.
    if ((style & KRLD_NBS_TABBED) != 0) {
        margins.top += NB_TOP_TABS;
        margins.bottom += NB_BUTTON_ROOM;
    } else if ((style & KRLD_NBS_TABS_RIGHT) != 0) {
        margins.right += NB_RIGHT_TABS;
    }
    if ((style & KRLD_NBS_BACKPAGES_BOTTOM_RIGHT) != 0) {
        margins.right += NB_BACK_PAGES;
        margins.bottom += NB_BACK_PAGES;
    }
    if ((style & KRLD_NBS_BACKPAGES_TOP_RIGHT) != 0) {
        margins.right += NB_BACK_PAGES;
        margins.top += NB_BACK_PAGES;
    }
    return margins;
}

void CalcNotebookRect(uint32_t style, KrldRect* rect, RectDirection direction) {
    NotebookMargins margins = MarginsOf(style);
    // Top lies above bottom, so growing lowers left and bottom and raises right and top. Shrinking
    // a 200 by 150 tabbed notebook at 0,0 gives left 4, bottom 52, right 196, top 122.
    int32_t sign = direction == RectDirection::PAGE_TO_NOTEBOOK ? 1 : -1;
    rect->left -= sign * margins.left;
    rect->bottom -= sign * margins.bottom;
    rect->right += sign * margins.right;
    rect->top += sign * margins.top;
}

uint32_t NotebookModel::AppendPage(uint32_t flags) {
    NotebookPageEntry page;
    page.id = nextId_;
    page.flags = flags;
    try {
        // Added before the id counter and top page are touched, so a failed append leaves both as
        // they were.
        pages_.push_back(page);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Ids are never reused while the notebook lives; 2^32 pages is past any
    // memory, so wrapping only has to skip 0.
    if (++nextId_ == 0) nextId_ = 1;
    if (top_ == 0) top_ = page.id;
    return page.id;
}

// The pointer goes into the vector, so it must not be kept across AppendPage, which may move the
// entries.
NotebookPageEntry* NotebookModel::Find(uint32_t id) {
    if (id == 0) return nullptr;
    for (NotebookPageEntry& page : pages_) {
        if (page.id == id) return &page;
    }
    return nullptr;
}

uint32_t NotebookModel::PageAt(uint32_t index) const { return index < pages_.size() ? pages_[index].id : 0; }

bool NotebookModel::TurnTo(uint32_t id) {
    if (Find(id) == nullptr) return false;
    top_ = id;
    return true;
}

NotebookKey NotebookModel::OnKey(const Key& key) {
    uint32_t virtualKey = PlainVirtualKey(key);
    int step = 0;
    if (virtualKey == KRLD_VK_LEFT || virtualKey == KRLD_VK_PAGE_UP) step = -1;
    if (virtualKey == KRLD_VK_RIGHT || virtualKey == KRLD_VK_PAGE_DOWN) step = 1;
    if (step == 0) return NotebookKey::NOT_MINE;
    // A release is claimed too, so the owner does not get half of a keystroke whose press turned
    // the page.
    if (IsRelease(key) || pages_.empty()) return NotebookKey::IGNORED;
    size_t index = 0;
    while (index < pages_.size() && pages_[index].id != top_) ++index;
    if (index == pages_.size()) return NotebookKey::IGNORED;
    if (step < 0 && index == 0) return NotebookKey::IGNORED;
    if (step > 0 && index + 1 == pages_.size()) return NotebookKey::IGNORED;
    // The end checks above keep this index in range: with ids 1, 2, 3 and 2 on top, Page Down goes
    // from index 1 to 2 and puts id 3 on top.
    top_ = pages_[step < 0 ? index - 1 : index + 1].id;
    return NotebookKey::TURNED;
}

std::string CutStatus(const char* text) {
    // One byte is held back so that the status always ends in a zero when copied into the cleared
    // field of a page info.
    size_t limit = sizeof(KrldNotebookPage::status) - 1;
    size_t length = std::strlen(text);
    return std::string(text, length < limit ? length : limit);
}

}  // namespace winsys::controls
