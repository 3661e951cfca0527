// The painter over the real window system: pels to cells (tables), the
// Screen page (dialog 1000 of KRLDMRI) in an 80 x 24 notebook byte for
// byte, what hidden, disabled and focused controls look like, the focus
// marker following a Tab given through the input path, a long list
// scrolling only as far as its selection needs, clipping of children that
// lie outside their window, terminals too small for the notebook, and the
// help window and message box byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "koralind.h"
#include "settings/painter.h"
#include "tests/support/page_harness.h"
#include "tests/support/test_support.h"

namespace krld::settings {
namespace {

using krldtest::PageHarness;

// Compares the corner as well as the size, so two empty rectangles at different places are not the
// same. The tables below rely on this: they fix where an empty result sits, for example {3, 4, 0,
// 0}.
bool Same(const CellRect& a, const CellRect& b) {
    return a.col == b.col && a.row == b.row && a.cols == b.cols && a.rows == b.rows;
}

// Gives the corner and then the size, such as "10,6 80x18", for the failure messages.
std::string Show(const CellRect& r) {
    return std::to_string(r.col) + "," + std::to_string(r.row) + " " + std::to_string(r.cols) + "x" +
           std::to_string(r.rows);
}

// A window gets width / 4 columns and height / 12 rows, rounded up and cut to the area, and the
// spare cells are halved, rounding down, to centre it. For 320 x 210 pels in 100 x 30 cells that
// is 80 columns and 17.5, so 18, rows, placed at (100 - 80) / 2 = 10 and (30 - 18) / 2 = 6. In the
// refresh wait row, 260 x 70 gives 65 x 6 cells, and 2 + 5 and 2 + 7 put it at column 7, row 9. An
// empty result keeps the corner of the area.
TEST(PainterGeometryTest, FitWindowTakesFourPelsAColumnAndTwelveARowAtMostAndCentres) {
    struct Case {
        int32_t width;
        int32_t height;
        CellRect area;
        CellRect want;
    };
    const Case cases[] = {
        {320, 210, {0, 0, 100, 30}, {10, 6, 80, 18}},  // the Screen page: 80 x 18, centred
        {320, 210, {1, 3, 78, 19}, {1, 3, 78, 18}},    // squeezed to the notebook's page area
        {320, 210, {0, 0, 40, 10}, {0, 0, 40, 10}},    // a short area: fewer cells
        {260, 70, {2, 2, 76, 20}, {7, 9, 65, 6}},      // the refresh wait dialog
        {1, 1, {5, 5, 10, 10}, {9, 9, 1, 1}},          // one pel: one cell
        {0, 50, {0, 0, 10, 10}, {0, 0, 0, 0}},         // no width: nothing
        {320, 210, {3, 4, 0, 0}, {3, 4, 0, 0}},        // no area: nothing
    };
    for (const Case& c : cases) {
        const CellRect got = FitWindow(c.width, c.height, c.area);
        EXPECT_TRUE(Same(got, c.want)) << c.width << "x" << c.height << " into " << Show(c.area) << ": " << Show(got);
    }
}

// Columns are scaled edge by edge and rounded to the nearest: with 78 columns for 320 pels, the
// label's edges 10 and 180 become 2 and 44, so it starts at 1 + 2 = 3 and is 42 wide. Rounding
// edges and not widths makes neighbours that share an edge in pels share it in cells. A width that
// rounds to nothing still gets one column, as 100 to 102 of 400 pels does.
TEST(PainterGeometryTest, MapChildScalesByTheParentsRatiosFromTheTopAndGivesOneRowALine) {
    const CellRect page{1, 3, 78, 18};  // dialog 1000 in the notebook
    struct Case {
        // Given as left, bottom, right, top, with heights counted from the bottom of the parent,
        // while rows count from the top. List 1002 has its top at 184 of 210, so 26 pels down: 26
        // * 18 / 210 = 2.2, row 2 of the page, which is row 5 on the canvas. Its bottom at 66 is
        // 144 pels down, 12.3, so the list ends before row 12 and has 10 rows.
        KrldRect child;
        int32_t width;
        int32_t height;
        CellRect box;
        CellRect want;
    };
    // A child about one line high takes the row its middle falls in, so its height cannot round to
    // two rows or to none. Undo lies 186 to 204 pels down; its middle, 195 * 18 / 210 = 16.7,
    // gives row 16 of the page, 3 + 16 = 19 on the canvas. In the last row the edges are held at
    // 1048576 either side of zero, which keeps extreme pels times the cell count from leaving the
    // range of an int; the size is then 2 * 1048576 = 2097152.
    const Case cases[] = {
        {{10, 186, 180, 200}, 320, 210, page, {3, 4, 42, 1}},           // "Screen resolution"
        {{10, 66, 180, 184}, 320, 210, page, {3, 5, 42, 10}},           // list 1002
        {{10, 46, 180, 60}, 320, 210, page, {3, 16, 42, 1}},            // check box 1006
        {{10, 6, 80, 24}, 320, 210, page, {3, 19, 18, 1}},              // Undo: 18 pels high, one row
        {{162, 6, 272, 24}, 320, 210, page, {40, 19, 27, 1}},           // Driver settings
        {{0, 0, 320, 210}, 320, 210, page, {1, 3, 78, 18}},             // the whole parent
        {{0, 0, 1, 1}, 320, 210, page, {1, 20, 1, 1}},                  // one pel: one cell
        {{100, 50, 102, 150}, 400, 200, {0, 0, 10, 10}, {3, 3, 1, 5}},  // narrow: one column
        {{0, 12, 100, 24}, 100, 36, {0, 0, 10, 3}, {0, 1, 10, 1}},      // a line: the row of its middle
        {{0, 0, 100, 40}, 100, 40, {0, 0, 10, 4}, {0, 0, 10, 4}},       // above a line's height: rows
        {{400, 0, 500, 10}, 320, 210, page, {99, 20, 24, 1}},           // outside: mapped, clipped when drawn
        {{10, 10, 10, 20}, 320, 210, page, {1, 3, 0, 0}},               // no width: nothing
        {{10, 10, 20, 20}, 0, 210, page, {1, 3, 0, 0}},                 // a parent without size: nothing
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1, 1, {0, 0, 80, 24}, {-1048576, -1048576, 2097152, 2097152}},
    };
    for (const Case& c : cases) {
        const CellRect got = MapChild(c.child, c.width, c.height, c.box);
        EXPECT_TRUE(Same(got, c.want)) << c.child.left << "," << c.child.bottom << "-" << c.child.right << ","
                                       << c.child.top << ": " << Show(got) << ", want " << Show(c.want);
    }
}

// A single '~' is removed and marks the character after it, while a doubled one stands for a '~'
// to be shown. The mnemonic is an index into the shown text, not into the source: "Driver
// ~settings..." gives 7, the length of "Driver ". In "~~~x" the first two leave one '~' and the
// third marks 'x', so the index is 1. A mark at the end of the text has nothing to underline and
// gives -1.
TEST(PainterGeometryTest, ShownTextTakesTheMnemonicMarksOut) {
    struct Case {
        const char* text;
        const char* shown;
        int mnemonic;
    };
    const Case cases[] = {
        {"~Undo", "Undo", 0},
        {"De~tails...", "Details...", 2},
        {"Driver ~settings...", "Driver settings...", 7},
        {"No mark", "No mark", -1},
        {"a~~b", "a~b", -1},
        {"~~~x", "~x", 1},
        {"end~", "end", -1},
        {"~a~b", "ab", 0},  // the first mark only
        {"", "", -1},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a row that wants -1 passes only if ShownText writes
        // it.
        int mnemonic = 99;
        EXPECT_EQ(ShownText(c.text, &mnemonic), c.shown) << c.text;
        EXPECT_EQ(mnemonic, c.mnemonic) << c.text;
    }
    // The pointer may be left out when the place of the mnemonic is not wanted.
    EXPECT_EQ(ShownText("~Palette"), "Palette");
}

// Words are added to a line while they and the space before them fit. At width 12, "The new
// settings" would need 16 cells, so it breaks after "new"; "take effect." is exactly 12 and stays
// whole. A word wider than the line is cut into full pieces, and its rest, "ij", starts a line
// that the next word may join if there is room. Runs of spaces shrink to one.
TEST(PainterGeometryTest, WrapTextBreaksAtSpacesAndCutsLongWords) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        int width;
        Lines want;
    };
    // Line feeds set the edge cases: an empty line between two paragraphs is kept and so is one at
    // the start, but a line feed at the very end adds no line. An empty text is still one empty
    // line, whereas a width of 0 gives no lines at all, so callers cannot count on a first line
    // being there.
    const Case cases[] = {
        {"The new settings take effect.", 12, {"The new", "settings", "take effect."}},
        {"one two", 7, {"one two"}},
        {"one two", 6, {"one", "two"}},
        {"abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
        {"First.\n\nSecond  one.", 20, {"First.", "", "Second one."}},
        {"ends\n", 10, {"ends"}},
        {"\nstarts", 10, {"", "starts"}},
        {"", 10, {""}},
        {"any", 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Painter::WrapText(c.text, c.width), c.want) << c.text << " / " << c.width;
}

// The title takes the first row, the tabs the second and the keys the last; the page box gets what
// is left, and the page area is the box without its border. With 24 rows the box has 24 - 3 = 21
// and the area 21 - 2 = 19. As the terminal shrinks the page goes first: four rows leave a box of
// one row with an empty area inside, three leave no box, and one row leaves the title alone.
TEST(PainterGeometryTest, TheNotebookLayoutKeepsEveryPartOnTheTerminal) {
    struct Case {
        int cols;
        int rows;
        CellRect title, tabs, pageBox, pageArea, keyLine;
    };
    const Case cases[] = {
        {80, 24, {0, 0, 80, 1}, {0, 1, 80, 1}, {0, 2, 80, 21}, {1, 3, 78, 19}, {0, 23, 80, 1}},
        {40, 12, {0, 0, 40, 1}, {0, 1, 40, 1}, {0, 2, 40, 9}, {1, 3, 38, 7}, {0, 11, 40, 1}},
        {20, 4, {0, 0, 20, 1}, {0, 1, 20, 1}, {0, 2, 20, 1}, {0, 2, 0, 0}, {0, 3, 20, 1}},
        {20, 3, {0, 0, 20, 1}, {0, 1, 20, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2, 20, 1}},
        {1, 1, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const NotebookLayout got = LayOutNotebook(c.cols, c.rows);
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        EXPECT_TRUE(Same(got.titleBar, c.title)) << Show(got.titleBar);
        EXPECT_TRUE(Same(got.tabs, c.tabs)) << Show(got.tabs);
        EXPECT_TRUE(Same(got.pageBox, c.pageBox)) << Show(got.pageBox);
        EXPECT_TRUE(Same(got.pageArea, c.pageArea)) << Show(got.pageArea);
        EXPECT_TRUE(Same(got.keyLine, c.keyLine)) << Show(got.keyLine);
    }
}

// ---- Over the real window system ----

const char* const KEYS = "F10 close  PgUp/PgDn turn page  Tab next  F1 help";

// Gives each test the window system and a page of the library's resource file, plus helpers that
// paint into a canvas kept for later checks. The flow is always the same: load or make windows,
// pump so that their messages are handled, paint, then compare the text and the attributes.
// Windows a test makes itself go into made_, because the harness knows just the page it loaded.
class PainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(page_.ready());
        api_ = page_.api();
    }

    // The Screen page as its procedure would fill it: four resolutions,
    // the second selected.
    void LoadScreenPage() {
        // An ASSERT in a helper leaves the helper and not the test, so if the load fails the test
        // goes on and fails at its own checks. No procedure is passed here, which is why the list
        // has to be filled by hand below.
        ASSERT_TRUE(page_.Load(1000, nullptr));
        for (const char* item : {"640 x 480", "800 x 600", "1024 x 768", "1280 x 1024"})
            api_->SendMessage(page_.Control(1002), KRLD_LM_APPEND, reinterpret_cast<KrldParam>(item), 0);
        // Items are counted from 0, so index 1 selects "800 x 600"; the last argument 1 selects
        // and does not clear.
        api_->SendMessage(page_.Control(1002), KRLD_LM_SELECT, 1, 1);
        page_.Pump();
    }

    // The place of a window in pages is that of its tab in tabs. One window is given for two tabs,
    // so the second tab has none yet; the Display type test puts 0 in the first place for the same
    // reason. The status goes into the lower border of the page box, the keys into the last row.
    NotebookView View() const {
        NotebookView view;
        view.title = "Display - Settings";
        view.tabs = {"Screen", "Display type"};
        view.pages = {page_.dialog()};
        view.status = "Page 1 of 2";
        view.keys = KEYS;
        return view;
    }

    // Paints onto a new canvas each time, so nothing from an earlier picture can pass a check, and
    // keeps a copy in last_ because the returned text has no attributes. The painter comes from
    // the caller and must be the same one through a test of scrolling, since it remembers where a
    // list was scrolled to between two paints.
    std::string PaintScreen(Painter& painter, int cols = 80, int rows = 24) {
        Canvas canvas(cols, rows);
        painter.Paint(View(), nullptr, nullptr, &canvas);
        last_ = canvas;
        return canvas.Text();
    }

    // Position and size are in pels of the parent, with y counted up from its bottom edge, so a
    // larger y is drawn higher on the screen. A window that was made is recorded for TearDown, and
    // callers must not destroy it themselves.
    KrldWindow MakeWindow(KrldWindow parent, const char* className, const char* text, uint32_t style, int32_t x,
                          int32_t y, int32_t width, int32_t height, uint16_t id = 0) {
        const KrldWindow window =
            api_->CreateWindow(parent, className, text, style, x, y, width, height, parent, KRLD_TOP, id, nullptr);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that has to return one.
        EXPECT_NE(window, 0u) << className << " " << text;
        if (window != 0) made_.push_back(window);
        return window;
    }

    // Goes backwards because a child is made after its parent, so the child is destroyed first and
    // its handle is still good then. The pump must come after the loop: it lets what the
    // destruction posted be handled while the harness is still there, as members are destroyed
    // after TearDown.
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) api_->DestroyWindow(*it);
        page_.Pump();
    }

    // The order of these members matters: the machine and the environment are set up before the
    // harness that runs in them, and are taken down after it.
    krldtest::TestMachine machine_;
    krldtest::ScopedEnv answers_{"KORALIND_ANSWERS", std::nullopt};
    PageHarness page_;
    const KrldWindowSystemApi* api_ = nullptr;
    std::vector<KrldWindow> made_;
    // Has no cells until PaintScreen is first called, so a check made before that would read
    // blanks.
    Canvas last_{0, 0};
};

// The Screen page fitted into the page area (78 x 19 cells): 78 x 18, so
// 4.1 pels a column and 11.7 a row. The list has the first focus.
const char* const SCREEN_PAGE = R"(                               Display - Settings
 [ Screen ]  Display type
+------------------------------------------------------------------------------+
|                                                                              |
|  Screen resolution                                                           |
| >+----------------------------------------+                                  |
|  | 640 x 480                              |                                  |
|  |*800 x 600                              |                                  |
|  | 1024 x 768                             |                                  |
|  | 1280 x 1024                            |                                  |
|  |                                        |                                  |
|  |                                        |                                  |
|  |                                        |                                  |
|  |                                        |                                  |
|  +----------------------------------------+                                  |
|                                                                              |
|  [ ] Palette-aware desktop                                                   |
|                                                                              |
|                                                                              |
|       [ Undo ]         [ Default ]      [ Driver settings... ]               |
|                                                                              |
|                                                                              |
+-------------------------------- Page 1 of 2 ---------------------------------+
F10 close  PgUp/PgDn turn page  Tab next  F1 help
)";

TEST_F(PainterTest, TheScreenPageInAnEightyByTwentyFourNotebook) {
    LoadScreenPage();
    Painter painter(api_);
    // The cells follow from the scaling tested above. Undo's box starts at column 3 and is 18
    // wide, and its label "[ Undo ]" has 8 cells, so it is centred at 3 + 5 = 8, with the 'U' two
    // cells on at 10. Driver settings has a box of 27 from column 40 and a label of 22, so it
    // starts at 42 and its 's' is at 44 + 7 = 51.
    EXPECT_EQ(PaintScreen(painter), SCREEN_PAGE);
    const Canvas& c = last_;
    // The title bar in reverse over the whole row, the title bold too.
    EXPECT_EQ(c.At(0, 0).attr, ATTR_REVERSE);
    EXPECT_EQ(c.At(79, 0).attr, ATTR_REVERSE);
    EXPECT_EQ(c.At(31, 0).attr, ATTR_REVERSE | ATTR_BOLD);
    // The top tab reversed, the other not.
    EXPECT_EQ(c.At(1, 1).attr, ATTR_REVERSE);
    EXPECT_EQ(c.At(10, 1).attr, ATTR_REVERSE);
    EXPECT_EQ(c.At(13, 1).attr, ATTR_NORMAL);
    // The focused list's selection reversed across the list, the others not.
    EXPECT_EQ(c.At(4, 7).attr, ATTR_REVERSE);
    // The bar has the width of the list and not of the text: "800 x 600" ends at column 13, but
    // the highlight goes on through the blanks after it. The list covers columns 3 to 44 with its
    // frame.
    EXPECT_EQ(c.At(42, 7).attr, ATTR_REVERSE);
    EXPECT_EQ(c.At(4, 6).attr, ATTR_NORMAL);
    // Mnemonic letters underlined: P of Palette, U of Undo, s of settings
    // (and dimmed: Driver settings is disabled).
    EXPECT_EQ(c.At(7, 16).attr, ATTR_UNDERLINE);
    EXPECT_EQ(c.At(8, 16).attr, ATTR_NORMAL);
    EXPECT_EQ(c.At(10, 19).attr, ATTR_UNDERLINE);
    EXPECT_EQ(c.At(51, 19).attr, ATTR_DIM | ATTR_UNDERLINE);
}

// The smallest terminal the notebook is made for: the page squeezed to 38 x
// 7 cells keeps every control, texts cut to their boxes.
TEST_F(PainterTest, TheScreenPageInAFortyByTwelveNotebook) {
    // At 38 columns for 320 pels the list's edges fall at 1 and 21, so it is 20 wide. Its 4 rows
    // leave two items inside the frame, and the 'v' on the right edge tells that two more are
    // below. Buttons give up the blanks inside their brackets before their letters: Default has no
    // room for "[ Default ]" and becomes "[Default]", while Driver settings, with 13 cells, loses
    // the end of its text too.
    LoadScreenPage();
    Painter painter(api_);
    EXPECT_EQ(PaintScreen(painter, 40, 12), R"(           Display - Settings
 [ Screen ]  Display type
+--------------------------------------+
| Screen resolution                    |
|>+------------------+                 |
| | 640 x 480        |                 |
| |*800 x 600        v                 |
| +------------------+                 |
| [ ] Palette-aware de                 |
| [ Undo ] [Default][Driver sett]      |
+------------ Page 1 of 2 -------------+
F10 close  PgUp/PgDn turn page  Tab next
)");
}

// The Display type page (dialog 3250) on top, the second tab: its list
// hidden while the monitor database is read, the wait notice shown.
TEST_F(PainterTest, TheDisplayTypePageOnTopWhileItReads) {
    ASSERT_TRUE(page_.Load(3250, nullptr));
    NotebookView view = View();
    // The first place is 0, no window, because the page on top is found by the index in top, which
    // has to be that of its tab.
    view.pages = {0, page_.dialog()};
    view.top = 1;
    // Without a status the lower border of the page box is one unbroken line.
    view.status = "";
    Painter painter(api_);
    Canvas canvas(80, 24);
    painter.Paint(view, nullptr, nullptr, &canvas);
    EXPECT_EQ(canvas.Text(), R"(                               Display - Settings
  Screen  [ Display type ]
+------------------------------------------------------------------------------+
|                                                                              |
|    Monitor attached to the display adapter                                   |
|                                                                              |
|                                                                              |
|                                                                              |
|                                                                              |
|                                                                              |
|                                                                              |
|                                                                              |
|                                                                              |
|                                                                              |
|    Reading the monitor database...                                           |
|                                                                              |
|    Please wait.                                                              |
|                                                                              |
|                                                                              |
|                                                                              |
|   >    [ Undo ]           [ Details... ]                                     |
|                                                                              |
+------------------------------------------------------------------------------+
F10 close  PgUp/PgDn turn page  Tab next  F1 help
)");
    EXPECT_EQ(canvas.At(10, 1).attr, ATTR_REVERSE) << "the top tab";
    EXPECT_EQ(canvas.At(2, 1).attr, ATTR_NORMAL);
}

// The text of control 1003 is in the dialog from the start, but the control is hidden, so it may
// not be found on the screen. Later the dialog alone is hidden while its children keep their own
// visible state; a painter that looked at each child by itself would still draw them, so a hidden
// window has to end the walk into what it holds.
TEST_F(PainterTest, HiddenWindowsAreNotDrawnNorAnythingInThem) {
    LoadScreenPage();
    Painter painter(api_);
    EXPECT_EQ(PaintScreen(painter).find("Refresh rate"), std::string::npos);
    ASSERT_TRUE(api_->ShowWindow(page_.Control(1003), 1));
    const std::string shown = PaintScreen(painter);
    EXPECT_EQ(last_.Row(4).substr(47, 12), "Refresh rate") << shown;
    // The page hidden: the notebook's frame with nothing inside.
    ASSERT_TRUE(api_->ShowWindow(page_.dialog(), 0));
    const std::string hidden = PaintScreen(painter);
    for (int row = 3; row <= 21; ++row)
        EXPECT_EQ(last_.Row(row), "|" + std::string(78, ' ') + "|") << "row " << row << "\n" << hidden;
}

// A disabled control is dimmed and its letters stay the same, so the text of a disabled page must
// equal SCREEN_PAGE, focus marker included, and the difference is found in the attributes alone.
// The children are not disabled one by one: being dimmed passes down from the dialog to what it
// holds, but not up to the frame of the notebook or its title.
TEST_F(PainterTest, DisabledWindowsAreDimmedWithWhatTheyHold) {
    LoadScreenPage();
    Painter painter(api_);
    PaintScreen(painter);
    // Masked with ATTR_DIM because the mnemonic letter in this range is underlined too, so
    // comparing the whole attribute would fail there. Columns 42 to 63 are the 22 cells of the
    // label.
    for (int col = 42; col <= 63; ++col) EXPECT_EQ(last_.At(col, 19).attr & ATTR_DIM, ATTR_DIM) << "col " << col;
    for (int col = 7; col <= 14; ++col) EXPECT_EQ(last_.At(col, 19).attr & ATTR_DIM, 0) << "Undo, col " << col;
    // The page disabled: every control in it dimmed, the notebook not.
    ASSERT_TRUE(api_->EnableWindow(page_.dialog(), 0));
    const std::string text = PaintScreen(painter);
    EXPECT_EQ(text, SCREEN_PAGE);
    for (const auto& [col, row] : std::vector<std::pair<int, int>>{{3, 4}, {3, 5}, {5, 6}, {7, 16}, {7, 19}, {25, 19}})
        EXPECT_EQ(last_.At(col, row).attr & ATTR_DIM, ATTR_DIM) << col << "," << row;
    EXPECT_EQ(last_.At(0, 5).attr, ATTR_NORMAL);
    EXPECT_EQ(last_.At(0, 0).attr, ATTR_REVERSE);
}

// The painter asks for the focus at each paint, so Tab goes through the dialog's own handling here
// and the marker has to follow without the painter being told. The marker stands one column left
// of the control's box, at 2 for a box that starts at 3. For a button that is not next to the
// bracket, because the label is centred in the box: Undo gives a '>' at 2 and a '[' at 8.
TEST_F(PainterTest, TheFocusMarkerFollowsTabThroughTheInputPath) {
    LoadScreenPage();
    Painter painter(api_);
    PaintScreen(painter);
    ASSERT_EQ(page_.FocusId(), 1002);
    EXPECT_EQ(last_.At(2, 5).ch, '>');
    EXPECT_EQ(last_.At(2, 16).ch, ' ');
    EXPECT_EQ(last_.At(4, 16).attr, ATTR_NORMAL);

    ASSERT_TRUE(page_.PressVirtualKey(KRLD_VK_TAB));
    ASSERT_EQ(page_.FocusId(), 1006);
    PaintScreen(painter);
    EXPECT_EQ(last_.Row(5).substr(0, 6), "|  +--") << "the list lost its marker";
    EXPECT_EQ(last_.Row(16).substr(0, 30), "| >[ ] Palette-aware desktop  ");
    // The box and the blank after it are reversed; the 'P' at column 7 is checked apart because it
    // keeps its underline under the focus.
    for (int col = 3; col <= 6; ++col) EXPECT_EQ(last_.At(col, 16).attr, ATTR_REVERSE) << "col " << col;
    EXPECT_EQ(last_.At(7, 16).attr, ATTR_REVERSE | ATTR_UNDERLINE);
    // The list without the focus shows its selection in bold.
    EXPECT_EQ(last_.At(4, 7).attr, ATTR_BOLD);

    ASSERT_TRUE(page_.PressVirtualKey(KRLD_VK_TAB));
    ASSERT_EQ(page_.FocusId(), 102);
    PaintScreen(painter);
    EXPECT_EQ(last_.Row(19).substr(0, 16), "| >     [ Undo ]");
    for (int col = 8; col <= 15; ++col)
        EXPECT_EQ(last_.At(col, 19).attr & ATTR_REVERSE, ATTR_REVERSE) << "Undo, col " << col;
    EXPECT_EQ(last_.At(24, 19).attr, ATTR_NORMAL) << "Default";
    EXPECT_EQ(last_.At(2, 16).ch, ' ');
}

// The list has to remember its first shown item from one paint to the next, because the selection
// alone does not settle it: with item 2 selected the list starts at 0 on the way down and at 2 on
// the way back up. It moves only when the selection would leave the eight rows, and then by the
// least that brings it back. So one painter is used for the whole walk.
TEST_F(PainterTest, ALongListScrollsOnlyAsFarAsItsSelectionNeeds) {
    ASSERT_TRUE(page_.Load(1000, nullptr));
    const KrldWindow list = page_.Control(1002);
    for (int i = 0; i < 30; ++i) {
        const std::string item = "Item " + std::to_string(i);
        api_->SendMessage(list, KRLD_LM_APPEND, reinterpret_cast<KrldParam>(item.c_str()), 0);
    }
    ASSERT_EQ(page_.FocusId(), 1002);
    Painter painter(api_);
    // The list shows eight items (rows 6 to 13); the first shown item and
    // the marks on its right edge after each key.
    auto firstShown = [&]() { return last_.Row(6).substr(5, 7); };
    // Column 44 is the right edge of the list's frame. The mark '^' or 'v' replaces the frame's
    // '|' in the first or last item row if items are hidden on that side, so "|v" means the top of
    // the list and "^|" its end.
    auto marks = [&]() { return std::string{last_.At(44, 6).ch, last_.At(44, 13).ch}; };
    PaintScreen(painter);
    EXPECT_EQ(firstShown(), "Item 0 ");
    EXPECT_EQ(marks(), "|v");
    struct Step {
        uint32_t key;
        int selection;
        const char* first;
        const char* marks;
    };
    // Going down, item 8 does not fit into 0 to 7, so the list starts at 8 - 7 = 1, and for item 9
    // at 2. Going up again, 8 down to 2 lie within 2 to 9 and nothing moves; item 1 pulls the
    // start to 1. End selects 29 and gives 29 - 7 = 22, and Up to 28 stays within 22 to 29.
    const Step steps[] = {
        {KRLD_VK_DOWN, 0, "Item 0 ", "|v"},  // no selection yet: Down takes the first
        {KRLD_VK_DOWN, 1, "Item 0 ", "|v"}, {KRLD_VK_DOWN, 2, "Item 0 ", "|v"}, {KRLD_VK_DOWN, 3, "Item 0 ", "|v"},
        {KRLD_VK_DOWN, 4, "Item 0 ", "|v"}, {KRLD_VK_DOWN, 5, "Item 0 ", "|v"}, {KRLD_VK_DOWN, 6, "Item 0 ", "|v"},
        {KRLD_VK_DOWN, 7, "Item 0 ", "|v"}, {KRLD_VK_DOWN, 8, "Item 1 ", "^v"}, {KRLD_VK_DOWN, 9, "Item 2 ", "^v"},
        {KRLD_VK_UP, 8, "Item 2 ", "^v"},   {KRLD_VK_UP, 3, "Item 2 ", "^v"},  // (five more Ups, below)
        {KRLD_VK_UP, 2, "Item 2 ", "^v"},   {KRLD_VK_UP, 1, "Item 1 ", "^v"},   {KRLD_VK_UP, 0, "Item 0 ", "|v"},
        {KRLD_VK_END, 29, "Item 22", "^|"}, {KRLD_VK_UP, 28, "Item 22", "^|"},  {KRLD_VK_HOME, 0, "Item 0 ", "|v"},
    };
    for (const Step& step : steps) {
        // The row before left the selection at 8. Four presses here bring it to 4 and the one
        // shared by the steps brings it to 3, so the table needs no rows for the items between.
        if (step.key == KRLD_VK_UP && step.selection == 3) {
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(page_.PressVirtualKey(KRLD_VK_UP));
        }
        ASSERT_TRUE(page_.PressVirtualKey(step.key));
        ASSERT_EQ(page_.State(1002).selection, step.selection);
        const std::string screen = PaintScreen(painter);
        SCOPED_TRACE("selection " + std::to_string(step.selection) + "\n" + screen);
        EXPECT_EQ(firstShown(), step.first);
        EXPECT_EQ(marks(), step.marks);
        // The selected item is on screen, marked.
        const int row = 6 + step.selection - std::stoi(firstShown().substr(5));
        // The row is the first item row, 6, plus the distance from the first shown item: for item
        // 29 with 22 at the top, 6 + 29 - 22 = 13, the last row of the list. The pad keeps
        // one-digit items at the 8 cells that are cut out here.
        EXPECT_EQ(last_.Row(row).substr(4, 8),
                  "*Item " + std::to_string(step.selection) + (step.selection > 9 ? "" : " "));
    }
}

// A frame would use up both rows and leave no room for an item, so the list is drawn without one
// and the marks go into its last column, 12, where they cost a cell of text. With item 2 selected
// in two rows the first shown is 2 - 1 = 1, "beta": "alpha" is above it and "delta" below "gamma",
// so both marks appear.
TEST_F(PainterTest, AListInTwoRowsHasNoFrameAndMarksItsLastColumn) {
    const KrldWindow dialog = MakeWindow(KRLD_DESKTOP, KRLD_CLASS_DIALOG, "Lists", KRLD_WS_VISIBLE, 0, 0, 80, 24);
    const KrldWindow list = MakeWindow(dialog, KRLD_CLASS_LISTBOX, "", KRLD_WS_VISIBLE, 0, 0, 48, 24, 7);
    for (const char* item : {"alpha", "beta", "gamma", "delta"})
        api_->SendMessage(list, KRLD_LM_APPEND, reinterpret_cast<KrldParam>(item), 0);
    api_->SendMessage(list, KRLD_LM_SELECT, 2, 1);
    Painter painter(api_);
    Canvas canvas(14, 4);
    painter.PaintWindow(list, {1, 1, 12, 2}, &canvas);
    EXPECT_EQ(canvas.Text(),
              "\n"
              "  beta      ^\n"
              " *gamma     v\n"
              "\n");
    // Bold and not reversed, since this list does not have the focus.
    EXPECT_EQ(canvas.At(2, 2).attr, ATTR_BOLD);
    api_->SendMessage(list, KRLD_LM_SELECT, 3, 1);
    // Painted over the old picture on purpose: the 'v' from before must be gone, so a list has to
    // write its blank cells too.
    painter.PaintWindow(list, {1, 1, 12, 2}, &canvas);
    EXPECT_EQ(canvas.Row(1), "  gamma     ^ ");
    EXPECT_EQ(canvas.Row(2), " *delta       ");
}

// Every kind of control a dialog may hold, in a dialog of 200 x 96 pels
// drawn as a top-level window over the notebook.
TEST_F(PainterTest, EveryKindOfControlShowsItsStateInPlainText) {
    LoadScreenPage();
    // 200 x 96 pels make 50 x 8 cells at 4 pels a column and 12 a row, so the controls below,
    // placed with that grid in mind, are not squeezed. With its frame the window is 52 x 10, which
    // is centred in 80 x 24 at column (80 - 52) / 2 = 14 and row (24 - 10) / 2 = 7; the cut-out
    // below uses these numbers.
    const KrldWindow dialog = MakeWindow(KRLD_DESKTOP, KRLD_CLASS_DIALOG, "Kinds", KRLD_WS_VISIBLE, 0, 0, 200, 96);
    const uint32_t shown = KRLD_WS_VISIBLE;
    MakeWindow(dialog, KRLD_CLASS_GROUP, "~Group", shown, 4, 4, 192, 88);
    const KrldWindow on = MakeWindow(dialog, KRLD_CLASS_BUTTON, "~On", shown | KRLD_BS_CHECKBOX, 12, 66, 80, 12, 11);
    const KrldWindow three = MakeWindow(dialog, KRLD_CLASS_BUTTON, "Some", shown | KRLD_BS_3STATE, 100, 66, 80, 12, 12);
    MakeWindow(dialog, KRLD_CLASS_BUTTON, "Off", shown | KRLD_BS_CHECKBOX, 12, 54, 80, 12, 13);
    MakeWindow(dialog, KRLD_CLASS_BUTTON, "One", shown | KRLD_BS_CHOICE | KRLD_WS_GROUP, 12, 42, 80, 12, 14);
    const KrldWindow two = MakeWindow(dialog, KRLD_CLASS_BUTTON, "Two", shown | KRLD_BS_CHOICE, 100, 42, 80, 12, 15);
    // A field of 80 pels has 20 cells, 18 of them between its brackets. "typed" is filled up with
    // 13 underscores so that the length of the field can be seen. The next one holds 28 characters
    // and shows the last 18, "ger than the field", so it is cut at the front and not at the end.
    MakeWindow(dialog, KRLD_CLASS_ENTRY, "typed", shown, 12, 30, 80, 12, 16);
    MakeWindow(dialog, KRLD_CLASS_ENTRY, "a text longer than the field", shown, 100, 30, 80, 12, 17);
    MakeWindow(dialog, KRLD_CLASS_BUTTON, "OK", shown | KRLD_BS_PUSHBUTTON | KRLD_BS_DEFAULT, 12, 12, 60, 12, 1);
    // Without a button kind in its style a button is drawn as a push button. The default one is
    // told apart by "< >" in place of the square brackets.
    MakeWindow(dialog, KRLD_CLASS_BUTTON, "Cancel", shown, 80, 12, 60, 12, 2);
    // 40 pels are 10 cells, so after the brackets 8 letters remain.
    MakeWindow(dialog, KRLD_CLASS_BUTTON, "A very long label", shown, 148, 12, 40, 12, 3);
    // A check box, a three-state box and a choice button each have a sign of their own, 'x', '-'
    // and '*', so the state can be read without colour or attributes.
    api_->SendMessage(on, KRLD_BM_SET_CHECK, KRLD_CHECK_ON, 0);
    api_->SendMessage(three, KRLD_BM_SET_CHECK, KRLD_CHECK_INDETERMINATE, 0);
    api_->SendMessage(two, KRLD_BM_SET_CHECK, KRLD_CHECK_ON, 0);
    page_.Pump();
    Painter painter(api_);
    PaintScreen(painter);
    // The dialog: 50 x 8 cells inside its frame, centred in the terminal.
    std::string window;
    for (int row = 7; row <= 16; ++row) window += last_.Row(row).substr(14, 52) + "\n";
    EXPECT_EQ(window, R"(+--------------------- Kinds ----------------------+
| + Group ---------------------------------------+ |
| |                                              | |
| | [x] On                [-] Some               | |
| | [ ] Off                                      | |
| | ( ) One               (*) Two                | |
| | [typed_____________]  [ger than the field]   | |
| |     < OK >         [ Cancel ]     [A very l] | |
| +----------------------------------------------+ |
+--------------------------------------------------+
)") << last_.Text();
    EXPECT_EQ(last_.At(37, 7).attr, ATTR_BOLD) << "the title";
    EXPECT_EQ(last_.At(18, 8).attr, ATTR_UNDERLINE) << "G of Group";
    // The window's inside starts at column 15, row 8. The box's left edge, 12 pels, is 3 columns
    // in, so "[x] " takes 18 to 21 and the 'O' is at 22; its middle is 24 pels down, which is row
    // 2 of the inside, or 10.
    EXPECT_EQ(last_.At(22, 10).attr, ATTR_UNDERLINE) << "O of On";
    EXPECT_EQ(last_.Row(16).substr(0, 14), "|  [ ] Palette") << "the page beside the dialog is left as it was";
}

// The inside of the dialog is 10 x 3 cells from column 6, row 2, so a cell is 4 x 12 pels. The
// list from -20 to 10 maps to columns -5 to 3 of the inside; its mark would stand at -4 and its
// text starts at -3, so 'l', 'i' and 's' are cut away and "te" shows, with the right edge of the
// frame at 2. The first text starts at 20 / 4 = 5 and has 5 cells left, enough for "cross".
TEST_F(PainterTest, ChildrenOutsideTheirWindowAreClippedToIt) {
    const KrldWindow dialog = MakeWindow(KRLD_DESKTOP, KRLD_CLASS_DIALOG, "Clip", KRLD_WS_VISIBLE, 0, 0, 40, 36);
    MakeWindow(dialog, KRLD_CLASS_TEXT, "crossing the right edge", KRLD_WS_VISIBLE, 20, 24, 100, 12);
    MakeWindow(dialog, KRLD_CLASS_TEXT, "far outside", KRLD_WS_VISIBLE, 400, 12, 40, 12);
    MakeWindow(dialog, KRLD_CLASS_TEXT, "below", KRLD_WS_VISIBLE, 0, -40, 40, 12);
    // A group frame far larger than the dialog: only its part inside is
    // walked, and nothing of it shows.
    MakeWindow(dialog, KRLD_CLASS_GROUP, "huge", KRLD_WS_VISIBLE, -2000000000, -2000000000, 2100000000, 2100000000);
    const KrldWindow list = MakeWindow(dialog, KRLD_CLASS_LISTBOX, "", KRLD_WS_VISIBLE, -20, 0, 30, 36, 5);
    api_->SendMessage(list, KRLD_LM_APPEND, reinterpret_cast<KrldParam>("listed item"), 0);
    // Gives the list the focus so that the painter has a marker to place; without this the check
    // of column 0 at the end would prove nothing.
    api_->SetFocus(list);
    page_.Pump();
    Painter painter(api_);
    Canvas canvas(20, 7);
    // With dots underneath, a cell written outside the window shows up as a blank or a letter, and
    // a cell the dialog fails to clear inside it shows up as a dot.
    canvas.Fill(canvas.Bounds(), '.');
    painter.PaintWindow(dialog, {5, 1, 12, 5}, &canvas);
    EXPECT_EQ(canvas.Text(),
              "....................\n"
              ".....+-- Clip --+...\n"
              ".....|--+  cross|...\n"
              ".....|te|       |...\n"
              ".....|--+       |...\n"
              ".....+----------+...\n"
              "....................\n");
    // The focus marker would go left of the list, outside the dialog: it
    // is not drawn.
    EXPECT_EQ(canvas.At(0, 2).ch, '.');
}

// Puts the notebook, a modal dialog, the help and a message box on one canvas, so the sizes of
// four layers have to shrink together. At 2 x 2 the title and the start of the tabs remain, so the
// tabs have a row before the keys do.
TEST_F(PainterTest, ShortTerminalsDrawWhatFits) {
    LoadScreenPage();
    KrldWindow wait =
        api_->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, page_.resourceFile().c_str(), 3280, nullptr);
    ASSERT_NE(wait, 0u);
    made_.push_back(wait);
    api_->ShowWindow(wait, 1);
    HelpView help{"Help", "Screen", "Some help text that wraps.", 0};
    MessageBoxView box;
    // The text and the title are fixed arrays, so they are written with their size as the limit,
    // and a text too long would be cut with its ending zero kept.
    std::snprintf(box.box.text, sizeof box.box.text, "%s", "Keep the new resolution?");
    std::snprintf(box.box.title, sizeof box.box.title, "%s", "Screen");
    box.buttons = {"Yes", "No"};
    Painter painter(api_);
    struct Case {
        int cols;
        int rows;
        const char* want;
    };
    const Case cases[] = {
        // The message box over the help over the notebook; the box keeps
        // its buttons before its text.
        {20, 6,
         " Display - Settings\n"
         " +---- Screen ----+y\n"
         "+|                |+\n"
         "|| [>Yes<]  [ No  ||\n"
         "++----------------++\n"
         "F10 close  PgUp/PgDn\n"},
        {1, 1, "D\n"},
        {2, 2, "Di\n [\n"},
    };
    for (const Case& c : cases) {
        Canvas canvas(c.cols, c.rows);
        painter.Paint(View(), &help, &box, &canvas);
        EXPECT_EQ(canvas.Text(), c.want) << c.cols << "x" << c.rows;
    }
    // Every size from the smallest usable up draws without a crash and
    // keeps to its rows.
    for (int cols = 0; cols <= 44; cols += 4)
        for (int rows = 0; rows <= 14; ++rows) {
            Canvas canvas(cols, rows);
            painter.Paint(View(), &help, &box, &canvas);
            const std::string text = canvas.Text();
            // Text() ends each row with a line feed, even a blank row or one without columns, so
            // the count equals the height; a canvas of no rows gives an empty string.
            EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), rows);
        }
}

// The dialog's 65 x 6 cells and its frame make 67 x 8, centred at column (80 - 67) / 2 = 6 and row
// (24 - 8) / 2 = 8. The cut-out of rows 8 to 15 uses this. Loading it is not enough to have it
// drawn: before ShowWindow the screen must be the bare notebook.
TEST_F(PainterTest, AModalDialogIsDrawnFramedAndCentredOverTheNotebook) {
    LoadScreenPage();
    KrldWindow wait =
        api_->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, page_.resourceFile().c_str(), 3280, nullptr);
    ASSERT_NE(wait, 0u);
    made_.push_back(wait);
    Painter painter(api_);
    EXPECT_EQ(PaintScreen(painter), SCREEN_PAGE) << "a dialog not yet shown is not drawn";
    api_->ShowWindow(wait, 1);
    const std::string screen = PaintScreen(painter);
    std::string window;
    for (int row = 8; row <= 15; ++row) window += last_.Row(row).substr(6, 67) + "\n";
    EXPECT_EQ(window, R"(+--------------------- Adapter data refresh ----------------------+
|                                                                 |
|   Refreshing the adapter data...                                |
|                                                                 |
|   Please wait until the refresh tool has finished.              |
|                                                                 |
|                                                                 |
+-----------------------------------------------------------------+
)") << screen;
    EXPECT_EQ(last_.Row(7).substr(0, 18), "|  |*800 x 600    ") << "the page above the dialog as it was";
}

// Two windows over the notebook: the active one is drawn last, over the
// other, whatever their creation order; a notebook brought in front hides
// both.
TEST_F(PainterTest, TheActiveWindowIsInFrontAndANotebookInFrontHidesTheOthers) {
    LoadScreenPage();
    const KrldWindow first =
        api_->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, page_.resourceFile().c_str(), 3280, nullptr);
    const KrldWindow second =
        api_->LoadDialog(KRLD_DESKTOP, KRLD_DESKTOP, nullptr, page_.resourceFile().c_str(), 3280, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    made_.push_back(first);
    made_.push_back(second);
    api_->SetWindowText(first, "First");
    api_->SetWindowText(second, "Second");
    api_->ShowWindow(first, 1);
    api_->ShowWindow(second, 1);
    Painter painter(api_);
    // Both the same size at the same place: the title row shows the one in front.
    const auto titleRow = [this, &painter]() {
        PaintScreen(painter);
        for (int row = 0; row < last_.rows(); ++row) {
            const std::string text = last_.Row(row);
            if (text.find(" First ") != std::string::npos) return std::string("First");
            if (text.find(" Second ") != std::string::npos) return std::string("Second");
        }
        return std::string("none");
    };
    page_.Pump();
    // The window made second is activated first and then the other one. If just the later one were
    // tried, a painter that followed the order of creation would pass as well.
    ASSERT_TRUE(api_->InputActivate(second));
    page_.Pump();
    EXPECT_EQ(titleRow(), "Second");
    ASSERT_TRUE(api_->InputActivate(first));
    page_.Pump();
    ASSERT_EQ(api_->QueryActiveWindow(), first);
    EXPECT_EQ(titleRow(), "First") << "the window made first is drawn over the later one while it is active";

    NotebookView view = View();
    // Reverses the usual order: the dialogs are still visible and one is still active, yet none of
    // them may be drawn.
    view.inFront = true;
    Canvas canvas(80, 24);
    painter.Paint(view, nullptr, nullptr, &canvas);
    // The focus is in the dialog now, so the list has no marker.
    std::string unfocused = SCREEN_PAGE;
    // Both pieces have four characters, so the rest of the picture keeps its place.
    unfocused.replace(unfocused.find("| >+"), 4, "|  +");
    EXPECT_EQ(canvas.Text(), unfocused) << "the notebook in front fills the screen";
}

// The window covers columns 2 to 37, and its text starts at 4 with 32 columns, which "Undo returns
// to the settings the" fills exactly. The text wraps to 8 lines. Between the title with its blank
// row and the lower frame there are 6 rows, 4 to 9, so two lines are left over and the 'v'
// replaces the frame at the last text row.
TEST_F(PainterTest, AHelpWindowWrapsAndScrollsItsText) {
    Painter painter(api_);
    HelpView help;
    help.windowTitle = "Display - Help";
    help.title = "Screen";
    help.text =
        "This page sets the resolution and refresh rate of the screen.\n\nUndo returns to the settings the page "
        "opened with. Alt+Backspace acts as Undo. Default chooses the display driver's default resolution.";
    NotebookView view;
    view.title = "Display - Settings";
    view.keys = KEYS;
    Canvas canvas(40, 12);
    painter.Paint(view, &help, nullptr, &canvas);
    // Over the notebook's empty page box, two columns in from each side.
    EXPECT_EQ(canvas.Text(), R"(           Display - Settings
  +--------- Display - Help ---------+
+-| Screen                           |-+
| |                                  | |
| | This page sets the resolution    | |
| | and refresh rate of the screen.  | |
| |                                  | |
| | Undo returns to the settings the | |
| | page opened with. Alt+Backspace  | |
| | acts as Undo. Default chooses    v |
+-+-- Esc: close  Up/Down: scroll ---+-+
F10 close  PgUp/PgDn turn page  Tab next
)");
    EXPECT_EQ(canvas.At(4, 2).attr, ATTR_BOLD);
    help.scroll = 2;
    painter.Paint(view, &help, nullptr, &canvas);
    EXPECT_EQ(canvas.Row(3), "| |                                  | |");
    EXPECT_EQ(canvas.Row(4), "| |                                  ^ |");
    EXPECT_EQ(canvas.Row(5), "| | Undo returns to the settings the | |");
    EXPECT_EQ(canvas.Row(9), "| | resolution.                      | |") << "the last line: no mark below";
}

// The box is 58 wide, and after its frame and a blank on each side 54 cells are left for text,
// exactly the first line up to "keep". Two lines, a blank row, the buttons and the frame make 6
// rows, so the box starts at (14 - 6) / 2 = 4 and at column 1.
TEST_F(PainterTest, AMessageBoxShowsItsTextAndTheChosenButton) {
    LoadScreenPage();
    Painter painter(api_);
    MessageBoxView box;
    std::snprintf(box.box.text, sizeof box.box.text, "%s",
                  "The screen resolution was changed. Do you want to keep the new resolution for the desktop?");
    std::snprintf(box.box.title, sizeof box.box.title, "%s", "Screen resolution");
    box.box.style = KRLD_MB_YES_NO;
    // The labels are given beside the style, and chosen counts from 0 in this list, so 1 is "No".
    // The chosen button is shown by "> <" inside its brackets as well as reversed, and can so be
    // told in plain text.
    box.buttons = {"Yes", "No"};
    box.chosen = 1;
    Canvas canvas(60, 14);
    NotebookView view = View();
    painter.Paint(view, nullptr, &box, &canvas);
    std::string window;
    for (int row = 4; row <= 9; ++row) window += canvas.Row(row).substr(1, 58) + "\n";
    EXPECT_EQ(window, R"(+------------------ Screen resolution -------------------+
| The screen resolution was changed. Do you want to keep |
| the new resolution for the desktop?                    |
|                                                        |
|                    [ Yes ]  [>No<]                     |
+--------------------------------------------------------+
)") << canvas.Text();
    EXPECT_EQ(canvas.Row(3).substr(0, 22), "|  Screen resolution  ") << "the page above the box as it was";
    // "[ Yes ]", two blanks and "[>No<]" take 15 of the 56 cells inside, so they start at 2 + (56
    // - 15) / 2 = 22 and "No" covers 31 to 36.
    for (int col = 31; col <= 36; ++col) EXPECT_EQ(canvas.At(col, 8).attr, ATTR_REVERSE) << "col " << col;
    EXPECT_EQ(canvas.At(30, 8).attr, ATTR_NORMAL);
    EXPECT_EQ(canvas.At(22, 8).attr, ATTR_NORMAL);
}

// A window class needs a plain function, which cannot reach the fixture's api_, so it asks for the
// window system itself. It handles nothing of its own.
KrldResult ClientProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    return QueryWindowSystem()->DefaultWindowProc(window, message, first, second);
}

// The driver capabilities window's make: a frame whose client (a window of
// a registered class) holds a notebook and, beside it, the pages (dialog
// 1100), sized by the notebook to its page area.
TEST_F(PainterTest, AFrameWithANotebookShowsTheTopPageAndItsStatus) {
    ASSERT_TRUE(api_->RegisterClass(api_->QueryThreadAnchor(), "test.capabilities", ClientProc, 0, 0));
    KrldWindow client = 0;
    const KrldWindow frame = api_->CreateFrame(KRLD_DESKTOP, 0, KRLD_FRAME_TITLE_BAR | KRLD_FRAME_SIZING_BORDER,
                                               "test.capabilities", "Driver settings", KRLD_WS_VISIBLE, &client);
    ASSERT_NE(frame, 0u);
    made_.push_back(frame);
    const KrldWindow notebook = MakeWindow(
        client, KRLD_CLASS_NOTEBOOK, "",
        KRLD_WS_VISIBLE | KRLD_WS_TABSTOP | KRLD_NBS_TABBED | KRLD_NBS_BACKPAGES_TOP_RIGHT, 0, 0, 100, 100, 900);
    std::vector<KrldParam> pageIds;
    for (const char* status : {"Capability 1 of 2", "Capability 2 of 2"}) {
        // The pages are children of the client and so siblings of the notebook, which is merely
        // told of them by KRLD_NB_SET_PAGE_WINDOW. The painter therefore meets them beside the
        // notebook and not inside it, and still has to draw the one on top within the notebook's
        // page area.
        const KrldWindow dialog =
            api_->LoadDialog(client, client, nullptr, page_.resourceFile().c_str(), 1100, nullptr);
        ASSERT_NE(dialog, 0u);
        const KrldParam pageId = api_->SendMessage(notebook, KRLD_NB_APPEND_PAGE,
                                                   KRLD_PAGE_STATUS | KRLD_PAGE_AUTOSIZE | KRLD_PAGE_MAJOR_TAB, 0);
        ASSERT_NE(pageId, 0u);
        api_->SendMessage(notebook, KRLD_NB_SET_STATUS, pageId, reinterpret_cast<KrldParam>(status));
        api_->SendMessage(notebook, KRLD_NB_SET_PAGE_WINDOW, pageId, dialog);
        // Kept in the order of appending, so that the second page can be turned to by its id
        // below.
        pageIds.push_back(pageId);
    }
    // Just the page now on top gets this text. After the turn the same row has to be blank, which
    // proves that the first page is no longer drawn.
    api_->SetWindowText(api_->WindowFromId(api_->QueryChild(client, 1), 1102), "Panning");
    // Sized as the window sizes itself: the notebook around a page, the
    // frame around the notebook.
    KrldRect rect{0, 0, 320, 160};
    // Takes the size wanted for a page and leaves the size of the notebook around it in the same
    // rectangle; CalcFrameRect below does the same from the notebook to the frame. The order
    // matters, as each step starts from the result of the one before, and the frame is shown last,
    // once its size is right.
    ASSERT_TRUE(api_->SendMessage(notebook, KRLD_NB_CALC_RECT, reinterpret_cast<KrldParam>(&rect), 1));
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.top - rect.bottom;
    api_->SetWindowPos(notebook, 0, 0, 0, width, height, KRLD_POS_MOVE | KRLD_POS_SIZE);
    rect = {0, 0, width, height};
    ASSERT_TRUE(api_->CalcFrameRect(frame, &rect, 1));
    api_->SetWindowPos(frame, 0, 0, 0, rect.right - rect.left, rect.top - rect.bottom, KRLD_POS_SIZE | KRLD_POS_SHOW);
    page_.Pump();
    Painter painter(api_);
    Canvas canvas(80, 24);
    NotebookView empty;  // under it, the notebook's empty frame
    painter.Paint(empty, nullptr, nullptr, &canvas);
    // The frame's title bar is the blank row under its top edge; the
    // notebook's tabs take the two rows above the page.
    EXPECT_EQ(canvas.Text(), R"(
 +----------------------------- Driver settings ------------------------------+
+|                                                                            |+
||                                                                            ||
|| +------------------------------------------------------------------------+ ||
|| |                                                                        | ||
|| |                                                                        | ||
|| |  Panning                                                               | ||
|| |                                                                        | ||
|| | >[ ] On                                                                | ||
|| |  +----------------------------------------------------------------+    | ||
|| |  |                                                                |    | ||
|| |  |                                                                |    | ||
|| |  +----------------------------------------------------------------+    | ||
|| |                                                                        | ||
|| |                                                                        | ||
|| |      [ Undo ]       [ Default ]   Sent at once           [ Help ]      | ||
|| |                                                                        | ||
|| |                                                                        | ||
|| |                                                                        | ||
|| |                                                                        | ||
|| +-------------------------- Capability 1 of 2 ---------------------------> ||
++----------------------------------------------------------------------------++

)");
    // Column 62 is the opening bracket of "[ Help ]", so the label is dimmed along with its
    // brackets.
    EXPECT_EQ(canvas.At(62, 16).attr, ATTR_DIM) << "Help is disabled";
    // The ends of the lower border tell where one can turn: on the first page it ends in '>' at
    // the right, on the second it starts with '<' at the left and has its plain corner back.
    api_->SendMessage(notebook, KRLD_NB_TURN_TO_PAGE, pageIds[1], 0);
    page_.Pump();
    painter.Paint(empty, nullptr, nullptr, &canvas);
    // The second page: its own text line empty, the first page's hidden;
    // a page before it, none after.
    EXPECT_EQ(canvas.Row(7), "|| |" + std::string(72, ' ') + "| ||");
    EXPECT_EQ(canvas.Row(9), "|| | >[ ] On" + std::string(64, ' ') + "| ||");
    EXPECT_EQ(canvas.Row(21), "|| <-------------------------- Capability 2 of 2 ---------------------------+ ||");
}

}  // namespace
}  // namespace krld::settings
