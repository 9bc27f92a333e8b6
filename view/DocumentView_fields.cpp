// DocumentView: form filling and prepare-form mode, the view's side of FormOverlay and PrepareOverlay.

#include "DocumentView.h"

#include "FormOverlay.h"
#include "PdfEngine.h"
#include "PrepareOverlay.h"

const QList<FormField>& DocumentView::fieldsOn(int page)
{
    static const QList<FormField> none;
    if (!formFlag || page < 0 || page >= pageCount()) {
        return none;
    }
    auto cached = fieldCache.find(page);
    if (cached == fieldCache.end()) {
        cached = fieldCache.insert(page, engine->formFields(doc.docId, page));
    }
    return *cached;
}

void DocumentView::clearFields(QList<int> pages)
{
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
}

void DocumentView::setHasForm(bool on)
{
    formFlag = on || preparing;
    fieldCache.clear();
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

QPoint DocumentView::fieldCenter(QString name, int nth)
{
    return m_formOverlay->fieldCenter(name, nth);
}

QString DocumentView::editorText() const
{
    return m_formOverlay->editorText();
}

QString DocumentView::editorFieldName() const
{
    return fieldEdit.editor && !fieldEdit.fillText ? fieldEdit.field.name : QString();
}

bool DocumentView::focusNextPrevChild(bool next)
{
    bool applies = false;
    const bool moved = m_formOverlay->focusNextPrevChild(next, &applies);
    return applies ? moved : QAbstractScrollArea::focusNextPrevChild(next);
}

void DocumentView::setPrepareMode(bool on)
{
    if (on == preparing) {
        return;
    }
    commitFieldEdit();
    preparing = on;
    fieldSelection.clear();
    m_prepareOverlay->reset();
    if (on) {
        formFlag = true;
    }
    fieldCache.clear();
    viewport()->update();
}

void DocumentView::selectFields(QList<std::pair<int, int>> widgets)
{
    fieldSelection.clear();
    for (const auto& [page, index] : std::as_const(widgets)) {
        const QString key = fieldKeyAt(page, index);
        if (!key.isEmpty() && !fieldSelection.contains(std::pair{page, key})) {
            fieldSelection.append({page, key});
        }
    }
    viewport()->update();
    emit fieldSelectionChanged();
}

QList<std::pair<int, int>> DocumentView::selectedFields()
{
    QList<std::pair<int, int>> widgets;
    for (const auto& [page, key] : std::as_const(fieldSelection)) {
        if (const int index = fieldIndexOf(page, key); index >= 0) {
            widgets.append({page, index});
        }
    }
    return widgets;
}

QString DocumentView::fieldKeyAt(int page, int index)
{
    for (const FormField& field : fieldsOn(page)) {
        if (field.widget == index) {
            return field.key;
        }
    }
    return {};
}

int DocumentView::fieldIndexOf(int page, const QString& key)
{
    if (key.isEmpty()) {
        return -1;
    }
    for (const FormField& field : fieldsOn(page)) {
        if (field.key == key) {
            return field.widget;
        }
    }
    return -1;
}

void DocumentView::checkSelectedFields(const QList<int>& pages)
{
    const qsizetype before = fieldSelection.size();
    fieldSelection.removeIf([this, &pages](const std::pair<int, QString>& selected) {
        return pages.contains(selected.first) && fieldIndexOf(selected.first, selected.second) < 0;
    });
    if (fieldSelection.size() != before) {
        viewport()->update();
        emit fieldSelectionChanged();
    }
}

QPoint DocumentView::fieldCenterAt(int page, int index)
{
    const std::optional<FormField> field = m_formOverlay->cachedField(page, index);
    if (!field) {
        return {-1, -1};
    }
    ensureVisible(page, field->rect);
    return pageTransform(page).mapRect(field->rect).translated(contentOrigin()).toAlignedRect().center();
}
