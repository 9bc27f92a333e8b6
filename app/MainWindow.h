#pragma once

#include "AttachmentInfo.h"
#include "BackgroundJob.h"
#include "CommandOutcome.h"
#include "DesktopToolRun.h"
#include "CommentCommands.h"
#include "CoreTestSteps.h"
#include "ConvertCommands.h"
#include "DocInfo.h"
#include "DocumentView.h"
#include "EditingCommands.h"
#include "FormCommands.h"
#include "marks/PageMarks.h"
#include "ProtectCommands.h"
#include "PageCommands.h"
#include "SignCommands.h"

#include <QColor>
#include <QEvent>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class DocumentTab;
class FindBar;
class LoupeWindow;
class PdfEngine;
class ReadAloud;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class HandoffListener;
class PrintedNote;
class QStackedWidget;
class QTabWidget;
class QTemporaryDir;
class QTimer;
class QToolBar;

namespace Update {
class Checker;
struct Release;
} // namespace Update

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
// MainWindow_open.cpp, MainWindow_attachments.cpp, MainWindow_actions.cpp,
// MainWindow_tools.cpp (the tool table and the current tool),
// MainWindow_icons.cpp (action icons and applying preferences),
// MainWindow_globalbar.cpp, MainWindow_layout.cpp (Home page, side panels and
// status bar), MainWindow_save.cpp (file questions and saving),
// MainWindow_find.cpp (the find bar), MainWindow_modes.cpp (read mode, full
// screen, going to a page), MainWindow_dialogs.cpp (the About, properties,
// legal and preferences dialogs, the terms check, the loupe and Read Aloud),
// MainWindow_updates.cpp (update checks and their
// prompts), system/MainWindow_printed.cpp (printed documents handed over by the
// printer agent), MainWindow_gate.cpp (the permission gate and the All tools
// dispatcher) and system/MainWindow_automation.cpp (the scripted steps of screenshot runs).
// The feature areas add their members through base classes of their own:
// EditingCommands (editing/), ConvertCommands (convert/), ProtectCommands
// (protect/), PageCommands (pages/), SignCommands (signatures/),
// CommentCommands (comments/) and FormCommands (forms/).
//
// GUI thread only.
class MainWindow : public QMainWindow,
                   public CoreTestSteps,
                   public EditingCommands,
                   public ConvertCommands,
                   public ProtectCommands,
                   public PageCommands,
                   public SignCommands,
                   public CommentCommands,
                   public FormCommands
{
    Q_OBJECT

    // The area classes are slices of the window.
    friend class CoreTestSteps;
    friend class PageCommands;
    friend class ConvertCommands;
    friend class ProtectCommands;
    friend class SignCommands;
    friend class CommentCommands;
    friend class FormCommands;
    friend class EditingCommands;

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
    // The zoom box shows the current view's fit name or its zoom in percent;
    // nothing changes without a view.
    void updateZoomIndicator();
    // Text chosen or typed in the zoom box: a fit name (exact words), "Actual
    // size", or a number above 0 with or without "%". Anything else changes
    // nothing; the box shows the view's zoom again and the view gets the focus.
    void applyZoomText(const QString& text);
    // Moves the keyboard focus to the next (+1) or previous (-1) pane among
    // the All tools panel, the current tab and the side panel, those shown.
    void cycleFocusPane(int step);
    // Makes the tool current in every view of every tab, with its mark colour
    // (toolColors, else red), and checks its action.
    void setTool(DocumentView::Tool tool);

    // Creates a tab for an open document, wires it and adds it behind the
    // others; does not make it current.
    DocumentTab* addDocumentTab(const DocInfo& info, bool protectedView);
    // The tab's text and tooltip, and the window title when it is current.
    void updateTabTitle(DocumentTab* tab);
    // "edit.undo" and "edit.redo" after the current tab's undo stack.
    void updateUndoActions();
    // Closes the document tab at index (nothing for the Home tab) once
    // maybeSaveTab agreed; the document is closed in the engine after the tab
    // is gone. A tab whose text is being recognised stays: the user is asked
    // (test mode: not asked) whether to stop the recognition, and closes the
    // tab once it ended.
    void closeTab(int index);
    // True when the tab may close: nothing to save, changes discarded, or
    // saved. A modified tab asks first (Save, Discard, Cancel); in test mode it
    // is never closed (a note says what would have been asked).
    bool maybeSaveTab(DocumentTab* tab);
    // Writes the tab's document: to its own file (Save), or to a file asked
    // for (Save As, and Save of a tab that has no file yet). True only when
    // the document was written; a failure is shown and changes nothing.
    bool saveTab(DocumentTab* tab, bool saveAs);
    // A name for a PDF file to write, asked with the standard save dialog
    // starting at suggested (a folder or a file name); ".pdf" is added to a
    // name without a suffix. Empty when cancelled. Test mode asks nobody: it
    // returns (and empties) nextPath.
    QString chooseSaveFile(const QString& title, const QString& suggested);
    // Stores the tab's current page under its file in "documents/lastPages".
    void rememberLastPage(DocumentTab* tab);
    // Removes, beside the window, what killed saves left in the folders of
    // the recent files: temporary files of the checked writer that no
    // living process holds (SafeWrite::removeAbandonedTemps).
    void removeAbandonedSaves() const;
    // PdfEngine::open on a thread beside the window: the window answers while
    // the engine reads, and an open that takes a while shows a row in the
    // status bar ("openProgress") with its progress and Stop. GUI thread.
    DocInfo openBeside(const QString& path, const QByteArray& password);
    // How long an open runs before its row shows.
    int openProgressDelayMs = 400;
    // Refills the Home tab's list from "recent".
    void rebuildRecentList();
    // Puts path at the front of "recent" and refreshes the Home tab's list.
    void addRecent(const QString& path);
    // Opens a file picked from the recent list. One that is no longer there
    // is said so and taken off the list; one that is there but fails to open
    // stays.
    void openRecent(const QString& path);
    // The document tab showing the file at path (the same file however it is
    // named), other than except; null when none does.
    DocumentTab* tabOfFile(const QString& path, const DocumentTab* except = nullptr) const;
    // Why a file the user chose may not be written at path, in a sentence:
    // the checked writer's refusal (a folder, a pipe, a device, a read-only
    // file, a link that leads nowhere) or the file a tab has open, however it
    // is named; empty when it may. Every route that writes a user's file asks
    // this before it starts, and writes through the checked writer.
    QString writeTargetRefusal(const QString& path) const;
    // Asks for the password of the file at path (password echo): "%1 is
    // protected. Enter its password:" the first time, and after a wrong one
    // (again) "The password was not correct. Enter the password of %1:".
    // *ok is false when cancelled.
    QString askPassword(const QString& path, bool again, bool* ok);
    // Existing files to read. Test mode asks nobody: it returns (and empties)
    // nextPaths, whatever multiple says.
    QStringList chooseOpenFiles(const QString& title, bool multiple);

    // The current document's attached files, as listed into the window's
    // attachment list and the rail's "Attachments" entry. A document not
    // listed yet shows none until listAttachments has read them.
    void refreshAttachments();
    // Lists tab's attached files beside the window (a damaged file of
    // gigabytes takes qpdf a scan end to end), unless a listing runs for it
    // already; the list goes into the tab and, while the tab is current, the
    // window. A listing that a change of the document overtook is done
    // again; closing the tab stops it.
    void listAttachments(DocumentTab* tab);
    // Waits, the window answering, until the current tab's attached files
    // are listed (or a limit passes): a scripted step that goes on with
    // them. Waiting there, not where the listing starts, keeps what a change
    // left for after its runner from running inside the change's own call.
    void waitForAttachments();
    // Opens attachment index of the current document with the desktop's
    // default application, after the checks and the question; an index
    // outside the list does nothing.
    void openAttachment(int index);
    // Reads an attached file beside the window: its bytes, and whether it was
    // too large to read; it ends early, with nothing, once stop is set.
    using AttachmentFetch = std::function<QByteArray(bool* tooLarge, const std::atomic<bool>& stop)>;
    // The body of openAttachment; fetch returns the attached file's bytes
    // (and whether it was too large to read). fetch runs beside the window,
    // with progress and Stop in the status bar, and the file opens once it
    // answered; one attachment is read at a time, and a test run waits for it.
    void openAttachedFile(const AttachmentInfo& info, AttachmentFetch fetch);
    // Whether an attachment is being read for opening or saving.
    bool attachmentReadRuns() const { return m_attachmentRead != nullptr; }
    // Runs work for tab beside the window, with a row (text, rowName) and
    // Stop in the status bar, and keeps the job in *slot while it runs (the
    // caller refuses a second one meanwhile, and deletes it with the window
    // before the engine). done follows on the GUI thread with the ended job
    // unless tab was closed meanwhile (closing it stops the job); work on no
    // document (tab null) always gets its done. A test run waits for it.
    void runTabJob(BackgroundJob** slot, DocumentTab* tab, const QString& text, const QString& rowName,
                   BackgroundJob::Work work, std::function<void(const BackgroundJob&)> done);
    // The same without the test run's wait, and without a row unless text is
    // given: a listing for a panel beside the window, whose done shows it.
    void startTabJob(BackgroundJob** slot, DocumentTab* tab, BackgroundJob::Work work,
                     std::function<void(const BackgroundJob&)> done, const QString& text = {},
                     const QString& rowName = {});
    // The same for a slot that lives on the tab itself (&DocumentTab::member),
    // one job per tab: once the tab is closed, nothing looks for it.
    void startTabJob(BackgroundJob* DocumentTab::*slot, DocumentTab* tab, BackgroundJob::Work work,
                     std::function<void(const BackgroundJob&)> done);
    // Saves attachment index of the current document to a file the user
    // chooses (in test mode: nextPath when queued, else a file in the private
    // temp folder).
    void saveAttachment(int index);
    // The body of saveAttachment: the file is asked for first, then fetch
    // runs beside the window as for openAttachedFile and the bytes are
    // written there too; a stop before the write writes nothing.
    void saveAttachedFile(const AttachmentInfo& info, AttachmentFetch fetch);

    // Lists the program for PDF files and, on the user's OK, makes it the
    // desktop's default; the desktop's tools run beside the window, one
    // request at a time (another meanwhile is refused with a note), and
    // defaultAppRequestEnded follows. In test mode only a note.
    void makeDefaultApp();
    // Whether a desktop tool of makeDefaultApp is running.
    bool defaultAppRuns() const { return m_defaultAppRun != nullptr; }
    // Shows the Home tab's offer to become the default PDF program exactly
    // while the desktop names another one.
    void updateDefaultAppOffer();

    // A transient note in the current view, or in the status bar without one
    // or while the tab shows its page organiser; in test mode also
    // "NOTE<<text>>" on standard output.
    void showNote(const QString& text, int msecs);
    // What every note does besides being shown: in test mode the NOTE line,
    // and while a step runs it is the step's last note. showNote calls it,
    // and a page view's own note (a refused field entry) comes through it.
    void viewShowedNote(const QString& text);
    // Shows side panel index (0 to 5), or hides the panel stack for -1.
    void showPanel(int index);
    // Makes the current settings take effect in the running window: theme,
    // icons, page names and the Home tab's default-app offer.
    void applyPreferences();
    // The table's icons for the registered actions, the rail and the menu
    // button, drawn in the current theme.
    void refreshActionIcons();
    // {action id, icon name} for every command that shows an icon; built once.
    static const QList<std::pair<QString, QString>>& actionIconTable();

    // Creates a window-wide action under its id and registers it; connects
    // nothing. The action is a child of the window, its object name is the id,
    // and it is in the window's own action list, so its shortcuts work while no
    // menu or bar shows it. A second action under a taken id replaces the first
    // in the registry only.
    QAction* makeAction(const QString& id, const QString& text, const QList<QKeySequence>& keys);
    // The action registered under id (exact, case-sensitive), or null.
    QAction* action(const QString& id) const;
    // Document actions of the feature areas: enabled only while a page view
    // is current; triggering runs run.
    QAction* addToolAction(const QString& id, const QString& text, std::function<void()> run);
    QAction* addObjectAction(const char* id, const QString& text, std::function<void()> run);
    // One document action of a feature area, for addToolActions.
    struct ToolActionRow
    {
        const char* id;
        QString text;
        QString toolTip; // empty: none
        std::function<void()> run;
        bool checkable = false;
    };
    // The rows' actions, each made through addToolAction.
    void addToolActions(const QList<ToolActionRow>& rows);
    // A document action whose handler gets the active view of the current
    // tab, and does nothing when there is none.
    QAction* addViewAction(const QString& id, const QString& text, const QList<QKeySequence>& keys,
                           std::function<void(DocumentView*)> run);
    // A command that says what it came to (CommandOutcome).
    using Command = std::function<CommandOutcome()>;
    // Triggering the action runs command, whose outcome a menu or a button
    // doesn't need; runAction hands it to whoever asks.
    void setCommand(QAction* action, Command command);
    // Runs what the action runs and returns its outcome: its command, or for
    // an action without one (a view setting, a panel) a trigger, done. A
    // disabled action runs nothing and is refused with unavailableText.
    CommandOutcome runAction(QAction* action);
    // addToolAction and addViewAction for commands with an outcome; without a
    // view the view command is refused: "No document is open."
    QAction* addToolCommand(const QString& id, const QString& text, Command run);
    QAction* addViewCommand(const QString& id, const QString& text, const QList<QKeySequence>& keys,
                            std::function<CommandOutcome(DocumentView*)> run);

    // What became of one scripted step: nothing took it (no area handler, own
    // step or action id), it was done, or it was taken and failed, with the
    // one sentence that says why.
    struct StepResult
    {
        enum Outcome
        {
            unknown,
            done,
            failed,
        };
        Outcome outcome = unknown;
        QString sentence; // failed only
    };
    // One scripted step of a screenshot run. The sentence of a failed step is
    // the one its handler gave (failStep), else the last note or warning the
    // step showed, else a plain "It didn't work." A disabled action named as
    // a step fails with unavailableText and is not triggered.
    StepResult runStep(const QString& step);
    // runStep, true only when the step was done.
    bool runTestStep(const QString& step);
    // For a handler that took a step and cannot do it: keeps sentence as the
    // reason of the step under way (the first one given stands; nothing
    // outside a step) and returns false, so that a handler can end with
    // return failStep(...).
    bool failStep(const QString& sentence);
    // For a step that ran a command: true when it was done, else failStep
    // with its sentence (none: the note it showed).
    bool stepOutcome(const CommandOutcome& outcome);
    // For an outcome the step under way can't see in what it called: a
    // command that a key or a mouse event runs through a view's signal, or a
    // change the gate refused (refusesEdit). One that wasn't done fails the
    // step (the first such outcome of a step stands); outside a step it is
    // dropped, as a menu drops it.
    void reportOutcome(const CommandOutcome& outcome);
    // What the program entry writes on standard error for a step that was not
    // done, in the local 8-bit encoding: "unknown step: <step>", or "step
    // failed: <step>: <sentence>".
    static QByteArray stepErrorLine(const QString& step, const StepResult& result);
    // Why a disabled action does nothing now: the sentence its command gives
    // in that state, kept on the action by whoever disabled it, else
    // "“<text>” isn't available now." An empty sentence takes the stored one
    // away.
    static QString unavailableText(const QAction* action);
    static void setUnavailableText(QAction* action, const QString& sentence);
    // An area's step handler under the area's name: run sets *handled to
    // false for a step that is not its own, and then the dispatcher
    // disregards its result. A plain function calling the window's member,
    // for the reason given at the feature bars' table (MainWindow_bars.cpp).
    struct AreaTestHandler
    {
        const char* area;
        bool (*run)(MainWindow& window, const QString& step, bool* handled);
    };
    // The area handlers in the order the dispatcher asks them, before its own
    // steps: edit, object, export, Office export, create, OCR, sign, protect,
    // measure, form, prepare, comment.
    static const QList<AreaTestHandler>& areaTestHandlers();
    // Test mode: writes one machine-readable line (UTF-8, a line feed added)
    // to standard output and flushes it, so that it interleaves correctly with
    // the lines of other components.
    static void printTestLine(const QByteArray& line);
    // "1, x,,3" -> 1, 0, 0, 3: parts split at commas, trimmed, read as decimal
    // integers; a part that is no number counts as 0.
    static QList<int> parseIntList(const QString& text);
    // Delivers a mouse event of button (left unless given) at a viewport
    // position of the current view, at once; false without a current view.
    bool sendMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton);
    // Shows the window, lets it paint, saves a picture of it to path, then
    // closes and deletes it; whether saving succeeded.
    bool grabAndClose(QWidget* window, const QString& path);

    // Answers queued by automation steps, taken (and cleared) by the next
    // question of test mode: file to save, files to open, text to enter.
    QString nextPath;
    QStringList nextPaths;
    QString nextText;

    // New documents made in this window that were never saved, each kind
    // counting its own for its titles: documents created from other files
    // ("Created %1") and documents combined from files ("Combined %1").
    // Printed documents take their job's title and count in neither.
    int newDocumentCount = 0;
    int untitledCount = 0;

    // Action id -> action; the window owns the actions.
    QHash<QString, QAction*> actionRegistry;
    // The commands of the actions that have one (setCommand).
    QHash<const QAction*, Command> actionCommands;
    // Actions that need a page view, in registration order.
    QList<QAction*> documentActions;
    // The global bar's search field.
    QLineEdit* searchField = nullptr;
    QStackedWidget* panelStack = nullptr;
    QList<QAction*> railActions;
    QListWidget* recentList = nullptr;
    QLineEdit* pageField = nullptr;
    QLabel* pageCountLabel = nullptr;
    QComboBox* zoomCombo = nullptr;
    // The Home tab's offer to become the default PDF program.
    QWidget* defaultAppOffer = nullptr;
    // Tool action ids by DocumentView::Tool value (the tool table's rows).
    QStringList toolIds;
    // The window's current tool, applied to every view (a DocumentView::Tool).
    int currentTool = DocumentView::select;

    // Find (MainWindow_find.cpp).

    // Searches the active view for query with the window's match-case and
    // whole-words options; nothing without a view.
    void startFind(const QString& query);
    // Shows and focuses the find bar over the active view. A non-empty query
    // goes into the bar; with none, a bar that was hidden takes the view's
    // selected text when it is a short one-line text (1 to 80 characters).
    // The search starts at once when the bar got a text that way; a bar that
    // was already shown keeps its search. Nothing without a view.
    void showFindBar(const QString& query);
    // Whether the find bar is shown in the window.
    bool findBarShown() const;
    // Puts the find bar at the top right of the tab widget, below the tab bar.
    void placeFindBar();

    // Feature bars (MainWindow_bars.cpp): the tool bars of the comment, fill
    // & sign, prepare, sign, edit, protect, redact and measure areas. One is
    // shown at a time, and it belongs to the current tab: a tab left keeps
    // its bar and tool, which come back with it.

    // Hides every feature bar shown but the one named keep (none when null),
    // each through its own show function, and leaves the current tab's
    // organiser. Every show function calls it before it shows its bar.
    void closeOtherFeatureBars(const char* keep);
    // The object name of the feature bar shown, or null.
    const char* shownFeatureBar() const;
    // True while the bar of a tab that comes back is shown again: the show
    // functions then leave out what only a user's choice should do (opening
    // a panel, detecting fields).
    bool isRestoringFeatureBar() const { return m_restoringBar; }
    // The All tools list highlights the tool whose bar, or organiser, is open
    // on the current tab, and nothing when none is.
    void showActiveToolInPanel();

    // Read mode, full screen and going to a page (MainWindow_modes.cpp).

    // Read mode hides the global bar, the tab bar, the All tools panel and
    // the side area; full screen hides them too, and the status bar, and fits
    // the page. The two are independent: the bars follow either, the status
    // bar full screen alone. "view.leaveMode" is enabled while one is on.
    void setReadMode(bool on);
    void setFullScreen(bool on);
    bool isReadMode() const { return m_readMode; }
    bool isFullScreenMode() const { return m_fullScreen; }
    // Asks for a page label or number and goes there; in test mode the answer
    // is nextText (empty: the current page), and a page that does not exist
    // is said in a note instead of a box.
    void goToPagePrompt();

    // Update checks (MainWindow_updates.cpp).

    // One check of the feed: quiet for those the user did not ask for (at
    // start, daily, and their retries); attempt counts the retries of a
    // failed quiet check. The check's receiver carries its connections to the
    // checker, so that it hears exactly one answer.
    struct UpdateCheck
    {
        bool quiet = false;
        int attempt = 0;
        QObject* receiver = nullptr;
    };
    void checkForUpdates(bool quiet, int attempt);
    // The start-up check (after 5 s, at once in test mode, skipped when the
    // last check is less than an hour old) and the daily one. Test runs check
    // only after startupCheckInTest was set.
    void startUpdateChecks();
    // The answers of the checker for one check or one download. Nothing that
    // was downloaded is ever started: a normal run says how to install it.
    void onUpdateFailed(const UpdateCheck& check, const QString& message);
    void onUpdateChecked(const UpdateCheck& check, bool newer, const Update::Release& release);
    void onUpdateDownloaded(QObject* receiver, const QString& setupPath);
    void onUpdateDownloadFailed(QObject* receiver, const QString& message);
    // The wait before retrying a quiet check whose attempt failed: 1, 5 and
    // 30 minutes for attempts 0 to 2, else 0 (no retry).
    static int updateRetryDelay(int attempt);
    // Lets the start-up check run in a test run; set by an automation step.
    bool startupCheckInTest = false;

    // The permission gate and the All tools dispatcher (MainWindow_gate.cpp).

    // Whether the current tab's document permits an operation of the category
    // ("organize", "comment", "print", "copy", "edit", ...; GateCategory); a
    // refusal is said in a note. The Home tab, and a category that no
    // permission governs, always pass. Every command that changes a document
    // asks, through its edit runner at the latest.
    bool securityAllows(const QString& category);
    // The same for the tab's document (a null tab passes). A change the
    // document's certification doesn't allow is asked about after the
    // permissions passed (certificationAllows).
    bool securityAllows(DocumentTab* tab, const QString& category);
    // Whether a change of the category may go on in the tab's certified
    // document: true when the certification allows it, the document isn't
    // certified, the category changes nothing, or the user agreed before in
    // this tab; otherwise asks (Yes/No, No the default) and remembers a Yes
    // for the tab. A null tab passes.
    bool certificationAllows(DocumentTab* tab, const QString& category);
    // Whether the pages of the tab's signed document, or their content, may
    // be changed, which its signatures don't survive (asked by the page
    // commands, text editing and the runners' refusals of the categories
    // GateCategory::changesPageContent names): true for a document without a made
    // signature, a certified one (certificationAllows asks about it), or
    // when the user agreed before in this tab; otherwise asks (Yes/No, No the
    // default) and remembers a Yes for the tab. Comments and form filling,
    // which signatures allow, never come here. A null tab passes.
    bool signaturesAllowPageChange(DocumentTab* tab);
    // True without a tab, or when the document's effective permissions share
    // a bit with bits; otherwise the refusal note naming wording, and false.
    bool showSecurityRefusal(DocumentTab* tab, unsigned bits, const QString& wording);
    // Opens the All tools catalogue's tool, once the gate agreed. Tools that
    // act on a document do nothing on the Home tab; an unknown id nothing.
    // The list then highlights the tool whose bar is open.
    void openTool(const QString& toolId);

    // Dialogs, the loupe and Read Aloud (MainWindow_dialogs.cpp).

    // Runs the preferences dialog, at the first category whose name starts
    // with category when it is not empty; applying it applies the settings.
    void showPreferences(const QString& category);
    // The start-up terms check of normal runs: unless terms version 6 was
    // accepted before, the terms are shown in accept mode; agreeing stores
    // the version, declining queues the end of the program. Nothing in test
    // mode.
    void checkTermsAccepted();
    // Shows the loupe window (made on first use) over the window's top right
    // and ties it to the page point of view; the view outlines what it shows.
    void showLoupe(DocumentView* view, int page, QPointF center);
    // The loupe window; null until the loupe tool was first used.
    LoupeWindow* loupe() const { return m_loupe; }
    ReadAloud* readAloud() const { return m_readAloud; }

    // Printed documents (system/MainWindow_printed.cpp).

    // Listens for the documents that the user's printer agent hands over, on
    // the hand-off socket in the user's runtime folder (only this user may
    // connect). A socket left by a program that ended is replaced; one that a
    // running program of the user listens on is not, and then this window
    // receives nothing. Says nothing either way.
    void startHandoffServer();
    // What one hand-off connection brought: "path\ntitle\n" (CR LF too). When
    // path names an existing regular file, the status bar's printed note
    // offers to open it; the window is never raised or focused for it.
    void readPrintedHandoff(const QByteArray& bytes);
    // Opens the PDF at path as a new unsaved tab named title ("Printed
    // document" when empty), counted among the new documents; the file itself
    // is not the tab's file. False when it could not be opened (a note in test
    // mode, else a warning box).
    bool openPrinted(const QString& path, const QString& title);
    // How long one hand-off connection may last, and how many bytes it may
    // bring, before it is dropped unread.
    int handoffLimitMs = 10000;
    static constexpr qsizetype handoffLimitBytes = 65536;

public slots:
    // Shows the file in a tab: the tab that already shows it, or a new one.
    // False when it could not be opened (said in a warning box, or on standard
    // error in test mode).
    bool openFile(QString path);
    void openDialog();

signals:
    // A request of makeDefaultApp ended, whatever its outcome: what the
    // desktop does may have changed.
    void defaultAppRequestEnded();

protected:
    // Keeps the find bar in place while the tab widget is resized.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Holds a single-key tool shortcut back while it would be typing
    // (toolKeyHeldBack); the key then goes to the focus as a key press.
    bool event(QEvent* event) override;
    // A letter typed on the page with Edit text (and no editor open) says
    // where typing goes: into the text clicked.
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab go through every control of the window in reading
    // order, the tool bars and the side-panel rail included (TabStops).
    bool focusNextPrevChild(bool next) override;

private:
    // Stops and deletes every job the window owns (at shutdown, before the
    // engine goes).
    void endBackgroundJobs();
    // Whether key is a single-key tool shortcut ("D" for the Rectangle) that
    // must not act now: a text field or an in-page editor has the focus, or
    // the current tool is one for typing (Edit text, Fill & Sign's Add text).
    bool toolKeyHeldBack(const QKeyEvent& key) const;

    // A warning box whose text is shown as it is: the names of files and of
    // attached files in it are outside input, and a message box would take
    // one that looks like markup for rich text, links that open included.
    void showWarning(const QString& title, const QString& text);

    // Whether saveTab may write the tab's document to target: never onto a
    // file another tab shows, and onto the tab's own file only when it is as
    // the tab last read or wrote it, or the user agreed to replace it (test
    // mode refuses). Refusals are said in a note or a box.
    bool mayWriteTabFile(DocumentTab* tab, const QString& target, bool saveAs);

    QWidget* buildHomePage();
    QWidget* buildSidePanels();
    void buildStatusBar();
    void buildActions();
    // Zoom, rotation, layout, cover page and page navigation of the current view.
    void buildViewActions();
    // Window modes, panels, copy and find, and the find options.
    void buildModeAndFindActions();
    // One checkable action per pointer tool, in tool order, in one group.
    void buildToolActions();
    // Bars, document, Read Aloud, saving and undo.
    void buildDocumentActions();
    // The page commands on the selected pages of the current tab.
    void buildPageActions();
    // Help and moving between panes.
    void buildHelpActions();
    // After a tool was chosen from its action: the bar its tools belong to,
    // when that bar exists and is hidden.
    void showBarOfTool(int tool);
    // The bar with that object name, or null while its area has not made it.
    QToolBar* featureBar(const char* objectName) const;
    // After the feature bars are made: every change of their visibility
    // updates the All tools list.
    void watchFeatureBars();
    // On a change of the current tab: the tab left keeps the bar shown and
    // the tool, which are put away; the bar and tool the new tab had come
    // back. Called by syncToCurrentTab.
    void syncFeatureBars();
    // A feature area's tool bar, not yet added to the window: not movable,
    // 20-pixel icons with their texts, the title in bold, the registered
    // actions of items ("-" a separator), then at the right end a Close
    // action (object name objectName + "Close") that runs close.
    QToolBar* makeFeatureBar(const QString& title, const char* objectName, std::initializer_list<const char*> items,
                             std::function<void()> close);
    // Showing the Bookmarks (to 300 pixels), Comments or Signatures panel
    // (360) widens the side area by taking width from the tab widget, as long
    // as that keeps more than 400 pixels.
    void widenSideArea(int panel);
    // Makes the find bar and wires it and the global search field.
    void buildFindBar();
    // The find bar closed: hidden, the search of the active view cleared and
    // the keyboard focus back in the view.
    void closeFindBar();
    // Shows and hides the bars and panels for the read-mode and full-screen
    // flags as they are now.
    void applyWindowModes();
    // An information box whose text is shown as it is.
    void showInformation(const QString& title, const QString& text);
    // Ends the connections of the checker to the receiver of one check or one
    // download, and deletes it later.
    void endUpdateReceiver(QObject* receiver);
    // A quiet check started by a timer (at start, daily, a retry): none while
    // a check or a download runs, whose answers are theirs alone.
    void timedUpdateCheck(int attempt);
    void buildGlobalBar();
    // The area handlers, the dispatcher's own steps, then the action ids;
    // *handled false when none of them took the step.
    bool automationDispatch(const QString& step, bool* handled);

    // The dialogs of the Help menu and of the document properties, run modally.
    void showAbout();
    void showLegal();
    void showProperties();
    // Read Aloud's commands and its messages as notes.
    void buildReadAloudActions();

    PdfEngine* m_engine = nullptr;
    ReadAloud* m_readAloud = nullptr;
    // Made on first use, deleted before the tabs; follows m_loupeView, which
    // reads as null once that view is gone.
    LoupeWindow* m_loupe = nullptr;
    QPointer<DocumentView> m_loupeView;
    Update::Checker* m_updateChecker = nullptr;
    // Created by the first start-up check that runs.
    QTimer* m_dailyUpdateTimer = nullptr;
    FindBar* m_findBar = nullptr;
    bool m_readMode = false;
    bool m_fullScreen = false;
    // The window state to go back to after full screen.
    bool m_wasMaximized = false;
    // The view shown when full screen began, with its fit and zoom, which
    // leaving full screen gives back.
    QPointer<DocumentView> m_fullScreenView;
    DocumentView::Fit m_fullScreenFit = DocumentView::automatic;
    double m_fullScreenZoom = 1.0;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_allTools = nullptr;
    QWidget* m_sideArea = nullptr;
    // The document the side panels show (0: none, the Home tab's state);
    // panelsForgotten makes the next syncToCurrentTab fill them again,
    // whatever tab is then current.
    static constexpr int panelsForgotten = -1;
    int m_panelDocument = 0;
    // The tab the feature bar shown belongs to: the current tab, as of the
    // last syncFeatureBars. Null once that tab is gone.
    QPointer<DocumentTab> m_barsTab;
    bool m_restoringBar = false;
    QWidget* m_statusControls = nullptr;
    QToolBar* m_globalBar = nullptr;
    // The current document's attachments as last listed, in the engine's order.
    QList<AttachmentInfo> m_attachments;
    // Copies of opened attachments; made on the first one, removed with the
    // window. Owned here, not by a parent.
    QTemporaryDir* m_attachmentFolder = nullptr;
    // Attachments a test run saved under their default names in the temp
    // folder; removed with the window.
    QStringList m_testAttachmentCopies;
    // The desktop tools of makeDefaultApp under way; null when none run.
    QPointer<DesktopToolRun> m_defaultAppRun;
    // Runs one step of makeDefaultApp; then follows its success, a warning
    // its failure.
    void runDefaultAppStep(DesktopToolRun* run, std::function<void()> then);
    // The question after the program was listed, and the step it agrees to.
    void defaultAppListed();
    // The attached file being read for opening or saving; null when none is.
    BackgroundJob* m_attachmentRead = nullptr;
    // What reading an attached file answered, and writing it when saving.
    struct AttachmentOutcome
    {
        QByteArray bytes; // when read for opening
        qint64 size = 0;  // when read for saving
        bool tooLarge = false;
        bool written = false; // a write was made; refused says why it failed
        QString refused;
    };
    // Why an attachment isn't opened: a warning box, or a note in test runs.
    void refuseAttachment(const QString& title, const QString& text);
    // The rest of openAttachedFile once the bytes are read.
    void attachedFileRead(const AttachmentInfo& info, const QByteArray& bytes, bool tooLarge);
    // The rest of saveAttachedFile once the job ended.
    void attachedFileSaved(const QString& name, const QString& target, const AttachmentOutcome& outcome,
                           bool stopped);
    // Listens for printed documents; null when not listening.
    HandoffListener* m_handoffServer = nullptr;
    // Offers the printed documents that came; made by the first one.
    PrintedNote* m_printedNote = nullptr;
    // The scripted step under way (runStep): how deep steps are nested, the
    // reason its handler gave, and the last note or warning it showed.
    int m_stepDepth = 0;
    QString m_stepFailure;
    // The first outcome not done reported during the step under way
    // (reportOutcome).
    std::optional<CommandOutcome> m_reportedOutcome;
    QString m_stepNote;
};
