#pragma once

#include "EditResult.h"
#include "pictures/PicturePage.h"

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
    // JPEG bytes are embedded as they are. When PDFium cannot take them, the
    // page is removed again and the message is "jpeg", not a sentence: the
    // caller decodes the picture into pixels and calls again. Other failures:
    // "The picture is empty.", "PDFium could not add a page." and "PDFium could
    // not place the picture."; a failed call leaves the document with the
    // pages it had. On success added is 1 and the page labels move along.
    EditResult addPicturePage(int docId, int index, const PicturePage& page, const PicturePageOptions& options);

    // The message that asks for the picture again as pixels.
    static constexpr const char* retryAsPixels = "jpeg";

protected:
    PicturePageJobs() = default;
    ~PicturePageJobs() = default;
    PicturePageJobs(const PicturePageJobs&) = delete;
    PicturePageJobs& operator=(const PicturePageJobs&) = delete;

private:
    PdfEngine& engine();
    EditResult addPicturePageJob(OpenDocument& doc, int index, const PicturePage& page,
                                 const PicturePageOptions& options);
};
