#pragma once

#include "content/ContentJobs.h"
#include "pdfium/Pdfium.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

// Pictures on a loaded page: putting picture files into picture objects,
// where new and replaced pictures go, reading a picture's bytes back, and
// listing the pictures of a page with their places. Engine thread only.

// Puts a picture file's bytes into the picture object of page. JPEG data (by
// Qt's reading of it) goes in as it is, never decoded; anything else Qt reads
// goes in as its pixels, with its transparency. The pixel size on success; an
// invalid size and a sentence naming name in *error otherwise. Reads no file:
// the caller read it once, through SafeWrite::readFile.
QSize loadPicture(FPDF_PAGE page, FPDF_PAGEOBJECT picture, const QByteArray& bytes, const QString& name,
                  QString* error);

// The picture's bytes for saving: its stored JPEG data with "jpg" when it is
// JPEG and the data reads whole, else its own pixels (no mask applied) as
// PNG with "png" (see bitmapToImage in PdfiumImage.h). False, *data empty,
// when neither could be made.
bool pictureBytes(FPDF_PAGEOBJECT picture, QByteArray* data, QString* suffix);

namespace PagePictures {

// The matrix that shows a picture's unit square upright in rect (view
// points) on a page whose view transform is pageToView, whatever the page's
// rotation, in single precision as PDFium keeps it.
FS_MATRIX placementMatrix(const QTransform& pageToView, const QRectF& rect);

// The matrix of a picture of newPixels put into the frame of a picture
// whose matrix was old: the new aspect ratio, as large as fits, centred.
// A frame with a side of zero keeps old.
QTransform fittedMatrix(const QTransform& old, QSize newPixels);

// The pictures of the page, top level and inside form groups to 8 levels, in
// content order, leaving out those whose pixel sides are both below minSize
// and those whose size or bytes can't be read. With placed, each one's rect
// is filled (and pictures whose bounds can't be read are left out);
// otherwise rect stays null.
QList<ContentJobs::PlacedPicture> collect(FPDF_PAGE page, int minSize, bool placed);

} // namespace PagePictures
