// PdfEngine: pages made from pictures.
#include "pictures/PicturePageJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "content/PdfFonts.h"
#include "JobGuard.h"
#include "pdfium/PdfiumHandle.h"
#include "pictures/PictureSamples.h"

namespace {

const QString picturePageEmpty = QStringLiteral("The picture is empty.");
const QString picturePageNotPlaced = QStringLiteral("PDFium could not place the picture.");
const QString picturePageLog = QStringLiteral("qpdf.log");

// Gives the image object the picture's content: the JPEG bytes as they are.
bool picturePageSetContent(FPDF_PAGE page, FPDF_PAGEOBJECT image, const PicturePage& picture)
{
    FPDF_PAGE pages[] = {page};
    // access holds the address of this copy, so it must live until the load call returns. Copying
    // a QByteArray shares its data, so the file isn't duplicated, and the copy gives the non-const
    // pointer that m_Param takes.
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
    // The order matters: the pixel size is read only after the load, and isValid() comes before
    // the casts, which would turn a side of -1 into a huge unsigned number. A picture stated as
    // 800 x 600 whose image object reports 600 x 800 is refused.
    return FPDFImageObj_LoadJpegFileInline(pages, 1, image, &access) &&
           FPDFImageObj_GetImagePixelSize(image, &width, &height) && picture.size.isValid() &&
           width == unsigned(picture.size.width()) && height == unsigned(picture.size.height());
}

} // namespace

PdfEngine& PicturePageJobs::engine()
{
    // The downcast is valid only when this object is the base part of a PdfEngine; the protected
    // constructor keeps a bare PicturePageJobs from being created.
    return static_cast<PdfEngine&>(*this);
}

// Bytes win when both bytes and image are set. Decoded pixels become a one-page document that is
// then imported, while JPEG bytes go to a job that fills an image object in the open document.
EditResult PicturePageJobs::addPicturePage(int docId, int index, const PicturePage& page,
                                           const PicturePageOptions& options)
{
    if (page.bytes.isEmpty()) {
        if (page.image.isNull()) {
            EditResult result;
            result.message = picturePageEmpty;
            return result;
        }
        return insertSamplesPage(docId, index, page.image, picturePlacement(page.image.size(), page, options),
                                 picturePageNotPlaced);
    }
    return engine().callWithDocument(&PicturePageJobs::addPicturePageJob, docId, index, page, options);
}

EditResult PicturePageJobs::insertSamplesPage(int docId, int index, const QImage& picture,
                                              const PicturePlacement& placement, const QString& notPlaced)
{
    const QByteArray onePage = trapErrors<QByteArray>(picturePageLog, QStringLiteral("picture page"), [&] {
        return PictureSamples::onePage(PictureSamples::of(picture), placement);
    });
    if (onePage.isEmpty()) {
        EditResult result;
        result.message = notPlaced;
        return result;
    }
    return engine().callWithDocument(&PicturePageJobs::insertOnePageJob, docId, index, onePage, notPlaced);
}

EditResult PicturePageJobs::insertOnePageJob(OpenDocument& doc, int index, const QByteArray& onePage,
                                             const QString& notPlaced)
{
    // PDFium keeps reading from this buffer while the document is open, so onePage must outlive
    // loaded. It does: loaded closes when this method returns.
    PdfiumDocument loaded(
        FPDF_LoadMemDocument64(onePage.constData(), static_cast<unsigned long>(onePage.size()), nullptr));
    if (!loaded || FPDF_GetPageCount(loaded.get()) != 1) {
        EditResult result;
        result.message = notPlaced;
        return result;
    }
    EditResult result = engine().importFrom(doc, loaded.get(), {}, index);
    // Whatever reason the import gave is replaced, so the caller gets the same sentence whether
    // loading or importing failed.
    if (!result.ok) {
        result.message = notPlaced;
    }
    return result;
}

EditResult PicturePageJobs::addPicturePageJob(OpenDocument& doc, int index, const PicturePage& picture,
                                              const PicturePageOptions& options)
{
    const QSize pixels = picture.size.isValid() ? picture.size : picture.image.size();
    // picturePlacement divides by the picture's sides, so a side of 0 has to stop here. With no
    // valid stored size and no image, the size is empty too and ends the same way.
    if (pixels.isEmpty()) {
        EditResult result;
        result.message = picturePageEmpty;
        return result;
    }
    // For example, 960 x 480 pixels at 96 dpi measure 720 x 360 points. On the default paper,
    // turned to 792 x 612, they fit unscaled, and with flags 0 the matrix is 720 0 0 360 36 126,
    // which centres the picture.
    const PicturePlacement placement = picturePlacement(pixels, picture, options);
    const FS_MATRIX matrix{float(placement.matrix[0]), float(placement.matrix[1]), float(placement.matrix[2]),
                           float(placement.matrix[3]), float(placement.matrix[4]), float(placement.matrix[5])};
    // The lambda holds picture by reference, so it may be used only while this job's argument is
    // alive, never stored for later.
    const auto setContent = [&picture](FPDF_PAGE page, FPDF_PAGEOBJECT image) {
        return picturePageSetContent(page, image, picture);
    };
    return engine().insertPicturePageJob(doc, index, placement.page, matrix, setContent,
                                         picture.bytes.isEmpty() ? picturePageNotPlaced
                                                                 : QString::fromLatin1(retryAsPixels));
}
