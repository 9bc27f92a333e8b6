#include "Thumbnails.h"

#include <QImage>
#include <QPainter>
#include <QPen>

namespace {

// Between the light and the dark panel: a white page's edge shows on both.
const QColor thumbnailsFrame(0x8D9498);

} // namespace

QPixmap Thumbnails::framed(const QPixmap& picture)
{
    if (picture.isNull()) {
        return picture;
    }
    // One device pixel along the picture's edge, whatever its pixel ratio.
    QImage image = picture.toImage();
    const qreal ratio = image.devicePixelRatio();
    image.setDevicePixelRatio(1);
    {
        QPainter painter(&image);
        painter.setPen(QPen(thumbnailsFrame, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    }
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

QIcon Thumbnails::icon(const QPixmap& picture)
{
    const QPixmap shown = framed(picture);
    QIcon icon;
    icon.addPixmap(shown, QIcon::Normal);
    icon.addPixmap(shown, QIcon::Selected);
    return icon;
}
