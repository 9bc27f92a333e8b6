#pragma once

#include "Pdfium.h"

#include <QByteArray>
#include <QtGlobal>

// The bytes of an attached file (of the document or of a file-attachment
// annotation); empty when it has no file, the file is empty or larger than
// maxBytes, or it cannot be read whole. The length is asked first, so a file
// over the limit is never read. Engine thread only.
inline QByteArray readPdfiumAttachment(FPDF_ATTACHMENT attachment, quint64 maxBytes)
{
    unsigned long length = 0;
    if (!FPDFAttachment_GetFile(attachment, nullptr, 0, &length) || length == 0 || quint64(length) > maxBytes) {
        return {};
    }
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    unsigned long written = 0;
    if (!FPDFAttachment_GetFile(attachment, data.data(), length, &written) || written != length) {
        return {};
    }
    return data;
}
