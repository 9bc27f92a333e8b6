#pragma once

#include "DocumentView.h"
#include "InPageEditor.h"

#include <QFont>
#include <QPoint>
#include <QString>

#include <optional>

class QEvent;
class QObject;
class QPainter;
class QWidget;

// The page view's form filling: finds the widget under the pointer, turns
// clicks and keys on check boxes, radio buttons, push buttons and signature
// fields into the view's signals, opens a small editor over text, combo and
// list widgets (and over Fill & Sign texts), checks and commits what was
// typed, walks the fillable widgets with Tab, and paints the form overlay.
//
// It never changes the document: a commit is a signal with the old and the
// new value. The state lives on the view (fieldCache, fieldEdit, the focused
// field), the rules here. Only fillable widgets (fillable()) take part.
// Deferred steps (a commit after the editor lost the focus, opening a pop-up)
// run from zero-delay timers and check that their editor is still the open
// one. GUI thread only.
class FormOverlay : public InPageEditor
{
public:
    explicit FormOverlay(DocumentView& view);

    // Field types (PDFium's numbering) and flags used here.
    enum Type { pushButton = 1, checkBox, radioButton, comboBox, listBox, textField, signature };
    static constexpr int readOnlyFlag = 0x1;
    static constexpr int requiredFlag = 0x2;
    static constexpr int multiLineFlag = 0x1000;
    static constexpr int passwordFlag = 0x2000;
    static constexpr int editableFlag = 0x40000;
    static constexpr int multiSelectFlag = 0x200000;
    static constexpr int hiddenAnnotFlag = 0x2;

    // Not hidden, not read-only, of a known type, with a rectangle.
    static bool fillable(const FormField& field);

    bool yieldPress() override;
    bool mousePress(QMouseEvent* event, QPoint pos) override { return fieldClick(event, pos); }
    bool keyPress(QKeyEvent* event) override { return fieldKey(event); }
    bool hoverCursor(QPoint pos) override;
    void editFillText(int page, QPointF topLeft, double fontSize, const QString& initial,
                      const QString& annotName) override;

    // The topmost visible widget whose rectangle holds the position (no
    // margin), and its page through page; none off the pages.
    std::optional<FormField> fieldAt(QPoint viewportPos, int* page);
    // The hover cursor over a fillable widget (and its tooltip shown); 0 for
    // no opinion.
    int fieldHover(QPoint viewportPos);
    bool fieldClick(QMouseEvent* event, QPoint pos);
    // Space, Return, Enter and Escape on the focused widget without editor.
    bool fieldKey(QKeyEvent* event);
    // One step of the Tab chain; false when it does not apply (the toolkit's
    // own focus change runs then).
    bool focusNextPrevChild(bool next, bool* applies);
    // The editors' keys and focus losses; true when the event is taken.
    bool editorEvent(QObject* watched, QEvent* event);

    void openFieldEditor(int page, const FormField& field);
    void closeFieldEditor();
    // Follows scrolling and zoom; called at the end of every paint.
    void placeFieldEditor();
    bool commitFieldEdit();
    bool focusField(int page, int index);
    // The viewport centre of the nth widget (over all pages) named name,
    // scrolled into view first; (-1, -1) for none.
    QPoint fieldCenter(const QString& name, int nth = 0);
    QString editorText() const;
    // The open editor's field name; empty for a Fill & Sign text or without an editor.
    QString editorFieldName() const;
    // The tint, required outlines and focus ring, in content pixels.
    void paintFieldOverlay(QPainter& painter);
    // The calendar below a date field's editor.
    void openDatePicker();

    // The first cached widget of the page with that widget index.
    std::optional<FormField> cachedField(int page, int index);

    // Paint the fields highlighted: one switch for every view.
    static void setHighlightFields(bool on) { s_highlightFields = on; }
    static bool highlightFields() { return s_highlightFields; }

private:
    // What a click does once the widget has the focus.
    void activate(int page, const FormField& field);
    // Font of an editor for a size in points at the current zoom.
    QFont editorFont(double points) const;
    QWidget* makeLineEdit(const FormField& field);
    QWidget* makeComboBox(const FormField& field);
    QWidget* makeListBox(const FormField& field);
    // Takes a made editor in: font, style, filter, placed, shown, focused.
    void adoptEditor(QWidget* editor, const QFont& font, const QString& style);
    // The commit of a widget editor with its copied state; false on refusal.
    bool commitText(const DocumentView::FieldEdit& edit, const QString& text);
    bool commitCombo(const DocumentView::FieldEdit& edit);
    bool commitList(const DocumentView::FieldEdit& edit);
    // The open editor keeps its entry: the reason is kept with it, shown as
    // the view's note for ms and reported (fieldEntryRefused).
    void refuseEntry(const QString& reason, int ms);
    // After a focus loss, unless a calendar is open or in a test run.
    void commitAfterFocusLoss(QWidget* editor);

    DocumentView& m_view;
    static inline bool s_highlightFields = true;
};
