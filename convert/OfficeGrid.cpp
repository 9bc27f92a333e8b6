// Worksheet grids from word positions, and numbers in cell texts.
#include "OfficeGrid.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace OfficeExport {
namespace {

using GridLine = QList<PageWord>;
using GridRow = QMap<int, QString>;

// The coverage histogram has one counter per point of a region's width;
// wider regions (no real page is) share the last counter.
constexpr qint64 gridLargestWidth = qint64(1) << 20;
// Columns less than an inch apart that no line uses together are one.
constexpr double gridMergeDistance = 72;
constexpr double gridNone = 1e300;

bool gridFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

// Text lines, top to bottom, each sorted from left to right.
QList<GridLine> gridLines(const QList<PageWord>& words)
{
    QList<PageWord> sorted;
    for (const PageWord& word : words) {
        if (gridFinite(word.rect)) {
            sorted.append({word.text, word.rect.normalized()});
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const PageWord& a, const PageWord& b) {
        return a.rect.center().y() < b.rect.center().y();
    });
    QList<GridLine> lines;
    double centreSum = 0;
    double smallest = 0;
    for (const PageWord& word : sorted) {
        const double h = word.rect.height();
        const double centre = word.rect.center().y();
        if (!lines.isEmpty()) {
            const double mean = centreSum / double(lines.last().size());
            if (0.5 * std::min(h, smallest) > std::abs(centre - mean)) {
                lines.last().append(word);
                centreSum += centre;
                smallest = std::min(smallest, h);
                continue;
            }
        }
        lines.append(GridLine{word});
        centreSum = centre;
        smallest = h;
    }
    for (GridLine& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const PageWord& a, const PageWord& b) { return a.rect.left() < b.rect.left(); });
    }
    return lines;
}

// At least two words, and between two of them a gap wider than 0.9 of the
// taller one's height.
bool gridIsTableLine(const GridLine& line)
{
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QRectF& a = line.at(i - 1).rect;
        const QRectF& b = line.at(i).rect;
        if (b.left() - a.right() > 0.9 * std::max(a.height(), b.height())) {
            return true;
        }
    }
    return false;
}

// A word's text joins its cell after a single space; an empty text adds
// nothing, not even the space.
void gridAppend(GridRow* row, int column, const QString& text)
{
    QString& cell = (*row)[column];
    if (text.isEmpty()) {
        return;
    }
    if (!cell.isEmpty()) {
        cell += QLatin1Char(' ');
    }
    cell += text;
}

// Where the region's columns are split: the middles of the runs of at least
// three positions covered by at most a tenth of the lines, inside the region.
QList<double> gridSeparators(const QList<GridLine>& region, double lx, double rx)
{
    const qint64 w = qint64(std::min(std::ceil(rx - lx), double(gridLargestWidth)));
    const qint64 n = std::max<qint64>(w + 1, 1);
    QList<int> coverage(n, 0);
    for (const GridLine& line : region) {
        for (const PageWord& word : line) {
            const qint64 from =
                std::max<qint64>(0, qint64(std::min(std::trunc(word.rect.left() - lx), double(n))));
            const qint64 to =
                qint64(std::min(std::trunc(word.rect.right() - lx), double(std::max<qint64>(w, 0))));
            for (qint64 p = from; p <= to; ++p) {
                ++coverage[p];
            }
        }
    }
    const int tolerance = int(region.size() / 10);
    QList<double> separators;
    qint64 p = 0;
    while (p < n) {
        if (coverage.at(p) > tolerance) {
            ++p;
            continue;
        }
        const qint64 j = p;
        while (p < n && coverage.at(p) <= tolerance) {
            ++p;
        }
        const qint64 k = p;
        if (k - j > 2 && j > 0 && k < n) {
            separators.append(lx + double(j + k) * 0.5);
        }
    }
    return separators;
}

// One region of table lines: its rows, and the widest column span of every
// worksheet column it uses.
void gridRegion(const QList<GridLine>& region, QList<GridRow>* rows, QMap<int, double>* widths)
{
    double lx = gridNone;
    double rx = -gridNone;
    for (const GridLine& line : region) {
        for (const PageWord& word : line) {
            lx = std::min(lx, word.rect.left());
            rx = std::max(rx, word.rect.right());
        }
    }
    const QList<double> separators = gridSeparators(region, lx, rx);
    const auto columnOf = [&separators](const PageWord& word) {
        const double centre = word.rect.center().x();
        return int(std::upper_bound(separators.cbegin(), separators.cend(), centre) - separators.cbegin());
    };

    const int columns = int(separators.size()) + 1;
    QList<double> smallestLeft(columns, gridNone);
    QList<double> largestRight(columns, -gridNone);
    QList<QSet<int>> used(region.size());
    for (qsizetype l = 0; l < region.size(); ++l) {
        for (const PageWord& word : region.at(l)) {
            const int c = columnOf(word);
            smallestLeft[c] = std::min(smallestLeft.at(c), word.rect.left());
            largestRight[c] = std::max(largestRight.at(c), word.rect.right());
            used[l].insert(c);
        }
    }

    // Groups run left to right; a column joins its left neighbour's group
    // when no line uses both and it starts less than an inch after it.
    QList<int> group(columns, 0);
    int groupStart = 0;
    double groupRight = largestRight.at(0);
    for (int k = 1; k < columns; ++k) {
        const bool conflict = std::any_of(used.cbegin(), used.cend(), [&](const QSet<int>& line) {
            return line.contains(k) &&
                   std::any_of(line.cbegin(), line.cend(), [&](int c) { return c >= groupStart && c < k; });
        });
        const bool joins = !conflict && smallestLeft.at(k) - groupRight < gridMergeDistance &&
                           smallestLeft.at(k) < 1e299 && groupRight > -1e299;
        if (joins) {
            group[k] = group.at(k - 1);
            groupRight = std::max(groupRight, largestRight.at(k));
        } else {
            group[k] = group.at(k - 1) + 1;
            groupStart = k;
            groupRight = largestRight.at(k);
        }
    }

    QList<double> boundaries{lx};
    boundaries += separators;
    boundaries.append(rx);
    for (int c = 0; c < columns; ++c) {
        const double span = boundaries.at(c + 1) - boundaries.at(c);
        (*widths)[group.at(c)] = std::max(widths->value(group.at(c), 0.0), span);
    }

    for (const GridLine& line : region) {
        GridRow row;
        for (const PageWord& word : line) {
            gridAppend(&row, group.at(columnOf(word)), word.text);
        }
        rows->append(row);
    }
}

} // namespace

QList<QMap<int, QString>> detectGrid(const QList<PageWord>& words, QList<double>* columnWidths)
{
    const QList<GridLine> lines = gridLines(words);
    QList<GridRow> rows;
    QMap<int, double> widths;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!gridIsTableLine(lines.at(i))) {
            GridRow row;
            for (const PageWord& word : lines.at(i)) {
                gridAppend(&row, 0, word.text);
            }
            rows.append(row);
            widths.insert(0, widths.value(0, 0.0));
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < lines.size() && gridIsTableLine(lines.at(end))) {
            ++end;
        }
        gridRegion(lines.mid(i, end - i), &rows, &widths);
        i = end;
    }
    if (columnWidths) {
        columnWidths->clear();
        const int last = widths.isEmpty() ? -1 : widths.lastKey();
        for (int c = 0; c <= last; ++c) {
            columnWidths->append(std::max(40.0, widths.value(c, 0.0)));
        }
    }
    return rows;
}

bool parseCellNumber(const QString& text, double* value)
{
    // Compiled once, on first use (the initialisation of a local static is
    // thread-safe), then only read.
    static const QRegularExpression numberPattern = [] {
        QRegularExpression pattern(QStringLiteral(R"(^\(?-?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?\)?$)"));
        pattern.optimize();
        return pattern;
    }();
    const QString trimmed = text.trimmed();
    if (!numberPattern.match(trimmed).hasMatch()) {
        return false;
    }
    const bool opens = trimmed.startsWith(QLatin1Char('('));
    const bool closes = trimmed.endsWith(QLatin1Char(')'));
    if (opens != closes) {
        return false;
    }
    QString rest = trimmed;
    rest.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char(','));
    if (rest.size() > 15) {
        return false;
    }
    if (rest.size() >= 2 && rest.at(0) == QLatin1Char('0') && rest.at(1) != QLatin1Char('.')) {
        return false; // a code such as 007
    }
    bool ok = false;
    const double number = QLocale::c().toDouble(rest, &ok);
    if (!ok) {
        return false;
    }
    if (value) {
        *value = opens ? -number : number;
    }
    return true;
}

} // namespace OfficeExport
