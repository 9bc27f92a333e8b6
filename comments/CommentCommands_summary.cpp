// CommentCommands: the comment summary command.
#include "CommentCommands.h"

#include "BackgroundJob.h"
#include "CommentSummary.h"
#include "CommentSummaryDialog.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "WindowWait.h"
#include "program/App.h"
#include "program/AppData.h"

#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryFile>

#include <numeric>

namespace {

const QString summaryTitle = QStringLiteral("Summarize comments");

// Some page has a root comment that is not Hidden; replies alone are nothing
// to summarize.
bool summaryHasRoot(const QMap<int, QList<AnnotInfo>>& byPage)
{
    return !CommentSummary::threadsOfDocument(byPage).isEmpty();
}

// What drawing and opening a summary gave.
struct SummaryRun
{
    QString error;
    int docId = 0;
    EditResult imported;
};

} // namespace

bool CommentCommands::summarizeComments(bool thenPrint)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    // The summary is a new document without security that holds a picture
    // and the text of every page: it prints and copies the content at once.
    if (!tab) {
        return w.failStep(StepSentences::noDocument());
    }
    if (!w.securityAllows(tab, GateCategory::print) || !w.securityAllows(tab, GateCategory::copy)) {
        return false;
    }
    const bool testMode = App::testMode();
    // Every page's comments are read beside the window: on a long document
    // that alone takes a while.
    QList<int> pages(tab->doc.pageSizes.size());
    std::iota(pages.begin(), pages.end(), 0);
    const QMap<int, QList<AnnotInfo>> byPage =
        WindowWait::value([this, tab, &pages] { return commentsOfPages(tab, pages); });
    if (!summaryHasRoot(byPage)) {
        const QString text = QStringLiteral("This document has no comments to summarize.");
        if (testMode) {
            w.showNote(text, 2500);
        } else {
            w.showInformation(summaryTitle, text);
        }
        return false;
    }
    if (!testMode && !CommentSummary::askOptions(&w, &summaryOptions)) {
        return false;
    }

    if (m_summaryRun) {
        const QString refusal = QStringLiteral("A summary is being made already: wait for it or stop it first.");
        w.showNote(refusal, 4000);
        return false;
    }
    // Only the name is used; the file goes once the summary is made or not.
    const QString folder = AppData::tempFolder();
    auto temp = std::make_shared<QTemporaryFile>(folder + QStringLiteral("/quorvale-summary-XXXXXX.pdf"));
    temp->setAutoRemove(true);
    if (folder.isEmpty() || !temp->open()) {
        return w.failStep(QStringLiteral("The summary's temporary file couldn't be made."));
    }
    temp->close();

    PdfEngine* e = &engine();
    // A long document's tab may still wait for most of its page sizes; the
    // pictures need the real ones.
    const DocInfo source = tab->doc.pageSizesPending ? e->info(tab->doc.docId) : tab->doc;
    const QString title = tab->title();
    const QString tempName = temp->fileName();
    const CommentSummary::Options options = summaryOptions;
    auto made = std::make_shared<bool>(false);
    // Every page is drawn into the summary beside the window, with a row and
    // Stop in the status bar.
    w.runTabJob(
        &m_summaryRun, tab, QStringLiteral("Summarizing comments…"), QStringLiteral("summaryRun"),
        [e, source, title, byPage, options, tempName](const std::atomic<bool>& stop,
                                                      const BackgroundJob::Progress& progress) {
            SummaryRun run;
            const auto proceed = [&stop, &progress](int done, int total) {
                progress(done, total);
                return !stop.load();
            };
            if (CommentSummary::write(*e, source, title, byPage, options, tempName, &run.error, proceed) &&
                !stop.load()) {
                run.docId = e->createDocument();
                if (run.docId != 0) {
                    run.imported = e->importPages(run.docId, tempName, {}, {}, 0);
                }
            }
            return std::any(run);
        },
        [this, e, temp, title, thenPrint, made](const BackgroundJob& job) {
            // Imported or not, the drawn file is of no more use.
            temp->remove();
            MainWindow& w = window();
            const auto* run = std::any_cast<SummaryRun>(&job.outcome());
            const bool stopped = job.isStopping();
            if (run && run->imported.ok && !stopped) {
                DocInfo info = e->info(run->docId);
                info.path.clear();
                DocumentTab* summary = w.addDocumentTab(info, false);
                summary->displayName =
                    QStringLiteral("Summary of comments on %1").arg(QFileInfo(title).completeBaseName());
                w.updateTabTitle(summary);
                w.m_tabs->setCurrentWidget(summary);
                summary->view->setFocus();
                const qsizetype pages = info.pageSizes.size();
                w.showNote(QStringLiteral("Comment summary: %1 page%2. Save it with Ctrl+S.")
                               .arg(pages)
                               .arg(pages == 1 ? QString() : QStringLiteral("s")),
                           4000);
                *made = true;
                if (thenPrint && !App::testMode()) {
                    w.printDocument();
                }
                return;
            }
            if (run && run->docId != 0) {
                e->close(run->docId);
            }
            const QString reason = !run                  ? QStringLiteral("unknown error")
                                   : run->error.isEmpty() ? run->imported.message
                                                          : run->error;
            const QString text = stopped ? QStringLiteral("Stopped: the summary wasn't made.")
                                         : QStringLiteral("Couldn't make the summary: %1").arg(reason);
            if (App::testMode() || stopped) {
                w.showNote(text, stopped ? 4000 : 2500);
            } else {
                w.showWarning(summaryTitle, text);
            }
        });
    // A test run's summary is made here; another's goes on beside the window.
    return !App::testMode() || *made;
}
