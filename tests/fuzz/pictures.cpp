// A picture file as the program reads it, under the name the input's first
// byte picks (.tif, .heic, .png or .jpg; the readers go by contents, the
// name decides who reads): counted and its first and last pictures decoded
// as Create PDF does (libtiff and libheif as the program opens them, Qt's
// readers with the program's allocation limit), then read as a picture
// chosen for a page or a page mark.
// Covers: convert/WinImaging.cpp engine/save/PictureFile.cpp
#include "FuzzSupport.h"

#include "convert/WinImaging.h"
#include "marks/PageMarksDraw.h"
#include "save/PictureFile.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    static const char* const suffixes[] = {"tif", "heic", "png", "jpg"};
    const QString name = QStringLiteral("picture.") + QLatin1String(suffixes[data[0] % 4]);
    const QString path = FuzzSupport::writeScratch(name, data + 1, size - 1);
    QString error;
    const int frames = WinImaging::frameCount(path, &error);
    // The first picture, and the last when there are more.
    for (int frame : {0, frames - 1}) {
        WinImaging::Frame decoded;
        WinImaging::readFrame(path, unsigned(std::max(frame, 0)), &decoded, &error);
        if (frames <= 1) {
            break;
        }
    }
    PictureFile::read(path, &error);
    PageMarks::Picture picture;
    PageMarks::readPicture(path, &picture, &error);
    return 0;
}
