#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>

// Reads a UTF-16LE text that a PDFium getter hands out in two calls: asked
// with no buffer, it answers the length in bytes including the two-byte
// terminator; asked again, it fills the buffer. getter(buffer, length) makes
// one call. The text is empty when the length is below minBytes or above
// maxBytes: the caps keep a value read from a document from sizing an
// allocation of any size. Engine thread only.
template <typename Getter>
QString readPdfiumUtf16(Getter&& getter, unsigned long minBytes, unsigned long maxBytes)
{
    const unsigned long length = getter(nullptr, 0UL);
    if (length < minBytes || length > maxBytes) {
        return {};
    }
    QByteArray buffer(qsizetype(length), '\0');
    const unsigned long written = std::min(getter(buffer.data(), length), length);
    const qsizetype units = qsizetype(written / 2) - 1;
    if (units <= 0) {
        return {};
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.constData()), units);
}
