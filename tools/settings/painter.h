// Draws the window system's windows into a canvas: the settings notebook
// around its top page, every other top-level window of the process that is
// shown (the capabilities window, a modal dialog) over it, the help window
// and the message box on top. Windows are read through the window system's
// own queries (QueryWindowState, QueryChild, the controls' messages), so
// the screen shows exactly what the windows hold.
//
// Pels become cells per top-level window: the window is fitted into the
// room it has (at most 4 pels a column and 12 a row, smaller when the room
// is short) and its children are scaled with it. Hidden windows are not
// drawn (nor anything inside them), disabled ones are dimmed, the focused
// control is shown in reverse with a '>' just left of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "koralind_winsys.h"
#include "settings/canvas.h"

namespace krld::settings {

// The settings notebook as the painter shows it. Its pages are top-level
// dialogs (owned by the notebook's frame); only the top one is drawn, in
// the page area.
struct NotebookView {
    KrldWindow frame = 0;           // the notebook's top-level window
    std::string title;              // its title bar
    std::vector<std::string> tabs;  // one per page, in page order
    std::vector<KrldWindow> pages;  // each page's dialog, in page order
    size_t top = 0;                 // the page on top
    std::string status;             // the status line (may be empty)
    std::string keys;               // the key line at the bottom of the terminal
    // The notebook was brought in front of the other windows (F6): they are
    // not drawn, it fills the screen. Otherwise they are drawn over it, the
    // active one last.
    bool inFront = false;
};

// A message box while it is up: the record as the window system gave it,
// the buttons' texts and which one is chosen.
struct MessageBoxView {
    KrldMessageBoxRecord box{};
    std::vector<std::string> buttons;
    size_t chosen = 0;
};

// A help panel in its window, scrolled down by scroll lines.
struct HelpView {
    std::string windowTitle;
    std::string title;
    std::string text;
    int scroll = 0;
};

// The places the notebook's parts take on a terminal of that size: row 0
// the title bar, row 1 the tabs, a box from row 2 to the row above the last
// holding the top page, the last row the key line (status, when there is
// one, on the box's bottom edge).
struct NotebookLayout {
    CellRect titleBar;
    CellRect tabs;
    CellRect pageBox;   // with its border
    CellRect pageArea;  // inside the border: where the top page is fitted
    CellRect keyLine;
};
NotebookLayout LayOutNotebook(int cols, int rows);

// The cells a window of widthPels x heightPels takes when fitted, centred,
// into area: at most 4 pels a column and 12 a row, and never more cells
// than the area has.
CellRect FitWindow(int32_t widthPels, int32_t heightPels, const CellRect& area);

// Where a child's rectangle (pels, in its parent's coordinates, origin at
// the lower left) lies in cells when its parent of parentWidth x
// parentHeight pels is drawn into parentBox. A child at least one pel high
// and wide gets at least one cell.
CellRect MapChild(const KrldRect& child, int32_t parentWidth, int32_t parentHeight, const CellRect& parentBox);

class Painter {
public:
    explicit Painter(const KrldWindowSystemApi* api) : api_(api) {}

    // The whole screen: canvas cleared, the notebook, the other shown
    // top-level windows of the process in creation order (each fitted,
    // centred, into the terminal within a margin of one cell), then the help
    // window (when help is given) and the message box (when box is given).
    void Paint(const NotebookView& notebook, const HelpView* help, const MessageBoxView* box, Canvas* canvas);

    // One window and its shown children, the window's whole rectangle drawn
    // into box. A list box keeps its selection in view: the first item shown
    // moves only as far as the selection needs, and is kept per list between
    // paints.
    void PaintWindow(KrldWindow window, const CellRect& box, Canvas* canvas);

    // Lines of help text after wrapping to width (for scrolling: the front
    // end stops the scroll at the last line).
    static std::vector<std::string> WrapText(const std::string& text, int width);

private:
    // A window and its shown children into box; framed: a dialog or frame
    // drawn with its border and title (a top-level window), not a page.
    void DrawWindow(const KrldWindowState& state, const CellRect& box, uint8_t inherited, bool framed, Canvas* canvas,
                    int depth);
    void DrawChildren(const KrldWindowState& state, const CellRect& inner, uint8_t attr, Canvas* canvas, int depth);
    static void DrawLabel(Canvas* canvas, int col, int row, const std::string& text, uint8_t attr);
    static void DrawButton(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas);
    static void DrawEntry(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas);
    void DrawList(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas);
    void DrawNotebook(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas);
    static void PaintHelp(const HelpView& help, Canvas* canvas);
    static void PaintMessageBox(const MessageBoxView& view, Canvas* canvas);
    // Drops the first shown items of lists that are gone.
    void ForgetGoneLists();

    const KrldWindowSystemApi* api_;
    std::map<KrldWindow, int32_t> listTop_;
};

// A window text as shown: the '~' mnemonic marks taken out (a "~~" keeps
// one '~'); *mnemonic is the position of the marked letter, -1 for none.
std::string ShownText(const std::string& text, int* mnemonic = nullptr);

}  // namespace krld::settings
