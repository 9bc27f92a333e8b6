#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRectF>
#include <QSize>
#include <QString>

// Additions to TestPdf documents for the page content tests: fonts whose codes
// read as any text, pictures of a given size, and small font files.
namespace ContentFixtures {

// The document with a font /F3 in every page's resources: Helvetica whose
// one-byte codes read as the given texts through a ToUnicode map (code 0x41
// as "\u05D0", for example), so that content can show right-to-left or
// presentation-form text without a font that has those letters.
QByteArray withMappedFont(const QByteArray& pdf, const QMap<int, QString>& codes);

// The document with a black RGB picture of pixels drawn first on the page,
// filling placement (page space); each call adds one more picture.
QByteArray withPicture(const QByteArray& pdf, int page, QSize pixels, QRectF placement);

// A font file made of the given tables (tag, bytes), with a table directory
// that lists them in this order.
QByteArray fontFile(const QList<QPair<QByteArray, QByteArray>>& tables);

// An OS/2 table of ten bytes carrying fsType.
QByteArray os2Table(quint16 fsType);

// A naming table holding name 6 once per (platform, bytes) pair, in order.
QByteArray nameTable(const QList<QPair<quint16, QByteArray>>& postScriptNames);

} // namespace ContentFixtures
