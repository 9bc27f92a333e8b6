#pragma once

#include "CommandOutcome.h"
#include "CropDialog.h"
#include "DocInfo.h"
#include "DocumentView.h"
#include "content/TextBlock.h"
#include "links/LinkInfo.h"
#include "marks/PageMarks.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <qnamespace.h>

#include <optional>

class BackgroundJob;
class DocumentTab;
class DocumentView;
class MainWindow;
class QMenu;
class QToolBar;
class QWidget;

// A text that tells outlines apart by their titles, pages and nesting only:
// per item its title, U+001F, its page, "{", its children's key, "}".
QString outlineKey(const QList<OutlineItem>& items);

// The editing area's part of MainWindow: links, bookmarks, text blocks, page
// marks, page objects and cropping. MainWindow derives from this class, so the
// window's callers reach these members directly. GUI thread only.
class EditingCommands
{
public:
    // The Edit bar, links, bookmarks and retyped text.

    // The window-wide editing actions: "edit.toolbar", the bookmark actions,
    // the twelve page-mark actions (document actions, enabled only while a
    // page view is current) and "marks.bates.files", which works on files
    // the user picks and so stays enabled without a document.
    void registerEditActions();
    // The bar "EditBar", made once after the actions and hidden.
    void buildEditBar();
    // Showing closes the other feature bars and the organiser and selects
    // no tool; hiding leaves an editing tool (link, text, objects, crop) for
    // select.
    void showEditBar(bool on);
    QToolBar* editBar = nullptr;

    // Wires one page view's link and text-block signals to the commands
    // below; the view is held weakly, so a late signal of a view that went
    // does nothing.
    void connectLinks(DocumentView* view);
    // A box drawn with the link tool becomes a new link, once the link
    // dialog was accepted (test mode: answered by nextLinkAnswer). Other
    // tools' boxes are not links.
    void createLink(QPointer<DocumentView> view, DocumentView::Tool tool, int page, const QRectF& rect);
    // Changes the link at page and annotation index through the link dialog;
    // nothing when there is no link there.
    void editLink(DocumentView* view, int page, int index);
    // Follows a clicked link: pages of this document at once; web addresses
    // (http, https, mailto) and other PDF files only after the user agreed;
    // anything else is refused with a note.
    void followLink(const LinkInfo& link);
    // Test mode: the answer of the next link dialog, kind|value|visible.
    // Taken (and emptied) by the dialog's caller.
    QString nextLinkAnswer;

    // Wires the Bookmarks panel's requests and edits to the window.
    void connectBookmarks();
    // A bookmark for the current view, titled with the selected text (white
    // space simplified, at most 80 characters), else nextText in test mode,
    // else "Untitled".
    CommandOutcome newBookmark();

    // Writes a retyped paragraph back as one undoable edit and explains a
    // font change or an overlap in plain words. False, with nothing done,
    // for a null tab, unchanged text, Protected View or a failed edit.
    bool editTextBlock(DocumentTab* tab, const TextBlock& block, const QString& text);

    // The area's steps of screenshot runs: "textruns:" PAGE prints one RUN line
    // per text object of the page, "textblocks:" PAGE one BLOCK line per text
    // block (PAGE 1-based; text that is no number counts as 0). *handled is
    // false only for a step the area does not know; a step without a current
    // document tab fails.
    // "linkdrag:" PAGE|INDEX|HANDLE|dx,dy drags a link's handle in five
    // moves; "textshow:" PAGE|TEXT opens the inline editor on the first block
    // holding TEXT; "typetext:" PAGE|CONTAINS|NEWTEXT types over such a block
    // and commits it with Ctrl+Return.
    bool runEditTestStep(const QString& step, bool* handled);
    // The object steps: "objects:" PAGE prints one OBJ line per item,
    // "objselect:" PAGE|i,j,... selects items by position, "objdrag:"
    // H|dx,dy|shift|hold drags a selection handle in six moves (with "hold"
    // it stops before the release and prints OBJDRAG), "objrelease" ends a
    // held drag, "objmenu" right-presses the selection's centre (the view
    // asks for the object menu; false without a selection), "objkey:" KEY
    // presses a key in the view. "nextcrop:" ANSWER and "cropshot:" PATH
    // set nextCropAnswer and nextCropShot, "cropdrag:" PAGE|x,y,w,h asks to
    // crop as if the box had been drawn with the crop tool, "pageboxes:"
    // PAGE prints a PAGESIZE line (-1.0x-1.0 for a page outside the
    // document). Same contract as runEditTestStep.
    bool runObjectTestStep(const QString& step, bool* handled);
    // A step argument into *text: the trimmed UTF-8 content of the file
    // named after a leading "@", else the argument itself. A file that
    // can't be read fails the step with the reason, and false.
    bool argumentText(const QString& arg, QString* text);

    // Where a held "objdrag:" left the pointer (viewport pixels), and with
    // which modifiers; "objrelease" releases there.
    QPoint heldDragPos;
    Qt::KeyboardModifiers heldDragModifiers;

    // Takes the outline of a refreshed state into the tab when it differs
    // from the tab's by outlineKey; nothing else of the tab's state changes.
    // The bookmark panel then shows it when the tab is current. Nothing for a
    // null tab or a state without a document.
    void syncOutline(DocumentTab* tab, const DocInfo& info);

    // Page marks (EditingCommands_pagemarks.cpp).

    // Asks for one mark of kind in the page-mark dialog and draws it on the
    // current tab's document: update true only changes a mark the document
    // has, false adds one (asking before it replaces one the document has).
    // Nothing on the Home tab. In test mode the dialog is shown without
    // waiting, grabbed into nextMarkShot when that is set, and its options
    // applied as they stand. True when the mark was drawn; false when
    // nothing was (no document, a refusal or nothing to update, each with
    // its note, or the dialog cancelled).
    bool showPageMarkDialog(PageMarks::Kind kind, bool update);
    // Draws the mark that options describe on the tab's document as one
    // undoable edit and says how many pages were marked (and, for Bates
    // numbers, with which numbers); true when the edit was made.
    bool applyPageMarks(DocumentTab* tab, const PageMarks::Options& options);
    // Takes the document's mark of kind off every page as one undoable edit;
    // false, with a note, when the document has none.
    bool removePageMarks(DocumentTab* tab, PageMarks::Kind kind);
    // Gives a list of PDF files one continuous run of Bates numbers, each
    // written beside its source as a new file (see BatesFiles), and shows
    // what was numbered and what went wrong. In test mode the files are
    // nextPaths and the options the JSON of nextBatesOptions; no dialog shows
    // and no existing file is replaced. True when a file was numbered.
    bool batesNumberFiles();
    // Answers of the page-mark steps of test runs, taken and cleared by the
    // command they are for: the picture path the next page-mark dialog is
    // grabbed into, and the options JSON of the next Bates run over files.
    QString nextMarkShot;
    QString nextBatesOptions;

    // Page objects, pictures and cropping (EditingCommands_objects.cpp,
    // EditingCommands_pictures.cpp, EditingCommands_crop.cpp). The commands act on the
    // current view's object selection, read when they run; each document
    // change is one undoable edit through formBuild (objects, pictures) or
    // pageEdit (cropping).

    // Makes the object actions ("obj.addImage" to "obj.align.distV") and
    // "pages.crop" as document actions; once, from buildActions.
    void registerObjectActions();
    // Wires a new view's object and crop requests to the commands below.
    void connectObjects(DocumentView* view);
    // Enables the selection's actions by what the current view has selected:
    // replacing and saving one picture, turning, flipping, aligning and
    // deleting one item or more, distributing three or more.
    void updateObjectActions();
    // A new menu of the object actions, owned by parent; it brings their
    // enabled states up to date whenever it is about to show.
    QMenu* objectMenu(QWidget* parent);
    // One undoable edit that moves group i of page's objects by transforms[i]
    // (view points); false when there is no tab or view, no group, or the
    // edit was refused or failed.
    bool transformObjects(DocumentView* view, int page, const QList<QList<int>>& groups,
                          const QList<QTransform>& transforms, const QString& undoText);
    // "Move", "Resize" or "Turn" by the transform's type, with "object" or
    // "objects" by count.
    static QString transformUndoText(const QTransform& transform, int count);
    // key "left", "hcenter", "right", "top", "vcenter", "bottom" lines the
    // selection up (one item against its page); "distH" and "distV" space
    // three or more items evenly.
    void alignObjects(const QString& key);
    // Mirrors or turns the whole selection as one block about its centre.
    void flipObjects(bool horizontal);
    void turnObjects(double degrees);
    // Deletes the selection; the selection is cleared first, whether or not
    // the edit is made.
    CommandOutcome deleteSelectedObjects();

    // A picture file to open: asked with the open dialog, or in test mode
    // the first of nextPaths, else nextPath (taken). Empty when cancelled.
    QString pickPictureFile(const QString& caption);
    // Places a chosen picture file on the current page, centred, at 96
    // pixels an inch but at most 0.6 of the page, and selects it.
    void addImageFromFile();
    // Puts a chosen picture file into the one selected picture's place.
    void replaceSelectedImage();
    // Writes the one selected picture as the document stores it (JPEG as it
    // is, anything else as PNG) to a file the user names.
    void saveSelectedImage();

    // Asks how to crop, starting from page (-1: the current view's page)
    // alone, with margins around drawn when it is not null; test mode takes
    // nextCropAnswer instead (and saves a picture of the dialog to
    // nextCropShot first when set), both taken.
    CommandOutcome showCropDialog(int page, const QRectF& drawn);
    // Crops the pages of options as one undoable page edit; true when it was
    // made. Nothing is cropped when the range is bad, when the margins leave
    // too little of any page, or when every page is blank in white mode.
    bool applyCrop(DocumentTab* tab, const CropDialog::Options& options);
    // The scripted answer and dialog picture path of the next crop command.
    QString nextCropAnswer;
    QString nextCropShot;

protected:
    // Bates numbering of several files under way; null when none runs. The
    // window deletes it before the engine.
    BackgroundJob* m_batesRun = nullptr;

    EditingCommands() = default;
    ~EditingCommands() = default;
    EditingCommands(const EditingCommands&) = delete;
    EditingCommands& operator=(const EditingCommands&) = delete;

private:
    MainWindow& window();
    // A Yes/No question whose texts (outside input: an address, a path, a
    // file name) are shown as plain text; No is the default. True for Yes.
    static bool askYes(QWidget* parent, const QString& title, const QString& text);
    // The step's argument when step begins with word.
    static bool stepArgument(const QString& step, QLatin1String word, QString* argument);
    // The page-mark steps: "pagemark:", "markdialog:", "batesfiles:",
    // "pagemarkremove:" and "pagemarks". Same contract as runEditTestStep.
    bool runPageMarkTestStep(const QString& step, bool* handled);
    // The current view when it has selected objects. Without a selection the
    // note that says how to select, and null; null without a view.
    DocumentView* objectSelectionView();
    // The one selected picture's view; with another selection a note
    // (refusal, or the note of objectSelectionView) and null.
    DocumentView* onePictureView(const QString& refusal);
    // Says that path is no picture this program reads, or reason when given
    // (the checked reader's refusal): a note in test mode, else a warning box
    // titled command.
    void refusePicture(const QString& command, const QString& path, const QString& reason = {});

    // The link as the link dialog gives it back, opened on link for the tab
    // and its view: test mode answers it with nextLinkAnswer (emptied) and
    // does not show it; otherwise none unless it was accepted. An answer the
    // dialog refuses gives none, with its refusal as a note.
    std::optional<LinkInfo> askLink(DocumentTab* tab, DocumentView* view, const LinkInfo& link, bool creating);
    void moveLink(QPointer<DocumentView> view, int page, int index, const QRectF& rect);
    CommandOutcome deleteLink(int page, int index);
    // Points the panel's selected bookmark at the current view.
    void setBookmarkDestination();
    // Writes the panel's edited tree into the current document.
    void editOutline(const QList<OutlineItem>& items, const QString& what);
    // Shows the tab's outline in the Bookmarks panel again when the tab is
    // current, also when it did not change: the panel's rows then drop the
    // marks of edits that were written or undone.
    void refillBookmarks(DocumentTab* tab);
};
