#pragma once

#include "EditResult.h"
#include "pictures/PicturePage.h"

#include <QImage>
#include <QString>

class PdfEngine;
struct OpenDocument;

// The creation area's part of PdfEngine: pages made from pictures. PdfEngine
// derives from this class, so callers write engine->addPicturePage(...).
class PicturePageJobs
{
public:
    // Inserts one page made from the picture at index (clamped: a negative
    // index inserts first, one past the end appends), sized by
    // picturePlacement. A blocking call for any thread but the engine's.
    //
    // JPEG bytes are embedded as they are; decoded pixels as PictureSamples
    // stores them (grey stays grey, a soft mask only for real transparency).
    // When PDFium cannot take the JPEG bytes, the
    // page is removed again and the message is "jpeg", not a sentence: the
    // caller decodes the picture into pixels and calls again. Other failures:
    // "The picture is empty.", "PDFium could not add a page." and "PDFium could
    // not place the picture."; a failed call leaves the document with the
    // pages it had. On success added is 1 and the page labels move along.
    EditResult addPicturePage(int docId, int index, const PicturePage& page, const PicturePageOptions& options);

    // The message that asks for the picture again as pixels.
    static constexpr const char* retryAsPixels = "jpeg";

protected:
    // Inserts at index (clamped) a page of placement's size that draws picture
    // through its matrix, stored as PictureSamples stores it. The samples and
    // their one-page document are made on the calling thread; the engine
    // thread only copies the page in. notPlaced is the message when the page
    // can't be made.
    EditResult insertSamplesPage(int docId, int index, const QImage& picture, const PicturePlacement& placement,
                                 const QString& notPlaced);

    PicturePageJobs() = default;
    ~PicturePageJobs() = default;
    PicturePageJobs(const PicturePageJobs&) = delete;
    PicturePageJobs& operator=(const PicturePageJobs&) = delete;

private:
    PdfEngine& engine();
    EditResult addPicturePageJob(OpenDocument& doc, int index, const PicturePage& page,
                                 const PicturePageOptions& options);
    // Copies the page of onePage, a document of one page, in at index.
    EditResult insertOnePageJob(OpenDocument& doc, int index, const QByteArray& onePage, const QString& notPlaced);
};
