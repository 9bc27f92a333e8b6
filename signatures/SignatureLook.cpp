// The look of a visible signature: its layout and its picture.
#include "SignatureLook.h"

#include "content/FontLookup.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Lays out a signature's box in full-size pixels and then paints it, shrinking only at the last
// step. The layout picks the areas first and then fits the type to them by measuring with the same
// fonts that later draw it. Rendering takes its areas and type sizes from that layout, so a change
// to a font or to the text flags must reach both the measuring and the drawing. No state is kept
// between calls.
constexpr double lookPixelsPerPoint = 300.0 / 72.0;
constexpr double lookMaxSide = 4000;
constexpr int lookMinNamePixels = 6;
constexpr int lookMinDetailPixels = 8;
constexpr double lookMaxDetailPixels = 41.0 + 2.0 / 3.0; // 10 points
constexpr int lookDetailFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

QFont lookFont(int pixels)
{
    QFont font(SignatureLook::signatureLookFamily());
    font.setPixelSize(std::max(pixels, 1));
    return font;
}

// Starts at 62% of the height and shrinks by about 7% until the name fits on one line: a height of
// 100 tries 62, 57, 53 and so on. Cutting to int makes each step smaller, so the loop ends. At the
// floor of 6 pixels the name may still be wider than its area.
int lookNamePixels(const QRectF& area, const QString& name)
{
    int size = int(0.62 * area.height());
    while (size > lookMinNamePixels) {
        const QFontMetricsF metrics(lookFont(size));
        if (metrics.horizontalAdvance(name) <= area.width() && metrics.height() <= area.height()) {
            break;
        }
        size = int(size * 0.93);
    }
    return std::max(size, lookMinNamePixels);
}

int lookDetailPixels(const QRectF& area, const QStringList& lines)
{
    const QString text = lines.join(QLatin1Char('\n'));
    // The first guess shares the height among the lines at 1.2 times the type size: 3 lines in 120
    // pixels give 33. An empty list counts as one line, which avoids dividing by zero.
    int size = int(std::min(area.height() / std::max<qsizetype>(lines.size(), 1) / 1.2, lookMaxDetailPixels));
    while (size > lookMinDetailPixels) {
        const QFontMetricsF metrics(lookFont(size));
        // Long lines wrap, so the text can need more rows than the guess allowed for. The
        // measuring uses the flags of the drawing to wrap alike, and the extra pixel below
        // forgives rounding.
        const QRectF bounds = metrics.boundingRect(area, lookDetailFlags, text);
        if (bounds.width() <= area.width() + 1 && bounds.height() <= area.height() + 1) {
            break;
        }
        size = int(size * 0.94);
    }
    return std::max(size, lookMinDetailPixels);
}

} // namespace

QString SignatureLook::signatureLookFamily()
{
    const QString installed = installedFamilyFor(QStringLiteral("Arial"));
    return installed.isEmpty() ? QStringLiteral("Arial") : installed;
}

QString SignatureLook::signatureDateText(const QDateTime& time)
{
    // The sign is taken apart from the digits because dividing a negative offset would put a minus
    // into both numbers. An offset of -210 minutes becomes "-03'30'".
    const int minutes = time.offsetFromUtc() / 60;
    const int magnitude = std::abs(minutes);
    return QStringLiteral("%1%2%3'%4'")
        .arg(time.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")),
             minutes < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

SignatureLook::SignatureLookLayout SignatureLook::signatureLookLayout(QSizeF boxPoints, const QString& look,
                                                                      const QString& name,
                                                                      const QStringList& lines)
{
    SignatureLook::SignatureLookLayout layout;
    // Written as a negated >= so that a NaN side is turned away too. The layout returned has an
    // empty size, which rendering takes as nothing to draw.
    if (!(boxPoints.width() >= 2) || !(boxPoints.height() >= 2)) {
        return layout;
    }
    const double w = std::round(boxPoints.width() * lookPixelsPerPoint);
    const double h = std::round(boxPoints.height() * lookPixelsPerPoint);
    // A box of 1200 by 600 points is 5000 by 2500 pixels, so the scale is 0.8 and the picture 4000
    // by 2000.
    layout.scale = std::min(1.0, lookMaxSide / std::max(w, h));
    layout.size =
        QSize(std::max(1, int(std::round(w * layout.scale))), std::max(1, int(std::round(h * layout.scale))));

    const double point = lookPixelsPerPoint;
    if (look == QLatin1String("none")) {
        layout.details = QRectF(0, 0, w, h).adjusted(3 * point, 2 * point, -3 * point, -2 * point);
    } else {
        // With w = 1000 the left part runs from about 8 to 472 and the details from about 504 to
        // 992. In a box about 8 points wide the margins use up the left part, leaving it empty.
        layout.left = QRectF(0, 0, 0.48 * w, h).adjusted(2 * point, 2 * point, -2 * point, -2 * point);
        layout.details = QRectF(0.5 * w, 0, 0.5 * w, h).adjusted(point, 2 * point, -2 * point, -2 * point);
        layout.namePixels = lookNamePixels(layout.left, name);
    }
    layout.detailPixels = lookDetailPixels(layout.details, lines);
    return layout;
}

QImage SignatureLook::renderSignatureLook(QSizeF boxPoints, const QString& look, const QString& name,
                                          const QStringList& lines, const QImage& picture)
{
    const SignatureLook::SignatureLookLayout layout =
        SignatureLook::signatureLookLayout(boxPoints, look, name, lines);
    if (layout.size.isEmpty()) {
        return {};
    }
    QImage image(layout.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    // The layout's areas and type sizes are those of the full picture, so a capped picture relies
    // on this scale to fit them in.
    painter.scale(layout.scale, layout.scale);
    painter.setPen(Qt::black);

    const bool drawsPicture =
        (look == QLatin1String("signature") || look == QLatin1String("picture")) && !picture.isNull();
    if (drawsPicture) {
        // Fits the whole picture into the left part without distortion: 400 by 100 in an area of
        // 200 by 100 becomes 200 by 50, centred.
        QSizeF size = picture.size();
        size.scale(layout.left.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(layout.left.center());
        painter.drawImage(target, picture);
    } else if (!layout.left.isEmpty()) {
        painter.setFont(lookFont(layout.namePixels));
        painter.drawText(layout.left, Qt::AlignCenter | Qt::TextSingleLine, name);
    }
    painter.setFont(lookFont(layout.detailPixels));
    painter.drawText(layout.details, lookDetailFlags, lines.join(QLatin1Char('\n')));
    return image;
}
