// PageTextBatch: one job's pages, made with the page-text children.
#include "text/PageTextBatch.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"
#include "text/PageTextChildren.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const QString batchLog = QStringLiteral("qpdf.log");
// How long the engine waits at a time for a page a child works on.
constexpr int batchWaitMs = 50;
// The children of a batch are no document's: an id of their own.
constexpr int batchChildrenId = -1;
std::atomic<qint64> batchFromChildren{0};

// The pages split as a search's are: the engine's share first, from the
// front, then one range for each child.
QList<QList<int>> batchRanges(const QList<int>& pages, int children, QList<int>* own)
{
    const int count = int(pages.size());
    const int ownCount =
        std::clamp((count + children * PageTextChildren::headStart()) / (children + 1), 1, count - children);
    *own = pages.mid(0, ownCount);
    QList<QList<int>> ranges;
    const int rest = count - ownCount;
    for (int i = 0, from = ownCount; i < children; ++i) {
        const int size = rest / children + (i < rest % children ? 1 : 0);
        ranges.append(pages.mid(from, size));
        from += size;
    }
    return ranges;
}

int batchChildren(int fd, int pages)
{
    if (fd < 0 || PageTextChildren::program().isEmpty() || pages < PageTextChildren::minPages()) {
        return 0;
    }
    return std::min(PageTextChildren::childrenFor(pages), pages - 1);
}

// A memory file holding bytes (the children read it by position); -1 when
// none could be made.
int batchMemoryFile(const QByteArray& bytes)
{
    const int fd = ::memfd_create("quorvale-page-text", MFD_CLOEXEC);
    if (fd < 0) {
        AppData::appendLog(batchLog, QStringLiteral("page text: no memory file: %1")
                                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    int error = 0;
    if (!SafeWrite::writeAll(fd, bytes.constData(), bytes.size(), &error)) {
        AppData::appendLog(batchLog, QStringLiteral("page text: the memory file took no bytes: %1")
                                         .arg(QString::fromLocal8Bit(std::strerror(error))));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace PageTextBatch {

QHash<int, Page> read(int fd, const PageTextWire::Job& job, const QList<int>& pages, const Make& make)
{
    QHash<int, Page> made;
    made.reserve(pages.size());
    const int children = batchChildren(fd, int(pages.size()));
    QList<int> own = pages;
    PageTextChildren helpers;
    if (children > 0) {
        const QList<QList<int>> ranges = batchRanges(pages, children, &own);
        if (!helpers.start(batchChildrenId, fd, job, ranges)) {
            own = pages;
        }
    }
    const auto take = [&made](PageTextWire::Record record) {
        made.insert(record.page, Page{std::move(record.text), record.survivors, std::move(record.marked),
                                      std::move(record.blocks)});
        ++batchFromChildren;
    };
    for (int page : std::as_const(own)) {
        made.insert(page, make(page));
        helpers.pump(take, 0);
    }
    while (helpers.running(batchChildrenId)) {
        helpers.pump(take, 0);
        const int stolen = helpers.steal();
        if (stolen >= 0) {
            made.insert(stolen, make(stolen));
            continue;
        }
        helpers.pump(take, batchWaitMs);
    }
    helpers.stop();
    // What no child made: a child failed, or the page didn't load for it.
    for (int page : pages) {
        if (!made.contains(page)) {
            made.insert(page, make(page));
        }
    }
    return made;
}

QHash<int, Page> readBytes(const QByteArray& bytes, const PageTextWire::Job& job, const QList<int>& pages,
                           const Make& make)
{
    const int fd = batchChildren(0, int(pages.size())) > 0 ? batchMemoryFile(bytes) : -1;
    PageTextWire::Job sized = job;
    sized.length = quint64(bytes.size());
    QHash<int, Page> made = read(fd, sized, pages, make);
    sized.password.fill('\0');
    if (fd >= 0) {
        ::close(fd);
    }
    return made;
}

QHash<int, Page> readDocument(const OpenDocument& doc, const PageTextWire::Job& job, const QList<int>& pages,
                              const Make& make)
{
    PageTextWire::Job own = job;
    own.password = doc.password;
    QHash<int, Page> made;
    if (PdfEngine::textChildrenAllowed(doc)) {
        own.length = doc.reader->access.m_FileLen;
        made = read(doc.reader->file.handle(), own, pages, make);
    } else if (doc.heldInMemory && doc.doc && doc.doc == doc.bytesSourceOf) {
        made = readBytes(doc.bytes, own, pages, make);
    } else {
        made = read(-1, own, pages, make);
    }
    own.password.fill('\0');
    return made;
}

qint64 pagesFromChildren()
{
    return batchFromChildren.load();
}

} // namespace PageTextBatch
