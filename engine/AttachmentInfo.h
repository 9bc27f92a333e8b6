#pragma once

#include <QByteArray>
#include <QString>

// One file attached to a document. It is found again by its key in the
// document's name tree together with its file specification's object, never
// by its place in the list: a removal or a change between listing and
// reading moves places, and broken files repeat keys.
struct AttachmentInfo
{
    QString name;
    QString description;
    qint64 size = -1;  // bytes; -1 when the document gives no size (no file stream)
    QByteArray key;    // the name tree's key, as stored
    int object = 0;    // the file specification's object number; 0 when it is direct
    int generation = 0;
};
