// CommentCommands: the comment summary command.
#include "CommentCommands.h"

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

namespace {

const QString summaryTitle = QStringLiteral("Summarize comments");

// Some page has a root comment that is not Hidden; replies alone are nothing
// to summarize.
bool summaryHasRoot(const QMap<int, QList<AnnotInfo>>& byPage)
{
    return !CommentSummary::threadsOfDocument(byPage).isEmpty();
}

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
    const QMap<int, QList<AnnotInfo>> byPage = commentsByPage(tab);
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

    // Only the name is used; the file goes when the command ends, whatever
    // happened.
    const QString folder = AppData::tempFolder();
    QTemporaryFile temp(folder + QStringLiteral("/quorvale-summary-XXXXXX.pdf"));
    temp.setAutoRemove(true);
    if (folder.isEmpty() || !temp.open()) {
        return w.failStep(QStringLiteral("The summary's temporary file couldn't be made."));
    }
    temp.close();

    PdfEngine& e = engine();
    QString error;
    EditResult imported;
    int docId = 0;
    // A long document's tab may still wait for most of its page sizes; the
    // pictures need the real ones.
    const DocInfo source = tab->doc.pageSizesPending ? e.info(tab->doc.docId) : tab->doc;
    const QString title = tab->title();
    const QString tempName = temp.fileName();
    // Every page is drawn into the summary: the window goes on answering
    // meanwhile.
    WindowWait::run([&] {
        if (CommentSummary::write(e, source, title, byPage, summaryOptions, tempName, &error)) {
            docId = e.createDocument();
            if (docId != 0) {
                imported = e.importPages(docId, tempName, {}, {}, 0);
            }
        }
    });

    if (imported.ok) {
        DocInfo info = e.info(docId);
        info.path.clear();
        DocumentTab* summary = w.addDocumentTab(info, false);
        summary->displayName =
            QStringLiteral("Summary of comments on %1").arg(QFileInfo(tab->title()).completeBaseName());
        w.updateTabTitle(summary);
        w.m_tabs->setCurrentWidget(summary);
        summary->view->setFocus();
        const qsizetype pages = info.pageSizes.size();
        w.showNote(QStringLiteral("Comment summary: %1 page%2. Save it with Ctrl+S.")
                       .arg(pages)
                       .arg(pages == 1 ? QString() : QStringLiteral("s")),
                   4000);
        if (thenPrint && !testMode) {
            w.printDocument();
        }
        return true;
    }
    if (docId != 0) {
        e.close(docId);
    }
    const QString text =
        QStringLiteral("Couldn't make the summary: %1").arg(error.isEmpty() ? imported.message : error);
    if (testMode) {
        w.showNote(text, 2500);
    } else {
        w.showWarning(summaryTitle, text);
    }
    return false;
}
