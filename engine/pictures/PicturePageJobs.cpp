// PdfEngine: pages made from pictures.
#include "pictures/PicturePageJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "content/PdfFonts.h"
#include "pdfium/PdfiumHandle.h"

namespace {

const QString picturePageEmpty = QStringLiteral("The picture is empty.");
const QString picturePageNotPlaced = QStringLiteral("PDFium could not place the picture.");

// Gives the image object the picture's content: the JPEG bytes as they are,
// or the pixels, which PDFium copies while the bitmap borrows them.
bool picturePageSetContent(FPDF_PAGE page, FPDF_PAGEOBJECT image, const PicturePage& picture)
{
    FPDF_PAGE pages[] = {page};
    if (!picture.bytes.isEmpty()) {
        QByteArray bytes = picture.bytes;
        FPDF_FILEACCESS access{};
        access.m_FileLen = static_cast<unsigned long>(bytes.size());
        access.m_GetBlock = &getBlockFromBytes;
        access.m_Param = &bytes;
        // Inline: PDFium reads the whole file now, not later from access.
        // PDFium reports success whatever the data held: only a picture whose
        // header it understood has the stored size.
        unsigned int width = 0;
        unsigned int height = 0;
        return FPDFImageObj_LoadJpegFileInline(pages, 1, image, &access) &&
               FPDFImageObj_GetImagePixelSize(image, &width, &height) && picture.size.isValid() &&
               width == unsigned(picture.size.width()) && height == unsigned(picture.size.height());
    }
    QImage pixels;
    int format = FPDFBitmap_BGRx;
    if (picture.image.format() == QImage::Format_Grayscale8) {
        pixels = picture.image;
        format = FPDFBitmap_Gray;
    } else if (picture.image.hasAlphaChannel()) {
        pixels = picture.image.convertToFormat(QImage::Format_ARGB32);
        format = FPDFBitmap_BGRA;
    } else {
        pixels = picture.image.convertToFormat(QImage::Format_RGB32);
    }
    if (pixels.isNull()) {
        return false;
    }
    PdfiumBitmap bitmap(FPDFBitmap_CreateEx(pixels.width(), pixels.height(), format,
                                            const_cast<uchar*>(pixels.constBits()), int(pixels.bytesPerLine())));
    return bitmap && FPDFImageObj_SetBitmap(pages, 1, image, bitmap.get());
}

} // namespace

PdfEngine& PicturePageJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

EditResult PicturePageJobs::addPicturePage(int docId, int index, const PicturePage& page,
                                           const PicturePageOptions& options)
{
    return engine().callWithDocument(&PicturePageJobs::addPicturePageJob, docId, index, page, options);
}

EditResult PicturePageJobs::addPicturePageJob(OpenDocument& doc, int index, const PicturePage& picture,
                                              const PicturePageOptions& options)
{
    const QSize pixels = picture.size.isValid() ? picture.size : picture.image.size();
    if (pixels.isEmpty()) {
        EditResult result;
        result.message = picturePageEmpty;
        return result;
    }
    const PicturePlacement placement = picturePlacement(pixels, picture, options);
    const FS_MATRIX matrix{float(placement.matrix[0]), float(placement.matrix[1]), float(placement.matrix[2]),
                           float(placement.matrix[3]), float(placement.matrix[4]), float(placement.matrix[5])};
    const auto setContent = [&picture](FPDF_PAGE page, FPDF_PAGEOBJECT image) {
        return picturePageSetContent(page, image, picture);
    };
    return engine().insertPicturePageJob(doc, index, placement.page, matrix, setContent,
                                         picture.bytes.isEmpty() ? picturePageNotPlaced
                                                                 : QString::fromLatin1(retryAsPixels));
}
