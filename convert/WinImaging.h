#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The picture reader: counts the pictures (frames) of a picture file and
// decodes one of them with its resolution, through the installed picture
// readers: Qt's image readers for most formats (every page of a TIFF file
// among them), libtiff for the resolution that TIFF files store, and libheif
// for HEIC and HEIF files. Every call opens the file anew and shares nothing
// with other calls, so any thread may call at any time.
namespace WinImaging {

// A decoded picture. The caller sets dpiX and dpiY to 0; the reader writes
// them only when the file gives a resolution, so 0 means it gave none.
struct Frame
{
    // Format_Grayscale8 for grey sources (1-bit black and white included),
    // Format_ARGB32 for sources that can be transparent, Format_RGB32 (every
    // alpha byte 0xFF) for all others. Written only on success.
    QImage image;
    double dpiX = 0; // dots per inch
    double dpiY = 0;
};

// The largest picture decoded, width times height, checked against the size
// the file states before anything is decoded: 1.6 GB of 32-bit pixels.
inline constexpr qint64 maxPixels = 400000000;
// The allocation limit that Qt's image readers need for that (their default
// refuses pictures above 256 MB), in whole MiB.
inline constexpr int maxAllocationMiB = int((maxPixels * 4 + (1 << 20) - 1) >> 20);

// Whether picture number frame (0-based) may be decoded at the size its file
// states: false, with "Picture %1 is too large (%2 x %3 pixels)." in *error
// (when error is not null), for a stated size above maxPixels. A size the
// reader can't tell without decoding (a side below 0) passes; the decoded
// picture is checked again.
bool checkSize(QSize stated, unsigned frame, QString* error);

// The number of pictures in the file; 0 when it cannot be opened or holds
// none, with the sentence in *error (when error is not null).
int frameCount(const QString& path, QString* error);

// Decodes picture number frame (0-based) into *out. False with the sentence in
// *error (when error is not null) on failure; sentences name the picture
// 1-based ("Picture 3 ...").
bool readFrame(const QString& path, unsigned frame, Frame* out, QString* error);

// "0x" and the code as 8 lower-case hexadecimal digits: 0x88982f50.
QString hresultText(quint32 code);

} // namespace WinImaging
