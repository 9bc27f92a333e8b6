/*
 * Calls FillSign's functions directly and compares the strings, flags and indexes they return with
 * fixed expectations. Most tests come in pairs: a _data() slot fills a table, and the slot of the
 * same name runs once for each row, fetching the columns by name. The second argument of QTEST
 * names the column that holds the expected value, so names and types must agree between the two
 * slots. An empty label stands for a report that makes no command. The tests share no state and
 * may run in any order.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "FillSign.h"

#include <QTest>

namespace {

// Sets four members only; the others keep what FormField's own construction gives them. Without
// the last argument the field has no chosen row.
FormField fillSignWidget(const QString& name, const QString& value, bool checked, QList<int> selected = {})
{
    FormField field;
    field.name = name;
    field.value = value;
    field.checked = checked;
    field.selected = std::move(selected);
    return field;
}

} // namespace

// The Fill & Sign rules that need no window: the command each report of the
// view makes, the form bar's texts and the offered text sizes.
class FillSignTest : public QObject
{
    Q_OBJECT

private slots:
    void checkClicksChooseTheirCommand_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::addColumn<bool>("alreadyOn");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("label");
        QTest::newRow("a check box turned on") << false << false << true << "Check";
        QTest::newRow("a check box turned off") << false << true << false << "Uncheck";
        QTest::newRow("a radio button not yet on") << true << false << true << "Choose option";
        // A click can't turn a radio button off, so the state is on before and after, and the
        // empty label says there is nothing to do.
        QTest::newRow("the radio button already on makes nothing") << true << true << true << "";
    }
    void checkClicksChooseTheirCommand()
    {
        QFETCH(bool, radio);
        QFETCH(bool, alreadyOn);
        QFETCH(bool, on);
        QTEST(FillSign::checkLabel(radio, alreadyOn, on), "label");
    }

    void choicesAreChosenOrTyped_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("editText");
        QTest::addColumn<QString>("label");
        QTest::newRow("a row of a list") << QList<int>{1} << QString() << "Choose from list";
        // QString() is null, while the "" of the last row becomes an empty string that is not
        // null. Both rows have no selection and compare equal as strings, so only the null check
        // tells "nothing typed" from "typed away to nothing".
        QTest::newRow("no row, no typing") << QList<int>{} << QString() << "Choose from list";
        // An edit text alone doesn't mean typing: with row 0 chosen, "S" is a choice, while "XL"
        // in the next row has no chosen row and counts as typed.
        QTest::newRow("a row of an editable combo box") << QList<int>{0} << "S"
                                                        << "Choose from list";
        QTest::newRow("text typed, nothing chosen") << QList<int>{} << "XL"
                                                    << "Type in list";
        QTest::newRow("typed away to nothing") << QList<int>{} << ""
                                               << "Type in list";
    }
    void choicesAreChosenOrTyped()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QString, editText);
        QTEST(FillSign::choiceLabel(selected, editText), "label");
    }

    void fillTextsAddChangeOrDelete_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("annotName");
        QTest::addColumn<QString>("label");
        QTest::newRow("new text") << "Ann"
                                  << ""
                                  << "Add text";
        // Spaces and tabs count as no text. Without an annotation name there is nothing to delete
        // either, so no command is made.
        QTest::newRow("a blank new text adds nothing") << " \t"
                                                       << ""
                                                       << "";
        QTest::newRow("changed text") << "Bob"
                                      << "quorvale-1"
                                      << "Change text";
        // The same kind of blank text, but the name points to an existing annotation, so emptying
        // it deletes that one.
        QTest::newRow("emptied text") << "  "
                                      << "quorvale-1"
                                      << "Delete text";
    }
    void fillTextsAddChangeOrDelete()
    {
        QFETCH(QString, text);
        QFETCH(QString, annotName);
        QTEST(FillSign::fillTextLabel(text, annotName), "label");
    }

    void pointToolsAndButtons()
    {
        QCOMPARE(FillSign::pointMarkLabel(DocumentView::fillDate), QStringLiteral("Add date"));
        // Steps through the enum by number, so the tools from fillCheck to fillLine must stay
        // consecutive, and a tool added between them must give "Add mark" too.
        for (int tool = DocumentView::fillCheck; tool <= DocumentView::fillLine; ++tool) {
            QCOMPARE(FillSign::pointMarkLabel(tool), QStringLiteral("Add mark"));
        }
        // These tools get an empty label and no fallback text. The casts give the braced list one
        // element type.
        for (int tool : {int(DocumentView::fillText), int(DocumentView::fillSignature),
                         int(DocumentView::fillInitials), int(DocumentView::stamp)}) {
            QVERIFY(FillSign::pointMarkLabel(tool).isEmpty());
        }
        QCOMPARE(FillSign::buttonLabel("image"), QStringLiteral("Add picture"));
        QCOMPARE(FillSign::buttonLabel(""), QStringLiteral("Press button"));
        // A kind the function has no label for gets the same text as an empty kind.
        QCOMPARE(FillSign::buttonLabel("barcode"), QStringLiteral("Press button"));
    }

    void theFormStateSeesEveryValueChoiceAndCheck()
    {
        const QList<FormField> fields = {fillSignWidget("a", "x", false),
                                         fillSignWidget("b", "Off", true, {0, 2})};
        // One line for each field, the last one ended by a line break too. The first field,
        // unchecked and with no chosen row, ends in 0|0; the second, checked and with rows 0 and
        // 2, ends in 1|2.
        QCOMPARE(FillSign::formStateText(fields), QStringLiteral("a|x|0|0\nb|Off|1|2\n"));
        QVERIFY(FillSign::formStateText({}).isEmpty());
        // A changed check or selection alone changes the text.
        QList<FormField> changed = fields;
        changed[0].checked = true;
        QVERIFY(FillSign::formStateText(changed) != FillSign::formStateText(fields));
        // Takes back the changed check, so that the next comparison rests on the selection alone.
        changed = fields;
        changed[1].selected = {1};
        QVERIFY(FillSign::formStateText(changed) != FillSign::formStateText(fields));
    }

    void theFormBarSaysWhatKindOfFormThereIs_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasForm");
        QTest::addColumn<bool>("onlySignatures");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("buttons");
        const QString form = "This document contains interactive form fields.";
        QTest::newRow("no form") << 0 << false << false << "" << false << false;
        QTest::newRow("a form") << 1 << true << false << form << false << true;
        // hasForm is true here, yet onlySignatures keeps both the text and the buttons away.
        QTest::newRow("only signature fields") << 1 << true << true << "" << false << false;
        QTest::newRow("a form whose widgets are gone") << 1 << false << false << "" << false << false;
        // The one row with a warning: the text appears although hasForm is false, and the buttons
        // stay away.
        QTest::newRow("dynamic XFA")
            << 2 << false << false
            << "<b>This is a dynamic XFA form.</b> It was made with Adobe's XFA form technology, which "
               "Quorvale "
               "can't show or fill in (most PDF apps besides Adobe's can't). To fill it in, open it in Adobe "
               "Acrobat or Adobe Acrobat Reader."
            << true << false;
        QTest::newRow("XFA with form fields")
            << 3 << true << false
            << form + " (It is also an XFA form; Quorvale fills in its standard fields.)" << false << true;
    }
    void theFormBarSaysWhatKindOfFormThereIs()
    {
        QFETCH(int, kind);
        QFETCH(bool, hasForm);
        QFETCH(bool, onlySignatures);
        const FillSign::FormBar bar = FillSign::formBar(kind, hasForm, onlySignatures);
        QTEST(bar.text, "text");
        QTEST(bar.warning, "warning");
        QTEST(bar.buttons, "buttons");
    }

    void storedSizesPickTheirItem_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("the default") << 11.0 << 3;
        QTest::newRow("the largest") << 24.0 << 9;
        QTest::newRow("a size not offered") << 13.0 << 0;
        // The fraction is cut off: 12.9 becomes 12, the item after 11. Rounding would give 13,
        // which isn't offered and would end at index 0.
        QTest::newRow("taken as a whole number") << 12.9 << 4;
        QTest::newRow("nothing stored") << 0.0 << 0;
        // Neither this value nor NaN fits an int, and C++ leaves such a conversion undefined, so
        // both must be caught before a cast. They get index 0, like a size that isn't offered.
        QTest::newRow("far too large") << 1e300 << 0;
        QTest::newRow("not a number") << qQNaN() << 0;
    }
    void storedSizesPickTheirItem()
    {
        QFETCH(double, stored);
        QTEST(FillSign::textSizeIndex(stored), "index");
        QCOMPARE(FillSign::textSizes().size(), 10);
    }
};

QUORVALE_TEST(FillSignTest)
#include "FillSignTest.moc"
