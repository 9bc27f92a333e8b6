// Marks: Fill & Sign typed text, symbols and signature pictures.
#include "Marks.h"

#include "MarkParts.h"
#include "annotations/AnnotInfo.h"

#include <algorithm>
#include <array>

namespace {

constexpr double fillMaxSignatureWidth = 260;

const QString fillSubject = QStringLiteral("Fill & Sign");

// The head of every Fill & Sign mark: the default style with the caller's
// author, in opaque black.
AnnotSpec fillHead(int subtype, int page, const QString& author)
{
    MarkStyle style;
    style.author = author;
    AnnotSpec spec = MarkParts::head(subtype, page, style, fillSubject);
    // MarkStyle's default colour is a red, which head has just copied; black has to replace it
    // after that call.
    spec.color = MarkParts::black();
    return spec;
}

// The symbol's outline around (x, y) for size s.
QPainterPath fillSymbolShape(int symbol, const QPointF& at, double s)
{
    const double d = s / 2;
    // Offsets are fractions of half the size, with y pointing down: for s = 12, d is 6 and
    // p(-0.85, 0) lies 5.1 points left of at.
    const auto p = [&at, d](double fx, double fy) { return at + QPointF(fx * d, fy * d); };
    QPainterPath shape;
    switch (symbol) {
    case 1:
        shape.moveTo(p(-0.75, -0.75));
        shape.lineTo(p(0.75, 0.75));
        shape.moveTo(p(0.75, -0.75));
        shape.lineTo(p(-0.75, 0.75));
        break;
    case 2:
        shape.addEllipse(at, 0.35 * d, 0.35 * d);
        break;
    case 3:
        shape.addEllipse(at, 0.9 * d, 0.9 * d);
        break;
    case 4:
        shape.moveTo(at - QPointF(1.5 * s, 0));
        shape.lineTo(at + QPointF(1.5 * s, 0));
        break;
    default:
        shape.moveTo(p(-0.85, 0));
        shape.lineTo(p(-0.25, 0.7));
        shape.lineTo(p(0.9, -0.75));
        break;
    }
    return shape;
}

} // namespace

AnnotSpec Marks::fillText(int page, const QPointF& topLeft, const QString& text, double fontSize,
                          const QString& author)
{
    AnnotSpec spec = fillHead(AnnotSubtype::FreeText, page, author);
    // The glyph outlines are filled and not stroked, so the default width of 2 that head copied is
    // cleared.
    spec.borderWidth = 0;
    QPainterPath outlines;
    const double height = layoutText(&outlines, text, topLeft, 0, fontSize, false);
    // An entry holds the path, its fill, its stroke and the stroke width; an invalid QColor means
    // that part is not painted.
    spec.paths = {{outlines, MarkParts::black(), QColor(), 0}};
    // At least one em wide, so that a narrow letter stays easy to pick.
    const double width = std::max(fontSize, outlines.boundingRect().right() - topLeft.x());
    // The height comes from the line layout and not from the ink, so an empty text at size 12
    // still gets a box 12 points wide and one line high, before the margins.
    spec.rect = QRectF(topLeft, QSizeF(width, height)).adjusted(-1, -1, 2, 1);
    spec.contents = text;
    spec.defaultAppearance = MarkParts::helveticaAppearance(fontSize);
    return spec;
}

AnnotSpec Marks::fillSymbol(int page, const QPointF& at, int symbol, double size, const QString& author)
{
    static const std::array<const char*, 5> names = {"Check mark", "Cross mark", "Dot", "Circle", "Line"};
    // A number out of range becomes 0 before it is used, so names.at cannot throw and the contents
    // name the same check mark that is drawn.
    const int kind = symbol >= 0 && symbol < int(names.size()) ? symbol : 0;
    AnnotSpec spec = fillHead(AnnotSubtype::Stamp, page, author);
    const QPainterPath shape = fillSymbolShape(kind, at, size);
    // The line grows with the symbol but never gets thinner than 1 point: size 18 gives 2, size 6
    // gives 1.
    const double w = std::max(size / 9, 1.0);
    const bool dot = kind == 2;
    spec.paths = {{shape, dot ? MarkParts::black() : QColor(), dot ? QColor() : MarkParts::black(), w}};
    // boundingRect measures the bare path, without its line width. The margin makes room for the
    // stroke and gives the flat line symbol a height: at w = 2 its rectangle is 0 + 3 + 3 = 6
    // points high.
    spec.rect = shape.boundingRect().adjusted(-(w + 1), -(w + 1), w + 1, w + 1);
    spec.borderWidth = w;
    spec.contents = QString::fromLatin1(names.at(size_t(kind)));
    return spec;
}

AnnotSpec Marks::signatureImage(int page, const QPointF& center, const QImage& picture, double height,
                                bool initials, const QString& author)
{
    AnnotSpec spec = fillHead(AnnotSubtype::Stamp, page, author);
    // Takes back the black that fillHead set, since the picture brings its own colours.
    spec.color = QColor();
    spec.borderWidth = 2;
    spec.image = picture;
    spec.contents = initials ? QStringLiteral("Initials") : QStringLiteral("Signature");
    QSizeF size(3 * height, height);
    if (!picture.isNull()) {
        size.setWidth(double(picture.width()) * height / std::max(picture.height(), 1));
    }
    // Both sides shrink by the same factor, so the proportions hold: a 600 x 100 picture at height
    // 100 is 600 wide and ends up 260 x 43.3. The final height can therefore be less than the
    // height asked for.
    if (size.width() > fillMaxSignatureWidth) {
        size *= fillMaxSignatureWidth / size.width();
    }
    QRectF rect(QPointF(0, 0), size);
    rect.moveCenter(center);
    spec.rect = rect;
    return spec;
}
