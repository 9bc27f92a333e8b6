// DocumentView: form filling and prepare-form mode, the view's side of FormOverlay and PrepareOverlay.

#include "DocumentView.h"

#include "FormOverlay.h"
#include "ViewReads.h"
#include "PdfEngine.h"
#include "PrepareOverlay.h"

// Empty without a form, for a page out of range and while the page's fields are not read yet. The
// answer is a reference, so the empty list is static to outlive the call.
const QList<FormField>& DocumentView::fieldsOn(int page)
{
    static const QList<FormField> none;
    if (!formFlag || page < 0 || page >= pageCount()) {
        return none;
    }
    const QList<FormField>* fields = m_reads->list(
        engine, this, &fieldCache, page, [docId = doc.docId, page](PdfEngine& e) { return e.formFields(docId, page); });
    return fields ? *fields : none;
}

const QList<int>& DocumentView::pagesWithWidgets()
{
    static const QList<int> none;
    if (!formFlag) {
        return none;
    }
    // One list serves the whole document, so it is kept under the fixed key 0.
    const QList<int>* pages = m_reads->list(engine, this, &widgetPageCache, 0,
                                            [docId = doc.docId](PdfEngine& e) { return e.widgetPages(docId); });
    return pages ? *pages : none;
}

void DocumentView::clearFields(QList<int> pages)
{
    m_reads->dropped();
    // This list spans the document and cannot be dropped for single pages, so it goes even when
    // one page changed. An empty page list means all pages.
    widgetPageCache.clear();
    if (pages.isEmpty()) {
        fieldCache.clear();
        return;
    }
    for (int page : std::as_const(pages)) {
        fieldCache.remove(page);
    }
}

void DocumentView::clearFields()
{
    fieldCache.clear();
    widgetPageCache.clear();
    m_reads->dropped();
}

void DocumentView::setHasForm(bool on)
{
    // Prepare mode holds the flag on, as fieldsOn answers nothing without it.
    formFlag = on || preparing;
    fieldCache.clear();
    widgetPageCache.clear();
    m_reads->dropped();
    viewport()->update();
}

bool DocumentView::commitFieldEdit()
{
    return m_formOverlay->commitFieldEdit();
}

void DocumentView::cancelFieldEdit()
{
    m_formOverlay->closeFieldEditor();
    fieldEdit = FieldEdit{};
}

bool DocumentView::focusField(int page, int index)
{
    return m_formOverlay->focusField(page, index);
}

bool DocumentView::focusNextPrevChild(bool next)
{
    // Tab walks on to the next page with a fillable widget: pages not read
    // yet are read with the window answering meanwhile.
    const ViewReads::Beside beside;
    bool applies = false;
    const bool moved = m_formOverlay->focusNextPrevChild(next, &applies);
    // The overlay reports through applies whether Tab was its to handle; otherwise the ordinary
    // focus order takes over.
    return applies ? moved : QAbstractScrollArea::focusNextPrevChild(next);
}

void DocumentView::setPrepareMode(bool on)
{
    if (on == preparing) {
        return;
    }
    // An open field edit is committed before the mode switches and the caches it belongs to are
    // emptied.
    commitFieldEdit();
    preparing = on;
    m_prepareOverlay->clearSelection();
    m_prepareOverlay->reset();
    // Leaving prepare mode does not lower the flag; setHasForm does that.
    if (on) {
        formFlag = true;
    }
    fieldCache.clear();
    widgetPageCache.clear();
    m_reads->dropped();
    viewport()->update();
}

