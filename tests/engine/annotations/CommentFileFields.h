#pragma once

#include "annotations/CommentFiles.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <zlib.h>

// What the comment-file tests share: a record's fields by name, the fields
// that travel through a comment file, and zlib data made with zlib itself.

// A record of subtype over page space (72, 700.5)-(144, 712).
inline CommentFiles::ExportRecord commentFileRecord(int subtype, int page = 0, const QString& name = {})
{
    CommentFiles::ExportRecord record;
    record.spec.subtype = subtype;
    record.spec.page = page;
    record.spec.name = name;
    record.pageRect = {72, 700.5, 144, 712};
    return record;
}

// The only record that read (readXfdf or readFdf) finds in data; a default
// record, with a warning, when it finds another number or reports an error.
inline CommentFiles::ImportRecord commentFileReadOne(
    QList<CommentFiles::ImportRecord> (*read)(const QByteArray&, QString*), const QByteArray& data)
{
    QString error;
    const QList<CommentFiles::ImportRecord> records = read(data, &error);
    if (records.size() != 1 || !error.isEmpty()) {
        qWarning("read %d records, error \"%s\"", int(records.size()), qPrintable(error));
        return {};
    }
    return records.first();
}

// A field of an import record by its name: the AnnotSpec field names, with
// "width" for the border width, and the record's appearance, vertices and
// ink list.
inline QVariant commentFileField(const CommentFiles::ImportRecord& record, const QString& field)
{
    const AnnotSpec& spec = record.spec;
    const QHash<QString, QVariant> fields = {
        {"subtype", spec.subtype},       {"ownType", spec.ownType},
        {"name", spec.name},             {"page", spec.page},
        {"flags", spec.flags},           {"width", spec.borderWidth},
        {"color", spec.color},           {"replyType", spec.replyType},
        {"inReplyTo", spec.inReplyTo},   {"contents", spec.contents},
        {"fileName", spec.fileName},     {"fileData", spec.fileData},
        {"appearance", record.appearance},
        {"vertices", QVariant::fromValue(record.vertices)},
        {"inkList", QVariant::fromValue(record.inkList)},
    };
    return fields.value(field);
}

// The first field that a comment file carries in which read differs from
// written; empty when they agree.
inline QString commentFileDifference(const AnnotSpec& written, const AnnotSpec& read)
{
    const std::pair<const char*, bool> fields[] = {
        {"subtype", read.subtype == written.subtype},
        {"page", read.page == written.page},
        {"name", read.name == written.name},
        {"author", read.author == written.author},
        {"subject", read.subject == written.subject},
        {"contents", read.contents == written.contents},
        {"modified", read.modified == written.modified},
        {"creationDate", read.creationDate == written.creationDate},
        {"defaultAppearance", read.defaultAppearance == written.defaultAppearance},
        {"state", read.state == written.state},
        {"stateModel", read.stateModel == written.stateModel},
        {"color", read.color == written.color},
        {"interiorColor", read.interiorColor == written.interiorColor},
        {"flags", read.flags == written.flags},
        {"borderWidth", read.borderWidth == written.borderWidth},
        {"iconName", read.iconName == written.iconName},
        {"inReplyTo", read.inReplyTo == written.inReplyTo},
        {"replyType", read.replyType == written.replyType},
    };
    for (const auto& [field, same] : fields) {
        if (!same) {
            return QString::fromLatin1(field);
        }
    }
    return {};
}

// data compressed as one zlib stream.
inline QByteArray commentFileDeflate(const QByteArray& data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
             uLong(data.size()));
    out.resize(qsizetype(size));
    return out;
}
