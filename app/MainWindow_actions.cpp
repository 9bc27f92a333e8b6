// MainWindow: the action registry and the shell's own commands.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "DocumentView.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QTabWidget>
#include <QUndoStack>

QAction* MainWindow::makeAction(const QString& id, const QString& text, const QList<QKeySequence>& keys)
{
    auto* a = new QAction(text, this);
    a->setObjectName(id);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    actionRegistry.insert(id, a);
    return a;
}

QAction* MainWindow::action(const QString& id) const
{
    return actionRegistry.value(id, nullptr);
}

QAction* MainWindow::addToolAction(const QString& id, const QString& text, std::function<void()> run)
{
    QAction* a = makeAction(id, text, {});
    connect(a, &QAction::triggered, this, std::move(run));
    documentActions.append(a);
    return a;
}

QAction* MainWindow::addObjectAction(const char* id, const QString& text, std::function<void()> run)
{
    return addToolAction(QLatin1String(id), text, std::move(run));
}

QAction* MainWindow::addViewAction(const QString& id, const QString& text, const QList<QKeySequence>& keys,
                                   std::function<void(DocumentView*)> run)
{
    QAction* a = makeAction(id, text, keys);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        // Disabled without a view in any case; a trigger from code then does
        // nothing either.
        if (DocumentView* view = currentView()) {
            run(view);
        }
    });
    documentActions.append(a);
    return a;
}

void MainWindow::buildActions()
{
    // The order of making is the order of the window's action list, which is
    // the order in which a key sequence is looked for.

    // File and tabs.
    QAction* open = makeAction(QStringLiteral("file.open"), QStringLiteral("Open…"),
                               QKeySequence::keyBindings(QKeySequence::Open));
    connect(open, &QAction::triggered, this, &MainWindow::openDialog);

    QAction* close = makeAction(QStringLiteral("file.close"), QStringLiteral("Close tab"),
                                QKeySequence::keyBindings(QKeySequence::Close));
    connect(close, &QAction::triggered, this, [this] {
        if (m_tabs->currentIndex() > 0) {
            closeTab(m_tabs->currentIndex());
        }
    });
    documentActions.append(close);

    QAction* quit = makeAction(QStringLiteral("file.quit"), QStringLiteral("Exit"),
                               {QKeySequence(QStringLiteral("Ctrl+Q"))});
    // The windows are asked to close first and may refuse.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    QAction* next = makeAction(QStringLiteral("tab.next"), QStringLiteral("Next tab"),
                               {QKeySequence(QStringLiteral("Ctrl+Tab"))});
    connect(next, &QAction::triggered, this,
            [this] { m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count()); });
    QAction* previous = makeAction(QStringLiteral("tab.previous"), QStringLiteral("Previous tab"),
                                   {QKeySequence(QStringLiteral("Ctrl+Shift+Tab"))});
    connect(previous, &QAction::triggered, this, [this] {
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + m_tabs->count() - 1) % m_tabs->count());
    });
    QAction* home = makeAction(QStringLiteral("tab.home"), QStringLiteral("Home"), {});
    connect(home, &QAction::triggered, this, [this] { m_tabs->setCurrentIndex(0); });

    buildViewActions();

    // Window modes and panels.
    QAction* toolsPanel = makeAction(QStringLiteral("view.toolsPanel"), QStringLiteral("All tools"),
                                     {QKeySequence(Qt::SHIFT | Qt::Key_F4)});
    toolsPanel->setCheckable(true);
    toolsPanel->setChecked(true);
    connect(toolsPanel, &QAction::toggled, m_allTools, &QWidget::setVisible);
    QAction* pagePanels = makeAction(QStringLiteral("view.pagePanels"), QStringLiteral("Page panels"),
                                     {QKeySequence(Qt::Key_F4)});
    pagePanels->setCheckable(true);
    pagePanels->setChecked(true);
    connect(pagePanels, &QAction::triggered, this, [this](bool on) { showPanel(on ? 0 : -1); });

    // Copy and find, the find options, the tool table and the feature areas'
    // registrations come here.

    // Document, saving and undo.
    addViewAction(QStringLiteral("view.attachments"), QStringLiteral("Attachments"), {},
                  [this](DocumentView*) { showPanel(2); });
    addViewAction(QStringLiteral("view.enableEditing"),
                  QStringLiteral("Enable editing (leave Protected View)"),
                  {QKeySequence(QStringLiteral("Ctrl+Alt+E"))}, [this](DocumentView*) {
                      if (DocumentTab* tab = currentTab()) {
                          tab->enableEditing();
                      }
                  });
    QAction* autoScroll =
        addViewAction(QStringLiteral("view.autoScroll"), QStringLiteral("Auto-scroll"),
                      {QKeySequence(QStringLiteral("Ctrl+Shift+H"))},
                      [](DocumentView* view) { view->setAutoScroll(!view->isAutoScrolling()); });
    autoScroll->setCheckable(true);
    QAction* makeDefault = makeAction(QStringLiteral("file.makeDefault"),
                                      QStringLiteral("Make Quorvale the default PDF app…"), {});
    connect(makeDefault, &QAction::triggered, this, &MainWindow::makeDefaultApp);

    addViewAction(QStringLiteral("file.save"), QStringLiteral("Save"),
                  QKeySequence::keyBindings(QKeySequence::Save),
                  [this](DocumentView*) { saveTab(currentTab(), false); });
    addViewAction(QStringLiteral("file.saveAs"), QStringLiteral("Save As…"),
                  {QKeySequence(QStringLiteral("Ctrl+Shift+S"))},
                  [this](DocumentView*) { saveTab(currentTab(), true); });

    QAction* undo = makeAction(QStringLiteral("edit.undo"), QStringLiteral("Undo"),
                               QKeySequence::keyBindings(QKeySequence::Undo));
    connect(undo, &QAction::triggered, this, [this] {
        if (DocumentTab* tab = currentTab()) {
            tab->undoStack->undo();
        }
    });
    QAction* redo =
        makeAction(QStringLiteral("edit.redo"), QStringLiteral("Redo"),
                   {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    connect(redo, &QAction::triggered, this, [this] {
        if (DocumentTab* tab = currentTab()) {
            tab->undoStack->redo();
        }
    });

    // Page commands and help come here.
}

void MainWindow::buildViewActions()
{
    using View = DocumentView;
    const auto key = [](const char* text) { return QKeySequence(QLatin1String(text)); };

    // Zoom and the view-only rotation.
    addViewAction(QStringLiteral("zoom.in"), QStringLiteral("Zoom in"), {key("Ctrl+="), key("Ctrl++")},
                  [](View* view) { view->zoomIn(); });
    addViewAction(QStringLiteral("zoom.out"), QStringLiteral("Zoom out"), {key("Ctrl+-")},
                  [](View* view) { view->zoomOut(); });
    addViewAction(QStringLiteral("zoom.fitPage"), QStringLiteral("Fit page"), {key("Ctrl+0")},
                  [](View* view) { view->setFit(View::fitPage); });
    addViewAction(QStringLiteral("zoom.actual"), QStringLiteral("Actual size"), {key("Ctrl+1")},
                  [](View* view) { view->setZoom(1.0); });
    addViewAction(QStringLiteral("zoom.fitWidth"), QStringLiteral("Fit width"), {key("Ctrl+2")},
                  [](View* view) { view->setFit(View::fitWidth); });
    addViewAction(QStringLiteral("zoom.automatic"), QStringLiteral("Automatic"), {},
                  [](View* view) { view->setFit(View::automatic); });
    addViewAction(QStringLiteral("zoom.fitVisible"), QStringLiteral("Fit visible"), {key("Ctrl+3")},
                  [](View* view) { view->setFit(View::fitVisible); });
    addViewAction(QStringLiteral("zoom.fitHeight"), QStringLiteral("Fit height"), {key("Ctrl+Alt+H")},
                  [](View* view) { view->setFit(View::fitHeight); });
    addViewAction(QStringLiteral("view.rotateCw"), QStringLiteral("Rotate clockwise"), {key("Ctrl+Shift+=")},
                  [](View* view) { view->rotateView(1); });
    addViewAction(QStringLiteral("view.rotateCcw"), QStringLiteral("Rotate counterclockwise"),
                  {key("Ctrl+Shift+-")}, [](View* view) { view->rotateView(-1); });

    // Layouts; updateActions checks the one of the current view.
    struct LayoutRow
    {
        const char* id;
        const char* text;
        const char* key;
        View::Layout layout;
    };
    static const LayoutRow layoutRows[] = {
        {"view.singlePage", "Single page", "Ctrl+Alt+1", View::singlePage},
        {"view.singleScrolling", "Single page, scrolling", "Ctrl+Alt+2", View::singleScrolling},
        {"view.twoPages", "Two pages", "Ctrl+Alt+3", View::twoPages},
        {"view.twoScrolling", "Two pages, scrolling", "Ctrl+Alt+4", View::twoScrolling},
    };
    // One of them checked, for the current view (updateActions).
    auto* layoutGroup = new QActionGroup(this);
    for (const LayoutRow& row : layoutRows) {
        const View::Layout layout = row.layout;
        QAction* a = addViewAction(QLatin1String(row.id), QLatin1String(row.text), {key(row.key)},
                                   [layout](View* view) { view->setLayout(layout); });
        a->setCheckable(true);
        layoutGroup->addAction(a);
    }

    // Cover page and moving between pages.
    QAction* cover =
        addViewAction(QStringLiteral("view.cover"), QStringLiteral("Show cover page alone"),
                      {key("Ctrl+Alt+C")}, [](View* view) { view->setCoverPage(!view->coverPage); });
    cover->setCheckable(true);
    addViewAction(QStringLiteral("nav.next"), QStringLiteral("Next page"), {key("Ctrl+PgDown")},
                  [](View* view) { view->nextPage(); });
    addViewAction(QStringLiteral("nav.previous"), QStringLiteral("Previous page"), {key("Ctrl+PgUp")},
                  [](View* view) { view->previousPage(); });
    addViewAction(QStringLiteral("nav.first"), QStringLiteral("First page"), {key("Ctrl+Shift+PgUp")},
                  [](View* view) { view->jumpToPage(0); });
    addViewAction(QStringLiteral("nav.last"), QStringLiteral("Last page"), {key("Ctrl+Shift+PgDown")},
                  [](View* view) { view->jumpToPage(view->pageCount() - 1); });
    addViewAction(QStringLiteral("nav.back"), QStringLiteral("Previous view"), {key("Alt+Left")},
                  [](View* view) { view->goBack(); });
    addViewAction(QStringLiteral("nav.forward"), QStringLiteral("Next view"), {key("Alt+Right")},
                  [](View* view) { view->goForward(); });
}
