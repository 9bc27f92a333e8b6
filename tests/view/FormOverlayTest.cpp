/*
 * Drives form filling in a DocumentView through focus calls, key presses, clicks and commits, then
 * checks the focused widget, the open editor and the emitted signals. A test describes its widgets
 * with overlayField and hands them to viewWith, which builds a view and writes the widgets
 * straight into its caches. The view's focusField then opens an editor or marks the widget, and
 * QSignalSpy objects record what a commit reports. The engine is shared by all tests, while the
 * view is dropped after each test or data row.
 */
#include "TestRegistry.h"

#include "FormOverlay.h"
#include "TestEngine.h"
#include "ViewTestTools.h"
#include "forms/FieldScripts.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// Builds a widget with predictable identifiers: page 1, widget 4 gets the key "#k4" and the name
// "f1.4". The key leaves out the page, so widgets with the same number on two pages share it. The
// flags are the field's own; annotation flags such as hidden are set by the caller afterwards.
FormField overlayField(int page, int widget, int type, QRectF rect, int flags = 0)
{
    FormField field;
    field.page = page;
    field.widget = widget;
    field.key = QStringLiteral("#k%1").arg(widget);
    field.type = type;
    field.rect = rect;
    field.flags = flags;
    field.name = QStringLiteral("f%1.%2").arg(page).arg(widget);
    return field;
}

} // namespace

// Form filling in the page: the widgets come from a cache the tests fill, on
// pages of a document the engine does not know.
class FormOverlayTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;
    // Declared after the engine, whose raw pointer it is given, so that it is destroyed first.
    std::unique_ptr<DocumentView> m_view;

    // A shown view whose pages hold these widgets.
    DocumentView& viewWith(const QList<FormField>& fields, int pages = 2)
    {
        m_view = viewAtPointScale(m_engine.get(), viewTestPages(pages));
        m_view->setHasForm(true);
        for (int page = 0; page < pages; ++page) {
            // Pages without widgets get an empty list too, so that they count as read and need
            // nothing from the engine.
            m_view->fieldCache.insert(page, {});
        }
        QList<int> withWidgets;
        for (const FormField& field : fields) {
            m_view->fieldCache[field.page].append(field);
            withWidgets.append(field.page);
        }
        // std::unique drops only equal neighbours, so the list has to be sorted first. Two widgets
        // on page 0 and one on page 3 give {0, 0, 3} and then {0, 3}.
        std::sort(withWidgets.begin(), withWidgets.end());
        withWidgets.erase(std::unique(withWidgets.begin(), withWidgets.end()), withWidgets.end());
        m_view->widgetPageCache.insert(0, withWidgets);
        // The reference is good until the next viewWith call or cleanup, which both destroy the
        // view.
        return *m_view;
    }

private slots:
    // Runs once, before the first test; the views of all later tests use this engine.
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    // Runs after each test and each data row, also when a check has failed and left the test
    // early. The identity settings outlive the process, so entries written by a test have to be
    // removed here.
    void cleanup()
    {
        m_view.reset();
        QSettings().remove(QStringLiteral("identity"));
    }

    // Widgets are given as {page, widget number}. The ones Tab may stop at are {0, 0}, {0, 3} and
    // {1, 2}, in that order, and the rows walk this ring in both directions.
    void tabWalksTheFillableWidgets_data()
    {
        QTest::addColumn<QList<int>>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("next on the same page") << QList<int>{0, 0} << int(Qt::Key_Tab) << QList<int>{0, 3};
        QTest::newRow("last of the last page wraps to the first") << QList<int>{1, 2} << int(Qt::Key_Tab)
                                                                  << QList<int>{0, 0};
        QTest::newRow("onto the next page") << QList<int>{0, 3} << int(Qt::Key_Tab) << QList<int>{1, 2};
        QTest::newRow("back wraps first to last") << QList<int>{0, 0} << int(Qt::Key_Backtab) << QList<int>{1, 2};
        QTest::newRow("back onto the previous page") << QList<int>{1, 2} << int(Qt::Key_Backtab)
                                                     << QList<int>{0, 3};
    }
    void tabWalksTheFillableWidgets()
    {
        QFETCH(QList<int>, start);
        QFETCH(int, key);
        QFETCH(QList<int>, expected);
        // Read-only, hidden and empty widgets are passed over.
        FormField readOnly = overlayField(0, 1, FormOverlay::checkBox, QRectF(72, 120, 14, 14), 1);
        FormField hidden = overlayField(0, 2, FormOverlay::checkBox, QRectF(72, 150, 14, 14));
        hidden.annotFlags = FormOverlay::hiddenAnnotFlag;
        // Widget 2 is the second entry in page 1's list, yet the expected index is 2:
        // focusedFieldIndex holds the widget number, not the position in the list.
        DocumentView& view = viewWith({overlayField(0, 0, FormOverlay::checkBox, QRectF(72, 72, 14, 14)), readOnly,
                                       hidden, overlayField(0, 3, FormOverlay::radioButton, QRectF(72, 200, 14, 14)),
                                       overlayField(1, 0, FormOverlay::checkBox, QRectF(72, 72, 0, 0)),
                                       overlayField(1, 2, FormOverlay::pushButton, QRectF(72, 90, 60, 20))});
        QVERIFY(view.focusField(start.at(0), start.at(1)));
        // The start widgets are a check box, a radio button and a push button, so the key goes to
        // the view and not to an editor. Qt reports Shift+Tab as Key_Backtab with the Shift
        // modifier, which is copied here.
        QTest::keyClick(&view, Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE((QList<int>{view.focusedFieldPage, view.focusedFieldIndex}), expected);
    }

    // On a long form Tab reads only the pages that carry a widget, whose
    // list the view holds; the others' widgets are never read.
    void tabPassesOverPagesWithoutWidgets()
    {
        DocumentView& view = viewWith({overlayField(0, 0, FormOverlay::checkBox, QRectF(72, 72, 14, 14)),
                                       overlayField(3, 1, FormOverlay::checkBox, QRectF(72, 72, 14, 14))},
                                      4);
        // Takes back the empty lists viewWith has put in for pages 1 and 2, so that they look
        // unread.
        view.fieldCache.remove(1);
        view.fieldCache.remove(2);
        QVERIFY(view.focusField(0, 0));
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE((QList<int>{view.focusedFieldPage, view.focusedFieldIndex}), (QList<int>{3, 1}));
        QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE((QList<int>{view.focusedFieldPage, view.focusedFieldIndex}), (QList<int>{0, 0}));
        // Both entries must still be absent after going from page 0 to page 3 and back.
        QVERIFY(!view.fieldCache.contains(1) && !view.fieldCache.contains(2));
    }

    // With a single widget, the search for the next one comes round to where it started. It has to
    // end there with an editor open on the same field, not close the editor and lose the focus.
    void aLoneWidgetKeepsTheFocusAndItsEditor()
    {
        DocumentView& view = viewWith({overlayField(1, 4, FormOverlay::textField, QRectF(72, 72, 200, 20))});
        QVERIFY(view.focusField(1, 4));
        QVERIFY(view.fieldEditing());
        QTest::keyClick(view.fieldEditor(), Qt::Key_Tab);
        QCOMPARE(view.focusedFieldPage, 1);
        QCOMPARE(view.focusedFieldIndex, 4);
        QCOMPARE(view.formOverlay().editorFieldName(), QStringLiteral("f1.4"));
    }

    // Text placed freely on the page uses the same editor slot as form fields but belongs to no
    // widget. Tab therefore commits it through fillTextEdited and stops, even though the page has
    // a text field it could have moved to; focusedFieldPage stays at -1.
    void tabInAFillAndSignEditorOnlyCommits()
    {
        DocumentView& view = viewWith({overlayField(0, 0, FormOverlay::textField, QRectF(72, 72, 200, 20))});
        QSignalSpy filled(&view, &DocumentView::fillTextEdited);
        view.editFillText(0, QPointF(100, 300), 11, QString(), QString());
        QTest::keyClicks(view.fieldEditor(), "Hello");
        QTest::keyClick(view.fieldEditor(), Qt::Key_Tab);
        QVERIFY(!view.fieldEditing());
        QCOMPARE(filled.count(), 1);
        QCOMPARE(filled.at(0).at(3).toString(), QStringLiteral("Hello"));
        QCOMPARE(view.focusedFieldPage, -1);
    }

    // A field can be committed without any typing. The value 1234.5 with two decimals and a
    // thousands separator is shown as 1,234.50, which differs from the stored text, so one edit
    // from the old to the new text is expected. A value already stored as 1,234.50 gives no
    // signal, written here as an empty list.
    void anUntypedNumberFieldCommitsItsFormattedText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("stored unformatted") << "1234.5" << QStringList{"1234.5", "1,234.50"};
        QTest::newRow("stored as shown") << "1,234.50" << QStringList{};
    }
    void anUntypedNumberFieldCommitsItsFormattedText()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, emitted);
        FormField field = overlayField(0, 0, FormOverlay::textField, QRectF(72, 72, 200, 20));
        field.value = stored;
        field.formatScript = FieldScripts::numberFormat(2, 0, 0, QString(), false);
        field.keystrokeScript = FieldScripts::numberKeystroke(2, 0, 0, QString(), false);
        DocumentView& view = viewWith({field});
        QSignalSpy edited(&view, &DocumentView::fieldTextEdited);
        QVERIFY(view.focusField(0, 0));
        // The commit succeeds in both rows, whether or not there was something to report.
        QVERIFY(view.commitFieldEdit());
        QStringList got;
        // Without a signal there is no first entry to read, so the list stays empty and matches
        // the second row. Otherwise arguments 2 and 3 are the old and the new text.
        if (!edited.isEmpty()) {
            got = QStringList{edited.at(0).at(2).toString(), edited.at(0).at(3).toString()};
        }
        QCOMPARE(got, emitted);
    }

    // The pattern m/d/yyyy is found in the keystroke script, as there is no format script. The
    // text 2024-03-05 is read by a common pattern and written back as 3/5/2024. Words are refused,
    // while blanks pass unchanged, so a date can still be emptied.
    void dateFieldsAreCheckedOnCommit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<QString>("value");
        QTest::newRow("common pattern rewritten") << "2024-03-05" << true << "3/5/2024";
        QTest::newRow("words refused") << "next week" << false << "";
        QTest::newRow("blank committed as typed") << "  " << true << "  ";
    }
    void dateFieldsAreCheckedOnCommit()
    {
        QFETCH(QString, typed);
        QFETCH(bool, committed);
        QFETCH(QString, value);
        FormField field = overlayField(0, 0, FormOverlay::textField, QRectF(72, 72, 200, 20));
        // Differs from every typed text in the table, so an accepted entry is a real change and
        // must give a signal.
        field.value = QStringLiteral("1/1/2020");
        field.keystrokeScript = QStringLiteral("AFDate_KeystrokeEx(\"m/d/yyyy\");");
        DocumentView& view = viewWith({field});
        QSignalSpy edited(&view, &DocumentView::fieldTextEdited);
        QVERIFY(view.focusField(0, 0));
        auto* line = qobject_cast<QLineEdit*>(view.fieldEditor());
        QVERIFY(line);
        QCOMPARE(line->placeholderText(), QStringLiteral("Date: M/d/yyyy"));
        line->setText(typed);
        QCOMPARE(view.commitFieldEdit(), committed);
        // A refused entry leaves the editor open with the typed text, so that it can be corrected;
        // an accepted one closes it.
        QCOMPARE(view.fieldEditing(), !committed);
        if (committed) {
            QCOMPARE(edited.count(), 1);
            QCOMPARE(edited.at(0).at(3).toString(), value);
            return;
        }
        QCOMPARE(edited.count(), 0);
        QCOMPARE(view.formOverlay().editorText(), typed);
        // The refused entry also keeps a press in the page from going on.
        viewTestClick(view, viewTestPos(view, 0, QPointF(300, 400)));
        QVERIFY(view.fieldEditing());
    }

    // A font size of 0 stands for automatic. Heights of 15, 5 and 40 then give 9, 7 and 12 pixels,
    // held between 7 and 12. A text field with a set size of 20 is not cut to 12, but a combo box
    // is.
    void editorFontsFollowTheFieldWithinLimits_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("pixels");
        // One point is one pixel at this view's zoom.
        QTest::newRow("combo box at most 12") << int(FormOverlay::comboBox) << 20.0 << 30.0 << 12;
        QTest::newRow("text keeps its size") << int(FormOverlay::textField) << 20.0 << 30.0 << 20;
        QTest::newRow("automatic follows the height") << int(FormOverlay::textField) << 0.0 << 15.0 << 9;
        QTest::newRow("automatic at least 7") << int(FormOverlay::textField) << 0.0 << 5.0 << 7;
        QTest::newRow("automatic at most 12") << int(FormOverlay::textField) << 0.0 << 40.0 << 12;
    }
    void editorFontsFollowTheFieldWithinLimits()
    {
        QFETCH(int, type);
        QFETCH(double, fontSize);
        QFETCH(double, height);
        QFETCH(int, pixels);
        FormField field = overlayField(0, 0, type, QRectF(72, 72, 200, height));
        field.fontSize = fontSize;
        field.options = QStringList{"A", "B"};
        DocumentView& view = viewWith({field});
        QVERIFY(view.focusField(0, 0));
        QVERIFY(view.fieldEditor());
        QCOMPARE(view.fieldEditor()->font().pixelSize(), pixels);
    }

    // A commit reports either the chosen item's index or free text, not both. In the second row
    // the index stays at 1 while the text is changed to "Beta!", so the current index alone must
    // not decide; the text has to be compared with the item as well.
    void comboBoxesCommitAnItemOrTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("item");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("editText");
        QTest::newRow("the text of an item") << "" << 1 << QList<int>{1} << QString();
        QTest::newRow("other text") << "Beta!" << 1 << QList<int>{} << "Beta!";
        QTest::newRow("text without an item") << "Gamma" << -1 << QList<int>{} << "Gamma";
    }
    void comboBoxesCommitAnItemOrTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(int, item);
        QFETCH(QList<int>, selected);
        QFETCH(QString, editText);
        FormField field = overlayField(0, 0, FormOverlay::comboBox, QRectF(72, 72, 200, 20), FormOverlay::editableFlag);
        field.options = QStringList{"Alpha", "Beta"};
        // Starts on "Alpha", so that each row is a change from the stored choice.
        field.selected = {0};
        DocumentView& view = viewWith({field});
        QSignalSpy edited(&view, &DocumentView::fieldChoiceEdited);
        QVERIFY(view.focusField(0, 0));
        auto* combo = qobject_cast<QComboBox*>(view.fieldEditor());
        QVERIFY(combo);
        // The index has to be set before the text, because choosing an item overwrites the text in
        // the edit line.
        combo->setCurrentIndex(item);
        if (!typed.isEmpty()) {
            combo->setEditText(typed);
        }
        QVERIFY(view.commitFieldEdit());
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(4).value<QList<int>>(), selected);
        QCOMPARE(edited.at(0).at(5).toString(), editText);
        // QCOMPARE takes a null and an empty QString as equal, so this is checked on its own. A
        // null text means an item was chosen.
        QCOMPARE(edited.at(0).at(5).toString().isNull(), editText.isNull());
    }

    // Clicks three widgets in turn on one view: a read-only text field, a check box and a hidden
    // text field. The order matters, as the last click also has to take away the focus the second
    // one gave.
    void clicksGoToTheWidgetsThatTakeThem()
    {
        FormField hidden = overlayField(0, 2, FormOverlay::textField, QRectF(72, 200, 200, 20));
        hidden.annotFlags = FormOverlay::hiddenAnnotFlag;
        DocumentView& view =
            viewWith({overlayField(0, 0, FormOverlay::textField, QRectF(72, 72, 200, 20), FormOverlay::readOnlyFlag),
                      overlayField(0, 1, FormOverlay::checkBox, QRectF(72, 120, 14, 14)), hidden});
        QSignalSpy checked(&view, &DocumentView::fieldCheckRequested);
        QSignalSpy selection(&view, &DocumentView::selectionChanged);

        // The point lies within the read-only field, which spans 72 to 272 across and 72 to 92
        // down, and still no editor opens and no focus is taken.
        viewTestClick(view, viewTestPos(view, 0, QPointF(100, 80)));
        QVERIFY(!view.fieldEditing());
        QCOMPARE(view.focusedFieldPage, -1);
        viewTestClick(view, viewTestPos(view, 0, QPointF(79, 127)));
        QCOMPARE(checked.count(), 1);
        // The arguments are the page, the widget's key and the state asked for.
        QCOMPARE(checked.at(0), (QVariantList{0, QStringLiteral("#k1"), true}));
        QCOMPARE(view.focusedFieldIndex, 1);
        // Space on the focused check box asks again.
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(checked.count(), 2);
        // The hidden widget lets the press through to the tools.
        viewTestClick(view, viewTestPos(view, 0, QPointF(100, 210)));
        QVERIFY(!view.fieldEditing());
        // The focus set by the check box is gone again, from page 0 back to -1.
        QCOMPARE(view.focusedFieldPage, -1);
        QCOMPARE(selection.count(), 0);
    }

    // Closing an editor must hand the keyboard back to the view, so that Tab or Space go on from
    // the same field. This is checked for Return in two kinds of editor and for a commit called
    // directly.
    void aCommitLeavesTheFocusOnItsField_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("Return in a text field") << int(FormOverlay::textField) << true;
        QTest::newRow("Return in a dropdown") << int(FormOverlay::comboBox) << true;
        QTest::newRow("a commit from outside") << int(FormOverlay::textField) << false;
    }
    void aCommitLeavesTheFocusOnItsField()
    {
        QFETCH(int, type);
        QFETCH(bool, byReturn);
        FormField first = overlayField(0, 0, type, QRectF(72, 72, 200, 20));
        first.options = QStringList{"A", "B"};
        DocumentView& view = viewWith({first, overlayField(0, 1, FormOverlay::textField, QRectF(72, 120, 200, 20))});
        // hasFocus is true only in the active window, so the test has to wait for activation
        // before it can check the focus.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(view.focusField(0, 0));
        QVERIFY(view.fieldEditor()->hasFocus());
        if (byReturn) {
            QTest::keyClick(view.fieldEditor(), Qt::Key_Return);
        } else {
            QVERIFY(view.commitFieldEdit());
        }
        QVERIFY(!view.fieldEditing());
        QVERIFY(view.hasFocus());
        // The second field is there to show a wrong step forward: the index would then be 1.
        QCOMPARE(view.focusedFieldIndex, 0);
    }

    // An open list takes the focus from its combo box. If the editor treated this as leaving the
    // field, it would commit and close before an item could be picked.
    void anOpenDropdownListKeepsItsEditor()
    {
        FormField field = overlayField(0, 0, FormOverlay::comboBox, QRectF(72, 72, 200, 20));
        field.options = QStringList{"A", "B"};
        DocumentView& view = viewWith({field});
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(view.focusField(0, 0));
        auto* combo = qobject_cast<QComboBox*>(view.fieldEditor());
        QVERIFY(combo);
        combo->showPopup();
        // The list may appear a little later on some platforms, so the check is repeated until it
        // is there or the time is up.
        QTRY_VERIFY(QApplication::activePopupWidget());
        // Some window systems tell the list's focus as the window's.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        // sendEvent delivers the event at once and leaves it with the caller, so it can live on
        // the stack; postEvent would take ownership of it.
        QApplication::sendEvent(combo, &out);
        // Runs queued calls as well, so that a closing put off to the event loop would show in the
        // next check.
        QCoreApplication::processEvents();
        QCOMPARE(view.fieldEditor(), combo);
        combo->hidePopup();
    }

    // Escape throws away the typed text: no edit is reported, and fieldEdit.page returns to -1,
    // its value when no field is being edited.
    void escapeClosesTheEditorWithoutASignal()
    {
        DocumentView& view = viewWith({overlayField(0, 0, FormOverlay::textField, QRectF(72, 72, 200, 20))});
        QSignalSpy edited(&view, &DocumentView::fieldTextEdited);
        QVERIFY(view.focusField(0, 0));
        QTest::keyClicks(view.fieldEditor(), "typed");
        QTest::keyClick(view.fieldEditor(), Qt::Key_Escape);
        QVERIFY(!view.fieldEditing());
        QCOMPARE(edited.count(), 0);
        QCOMPARE(view.fieldEdit.page, -1);
    }

    // Text fields suggest values from the saved identity through a completer that ignores case. A
    // password field gets no completer at all, so such values are not listed under it.
    void suggestionsAreOfferedExceptForPasswords_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("offered");
        QTest::newRow("plain text") << 0 << true;
        QTest::newRow("password") << FormOverlay::passwordFlag << false;
    }
    void suggestionsAreOfferedExceptForPasswords()
    {
        QFETCH(int, flags);
        QFETCH(bool, offered);
        // Written before the editor is opened, so that there is something to suggest by then;
        // cleanup removes it.
        QSettings().setValue(QStringLiteral("identity/email"), QStringLiteral("ann@x.org"));
        DocumentView& view = viewWith({overlayField(0, 0, FormOverlay::textField, QRectF(72, 72, 200, 20), flags)});
        QVERIFY(view.focusField(0, 0));
        auto* line = qobject_cast<QLineEdit*>(view.fieldEditor());
        QVERIFY(line);
        QCOMPARE(line->completer() != nullptr, offered);
        // Without a completer the left side is false before the case setting is read, which
        // matches the password row and avoids a null pointer.
        QCOMPARE(line->completer() && line->completer()->caseSensitivity() == Qt::CaseInsensitive, offered);
    }

    // Paints the form overlay alone on a white image and looks at its pixels. With highlighting
    // on, a required field has a red outline and a tinted inside; with it off, neither is drawn.
    void requiredOutlinesShowOnlyWithHighlighting_data()
    {
        QTest::addColumn<bool>("highlight");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void requiredOutlinesShowOnlyWithHighlighting()
    {
        QFETCH(bool, highlight);
        DocumentView& view = viewWith(
            {overlayField(0, 0, FormOverlay::textField, QRectF(72, 72, 200, 20), FormOverlay::requiredFlag)});
        // The setting is shared by all views, so the old value is kept and put back before the
        // first check. A failing QCOMPARE returns at once and would otherwise leave the changed
        // setting to later tests.
        const bool before = FormOverlay::highlightFields();
        FormOverlay::setHighlightFields(highlight);
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // Lives in its own block so that painting has ended before the pixels are read.
            QPainter painter(&image);
            // Moves from viewport to content coordinates, so the image lines up with the positions
            // viewTestPos returns.
            painter.translate(view.contentOrigin());
            view.formOverlay().paintFieldOverlay(painter);
        }
        FormOverlay::setHighlightFields(before);
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Counts exact matches only. Blended edge pixels are missed, which does no harm,
                // as one full red pixel is enough.
                red += QColor(image.pixel(x, y)) == QColor(224, 34, 26) ? 1 : 0;
            }
        }
        QCOMPARE(red > 0, highlight);
        // Halfway down the field, which spans 72 to 92, and well away from its outline, so this
        // pixel shows the fill and not the border.
        const QPoint inside = viewTestPos(view, 0, QPointF(150, 82));
        QCOMPARE(QColor(image.pixel(inside.x(), inside.y())) != QColor(Qt::white), highlight);
    }
};

QUORVALE_TEST(FormOverlayTest)
#include "FormOverlayTest.moc"
