// PagePictures: picture files into picture objects, picture bytes out, and page picture lists.
#include "content/PagePictures.h"

#include "content/PageObjects.h"
#include "content/PdfFonts.h"
#include "content/TextModel.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumImage.h"

#include <QBuffer>
#include <QImageReader>

#include <climits>
#include <cmath>

namespace {

// Form groups are entered at nesting depths up to this one (top-level objects
// have depth 0), so pictures up to eight form levels deep are found.
constexpr int picturesMaxFormDepth = 7;
// Stored picture data handed out whole stays below what a QByteArray holds.
constexpr unsigned long picturesMaxRawBytes = 1UL << 30;

QString picturesUnreadable(const QString& path)
{
    return QStringLiteral("%1 isn't a picture Quorvale can read.").arg(path);
}

const QString picturesRefused = QStringLiteral("The picture couldn't be put in the PDF.");

// The bytes as JPEG data of the picture, when PDFium takes them; the data is
// copied into the document at once, so the bytes need only outlive the call.
bool picturesLoadJpeg(FPDF_PAGE page, FPDF_PAGEOBJECT picture, QByteArray& bytes)
{
    FPDF_FILEACCESS access{static_cast<unsigned long>(bytes.size()), &getBlockFromBytes, &bytes};
    return FPDFImageObj_LoadJpegFileInline(&page, 1, picture, &access);
}

bool picturesLoadPixels(FPDF_PAGE page, FPDF_PAGEOBJECT picture, const QImage& decoded)
{
    const bool alpha = decoded.hasAlphaChannel();
    const QImage pixels = decoded.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (pixels.isNull()) {
        return false;
    }
    // PDFium copies the pixels into the document while setting them; the
    // bitmap only wraps the image's own memory until then.
    PdfiumBitmap bitmap(FPDFBitmap_CreateEx(pixels.width(), pixels.height(),
                                            alpha ? FPDFBitmap_BGRA : FPDFBitmap_BGRx,
                                            const_cast<uchar*>(pixels.constBits()), int(pixels.bytesPerLine())));
    return bitmap && FPDFImageObj_SetBitmap(&page, 1, picture, bitmap.get());
}

// Walks the page's objects into form groups, calling visit for every picture
// with the matrix of the forms around it (form space to page space).
class PicturesWalk
{
public:
    PicturesWalk(int minSize, bool placed, const QTransform& toView)
        : m_minSize(minSize), m_placed(placed), m_toView(toView)
    {
    }

    void page(FPDF_PAGE page)
    {
        const int count = FPDFPage_CountObjects(page);
        for (int i = 0; i < count; ++i) {
            object(FPDFPage_GetObject(page, i), 0, QTransform());
        }
    }

    QList<ContentJobs::PlacedPicture> pictures;

private:
    void object(FPDF_PAGEOBJECT object, int depth, const QTransform& forms)
    {
        if (!object) {
            return;
        }
        const int type = FPDFPageObj_GetType(object);
        if (type == FPDF_PAGEOBJ_FORM) {
            form(object, depth, forms);
        } else if (type == FPDF_PAGEOBJ_IMAGE) {
            picture(object, forms);
        }
    }

    void form(FPDF_PAGEOBJECT form, int depth, const QTransform& forms)
    {
        if (depth > picturesMaxFormDepth) {
            return;
        }
        FS_MATRIX m{};
        const QTransform own =
            FPDFPageObj_GetMatrix(form, &m) ? QTransform(m.a, m.b, m.c, m.d, m.e, m.f) : QTransform();
        const QTransform inner = own * forms;
        const int count = FPDFFormObj_CountObjects(form);
        for (int i = 0; i < count; ++i) {
            object(FPDFFormObj_GetObject(form, static_cast<unsigned long>(i)), depth + 1, inner);
        }
    }

    void picture(FPDF_PAGEOBJECT picture, const QTransform& forms)
    {
        unsigned int width = 0;
        unsigned int height = 0;
        if (!FPDFImageObj_GetImagePixelSize(picture, &width, &height) || width > INT_MAX || height > INT_MAX) {
            return;
        }
        if (qint64(width) < m_minSize && qint64(height) < m_minSize) {
            return;
        }
        ContentJobs::PlacedPicture found;
        if (m_placed) {
            float left = 0;
            float bottom = 0;
            float right = 0;
            float top = 0;
            if (!FPDFPageObj_GetBounds(picture, &left, &bottom, &right, &top)) {
                return;
            }
            const QRectF inForm = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
            found.rect = m_toView.mapRect(forms.mapRect(inForm));
        }
        if (!pictureBytes(picture, &found.data, &found.suffix)) {
            return;
        }
        found.pixelSize = QSize(int(width), int(height));
        pictures.append(std::move(found));
    }

    int m_minSize;
    bool m_placed;
    QTransform m_toView;
};

} // namespace

QSize loadPicture(FPDF_PAGE page, FPDF_PAGEOBJECT picture, const QByteArray& bytes, const QString& name,
                  QString* error)
{
    // PDFium reads JPEG data through the access below; the copy is this call's.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const QSize jpegSize = reader.size();
    if ((format == "jpeg" || format == "jpg") && jpegSize.isValid() && picturesLoadJpeg(page, picture, data)) {
        return jpegSize;
    }
    QImage decoded;
    if (!decoded.loadFromData(bytes) || decoded.isNull()) {
        *error = picturesUnreadable(name);
        return {};
    }
    if (!picturesLoadPixels(page, picture, decoded)) {
        *error = picturesRefused;
        return {};
    }
    return decoded.size();
}

bool pictureBytes(FPDF_PAGEOBJECT picture, QByteArray* data, QString* suffix)
{
    data->clear();
    if (isJpegPicture(picture)) {
        const unsigned long length = FPDFImageObj_GetImageDataRaw(picture, nullptr, 0);
        if (length > 0 && length <= picturesMaxRawBytes) {
            data->resize(qsizetype(length));
            if (FPDFImageObj_GetImageDataRaw(picture, data->data(), length) == length) {
                *suffix = QStringLiteral("jpg");
                return true;
            }
        }
        data->clear();
    }
    PdfiumBitmap bitmap(FPDFImageObj_GetBitmap(picture));
    const QImage image = bitmap ? bitmapToImage(bitmap.get()) : QImage();
    if (!image.isNull()) {
        QBuffer buffer(data);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG")) {
            *suffix = QStringLiteral("png");
            return true;
        }
    }
    data->clear();
    return false;
}

FS_MATRIX PagePictures::placementMatrix(const QTransform& pageToView, const QRectF& rect)
{
    const QTransform toPage = pageToView.inverted();
    const QRectF r = rect.normalized();
    // Bottom is the larger y of the view.
    const QPointF bl = toPage.map(r.bottomLeft());
    const QPointF br = toPage.map(r.bottomRight());
    const QPointF tl = toPage.map(r.topLeft());
    return FS_MATRIX{float(br.x() - bl.x()), float(br.y() - bl.y()), float(tl.x() - bl.x()),
                     float(tl.y() - bl.y()),  float(bl.x()),          float(bl.y())};
}

QTransform PagePictures::fittedMatrix(const QTransform& old, QSize newPixels)
{
    const double fx = std::hypot(old.m11(), old.m12());
    const double fy = std::hypot(old.m21(), old.m22());
    double sx = 1;
    double sy = 1;
    if (fx > 0 && fy > 0 && newPixels.width() > 0 && newPixels.height() > 0) {
        const double r = double(newPixels.width()) / newPixels.height();
        if (r > fx / fy) {
            sy = fx / r / fy;
        } else {
            sx = r * fy / fx;
        }
    }
    return QTransform(sx, 0, 0, sy, (1 - sx) / 2, (1 - sy) / 2) * old;
}

QList<ContentJobs::PlacedPicture> PagePictures::collect(FPDF_PAGE page, int minSize, bool placed)
{
    PicturesWalk walk(minSize, placed, placed ? pageViewTransform(page) : QTransform());
    walk.page(page);
    return walk.pictures;
}
