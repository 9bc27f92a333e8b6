// PageTextChild: the child process's side of the page-text job.
#include "PageTextChild.h"

#include "PdfEngine.h"
#include "content/TextModel.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AddressLimit.h"
#include "save/SafeWrite.h"
#include "security/RedactionCheck.h"
#include "text/PageTextWire.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <unistd.h>

namespace {

// A job is a few numbers and a page list of runs: far below this.
constexpr qsizetype childMaxJobBytes = qsizetype(16) << 20;
// Each page's text page and records are made and freed again: the child
// keeps the memory freed (up to its address limit) for the next page instead
// of handing it back to the system and faulting it in again, page by page.
constexpr int childMmapThreshold = 32 << 20;
constexpr int childTrimThreshold = 256 << 20;

bool childReadJobInto(QByteArray* bytes, char* buffer, size_t size)
{
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes->append(buffer, got);
        if (bytes->size() > childMaxJobBytes) {
            return false;
        }
    }
}

bool childReadJob(QByteArray* bytes)
{
    // The job can hold the document's password: the bytes read pass through
    // this buffer, which is wiped before it goes. A job of usual size is read
    // without the bytes growing, so no copy of it is left behind in freed memory.
    char buffer[65536];
    bytes->reserve(sizeof buffer);
    const bool read = childReadJobInto(bytes, buffer, sizeof buffer);
    ::explicit_bzero(buffer, sizeof buffer);
    return read;
}

bool childWriteAll(const QByteArray& bytes)
{
    int error = 0;
    return SafeWrite::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size(), &error);
}

// PDFium's block reader over the handed-over descriptor, never past length.
struct ChildFile
{
    int fd = PageTextChild::documentDescriptor;
    quint64 length = 0;
};

int childReadBlock(void* param, unsigned long position, unsigned char* buffer, unsigned long size)
{
    const auto* file = static_cast<const ChildFile*>(param);
    if (position > file->length || size > file->length - position) {
        return 0;
    }
    unsigned long done = 0;
    while (done < size) {
        const ssize_t got = ::pread(file->fd, buffer + done, size - done, off_t(position + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return 0;
        }
        done += static_cast<unsigned long>(got);
    }
    return 1;
}

// The page's record: its text, with the check of applied redactions when the
// job asks for it, what is read of a marked page before applying, or its text
// blocks.
void childAppendPage(QByteArray* out, FPDF_DOCUMENT doc, int page, const PageTextWire::Job& job)
{
    if (job.blocks) {
        const std::optional<QList<TextBlock>> blocks = textBlocksOfPage(doc, page, job.storedNames);
        if (blocks) {
            PageTextWire::appendBlocksPage(out, page, *blocks);
        } else {
            PageTextWire::appendPage(out, page, nullptr);
        }
        return;
    }
    const auto marks = job.marks.constFind(page);
    if (job.words) {
        const std::optional<PageTextWire::MarkedPage> marked =
            RedactionCheck::readMarked(doc, page, job.marks.value(page));
        if (marked) {
            PageTextWire::appendMarkedPage(out, page, *marked);
        } else {
            PageTextWire::appendPage(out, page, nullptr);
        }
        return;
    }
    if (marks == job.marks.cend()) {
        const std::shared_ptr<PageText> text = PdfEngine::textOfPage(doc, page);
        PageTextWire::appendPage(out, page, text.get());
        return;
    }
    const RedactionCheck::PageRead read =
        RedactionCheck::readPage(doc, page, &marks.value(), job.overlayTexts.value(page));
    if (read.text) {
        read.text->glyphBoxes = {};
    }
    PageTextWire::appendPage(out, page, read.text.get(), read.survivors);
}

int childRunJob(const PageTextWire::Job& job)
{
    ChildFile file;
    file.length = job.length;
    FPDF_FILEACCESS access{};
    access.m_FileLen = static_cast<unsigned long>(job.length);
    access.m_GetBlock = &childReadBlock;
    access.m_Param = &file;
    PdfiumDocument doc(
        FPDF_LoadCustomDocument(&access, job.password.isEmpty() ? nullptr : job.password.constData()));
    if (!doc) {
        return 3;
    }
    while (job.fault == PageTextChild::hangBeforeFirstPage) {
        ::pause();
    }
    QByteArray out;
    bool first = true;
    for (int page : PageTextWire::pagesOf(job.spans)) {
        childAppendPage(&out, doc.get(), page, job);
        // Each page goes as soon as it is made: the engine takes pages off
        // the back of what it sees owed, and would make again any page made
        // but not yet written.
        if (!childWriteAll(out)) {
            return 4;
        }
        out.clear();
        if (first && job.fault == PageTextChild::exitAfterFirstPage) {
            return 5;
        }
        if (first && job.fault == PageTextChild::garbageAfterFirstPage) {
            childWriteAll(QByteArray(64, '\x5a'));
            return 0;
        }
        first = false;
    }
    return 0;
}

} // namespace

namespace PageTextChild {

int run()
{
    // An engine that has gone away closes the pipe: the child just ends.
    std::signal(SIGPIPE, SIG_DFL);
    // A document that would take more memory than this is hostile or broken:
    // the child fails alone, the editor goes on without its text.
    AddressLimit::apply(AddressLimit::pageTextBytes);
    ::mallopt(M_MMAP_THRESHOLD, childMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, childTrimThreshold);
    QByteArray bytes;
    PageTextWire::Job job;
    if (!childReadJob(&bytes) || !PageTextWire::decodeJob(bytes, &job)) {
        return 2;
    }
    bytes.fill('\0');
    FPDF_InitLibrary();
    const int code = childRunJob(job);
    job.password.fill('\0');
    // The pages are written: the library's own teardown would only free memory.
    return code;
}

} // namespace PageTextChild
