/*
 * Draws text, fills and frames into a row-major array of cells and reads them back as strings. Put
 * writes the characters, for Fill and Box as well, so its clip test and byte filter hold for them
 * too; Mark changes attributes directly, after cutting its area to the clip. The clip stays inside
 * the grid because SetClip can only narrow it, and the index arithmetic relies on that:
 * RestoreClip should get only what SetClip returned.
 */
#include "settings/canvas.h"

#include <algorithm>

namespace krld::settings {

CellRect Intersect(const CellRect& a, const CellRect& b) {
    const int left = std::max(a.col, b.col);
    const int top = std::max(a.row, b.row);
    const int right = std::min(a.col + a.cols, b.col + b.cols);
    const int bottom = std::min(a.row + a.rows, b.row + b.rows);
    // Rectangles that merely touch do not meet: columns 0-4 and 5-9 give left 5 and right 5. The
    // size becomes zero, never negative, so Fill can cast it to size_t.
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

Canvas::Canvas(int cols, int rows)
    : cols_(std::max(cols, 0)),
      rows_(std::max(rows, 0)),
      cells_(static_cast<size_t>(cols_) * static_cast<size_t>(rows_)),
      clip_{0, 0, cols_, rows_} {}

void Canvas::Clear() {
    std::fill(cells_.begin(), cells_.end(), Cell{});
    clip_ = Bounds();
}

CellRect Canvas::SetClip(const CellRect& clip) {
    const CellRect previous = clip_;
    clip_ = Intersect(clip_, clip);
    return previous;
}

void Canvas::Put(int col, int row, std::string_view text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = col + static_cast<int>(i);
        // The test precedes the index, so text put at column -2 loses two bytes and its third
        // lands in column 0.
        if (!clip_.Contains(c, row)) continue;
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        Cell& cell = cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
        // Only printable ASCII reaches the terminal: anything else could
        // move its cursor or change its state.
        cell.ch = byte >= 32 && byte < 127 ? static_cast<char>(byte) : '?';
        cell.attr = attr;
    }
}

void Canvas::Fill(const CellRect& area, char ch, uint8_t attr) {
    const CellRect part = Intersect(area, clip_);
    for (int r = part.row; r < part.row + part.rows; ++r)
        Put(part.col, r, std::string(static_cast<size_t>(part.cols), ch), attr);
}

void Canvas::Mark(const CellRect& area, uint8_t attr) {
    const CellRect part = Intersect(area, clip_);
    for (int r = part.row; r < part.row + part.rows; ++r)
        for (int c = part.col; c < part.col + part.cols; ++c)
            cells_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)].attr |= attr;
}

void Canvas::Box(const CellRect& area, uint8_t attr) {
    if (area.Empty()) return;
    const int right = area.col + area.cols - 1;
    const int bottom = area.row + area.rows - 1;
    // Only the part within the clip is walked: a box may be far larger
    // than the terminal.
    const CellRect part = Intersect(area, clip_);
    if (part.Empty()) return;
    for (int c = part.col; c < part.col + part.cols; ++c) {
        // Corners are judged by the area's own edges, not the clip's, so a box cut off by the clip
        // shows no false corner.
        const char edge = c == area.col || c == right ? '+' : '-';
        Put(c, area.row, std::string(1, edge), attr);
        Put(c, bottom, std::string(1, edge), attr);
    }
    // The sides leave out the top and bottom rows to keep the corners: row 2 with 4 rows has its
    // bottom at 5 and sides at 3 and 4.
    for (int r = std::max(part.row, area.row + 1); r < std::min(part.row + part.rows, bottom); ++r) {
        Put(area.col, r, "|", attr);
        Put(right, r, "|", attr);
    }
}

const Cell& Canvas::At(int col, int row) const {
    static const Cell outside{};
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return outside;
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col)];
}

std::string Canvas::Row(int row) const {
    std::string line;
    line.reserve(static_cast<size_t>(cols_));
    for (int c = 0; c < cols_; ++c) line.push_back(At(c, row).ch);
    return line;
}

std::string Canvas::Text() const {
    std::string text;
    for (int r = 0; r < rows_; ++r) {
        std::string line = Row(r);
        // On a blank row the search gives npos, and adding 1 wraps to 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace krld::settings
