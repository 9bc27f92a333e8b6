// ProtectCommands: comparing two documents into a report tab.
#include "ProtectCommands.h"

#include "CompareFilesDialog.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "annotations/AnnotInfo.h"
#include "links/OutlineItem.h"
#include "program/App.h"

#include "BackgroundJob.h"
#include "JobProgress.h"
#include "program/Counted.h"
#include "save/SafeWrite.h"

#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// What one comparison answers.
struct ComparisonOutcome
{
    int reportId = 0; // 0 when stopped or failed
    bool stopped = false;
    QString error; // the engine's sentence on failure; may be empty
    // The result and the placements are used only when there is a report. Both go by the same
    // index: placement i belongs to page pair i, its first transform for old rectangles and its
    // second for new ones.
    Compare::Result result;
    QList<CompareJobs::Placement> placements;
};

// The colour of a change's marks, by its kind.
QColor compareKindColor(int kind)
{
    // A whole page inserted or deleted shares the colour of inserted or deleted words; kinds not
    // named here, now or later, get the default orange.
    switch (kind) {
    case Compare::Inserted:
    case Compare::PageInserted:
        return {30, 142, 74};
    case Compare::Deleted:
    case Compare::PageDeleted:
        return {217, 48, 37};
    case Compare::Replaced:
        return {43, 95, 168};
    default:
        return {243, 140, 30};
    }
}

// What a change's marks say: its kind, then the words.
QString compareChangeText(const Compare::Change& change)
{
    const QString kind = Compare::kindName(change.kind);
    if (change.kind == Compare::Replaced) {
        // Both texts go into one arg call, so a "%2" within the new text is not taken for a
        // placeholder. Replacing "cat" by "dog" gives: "dog" was "cat", after the kind.
        return kind + QStringLiteral(": \"%1\" was \"%2\"").arg(change.newText, change.oldText);
    }
    // Outside a replacement one side is enough: the new words if there are some, else the old
    // ones. With neither, the kind stands alone.
    const QString words = !change.newText.isEmpty() ? change.newText : change.oldText;
    return words.isEmpty() ? kind : kind + QStringLiteral(": \"%1\"").arg(words);
}

// "3" for a page index, "-" for none.
QString comparePageNumber(int page)
{
    // Indexes are 0-based and shown 1-based, so 2 becomes "3"; a negative index means that the
    // pair has no page on that side.
    return page >= 0 ? QString::number(page + 1) : QStringLiteral("-");
}

// The CHANGE lines add 1 to the page index without the "-" of comparePageNumber, so a missing
// page, index -1, prints as 0. Texts are cut to 60 characters.
void comparePrintResult(const Compare::Result& result)
{
    MainWindow::printTestLine(
        QStringLiteral("COMPARE<<pairs=%1|changes=%2|replaced=%3|inserted=%4|deleted=%5|graphics=%6|"
                       "pagesInserted=%7|pagesDeleted=%8>>")
            .arg(result.pages.size())
            .arg(result.changes.size())
            .arg(result.replaced)
            .arg(result.insertedWords)
            .arg(result.deletedWords)
            .arg(result.imageChanges)
            .arg(result.pagesInserted)
            .arg(result.pagesDeleted)
            .toUtf8());
    for (const Compare::Change& change : result.changes) {
        // One arg call: the words may hold "%1" themselves.
        MainWindow::printTestLine(
            QStringLiteral("CHANGE<<%1|%2|%3|%4|%5>>")
                .arg(Compare::kindName(change.kind), QString::number(change.oldPage + 1),
                     QString::number(change.newPage + 1), change.oldText.left(60), change.newText.left(60))
                .toUtf8());
    }
}

} // namespace

QString ProtectCommands::comparisonNote(int changes)
{
    // Comments are no part of a page's text or drawings: say so, so that
    // "no differences" is never read as "the same comments".
    const QString found = changes == 0   ? QStringLiteral("No differences were found")
                          : changes == 1 ? QStringLiteral("1 change found")
                                         : QStringLiteral("%1 changes found").arg(changes);
    return found + QStringLiteral(" (comments aren't compared).");
}

// Resolves both sides to engine ids, hands the comparison to a background job and returns while it
// runs. An empty outcome therefore means only that it started; how it ended shows up later, in
// comparisonFinished.
CommandOutcome ProtectCommands::runComparison(int oldDocId, const QString& oldPath, int newDocId, const QString& newPath,
                                    bool graphics)
{
    MainWindow& w = window();
    PdfEngine& e = engine();
    if (compareJob) {
        const QString refusal = QStringLiteral("A comparison is already running: wait for it or stop it first.");
        w.showNote(refusal, 5000);
        return CommandOutcome::refusal(refusal);
    }
    QList<int> temporary;
    // Why the first file that didn't open didn't: its name and the engine's sentence.
    QString unopened;
    const auto resolve = [&w, &temporary, &unopened](int docId, const QString& path) {
        // An open document passes through by its id and is never added to temporary, so it isn't
        // closed afterwards. Id 0 with an empty path, as left by a cancelled file choice, comes
        // back as 0.
        if (docId != 0 || path.isEmpty()) {
            return docId;
        }
        const QByteArray password =
            App::testMode() ? qEnvironmentVariable("QUORVALE_TEST_PASSWORD").toUtf8() : QByteArray();
        // A large file is read beside the window, and may be stopped.
        const DocInfo info = w.openBeside(path, password);
        if (info.docId != 0) {
            // Only documents opened here are noted for closing.
            temporary.append(info.docId);
        } else if (unopened.isEmpty()) {
            // The engine's "password" is a code and not a sentence for the user, so it is put into
            // words; an empty error gets a general reason.
            const QString reason = info.error == QLatin1String("password") ? QStringLiteral("The password was not correct.")
                                   : info.error.isEmpty()                  ? QStringLiteral("It couldn't be read.")
                                                                           : info.error;
            unopened = QStringLiteral("Couldn't open %1: %2").arg(SafeWrite::shownName(path), reason);
        }
        return info.docId;
    };
    const int oldId = resolve(oldDocId, oldPath);
    const int newId = resolve(newDocId, newPath);
    // Both sides have been tried by now, so one file may be open although the other failed; it is
    // closed below before returning.
    if (oldId == 0 || newId == 0) {
        const QString failure = unopened.isEmpty() ? QStringLiteral("Both documents are needed to compare.") : unopened;
        w.showNote(failure, 5000);
        for (int docId : std::as_const(temporary)) {
            e.close(docId);
        }
        // No file that failed to open means a side was never given, which is a refusal. A file
        // that was tried and couldn't be opened is a failure.
        return unopened.isEmpty() ? CommandOutcome::refusal(failure) : CommandOutcome::failure(failure);
    }

    // The work runs off the GUI thread, so it captures the engine pointer, the ids and the flag by
    // value and touches no widget. What it finds travels back in the ComparisonOutcome.
    auto* job = new BackgroundJob(
        [engine = &e, oldId, newId, graphics](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
            ComparisonOutcome outcome;
            outcome.reportId = engine->compareDocuments(oldId, newId, graphics, &outcome.result,
                                                        &outcome.placements, &outcome.error, {&stop, progress},
                                                        &outcome.stopped);
            // comparisonFinished asks for exactly this type; another type stored here would be
            // reported as a failed comparison.
            return std::any(outcome);
        },
        &w);
    compareJob = job;
    JobProgress* row = JobProgress::showFor(job, w.statusBar(), QStringLiteral("Comparing…"),
                                            QStringLiteral("compareProgress"), QStringLiteral("Comparing"));
    // A job deleted by the window's shutdown may leave its call queued.
    const QPointer<BackgroundJob> live(job);
    QObject::connect(job, &BackgroundJob::finished, &w, [this, live, row, temporary] {
        if (live) {
            comparisonFinished(live, row, temporary);
        }
    });
    // Started only after the connection is made, so that even a very short job can't finish
    // unheard.
    job->start();
    return {};
}

// Clean-up comes first and is the same for success, failure and stop: the progress row goes, the
// files opened for the comparison are closed, and compareJob is cleared so that a new comparison
// may start. The outcome holds its own result, so closing the sources early loses nothing.
void ProtectCommands::comparisonFinished(BackgroundJob* job, QWidget* row, const QList<int>& temporary)
{
    MainWindow& w = window();
    PdfEngine& e = engine();
    w.statusBar()->removeWidget(row);
    row->deleteLater();
    for (int docId : temporary) {
        e.close(docId);
    }
    if (compareJob == job) {
        compareJob = nullptr;
    }
    // Deletion waits for the event loop, which keeps the outcome read below, and the references
    // into it, valid until this method returns.
    job->deleteLater();
    const auto* outcome = std::any_cast<ComparisonOutcome>(&job->outcome());
    // Tested before the report id, which is 0 for a stopped run too, so that stopping isn't
    // reported as a failure.
    if (outcome && outcome->stopped) {
        comparisonFailure = QStringLiteral("Stopped: the comparison made no report.");
        w.showNote(comparisonFailure, 5000);
        return;
    }
    if (!outcome || outcome->reportId == 0) {
        const QString error = outcome ? outcome->error : QString();
        comparisonFailure = error.isEmpty() ? QStringLiteral("The documents couldn't be compared.") : error;
        w.showNote(comparisonFailure, 6000);
        return;
    }
    comparisonFailure.clear();
    const Compare::Result& result = outcome->result;
    DocumentTab* tab = w.addDocumentTab(e.info(outcome->reportId), false);
    tab->displayName = QStringLiteral("Compare report");
    w.updateTabTitle(tab);
    w.m_tabs->setCurrentWidget(tab);
    markComparisonReport(tab, result, outcome->placements);

    if (App::testMode()) {
        comparePrintResult(result);
    }
    w.showNote(comparisonNote(int(result.changes.size())), 5000);
}

void ProtectCommands::stopComparison()
{
    // The destructor stops the job and waits for its thread; the documents
    // it opened go with the engine.
    delete std::exchange(compareJob, nullptr);
}

void ProtectCommands::waitForComparison(int limitMs)
{
    BackgroundJob::waitWhile([this] { return compareJob != nullptr; }, limitMs);
}

// Page 0 of the report is the summary, so pair i is on page i + 1: the pair at index 2 is marked
// and bookmarked on page index 3, the fourth sheet.
void ProtectCommands::markComparisonReport(DocumentTab* report, const Compare::Result& result,
                                           const QList<CompareJobs::Placement>& placements)
{
    PdfEngine& e = engine();
    const int reportId = report->doc.docId;
    const auto bookmark = [](const QString& title, int page) {
        OutlineItem item;
        item.title = title;
        item.page = page;
        item.retarget = true;
        return item;
    };
    QList<OutlineItem> outline{bookmark(QStringLiteral("Summary"), 0)};
    // The report is new and has no undo: a mark or bookmark that cannot be
    // written is left out.
    for (int i = 0; i < result.pages.size(); ++i) {
        const Compare::PagePair& pair = result.pages.at(i);
        // Pairs without changes get no bookmark, but i still counts them, so later pages keep
        // their numbers.
        if (pair.changes.isEmpty()) {
            continue;
        }
        outline.append(bookmark(QStringLiteral("Old page %1 / new page %2: %3")
                                    .arg(comparePageNumber(pair.oldPage), comparePageNumber(pair.newPage),
                                         Counted::text(pair.changes.size(), "change", "changes")),
                                i + 1));
        // Without a placement for this pair, its rectangles are used as they stand.
        const bool placed = i < placements.size();
        for (int index : pair.changes) {
            if (index < 0 || index >= result.changes.size()) {
                continue;
            }
            const Compare::Change& change = result.changes.at(index);
            AnnotSpec mark;
            mark.subtype = AnnotSubtype::Square;
            mark.page = i + 1;
            mark.color = compareKindColor(change.kind);
            mark.borderWidth = 1.5;
            mark.contents = compareChangeText(change);
            mark.subject = QStringLiteral("Compare: ") + Compare::kindName(change.kind);
            mark.author = QStringLiteral("Quorvale Compare");
            // One change may cover several rectangles, for instance on both sides of a
            // replacement; each becomes a square of its own with the same colour and text.
            for (const QRectF& rect : change.oldRects) {
                mark.rect = placed ? placements.at(i).first.mapRect(rect) : rect;
                e.addAnnot(reportId, mark);
            }
            for (const QRectF& rect : change.newRects) {
                mark.rect = placed ? placements.at(i).second.mapRect(rect) : rect;
                e.addAnnot(reportId, mark);
            }
        }
    }
    e.setOutline(reportId, outline);
    // The tab was given its information before the marks and bookmarks were written, so it is read
    // again from the engine.
    report->setDocInfo(e.info(reportId));
    window().refreshAttachments();
}

void ProtectCommands::compareFiles()
{
    MainWindow& w = window();
    QList<DocumentTab*> tabs;
    // Starts at 1 because the first tab is Home; the cast leaves out whatever else isn't a
    // document.
    for (int i = 1; i < w.m_tabs->count(); ++i) {
        if (auto* tab = qobject_cast<DocumentTab*>(w.m_tabs->widget(i))) {
            tabs.append(tab);
        }
    }
    CompareFilesDialog dialog(tabs, w.currentTab(), [&w](const QString& title) {
        return w.chooseOpenFiles(title, false).value(0);
    }, &w);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // A side left at "Choose a file…" asks for its file now.
    const auto side = [&w](DocumentTab* tab, const QString& chosen, bool newSide, int* docId, QString* path) {
        // Exactly one of id and path is filled: a chosen tab gives its id, otherwise the path is
        // set. A cancelled picker yields an empty path, which runComparison turns into its note
        // that both documents are needed.
        if (tab) {
            *docId = tab->doc.docId;
        } else {
            *path = !chosen.isEmpty() ? chosen
                                      : w.chooseOpenFiles(CompareFilesDialog::pickerTitle(newSide), false).value(0);
        }
    };
    int oldId = 0;
    int newId = 0;
    QString oldPath;
    QString newPath;
    side(dialog.oldTab(), dialog.oldPath(), false, &oldId, &oldPath);
    side(dialog.newTab(), dialog.newPath(), true, &newId, &newPath);
    runComparison(oldId, oldPath, newId, newPath, dialog.graphics());
}
