// OpenChecks: the looks at an opened document made through qpdf, directly.
#include "OpenChecks.h"

#include "JobGuard.h"
#include "OpenDocument.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsPages.h"

#include <qpdf/QPDF.hh>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Up to size bytes of held from offset on.
QByteArrayView checksHeldBytes(const QByteArray& held, qint64 offset, qint64 size)
{
    if (offset < 0 || offset >= held.size() || size <= 0) {
        return {};
    }
    return QByteArrayView(held).sliced(qsizetype(offset), qsizetype(std::min<qint64>(size, held.size() - offset)));
}

// Files up to this size are read whole for the page check.
constexpr qint64 checksWholeBytes = 64LL << 20;

// The whole file behind handle when it holds at most limit bytes; else, or
// when it can't be read, empty.
QByteArray checksReadWhole(int handle, qint64 limit)
{
    struct stat about{};
    if (handle < 0 || ::fstat(handle, &about) != 0 || about.st_size <= 0 || about.st_size > limit) {
        return {};
    }
    QByteArray bytes(qsizetype(about.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(handle, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (got <= 0) {
            return {};
        }
        done += got;
    }
    return bytes;
}

// Reads a file for the page check: whole blocks at a time, through its own
// descriptor (pread leaves PDFium's position alone), so that page objects
// written one after the other cost one read per block.
class ChecksBlockReader
{
public:
    explicit ChecksBlockReader(int handle) : m_handle(handle) {}

    QByteArrayView bytes(qint64 offset, qint64 size)
    {
        if (offset < 0 || size <= 0) {
            return {};
        }
        if (offset < m_start || offset + size > m_start + m_block.size()) {
            m_block.resize(std::max<qint64>(size, blockBytes));
            const ssize_t got = ::pread(m_handle, m_block.data(), size_t(m_block.size()), off_t(offset));
            m_block.resize(got > 0 ? qsizetype(got) : 0);
            m_start = offset;
        }
        return checksHeldBytes(m_block, offset - m_start, size);
    }

private:
    static constexpr qint64 blockBytes = 1 << 20;
    int m_handle;
    QByteArray m_block;
    qint64 m_start = 0;
};

} // namespace

bool OpenChecks::fieldTreeWithinCap(const OpenDocument& record, qint64 cap)
{
    return trapErrors<bool>(
        QStringLiteral("qpdf.log"), QStringLiteral("field tree of %1").arg(record.path),
        [&] {
            QPDF qpdf;
            return !readSource(record, qpdf) || QpdfTools::fieldTreeVisits(qpdf, cap) <= cap;
        },
        true);
}

OpenChecks::PageCopies OpenChecks::pagesListedTwice(const OpenDocument& record, const QString& path,
                                                    const QByteArray& password,
                                                    const std::function<QByteArray()>& unchanged)
{
    PageCopies result;
    // A file of a common size is read once, whole, and qpdf reads it from
    // memory; a larger one qpdf and the look at its pages read in place.
    const int handle = record.reader && record.reader->file.isOpen() ? record.reader->file.handle() : -1;
    const QByteArray whole = record.heldInMemory ? QByteArray() : checksReadWhole(handle, checksWholeBytes);
    try {
        QPDF tree; // reads whole in place: goes before it
        ChecksBlockReader file(handle);
        const QByteArray& held = record.heldInMemory ? record.bytes : whole;
        const QpdfTools::SourceBytes source = [&](qint64 offset, qint64 size) {
            return held.isEmpty() ? file.bytes(offset, size) : checksHeldBytes(held, offset, size);
        };
        if (whole.isEmpty()) {
            // A large file qpdf could read only by repairing it would be
            // scanned end to end a second time, after PDFium did: it keeps
            // its pages as PDFium reads them.
            tree.setAttemptRecovery(record.heldInMemory);
            result.listedTwice =
                readSource(record, tree) && QpdfTools::listsAPageTwice(tree, source, &result.countsHold);
        } else {
            QpdfTools::openPdf(tree, whole, password);
            result.listedTwice = QpdfTools::listsAPageTwice(tree, source, &result.countsHold);
        }
    } catch (const std::exception& e) {
        // A tree qpdf can't read is left to PDFium as it reads it.
        AppData::appendLog(QStringLiteral("qpdf.log"),
                           QStringLiteral("pages listed twice not looked for in %1: %2").arg(path, QpdfFailure::logText(e)));
        result.listedTwice = false;
        result.countsHold = false;
    }
    if (!result.listedTwice) {
        return result;
    }
    // The file was read whole for the check when it is of a common size.
    const QByteArray from = whole.isEmpty() ? unchanged() : whole;
    result.error = QStringLiteral("the file couldn't be read or takes no update");
    result.bytes = from.isEmpty() ? QByteArray() : QpdfTools::copyPagesListedTwice(from, password, &result.error);
    result.fileSize = from.size();
    return result;
}
