// The notebook's pages and its geometry, without any window: pages in
// append order with nonzero ids, the page on top, and the fixed margins
// between the notebook's rectangle and its page area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "koralind_winsys.h"
#include "platform/winsys/controls/key.h"

namespace winsys::controls {

// Every notebook has a border of 4 pels all round and a status line of 16
// at the bottom. The tabbed-dialog form (KRLD_NBS_TABBED) puts the major
// tabs on top (24) and leaves room for buttons at the bottom (32); the other
// form has its major tabs on the right (48) with KRLD_NBS_TABS_RIGHT, and no
// tab area without it. Back pages take 8 at the right and 8 at the bottom
// (KRLD_NBS_BACKPAGES_BOTTOM_RIGHT) or at the top (..._TOP_RIGHT).
struct NotebookMargins {
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int32_t top = 0;
};

inline constexpr int32_t NB_BORDER = 4;
inline constexpr int32_t NB_STATUS_LINE = 16;
inline constexpr int32_t NB_TOP_TABS = 24;
inline constexpr int32_t NB_BUTTON_ROOM = 32;
inline constexpr int32_t NB_RIGHT_TABS = 48;
inline constexpr int32_t NB_BACK_PAGES = 8;

NotebookMargins MarginsOf(uint32_t style);

enum class RectDirection { NOTEBOOK_TO_PAGE, PAGE_TO_NOTEBOOK };
// Grows a page rectangle by the margins or shrinks a notebook rectangle by
// them; the two are exact inverses (a rectangle smaller than the margins
// shrinks to an inverted one rather than being clamped).
void CalcNotebookRect(uint32_t style, KrldRect* rect, RectDirection direction);

struct NotebookPageEntry {
    uint32_t id = 0;
    uint32_t flags = 0;  // KRLD_PAGE_*
    KrldWindow window = 0;
    std::string status;
};

enum class NotebookKey {
    NOT_MINE,  // the owner gets it
    IGNORED,   // a page key that turned nothing (a release, at the first or last page)
    TURNED,    // another page is on top
};

class NotebookModel {
public:
    // The new page's id, 0 when no memory is left. The first page is on top.
    uint32_t AppendPage(uint32_t flags);
    NotebookPageEntry* Find(uint32_t id);
    // The id of the page at index (0 = first), 0 past the end.
    uint32_t PageAt(uint32_t index) const;
    bool TurnTo(uint32_t id);
    uint32_t Top() const { return top_; }
    const std::vector<NotebookPageEntry>& Pages() const { return pages_; }
    // Left and Page Up turn back, Right and Page Down forward, stopping at
    // the first and last page.
    NotebookKey OnKey(const Key& key);

private:
    std::vector<NotebookPageEntry> pages_;
    uint32_t top_ = 0;
    uint32_t nextId_ = 1;
};

// The status text kept for a page: what fits KrldNotebookPage::status.
std::string CutStatus(const char* text);

}  // namespace winsys::controls
