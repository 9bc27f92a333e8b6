// CreateJob: sources assembled into a new document, or one source converted to a file.
#include "CreateJob.h"

#include "JobGuard.h"
#include "OfficeLinks.h"
#include "PdfEngine.h"
#include "program/App.h"
#include "program/AppData.h"
#include "security/PagePermissions.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <chrono>

namespace {

// These texts are reasons, without the source's name. addLeftOut puts the name in front, so "it is
// protected by a password" becomes "Report: it is protected by a password". createNoDocument and
// createUnexpected concern the whole run and are appended as they are.
const QString createNoDocument = QStringLiteral("PDFium couldn't make a new document.");
const QString createProtected = QStringLiteral("it is protected by a password");
const QString createRestricted = QStringLiteral("its security doesn't allow copying its pages");
// Filled with the source's name, the frame counted from 1 and the number of frames, as in "scan,
// page 2 of 5".
const QString createFramePage = QStringLiteral("%1, page %2 of %3");
const QString createUnexpected = QStringLiteral("the run stopped on an unexpected error");
// Recorded as the program for sources that needed no converter: pictures and PDFs taken in by the
// engine.
const QString createQuorvale = QStringLiteral("Quorvale");

// Why a PDF's pages couldn't be taken, in the summary's words.
QString createImportFailure(const QString& message)
{
    // The engine reports a password as the bare word "password" and a refusal by the file's
    // security as PagePermissions::refused. Both are codes to be turned into sentences here; any
    // other message is passed on unchanged.
    if (message == QLatin1String("password")) {
        return createProtected;
    }
    return message == PagePermissions::refused ? createRestricted : message;
}

} // namespace

// Works down the tree by calling itself for the children. With an offset of 5, a bookmark to page
// 2 points to page 7 in the copy; the list passed in is left unchanged.
QList<OutlineItem> shiftOutline(const QList<OutlineItem>& items, int offset)
{
    QList<OutlineItem> shifted = items;
    for (OutlineItem& item : shifted) {
        // A negative page means the entry has no page. Adding the offset to it would make up a
        // destination: -1 + 5 would point to page 4.
        if (item.page >= 0) {
            item.page += offset;
            item.retarget = true;
            item.top = -1;
        }
        // Outside the condition on purpose of the tree: a heading without a page can still have
        // children that have one.
        item.children = shiftOutline(item.children, offset);
    }
    return shifted;
}

QString createWorkRoot()
{
    const QString temp = AppData::tempFolder();
    return temp.isEmpty() ? QString() : temp + QStringLiteral("/Quorvale-create");
}

// Runs at the start of every job. The two days leave alone the folders of other runs still at
// work, and the finished PDFs of single conversions, which stay in their run folder after the job
// ends.
void removeStaleCreateFolders()
{
    const QString root = createWorkRoot();
    if (root.isEmpty()) {
        return;
    }
    const QDateTime limit = QDateTime::currentDateTime().addDays(-2);
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        if (folder.lastModified() < limit) {
            QDir(folder.absoluteFilePath()).removeRecursively();
        }
    }
}

CreateJob::CreateJob(QObject* parent) : QObject(parent)
{
    // finished is emitted on the job's thread. A queued connection to the GUI thread has to copy
    // the Summary through Qt's meta type system, which needs the type registered under this name.
    qRegisterMetaType<CreateJob::Summary>("CreateJob::Summary");
}

CreateJob::~CreateJob()
{
    // The flag has to be raised before the join, otherwise the destructor would wait until all
    // sources were done. The join is needed after a normal end too, because destroying a
    // std::thread that is still joinable ends the program.
    stop.exchange(true);
    if (thread.joinable()) {
        thread.join();
    }
}

void CreateJob::start()
{
    // A thread stays joinable after its function has returned, until it is joined, so a second
    // call does nothing even when the run is already over.
    if (!thread.joinable()) {
        thread = std::thread([this] { run(); });
    }
}

void CreateJob::addLeftOut(Summary& summary, const QString& source, const QString& reason)
{
    summary.leftOut.append(QStringLiteral("%1: %2").arg(Convert::sourceName(source), reason));
}

void CreateJob::addProgram(Summary& summary, const QString& program)
{
    // Empty names and repeats are dropped, which keeps the list in the order of first use.
    if (!program.isEmpty() && !summary.programs.contains(program)) {
        summary.programs.append(program);
    }
}

void CreateJob::addOutsidePictures(Summary& summary, const QString& source, Convert::Kind kind)
{
    // Only these four kinds are searched for linked pictures; web pages, PDFs and the rest add no
    // lines.
    if (kind != Convert::WordDocument && kind != Convert::ExcelWorkbook && kind != Convert::PowerPointPresentation &&
        kind != Convert::OpenDocumentFile) {
        return;
    }
    for (const QString& picture : OfficeLinks::outsidePictures(source)) {
        addLeftOut(summary, source,
                   QStringLiteral("the picture it links to, %1, is outside its folder and was left out.").arg(picture));
    }
}

bool CreateJob::stopped() const
{
    return stop.load();
}

// Waits in steps of 10 milliseconds so that a stop request is noticed quickly. Outside test mode,
// or with the variable unset, ms is 0 and the loop is skipped.
bool CreateJob::waitTestDelay() const
{
    const int ms = App::testMode() ? qEnvironmentVariableIntValue("QUORVALE_TEST_CREATE_DELAY") : 0;
    const QDeadlineTimer deadline(ms);
    while (ms > 0 && !stopped() && !deadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return stopped();
}

// Entry point of the thread. runJob fills the summary by reference, so what it had gathered before
// a trapped error is still logged and delivered with finished.
void CreateJob::run()
{
    Summary summary;
    const bool completed = trapErrors<bool>(Convert::logName, QStringLiteral("create"), [&] {
        runJob(summary);
        return true;
    });
    if (!completed) {
        summary.leftOut.append(createUnexpected);
    }
    for (const QString& line : std::as_const(summary.leftOut)) {
        AppData::appendLog(Convert::logName, QStringLiteral("left out: %1").arg(line));
    }
    // Has to stay the last step: the receiver may delete the job as soon as it gets this.
    emit finished(summary);
}

void CreateJob::runJob(Summary& summary)
{
    removeStaleCreateFolders();
    const QString root = createWorkRoot();
    // Every run works in a folder named by a new UUID, so runs at the same time can't overwrite
    // each other's part files.
    const QString work = root.isEmpty() ? QString()
                                        : root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (work.isEmpty() || !QDir().mkpath(work)) {
        summary.leftOut.append(QStringLiteral("The work folder couldn't be made."));
        return;
    }
    // Only a lone source of a kind that needs a converter takes the short way. A lone PDF or
    // picture, a source of unknown kind and any longer list go through assemble.
    const Convert::Kind kind = items.size() == 1 ? Convert::kindOf(items.first()) : Convert::Unknown;
    if (items.size() == 1 && kind != Convert::Unknown && kind != Convert::Pdf && kind != Convert::Picture) {
        convertSingle(summary, work);
        return;
    }
    assemble(summary, work);
}

void CreateJob::convertSingle(Summary& summary, const QString& work)
{
    const QString source = items.first();
    emit progress(0, 1, Convert::sourceName(source));
    if (waitTestDelay()) {
        summary.cancelled = true;
        QDir(work).removeRecursively();
        emit progress(1, 1, QString());
        return;
    }
    // completeBaseName drops only the last suffix: "Report.v2.docx" becomes "Report.v2.pdf".
    const QString base =
        Convert::isWebAddress(source) ? QStringLiteral("Web page") : QFileInfo(source).completeBaseName();
    const QString output = work + QLatin1Char('/') + base + QStringLiteral(".pdf");
    QString reason;
    QString program;
    if (!Convert::isReadableSource(source, &reason)) {
        addLeftOut(summary, source, reason);
    } else if (Convert::convertFile(source, Convert::kindOf(source), options, output, work,
                                    [this] { return stopped(); }, &reason, &program)) {
        summary.path = output;
        summary.made = 1;
        addProgram(summary, program);
        addOutsidePictures(summary, source, Convert::kindOf(source));
    } else if (stopped()) {
        // convertFile fails for a stop request as well as for a real error, so the flag decides
        // whether this is a cancelled run or a source left out. A stop that comes after a
        // successful conversion no longer cancels it.
        summary.cancelled = true;
    } else {
        addLeftOut(summary, source, reason);
    }
    // On success the folder holds the PDF that summary.path names and must stay; it is removed
    // only when there is no result.
    if (summary.path.isEmpty()) {
        QDir(work).removeRecursively();
    }
    emit progress(1, 1, QString());
}

// pageCount is both the number of pages so far and the place where the next page goes. A source
// that fails is noted and still returns true, so the caller goes on to the next one.
bool CreateJob::addPictures(Summary& summary, int docId, int index, const QString& source, int* pageCount)
{
    QString reason;
    const int frames = Convert::pictureCount(source, &reason);
    if (frames <= 0) {
        addLeftOut(summary, source, reason);
        return true;
    }
    PicturePageOptions pictureOptions;
    pictureOptions.fitPaper = options.fitPaper;
    pictureOptions.paper = options.paper.isEmpty() ? Convert::defaultPaper() : options.paper;
    pictureOptions.margin = 18;
    const int first = *pageCount;
    bool running = true;
    // Each frame of the picture file becomes a page. When a stop comes between frames, the pages
    // already added stay in the document, which assemble then closes.
    for (int f = 0; f < frames; ++f) {
        if (stopped()) {
            running = false;
            break;
        }
        if (frames > 1) {
            emit progress(index, int(items.size()), createFramePage.arg(Convert::sourceName(source)).arg(f + 1).arg(frames));
        }
        PicturePage picture;
        if (!Convert::readPicture(source, f, &picture, &reason)) {
            // A frame that can't be read ends this source, but the pages before it are kept. If
            // the third of five frames fails, two pages stay and the source is listed as left out
            // as well.
            addLeftOut(summary, source, reason);
            break;
        }
        EditResult result = engine->addPicturePage(docId, *pageCount, picture, pictureOptions);
        // The engine can ask for decoded pixels instead of the data readPicture gave. The same
        // frame is then decoded and offered once more; if decoding fails, its reason replaces the
        // code so that the summary gets a readable text.
        if (!result.ok && result.message == QLatin1String(PicturePageJobs::retryAsPixels)) {
            if (Convert::decodePicture(source, f, &picture, &reason)) {
                result = engine->addPicturePage(docId, *pageCount, picture, pictureOptions);
            } else {
                result.message = reason;
            }
        }
        if (!result.ok) {
            addLeftOut(summary, source, result.message);
            break;
        }
        ++*pageCount;
    }
    if (*pageCount > first) {
        addProgram(summary, createQuorvale);
    }
    return running;
}

// Appends the sources one after another to a new engine document. The document is handed over
// through summary.docId only at the end; until then this method owns it and has to close it.
void CreateJob::assemble(Summary& summary, const QString& work)
{
    const int docId = engine->createDocument();
    if (docId == 0) {
        summary.leftOut.append(createNoDocument);
        QDir(work).removeRecursively();
        return;
    }
    const int n = int(items.size());
    int pageCount = 0;
    QList<OutlineItem> bookmarks;
    for (int i = 0; i < n; ++i) {
        waitTestDelay();
        if (stopped()) {
            summary.cancelled = true;
            break;
        }
        const QString& source = items.at(i);
        const int first = pageCount;
        QList<OutlineItem> own;
        emit progress(i, n, Convert::sourceName(source));
        const Convert::Kind kind = Convert::kindOf(source);
        bool goOn = true;
        QString refusal;
        if (!Convert::isReadableSource(source, &refusal)) {
            addLeftOut(summary, source, refusal);
        } else if (kind == Convert::Picture) {
            goOn = addPictures(summary, docId, i, source, &pageCount);
            if (!goOn) {
                summary.cancelled = true;
            }
        } else {
            QString file = source;
            QString program = createQuorvale;
            bool ready = true;
            if (kind != Convert::Pdf) {
                // Numbered by the source's place in the list, so the third source becomes
                // "part-3.pdf" and two sources of the same name don't clash.
                file = work + QStringLiteral("/part-%1.pdf").arg(i + 1);
                QString reason;
                if (!Convert::convertFile(source, kind, options, file, work, [this] { return stopped(); }, &reason,
                                          &program)) {
                    // The break leaves only the loop. The code after it still reports the end,
                    // closes the document and removes the work folder.
                    if (stopped()) {
                        summary.cancelled = true;
                        QFile::remove(file);
                        break;
                    }
                    addLeftOut(summary, source, reason);
                    ready = false;
                }
            }
            if (ready) {
                // Opened only to read its bookmarks and closed again before the import. A file
                // that can't be opened is not reported here; importPages gives the reason.
                const DocInfo info = engine->open(file, QByteArray());
                if (info.docId != 0) {
                    own = info.outline;
                    engine->close(info.docId);
                }
                const EditResult result = engine->importPages(docId, file, QByteArray(), QString(), pageCount);
                if (result.ok) {
                    addProgram(summary, program);
                    addOutsidePictures(summary, source, kind);
                    pageCount += result.added;
                } else {
                    addLeftOut(summary, source, createImportFailure(result.message));
                }
            }
            // file equals source for a PDF from the user's list, which must never be deleted. Only
            // the converted part is removed.
            if (file != source) {
                QFile::remove(file);
            }
        }
        // Counts the source only if it added pages, even when it was cut short. If the first
        // source gave 4 pages, the bookmark of the second points to page 4, counted from 0, and
        // its own bookmark to page 1 moves to page 5 below it.
        if (pageCount > first) {
            ++summary.made;
            OutlineItem mark;
            mark.title = Convert::isWebAddress(source) ? source : QFileInfo(source).completeBaseName();
            mark.page = first;
            mark.retarget = true;
            mark.top = -1;
            mark.children = shiftOutline(own, first);
            bookmarks.append(mark);
        }
        if (!goOn) {
            break;
        }
    }
    emit progress(n, n, QString());
    // Without pages or after a cancel the document is thrown away and summary.docId stays 0, which
    // tells the receiver that there is none.
    if (summary.cancelled || pageCount == 0) {
        engine->close(docId);
    } else {
        // The collected bookmarks are set only when at least two sources gave pages; with one they
        // are dropped.
        if (bookmarks.size() >= 2) {
            engine->setOutline(docId, bookmarks);
        }
        summary.docId = docId;
        summary.pages = uint(pageCount);
    }
    QDir(work).removeRecursively();
}
