// The Word writer: pages as sections of flowing paragraphs, or of frames.
#include "DocxWriter.h"

#include "OfficePackage.h"
#include "OfficePicture.h"
#include "OfficeText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace OfficeExport {
namespace {

// The corner-wise union keeps boxes of no size, which QRectF::united would ignore when both width
// and height are 0. Only b is normalized here, so a has to be normalized already.
QRectF docxUnion(const QRectF& a, const QRectF& b)
{
    const QRectF n = b.normalized();
    return QRectF(QPointF(std::min(a.left(), n.left()), std::min(a.top(), n.top())),
                  QPointF(std::max(a.right(), n.right()), std::max(a.bottom(), n.bottom())));
}

// Blocks of nothing but white space don't count for the page's content box and get no frame.
bool docxHasText(const TextBlock& block)
{
    return !block.text.trimmed().isEmpty();
}

double docxSize(const TextBlock& block)
{
    // A block without a usable size is taken as 11 points, the default size that finish writes
    // into the styles.
    return block.fontSize > 0 ? block.fontSize : 11.0;
}

QString docxNumber(qint64 value)
{
    return QString::number(value);
}

// "left", "center" or "right"; right-to-left text mirrors left and right.
QString docxAlignment(const TextBlock& block)
{
    // 1 is centred, 2 is flush right and any other value flush left. In a right-to-left paragraph
    // Word takes "left" as the side where the line starts, which is the right one, so a block set
    // flush right (2) is written as "left" there.
    if (block.alignment == 1) {
        return QStringLiteral("center");
    }
    const bool right = block.rtl ? block.alignment != 2 : block.alignment == 2;
    return right ? QStringLiteral("right") : QStringLiteral("left");
}

// The block's text as runs, line feeds as line breaks.
QString docxRuns(const TextBlock& block, const QString& properties)
{
    // "a\nb" becomes three runs: the text a, a break, the text b. Each repeats the same
    // properties, so the break has the height of the text around it.
    QString runs;
    const QStringList parts = cleanText(block.text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            runs += QStringLiteral("<w:r>") + properties + QStringLiteral("<w:br/></w:r>");
        }
        // Without xml:space="preserve" Word drops blanks at the ends of a run, and the blank that
        // pieceRuns appends between two pieces would be lost.
        runs += QStringLiteral("<w:r>") + properties + QStringLiteral("<w:t xml:space=\"preserve\">") +
                xmlEscape(parts.at(i)) + QStringLiteral("</w:t></w:r>");
    }
    return runs;
}

// Baseline to baseline: the block's own spacing when it has several lines,
// else 1.17 x size.
double docxPitch(const TextBlock& block, double size)
{
    // A single line of 10 points gets a pitch of 11.7 points.
    return block.lines > 1 && block.lineSpacing > 0 ? block.lineSpacing : size * 1.17;
}

// size is the attribute text from docxExtent. Callers put the same text into wp:extent, so that
// the frame and the picture in it have one size. id has to be the relationship id that storeMedia
// gave for the file.
QString docxPictureXml(const QString& size, int number, const QString& name, const QString& id)
{
    return QStringLiteral("<a:graphic><a:graphicData uri=\"") + QLatin1String(Ns::drawingPicture) +
           QStringLiteral("\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"") + docxNumber(number) +
           QStringLiteral("\" name=\"") + name +
           QStringLiteral("\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"") + id +
           QStringLiteral("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
                          "<a:off x=\"0\" y=\"0\"/><a:ext ") +
           size +
           QStringLiteral("/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                          "</a:graphicData></a:graphic>");
}

// Takes points and writes them in EMU, the unit of DrawingML sizes.
QString docxExtent(double width, double height)
{
    return QStringLiteral("cx=\"%1\" cy=\"%2\"").arg(emu(width)).arg(emu(height));
}

// One entry of the page's flowing layout.
struct DocxItem
{
    enum Kind { Block, Row, Picture, Table };
    Kind kind = Block;
    int index = 0; // into the text blocks, the rows, the pictures or the tables
    QRectF rect;
};

// Whether two rows line up as rows of one table: as many blocks, and each
// block of the one stands between the neighbours of the other's block at its
// place (after the one before it ends, before the one after it starts).
bool docxRowsAlign(const QList<TextBlock>& blocks, const QList<int>& a, const QList<int>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    // Tests one cell against the other row's neighbours only, so the loop below asks it in both
    // directions. The first and the last column have no neighbour on their outer side and pass
    // there.
    const auto between = [&blocks](const QList<int>& row, const QList<int>& other, qsizetype j) {
        const QRectF cell = blocks.at(row.at(j)).bounds.normalized();
        return (j == 0 || blocks.at(other.at(j - 1)).bounds.normalized().right() < cell.left()) &&
               (j + 1 == other.size() || cell.right() < blocks.at(other.at(j + 1)).bounds.normalized().left());
    };
    // Cells at 10 to 40 and 100 to 140 line up with cells at 12 to 60 and 105 to 130. If the lower
    // first cell reached to 110, it would run under the upper second cell, which starts at 100,
    // and the rows would not align.
    for (qsizetype j = 0; j < a.size(); ++j) {
        if (!between(a, b, j) || !between(b, a, j)) {
            return false;
        }
    }
    return true;
}

// Most lines a block of several lines has to be a table's cell: a cell's
// text wraps onto a few lines; longer paragraphs side by side are columns of
// text.
constexpr int docxMostCellLines = 6;

// The box of the block's first line: its bounds, a line high.
QRectF docxFirstLine(const TextBlock& block)
{
    QRectF box = block.bounds.normalized();
    // The lines are taken as equally high: a block of 3 lines and 36 points gives a first line of
    // 12 points.
    if (block.lines > 1) {
        box.setHeight(box.height() / block.lines);
    }
    return box;
}

// Whether the row holds a block of several lines: such a row stands only as a
// row of a table, whose cells hold their lines.
bool docxRowWraps(const QList<TextBlock>& blocks, const QList<int>& row)
{
    return std::any_of(row.cbegin(), row.cend(), [&blocks](int member) { return blocks.at(member).lines > 1; });
}

// The largest text size of a row's blocks.
double docxRowSize(const QList<TextBlock>& blocks, const QList<int>& row)
{
    double size = 0;
    for (int member : row) {
        size = std::max(size, blocks.at(member).fontSize);
    }
    // When no block of the row states a size, the same 11 points apply as in docxSize.
    return size > 0 ? size : 11.0;
}

// Whether the row below stands close enough under the one above to be the
// next row of its table: the gap between them (the one's bottom to the
// other's top) is at most three times the larger text size and, once the
// table has rows apart, at most half as much again as the least gap so far
// and a point. A wider gap starts another table.
bool docxRowFollows(const DocxItem& above, const DocxItem& below, double size, double leastGap)
{
    // With text of 10 points the first gap may be up to 30 points. Once the least gap is 8, the
    // limit falls to 1.5 x 8 + 1 = 13, and a row 14 points below starts another table. The largest
    // double stands for "no gap yet". Rows that overlap have a negative gap and pass.
    const double gap = below.rect.top() - above.rect.bottom();
    return gap <= 3 * size && (leastGap == std::numeric_limits<double>::max() || gap <= 1.5 * leastGap + 1);
}

// Rows that follow each other directly in the items, stand close under each
// other and line up column by column are the rows of a table: a run of two or
// more becomes one table item (its rows' indexes appended to *tables) in
// place of its rows.
QList<DocxItem> docxTableItems(const QList<DocxItem>& items, const QList<TextBlock>& blocks,
                               const QList<QList<int>>& rows, QList<QList<int>>* tables)
{
    // Each pass takes the longest run of matching rows from i up to end; any other item is a run
    // of one. The order of the items doesn't change.
    QList<DocxItem> merged;
    for (qsizetype i = 0; i < items.size();) {
        qsizetype end = i + 1;
        if (items.at(i).kind == DocxItem::Row) {
            double leastGap = std::numeric_limits<double>::max();
            // Each row is compared with the one directly above it, not with the first of the run,
            // so a column may drift a little from row to row.
            while (end < items.size() && items.at(end).kind == DocxItem::Row) {
                const QList<int>& above = rows.at(items.at(end - 1).index);
                const QList<int>& below = rows.at(items.at(end).index);
                const double size = std::max(docxRowSize(blocks, above), docxRowSize(blocks, below));
                if (!docxRowFollows(items.at(end - 1), items.at(end), size, leastGap) ||
                    !docxRowsAlign(blocks, above, below)) {
                    break;
                }
                // Only ever gets smaller, so the closest pair of rows so far sets how far apart
                // the next row may be.
                leastGap = std::min(leastGap, items.at(end).rect.top() - items.at(end - 1).rect.bottom());
                ++end;
            }
        }
        if (end - i < 2) {
            const DocxItem& item = items.at(i);
            if (item.kind == DocxItem::Row && docxRowWraps(blocks, rows.at(item.index))) {
                // Alone, its blocks are paragraphs of their own, in page order.
                QList<int> members = rows.at(item.index);
                // A row is sorted from left to right. Sorting the block indexes brings back the
                // order the blocks have on the page.
                std::sort(members.begin(), members.end());
                for (int member : members) {
                    merged.append({DocxItem::Block, member, blocks.at(member).bounds.normalized()});
                }
            } else {
                merged.append(item);
            }
            i = end;
            continue;
        }
        // All rows gathered here have the same number of cells, because docxRowsAlign refuses rows
        // of different length. tableXml relies on that when it takes the number of columns from
        // the first row.
        QList<int> table;
        QRectF rect = items.at(i).rect;
        for (qsizetype k = i; k < end; ++k) {
            table.append(items.at(k).index);
            rect = docxUnion(rect, items.at(k).rect);
        }
        // The table's index is the size of the list before the table is added, so this line has to
        // come before the append.
        merged.append({DocxItem::Table, int(tables->size()), rect});
        tables->append(table);
        i = end;
    }
    return merged;
}

// Blocks that stand side by side on one line, each row sorted from left to
// right: single-line blocks, and blocks of a few lines (a table's cells whose
// text wraps) by their first line. A block joins the first block's row when
// its first line's vertical centre is within 0.4 of the smaller height of the
// two first lines and it stands more than 1 point apart from every block of
// the row so far.
QList<QList<int>> docxRows(const QList<TextBlock>& blocks, QList<int>* rowOf)
{
    // Every block is tried once as the start of a row and gathers fitting blocks that come after
    // it. Blocks that find no partner keep -1 in rowOf and become paragraphs.
    QList<QList<int>> rows;
    rowOf->fill(-1, blocks.size());
    // A block already in a row can't join another, and a block of more than docxMostCellLines
    // lines is left to stand as a paragraph.
    const auto takes = [&blocks, rowOf](qsizetype index) {
        return rowOf->at(index) < 0 && blocks.at(index).lines <= docxMostCellLines;
    };
    for (qsizetype p = 0; p < blocks.size(); ++p) {
        if (!takes(p)) {
            continue;
        }
        const QRectF first = docxFirstLine(blocks.at(p));
        QList<int> candidates{int(p)};
        for (qsizetype r = p + 1; r < blocks.size(); ++r) {
            if (!takes(r)) {
                continue;
            }
            const QRectF next = docxFirstLine(blocks.at(r));
            if (std::abs(first.center().y() - next.center().y()) >
                0.4 * std::min(first.height(), next.height())) {
                continue;
            }
            // A block starting at 100 needs the one to its left to end before 99. Blocks that
            // touch or overlap are not cells side by side; the one that is refused can still start
            // a row of its own.
            const bool apart = std::all_of(candidates.cbegin(), candidates.cend(), [&](int c) {
                const QRectF other = blocks.at(c).bounds;
                return other.right() < next.left() - 1 || next.right() < other.left() - 1;
            });
            if (apart) {
                candidates.append(int(r));
            }
        }
        if (candidates.size() >= 2) {
            // The order from left to right is needed later: rowParagraph sets its tab stops in
            // this order, and the tables take the position in the row as the column.
            std::stable_sort(candidates.begin(), candidates.end(), [&blocks](int a, int b) {
                return blocks.at(a).bounds.left() < blocks.at(b).bounds.left();
            });
            for (int c : candidates) {
                (*rowOf)[c] = int(rows.size());
            }
            rows.append(candidates);
        }
    }
    return rows;
}

// Blocks and rows in page order (a row at the place of its first block), then
// each picture before the first text item whose top is at least its top less
// 1 point.
QList<DocxItem> docxItems(const QList<TextBlock>& blocks, const QList<int>& rowOf,
                          const QList<QList<int>>& rows, const QList<PlacedPicture>& pictures)
{
    QList<DocxItem> items;
    // Marks rows already placed, so that the further members of a row don't add it again.
    QList<bool> rowPlaced(rows.size(), false);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const int row = rowOf.at(i);
        if (row < 0) {
            items.append({DocxItem::Block, int(i), blocks.at(i).bounds.normalized()});
        } else if (!rowPlaced.at(row)) {
            rowPlaced[row] = true;
            // Starts from a normalized box, as docxUnion needs for its first argument, and grows
            // to cover all blocks of the row.
            QRectF rect = blocks.at(rows.at(row).first()).bounds.normalized();
            for (int member : rows.at(row)) {
                rect = docxUnion(rect, blocks.at(member).bounds);
            }
            items.append({DocxItem::Row, row, rect});
        }
    }
    for (qsizetype p = 0; p < pictures.size(); ++p) {
        const QRectF rect = pictures.at(p).rect.normalized();
        // Pictures already inserted are passed over, so two pictures that belong before the same
        // text item keep the order they have in the list. A picture below all text goes to the
        // end.
        const auto at = std::find_if(items.begin(), items.end(), [&rect](const DocxItem& item) {
            return item.kind != DocxItem::Picture && item.rect.top() >= rect.top() - 1;
        });
        items.insert(at, {DocxItem::Picture, int(p), rect});
    }
    return items;
}


// Where the cells of one table column stand along the line.
struct DocxColumn
{
    // The start values are the opposite extremes, so the first cell taken sets all four. Starts
    // from 100 to 120 with ends from 140 to 141 give spreads of 20 and 1; the column then counts
    // as one whose cells end together.
    double leftMost = std::numeric_limits<double>::max();
    double leftLast = std::numeric_limits<double>::lowest();
    double rightFirst = std::numeric_limits<double>::max();
    double rightMost = std::numeric_limits<double>::lowest();

    void take(const QRectF& cell)
    {
        leftMost = std::min(leftMost, cell.left());
        leftLast = std::max(leftLast, cell.left());
        rightFirst = std::min(rightFirst, cell.right());
        rightMost = std::max(rightMost, cell.right());
    }
    // Its cells end together (numbers set flush right) more closely than
    // they start together.
    bool endsTogether() const { return rightMost - rightFirst + 1 < leftLast - leftMost; }
};

// The table's column edges, from the first column's start to the last one's
// end: between two columns halfway from the one's last end to the other's
// first start; the last column ends 0.6 x size after its last end, room for
// text a little wider than on the page.
QList<double> docxColumnEdges(const QList<DocxColumn>& columns, double size)
{
    // Gives one edge more than there are columns. Column j lies between edges j and j + 1.
    QList<double> edges{columns.first().leftMost};
    for (qsizetype j = 1; j < columns.size(); ++j) {
        // A column that ends at 80 before one that starts at 100 gives an edge at 90. Cells of
        // different rows can overlap across columns: with a last end of 110 the middle would be
        // 105, so the edge is held at 100, where the next column starts. The added point keeps the
        // edges rising and no column without width.
        const double between = (columns.at(j - 1).rightMost + columns.at(j).leftMost) / 2;
        edges.append(std::max(std::min(between, columns.at(j).leftMost), edges.last() + 1));
    }
    edges.append(std::max(columns.last().rightMost + 0.6 * size, edges.last() + 1));
    return edges;
}

// A cell's paragraph properties: in a column whose cells end together, a cell
// that ends nearer the column's last end than it starts to the column's first
// start is set flush right, any other flush left (a heading over numbers);
// indented from its edge of the column to where it stood. A cell of several
// lines set flush left keeps room for its widest line and 0.6 x size more
// (wrap), so that its lines break about where they broke on the page.
QString docxCellProperties(const QRectF& cell, const DocxColumn& column, double start, double end, int before,
                           int lineTwips, double wrap)
{
    // In a column of numbers that ends at 200 and starts at 100, a heading from 100 to 150 is 50
    // away from the end and 0 from the start, so it stays flush left, while a number from 170 to
    // 200 is set flush right.
    const bool right = column.endsTogether() &&
                       std::abs(column.rightMost - cell.right()) <= std::abs(cell.left() - column.leftMost);
    // Indents from both sides would narrow the cell and could break its line. So a cell set flush
    // right has only a right indent, and a single line set flush left has the rest of the column
    // free.
    const int leftIndent = right ? 0 : std::max(0, twips(cell.left() - start));
    // For a cell of several lines that ends at 80 in a column that ends at 90, a wrap of 6 leaves
    // a right indent of 4 points, which is 80 twips.
    const int rightIndent = right    ? std::max(0, twips(end - cell.right()))
                            : wrap > 0 ? std::max(0, twips(end - cell.right() - wrap))
                                       : 0;
    return QStringLiteral("<w:pPr><w:spacing w:before=\"") + docxNumber(before) +
           QStringLiteral("\" w:after=\"0\" w:line=\"") + docxNumber(lineTwips) +
           QStringLiteral("\" w:lineRule=\"atLeast\"/><w:ind w:left=\"") + docxNumber(leftIndent) +
           QStringLiteral("\" w:right=\"") + docxNumber(rightIndent) + QStringLiteral("\"/><w:jc w:val=\"") +
           (right ? QStringLiteral("right") : QStringLiteral("left")) + QStringLiteral("\"/></w:pPr>");
}

// The top of a table row: its highest cell's.
double docxRowTop(const QList<JoinedBlock>& row)
{
    // Expects at least one cell. The rows of a table have two or more, since docxRows keeps no
    // shorter ones.
    double top = std::numeric_limits<double>::max();
    for (const JoinedBlock& cell : row) {
        top = std::min(top, cell.whole.bounds.normalized().top());
    }
    return top;
}

// The height of a table's last row: a line, or its tallest cell's lines with
// room below the last of them.
double docxLastRowHeight(const QList<JoinedBlock>& row, double pitch, double size)
{
    // Only cells of several lines are measured by their box; for single lines the pitch is enough.
    // With a pitch of 12, a cell 36 points high in a table of 10 point text gives 38.5.
    double tallest = 0;
    for (const JoinedBlock& cell : row) {
        if (cell.whole.lines > 1) {
            tallest = std::max(tallest, cell.whole.bounds.normalized().height() + 0.25 * size);
        }
    }
    return std::max(pitch, tallest);
}

} // namespace
} // namespace OfficeExport

DocxWriter::DocxWriter(bool keepDrawings) : keepDrawings(keepDrawings) {}

// The right indent in twips that leaves the block its own width and 0.6 x size to spare, so that
// its lines break about where they did. With 468 points available, no left indent, a width of 200
// and a size of 10, it is 9360 - 4120 = 5240. A block wider than the room gets 0.
int DocxWriter::rightIndent(const TextBlock& block, int indent, double available, double size)
{
    using namespace OfficeExport;
    const qint64 room =
        roundAway(available * 20) - indent - roundAway((block.bounds.width() + 0.6 * size) * 20);
    return int(std::clamp<qint64>(room, 0, INT_MAX));
}

// Works out font, size and colour once for both uses: the run's XML and the measuring of its
// height. resolveFont also gets the writer's replacedFonts, so a call can change the writer and
// not only the result.
DocxWriter::RunStyle DocxWriter::runStyle(const TextBlock& block)
{
    using namespace OfficeExport;
    RunStyle style;
    style.family = resolveFont(block.fontName, &style.bold, &style.italic, &replacedFonts);
    style.size = docxSize(block);
    style.halfPoints = halfPoints(style.size);
    const QString family = xmlEscape(style.family);
    // A block without a valid colour is written in black.
    const QString colour = colorHex(block.color.isValid() ? block.color : QColor(Qt::black));
    // The elements stand in the order the schema prescribes for w:rPr, so a new one has to go in
    // at its own place. The family is named for all four kinds of script, and w:sz counts half
    // points: 10.5 points are 21.
    style.properties =
        QStringLiteral("<w:rPr><w:rFonts w:ascii=\"") + family + QStringLiteral("\" w:hAnsi=\"") + family +
        QStringLiteral("\" w:cs=\"") + family + QStringLiteral("\" w:eastAsia=\"") + family +
        QStringLiteral("\"/>") + (style.bold ? QStringLiteral("<w:b/><w:bCs/>") : QString()) +
        (style.italic ? QStringLiteral("<w:i/><w:iCs/>") : QString()) + QStringLiteral("<w:color w:val=\"") +
        colour + QStringLiteral("\"/><w:sz w:val=\"") + docxNumber(style.halfPoints) +
        QStringLiteral("\"/><w:szCs w:val=\"") + docxNumber(style.halfPoints) + QStringLiteral("\"/>") +
        (block.rtl ? QStringLiteral("<w:rtl/>") : QString()) + QStringLiteral("</w:rPr>");
    return style;
}

QString DocxWriter::runProperties(const TextBlock& block, int* halfPoints)
{
    using namespace OfficeExport;
    const RunStyle style = runStyle(block);
    // halfPoints may be null when the caller needs only the XML.
    if (halfPoints) {
        *halfPoints = style.halfPoints;
    }
    return style.properties;
}

// Puts a picture file into the package and gives back its number, name and relationship id. The
// number goes up even when this fails, so no name or id is used twice. On false the callers write
// no paragraph, and the page goes on without the picture.
bool DocxWriter::storeMedia(const QByteArray& data, bool jpeg, int* number, QString* name, QString* id)
{
    using namespace OfficeExport;
    *number = ++mediaCount;
    *name =
        QStringLiteral("image%1.%2").arg(*number).arg(jpeg ? QStringLiteral("jpeg") : QStringLiteral("png"));
    *id = QStringLiteral("rIdImg%1").arg(*number);
    if (data.isEmpty() || !zip.add(QStringLiteral("word/media/") + *name, data, !jpeg)) {
        return false;
    }
    // Added only after the file is in the package, since a relationship to a missing part would
    // make the document faulty. The target is relative to the word folder.
    relationships += relationshipXml(*id, Ns::imageType, QStringLiteral("media/") + *name);
    return true;
}

// Makes the page picture a drawing anchored at the page's corner, as large as the page and behind
// the text. Its paragraph is exactly 20 twips high, so it takes only a point from the flowing
// text; addPage adds that point to y. Returns an empty text when the picture can't be stored.
QString DocxWriter::backgroundParagraph(const OfficeExport::Page& page)
{
    using namespace OfficeExport;
    const QSizeF size = usablePageSize(page.size);
    bool jpeg = false;
    const QByteArray data = encodePicture(page.background, &jpeg);
    int number = 0;
    QString name;
    QString id;
    if (!storeMedia(data, jpeg, &number, &name, &id)) {
        return {};
    }
    // pictures counts what the document shows and may be set back by addPage. The ids in the XML
    // use number instead, which never goes back.
    ++pictures;
    const QString extent = docxExtent(size.width(), size.height());
    return QStringLiteral(
               "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>"
               "</w:pPr><w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
               "simplePos=\"0\" relativeHeight=\"0\" behindDoc=\"1\" locked=\"1\" layoutInCell=\"1\" "
               "allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\">"
               "<wp:posOffset>0</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\">"
               "<wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent ") +
           extent +
           QStringLiteral(
               "/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/><wp:docPr id=\"") +
           docxNumber(number) + QStringLiteral("\" name=\"Page ") + docxNumber(number) +
           QStringLiteral("\"/><wp:cNvGraphicFramePr/>") + docxPictureXml(extent, number, name, id) +
           QStringLiteral("</wp:anchor></w:drawing></w:r></w:p>");
}

// Writes a picture as an inline drawing in a paragraph of its own. Indent and space come in twips,
// available in points.
QString DocxWriter::pictureParagraph(const OfficeExport::PlacedPicture& picture, int spaceBefore, int indent,
                                     double available)
{
    using namespace OfficeExport;
    // Anything but "jpg" is stored under a png name, so the data of other pictures has to be PNG.
    const bool jpeg = picture.suffix == QLatin1String("jpg");
    int number = 0;
    QString name;
    QString id;
    if (!storeMedia(picture.data, jpeg, &number, &name, &id)) {
        return {};
    }
    const QRectF rect = picture.rect.normalized();
    double width = rect.width();
    double height = rect.height();
    // What is left of the line after the indent, in points. A picture of 500 x 300 in a room of
    // 400 becomes 400 x 240. The height has to be worked out first, while width still holds the
    // old value.
    const double room = available - indent / 20.0;
    if (width > room && width > 0) {
        height = height * room / width;
        width = room;
    }
    ++pictures;
    // At least a point each way, so that a picture with a flat box still gets a valid size.
    const QString extent = docxExtent(std::max(1.0, width), std::max(1.0, height));
    return QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"") + docxNumber(spaceBefore) +
           QStringLiteral("\" w:after=\"0\"/><w:ind w:left=\"") + docxNumber(indent) +
           QStringLiteral(
               "\"/></w:pPr><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
               "<wp:extent ") +
           extent + QStringLiteral("/><wp:docPr id=\"") + docxNumber(number) +
           QStringLiteral("\" name=\"Picture ") + docxNumber(number) + QStringLiteral("\"/>") +
           docxPictureXml(extent, number, name, id) + QStringLiteral("</wp:inline></w:drawing></w:r></w:p>");
}

// Writes the pieces of a joined block one after another, each in its own style. inLine is for text
// that has to stay on one line, as in rows and in table cells of a single line: line feeds become
// blanks there.
QString DocxWriter::pieceRuns(const OfficeExport::JoinedBlock& block, bool inLine)
{
    using namespace OfficeExport;
    QString runs;
    for (qsizetype k = 0; k < block.pieces.size(); ++k) {
        // A copy, because the text is changed below and the caller's block must stay as it is.
        TextBlock piece = block.pieces.at(k);
        if (inLine) {
            piece.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        // The blank between two pieces takes the style of the text before it.
        if (block.blankBefore.value(k + 1)) {
            piece.text.append(QLatin1Char(' '));
        }
        runs += docxRuns(piece, runStyle(piece).properties);
    }
    return runs;
}

// Writes the list mark, a tab and then the rest of the item. Needs at least two pieces, which
// blockParagraph has checked before it calls this.
QString DocxWriter::listItemRuns(const OfficeExport::JoinedBlock& item)
{
    using namespace OfficeExport;
    JoinedBlock text = item;
    TextBlock mark = text.pieces.takeFirst();
    mark.text = mark.text.trimmed();
    // Removed together with the mark, so that flag k still belongs to piece k. The flag now in
    // front is the blank after the mark; pieceRuns never reads the first flag, so that blank falls
    // away and the tab takes its place.
    text.blankBefore.removeFirst();
    const QString properties = runStyle(mark).properties;
    // The tab goes inside the mark's own run, so it takes the style of the mark.
    return docxRuns(mark, properties).replace(QLatin1String("</w:t></w:r>"), QLatin1String("</w:t><w:tab/></w:r>")) +
           pieceRuns(text, false);
}

// Writes a block as one flowing paragraph and, through height, estimates how high Word will make
// it. addPage needs the estimate to place what follows and to notice when the page overflows.
QString DocxWriter::blockParagraph(const OfficeExport::JoinedBlock& joined, int spaceBefore, int indent,
                                   double available, double* height)
{
    using namespace OfficeExport;
    const TextBlock& block = joined.whole;
    const RunStyle style = runStyle(block);
    // Written with the rule "atLeast", so a line may grow beyond this pitch when the font needs
    // more.
    const int lineTwips = twips(docxPitch(block, style.size));
    const int right = rightIndent(block, indent, available, style.size);
    if (height) {
        // The width left between both indents, in points, which is the room Word has to break the
        // lines in.
        const double textWidth = available - (indent + double(right)) / 20.0;
        const int counted =
            countLines(cleanText(block.text), style.family, style.size, style.bold, style.italic, textWidth);
        // The larger of the lines on the page and the lines counted with the font now in use. A
        // replaced font that runs wider raises the estimate; a narrower one never lowers it.
        const int lines = std::max(block.lines, counted);
        *height = std::max(lineHeight(style.family, style.size, style.bold, style.italic), lineTwips / 20.0) *
                  lines;
    }
    ++paragraphs;
    // A list item: its mark, then a tab to where its text starts, which is
    // also where its further lines start.
    const bool listItem = !block.rtl && joined.pieces.size() >= 2 && isListMark(joined.pieces.first());
    // A mark at 72 and its text at 90 give a hanging indent of 18 points, which is 360 twips. When
    // the text doesn't start to the right of the mark this is 0, and the block is written as an
    // ordinary paragraph.
    const int hanging =
        listItem ? std::max(0, twips(joined.pieces.at(1).bounds.left() - joined.pieces.first().bounds.left())) : 0;
    // w:hanging pulls the first line back from w:left, so the hanging part is added here to bring
    // the mark back to indent. In a right-to-left paragraph Word counts w:left from the right
    // side, so the two indents change places.
    const int first = block.rtl ? right : indent + hanging;
    const int second = block.rtl ? indent : right;
    return QStringLiteral("<w:p><w:pPr>") + (block.rtl ? QStringLiteral("<w:bidi/>") : QString()) +
           QStringLiteral("<w:spacing w:before=\"") + docxNumber(spaceBefore) +
           QStringLiteral("\" w:after=\"0\" w:line=\"") + docxNumber(lineTwips) +
           QStringLiteral("\" w:lineRule=\"atLeast\"/><w:ind w:left=\"") + docxNumber(first) +
           QStringLiteral("\" w:right=\"") + docxNumber(second) +
           (hanging > 0 ? QStringLiteral("\" w:hanging=\"") + docxNumber(hanging) : QString()) +
           QStringLiteral("\"/><w:jc w:val=\"") + docxAlignment(block) + QStringLiteral("\"/></w:pPr>") +
           (hanging > 0 ? listItemRuns(joined) : pieceRuns(joined, false)) + QStringLiteral("</w:p>");
}

// Writes blocks that stand side by side as one paragraph, with a tab stop for each block after the
// first. It expects them sorted from left to right, as docxRows leaves them.
QString DocxWriter::rowParagraph(const QList<OfficeExport::JoinedBlock>& row, int spaceBefore, int indent,
                                 double left, double contentRight, double* height)
{
    using namespace OfficeExport;
    QString tabs;
    QString runs;
    double largestSize = 0;
    double largestLine = 0;
    QList<double> widths;
    for (qsizetype j = 0; j < row.size(); ++j) {
        const TextBlock& block = row.at(j).whole;
        const RunStyle style = runStyle(block);
        const QRectF bounds = block.bounds.normalized();
        if (j > 0) {
            // The last block gets a right tab when it ends within 4 points of the content's right
            // edge, so that it still ends there if the font runs wider. With an edge at 540, a
            // block ending at 537 counts, one ending at 535 doesn't.
            const bool rightTab = j == row.size() - 1 && bounds.right() >= contentRight - 4;
            const double edge = rightTab ? bounds.right() : bounds.left();
            // Tab stops are measured from the left margin, not from the indent. A stop at or
            // before the indent would not be used, so each lies at least a point beyond it.
            const int position = std::max(twips(edge - left), indent + 20);
            tabs += QStringLiteral("<w:tab w:val=\"") +
                    (rightTab ? QStringLiteral("right") : QStringLiteral("left")) +
                    QStringLiteral("\" w:pos=\"") + docxNumber(position) + QStringLiteral("\"/>");
            runs += QStringLiteral("<w:r>") + style.properties + QStringLiteral("<w:tab/></w:r>");
        }
        // Line feeds are replaced as pieceRuns does for this row, so that the measured text
        // matches the written one.
        const QString text = cleanText(block.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        runs += pieceRuns(row.at(j), true);
        largestSize = std::max(largestSize, style.size);
        largestLine = std::max(largestLine, lineHeight(style.family, style.size, style.bold, style.italic));
        // The division by 10 has to fit the scale at which layoutFont makes the font; the widths
        // are compared with distances in points below.
        widths.append(QFontMetricsF(layoutFont(style.family, style.size, style.bold, style.italic))
                          .horizontalAdvance(text) /
                      10.0);
    }
    const int lineTwips = twips(largestSize * 1.17);
    const double pitch = std::max(lineTwips / 20.0, largestLine);
    int overruns = 0;
    for (qsizetype j = 0; j + 1 < row.size(); ++j) {
        // A text that reaches the start of the next block, less 2 points, runs past that block's
        // tab stop. The tab then jumps further and the line is likely to wrap.
        if (widths.at(j) > row.at(j + 1).whole.bounds.left() - row.at(j).whole.bounds.left() - 2) {
            ++overruns;
        }
    }
    // One overrun or several, the row is taken as two lines high.
    if (height) {
        *height = overruns == 0 ? pitch : 2 * pitch;
    }
    // Every block of the row counts, although they share one w:p.
    paragraphs += int(row.size());
    return QStringLiteral("<w:p><w:pPr><w:tabs>") + tabs + QStringLiteral("</w:tabs><w:spacing w:before=\"") +
           docxNumber(spaceBefore) + QStringLiteral("\" w:after=\"0\" w:line=\"") + docxNumber(lineTwips) +
           QStringLiteral("\" w:lineRule=\"atLeast\"/><w:ind w:left=\"") + docxNumber(indent) +
           QStringLiteral("\" w:right=\"0\"/><w:jc w:val=\"left\"/></w:pPr>") + runs +
           QStringLiteral("</w:p>");
}

// Writes aligned rows as a table without borders, with the cells where they stood on the page. It
// goes over all cells twice: first to find the extent of each column and the largest text, then to
// write them, because the column edges depend on every row.
QString DocxWriter::tableXml(const QList<QList<OfficeExport::JoinedBlock>>& table, int spaceBefore, double left,
                            double* height)
{
    using namespace OfficeExport;
    const qsizetype columns = table.first().size();
    QList<DocxColumn> extents(columns);
    double largestSize = 0;
    double largestLine = 0;
    for (const QList<JoinedBlock>& row : table) {
        for (qsizetype j = 0; j < columns; ++j) {
            extents[j].take(row.at(j).whole.bounds.normalized());
            // Size and line height are taken over the whole table, so all rows share one pitch.
            const RunStyle style = runStyle(row.at(j).whole);
            largestSize = std::max(largestSize, style.size);
            largestLine = std::max(largestLine, lineHeight(style.family, style.size, style.bold, style.italic));
        }
    }
    const QList<double> edges = docxColumnEdges(extents, largestSize);
    const int lineTwips = twips(largestSize * 1.17);
    const double pitch = std::max(lineTwips / 20.0, largestLine);

    QString grid;
    QList<int> widths;
    for (qsizetype j = 0; j < columns; ++j) {
        // A column is at least 20 twips wide, a point. The same widths go into the grid and into
        // each cell, which has to agree with it.
        widths.append(std::max(20, twips(edges.at(j + 1) - edges.at(j))));
        grid += QStringLiteral("<w:gridCol w:w=\"") + docxNumber(widths.last()) + QStringLiteral("\"/>");
    }
    QString rows;
    for (qsizetype r = 0; r < table.size(); ++r) {
        const double top = docxRowTop(table.at(r));
        // A table has no space before it in Word. The space goes into every cell of the first row
        // instead, and that row is made higher by the same amount.
        const int before = r == 0 ? spaceBefore : 0;
        // A row reaches from its own top to the top of the next, so each row starts where it did
        // on the page. With 240 twips of space before and rows 15 points apart, the first row is
        // 240 + 300 = 540 twips high and the second, if not the last, 300.
        const double rowHeight = r + 1 < table.size() ? docxRowTop(table.at(r + 1)) - top
                                                      : docxLastRowHeight(table.last(), pitch, largestSize);
        rows += QStringLiteral("<w:tr><w:trPr><w:trHeight w:val=\"") +
                docxNumber(before + std::max(twips(rowHeight), lineTwips)) +
                QStringLiteral("\" w:hRule=\"atLeast\"/></w:trPr>");
        for (qsizetype j = 0; j < columns; ++j) {
            const JoinedBlock& cell = table.at(r).at(j);
            const bool wraps = cell.whole.lines > 1;
            // The spare width that docxCellProperties leaves beside the widest line. 0 marks a
            // cell of one line, which gets no right indent for wrapping.
            const double wrap = wraps ? 0.6 * docxSize(cell.whole) : 0;
            rows += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"") + docxNumber(widths.at(j)) +
                    QStringLiteral("\" w:type=\"dxa\"/></w:tcPr><w:p>") +
                    docxCellProperties(cell.whole.bounds.normalized(), extents.at(j), edges.at(j), edges.at(j + 1),
                                       before, lineTwips, wrap) +
                    pieceRuns(cell, !wraps) + QStringLiteral("</w:p></w:tc>");
            ++paragraphs;
        }
        rows += QStringLiteral("</w:tr>");
    }
    // From the top of the first row to the end of the last, and a point for the paragraph after
    // the table. The space before is not included, since addPage counts it through the item's top.
    if (height) {
        *height = docxRowTop(table.last()) - docxRowTop(table.first()) +
                  docxLastRowHeight(table.last(), pitch, largestSize) + 1;
    }
    // The distance from the left margin to the first column, held at 0 so that the table doesn't
    // start in the margin.
    const int indent = std::max(0, twips(edges.first() - left));
    static const QString noBorders = QStringLiteral(
        "<w:tblBorders><w:top w:val=\"nil\"/><w:left w:val=\"nil\"/><w:bottom w:val=\"nil\"/>"
        "<w:right w:val=\"nil\"/><w:insideH w:val=\"nil\"/><w:insideV w:val=\"nil\"/></w:tblBorders>");
    // Word's default cell margins would push the text away from the edges worked out above. For
    // the same reason the layout is fixed, so that Word doesn't resize the columns to their text.
    static const QString noMargins = QStringLiteral(
        "<w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"0\" w:type=\"dxa\"/>"
        "<w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"0\" w:type=\"dxa\"/></w:tblCellMar>");
    // A paragraph of a point after the table keeps it apart from a table that
    // follows and gives the section's properties a paragraph to stand in.
    return QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"") +
           docxNumber(std::accumulate(widths.cbegin(), widths.cend(), 0)) +
           QStringLiteral("\" w:type=\"dxa\"/><w:tblInd w:w=\"") + docxNumber(indent) +
           QStringLiteral("\" w:type=\"dxa\"/>") + noBorders + QStringLiteral("<w:tblLayout w:type=\"fixed\"/>") +
           noMargins + QStringLiteral("</w:tblPr><w:tblGrid>") + grid + QStringLiteral("</w:tblGrid>") + rows +
           QStringLiteral("</w:tbl><w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                          "w:lineRule=\"exact\"/></w:pPr></w:p>");
}

// Writes each block as a frame at its place on the page, so nothing can push anything else down.
// addPage turns to it when the flowing version would not fit on the page.
QString DocxWriter::framedPage(const OfficeExport::Page& page)
{
    using namespace OfficeExport;
    QString content;
    if (!page.background.isNull() && !isBlankPicture(page.background)) {
        content += backgroundParagraph(page);
    }
    for (const TextBlock& block : page.blocks) {
        if (!docxHasText(block)) {
            continue;
        }
        const RunStyle style = runStyle(block);
        // Taken from the rounded half points, so the layout is worked out with the size that is
        // really written.
        const double size = style.halfPoints / 2.0;
        const QRectF bounds = block.bounds.normalized();
        const int lineTwips = twips(docxPitch(block, size));
        // Spare width against text that runs a little wider: 4 % of the width or 0.6 x size,
        // whichever is more. A block 200 wide with text of 10 points gets 8, not 6.
        const double pad = std::max(bounds.width() * 0.04, size * 0.6);
        // The spare width goes to the side away from the aligned edge: to the left for text set
        // flush right, half to each side for centred text. The text itself stays where it was.
        const double x = block.alignment == 2   ? bounds.left() - pad
                         : block.alignment == 1 ? bounds.left() - pad / 2
                                                : bounds.left();
        // Moves the frame by half the difference between the pitch and the line height on the
        // page. With a pitch of 14 and two lines in 24 points, that is (14 - 12) / 2 = 1 point up.
        // The max guards against a block with a line count of 0.
        const double y = bounds.top() - (lineTwips / 20.0 - bounds.height() / std::max(1, block.lines)) * 0.5;
        content +=
            QStringLiteral("<w:p><w:pPr><w:framePr w:w=\"") + docxNumber(twips(bounds.width() + pad)) +
            QStringLiteral("\" w:h=\"") + docxNumber(twips(std::max(1.0, bounds.height()))) +
            QStringLiteral("\" w:hRule=\"atLeast\" w:wrap=\"around\" w:hAnchor=\"page\" w:vAnchor=\"page\" "
                           "w:x=\"") +
            docxNumber(twips(std::max(0.0, x))) + QStringLiteral("\" w:y=\"") +
            docxNumber(twips(std::max(0.0, y))) + QStringLiteral("\"/>") +
            (block.rtl ? QStringLiteral("<w:bidi/>") : QString()) +
            QStringLiteral("<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"") + docxNumber(lineTwips) +
            QStringLiteral("\" w:lineRule=\"atLeast\"/><w:jc w:val=\"") + docxAlignment(block) +
            QStringLiteral("\"/></w:pPr>") + docxRuns(block, style.properties) + QStringLiteral("</w:p>");
        ++paragraphs;
    }
    // A paragraph outside any frame, a point high. Its properties come last on the page, so
    // addPage puts the section there and not into a framed paragraph.
    content += QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                              "w:lineRule=\"exact\"/></w:pPr></w:p>");
    return content;
}

// Adds a page as a section of its own. It measures the content, derives the margins, writes the
// items from top to bottom while y follows the height used so far, and falls back to framedPage
// when the result is too high. Page text goes into body at once, but the section's properties wait
// in pendingSection for the next page or for finish.
bool DocxWriter::addPage(const OfficeExport::Page& page)
{
    using namespace OfficeExport;
    // Kept so that the counts of the flowing version can be taken back if it is thrown away.
    const int paragraphsBefore = paragraphs;
    const int picturesBefore = pictures;
    const QSizeF size = usablePageSize(page.size);

    bool hasContent = false;
    QRectF content;
    bool scanned = false;
    for (const TextBlock& block : page.blocks) {
        // Render mode 3 in PDF is invisible text, as text recognition lays it over a scan. A
        // single such block makes the page count as scanned.
        scanned = scanned || block.renderMode == 3;
        if (docxHasText(block)) {
            content = hasContent ? docxUnion(content, block.bounds) : block.bounds.normalized();
            hasContent = true;
        }
    }
    // A word in another style splits a line into blocks: they are one
    // paragraph again, each in its style.
    const QList<JoinedBlock> joined = joinLineBlocks(page.blocks, page.runs);
    // Has the same order and length as joined. The layout works on these whole blocks, and its
    // indexes are then used to fetch the pieces from joined.
    QList<TextBlock> blocks;
    for (const JoinedBlock& paragraph : joined) {
        blocks.append(paragraph.whole);
    }

    // The page picture and the single pictures are alternatives: with the page picture behind the
    // text, none of the others is placed. On a scanned page it is not used, since the recognized
    // text would stand over its own image.
    const bool usePagePicture =
        keepDrawings && !scanned && !page.background.isNull() && !isBlankPicture(page.background);
    QList<PlacedPicture> placed;
    if (!usePagePicture) {
        const double pageArea = size.width() * size.height();
        for (const PlacedPicture& picture : page.pictures) {
            const QRectF rect = picture.rect.normalized();
            // On a page of 612 x 792 points, a picture of more than about 290,800 square points is
            // dropped. Smaller pictures on a scanned page are kept.
            if (scanned && rect.width() * rect.height() > 0.6 * pageArea) {
                continue; // the scan itself
            }
            placed.append(picture);
            content = hasContent ? docxUnion(content, rect) : rect;
            hasContent = true;
        }
    }

    // One inch on each side, for a page without any content to measure.
    double left = 72;
    double top = 72;
    double right = 72;
    double bottom = 72;
    if (hasContent) {
        // The margins follow the content with a point or two to spare, between 18 and 144 points.
        // Content starting at 50 gives a left margin of 49; content starting at 200 gives 144, and
        // the indents of the items make up the rest.
        left = std::clamp(content.left() - 1, 18.0, 144.0);
        top = std::clamp(content.top() - 2, 18.0, 144.0);
        right = std::clamp(size.width() - content.right() - 1, 18.0, 144.0);
        // Only half of the free space below the content becomes margin, so that text which grows a
        // little in Word still fits. Content ending at 700 on a page of 792 leaves a margin of 46.
        bottom = std::clamp((size.height() - content.bottom()) * 0.5, 12.0, 72.0);
    }

    QList<int> rowOf;
    const QList<QList<int>> rows = docxRows(blocks, &rowOf);
    QList<QList<int>> tables;
    // docxItems puts rows and pictures into page order first; docxTableItems needs that order to
    // find rows that follow each other directly.
    const QList<DocxItem> items = docxTableItems(docxItems(blocks, rowOf, rows, placed), blocks, rows, &tables);

    QString text = usePagePicture ? backgroundParagraph(page) : QString();
    // The page picture's paragraph is a point high.
    double y = text.isEmpty() ? top : top + 1;
    const double available = std::max(72.0, size.width() - left - right);
    // Leaves every item at least 720 twips, half an inch, of width. available is at least 72
    // points, or 1440 twips, so this limit is never below 0 and the clamp below has a valid range.
    const qint64 largestIndent = roundAway(available * 20) - 720;
    for (const DocxItem& item : items) {
        const double gap = item.rect.top() - y;
        // An item that starts above y, because earlier ones came out higher than on the page, gets
        // no space and slides down. Later gaps are measured from y too, so they shrink until the
        // layout has caught up. 31680 twips, 22 inches, is the most Word takes as spacing.
        const int spaceBefore = gap > 0 ? int(std::min<qint64>(roundAway(gap * 20), 31680)) : 0;
        const int indent =
            int(std::clamp<qint64>(roundAway((item.rect.left() - left) * 20), 0, largestIndent));
        // Stays the height on the page for pictures; the other kinds replace it with their
        // estimate.
        double height = item.rect.height();
        switch (item.kind) {
        case DocxItem::Picture:
            text += pictureParagraph(placed.at(item.index), spaceBefore, indent, available);
            break;
        case DocxItem::Block:
            text += blockParagraph(joined.at(item.index), spaceBefore, indent, available, &height);
            break;
        case DocxItem::Row: {
            QList<JoinedBlock> row;
            for (int member : rows.at(item.index)) {
                row.append(joined.at(member));
            }
            // The row needs the right edge of the whole page's content to decide whether its last
            // block gets a right tab.
            text += rowParagraph(row, spaceBefore, indent, left, content.right(), &height);
            break;
        }
        case DocxItem::Table: {
            QList<QList<JoinedBlock>> table;
            for (int row : tables.at(item.index)) {
                QList<JoinedBlock>& cells = table.emplace_back();
                for (int member : rows.at(row)) {
                    cells.append(joined.at(member));
                }
            }
            text += tableXml(table, spaceBefore, left, &height);
            break;
        }
        }
        // With y at 100, an item at 120 that is 30 high moves y to 150. Had y been at 130 already,
        // the item would start there and end at 160.
        y = std::max(item.rect.top(), y) + height;
    }
    // A page without content still needs a paragraph, with a w:pPr into which its section can be
    // put.
    if (text.isEmpty()) {
        text = QStringLiteral("<w:p><w:pPr></w:pPr></w:p>");
    }

    // The flowing version ends more than a point below the bottom margin and would spill onto
    // another page, so the page is written again as frames. Pages with pictures only are left as
    // they are. mediaCount is not set back, because the pictures of the first try are in the
    // package already and their names are taken.
    if (y > size.height() - bottom + 1 && !page.blocks.isEmpty()) {
        paragraphs = paragraphsBefore;
        pictures = picturesBefore;
        text = framedPage(page);
        ++exactPages;
    }

    // Each section starts on a new page and carries the size and margins of its own page, so pages
    // of different sizes can follow each other. Header, footer and gutter are 0 and take nothing
    // from the text.
    const QString section =
        QStringLiteral("<w:sectPr><w:type w:val=\"nextPage\"/><w:pgSz w:w=\"") +
        docxNumber(twips(size.width())) + QStringLiteral("\" w:h=\"") + docxNumber(twips(size.height())) +
        QStringLiteral("\"") +
        (size.width() > size.height() ? QStringLiteral(" w:orient=\"landscape\"") : QString()) +
        QStringLiteral("/><w:pgMar w:top=\"") + docxNumber(twips(top)) + QStringLiteral("\" w:right=\"") +
        docxNumber(twips(right)) + QStringLiteral("\" w:bottom=\"") + docxNumber(twips(bottom)) +
        QStringLiteral("\" w:left=\"") + docxNumber(twips(left)) +
        QStringLiteral("\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>");

    // Word expects the properties of a section in the last paragraph of that section. So those of
    // the page before are put in now, in front of the last closing w:pPr in body. This has to
    // happen before the new text is appended, or they would end up in the wrong page.
    if (!pendingSection.isEmpty()) {
        const qsizetype at = body.lastIndexOf(QLatin1String("</w:pPr>"));
        if (at >= 0) {
            body.insert(at, pendingSection);
        } else {
            body += QStringLiteral("<w:p><w:pPr>") + pendingSection + QStringLiteral("</w:pPr></w:p>");
        }
    }
    body += text;
    pendingSection = section;
    ++pages;
    return true;
}

// Closes the document and writes the remaining parts. Call it after the last addPage, since only
// here does the last page's section get into the text.
bool DocxWriter::finish()
{
    using namespace OfficeExport;
    // The last section stands directly in w:body, not in a paragraph. The namespaces are filled in
    // before body is appended, so a "%1" in the text of a page is left alone.
    const QString document =
        xmlDeclaration() +
        QStringLiteral(
            "<w:document xmlns:w=\"%1\" xmlns:r=\"%2\" xmlns:wp=\"%3\" xmlns:a=\"%4\" xmlns:pic=\"%5\">")
            .arg(QLatin1String(Ns::wordMain), QLatin1String(Ns::relationships),
                 QLatin1String(Ns::wordDrawing), QLatin1String(Ns::drawingMain),
                 QLatin1String(Ns::drawingPicture)) +
        QStringLiteral("<w:body>") + body + pendingSection + QStringLiteral("</w:body></w:document>");
    // The styles take "rId1"; pictures have ids that start with "rIdImg", so the two can't clash.
    const QByteArray documentRels = relationshipsPart(
        relationshipXml(QStringLiteral("rId1"), Ns::stylesType, QStringLiteral("styles.xml")) +
        relationships);
    // The defaults add no space after a paragraph and use single line spacing, so text that
    // doesn't name its own spacing doesn't upset the layout worked out page by page. A w:sz of 22
    // is 11 points.
    const QString styles =
        xmlDeclaration() + QStringLiteral("<w:styles xmlns:w=\"%1\">").arg(QLatin1String(Ns::wordMain)) +
        QStringLiteral("<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" "
                       "w:hAnsi=\"Calibri\" w:cs=\"Arial\" "
                       "w:eastAsia=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang "
                       "w:val=\"en-US\"/></w:rPr>"
                       "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
                       "w:lineRule=\"auto\"/>"
                       "</w:pPr></w:pPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
                       "w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style></w:styles>");
    const QString contentTypes = contentTypesXml(QStringLiteral(
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"));

    const QList<PackagePart> parts = {
        {QStringLiteral("word/document.xml"), document.toUtf8()},
        {QStringLiteral("word/styles.xml"), styles.toUtf8()},
        {QStringLiteral("word/_rels/document.xml.rels"), documentRels},
    };
    return finishPackage(contentTypes, QStringLiteral("word/document.xml"), parts);
}
