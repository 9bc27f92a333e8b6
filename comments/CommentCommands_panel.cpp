// CommentCommands: the Comments panel's content, its wiring and its screenshot steps.
#include "CommentCommands.h"

#include "BackgroundJob.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "LayersPanel.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "StaticTables.h"

#include <QStackedWidget>

#include <any>
#include <atomic>

#include <algorithm>
#include <numeric>

namespace {

// The sort key a "cmtsort:" word names; any other word sorts by page.
int commentsSortWord(const QString& word)
{
    if (word == QLatin1String("author")) {
        return CommentsPanel::Author;
    }
    if (word == QLatin1String("date")) {
        return CommentsPanel::Date;
    }
    if (word == QLatin1String("type")) {
        return CommentsPanel::Type;
    }
    if (word == QLatin1String("color")) {
        return CommentsPanel::Color;
    }
    return CommentsPanel::Page;
}

QString commentsNoneSelected()
{
    return QStringLiteral("No comment is selected in the Comments panel.");
}

// How long a scripted run waits for the comments to be listed.
constexpr int commentsListingStepMs = 120000;

} // namespace

// Needs both panels to exist already. The window is the context of the connections made here, so
// they end with it.
void CommentCommands::connectCommentsPanel()
{
    MainWindow* w = &window();
    QObject::connect(commentsPanel, &CommentsPanel::jumpTo, w, [w](int page, const QString& name) {
        // The view is looked up when the signal comes, not when it is connected, as the current
        // tab changes in between.
        if (DocumentView* view = w->currentView()) {
            view->showAnnot(page, name);
        }
    });
    connectCommentRequests();
    QObject::connect(commentsPanel, &CommentsPanel::summarizeRequested, w, [w] { w->summarizeComments(false); });
    QObject::connect(commentsPanel, &CommentsPanel::printRequested, w, [w] { w->summarizeComments(true); });
    QObject::connect(w->layersPanel, &LayersPanel::visibilityChanged, w,
                     [w](const QList<bool>& visible) { w->setLayersVisibleUi(visible); });
    QObject::connect(w->layersPanel, &LayersPanel::resetRequested, w, [w] { w->resetLayers(); });
}

QMap<int, QList<AnnotInfo>> CommentCommands::commentsOfPages(DocumentTab* tab, const QList<int>& pages)
{
    // The engine and the document's number are all the other overload needs, which lets the
    // listing job call it without a tab.
    return commentsOfPages(engine(), tab->doc.docId, pages);
}

// Leaves out Fill & Sign marks, which are not comments to the panel. A page left with none is
// missing from the map, so callers can't expect an entry for each page they asked for.
QMap<int, QList<AnnotInfo>> CommentCommands::commentsOfPages(PdfEngine& engine, int docId, const QList<int>& pages)
{
    QMap<int, QList<AnnotInfo>> byPage = engine.annotationsOfPages(docId, pages);
    for (auto it = byPage.begin(); it != byPage.end();) {
        it->removeIf([](const AnnotInfo& annot) { return annot.subject == fillSignSubject; });
        // erase() gives the entry after the one removed, so the iterator moves on by hand only
        // when the page is kept.
        it = it->isEmpty() ? byPage.erase(it) : std::next(it);
    }
    return byPage;
}

QMap<int, QList<AnnotInfo>> CommentCommands::commentsByPage(DocumentTab* tab)
{
    if (!tab) {
        return {};
    }
    // Page numbers count from 0: a document of three pages gives 0, 1 and 2.
    QList<int> pages(tab->doc.pageSizes.size());
    std::iota(pages.begin(), pages.end(), 0);
    return commentsOfPages(tab, pages);
}

bool CommentCommands::commentsPanelShown() const
{
    const MainWindow& w = window();
    // Asks whether the stack would be seen if the window were, so a window that is itself hidden
    // doesn't make the panel count as closed.
    return commentsPanel && w.panelStack && w.panelStack->currentWidget() == commentsPanel &&
           w.panelStack->isVisibleTo(&w);
}

// Two numbers guide this: commentsDocId is the document the panel was last set to list, with 0 for
// "list again next time", and commentsShownDocId the one whose comments are in the panel. They
// differ while a first listing runs. With force, the panel is filled even when it is hidden or its
// document is unchanged.
void CommentCommands::refreshComments(bool force)
{
    if (!commentsPanel) {
        return;
    }
    if (!commentsPanelShown() && !force) {
        // A hidden panel isn't kept up to date; the 0 makes the next call with the panel shown
        // list everything afresh.
        commentsDocId = 0;
        return;
    }
    DocumentTab* tab = window().currentTab();
    if (!tab) {
        stopListingComments();
        commentsDocId = 0;
        commentsShownDocId = 0;
        commentsPanel->setDocumentOpen(false);
        return;
    }
    if (!force && tab->doc.docId == commentsDocId) {
        return;
    }
    // When the same document is listed again, its old comments stay in view until the new ones
    // arrive.
    const bool another = tab->doc.docId != commentsShownDocId;
    if (another) {
        // Never another document's comments, not even for a moment.
        commentsPanel->setComments({});
        commentsShownDocId = 0;
    }
    // Must be set before listComments, whose last step drops a listing whose document isn't this
    // one.
    commentsDocId = tab->doc.docId;
    commentsPanel->setDocumentOpen(true);
    if (another) {
        commentsPanel->setListing();
    }
    listComments(tab);
}

// Runs one listing at a time. A second request for the same document only marks the running one to
// be repeated; a request for another document stops it and starts its own.
void CommentCommands::listComments(DocumentTab* tab)
{
    const int docId = tab->doc.docId;
    if (commentsListing && commentsListingDocId == docId) {
        commentsListAgain = true;
        return;
    }
    stopListingComments();
    // Requests made up to now are answered by the listing started here.
    commentsListAgain = false;
    commentsListingDocId = docId;
    PdfEngine* e = &engine();
    QList<int> pages(tab->doc.pageSizes.size());
    std::iota(pages.begin(), pages.end(), 0);
    window().startTabJob(
        &commentsListing, tab,
        [e, docId, pages](const std::atomic<bool>& stop, const BackgroundJob::Progress&) {
            // Stopped or failed, the job leaves an empty outcome, which the cast below turns into
            // null.
            if (!e->readAnnotationSource(docId, JobWatch{&stop, {}})) {
                return std::any();
            }
            return std::any(commentsOfPages(*e, docId, pages));
        },
        [this, docId](const BackgroundJob& job) {
            DocumentTab* shown = window().currentTab();
            const auto* listed = std::any_cast<QMap<int, QList<AnnotInfo>>>(&job.outcome());
            // The answer comes late if another tab was chosen meanwhile, or the panel was hidden
            // and commentsDocId set to 0. It is dropped then.
            if (!shown || shown->doc.docId != docId || commentsDocId != docId) {
                return;
            }
            // Something changed after this listing began, so it is made again and not shown. This
            // counts on commentsListing being cleared by now; otherwise listComments would only
            // set the flag once more.
            if (commentsListAgain) {
                listComments(shown);
                return;
            }
            // A listing that failed (its reason is in the log) shows none.
            commentsPanel->setComments(listed ? *listed : QMap<int, QList<AnnotInfo>>());
            commentsShownDocId = docId;
        });
}

// Returns when no listing runs or after two minutes, without saying which.
void CommentCommands::waitForComments()
{
    BackgroundJob::waitWhile([this] { return commentsListing != nullptr; }, commentsListingStepMs);
}

void CommentCommands::stopListingComments()
{
    if (commentsListing) {
        commentsListing->stop();
        // Let go at once, without waiting for the job to end, so that the next listing can take
        // its place.
        commentsListing = nullptr;
    }
}

// The quick way after an edit: only the pages named are read again, here and now, with no job.
void CommentCommands::refreshCommentPages(DocumentTab* tab, const QList<int>& pages)
{
    if (!tab || tab != window().currentTab()) {
        return;
    }
    if (tab->doc.docId != commentsDocId || !commentsPanelShown()) {
        // Nothing is read for a panel that is hidden or shows something else; the full listing is
        // left to the next refreshComments.
        commentsDocId = 0;
        return;
    }
    if (commentsListing && commentsListingDocId == tab->doc.docId) {
        // The running listing may already have passed these pages, so it is repeated as a whole.
        commentsListAgain = true;
        return;
    }
    // std::unique drops only equal neighbours, hence the sort: 4, 1, 4 becomes 1, 4. The list goes
    // along with the map because a page whose last comment was deleted has no entry there, and the
    // panel must still clear it.
    QList<int> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    commentsPanel->setPagesComments(sorted, commentsOfPages(tab, sorted));
}

bool CommentCommands::runCommentTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = window();
    // The steps with an argument: the word up to the first colon, the rest.
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    // The word keeps its colon: "cmtfilter:color=red" gives "cmtfilter:" and "color=red". Steps
    // without an argument are compared whole.
    const QString word = colon < 0 ? step : step.left(colon + 1);
    const QString arg = colon < 0 ? QString() : step.mid(colon + 1);
    // The panel's steps go on with the comments listed (those listed as
    // the panel came forward too).
    if (step.startsWith(QLatin1String("cmt")) || word == QLatin1String("exportcmt:")) {
        waitForComments();
    }
    if (step == QLatin1String("comments")) {
        w.showPanel(w.panelStack->indexOf(commentsPanel));
        waitForComments();
        return true;
    }
    if (step == QLatin1String("cmtlist")) {
        // Lists only if the panel is shown and its document isn't listed yet; the wait then ends
        // at once if nothing was started.
        refreshComments(false);
        waitForComments();
        for (const QString& line : commentsPanel->lines()) {
            MainWindow::printTestLine("CMT " + line.toLocal8Bit());
        }
        return true;
    }
    if (word == QLatin1String("cmtsearch:")) {
        commentsPanel->setSearchText(arg);
        return true;
    }
    if (word == QLatin1String("cmtsort:")) {
        commentsPanel->setSortOrder(commentsSortWord(arg));
        return true;
    }
    if (word == QLatin1String("cmtfilter:")) {
        if (arg == QLatin1String("clear")) {
            commentsPanel->clearFilters();
            return true;
        }
        // The value keeps any further "=".
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        // "author=A=B" gives the kind "author" and the value "A=B"; without a "=" the value is
        // empty.
        const QString kind = equals < 0 ? arg : arg.left(equals);
        return commentsPanel->setFilter(kind, equals < 0 ? QString() : arg.mid(equals + 1), false) ||
               w.failStep(QStringLiteral("There's no comment filter %1: the filters are author, type, color "
                                         "and status.")
                              .arg(kind));
    }
    if (word == QLatin1String("cmtselect:")) {
        return commentsPanel->selectCommentAt(arg.trimmed().toInt()) ||
               w.failStep(QStringLiteral("There's no comment %1 in the Comments panel.").arg(arg.trimmed()));
    }
    // The panel leaves these without a selected comment, and a reply
    // without text: the step fails there, having done nothing.
    const bool onSelected = word == QLatin1String("cmtreply:") || word == QLatin1String("cmtstatus:") ||
                            step == QLatin1String("cmtmark");
    // The page is only there because selectedComment() fills it in; an empty name means that
    // nothing is selected.
    if (onSelected) {
        int page = -1;
        if (commentsPanel->selectedComment(&page).isEmpty()) {
            return w.failStep(commentsNoneSelected());
        }
    }
    if (word == QLatin1String("cmtreply:")) {
        if (arg.isEmpty()) {
            return w.failStep(QStringLiteral("The step takes the reply's text."));
        }
        commentsPanel->reply(arg);
        return true;
    }
    if (word == QLatin1String("cmtstatus:")) {
        commentsPanel->setStatus(arg);
        return true;
    }
    if (step == QLatin1String("cmtmark")) {
        commentsPanel->toggleMark();
        return true;
    }
    if (step == QLatin1String("cmtdelete")) {
        int page = -1;
        const QString name = commentsPanel->selectedComment(&page);
        DocumentTab* tab = w.currentTab();
        if (!tab) {
            return w.failStep(StepSentences::noDocument());
        }
        if (name.isEmpty()) {
            return w.failStep(commentsNoneSelected());
        }
        // Deletes by way of deleteComment and not the panel, so the step can tell how it came out.
        return w.stepOutcome(deleteComment(tab, page, name));
    }
    if (word == QLatin1String("exportcmt:")) {
        // The path is everything after the first "|".
        const qsizetype bar = arg.indexOf(QLatin1Char('|'));
        const QString kind = bar < 0 ? arg : arg.left(bar);
        // The formats of the Export comments menu.
        if (kind != QLatin1String("fdf") && kind != QLatin1String("xfdf") && kind != QLatin1String("xfdfsel")) {
            return w.failStep(
                QStringLiteral("There's no comment file format \u201C%1\u201D: the formats are fdf, xfdf and xfdfsel.")
                    .arg(kind));
        }
        // exportComments takes its target from here in a test run. "xfdfsel|out.xfdf" exports the
        // selected comments as XFDF to out.xfdf; "fdf" is the one kind that isn't XFDF.
        w.nextPath = bar < 0 ? QString() : arg.mid(bar + 1);
        return w.stepOutcome(exportComments(kind != QLatin1String("fdf"), kind == QLatin1String("xfdfsel")));
    }
    if (word == QLatin1String("importcmt:")) {
        w.nextPath = arg;
        // Nothing imported: its note says why.
        return importComments();
    }
    if (word == QLatin1String("summarize:")) {
        summaryOptions = CommentSummary::scriptedOptions(arg);
        // Nothing to summarize, a refusal or a failure: its note says why.
        return summarizeComments(false);
    }
    // Then the Layers panel's steps, and last those of page labels.
    const bool layerOk = w.runLayerTestStep(step, handled);
    // The flag has been true since the top of this method, so the Layers panel's method has to
    // clear it for a step it doesn't know.
    if (*handled) {
        return layerOk;
    }
    return w.runPageLabelTestStep(step, handled);
}
