// Appearance-stream text of new annotations: vector paths and placed text.
#include "annotations/AnnotAppearance.h"

#include "PdfEngine.h"
#include "annotations/AnnotFormat.h"
#include "syntax/PdfNumber.h"

#include <QPainterPath>
#include <QRegularExpression>

namespace {

// Only the points are converted. That is enough for curves too as long as viewToPage is affine,
// because a Bézier curve's image is then the curve through its converted control points.
QString appearancePoint(const std::function<QPointF(const QPointF&)>& viewToPage, const QPointF& view)
{
    const QPointF page = viewToPage(view);
    return PdfNumber::string(page.x(), 2) + QLatin1Char(' ') + PdfNumber::string(page.y(), 2);
}

// The elements of path as content-stream operators. A curve takes its two
// control points from the two elements after it; an incomplete curve, and
// curve data met on its own, write nothing.
QString appearanceElements(const std::function<QPointF(const QPointF&)>& viewToPage, const QPainterPath& path)
{
    QString out;
    const int count = path.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            out += appearancePoint(viewToPage, element) + QLatin1String(" m\n");
            break;
        case QPainterPath::LineToElement:
            out += appearancePoint(viewToPage, element) + QLatin1String(" l\n");
            break;
        case QPainterPath::CurveToElement:
            // Needs both data elements to exist. In a path of four elements with a curve at index
            // 1, 1 + 2 < 4 holds and elements 1 to 3 form one operator.
            if (i + 2 < count) {
                out += appearancePoint(viewToPage, element) + QLatin1Char(' ') +
                       appearancePoint(viewToPage, path.elementAt(i + 1)) + QLatin1Char(' ') +
                       appearancePoint(viewToPage, path.elementAt(i + 2)) + QLatin1String(" c\n");
                // Skips the two data elements just used; the loop's own increment then reaches the
                // next element, from 1 to 3 to 4 in that example.
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return out;
}

// Chooses by which colours are valid, then by fill rule; the starred forms are even-odd, which is
// also QPainterPath's default. The rule has no effect on a stroke alone. With neither colour, n
// still ends the path without painting, so it is not left open before Q.
QString appearancePaintOperator(const AnnotSpec::Path& path)
{
    const bool evenOdd = path.path.fillRule() == Qt::OddEvenFill;
    if (path.fill.isValid() && path.stroke.isValid()) {
        return evenOdd ? QStringLiteral("B*\n") : QStringLiteral("B\n");
    }
    if (path.fill.isValid()) {
        return evenOdd ? QStringLiteral("f*\n") : QStringLiteral("f\n");
    }
    return path.stroke.isValid() ? QStringLiteral("S\n") : QStringLiteral("n\n");
}

} // namespace

QRectF AnnotAppearance::annotSpecBounds(const AnnotSpec& spec)
{
    QRectF rect = spec.rect;
    for (const QRectF& quad : spec.quads) {
        rect |= quad;
    }
    const double border = spec.borderWidth;
    for (const QPolygonF& stroke : spec.inkStrokes) {
        // The margin is the full width, twice what a centred line with round caps needs. It also
        // gives a dot an area: a single point at (10, 10) with border 2 becomes a 4 by 4 rectangle
        // from (8, 8).
        rect |= stroke.boundingRect().adjusted(-border, -border, border, border);
    }
    for (const AnnotSpec::Path& path : spec.paths) {
        const double w = path.width;
        rect |= path.path.boundingRect().adjusted(-w, -w, w, w);
    }
    return rect;
}

QString AnnotAppearance::pathsAppearance(FPDF_PAGE page, const QList<AnnotSpec::Path>& paths)
{
    // The page handle is captured by value and used only during this call, so the page must stay
    // open until it returns; the resulting text does not refer to it.
    return AnnotAppearance::pathsAppearance(
        [page](const QPointF& view) { return PdfEngine::viewToPage(page, view); }, paths);
}

QString AnnotAppearance::pathsAppearance(const std::function<QPointF(const QPointF&)>& viewToPage,
                                         const QList<AnnotSpec::Path>& paths)
{
    QString out;
    for (const AnnotSpec::Path& path : paths) {
        // Each path gets its own q and Q, so a colour or width set for one cannot carry over to
        // the next, which may set neither.
        out += QLatin1String("q 1 J 1 j\n");
        if (path.stroke.isValid()) {
            out += QStringLiteral("%1 %2 %3 RG %4 w\n")
                       .arg(PdfNumber::string(double(path.stroke.redF()), 4, PdfNumber::Zeros::Kept),
                            PdfNumber::string(double(path.stroke.greenF()), 4, PdfNumber::Zeros::Kept),
                            PdfNumber::string(double(path.stroke.blueF()), 4, PdfNumber::Zeros::Kept),
                            PdfNumber::string(path.width, 2));
        }
        if (path.fill.isValid()) {
            out += QStringLiteral("%1 %2 %3 rg\n")
                       .arg(PdfNumber::string(double(path.fill.redF()), 4, PdfNumber::Zeros::Kept),
                            PdfNumber::string(double(path.fill.greenF()), 4, PdfNumber::Zeros::Kept),
                            PdfNumber::string(double(path.fill.blueF()), 4, PdfNumber::Zeros::Kept));
        }
        // Colours and width have to be written before this point, since a content stream allows no
        // such operators between building a path and painting it.
        out += appearanceElements(viewToPage, path.path);
        out += appearancePaintOperator(path);
        out += QLatin1String("Q\n");
    }
    return out;
}

// Works for an affine viewToPage and an affine matrix, which three points determine fully.
// Example: if viewToPage is (x, 800 - y) and matrix moves by (10, 20), a0 is (0, 800) and b0 is
// (10, 780), and the result moves page points by (10, -20): down on the page, as in the view.
QTransform AnnotAppearance::appearancePlacement(const std::function<QPointF(const QPointF&)>& viewToPage,
                                                const QTransform& matrix)
{
    // Three view points and their images: T1 takes (u, v) to the page-space
    // image of the view point (100u, 100v), T2 to that of the point moved by
    // the matrix; T1 undone and T2 applied is the matrix in page space.
    const QPointF refs[3] = {QPointF(0, 0), QPointF(100, 0), QPointF(0, 100)};
    const QPointF a0 = viewToPage(refs[0]);
    const QPointF a1 = viewToPage(refs[1]);
    const QPointF a2 = viewToPage(refs[2]);
    const QPointF b0 = viewToPage(matrix.map(refs[0]));
    const QPointF b1 = viewToPage(matrix.map(refs[1]));
    const QPointF b2 = viewToPage(matrix.map(refs[2]));
    const QTransform t1(a1.x() - a0.x(), a1.y() - a0.y(), a2.x() - a0.x(), a2.y() - a0.y(), a0.x(), a0.y());
    const QTransform t2(b1.x() - b0.x(), b1.y() - b0.y(), b2.x() - b0.x(), b2.y() - b0.y(), b0.x(), b0.y());
    // Qt applies the left factor first, so the order cannot be swapped. The inverse exists only if
    // viewToPage keeps the three reference points off a common line.
    return t1.inverted() * t2;
}

QString AnnotAppearance::placedAppearance(const QString& appearance, const QTransform& placement)
{
    const auto n = [](double value) { return PdfNumber::string(value, 4, PdfNumber::Zeros::Kept); };
    // Qt and PDF both multiply row vectors, so the six values go out in Qt's order without
    // transposing. The appearance is appended after arg() has run, so percent signs in it are
    // never taken for placeholders. The newline before Q keeps it apart from the last token, or
    // from a comment that ends the text.
    return QStringLiteral("q %1 %2 %3 %4 %5 %6 cm\n")
               .arg(n(placement.m11()), n(placement.m12()), n(placement.m21()), n(placement.m22()),
                    n(placement.dx()), n(placement.dy())) +
           appearance + QLatin1String("\nQ\n");
}

bool AnnotAppearance::appearanceUsesNamedResource(const QString& appearance)
{
    // Looks for a name directly followed by its operator, as in "/GS0 gs" or "/Im1 Do". The
    // closing \b stops a longer word from counting, so "/A gsx" does not match. Being static, the
    // pattern is built once and shared by later calls.
    static const QRegularExpression named(
        QStringLiteral("/[^\\s/\\[\\]<>()]+\\s+(gs|Do|Tf|sh|cs|CS|scn|SCN)\\b"));
    return named.match(appearance).hasMatch();
}
