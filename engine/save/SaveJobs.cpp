// A document as one update over the bytes it extends, for saving and for the engine's copies.
#include "save/SaveJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "labels/PageLabels.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsAppended.h"
#include "save/SaveHeldRead.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>

#include <new>
#include <set>
#include <type_traits>

namespace {

// Room beyond the source's size for the update written after it.
constexpr qint64 saveJobsSlackBytes = 65536;

// The in-memory writer handed to PDFium: PDFium calls WriteBlock with the
// address of writer, which is also the address of the whole struct.
struct SaveJobsMemoryWriter
{
    FPDF_FILEWRITE writer;
    QByteArray* target;
};
static_assert(std::is_standard_layout_v<SaveJobsMemoryWriter>);

std::set<QPDFObjGen> saveJobsPages(QPDF& qpdf)
{
    std::set<QPDFObjGen> pages;
    for (QPDFObjectHandle page : qpdf.getAllPages()) {
        pages.insert(page.getObjGen());
    }
    return pages;
}

} // namespace

PdfEngine& SaveJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

QByteArray SaveJobs::sourceWithUpdate(OpenDocument& doc, QString* error, const QStringList& cutFonts)
{
    // A file encrypted for recipients is encrypted again as a whole when it
    // is saved; one encrypted with a password takes an update encrypted with
    // its key.
    if (doc.security.isActive()) {
        *error = QStringLiteral("encrypted for recipients");
        return {};
    }
    // Held bytes that nothing changed since they were loaded are the document.
    if (doc.heldInMemory) {
        if (const QByteArray same = PdfEngine::unchangedBytes(doc); !same.isEmpty()) {
            return same;
        }
    }
    const qint64 keep = doc.heldInMemory ? qint64(doc.bytes.size())
                        : doc.reader     ? qint64(doc.reader->access.m_FileLen)
                                         : 0;
    if (keep <= 0) {
        *error = QStringLiteral("no source");
        return {};
    }
    QByteArray bytes;
    try {
        bytes.reserve(qsizetype(keep + saveJobsSlackBytes));
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("out of memory");
        return {};
    }
    SaveJobsMemoryWriter writer{{1, &PdfEngine::appendToBuffer}, &bytes};
    if (!FPDF_SaveAsCopy(doc.doc, &writer.writer, FPDF_INCREMENTAL) || bytes.size() < keep) {
        *error = QStringLiteral("PDFium could not write the document");
        return {};
    }
    // PDFium's update of bytes that end in a cross-reference stream is made
    // whole before qpdf reads it.
    const QByteArray pdfium = QpdfTools::completeXrefStream(bytes.mid(qsizetype(keep)), keep);
    bytes.truncate(qsizetype(keep));
    bytes.append(pdfium);
    QByteArray tail;
    {
        const QByteArray source = QByteArray::fromRawData(bytes.constData(), qsizetype(keep));
        if (!QpdfTools::minimalUpdateTail(source, bytes, keep, doc.password, &tail, error,
                                          QpdfTools::UpdateRules{true, doc.editAppearances, cutFonts})) {
            return {};
        }
    }
    bytes.truncate(qsizetype(keep));
    bytes.append(tail);
    return bytes;
}

SaveJobs::FileUpdate SaveJobs::heldFileUpdate(OpenDocument& doc, const QStringList& cutFonts)
{
    FileUpdate update;
    // The save found at its start whether the held bytes begin with the
    // file's, and has qpdf read those bytes beside it (SaveHeldRead).
    SaveHeldRead* read = SaveHeldRead::of(doc);
    if (!read || read->fileSize() <= 0) {
        return update;
    }
    const qint64 size = read->fileSize();
    update.extendsFile = true;
    update.fileSize = size;
    // The file's bytes are the first of the document's: they are read from
    // there, and whether qpdf reads them cleanly is found while the
    // renderer's library writes the update.
    const QByteArray fileBytes = read->fileBytes();
    const QByteArray current = sourceWithUpdate(doc, &update.error, cutFonts);
    const QString fileProblem = read->problem();
    if (current.isEmpty()) {
        return update;
    }
    std::optional<QpdfTools::UpdateBase> base;
    QByteArray through;
    if (fileProblem.isEmpty()) {
        const qint64 start = QpdfTools::findStartXref(fileBytes);
        base = QpdfTools::UpdateBase{start, QpdfTools::isXrefStream(fileBytes, start),
                                     QpdfTools::lineEndAfter(fileBytes), size};
        through = fileBytes;
    } else if ((base = QpdfTools::lastSoundSection(fileBytes, doc.password))) {
        through = QpdfTools::readThrough(fileBytes, *base);
    } else {
        update.error = QStringLiteral("the file has no sound cross-reference section");
        return update;
    }
    const auto openFile = [&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, through, doc.password); };
    const auto openCurrent = [&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, current, doc.password); };
    // The held bytes were taken back when they were made: every difference
    // from the file is an edit's.
    update.made = QpdfTools::minimalUpdateTail(
        openFile, openCurrent, *base, size, &update.tail, &update.error, QpdfTools::UpdateRules{false, {}, {}},
        QpdfTools::UpdateReaders{QpdfTools::bytesReader(through), QpdfTools::bytesReader(current)});
    if (update.made && !update.tail.isEmpty()) {
        try {
            QPDF before;
            openFile(before);
            QPDF after;
            openCurrent(after);
            if (QpdfTools::pageTreeMayDiffer(before, after, size)) {
                const std::set<QPDFObjGen> kept = saveJobsPages(after);
                for (const QPDFObjGen& page : saveJobsPages(before)) {
                    update.pagesGone = update.pagesGone || kept.count(page) == 0;
                }
            }
        } catch (const std::exception&) {
            // Pages that cannot be listed may be gone: the file is written whole.
            update.pagesGone = true;
        }
    }
    return update;
}

QStringList SaveJobs::embeddedFontNames(const OpenDocument& doc)
{
    return QStringList(doc.embeddedFonts.cbegin(), doc.embeddedFonts.cend());
}

bool SaveJobs::labelsToWrite(const OpenDocument& doc)
{
    if (!doc.labelsChanged) {
        return false;
    }
    const int pages = FPDF_GetPageCount(doc.doc);
    return PageLabels::normalize(doc.labelRanges, pages) != PageLabels::normalize(doc.fileLabelRanges, pages);
}
