// Marks: sticky notes, carets, text boxes, callouts, text markup and file attachments.
#include "Marks.h"

#include "MarkParts.h"
#include "annotations/AnnotInfo.h"

#include <QPolygonF>

#include <algorithm>

namespace {

constexpr int textMarkNoteFlags = 4 | 8 | 16; // Print, NoZoom, NoRotate
// The text column is 8 narrower than the box, which leaves 4 on either side of it: 4 + 162 + 4 =
// 170. The two widths have to change together.
constexpr double textMarkCalloutTextWidth = 162;
constexpr double textMarkCalloutBoxWidth = 170;
constexpr double textMarkPageMargin = 2;

QPainterPath textMarkRectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The box kept on a page of the given size with a margin; a page too small
// for it puts it at the margin.
QRectF textMarkOnPage(QRectF box, const QSizeF& pageSize)
{
    // A page size without area gives no bounds to clamp to, so the box stays where it was put.
    if (pageSize.isEmpty()) {
        return box;
    }
    const double m = textMarkPageMargin;
    // std::clamp requires an upper bound that isn't below the lower one, hence the inner max. A
    // box 170 wide can start anywhere from 2 to 440 on a page 612 wide; on a page 100 wide both
    // bounds are 2.
    const double left = std::clamp(box.left(), m, std::max(pageSize.width() - box.width() - m, m));
    const double top = std::clamp(box.top(), m, std::max(pageSize.height() - box.height() - m, m));
    box.moveTopLeft(QPointF(left, top));
    return box;
}

// Where the leader leaves the box: the middle of the side facing the target,
// else the top or bottom edge's middle.
QPointF textMarkAnchor(const QRectF& box, const QPointF& target)
{
    if (target.x() < box.left()) {
        return QPointF(box.left(), box.center().y());
    }
    if (target.x() > box.right()) {
        return QPointF(box.right(), box.center().y());
    }
    // Reached when the target is level with neither side, so its x lies within the box's width. A
    // target above the box gets the top edge; one below it, or inside it, gets the bottom edge.
    return QPointF(box.center().x(), box.top() > target.y() ? box.top() : box.bottom());
}

} // namespace

AnnotSpec Marks::stickyNote(int page, const QPointF& at, const QString& text, const MarkStyle& style)
{
    AnnotSpec spec = MarkParts::head(AnnotSubtype::Text, page, style, QStringLiteral("Sticky Note"));
    spec.rect = QRectF(at, QSizeF(20, 20));
    spec.contents = text;
    spec.flags = textMarkNoteFlags;
    return spec;
}

AnnotSpec Marks::caret(int page, const QPointF& at, double lineHeight, const QString& text,
                       const MarkStyle& style)
{
    AnnotSpec spec = MarkParts::head(AnnotSubtype::Text, page, style, QStringLiteral("Inserted Text"));
    spec.ownType = QStringLiteral("Caret");
    // The size follows the line height but stays at 6 or more: a line height of 12 would give 5.4
    // and gets 6, one of 20 gives 9. At 9 the tip is at y - 4.95, the feet are at y + 4.05 and 7.2
    // to either side, and the notch between them is at y + 0.9.
    const double s = std::max(0.45 * lineHeight, 6.0);
    const double d = 0.8 * s;
    const double x = at.x();
    const double y = at.y();
    QPainterPath path;
    path.addPolygon(QPolygonF({QPointF(x - d, y + 0.45 * s), QPointF(x, y - 0.55 * s),
                               QPointF(x + d, y + 0.45 * s), QPointF(x, y + 0.1 * s)}));
    path.closeSubpath();
    spec.paths = {{path, style.color, QColor(), 0.5}};
    spec.rect = path.boundingRect().adjusted(-1, -1, 1, 1);
    spec.contents = text;
    return spec;
}

AnnotSpec Marks::textBox(int page, const QRectF& rect, const QString& text, const MarkStyle& style)
{
    AnnotSpec spec = MarkParts::head(AnnotSubtype::FreeText, page, style, QStringLiteral("Text Box"));
    // A box dragged up or to the left is the same box.
    QRectF box = rect.normalized();
    QPainterPath outlines;
    // The returned height decides whether the box has to grow: text 30 high needs a box of at
    // least 38. Growing moves only the bottom edge, so the outlines laid out from the top left
    // corner stay in place.
    const double height =
        layoutText(&outlines, text, box.topLeft() + QPointF(4, 4), box.width() - 8, style.fontSize, false);
    if (box.height() < height + 8) {
        box.setHeight(height + 8);
    }
    // An invalid colour means no border. The 0.5 minimum below applies to the line width alone and
    // doesn't bring back a border that a width of 0 turned off.
    const QColor border = style.width > 0 ? style.color : QColor();
    spec.paths = {{textMarkRectPath(box), style.fill, border, std::max(style.width, 0.5)},
                  {outlines, MarkParts::black(), QColor(), 0}};
    spec.rect = box.adjusted(-style.width, -style.width, style.width, style.width);
    spec.contents = text;
    spec.defaultAppearance = MarkParts::helveticaAppearance(style.fontSize);
    return spec;
}

AnnotSpec Marks::callout(int page, const QPointF& target, const QPointF& boxCorner, const QString& text,
                         const MarkStyle& style, const QSizeF& pageSize)
{
    AnnotSpec spec = MarkParts::head(AnnotSubtype::FreeText, page, style, QStringLiteral("Callout"));
    QPainterPath outlines;
    // Laid out at the origin first, because the box can't be placed before its height is known;
    // the outlines are moved into the box once its final position is settled.
    const double height =
        layoutText(&outlines, text, QPointF(0, 0), textMarkCalloutTextWidth, style.fontSize, false);
    // The box lies on the far side of its corner from the target.
    QRectF box(boxCorner, QSizeF(textMarkCalloutBoxWidth, height + 8));
    // With the corner at x 100 and the target at x 300, the box spans -70 to 100, and
    // textMarkOnPage then shifts it to 2 to 172.
    if (boxCorner.x() < target.x()) {
        box.moveRight(boxCorner.x());
    }
    if (boxCorner.y() < target.y()) {
        box.moveBottom(boxCorner.y());
    }
    box = textMarkOnPage(box, pageSize);
    outlines.translate(box.topLeft() + QPointF(4, 4));

    // Taken after the box was moved onto the page, so that the leader starts on the edge where the
    // box really ends up.
    const QPointF anchor = textMarkAnchor(box, target);
    QPainterPath leader(anchor);
    leader.lineTo(target);
    const double lineWidth = std::max(style.width, 0.5);
    // An unset fill becomes white here, whereas textBox passes it on as it is.
    const QColor boxFill = style.fill.isValid() ? style.fill : QColor(Qt::white);
    spec.paths = {{textMarkRectPath(box), boxFill, style.color, lineWidth},
                  {leader, QColor(), style.color, lineWidth},
                  {MarkParts::arrowHead(anchor, target, style.width), style.color, QColor(), 0},
                  {outlines, MarkParts::black(), QColor(), 0}};
    spec.contents = text;
    spec.defaultAppearance = MarkParts::helveticaAppearance(style.fontSize);
    return spec;
}

AnnotSpec Marks::textMarkup(int subtype, int page, const QList<QRectF>& quads, const MarkStyle& style,
                            const QString& subject, const QString& contents)
{
    AnnotSpec spec = MarkParts::head(subtype, page, style, subject);
    spec.quads = quads;
    spec.contents = contents;
    return spec;
}

AnnotSpec Marks::fileAttachment(int page, const QPointF& at, const QString& fileName, const QByteArray& data,
                                const MarkStyle& style)
{
    AnnotSpec spec =
        MarkParts::head(AnnotSubtype::FileAttachment, page, style, QStringLiteral("File Attachment"));
    // Shifts the clip's own coordinates to at. The outline is one open line, stroked and not
    // filled, and it stays inside the 14 by 20 rect set below.
    const auto p = [&at](double dx, double dy) { return at + QPointF(dx, dy); };
    QPainterPath clip(p(10, 5));
    clip.lineTo(p(10, 15));
    clip.cubicTo(p(10, 19.5), p(3, 19.5), p(3, 15));
    clip.lineTo(p(3, 4));
    clip.cubicTo(p(3, 0.5), p(8, 0.5), p(8, 4));
    clip.lineTo(p(8, 14));
    clip.cubicTo(p(8, 16), p(5.5, 16), p(5.5, 14));
    clip.lineTo(p(5.5, 6));
    spec.paths = {{clip, QColor(), style.color, 1.6}};
    spec.rect = QRectF(at, QSizeF(14, 20));
    spec.fileName = fileName;
    spec.contents = fileName;
    spec.fileData = data;
    return spec;
}
