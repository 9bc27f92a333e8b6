#pragma once

#include "DocInfo.h"
#include "AnnotDrag.h"
#include "CopyState.h"
#include "FieldEdit.h"
#include "FieldPlace.h"
#include "FindState.h"
#include "ObjectItem.h"
#include "PagePlacement.h"
#include "PageText.h"
#include "TextPos.h"
#include "ViewTools.h"
#include "annotations/AnnotInfo.h"
#include "content/TextBlock.h"
#include "links/LinkInfo.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class InPageEditor;
class CropEditor;
class FormOverlay;
class PrepareOverlay;
class LinkEditor;
class ObjectEditor;
class QTextEdit;
class TextBlockEditor;
class PagePainter;
class ViewReads;
class PdfEngine;
class QLabel;
class QTimer;
class RenderScheduler;

// The scrolling page view of one open document in a document tab.
//
// The view never changes the document. It lays the pages out in rows (one or
// two pages side by side, all rows stacked or one row at a time), asks the
// engine for page pictures and page text as asynchronous requests, keeps what
// it learned in per-page caches, paints, and reports what the user wants done
// through signals. After each edit the main window hands it the refreshed
// DocInfo (setDocInfo) or the changed pages (pagesChanged), which drop what it
// cached about them.
//
// Coordinates: page points are the engine's view points of one page (origin top
// left, y down, one unit one point); content pixels are page points turned by
// the view-only rotation, scaled by zoom x 96 / 72 and moved to the page's
// rectangle (pageRect); a viewport position is a content position plus
// contentOrigin().
//
// Requests carry one of four owners, each with its own ticket: the view's own
// address (page renders, renderTicket of the scheduler), &pageTexts (page text,
// textTicket), &findState (searches, findState.ticket) and &copyState (the text
// of a copy, textTicket). An answer is kept only for its owner's current state;
// the destructor drops every queued request of all four.
//
// The implementation is split by role; DocumentView.cpp lists the parts.
//
// Pointer and key input reaches the in-page editing areas (InPageEditor)
// before the tools, each kind of event in its own order of places; the
// tools then turn their gestures into the *Marked signals. Pointer positions
// are rounded to whole viewport pixels, halves away from zero, first.
//
// The state members below carry the names the rest of the program uses for
// them and are public for reading; they change only through the view's slots
// and operations. GUI thread only; the engine must outlive the view.
class DocumentView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Plain int enumerations: signal and slot signatures name them, and
    // settings store the words of Fit and Layout as written here. The tools
    // are kept in ViewTools.h and named in the view's scope.
    using Tool = ViewTools::Tool;
    using enum ViewTools::Tool;
    enum Fit { none, fitWidth, fitHeight, fitPage, fitVisible, automatic };
    // singleScrolling and twoScrolling stack every row (continuous); the other
    // two show one row at a time (paged).
    enum Layout { singlePage, singleScrolling, twoPages, twoScrolling };

    using Row = PageRow;
    // Records of the view kept in headers of their own.
    using TextPos = ::TextPos;
    using FindState = ::FindState;
    using FieldPlace = ::FieldPlace;
    // The in-place field editor's state (FieldEdit.h).
    using FieldEdit = ::FieldEdit;
    // The places of the in-page editing areas that see input before the tools.
    enum class EditorPlace { prepareForm, formFields, textBlocks, objects, crop, links };
    using AnnotDrag = ::AnnotDrag;
    using ObjectItem = ::ObjectItem;
    using CopyState = ::CopyState;

    // Zoom limits and the factor of one zoom step.
    static constexpr double minZoom = 0.08;
    static constexpr double maxZoom = 64.0;
    static constexpr double zoomStep = 1.25;

    DocumentView(PdfEngine* engine, const DocInfo& doc, QWidget* parent = nullptr);
    ~DocumentView() override;

    static bool isFieldTool(Tool tool) { return tool >= fieldText && tool <= fieldBarcode; }
    static bool isPolygonTool(Tool tool)
    {
        return tool == polygon || tool == cloud || tool == measurePerimeter || tool == measureArea;
    }
    // A viewport position of a pointer event in whole pixels, halves away from zero.
    static QPoint roundedPos(QPointF pos);

    // Installs the editing area of a place (null: none); the view does not own it.
    void setEditor(EditorPlace place, InPageEditor* editor);

    int docId() const { return doc.docId; }
    int pageCount() const { return int(doc.pageSizes.size()); }

    // The view state chosen when a document opens: layout, fit and, for fit
    // none, the zoom (clamped). Emits nothing of its own.
    void applyInitialView(Fit fit, double zoom, Layout layout);
    bool isAutoScrolling() const;
    // A note over the bottom of the viewport; ms < 1 keeps it until the next.
    void showNote(const QString& text, int ms);
    // The page's label when logical page numbers are on and it has one, else
    // its 1-based number.
    QString pageName(int page) const;
    // The 0-based page that typed text names (a label when logical page numbers
    // are on, else a number from 1 to the page count); -1 for none.
    int pageFromText(const QString& text) const;
    // The page size in points after the view rotation; 612 x 792 for a page
    // the document does not list.
    QSizeF rotatedPageSize(int page) const;
    QSizeF pageSize(int page) const;

    // Geometry shared by the view's roles.
    QPointF contentOrigin() const;
    // Page points of the page to content pixels.
    QTransform pageTransform(int page) const;
    // The page's rectangle in content pixels where the last layout placed it;
    // empty for a page it did not place (placed). Worked out from the page's
    // row and size when asked, so that no rectangle is kept for each page.
    QRectF pageRect(int page) const;
    bool placed(int page) const;
    // The row of a page, or fallback for a page the rows do not hold.
    int rowOf(int page, int fallback) const;
    QPointF viewportToPage(int page, QPoint viewportPos) const;
    // The page under a content position among the visible rows; with nearest,
    // the nearest visible page when none contains it. -1 for none.
    int pageAt(QPointF contentPos, bool nearest) const;
    // (first, last) rows shown, widened by margin rows in the continuous
    // layouts; (0, -1) without rows.
    std::pair<int, int> visibleRows(int margin) const;
    // Scrolls so that the rectangle (page points) is seen.
    void ensureVisible(int page, const QRectF& pageRect);
    bool isContinuous() const { return layout == singleScrolling || layout == twoScrolling; }
    bool isTwoUp() const { return layout == twoPages || layout == twoScrolling; }
    // One point in content pixels: zoom x 96 / 72.
    double pixelsPerPoint() const;
    // Device pixels per page point: what pages are rendered at.
    double renderScale() const;
    // Queues one render pass for the next turn of the event loop.
    void scheduleRenderPass();
    const RenderScheduler& scheduler() const { return *m_scheduler; }

    // Page text and the selection (DocumentView_text.cpp).

    // The page's text: cached, else received by a running copy, else with
    // fetch (and a page of the document) fetched with a blocking engine call
    // and cached. Null when there is none.
    PageTextPtr pageTextData(int page, bool fetch);
    // The page's text with white space folded to single blanks and control
    // characters, U+FEFF and U+FFFE left out; fetched when not cached.
    QString pageText(int page);
    // The selected text with the platform's line ends: the page text's CR LF
    // pairs become LF, and LF follows every page but the last unless the
    // text already ends in one; pages without text add nothing. Reads every
    // selected page, with a blocking call for each page not at hand.
    QString selectedText();
    // The start of selectedText: the pages up to the one that brings it to
    // at least `characters` characters other than white space, or all of
    // them. Reads at most as many pages not at hand as a copy reads while the
    // user waits; nullopt when those end before the text does.
    std::optional<QString> selectedTextStart(int characters);
    // Runs use with the selection's line boxes by page (selectionLines) once
    // every selected page's text is at hand: at once when a few pages lack
    // it, else when the engine has read them in the background behind a
    // progress note; Escape, a change of the document or hiding the view
    // cancels it. False without a selection.
    bool withSelectionLines(std::function<void(const QMap<int, QList<QRectF>>& lines)> use);
    // Both ends are set and differ.
    bool hasTextSelection() const;
    // The caret position under a viewport position on the nearest page: after
    // the character when the position lies right of its box's centre, else
    // before it. The box holding the point wins, else the nearest by dx + 4 dy.
    // *nearText (when given) tells whether the point lies within 12 points
    // across and 6 down of that box. (-1, 0) without a page, (page, 0) on a
    // page without text.
    TextPos charAt(QPoint viewportPos, bool* nearText, bool fetch);
    // The normalised selection: first end before second.
    std::pair<TextPos, TextPos> normalisedSelection() const;
    // Line boxes (page points) of the characters from..to (exclusive) of a
    // page: boxes that overlap vertically by more than half the smaller height
    // and do not step back left join one line. Empty boxes are skipped.
    static QList<QRectF> lineBoxes(const PageText& text, int from, int to);

    // Annotations in the page (DocumentView_annots.cpp).

    // The annotations the page shows, in the engine's order: hidden ones and
    // replies that are not part of a group left out. Read once per page and
    // document state (a paint or a move asks, ViewReads), through PDFium alone:
    // the view needs no colours, whose reading may take qpdf a read of the
    // whole file (PdfEngine::annotationPlaces).
    QList<AnnotInfo> annotsOn(int page);
    // The record of the named annotation among the page's cached annotations;
    // none when the page's list is not cached or holds no such name.
    std::optional<AnnotInfo> cachedAnnot(int page, const QString& name) const;
    // The selected annotation's record (fetching its page's list); none when
    // nothing is selected or its page no longer shows it.
    std::optional<AnnotInfo> selectedAnnotInfo();
    const AnnotDrag& annotDrag() const { return m_annotDrag; }

    // Links in the page (DocumentView_links.cpp).

    // The page's links, read once per page and document state (a paint or a
    // move asks, ViewReads); empty for a page outside the document.
    QList<LinkInfo> linksOn(int page);
    // The selected link's record among its page's links; none when nothing
    // is selected or the page no longer lists it.
    std::optional<LinkInfo> selectedLinkInfo();
    const LinkEditor& linkEditor() const { return *m_linkEditor; }

    // Text blocks in the page (DocumentView_blocks.cpp).

    // The page's paragraphs, read once per page and document state (a paint
    // or a move asks, ViewReads); empty for a page outside the document.
    QList<TextBlock> blocksOn(int page);
    TextBlockEditor& textBlockEditor() { return *m_textBlockEditor; }

    // Page objects and the crop box (DocumentView_objects.cpp).

    // The page's items: its page objects, then its paragraphs as kind 4,
    // sorted stably by their largest part so that what is painted later comes
    // later. Read once per page and document state (a paint or a move asks,
    // ViewReads); empty for a page outside the document.
    const QList<ObjectItem>& objectsOn(int page);
    // The selected items of the selection page, in list order, and their parts.
    QList<ObjectItem> selectedObjects();
    QList<int> selectedObjectParts();
    // The union of the selected items' bounds; null for none.
    QRectF objectSelectionBounds();
    bool isObjectSelected(int page, const ObjectItem& item) const;
    const ObjectEditor& objectEditor() const { return *m_objectEditor; }

signals:
    void toolChanged(Tool tool);
    void autoScrollChanged(bool on);
    // The loupe tool asks to magnify around a page point (page points from the
    // page's top left, zoom removed).
    void loupeAt(int page, QPointF center);
    // Escape in the page while it marks the loupe's area: the loupe is to go.
    void loupeDismissed();
    void focused();
    // A click with a point tool; lineHeight 0 except for insertText's caret.
    void pointMarked(Tool tool, int page, QPointF at, double lineHeight);
    // Text dragged with a text tool: per page the line boxes (page points).
    void textMarked(Tool tool, QMap<int, QList<QRectF>> lines);
    // A box drawn (or clicked, for tools with a click size); normalised.
    void rectMarked(Tool tool, int page, QRectF rect);
    void lineMarked(Tool tool, int page, QPointF from, QPointF to);
    // A pencil or eraser stroke, or the finished vertices of a polygon.
    void pointsMarked(Tool tool, int page, QPolygonF points);
    void annotDeleteRequested(int page, QString name);
    void annotActivated(int page, QString name);
    void annotClicked(int page, QString name);
    // The selected annotation moved or resized from one rectangle to another
    // (page points); the view has changed nothing.
    void annotTransformRequested(int page, QString name, QRectF from, QRectF to);
    // A text-selection drag with the select tool ended with text selected.
    void textSelectedAt(QPoint viewportPos);
    // For listeners only: the view itself announces a cleared selection
    // through selectionChanged(false).
    void selectionCleared();
    void currentPageChanged(int page);
    void zoomChanged(double zoom);
    void viewChanged();
    void selectionChanged(bool hasSelection);
    void findProgress(int current, int total, bool finished);
    // A link clicked to be followed, as it was when pressed.
    void linkActivated(LinkInfo link);
    void linkPropertiesRequested(int page, int index);
    void linkDeleteRequested(int page, int index);
    // The link's new rectangle (page points) after a move, resize or nudge.
    void linkMoveRequested(int page, int index, QRectF to);
    // The inline editor was committed with other text; block is as it was read.
    void textBlockEdited(TextBlock block, QString newText);
    // The selected objects to be moved, resized or turned: xf maps page points
    // to page points.
    void objectsTransformRequested(int page, QList<int> indexes, QTransform xf);
    void objectsDeleteRequested(int page, QList<int> indexes);
    void objectMenuRequested(QPoint globalPos);
    void objectSelectionChanged();
    // A crop rectangle drawn on the page (page points, normalised).
    void cropRequested(int page, QRectF rect);
    // Form filling: key is the widget's FormField::key, never its position.
    void fieldTextEdited(int page, QString key, QString oldText, QString newText);
    void fieldCheckRequested(int page, QString key, bool on);
    // editText is null unless text was typed into an editable combo box.
    void fieldChoiceEdited(int page, QString key, QList<int> oldSelected, QString oldText, QList<int> selected,
                           QString editText);
    void fieldButtonPressed(int page, QString key);
    // The open editor kept its entry, which the field's format or date rule
    // refuses; the view shows the reason as a note of its own.
    void fieldEntryRefused(QString fieldName, QString reason);
    void signatureFieldClicked(int page, int index);
    // annotName is empty for a new text; text may be empty.
    void fillTextEdited(int page, QPointF topLeft, double fontSize, QString text, QString annotName);
    // Prepare-form mode.
    void fieldSelectionChanged();
    void fieldsPlaced(QList<DocumentView::FieldPlace> places);
    void fieldsDeleteRequested(QList<std::pair<int, int>> widgets);
    // For listeners; the view itself never emits it.
    void fieldsDuplicateRequested(QList<std::pair<int, int>> widgets);
    void fieldPropertiesRequested(int page, int index);

public slots:
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void setFit(Fit fit);
    void setLayout(Layout layout);
    void setCoverPage(bool on);
    void rotateView(int quarterTurns);
    // Shows the page without a history entry.
    void goToPage(int page);
    // Shows the page as a jump the user can go back from.
    void jumpToPage(int page);
    void nextPage();
    void previousPage();
    void goBack();
    void goForward();
    // The whole document, first page to last; selectionChanged(true).
    void selectAll();
    // selectionChanged(false) when there was a selection.
    void clearSelection();
    // Puts the selected text on the clipboard; false for an empty selection
    // or text. Up to 32 pages without cached text are fetched at once; more
    // are asked for in the background with a progress note, and the copy
    // ends (or Escape stops it) later: then the answer is true at once.
    bool copySelection();
    // Searches every page, starting at the current one, and selects the first
    // match as soon as it is known. An empty query clears the matches.
    void startFind(QString query, bool matchCase, bool wholeWords);
    // Selects the next or previous match in document order, wrapping at the
    // ends; waits for a page not searched yet and goes on when it answers.
    void findNext();
    void findPrevious();
    // Drops the search; findProgress(0, 0, true).
    void clearFind();
    void setTool(Tool tool);
    void setAutoScroll(bool on);
    void setLoupeArea(int page, QRectF area);
    // The other view's layout, cover page, rotation, fit, zoom, highlight-all
    // and page; nothing is emitted and no cache is copied.
    void copyViewFrom(const DocumentView* other);
    // A new state of the document: every cache, the selection, the search and
    // the history go; the current page is kept, clamped to the new count.
    void setDocInfo(DocInfo doc);
    // Pages whose content changed (same page count): their caches go and they
    // are rendered again.
    void pagesChanged(QList<int> pages);
    // Per page of the selection, the line boxes (page points) of its characters.
    QMap<int, QList<QRectF>> selectionLines();
    // The selected annotation's name (empty for none) and, through page when
    // given, its page (-1 for none).
    QString selectedAnnot(int* page) const;
    QString selectedAnnot() const;
    // Whether the pointer may move the annotation, and resize it.
    bool canMoveAnnot(const AnnotInfo& a) const;
    bool canResizeAnnot(const AnnotInfo& a) const;
    // The viewport position of handle 0-7 of the selected annotation, shown or
    // not; (-1, -1) without a selected annotation or for another handle.
    QPoint selectedHandlePos(int handle);
    // Selects the annotation; an empty name selects none.
    void selectAnnot(int page, QString name);
    // Goes to the page (with history), centres the named annotation when the
    // page shows it, and selects the name in any case.
    void showAnnot(int page, QString name);
    void setMarkColor(QColor c);
    // Paints every match of the current search when on, else only the current one.
    void setHighlightAll(bool on);
    void setMeasureSnap(bool on);
    void setMeasureScale(double realPerPoint, QString unit, int precision);
    // A point of the page (page points) moved onto the nearest of the page's
    // drawing points within 8 screen pixels; the first of equally near ones.
    // The point itself when snapping is off or nothing is that near, and,
    // while only held lists are used (a move), when the page's points are
    // not held yet: they are asked for, and the move is made again when they
    // come.
    QPointF snapped(int page, QPointF displayPoint);
    // Ends a polygon stroke, emitting its thinned points when enough remain.
    void finishPolygon();
    // Opens the form-filling editor on a Fill & Sign text (page points; font
    // size 0 for the editor's default).
    void editFillText(int page, QPointF topLeft, double fontSize, QString initial, QString annotName);

    // Form filling (DocumentView_fields.cpp, FormOverlay).

    // The page's widgets, read on first use (a paint or a move asks,
    // ViewReads) and kept; a shared empty list when the form flag is off or
    // the page is not in the document.
    const QList<FormField>& fieldsOn(int page);
    // The pages that carry a widget, ascending, read on first use (as
    // fieldsOn) and dropped with any page's widgets: the Tab chain looks only
    // at these, so that on a long form it doesn't read every page's widgets.
    // A shared empty list while the form flag is off.
    const QList<int>& pagesWithWidgets();
    // Drops the listed pages' widgets; an empty list drops them all.
    void clearFields(QList<int> pages);
    void clearFields();
    // Whether the document has form fields (prepare mode keeps it on); drops every cached widget.
    void setHasForm(bool on);
    bool hasForm() const { return formFlag; }
    bool fieldEditing() const { return fieldEdit.editor != nullptr; }
    // Commits and closes the open editor, with its signal when the value
    // changed; false when the value was refused and the editor stays open.
    bool commitFieldEdit();
    // Closes the editor without a signal and forgets it.
    void cancelFieldEdit();
    // Focuses the fillable widget, opening its editor for text, combo and list boxes; false without one.
    bool focusField(int page, int index);
    QWidget* fieldEditor() const { return fieldEdit.editor; }
    // The editor's text and field, and where a widget is: formOverlay().

    // Prepare-form mode (DocumentView_fields.cpp, PrepareOverlay).

    // Commits the field editor, empties the selection quietly and drops the
    // widget cache; turning it on also sets the form flag.
    void setPrepareMode(bool on);
    bool prepareMode() const { return preparing; }
    // The selection and the widgets' keys: prepareOverlay().
    // The topmost annotation under a viewport position, which must lie on a
    // page; its page through page when given. Empty (page untouched) for none.
    QString annotAtPoint(QPoint viewportPos, int* page);
    // Selects the link now at that annotation index, held by its key (page
    // -1, or an index with no link: none); no signal.
    void selectLink(int page, int index);
    // (page, annotation index) of the selected link where it stands now;
    // page -1 for none.
    std::pair<int, int> selectedLink();
    // The viewport position of handle 0-7 of the link, or of its rectangle's
    // centre for any other handle; (-1, -1) when the page has no such link.
    QPoint linkHandlePos(int page, int index, int handle);
    // Goes to the page (with history) and, for top 0 or more, scrolls so that
    // the page's y = top lies 8 pixels below where the page's top edge came.
    void jumpToView(int page, double top);
    // The page-point y of the viewport's top edge on the current page,
    // clamped into the page; -1 without a current page.
    double viewTop() const;
    // Closes the inline text editor; textBlockEdited when its text changed.
    void commitTextEdit();
    // Closes the inline text editor without a signal.
    void cancelTextEdit();
    bool editingText() const;
    // Opens the editor on the page's first block (list order) whose text
    // contains contains, and puts newText in it without committing.
    void editTextBlockForTest(int page, QString contains, QString newText);
    // Selects the (kind, first part) items of the page; an empty list selects
    // none. objectSelectionChanged.
    void setObjectSelection(int page, QList<std::pair<int, int>> selection);
    // The viewport position of a selection handle (8 the centre, 9 the
    // turning handle), after scrolling the selection into view; (-1, -1)
    // without a selection.
    QPoint objectHandlePos(int handle);
    // "drag=%1 handle=%2 xf=%3,%4,%5,%6,%7,%8": the drag mode and handle and
    // the live transform.
    QString objectDragState() const;

private slots:
    void onRendered(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                    QImage image);
    void onRenderFailed(int docId, int page, double scale, int rotation, quintptr owner, qulonglong ticket,
                        QString reason);
    void onTextReady(int docId, int page, quintptr owner, qulonglong ticket, PageTextPtr text);
    void onFindDone(int docId, int page, quintptr owner, qulonglong ticket, QList<FindMatch> matches);
    // The sizes open left out arrive: the pages are laid out at their own.
    void onPageSizesRead(int docId, quintptr owner, QList<QSizeF> sizes);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Withdraws the asks for pages no longer shown (ViewReads).
    void withdrawUnshownReads();
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab walks the form's fillable widgets while one has the focus.
    bool focusNextPrevChild(bool next) override;

public:
    QHash<int, QRectF> contentBoxes;
    bool measureSnap = true;
    double measureRealPerPoint = 1.0 / 72.0;
    QString measureUnit = QStringLiteral("in");
    int measurePrecision = 2;
    QHash<int, QList<QPointF>> snapPointCache;
    PdfEngine* engine;
    DocInfo doc;
    double zoom = 1.0;
    Fit fit = automatic;
    Layout layout = singleScrolling;
    bool coverPage = false;
    int rotation = 0; // view only, quarter turns clockwise, 0..3
    QList<Row> rows;
    QSizeF contentSize;
    int currentRow = 0;
    quint64 textTicket = 1;
    int currentPage = 0;
    QList<int> backPages;
    QList<int> forwardPages;
    double wheelCarry = 0;
    QHash<int, PageTextPtr> pageTexts;
    QSet<int> textRequested;
    TextPos selAnchor;
    TextPos selEnd;
    bool selecting = false;
    bool panning = false;
    QPoint panStart;
    std::pair<int, int> panStartScroll{0, 0};
    FindState findState;
    bool highlightAll = true;
    CopyState copyState;
    QLabel* noteLabel = nullptr;
    QTimer* noteTimer = nullptr;
    Tool tool = select;
    int loupePage = -1;
    QRectF loupeArea;
    QTimer* autoScrollTimer = nullptr;
    QElapsedTimer autoScrollClock;
    int autoScrollSpeed = 3; // 0..9
    int autoScrollDirection = 1;
    double autoScrollCarry = 0;
    bool strokeActive = false;
    int strokePage = -1;
    QPointF strokeStart;
    QPointF strokeCurrent;
    QPolygonF strokePoints;
    QColor markColor{217, 48, 37};
    QHash<int, QList<AnnotInfo>> annotCache;
    int selectedAnnotPage = -1;
    QString selectedAnnotName;
    QHash<int, QList<LinkInfo>> linkCache;
    int selectedLinkPage = -1;
    QString selectedLinkKey; // the link's annotation key, not its index
    QHash<int, QList<TextBlock>> blockCache;
    TextBlock editedBlock;
    QTextEdit* textEditor = nullptr;
    QHash<int, QList<ObjectItem>> objectCache;
    int objectSelectionPage = -1;
    QList<std::pair<int, int>> objectSelection;
    QHash<int, QList<FormField>> fieldCache;
    // One entry, at 0, once read: the pages that carry a widget (pagesWithWidgets).
    QHash<int, QList<int>> widgetPageCache;
    bool formFlag = false;
    // The keyboard-focused widget: page and widget index, -1 for none.
    int focusedFieldPage = -1;
    int focusedFieldIndex = -1;
    FieldEdit fieldEdit;
    bool committingField = false;
    bool preparing = false;

private:
    friend class PagePainter;
    friend class LinkEditor;
    friend class TextBlockEditor;
    friend class ObjectEditor;
    friend class CropEditor;
    friend class FormOverlay;
    friend class PrepareOverlay;
    friend class RenderScheduler;

    // Layout (DocumentView_layout.cpp).
    void rebuildRows();
    void layoutPages();
    // Rows, page rectangles and fit made anew (after a change of pages, layout
    // or rotation), with page shown again at the top.
    void relayoutAt(int page);
    // The fit of the current page.
    void applyFit(bool keepTop);
    // The fit of page, the one a relayout is about to show: laying out can
    // clamp the scroll value and with it move the current page elsewhere.
    void applyFitFor(int page, bool keepTop);
    void applyFitOnce(int page, bool keepTop);
    void settleScrollBars();
    void applyZoom(double zoom, bool keepTop);
    void zoomAt(QPoint viewportPos, double zoom);
    void updateScrollBars();
    void updateCurrentPage();
    // The continuous layouts' row that names the current page.
    int topVisibleRow() const;
    void showRow(int row, bool atEnd);
    // The page's content box in rotated page points, read once per page;
    // none while it is asked for (ViewReads): the fit is applied again when
    // it comes.
    std::optional<QRectF> contentBoxInView(int page);
    void startPan(QPoint viewportPos);
    double widestRotatedPageWidth() const;

    // Navigation (DocumentView_navigation.cpp).
    void autoScrollTick();
    void showAutoScrollNote();
    void placeNote();
    // Up/Down, Page Up/Page Down: the scroll bar action, or in the paged
    // layouts at the row's edge the previous row from its end or the next page.
    void stepUp(QAbstractSlider::SliderAction action);
    void stepDown(QAbstractSlider::SliderAction action);
    // The end of the document, the bottom of its last page, as a jump the
    // user can go back from.
    void showDocumentEnd();

    // Text (DocumentView_text.cpp).
    // The text of every page from..to (the selection's normalised ends): the
    // pages at hand, and the others read with blocking calls when at most a
    // few are missing. Otherwise nullopt: the engine reads them in the
    // background as use becomes copyState, its note, take and ready set
    // (take sees the pages at hand first; ready runs in finishCopy).
    std::optional<QHash<int, PageTextPtr>> gatherSelection(TextPos from, TextPos to, CopyState use);
    // Stops a running copy or other use of the selection's text: its
    // requests are dropped, the note says so.
    void cancelCopy();
    // Runs the waiting use once it has every page.
    void finishCopy();

    // Annotations (DocumentView_annots.cpp).
    // Deselects the annotation when its page is among pages and no longer
    // shows it.
    void checkSelectedAnnot(const QList<int>& pages);
    // The same for the selected link (the selected widgets: PrepareOverlay).
    void checkSelectedLink(const QList<int>& pages);
    // After the selection page changed, from before (its items as the
    // selection knew them): page objects carry no name, so an item is found
    // again in place when the page has the same items in the same order (an
    // edit of the items themselves), else by its kind and bounds; an item not
    // found leaves the selection (objectSelectionChanged).
    void checkSelectedObjects(const QList<int>& pages, const QList<ObjectItem>& before);

    // Find (DocumentView_find.cpp).
    // One step of +1 (next) or -1 (previous); false when nothing was selected.
    bool findStep(int direction);
    void emitFindProgress();
    // Drops the search's queued requests and its state; a later answer finds a
    // newer ticket.
    void resetFind();

    // Ends any tool stroke without a signal.
    void endStroke();

    // Tools (DocumentView_tools.cpp). Each handler answers whether it took the event.
    InPageEditor* editorAt(EditorPlace place) const;
    // Offers an event to the installed areas of the places in this order;
    // true when one took it.
    bool offerEditors(std::initializer_list<EditorPlace> places,
                      const std::function<bool(InPageEditor&)>& take) const;
    bool prepareFormActive() const;
    // The page whose rectangle holds a viewport position; -1 for none.
    int pageUnder(QPoint pos) const;
    void selectPress(QMouseEvent* event, QPoint pos);
    void toolPress(QPoint pos);
    // Starts a text drag at the text position under pos (nearest page).
    void startTextDrag(QPoint pos);
    void insertTextPress(QPoint pos);
    void polygonPress(QPoint pos);
    void fillTextPress(QPoint pos);
    void strokePress(QPoint pos);
    void loupePress(QPoint pos);
    // The loupe tool's point: pos from the page rectangle's top left, zoom removed.
    QPointF loupePoint(int page, QPoint pos) const;
    bool strokeMove(QMouseEvent* event, QPoint pos);
    void textDragMove(QPoint pos);
    // Moves the selection's end to the text position under pos on the
    // nearest page; without fetch only with the text held, else asking for it
    // and leaving the end where it is.
    void selectionEndAt(QPoint pos, bool fetch);
    void toolRelease();
    void emitStroke(const QRectF& box, bool click);
    void marqueeRelease(QMouseEvent* event);
    void selectWordAt(QPoint pos);
    bool toolKeyPress(QKeyEvent* event);
    // The hover cursor at pos, from the lists the view holds (ViewReads).
    void updateHoverCursor(QPoint pos);
    // The hover cursor at the pointer's current position.
    void updateHoverCursorHere();
    // Keeps where the pointer is and what it holds (m_pointer).
    void notePointer(const QMouseEvent* event, QPoint pos);
    // A list of page came (ViewReads): the page paints again, and where the
    // pointer is over that page (or draws a stroke on it) and no button is
    // held but a stroke's, the last move is made again, so the cursor, the
    // outline under the pointer and a snapped point come from it.
    void listAnswered(int page);

    // Annotation dragging (DocumentView_annotdrag.cpp).
    bool annotPress(QPoint pos);
    bool annotMove(QMouseEvent* event, QPoint pos);
    bool annotRelease();
    bool annotNudge(QKeyEvent* event);
    bool annotHoverCursor(QPoint pos);

    std::unique_ptr<RenderScheduler> m_scheduler;
    // A fit is being applied; a resize it causes does not start another one.
    bool m_applyingFit = false;
    // Marquee zoom drag: the rectangle between press and pointer, viewport pixels.
    bool m_marqueeActive = false;
    QPoint m_marqueePress;
    QPoint m_marqueePos;
    // Dynamic zoom drag: vertical travel from the press zooms.
    bool m_dynamicActive = false;
    QPoint m_dynamicPress;
    double m_dynamicZoom = 1.0;
    // Loupe drag: page points from the loupe area's centre to the grab point.
    bool m_loupeDragActive = false;
    QPointF m_loupeGrab;
    AnnotDrag m_annotDrag;
    std::array<InPageEditor*, 6> m_editors{};
    std::unique_ptr<LinkEditor> m_linkEditor;
    std::unique_ptr<TextBlockEditor> m_textBlockEditor;
    std::unique_ptr<ObjectEditor> m_objectEditor;
    std::unique_ptr<CropEditor> m_cropEditor;
    std::unique_ptr<FormOverlay> m_formOverlay;
    std::unique_ptr<PrepareOverlay> m_prepareOverlay;
    // The lists a paint, a move or a layout asked for (ViewReads.h).
    std::unique_ptr<ViewReads> m_reads;
    // The pointer as the last mouse event over the viewport left it; in is
    // false once it left the viewport.
    struct Pointer
    {
        bool in = false;
        QPoint pos;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    Pointer m_pointer;
    // What the last layout placed pages by.
    PagePlacement m_placement;

public:
    FormOverlay& formOverlay() { return *m_formOverlay; }
    PrepareOverlay& prepareOverlay() { return *m_prepareOverlay; }
};

Q_DECLARE_METATYPE(DocumentView::FieldPlace)
