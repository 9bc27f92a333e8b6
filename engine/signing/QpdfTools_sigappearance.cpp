// QpdfTools: the appearance stream of a signature field.
#include "signing/QpdfToolsSigning.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

// The page's /Rotate as the page tree gives it, brought into 0..359.
int appearanceRotation(QPDFObjectHandle page)
{
    // A field whose widget lies on no page hands in a null page; its picture is then drawn
    // unturned.
    if (!page.isInitialized() || !page.isDictionary()) {
        return 0;
    }
    // /Rotate may stand on a parent node of the page tree, so it is looked up with inheritance and
    // not with getKey.
    QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
    if (!rotate.isInteger()) {
        return 0;
    }
    // C++ keeps the sign in a remainder, so 360 is added before the second one: -90 stays -90,
    // becomes 270 and stays 270, while 450 gives 90, then 450, then 90.
    return int(((rotate.getIntValue() % 360) + 360) % 360);
}

// An 8-bit image XObject over compressed samples; mask, when not 0, is the
// number of its soft mask.
void appearanceAppendImage(QpdfTools::UpdateWriter& writer, QByteArray& out, QPDFObjectHandle object, QSize size,
                           const char* colorSpace, int mask, const QByteArray& samples)
{
    // Compressed before the dictionary is written, because /Length has to give the size of the
    // compressed data.
    const QByteArray data = QpdfTools::flateCompress(samples);
    writer.beginObject(object);
    out.append("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(size.width()) + " /Height " +
               QByteArray::number(size.height()) + " /ColorSpace /" + colorSpace + " /BitsPerComponent 8");
    if (mask != 0) {
        out.append(" /SMask " + QByteArray::number(mask) + " 0 R");
    }
    out.append(" /Filter /FlateDecode /Length " + QByteArray::number(data.size()) + " >>\nstream\n");
    out.append(data);
    out.append("\nendstream\nendobj\n");
}

} // namespace

// An image fills the unit square, and this matrix stretches it over the box and turns it against
// the page's rotation. For 90 with a box of 200 by 50 it sends (0,0) to (200,0), (1,0) to (200,50)
// and (0,1) to (0,0): the picture's base runs up the right edge, which is the bottom once the page
// is shown turned clockwise. Any other angle gets the plain stretch.
QByteArray QpdfTools::appearanceMatrix(int rotation, double width, double height)
{
    const QByteArray w = PdfNumber::text(width, 2, PdfNumber::Zeros::Kept);
    const QByteArray h = PdfNumber::text(height, 2, PdfNumber::Zeros::Kept);
    const QByteArray minusW = PdfNumber::text(-width, 2, PdfNumber::Zeros::Kept);
    const QByteArray minusH = PdfNumber::text(-height, 2, PdfNumber::Zeros::Kept);
    switch (rotation) {
    case 90:
        return "0 " + h + ' ' + minusW + " 0 " + w + " 0";
    case 180:
        return minusW + " 0 0 " + minusH + ' ' + w + ' ' + h;
    case 270:
        return "0 " + minusH + ' ' + w + " 0 0 " + h;
    default:
        return w + " 0 0 " + h + " 0 0";
    }
}

void QpdfTools::appendSignatureAppearance(UpdateWriter& writer, QByteArray& out, ObjectReserver& reserver,
                                          QPDFObjectHandle appearance, double width, double height,
                                          QPDFObjectHandle page, const QImage& picture)
{
    QByteArray content;
    QByteArray resources("<< >>");
    if (!picture.isNull() && width > 0 && height > 0) {
        QPDFObjectHandle image = reserver.reserve();
        QPDFObjectHandle mask = reserver.reserve();
        // This format has one 32-bit QRgb per pixel with colours not multiplied by alpha, which
        // both the cast below and a separate soft mask depend on.
        const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
        const QSize size = argb.size();
        QByteArray colours;
        QByteArray alpha;
        // The cast comes first so that the product is worked out in qsizetype and can't overflow
        // int for a large picture.
        colours.reserve(qsizetype(size.width()) * size.height() * 3);
        alpha.reserve(qsizetype(size.width()) * size.height());
        for (int y = 0; y < size.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                colours.append(char(qRed(line[x])));
                colours.append(char(qGreen(line[x])));
                colours.append(char(qBlue(line[x])));
                alpha.append(char(qAlpha(line[x])));
            }
        }
        appearanceAppendImage(writer, out, mask, size, "DeviceGray", 0, alpha);
        appearanceAppendImage(writer, out, image, size, "DeviceRGB", mask.getObjectID(), colours);
        content = "q " + appearanceMatrix(appearanceRotation(page), width, height) + " cm /Im0 Do Q\n";
        resources = "<< /XObject << /Im0 " + QByteArray::number(image.getObjectID()) + " 0 R >> >>";
    }
    // Written even without a picture, with empty content, because the widget's /AP already refers
    // to this number.
    writer.beginObject(appearance);
    out.append("<< /Type /XObject /Subtype /Form /BBox [0 0 " +
               PdfNumber::text(std::max(width, 0.0), 2, PdfNumber::Zeros::Kept) + ' ' +
               PdfNumber::text(std::max(height, 0.0), 2, PdfNumber::Zeros::Kept) + "] /Resources " +
               resources + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n");
    out.append(content);
    out.append("\nendstream\nendobj\n");
}
