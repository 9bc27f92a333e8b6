#pragma once

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

// The picture a visible signature shows in its box: the signer's name in large
// type (or a hand-written signature or picture) on the left, the detail lines
// (who, when, why, where) on the right. The same drawing serves the sign
// dialog's preview and the signature's appearance. GUI thread (fonts).

namespace SignatureLook {

// Where the parts of a look go and how large its type is, in pixels of the
// picture (300 per inch: 300/72 per point).
struct SignatureLookLayout
{
    QSize size;       // the picture; empty for a box under 2 points either way
    double scale = 1; // drawing scale: below 1 when the picture was capped
    QRectF left;      // name or picture; empty for the look "none"
    QRectF details;   // the detail lines
    int namePixels = 0;
    int detailPixels = 0;
};

// The layout of a look for a box of boxPoints. A box larger than 4,000 pixels
// a side is drawn smaller in proportion (scale < 1; the areas and sizes stay
// those of the full picture): the appearance stretches the picture to its box
// anyway, and a field the size of a poster must not cost gigabytes.
SignatureLookLayout signatureLookLayout(QSizeF boxPoints, const QString& look, const QString& name,
                                        const QStringList& lines);

// The look picture: premultiplied ARGB on transparency; null for a box under
// 2 points wide or high. picture is drawn on the left for the looks
// "signature" and "picture" when it is not null; otherwise the left part holds
// the name, except for the look "none", which has only the details.
QImage renderSignatureLook(QSizeF boxPoints, const QString& look, const QString& name,
                           const QStringList& lines, const QImage& picture);

// The family the look writes in: Arial, or the installed family standing in
// for it.
QString signatureLookFamily();

// "yyyy.MM.dd HH:mm:ss" in time's own zone, then its offset from UTC as
// "+hh'mm'" or "-hh'mm'".
QString signatureDateText(const QDateTime& time);

} // namespace SignatureLook
