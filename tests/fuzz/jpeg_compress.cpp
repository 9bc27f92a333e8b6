// A JPEG picture as Compress reads it: stored in a page's picture (its size
// and colours as the data's own header gives them, so that the header check
// passes) and the document compressed at the smallest-file level, which
// decodes every JPEG picture, scales it down and encodes it again.
// Covers: engine/content/QpdfTools_compress.cpp
#include "FuzzSupport.h"

#include "content/CompressOptions.h"
#include "content/QpdfToolsContent.h"

#include <turbojpeg.h>

namespace {

// The picture's stated width, height and channels: the header's, or 16 x 16
// grey when it has none.
void jpegStated(const QByteArray& jpeg, int* width, int* height, int* channels)
{
    *width = 16;
    *height = 16;
    *channels = 1;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0;
    int colorspace = 0;
    int w = 0;
    int h = 0;
    if (handle &&
        tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                            static_cast<unsigned long>(jpeg.size()), &w, &h, &subsampling, &colorspace) == 0) {
        *width = w;
        *height = h;
        *channels = colorspace == TJCS_GRAY ? 1 : 3;
    }
    if (handle) {
        tjDestroy(handle);
    }
}

// One page of 72 x 72 points filled by the picture.
QByteArray jpegDocument(const QByteArray& jpeg)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    jpegStated(jpeg, &width, &height, &channels);
    const QByteArray content("q 72 0 0 72 0 0 cm /Im0 Do Q");
    QByteArray pdf("%PDF-1.7\n");
    pdf += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /XObject << /Im0 5 0 R >> >> "
           "/Contents 4 0 R >> endobj\n";
    pdf += "4 0 obj << /Length " + QByteArray::number(content.size()) + " >> stream\n" + content +
           "\nendstream endobj\n";
    pdf += "5 0 obj << /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
           QByteArray::number(height) + " /ColorSpace " + (channels == 1 ? "/DeviceGray" : "/DeviceRGB") +
           " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(jpeg.size()) + " >> stream\n" +
           jpeg + "\nendstream endobj\n";
    pdf += "trailer << /Root 1 0 R /Size 6 >>\n%%EOF\n";
    return pdf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray pdf = jpegDocument(FuzzSupport::bytes(data, size));
    CompressReport report;
    QString error;
    QpdfTools::compressPdf(pdf, {}, CompressOptions::forLevel(0), &report, &error);
    return 0;
}
