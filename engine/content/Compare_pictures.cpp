// Compare: changed regions of two page pictures, and whether words cover a region.
#include "content/Compare.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Cells of 4 x 4 pixels; a pixel changed when a channel moved by more than this.
constexpr int compareCell = 4;
// A channel may move by exactly this much and still count as the same: red going from 200 to 248
// leaves the pixel unchanged, 249 marks it.
constexpr int compareChannelTolerance = 48;
// Points added on each side of a rect before its overlap with a region is measured.
constexpr double compareCoverGrow = 2.0;

// Both pictures must be RGB32 before their scan lines can be read as QRgb. A picture already in
// that format is passed on without copying its pixels.
QImage compareRgb32(const QImage& picture)
{
    return picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

// The grid's changed flags, row by row.
std::vector<char> compareChangedCells(const QImage& a, const QImage& b, int w, int h, int columns)
{
    // The row count is rounded up, so a strip at the bottom thinner than a cell still gets flags:
    // 10 pixel lines make 3 rows, the last one covering 2 lines.
    std::vector<char> changed(size_t(columns) * size_t((h + compareCell - 1) / compareCell), 0);
    for (int y = 0; y < h; ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        // Four pixel lines in a row share one row of flags. A flag is only ever set, so a single
        // changed pixel is enough to mark its cell.
        char* row = changed.data() + size_t(y / compareCell) * size_t(columns);
        for (int x = 0; x < w; ++x) {
            // The largest move of the three channels decides, not their sum; alpha plays no part.
            const int difference = std::max({std::abs(qRed(la[x]) - qRed(lb[x])),
                                              std::abs(qGreen(la[x]) - qGreen(lb[x])),
                                              std::abs(qBlue(la[x]) - qBlue(lb[x]))});
            if (difference > compareChannelTolerance) {
                row[x / compareCell] = 1;
            }
        }
    }
    return changed;
}

} // namespace

namespace Compare {

// Marks the changed cells, then flood-fills from each one not yet visited, so that touching cells
// become one region. The answer holds the bounding boxes in points, in the order in which a
// row-by-row scan first meets each group. A null picture on either side gives no regions.
QList<QRectF> pictureChanges(const QImage& oldPicture, const QImage& newPicture)
{
    if (oldPicture.isNull() || newPicture.isNull()) {
        return {};
    }
    // Only the area both pictures have is compared, measured from the top left corner. This also
    // keeps the pixel reads inside the smaller picture.
    const int w = std::min(oldPicture.width(), newPicture.width());
    const int h = std::min(oldPicture.height(), newPicture.height());
    const int columns = (w + compareCell - 1) / compareCell;
    const int rows = (h + compareCell - 1) / compareCell;
    if (columns <= 0 || rows <= 0) {
        return {};
    }
    const std::vector<char> changed =
        compareChangedCells(compareRgb32(oldPicture), compareRgb32(newPicture), w, h, columns);
    std::vector<char> visited(changed.size(), 0);
    const auto cell = [columns](int column, int row) { return size_t(row) * size_t(columns) + size_t(column); };

    QList<QRectF> regions;
    std::vector<std::pair<int, int>> stack;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!changed[cell(column, row)] || visited[cell(column, row)]) {
                continue;
            }
            int minColumn = column;
            int maxColumn = column;
            int minRow = row;
            int maxRow = row;
            int count = 0;
            // A cell is marked when it is pushed, not when it is popped, so it enters the stack
            // once and count stays the true number of cells.
            visited[cell(column, row)] = 1;
            stack.assign(1, {column, row});
            while (!stack.empty()) {
                const auto [c, r] = stack.back();
                stack.pop_back();
                ++count;
                minColumn = std::min(minColumn, c);
                maxColumn = std::max(maxColumn, c);
                minRow = std::min(minRow, r);
                maxRow = std::max(maxRow, r);
                // Diagonal neighbours belong to the group too. The bounds are clamped to the grid,
                // as cell() does no range check of its own.
                for (int nr = std::max(r - 1, 0); nr <= std::min(r + 1, rows - 1); ++nr) {
                    for (int nc = std::max(c - 1, 0); nc <= std::min(c + 1, columns - 1); ++nc) {
                        if (changed[cell(nc, nr)] && !visited[cell(nc, nr)]) {
                            visited[cell(nc, nr)] = 1;
                            stack.emplace_back(nc, nr);
                        }
                    }
                }
            }
            // A changed cell with no changed neighbour is dropped as too small to report.
            if (count < 2) {
                continue;
            }
            // maxColumn and maxRow are inclusive, hence the extra cell in width and height.
            // Columns 3 to 5 start at pixel 12 and are 2 * 4 + 4 = 12 pixels wide, before the
            // division turns pixels into points.
            regions.append(QRectF(minColumn * compareCell / pixelsPerPoint, minRow * compareCell / pixelsPerPoint,
                                  ((maxColumn - minColumn) * compareCell + compareCell) / pixelsPerPoint,
                                  ((maxRow - minRow) * compareCell + compareCell) / pixelsPerPoint));
        }
    }
    return regions;
}

// True when the grown rects cover at least half of the region's area. For a region of 10 x 10 at
// the origin, a rect 3 wide and 10 high at its left edge grows to reach x = 5; the overlap is 5 x
// 10 = 50, just enough.
bool mostlyCovered(const QRectF& region, const QList<QRectF>& rects)
{
    double covered = 0;
    for (const QRectF& rect : rects) {
        const QRectF overlap =
            region.intersected(rect.adjusted(-compareCoverGrow, -compareCoverGrow, compareCoverGrow, compareCoverGrow));
        if (!overlap.isEmpty()) {
            covered += overlap.width() * overlap.height();
        }
    }
    return covered >= region.width() * region.height() / 2;
}

} // namespace Compare
