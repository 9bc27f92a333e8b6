// OfficeFormat: Office and OpenDocument files told by their content.
#include "OfficeFormat.h"

#include "save/SafeWrite.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unzip.h>

#include <array>
#include <memory>
#include <utility>

namespace {

constexpr int formatText = 0;
constexpr int formatSheet = 1;
constexpr int formatSlides = 2;
constexpr int formatDrawing = 3;

// A flat OpenDocument file names its kind near its start.
constexpr qint64 formatHeadBytes = 65536;
// The "mimetype" entry of an OpenDocument package is one short line.
constexpr unsigned formatMaxMimetype = 256;

// Compound-file directory entries: 128 bytes each, always at a multiple of
// 128 bytes after the 512-byte header, whatever the sector size.
constexpr qint64 formatEntryBytes = 128;
constexpr qint64 formatFirstEntry = 512;
constexpr int formatEntryNameLength = 0x40;
constexpr int formatEntryType = 0x42;
constexpr uchar formatStreamType = 2;

const QByteArray formatOleMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QByteArray formatZipMagic("PK\x03\x04", 4);

// One format of a family and the filter that imports it.
struct FormatMatch
{
    int family;
    const char* filter;
};

// The OpenDocument kinds by the last part of their media type
// ("application/vnd.oasis.opendocument." + kind), packaged and flat.
struct FormatOpenDocument
{
    const char* kind;
    int family;
    const char* packaged;
    const char* flat;
};
constexpr std::array<FormatOpenDocument, 8> formatOpenDocuments{{
    {"text", formatText, "writer8", "OpenDocument Text Flat XML"},
    {"text-template", formatText, "writer8", "OpenDocument Text Flat XML"},
    {"spreadsheet", formatSheet, "calc8", "OpenDocument Spreadsheet Flat XML"},
    {"spreadsheet-template", formatSheet, "calc8", "OpenDocument Spreadsheet Flat XML"},
    {"presentation", formatSlides, "impress8", "OpenDocument Presentation Flat XML"},
    {"presentation-template", formatSlides, "impress8", "OpenDocument Presentation Flat XML"},
    {"graphics", formatDrawing, "draw8", "OpenDocument Drawing Flat XML"},
    {"graphics-template", formatDrawing, "draw8", "OpenDocument Drawing Flat XML"},
}};

// The main part of each OOXML package kind.
struct FormatPackagePart
{
    const char* name;
    FormatMatch match;
};
constexpr std::array<FormatPackagePart, 4> formatPackageParts{{
    {"word/document.xml", {formatText, "MS Word 2007 XML"}},
    {"xl/workbook.xml", {formatSheet, "Calc MS Excel 2007 XML"}},
    {"xl/workbook.bin", {formatSheet, "Calc MS Excel 2007 Binary"}},
    {"ppt/presentation.xml", {formatSlides, "Impress MS PowerPoint 2007 XML"}},
}};

// The stream that makes a compound file a document of each kind.
struct FormatOleStream
{
    const char* name;
    FormatMatch match;
};
constexpr std::array<FormatOleStream, 4> formatOleStreams{{
    {"WordDocument", {formatText, "MS Word 97"}},
    {"Workbook", {formatSheet, "MS Excel 97"}},
    {"Book", {formatSheet, "MS Excel 95"}},
    {"PowerPoint Document", {formatSlides, "MS PowerPoint 97"}},
}};

// The OOXML filter of a family, for packages kept encrypted inside a
// compound file.
const char* formatEncryptedFilter(int family)
{
    switch (family) {
    case formatText:
        return "MS Word 2007 XML";
    case formatSheet:
        return "Calc MS Excel 2007 XML";
    case formatSlides:
        return "Impress MS PowerPoint 2007 XML";
    default:
        return nullptr;
    }
}

struct FormatZipClose
{
    void operator()(void* zip) const { unzClose(static_cast<unzFile>(zip)); }
};

// The OpenDocument media type in a package's "mimetype" entry; empty when
// there is none.
QByteArray formatMimetypeEntry(unzFile zip)
{
    unz_file_info64 info{};
    if (unzLocateFile(zip, "mimetype", 1) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > formatMaxMimetype || unzOpenCurrentFile(zip) != UNZ_OK) {
        return {};
    }
    QByteArray text(qsizetype(info.uncompressed_size), Qt::Uninitialized);
    const int got = text.isEmpty() ? 0 : unzReadCurrentFile(zip, text.data(), unsigned(text.size()));
    unzCloseCurrentFile(zip);
    return got == text.size() ? text.trimmed() : QByteArray();
}

QString formatOpenDocument(const QByteArray& mediaType, int family, bool flat)
{
    for (const FormatOpenDocument& kind : formatOpenDocuments) {
        if (kind.family == family && mediaType == QByteArray("application/vnd.oasis.opendocument.") + kind.kind) {
            return QString::fromLatin1(flat ? kind.flat : kind.packaged);
        }
    }
    return {};
}

// A zip package: an OpenDocument package by its "mimetype" entry, else an
// OOXML package by its main part.
QString formatPackage(const QString& path, int family)
{
    std::unique_ptr<void, FormatZipClose> zip(unzOpen64(QFile::encodeName(path).constData()));
    if (!zip) {
        return {};
    }
    const auto archive = static_cast<unzFile>(zip.get());
    const QByteArray mediaType = formatMimetypeEntry(archive);
    if (!mediaType.isEmpty()) {
        return formatOpenDocument(mediaType, family, false);
    }
    for (const FormatPackagePart& part : formatPackageParts) {
        // Part names of OOXML packages compare without regard to case.
        if (part.match.family == family && unzLocateFile(archive, part.name, 2) == UNZ_OK) {
            return QString::fromLatin1(part.match.filter);
        }
    }
    return {};
}

// Whether the directory entry at data names a stream called name.
bool formatIsStream(const uchar* data, const QString& name)
{
    const int nameBytes = data[formatEntryNameLength] | (data[formatEntryNameLength + 1] << 8);
    if (data[formatEntryType] != formatStreamType || nameBytes != (name.size() + 1) * 2) {
        return false;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        if ((data[2 * i] | (data[2 * i + 1] << 8)) != name.at(i).unicode()) {
            return false;
        }
    }
    return true;
}

// An OLE compound file: by the streams its directory names.
QString formatCompound(QFile& file, int family)
{
    QList<std::pair<QString, QString>> wanted; // stream name, filter
    for (const FormatOleStream& stream : formatOleStreams) {
        if (stream.match.family == family) {
            wanted.append({QString::fromLatin1(stream.name), QString::fromLatin1(stream.match.filter)});
        }
    }
    if (const char* filter = formatEncryptedFilter(family)) {
        wanted.append({QStringLiteral("EncryptedPackage"), QString::fromLatin1(filter)});
    }
    const qint64 size = file.size();
    uchar* data = size > formatFirstEntry ? file.map(0, size) : nullptr;
    if (!data) {
        return {};
    }
    QString filter;
    for (qint64 at = formatFirstEntry; at + formatEntryBytes <= size && filter.isEmpty(); at += formatEntryBytes) {
        for (const auto& [name, match] : wanted) {
            if (formatIsStream(data + at, name)) {
                filter = match;
                break;
            }
        }
    }
    file.unmap(data);
    return filter;
}

// A flat OpenDocument file: XML whose root names its media type.
QString formatFlat(const QByteArray& head, int family)
{
    const QByteArray attribute = "office:mimetype=\"";
    const qsizetype at = head.indexOf(attribute);
    if (!head.contains("<office:document") || at < 0) {
        return {};
    }
    const qsizetype start = at + attribute.size();
    const qsizetype end = head.indexOf('"', start);
    return end < 0 ? QString() : formatOpenDocument(head.mid(start, end - start), family, true);
}

} // namespace

QString OfficeFormat::importFilter(const QString& path, int family)
{
    if (family < formatText || family > formatDrawing) {
        return {};
    }
    // Only a regular file is opened, without waiting: a pipe or a device
    // named like a document gives no filter.
    QFile file;
    if (!SafeWrite::openRegularFile(path, &file)) {
        return {};
    }
    const QByteArray head = file.read(formatHeadBytes);
    if (head.startsWith(formatZipMagic)) {
        file.close();
        return formatPackage(path, family);
    }
    if (head.startsWith(formatOleMagic)) {
        return formatCompound(file, family);
    }
    if (head.startsWith("{\\rtf")) {
        return family == formatText ? QStringLiteral("Rich Text Format") : QString();
    }
    return formatFlat(head, family);
}
