#pragma once

#include "DocInfo.h"

#include <QEvent>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class DocumentTab;
class DocumentView;
class PdfEngine;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QStackedWidget;
class QTabWidget;

// The program's one top-level window.
//
// It owns the application's PdfEngine, created before any other object of the
// window and deleted last, after the tabs and the central widget, so that every
// view and tab can still talk to the engine while it goes. Tab 0 of the tab
// widget is the Home tab; every other tab is a DocumentTab. Commands are
// QActions registered under string ids ("file.open", "edit.undo") and found by
// id.
//
// The implementation is split by unit: MainWindow.cpp (construction, shutdown
// and keeping the window in step with the current tab), MainWindow_tabs.cpp,
// MainWindow_open.cpp, MainWindow_actions.cpp, MainWindow_layout.cpp,
// MainWindow_save.cpp (file questions and saving) and
// system/MainWindow_automation.cpp (the scripted steps of screenshot runs).
//
// GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The current tab as a document tab; null on the Home tab.
    DocumentTab* currentTab() const;
    // The active view of the current tab; null on the Home tab.
    DocumentView* currentView() const;
    // Every view of every document tab, in tab order.
    QList<DocumentView*> allViews() const;

    // Makes the panels, indicators, actions and title follow the current tab.
    void syncToCurrentTab();
    // Wires a new view of a tab to the window.
    void connectView(DocumentView* view);
    // Enables the document actions exactly while a view is current.
    void updateActions();
    void updatePageIndicator();

    // Creates a tab for an open document, wires it and adds it behind the
    // others; does not make it current.
    DocumentTab* addDocumentTab(const DocInfo& info, bool protectedView);
    // The tab's text and tooltip, and the window title when it is current.
    void updateTabTitle(DocumentTab* tab);
    // "edit.undo" and "edit.redo" after the current tab's undo stack.
    void updateUndoActions();
    // Closes the document tab at index (nothing for the Home tab) once
    // maybeSaveTab agreed; the document is closed in the engine after the tab
    // is gone.
    void closeTab(int index);
    // True when the tab may close: nothing to save, changes discarded, or
    // saved. A modified tab asks first (Save, Discard, Cancel); in test mode it
    // is never closed (a note says what would have been asked).
    bool maybeSaveTab(DocumentTab* tab);
    // Writes the tab's document: to its own file (Save), or to a file asked
    // for (Save As, and Save of a tab that has no file yet). True only when
    // the document was written; a failure is shown and changes nothing.
    bool saveTab(DocumentTab* tab, bool saveAs);
    // The file questions of every area. Open: the chosen existing files, empty
    // when cancelled. Save: the chosen name, ".pdf" added when it has no
    // suffix; empty when cancelled. Both start in the folder last saved to and
    // never change it. In test mode no dialog shows: they hand over nextPaths
    // or nextPath (whatever multiple says) and clear it.
    QStringList chooseOpenFiles(const QString& title, bool multiple);
    QString chooseSaveFile(const QString& title, const QString& suggested);
    // Stores the tab's current page under its file in "documents/lastPages".
    void rememberLastPage(DocumentTab* tab);
    void rebuildRecentList();

    // A transient note in the current view, or in the status bar without one;
    // in test mode also "NOTE<<text>>" on standard output.
    void showNote(const QString& text, int msecs);
    // Shows side panel index (0 to 5), or hides the panel stack for -1.
    void showPanel(int index);
    // Makes the current settings take effect in the running window.
    void applyPreferences();

    // Creates a window-wide action under its id and registers it; connects nothing.
    QAction* makeAction(const QString& id, const QString& text, const QList<QKeySequence>& keys);
    // The action registered under id, or null.
    QAction* action(const QString& id) const;

    // One scripted step of a screenshot run; false when no handler knows the
    // step or the step failed.
    bool runTestStep(const QString& step);
    // "1, x,,3" -> 1, 0, 0, 3: parts split at commas, trimmed, read as decimal
    // integers; a part that is no number counts as 0.
    static QList<int> parseIntList(const QString& text);
    // Delivers a mouse event at a viewport position of the current view, at
    // once; false without a current view.
    bool sendMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons);
    // Shows the window, lets it paint, saves a picture of it to path, then
    // closes and deletes it; whether saving succeeded.
    bool grabAndClose(QWidget* window, const QString& path);

    // Answers queued by automation steps, taken (and cleared) by the next
    // question of test mode: file to save, files to open, text to enter.
    QString nextPath;
    QStringList nextPaths;
    QString nextText;

    QHash<QString, QAction*> actionRegistry;
    // Actions that need a page view, in registration order.
    QList<QAction*> documentActions;
    QStackedWidget* panelStack = nullptr;
    QList<QAction*> railActions;
    QListWidget* recentList = nullptr;
    QLineEdit* pageField = nullptr;
    QLabel* pageCountLabel = nullptr;

public slots:
    // Shows the file in a tab: the tab that already shows it, or a new one.
    // False when it could not be opened (said in a warning box, or on standard
    // error in test mode).
    bool openFile(QString path);
    void openDialog();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildHomePage();
    QWidget* buildSidePanels();
    void buildStatusBar();
    void buildActions();
    // The dispatcher's own steps; *handled false for a step that is none of them.
    bool runCoreTestStep(const QString& step, bool* handled);

    PdfEngine* m_engine = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_allTools = nullptr;
    QWidget* m_sideArea = nullptr;
    QSplitter* m_central = nullptr;
    int m_panelDocument = 0;
    QWidget* m_statusControls = nullptr;
};
