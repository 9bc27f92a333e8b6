// PictureSamples: decoded pictures stored as PDF image samples, on a page of their own.
#include "pictures/PictureSamples.h"

#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

// The picture's pixels as unpremultiplied ARGB, so that each pixel's colour
// reads as it is meant whatever its opacity.
QImage samplesArgb(const QImage& picture)
{
    // An ARGB32 picture is returned without copying its pixels, since QImage shares them. A
    // premultiplied one is converted back: red stored as 128 with alpha 128 becomes 255 again.
    return picture.format() == QImage::Format_ARGB32 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
}

bool samplesOpaque(const QImage& argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Two facts are settled before any sample is written: whether the picture is grey, which sets one
// or three bytes a pixel in color, and whether it is opaque, which decides if alpha is filled at
// all. One pass over the rows then appends both in the same pixel order, top row first. A null
// picture returns before any of this.
PictureSamples::Samples PictureSamples::of(const QImage& picture)
{
    Samples samples;
    if (picture.isNull()) {
        return samples;
    }
    samples.size = picture.size();
    const bool hasAlpha = picture.hasAlphaChannel();
    // Grey pictures without alpha come as they are; the others through
    // unpremultiplied ARGB.
    const QImage grey8 = !hasAlpha && picture.format() == QImage::Format_Grayscale8 ? picture : QImage();
    const QImage argb = grey8.isNull() ? samplesArgb(picture) : QImage();
    // The colour of fully transparent pixels counts here too: one invisible red pixel keeps the
    // picture at three channels.
    const bool grey = !grey8.isNull() || argb.allGray();
    // An alpha channel that is 255 throughout counts as opaque. When there is no alpha channel the
    // scan is skipped, which also covers the grey8 case, where argb is null.
    const bool opaque = !hasAlpha || samplesOpaque(argb);
    samples.channels = grey ? 1 : 3;
    const int width = picture.width();
    const int height = picture.height();
    // The casts make the products 64-bit. A colour picture of 1000 x 500 reserves 1,500,000 bytes.
    samples.color.reserve(qsizetype(samples.channels) * width * height);
    if (!opaque) {
        samples.alpha.reserve(qsizetype(width) * height);
    }
    for (int y = 0; y < height; ++y) {
        if (!grey8.isNull()) {
            samples.color.append(reinterpret_cast<const char*>(grey8.constScanLine(y)), width);
            continue;
        }
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = row[x];
            if (grey) {
                // Red, green and blue are equal in a grey pixel, so one of them is enough.
                samples.color.append(char(qRed(pixel)));
            } else {
                samples.color.append(char(qRed(pixel)));
                samples.color.append(char(qGreen(pixel)));
                samples.color.append(char(qBlue(pixel)));
            }
            if (!opaque) {
                samples.alpha.append(char(qAlpha(pixel)));
            }
        }
    }
    return samples;
}

QByteArray PictureSamples::onePage(const Samples& samples, const PicturePlacement& placement)
{
    QPDF pdf;
    pdf.emptyPDF();
    using QpdfTools::ImageData;
    QPDFObjectHandle image = QpdfTools::imageStream(
        pdf, samples.size, samples.channels == 1 ? "/DeviceGray" : "/DeviceRGB", samples.color, ImageData::Raw);
    // Empty alpha is how of() marks an opaque picture, so such an image gets no soft mask. The
    // mask has the same size as the image, one byte a pixel.
    if (!samples.alpha.isEmpty()) {
        image.getDict().replaceKey(
            "/SMask", QpdfTools::imageStream(pdf, samples.size, "/DeviceGray", samples.alpha, ImageData::Raw));
    }
    // Do paints the image in the unit square, and cm first maps that square onto the placement's
    // box; q and Q confine the matrix to this drawing. The name Im0 must match the key in the
    // page's XObject resources below.
    QByteArray content("q");
    for (double value : placement.matrix) {
        content += ' ' + PdfNumber::text(value, 4);
    }
    content += " cm /Im0 Do Q";
    // The page tree refers to its pages as indirect objects, so the page is made one first. The
    // handle refers to that same object, and the keys set below fill it in.
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    for (double side : {0.0, 0.0, placement.page.width(), placement.page.height()}) {
        box.appendItem(QpdfTools::realNumber(side, 4));
    }
    page.replaceKey("/MediaBox", box);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content.toStdString()));
    // The page must be in the page tree before the document is written; false adds it at the end,
    // which in an empty document makes it the single page that insertOnePageJob checks for.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    return QpdfTools::writePdf(pdf);
}
