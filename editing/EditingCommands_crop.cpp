// EditingCommands: cropping pages.
#include "EditingCommands.h"

#include "CropPlan.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "marks/PageMarks.h"
#include "program/App.h"

#include <QStringList>

#include <memory>
#include <utility>

namespace {

// Prints the numbers just as they come, {2, 5} as "2, 5", with no offset added, so the caller
// passes them the way the reader should see them.
QString cropNumbers(const QList<int>& numbers)
{
    QStringList texts;
    for (int n : numbers) {
        texts.append(QString::number(n));
    }
    return texts.join(QLatin1String(", "));
}

} // namespace

// Reached from the menu with page -1 and an empty rectangle, or from a rectangle drawn in the
// view. It settles the page, collects the options and leaves the checks and the edit to applyCrop.
CommandOutcome EditingCommands::showCropDialog(int page, const QRectF& drawn)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    if (!tab || !view) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    // Asked before the dialog opens, so nobody fills in margins for a document that refuses the
    // crop.
    if (w.refusesPageEdit(tab, GateCategory::crop)) {
        return CommandOutcome::refusal();
    }
    // A negative page stands for the one being shown; "pages.crop" passes -1.
    if (page < 0) {
        page = view->currentPage;
    }
    // value() gives an empty size for a page outside the list, where at() would assert.
    const QSizeF pageSize = tab->doc.pageSizes.value(page, QSizeF());
    const int pageCount = int(tab->doc.pageSizes.size());
    CropDialog::Options options = CropPlan::startOptions(page, pageSize, drawn);
    if (!App::testMode()) {
        // The dialog runs its own event loop, so the current tab is asked for again after it
        // instead of trusting the earlier pointer. applyCrop copes with a null tab.
        CropDialog dialog(options, page, pageSize, pageCount, &w);
        if (dialog.exec() != QDialog::Accepted) {
            return {};
        }
        // A crop that isn't made has said why.
        return CommandOutcome::doneUnless(applyCrop(w.currentTab(), dialog.options()));
    }
    // The exchange empties the member, so a scripted picture serves one call. Taking it doesn't
    // end the call: a scripted answer is still read below.
    const QString shot = std::exchange(nextCropShot, QString());
    if (!shot.isEmpty()) {
        w.grabAndClose(new CropDialog(options, page, pageSize, pageCount, &w), shot);
    }
    // Changes the start options in place. When no answer can be read, nothing is cropped and the
    // outcome is the empty one, as after Cancel.
    if (CropPlan::readAnswer(std::exchange(nextCropAnswer, QString()), &options)) {
        return CommandOutcome::doneUnless(applyCrop(tab, options));
    }
    return {};
}

// Makes every check on the pages and margins before the edit begins, so a false from one of them
// means the document is untouched.
bool EditingCommands::applyCrop(DocumentTab* tab, const CropDialog::Options& options)
{
    MainWindow& w = window();
    if (!tab) {
        return false;
    }
    const int pageCount = int(tab->doc.pageSizes.size());
    bool valid = false;
    // An empty list is turned away as well as an unreadable range, so CropPlan::build gets at
    // least one page.
    const QList<int> pages = PageMarks::parsePageRange(options.pages, options.parity, pageCount, &valid);
    if (!valid || pages.isEmpty()) {
        w.showNote(QStringLiteral("Those pages aren't in this document (it has %1).").arg(pageCount), 5000);
        return false;
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    const CropPlan::Plan plan = CropPlan::build(
        pages, tab->doc.pageSizes, options, [e, docId](int page) { return e->contentBounds(docId, page); });
    // One page too small stops the whole crop: if the margins fit pages 1 and 2 but leave nothing
    // of page 3, pages 1 and 2 stay uncropped too.
    if (!plan.tooSmall.isEmpty()) {
        const QString text = QStringLiteral("The margins leave nothing of page %1. Nothing was cropped.")
                                 .arg(cropNumbers(plan.tooSmall));
        if (App::testMode()) {
            w.showNote(text, 2500);
        } else {
            w.showWarning(QStringLiteral("Crop pages"), text);
        }
        return false;
    }
    if (plan.boxes.isEmpty()) {
        w.showNote(QStringLiteral("Nothing to crop: the pages are blank."), 4000);
        return false;
    }
    // The snapshot of the document before the latest crop; an undo uses it
    // up, a redo takes a new one.
    auto token = std::make_shared<int>(0);
    // Copied into the closure so that a redo applies the very same boxes and doesn't measure the
    // content again.
    const QMap<int, QRectF> boxes = plan.boxes;
    // Serves as both the first run and the redo. The token changes only on success, and being
    // shared it shows undo and release the latest snapshot.
    const auto crop = [e, docId, boxes, token] {
        PdfEngine::EditResult result = e->cropPages(docId, boxes);
        if (result.ok) {
            *token = result.undoToken;
        }
        return result;
    };
    // Reads the token when the undo runs; at this point it is still 0.
    const auto undo = [e, docId, token] { return e->restoreSnapshot(docId, *token); };
    // The token stays 0 if no crop succeeded, and then there is no snapshot to drop.
    const auto release = [e, docId, token] {
        if (*token != 0) {
            e->dropSnapshot(docId, *token);
        }
    };
    const bool done =
        w.pageEdit(tab, GateCategory::crop,
                   options.reset ? QStringLiteral("Remove cropping") : QStringLiteral("Crop pages"),
                   crop, undo, crop, release)
            .isDone();
    if (done && !plan.blank.isEmpty()) {
        w.showNote(
            QStringLiteral("Cropped. Blank pages were left as they are: %1.").arg(cropNumbers(plan.blank)),
            5000);
    }
    return done;
}
