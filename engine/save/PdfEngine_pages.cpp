// PdfEngine: writing pages of a document into new files (extract, split, print to a file).
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumPages.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsSave.h"
#include "save/SafeWrite.h"
#include "save/SaveScratch.h"

#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Each file is made in memory, written into a temporary file beside its
// target and read back; the temporary files go to the disk together, and
// each takes its name only once all of them are there. The renderer's
// library copies the pages on the engine thread; qpdf's making of each file
// (the lean copy and writing it) runs on a thread of its own meanwhile, and
// both read-backs of the file, the renderer's library's and qpdf's, run on
// the engine thread while qpdf makes the next one.

// A file of pages on its way to its name. The side line fills in the second
// half; the engine thread reads it only once the side line is done with it.
struct PdfEngine::PagesFile
{
    QByteArray whole;                    // the pages as the renderer's library wrote them
    QpdfTools::PagesSource links;        // the document's bytes for carrying links; pdf empty: none
    QString temp;                        // the temporary file beside target
    QString target;
    SafeWrite::Attributes attributes;
    int pages = 0;
    bool lean = false;                   // the file at temp is qpdf's lean copy
    QString failed;                      // it couldn't be written (nothing at temp): why
    QString leanUnused;                  // why the lean copy is not at temp
};

namespace {

const QString pagesQpdfLog = QStringLiteral("qpdf.log");

// Work done in the order it was given on a thread of its own while the
// caller goes on; without a thread to be had, each is done at once. Work not
// started when the line closes is dropped; work under way is waited for.
class PagesSideLine
{
public:
    PagesSideLine()
    {
        try {
            m_thread = std::jthread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    PagesSideLine(const PagesSideLine&) = delete;
    PagesSideLine& operator=(const PagesSideLine&) = delete;
    ~PagesSideLine() { close(); }

    void add(std::function<void()> work)
    {
        if (!m_thread.joinable()) {
            work();
            ++m_done;
            return;
        }
        {
            std::scoped_lock lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_changed.notify_all();
    }
    // Waits until the first count pieces of work given are done.
    void waitFor(qsizetype count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done >= count; });
    }
    void close()
    {
        {
            std::scoped_lock lock(m_mutex);
            m_closing = true;
            m_queue.clear();
        }
        m_changed.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;
            }
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            work();
            lock.lock();
            ++m_done;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    qsizetype m_done = 0;
    bool m_closing = false;
    std::jthread m_thread; // last: joined before the rest goes
};

// Writes bytes into the new file temp (created exclusively with attributes),
// the disk asked to start on it. Empty, or the sentence; nothing is left at
// temp on failure.
QString pagesWrite(const QString& temp, const QByteArray& bytes, const SafeWrite::Attributes& attributes)
{
    int code = 0;
    if (!SafeWrite::writeNewFileParts(temp, {bytes}, attributes, false, &code)) {
        return SafeWrite::writeFailedText(temp, code);
    }
    return {};
}

// A part of writePageParts made and waiting to be moved to its name.
struct SaveMadePart
{
    QString temp;
    QString target;
};

// Forces made to the disk, moves each (in order) to its name with move
// (the folder not forced) and forces their folders. Stops at the first that
// fails, its sentence in *error; the number moved.
int saveMoveParts(const QList<SaveMadePart>& made, QString* error,
                  const std::function<bool(const SaveMadePart&, QString*)>& move)
{
    QStringList temps;
    for (const SaveMadePart& part : made) {
        temps.append(part.temp);
    }
    int code = 0;
    const qsizetype forced = SafeWrite::syncFiles(temps, &code);
    if (forced < made.size()) {
        *error = SafeWrite::writeFailedText(made.at(forced).temp, code);
    }
    int moved = 0;
    QStringList folders;
    for (; moved < forced; ++moved) {
        const SaveMadePart& part = made.at(moved);
        if (!move(part, error)) {
            break;
        }
        const QString folder = QFileInfo(part.target).absolutePath();
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    // As for a single replace, a folder that isn't forced fails no move.
    for (const QString& folder : std::as_const(folders)) {
        int code = 0;
        if (!SafeWrite::syncFolder(folder, &code)) {
            AppData::appendLog(pagesQpdfLog, QStringLiteral("folder %1 not forced to the disk: %2")
                                                 .arg(folder, SafeWrite::errorText(code)));
        }
    }
    return moved;
}

} // namespace

PdfEngine::EditResult PdfEngine::writePagesJob(int docId, const QList<int>& pages, const QString& path)
{
    EditResult result = writePagePartsJob(docId, {{pages, path}});
    result.added = result.ok ? int(pages.size()) : 0;
    return result;
}

QString PdfEngine::pagesRefusal(OpenDocument& doc, const QList<int>& pages, const QString& path, QString* target)
{
    const int count = FPDF_GetPageCount(doc.doc);
    for (int page : pages) {
        if (page < 0 || page >= count) {
            return QStringLiteral("Page %1 does not exist.").arg(qint64(page) + 1);
        }
    }
    // PDFium reads an empty page list as every page.
    if (pages.isEmpty()) {
        return QStringLiteral("Choose at least one page.");
    }
    if (path.isEmpty()) {
        return SafeWrite::writeFailedText(path, ENOENT);
    }
    const QString error = SafeWrite::targetRefusedText(SafeWrite::prepareTarget(path, target), path);
    if (!error.isEmpty()) {
        return error;
    }
    // A file that a tab shows is only ever replaced by saving that tab.
    if (readsFrom(*target)) {
        return QStringLiteral("%1 is open in Quorvale, so the pages aren't written over it; choose another name.")
            .arg(SafeWrite::shownName(path));
    }
    return {};
}

PdfEngine::EditResult PdfEngine::writePagePartsJob(int docId, const QList<SaveJobs::PagePart>& parts)
{
    OpenDocument* record = findDocument(docId);
    if (!record) {
        return {};
    }
    OpenDocument& doc = *record;
    EditResult result;
    if (!sourceIntact(doc)) {
        result.message = sourceChangedText(doc);
        return result;
    }
    // Every part is looked at before any is made; the first refused ends the set.
    QStringList targets;
    for (const SaveJobs::PagePart& part : parts) {
        QString target;
        result.message = pagesRefusal(doc, part.pages, part.path, &target);
        if (!result.message.isEmpty()) {
            break;
        }
        targets.append(target);
    }
    // The copier leaves every link without its target: the links of a part
    // whose copy holds one, and the names of a document that has any, are
    // carried from the document's bytes, made on the first need for all
    // such parts.
    const bool namedDests = FPDF_CountNamedDests(doc.doc) > 0;
    QpdfTools::PagesSource links;
    bool linksMade = false;
    const auto linksFor = [&](const QByteArray& copy) {
        if (!namedDests && !pdfiumCopyMayLink(copy)) {
            return QpdfTools::PagesSource();
        }
        if (!linksMade) {
            linksMade = true;
            links = linkSource(doc);
            // qpdf reads them once for all parts too: the side line takes
            // one part at a time.
            links.read = QpdfTools::sourceRead();
        }
        return links;
    };
    // What a killed save left in a folder goes first, once for each folder.
    QStringList folders;
    for (const QString& target : std::as_const(targets)) {
        const QString folder = QFileInfo(target).absolutePath();
        if (!folders.contains(folder)) {
            folders.append(folder);
            SafeWrite::removeAbandonedTemps(folder);
        }
    }
    // The mode of a new file, read once for the set.
    const mode_t newMode = SafeWrite::newFileMode();
    SaveScratch scratch;
    QList<SaveMadePart> made;
    QString error;
    {
        std::vector<std::unique_ptr<PagesFile>> files;
        PagesSideLine side; // after scratch and files: closed before they go
        // The file before the last given to the side line, once it is done there.
        const auto finishEarlier = [&](qsizetype index) {
            side.waitFor(index + 1);
            PagesFile& file = *files.at(std::size_t(index));
            error = finishPagesFile(file);
            if (error.isEmpty()) {
                made.append({file.temp, file.target});
            }
            file.whole.clear();
            return error.isEmpty();
        };
        for (qsizetype i = 0; i < targets.size(); ++i) {
            auto file = std::make_unique<PagesFile>();
            QString copyError;
            file->whole = copyPages(doc, parts.at(i).pages, &copyError);
            const bool copied = !file->whole.isEmpty();
            // Given to the side line before the earlier file is read back
            // here, so that the two go on side by side.
            if (copied) {
                file->links = linksFor(file->whole);
                file->links.pages = parts.at(i).pages;
                file->temp = SafeWrite::tempFileFor(targets.at(i));
                file->target = targets.at(i);
                file->attributes = SafeWrite::attributesForReplacing(targets.at(i), newMode);
                file->pages = int(parts.at(i).pages.size());
                scratch.add(file->temp);
                PagesFile* given = file.get();
                files.push_back(std::move(file));
                side.add([given] { pagesSideWork(*given); });
            }
            // The parts end at the first that fails, in order.
            if (i > 0 && !finishEarlier(i - 1)) {
                break;
            }
            if (!copied) {
                error = copyError;
                break;
            }
        }
        if (error.isEmpty() && !files.empty() && qsizetype(files.size()) == targets.size()) {
            finishEarlier(qsizetype(files.size()) - 1);
        }
        side.close();
    }
    // The pages were copied (read) just now: from the file as it was opened.
    if (!sourceIntact(doc)) {
        result.message = sourceChangedText(doc);
        return result;
    }
    QString moveError;
    result.added = saveMoveParts(made, &moveError, [](const SaveMadePart& part, QString* error) {
        return replaceFile(part.temp, part.target, error, false);
    });
    for (int i = 0; i < result.added; ++i) {
        scratch.handOn(made.at(i).temp);
    }
    result.ok = result.added == parts.size();
    if (!result.ok) {
        result.message = !moveError.isEmpty() ? moveError : !error.isEmpty() ? error : result.message;
    }
    return result;
}

QByteArray PdfEngine::copyPages(OpenDocument& doc, const QList<int>& pages, QString* error)
{
    PdfiumDocument copy(FPDF_CreateNewDocument());
    if (!copy || !FPDF_ImportPagesByIndex(copy.get(), doc.doc, pages.constData(),
                                          static_cast<unsigned long>(pages.size()), 0)) {
        *error = QStringLiteral("PDFium could not copy the pages.");
        return {};
    }
    FPDF_CopyViewerPreferences(copy.get(), doc.doc);
    OpenDocument copied;
    copied.doc = copy.get();
    QString saveError;
    const QByteArray whole = saveToMemory(copied, &saveError);
    copied.doc = nullptr;
    if (whole.isEmpty()) {
        *error = QStringLiteral("PDFium could not write the document.");
    }
    return whole;
}

// qpdf's part of a file of pages, on any thread: where qpdf can, the pages
// without the fonts, pictures and forms none of them uses (they come along
// with a resource dictionary the pages shared in their document) are
// written by qpdf; else the pages as the renderer's library wrote them. With
// links, the copied pages' links lead to their targets' copies again. The
// file is read back by finishPagesFile.
void PdfEngine::pagesSideWork(PagesFile& file)
{
    try {
        const QByteArray lean = QpdfTools::withoutUnusedResources(
            file.whole, &file.leanUnused, file.links.pdf.isEmpty() ? nullptr : &file.links);
        file.lean = !lean.isEmpty();
        // A disk that refuses the data refuses the other version too.
        file.failed = pagesWrite(file.temp, file.lean ? lean : file.whole, file.attributes);
    } catch (const std::exception& e) {
        file.lean = false;
        QFile::remove(file.temp);
        const QString name = SafeWrite::shownName(file.target);
        file.failed = QpdfFailure::logged(pagesQpdfLog, QStringLiteral("writing %1").arg(name), e,
                                          QStringLiteral("%1 wasn't written").arg(name));
    }
}

QString PdfEngine::finishPagesFile(PagesFile& file)
{
    if (!file.failed.isEmpty()) {
        return file.failed;
    }
    saveStep("written", file.temp);
    QString problem = checkSavedFile(file.temp, {}, file.pages);
    if (file.lean && problem.isEmpty()) {
        return {};
    }
    if (file.lean) {
        // The lean copy didn't read back: the pages as the renderer's
        // library wrote them, read back whole.
        QFile::remove(file.temp);
        file.leanUnused = problem;
    }
    AppData::appendLog(pagesQpdfLog,
                       QStringLiteral("unused resources kept in %1 %2").arg(file.target, file.leanUnused));
    if (file.lean) {
        problem = pagesWrite(file.temp, file.whole, file.attributes);
        if (!problem.isEmpty()) {
            return problem;
        }
        saveStep("written", file.temp);
        problem = checkSavedFile(file.temp, {}, file.pages);
    }
    if (!problem.isEmpty()) {
        QFile::remove(file.temp);
    }
    return problem;
}

QpdfTools::PagesSource PdfEngine::linkSource(OpenDocument& doc)
{
    QpdfTools::PagesSource source;
    QString error;
    source.pdf = saveToMemory(doc, &error);
    if (source.pdf.isEmpty()) {
        AppData::appendLog(pagesQpdfLog, QStringLiteral("links of copied pages not carried: %1").arg(error));
    }
    source.password = doc.password;
    return source;
}
