#pragma once

#include "EditResult.h"
#include "PageText.h"
#include "pdfium/Pdfium.h"
#include "pdfium/PdfiumHandle.h"
#include "security/Redactor.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QStringList>

#include <optional>

class PdfEngine;
struct OpenDocument;

// The engine's redaction: marking areas (an ordinary qpdf transform that writes
// /Redact annotations, which leaves the pages' text as it was) and applying
// every mark in one undoable edit. Applying reads the words under the marks
// from the engine's page text, rewrites the document with qpdf
// (Redactor::applyMarks), and checks the page text under the marks of the
// result with PDFium before the edit stands: characters that survive outside
// the overlays lose their whole text objects, or the edit is refused. The
// check's document becomes the open one when it removed nothing, and the text
// it read of the marked pages is kept as theirs; the other pages keep theirs.
//
// The public members are blocking calls for any thread but the engine's.
// PdfEngine derives from this class.
class RedactionJobs
{
public:
    // Writes one /Redact annotation per mark ("mark for redaction"); the marks'
    // rectangles are in view points of their page. On success the result's
    // names are the names of the annotations written, in the order of the marks;
    // marks off the document or without rectangles are skipped (none left: fails).
    EditResult addRedactMarks(int docId, const QList<Redactor::Mark>& marks);

    // Applies every /Redact annotation of the document. words are further texts
    // that must not survive outside the pages (those of find-and-redact; may be
    // empty). report, when given, is filled on success. On success the result
    // carries the undo token of the document from before and every page as
    // changed; on failure the document is as it was.
    EditResult applyRedactions(int docId, const QStringList& words, Redactor::Report* report = nullptr);

    // Removes the hidden information that options name ("remove hidden
    // information"), as one undoable edit; the document is written anew
    // whatever the switches. report, when given, gets the lines of what was
    // removed (they replace what it held).
    EditResult sanitize(int docId, const Redactor::SanitizeOptions& options,
                        Redactor::SanitizeReport* report = nullptr);

    // What sanitizing with every switch on would remove from the document as
    // it is now; an empty report for an unknown document or when the survey
    // fails (logged to protect.log).
    Redactor::SanitizeReport sanitizeSurvey(int docId);

protected:
    RedactionJobs() = default;
    ~RedactionJobs() = default;
    RedactionJobs(const RedactionJobs&) = delete;
    RedactionJobs& operator=(const RedactionJobs&) = delete;

    // Mark rectangles by page index, page space.
    using PageMarks = QMap<int, QList<QRectF>>;

    // What the check after applying found.
    struct CheckResult
    {
        bool passed = false;
        int removedObjects = 0; // text objects taken off the pages whole
        // The text of each marked page the check left as it was.
        QHash<int, PageTextPtr> texts;
    };
    // Looks for characters under the marks outside the overlays that applying
    // drew (overlayTexts: per page, the text-showing instructions that end its
    // content, as Redactor::applyMarks counts them); the text objects that hold
    // them are removed from their pages (whose content is then generated
    // again). Fails when a survivor can't be removed that way, or when a
    // marked page or its text doesn't load. Engine thread only.
    static CheckResult checkRedacted(FPDF_DOCUMENT doc, const PageMarks& marks,
                                     const QMap<int, int>& overlayTexts);

private:
    PdfEngine& engine();
    // Marks with their rectangles in page space, or why they couldn't be put there.
    struct PlacedMarks
    {
        QList<Redactor::Mark> marks;
        QString unplaced; // a page that doesn't load: a mark left in view space would cover the wrong spot
    };
    // The marks in page space; none when the document is not open, none and
    // the sentence when a marked page doesn't load. Engine thread only.
    PlacedMarks marksToPageSpace(int docId, QList<Redactor::Mark> marks);
    // The edit's result, and the report once the redactions were applied.
    struct RedactionOutcome
    {
        EditResult result;
        std::optional<Redactor::Report> report;
    };
    RedactionOutcome applyRedactionsJob(OpenDocument& doc, QStringList words);
    // What the open document is to become after the check.
    struct Checked
    {
        QByteArray bytes;      // empty when the check failed (the result's message says why)
        PdfiumDocument loaded; // bytes loaded, when the check changed nothing
        CheckResult check;
    };
    // The bytes applyMarks wrote, checked on a document of their own.
    Checked checkApplied(OpenDocument& doc, QByteArray applied, const PageMarks& marks,
                         const QMap<int, int>& overlayTexts, EditResult& result);
};
