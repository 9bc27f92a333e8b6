// ProtectCommands: the redaction slice (marks from boxes, text, pages and
// find-and-redact, the look they get, and applying them).
#include "ProtectCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "FindRedactDialog.h"
#include "GateCategory.h"
#include "HiddenInfoDialog.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "program/App.h"
#include "program/Counted.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

// A number of a page list: decimal, 0 when empty or no number.
int redactPageNumber(const QString& text)
{
    // toInt gives 0 for anything it can't read whole, such as "3a" or a number too large for an
    // int. Since pages count from 1, the 0 can mean "no page" to parseRedactPages.
    return text.trimmed().toInt();
}

// The lines of the report box after applying: what was removed, then the
// engine's notes. The count of replaced form XObjects is no news to a user.
QStringList redactReportLines(const Redactor::Report& report)
{
    QStringList lines;
    // This line is always there, while each of the next ones appears only when its count is above
    // 0.
    lines.append(QStringLiteral("%1 on %2 applied.")
                     .arg(Counted::text(report.marks, "mark", "marks"), Counted::text(report.pages, "page", "pages")));
    if (report.glyphs > 0) {
        lines.append(QStringLiteral("%1 removed.").arg(Counted::text(report.glyphs, "character", "characters")));
    }
    // Three counts are shown as one: two changed pictures, one removed and one inline make 4.
    // Comments and form fields are added up the same way below.
    if (const int pictures = report.images + report.imagesRemoved + report.inlineImages; pictures > 0) {
        lines.append(QStringLiteral("%1 changed.").arg(Counted::text(pictures, "picture", "pictures")));
    }
    if (report.shapes > 0) {
        lines.append(QStringLiteral("%1 removed.").arg(Counted::text(report.shapes, "drawing", "drawings")));
    }
    if (const int annots = report.annots + report.fields; annots > 0) {
        lines.append(QStringLiteral("%1 removed.")
                         .arg(Counted::text(annots, "comment or form field", "comments and form fields")));
    }
    if (report.scrubbed > 0) {
        lines.append(QStringLiteral("The words were also taken out of %1 outside the pages (metadata, "
                                    "bookmarks...).")
                         .arg(Counted::text(report.scrubbed, "place", "places")));
    }
    lines.append(report.notes);
    return lines;
}

} // namespace

// Turns what the user typed, counted from 1, into page indexes counted from 0. With 10 pages,
// "1-3, 5" gives 0, 1, 2 and 4. Parts that make no sense are passed over without an error, so the
// result may be empty; redactPages then says that no pages were chosen.
QList<int> parseRedactPages(const QString& text, int pageCount)
{
    QList<int> pages;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList pieces = part.trimmed().split(QLatin1Char('-'), Qt::KeepEmptyParts);
        const int first = redactPageNumber(pieces.value(0));
        // A missing end reads as 0, so "3-" has first 3 and last 0, and the larger of the two
        // makes it page 3 alone. In "-3" the start is 0 and is raised to 1 below, which gives
        // pages 1 to 3.
        const int last = pieces.size() >= 2 ? redactPageNumber(pieces.at(1)) : first;
        // Cutting at the page count turns "8-20" into 8 to 10 in a document of 10 pages, and also
        // keeps a huge number from making a long loop. For a word, both numbers are 0, so high is
        // 0 and low is 1 and the loop doesn't run.
        const int high = std::min(std::max(first, last), pageCount);
        const int low = std::max(first, 1);
        for (int n = low; n <= high; ++n) {
            // Overlapping parts name a page only once, in the order of first mention: "5, 4-6"
            // gives the indexes 4, 3 and 5.
            if (!pages.contains(n - 1)) {
                pages.append(n - 1);
            }
        }
    }
    return pages;
}

void ProtectCommands::connectRedaction(DocumentView* view)
{
    MainWindow* w = &window();
    const QPointer<DocumentView> guard(view);
    QObject::connect(view, &DocumentView::rectMarked, w,
                     [this, guard](DocumentView::Tool tool, int page, QRectF rect) {
                         // The view reports rectangles for other tools too, and only those of the
                         // redact tool become marks. The marks go to the window's current tab, not
                         // to a tab looked up from the view.
                         if (tool == DocumentView::redact && guard) {
                             redactRectMarked(page, rect);
                         }
                     });
    QObject::connect(view, &DocumentView::textMarked, w,
                     [this, guard](DocumentView::Tool tool, const QMap<int, QList<QRectF>>& lines) {
                         if (tool == DocumentView::redact && guard) {
                             redactTextMarked(lines);
                         }
                     });
}

void ProtectCommands::redactRectMarked(int page, const QRectF& rect)
{
    Redactor::Mark mark;
    mark.page = page;
    mark.rects = {rect};
    addRedaction(window().currentTab(), {mark}, QStringLiteral("Marked for redaction"));
}

// Makes one mark for each page, holding all the line boxes of the selection there. They are added
// in a single call, so a selection over several pages is one edit.
void ProtectCommands::redactTextMarked(const QMap<int, QList<QRectF>>& lines)
{
    QList<Redactor::Mark> marks;
    // A QMap walks its pages in ascending order.
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        Redactor::Mark mark;
        mark.page = it.key();
        mark.rects = it.value();
        marks.append(mark);
    }
    addRedaction(window().currentTab(), marks, QStringLiteral("Text marked for redaction"));
}

// Boxes, text, whole pages and search hits all end here, so the permission check, the look and the
// author are handled in one place. The marks are taken by value because they are filled in below.
// True means that the edit went through; nothing is removed from the pages until applyRedactionsUi
// runs.
bool ProtectCommands::addRedaction(DocumentTab* tab, QList<Redactor::Mark> marks, const QString& label)
{
    if (!tab || marks.isEmpty()) {
        return false;
    }
    if (!window().securityAllows(QStringLiteral("redact"))) {
        return false;
    }
    // The look is copied into each mark, so a later setRedactLook affects only marks added after
    // it.
    const RedactLook look = redactLook();
    // Signed like every comment, so that the comments list names who marked.
    const QString author = window().markStyle(DocumentView::redact).author;
    // Overwrites whatever the caller put in these fields. The page, the boxes and the contents
    // stay as the caller set them.
    for (Redactor::Mark& mark : marks) {
        mark.author = author;
        mark.fill = look.fill;
        mark.overlayText = look.overlayText;
        mark.textColor = look.textColor;
        mark.fontSize = look.fontSize;
        mark.repeat = look.repeat;
        mark.alignment = look.alignment;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    return window().formBuild(tab, GateCategory::redact, label,
                  [e, docId, marks] { return e->addRedactMarks(docId, marks); });
}

void ProtectCommands::redactPagesUi()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return;
    }
    const int pageCount = int(tab->doc.pageSizes.size());
    const DocumentView* view = w.currentView();
    // currentPage counts from 0 and the dialog from 1, so index 4 is proposed as 5. Without a
    // view, page 1 is proposed.
    const QString proposed = QString::number(view ? view->currentPage + 1 : 1);
    bool ok = false;
    const QString answer =
        QInputDialog::getText(&w, QStringLiteral("Redact pages"),
                              QStringLiteral("Pages to redact whole (for example 1-3, 5):"), QLineEdit::Normal,
                              proposed, &ok);
    // Tells a cancel from an empty answer: the cancel ends here silently, while OK on an empty
    // field goes on and gets the note from redactPages.
    if (!ok) {
        return;
    }
    redactPages(tab, parseRedactPages(answer, pageCount));
}

bool ProtectCommands::redactPages(DocumentTab* tab, const QList<int>& pages)
{
    if (!tab) {
        return false;
    }
    QList<Redactor::Mark> marks;
    for (int page : pages) {
        // The indexes are checked here again because this method can be called with a list that
        // parseRedactPages never clipped; at() must not be given an index out of range.
        if (page < 0 || page >= tab->doc.pageSizes.size()) {
            continue;
        }
        Redactor::Mark mark;
        mark.page = page;
        // One box from the origin over the full page size covers the whole page.
        mark.rects = {QRectF(QPointF(0, 0), tab->doc.pageSizes.at(page))};
        marks.append(mark);
    }
    if (marks.isEmpty()) {
        window().showNote(QStringLiteral("No pages chosen."), 2500);
        return false;
    }
    return addRedaction(tab, marks, Counted::text(marks.size(), "page", "pages") + QStringLiteral(" marked for redaction"));
}

CommandOutcome ProtectCommands::applyRedactionsUi()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    // Asked before the warning, so nobody confirms a removal that would then be refused.
    if (!w.securityAllows(QStringLiteral("redact"))) {
        return CommandOutcome::refusal();
    }
    const QString title = QStringLiteral("Apply redactions");
    // A test run can't answer a dialog, so it goes straight to applying.
    if (!App::testMode()) {
        QString text = QStringLiteral("Everything under the redaction marks will be removed from the document: "
                                      "text, pictures, drawings, comments and form fields there, and the same words "
                                      "in the document's metadata and bookmarks.\n\nYou can undo this until you "
                                      "save; once saved, it can't be recovered.");
        if (engine().isSigned(tab->doc.docId)) {
            text += QStringLiteral("\n\nThis document is signed: applying redactions changes what was signed, so "
                                   "its signatures will no longer be valid.");
        }
        if (QMessageBox::warning(&w, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton) !=
            QMessageBox::Ok) {
            // As with calibration, cancelling gives an empty outcome and no failure.
            return {};
        }
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // The words that markHits collected for this tab, empty if nothing was searched. The engine
    // needs them to clear text outside the pages, where a mark's box can't reach. Reading with
    // value() adds no entry, which markHits relies on.
    const QStringList words = redactTerms.value(tab);
    // Shared between this function and the edit: the lambda holds its own reference, so the report
    // stays alive for as long as either needs it and can be read here afterwards.
    auto report = std::make_shared<Redactor::Report>();
    if (!w.formBuild(tab, GateCategory::redact, QStringLiteral("Redactions applied"),
                     [e, docId, words, report] { return e->applyRedactions(docId, words, report.get()); })) {
        // Refused or failed, as its note said.
        return CommandOutcome::failure();
    }
    if (App::testMode()) {
        // The notes are filled in last because each arg() call looks for markers in the text built
        // so far; a percent sign with a digit in a note could otherwise be taken for a place to
        // fill.
        MainWindow::printTestLine(
            QStringLiteral("REDACT<<marks=%1|pages=%2|glyphs=%3|images=%4|imagesRemoved=%5|inline=%6|shapes=%7|"
                           "annots=%8|fields=%9|groups=%10|scrubbed=%11|notes=%12>>")
                .arg(report->marks)
                .arg(report->pages)
                .arg(report->glyphs)
                .arg(report->images)
                .arg(report->imagesRemoved)
                .arg(report->inlineImages)
                .arg(report->shapes)
                .arg(report->annots)
                .arg(report->fields)
                .arg(report->groups)
                .arg(report->scrubbed)
                .arg(report->notes.join(QLatin1String(" / ")))
                .toLocal8Bit());
        return {};
    }
    askAfterRedacting(*report);
    return {};
}

void ProtectCommands::askAfterRedacting(const Redactor::Report& report)
{
    // Hidden information is offered for removal only when the document
    // still holds some besides the earlier versions a save writes anew.
    const DocumentTab* tab = window().currentTab();
    // Surveyed after the redactions were applied, so the question names only what is still there.
    // With no tab the list is empty and the plain report is shown.
    const QStringList left = HiddenInfoDialog::hiddenInformationLeft(
        tab ? engine().sanitizeSurvey(tab->doc.docId).lines : QStringList());
    QString text = redactReportLines(report).join(QLatin1Char('\n')) +
                   QStringLiteral("\n\nSave the document to make it final.");
    if (left.isEmpty()) {
        QMessageBox done(QMessageBox::Information, QStringLiteral("Redactions applied"), text, QMessageBox::Ok,
                         &window());
        // QMessageBox guesses the format by default, and a note holding something like a tag could
        // be shown as rich text. Plain text shows it as written.
        done.setTextFormat(Qt::PlainText);
        done.exec();
        return;
    }
    text += QStringLiteral(" Do you also want to remove the hidden information it still holds (%1)?")
                .arg(left.join(QLatin1String("; ")));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Redactions applied"), text,
                    QMessageBox::Yes | QMessageBox::No, &window());
    box.setTextFormat(Qt::PlainText);
    // Only Yes goes on to the removal; closing the box any other way leaves the hidden information
    // in place.
    if (box.exec() == QMessageBox::Yes) {
        removeHiddenInformation(false);
    }
}

// Loads the stored look at its first use and keeps it; the flag is needed because no value of the
// look itself says "not read yet".
RedactLook ProtectCommands::redactLook()
{
    if (!m_redactLookRead) {
        m_redactLook = RedactLook::load();
        m_redactLookRead = true;
    }
    return m_redactLook;
}

void ProtectCommands::setRedactLook(const RedactLook& look)
{
    m_redactLook = look;
    // Setting the flag matters when the look is set before it was ever read: without it, the next
    // redactLook would load the stored look over this one.
    m_redactLookRead = true;
}

void ProtectCommands::findAndRedact()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab || !w.securityAllows(QStringLiteral("redact"))) {
        return;
    }
    const QPointer<DocumentTab> guard(tab);
    FindRedactDialog dialog(&engine(), tab->doc.docId, int(tab->doc.pageSizes.size()), &w);
    // The dialog runs an event loop of its own, which may see the tab go.
    if (dialog.exec() != QDialog::Accepted || !guard) {
        return;
    }
    // The dialog is closed but still alive here, so its ticked hits and search words can be read.
    markHits(tab, dialog.checkedHits(), dialog.terms());
}

// Turns each ticked hit into one mark and keeps the search words for applyRedactionsUi. With no
// hits it stops before the words are stored, so a search that marked nothing leaves no words
// behind.
void ProtectCommands::markHits(DocumentTab* tab, const QList<Redactor::Hit>& hits, const QStringList& terms)
{
    if (!tab) {
        return;
    }
    QList<Redactor::Mark> marks;
    for (const Redactor::Hit& hit : hits) {
        Redactor::Mark mark;
        mark.page = hit.page;
        mark.rects = hit.rects;
        mark.contents = hit.label;
        marks.append(mark);
    }
    if (marks.isEmpty()) {
        window().showNote(QStringLiteral("Nothing was marked."), 2500);
        return;
    }
    // Has to be tested before the [] below, which adds the missing entry; after it, contains()
    // would be true and the connection would never be made.
    if (!redactTerms.contains(tab)) {
        // The words belong to this document: a tab made later at the same
        // address must start without them.
        QObject::connect(tab, &QObject::destroyed, &window(), [this, tab] { redactTerms.remove(tab); });
    }
    QStringList& words = redactTerms[tab];
    // Words add up over several searches without doubles: "alpha, beta" followed by "beta, gamma"
    // leaves alpha, beta and gamma.
    for (const QString& term : terms) {
        if (!words.contains(term)) {
            words.append(term);
        }
    }
    addRedaction(tab, marks, QStringLiteral("%1 found and marked for redaction").arg(marks.size()));
}
