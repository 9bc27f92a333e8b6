#pragma once

#include "CommandOutcome.h"
#include "EditResult.h"
#include "labels/PageLabels.h"
#include "program/JobWatch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class AttachmentsPanel;
class BackgroundJob;
class BookmarkPanel;
class DocumentTab;
class LayersPanel;
class MainWindow;
class PdfEngine;
class ThumbnailPanel;

// The main window's page commands: inserting, deleting, rotating, moving,
// replacing and labelling the pages of the current document, each one
// undoable, and making new files from pages (combine, extract, split).
//
// Every change to the pages of an open document goes through one runner,
// pageEdit, which refuses tabs that can't be edited, runs the command's do
// step behind a wait cursor, reports the outcome and pushes an EditCommand
// whose undo and redo run the command's other two steps. The steps are
// closures over blocking engine calls; they capture the engine and the
// document id (never the tab), touch no widget and show nothing.
//
// Pages that a deletion takes out are kept by the engine under a token; a
// command keeps its tokens in cells its closures share, each deletion storing
// a fresh token there and each restore handing the current one back. When the
// command goes, the pages still held under its tokens are let go.
//
// Implemented in PageCommands_runner.cpp (the runner and the commands on the
// open document), PageCommands_organizer.cpp (the organiser's requests and the
// switch between page view and organiser), PageCommands_files.cpp (combine,
// extract, split), PageCommands_labels.cpp (labels and their scripted
// steps), PageCommands_print.cpp (printing) and PageCommands_panels.cpp (the
// thumbnail, bookmark, attachments and layers side panels, and the layer
// commands). GUI thread only.
class PageCommands
{
public:
    using EditFn = std::function<EditResult()>;

    // Runs a page command on tab: refuses it while text is recognised in the
    // tab, in Protected View or when the permission gate refuses category
    // (GateCategory; a note says why, nothing changes),
    // runs doFn, shows the outcome and on success pushes the command, shows
    // label as a note and is done. Refused without a tab or when the gate
    // refuses, failed when doFn failed (nothing pushed). release, when given,
    // gives back what the closures hold in the engine once they can no longer
    // run: at once when nothing was pushed, else when the command goes.
    CommandOutcome pageEdit(DocumentTab* tab, const QString& category, const QString& label, EditFn doFn, EditFn undoFn,
                  EditFn redoFn, std::function<void()> release = {});
    // The runner's refusals, made before a page command asks anything:
    // refusesEdit, then the question before a signed document's pages change
    // (MainWindow::signaturesAllowPageChange): true when the command must
    // not go on.
    bool refusesPageEdit(DocumentTab* tab, const QString& category);

    // Spreads a page edit's result: a failure is shown as "<label> didn't work:
    // <sentence>"; a result that carries its document then refreshes the tab,
    // its views and, for the current tab, the panels and actions, and the tab
    // title follows the undo stack.
    void applyPageResult(DocumentTab* tab, const EditResult& result, const QString& label);
    // The pages the page commands act on, 0-based and ascending: the
    // organiser's selection while the tab is organising and it has one, else
    // the current page of the tab's page view; empty without a tab.
    QList<int> selectedPages(DocumentTab* tab);

    // Switches the current tab to its page organiser (on), closing the
    // feature bars, or back to its page view, which then gets the keyboard
    // focus; nothing on the Home tab.
    void setOrganizeMode(bool on);
    // Wires the tab's organiser to the page commands, which act on the
    // current tab (the one whose organiser is on screen). Once per tab.
    void connectOrganizer(DocumentTab* tab);

    // The commands on the current tab's document; without a document tab they
    // do nothing and are refused. at is where the first new page goes
    // (clamped to the document), pages are 0-based and ascending.
    CommandOutcome insertBlankPage(int at);
    CommandOutcome insertFromClipboard(int at);
    CommandOutcome insertPagesFromFile(int at);
    CommandOutcome deletePages(QList<int> pages);
    // quarterTurns: 1 clockwise, -1 counterclockwise.
    CommandOutcome rotatePages(QList<int> pages, int quarterTurns);
    // order[i] is the old index of the page that ends up at i; selectAfter
    // are the moved pages at their new places.
    CommandOutcome reorderPages(QList<int> order, QList<int> selectAfter);
    CommandOutcome replacePages(QList<int> pages);
    // The password of another PDF file as UTF-8, asked from the user; empty
    // when cancelled, and always empty in test mode. again: the password
    // tried before was wrong, which the question says.
    QByteArray askFilePassword(const QString& path, bool again = false);

    // Joins whole files into a new unsaved document in a new tab.
    CommandOutcome combineFiles();
    // Writes the pages to one new file, or one file each, and deletes them
    // afterwards when asked.
    CommandOutcome extractPages(QList<int> pages);
    // Writes the whole document to several files, by page count or by
    // top-level bookmark.
    CommandOutcome splitDocument();

    // The "Page labels" dialog for the current tab, then applyPageLabels.
    void editPageLabels(QList<int> pages);
    // Merges range over pages first..last (0-based) into the document's label
    // ranges, with undo; the runner's result.
    bool applyPageLabels(DocumentTab* tab, int first, int last, const LabelRange& range);

    // Prints the current tab's document through the print dialog, after its
    // open field editors have taken their values (nothing when one refuses,
    // or without a page view). "Summarize comments" in the dialog prints the
    // comment summary instead. The PDF file target asks for the file's name
    // (test mode: nextPath) and prints nothing without one.
    void printDocument();
    // The dispatcher's print steps, given their arguments: "print:" prints
    // into a PDF file or a named printer on A4 paper and reports the sheets;
    // "printshot:" takes a picture of the dialog. False without a page view
    // or with the wrong number of fields.
    bool printStep(const QString& argument);
    bool printShotStep(const QString& argument);

    // The scripted steps of page labels ("labels:", "labelsprint"), asked
    // last by the comment area's handler; *handled false for any other step.
    bool runPageLabelTestStep(const QString& step, bool* handled);

    // The side panels (PageCommands_panels.cpp).

    // Wires the thumbnail, bookmark and attachments panels to the window;
    // once, when the side panels are built.
    void connectPagePanels();
    // Shows the tab's document in the thumbnail and bookmark panels, or
    // nothing for null. The thumbnail panel then points into the tab.
    void showTabInPanels(DocumentTab* tab);
    // Before a tab goes: no panel may keep pointing into it.
    void forgetTabInPanels(DocumentTab* tab);
    // Whether the bookmark panel lets the user edit the tab's outline: not in
    // Protected View, and only while something writes the panel's edits (so
    // the panel never shows a change that is not written).
    bool bookmarksEditable(const DocumentTab* tab) const;

    // Layers. A change or a reset writes the document at once and stays off
    // the undo stack; it marks the tab unsaved until it is saved.

    // Fills the Layers panel from the current document (emptied on the Home
    // tab). The first fill of a document records its visibility, which a
    // reset goes back to as long as the window lives. The layers are read
    // beside the window (a damaged file of gigabytes is read end to end);
    // meanwhile the panel keeps what it showed of the same document, is
    // empty for another one, and a later fill lets an earlier one go.
    void refreshLayers();
    // Waits, the window answering, until the layers being read are in the
    // panel (or a limit passes): a scripted step that goes on with them.
    void waitForLayers();
    // Shows and hides the current document's layers by number, when the
    // permission gate lets the document change ("edit"); a refusal or a
    // failure leaves the document as it was and the panel shows its real
    // state again.
    void setLayersVisibleUi(const QList<bool>& visibleByOcg);
    // Gives the current document back the visibility recorded at its first
    // fill, through the same gate; nothing when none was recorded.
    void resetLayers();
    // The Layers panel is the side panels' current page, and they are shown.
    bool layersPanelShown() const;
    // The Layers panel's scripted steps ("layers", "layerslist", "layer:",
    // "layersreset"), asked by the comment area's handler; *handled false for
    // any other step.
    bool runLayerTestStep(const QString& step, bool* handled);

    // Made with the side panels; they live as long as the window.
    ThumbnailPanel* thumbnailPanel = nullptr;
    BookmarkPanel* bookmarkPanel = nullptr;
    AttachmentsPanel* attachmentsPanel = nullptr;
    LayersPanel* layersPanel = nullptr;
    // Document id -> the layer visibility of its first fill of the panel.
    QHash<int, QList<bool>> initialLayerVisibility;
    // The reading of the current document's layers under way; owned by the
    // window, null when none runs.
    BackgroundJob* layersListing = nullptr;
    // The document whose layers the panel shows (0: none).
    int layersShownDocId = 0;

    // Test runs only: a sentence here makes the deletion step of the next
    // Replace pages fail with it, as a failing engine would. Taken (and
    // cleared) by replacePages.
    QString replaceDeletionFault;

protected:
    PageCommands() = default;
    ~PageCommands() = default;
    PageCommands(const PageCommands&) = delete;
    PageCommands& operator=(const PageCommands&) = delete;

private:
    MainWindow& mainWindow();
    PdfEngine& engine();

    // Pushes the command of a successful edit; release gives back what its
    // closures hold in the engine.
    void pushPageCommand(DocumentTab* tab, const QString& label, EditFn undoFn, EditFn redoFn,
                         std::function<void()> release);
    // A chosen file of another document, and the page range a scripted answer
    // gives after "|" (test mode only: a file name may contain "|").
    std::pair<QString, QString> fileAndRange(const QString& chosen) const;
    // Taking pages out of other files (PageCommands_sources.cpp). Nothing is
    // imported while these ask.

    // Finds the password that lets the pages of the file at path be taken,
    // before anything is imported: asks for its open password while it needs
    // one (up to three times) and then, when its security keeps its pages in,
    // for its permissions password (PagePermissions). True with *password to
    // import with (an import that still fails reports why itself). False when
    // the pages can't be taken: a cancelled open password (withoutPassword is
    // then said when tellCancelled or in test mode, whose prompts answer
    // nothing), or no permissions password (the refusal is said), or the
    // reading was stopped (said). The file is read beside the window
    // (readPageSources).
    bool unlockPageSource(const QString& path, QByteArray* password, const QString& withoutPassword,
                          bool tellCancelled);
    // Runs work, which reads files whose pages are wanted (a damaged one end
    // to end), beside the window: the window answers, a read that takes a
    // while shows text with its progress and Stop in the status bar
    // ("pageSourceProgress"), and the rest of the window takes no input
    // until it has ended (WindowWait::runStoppable).
    void readPageSources(const QString& text, const std::function<void(const JobWatch&)>& work);
    // "Reading “name”…" for the file at path.
    static QString readingText(const QString& path);
    // Whether an answer of the engine is that of a reading the user stopped;
    // then says so (what shows "what" was not done, as "no pages were
    // inserted").
    bool sourceReadStopped(const QString& answer, const QString& what);
    // The same for an open document whose pages are combined as it stands:
    // when its security keeps its pages in, its permissions password unlocks
    // it (as Protect > Enter permissions password does in its tab).
    bool unlockOpenSource(int docId, const QString& name);
    // The permissions password of another file as UTF-8, asked as Protect >
    // Enter permissions password asks it; test mode answers with
    // QUORVALE_TEST_PERMISSIONS_PASSWORD. Empty when cancelled.
    QByteArray askPermissionsPassword(const QString& name, bool again);
    // The engine's words of a failed import made the window's sentences.
    static EditResult withSourceSentence(EditResult result, const QString& path);
    // Selects pages in the tab's organiser after a command, when it is shown.
    // The commands never switch the organiser on or off themselves.
    void selectInOrganizer(DocumentTab* tab, const QList<int>& pages);
    // Refills the thumbnail and bookmark panels from the current tab after an
    // edit and selects its current page among the thumbnails.
    void refreshPagePanels(DocumentTab* tab);
    // Shows the layers of visibleByOcg in the document (the engine's edit,
    // run beside the window); no undo command: the change stays unsaved.
    EditResult layersVisibleBesideWindow(int docId, const QList<bool>& visibleByOcg);
    // Reports a layer change and marks the tab unsaved when it was made.
    void applyLayerResult(DocumentTab* tab, const EditResult& result, const QString& label);
    // Refills the Layers panel once the current event is over, so that ticks
    // the document did not take go back to what it holds.
    void refreshLayersLater();

    // For each file to combine, the open document to take its pages from
    // instead (0: the file as saved): a file open in a tab with changes not
    // saved yet is taken as the tab shows it, or, outside test mode, as the
    // user chooses. False when the user cancelled.
    bool chooseCombineSources(const QStringList& files, QList<int>* sources);
    // The note after combining files into pages; renamed lists the form
    // fields renamed ("old → new").
    static QString combinedNote(qsizetype files, int pages, const QStringList& renamed);
    // Writes each part (pages, file) in order; false after reporting the
    // first failure with label. Files written before it stay.
    bool writeParts(DocumentTab* tab, const QList<std::pair<QList<int>, QString>>& parts, const QString& label);
    // False, saying why, when one of the files may not be written at all (see
    // MainWindow::writeTargetRefusal); else true when none of them exists, or
    // the user agreed to replace those that do (asked once, No the default);
    // test mode never replaces.
    bool mayReplace(const QStringList& files, const QString& title);
    // The folder new files go to by default: the document's own.
    QString startFolder(DocumentTab* tab) const;
};
