// RedactionJobs: marking areas for redaction and applying the marks as one edit.
#include "security/RedactionJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotsGoing.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "program/Counted.h"
#include "qpdf/QpdfFailure.h"
#include "security/RedactionCheck.h"
#include "security/RedactorApply.h"
#include "text/PageTextBatch.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

const QString redactionLog = QStringLiteral("protect.log");
const QString redactionNoMarks = QStringLiteral("There are no redaction marks to apply.");
const QString redactionCheckFailed =
    QStringLiteral("Quorvale couldn't confirm that all the text under the marks was removed, so nothing was "
                   "changed. Please report this file.");
// "%1 in an unusual font %2 removed whole": the pieces of text, "was" or "were".
const QString redactionRemovedWhole =
    QStringLiteral("%1 in an unusual font %2 removed whole (with the words next to them).");

// The bytes rewritten by qpdf's writer, which keeps only what the document
// still refers to; empty with the reason in error when they don't read.
QByteArray redactionRewritten(const QByteArray& pdf, const QByteArray& password, QString* error)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        return QpdfTools::writePdf(qpdf);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        *error = QpdfFailure::logged(redactionLog, QStringLiteral("redaction copy"), e,
                                     QStringLiteral("nothing was redacted"));
    }
    return {};
}

// The words under the marks of the open document, and the annotation entries
// of the marked pages the engine read for them.
struct MarkedWords
{
    QStringList words;
    AnnotsGoing::Prints prints;
};

// The words under the marks, page by page in page order, and the marked
// pages' annotation entries (the rewrite takes the marks off these pages),
// each page read once, by the engine or by page-text children beside it when
// the bytes they can read are the document's own (PageTextBatch::readDocument).
// A page that didn't load for a child is read here.
MarkedWords redactionMarkedWords(const OpenDocument& doc, const QMap<int, QList<QRectF>>& marks)
{
    const auto make = [&doc, &marks](int page) {
        PageTextBatch::Page made;
        if (auto marked = RedactionCheck::readMarked(doc.doc, page, marks.value(page))) {
            made.marked = std::make_shared<const PageTextWire::MarkedPage>(std::move(*marked));
        }
        return made;
    };
    PageTextWire::Job job;
    job.words = true;
    job.marks = marks;
    const QList<int> pages = marks.keys();
    const QHash<int, PageTextBatch::Page> read = PageTextBatch::readDocument(doc, job, pages, make);
    MarkedWords found;
    for (int page : pages) {
        std::shared_ptr<const PageTextWire::MarkedPage> marked = read.value(page).marked;
        if (!marked) {
            marked = make(page).marked;
        }
        if (marked) {
            found.words += marked->words;
            found.prints.insert(page, marked->prints);
        }
    }
    return found;
}

} // namespace

PdfEngine& RedactionJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

EditResult RedactionJobs::addRedactMarks(int docId, const QList<Redactor::Mark>& marks)
{
    const PlacedMarks placedMarks = engine().call(
        [](PdfEngine& engine, int docId, const QList<Redactor::Mark>& marks) {
            return engine.marksToPageSpace(docId, marks);
        },
        docId, marks);
    if (!placedMarks.unplaced.isEmpty()) {
        EditResult refused;
        refused.message = placedMarks.unplaced;
        return refused;
    }
    const QList<Redactor::Mark> placed = placedMarks.marks;
    auto names = std::make_shared<QStringList>();
    // The marks are annotations: the pages' content, and so their text, stays.
    EditResult result = engine().transformForm(
        docId, QStringLiteral("mark for redaction"),
        [placed, names](const QByteArray& pdf, const QByteArray& password, QString* error) {
            names->clear();
            return Redactor::writeMarks(pdf, password, placed, names.get(), error);
        },
        PdfEngine::TextEffect::unchanged);
    if (result.ok) {
        result.names = *names;
    }
    return result;
}

RedactionJobs::PlacedMarks RedactionJobs::marksToPageSpace(int docId, QList<Redactor::Mark> marks)
{
    OpenDocument* doc = engine().findDocument(docId);
    if (!doc) {
        return {};
    }
    for (Redactor::Mark& mark : marks) {
        PdfiumPage page = loadPdfiumPage(doc->doc, mark.page);
        if (!page) {
            // A page the document lacks takes no mark (the writer leaves it
            // out); one it has that doesn't load can't be placed.
            if (mark.page >= 0 && mark.page < FPDF_GetPageCount(doc->doc)) {
                return {{}, pageNotLoadedSentence(mark.page)};
            }
            continue;
        }
        for (QRectF& rect : mark.rects) {
            const QPointF a = PdfEngine::viewToPage(page.get(), rect.topLeft());
            const QPointF b = PdfEngine::viewToPage(page.get(), rect.bottomRight());
            rect = QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                          QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        }
    }
    return {marks, {}};
}

EditResult RedactionJobs::applyRedactions(int docId, const QStringList& words, Redactor::Report* report)
{
    const RedactionOutcome outcome = engine().callWithDocument(&RedactionJobs::applyRedactionsJob, docId, words);
    if (report && outcome.report) {
        *report = *outcome.report;
    }
    return outcome.result;
}

RedactionJobs::RedactionOutcome RedactionJobs::applyRedactionsJob(OpenDocument& doc, QStringList words)
{
    PdfEngine& owner = engine();
    RedactionOutcome outcome;
    EditResult& result = outcome.result;
    const auto finish = [&] {
        result = owner.finishEdit(doc, result);
        return outcome;
    };
    // The page labels are left unread: the rewrite keeps the catalog's
    // /PageLabels and the page count, so the redacted bytes read as the file.
    QString error;
    const QByteArray before = owner.saveToMemory(doc, &error);
    if (before.isEmpty()) {
        result.message = error;
        return finish();
    }

    // qpdf reads and rewrites the pages on a thread of its own, which hands
    // over the marks it found before it rewrites the first page, so that the
    // document is read once; PDFium reads the words under them here meanwhile,
    // and the rewrite waits for the words only where it needs them. Everything
    // the thread writes to outlives it. Its outcome is handed over before it
    // takes its document down, which it does beside the check.
    std::promise<QStringList> found;
    std::promise<void> written;
    std::future<void> writtenHere = written.get_future();
    std::promise<Redactor::MarksRead> marksRead;
    std::future<Redactor::MarksRead> marksHere = marksRead.get_future();
    Redactor::Report applied;
    QMap<int, int> overlayTexts;
    QList<QPair<int, int>> taken;
    QByteArray after;
    const auto apply = [&, password = doc.password, wordsLater = found.get_future().share()](bool handOver) {
        std::shared_ptr<QPDF> kept;
        after = Redactor::applyMarksWordsLater(before, password, wordsLater, &applied, &error, &overlayTexts,
                                               &taken, &kept, handOver ? &marksRead : nullptr);
        written.set_value();
    };
    std::jthread applying;
    try {
        applying = std::jthread(apply, true);
    } catch (const std::system_error&) {
        // No thread to be had: applied here once the words are in.
    }
    PageMarks pageMarks;
    AnnotsGoing::Prints prints;
    QString marksError;
    try {
        if (applying.joinable()) {
            Redactor::MarksRead read = marksHere.get();
            pageMarks = std::move(read.pages);
            marksError = read.error;
        } else {
            for (const Redactor::Mark& mark : Redactor::readMarks(before, doc.password, &marksError)) {
                pageMarks[mark.page] += mark.rects;
            }
        }
        // Without marks the rewrite finds none either and ends at once.
        if (!pageMarks.isEmpty()) {
            // The marked pages are read for this beside the engine when they
            // are many.
            MarkedWords marked = redactionMarkedWords(doc, pageMarks);
            words += marked.words;
            prints = std::move(marked.prints);
            words.removeDuplicates();
            words.removeIf([](const QString& word) { return word.trimmed().size() < 3; });
        }
        found.set_value(words);
    } catch (...) {
        // The rewrite ends with this instead of words; the thread is joined
        // as the exception leaves.
        found.set_exception(std::current_exception());
        throw;
    }
    if (applying.joinable()) {
        writtenHere.wait();
    } else {
        apply(false);
    }
    // Marks that couldn't be read are no answer to whether there are any.
    if (!marksError.isEmpty()) {
        result.message = marksError;
        return finish();
    }
    if (pageMarks.isEmpty()) {
        result.message = redactionNoMarks;
        return finish();
    }
    if (after.isEmpty()) {
        result.message = error;
        AppData::appendLog(redactionLog, QStringLiteral("apply redactions: %1").arg(error));
        return finish();
    }
    const int docId = doc.docId;
    // Looked up while the document is still the one the marks were read from.
    const QMap<int, QList<int>> going = AnnotsGoing::places(doc, taken, -1, prints);
    // Only the marked pages' content changes: the other pages' text holds for
    // the redacted document too.
    QHash<int, PageTextPtr> texts = owner.pageTexts.texts(docId);
    for (auto it = pageMarks.cbegin(); it != pageMarks.cend(); ++it) {
        texts.remove(it.key());
    }
    Checked checked = checkApplied(doc, std::move(after), pageMarks, overlayTexts, result);
    if (checked.bytes.isEmpty()) {
        return finish();
    }
    if (checked.loaded) {
        owner.installDocument(doc, checked.loaded.release(), std::move(checked.bytes));
    } else if (!owner.reloadFromBytes(doc, std::move(checked.bytes), &result.message)) {
        return finish();
    }
    PdfEngine::keysRemoved(doc, going);
    const int token = doc.nextUndoToken++;
    doc.snapshots.insert(token, before);
    result.undoToken = token;
    result.changedPages = PdfEngine::allPageIndexes(doc.doc);
    result.ok = true;
    if (checked.check.removedObjects > 0) {
        const int removed = checked.check.removedObjects;
        applied.notes.append(redactionRemovedWhole.arg(
            Counted::text(removed, "piece of text", "pieces of text"), Counted::noun(removed, "was", "were")));
    }
    outcome.report = applied;
    result = owner.finishEdit(doc, result);
    texts.insert(checked.check.texts);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        owner.pageTexts.insert(docId, it.key(), it.value());
    }
    return outcome;
}

RedactionJobs::Checked RedactionJobs::checkApplied(OpenDocument& doc, QByteArray applied,
                                                   const PageMarks& marks, const QMap<int, int>& overlayTexts,
                                                   EditResult& result)
{
    Checked checked;
    // The check works on a document of its own, so that the open one stays
    // exactly as it was until everything has passed. PDFium reads the bytes
    // in place: they move on with the document, never copied.
    PdfiumDocument checkDoc(
        FPDF_LoadMemDocument64(applied.constData(), size_t(applied.size()),
                               doc.password.isEmpty() ? nullptr : doc.password.constData()));
    if (!checkDoc || FPDF_GetPageCount(checkDoc.get()) != FPDF_GetPageCount(doc.doc)) {
        AppData::appendLog(QStringLiteral("forms.log"),
                           QStringLiteral("the changed document didn't load (%1)").arg(FPDF_GetLastError()));
        result.message = QStringLiteral("The changed document didn't load.");
        return checked;
    }
    // The marked pages the children (or the engine) found clean need nothing
    // more; the others go through the whole check here, which removes what
    // survived or fails.
    PageTextWire::Job job;
    job.password = doc.password;
    job.marks = marks;
    job.overlayTexts = overlayTexts;
    const QHash<int, PageTextBatch::Page> read =
        PageTextBatch::readBytes(applied, job, marks.keys(), [&checkDoc, &marks, &overlayTexts](int page) {
            const QList<QRectF> pageMarks = marks.value(page);
            RedactionCheck::PageRead made =
                RedactionCheck::readPage(checkDoc.get(), page, &pageMarks, overlayTexts.value(page));
            if (made.text) {
                made.text->glyphBoxes = {};
            }
            return PageTextBatch::Page{std::move(made.text), made.survivors, nullptr, nullptr};
        });
    job.password.fill('\0');
    PageMarks unclear;
    QHash<int, PageTextPtr> clean;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        const PageTextBatch::Page page = read.value(it.key());
        if (page.text && page.survivors == 0) {
            clean.insert(it.key(), page.text);
        } else {
            unclear.insert(it.key(), it.value());
        }
    }
    checked.check = checkRedacted(checkDoc.get(), unclear, overlayTexts);
    checked.check.texts.insert(clean);
    if (!checked.check.passed) {
        AppData::appendLog(redactionLog, QStringLiteral("redaction check failed"));
        result.message = redactionCheckFailed;
        return checked;
    }
    if (checked.check.removedObjects == 0) {
        // Nothing changed: the checked document is the one to keep.
        checked.loaded = std::move(checkDoc);
        checked.bytes = std::move(applied);
        return checked;
    }
    // PDFium writes the text objects' old streams too, though nothing refers to
    // them any more; qpdf's writer leaves them out.
    OpenDocument scratch;
    scratch.doc = checkDoc.get();
    scratch.bytes = applied;
    scratch.heldInMemory = true;
    QString error;
    const QByteArray saved = engine().saveToMemory(scratch, &error);
    scratch.doc = nullptr;
    checked.bytes = saved.isEmpty() ? QByteArray() : redactionRewritten(saved, doc.password, &error);
    if (checked.bytes.isEmpty()) {
        AppData::appendLog(redactionLog, QStringLiteral("apply redactions: %1").arg(error));
        result.message = error;
    }
    return checked;
}
