// RedactionJobs: removing hidden information, and the survey of what there is to remove.
#include "security/RedactionJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "program/AppData.h"

#include <memory>

// Both functions hand their work to the engine and block until it is done: sanitizing runs as an
// undoable transform of the document's bytes, while the survey only reads a saved copy and changes
// nothing.
EditResult RedactionJobs::sanitize(int docId, const Redactor::SanitizeOptions& options,
                                   Redactor::SanitizeReport* report)
{
    // Shared, so that every copy of the callable below writes to the one report read after the
    // call.
    auto lines = std::make_shared<Redactor::SanitizeReport>();
    const PdfEngine::TakingTransform sanitize = [options, lines](const QByteArray& pdf, const QByteArray& password,
                                                                 QString* error, QList<QPair<int, int>>* taken) {
        return Redactor::sanitize(pdf, password, options, lines.get(), error, taken);
    };
    EditResult result = engine().callWithDocument(
        [](PdfEngine& engine, OpenDocument& doc, const PdfEngine::TakingTransform& sanitize) {
            return engine.transformTakingAnnots(doc, QStringLiteral("remove hidden information"), sanitize);
        },
        docId, sanitize);
    // Copied whatever the result says: lines counted before a failed write still reach the caller,
    // and a transform that never ran empties the caller's list.
    if (report) {
        report->lines = lines->lines;
    }
    return result;
}

Redactor::SanitizeReport RedactionJobs::sanitizeSurvey(int docId)
{
    // The document is looked up and used within the one job, so its pointer never leaves it.
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc) {
            return Redactor::SanitizeReport{};
        }
        QString error;
        const QByteArray bytes = engine.saveToMemory(*doc, &error);
        Redactor::SanitizeReport report;
        // Without bytes the survey is skipped, and error keeps what saving reported for the log
        // below.
        if (!bytes.isEmpty()) {
            report = Redactor::sanitizeSurvey(bytes, doc->password, &error);
        }
        if (!error.isEmpty()) {
            AppData::appendLog(QStringLiteral("protect.log"),
                               QStringLiteral("sanitize survey: %1").arg(error));
        }
        return report;
    }, docId);
}
