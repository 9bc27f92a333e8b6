// DocumentView: construction, destruction, the document binding, painting and the small state slots.
//
// The view's implementation is split by role: DocumentView.cpp (construction, the
// document binding and the small state slots), DocumentView_layout.cpp (rows,
// rectangles, coordinates, zoom and fit), DocumentView_navigation.cpp (pages,
// history, wheel, keys, auto-scroll, the note and page names),
// DocumentView_text.cpp (the page-text cache, text positions, the selection
// and copying it), DocumentView_find.cpp (the document search),
// DocumentView_annots.cpp (the annotations of each page, the selected one and
// snapping), DocumentView_tools.cpp (pointer input by tool and the tools'
// keys), DocumentView_annotdrag.cpp (moving, resizing and nudging the selected
// annotation), RenderScheduler (render passes and the page-image cache) and
// PagePainter (one frame of painting). Form filling and prepare-form mode
// are the roles FormOverlay and PrepareOverlay, with the view's own slots in
// DocumentView_fields.cpp.

#include "DocumentView.h"

#include "InPageEditor.h"
#include "CropEditor.h"
#include "FormOverlay.h"
#include "LinkEditor.h"
#include "ObjectEditor.h"
#include "TextBlockEditor.h"
#include "PagePainter.h"
#include "ViewReads.h"
#include "PdfEngine.h"
#include "PrepareOverlay.h"
#include "RenderScheduler.h"

#include <QFocusEvent>
#include <QPainter>
#include <QTextEdit>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// A polygon vertex closer than this (points) to the last kept one adds nothing.
constexpr double viewPolygonMinStep = 1.5;

} // namespace

DocumentView::DocumentView(PdfEngine* engine, const DocInfo& doc, QWidget* parent)
    : QAbstractScrollArea(parent), engine(engine), doc(doc),
      m_scheduler(std::make_unique<RenderScheduler>(*this)), m_linkEditor(std::make_unique<LinkEditor>(*this)),
      m_textBlockEditor(std::make_unique<TextBlockEditor>(*this)),
      m_objectEditor(std::make_unique<ObjectEditor>(*this)), m_cropEditor(std::make_unique<CropEditor>(*this)),
      m_formOverlay(std::make_unique<FormOverlay>(*this)), m_prepareOverlay(std::make_unique<PrepareOverlay>(*this)),
      m_reads(std::make_unique<ViewReads>([this](int page) { listAnswered(page); }))
{
    // Moves and resizes of prepare mode travel in queued signals too.
    qRegisterMetaType<DocumentView::FieldPlace>("DocumentView::FieldPlace");
    qRegisterMetaType<QList<DocumentView::FieldPlace>>("QList<DocumentView::FieldPlace>");
    setEditor(EditorPlace::prepareForm, m_prepareOverlay.get());
    setEditor(EditorPlace::formFields, m_formOverlay.get());
    setEditor(EditorPlace::objects, m_objectEditor.get());
    setEditor(EditorPlace::crop, m_cropEditor.get());
    setEditor(EditorPlace::textBlocks, m_textBlockEditor.get());
    setEditor(EditorPlace::links, m_linkEditor.get());
    setObjectName(QStringLiteral("DocumentView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(engine, &PdfEngine::rendered, this, &DocumentView::onRendered);
    connect(engine, &PdfEngine::renderFailed, this, &DocumentView::onRenderFailed);
    connect(engine, &PdfEngine::textReady, this, &DocumentView::onTextReady);
    connect(engine, &PdfEngine::findDone, this, &DocumentView::onFindDone);
    connect(engine, &PdfEngine::pageSizesRead, this, &DocumentView::onPageSizesRead);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::OpenHandCursor);
    rebuildRows();
    layoutPages();
}

DocumentView::~DocumentView()
{
    // The inline editors go first: their events reach this view's filter.
    if (textEditor) {
        textEditor->removeEventFilter(this);
        delete textEditor;
        textEditor = nullptr;
    }
    if (QWidget* editor = std::exchange(fieldEdit.editor, nullptr)) {
        editor->removeEventFilter(this);
        delete editor;
    }
    // Nothing is computed any more for a view that is gone.
    constexpr quint64 all = std::numeric_limits<quint64>::max();
    engine->cancelRequests(quintptr(this), all);
    engine->cancelRequests(quintptr(&pageTexts), all);
    engine->cancelRequests(quintptr(&findState), all);
    engine->cancelRequests(quintptr(&copyState), all);
}

void DocumentView::setDocInfo(DocInfo newDoc)
{
    const int page = std::min(currentPage, std::max(int(newDoc.pageSizes.size()) - 1, 0));

    cancelCopy();
    clearSelection();
    clearFind();

    loupePage = -1;
    loupeArea = QRectF();

    m_scheduler->pageImages.clear();
    m_scheduler->invalidate();

    doc = std::move(newDoc);
    contentBoxes.clear();
    annotCache.clear();
    linkCache.clear();
    m_textBlockEditor->close(false);
    blockCache.clear();
    objectCache.clear();
    m_reads->dropped();
    objectSelectionPage = -1;
    objectSelection.clear();
    m_objectEditor->reset();
    m_cropEditor->reset();
    selectedLinkPage = -1;
    selectedLinkKey.clear();
    m_linkEditor->reset();
    // Drawing points belong to the pages they were read from, which may now
    // be other pages or none.
    snapPointCache.clear();
    selectedAnnotPage = -1;
    selectedAnnotName.clear();
    m_annotDrag = AnnotDrag{};
    endStroke();
    cancelFieldEdit();
    fieldCache.clear();
    widgetPageCache.clear();
    focusedFieldPage = -1;
    focusedFieldIndex = -1;
    m_prepareOverlay->clearSelection();
    m_prepareOverlay->reset();

    pageTexts.clear();
    textRequested.clear();
    ++textTicket;
    engine->cancelRequests(quintptr(&pageTexts), textTicket);

    backPages.clear();
    forwardPages.clear();
    // So that the page shown below counts as changed and is announced.
    currentPage = -1;

    relayoutAt(page);
}

void DocumentView::onPageSizesRead(int docId, quintptr, QList<QSizeF> sizes)
{
    // A DocInfo given since (after an edit) has every size already.
    if (docId != doc.docId || !doc.pageSizesPending || sizes.size() != doc.pageSizes.size()) {
        return;
    }
    doc.pageSizes = std::move(sizes);
    doc.pageSizesPending = false;
    relayoutAt(std::max(currentPage, 0));
}

void DocumentView::pagesChanged(QList<int> pages)
{
    // A running copy waits for answers under the text ticket that is about to
    // rise; they would all be refused and the copy would never end.
    cancelCopy();
    const QList<ObjectItem> selectionPageObjects = objectCache.value(objectSelectionPage);
    for (int page : std::as_const(pages)) {
        m_scheduler->pageImages.remove(page);
        annotCache.remove(page);
        linkCache.remove(page);
        blockCache.remove(page);
        objectCache.remove(page);
        fieldCache.remove(page);
        pageTexts.remove(page);
        snapPointCache.remove(page);
    }
    // A changed page may have gained or lost its widgets.
    widgetPageCache.clear();
    m_reads->dropped();
    textRequested.clear();
    ++textTicket;
    engine->cancelRequests(quintptr(&pageTexts), textTicket);

    checkSelectedAnnot(pages);
    m_prepareOverlay->checkSelectedFields(pages);
    checkSelectedLink(pages);
    checkSelectedObjects(pages, selectionPageObjects);

    // Page sizes only come with setDocInfo, so the layout stays.
    m_scheduler->invalidate();
    viewport()->update();
    scheduleRenderPass();
}

void DocumentView::copyViewFrom(const DocumentView* other)
{
    if (!other) {
        return;
    }
    layout = other->layout;
    coverPage = other->coverPage;
    if (other->rotation != rotation) {
        // Pictures are kept by scale alone; those drawn at another rotation
        // would pass for current ones.
        m_scheduler->pageImages.clear();
        m_scheduler->invalidate();
        rotation = other->rotation;
    }
    fit = other->fit;
    zoom = other->zoom;
    highlightAll = other->highlightAll;
    // Quietly: the copy is not a change the window has to follow.
    rebuildRows();
    currentRow = rowOf(other->currentPage, 0);
    layoutPages();
    if (fit != none) {
        applyFitFor(other->currentPage, false);
    }
    goToPage(other->currentPage);
}

void DocumentView::setTool(Tool newTool)
{
    if (newTool == tool) {
        return;
    }
    // The field and text-block editors commit here, drags end, and the
    // object selection goes unless the new tool edits objects.
    commitFieldEdit();
    m_textBlockEditor->close(true);
    tool = newTool;
    m_annotDrag = AnnotDrag{};
    m_linkEditor->reset();
    m_objectEditor->reset();
    m_cropEditor->reset();
    if (newTool != editObjects) {
        objectSelectionPage = -1;
        objectSelection.clear();
    }
    endStroke();
    selectedAnnotPage = -1;
    selectedAnnotName.clear();
    viewport()->update();
    updateHoverCursorHere();
    emit toolChanged(tool);
}

void DocumentView::setMarkColor(QColor c)
{
    markColor = c;
    viewport()->update();
}

void DocumentView::setHighlightAll(bool on)
{
    highlightAll = on;
    viewport()->update();
}

void DocumentView::setMeasureSnap(bool on)
{
    measureSnap = on;
    snapPointCache.clear();
}

void DocumentView::setMeasureScale(double realPerPoint, QString unit, int precision)
{
    measureRealPerPoint = realPerPoint;
    measureUnit = std::move(unit);
    measurePrecision = precision;
    snapPointCache.clear();
}

void DocumentView::setLoupeArea(int page, QRectF area)
{
    loupePage = page;
    loupeArea = area;
    viewport()->update();
}

void DocumentView::finishPolygon()
{
    if (!strokeActive) {
        return;
    }
    strokeActive = false;
    QPolygonF kept;
    for (const QPointF& point : std::as_const(strokePoints)) {
        if (kept.isEmpty() || QLineF(kept.last(), point).length() > viewPolygonMinStep) {
            kept.append(point);
        }
    }
    const int needed = tool == measurePerimeter ? 2 : 3;
    if (kept.size() >= needed) {
        emit pointsMarked(tool, strokePage, kept);
    }
    strokePoints.clear();
    viewport()->update();
}

void DocumentView::editFillText(int page, QPointF topLeft, double fontSize, QString initial, QString annotName)
{
    if (InPageEditor* fields = editorAt(EditorPlace::formFields)) {
        fields->editFillText(page, topLeft, fontSize, initial, annotName);
    }
}

void DocumentView::endStroke()
{
    strokeActive = false;
    strokePage = -1;
    strokePoints.clear();
}

void DocumentView::scheduleRenderPass()
{
    m_scheduler->scheduleRenderPass();
}

void DocumentView::onRendered(int docId, int page, double scale, int rotation, quintptr owner,
                              qulonglong ticket, QImage image)
{
    m_scheduler->onRendered(docId, page, scale, rotation, owner, ticket, image);
}

void DocumentView::onRenderFailed(int docId, int page, double scale, int rotation, quintptr owner,
                                  qulonglong ticket, QString reason)
{
    m_scheduler->onRenderFailed(docId, page, scale, rotation, owner, ticket, reason);
}

void DocumentView::paintEvent(QPaintEvent* /*event*/)
{
    const ViewReads::HeldOnly heldOnly;
    withdrawUnshownReads();
    // Layers from the bottom: canvas and pages, form fields, find matches and
    // the selection, the loupe area, the in-page editors, the tool preview,
    // the marquee.
    // The selected annotation's frame needs its page's list.
    if (selectedAnnotPage >= 0) {
        annotsOn(selectedAnnotPage);
    }
    QPainter painter(viewport());
    PagePainter pages(*this, painter);
    const bool missing = pages.paintPages();
    if (preparing) {
        m_prepareOverlay->paintPrepareOverlay(painter);
    } else {
        m_formOverlay->paintFieldOverlay(painter);
    }
    pages.paintFindAndSelection();
    pages.paintLoupe();
    m_linkEditor->paint(painter);
    m_textBlockEditor->paint(painter);
    m_objectEditor->paint(painter);
    m_cropEditor->paint(painter);
    m_textBlockEditor->place();
    pages.paintToolPreview();
    pages.paintMarquee();
    m_formOverlay->placeFieldEditor();
    // A page without a picture at the current scale is asked for again.
    if (missing) {
        scheduleRenderPass();
    }
}

void DocumentView::withdrawUnshownReads()
{
    const auto [first, last] = visibleRows(0);
    if (first < 0 || last < first || last >= rows.size()) {
        return;
    }
    const Row& end = rows.at(last);
    m_reads->withdrawOutside(engine, rows.at(first).firstPage, end.firstPage + end.count - 1,
                                  selectedAnnotPage);
}

void DocumentView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    emit focused();
}
