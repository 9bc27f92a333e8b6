// PdfEngine: saving through a checked temporary file, installing a finished file.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "labels/PageLabels.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumPages.h"
#include "program/AppData.h"
#include "program/Counted.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsSource.h"
#include "save/QpdfToolsSave.h"
#include "save/QpdfToolsAppended.h"
#include "save/QpdfToolsUpdate.h"
#include "save/SafeWrite.h"
#include "save/SaveHeldRead.h"
#include "save/SaveScratch.h"
#include "qpdf/WatchedInputSource.h"
#include "security/Security.h"

#include <QDir>
#include <QFileInfo>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

// Files during a save, in order: temp (always: the document's file with its
// change appended, or the document written whole), temp + ".qpdf" (the
// fix-up's output).
// The side file is moved onto temp or removed within its step; temp is moved
// onto the target, removed, or, when the document's own file could not be
// replaced, kept as the file the document now lives in (its record's
// ownTempFile, removed when it closes).
// The target is touched by one rename only, after its replacement was forced
// to the disk and read back: a save that fails or is cut off at any point
// leaves it whole, old or new.

namespace {

const QString saveQpdfLog = QStringLiteral("qpdf.log");
const QString saveSigningLog = QStringLiteral("signing.log");
const QString saveChangesKept = QStringLiteral(" Your changes are kept; try Save As.");
const QString saveUnclean = QStringLiteral("The saved file did not read back cleanly.");
const QString saveSignedRefused = QStringLiteral(
    "Quorvale couldn't add your changes to this signed document without damaging it, so nothing was saved.");

// PDFium's custom reader counts the file length in 32 bits.
constexpr qint64 saveMaxCheckedBytes = 4294967295LL;

void saveNotify(const char* step, const QString& path)
{
    SaveJobs::saveStep(step, path);
}

// PDFium's writer followed by our own state: PDFium hands the address of the
// struct back to the block writer, which finds the rest behind it.
struct SaveBlockWriter
{
    FPDF_FILEWRITE base{};
    int fd = -1;
    bool allWritten = true;
    const QString* path = nullptr;
};

// Writes one block; once a block was refused nothing more is written and
// every later call fails too, so PDFium stops.
int saveWriteBlock(FPDF_FILEWRITE* self, const void* data, unsigned long size)
{
    auto* writer = reinterpret_cast<SaveBlockWriter*>(self);
    if (!writer->allWritten) {
        return 0;
    }
    int error = 0;
    if (size > static_cast<unsigned long>(std::numeric_limits<qint64>::max()) ||
        !SafeWrite::writeAll(writer->fd, static_cast<const char*>(data), qint64(size), &error)) {
        writer->allWritten = false;
        return 0;
    }
    saveNotify("block", *writer->path);
    return 1;
}

// Writes parts, one after the other, into a new file at path (exclusive, with
// attributes), not yet forced: the move to its target forces it (replaceFile).
// Empty on success; else the sentence, and nothing is left at path.
QString saveWriteParts(const QString& path, const SafeWrite::Attributes& attributes,
                       const QList<QByteArray>& parts)
{
    int code = 0;
    if (!SafeWrite::writeNewFileParts(path, parts, attributes, false, &code)) {
        return SafeWrite::writeFailedText(path, code);
    }
    saveNotify("written", path);
    return {};
}

// The names tempFileFor makes: the only files a save may delete or leave a
// document living in.
bool saveIsEngineTempName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(QLatin1String(".~")) && name.contains(QLatin1String(".quorvale-")) &&
           name.endsWith(QLatin1String(".tmp"));
}

// The file a write to path is to replace, in *target, and whether it may:
// empty when it may, else the sentence (see SafeWrite::prepareTarget).
QString savePrepareTarget(const QString& path, QString* target)
{
    return SafeWrite::targetRefusedText(SafeWrite::prepareTarget(path, target), path);
}

// The qpdf half of the read-back check of path, the bytes of file (a
// document qpdf read cleanly with all of its pages) with one update after
// them (see QpdfTools::appendedReadProblem). Empty when it passes, else the
// sentence, qpdf's words in the log.
QString saveAppendedProblem(const QString& path, const QByteArray& file, const QByteArray& password, int pages)
{
    const QString problem = QpdfTools::appendedReadProblem(
        [&](QPDF& qpdf) { QpdfTools::openPdfSource(qpdf, WatchedInputSource::ofFile(path), password); },
        [&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, file, password); }, file.size(), QpdfTools::findStartXref(file),
        pages);
    if (problem.isEmpty()) {
        return {};
    }
    AppData::appendLog(saveQpdfLog, QStringLiteral("read-back check of %1: %2").arg(path, problem));
    return saveUnclean;
}

// Whether qpdf reads a document held in memory as its file with updates
// after it cleanly with all of its pages (see QpdfTools::strictReadProblem),
// opened through open: the file's bytes are read whole and what they gave is
// answered to file at once, then the updates alone
// (QpdfTools::appendedReadProblem) when those bytes read cleanly with pages
// pages. *marks tells whether the file's bytes hold an annotation the fix-up
// changes (QpdfTools::hasFixUpMarks). False when that proved nothing; the
// caller then reads the whole.
bool saveHeldSourceRead(const OpenDocument& doc, const std::function<void(QPDF&)>& open, SaveHeldRead& file,
                        int pages, bool* marks)
{
    const QByteArray bytes = file.fileBytes();
    const auto openFile = [&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, bytes, doc.password); };
    std::size_t filePages = 0;
    bool fileMarks = true;
    const QString problem = QpdfTools::strictReadProblem(
        [&](QPDF& qpdf) {
            openFile(qpdf);
            fileMarks = QpdfTools::hasFixUpMarks(qpdf);
            filePages = qpdf.getAllPages().size();
        },
        -1);
    file.answer(problem);
    if (!problem.isEmpty() || filePages != std::size_t(std::max(pages, 0))) {
        return false;
    }
    *marks = fileMarks;
    return QpdfTools::appendedReadProblem(open, openFile, file.fileSize(), QpdfTools::findStartXref(bytes), pages)
        .isEmpty();
}

// A question answered on a thread of its own while the caller goes on;
// value() waits for the answer. Without a thread to be had, it is answered
// at once. The thread is waited for when the object goes, answered or not.
class SaveBeside
{
public:
    explicit SaveBeside(std::function<bool()> work) : m_work(std::move(work))
    {
        try {
            m_thread = std::jthread([this] { m_answer = m_work(); });
        } catch (const std::system_error&) {
            m_answer = m_work();
        }
    }
    SaveBeside(const SaveBeside&) = delete;
    SaveBeside& operator=(const SaveBeside&) = delete;
    bool value()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_answer;
    }

private:
    std::function<bool()> m_work;
    bool m_answer = false;
    std::jthread m_thread; // last: joined before the rest goes
};

} // namespace

bool PdfEngine::readsFrom(const QString& path) const
{
    return std::any_of(documents.cbegin(), documents.cend(), [&path](const OpenDocument& open) {
        return !open.path.isEmpty() && SafeWrite::sameFile(open.path, path);
    });
}

PdfEngine::EditResult PdfEngine::saveJob(int docId, const QString& path, bool allowIncremental)
{
    OpenDocument* record = findDocument(docId);
    if (!record) {
        return {};
    }
    OpenDocument& doc = *record;
    EditResult result;
    QString target;
    QString error = saveStartRefusal(doc, path, &target);
    if (!error.isEmpty()) {
        result.message = error;
        return finishEdit(doc, result);
    }
    const int pages = FPDF_GetPageCount(doc.doc);
    const bool recipients = doc.security.isActive();
    // Every signature covers the bytes it signed: a signed document is only
    // ever saved as an update appended to them, under any name.
    const bool isSigned = !recipients && hasMadeSignature(doc.doc);
    // The fonts edits embedded whole are cut down in the update where the
    // fix-up would cut them (a signed file's update is never fixed up).
    const QStringList cutFonts = isSigned ? QStringList() : embeddedFontNames(doc);
    // A document read from a file of its own is saved as that file with the
    // change appended, under any name, so that what no edit changed keeps its
    // bytes, an encrypted one's update encrypted with its key. Where that
    // update can't be made, one encrypted with a password takes PDFium's own
    // update, and only onto its own file unless it is signed; under another
    // name it is then written whole, with its security.
    const bool encrypted = FPDF_GetSecurityHandlerRevision(doc.doc) >= 0;
    const bool incremental = !doc.path.isEmpty() && !doc.heldInMemory && !recipients && doc.reader;
    const bool wholeIfChanged = encrypted && !allowIncremental && !isSigned;
    const SafeWrite::Attributes attributes = SafeWrite::attributesForReplacing(target);
    const QString temp = tempFileFor(target);
    const bool sameFile = !doc.path.isEmpty() && QFileInfo(doc.path) == QFileInfo(target);
    // Nothing changed since the open gave twice-listed pages copies of their
    // own: the document is still its file, which stays as it is, and a copy
    // under another name is the file's bytes.
    if (doc.doc == doc.pageCopiesOf && doc.heldInMemory && !labelsToWrite(doc)) {
        return savePageCopiesFile(doc, target, temp, attributes, sameFile);
    }
    // A source that qpdf itself reads only by repairing it cannot give a file
    // that reads cleanly: the check then asks no more than the source gives.
    // qpdf reads the source for it beside the update's making (nothing here
    // changes the source before the document is reopened).
    // Read cleanly with all of its pages, the source's page tree need not be
    // read again in a file that only appends to it without touching the tree.
    // Its annotations are looked at there too: with none for the fix-up to
    // change, the fix-up need look only at what the update writes.
    // Held in memory as its file with updates after it, the document is read
    // through the file's bytes: those read cleanly with all of its pages, the
    // updates alone are read, unless they touch the page tree. What the
    // file's bytes gave goes to the update's making as soon as it is known.
    bool sourceTreeRead = false;
    bool sourceMarks = true;
    SaveHeldRead heldFile(doc);
    SaveBeside readsCleanly([&doc, &sourceTreeRead, &sourceMarks, &heldFile, pages] {
        const std::function<void(QPDF&)> open = sourceOpener(doc);
        if (open && heldFile.fileSize() > 0) {
            sourceTreeRead = saveHeldSourceRead(doc, open, heldFile, pages, &sourceMarks);
        } else {
            heldFile.answer(QStringLiteral("not read"));
        }
        sourceTreeRead = sourceTreeRead ||
                         (open && QpdfTools::strictReadProblem(
                                      [&](QPDF& qpdf) {
                                          open(qpdf);
                                          sourceMarks = QpdfTools::hasFixUpMarks(qpdf);
                                      },
                                      pages)
                                      .isEmpty());
        return sourceTreeRead || sourceReadsCleanly(doc);
    });

    SaveScratch scratch;
    Appended appended;
    bool repairedSource = false;
    if (incremental) {
        const qint64 keep = qint64(doc.reader->access.m_FileLen);
        SaveUpdate update;
        update.cutFonts = cutFonts;
        error = writeUpdateOnCopy(doc, temp, attributes, &update);
        repairedSource = !readsCleanly.value();
        if (error.isEmpty()) {
            scratch.add(temp);
            error = minimalUpdateStep(doc, temp, target, pages, repairedSource, update, &appended.minimal);
        }
        int code = 0;
        // The minimal update forced the file to the disk with its new tail;
        // PDFium's own update is forced here.
        if (error.isEmpty() && !appended.minimal && !SafeWrite::syncFile(temp, &code)) {
            error = SafeWrite::writeFailedText(temp, code);
        }
        if (error.isEmpty() && !appended.minimal) {
            error = checkSavedFile(temp, doc.password, pages, repairedSource);
        }
        // PDFium's own update of a file that reads only by repairs points
        // back into the damage.
        if (error.isEmpty() && repairedSource && !appended.minimal) {
            error = QStringLiteral("no update that points back to a sound section");
        }
        appended.file = error.isEmpty();
        appended.fileBytes = keep;
        appended.nothing = appended.file && appended.minimal && QFileInfo(temp).size() == keep;
        if (wholeIfChanged && !appended.minimal) {
            appended.file = false;
            error.clear();
        }
    } else if (doc.heldInMemory && !recipients) {
        const FileUpdate held = heldFileUpdate(doc, cutFonts);
        if (held.extendsFile && held.made && held.tail.isEmpty() && sameFile && !labelsToWrite(doc)) {
            // Nothing differs from the file: it is left exactly as it is.
            saveNotify("unchanged", target);
            result.ok = true;
            return finishEdit(doc, result);
        }
        repairedSource = !readsCleanly.value();
        if (held.extendsFile && held.made) {
            error = saveWriteParts(temp, attributes, {QByteArray::fromRawData(doc.bytes.constData(),
                                                                              qsizetype(held.fileSize)),
                                                      held.tail});
            if (error.isEmpty()) {
                scratch.add(temp);
                error = sourceTreeRead ? pdfiumReadProblem(temp, doc.password, pages)
                                       : checkSavedFile(temp, doc.password, pages, repairedSource);
                if (error.isEmpty() && sourceTreeRead) {
                    error = saveAppendedProblem(
                        temp, QByteArray::fromRawData(doc.bytes.constData(), qsizetype(held.fileSize)), doc.password,
                        pages);
                }
            }
            appended = {error.isEmpty(), true, held.tail.isEmpty(), held.pagesGone, held.fileSize};
            appended.fileClean = sourceTreeRead && !sourceMarks;
            appended.fileXref =
                QpdfTools::findStartXref(QByteArray::fromRawData(doc.bytes.constData(), qsizetype(held.fileSize)));
        } else if (held.extendsFile) {
            error = held.error;
        } else {
            error = QStringLiteral("the document does not extend its file");
        }
    } else {
        repairedSource = !readsCleanly.value();
    }
    if (!error.isEmpty()) {
        scratch.removeNow(temp);
        if (isSigned) {
            // A full rewrite would break every signature, and an update that
            // does not read back would damage the file: nothing is written.
            AppData::appendLog(saveSigningLog,
                               QStringLiteral("signed document not saved to %1: %2").arg(target, error));
            result.message = saveSignedRefused;
            return finishEdit(doc, result);
        }
    }
    if (appended.file) {
        saveNotify("checked", temp);
    }
    // Nothing differs from the file: it is left exactly as it is, and a copy
    // under another name is its bytes.
    const bool unchanged = appended.nothing && !labelsToWrite(doc);
    if (unchanged && sameFile) {
        scratch.removeNow(temp);
        saveNotify("unchanged", target);
        result.ok = true;
        return finishEdit(doc, result);
    }
    // An unsigned file that reads only by repairs is written whole as soon as
    // anything is written, a copy under another name included.
    if (!isSigned && repairedSource) {
        appended.file = false;
    }
    if (!appended.file) {
        appended = {};
        scratch.removeNow(temp);
        error = writeWhole(doc, temp, pages, attributes, repairedSource, &appended);
        if (!error.isEmpty()) {
            result.message = error;
            return finishEdit(doc, result);
        }
        scratch.add(temp);
        saveNotify("checked", temp);
    }

    bool labelsWritten = false;
    error = finishTemp(doc, temp, target, pages, attributes, repairedSource, isSigned && appended.file,
                       appended.file && unchanged, appended, &labelsWritten);
    if (!error.isEmpty()) {
        result.message = error;
        return finishEdit(doc, result);
    }
    scratch.handOn(temp);
    return replaceAndReopen(doc, temp, target, result, labelsWritten, true);
}

QString PdfEngine::saveStartRefusal(OpenDocument& doc, const QString& path, QString* target)
{
    if (path.isEmpty()) {
        return SafeWrite::writeFailedText(path, ENOENT);
    }
    // A document whose file was rewritten under it would be written hollow.
    if (!sourceIntact(doc)) {
        return sourceChangedText(doc);
    }
    return savePrepareTarget(path, target);
}

PdfEngine::EditResult PdfEngine::savePageCopiesFile(OpenDocument& doc, const QString& target, const QString& temp,
                                                    const SafeWrite::Attributes& attributes, bool sameFile)
{
    EditResult result;
    if (sameFile) {
        saveNotify("unchanged", target);
    } else {
        QString error = saveWriteParts(
            temp, attributes, {QByteArray::fromRawData(doc.bytes.constData(), qsizetype(doc.pageCopiesFileSize))});
        if (error.isEmpty() && !replaceFile(temp, target, &error)) {
            QFile::remove(temp);
        }
        if (!error.isEmpty()) {
            result.message = error;
            return finishEdit(doc, result);
        }
        doc.path = target;
    }
    result.ok = true;
    EditResult done = finishEdit(doc, result);
    doc.pageCopiesOf = doc.doc;
    return done;
}

QString PdfEngine::finishTemp(OpenDocument& doc, const QString& temp, const QString& target, int pages,
                              const SafeWrite::Attributes& attributes, bool repairedSource, bool signedCopy,
                              bool unchangedCopy, Appended& appended, bool* labelsWritten)
{
    // A rewrite by qpdf would break the byte ranges a signature covers, and a
    // copy of the file has nothing of the engine's to fix.
    bool fixUp = !unchangedCopy;
    if (signedCopy) {
        AppData::appendLog(saveQpdfLog, QStringLiteral("fix-up skipped for %1: the file is signed").arg(target));
        fixUp = false;
    }
    // The pages a document lost, and what only they used, leave an unsigned
    // file whole: it is written again without them.
    *labelsWritten =
        fixUp && fixUpStep(doc, temp, target, pages, attributes, repairedSource, !appended.minimal, appended);
    // What goes on to the target is read back by both libraries.
    if (appended.rendererCheckDue) {
        const QString problem = pdfiumReadProblem(temp, doc.password, pages);
        if (!problem.isEmpty()) {
            return problem;
        }
        appended.rendererCheckDue = false;
    }
    if (doc.security.isActive()) {
        const QString error = encryptForRecipients(doc, temp, pages);
        if (!error.isEmpty()) {
            return error;
        }
    }
    // The file may have changed while it was being read for the save.
    return sourceIntact(doc) ? QString() : sourceChangedText(doc);
}

QString PdfEngine::writeWhole(OpenDocument& doc, const QString& temp, int pages,
                              const SafeWrite::Attributes& attributes, bool repairedSource, Appended* written)
{
    // Bytes held in memory are written as they are with the document's update
    // after them, what the renderer changed taken back; anything else as
    // PDFium writes it whole.
    *written = {};
    bool* takenBack = &written->minimal;
    QString error;
    if (doc.heldInMemory && !doc.security.isActive()) {
        QString reason;
        // The fix-up follows whatever is written here.
        const QByteArray bytes = sourceWithUpdate(doc, &reason, embeddedFontNames(doc));
        if (!bytes.isEmpty()) {
            error = saveWriteParts(temp, attributes, {bytes});
            *takenBack = error.isEmpty();
        }
    }
    if (!*takenBack) {
        QFile::remove(temp);
        error = writeDocument(doc.doc, temp, FPDF_NO_INCREMENTAL, attributes);
    }
    // PDFium reads it back later, and only when the fix-up's output, which
    // both read back, does not take its place: PDFium's first page of a file
    // with a whole font embedded costs as much as the rest of the check. A
    // file qpdf does not read cleanly is refused here, with PDFium's
    // sentence first as the whole check gives it.
    if (error.isEmpty()) {
        error = qpdfReadProblem(temp, doc.password, pages, repairedSource);
        const QString first = error.isEmpty() ? QString() : pdfiumReadProblem(temp, doc.password, pages);
        error = first.isEmpty() ? error : first;
    }
    if (!error.isEmpty()) {
        QFile::remove(temp);
        return error;
    }
    written->rendererCheckDue = true;
    return {};
}

QString PdfEngine::writeDocument(FPDF_DOCUMENT doc, const QString& path, int flags,
                                 const SafeWrite::Attributes& attributes)
{
    int error = 0;
    const int fd = SafeWrite::createExclusive(path, attributes, &error);
    if (fd < 0) {
        return SafeWrite::writeFailedText(path, error);
    }
    SaveBlockWriter writer;
    writer.base.version = 1;
    writer.base.WriteBlock = &saveWriteBlock;
    writer.fd = fd;
    writer.path = &path;
    const bool saved = FPDF_SaveAsCopy(doc, &writer.base, FPDF_DWORD(flags));
    // Data that did not reach the disk counts as refused like a short write.
    if (!SafeWrite::syncAndClose(fd, &error)) {
        writer.allWritten = false;
    }
    if (saved && writer.allWritten) {
        saveNotify("written", path);
        return {};
    }
    QFile::remove(path);
    return writer.allWritten ? QStringLiteral("PDFium could not write the document.")
                             : QStringLiteral("The disk refused the data (is it full?).");
}

QString PdfEngine::checkSavedFile(const QString& path, const QByteArray& password, int expectedPages,
                                  bool repairedSource)
{
    const QString problem = pdfiumReadProblem(path, password, expectedPages);
    return problem.isEmpty() ? qpdfReadProblem(path, password, expectedPages, repairedSource) : problem;
}

QString PdfEngine::qpdfReadProblem(const QString& path, const QByteArray& password, int expectedPages,
                                   bool repairedSource)
{
    const QString problem = QpdfTools::strictReadProblem(
        [&](QPDF& qpdf) { QpdfTools::openPdfSource(qpdf, WatchedInputSource::ofFile(path), password); },
        expectedPages, repairedSource);
    if (!problem.isEmpty()) {
        AppData::appendLog(saveQpdfLog, QStringLiteral("read-back check of %1: %2").arg(path, problem));
        return saveUnclean;
    }
    return {};
}

QString PdfEngine::pdfiumReadProblem(const QString& path, const QByteArray& password, int expectedPages)
{
    const QString unreadable = QStringLiteral("The saved file could not be read back.");
    FileReader reader;
    reader.file.setFileName(path);
    if (!reader.file.open(QIODevice::ReadOnly)) {
        return unreadable;
    }
    const qint64 size = reader.file.size();
    if (size < 0 || size > saveMaxCheckedBytes || !reader.rememberIdentity()) {
        return unreadable;
    }
    reader.access.m_FileLen = static_cast<unsigned long>(size);
    reader.access.m_GetBlock = &PdfEngine::readBlock;
    reader.access.m_Param = &reader;

    // Declared after the reader, so the document closes before its file.
    PdfiumDocument loaded(
        FPDF_LoadCustomDocument(&reader.access, password.isEmpty() ? nullptr : password.constData()));
    if (!loaded) {
        return QStringLiteral("The saved file did not open again (PDFium error %1).")
            .arg(FPDF_GetLastError());
    }
    const int count = FPDF_GetPageCount(loaded.get());
    if (count != expectedPages) {
        return QStringLiteral("The saved file has %1 instead of %2.")
            .arg(Counted::text(count, "page", "pages"))
            .arg(expectedPages);
    }
    if (count > 0 && !loadPdfiumPage(loaded.get(), 0)) {
        return QStringLiteral("The first page of the saved file did not load.");
    }
    return {};
}

bool PdfEngine::fixUpStep(OpenDocument& doc, const QString& temp, const QString& target, int pages,
                          const SafeWrite::Attributes& attributes, bool repairedSource, bool dropRenderer,
                          Appended& appended)
{
    QpdfTools::SaveFixUps extras{&doc.editAppearances, dropRenderer, sourceOpener(doc),
                                 appended.file ? appended.fileBytes : 0, appended.file && appended.pagesGone};
    // A minimal update gave every page it writes back its names.
    extras.namesGivenBack = appended.minimal;
    if (appended.file) {
        extras.sharedXref = appended.fileXref;
        extras.sharedClean = appended.fileClean;
    }
    const QString out = temp + QStringLiteral(".qpdf");
    SaveScratch scratch;
    QString error;
    // qpdf writes into the descriptor made here, exclusively: the output never
    // goes to whatever the name might lead to by the time qpdf writes.
    int code = 0;
    const int fd = SafeWrite::createExclusive(out, attributes, &code);
    if (fd < 0) {
        error = SafeWrite::writeFailedText(out, code);
    } else {
        scratch.add(out);
        const std::optional<QList<LabelRange>> labels =
            doc.labelsChanged ? std::optional<QList<LabelRange>>(doc.labelRanges) : std::nullopt;
        const QStringList fonts = embeddedFontNames(doc);
        bool changed = false;
        const bool fixedUp =
            QpdfTools::fixUpAfterSave(temp, fd, doc.password, labels, &changed, &error, fonts, extras);
        // Forced to the disk once it takes the target's place, as temp.
        const bool closed = ::close(fd) == 0;
        if (fixedUp) {
            if (!changed) {
                return false;
            }
            QString replaceError;
            if (closed && checkSavedFile(out, doc.password, pages, repairedSource).isEmpty() &&
                replaceFile(out, temp, &replaceError, false)) {
                scratch.handOn(out);
                appended.rendererCheckDue = false;
                saveNotify("fixed-up", temp);
                return labels.has_value();
            }
        }
    }
    AppData::appendLog(saveQpdfLog, QStringLiteral("fix-up not used for %1 %2").arg(target, error));
    return false;
}

QString PdfEngine::encryptForRecipients(OpenDocument& doc, const QString& temp, int pages)
{
    QString error;
    QByteArray encrypted;
    bool passes = false;
    {
        const QByteArray plain = SafeWrite::readWhole(temp);
        if (!plain.isEmpty()) {
            encrypted = Security::encryptAll(plain, doc.security, &error);
        }
    }
    if (!encrypted.isEmpty()) {
        // The file must open again from what it says itself, not only with the
        // key held here: its dictionary is read back as a later open reads it.
        const Security::PubSecDictionary written = Security::readPubSecDictionary(encrypted);
        if (!written.valid) {
            error = written.error;
            encrypted.clear();
        } else if (written.aes256 != doc.security.aes256 ||
                   written.encryptMetadata != doc.security.encryptMetadata) {
            encrypted.clear();
        }
    }
    if (!encrypted.isEmpty()) {
        const QByteArray decrypted = Security::decryptAll(encrypted, doc.security, &error);
        if (!decrypted.isEmpty()) {
            PdfiumDocument check(FPDF_LoadMemDocument64(
                decrypted.constData(), static_cast<unsigned long>(decrypted.size()), nullptr));
            passes = check && FPDF_GetPageCount(check.get()) == pages;
        }
    }
    int code = 0;
    if (passes && SafeWrite::overwrite(temp, encrypted, &code)) {
        return {};
    }
    return QStringLiteral("The document couldn't be encrypted for its recipients again: %1")
        .arg(error.isEmpty() ? QStringLiteral("the check failed") : error);
}

PdfEngine::EditResult PdfEngine::replaceAndReopen(OpenDocument& doc, const QString& temp,
                                                  const QString& target, EditResult result,
                                                  bool labelsWritten, bool written)
{
    SaveScratch scratch;
    if (saveIsEngineTempName(temp)) {
        scratch.add(temp);
    }
    // Linux file names are case-sensitive: the same file is the same path once
    // links are resolved.
    const bool sameFile = !doc.path.isEmpty() && QFileInfo(doc.path) == QFileInfo(target);

    // The old document stays open through the rename: its reader holds its
    // file open, which the rename does not disturb.
    QString replaceError;
    const bool replaced = replaceFile(temp, target, &replaceError);
    QString reopen;
    if (replaced) {
        scratch.handOn(temp);
        reopen = target;
    } else if (sameFile) {
        reopen = temp;
    } else {
        result.message = replaceError;
        return finishEdit(doc, result);
    }

    FPDF_DOCUMENT loaded = nullptr;
    std::shared_ptr<FileReader> reader;
    QByteArray decrypted;
    QString openError;
    const bool recipients = doc.security.isActive();
    if (recipients) {
        const QByteArray bytes = SafeWrite::readWhole(reopen);
        if (!bytes.isEmpty()) {
            decrypted = Security::decryptAll(bytes, doc.security, &openError);
        }
        if (!decrypted.isEmpty()) {
            loaded = FPDF_LoadMemDocument64(decrypted.constData(),
                                            static_cast<unsigned long>(decrypted.size()), nullptr);
        }
        if (!loaded && openError.isEmpty()) {
            openError = QStringLiteral("the saved file didn't decrypt");
        }
    } else {
        openError = openDocumentFile(reopen, doc.password, &loaded, &reader);
    }

    if (!loaded) {
        // The document goes on as it was, from its old file.
        if (!replaced) {
            result.message = replaceError + saveChangesKept;
            return finishEdit(doc, result);
        }
        if (sameFile) {
            result.message =
                QStringLiteral("The file was saved, but Quorvale could not reopen it: %1").arg(openError);
            return result;
        }
        result.ok = true;
        return finishEdit(doc, result);
    }

    // The file written is the document as it stood: what was kept of it (the
    // outline, the file's labels) holds for the one read from it, unless
    // labels were written into it; only its pages are new objects.
    const bool keptHolds = doc.keptInfoOf == doc.doc && !labelsWritten &&
                           doc.keptInfo.pageSizes.size() == FPDF_GetPageCount(loaded);
    // Nor does a save move pages or touch a simple font (it cuts only the
    // composite fonts the document embedded whole): the subset names read
    // page by page hold for the same pages of the file written.
    const OpenDocument::SubsetFontNames& read = doc.subsetFontNames;
    const bool namesHold = written && read.of == doc.doc && !read.pagesMoved && !read.whole &&
                           FPDF_GetPageCount(loaded) == FPDF_GetPageCount(doc.doc);
    OpenDocument::SubsetFontNames names;
    if (namesHold) {
        names = std::move(doc.subsetFontNames);
    }
    const QString previousTemp = doc.ownTempFile;
    exitFormFill(doc);
    FPDF_CloseDocument(doc.doc);
    doc.doc = loaded;
    doc.keptInfoOf = keptHolds ? loaded : nullptr;
    pageTexts.dropDocument(doc.docId);
    doc.annotCurrent.reset();
    doc.fieldsCurrent.reset();
    // What was read from the old file goes with it (its space on the disk too).
    doc.annotSource.reset();
    doc.annotSourceOf.reset();
    doc.reader = std::move(reader);
    doc.path = reopen;
    doc.bytes = decrypted;
    doc.heldInMemory = recipients;
    doc.ownTempFile = replaced ? QString() : temp;
    if (!replaced) {
        scratch.handOn(temp);
    }
    // A document that lived in a temporary file of an earlier failed save has
    // moved on; that file is the engine's own and goes now.
    if (!previousTemp.isEmpty() && previousTemp != doc.ownTempFile && saveIsEngineTempName(previousTemp)) {
        QFile::remove(previousTemp);
    }
    initFormFill(doc);
    if (namesHold) {
        names.of = doc.doc;
        doc.subsetFontNames = std::move(names);
    }
    if (labelsWritten) {
        doc.labelsChanged = false;
        doc.fileLabelRanges = doc.labelRanges;
    }
    saveNotify("reopened", reopen);

    result.ok = replaced;
    if (!replaced) {
        result.message = replaceError + saveChangesKept;
    }
    // Its pages are new objects; written from the document, with the boxes
    // and turns it had: the sizes kept hold too.
    if (keptHolds) {
        result.changedPages = allPageIndexes(doc.doc);
    }
    return finishEdit(doc, result, keptHolds && written);
}

PdfEngine::EditResult PdfEngine::installFileJob(int docId, const QString& file, const QString& target)
{
    OpenDocument* record = findDocument(docId);
    if (!record) {
        return {};
    }
    EditResult result;
    QString realTarget;
    QString error = sourceIntact(*record) ? savePrepareTarget(target, &realTarget) : sourceChangedText(*record);
    if (error.isEmpty()) {
        error = checkSavedFile(file, record->password, FPDF_GetPageCount(record->doc), !sourceReadsCleanly(*record));
    }
    if (!error.isEmpty()) {
        if (saveIsEngineTempName(file)) {
            QFile::remove(file);
        }
        result.message = error;
        return finishEdit(*record, result);
    }
    return replaceAndReopen(*record, file, realTarget, result);
}
