/*
 * Checks how FieldDates gets from a form field's script to a date, in table-driven tests. One test
 * takes the date pattern out of a field's format or keystroke script, one turns form letters such
 * as mm and MM into Qt's, and one reads typed text with a preferred pattern and common ones. Qt
 * Test runs the slot ending in _data first and then its partner once per row, so the column names
 * there must match the QFETCH names.
 */
#include "TestRegistry.h"

#include "FieldDates.h"
#include "forms/FormField.h"

#include <QTest>

// Date patterns read from field scripts and typed dates read in them.
class FieldDatesTest : public QObject
{
    Q_OBJECT

private slots:
    void theDisplayFormatComesFromTheDateCall_data()
    {
        QTest::addColumn<QString>("formatScript");
        QTest::addColumn<QString>("keystrokeScript");
        QTest::addColumn<QString>("expected");
        QTest::newRow("explicit pattern") << "AFDate_FormatEx(\"dd.mm.yyyy\");" << "" << "dd.MM.yyyy";
        QTest::newRow("single quotes and blanks") << "AFDate_FormatEx ( 'm/d/yyyy' )" << "" << "M/d/yyyy";
        QTest::newRow("numbered pattern 2") << "AFDate_Format(2);" << "" << "MM/dd/yy";
        QTest::newRow("numbered pattern 12") << "AFDate_Format(12);" << "" << "M/d/yy h:mm AP";
        // A number with no pattern behind it gives an empty string, as does a field without a date
        // script.
        QTest::newRow("number out of the table") << "AFDate_Format(14);" << "" << "";
        QTest::newRow("keystroke when no format") << "" << "AFDate_KeystrokeEx(\"m/d/yyyy\");" << "M/d/yyyy";
        // The keystroke script is consulted when the format script is empty. Here the format
        // script holds a number call, so the result is empty although the keystroke script has a
        // usable date pattern.
        QTest::newRow("format wins over keystroke")
            << "AFNumber_Format(2, 0, 0, 0, \"\", true);" << "AFDate_KeystrokeEx(\"m/d/yyyy\");" << "";
        QTest::newRow("names are case-sensitive") << "afdate_formatex(\"m/d\");" << "" << "";
        QTest::newRow("empty pattern") << "AFDate_FormatEx(\"\");" << "" << "";
        QTest::newRow("no script") << "" << "" << "";
    }
    void theDisplayFormatComesFromTheDateCall()
    {
        QFETCH(QString, formatScript);
        QFETCH(QString, keystrokeScript);
        QFETCH(QString, expected);
        FormField field;
        field.formatScript = formatScript;
        field.keystrokeScript = keystrokeScript;
        QCOMPARE(FieldDates::displayFormat(field), expected);
    }

    void formPatternsBecomeToolkitPatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("expected");
        QTest::newRow("months and minutes swap") << "mm/dd HH:MM" << "MM/dd HH:mm";
        QTest::newRow("long month name") << "mmmm d, yyyy" << "MMMM d, yyyy";
        QTest::newRow("one t") << "h:MM t" << "h:mm A";
        QTest::newRow("two or more t") << "h:MM ttt" << "h:mm AP";
        QTest::newRow("one y") << "d/m/y" << "d/M/yyyy";
        QTest::newRow("three y") << "yyy" << "yyyy";
        QTest::newRow("two and four y stay") << "yy yyyy" << "yy yyyy";
        // The letter e has no meaning in a form pattern but could have one for Qt, so it comes out
        // in quotes and is shown as it stands.
        QTest::newRow("other letters are text") << "dd e mm" << "dd 'e' MM";
        // The open quote does not shield what follows: mm after it still becomes MM.
        QTest::newRow("apostrophes pass unchanged") << "d 'mm" << "d 'MM";
    }
    void formPatternsBecomeToolkitPatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, expected);
        QCOMPARE(FieldDates::toQtFormat(pattern), expected);
    }

    void typedDatesAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("two-digit year after 1949 stays") << "05/06/68" << "MM/dd/yy" << QDate(1968, 5, 6);
        // Qt's default reading of yy gives 1907 for 07, while the expected year is 2007. Together
        // with the row above, this pins both sides of the century split.
        QTest::newRow("two-digit year up to 49 is this century") << "05/06/07" << "MM/dd/yy" << QDate(2007, 5, 6);
        // The century shift must stay away from years typed in full, so 1907 is not turned into
        // 2007.
        QTest::newRow("four-digit year keeps its century") << "5/6/1907" << "M/d/yyyy" << QDate(1907, 5, 6);
        QTest::newRow("common pattern without a preferred one") << "2024-03-05" << "" << QDate(2024, 3, 5);
        QTest::newRow("common pattern after the preferred one") << "2024-03-05" << "M/d/yyyy" << QDate(2024, 3, 5);
        QTest::newRow("month name") << "March 5, 2024" << "dd.MM.yyyy" << QDate(2024, 3, 5);
        QTest::newRow("blanks around") << "  3/5/2024 " << "" << QDate(2024, 3, 5);
        QTest::newRow("blank text") << "   " << "M/d/yyyy" << QDate();
        QTest::newRow("words") << "next week" << "M/d/yyyy" << QDate();
        // February has no 30th, so the result is the null QDate(), not a date rolled over into
        // March.
        QTest::newRow("no such day") << "2/30/2024" << "M/d/yyyy" << QDate();
    }
    void typedDatesAreRead()
    {
        QFETCH(QString, text);
        QFETCH(QString, preferred);
        QFETCH(QDate, expected);
        QCOMPARE(FieldDates::parse(text, preferred), expected);
    }
};

QUORVALE_TEST(FieldDatesTest)
#include "FieldDatesTest.moc"
