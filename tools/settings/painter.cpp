#include "settings/painter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace krld::settings {

namespace {

// Pels a cell stands for at most: a 320 x 210 page wants 80 x 18 cells.
constexpr int PELS_PER_COLUMN = 4;
constexpr int PELS_PER_ROW = 12;
// A control at most this high is one line of text and gets one row.
constexpr int32_t SINGLE_LINE_PELS = 24;
// Windows nested deeper than this are not drawn: a tree made in a loop
// must not take the painter's stack with it.
constexpr int MAX_DEPTH = 32;

// Cells are kept within this far of the terminal, so sums of them never
// overflow however large a window's rectangle is.
constexpr int64_t FAR_CELLS = 1 << 20;

int CeilDiv(int64_t value, int64_t by) { return static_cast<int>((value + by - 1) / by); }
int FloorDiv(int64_t value, int64_t by) {
    const int64_t quotient = value >= 0 ? value / by : -((-value + by - 1) / by);
    return static_cast<int>(std::clamp(quotient, -FAR_CELLS, FAR_CELLS));
}

// value * cells / pels, rounded to the nearest cell.
int Scale(int64_t value, int64_t cells, int64_t pels) {
    if (pels <= 0) return 0;
    return FloorDiv(2 * value * cells + pels, 2 * pels);
}

CellRect Shrink(const CellRect& r, int by) { return {r.col + by, r.row + by, r.cols - 2 * by, r.rows - 2 * by}; }

std::string Cut(const std::string& text, int width) {
    if (width <= 0) return {};
    return text.size() > static_cast<size_t>(width) ? text.substr(0, static_cast<size_t>(width)) : text;
}

// text centred in the top or bottom edge of a box, with a blank on each
// side, cut to the edge between its corners.
void PutInEdge(Canvas* canvas, const CellRect& box, int row, const std::string& text, uint8_t attr) {
    if (text.empty() || box.cols < 3) return;
    const std::string shown = Cut(" " + text + " ", box.cols - 2);
    const int col = box.col + 1 + (box.cols - 2 - static_cast<int>(shown.size())) / 2;
    canvas->Put(col, row, shown, attr);
}

// A rectangle's size, in 64 bits first: its corners may lie anywhere.
int32_t Extent(int32_t from, int32_t to) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(to) - from, 0, INT32_MAX));
}
int32_t Width(const KrldRect& r) { return Extent(r.left, r.right); }
int32_t Height(const KrldRect& r) { return Extent(r.bottom, r.top); }

// A window's state with its texts ended, whatever the window system left
// in the buffers.
bool ReadState(const KrldWindowSystemApi* api, KrldWindow window, KrldWindowState* state) {
    if (!api->QueryWindowState(window, state)) return false;
    state->text[sizeof state->text - 1] = '\0';
    state->className[sizeof state->className - 1] = '\0';
    return true;
}

}  // namespace

std::string ShownText(const std::string& text, int* mnemonic) {
    std::string shown;
    int mark = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '~') {
            shown.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '~') {
            shown.push_back('~');
            ++i;
        } else if (i + 1 < text.size() && mark < 0) {
            // Only the first mark names the letter; a later one is dropped
            // like a '~' at the end.
            mark = static_cast<int>(shown.size());
        }
    }
    if (mnemonic != nullptr) *mnemonic = mark;
    return shown;
}

NotebookLayout LayOutNotebook(int cols, int rows) {
    NotebookLayout layout;
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    if (rows >= 1) layout.titleBar = {0, 0, cols, 1};
    if (rows >= 2) layout.tabs = {0, 1, cols, 1};
    // The key line takes the last row once the title and the tabs have
    // theirs; the page box only what is left between them.
    if (rows >= 3) layout.keyLine = {0, rows - 1, cols, 1};
    if (rows >= 4) {
        layout.pageBox = {0, 2, cols, rows - 3};
        layout.pageArea = Shrink(layout.pageBox, 1);
        if (layout.pageArea.Empty()) layout.pageArea = {layout.pageBox.col, layout.pageBox.row, 0, 0};
    }
    return layout;
}

CellRect FitWindow(int32_t widthPels, int32_t heightPels, const CellRect& area) {
    if (area.Empty() || widthPels <= 0 || heightPels <= 0) return {area.col, area.row, 0, 0};
    const int cols = std::min(area.cols, CeilDiv(widthPels, PELS_PER_COLUMN));
    const int rows = std::min(area.rows, CeilDiv(heightPels, PELS_PER_ROW));
    return {area.col + (area.cols - cols) / 2, area.row + (area.rows - rows) / 2, cols, rows};
}

CellRect MapChild(const KrldRect& child, int32_t parentWidth, int32_t parentHeight, const CellRect& parentBox) {
    if (parentWidth <= 0 || parentHeight <= 0 || parentBox.Empty()) return {parentBox.col, parentBox.row, 0, 0};
    if (child.right <= child.left || child.top <= child.bottom) return {parentBox.col, parentBox.row, 0, 0};
    const int64_t cols = parentBox.cols;
    const int64_t rows = parentBox.rows;
    int left = Scale(child.left, cols, parentWidth);
    int right = Scale(child.right, cols, parentWidth);
    if (right <= left) right = left + 1;
    int top = 0;
    int bottom = 0;
    if (static_cast<int64_t>(child.top) - child.bottom <= SINGLE_LINE_PELS) {
        // One line of text: one row, the one its middle falls in (its
        // edges rounded could give it two rows, or none).
        const int64_t middleFromTop =
            2 * static_cast<int64_t>(parentHeight) - static_cast<int64_t>(child.top) - child.bottom;
        top = FloorDiv(middleFromTop * rows, 2 * static_cast<int64_t>(parentHeight));
        bottom = top + 1;
    } else {
        top = Scale(static_cast<int64_t>(parentHeight) - child.top, rows, parentHeight);
        bottom = Scale(static_cast<int64_t>(parentHeight) - child.bottom, rows, parentHeight);
        if (bottom <= top) bottom = top + 1;
    }
    return {parentBox.col + left, parentBox.row + top, right - left, bottom - top};
}

std::vector<std::string> Painter::WrapText(const std::string& text, int width) {
    std::vector<std::string> lines;
    if (width <= 0) return lines;
    const size_t w = static_cast<size_t>(width);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A text ending in a newline has no empty line after it.
        if (start == text.size() && start != 0) break;
        std::string line;
        size_t i = start;
        bool any = false;
        while (i < end) {
            if (text[i] == ' ' || text[i] == '\t') {
                ++i;
                continue;
            }
            size_t wordEnd = i;
            while (wordEnd < end && text[wordEnd] != ' ' && text[wordEnd] != '\t') ++wordEnd;
            std::string word = text.substr(i, wordEnd - i);
            i = wordEnd;
            if (!line.empty() && line.size() + 1 + word.size() <= w) {
                line += ' ';
                line += word;
                continue;
            }
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            // A word longer than the width is cut into pieces of the width.
            while (word.size() > w) {
                lines.push_back(word.substr(0, w));
                word.erase(0, w);
            }
            line = word;
            any = true;
        }
        if (!line.empty() || !any) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// ---- Windows ----

void Painter::PaintWindow(KrldWindow window, const CellRect& box, Canvas* canvas) {
    if (canvas == nullptr) return;
    ForgetGoneLists();
    KrldWindowState state{};
    if (!ReadState(api_, window, &state)) return;
    const CellRect previous = canvas->SetClip(box);
    DrawWindow(state, box, ATTR_NORMAL, true, canvas, 0);
    canvas->RestoreClip(previous);
}

void Painter::ForgetGoneLists() {
    for (auto it = listTop_.begin(); it != listTop_.end();) {
        KrldWindowState state{};
        if (!ReadState(api_, it->first, &state) || state.kind != KRLD_KIND_LISTBOX)
            it = listTop_.erase(it);
        else
            ++it;
    }
}

void Painter::DrawWindow(const KrldWindowState& state, const CellRect& box, uint8_t inherited, bool framed,
                         Canvas* canvas, int depth) {
    if (!state.visible || state.kind == KRLD_KIND_HELP || depth > MAX_DEPTH) return;
    uint8_t attr = inherited;
    if (!state.enabled) attr |= ATTR_DIM;
    const bool focused = state.focused != 0;
    // The marker goes in the parent's clip, which is still the canvas's.
    if (focused && !box.Empty()) canvas->Put(box.col - 1, box.row, ">", attr);
    // Nothing of a window wholly outside the clip can show, nor of its
    // children, which are clipped to it.
    if (Intersect(box, canvas->Clip()).Empty()) return;
    const CellRect previous = canvas->SetClip(box);
    const uint8_t own = focused ? static_cast<uint8_t>(attr | ATTR_REVERSE) : attr;
    CellRect inner = box;
    switch (state.kind) {
        case KRLD_KIND_DIALOG:
        case KRLD_KIND_FRAME:
            // Blank first: it covers whatever lies under it.
            canvas->Fill(box, ' ', attr);
            if (framed) {
                canvas->Box(box, attr);
                PutInEdge(canvas, box, box.row, ShownText(state.text), static_cast<uint8_t>(attr | ATTR_BOLD));
                inner = Shrink(box, 1);
            }
            break;
        case KRLD_KIND_TEXT:
            DrawLabel(canvas, box.col, box.row, state.text, attr);
            break;
        case KRLD_KIND_GROUP:
            canvas->Box(box, attr);
            if (box.cols > 4 && !ShownText(state.text).empty())
                DrawLabel(canvas, box.col + 1, box.row, " " + std::string(state.text) + " ", attr);
            inner = Shrink(box, 1);
            break;
        case KRLD_KIND_PUSHBUTTON:
            DrawButton(state, box, own, canvas);
            break;
        case KRLD_KIND_CHECKBOX: {
            const auto check = api_->SendMessage(state.window, KRLD_BM_QUERY_CHECK, 0, 0);
            const char* mark = check == KRLD_CHECK_ON ? "[x] " : check == KRLD_CHECK_INDETERMINATE ? "[-] " : "[ ] ";
            canvas->Put(box.col, box.row, mark, own);
            DrawLabel(canvas, box.col + 4, box.row, state.text, own);
            break;
        }
        case KRLD_KIND_CHOICE: {
            const auto check = api_->SendMessage(state.window, KRLD_BM_QUERY_CHECK, 0, 0);
            canvas->Put(box.col, box.row, check == KRLD_CHECK_ON ? "(*) " : "( ) ", own);
            DrawLabel(canvas, box.col + 4, box.row, state.text, own);
            break;
        }
        case KRLD_KIND_LISTBOX:
            DrawList(state, box, attr, canvas);
            break;
        case KRLD_KIND_ENTRY:
            DrawEntry(state, box, own, canvas);
            break;
        case KRLD_KIND_NOTEBOOK:
            DrawNotebook(state, box, own, canvas);
            inner = Shrink(box, 1);
            break;
        default:
            // A window of a registered class (a frame's client) shows only
            // its children.
            break;
    }
    DrawChildren(state, inner, attr, canvas, depth);
    canvas->RestoreClip(previous);
}

void Painter::DrawChildren(const KrldWindowState& state, const CellRect& inner, uint8_t attr, Canvas* canvas,
                           int depth) {
    if (inner.Empty()) return;
    const CellRect previous = canvas->SetClip(inner);
    for (uint32_t i = 0;; ++i) {
        const KrldWindow child = api_->QueryChild(state.window, i);
        if (child == 0) break;
        KrldWindowState childState{};
        if (!ReadState(api_, child, &childState)) continue;
        const CellRect childBox = MapChild(childState.rect, Width(state.rect), Height(state.rect), inner);
        // A child window in a window is drawn as a control: a dialog inside
        // another (a notebook's page) has no frame of its own.
        DrawWindow(childState, childBox, attr, false, canvas, depth + 1);
    }
    canvas->RestoreClip(previous);
}

void Painter::DrawLabel(Canvas* canvas, int col, int row, const std::string& text, uint8_t attr) {
    int mnemonic = -1;
    const std::string shown = ShownText(text, &mnemonic);
    canvas->Put(col, row, shown, attr);
    if (mnemonic >= 0)
        canvas->Put(col + mnemonic, row, shown.substr(static_cast<size_t>(mnemonic), 1),
                    static_cast<uint8_t>(attr | ATTR_UNDERLINE));
}

void Painter::DrawButton(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas) {
    int mnemonic = -1;
    const std::string text = ShownText(state.text, &mnemonic);
    // The default button (Enter presses it) is told from the others in
    // plain text by its angle brackets.
    const bool isDefault = (state.style & KRLD_BS_DEFAULT) != 0;
    const std::string open = isDefault ? "<" : "[";
    const std::string close = isDefault ? ">" : "]";
    std::string label = open + " " + text + " " + close;
    int textAt = 2;
    if (static_cast<int>(label.size()) > box.cols) {
        label = open + Cut(text, box.cols - 2) + close;
        textAt = 1;
    }
    const int col = box.col + std::max(0, (box.cols - static_cast<int>(label.size())) / 2);
    canvas->Put(col, box.row, label, attr);
    if (mnemonic >= 0 && mnemonic + textAt < static_cast<int>(label.size()) - 1)
        canvas->Put(col + textAt + mnemonic, box.row, text.substr(static_cast<size_t>(mnemonic), 1),
                    static_cast<uint8_t>(attr | ATTR_UNDERLINE));
}

void Painter::DrawEntry(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas) {
    if (box.cols < 2) return;
    const size_t room = static_cast<size_t>(box.cols - 2);
    std::string text = state.text;
    // The end of a long text stays in view: typing happens there.
    if (text.size() > room) text.erase(0, text.size() - room);
    text.append(room - text.size(), '_');
    canvas->Put(box.col, box.row, "[" + text + "]", attr);
}

void Painter::DrawList(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas) {
    const bool framed = box.rows >= 3;
    const CellRect items = framed ? Shrink(box, 1) : box;
    if (framed) canvas->Box(box, attr);
    const auto count = static_cast<int32_t>(api_->SendMessage(state.window, KRLD_LM_QUERY_COUNT, 0, 0));
    const auto selectionResult = api_->SendMessage(state.window, KRLD_LM_QUERY_SELECTION, 0, 0);
    const int32_t selection = selectionResult == KRLD_LIST_NONE || static_cast<int64_t>(selectionResult) >= count
                                  ? -1
                                  : static_cast<int32_t>(selectionResult);
    const int32_t shown = std::max(items.rows, 0);
    int32_t top = 0;
    if (auto it = listTop_.find(state.window); it != listTop_.end()) top = it->second;
    if (selection >= 0 && shown > 0) {
        if (selection < top) top = selection;
        if (selection >= top + shown) top = selection - shown + 1;
    }
    top = std::clamp(top, 0, std::max(0, count - shown));
    listTop_[state.window] = top;
    if (items.Empty()) return;
    const CellRect previous = canvas->SetClip(items);
    for (int32_t row = 0; row < shown && top + row < count; ++row) {
        const int32_t position = top + row;
        char text[512] = "";
        const KrldParam first = static_cast<KrldParam>(position) | (static_cast<KrldParam>(sizeof text) << 16);
        api_->SendMessage(state.window, KRLD_LM_QUERY_ITEM_TEXT, first, reinterpret_cast<KrldParam>(text));
        text[sizeof text - 1] = '\0';
        const bool selected = position == selection;
        uint8_t itemAttr = attr;
        if (selected) itemAttr |= state.focused ? ATTR_REVERSE : ATTR_BOLD;
        if (selected) canvas->Fill({items.col, items.row + row, items.cols, 1}, ' ', itemAttr);
        canvas->Put(items.col, items.row + row, std::string(selected ? "*" : " ") + text, itemAttr);
    }
    canvas->RestoreClip(previous);
    // More above or below: on the frame's right edge, or without a frame in
    // the last column of the first and last row shown.
    const int markCol = framed ? box.col + box.cols - 1 : items.col + items.cols - 1;
    if (top > 0) canvas->Put(markCol, items.row, "^", attr);
    if (top + shown < count) canvas->Put(markCol, items.row + items.rows - 1, "v", attr);
}

void Painter::DrawNotebook(const KrldWindowState& state, const CellRect& box, uint8_t attr, Canvas* canvas) {
    canvas->Box(box, attr);
    // The top page is the one whose window is shown: the notebook shows the
    // top page's window and hides every other.
    int32_t topIndex = -1;
    int32_t pages = 0;
    KrldNotebookPage topPage{};
    for (uint32_t i = 0;; ++i) {
        const auto pageId = api_->SendMessage(state.window, KRLD_NB_QUERY_PAGE, i, 0);
        if (pageId == 0) break;
        ++pages;
        KrldNotebookPage page{};
        if (topIndex >= 0 ||
            !api_->SendMessage(state.window, KRLD_NB_QUERY_PAGE_INFO, pageId, reinterpret_cast<KrldParam>(&page)))
            continue;
        KrldWindowState pageState{};
        if (page.window != 0 && ReadState(api_, page.window, &pageState) && pageState.visible) {
            topIndex = static_cast<int32_t>(i);
            topPage = page;
        }
    }
    if (topIndex < 0 || box.rows < 2) return;
    const int bottom = box.row + box.rows - 1;
    topPage.status[sizeof topPage.status - 1] = '\0';
    PutInEdge(canvas, box, bottom, topPage.status, attr);
    if (topIndex > 0) canvas->Put(box.col, bottom, "<", attr);
    if (topIndex + 1 < pages) canvas->Put(box.col + box.cols - 1, bottom, ">", attr);
}

// ---- The screen ----

void Painter::Paint(const NotebookView& notebook, const HelpView* help, const MessageBoxView* box, Canvas* canvas) {
    if (canvas == nullptr) return;
    canvas->Clear();
    ForgetGoneLists();
    const int cols = canvas->cols();
    const int rows = canvas->rows();
    const NotebookLayout layout = LayOutNotebook(cols, rows);

    canvas->Fill(layout.titleBar, ' ', ATTR_REVERSE);
    if (!layout.titleBar.Empty()) {
        const std::string title = Cut(notebook.title, cols);
        canvas->Put((cols - static_cast<int>(title.size())) / 2, 0, title, ATTR_REVERSE | ATTR_BOLD);
    }
    if (!layout.tabs.Empty()) {
        const CellRect previous = canvas->SetClip(layout.tabs);
        int col = 1;
        for (size_t i = 0; i < notebook.tabs.size(); ++i) {
            // The top tab in brackets, so it shows in plain text too.
            const bool isTop = i == notebook.top;
            const std::string tab = isTop ? "[ " + notebook.tabs[i] + " ]" : " " + notebook.tabs[i] + " ";
            canvas->Put(col, layout.tabs.row, tab, isTop ? ATTR_REVERSE : ATTR_NORMAL);
            col += static_cast<int>(tab.size()) + 1;
        }
        canvas->RestoreClip(previous);
    }
    if (!layout.pageBox.Empty()) {
        canvas->Box(layout.pageBox);
        if (layout.pageBox.rows >= 2)
            PutInEdge(canvas, layout.pageBox, layout.pageBox.row + layout.pageBox.rows - 1, notebook.status,
                      ATTR_NORMAL);
        KrldWindowState page{};
        if (notebook.top < notebook.pages.size() && ReadState(api_, notebook.pages[notebook.top], &page)) {
            // The page without a frame of its own: the notebook's box is
            // its frame and the tab its title.
            const CellRect pageBox = FitWindow(Width(page.rect), Height(page.rect), layout.pageArea);
            const CellRect previous = canvas->SetClip(layout.pageArea);
            DrawWindow(page, pageBox, ATTR_NORMAL, false, canvas, 0);
            canvas->RestoreClip(previous);
        }
    }
    if (!layout.keyLine.Empty()) canvas->Put(0, layout.keyLine.row, Cut(notebook.keys, cols));

    // The other windows of the process that are shown, over the notebook,
    // the active one in front; none while the notebook is in front.
    const KrldWindow active = api_->QueryActiveWindow();
    std::vector<KrldWindowState> others;
    for (uint32_t i = 0; !notebook.inFront; ++i) {
        const KrldWindow window = api_->QueryChild(KRLD_DESKTOP, i);
        if (window == 0) break;
        if (window == notebook.frame ||
            std::find(notebook.pages.begin(), notebook.pages.end(), window) != notebook.pages.end())
            continue;
        KrldWindowState state{};
        if (!ReadState(api_, window, &state) || !state.visible || state.kind == KRLD_KIND_HELP) continue;
        others.push_back(state);
    }
    std::stable_partition(others.begin(), others.end(),
                          [active](const KrldWindowState& state) { return state.window != active; });
    const CellRect room = Shrink(canvas->Bounds(), 1);
    for (const KrldWindowState& state : others) {
        // Fitted inside its frame: the content keeps its scale and the
        // frame goes around it.
        const CellRect content = FitWindow(Width(state.rect), Height(state.rect), Shrink(room, 1));
        if (content.Empty()) continue;
        const CellRect windowBox = Intersect(Shrink(content, -1), canvas->Bounds());
        const CellRect previous = canvas->SetClip(windowBox);
        DrawWindow(state, Shrink(content, -1), ATTR_NORMAL, true, canvas, 0);
        canvas->RestoreClip(previous);
    }

    if (help != nullptr) PaintHelp(*help, canvas);
    if (box != nullptr) PaintMessageBox(*box, canvas);
}

void Painter::PaintHelp(const HelpView& help, Canvas* canvas) {
    const CellRect box = Intersect({2, 1, canvas->cols() - 4, canvas->rows() - 2}, canvas->Bounds());
    if (box.Empty()) return;
    canvas->Fill(box, ' ');
    canvas->Box(box);
    PutInEdge(canvas, box, box.row, help.windowTitle, ATTR_BOLD);
    if (box.rows >= 2) PutInEdge(canvas, box, box.row + box.rows - 1, "Esc: close  Up/Down: scroll", ATTR_NORMAL);
    // One blank column inside each edge; the panel's title, a blank row,
    // then the text.
    const CellRect inner = {box.col + 2, box.row + 1, box.cols - 4, box.rows - 2};
    if (inner.Empty()) return;
    const CellRect previous = canvas->SetClip(inner);
    canvas->Put(inner.col, inner.row, help.title, ATTR_BOLD);
    const std::vector<std::string> lines = WrapText(help.text, inner.cols);
    const int textRows = inner.rows - 2;
    const size_t first = static_cast<size_t>(std::clamp(help.scroll, 0, static_cast<int>(lines.size())));
    for (int r = 0; r < textRows && first + static_cast<size_t>(r) < lines.size(); ++r)
        canvas->Put(inner.col, inner.row + 2 + r, lines[first + static_cast<size_t>(r)]);
    canvas->RestoreClip(previous);
    // More above or below, on the right edge as in a list.
    if (textRows > 0) {
        const int markCol = box.col + box.cols - 1;
        if (first > 0) canvas->Put(markCol, inner.row + 2, "^");
        if (first + static_cast<size_t>(textRows) < lines.size()) canvas->Put(markCol, inner.row + 1 + textRows, "v");
    }
}

void Painter::PaintMessageBox(const MessageBoxView& view, Canvas* canvas) {
    const int cols = canvas->cols();
    const int rows = canvas->rows();
    std::string text(view.box.text, strnlen(view.box.text, sizeof view.box.text));
    std::string title(view.box.title, strnlen(view.box.title, sizeof view.box.title));
    const std::vector<std::string> lines = WrapText(text, cols - 6);
    // The chosen button in angle brackets inside its own, and reversed.
    std::string buttons;
    std::vector<std::pair<int, int>> buttonAt;  // offset and length in buttons
    for (size_t i = 0; i < view.buttons.size(); ++i) {
        if (i > 0) buttons += "  ";
        const bool chosen = i == view.chosen;
        const std::string label = chosen ? "[>" + view.buttons[i] + "<]" : "[ " + view.buttons[i] + " ]";
        buttonAt.emplace_back(static_cast<int>(buttons.size()), static_cast<int>(label.size()));
        buttons += label;
    }
    size_t widest = std::max(buttons.size(), title.size() + 4);
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    const int width = std::min(static_cast<int>(widest) + 4, cols - 2);
    // The text, a blank row, the buttons, within the frame; text rows that
    // do not fit are left out before the buttons are.
    const int wantRows = static_cast<int>(lines.size()) + 4;
    const int height = std::min(wantRows, rows - 2);
    const CellRect box =
        Intersect({(cols - width) / 2, (rows - height) / 2, std::max(width, 0), std::max(height, 0)}, canvas->Bounds());
    if (box.Empty()) return;
    canvas->Fill(box, ' ');
    canvas->Box(box);
    PutInEdge(canvas, box, box.row, title, ATTR_BOLD);
    const CellRect inner = {box.col + 2, box.row + 1, box.cols - 4, box.rows - 2};
    if (inner.Empty()) return;
    const CellRect previous = canvas->SetClip(inner);
    const int textRows = std::max(0, inner.rows - 2);
    for (int r = 0; r < textRows && r < static_cast<int>(lines.size()); ++r)
        canvas->Put(inner.col, inner.row + r, lines[static_cast<size_t>(r)]);
    const int buttonRow = inner.row + inner.rows - 1;
    const int buttonCol = inner.col + std::max(0, (inner.cols - static_cast<int>(buttons.size())) / 2);
    canvas->Put(buttonCol, buttonRow, buttons);
    if (view.chosen < buttonAt.size()) {
        const auto [offset, length] = buttonAt[view.chosen];
        canvas->Mark({buttonCol + offset, buttonRow, length, 1}, ATTR_REVERSE);
    }
    canvas->RestoreClip(previous);
}

}  // namespace krld::settings
