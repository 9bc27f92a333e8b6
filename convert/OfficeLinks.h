#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The pictures an Office or OpenDocument file links to instead of holding,
// where they lie outside the file's folder. Conversions reach nothing outside
// that folder, so these pictures are left out of the PDF; the user is told
// which.
//
// Read: a flat OpenDocument file's XML; a packaged one's content.xml and
// styles.xml (draw:image, draw:fill-image and style:background-image links);
// an OOXML package's relationship parts (external image relationships). Each
// part is read up to partLimitBytes. Other formats name nothing. Keeps no
// state; any thread.
namespace OfficeLinks {

inline constexpr qint64 partLimitBytes = qint64(64) << 20;

// The outside pictures of the file at path, each once, in the order found:
// local files by their path, anything on another machine by its address as
// written. Empty when there are none or the file can't be read.
QStringList outsidePictures(const QString& path);

// The picture links of one XML part as written: an OpenDocument part's, or
// with relationships a relationship part's external image targets.
QStringList pictureLinks(const QByteArray& xml, bool relationships);

// Where a link written in a file whose folder is folder leads, when that is
// outside the folder; empty when it stays inside (or inside the package, for
// packaged OpenDocument files, whose own parts are named relative to it).
QString outsideTarget(const QString& link, const QString& folder, bool packaged);

} // namespace OfficeLinks
