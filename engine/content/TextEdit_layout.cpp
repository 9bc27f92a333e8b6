// TextEdit: laying out and writing the new lines, the overlap test and the read-back.
#include "TextEdit.h"

#include "ArabicText.h"
#include "program/AppData.h"

#include <QRectF>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString layoutLog = QStringLiteral("edit.log");
// Differences named in the log line of a failed read-back.
constexpr int layoutLoggedDifferences = 4;

// A text object's box in page space, normalised and shrunk by a point on
// every side; null when it has none or nothing is left of it.
QRectF layoutInnerBox(FPDF_PAGEOBJECT object)
{
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    if (!object || !FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) {
        return {};
    }
    // The inset keeps text that merely touches its neighbour from counting as an overlap. A box no
    // more than two points wide or high vanishes: 10 to 11.5 becomes 11 to 10.5, which is invalid
    // and comes back as null.
    const QRectF box = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized().adjusted(1, 1, -1, -1);
    return box.isValid() ? box : QRectF();
}

// The line as the read-back compares it: base letters, compatibility forms
// folded, control and format characters gone, white space collapsed; for
// right-to-left text without any spaces.
QString layoutComparable(const QString& text, bool rtl)
{
    QString folded = unshapeArabic(text).normalized(QString::NormalizationForm_KC);
    removeControlAndFormat(folded);
    folded = folded.simplified();
    if (rtl) {
        // simplified() has already turned every run of white space into one ASCII space, so
        // removing that one character is enough.
        folded.remove(QLatin1Char(' '));
    }
    return folded;
}

// "j: got vs want" for the first differing positions, both as four
// lower-case hex digits (0000 past an end).
QString layoutDifferences(const QString& got, const QString& want)
{
    QStringList entries;
    const qsizetype length = std::max(got.size(), want.size());
    // Positions count UTF-16 units. For got "ab" and want "abc" the entry is "2: 0000 vs 0063".
    for (qsizetype j = 0; j < length && entries.size() < layoutLoggedDifferences; ++j) {
        const ushort a = j < got.size() ? got.at(j).unicode() : 0;
        const ushort b = j < want.size() ? want.at(j).unicode() : 0;
        if (a != b) {
            entries.append(QStringLiteral("%1: %2 vs %3")
                               .arg(j)
                               .arg(a, 4, 16, QLatin1Char('0'))
                               .arg(b, 4, 16, QLatin1Char('0')));
        }
    }
    return entries.join(QStringLiteral("; "));
}

} // namespace

// Wraps the changed parts, writes one text object for each resulting line, moves the kept lines
// below down if the paragraph grew, then removes the old objects, regenerates the page content and
// reads the new lines back. The page is edited in place and no step is undone here, so Failed can
// come back with the page already changed.
TextEdit::Status TextEdit::layOutAndWrite()
{
    const TextParagraph& p = paragraph();
    const RunGeometry& r = reference();
    // Length of the matrix's x axis: a width in text units times sx is a distance along the
    // baseline on the page. The wrap width is divided by it for the same reason.
    const double sx = std::hypot(double(r.matrix.a), double(r.matrix.b));
    const int oldLines = int(p.lines.size());

    // Taken over all old lines, kept ones included, so that new lines align with the whole
    // paragraph.
    double least = std::numeric_limits<double>::max();
    double greatest = std::numeric_limits<double>::lowest();
    for (const TextLine& line : p.lines) {
        least = std::min(least, line.start);
        greatest = std::max(greatest, line.end);
    }

    // The old lines of the parts laid out again: [firstLine, endLine).
    const int parts = int(p.text.count(QLatin1Char('\n'))) + 1;
    int firstLine = 0;
    while (firstLine < oldLines && p.partOfLine.at(firstLine) < m_keptBefore) {
        ++firstLine;
    }
    int endLine = firstLine;
    while (endLine < oldLines && p.partOfLine.at(endLine) < parts - m_keptAfter) {
        ++endLine;
    }
    QStringList lines;
    const double wrap = paragraphWrapWidth(m_page.get(), m_runs, p) / sx;
    for (const QString& part : m_changedParts) {
        lines.append(splitLines(m_textFont, part, r.rawSize, wrap));
    }
    // Baselines fall from line to line, so first minus last is positive: 700, 686, 672 give a
    // pitch of 14. A single line has no distance to measure and takes 1.2 font sizes.
    const double pitch =
        oldLines > 1 ? (p.lines.first().baseline - p.lines.last().baseline) / (oldLines - 1) : r.size * 1.2;
    const int replaced = endLine - firstLine;
    // Lines past the replaced ones go below the last of them (or below the
    // kept line before them), a pitch apart.
    const double below = replaced > 0  ? p.lines.at(endLine - 1).baseline
                         : firstLine > 0 ? p.lines.at(firstLine - 1).baseline
                                         : p.lines.first().baseline + pitch;
    for (int i = 0; i < lines.size(); ++i) {
        const TextLine* old = i < replaced ? &p.lines.at(firstLine + i) : nullptr;
        // With two lines replaced, the last at 686, and a pitch of 14, the third new line (i = 2)
        // lands at 672.
        const double y = old ? old->baseline : below - (i - replaced + 1) * pitch;
        if (!writeLine(lines.at(i), y, old, least, greatest)) {
            return Status::Failed;
        }
    }
    const int grown = int(lines.size()) - replaced;
    // When the text gets shorter, grown is negative and the kept lines stay where they are.
    if (grown > 0 && !moveLinesDown(endLine, grown * pitch)) {
        return Status::Failed;
    }
    if (grown > 0) {
        // Both checks read the objects' present bounds, so they have to follow the move. They skip
        // the first replaced new lines, which sit on baselines the paragraph already used.
        m_report.overlap = runsIntoOtherText(replaced);
        m_report.offPage = passesPageEdge(replaced);
    }
    // PDFium writes object changes into the page's content stream only on
    // FPDFPage_GenerateContent, so it follows the last removal.
    if (!removeOldObjects(firstLine, endLine) || !FPDFPage_GenerateContent(m_page.get())) {
        return Status::Failed;
    }
    return readsBackAsTyped(lines) ? Status::Done : Status::Failed;
}

// y, least and greatest are distances along the reference run's normal and direction, not page
// coordinates; for upright text the two coincide.
bool TextEdit::writeLine(const QString& line, double y, const TextLine* old, double least, double greatest)
{
    const TextParagraph& p = paragraph();
    const RunGeometry& r = reference();
    const double sx = std::hypot(double(r.matrix.a), double(r.matrix.b));

    // The object draws its characters in the order given, so the line goes in, and is measured, in
    // visual order.
    const QString visual = visualOrder(line, m_rtl);
    const double width = textWidth(m_textFont, visual, r.rawSize);
    double x = least;
    // A line that replaces an old one keeps that line's own start, which preserves an indent;
    // added lines begin at least.
    if (old && p.alignment == 0) {
        x = old->start;
    } else if (p.alignment == 2) {
        x = greatest - width * sx;
    } else if (p.alignment == 1) {
        x = (greatest + least) / 2 - width * sx / 2;
    }

    FPDF_PAGEOBJECT object = FPDFPageObj_CreateTextObj(m_doc, m_textFont, float(r.rawSize));
    if (!object) {
        return false;
    }
    FS_MATRIX matrix = r.matrix;
    // Turns the distances along direction and normal back into a page point, the reverse of the
    // projection in modelReadRun.
    matrix.e = float(r.normalX * y + r.dirX * x);
    matrix.f = float(r.normalY * y + r.dirY * x);
    if (r.renderMode == FPDF_TEXTRENDERMODE_INVISIBLE && old) {
        // Recognised text keeps covering the words of the scan under it.
        const double span = old->end - old->start;
        // Only a and b change, so the text is stretched along the baseline and keeps its height: a
        // span of 200 over a width of 160 gives a scale of 1.25. The test also prevents a division
        // by zero.
        if (width > 0 && span > 0) {
            matrix.a = float(span * r.dirX / width);
            matrix.b = float(span * r.dirY / width);
            matrix.e = float(r.dirX * old->start + r.normalX * y);
            matrix.f = float(r.dirY * old->start + r.normalY * y);
        }
    }
    const QColor color = r.fillColor.isValid() ? r.fillColor : QColor(Qt::black);
    // Insertion comes last because it hands the object to the page; until then a failure is
    // cleaned up by destroying it.
    if (!FPDFText_SetText(object, reinterpret_cast<FPDF_WIDESTRING>(visual.utf16())) ||
        !FPDFPageObj_SetMatrix(object, &matrix) ||
        !FPDFPageObj_SetFillColor(object, unsigned(color.red()), unsigned(color.green()), unsigned(color.blue()),
                                  unsigned(color.alpha())) ||
        !FPDFTextObj_SetTextRenderMode(object, r.renderMode) || !FPDFPage_InsertObject(m_page.get(), object)) {
        FPDFPageObj_Destroy(object);
        return false;
    }
    // Appended in line order, since readsBackAsTyped finds the object of line i at index i.
    m_newObjects.append(object);
    return true;
}

bool TextEdit::moveLinesDown(int first, double distance)
{
    const TextParagraph& p = paragraph();
    const RunGeometry& r = reference();
    for (qsizetype k = first; k < p.lines.size(); ++k) {
        for (int run : p.lines.at(k).runs) {
            FPDF_PAGEOBJECT object = m_runs.at(run).object;
            if (!object) {
                return false;
            }
            // The normal points up from the baseline, so the shift is negative: upright text moved
            // by 28 gets (0, -28).
            FPDFPageObj_Transform(object, 1, 0, 0, 1, -r.normalX * distance, -r.normalY * distance);
            m_movedObjects.append(object);
        }
    }
    return true;
}

// added is the number of leading new objects to leave out, not the number of lines gained. Text
// touching other text there is nothing the growth caused.
bool TextEdit::runsIntoOtherText(int added) const
{
    const QList<int>& own = paragraph().runs;
    const QSet<int> ownRuns(own.cbegin(), own.cend());
    QList<QRectF> others;
    for (int k = 0; k < m_runs.size(); ++k) {
        const RunGeometry& run = m_runs.at(k);
        // The paragraph's own runs are left out because the moved lines are among them and would
        // collide with themselves.
        if (ownRuns.contains(k) || run.text.trimmed().isEmpty() || run.renderMode == FPDF_TEXTRENDERMODE_INVISIBLE) {
            continue;
        }
        const QRectF box = layoutInnerBox(run.object);
        if (!box.isNull()) {
            others.append(box);
        }
    }
    const QList<FPDF_PAGEOBJECT> placed = m_newObjects.mid(added) + m_movedObjects;
    return std::any_of(placed.cbegin(), placed.cend(), [&](FPDF_PAGEOBJECT object) {
        const QRectF box = layoutInnerBox(object);
        return !box.isNull() &&
               std::any_of(others.cbegin(), others.cend(), [&](const QRectF& other) { return other.intersects(box); });
    });
}

// A box that is partly outside counts as past the edge. Without a crop or media box there is no
// edge to test, and the answer is false.
bool TextEdit::passesPageEdge(int added) const
{
    QRectF page;
    if (!pageBox(m_page.get(), &page)) {
        return false;
    }
    page = page.normalized();
    const QList<FPDF_PAGEOBJECT> placed = m_newObjects.mid(added) + m_movedObjects;
    return std::any_of(placed.cbegin(), placed.cend(), [&](FPDF_PAGEOBJECT object) {
        const QRectF box = layoutInnerBox(object);
        return !box.isNull() && !page.contains(box);
    });
}

bool TextEdit::removeOldObjects(int firstLine, int endLine)
{
    const TextParagraph& p = paragraph();
    for (int line = firstLine; line < endLine; ++line) {
        for (int k : p.lines.at(line).runs) {
            FPDF_PAGEOBJECT object = m_runs.at(k).object;
            if (!FPDFPage_RemoveObject(m_page.get(), object)) {
                return false;
            }
            // Removing an object from the page passes its ownership to the caller, so it is
            // destroyed here. The run's pointer is cleared because m_runs outlives the object.
            FPDFPageObj_Destroy(object);
            m_runs[k].object = nullptr;
        }
    }
    return true;
}

// Reads every new line back through a fresh text page; the first line that
// does not read as typed is logged with its first differences.
bool TextEdit::readsBackAsTyped(const QStringList& lines)
{
    PdfiumTextPage textPage(FPDFText_LoadPage(m_page.get()));
    if (!textPage && !lines.isEmpty()) {
        return false;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString got = layoutComparable(textObjectText(m_newObjects.at(i), textPage.get()), m_rtl);
        const QString want = layoutComparable(lines.at(i), m_rtl);
        // The text may come back in typed or in drawn order; either one counts as a match.
        if (got == want || got == layoutComparable(visualOrder(lines.at(i), m_rtl), m_rtl)) {
            continue;
        }
        AppData::appendLog(layoutLog, QStringLiteral("read back differs: [%1] vs [%2] (%3)")
                                          .arg(got, want, layoutDifferences(got, want)));
        return false;
    }
    return true;
}
