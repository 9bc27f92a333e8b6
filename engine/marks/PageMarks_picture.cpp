// PageMarks: watermarks and backgrounds, and the picture they may show.
#include "marks/PageMarksDraw.h"
#include "qpdf/FlateParallel.h"
#include "qpdf/QpdfTools.h"

#include "save/SafeWrite.h"
#include "save/QpdfToolsUpdate.h"
#include "syntax/PdfNumber.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace {

const QString pictureUnreadable = QStringLiteral("The picture couldn't be read.");

// The aligned position of a box of length inside a side: 0 start, 2 end,
// anything else centred.
double pictureAligned(int align, double side, double length)
{
    return align == 0 ? 0.0 : align == 2 ? side - length : (side - length) / 2;
}

// The picture read last, known by the digest of its file's bytes: applying
// the same picture again (another document, the same mark updated) costs no
// decoding and no compressing. One entry, shared by every thread.
struct PictureLast
{
    std::mutex lock;
    QByteArray digest;
    PageMarks::Picture picture;
};

PictureLast& pictureLast()
{
    static PictureLast last;
    return last;
}

bool pictureLastRead(const QByteArray& digest, PageMarks::Picture* out)
{
    PictureLast& last = pictureLast();
    std::scoped_lock locked(last.lock);
    if (last.digest != digest) {
        return false;
    }
    *out = last.picture;
    return true;
}

void pictureKeep(const QByteArray& digest, const PageMarks::Picture& picture)
{
    PictureLast& last = pictureLast();
    std::scoped_lock locked(last.lock);
    last.digest = digest;
    last.picture = picture;
}

// The picture in bytes, decoded. A JPEG larger than the embedded size is
// decoded straight to that size (its decoder scales while it decodes, with the
// same smooth filtering), never at its full size first.
QImage pictureDecoded(QByteArray& bytes)
{
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    constexpr int side = PageMarks::maxPictureSide;
    if (reader.format() == "jpeg" && full.isValid() && (full.width() > side || full.height() > side)) {
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio));
    }
    return reader.read();
}

// The picture's red, green and blue bytes and, when some pixel is not opaque,
// its alpha bytes, each compressed into out; false when compressing fails.
// The image is 32-bit ARGB, or 32-bit RGB (the same words, every pixel
// opaque).
bool pictureCompressed(const QImage& image, PageMarks::Picture* out)
{
    const qsizetype pixels = qsizetype(image.width()) * image.height();
    const bool mayShowThrough = image.hasAlphaChannel();
    QByteArray rgb(pixels * 3, Qt::Uninitialized);
    QByteArray alpha(mayShowThrough ? pixels : 0, Qt::Uninitialized);
    bool opaque = true;
    char* colour = rgb.data();
    char* cover = alpha.data();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            *colour++ = char(qRed(pixel));
            *colour++ = char(qGreen(pixel));
            *colour++ = char(qBlue(pixel));
        }
        for (int x = 0; mayShowThrough && x < image.width(); ++x) {
            *cover++ = char(qAlpha(line[x]));
            opaque = opaque && qAlpha(line[x]) == 255;
        }
    }
    out->size = image.size();
    out->rgb = FlateParallel::compress(rgb);
    out->alpha = opaque ? QByteArray() : FlateParallel::compress(alpha);
    return !out->rgb.isEmpty() && (opaque || !out->alpha.isEmpty());
}

} // namespace

bool PageMarks::readPicture(const QString& path, Picture* out, QString* error)
{
    QByteArray bytes;
    const SafeWrite::Outcome read = SafeWrite::readFile(path, SafeWrite::maxPictureFileBytes, &bytes);
    if (!read.ok()) {
        *error = SafeWrite::readFailedText(read, path, SafeWrite::maxPictureFileBytes);
        return false;
    }
    // Known by what the file holds, never by its name: a file changed since
    // is read again.
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (pictureLastRead(digest, out)) {
        return true;
    }
    QImage image = pictureDecoded(bytes);
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        *error = pictureUnreadable;
        return false;
    }
    if (image.width() > maxPictureSide || image.height() > maxPictureSide) {
        image = image.scaled(maxPictureSide, maxPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // A picture without alpha (a JPEG's) is read as 32-bit RGB: its words
    // are already those of 32-bit ARGB.
    if (image.format() != QImage::Format_RGB32) {
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    if (image.isNull() || !pictureCompressed(image, out)) {
        *error = pictureUnreadable;
        return false;
    }
    pictureKeep(digest, *out);
    return true;
}

QPDFObjectHandle PageMarks::pictureObject(QPDF& qpdf, const Picture& picture)
{
    using QpdfTools::ImageData;
    QPDFObjectHandle image = QpdfTools::imageStream(qpdf, picture.size, "/DeviceRGB", picture.rgb, ImageData::Flate);
    if (!picture.alpha.isEmpty()) {
        image.getDict().replaceKey(
            "/SMask", QpdfTools::imageStream(qpdf, picture.size, "/DeviceGray", picture.alpha, ImageData::Flate));
    }
    return image;
}

QByteArray PageMarks::pictureName(Kind kind)
{
    return kind == Background ? QByteArrayLiteral("QVImgBg") : QByteArrayLiteral("QVImg");
}

bool PageMarks::isTransparent(const Options& options)
{
    return options.opacity < 0.999;
}

QByteArray PageMarks::graphicsStateName(double opacity)
{
    // Kept within a range whose rounding cannot overflow; nothing real is near it.
    const double percent = std::clamp(opacity * 100.0, -1e9, 1e9);
    return QByteArrayLiteral("QVGS") + QByteArray::number(std::isfinite(percent) ? std::llround(percent) : 0);
}

void PageMarks::drawWatermark(MarkCanvas& canvas, const Options& options, QSize picture, QSizeF page)
{
    const double pageW = page.width();
    const double pageH = page.height();
    const bool usePicture = !picture.isEmpty();
    // The content's size before it is turned.
    double c = 0;
    double b = 0;
    QStringList lines;
    QList<double> widths;
    if (usePicture) {
        c = pageW * std::clamp(options.scale, 1.0, 400.0) / 100.0;
        b = c * picture.height() / std::max(picture.width(), 1);
    } else {
        lines = options.text.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            widths.append(line.isEmpty() ? 0.0 : textWidth(canvas, line, options.font, options.size));
            c = std::max(c, widths.constLast());
        }
        b = double(lines.size()) * options.size * 1.2;
    }

    const double theta = options.rotation * std::numbers::pi / 180.0;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    const double rw = std::abs(b * sinT) + std::abs(c * cosT);
    const double rh = std::abs(b * cosT) + std::abs(c * sinT);
    const double k = std::min({1.0, 0.95 * pageW / std::max(rw, 1.0), 0.95 * pageH / std::max(rh, 1.0)});
    const double x = (options.hAlign == 0   ? k * rw / 2
                      : options.hAlign == 2 ? pageW - k * rw / 2
                                            : pageW / 2) +
                     options.offsetX;
    const double y = (options.vAlign == 0   ? k * rh / 2
                      : options.vAlign == 2 ? pageH - k * rh / 2
                                            : pageH / 2) +
                     options.offsetY;
    canvas.ops += PdfNumber::text(k * cosT, 4) + ' ' + PdfNumber::text(-k * sinT, 4) + ' ' +
                  PdfNumber::text(k * sinT, 4) + ' ' + PdfNumber::text(k * cosT, 4) + ' ' +
                  PdfNumber::text(x, 4) + ' ' + PdfNumber::text(y, 4) + " cm\n";
    if (isTransparent(options)) {
        canvas.ops += '/' + graphicsStateName(options.opacity) + " gs\n";
    }
    if (usePicture) {
        canvas.ops += PdfNumber::text(c, 4) + " 0 0 " + PdfNumber::text(-b, 4) + ' ' +
                      PdfNumber::text(-c / 2, 4) + ' ' + PdfNumber::text(b / 2, 4) + " cm /" +
                      pictureName(Watermark) + " Do\n";
        return;
    }
    canvas.ops += colorOperator(options.color, true);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        drawText(canvas, lines.at(i), options.font, options.size, -widths.at(i) / 2,
                 0.85 * options.size - b / 2 + double(i) * 1.2 * options.size);
    }
}

void PageMarks::drawBackground(MarkCanvas& canvas, const Options& options, QSize picture, QSizeF page)
{
    if (isTransparent(options)) {
        canvas.ops += '/' + graphicsStateName(options.opacity) + " gs\n";
    }
    if (picture.isEmpty()) {
        canvas.ops += colorOperator(options.fill, true);
        canvas.ops +=
            "0 0 " + PdfNumber::text(page.width(), 4) + ' ' + PdfNumber::text(page.height(), 4) + " re f\n";
        return;
    }
    const double s = std::clamp(options.scale, 1.0, 100.0) / 100.0;
    // The largest size of the picture's shape that fits the box; it may enlarge.
    const QSizeF fitted = QSizeF(picture).scaled(page.width() * s, page.height() * s, Qt::KeepAspectRatio);
    const double w = fitted.width();
    const double h = fitted.height();
    const double x = pictureAligned(options.hAlign, page.width(), w) + options.offsetX;
    const double y = pictureAligned(options.vAlign, page.height(), h) + options.offsetY;
    canvas.ops += PdfNumber::text(w, 4) + " 0 0 " + PdfNumber::text(-h, 4) + ' ' + PdfNumber::text(x, 4) +
                  ' ' + PdfNumber::text(y + h, 4) + " cm /" + pictureName(Background) + " Do\n";
}
