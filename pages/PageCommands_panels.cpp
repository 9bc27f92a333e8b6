// PageCommands: the thumbnail, bookmark, attachments and layers side panels, and the layer commands.

#include "PageCommands.h"

#include "AttachmentsPanel.h"
#include "BackgroundJob.h"
#include "BookmarkPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "GateCategory.h"
#include "LayersPanel.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "ThumbnailPanel.h"

#include <QStackedWidget>
#include <QTimer>
#include <QUndoStack>

#include <any>
#include <atomic>

namespace {

// How long a scripted run waits for the layers to be read.
constexpr int panelsListingStepMs = 120000;

} // namespace

void PageCommands::connectPagePanels()
{
    MainWindow* w = &mainWindow();
    QObject::connect(attachmentsPanel, &AttachmentsPanel::openRequested, w,
                     [w](int index) { w->openAttachment(index); });
    QObject::connect(attachmentsPanel, &AttachmentsPanel::saveRequested, w,
                     [w](int index) { w->saveAttachment(index); });
    const auto jump = [w](int page) {
        if (DocumentView* view = w->currentView()) {
            view->jumpToPage(page);
        }
    };
    QObject::connect(thumbnailPanel, &ThumbnailPanel::pageActivated, w, jump);
    w->connectBookmarks();
    QObject::connect(bookmarkPanel, &BookmarkPanel::pageActivated, w, jump);
}

void PageCommands::showTabInPanels(DocumentTab* tab)
{
    thumbnailPanel->setDocInfo(tab ? &tab->doc : nullptr);
    bookmarkPanel->setDocInfo(tab ? &tab->doc : nullptr, bookmarksEditable(tab));
}

void PageCommands::forgetTabInPanels(DocumentTab* tab)
{
    if (thumbnailPanel && tab && thumbnailPanel->docInfo() == &tab->doc) {
        thumbnailPanel->setDocInfo(nullptr);
    }
}

bool PageCommands::bookmarksEditable(const DocumentTab* tab) const
{
    return tab && !tab->isProtected && bookmarkPanel && bookmarkPanel->hasEditWriter();
}

void PageCommands::refreshPagePanels(DocumentTab* tab)
{
    showTabInPanels(tab);
    if (tab->activeView) {
        thumbnailPanel->setCurrentPage(tab->activeView->currentPage);
    }
}

// Layers.

bool PageCommands::layersPanelShown() const
{
    const auto& w = static_cast<const MainWindow&>(*this);
    return layersPanel && w.panelStack && w.panelStack->currentWidget() == layersPanel &&
           w.panelStack->isVisibleTo(&w);
}

void PageCommands::refreshLayers()
{
    if (!layersPanel) {
        return;
    }
    if (layersListing) {
        layersListing->stop();
        layersListing = nullptr;
    }
    DocumentTab* tab = mainWindow().currentTab();
    if (!tab) {
        layersPanel->setLayers({}, false);
        layersShownDocId = 0;
        return;
    }
    // Another document's layers are never offered for this one; the same
    // document's stay in the panel until read again.
    if (tab->doc.docId != layersShownDocId) {
        layersPanel->setReading();
        layersShownDocId = 0;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    mainWindow().startTabJob(
        &layersListing, tab,
        [e, docId](const std::atomic<bool>& stop, const BackgroundJob::Progress&) {
            return std::any(e->layers(docId, JobWatch{&stop, {}}));
        },
        [this, docId](const BackgroundJob& job) {
            const auto* tree = std::any_cast<QList<QpdfTools::Layer>>(&job.outcome());
            DocumentTab* shown = mainWindow().currentTab();
            if (!shown || shown->doc.docId != docId) {
                return;
            }
            // A reading that failed (its reason is in the log) shows none.
            layersPanel->setLayers(tree ? *tree : QList<QpdfTools::Layer>(), true);
            layersShownDocId = docId;
            if (!initialLayerVisibility.contains(docId)) {
                initialLayerVisibility.insert(docId, layersPanel->visibility());
            }
        });
}

void PageCommands::waitForLayers()
{
    BackgroundJob::waitWhile([this] { return layersListing != nullptr; }, panelsListingStepMs);
}

void PageCommands::setLayersVisibleUi(const QList<bool>& visibleByOcg)
{
    DocumentTab* tab = mainWindow().currentTab();
    if (!tab) {
        return;
    }
    // The visibility is written into the document: it is a change of it, and
    // its security or certification may forbid that.
    if (mainWindow().refusesEdit(tab, GateCategory::edit)) {
        refreshLayersLater();
        return;
    }
    const EditResult result = layersVisibleBesideWindow(tab->doc.docId, visibleByOcg);
    applyLayerResult(tab, result, QStringLiteral("Showing or hiding layers"));
    if (!result.ok) {
        refreshLayersLater();
    }
}

EditResult PageCommands::layersVisibleBesideWindow(int docId, const QList<bool>& visibleByOcg)
{
    // The document is saved, rewritten and read again: that costs what the
    // file costs, so it runs beside the window (under a wait cursor) as every
    // runner's change does.
    PdfEngine* e = &engine();
    return EditCommand::runBesideWindow([e, docId, visibleByOcg] { return e->setLayersVisible(docId, visibleByOcg); });
}

void PageCommands::refreshLayersLater()
{
    // Once the tick that asked is over: the panel reports it from inside
    // the tree's change signal, and the item must outlive it.
    MainWindow* w = &mainWindow();
    QTimer::singleShot(0, w, [w] { w->refreshLayers(); });
}

void PageCommands::resetLayers()
{
    DocumentTab* tab = mainWindow().currentTab();
    if (!tab) {
        return;
    }
    const auto initial = initialLayerVisibility.constFind(tab->doc.docId);
    if (initial == initialLayerVisibility.cend() || mainWindow().refusesEdit(tab, GateCategory::edit)) {
        return;
    }
    applyLayerResult(tab, layersVisibleBesideWindow(tab->doc.docId, *initial),
                     QStringLiteral("Resetting the layers"));
    refreshLayers();
}

void PageCommands::applyLayerResult(DocumentTab* tab, const EditResult& result, const QString& label)
{
    MainWindow& w = mainWindow();
    // The change is in the document but on no undo command: the tab stays
    // unsaved until it is saved, so closing asks first.
    if (result.ok) {
        tab->undoStack->resetClean();
    }
    w.applyEditResult(tab, result, label);
    w.updateTabTitle(tab);
}

bool PageCommands::runLayerTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = mainWindow();
    if (step == QLatin1String("layers")) {
        w.showPanel(w.panelStack->indexOf(layersPanel));
        waitForLayers();
        return true;
    }
    if (step == QLatin1String("layerslist")) {
        refreshLayers();
        waitForLayers();
        for (const QString& line : layersPanel->lines()) {
            MainWindow::printTestLine("LAYER " + line.toLocal8Bit());
        }
        return true;
    }
    if (step.startsWith(QLatin1String("layer:"))) {
        const QString arg = step.mid(6);
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        const bool on = equals >= 0 && arg.mid(equals + 1) == QLatin1String("on");
        // The panel holds the current document's layers only once it was
        // shown or listed: read them first, as "layerslist" does.
        refreshLayers();
        waitForLayers();
        const QString refusal = layersPanel->setVisible(name, on);
        if (!refusal.isEmpty()) {
            MainWindow::printTestLine(QStringLiteral("LAYER %1 refused (%2)").arg(arg, refusal).toLocal8Bit());
        }
        return true;
    }
    if (step == QLatin1String("layersreset")) {
        emit layersPanel->resetRequested();
        waitForLayers();
        return true;
    }
    *handled = false;
    return false;
}
