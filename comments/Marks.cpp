// Marks: text as glyph outlines, the font it is shaped in, and moving a finished mark.
#include "Marks.h"

#include "content/FontLookup.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTransform>

#include <algorithm>

namespace {

const QString marksFamily = QStringLiteral("Segoe UI");
// Text is shaped at this pixel size and scaled to the size asked for.
constexpr double marksShapingSize = 100.0;
constexpr double marksNoWrap = 1e9;

// The lines of one paragraph wrapped at single blanks to limit (font units).
// The last line is finished also when it is empty.
void marksWrap(const QString& paragraph, const QFontMetricsF& metrics, double limit, QStringList* lines)
{
    QString current;
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > limit) {
            lines->append(current);
            current = word;
        } else {
            current = candidate;
        }
    }
    lines->append(current);
}

} // namespace

QFont Marks::textFont(bool bold)
{
    // Where the family is not installed its stand-in is used.
    installFontSubstitutes();
    QFont font(marksFamily);
    font.setPixelSize(int(marksShapingSize));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

double Marks::layoutText(QPainterPath* path, const QString& text, const QPointF& origin, double width,
                         double size, bool bold)
{
    const QFont font = textFont(bold);
    const QFontMetricsF metrics(font);
    const double scale = size / marksShapingSize;
    const double limit = width > 0 ? width / scale : marksNoWrap;

    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines;
    for (const QString& paragraph : plain.split(QLatin1Char('\n'), Qt::KeepEmptyParts)) {
        marksWrap(paragraph, metrics, limit, &lines);
    }

    QPainterPath outlines;
    outlines.setFillRule(Qt::WindingFill);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        outlines.addText(QPointF(0, metrics.ascent() + double(i) * metrics.lineSpacing()), font, lines.at(i));
    }
    QPainterPath placed =
        (QTransform::fromScale(scale, scale) * QTransform::fromTranslate(origin.x(), origin.y()))
            .map(outlines);
    placed.setFillRule(Qt::WindingFill);
    if (path) {
        *path = placed;
    }
    const double n = double(std::max<qsizetype>(lines.size(), 1));
    return (metrics.ascent() + (n - 1) * metrics.lineSpacing() + metrics.descent()) * scale;
}

AnnotSpec Marks::transformed(const AnnotSpec& spec, const QRectF& from, const QRectF& to)
{
    AnnotSpec moved = spec;
    const double sx = from.width() > 0.01 ? to.width() / from.width() : 1.0;
    const double sy = from.height() > 0.01 ? to.height() / from.height() : 1.0;
    // Qt applies the left factor first.
    const QTransform transform = QTransform::fromTranslate(-from.left(), -from.top()) *
                                 QTransform::fromScale(sx, sy) *
                                 QTransform::fromTranslate(to.left(), to.top());
    // A null rectangle means none; the engine leaves it out of the annotation's bounds.
    if (!moved.rect.isNull()) {
        moved.rect = transform.mapRect(moved.rect);
    }
    for (QRectF& quad : moved.quads) {
        quad = transform.mapRect(quad);
    }
    for (QPolygonF& stroke : moved.inkStrokes) {
        stroke = transform.map(stroke);
    }
    for (QPointF& point : moved.points) {
        point = transform.map(point);
    }
    for (AnnotSpec::Path& path : moved.paths) {
        const Qt::FillRule rule = path.path.fillRule();
        path.path = transform.map(path.path);
        path.path.setFillRule(rule);
    }
    if (!moved.appearance.isEmpty() && moved.paths.isEmpty()) {
        moved.appearanceMatrix = moved.appearanceMatrix * transform;
    }
    return moved;
}
