// PageMarks: watermarks and backgrounds, and the picture they may show.
#include "marks/PageMarksDraw.h"
#include "marks/PictureReading.h"
#include "qpdf/QpdfTools.h"

#include "save/QpdfToolsUpdate.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The aligned position of a box of length inside a side: 0 start, 2 end,
// anything else centred.
double pictureAligned(int align, double side, double length)
{
    // With side 600 and length 200 the results are 0, 400 and 200. A box longer than the side
    // gives a negative position when centred and hangs over equally at both ends.
    return align == 0 ? 0.0 : align == 2 ? side - length : (side - length) / 2;
}

} // namespace

// Blocks until the reading started here has decoded and compressed the picture. On failure out is
// left as it was and error is filled; both pointers must be valid.
bool PageMarks::readPicture(const QString& path, Picture* out, QString* error)
{
    PictureReading reading(path);
    return reading.finished(out, error);
}

// Makes the image with its size and colour space but no pixel data yet, so content can refer to it
// before compression is done. setPictureData supplies the bytes later.
QPDFObjectHandle PageMarks::pictureObject(QPDF& qpdf, QSize size, bool masked)
{
    using QpdfTools::ImageData;
    QPDFObjectHandle image = QpdfTools::imageStream(qpdf, size, "/DeviceRGB", {}, ImageData::Flate);
    // Transparency lives in a second, grey image of the same size. masked must agree with the
    // picture given to setPictureData later, which fills a mask only if one was made here.
    if (masked) {
        image.getDict().replaceKey("/SMask",
                                   QpdfTools::imageStream(qpdf, size, "/DeviceGray", {}, ImageData::Flate));
    }
    return image;
}

void PageMarks::setPictureData(QPDFObjectHandle image, const Picture& picture)
{
    // The bytes arrive already compressed, so the filter is declared with them; the null says that
    // no decode parameters apply.
    const QPDFObjectHandle flate = QPDFObjectHandle::newName("/FlateDecode");
    image.replaceStreamData(picture.rgb.toStdString(), flate, QPDFObjectHandle::newNull());
    QPDFObjectHandle mask = image.getDict().getKey("/SMask");
    if (mask.isStream()) {
        mask.replaceStreamData(picture.alpha.toStdString(), flate, QPDFObjectHandle::newNull());
    }
}

// Backgrounds have a name of their own, so that a page can show a picture of each kind without one
// name standing for both.
QByteArray PageMarks::pictureName(Kind kind)
{
    return kind == Background ? QByteArrayLiteral("QVImgBg") : QByteArrayLiteral("QVImg");
}

// From 0.999 upwards the mark counts as opaque, and the drawing methods then write no graphics
// state operator.
bool PageMarks::isTransparent(const Options& options)
{
    return options.opacity < 0.999;
}

QByteArray PageMarks::graphicsStateName(double opacity)
{
    // Kept within a range whose rounding cannot overflow; nothing real is near it.
    const double percent = std::clamp(opacity * 100.0, -1e9, 1e9);
    // NaN passes through the clamp, so it is caught here and named as 0. The name carries whole
    // percents: 0.5 gives "QVGS50", and 0.501 shares that name.
    return QByteArrayLiteral("QVGS") + QByteArray::number(std::isfinite(percent) ? std::llround(percent) : 0);
}

// Measures the unturned content, finds the box it fills once turned, shrinks that to the page, and
// then draws around the origin of a turned coordinate system. Here y grows downwards from the
// page's top.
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
        // The scale is a percentage of the page width, and the height follows the picture's shape:
        // on a page 600 wide, scale 50 makes a 400 by 200 picture 300 by 150.
        c = pageW * std::clamp(options.scale, 1.0, 400.0) / 100.0;
        b = c * picture.height() / std::max(picture.width(), 1);
    } else {
        lines = options.text.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // An empty line is 0 wide but still gets an entry, as widths is indexed alongside
            // lines when drawing.
            widths.append(line.isEmpty() ? 0.0 : textWidth(canvas, line, options.font, options.size));
            c = std::max(c, widths.constLast());
        }
        b = double(lines.size()) * options.size * 1.2;
    }

    const double theta = options.rotation * std::numbers::pi / 180.0;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    // The upright box around the turned content: 200 by 100 turned by 90 degrees needs 100 by 200.
    const double rw = std::abs(b * sinT) + std::abs(c * cosT);
    const double rh = std::abs(b * cosT) + std::abs(c * sinT);
    // Only ever shrinks, to leave the mark within 95 percent of the page: a turned width of 1140
    // on a page 600 wide gives 0.5. The lower bound of 1 avoids dividing by zero when the text is
    // empty.
    const double k = std::min({1.0, 0.95 * pageW / std::max(rw, 1.0), 0.95 * pageH / std::max(rh, 1.0)});
    // x and y are the centre of the mark, hence the half widths and heights. The offsets are added
    // after the fitting, so they can push the mark over the page's edge.
    const double x = (options.hAlign == 0   ? k * rw / 2
                      : options.hAlign == 2 ? pageW - k * rw / 2
                                            : pageW / 2) +
                     options.offsetX;
    const double y = (options.vAlign == 0   ? k * rh / 2
                      : options.vAlign == 2 ? pageH - k * rh / 2
                                            : pageH / 2) +
                     options.offsetY;
    // Moves the origin to the mark's centre, so what follows is placed relative to (0, 0). As y
    // grows downwards, a positive rotation turns the mark anticlockwise on the page.
    canvas.ops += PdfNumber::text(k * cosT, 4) + ' ' + PdfNumber::text(-k * sinT, 4) + ' ' +
                  PdfNumber::text(k * sinT, 4) + ' ' + PdfNumber::text(k * cosT, 4) + ' ' +
                  PdfNumber::text(x, 4) + ' ' + PdfNumber::text(y, 4) + " cm\n";
    if (isTransparent(options)) {
        canvas.ops += '/' + graphicsStateName(options.opacity) + " gs\n";
    }
    if (usePicture) {
        // PDF draws an image in a unit square with y upwards, so the height is negative and the
        // start is the lower edge: 300 by 150 gives the values 300, -150, -150 and 75.
        canvas.ops += PdfNumber::text(c, 4) + " 0 0 " + PdfNumber::text(-b, 4) + ' ' +
                      PdfNumber::text(-c / 2, 4) + ' ' + PdfNumber::text(b / 2, 4) + " cm /" +
                      pictureName(Watermark) + " Do\n";
        return;
    }
    canvas.ops += colorOperator(options.color, true);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line is centred by its own width. The baseline lies 0.85 of the size below the
        // line's top: one line of size 100 has height 120 and its baseline 25 below the centre.
        drawText(canvas, lines.at(i), options.font, options.size, -widths.at(i) / 2,
                 0.85 * options.size - b / 2 + double(i) * 1.2 * options.size);
    }
}

void PageMarks::drawBackground(MarkCanvas& canvas, const Options& options, QSize picture, QSizeF page)
{
    if (isTransparent(options)) {
        canvas.ops += '/' + graphicsStateName(options.opacity) + " gs\n";
    }
    // Without a picture the colour covers the whole page; scale, alignment and offsets play no
    // part.
    if (picture.isEmpty()) {
        canvas.ops += colorOperator(options.fill, true);
        canvas.ops +=
            "0 0 " + PdfNumber::text(page.width(), 4) + ' ' + PdfNumber::text(page.height(), 4) + " re f\n";
        return;
    }
    // Capped at 100 percent, unlike a watermark's 400, so before the offsets the picture stays
    // within the page. A square picture at 100 on a 600 by 800 page becomes 600 by 600.
    const double s = std::clamp(options.scale, 1.0, 100.0) / 100.0;
    // The largest size of the picture's shape that fits the box; it may enlarge.
    const QSizeF fitted = QSizeF(picture).scaled(page.width() * s, page.height() * s, Qt::KeepAspectRatio);
    const double w = fitted.width();
    const double h = fitted.height();
    const double x = pictureAligned(options.hAlign, page.width(), w) + options.offsetX;
    const double y = pictureAligned(options.vAlign, page.height(), h) + options.offsetY;
    // y is the top edge, but the flipped image is drawn upwards from its lower one, hence y + h
    // with a negative height.
    canvas.ops += PdfNumber::text(w, 4) + " 0 0 " + PdfNumber::text(-h, 4) + ' ' + PdfNumber::text(x, 4) +
                  ' ' + PdfNumber::text(y + h, 4) + " cm /" + pictureName(Background) + " Do\n";
}
