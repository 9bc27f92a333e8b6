// FormCommands: the page view's form and Fill & Sign reports turned into commands.
#include "FormCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "EditResults.h"
#include "FillSign.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "WindowWait.h"
#include "forms/FieldDef.h"
#include "program/App.h"
#include "save/PictureFile.h"

#include <QDate>
#include <QFileDialog>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QTabWidget>
#include <QUndoStack>

#include <memory>
#include <optional>
#include <utility>

namespace {

// A Fill & Sign text box's top stands this many text sizes above the click,
// so that the text's base line lands near it; symbols are drawn this many
// times the text size.
constexpr double fillEditsTextRaise = 0.65;
constexpr double fillEditsSymbolScale = 1.1;

// The snapshot a qpdf write of a value keeps is never put back (the value's
// undo writes the old value): it goes at once. The result keeps its token,
// so the runner still refreshes the form bar of the replaced document.
EditResult fillEditsDropSnapshot(PdfEngine* engine, int docId, EditResult result)
{
    if (result.undoToken != 0) {
        engine->dropSnapshot(docId, result.undoToken);
    }
    return result;
}

EditResult fillEditsWriteValue(PdfEngine* engine, int docId, const QString& name, const QString& value)
{
    return fillEditsDropSnapshot(engine, docId, engine->setFieldValuesQpdf(docId, {{name, value}}));
}

double fillEditsTextSize()
{
    return Prefs::value(Prefs::forms::fillTextSize).toDouble();
}

} // namespace

void FormCommands::connectForms(DocumentView* view)
{
    MainWindow* w = &window();
    // Each handler finds the view's tab when its report comes; a view that is
    // gone by then reads as null and nothing happens.
    const QPointer<DocumentView> guard(view);
    QObject::connect(view, &DocumentView::fieldTextEdited, w,
                     [w, guard](int page, const QString& key, const QString& oldText, const QString& newText) {
                         w->fillField(guard, page, key, oldText, newText);
                     });
    QObject::connect(view, &DocumentView::fieldCheckRequested, w,
                     [w, guard](int page, const QString& key, bool on) { w->checkField(guard, page, key, on); });
    QObject::connect(view, &DocumentView::fieldChoiceEdited, w,
                     [w, guard](int page, const QString& key, const QList<int>& oldSelected, const QString& oldText,
                                const QList<int>& selected, const QString& editText) {
                         w->chooseInField(guard, page, key, oldSelected, oldText, selected, editText);
                     });
    QObject::connect(view, &DocumentView::fieldButtonPressed, w,
                     [w, guard](int page, const QString& key) { w->pressField(guard, page, key); });
    QObject::connect(view, &DocumentView::fieldEntryRefused, w,
                     [w](const QString&, const QString& reason) { w->viewShowedNote(reason); });
    QObject::connect(view, &DocumentView::fillTextEdited, w,
                     [w, guard](int page, QPointF topLeft, double fontSize, const QString& text,
                                const QString& annotName) {
                         w->commitFillText(guard, page, topLeft, fontSize, text, annotName);
                     });
    QObject::connect(view, &DocumentView::pointMarked, w,
                     [w, guard](DocumentView::Tool tool, int page, QPointF at, double) {
                         w->markFillPoint(guard, tool, page, at);
                     });
}

DocumentTab* FormCommands::tabOfView(DocumentView* view)
{
    if (!view) {
        return nullptr;
    }
    QTabWidget* tabs = window().m_tabs;
    for (int i = 0; i < tabs->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(tabs->widget(i));
        if (tab && tab->views().contains(view)) {
            return tab;
        }
    }
    return nullptr;
}

// Fields.

void FormCommands::fillField(DocumentView* view, int page, const QString& key, const QString& oldText,
                             const QString& newText)
{
    DocumentTab* tab = tabOfView(view);
    if (!tab) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const auto write = [e, docId, page, key](const QString& text) -> EditFn {
        return [e, docId, page, key, text] { return e->setFieldText(docId, page, key, text, false); };
    };
    formEdit(tab, GateCategory::fillSign, QStringLiteral("Fill in field"), write(newText), write(oldText),
             write(newText));
}

void FormCommands::checkField(DocumentView* view, int page, const QString& key, bool on)
{
    DocumentTab* tab = tabOfView(view);
    if (!tab) {
        return;
    }
    std::optional<FormField> widget;
    for (const FormField& field : view->fieldsOn(page)) {
        if (field.key == key) {
            widget = field;
        }
    }
    const bool radio = widget && widget->type == FieldKind::Radio;
    const QString label = FillSign::checkLabel(radio, radio && widget->checked, on);
    if (label.isEmpty()) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const auto set = [e, docId](int atPage, const QString& atKey, bool state) -> EditFn {
        return [e, docId, atPage, atKey, state] { return e->setFieldChecked(docId, atPage, atKey, state); };
    };
    if (!radio) {
        formEdit(tab, GateCategory::fillSign, label, set(page, key, on), set(page, key, !on), set(page, key, on));
        return;
    }
    // The button of the group that is on now, which undo turns on again: the
    // first page holding one, its last such widget. Which pages hold widgets
    // is read again after every change, page by page: beside the window.
    const QPointer<DocumentView> viewGuard(view);
    const QPointer<DocumentTab> tabGuard(tab);
    const QList<int> widgetPages = WindowWait::value([e, docId] { return e->widgetPages(docId); });
    if (!viewGuard || !tabGuard) {
        return;
    }
    std::optional<std::pair<int, QString>> before;
    for (const int p : widgetPages) {
        if (before) {
            break;
        }
        for (const FormField& field : view->fieldsOn(p)) {
            if (field.name == widget->name && field.checked) {
                before = std::pair{p, field.key};
            }
        }
    }
    EditFn undo = before ? set(before->first, before->second, true) : EditFn([e, docId, name = widget->name] {
        return fillEditsWriteValue(e, docId, name, QStringLiteral("Off"));
    });
    formEdit(tab, GateCategory::fillSign, label, set(page, key, true), undo, set(page, key, true));
}

void FormCommands::chooseInField(DocumentView* view, int page, const QString& key, const QList<int>& oldSelected,
                                 const QString& oldText, const QList<int>& selected, const QString& editText)
{
    DocumentTab* tab = tabOfView(view);
    if (!tab) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const QString label = FillSign::choiceLabel(selected, editText);
    const EditFn undoChoice = [e, docId, page, key, oldSelected, oldText] {
        return e->setFieldChoice(docId, page, key, oldSelected, oldSelected.isEmpty() ? oldText : QString());
    };
    if (label == QLatin1String("Choose from list")) {
        const EditFn choose = [e, docId, page, key, selected, editText] {
            return e->setFieldChoice(docId, page, key, selected, editText);
        };
        formEdit(tab, GateCategory::fillSign, label, choose, undoChoice, choose);
        return;
    }
    // Typed text goes in as the field's value, under the field's name.
    QString name;
    for (const FormField& field : engine().formFields(docId, page)) {
        if (field.key == key) {
            name = field.name;
        }
    }
    const EditFn type = [e, docId, name, editText] { return fillEditsWriteValue(e, docId, name, editText); };
    const EditFn undo =
        oldSelected.isEmpty()
            ? EditFn([e, docId, name, oldText] { return fillEditsWriteValue(e, docId, name, oldText); })
            : undoChoice;
    formEdit(tab, GateCategory::fillSign, label, type, undo, type);
}

void FormCommands::pressField(DocumentView* view, int page, const QString& key)
{
    DocumentTab* tab = tabOfView(view);
    if (!tab || tab->isProtected) {
        return;
    }
    // Where the widget stands now: the designs list it by that.
    int index = -1;
    for (const FormField& field : engine().formFields(tab->doc.docId, page)) {
        if (field.key == key) {
            index = field.widget;
        }
    }
    QString special;
    const int docId = tab->doc.docId;
    const QList<FieldDef> defs = WindowWait::value([&] { return engine().fieldDefs(docId, page); });
    for (const FieldDef& def : defs) {
        if (index >= 0 && def.widget == index) {
            special = def.special;
        }
    }
    if (FillSign::buttonLabel(special) == QLatin1String("Add picture")) {
        putPictureInField(tab, page, index);
    } else {
        pressButtonField(tab, page, key);
    }
}

void FormCommands::putPictureInField(DocumentTab* tab, int page, int index)
{
    MainWindow& w = window();
    const QString path =
        App::testMode()
            ? std::exchange(w.nextPath, QString())
            : QFileDialog::getOpenFileName(&w, QStringLiteral("Picture for the field"), QString(),
                                           QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (path.isEmpty()) {
        return;
    }
    // Only a regular file is read: a pipe or a device would hold the window.
    QString refusal;
    const QImage picture = PictureFile::read(path, &refusal);
    if (picture.isNull()) {
        w.showNote(refusal, 2500);
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    formBuild(tab, GateCategory::fillSign, QStringLiteral("Add picture"),
              [e, docId, page, index, picture] { return e->setFieldImage(docId, page, index, picture); });
}

void FormCommands::pressButtonField(DocumentTab* tab, int page, const QString& key)
{
    MainWindow* w = &window();
    if (w->refusesEdit(tab, GateCategory::fillSign)) {
        return;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    const int pages = int(tab->doc.pageSizes.size());
    // Scripts never run, so a press either does what the form layer does
    // itself (a reset) or nothing: the form's state says which. The press
    // and both readings of the fields run beside the window.
    struct Press
    {
        int token = 0;
        EditResult pressed;
        bool changed = false;
    };
    const Press press = WindowWait::value([this, e, docId, pages, page, &key] {
        Press made;
        const QString before = FillSign::formStateText(allFormFields(docId, pages));
        made.token = e->snapshot(docId);
        made.pressed = e->pressButton(docId, page, key);
        made.changed = made.pressed.ok && FillSign::formStateText(allFormFields(docId, pages)) != before;
        return made;
    });
    const int token = press.token;
    const EditResult& pressed = press.pressed;
    if (!press.changed) {
        e->dropSnapshot(docId, token);
        w->showNote(pressed.ok
                        ? QStringLiteral("This button runs a script. Quorvale doesn't run form scripts.")
                        : pressed.message,
                    4000);
        return;
    }
    const QString label = QStringLiteral("Press button");
    w->applyEditResult(tab, pressed, label);
    // The snapshot from before the last press; undo uses it up, redo keeps a
    // new one first.
    auto shared = std::make_shared<int>(token);
    EditCommand::EditFn undo = [e, docId, shared] { return e->restoreSnapshot(docId, *shared); };
    EditCommand::EditFn redo = [e, docId, page, key, shared] {
        // One an undo could not use would otherwise stay until the document closes.
        e->dropSnapshot(docId, *shared);
        *shared = e->snapshot(docId);
        return e->pressButton(docId, page, key);
    };
    auto* command = new EditCommand(
        label, undo, redo,
        [w, guard = QPointer<DocumentTab>(tab)](const EditResult& later, const QString& text) {
            if (guard) {
                w->applyEditResult(guard, later, text);
                w->updateFormBar(guard);
            }
        });
    // Dropping an id an undo used up already is harmless: ids are never reused.
    command->setRelease([e, docId, shared] { e->dropSnapshot(docId, *shared); });
    tab->undoStack->push(command);
    w->showNote(label, 2500);
}

// Fill & Sign marks.

void FormCommands::commitFillText(DocumentView* view, int page, QPointF topLeft, double fontSize,
                                  const QString& text, const QString& annotName)
{
    DocumentTab* tab = tabOfView(view);
    const QString label = FillSign::fillTextLabel(text, annotName);
    if (!tab || label.isEmpty()) {
        return;
    }
    if (label == QLatin1String("Delete text")) {
        window().removeMarks(tab, GateCategory::fillSign, {{page, annotName}}, label);
        return;
    }
    AnnotSpec mark =
        Marks::fillText(page, topLeft, text, fontSize, window().markStyle(DocumentView::fillText).author);
    if (label == QLatin1String("Add text")) {
        window().addMarks(tab, GateCategory::fillSign, {mark}, label);
        return;
    }
    mark.name = annotName;
    changeFillText(tab, page, annotName, mark);
}

bool FormCommands::changeFillText(DocumentTab* tab, int page, const QString& annotName, const AnnotSpec& mark)
{
    if (!tab) {
        return false;
    }
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    auto shared = std::make_shared<CommentCommands::Replacement>();
    shared->after = mark;
    auto [undo, redo] = window().replaceClosures(docId, shared);
    // The first change learns what it replaces from the removal; without a
    // removal nothing is added, and an addition that fails puts the old mark
    // back, so that no change stands without its command.
    EditFn change = [e, docId, page, annotName, shared] {
        const EditResult removal = e->removeAnnot(docId, page, annotName);
        if (!removal.ok || removal.removed.isEmpty()) {
            return removal;
        }
        shared->before = removal.removed.first();
        EditResult addition = e->addAnnot(docId, shared->after);
        if (!addition.ok) {
            const EditResult back = e->addAnnot(docId, shared->before);
            addition.changedPages += back.changedPages;
            if (back.info.docId != 0) {
                addition.info = back.info;
            }
        }
        EditResult merged = EditResults::mergeEditResults({removal, addition});
        merged.removed.clear();
        return merged;
    };
    if (window().refusesMarkEdit(tab, GateCategory::fillSign)) {
        return false;
    }
    return window().annotEdit(tab, GateCategory::fillSign, QStringLiteral("Change text"), change, undo, redo);
}

void FormCommands::markFillPoint(DocumentView* view, int tool, int page, QPointF at)
{
    DocumentTab* tab = tabOfView(view);
    if (!tab) {
        return;
    }
    const double size = fillEditsTextSize();
    const QPointF textTopLeft(at.x(), at.y() - fillEditsTextRaise * size);
    if (tool == DocumentView::fillText) {
        view->editFillText(page, textTopLeft, size, QString(), QString());
        return;
    }
    const QString label = FillSign::pointMarkLabel(tool);
    if (label.isEmpty() || window().refusesEdit(tab, GateCategory::fillSign)) {
        return;
    }
    const QString author = window().markStyle(tool).author;
    if (tool == DocumentView::fillDate) {
        const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
        window().addMarks(tab, GateCategory::fillSign, {Marks::fillText(page, textTopLeft, date, size, author)}, label);
    } else {
        window().addMarks(tab, GateCategory::fillSign,
                          {Marks::fillSymbol(page, at, tool - DocumentView::fillCheck,
                                             fillEditsSymbolScale * size, author)},
                          label);
    }
}
