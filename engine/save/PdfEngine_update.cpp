// PdfEngine: the update a save appends to the file a document was read from.
#include "PdfEngine.h"

#include "OpenDocument.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "save/SafeWrite.h"
#include "qpdf/WatchedInputSource.h"
#include "save/QpdfToolsUpdate.h"

#include <QFile>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const QString updateSigningLog = QStringLiteral("signing.log");

// PDFium's incremental writer, which passes on the old bytes first: those
// (skip of them) are only counted, the update after them is kept.
struct SaveUpdateWriter
{
    FPDF_FILEWRITE base{};
    qint64 skip = 0;
    qint64 seen = 0;
    QByteArray update;
    bool ok = true;
};

int saveCollectUpdate(FPDF_FILEWRITE* self, const void* data, unsigned long size)
{
    auto* writer = reinterpret_cast<SaveUpdateWriter*>(self);
    if (!writer->ok) {
        return 0;
    }
    const auto* bytes = static_cast<const char*>(data);
    const qint64 length = qint64(size);
    const qint64 skipped = std::clamp<qint64>(writer->skip - writer->seen, 0, length);
    writer->seen += length;
    // Called from inside PDFium: nothing may be thrown through it.
    try {
        writer->update.append(bytes + skipped, qsizetype(length - skipped));
    } catch (const std::bad_alloc&) {
        writer->ok = false;
        return 0;
    }
    return 1;
}

// The last bytes of a file looked at for what an update needs of it; a
// "startxref" further back than this is read from the copy instead.
constexpr qint64 saveEndWindow = 64 * 1024;
// What is read at a cross-reference section to tell a table from a stream.
constexpr qint64 saveXrefPeek = 4096;

// length bytes of the file open at fd from offset, or false when it has
// fewer.
bool saveReadAt(int fd, qint64 offset, qint64 length, QByteArray* bytes)
{
    bytes->resize(qsizetype(length));
    return SafeWrite::readAt(fd, offset, bytes->data(), length);
}

// What an update needs of the first length bytes of the file open at fd
// (see QpdfTools::UpdateBase), read from their end only. False when those
// bytes do not settle it exactly as the whole would: no "startxref" among
// them, or a section start whose first word lies beyond what was read.
bool saveUpdateBase(int fd, qint64 length, QpdfTools::UpdateBase* base)
{
    const qint64 start = std::max<qint64>(0, length - saveEndWindow);
    QByteArray end;
    if (length <= 0 || !saveReadAt(fd, start, length - start, &end) || !end.contains("startxref")) {
        return false;
    }
    // The last "startxref" of the whole file is the last one of its end.
    base->startXref = QpdfTools::findStartXref(end);
    base->lineEnd = QpdfTools::lineEndAfter(end);
    base->size = length;
    if (base->startXref < 0 || base->startXref >= start) {
        base->xrefStream = QpdfTools::isXrefStream(end, base->startXref - start);
        return true;
    }
    const qint64 peek = std::min(saveXrefPeek, length - base->startXref);
    QByteArray section;
    if (!saveReadAt(fd, base->startXref, peek, &section)) {
        return false;
    }
    // Settled when the piece runs to the end of the file, or its first word
    // starts early enough to lie whole inside it.
    const bool settled =
        base->startXref + peek == length ||
        std::any_of(section.cbegin(), section.cend() - std::min<qsizetype>(section.size(), 5),
                    [](char c) { return c != ' ' && c != '\r' && c != '\n'; });
    base->xrefStream = QpdfTools::isXrefStream(section, 0);
    return settled;
}

// The minimal update of saved (previous with PDFium's update after it) over
// previous, bytes that read only by repairs: it points back to their last
// sound section, and they are read through it.
bool saveUpdateAfterRepairs(const QByteArray& previous, const QByteArray& saved, const OpenDocument& doc,
                            const QpdfTools::UpdateRules& rules, QByteArray* tail, QString* error)
{
    const std::optional<QpdfTools::UpdateBase> base = QpdfTools::lastSoundSection(previous, doc.password);
    if (!base) {
        *error = QStringLiteral("no sound cross-reference section to point back to");
        return false;
    }
    const QByteArray through = QpdfTools::readThrough(previous, *base);
    return QpdfTools::minimalUpdateTail(
        [&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, through, doc.password); },
        [&](QPDF& qpdf) { QpdfTools::openPdf(qpdf, saved, doc.password); }, *base, previous.size(), tail, error,
        rules, QpdfTools::UpdateReaders{QpdfTools::bytesReader(through), QpdfTools::bytesReader(saved)});
}

// A reader of source's bytes (source outlives it). A file cut meanwhile
// reads as nothing: the object is then compared as qpdf reads it.
QpdfTools::ByteReader saveSourceReader(WatchedInputSource& source)
{
    return [&source](qint64 offset, qint64 length) {
        QByteArray bytes;
        try {
            source.seek(0, SEEK_END);
            const qint64 size = source.tell();
            if (offset < 0 || offset >= size || length <= 0) {
                return bytes;
            }
            bytes.resize(qsizetype(std::min(length, size - offset)));
            source.seek(offset, SEEK_SET);
            bytes.resize(qsizetype(source.read(bytes.data(), size_t(bytes.size()))));
        } catch (const std::exception&) {
            bytes.clear();
        }
        return bytes;
    };
}

// Whether the file open at fd still holds at least length bytes.
bool saveStillHolds(int fd, qint64 length)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 && qint64(st.st_size) >= length;
}

} // namespace

QString PdfEngine::writeUpdateOnCopy(OpenDocument& doc, const QString& path,
                                     const SafeWrite::Attributes& attributes, SaveUpdate* update)
{
    const qint64 keep = qint64(doc.reader->access.m_FileLen);
    int error = 0;
    const int fd = SafeWrite::createExclusive(path, attributes, &error);
    if (fd < 0) {
        return PdfEngine::writeFailure(path, error);
    }
    SaveUpdateWriter writer;
    bool saved = false;
    // The kernel copies the old bytes from the file the document was read
    // from while PDFium makes its update (reading the same file: the copy at
    // offsets of its own, so PDFium's reads are undisturbed), and the disk
    // starts on them at once. PDFium is done well before the copy: the
    // minimal update is looked for meanwhile, in the same file and PDFium's
    // update in memory. The copy is joined, with its result, before anything
    // else is written or this returns.
    bool copied = false;
    int copyError = 0;
    const int from = doc.reader->file.handle();
    const auto copyOldBytes = [from, fd, keep, &copied, &copyError] {
        copied = SafeWrite::copyPrefix(from, fd, keep, &copyError, true);
    };
    writer.base.version = 1;
    writer.base.WriteBlock = &saveCollectUpdate;
    writer.skip = keep;
    {
        std::jthread copy;
        try {
            copy = std::jthread(copyOldBytes);
        } catch (const std::system_error&) {
            // No thread to be had: the copy goes first, as it would alone.
            copyOldBytes();
        }
        saved = FPDF_SaveAsCopy(doc.doc, &writer.base, FPDF_INCREMENTAL) && writer.ok && writer.seen >= keep;
        if (saved) {
            // A closing cross-reference stream is made whole before it is written.
            update->pdfium = QpdfTools::completeXrefStream(writer.update, keep);
            writer.update.clear();
            lookForMinimalUpdate(doc, from, keep, update);
        }
    }
    if (copied) {
        PdfEngine::saveStep("block", path);
    } else {
        error = copyError;
    }
    // A file cut while it was looked at may have been read short: the look
    // is made again from the copy.
    if (update->looked && !saveStillHolds(from, keep)) {
        SaveUpdate again;
        again.cutFonts = update->cutFonts;
        again.pdfium = std::move(update->pdfium);
        *update = std::move(again);
    }
    saved = saved && copied;
    bool written = false;
    if (saved) {
        const QByteArray& bytes = update->made ? update->tail : update->pdfium;
        written = SafeWrite::writeAll(fd, bytes.constData(), bytes.size(), &error);
    }
    // Forced to the disk by the step that settles the file's tail.
    if (::close(fd) != 0 && written) {
        error = errno;
        written = false;
    }
    if (written) {
        PdfEngine::saveStep("written", path);
        return {};
    }
    QFile::remove(path);
    if (!copied && error == EIO) {
        return QStringLiteral("The document's file is shorter than when it was opened.");
    }
    return copied && !saved ? QStringLiteral("PDFium could not write the document.")
                            : QStringLiteral("The disk refused the data (is it full?).");
}

void PdfEngine::lookForMinimalUpdate(const OpenDocument& doc, int from, qint64 keep, SaveUpdate* update)
{
    QpdfTools::UpdateBase base;
    if (!saveUpdateBase(from, keep, &base)) {
        return;
    }
    const auto open = [&doc](QPDF& qpdf, const std::shared_ptr<InputSource>& source) {
        qpdf.setSuppressWarnings(true);
        qpdf.processInputSource(source, doc.password.isEmpty() ? nullptr : doc.password.constData());
    };
    // The bytes are read again through sources of their own, which qpdf's
    // reading leaves where they are.
    const auto original = WatchedInputSource::withAppended(from, keep);
    const auto saved = WatchedInputSource::withAppended(from, keep, update->pdfium);
    update->looked = true;
    update->made = QpdfTools::minimalUpdateTail(
        [&](QPDF& qpdf) { open(qpdf, WatchedInputSource::withAppended(from, keep)); },
        [&](QPDF& qpdf) { open(qpdf, WatchedInputSource::withAppended(from, keep, update->pdfium)); }, base,
        keep, &update->tail, &update->error, QpdfTools::UpdateRules{true, doc.editAppearances, update->cutFonts},
        QpdfTools::UpdateReaders{saveSourceReader(*original), saveSourceReader(*saved)});
}

QString PdfEngine::minimalUpdateStep(OpenDocument& doc, const QString& temp, const QString& target, int pages,
                                     bool repairedSource, const SaveUpdate& update, bool* minimal)
{
    *minimal = false;
    const qint64 keep = qint64(doc.reader->access.m_FileLen);
    QString error = update.error;
    bool made = update.made;
    QByteArray tail;
    // A file that reads only by repairs takes an update that points back to
    // its last sound section: that is looked for in the copy.
    if (!update.looked || (repairedSource && !update.made)) {
        // PDFium appended its update to a copy of the file it read: the
        // minimal update reads both from the temporary file, mapped, so that
        // only the cross-reference sections and the objects PDFium wrote are
        // read.
        QFile file(temp);
        const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : -1;
        const uchar* mapped = size >= keep && keep > 0 ? file.map(0, size) : nullptr;
        if (mapped) {
            const auto* bytes = reinterpret_cast<const char*>(mapped);
            const QByteArray previous = QByteArray::fromRawData(bytes, qsizetype(keep));
            const QByteArray saved = QByteArray::fromRawData(bytes, qsizetype(size));
            const QpdfTools::UpdateRules rules{true, doc.editAppearances, update.cutFonts};
            try {
                made = repairedSource ? saveUpdateAfterRepairs(previous, saved, doc, rules, &tail, &error)
                                      : QpdfTools::minimalUpdateTail(previous, saved, keep, doc.password, &tail,
                                                                     &error, rules);
            } catch (const std::exception& e) {
                // Logged below with the update's other reasons.
                error = QpdfFailure::logText(e);
            }
        } else {
            error = QStringLiteral("the saved file couldn't be mapped (%1)").arg(file.errorString());
        }
    }
    int code = 0;
    if (made) {
        bool passed = false;
        if (update.looked) {
            // temp holds the minimal update already. The check reads the file
            // back while the disk takes it (on a worker, joined here): both
            // must pass before the save goes on.
            bool synced = false;
            QString problem;
            {
                std::jthread sync;
                try {
                    sync = std::jthread([&temp, &synced, &code] { synced = SafeWrite::syncFile(temp, &code); });
                } catch (const std::system_error&) {
                    synced = SafeWrite::syncFile(temp, &code);
                }
                problem = checkSavedFile(temp, doc.password, pages, repairedSource);
            }
            passed = synced && problem.isEmpty();
        } else {
            passed = SafeWrite::replaceTail(temp, keep, tail, &code) &&
                     checkSavedFile(temp, doc.password, pages, repairedSource).isEmpty();
        }
        if (passed) {
            PdfEngine::saveStep("minimal", temp);
            *minimal = true;
            return {};
        }
        // The update PDFium wrote goes back, so the save goes on with it.
        error = code != 0 ? SafeWrite::errorText(code) : QStringLiteral("the result did not pass the check");
        if (!SafeWrite::replaceTail(temp, keep, update.pdfium, &code)) {
            return PdfEngine::writeFailure(temp, code);
        }
    }
    AppData::appendLog(updateSigningLog, QStringLiteral("minimal update not used for %1 %2").arg(target, error));
    return {};
}

