// CombineJobs: whole documents joined into a new one, forms and bookmarks kept.
#include "combine/CombineJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsSource.h"
#include "qpdf/WatchedInputSource.h"
#include "security/PagePermissions.h"

#include <qpdf/QPDF.hh>

#include <memory>
#include <new>
#include <vector>

namespace {

const QString combineLog = QStringLiteral("qpdf.log");
const QString combineSourceGone = QStringLiteral("That document is no longer open.");
const QString combineIntoItself = QStringLiteral("A document can't be inserted into itself.");
const QString combineNoPages = QStringLiteral("The file has no pages.");
const QString combineUnread = QStringLiteral("qpdf could not read the file.");
const QString combineFailed = QStringLiteral("The files couldn't be combined.");
const QString combineNotLoaded = QStringLiteral("The combined document didn't load.");

// One source as the combination reads it. qpdf reads a file lazily through
// the descriptor of the reader that checked it, and an open document's bytes
// in place: both outlive the QPDF, which is declared last and so goes first.
struct CombineOpened
{
    std::shared_ptr<PdfEngine::FileReader> reader;
    QByteArray bytes;
    std::unique_ptr<QPDF> qpdf = std::make_unique<QPDF>();
};

// Runs fn, qpdf's work on one part of the combination; false, with what qpdf
// said in the log under label, when it throws.
template <typename Fn>
bool combineTry(const QString& label, Fn&& fn)
{
    try {
        fn();
        return true;
    } catch (const std::bad_alloc&) {
        AppData::appendLog(combineLog, QStringLiteral("combine: %1: out of memory").arg(label));
    } catch (const std::exception& e) {
        AppData::appendLog(combineLog,
                           QStringLiteral("combine: %1: %2").arg(label, QpdfFailure::logText(e)));
    }
    return false;
}

} // namespace

PdfEngine& CombineJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

EditResult CombineJobs::combineFiles(int docId, const QList<Source>& sources, Report* report, const JobWatch& watch)
{
    const Outcome outcome = engine().callWithDocument(&CombineJobs::combineFilesJob, docId, sources, watch);
    if (report) {
        *report = outcome.report;
    }
    return outcome.result;
}

CombineJobs::Outcome CombineJobs::combineFilesJob(OpenDocument& doc, const QList<Source>& sources,
                                                  const JobWatch& watch)
{
    PdfEngine& e = engine();
    Outcome outcome;
    EditResult& result = outcome.result;
    const auto failed = [&](qsizetype source, const QString& message) {
        result.message = message;
        outcome.report.failedSource = int(source);
        result = e.finishEdit(doc, result);
        return outcome;
    };

    std::vector<CombineOpened> opened(size_t(sources.size()));
    std::vector<QPDF*> readers;
    QStringList titles;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (watch.stopped()) {
            return failed(i, PdfEngine::openStoppedText());
        }
        const Source& source = sources.at(i);
        CombineOpened& into = opened.at(size_t(i));
        QByteArray password = source.password;
        std::shared_ptr<WatchedInputSource> file;
        if (source.sourceDocId != 0) {
            OpenDocument* open = e.findDocument(source.sourceDocId);
            if (!open || open == &doc) {
                return failed(i, open ? combineIntoItself : combineSourceGone);
            }
            if (FPDF_GetPageCount(open->doc) < 1) {
                return failed(i, combineNoPages);
            }
            // An open document unlocked with its permissions password allows
            // everything; one opened without it keeps its pages in.
            if (!PagePermissions::allowsTakingPages(PdfEngine::permissionsOf(*open))) {
                return failed(i, PagePermissions::refused);
            }
            // As a save would write it: a field being typed in hands its value over.
            into.bytes = e.saveToMemory(*open, &result.message);
            if (into.bytes.isEmpty()) {
                return failed(i, result.message);
            }
            password = open->password;
        } else {
            FPDF_DOCUMENT loaded = nullptr;
            const QString error = e.loadPageSource(source.path, password, &loaded, &into.reader, watch);
            if (!error.isEmpty()) {
                return failed(i, error);
            }
            const int pages = FPDF_GetPageCount(loaded);
            const bool mayTake = PagePermissions::allowsTakingPages(PdfEngine::loadedPermissions(loaded));
            FPDF_CloseDocument(loaded);
            if (!mayTake) {
                return failed(i, PagePermissions::refused);
            }
            if (pages < 1) {
                return failed(i, combineNoPages);
            }
            // qpdf reads the file PDFium checked, watched as PDFium was: a
            // damaged file is scanned whole again.
            file = WatchedInputSource::fromHandle(into.reader->file.handle(), source.path);
            if (!file) {
                return failed(i, combineUnread);
            }
            file->setWatch(watch);
        }
        const bool read = combineTry(source.title, [&] {
            if (!file) {
                QpdfTools::openPdf(*into.qpdf, into.bytes, password);
            } else {
                QpdfTools::openPdfSource(*into.qpdf, file, password);
            }
        });
        if (watch.stopped()) {
            return failed(i, PdfEngine::openStoppedText());
        }
        if (!read) {
            return failed(i, combineUnread);
        }
        readers.push_back(into.qpdf.get());
        titles.append(source.title);
    }

    // Joining reads the files again, still watched: a stop then leaves the
    // new document as empty as before.
    QByteArray combined;
    const bool joined = combineTry(QStringLiteral("joining"), [&] {
        combined = QpdfTools::combinePdfs(readers, titles, &outcome.report.joined);
    });
    if (watch.stopped()) {
        return failed(-1, PdfEngine::openStoppedText());
    }
    if (!joined) {
        return failed(-1, combineFailed);
    }
    // The sources are let go before PDFium loads the result: only one large
    // copy of the pages is held at a time beyond the bytes.
    readers.clear();
    opened.clear();
    PdfiumDocument loaded(
        FPDF_LoadMemDocument64(combined.constData(), static_cast<unsigned long>(combined.size()), nullptr));
    if (!loaded) {
        AppData::appendLog(combineLog, QStringLiteral("combine: the result didn't load (%1)")
                                           .arg(static_cast<unsigned long>(FPDF_GetLastError())));
        return failed(-1, combineNotLoaded);
    }
    // PDFium reads the bytes in place; they move into the record with it.
    e.installDocument(doc, loaded.release(), std::move(combined));
    result.ok = true;
    result.added = FPDF_GetPageCount(doc.doc);
    result = e.finishEdit(doc, result);
    return outcome;
}
