#include "FormOverlay.h"

#include "FieldDates.h"
#include "Identity.h"
#include "Theme.h"
#include "forms/FieldScripts.h"
#include "program/App.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QColor overlayAccent(Theme::accent);
const QColor overlayRequired(224, 34, 26);
constexpr int overlayTintAlpha = 46;
constexpr double overlayRequiredWidth = 1.8;
constexpr double overlayFocusWidth = 1.5;
constexpr double overlayFocusGrowth = 2;
// Editor font: automatic sizes follow the widget's height within these
// points; combo and list boxes never go above the largest.
constexpr double overlayAutoSizeFactor = 0.62;
constexpr double overlayMinPoints = 7;
constexpr double overlayMaxPoints = 12;
constexpr int overlayMinPixels = 7;
// A list box editor is at least this tall (pixels).
constexpr int overlayMinListHeight = 60;
// The Fill & Sign editor is at least this many "W"-widths of 60 points wide.
constexpr double overlayFillMinWidth = 60 / 1.33;
const QPoint overlayFillOffset(-3, -2);
constexpr int overlayFillExtraHeight = 6;
// How long a refused entry's sentence shows (ms).
constexpr int overlayDateNoteMs = 4000;
constexpr int overlayRuleNoteMs = 4500;

QString overlayEditorStyle()
{
    return QStringLiteral("background:#ffffff; color:#111111; border:2px solid %1; selection-background-color:%1;")
        .arg(overlayAccent.name());
}

QString overlayFillStyle()
{
    return QStringLiteral("background:rgba(255,255,255,230); color:#111111; border:1px dashed %1;")
        .arg(overlayAccent.name());
}

QCompleter* overlayCompleter(const QStringList& entries, QWidget* parent)
{
    auto* completer = new QCompleter(entries, parent);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    return completer;
}

// Whether widget is editor or lies in it, windows of its own (pop-ups) included.
bool overlayWithin(const QWidget* widget, const QWidget* editor)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget == editor) {
            return true;
        }
    }
    return false;
}

} // namespace

FormOverlay::FormOverlay(DocumentView& view) : m_view(view) {}

bool FormOverlay::fillable(const FormField& field)
{
    return !(field.annotFlags & hiddenAnnotFlag) && !(field.flags & readOnlyFlag) && field.type >= pushButton &&
           field.type <= signature && !field.rect.isEmpty();
}

std::optional<FormField> FormOverlay::cachedField(int page, int index)
{
    for (const FormField& field : m_view.fieldsOn(page)) {
        if (field.widget == index) {
            return field;
        }
    }
    return std::nullopt;
}

bool FormOverlay::yieldPress()
{
    if (!m_view.commitFieldEdit()) {
        return false;
    }
    m_view.focusedFieldPage = -1;
    m_view.focusedFieldIndex = -1;
    return true;
}

std::optional<FormField> FormOverlay::fieldAt(QPoint viewportPos, int* page)
{
    if (!m_view.formFlag) {
        return std::nullopt;
    }
    const int at = m_view.pageAt(QPointF(viewportPos) - m_view.contentOrigin(), false);
    if (at < 0) {
        return std::nullopt;
    }
    const QPointF point = m_view.viewportToPage(at, viewportPos);
    const QList<FormField>& fields = m_view.fieldsOn(at);
    for (auto it = fields.crbegin(); it != fields.crend(); ++it) {
        if (!(it->annotFlags & hiddenAnnotFlag) && it->rect.contains(point)) {
            if (page) {
                *page = at;
            }
            return *it;
        }
    }
    return std::nullopt;
}

int FormOverlay::fieldHover(QPoint viewportPos)
{
    if (m_view.preparing) {
        return 0;
    }
    const std::optional<FormField> field = fieldAt(viewportPos, nullptr);
    QWidget* viewport = m_view.viewport();
    if (!field || !fillable(*field)) {
        if (!viewport->toolTip().isEmpty()) {
            viewport->setToolTip(QString());
        }
        return 0;
    }
    if (viewport->toolTip() != field->alternateName) {
        viewport->setToolTip(field->alternateName);
    }
    const bool typed = field->type == textField || (field->type == comboBox && (field->flags & editableFlag));
    return typed ? Qt::IBeamCursor : Qt::PointingHandCursor;
}

bool FormOverlay::hoverCursor(QPoint pos)
{
    const int shape = fieldHover(pos);
    if (shape == 0) {
        return false;
    }
    m_view.viewport()->setCursor(Qt::CursorShape(shape));
    return true;
}

bool FormOverlay::fieldClick(QMouseEvent* /*event*/, QPoint pos)
{
    int page = -1;
    const std::optional<FormField> field = fieldAt(pos, &page);
    if (!field || field->type < pushButton || field->type > signature || field->rect.isEmpty()) {
        return false;
    }
    // A read-only widget takes the click so that no text selection starts.
    if (field->flags & readOnlyFlag) {
        return true;
    }
    m_view.commitFieldEdit();
    m_view.focusedFieldPage = page;
    m_view.focusedFieldIndex = field->widget;
    activate(page, *field);
    m_view.ensureVisible(page, field->rect);
    m_view.viewport()->update();
    return true;
}

void FormOverlay::activate(int page, const FormField& field)
{
    switch (field.type) {
    case pushButton:
        emit m_view.fieldButtonPressed(page, field.key);
        break;
    case checkBox:
        emit m_view.fieldCheckRequested(page, field.key, !field.checked);
        break;
    case radioButton:
        emit m_view.fieldCheckRequested(page, field.key, true);
        break;
    case signature:
        emit m_view.signatureFieldClicked(page, field.widget);
        break;
    default:
        openFieldEditor(page, field);
        break;
    }
}

bool FormOverlay::fieldKey(QKeyEvent* event)
{
    if (m_view.focusedFieldPage < 0 || m_view.fieldEdit.editor) {
        return false;
    }
    const int page = m_view.focusedFieldPage;
    const std::optional<FormField> field = cachedField(page, m_view.focusedFieldIndex);
    if (!field) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activate(page, *field);
        m_view.ensureVisible(page, field->rect);
        m_view.viewport()->update();
        return true;
    case Qt::Key_Escape:
        m_view.focusedFieldPage = -1;
        m_view.focusedFieldIndex = -1;
        m_view.viewport()->update();
        return true;
    default:
        return false;
    }
}

bool FormOverlay::focusField(int page, int index)
{
    const std::optional<FormField> field = cachedField(page, index);
    if (!field || !fillable(*field)) {
        return false;
    }
    m_view.commitFieldEdit();
    m_view.focusedFieldPage = page;
    m_view.focusedFieldIndex = index;
    if (field->type == comboBox || field->type == listBox || field->type == textField) {
        openFieldEditor(page, *field);
    }
    m_view.ensureVisible(page, field->rect);
    m_view.viewport()->update();
    return true;
}

bool FormOverlay::focusNextPrevChild(bool next, bool* applies)
{
    const DocumentView::FieldEdit& edit = m_view.fieldEdit;
    *applies = m_view.formFlag && (m_view.focusedFieldPage >= 0 || edit.editor) && !edit.fillText;
    if (!*applies) {
        return false;
    }
    const int startPage = edit.editor ? edit.page : m_view.focusedFieldPage;
    const int startIndex = edit.editor ? edit.field.widget : m_view.focusedFieldIndex;
    // Whatever the commit says: a refused editor is replaced unsaved when the
    // next widget opens its own.
    m_view.commitFieldEdit();

    // A page without a widget holds none to go to: on a long form the walk
    // reads only the pages that carry one. A copy: a read may drop the list.
    const QList<int> withWidgets = m_view.pagesWithWidgets();
    const int pages = m_view.pageCount();
    const int step = next ? 1 : -1;
    for (int i = 0; i <= pages && pages > 0; ++i) {
        const int page = ((startPage + step * i) % pages + pages) % pages;
        if (!std::binary_search(withWidgets.cbegin(), withWidgets.cend(), page)) {
            continue;
        }
        QList<FormField> fields = m_view.fieldsOn(page);
        if (!next) {
            std::reverse(fields.begin(), fields.end());
        }
        for (const FormField& field : std::as_const(fields)) {
            if (!fillable(field)) {
                continue;
            }
            if (i == 0 && (next ? field.widget <= startIndex : field.widget >= startIndex)) {
                continue;
            }
            m_view.focusedFieldPage = page;
            m_view.focusedFieldIndex = field.widget;
            if (field.type == comboBox || field.type == listBox || field.type == textField) {
                openFieldEditor(page, field);
            }
            m_view.ensureVisible(page, field.rect);
            m_view.viewport()->update();
            return true;
        }
    }
    return true;
}

QFont FormOverlay::editorFont(double points) const
{
    QFont font(QStringLiteral("Arial"));
    const double pixels = points * m_view.zoom * 96.0 / 72.0;
    font.setPixelSize(std::max(overlayMinPixels, int(std::floor(pixels + 0.5))));
    return font;
}

void FormOverlay::openFieldEditor(int page, const FormField& field)
{
    closeFieldEditor();
    DocumentView::FieldEdit& edit = m_view.fieldEdit;
    edit = DocumentView::FieldEdit{};
    edit.page = page;
    edit.field = field;
    edit.oldText = field.value;
    edit.oldSelected = field.selected;

    double points = field.fontSize > 0
                        ? field.fontSize
                        : std::clamp(field.rect.height() * overlayAutoSizeFactor, overlayMinPoints, overlayMaxPoints);
    if (field.type == comboBox || field.type == listBox) {
        points = std::min(points, overlayMaxPoints);
    }

    QWidget* editor = nullptr;
    switch (field.type) {
    case textField:
        editor = makeLineEdit(field);
        break;
    case comboBox:
        editor = makeComboBox(field);
        break;
    case listBox:
        editor = makeListBox(field);
        break;
    default:
        return;
    }
    adoptEditor(editor, editorFont(points), overlayEditorStyle());
    if (field.type == comboBox && !App::testMode()) {
        QTimer::singleShot(0, editor, [this, guard = QPointer<QWidget>(editor)] {
            if (guard && guard == m_view.fieldEdit.editor) {
                static_cast<QComboBox*>(guard.data())->showPopup();
            }
        });
    }
}

QWidget* FormOverlay::makeLineEdit(const FormField& field)
{
    QWidget* viewport = m_view.viewport();
    if (field.flags & multiLineFlag) {
        auto* text = new QPlainTextEdit(viewport);
        text->setPlainText(field.value);
        text->setTabChangesFocus(true);
        text->setFrameShape(QFrame::NoFrame);
        text->moveCursor(QTextCursor::End);
        return text;
    }
    auto* line = new QLineEdit(viewport);
    QString shown = field.value;
    if (!field.keystrokeScript.isEmpty()) {
        QString normalized;
        QString error;
        if (FieldScripts::checkKeystroke(field.keystrokeScript, field.name, field.value, &normalized, &error)) {
            shown = normalized;
        }
    }
    line->setText(shown);
    line->setFrame(false);
    if (field.flags & passwordFlag) {
        line->setEchoMode(QLineEdit::Password);
    }
    if (field.maxLen > 0) {
        line->setMaxLength(field.maxLen);
    }
    line->selectAll();
    QObject::connect(line, &QLineEdit::returnPressed, &m_view, [this] { m_view.commitFieldEdit(); });

    DocumentView::FieldEdit& edit = m_view.fieldEdit;
    const QStringList offered = Identity::suggestions(field.name, field.alternateName);
    if (!offered.isEmpty() && !(field.flags & passwordFlag)) {
        edit.completer = overlayCompleter(offered, line);
        line->setCompleter(edit.completer);
        if (field.value.isEmpty()) {
            QTimer::singleShot(0, line, [this, line] {
                if (m_view.fieldEdit.editor == line && m_view.fieldEdit.completer) {
                    m_view.fieldEdit.completer->setCompletionPrefix(QString());
                    m_view.fieldEdit.completer->complete();
                }
            });
        }
    }
    edit.dateFormat = FieldDates::displayFormat(field);
    if (!edit.dateFormat.isEmpty()) {
        QAction* pick = line->addAction(Theme::icon(QStringLiteral("calendar")), QLineEdit::TrailingPosition);
        pick->setToolTip(QStringLiteral("Pick a date"));
        QObject::connect(pick, &QAction::triggered, &m_view, [this] { openDatePicker(); });
        line->setPlaceholderText(QStringLiteral("Date: %1").arg(edit.dateFormat));
    }
    return line;
}

QWidget* FormOverlay::makeComboBox(const FormField& field)
{
    auto* combo = new QComboBox(m_view.viewport());
    combo->addItems(field.options);
    combo->setEditable(field.flags & editableFlag);
    if (!field.selected.isEmpty()) {
        combo->setCurrentIndex(field.selected.first());
    } else if (combo->isEditable()) {
        combo->setEditText(field.value);
    } else {
        combo->setCurrentIndex(-1);
    }
    QObject::connect(combo, &QComboBox::activated, &m_view, [this] { m_view.commitFieldEdit(); });
    if (QLineEdit* line = combo->lineEdit()) {
        QObject::connect(line, &QLineEdit::returnPressed, &m_view, [this] { m_view.commitFieldEdit(); });
    }
    return combo;
}

QWidget* FormOverlay::makeListBox(const FormField& field)
{
    auto* list = new QListWidget(m_view.viewport());
    list->addItems(field.options);
    const bool multi = field.flags & multiSelectFlag;
    list->setSelectionMode(multi ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    for (int row : field.selected) {
        if (QListWidgetItem* item = list->item(row)) {
            item->setSelected(true);
        }
    }
    if (!multi) {
        QObject::connect(list, &QListWidget::itemClicked, &m_view, [this] { m_view.commitFieldEdit(); });
    }
    return list;
}

void FormOverlay::adoptEditor(QWidget* editor, const QFont& font, const QString& style)
{
    editor->setFont(font);
    editor->setStyleSheet(style);
    editor->installEventFilter(&m_view);
    m_view.fieldEdit.editor = editor;
    placeFieldEditor();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void FormOverlay::editFillText(int page, QPointF topLeft, double fontSize, const QString& initial,
                               const QString& annotName)
{
    m_view.commitFieldEdit();
    closeFieldEditor();
    DocumentView::FieldEdit& edit = m_view.fieldEdit;
    edit = DocumentView::FieldEdit{};
    edit.page = page;
    edit.fillText = true;
    edit.fillTopLeft = topLeft;
    if (fontSize > 0) {
        edit.fillFontSize = fontSize;
    }
    edit.fillAnnotName = annotName;
    edit.oldText = initial;

    auto* line = new QLineEdit(initial, m_view.viewport());
    line->setFrame(false);
    line->selectAll();
    QObject::connect(line, &QLineEdit::returnPressed, &m_view, [this] { m_view.commitFieldEdit(); });
    QObject::connect(line, &QLineEdit::textChanged, &m_view, [this] { placeFieldEditor(); });
    const QStringList offered = Identity::suggestions(QString(), QString());
    if (!offered.isEmpty()) {
        edit.completer = overlayCompleter(offered, line);
        line->setCompleter(edit.completer);
    }
    adoptEditor(line, editorFont(edit.fillFontSize), overlayFillStyle());
}

void FormOverlay::placeFieldEditor()
{
    const DocumentView::FieldEdit& edit = m_view.fieldEdit;
    QWidget* editor = edit.editor;
    if (!editor || edit.page < 0 || edit.page >= m_view.pageCount()) {
        return;
    }
    const QTransform transform = m_view.pageTransform(edit.page);
    const QPointF origin = m_view.contentOrigin();
    QRect geometry;
    if (edit.fillText) {
        const QFont font = editorFont(edit.fillFontSize);
        if (editor->font() != font) {
            editor->setFont(font);
        }
        const QFontMetrics metrics(font);
        const QString text = static_cast<QLineEdit*>(editor)->text();
        const int width = std::max(metrics.horizontalAdvance(text + QStringLiteral("WW")),
                                   int(m_view.pixelsPerPoint() * overlayFillMinWidth));
        const QPointF at = transform.map(edit.fillTopLeft);
        const QPoint topLeft(int(std::lround(at.x())) + int(std::lround(origin.x())),
                             int(std::lround(at.y())) + int(std::lround(origin.y())));
        geometry = QRect(topLeft + overlayFillOffset, QSize(width, metrics.height() + overlayFillExtraHeight));
    } else {
        geometry = transform.mapRect(edit.field.rect).translated(origin).toAlignedRect();
        if (edit.field.type == comboBox) {
            geometry.setHeight(std::max(geometry.height(), editor->sizeHint().height()));
        } else if (edit.field.type == listBox) {
            geometry.setHeight(std::max(geometry.height(), overlayMinListHeight));
        }
        geometry.adjust(-1, -1, 1, 1);
    }
    if (editor->geometry() != geometry) {
        editor->setGeometry(geometry);
    }
}

QString FormOverlay::editorFieldName() const
{
    const DocumentView::FieldEdit& edit = m_view.fieldEdit;
    return edit.editor && !edit.fillText ? edit.field.name : QString();
}

QString FormOverlay::editorText() const
{
    QWidget* editor = m_view.fieldEdit.editor;
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        return line->text();
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(editor)) {
        return text->toPlainText();
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        return combo->currentText();
    }
    return {};
}

bool FormOverlay::commitFieldEdit()
{
    m_view.commitTextEdit();
    if (!m_view.fieldEdit.editor || m_view.committingField) {
        return true;
    }
    m_view.committingField = true;
    const DocumentView::FieldEdit edit = m_view.fieldEdit;
    const QString text = editorText();
    bool committed = true;
    if (edit.fillText) {
        closeFieldEditor();
        if (text != edit.oldText) {
            emit m_view.fillTextEdited(edit.page, edit.fillTopLeft, edit.fillFontSize, text, edit.fillAnnotName);
        }
    } else if (qobject_cast<QComboBox*>(edit.editor)) {
        committed = commitCombo(edit);
    } else if (qobject_cast<QListWidget*>(edit.editor)) {
        committed = commitList(edit);
    } else if (edit.field.type == textField) {
        committed = commitText(edit, text);
    } else {
        closeFieldEditor();
    }
    m_view.committingField = false;
    return committed;
}

bool FormOverlay::commitText(const DocumentView::FieldEdit& edit, const QString& text)
{
    const FormField& field = edit.field;
    QString value = text;
    if (!text.trimmed().isEmpty()) {
        if (!edit.dateFormat.isEmpty()) {
            const QDate date = FieldDates::parse(text, edit.dateFormat);
            if (!date.isValid()) {
                const QString example = QLocale::c().toString(QDate::currentDate(), edit.dateFormat);
                refuseEntry(QStringLiteral("\u201C%1\u201D isn't a date. Type it like %2.").arg(text, example),
                            overlayDateNoteMs);
                return false;
            }
            value = QLocale::c().toString(date, edit.dateFormat);
        } else {
            QString normalized;
            QString error;
            if (!FieldScripts::checkKeystroke(field.keystrokeScript, field.name, text, &normalized, &error) ||
                !FieldScripts::validateValue(field.validateScript, normalized, &error)) {
                refuseEntry(error, overlayRuleNoteMs);
                return false;
            }
            value = FieldScripts::formatValue(field.formatScript, normalized);
        }
    }
    closeFieldEditor();
    if (value != edit.oldText) {
        emit m_view.fieldTextEdited(edit.page, field.key, edit.oldText, value);
    }
    return true;
}

void FormOverlay::refuseEntry(const QString& reason, int ms)
{
    DocumentView::FieldEdit& edit = m_view.fieldEdit;
    edit.refusal = reason;
    m_view.showNote(reason, ms);
    emit m_view.fieldEntryRefused(edit.field.name, reason);
}

bool FormOverlay::commitCombo(const DocumentView::FieldEdit& edit)
{
    auto* combo = static_cast<QComboBox*>(edit.editor);
    const int current = combo->currentIndex();
    const QString text = combo->currentText();
    const bool custom = combo->isEditable() && (current < 0 || text != combo->itemText(current));
    const QList<int> selection = custom || current < 0 ? QList<int>{} : QList<int>{current};
    closeFieldEditor();
    if (selection != edit.oldSelected) {
        emit m_view.fieldChoiceEdited(edit.page, edit.field.key, edit.oldSelected, edit.oldText, selection,
                                      custom ? text : QString());
    } else if (custom && text != edit.oldText) {
        emit m_view.fieldChoiceEdited(edit.page, edit.field.key, edit.oldSelected, edit.oldText, selection, text);
    }
    return true;
}

bool FormOverlay::commitList(const DocumentView::FieldEdit& edit)
{
    auto* list = static_cast<QListWidget*>(edit.editor);
    QList<int> selection;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected()) {
            selection.append(row);
        }
    }
    closeFieldEditor();
    if (selection != edit.oldSelected) {
        emit m_view.fieldChoiceEdited(edit.page, edit.field.key, edit.oldSelected, edit.oldText, selection,
                                      QString());
    }
    return true;
}

void FormOverlay::closeFieldEditor()
{
    DocumentView::FieldEdit& edit = m_view.fieldEdit;
    QWidget* editor = edit.editor;
    if (!editor) {
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    const bool takeFocus = m_view.hasFocus() || !focus || overlayWithin(focus, editor);
    edit.editor = nullptr;
    edit.completer = nullptr;
    editor->removeEventFilter(&m_view);
    // The view takes the focus before the editor hides: hiding the focused
    // editor would pass the focus on through the Tab chain, to the next field.
    if (takeFocus) {
        m_view.setFocus(Qt::OtherFocusReason);
    }
    editor->hide();
    editor->deleteLater();
    if (edit.datePopup) {
        edit.datePopup->close();
    }
    m_view.viewport()->update();
}

bool FormOverlay::editorEvent(QObject* watched, QEvent* event)
{
    DocumentView::FieldEdit& edit = m_view.fieldEdit;
    if (!edit.editor || watched != edit.editor) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            if (edit.completer && edit.completer->popup() && edit.completer->popup()->isVisible()) {
                return false;
            }
            m_view.cancelFieldEdit();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (edit.fillText) {
                m_view.commitFieldEdit();
            } else {
                const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                m_view.focusNextPrevChild(!back);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A line break in a multi-line text. Elsewhere the commit, taken
            // here: a one-line edit passes Return on to its parent, the view,
            // whose keys would open the field again once its editor is closed.
            if (qobject_cast<QPlainTextEdit*>(edit.editor)) {
                return false;
            }
            m_view.commitFieldEdit();
            return true;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        commitAfterFocusLoss(edit.editor);
    }
    return false;
}

void FormOverlay::commitAfterFocusLoss(QWidget* editor)
{
    if (m_view.fieldEdit.datePopup || App::testMode()) {
        return;
    }
    QTimer::singleShot(0, &m_view, [this, guard = QPointer<QWidget>(editor)] {
        if (!guard || guard != m_view.fieldEdit.editor || guard->hasFocus()) {
            return;
        }
        // A pop-up of the editor (a dropdown's list) may take the focus with
        // another reason than a pop-up's, depending on the window system.
        if (overlayWithin(QApplication::focusWidget(), guard) || QApplication::activePopupWidget()) {
            return;
        }
        m_view.commitFieldEdit();
    });
}

void FormOverlay::openDatePicker()
{
    auto* line = qobject_cast<QLineEdit*>(m_view.fieldEdit.editor);
    if (!line) {
        return;
    }
    const QString format = m_view.fieldEdit.dateFormat;
    auto* calendar = new QCalendarWidget(&m_view);
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    const QDate typed = FieldDates::parse(line->text(), format);
    calendar->setSelectedDate(typed.isValid() ? typed : QDate::currentDate());
    QObject::connect(calendar, &QCalendarWidget::clicked, &m_view,
                     [this, calendar, guard = QPointer<QLineEdit>(line), format](QDate date) {
                         if (!guard || guard != m_view.fieldEdit.editor) {
                             return;
                         }
                         guard->setText(QLocale::c().toString(date, format));
                         calendar->close();
                         m_view.commitFieldEdit();
                     });
    calendar->move(line->mapToGlobal(line->rect().bottomLeft()));
    m_view.fieldEdit.datePopup = calendar;
    calendar->show();
}

QPoint FormOverlay::fieldCenter(const QString& name, int nth)
{
    int seen = 0;
    for (int page = 0; page < m_view.pageCount(); ++page) {
        for (const FormField& field : m_view.fieldsOn(page)) {
            if (field.name != name || seen++ != nth) {
                continue;
            }
            m_view.ensureVisible(page, field.rect);
            const QRectF shown = m_view.pageTransform(page).mapRect(field.rect).translated(m_view.contentOrigin());
            return shown.toAlignedRect().center();
        }
    }
    return {-1, -1};
}

void FormOverlay::paintFieldOverlay(QPainter& painter)
{
    if (!m_view.formFlag) {
        return;
    }
    painter.save();
    QColor tint = overlayAccent;
    tint.setAlpha(overlayTintAlpha);
    const bool highlight = highlightFields();
    const auto [first, last] = m_view.visibleRows(0);
    for (int row = first; row <= last; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count && page < m_view.pageCount(); ++page) {
            const QTransform transform = m_view.pageTransform(page);
            for (const FormField& field : m_view.fieldsOn(page)) {
                if (!highlight || !fillable(field) || field.type == pushButton) {
                    continue;
                }
                const QRectF shown = transform.mapRect(field.rect);
                painter.fillRect(shown, tint);
                if (field.flags & requiredFlag) {
                    painter.setPen(QPen(overlayRequired, overlayRequiredWidth));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(shown.adjusted(0.5, 0.5, -0.5, -0.5));
                }
            }
        }
    }
    const int focusPage = m_view.focusedFieldPage;
    if (focusPage >= 0 && !m_view.fieldEdit.editor) {
        if (const std::optional<FormField> field = cachedField(focusPage, m_view.focusedFieldIndex)) {
            const QRectF ring = m_view.pageTransform(focusPage).mapRect(field->rect).adjusted(
                -overlayFocusGrowth, -overlayFocusGrowth, overlayFocusGrowth, overlayFocusGrowth);
            painter.setPen(QPen(overlayAccent, overlayFocusWidth, Qt::DashLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(ring);
        }
    }
    painter.restore();
}
