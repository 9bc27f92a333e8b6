// MainWindow: the action registry and the shell's own commands, in the order they are made.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "StepSentences.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QUndoStack>

// Makes the window's actions and files them by string id in actionRegistry, where action() finds
// them again. makeAction is the base: the add helpers build on it, connect what the action runs
// and put the action in documentActions. A plain action only reacts to its trigger, while one
// passed to setCommand also gets an entry in actionCommands, through which runAction can hand the
// outcome back to its caller. buildActions calls the build and register methods in a fixed order,
// since that order becomes the order of the window's action list. Ids must be unique, as a second
// insert under the same id replaces the first in the registry.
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

// Gives nullptr for an id that was not registered, so callers have to check. The find options are
// found here too, although they are not in the window's action list.
QAction* MainWindow::action(const QString& id) const
{
    return actionRegistry.value(id, nullptr);
}

// For actions that run without being handed a view. The trigger's checked flag is dropped, because
// run takes no argument; a checkable action's function has to read the state elsewhere.
QAction* MainWindow::addToolAction(const QString& id, const QString& text, std::function<void()> run)
{
    QAction* a = makeAction(id, text, {});
    connect(a, &QAction::triggered, this, std::move(run));
    documentActions.append(a);
    return a;
}

// Makes the actions in row order, which is therefore also their order in the window's action list
// and in documentActions.
void MainWindow::addToolActions(const QList<ToolActionRow>& rows)
{
    for (const ToolActionRow& row : rows) {
        QAction* a = addToolAction(QLatin1String(row.id), row.text, row.run);
        a->setCheckable(row.checkable);
        // An empty tool tip is not set, so that Qt goes on deriving the tip from the action's
        // text.
        if (!row.toolTip.isEmpty()) {
            a->setToolTip(row.toolTip);
        }
    }
}

QAction* MainWindow::addObjectAction(const char* id, const QString& text, std::function<void()> run)
{
    return addToolAction(QLatin1String(id), text, std::move(run));
}

// The view is looked up when the action is triggered, not when it is made, so one action serves
// whichever tab is current at that moment. run gets a view that is not null, which is why the
// functions passed here use it unchecked.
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
    // Being in this list marks the action as one that depends on a document; an action made with
    // makeAction alone stays out of it.
    documentActions.append(a);
    return a;
}

// Gives an action a function that reports an outcome. Call it once per action: a second call would
// replace the entry in actionCommands but add another connection, and a trigger would then run
// both functions.
void MainWindow::setCommand(QAction* action, Command command)
{
    // The map takes its copy first, because the connection below moves the command away. After
    // that each holds its own.
    actionCommands.insert(action, command);
    // A trigger from a menu or a key drops the outcome; only runAction passes it on.
    connect(action, &QAction::triggered, this, [command = std::move(command)] { command(); });
}

// Runs an action for a caller that needs to know how it went. A disabled action is refused with a
// reason, one without a command is simply triggered, and one with a command has that command
// called directly so that its outcome can be returned.
CommandOutcome MainWindow::runAction(QAction* action)
{
    // Triggered, a disabled action would do nothing and look done.
    if (!action->isEnabled()) {
        return CommandOutcome::refusal(unavailableText(action));
    }
    const auto command = actionCommands.constFind(action);
    if (command == actionCommands.cend()) {
        // A plain action has no result to give, so the default outcome says only that it was
        // triggered, not that its function did anything.
        action->trigger();
        return {};
    }
    // A checkable action changes its state as a trigger would.
    if (action->isCheckable()) {
        // setChecked emits toggled but not triggered, so the connection made in setCommand stays
        // quiet and the command runs once, below. The flip comes first, as it does with a real
        // trigger, so the command already sees the new state.
        action->setChecked(!action->isChecked());
    }
    return (*command)();
}

// Like addToolAction, but for a function that returns an outcome, so runAction can report a
// refusal instead of an empty result.
QAction* MainWindow::addToolCommand(const QString& id, const QString& text, Command run)
{
    QAction* a = makeAction(id, text, {});
    setCommand(a, std::move(run));
    documentActions.append(a);
    return a;
}

// The counterpart of addViewAction for functions that return an outcome. Without a view the caller
// gets a refusal that says there is no document, where addViewAction would do nothing in silence.
QAction* MainWindow::addViewCommand(const QString& id, const QString& text, const QList<QKeySequence>& keys,
                                    std::function<CommandOutcome(DocumentView*)> run)
{
    QAction* a = makeAction(id, text, keys);
    setCommand(a, [this, run = std::move(run)] {
        // Disabled without a view in any case; a command run from code then
        // does nothing either.
        DocumentView* view = currentView();
        return view ? run(view) : CommandOutcome::refusal(StepSentences::noDocument());
    });
    documentActions.append(a);
    return a;
}

// Needs m_allTools to exist already, since buildModeAndFindActions connects an action straight to
// it. The other widgets used here are reached only when an action is triggered.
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
        // Tab 0 is Home and is not closed this way. The test also covers an index of -1, which
        // QTabWidget gives when it has no tabs.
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
    // Wraps from the last tab to the first: with three tabs, index 2 gives (2 + 1) % 3 = 0. The
    // remainder needs at least one tab.
    connect(next, &QAction::triggered, this,
            [this] { m_tabs->setCurrentIndex((m_tabs->currentIndex() + 1) % m_tabs->count()); });
    QAction* previous = makeAction(QStringLiteral("tab.previous"), QStringLiteral("Previous tab"),
                                   {QKeySequence(QStringLiteral("Ctrl+Shift+Tab"))});
    connect(previous, &QAction::triggered, this, [this] {
        // The count is added before the remainder is taken, because in C++ a negative left side
        // gives a negative result. With three tabs, index 0 gives (0 + 3 - 1) % 3 = 2, the last
        // tab.
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + m_tabs->count() - 1) % m_tabs->count());
    });
    QAction* home = makeAction(QStringLiteral("tab.home"), QStringLiteral("Home"), {});
    connect(home, &QAction::triggered, this, [this] { m_tabs->setCurrentIndex(0); });

    buildViewActions();
    buildModeAndFindActions();
    buildToolActions();

    // The feature areas add theirs between the tools and the shell's
    // document commands, always in this order.
    registerFormActions();
    registerPrepareActions();
    registerSignActions();
    registerProtectActions();
    registerMeasureActions();
    registerEditActions();
    registerObjectActions();
    registerExportActions();
    registerOcrActions();
    registerCreateActions();

    buildDocumentActions();
    buildPageActions();
    buildHelpActions();
}

// Makes the mode, panel, copy and find actions. The modes and panels are checkable, and whether a
// handler hangs on triggered or on toggled decides if a setChecked from code sets it off as well.
void MainWindow::buildModeAndFindActions()
{
    const auto key = [](const char* text) { return QKeySequence(QLatin1String(text)); };

    // Read mode and full screen are modes of the document shown.
    QAction* readMode =
        makeAction(QStringLiteral("view.readMode"), QStringLiteral("Read mode"), {key("Ctrl+H")});
    readMode->setCheckable(true);
    // Connected to triggered, which passes the new checked state. Code can therefore correct the
    // check mark with setChecked without entering or leaving the mode again.
    connect(readMode, &QAction::triggered, this, &MainWindow::setReadMode);
    documentActions.append(readMode);
    QAction* fullScreen =
        makeAction(QStringLiteral("view.fullScreen"), QStringLiteral("Full screen"), {key("Ctrl+L")});
    fullScreen->setCheckable(true);
    connect(fullScreen, &QAction::triggered, this, &MainWindow::setFullScreen);
    documentActions.append(fullScreen);
    // Enabled only while one of the two modes is on.
    QAction* leaveMode =
        makeAction(QStringLiteral("view.leaveMode"), QStringLiteral("Leave read mode / full screen"),
                   {QKeySequence(Qt::Key_Escape)});
    // The shortcut of a disabled action is not active, so Escape stays free for other uses until a
    // mode is entered.
    leaveMode->setEnabled(false);
    // Turns both modes off without asking which one is on, so a single Escape is enough when both
    // are.
    connect(leaveMode, &QAction::triggered, this, [this] {
        setFullScreen(false);
        setReadMode(false);
    });

    QAction* toolsPanel = makeAction(QStringLiteral("view.toolsPanel"), QStringLiteral("All tools"),
                                     {QKeySequence(Qt::SHIFT | Qt::Key_F4)});
    toolsPanel->setCheckable(true);
    // Checked before the connection is made, so this first setChecked does not call setVisible on
    // the panel.
    toolsPanel->setChecked(true);
    // toggled, unlike triggered, also fires on setChecked, so the tools panel follows the check
    // mark whether the user or the code changes it.
    connect(toolsPanel, &QAction::toggled, m_allTools, &QWidget::setVisible);
    QAction* pagePanels = makeAction(QStringLiteral("view.pagePanels"), QStringLiteral("Page panels"),
                                     {QKeySequence(Qt::Key_F4)});
    pagePanels->setCheckable(true);
    pagePanels->setChecked(true);
    // Checking opens panel 0 and unchecking passes -1, which is no panel's index. As this is
    // triggered, a setChecked from code moves only the mark and does not call showPanel.
    connect(pagePanels, &QAction::triggered, this, [this](bool on) { showPanel(on ? 0 : -1); });

    // Copy and find, in the current view.
    addViewAction(QStringLiteral("edit.copy"), QStringLiteral("Copy"),
                  QKeySequence::keyBindings(QKeySequence::Copy), [this](DocumentView* view) {
                      // Asked at each trigger rather than when the action is made, because the
                      // answer depends on the document shown at that time.
                      if (securityAllows(QStringLiteral("copy"))) {
                          view->copySelection();
                      }
                  });
    addViewAction(QStringLiteral("edit.selectAll"), QStringLiteral("Select all"),
                  QKeySequence::keyBindings(QKeySequence::SelectAll),
                  [](DocumentView* view) { view->selectAll(); });
    addViewAction(QStringLiteral("edit.find"), QStringLiteral("Find…"),
                  QKeySequence::keyBindings(QKeySequence::Find),
                  [this](DocumentView*) { showFindBar(QString()); });
    // Stepping needs a search the find bar shows; otherwise it opens the bar.
    addViewAction(QStringLiteral("edit.findNext"), QStringLiteral("Find next"), {key("F3"), key("Ctrl+G")},
                  [this](DocumentView* view) {
                      // The query belongs to the view, so each view steps through its own search.
                      // With the bar hidden, the key only brings the bar back, even if the view
                      // still has a query; the next press can then step.
                      if (findBarShown() && !view->findState.query.isEmpty()) {
                          view->findNext();
                      } else {
                          showFindBar(QString());
                      }
                  });
    addViewAction(QStringLiteral("edit.findPrevious"), QStringLiteral("Find previous"),
                  {key("Shift+F3"), key("Ctrl+Shift+G")}, [this](DocumentView* view) {
                      if (findBarShown() && !view->findState.query.isEmpty()) {
                          view->findPrevious();
                      } else {
                          showFindBar(QString());
                      }
                  });

    // The find options: offered by the find bar, not commands of their own,
    // so they are neither in the window's action list nor reachable by keys.
    struct FindOption
    {
        bool checked;
        const char* text;
        const char* id;
    };
    static const FindOption findOptions[] = {
        {false, "Match case", "find.matchCase"},
        {false, "Whole words only", "find.wholeWords"},
        {true, "Highlight all matches", "find.highlightAll"},
    };
    for (const FindOption& option : findOptions) {
        auto* a = new QAction(QLatin1String(option.text), this);
        a->setObjectName(QLatin1String(option.id));
        a->setCheckable(true);
        a->setChecked(option.checked);
        // Entered by hand, because makeAction would also add the action to the window. The
        // registry entry is what lets other code reach the option by its id.
        actionRegistry.insert(QLatin1String(option.id), a);
    }
    // Connected after the loop, so the starting setChecked(true) calls no view. A later change
    // goes to the views that exist at that moment.
    if (QAction* highlightAll = action(QStringLiteral("find.highlightAll"))) {
        connect(highlightAll, &QAction::toggled, this, [this](bool on) {
            for (DocumentView* view : allViews()) {
                view->setHighlightAll(on);
            }
        });
    }
}

// Makes the commands that work on the document as a whole, together with a few, such as
// preferences and combining files, that need no view and so are made with makeAction.
void MainWindow::buildDocumentActions()
{
    const auto key = [](const char* text) { return QKeySequence(QLatin1String(text)); };

    QAction* commentBar = addViewAction(QStringLiteral("comment.toolbar"), QStringLiteral("Comment tools"),
                                        {}, [this](DocumentView*) {
                                            QToolBar* bar = featureBar("CommentBar");
                                            // Shows the bar if it does not exist yet or is hidden,
                                            // and hides it otherwise. isHidden tells whether the
                                            // bar itself was hidden; isVisible would also be false
                                            // while the window is not on screen, and the toggle
                                            // would then go the wrong way.
                                            showCommentBar(!bar || bar->isHidden());
                                        });
    commentBar->setCheckable(true);
    // Marquee, dynamic zoom, loupe, and round again.
    addViewAction(QStringLiteral("tool.cycleZoom"), QStringLiteral("Next zoom tool"), {key("Shift+Z")},
                  [this](DocumentView*) {
                      // Any tool other than marquee and dynamic leads to marquee. That closes the
                      // circle after the loupe and also gives a starting point from tools outside
                      // the three.
                      setTool(currentTool == DocumentView::marquee   ? DocumentView::dynamic
                              : currentTool == DocumentView::dynamic ? DocumentView::loupe
                                                                     : DocumentView::marquee);
                  });
    QAction* autoScroll =
        addViewAction(QStringLiteral("view.autoScroll"), QStringLiteral("Auto-scroll"), {key("Ctrl+Shift+H")},
                      [](DocumentView* view) { view->setAutoScroll(!view->isAutoScrolling()); });
    autoScroll->setCheckable(true);
    QAction* split = addViewAction(QStringLiteral("view.split"), QStringLiteral("Split"), {key("Ctrl+Alt+S")},
                                   [this](DocumentView*) {
                                       DocumentTab* tab = currentTab();
                                       // A null splitView means the tab is not split, so the same
                                       // action splits it and joins it again. currentTab() is used
                                       // unchecked because addViewAction has already found a
                                       // current view.
                                       tab->setSplit(tab->splitView == nullptr);
                                       // Comes after setSplit, so that the actions are brought up
                                       // to date with the new state of the tab.
                                       updateActions();
                                   });
    split->setCheckable(true);
    addViewAction(QStringLiteral("file.print"), QStringLiteral("Print…"),
                  QKeySequence::keyBindings(QKeySequence::Print), [this](DocumentView*) {
                      // The security question comes first, so no print step starts when the
                      // document does not permit it.
                      if (securityAllows(QStringLiteral("print"))) {
                          printDocument();
                      }
                  });
    addViewAction(QStringLiteral("file.properties"), QStringLiteral("Document properties…"), {key("Ctrl+D")},
                  [this](DocumentView*) { showProperties(); });
    addViewAction(QStringLiteral("view.attachments"), QStringLiteral("Attachments"), {},
                  [this](DocumentView*) { showPanel(2); });
    addViewAction(QStringLiteral("view.enableEditing"),
                  QStringLiteral("Enable editing (leave Protected View)"), {key("Ctrl+Alt+E")},
                  [this](DocumentView*) { currentTab()->enableEditing(); });
    QAction* preferences =
        makeAction(QStringLiteral("edit.preferences"), QStringLiteral("Preferences…"), {key("Ctrl+K")});
    connect(preferences, &QAction::triggered, this, [this] { showPreferences(QString()); });
    QAction* makeDefault = makeAction(QStringLiteral("file.makeDefault"),
                                      QStringLiteral("Make Quorvale the default PDF app…"), {});
    connect(makeDefault, &QAction::triggered, this, &MainWindow::makeDefaultApp);

    buildReadAloudActions();

    // Save and Save As share saveTab and differ only in its flag, which is true for Save As.
    addViewAction(QStringLiteral("file.save"), QStringLiteral("Save"),
                  QKeySequence::keyBindings(QKeySequence::Save),
                  [this](DocumentView*) { saveTab(currentTab(), false); });
    addViewAction(QStringLiteral("file.saveAs"), QStringLiteral("Save As…"), {key("Ctrl+Shift+S")},
                  [this](DocumentView*) { saveTab(currentTab(), true); });

    QAction* undo = makeAction(QStringLiteral("edit.undo"), QStringLiteral("Undo"),
                               QKeySequence::keyBindings(QKeySequence::Undo));
    // While text is recognised in a tab its document stays as it is. A field
    // being typed in goes in first, as its own step: an undo or redo may
    // change the page's annotations under it.
    connect(undo, &QAction::triggered, this, [this] {
        // The order of the tests matters: field edits are committed only once there is a tab and
        // no text recognition is running in it. If the commit fails, the stack is left alone. An
        // undo with nothing on the stack does nothing.
        if (DocumentTab* tab = currentTab(); tab && !ocrBusy(tab, true) &&
                                             commitFieldEditsOrSay(tab, QStringLiteral("Nothing was undone"),
                                                                   QStringLiteral("Undo"))) {
            tab->undoStack->undo();
        }
    });
    QAction* redo =
        makeAction(QStringLiteral("edit.redo"), QStringLiteral("Redo"), {key("Ctrl+Y"), key("Ctrl+Shift+Z")});
    connect(redo, &QAction::triggered, this, [this] {
        // The same tests as for undo. If the commit puts a new step on the stack, QUndoStack
        // discards the steps that had been undone, and the redo that follows finds nothing to do.
        if (DocumentTab* tab = currentTab(); tab && !ocrBusy(tab, true) &&
                                             commitFieldEditsOrSay(tab, QStringLiteral("Nothing was redone"),
                                                                   QStringLiteral("Redo"))) {
            tab->undoStack->redo();
        }
    });
    QAction* combine = makeAction(QStringLiteral("file.combine"), QStringLiteral("Combine files…"), {});
    // Set as a command without a view check, so files can be combined with no document open and
    // runAction still gets an outcome.
    setCommand(combine, [this] { return combineFiles(); });
}

// Makes the page commands. Most go through addViewCommand, so that a caller of runAction learns
// whether the pages were changed or why not.
void MainWindow::buildPageActions()
{
    const auto key = [](const char* text) { return QKeySequence(QLatin1String(text)); };
    // The pages a command acts on, and the place after them (0 for none).
    const auto selection = [this] { return selectedPages(currentTab()); };
    // With pages 2 and 4 selected the place is 5, just behind the last of them. It reads only the
    // last entry, so it relies on selectedPages giving the pages in ascending order.
    const auto after = [this] {
        const QList<int> pages = selectedPages(currentTab());
        return pages.isEmpty() ? 0 : pages.last() + 1;
    };

    QAction* organize =
        addViewAction(QStringLiteral("pages.organize"), QStringLiteral("Organize pages"), {key("Ctrl+Alt+O")},
                      [this](DocumentView*) { setOrganizeMode(!currentTab()->isOrganizing()); });
    organize->setCheckable(true);
    // The two rotations differ only in the sign of the last argument: 1 is clockwise and -1
    // counterclockwise, as with rotateView.
    addViewCommand(QStringLiteral("pages.rotateCw"), QStringLiteral("Rotate pages clockwise"),
                   {key("Ctrl+Shift+R")}, [this, selection](DocumentView*) { return rotatePages(selection(), 1); });
    addViewCommand(QStringLiteral("pages.rotateCcw"), QStringLiteral("Rotate pages counterclockwise"),
                   {key("Ctrl+Shift+L")}, [this, selection](DocumentView*) { return rotatePages(selection(), -1); });
    addViewCommand(QStringLiteral("pages.delete"), QStringLiteral("Delete pages…"), {key("Ctrl+Shift+D")},
                   [this, selection](DocumentView*) { return deletePages(selection()); });
    addViewCommand(QStringLiteral("pages.insertFile"), QStringLiteral("Insert pages from file…"),
                   {key("Ctrl+Shift+I")}, [this, after](DocumentView*) { return insertPagesFromFile(after()); });
    addViewCommand(QStringLiteral("pages.insertBlank"), QStringLiteral("Insert blank page"), {},
                   [this, after](DocumentView*) { return insertBlankPage(after()); });
    addViewCommand(QStringLiteral("pages.insertClipboard"), QStringLiteral("Insert page from clipboard"), {},
                   [this, after](DocumentView*) { return insertFromClipboard(after()); });
    addViewCommand(QStringLiteral("pages.extract"), QStringLiteral("Extract pages…"), {key("Ctrl+Shift+X")},
                   [this, selection](DocumentView*) { return extractPages(selection()); });
    addViewCommand(QStringLiteral("pages.replace"), QStringLiteral("Replace pages…"), {},
                   [this, selection](DocumentView*) { return replacePages(selection()); });
    // Takes no selection, unlike its neighbours, because it works on the whole document.
    addViewCommand(QStringLiteral("pages.split"), QStringLiteral("Split document…"), {},
                   [this](DocumentView*) { return splitDocument(); });
    // A plain action, not a command, so runAction returns the default outcome for it whatever the
    // user does with the labels.
    addViewAction(QStringLiteral("pages.labels"), QStringLiteral("Page labels…"), {},
                  [this, selection](DocumentView*) { editPageLabels(selection()); });
}

// These actions need no document, so they are made with makeAction and left out of
// documentActions.
void MainWindow::buildHelpActions()
{
    QAction* update = makeAction(QStringLiteral("help.update"), QStringLiteral("Check for updates…"), {});
    connect(update, &QAction::triggered, this, [this] { checkForUpdates(false, 0); });
    QAction* legal =
        makeAction(QStringLiteral("help.legal"), QStringLiteral("Terms of Use and Privacy Policy"), {});
    connect(legal, &QAction::triggered, this, &MainWindow::showLegal);
    QAction* nextPane =
        makeAction(QStringLiteral("view.nextPane"), QStringLiteral("Next pane"), {QKeySequence(Qt::Key_F6)});
    connect(nextPane, &QAction::triggered, this, [this] { cycleFocusPane(1); });
    QAction* previousPane = makeAction(QStringLiteral("view.previousPane"), QStringLiteral("Previous pane"),
                                       {QKeySequence(Qt::SHIFT | Qt::Key_F6)});
    connect(previousPane, &QAction::triggered, this, [this] { cycleFocusPane(-1); });
    QAction* about = makeAction(QStringLiteral("help.about"), QStringLiteral("About Quorvale"), {});
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
}

// Moves the focus to the next pane for step 1 and to the previous one for -1, in the order tools,
// current tab, side panel. The list is built afresh on each call, so a hidden pane is skipped.
void MainWindow::cycleFocusPane(int step)
{
    // Panes as they would be seen with the window shown, so that the order
    // does not depend on whether it is on screen yet.
    QList<QWidget*> panes;
    if (m_allTools->isVisibleTo(this)) {
        panes.append(m_allTools);
    }
    if (QWidget* page = m_tabs->currentWidget()) {
        panes.append(page);
    }
    if (panelStack->isVisibleTo(this) && panelStack->currentWidget()) {
        // The page inside the stack is taken, not the stack, so the focus lands on the panel that
        // is showing.
        panes.append(panelStack->currentWidget());
    }
    // Besides having nowhere to go, an empty list would make the remainder below divide by zero.
    if (panes.isEmpty()) {
        return;
    }
    // The focus widget of this window, which Qt remembers even while the window is not the active
    // one.
    const QWidget* focus = focusWidget();
    // Focus outside all the panes counts as being in the first, so a forward step then goes to the
    // second.
    qsizetype at = 0;
    for (qsizetype i = 0; i < panes.size(); ++i) {
        // A pane holds the focus if it is the focus widget or contains it. The loop does not stop
        // at a match, so if one pane lay inside another, the later in the list would win.
        if (focus && (panes.at(i) == focus || panes.at(i)->isAncestorOf(focus))) {
            at = i;
        }
    }
    const qsizetype count = panes.size();
    // step % count lies between -count and count, so adding count keeps the sum from going
    // negative. With three panes, going back from 0 gives (3 + 0 - 1) % 3 = 2, and going on from 2
    // gives (3 + 2 + 1) % 3 = 0.
    panes.at((count + at + step % count) % count)->setFocus(Qt::ShortcutFocusReason);
}

// Makes the actions that change only how a document is shown: zoom, rotation, layout and position.
// Most of their functions capture nothing and work only on the view that addViewAction hands them.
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
    // Not Ctrl+Shift+= and Ctrl+Shift+-: where Shift and = type +, those are
    // the zoom keys again, and a key two actions share does neither.
    addViewAction(QStringLiteral("view.rotateCw"), QStringLiteral("Rotate clockwise"), {key("Ctrl+Right")},
                  [](View* view) { view->rotateView(1); });
    addViewAction(QStringLiteral("view.rotateCcw"), QStringLiteral("Rotate counterclockwise"),
                  {key("Ctrl+Left")}, [](View* view) { view->rotateView(-1); });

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
        // Copied out so that the lambda, which lives as long as the action, holds the value itself
        // and not the loop's reference.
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
    // Pages count from 0 here, so the last page of a ten-page document is 9.
    addViewAction(QStringLiteral("nav.last"), QStringLiteral("Last page"), {key("Ctrl+Shift+PgDown")},
                  [](View* view) { view->jumpToPage(view->pageCount() - 1); });
    addViewAction(QStringLiteral("nav.goto"), QStringLiteral("Go to page…"), {key("Ctrl+Shift+N")},
                  [this](View*) { goToPagePrompt(); });
    addViewAction(QStringLiteral("nav.back"), QStringLiteral("Previous view"), {key("Alt+Left")},
                  [](View* view) { view->goBack(); });
    addViewAction(QStringLiteral("nav.forward"), QStringLiteral("Next view"), {key("Alt+Right")},
                  [](View* view) { view->goForward(); });
}
