/*
 * Opens the dialog on field definitions made by hand and reads back its title, its pages and the
 * definition it would save, without showing or running it. Widgets are found by object name, so
 * renaming one in the dialog breaks the lookups here. Opening and saving is not a plain round
 * trip: values the controls can't show come back as the item shown in their place. The row mover
 * and the tab selection are tested apart from that.
 */
#include "TestRegistry.h"

#include "FieldPropertiesDialog.h"
#include "TestFieldDef.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

namespace {

// The kind picks the family of field and special a variant within it: kind 6 is a text field when
// special is empty, but a date or barcode field when it says so.
FieldDef dialogField(int kind, const QString& special = {})
{
    FieldDef def;
    def.kind = kind;
    def.special = special;
    def.name = QStringLiteral("Total");
    return def;
}

QStringList dialogTabs(const FieldPropertiesDialog& dialog)
{
    const auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("pages"));
    QStringList titles;
    // Titles are collected from left to right, so the comparison covers the order of the pages
    // too.
    for (int i = 0; i < tabs->count(); ++i) {
        titles.append(tabs->tabText(i));
    }
    return titles;
}

} // namespace

// QTest columns carry values in a QVariant, which needs the type declared before addColumn and
// QFETCH use it.
Q_DECLARE_METATYPE(FieldDef)

// The field properties dialog: its pages per kind of field, and what OK
// gives back for what it opened with or what the user changed.
class FieldPropertiesDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void pagesFollowTheKindOfField_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("tabs");
        const QStringList common{"General", "Appearance", "Options"};
        QTest::newRow("text") << 6 << ""
                              << "Text Field Properties"
                              << common + QStringList{"Format", "Validate", "Calculate"};
        // A date field is still kind 6, but special takes away the Validate and Calculate pages.
        QTest::newRow("date") << 6 << "date"
                              << "Date Field Properties" << common + QStringList{"Format"};
        QTest::newRow("barcode") << 6 << "barcode"
                                 << "Barcode Field Properties" << common;
        QTest::newRow("push button") << 1 << ""
                                     << "Button Properties" << common + QStringList{"Actions"};
        QTest::newRow("an image button has no actions") << 1 << "image"
                                                        << "Image Field Properties" << common;
        QTest::newRow("signature") << 7 << ""
                                   << "Signature Properties" << common;
        // Kind 9 gets the same title and pages as kind 7 instead of an empty dialog.
        QTest::newRow("a kind past the last") << 9 << ""
                                              << "Signature Properties" << common;
    }
    void pagesFollowTheKindOfField()
    {
        QFETCH(int, kind);
        QFETCH(QString, special);
        QFETCH(QString, title);
        QFETCH(QStringList, tabs);
        FieldPropertiesDialog dialog(dialogField(kind, special), {}, nullptr);
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(dialogTabs(dialog), tabs);
    }

    void openedValuesAreSavedAsTheItemsShown_data()
    {
        QTest::addColumn<FieldDef>("field");
        QTest::addColumn<QVariantMap>("expected");
        // Each row stores a copy of def, so changing it afterwards leaves earlier rows alone.
        // Edits do carry over to later rows until def is made anew by dialogField().
        FieldDef def = dialogField(6);
        def.borderWidth = 1.49;
        QTest::newRow("1.49 is thin") << def << QVariantMap{{"borderWidth", 1.0}};
        // With 1.49 above and 2.5 below, this pins the rounding: a half goes up, so 1.5 saves 2
        // and 2.5 saves 3.
        def.borderWidth = 1.5;
        QTest::newRow("1.5 is medium") << def << QVariantMap{{"borderWidth", 2.0}};
        def.borderWidth = 2.5;
        def.fontSize = 13;
        def.borderStyle = "Q";
        QTest::newRow("unlisted size and style")
            << def << QVariantMap{{"borderWidth", 3.0}, {"fontSize", 0.0}, {"borderStyle", "S"}};
        def = dialogField(6);
        // Both arguments the dialog doesn't offer fall back to 3: the separator style 4 and the 7
        // after it. The decimals and the rest of the call are kept.
        def.formatScript = "AFNumber_Format(1, 4, 7, 0, \"\", true);";
        QTest::newRow("separator style 4 saves 3")
            << def << QVariantMap{{"formatScript", "AFNumber_Format(1, 3, 3, 0, \"\", true);"}};
        def = dialogField(6);
        // The mask lives in the keystroke script only, and saving must not invent a format script
        // to go with it.
        def.keystrokeScript = "AFSpecial_KeystrokeEx(\"999\");";
        QTest::newRow("a mask alone stays a mask")
            << def
            << QVariantMap{{"formatScript", ""}, {"keystrokeScript", "AFSpecial_KeystrokeEx(\"999\");"}};
        def = dialogField(6, "date");
        QTest::newRow("a date field without scripts gets them")
            << def << QVariantMap{{"special", "date"}, {"formatScript", "AFDate_FormatEx(\"mm/dd/yyyy\");"}};
        def = dialogField(6);
        // The dialog is opened with the names Total and A, so "Gone" matches no field and drops
        // out of the array.
        def.calculateScript = "AFSimple_Calculate(\"SUM\", new Array (\"A\", \"Gone\"));";
        QTest::newRow("a missing name leaves the sum")
            << def << QVariantMap{{"calculateScript", "AFSimple_Calculate(\"SUM\", new Array (\"A\"));"}};
        // A script that is not one of the recognised calls has to come back word for word.
        def.calculateScript = "event.value = 1;";
        QTest::newRow("a custom calculation stays")
            << def << QVariantMap{{"calculateScript", "event.value = 1;"}};
        def = dialogField(5);
        def.options = {"One", "Two"};
        def.exportValues = {"1", "2"};
        // The value "2" is the second export value, so it selects the second option, and what is
        // saved is that option's text "Two".
        def.value = "2";
        QTest::newRow("a choice ticked by its export value saves its text")
            << def
            << QVariantMap{
                   {"value", "Two"}, {"defaultValue", "Two"}, {"exportValues", QStringList{"1", "2"}}};
        def = dialogField(6, "barcode");
        def.barcodeSeparator = ";";
        QTest::newRow("an unlisted separator saves a tab") << def << QVariantMap{{"barcodeSeparator", "\t"}};
        def = dialogField(6);
        def.name = "";
        QTest::newRow("an empty name stays")
            << def << QVariantMap{{"name", ""}, {"maxLen", 0}, {"comb", false}};
    }
    void openedValuesAreSavedAsTheItemsShown()
    {
        QFETCH(FieldDef, field);
        QFETCH(QVariantMap, expected);
        // These are the names of the fields the dialog may offer for a calculation; the row with a
        // missing name depends on "Gone" not being among them.
        FieldPropertiesDialog dialog(field, {"Total", "A"}, nullptr);
        TestFieldDef::compareMembers(dialog.fieldDef(), expected);
    }

    void editedControlsAreReadBack()
    {
        FieldPropertiesDialog radio(dialogField(3), {}, nullptr);
        // A radio button needs a name for its on state, so an emptied one reads back as "Yes".
        radio.findChild<QLineEdit*>("onState")->clear();
        QCOMPARE(radio.fieldDef().onState, "Yes");

        FieldPropertiesDialog text(dialogField(6), {}, nullptr);
        // The edits below pile up in this one dialog, and each fieldDef() call reads the controls
        // as they stand at that moment.
        text.findChild<QComboBox*>("category")->setCurrentIndex(6);
        QCOMPARE(text.fieldDef().keystrokeScript, QString()); // an empty mask writes nothing
        text.findChild<QCheckBox*>("hasMax")->setChecked(true);
        // Only the upper limit is ticked, so the script has false and 0 for the lower one, then
        // true and 100.
        text.findChild<QDoubleSpinBox*>("max")->setValue(100);
        QCOMPARE(text.fieldDef().validateScript, "AFRange_Validate(false, 0, true, 100);");
        // Choosing this category turns the plain text field into a date field, which shows in
        // special and not just in the scripts.
        text.findChild<QComboBox*>("category")->setCurrentIndex(3);
        QCOMPARE(text.fieldDef().special, "date");
    }

    void rowsMoveWithinTheList_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("currentAfter");
        // Taking a out of "abc" and putting it back one row lower gives "bac", and the current row
        // follows it to 1.
        QTest::newRow("down") << 0 << 1 << "bac" << 1;
        QTest::newRow("up") << 2 << -1 << "acb" << 1;
        QTest::newRow("up on the first row") << 0 << -1 << "abc" << 0;
        QTest::newRow("down on the last row") << 2 << 1 << "abc" << 2;
        // Here -1 + 1 is 0, a valid row, so checking the target alone would not be enough: the
        // current row has to be valid as well.
        QTest::newRow("no current row") << -1 << 1 << "abc" << -1;
    }
    void rowsMoveWithinTheList()
    {
        QFETCH(int, current);
        QFETCH(int, step);
        QFETCH(QString, order);
        QFETCH(int, currentAfter);
        QListWidget list;
        list.addItems({"a", "b", "c"});
        list.setCurrentRow(current);
        // The mover is static and works on the list it is given, so no dialog is needed.
        FieldPropertiesDialog::moveCurrentRow(&list, step);
        QString texts;
        for (int i = 0; i < list.count(); ++i) {
            texts += list.item(i)->text();
        }
        QCOMPARE(texts, order);
        QCOMPARE(list.currentRow(), currentAfter);
    }

    void selectTabNeedsTheExactTitle()
    {
        FieldPropertiesDialog dialog(dialogField(2), {}, nullptr);
        auto* tabs = dialog.findChild<QTabWidget*>("pages");
        dialog.selectTab("Options");
        QCOMPARE(tabs->currentIndex(), 2);
        // This title is on no page of a kind 2 field, and the next differs from "General" in case
        // only. Had either been accepted, the current page would no longer be Options at index 2.
        dialog.selectTab("Calculate");
        dialog.selectTab("general");
        QCOMPARE(tabs->currentIndex(), 2);
    }
};

QUORVALE_TEST(FieldPropertiesDialogTest)
#include "FieldPropertiesDialogTest.moc"
