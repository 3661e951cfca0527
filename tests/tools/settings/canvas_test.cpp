// The cell grid the notebook is drawn into: what Put, Fill, Mark and Box
// leave, clipped to the grid and to nested clip rectangles, and the text a
// screen capture shows.
#include <gtest/gtest.h>

#include <string>

#include "settings/canvas.h"

namespace krld::settings {
namespace {

// Rectangles are half-open: {0, 0, 10, 5} covers columns 0 to 9, so one that starts at column 10
// touches it and shares nothing. An empty result has both sizes zero, even where one direction
// still overlaps, and its corner is the larger of the two starts, as {5, 5, 0, 0} in the last row
// shows.
TEST(CanvasTest, IntersectGivesTheCommonPartOrAnEmptyRectangle) {
    struct Case {
        CellRect a;
        CellRect b;
        CellRect want;
    };
    const Case cases[] = {
        {{0, 0, 10, 5}, {2, 1, 3, 2}, {2, 1, 3, 2}},    // inside
        {{0, 0, 10, 5}, {8, 3, 5, 5}, {8, 3, 2, 2}},    // over the corner
        {{0, 0, 10, 5}, {10, 0, 3, 3}, {10, 0, 0, 0}},  // touching: nothing
        {{0, 0, 10, 5}, {-4, -2, 6, 4}, {0, 0, 2, 2}},  // from outside the top left
        {{5, 5, 0, 3}, {0, 0, 20, 20}, {5, 5, 0, 0}},   // an empty one
    };
    for (const Case& c : cases) {
        const CellRect got = Intersect(c.a, c.b);
        EXPECT_EQ(got.col, c.want.col);
        EXPECT_EQ(got.row, c.want.row);
        EXPECT_EQ(got.cols, c.want.cols);
        EXPECT_EQ(got.rows, c.want.rows);
        EXPECT_EQ(got.Empty(), c.want.Empty());
    }
}

// Text that crosses an edge is cut, not moved: at column -2 the first two bytes fall away and 'c'
// lands in column 0, while from column 5 just 'x', 'y' and 'z' fit, in 5 to 7. Tab, DEL and the
// byte above ASCII become one '?' each, so the columns after them stay in step. Text() drops the
// blanks at the end of a row.
TEST(CanvasTest, PutWritesOneByteACellAndNothingOutsideTheGrid) {
    Canvas canvas(8, 3);
    canvas.Put(-2, 0, "abcdef");
    canvas.Put(5, 1, "xyzuvw", ATTR_BOLD);
    canvas.Put(0, 3, "below");
    canvas.Put(0, -1, "above");
    canvas.Put(1, 2, std::string("t\tb\x7f\xc3", 5));
    EXPECT_EQ(canvas.Text(), "cdef\n     xyz\n t?b??\n");
    EXPECT_EQ(canvas.At(7, 1).ch, 'z');
    EXPECT_EQ(canvas.At(7, 1).attr, ATTR_BOLD);
    EXPECT_EQ(canvas.At(4, 1).attr, ATTR_NORMAL);
    EXPECT_EQ(canvas.At(8, 1).ch, ' ') << "a cell outside the grid reads blank";
    EXPECT_EQ(canvas.Row(1), "     xyz");
}

TEST(CanvasTest, ClipRectanglesNestAndAreRestored) {
    Canvas canvas(10, 4);
    // SetClip returns the clip it replaces, so clips must be given back in reverse order: outer
    // holds columns 2 to 7, whole the full grid.
    const CellRect whole = canvas.SetClip({2, 0, 6, 3});
    const CellRect outer = canvas.SetClip({0, 1, 5, 3});  // meets the first in 2..4, rows 1..2
    EXPECT_EQ(canvas.Clip().col, 2);
    EXPECT_EQ(canvas.Clip().cols, 3);
    EXPECT_EQ(canvas.Clip().rows, 2);
    canvas.Fill(canvas.Bounds(), '#');
    canvas.RestoreClip(outer);
    canvas.Put(0, 0, "0123456789");
    canvas.RestoreClip(whole);
    canvas.Put(0, 3, "0123456789");
    EXPECT_EQ(canvas.Text(),
              "  234567\n"
              "  ###\n"
              "  ###\n"
              "0123456789\n");
    canvas.SetClip({0, 0, 1, 1});
    canvas.Clear();
    EXPECT_EQ(canvas.Clip().cols, 10) << "a cleared canvas draws everywhere again";
    EXPECT_EQ(canvas.Text(), "\n\n\n\n");
}

TEST(CanvasTest, BoxFillAndMarkKeepToTheClip) {
    Canvas canvas(12, 5);
    canvas.Box({1, 0, 6, 4}, ATTR_DIM);
    canvas.Box({9, 2, 1, 1});  // one cell: a corner
    canvas.SetClip({0, 0, 12, 3});
    // Box draws its edge alone, so the '+' already at column 9, row 2 survives inside it. Columns
    // 12 and 13 lie beyond the grid, rows 3 and 4 beyond the clip.
    canvas.Box({8, 1, 6, 4});  // its bottom and right edge outside
    canvas.Fill({2, 1, 4, 2}, '.');
    canvas.Mark({0, 1, 12, 4}, ATTR_REVERSE);
    EXPECT_EQ(canvas.Text(),
              " +----+\n"
              " |....| +---\n"
              " |....| |+\n"
              " +----+\n"
              "\n");
    EXPECT_EQ(canvas.At(1, 0).attr, ATTR_DIM);
    EXPECT_EQ(canvas.At(1, 1).attr, ATTR_DIM | ATTR_REVERSE);
    EXPECT_EQ(canvas.At(3, 2).attr, ATTR_REVERSE);
    EXPECT_EQ(canvas.At(1, 3).attr, ATTR_DIM) << "below the clip: not marked";
    EXPECT_EQ(canvas.At(8, 3).ch, ' ') << "the clipped box's side stops at the clip";
}

TEST(CanvasTest, AnEmptyCanvasTakesEveryCallWithoutACell) {
    // A negative size counts as zero.
    Canvas canvas(0, -3);
    EXPECT_EQ(canvas.cols(), 0);
    EXPECT_EQ(canvas.rows(), 0);
    canvas.Put(0, 0, "x");
    canvas.Fill({0, 0, 5, 5}, 'x');
    canvas.Box({0, 0, 5, 5});
    canvas.Mark({0, 0, 5, 5}, ATTR_BOLD);
    EXPECT_EQ(canvas.Text(), "");
    EXPECT_EQ(canvas.At(0, 0).ch, ' ');
}

}  // namespace
}  // namespace krld::settings
