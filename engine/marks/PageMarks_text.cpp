// PageMarks: numbers, colours and text of marks; headers, footers and Bates numbers.
#include "marks/PageMarksDraw.h"

#include "content/FontLookup.h"
#include "marks/LineAdvances.h"
#include "syntax/PdfNumber.h"
#include "syntax/Windows1252.h"

#include <QDate>
#include <QLocale>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// The names a PDF reader always has a font for.
const QSet<QString>& textStandardFonts()
{
    // Built on the first call and shared afterwards; C++ makes this initialisation happen once
    // even with several threads.
    static const QSet<QString> names = {
        QStringLiteral("Helvetica"),
        QStringLiteral("Helvetica-Bold"),
        QStringLiteral("Helvetica-Oblique"),
        QStringLiteral("Helvetica-BoldOblique"),
        QStringLiteral("Times-Roman"),
        QStringLiteral("Times-Bold"),
        QStringLiteral("Times-Italic"),
        QStringLiteral("Times-BoldItalic"),
        QStringLiteral("Courier"),
        QStringLiteral("Courier-Bold"),
        QStringLiteral("Courier-Oblique"),
        QStringLiteral("Courier-BoldOblique"),
        QStringLiteral("Symbol"),
        QStringLiteral("ZapfDingbats"),
    };
    return names;
}

// The bytes as a PDF literal string: only the parentheses and the backslash are
// escaped, all other bytes go in as they are.
QByteArray textLiteral(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append('(');
    for (char c : bytes) {
        // An unescaped backslash would start an escape sequence and a lone parenthesis would end
        // the string in the wrong place: a(b becomes (a\(b).
        if (c == '(' || c == ')' || c == '\\') {
            out.append('\\');
        }
        out.append(c);
    }
    out.append(')');
    return out;
}

} // namespace

QByteArray PageMarks::colorOperator(const QColor& color, bool fill)
{
    // toRgb converts colours held in another model, such as HSV. fill then chooses between the
    // operators for filling and for stroking.
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(0, 0, 0);
    return PdfNumber::text(rgb.redF(), 4) + ' ' + PdfNumber::text(rgb.greenF(), 4) + ' ' +
           PdfNumber::text(rgb.blueF(), 4) + (fill ? QByteArrayLiteral(" rg\n") : QByteArrayLiteral(" RG\n"));
}

QString PageMarks::standardFont(const QString& baseFont)
{
    // The match is exact, letter case included, and any other name becomes Helvetica.
    return textStandardFonts().contains(baseFont) ? baseFont : QStringLiteral("Helvetica");
}

// Hyphens are dropped, so "Times-Bold" becomes "QVF_TimesBold". drawText writes this name into the
// content, so the page's font resources have to use the same one.
QByteArray PageMarks::fontResourceName(const QString& baseFont)
{
    QString name = baseFont;
    name.remove(QLatin1Char('-'));
    return QByteArrayLiteral("QVF_") + name.toLatin1();
}

QFont PageMarks::measuringFont(const QString& baseFont)
{
    // The standard fonts' families, as the installed fonts stand in for them.
    QString family = QStringLiteral("Arial");
    // Matching by prefix covers the bold and italic forms as well. Names that fit neither test,
    // Symbol included, are measured with Arial.
    if (baseFont.startsWith(QLatin1String("Times"))) {
        family = QStringLiteral("Times New Roman");
    } else if (baseFont.startsWith(QLatin1String("Courier"))) {
        family = QStringLiteral("Courier New");
    }
    QFont font;
    font.setFamily(installedFamilyFor(family));
    // At 1000 pixels an advance is in thousandths of the font size. textWidth and drawText divide
    // by the same 1000, so the three must change together.
    font.setPixelSize(1000);
    font.setWeight(baseFont.contains(QLatin1String("Bold")) ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    // No other font may supply missing characters while measuring; drawText lifts this for text it
    // draws as shapes.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// An advance of 5000 at size 12 is 60 wide.
double PageMarks::textWidth(const QString& line, const QString& baseFont, double size)
{
    return LineAdvances::advance(measuringFont(baseFont), line) / 1000.0 * size;
}

double PageMarks::textWidth(MarkCanvas& canvas, const QString& line, const QString& baseFont, double size)
{
    // Keeping widths is optional: a canvas without a store measures every line afresh.
    if (!canvas.measured) {
        return textWidth(line, baseFont, size);
    }
    const QFont font = measuringFont(baseFont);
    // Tried first because it needs no entry in the store; only lines it gives no answer for are
    // shaped whole below.
    if (const std::optional<double> byPairs = LineAdvances::fromPairs(font, line)) {
        return *byPairs / 1000.0 * size;
    }
    // Lines shaped whole are kept for the run's other pages.
    const QPair<QString, QString> key(baseFont, line);
    // The size is not part of the key, because what is kept is the advance at 1000 pixels, which
    // serves any size.
    auto found = canvas.measured->constFind(key);
    if (found == canvas.measured->constEnd()) {
        found = canvas.measured->insert(key, LineAdvances::advance(font, line));
    }
    return *found / 1000.0 * size;
}

QByteArray PageMarks::pathOperators(const QPainterPath& path)
{
    QByteArray ops;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            ops += PdfNumber::text(e.x, 4) + ' ' + PdfNumber::text(e.y, 4) + " m\n";
        } else if (e.isLineTo()) {
            ops += PdfNumber::text(e.x, 4) + ' ' + PdfNumber::text(e.y, 4) + " l\n";
        } else if (e.isCurveTo()) {
            // Qt stores a cubic curve as three elements, the first control point, the second and
            // the end. A curve cut short ends the loop instead of reading past the path.
            if (i + 2 >= count) {
                break;
            }
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            ops += PdfNumber::text(e.x, 4) + ' ' + PdfNumber::text(e.y, 4) + ' ' + PdfNumber::text(c2.x, 4) +
                   ' ' + PdfNumber::text(c2.y, 4) + ' ' + PdfNumber::text(end.x, 4) + ' ' +
                   PdfNumber::text(end.y, 4) + " c\n";
            // Skips the two elements just used; the loop's own step moves past the first.
            i += 2;
        }
    }
    return ops;
}

// x and y give the start of the baseline. Colour is not set here, so callers write a colour
// operator first.
void PageMarks::drawText(MarkCanvas& canvas, const QString& line, const QString& baseFont, double size,
                         double x, double y)
{
    if (line.isEmpty()) {
        return;
    }
    const QString font = standardFont(baseFont);
    QByteArray bytes;
    // A line that fits Windows-1252 entirely is written as real text; one character outside it
    // turns the whole line into shapes. The -1 in the matrix keeps letters upright, as y grows
    // downwards on this canvas.
    if (Windows1252::encode(line, bytes, Windows1252::Undefined::Refused)) {
        // Notes the font so that whoever finishes the page knows which font resources the
        // operators rely on.
        canvas.fonts.insert(font);
        canvas.ops += "BT /" + fontResourceName(font) + ' ' + PdfNumber::text(size, 4) + " Tf 1 0 0 -1 " +
                      PdfNumber::text(x, 4) + ' ' + PdfNumber::text(y, 4) + " Tm " + textLiteral(bytes) +
                      " Tj ET\n";
        return;
    }
    // Shapes, with fallback fonts allowed to supply what the family lacks.
    QFont shapes = measuringFont(font);
    shapes.setStyleStrategy(QFont::PreferDefault);
    QPainterPath path;
    path.addText(0, 0, shapes, line);
    const double scale = size / 1000.0;
    // Shrinks the 1000-pixel outlines to the size, a factor of 0.012 for size 12, and moves them
    // to the baseline. No flip is needed, since Qt's paths also have y growing downwards.
    path = QTransform(scale, 0, 0, scale, x, y).map(path);
    canvas.ops += pathOperators(path) + "f\n";
    // Records the lines that were drawn as shapes and so are not text in the page.
    canvas.missing.append(line);
}

// The replacements run one after another over the same text. The file name goes in last, so a name
// that itself contains "<<page>>" is shown as it is.
QString PageMarks::fillPlaceholders(const QString& text, int pageIndex, int pageCount, const Options& options,
                                    const QString& fileName)
{
    QString out = text;
    // Numbering starts at firstNumber: with 5 and ten pages, the first page shows 5 and
    // "<<pages>>" gives 14. The sums use 64 bits so that a first number near int's limit does not
    // overflow.
    out.replace(QLatin1String("<<page>>"), QString::number(qint64(options.firstNumber) + pageIndex));
    out.replace(QLatin1String("<<pages>>"), QString::number(qint64(options.firstNumber) + pageCount - 1));
    if (out.contains(QLatin1String("<<date>>"))) {
        out.replace(QLatin1String("<<date>>"), QLocale().toString(QDate::currentDate(), options.dateFormat));
    }
    out.replace(QLatin1String("<<file>>"), fileName);
    return out;
}

// Boxes 0 to 2 are the header's left, centre and right, 3 to 5 the footer's in the same order, so
// box % 3 is the column.
void PageMarks::drawBoxes(MarkCanvas& canvas, const std::array<QString, 6>& texts, const Options& options,
                          QSizeF page)
{
    const double size = options.size;
    for (int box = 0; box < 6; ++box) {
        const QString& text = texts.at(size_t(box));
        if (text.trimmed().isEmpty()) {
            continue;
        }
        const QStringList lines = text.split(QLatin1Char('\n'));
        const qsizetype n = lines.size();
        for (qsizetype j = 0; j < n; ++j) {
            const QString& line = lines.at(j);
            const double w = textWidth(canvas, line, options.font, size);
            const int column = box % 3;
            const double x = column == 0   ? options.marginLeft
                             : column == 1 ? (page.width() - w) / 2
                                           : page.width() - options.marginRight - w;
            // Headers grow downwards from the top margin, footers upwards, with the last line at
            // the bottom margin. With size 10, margin 20, height 800 and two footer lines, the
            // baselines are 765.8 and 777.8.
            const double y =
                box < 3 ? options.marginTop + 0.75 * size + double(j) * 1.2 * size
                        : page.height() - options.marginBottom - 0.22 * size - double(n - 1 - j) * 1.2 * size;
            drawText(canvas, line, options.font, size, x, y);
            // A hair's tolerance: a line laid exactly to an edge still fits.
            constexpr double edge = 1e-6;
            // Text reaching over an edge is still drawn and only flagged. The 0.75 above and 0.22
            // below the baseline are the shares used to place it, so a margin of 0 just fits.
            if (x < -edge || x + w > page.width() + edge || y - 0.75 * size < -edge ||
                y + 0.22 * size > page.height() + edge) {
                canvas.runsOff = true;
            }
        }
    }
}

void PageMarks::drawHeader(MarkCanvas& canvas, const Options& options, int pageIndex, int pageCount,
                           const QString& fileName, QSizeF page)
{
    // Set once before the boxes, as drawText writes no colour of its own.
    canvas.ops += colorOperator(options.color, true);
    std::array<QString, 6> texts;
    for (size_t k = 0; k < 3; ++k) {
        texts.at(k) = fillPlaceholders(options.headers.at(k), pageIndex, pageCount, options, fileName);
        // Footers go three places after the headers, the layout drawBoxes expects.
        texts.at(k + 3) = fillPlaceholders(options.footers.at(k), pageIndex, pageCount, options, fileName);
    }
    drawBoxes(canvas, texts, options, page);
}

void PageMarks::drawBates(MarkCanvas& canvas, const Options& options, qint64 number, QSizeF page)
{
    canvas.ops += colorOperator(options.color, true);
    std::array<QString, 6> texts;
    // The clamp keeps at() from throwing on a stored box number out of range: 9 becomes 5, the
    // bottom right. The other five texts stay empty and are skipped by drawBoxes.
    texts.at(size_t(std::clamp(options.batesBox, 0, 5))) = batesText(options, number);
    drawBoxes(canvas, texts, options, page);
}
