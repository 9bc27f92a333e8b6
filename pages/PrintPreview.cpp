/*
 * Draws the paper preview: paintEvent gets the largest centred sheet that fits from sheetRect,
 * printableRect takes the margins off that same sheet, and the drawer, if set, receives both.
 */
#include "PrintPreview.h"

#include "Theme.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr double previewInset = 16;
}

PrintPreview::PrintPreview(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(320, 380);
}

PrintPreview::~PrintPreview() = default;

QRectF PrintPreview::sheetRect() const
{
    const QRectF area = QRectF(rect()).adjusted(previewInset, previewInset, -previewInset, -previewInset);
    // Keeps a zero paper size out of the divisions below; paintEvent then leaves the canvas bare.
    if (paperSize.isEmpty() || area.isEmpty()) {
        return {};
    }
    const double s = std::min(area.height() / paperSize.height(), area.width() / paperSize.width());
    QRectF sheet(QPointF(), paperSize * s);
    sheet.moveCenter(area.center());
    return sheet;
}

QRectF PrintPreview::printableRect() const
{
    const QRectF sheet = sheetRect();
    if (sheet.isEmpty()) {
        return {};
    }
    // Pixels per point: a 612 point paper drawn 306 pixels wide gives 0.5, so an 18 point margin
    // takes 9 pixels.
    const double s = sheet.width() / paperSize.width();
    return sheet.adjusted(margins.left() * s, margins.top() * s, -margins.right() * s, -margins.bottom() * s);
}

void PrintPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::canvasColor());
    const QRectF sheet = sheetRect();
    if (sheet.isEmpty()) {
        return;
    }
    painter.fillRect(sheet.translated(2, 3), QColor(0, 0, 0, 60));
    painter.fillRect(sheet, Qt::white);
    if (drawer) {
        drawer(painter, sheet, printableRect());
    }
}
