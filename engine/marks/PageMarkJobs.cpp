// PageMarkJobs: page marks drawn, removed, listed and read back on open documents.
#include "marks/PageMarkJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"

#include <memory>
#include <optional>

namespace {

// "header", "watermark", "background" or "bates", as the edit labels name it.
QString pageMarkJobsKind(PageMarks::Kind kind)
{
    // Lower case because the name lands mid-sentence in an edit label: Watermark gives
    // "watermark", so the label reads "add the watermark".
    return PageMarks::kindName(kind).toLower();
}

} // namespace

PdfEngine& PageMarkJobs::engine()
{
    // The downcast holds only while the object is the base part of a PdfEngine; the protected
    // constructor keeps a bare PageMarkJobs from being created.
    return static_cast<PdfEngine&>(*this);
}

EditResult PageMarkJobs::applyPageMarks(int docId, const PageMarks::Options& options, const QString& fileName,
                                        PageMarks::Result* result)
{
    // Written by the transform on the engine thread, read here once the
    // blocking call has returned.
    auto shared = std::make_shared<PageMarks::Result>();
    // The lambda takes options, fileName and the shared pointer by value, so it holds no reference
    // into this stack frame.
    EditResult edit = engine().transformForm(
        docId, QStringLiteral("add the %1").arg(pageMarkJobsKind(options.kind)),
        [options, fileName, shared](const QByteArray& pdf, const QByteArray& password, QString* error) {
            *shared = PageMarks::apply(pdf, password, options, fileName);
            // Empty bytes are the only sign of failure from apply, so the error is handed on just
            // then.
            if (shared->pdf.isEmpty()) {
                *error = shared->error;
            }
            return shared->pdf;
        });
    // The mark's own sentence replaces the runner's message; if the edit failed for another
    // reason, shared->error is empty and the runner's message stays.
    if (!edit.ok && !shared->error.isEmpty()) {
        edit.message = shared->error;
    }
    // The new bytes live on in the reloaded document.
    shared->pdf.clear();
    // Filled after a failed edit too, so the caller can read error and the other fields.
    if (result) {
        *result = *shared;
    }
    return edit;
}

EditResult PageMarkJobs::removePageMarks(int docId, PageMarks::Kind kind)
{
    return engine().transformForm(docId, QStringLiteral("remove the %1").arg(pageMarkJobsKind(kind)),
                                  [kind](const QByteArray& pdf, const QByteArray& password, QString* error) {
                                      // When there is no such mark this returns empty bytes and
                                      // leaves *error empty, which is how "nothing to remove"
                                      // differs from a failure.
                                      return PageMarks::removeMarks(pdf, password, kind, error);
                                  });
}

QList<PageMarks::Kind> PageMarkJobs::pageMarkKinds(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc) {
            return QList<PageMarks::Kind>();
        }
        // The marks are read from saved bytes, so an empty save ends as an empty list.
        const QByteArray bytes = engine.saveToMemory(*doc, nullptr);
        return bytes.isEmpty() ? QList<PageMarks::Kind>() : PageMarks::listKinds(bytes, doc->password);
    }, docId);
}

bool PageMarkJobs::pageMarkOptions(int docId, PageMarks::Kind kind, PageMarks::Options* options)
{
    // Copied before the call, so the job never touches the caller's pointer; a mark stored without
    // settings then reads back as these values with its kind set.
    const PageMarks::Options start = options ? *options : PageMarks::Options();
    const std::optional<PageMarks::Options> read =
        engine().call([](PdfEngine& engine, int docId, PageMarks::Kind kind, const PageMarks::Options& start) {
            std::optional<PageMarks::Options> out;
            OpenDocument* doc = engine.findDocument(docId);
            if (!doc) {
                return out;
            }
            const QByteArray bytes = engine.saveToMemory(*doc, nullptr);
            PageMarks::Options options = start;
            if (!bytes.isEmpty() && PageMarks::readOptions(bytes, doc->password, kind, &options)) {
                out = options;
            }
            return out;
        }, docId, kind, start);
    if (!read) {
        return false;
    }
    // With a null options the call still tells whether a mark of the kind can be read.
    if (options) {
        *options = *read;
    }
    return true;
}
