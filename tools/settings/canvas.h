// A grid of terminal cells that the notebook is drawn into before it goes
// to the terminal: what a person sees, one byte and one attribute a cell.
// Everything drawn is clipped to the grid and to the clip rectangle, so
// nothing can land outside a window or outside the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krld::settings {

// Attributes, combined as bits.
inline constexpr uint8_t ATTR_NORMAL = 0;
inline constexpr uint8_t ATTR_DIM = 1;        // a disabled control
inline constexpr uint8_t ATTR_REVERSE = 2;    // the focused control, the top tab, a pressed choice
inline constexpr uint8_t ATTR_BOLD = 4;       // titles
inline constexpr uint8_t ATTR_UNDERLINE = 8;  // a mnemonic letter

struct Cell {
    char ch = ' ';
    uint8_t attr = ATTR_NORMAL;
};

// Columns and rows from the top-left corner of the terminal.
struct CellRect {
    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
    bool Empty() const { return cols <= 0 || rows <= 0; }
    bool Contains(int c, int r) const { return c >= col && c < col + cols && r >= row && r < row + rows; }
};

// The part both rectangles cover (empty when they do not meet).
CellRect Intersect(const CellRect& a, const CellRect& b);

class Canvas {
public:
    Canvas(int cols, int rows);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    CellRect Bounds() const { return {0, 0, cols_, rows_}; }

    // Blanks every cell.
    void Clear();

    // Drawing is limited to the clip rectangle (within the grid); the whole
    // grid until one is set. Clip rectangles nest: SetClip intersects with
    // the current one and returns the one before, for RestoreClip.
    CellRect SetClip(const CellRect& clip);
    void RestoreClip(const CellRect& previous) { clip_ = previous; }
    CellRect Clip() const { return clip_; }

    // Writes text from (col, row) to the right, one byte a cell; bytes
    // that do not print (below 32, 127 and above) are shown as '?'.
    void Put(int col, int row, std::string_view text, uint8_t attr = ATTR_NORMAL);
    void Fill(const CellRect& area, char ch, uint8_t attr = ATTR_NORMAL);
    // Adds attribute bits to the cells of area (text kept).
    void Mark(const CellRect& area, uint8_t attr);
    // A frame of '+', '-' and '|' around the edge of area.
    void Box(const CellRect& area, uint8_t attr = ATTR_NORMAL);

    const Cell& At(int col, int row) const;
    // One row's bytes, all cols() of them.
    std::string Row(int row) const;
    // Every row, trailing blanks dropped, each ended by '\n': the text a
    // screen capture shows.
    std::string Text() const;

private:
    int cols_;
    int rows_;
    std::vector<Cell> cells_;
    CellRect clip_;
};

}  // namespace krld::settings
