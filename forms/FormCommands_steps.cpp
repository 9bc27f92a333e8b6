// FormCommands: the form-filling and prepare-form steps of screenshot runs.
#include "FormCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "FormOverlay.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "PrepareOverlay.h"
#include "StepSentences.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointingDevice>

namespace {

// "name#n": the name and the number after its last "#" when that stands at
// position 1 or later (not a number: 0); else the whole text and 0.
std::pair<QString, int> formStepsNameAndNumber(const QString& text)
{
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    // A leading "#" belongs to the name: "#3" gives {"#3", 0}, while "a#b#2" is cut at its last
    // "#" and gives {"a#b", 2}.
    if (hash < 1) {
        return {text, 0};
    }
    return {text.left(hash), text.mid(hash + 1).toInt()};
}

// "No field is named a." or, for a later widget of it, "Field a has no widget 2."
QString formStepsNoField(const QString& name, int number)
{
    return number == 0 ? QStringLiteral("No field is named %1.").arg(name)
                       : QStringLiteral("Field %1 has no widget %2.").arg(name).arg(number);
}

// The numbers separated by commas, as in "0,2"; an empty list gives empty text, so that part of a
// FIELD line stays in place but blank.
QString formStepsJoined(const QList<int>& numbers)
{
    QStringList parts;
    for (int n : numbers) {
        parts.append(QString::number(n));
    }
    return parts.join(QLatin1Char(','));
}

// Sends a left press and release at pos, in target's own coordinates. sendEvent delivers at once
// and takes no ownership, so the events can live on the stack and both have been handled on
// return.
void formStepsClick(QWidget* target, QPoint pos)
{
    // Worked out once, before the press, so that both events carry the same global position even
    // if handling the press moves the widget.
    const QPointF global = target->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &press);
    // The buttons argument is the state after the event: the left button is down after the press,
    // none is after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

// Runs one step of a script. *handled tells a failed step from an unknown one: false with *handled
// true means the step was known and failed, false with *handled false that it isn't one of these.
bool FormCommands::runFormTestStep(const QString& step, bool* handled)
{
    *handled = true;
    DocumentView* view = window().currentView();
    // The step's text after its prefix: "type:abc" gives "abc". It cuts by length without
    // comparing, so the step must have been matched with startsWith first.
    const auto argument = [&step](const char* word) { return step.mid(qsizetype(qstrlen(word))); };
    MainWindow& w = window();
    if (step == QLatin1String("fields")) {
        DocumentTab* tab = w.currentTab();
        if (!view || !tab) {
            return w.failStep(StepSentences::noDocument());
        }
        printFormFields(tab);
        return true;
    }
    // These four steps use the view without testing it again, so a missing one is refused here for
    // all of them. The steps "editor" and "completer" do without a view and print empty values.
    const bool editorStep = step.startsWith(QLatin1String("fieldclick:")) || step.startsWith(QLatin1String("type:")) ||
                            step.startsWith(QLatin1String("pick:")) || step == QLatin1String("commitfield");
    if (editorStep && !view) {
        return w.failStep(StepSentences::noDocument());
    }
    if (step.startsWith(QLatin1String("fieldclick:"))) {
        return clickField(view, argument("fieldclick:"));
    }
    if (step.startsWith(QLatin1String("type:"))) {
        // typeIntoField only reports whether it found an editor; the message is given here, and
        // failStep runs only when it returned false.
        return typeIntoField(view, argument("type:")) ||
               w.failStep(QStringLiteral("No field editor that takes typing is open."));
    }
    if (step.startsWith(QLatin1String("pick:"))) {
        return pickInField(view, argument("pick:"));
    }
    if (step == QLatin1String("commitfield")) {
        // A false result means the entry was refused and the step fails with the reason, its first
        // letter made a capital. left and mid also work on an empty reason.
        if (view->commitFieldEdit()) {
            return true;
        }
        const QString refusal = refusedEntryText(view);
        return w.failStep(refusal.left(1).toUpper() + refusal.mid(1));
    }
    if (step == QLatin1String("editor")) {
        QWidget* editor = view ? view->fieldEditor() : nullptr;
        const QString kind = editor ? QString::fromLatin1(editor->metaObject()->className()) : QStringLiteral("none");
        const QString text = view ? view->formOverlay().editorText() : QString();
        const QString name = view ? view->formOverlay().editorFieldName() : QString();
        MainWindow::printTestLine(QStringLiteral("EDITOR<<%1|%2|%3>>").arg(kind, text, name).toUtf8());
        return true;
    }
    if (step == QLatin1String("completer")) {
        QStringList entries;
        // Only a plain line edit is looked at; with another editor, or none, the cast gives null
        // and the list is printed empty.
        const auto* line = view ? qobject_cast<QLineEdit*>(view->fieldEditor()) : nullptr;
        if (line && line->completer()) {
            // The completer's source model rather than its completionModel(), so the entries are
            // listed whatever has been typed so far.
            const QAbstractItemModel* model = line->completer()->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                entries.append(model->index(row, 0).data(Qt::DisplayRole).toString());
            }
        }
        MainWindow::printTestLine(QStringLiteral("COMPLETER<<%1>>").arg(entries.join(QLatin1Char('|'))).toUtf8());
        return true;
    }
    if (step == QLatin1String("formbar")) {
        // The form bar's own label: the other message bars use the same name.
        DocumentTab* tab = window().currentTab();
        const QLabel* label =
            tab && tab->formBar ? tab->formBar->findChild<QLabel*>(QStringLiteral("FormBarText")) : nullptr;
        MainWindow::printTestLine(
            QStringLiteral("FORMBAR<<%1>>").arg(label ? label->text() : QString()).toUtf8());
        return true;
    }
    if (step.startsWith(QLatin1String("identity:"))) {
        const QString pair = argument("identity:");
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // The key needs at least one character, the value none. Only the first "=" divides them:
        // "name=a=b" stores "a=b" under "identity/name".
        if (equals < 1) {
            return w.failStep(StepSentences::keyValue());
        }
        Prefs::setValue(QStringLiteral("identity/") + pair.left(equals), pair.mid(equals + 1));
        return true;
    }
    if (step.startsWith(QLatin1String("fillsize:"))) {
        Prefs::setValue(Prefs::forms::fillTextSize, argument("fillsize:").toInt());
        return true;
    }
    *handled = false;
    return false;
}

// Prints one FIELD line for each widget, read from the engine page by page.
// "FIELD<<0|2|6|Total|12.5|0||0>>" is page 0, widget 2, type 6, the name, the value, not checked,
// no selected rows and flags 0.
void FormCommands::printFormFields(DocumentTab* tab)
{
    const int docId = tab->doc.docId;
    const int pages = int(tab->doc.pageSizes.size());
    for (int page = 0; page < pages; ++page) {
        for (const FormField& field : engine().formFields(docId, page)) {
            QString value = field.value;
            // A carriage return is printed as a backslash and an n so that it doesn't break the
            // line; typeIntoField reads the same two characters as a line break.
            value.replace(QLatin1Char('\r'), QLatin1String("\\n"));
            // A type outside 1 to 7 is printed as 0.
            const int type = field.type >= 1 && field.type <= 7 ? field.type : 0;
            const QString line = QStringLiteral("FIELD<<%1|%2|%3|%4|%5|%6|%7|%8>>")
                                     .arg(page)
                                     .arg(field.widget)
                                     .arg(type)
                                     .arg(field.name, value)
                                     .arg(field.checked ? 1 : 0)
                                     .arg(formStepsJoined(field.selected))
                                     .arg(field.flags);
            MainWindow::printTestLine(line.toUtf8());
        }
    }
}

bool FormCommands::clickField(DocumentView* view, const QString& argument)
{
    const auto [name, number] = formStepsNameAndNumber(argument);
    // A negative x is how fieldCenter says that there is no such widget.
    if (view->formOverlay().fieldCenter(name, number).x() < 0) {
        return window().failStep(formStepsNoField(name, number));
    }
    // Once laid out and painted at its new scroll position.
    QCoreApplication::processEvents();
    // Asked again because the events just processed can have moved the field; the first answer may
    // be out of date. The widget may also be gone by now, hence the second test.
    const QPoint centre = view->formOverlay().fieldCenter(name, number);
    if (centre.x() < 0) {
        return window().failStep(formStepsNoField(name, number));
    }
    // The viewport, not the view, is the widget that gets the mouse in a scroll area, and the
    // centre is passed as a position in it.
    formStepsClick(view->viewport(), centre);
    return true;
}

// Puts text into the open editor and returns false when there is none that takes typing.
// qobject_cast gives null for a null editor, so no separate test is needed.
bool FormCommands::typeIntoField(DocumentView* view, const QString& text)
{
    QString typed = text;
    typed.replace(QLatin1String("\\n"), QLatin1String("\n"));
    QWidget* editor = view->fieldEditor();
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // Goes in at the cursor, in place of any selected text, as typing would; the multi-line
        // editor below does the same.
        line->insert(typed);
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
        plain->insertPlainText(typed);
        return true;
    }
    // An editable combo box has its whole text replaced instead of added to. One that isn't
    // editable ends in false: its rows are chosen with "pick:".
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->isEditable()) {
        combo->setEditText(typed);
        return true;
    }
    return false;
}

// Picks rows, counted from 0, in the open combo box or list and commits the edit. The rows are all
// read and checked before the widget is touched.
bool FormCommands::pickInField(DocumentView* view, const QString& rows)
{
    QWidget* editor = view->fieldEditor();
    auto* combo = qobject_cast<QComboBox*>(editor);
    auto* list = qobject_cast<QListWidget*>(editor);
    // Every row must be one of the open field's, so that a wrong one changes
    // nothing rather than picking nothing.
    const int count = combo ? combo->count() : list ? list->count() : 0;
    QList<int> picked;
    // Empty parts are skipped, so "1,,2" means rows 1 and 2 and an empty text means no rows.
    for (const QString& part : rows.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int row = part.trimmed().toInt(&ok);
        // Rows are checked only when there is a combo box or list to check against; otherwise the
        // message at the end, that none is open, is the one given. With 3 rows, "3" is refused and
        // "2" is the last one accepted.
        if ((combo || list) && !(ok && row >= 0 && row < count)) {
            return window().failStep(
                QStringLiteral("The field has no row %1 (it has %2).").arg(part.trimmed()).arg(count));
        }
        picked.append(row);
    }
    if (combo) {
        if (picked.isEmpty()) {
            return window().failStep(QStringLiteral("The step takes the row to pick."));
        }
        // A combo box holds one row, so the first one given counts and the rest are ignored.
        combo->setCurrentIndex(picked.first());
        view->commitFieldEdit();
        return true;
    }
    if (list) {
        // The rows given replace the selection rather than adding to it; with no rows the list
        // ends up with nothing selected.
        list->clearSelection();
        for (int row : std::as_const(picked)) {
            // item() can't be null here, as each row was checked against the count above.
            list->item(row)->setSelected(true);
        }
        view->commitFieldEdit();
        return true;
    }
    return window().failStep(QStringLiteral("No list or combo box field is open to pick from."));
}

bool FormCommands::runPrepareTestStep(const QString& step, bool* handled)
{
    *handled = true;
    DocumentView* view = window().currentView();
    // One constant serves for matching, for cutting off the prefix and for the message, so the
    // three can't drift apart.
    const QLatin1String select("fieldselect:");
    if (step.startsWith(select)) {
        if (!view || !window().currentTab()) {
            return window().failStep(StepSentences::noDocument());
        }
        return selectFieldsByName(view, step.mid(select.size())) ||
               window().failStep(QStringLiteral("No field is named %1.").arg(step.mid(select.size())));
    }
    if (step == QLatin1String("selected")) {
        QStringList pairs;
        const QList<std::pair<int, int>> selected =
            view ? view->prepareOverlay().selectedFields() : QList<std::pair<int, int>>{};
        for (const auto& [page, index] : selected) {
            // Page and widget index, both as numbers: "SELECTED<<0:3 1:0>>" is widget 3 on page 0
            // and widget 0 on page 1. Without a view the list is empty.
            pairs.append(QStringLiteral("%1:%2").arg(page).arg(index));
        }
        MainWindow::printTestLine(QStringLiteral("SELECTED<<%1>>").arg(pairs.join(QLatin1Char(' '))).toUtf8());
        return true;
    }
    // Steps not matched above go on to the edit steps together with handled, so that function can
    // still say the step is unknown.
    return runPrepareEditStep(step, handled);
}

// Selects the widgets named in a comma-separated list, each entry a name with an optional "#n".
// Entries aren't trimmed, so a space after a comma counts as part of the name.
bool FormCommands::selectFieldsByName(DocumentView* view, const QString& names)
{
    QList<std::pair<int, int>> chosen;
    for (const QString& entry : names.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        const auto [name, number] = formStepsNameAndNumber(entry);
        int seen = 0;
        bool found = false;
        for (int page = 0; page < view->pageCount() && !found; ++page) {
            for (const FormField& field : view->fieldsOn(page)) {
                // seen goes up only on a matching name, as && stops before it otherwise, and keeps
                // counting across pages: "Total#1" passes over the first Total and takes the
                // second, even if that is on a later page.
                if (field.name == name && seen++ == number) {
                    chosen.append({page, field.widget});
                    found = true;
                    break;
                }
            }
        }
    }
    // One match is enough: names not found are passed over, and only when none is found does the
    // step fail with the selection untouched.
    if (chosen.isEmpty()) {
        return false;
    }
    view->prepareOverlay().selectFields(chosen);
    view->setFocus();
    return true;
}
