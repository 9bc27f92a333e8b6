#pragma once

#include "OfficeZipWriter.h"
#include "PdfEngine.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// The meeting point of the Office export job and its writers: what one page
// brings, the switches of a format, and the writer interface.
namespace OfficeExport {

// A picture of a page with its place: the engine's own record.
using PlacedPicture = PdfEngine::PlacedPicture;

// One word of a page's text, for the Excel writer.
struct PageWord
{
    QString text;
    QRectF rect; // the union of its characters' boxes, view points
};

// What the job gives a writer for one page; built afresh for every page, and
// only the fields the format needs are filled.
struct Page
{
    int number = 0;                // 1-based
    QSizeF size{-1, -1};           // points; invalid when the document gives none
    QList<TextBlock> blocks;       // Word, PowerPoint
    QList<TextRun> runs;           // Word: the page's text objects, where the blocks' lines start and end
    QList<PlacedPicture> pictures; // Word: pictures of at least 16 pixels a side
    QList<PageWord> words;         // Excel
    QImage background;             // Word, PowerPoint: the page rendered without text
};

// The size a page is laid out at: its own, or a Letter page (612 x 792
// points) when the document gives no usable size.
QSizeF usablePageSize(const QSizeF& size);

// One part of a package: its name and its bytes.
using PackagePart = std::pair<QString, QByteArray>;

struct WriterOptions
{
    int kind = 0;              // 0 Word, 1 Excel, 2 PowerPoint
    bool oneWorksheet = false; // Excel: all pages on one worksheet
    bool keepDrawings = false; // Word: drawings, shading and pictures as one picture behind the text
};

// The base of the three writers. The job calls open, then addPage once per
// page in page order, then finish (only when every page succeeded and no stop
// came), then destroys the writer, which closes an archive still open. The
// counters are the writers' own; the job only reads them. Used on the
// export job's thread only.
class Writer
{
public:
    virtual ~Writer() = default;

    // Keeps the title and starts the package in the empty file open at fd,
    // which is for path (see ZipWriter::open).
    virtual bool open(int fd, const QString& path, const QString& title);
    // False stops the export.
    virtual bool addPage(const Page& page) = 0;
    // Writes the remaining parts and closes the package.
    virtual bool finish() = 0;

    ZipWriter zip;
    QString errorText; // the writer's own failure text, if any
    QString title;
    int pages = 0;
    int paragraphs = 0;
    int pictures = 0;
    int cells = 0;
    int numbers = 0;
    int exactPages = 0;        // Word pages laid out with frames
    QStringList replacedFonts; // "Family -> Replacement", each once

protected:
    Writer() = default;
    // Adds the parts every package begins with (the content types, the
    // package relationships naming mainPart as the office document, the core
    // and application properties), then parts in order, all deflated, and
    // closes the package; false at the first part that fails or when the
    // close fails.
    bool finishPackage(const QString& contentTypes, const QString& mainPart, const QList<PackagePart>& parts);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
};

// The writer of the format: Word for kind 0, Excel for kind 1, PowerPoint
// for kind 2; null for any other kind.
std::unique_ptr<Writer> makeWriter(const WriterOptions& options);

// The words of a page's characters, in the order they were completed: a space,
// tab, line break or a character without a box ends a word; so does a box
// whose vertical centre lies more than 0.6 of the taller height away from the
// word's, or whose left edge lies more than 0.4 of its height (at least 0.4
// points) right of the word. Words of nothing but white space are dropped.
QList<PageWord> groupWords(const PageText& text);

} // namespace OfficeExport
