#pragma once

#include <QImage>

class QIODevice;

// Writing a picture as a binary PPM ("P6", 8 bits per channel) without going
// through the picture writers' plugin machinery. The bytes are the same as
// QImage::save gives for "ppm".
namespace PpmPicture {

// Whether write() takes pictures of this format: the 32-bit ones whose
// pixels are written as they are (the alpha channel, if any, is dropped) and
// Format_BGR888.
// Other formats are first converted by the toolkit's own writer, which the
// caller then uses instead.
bool canWrite(QImage::Format format);

// Writes the header and every row to the device; false when the picture's
// format is not one canWrite() takes, or when the device took fewer bytes
// than given (a full disk, a closed device). The device is not flushed.
bool write(const QImage& picture, QIODevice* device);

} // namespace PpmPicture
