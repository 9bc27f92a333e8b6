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

TextEdit::Status TextEdit::layOutAndWrite()
{
    const TextParagraph& p = paragraph();
    const RunGeometry& r = reference();
    const double sx = std::hypot(double(r.matrix.a), double(r.matrix.b));
    const int oldLines = int(p.lines.size());

    double least = std::numeric_limits<double>::max();
    double greatest = std::numeric_limits<double>::lowest();
    for (const TextLine& line : p.lines) {
        least = std::min(least, line.start);
        greatest = std::max(greatest, line.end);
    }

    QStringList lines;
    if (!m_shaped.trimmed().isEmpty()) {
        lines = splitLines(m_textFont, m_shaped, r.rawSize, paragraphWrapWidth(m_page.get(), m_runs, p) / sx);
    }
    const double pitch =
        oldLines > 1 ? (p.lines.first().baseline - p.lines.last().baseline) / (oldLines - 1) : r.size * 1.2;
    for (int i = 0; i < lines.size(); ++i) {
        if (!writeLine(i, lines.at(i), pitch, least, greatest)) {
            return Status::Failed;
        }
    }
    if (lines.size() > oldLines) {
        m_report.overlap = addedLinesOverlap(oldLines);
    }
    if (!removeOldObjects() || !FPDFPage_GenerateContent(m_page.get())) {
        return Status::Failed;
    }
    return readsBackAsTyped(lines) ? Status::Done : Status::Failed;
}

// Writes new line i as a text object in the reference run's place, size,
// colour and render mode; false (the object destroyed) when PDFium refuses a step.
bool TextEdit::writeLine(int i, const QString& line, double pitch, double least, double greatest)
{
    const TextParagraph& p = paragraph();
    const RunGeometry& r = reference();
    const bool oldLine = i < p.lines.size();
    const double sx = std::hypot(double(r.matrix.a), double(r.matrix.b));

    const QString visual = visualOrder(line, m_rtl);
    const double width = textWidth(m_textFont, visual, r.rawSize);
    double x = least;
    if (oldLine && p.alignment == 0) {
        x = p.lines.at(i).start;
    } else if (p.alignment == 2) {
        x = greatest - width * sx;
    } else if (p.alignment == 1) {
        x = (greatest + least) / 2 - width * sx / 2;
    }
    const double y = oldLine ? p.lines.at(i).baseline : p.lines.first().baseline - i * pitch;

    FPDF_PAGEOBJECT object = FPDFPageObj_CreateTextObj(m_doc, m_textFont, float(r.rawSize));
    if (!object) {
        return false;
    }
    FS_MATRIX matrix = r.matrix;
    matrix.e = float(r.normalX * y + r.dirX * x);
    matrix.f = float(r.normalY * y + r.dirY * x);
    if (r.renderMode == FPDF_TEXTRENDERMODE_INVISIBLE && oldLine) {
        // Recognised text keeps covering the words of the scan under it.
        const double span = p.lines.at(i).end - p.lines.at(i).start;
        if (width > 0 && span > 0) {
            const double start = p.lines.at(i).start;
            matrix.a = float(span * r.dirX / width);
            matrix.b = float(span * r.dirY / width);
            matrix.e = float(r.dirX * start + r.normalX * y);
            matrix.f = float(r.dirY * start + r.normalY * y);
        }
    }
    const QColor color = r.fillColor.isValid() ? r.fillColor : QColor(Qt::black);
    if (!FPDFText_SetText(object, reinterpret_cast<FPDF_WIDESTRING>(visual.utf16())) ||
        !FPDFPageObj_SetMatrix(object, &matrix) ||
        !FPDFPageObj_SetFillColor(object, unsigned(color.red()), unsigned(color.green()), unsigned(color.blue()),
                                  unsigned(color.alpha())) ||
        !FPDFTextObj_SetTextRenderMode(object, r.renderMode) || !FPDFPage_InsertObject(m_page.get(), object)) {
        FPDFPageObj_Destroy(object);
        return false;
    }
    m_newObjects.append(object);
    return true;
}

// Whether a line added below the old ones runs into visible text that is not
// the paragraph's own.
bool TextEdit::addedLinesOverlap(int oldLines) const
{
    const QList<int>& own = paragraph().runs;
    const QSet<int> ownRuns(own.cbegin(), own.cend());
    QList<QRectF> others;
    for (int k = 0; k < m_runs.size(); ++k) {
        const RunGeometry& run = m_runs.at(k);
        if (ownRuns.contains(k) || run.text.trimmed().isEmpty() || run.renderMode == FPDF_TEXTRENDERMODE_INVISIBLE) {
            continue;
        }
        const QRectF box = layoutInnerBox(run.object);
        if (!box.isNull()) {
            others.append(box);
        }
    }
    for (qsizetype i = oldLines; i < m_newObjects.size(); ++i) {
        const QRectF added = layoutInnerBox(m_newObjects.at(i));
        if (added.isNull()) {
            continue;
        }
        if (std::any_of(others.cbegin(), others.cend(), [&](const QRectF& box) { return box.intersects(added); })) {
            return true;
        }
    }
    return false;
}

bool TextEdit::removeOldObjects()
{
    for (int k : paragraph().runs) {
        FPDF_PAGEOBJECT object = m_runs.at(k).object;
        if (!FPDFPage_RemoveObject(m_page.get(), object)) {
            return false;
        }
        FPDFPageObj_Destroy(object);
        m_runs[k].object = nullptr;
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
        if (got == want || got == layoutComparable(visualOrder(lines.at(i), m_rtl), m_rtl)) {
            continue;
        }
        AppData::appendLog(layoutLog, QStringLiteral("read back differs: [%1] vs [%2] (%3)")
                                          .arg(got, want, layoutDifferences(got, want)));
        return false;
    }
    return true;
}
