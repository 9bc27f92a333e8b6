#pragma once

#include <QString>

// One file attached to a document. Its position in the engine's list is the
// index that fetches its contents.
struct AttachmentInfo
{
    QString name;
    QString description;
    qint64 size = -1; // bytes; -1 when the document gives no size (no file stream)
};
