/*
 * Lists the pictures a document refers to that lie outside its own package or folder. The first
 * four bytes of the file choose the route: a zip package is searched part by part, a flat XML file
 * is read whole, and other content gives an empty list. Either way the XML bytes go through
 * pictureLinks, which collects links as written, and then through linksAdd, which keeps those that
 * outsideTarget resolves to a place outside. The functions share no state beyond constants; within
 * a zip, though, the archive's current entry is state that each locate or step call moves and the
 * read helpers depend on.
 */
#include "OfficeLinks.h"

#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>

#include <unzip.h>

namespace {

const QString linksDrawingNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString linksStyleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString linksXlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");
const QByteArray linksZipMagic("PK\x03\x04", 4);

// Lets a unique_ptr to void own the archive, so that it is closed on each return path; unique_ptr
// doesn't call this for a null handle.
struct LinksZipClose
{
    void operator()(void* zip) const { unzClose(static_cast<unzFile>(zip)); }
};
using LinksZip = std::unique_ptr<void, LinksZipClose>;

// The entry of the zip that unzLocateFile or unzGoToNextFile made current,
// when it is at most the part limit; false for any other.
bool linksReadCurrent(unzFile zip, QByteArray* bytes)
{
    unz_file_info64 info{};
    // The declared size is checked before the buffer is made, so a part over the limit costs no
    // memory.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > quint64(OfficeLinks::partLimitBytes) || unzOpenCurrentFile(zip) != UNZ_OK) {
        return false;
    }
    bytes->resize(qsizetype(info.uncompressed_size));
    const int got = bytes->isEmpty() ? 0 : unzReadCurrentFile(zip, bytes->data(), unsigned(bytes->size()));
    unzCloseCurrentFile(zip);
    // An empty entry succeeds with empty bytes; a read error gives a negative count and a short
    // read a smaller one, so both return false.
    return got == bytes->size();
}

QString linksCurrentName(unzFile zip)
{
    char name[1024];
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return {};
    }
    return QString::fromUtf8(name);
}

bool linksIsPicture(const QXmlStreamReader& xml)
{
    // Elements are matched by namespace URI, because a document may bind any prefix to it.
    const QStringView name = xml.name();
    const QStringView ns = xml.namespaceUri();
    return (ns == linksDrawingNs && (name == u"image" || name == u"fill-image")) ||
           (ns == linksStyleNs && name == u"background-image");
}

// A relationship to a picture kept outside the package.
bool linksIsExternalPicture(const QXmlStreamReader& xml)
{
    return xml.name() == u"Relationship" &&
           xml.attributes().value(QStringLiteral("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0 &&
           xml.attributes().value(QStringLiteral("Type")).endsWith(u"/image");
}

// A scheme of a link that names another machine or the local file system
// (not a Windows drive letter, not one of LibreOffice's own for the package).
bool linksHasScheme(const QString& link, QString* scheme)
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    // Covers no colon (-1), a leading colon (0) and a drive letter, as in "C:/a.png" (1).
    if (colon < 2) {
        return false;
    }
    *scheme = link.left(colon).toLower();
    for (const QChar c : std::as_const(*scheme)) {
        // A character no scheme may hold means the colon belongs to a path: "pics/a:b.png" fails
        // at the slash. *scheme has been written by then, so it counts only when the result is
        // true.
        if (!c.isLetterOrNumber() && c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char('.')) {
            return false;
        }
    }
    return true;
}

bool linksInside(const QString& path, const QString& folder)
{
    const QString clean = QDir::cleanPath(path);
    // The added slash keeps a sibling out: "/docs2/a.png" doesn't start with "/docs/".
    if (!clean.startsWith(folder + QLatin1Char('/'))) {
        return false;
    }
    // A link in the folder to a file elsewhere leads outside as well.
    const QString real = QFileInfo(clean).canonicalFilePath();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a file that doesn't exist; the comparison of the written
    // paths then decides alone.
    return real.isEmpty() || realFolder.isEmpty() || real.startsWith(realFolder + QLatin1Char('/'));
}

void linksAdd(QStringList* found, const QStringList& links, const QString& folder, bool packaged)
{
    for (const QString& link : links) {
        const QString outside = OfficeLinks::outsideTarget(link, folder, packaged);
        if (!outside.isEmpty() && !found->contains(outside)) {
            found->append(outside);
        }
    }
}

// The outside pictures of a zip package: an OpenDocument one by its content
// and styles, an OOXML one by its relationship parts.
QStringList linksOfPackage(const QString& path, const QString& folder)
{
    const LinksZip zip(unzOpen64(QFile::encodeName(path).constData()));
    if (!zip) {
        return {};
    }
    const auto archive = static_cast<unzFile>(zip.get());
    QStringList found;
    QByteArray bytes;
    // An entry named mimetype marks the package as OpenDocument; without one the relationship
    // parts are searched instead.
    if (unzLocateFile(archive, "mimetype", 1) == UNZ_OK) {
        for (const char* part : {"content.xml", "styles.xml"}) {
            if (unzLocateFile(archive, part, 1) == UNZ_OK && linksReadCurrent(archive, &bytes)) {
                linksAdd(&found, OfficeLinks::pictureLinks(bytes, false), folder, true);
            }
        }
        return found;
    }
    for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive)) {
        // The name is asked for first, so only relationship parts are unpacked.
        if (linksCurrentName(archive).endsWith(QLatin1String(".rels"), Qt::CaseInsensitive) &&
            linksReadCurrent(archive, &bytes)) {
            linksAdd(&found, OfficeLinks::pictureLinks(bytes, true), folder, false);
        }
    }
    return found;
}

} // namespace

QStringList OfficeLinks::pictureLinks(const QByteArray& bytes, bool relationships)
{
    QStringList links;
    QXmlStreamReader xml(bytes);
    // Malformed XML also ends this loop, since atEnd is true after an error; links found before it
    // are still returned.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (relationships && linksIsExternalPicture(xml)) {
            links.append(xml.attributes().value(QStringLiteral("Target")).toString());
        } else if (!relationships && linksIsPicture(xml) && xml.attributes().hasAttribute(linksXlinkNs, QStringLiteral("href"))) {
            links.append(xml.attributes().value(linksXlinkNs, QStringLiteral("href")).toString());
        }
    }
    return links;
}

// Returns an empty string for a link that stays inside, otherwise the target to report. With
// folder "/docs", a packaged "../a.png" becomes "/docs/a.png" and is inside, while "../../a.png"
// becomes "/docs/../a.png", cleans to "/a.png" and is returned.
QString OfficeLinks::outsideTarget(const QString& written, const QString& folder, bool packaged)
{
    const QString link = written.trimmed();
    QString scheme;
    if (link.isEmpty() || link.startsWith(QLatin1Char('#'))) {
        return {};
    }
    QString path;
    if (linksHasScheme(link, &scheme)) {
        if (scheme == QLatin1String("data") || scheme.startsWith(QLatin1String("vnd.sun.star"))) {
            return {};
        }
        if (scheme != QLatin1String("file")) {
            return link;
        }
        path = QUrl(link).toLocalFile();
        if (path.isEmpty()) {
            return link;
        }
    } else if (link.size() >= 2 && link.at(1) == QLatin1Char(':')) {
        // A Windows drive: never this folder.
        return link;
    } else {
        path = QUrl::fromPercentEncoding(link.toUtf8());
        // Must come before the absolute-path test, so that a share written with leading
        // backslashes counts as absolute and isn't appended to the folder.
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!QDir::isAbsolutePath(path)) {
            // A packaged document's own parts are named from the package; a
            // name that leaves it starts from the document's folder.
            if (packaged && !path.startsWith(QLatin1String("../"))) {
                return {};
            }
            path = folder + QLatin1Char('/') + (packaged ? path.mid(3) : path);
        }
    }
    return linksInside(path, folder) ? QString() : QDir::toNativeSeparators(QDir::cleanPath(path));
}

QStringList OfficeLinks::outsidePictures(const QString& path)
{
    QByteArray head;
    {
        QFile file;
        if (!SafeWrite::openRegularFile(path, &file)) {
            return {};
        }
        head = file.read(4);
    }
    // linksInside compares by prefix against a cleaned path, so the folder has to be clean and
    // absolute too.
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    if (head == linksZipMagic) {
        return linksOfPackage(path, folder);
    }
    // A flat OpenDocument file is XML; compound files and RTF link nothing
    // this reads.
    if (!head.startsWith('<') && !head.startsWith("\xEF\xBB\xBF")) {
        return {};
    }
    QByteArray bytes;
    if (!SafeWrite::readFile(path, partLimitBytes, &bytes).ok()) {
        return {};
    }
    QStringList found;
    // Not packaged: relative links start from the document's folder itself, so "../a.png" leads
    // outside here.
    linksAdd(&found, pictureLinks(bytes, false), folder, false);
    return found;
}
