// Pictures of hand-written signatures and initials.
#include "SignatureInk.h"

#include "program/AppData.h"

#include <QStringList>

#include <algorithm>

namespace {

// Finds ink by its alpha alone. A photo therefore first has its darkness turned into alpha and
// then goes through the same crop that already transparent pictures can use directly. Nothing is
// kept between calls, and the pictures passed in stay unchanged.
constexpr int inkAlphaThreshold = 8;
constexpr int inkMargin = 6;
constexpr int inkMaxPhotoWidth = 2400;

} // namespace

QImage SignatureInk::cropToInk(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > inkAlphaThreshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // right is still -1 when no pixel passed the threshold, which also covers a null picture,
    // whose loops never run.
    if (right < 0) {
        return {};
    }
    // Ink from x = 3 to 50 in a picture 54 wide is cut from 0 (not -3) to 53 (not 56). QRect takes
    // both corners as inside, hence the width - 1.
    const QPoint from(std::max(left - inkMargin, 0), std::max(top - inkMargin, 0));
    const QPoint to(std::min(right + inkMargin, image.width() - 1),
                    std::min(bottom + inkMargin, image.height() - 1));
    return image.copy(QRect(from, to));
}

QImage SignatureInk::inkFromPicture(const QImage& photo)
{
    QImage image = photo.convertToFormat(QImage::Format_ARGB32);
    if (image.width() > inkMaxPhotoWidth) {
        // Scaling may return another pixel format, and the loop below needs plain QRgb pixels.
        image = image.scaledToWidth(inkMaxPhotoWidth, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int red = qRed(pixel);
            const int green = qGreen(pixel);
            const int blue = qBlue(pixel);
            const int luma = (5 * blue + 16 * green + 11 * red) / 32;
            // Luma 155 gives 60 * 255 / 120 = 127, about half opaque. On an opaque photo luma 211
            // gives 8, which the crop doesn't yet count as ink.
            const int factor = std::clamp((215 - luma) * 255 / 120, 0, 255);
            line[x] = qRgba(red * 3 / 5, green * 3 / 5, blue * 3 / 5, qAlpha(pixel) * factor / 255);
        }
    }
    return SignatureInk::cropToInk(image);
}

QString SignatureInk::savedSignaturePath(bool initials)
{
    return AppData::subfolder(QStringLiteral("Signatures")) +
           (initials ? QStringLiteral("/initials.png") : QStringLiteral("/signature.png"));
}

QString SignatureInk::signatureInitials(const QString& name)
{
    QString initials;
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        initials += word.at(0).toUpper();
    }
    return initials;
}
