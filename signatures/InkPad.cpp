// A pad to sign on.
#include "InkPad.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Image pixels for each widget pixel in a rendered picture.
constexpr double inkPadScale = 4;

// Shared by the screen and the saved picture so that both look alike. The pen width follows the
// painter's scale: 2.2 on the pad becomes 8.8 pixels in render.
void inkPadDraw(QPainter& painter, const QList<QPolygonF>& strokes)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF& stroke : strokes) {
        // A polyline needs two points to draw anything; a point with the round cap shows as a dot.
        if (stroke.size() == 1) {
            painter.drawPoint(stroke.first());
        } else {
            painter.drawPolyline(stroke);
        }
    }
}

} // namespace

InkPad::InkPad(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(420, 150);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QImage InkPad::render() const
{
    if (strokes.isEmpty()) {
        return {};
    }
    // value(0) gives a default point instead of failing if the first stroke has no points.
    const QPointF first = strokes.first().value(0);
    double left = first.x();
    double right = first.x();
    double top = first.y();
    double bottom = first.y();
    for (const QPolygonF& stroke : strokes) {
        for (const QPointF& point : stroke) {
            left = std::min(left, point.x());
            right = std::max(right, point.x());
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
        }
    }
    QRectF bounds(QPointF(left, top), QPointF(right, bottom));
    // The margin makes room for the pen's width and gives a lone dot an area: a dot at (50, 40)
    // has bounds of 8 by 8, so its image is 32 by 32.
    bounds.adjust(-4, -4, 4, 4);
    QImage image(
        QSize(int(std::round(bounds.width() * inkPadScale)), int(std::round(bounds.height() * inkPadScale))),
        QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels, so it must be filled before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(inkPadScale, inkPadScale);
    // Being set after the scale, this shift is in widget pixels: (50, 40) moves to (4, 4) and
    // lands on image pixel (16, 16).
    painter.translate(-bounds.topLeft());
    inkPadDraw(painter, strokes);
    return image;
}

void InkPad::clear()
{
    strokes.clear();
    update();
}

void InkPad::mousePressEvent(QMouseEvent* event)
{
    strokes.append(QPolygonF({event->position()}));
    update();
}

void InkPad::mouseMoveEvent(QMouseEvent* event)
{
    // buttons gives those held during the move. The emptiness check guards last when the strokes
    // were cleared in mid-drag.
    if ((event->buttons() & Qt::LeftButton) && !strokes.isEmpty()) {
        strokes.last().append(event->position());
        update();
    }
}

void InkPad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(QColor(187, 187, 187), 1, Qt::DashLine));
    // The dashed guide lies three quarters down, at 112.5 for a height of 150. It is drawn beneath
    // the strokes and only here, so saved pictures don't contain it.
    const double y = 0.75 * height();
    painter.drawLine(QPointF(20, y), QPointF(width() - 20, y));
    inkPadDraw(painter, strokes);
}
