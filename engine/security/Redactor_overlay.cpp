// Redactor: the fill and overlay text drawn over each applied mark, and a page's joined content.
#include "security/Redactor.h"

#include "qpdf/QpdfTools.h"
#include "security/RedactorFonts.h"
#include "syntax/PdfNumber.h"

#include <QRegularExpression>

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>

namespace {

// Repeated overlay text over one box stops after this many placements: a box
// read from a document may be of any size.
constexpr int overlayMaxPlacements = 10000;

// The patterns that pick the text colour and size out of a mark's /DA string.
struct OverlayExpressions
{
    QRegularExpression rgb{QStringLiteral("([\\d.]+)\\s+([\\d.]+)\\s+([\\d.]+)\\s+rg")};
    // The space or end after g keeps a longer operator that merely begins with g from matching.
    QRegularExpression gray{QStringLiteral("([\\d.]+)\\s+g(\\s|$)")};
    QRegularExpression size{QStringLiteral("([\\d.]+)\\s+Tf")};
};

const OverlayExpressions& overlayExpressions()
{
    // Compiled on the first call and shared afterwards, so that applying many marks doesn't
    // compile them again.
    static const OverlayExpressions expressions;
    return expressions;
}

// How a mark asks its area to look.
struct OverlayStyle
{
    QColor fill = Qt::black;
    QString text;
    bool repeat = false;
    int alignment = 1;
    QColor textColor = Qt::white;
    // 0 means that overlayText picks a size to fit the box.
    double fontSize = 0;
};

// Reads the annotation itself rather than a Mark, since it needs keys that readMarks leaves out. A
// missing or unusable key leaves its default.
OverlayStyle overlayStyle(QPDFObjectHandle annot)
{
    using namespace Redactor;
    OverlayStyle style;
    style.fill = colorFromArray(annot.getKey("/IC"), Qt::black);
    style.text = QpdfTools::textValue(annot.getKey("/OverlayText"));
    QPDFObjectHandle repeat = annot.getKey("/Repeat");
    style.repeat = repeat.isBool() && repeat.getBoolValue();
    const double q = std::trunc(numberOr(annot.getKey("/Q"), 1));
    // 0 is left and 2 is right; everything else, a missing /Q included, is centred.
    style.alignment = q == 0 ? 0 : (q == 2 ? 2 : 1);
    const QString da = QpdfTools::textValue(annot.getKey("/DA"));
    const OverlayExpressions& re = overlayExpressions();
    const QRegularExpressionMatch rgb = re.rgb.match(da);
    // RGB is tried before gray, and a string with neither leaves the text white.
    if (rgb.hasMatch()) {
        style.textColor =
            QColor::fromRgbF(rgb.captured(1).toFloat(), rgb.captured(2).toFloat(), rgb.captured(3).toFloat());
    } else if (const QRegularExpressionMatch gray = re.gray.match(da); gray.hasMatch()) {
        const float g = gray.captured(1).toFloat();
        style.textColor = QColor::fromRgbF(g, g, g);
    }
    const QRegularExpressionMatch size = re.size.match(da);
    if (size.hasMatch() && size.captured(1).toDouble() > 0) {
        style.fontSize = size.captured(1).toDouble();
    }
    return style;
}

// The text's width in Helvetica, in units of the font size.
double overlayEm(const QString& text)
{
    const double* widths = Redactor::helveticaWidths();
    double sum = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The range check also guards the index, as the table starts at the space character.
        // Characters outside it count as 556 thousandths.
        sum += u >= 32 && u <= 126 ? widths[u - 32] : 556;
    }
    return sum / 1000;
}

// Tm sets the position outright instead of moving on from the last one, so placements don't add
// up.
std::string overlayPlace(double x, double y, const std::string& literal)
{
    return "1 0 0 1 " + PdfNumber::text(x, 4).toStdString() + " " + PdfNumber::text(y, 4).toStdString() +
           " Tm " + literal + " Tj\n";
}

// Expects a box with positive sides, which overlayContent sees to. The text is clipped to the box,
// so whatever doesn't fit is cut off.
std::string overlayText(const OverlayStyle& style, const QRectF& box, const std::string& fontName)
{
    using namespace Redactor;
    const double em = overlayEm(style.text);
    double size = style.fontSize;
    if (size <= 0) {
        // Fits the text to the width less one unit a side, but to no more than three quarters of
        // the height. With em 2 and a box of 102 by 20 that is the smaller of 50 and 15, so 15.
        size = em > 0 ? std::min((box.width() - 2) / em, 0.75 * box.height()) : 0.75 * box.height();
    }
    size = std::clamp(size, 1.0, 72.0);
    // Taken after the clamp, so that alignment and column steps match the size really drawn.
    const double width = em * size;
    const std::string literal = pdfLiteral(style.text);
    // The clip has to be set before BT, as a path can't be built inside a text object. The slash
    // is written here, so the first character of fontName is dropped.
    std::string out =
        "/QuorvaleRedaction BMC q " + PdfNumber::text(box.x(), 4).toStdString() + " " +
        PdfNumber::text(box.y(), 4).toStdString() + " " + PdfNumber::text(box.width(), 4).toStdString() +
        " " + PdfNumber::text(box.height(), 4).toStdString() + " re W n BT /" + fontName.substr(1) + " " +
        PdfNumber::text(size, 4).toStdString() + " Tf " + colorOperator(style.textColor, "rg") + "\n";
    if (style.repeat && width > 0) {
        int placed = 0;
        // Lines climb from the lower edge: at size 10 the baselines lie 2, 13.5 and 25 above it.
        // Both loops test the limit, so reaching it in a row ends the whole fill.
        for (double line = box.y() + 0.2 * size; box.bottom() > line && placed < overlayMaxPlacements;
             line += 1.15 * size) {
            for (double column = box.x() + 1; box.right() > column && placed < overlayMaxPlacements;
                 column += width + 0.4 * size) {
                out += overlayPlace(column, line, literal);
                ++placed;
            }
        }
    } else {
        // For a box from x 100 to 300 and text 50 wide, left starts at 101, right at 249 and
        // centre at 175.
        const double column = style.alignment == 0   ? box.x() + 1
                              : style.alignment == 2 ? box.right() - width - 1
                                                     : box.x() + (box.width() - width) / 2;
        out += overlayPlace(column, box.y() + (box.height() - 0.72 * size) / 2, literal);
    }
    return out + "ET Q EMC\n";
}

} // namespace

namespace Redactor {

// The fill goes first so that the text lies on top of it, and the outer q and Q keep the colours
// from leaking into content that follows.
std::string overlayContent(QPDFObjectHandle annot, const QList<QRectF>& boxes, const std::string& fontName)
{
    const OverlayStyle style = overlayStyle(annot);
    std::string out = "q\n";
    for (const QRectF& box : boxes) {
        // Written as a negated comparison so that a NaN side is skipped too.
        if (!(box.width() > 0) || !(box.height() > 0)) {
            continue;
        }
        if (style.fill.isValid()) {
            out += colorOperator(style.fill, "rg") + " " + PdfNumber::text(box.x(), 4).toStdString() + " " +
                   PdfNumber::text(box.y(), 4).toStdString() + " " +
                   PdfNumber::text(box.width(), 4).toStdString() + " " +
                   PdfNumber::text(box.height(), 4).toStdString() + " re f\n";
        }
        if (!style.text.isEmpty()) {
            out += overlayText(style, box, fontName);
        }
    }
    return out + "Q\n";
}

// Writes one byte per character, up to code 255. Control characters and anything higher become a
// question mark, and parentheses and backslashes are escaped so that they can't end or alter the
// string: a(b becomes (a\(b).
std::string pdfLiteral(const QString& text)
{
    std::string out = "(";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 32 || u >= 256) {
            out += '?';
            continue;
        }
        if (u == '(' || u == ')' || u == '\\') {
            out += '\\';
        }
        out += char(u);
    }
    return out + ")";
}

std::string pageContent(QPDFPageObjectHelper page)
{
    // A page without /Contents is simply empty, so there is nothing to pipe.
    if (page.getObjectHandle().getKey("/Contents").isNull()) {
        return {};
    }
    std::string content;
    // Pl_String takes the streams one after the other, each finished on its own.
    Pl_String pipe("content", nullptr, content);
    page.pipeContents(&pipe);
    return content;
}

} // namespace Redactor
