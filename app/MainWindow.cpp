// MainWindow: construction, shutdown, and keeping the window in step with the current tab.

#include "MainWindow.h"

#include "AllToolsPanel.h"
#include "BackgroundJob.h"
#include "BackgroundJobs.h"
#include "BookmarkPanel.h"
#include "DesktopToolRun.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FindBar.h"
#include "LoupeWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "ReadAloud.h"
#include "SignaturesPanel.h"
#include "ShellIntegration.h"
#include "StepSentences.h"
#include "Theme.h"
#include "ThumbnailPanel.h"
#include "UpdateChecker.h"
#include "WindowWait.h"
#include "content/FontLookup.h"
#include "program/App.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    // First of all: every view, tab and panel made below talks to the engine.
    m_engine = new PdfEngine(this);
    // The window asks for the families documents name; it shows the faces
    // the documents get.
    installFontSubstitutes();
    // A settings write flushes the file to disk: the window goes on answering
    // while a busy disk takes it.
    Prefs::setWriteWait(&WindowWait::run);

    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Quorvale"));
    setWindowIcon(Theme::appIcon());
    setAcceptDrops(true);
    resize(1400, 900);

    m_readAloud = new ReadAloud(this);
    connect(m_readAloud, &ReadAloud::status, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            showNote(text, 4000);
        }
    });
    connect(m_readAloud, &ReadAloud::stateChanged, this, &MainWindow::updateActions);

    m_updateChecker = new Update::Checker(this);

    auto* allTools = new AllToolsPanel;
    allTools->setObjectName(QStringLiteral("AllToolsPanel"));
    connect(allTools, &AllToolsPanel::toolChosen, this, &MainWindow::openTool);
    m_allTools = allTools;

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    QWidget* home = buildHomePage();
    m_tabs->addTab(home, QStringLiteral("Home"));
    m_tabs->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
    m_tabs->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
    // Tabs are movable, but everything counts on the Home tab at index 0: a
    // document tab dropped in front of it sends the Home tab back to the front.
    connect(m_tabs->tabBar(), &QTabBar::tabMoved, this, [this, home] {
        const int at = m_tabs->indexOf(home);
        if (at > 0) {
            m_tabs->tabBar()->moveTab(at, 0);
        }
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::syncToCurrentTab);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::closeTab);

    m_sideArea = buildSidePanels();
    buildActions();
    buildGlobalBar();
    // The feature areas' tool bars come right after the global bar, in the
    // order comment, fill & sign, prepare, sign, edit, protect, measure.
    buildCommentBar();
    buildFillSignBar();
    buildPrepareBar();
    buildSignBar();
    buildEditBar();
    buildProtectBars();
    buildMeasureBar();
    watchFeatureBars();
    // After them the Comments panel's requests are wired.
    connectCommentsPanel();
    buildFindBar();

    auto* central = new QSplitter(Qt::Horizontal);
    central->setObjectName(QStringLiteral("centralSplitter"));
    central->addWidget(m_allTools);
    central->addWidget(m_tabs);
    central->addWidget(m_sideArea);
    central->setStretchFactor(0, 0);
    central->setStretchFactor(1, 1);
    central->setStretchFactor(2, 0);
    central->setSizes({250, 900, 220});
    setCentralWidget(central);

    buildStatusBar();
    applyPreferences();
    syncToCurrentTab();
}

MainWindow::~MainWindow()
{
    // Everything that works beside the window ends here, in this order.
    // Every job is told to stop first, so that none takes up new work or
    // writes what it has.
    BackgroundJobs::stopAllBelow(this);
    for (OcrJob* job : std::as_const(ocrJobs)) {
        job->stop = true;
    }
    if (createJob) {
        createJob->stop = true;
    }
    if (officeJob) {
        officeJob->stop = true;
    }
    // The engine finishes the job it runs, within a bounded time (a job
    // stuck inside the library must not hold the program open), runs no
    // other and closes the documents on its thread. Every call still waiting
    // beside the window then comes back at once, so none of the waits below
    // can hang on the engine. An engine whose thread is still busy is let go
    // at the end, never destroyed, and the program entry ends the process at
    // once.
    m_engine->setParent(nullptr);
    const bool engineEnded = m_engine->stop(PdfEngine::shutdownWaitMs);
    // Each job now ends at its next step and is waited for here, before the
    // engine, the tabs and the window it uses go.
    stopJobs();
    stopSignatureChecks();
    stopComparison();
    // The reading of an attachment, an export of comments, a file read to
    // attach, a summary, a search for fields and a Bates run over files.
    delete std::exchange(m_attachmentRead, nullptr);
    delete std::exchange(m_commentExport, nullptr);
    delete std::exchange(m_attachRead, nullptr);
    delete std::exchange(m_summaryRun, nullptr);
    delete std::exchange(m_detectRun, nullptr);
    delete std::exchange(m_batesRun, nullptr);
    // And every other job of the window: the listings of attachments, layers
    // and comments (also those a later listing let go, which end on their
    // own), checks a tab forgot; then the jobs of open dialogs, whoever keeps
    // them.
    endBackgroundJobs();
    BackgroundJobs::waitAllBelow(this);
    // A desktop tool still running is killed; nothing of it reaches the window.
    delete m_defaultAppRun.data();
    // Removes the copies of opened attachments from the disk, and the files a
    // test run saved for itself.
    delete m_attachmentFolder;
    m_attachmentFolder = nullptr;
    for (const QString& copy : std::as_const(m_testAttachmentCopies)) {
        QFile::remove(copy);
    }
    // The thumbnails point into a tab's document state, which goes with the tabs.
    thumbnailPanel->setDocInfo(nullptr);
    bookmarkPanel->setDocInfo(nullptr, true);
    // No handler of the window may run while the widget tree is taken down:
    // removing tabs would otherwise resync panels and indicators half-way.
    if (QWidget* central = centralWidget()) {
        disconnect(central, nullptr, this, nullptr);
        const QList<QObject*> below = central->findChildren<QObject*>();
        for (QObject* object : below) {
            disconnect(object, nullptr, this, nullptr);
        }
    }
    // The loupe goes before the views it outlines.
    delete m_loupe;
    m_loupe = nullptr;
    // The tabs with their views and undo stacks: what views and commands
    // hand back to the stopped engine comes back at once.
    delete takeCentralWidget();
    if (engineEnded) {
        delete m_engine;
    }
    m_engine = nullptr;
}

void MainWindow::endBackgroundJobs()
{
    const QList<BackgroundJob*> jobs = findChildren<BackgroundJob*>(Qt::FindDirectChildrenOnly);
    // All are asked first, so that they end side by side.
    for (BackgroundJob* job : jobs) {
        job->stop();
    }
    layersListing = nullptr;
    commentsListing = nullptr;
    for (BackgroundJob* job : jobs) {
        delete job;
    }
}

DocumentTab* MainWindow::currentTab() const
{
    return qobject_cast<DocumentTab*>(m_tabs->currentWidget());
}

DocumentView* MainWindow::currentView() const
{
    DocumentTab* tab = currentTab();
    return tab ? tab->activeView : nullptr;
}

QList<DocumentView*> MainWindow::allViews() const
{
    QList<DocumentView*> views;
    for (int i = 1; i < m_tabs->count(); ++i) {
        if (auto* tab = qobject_cast<DocumentTab*>(m_tabs->widget(i))) {
            views += tab->views();
        }
    }
    return views;
}

void MainWindow::syncToCurrentTab()
{
    syncFeatureBars();
    DocumentTab* tab = currentTab();
    DocumentView* view = currentView();
    m_statusControls->setEnabled(view != nullptr);
    // The side panels follow the document shown; they are filled again only
    // when it changes.
    const int docId = view ? view->docId() : 0;
    if (docId != m_panelDocument) {
        m_panelDocument = docId;
        showTabInPanels(view ? tab : nullptr);
        refreshAttachments();
        commentsDocId = 0;
        refreshComments(false);
        if (layersPanelShown()) {
            refreshLayers();
        }
        if (signaturesPanel) {
            signaturesPanel->setSignatures(signatureReports.value(tab), view != nullptr);
        }
    }
    if (view) {
        updateActions();
        // The find bar's query follows the reader into the other document.
        if (findBarShown() && m_findBar->query() != view->findState.query) {
            startFind(m_findBar->query());
        }
        updatePageIndicator();
        thumbnailPanel->setCurrentPage(view->currentPage);
        updateZoomIndicator();
        updateTabTitle(tab);
    } else {
        m_findBar->hide();
        if (m_readMode || m_fullScreen) {
            setFullScreen(false);
            setReadMode(false);
        }
        updateActions();
        updatePageIndicator();
        setWindowTitle(QStringLiteral("Quorvale"));
    }
}

void MainWindow::connectView(DocumentView* view)
{
    // The feature areas first, comments leading.
    connectComments(view);
    connectForms(view);
    connectPrepare(view);
    connectRedaction(view);
    connectMeasure(view);
    connectSigning(view);
    connectLinks(view);
    // Last of the areas.
    connectObjects(view);
    connect(view, &DocumentView::currentPageChanged, this, [this, view](int page) {
        if (view == currentView()) {
            updatePageIndicator();
            thumbnailPanel->setCurrentPage(page);
        }
    });
    connect(view, &DocumentView::zoomChanged, this, [this, view] {
        if (view == currentView()) {
            updateZoomIndicator();
        }
    });
    connect(view, &DocumentView::viewChanged, this, [this, view] {
        if (view == currentView()) {
            updateActions();
        }
    });
    connect(view, &DocumentView::autoScrollChanged, this, [this, view] {
        if (view == currentView()) {
            updateActions();
        }
    });
    connect(view, &DocumentView::findProgress, this, [this, view](int current, int total, bool finished) {
        if (view == currentView()) {
            m_findBar->setStatus(current, total, finished);
        }
    });
    connect(view, &DocumentView::loupeAt, this,
            [this, view](int page, QPointF center) { showLoupe(view, page, center); });
    connect(view, &DocumentView::loupeDismissed, this, [this, view] {
        if (m_loupe && m_loupe->isVisible() && m_loupeView == view) {
            m_loupe->close();
        }
    });
    // A new view starts with the window's highlighting and tool.
    if (QAction* highlightAll = action(QStringLiteral("find.highlightAll"))) {
        view->setHighlightAll(highlightAll->isChecked());
    }
    view->setTool(DocumentView::Tool(currentTool));
    view->setMarkColor(toolColors.value(currentTool, QColor(217, 48, 37)));
}

void MainWindow::updateActions()
{
    const bool hasView = currentView() != nullptr;
    for (QAction* a : std::as_const(documentActions)) {
        a->setEnabled(hasView);
        setUnavailableText(a, hasView ? QString() : StepSentences::noDocument());
    }
    if (QAction* enableEditing = action(QStringLiteral("view.enableEditing"))) {
        enableEditing->setEnabled(hasView && currentTab()->isProtected);
    }
    if (DocumentView* view = currentView()) {
        const char* layoutId = view->layout == DocumentView::singlePage     ? "view.singlePage"
                               : view->layout == DocumentView::twoPages     ? "view.twoPages"
                               : view->layout == DocumentView::twoScrolling ? "view.twoScrolling"
                                                                            : "view.singleScrolling";
        const auto find = [this](const char* id) { return action(QLatin1String(id)); };
        if (QAction* a = find(layoutId)) {
            a->setChecked(true);
        }
        if (QAction* a = find("view.cover")) {
            a->setChecked(view->coverPage);
        }
        if (currentTool >= 0 && currentTool < toolIds.size()) {
            if (QAction* a = action(toolIds.at(currentTool))) {
                a->setChecked(true);
            }
        } else if (QAction* first = action(toolIds.value(0))) {
            // A tool with no button of its own (redacting, measuring): no
            // button of the others may look chosen.
            if (QAction* checked = first->actionGroup() ? first->actionGroup()->checkedAction() : nullptr) {
                checked->setChecked(false);
            }
        }
        if (QAction* a = find("view.autoScroll")) {
            a->setChecked(view->isAutoScrolling());
        }
        if (QAction* a = find("view.split")) {
            a->setChecked(currentTab()->splitView != nullptr);
        }
        if (QAction* a = find("pages.organize")) {
            a->setChecked(currentTab()->isOrganizing());
        }
        if (QAction* a = find("nav.back")) {
            a->setEnabled(!view->backPages.isEmpty());
        }
        if (QAction* a = find("nav.forward")) {
            a->setEnabled(!view->forwardPages.isEmpty());
        }
    }
    // Also on the Home tab, so that undo and redo never offer another tab's history.
    updateUndoActions();
    if (QAction* a = action(QStringLiteral("read.activate"))) {
        a->setChecked(m_readAloud->isActive());
    }
    // The organiser coming or going is the tool's too.
    showActiveToolInPanel();
}

void MainWindow::updatePageIndicator()
{
    DocumentView* view = currentView();
    if (!view) {
        pageField->clear();
        pageCountLabel->setText(QStringLiteral("/ 0"));
        return;
    }
    pageField->setText(view->pageName(view->currentPage));
    // A label in the field says nothing of where the page lies: the count
    // then names the page's place as well.
    if (App::labelsNamePages(view->doc.pageLabels)) {
        pageCountLabel->setText(
            QStringLiteral("(%1 of %2)").arg(view->currentPage + 1).arg(view->pageCount()));
    } else {
        pageCountLabel->setText(QStringLiteral("/ %1").arg(view->pageCount()));
    }
}

void MainWindow::makeDefaultApp()
{
    if (App::testMode()) {
        showNote(QStringLiteral("(test run: your desktop's default applications are not changed)"), 2500);
        return;
    }
    if (m_defaultAppRun) {
        showNote(QStringLiteral("Your desktop's default applications are being changed already: wait for it "
                                "to finish."),
                 4000);
        return;
    }
    runDefaultAppStep(Shell::registerPdfHandler(this), [this] { defaultAppListed(); });
}

void MainWindow::runDefaultAppStep(DesktopToolRun* run, std::function<void()> then)
{
    m_defaultAppRun = run;
    connect(run, &DesktopToolRun::finished, this, [this, run, then](bool ok, const QString& error) {
        run->deleteLater();
        m_defaultAppRun = nullptr;
        if (!ok) {
            QMessageBox::warning(this, QStringLiteral("Default PDF app"), error);
            emit defaultAppRequestEnded();
            return;
        }
        then();
    });
    run->start();
}

void MainWindow::defaultAppListed()
{
    // The desktop takes the choice from the program itself, so it is made
    // only once the user has agreed.
    const QMessageBox::StandardButton answer = QMessageBox::information(
        this, QStringLiteral("Default PDF app"),
        QStringLiteral("Quorvale is now listed for PDF files.\n\nChoose OK to make it the default for .pdf "
                       "in your desktop's default applications."),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok) {
        emit defaultAppRequestEnded();
        return;
    }
    runDefaultAppStep(Shell::setDefaultPdfApp(this), [this] {
        // The offer goes once the desktop names the program.
        updateDefaultAppOffer();
        emit defaultAppRequestEnded();
    });
}

void MainWindow::updateDefaultAppOffer()
{
    if (defaultAppOffer) {
        defaultAppOffer->setVisible(!Shell::isDefaultPdfApp());
    }
}

void MainWindow::showWarning(const QString& title, const QString& text)
{
    if (m_stepDepth > 0) {
        m_stepNote = text;
    }
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    for (int i = 1; i < m_tabs->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(m_tabs->widget(i));
        if (!tab) {
            continue;
        }
        if (!maybeSaveTab(tab)) {
            event->ignore();
            return;
        }
        rememberLastPage(tab);
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            openFile(url.toLocalFile());
        }
    }
}
