#pragma once

#include <QImage>
#include <QString>

// Pictures of hand-written signatures and initials: cut to their ink, taken
// from photos or scans, and where the saved ones are kept. A pixel is ink when
// its alpha is above 8 (of 255). Any thread, except savedSignaturePath, which
// may create the folder.

namespace SignatureInk {

// The picture cut to its ink with a margin of 6 pixels (kept within the
// picture), as 32-bit ARGB; null when it holds no ink.
QImage cropToInk(const QImage& picture);

// A photo or scan of a signature on light paper made into ink on
// transparency: no wider than 2,400 pixels, paper (luma 215 and above)
// transparent, luma 95 and below opaque, the ink darkened; then cut to the
// ink. Null when nothing is left.
QImage inkFromPicture(const QImage& photo);

// "signature.png" or "initials.png" in the data folder's "Signatures".
QString savedSignaturePath(bool initials);

// The initials of a name: the first character of each word, upper-cased, run
// together ("Lee Writer" -> "LW").
QString signatureInitials(const QString& name);

} // namespace SignatureInk
