/*
 * Table-driven Qt Test checks for the functions in FieldScripts, which handle the AF... calls
 * found in form field scripts: taking a call apart, reading numbers, formatting, checking and
 * calculating values, and writing such calls. Tests come in pairs: Qt Test runs the slot ending in
 * _data first to fill a table, then runs its partner once per row. Rows hold no state for one
 * another, so each can be read alone. The last pair joins both directions by feeding the builders'
 * output back to the parsers.
 */
#include "TestRegistry.h"

#include "forms/FieldScripts.h"

#include <QTest>

namespace {

// An array argument takes up one entry of the argument list, its elements joined by this
// separator: ["a", "b"] becomes "a" + scriptsUs + "b". Keeping it as a QString lets plain literals
// be added on either side.
const QString scriptsUs = QString(FieldScripts::arraySeparator);

} // namespace

// Qt Test finds tests through the meta-object, so Q_OBJECT and the private slots section are both
// needed; a function placed elsewhere would not run. Since the class lives in a .cpp file, its
// generated .moc file has to be included at the end.
class FieldScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    void parsingFindsTheFirstCallAndItsArguments_data()
    {
        // The column names and types here must match the QFETCH lines in the partner slot; a
        // mismatch shows up only when the test runs, not at compile time.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        // Arguments come back as text whatever their kind: 2 and true stay as "2" and "true", and
        // "$" loses its quotes.
        QTest::newRow("a number format") << R"(AFNumber_Format(2, 0, 0, 0, "$", true);)" << "AFNumber_Format"
                                         << QStringList{"2", "0", "0", "0", "$", "true"};
        QTest::newRow("text before the call")
            << "// totals\nvar shown = 1;\nAFPercent_Format(1, 0);" << "AFPercent_Format" << QStringList{"1", "0"};
        QTest::newRow("only the first call counts")
            << "AFSpecial_Format(2); AFNumber_Format(1);" << "AFSpecial_Format" << QStringList{"2"};
        // An empty name together with an empty list is how parseCall reports that it found
        // nothing.
        QTest::newRow("no call") << "event.value = 1;" << "" << QStringList{};
        // The character before the name counts: the leading x makes this part of a longer word, so
        // the search passes over it.
        QTest::newRow("a name inside a word is no call") << "xAFNumber_Format(2);" << "" << QStringList{};
        QTest::newRow("an array written as new Array")
            << R"(AFSimple_Calculate("SUM", new Array ("a", "b"));)" << "AFSimple_Calculate"
            << QStringList{"SUM", "a" + scriptsUs + "b"};
        QTest::newRow("an array in brackets") << R"(AFSimple_Calculate("SUM", ["a", "b"]);)"
                                              << "AFSimple_Calculate" << QStringList{"SUM", "a" + scriptsUs + "b"};
        // Within quotes neither a comma nor a parenthesis has meaning, so 9,9)( neither splits
        // into two arguments nor ends the call early.
        QTest::newRow("a quoted comma and parenthesis stay in one argument")
            << "AFSpecial_KeystrokeEx(\"9,9)(\");" << "AFSpecial_KeystrokeEx" << QStringList{"9,9)("};
        // Once C++ has read the literal, the script holds "a\"b"; the backslash is dropped and the
        // quote after it does not end the text.
        QTest::newRow("an escaped quote is kept plain")
            << "AFNumber_Format(2, 0, 0, 0, \"a\\\"b\", true);" << "AFNumber_Format"
            << QStringList{"2", "0", "0", "0", "a\"b", "true"};
        QTest::newRow("apostrophes quote too")
            << "AFSpecial_KeystrokeEx('A-9');" << "AFSpecial_KeystrokeEx" << QStringList{"A-9"};
        // After the last comma an empty third argument is counted, whereas a blank between the
        // parentheses, as in the next row, gives no argument at all. The semicolon is not needed
        // either.
        QTest::newRow("a trailing comma gives an empty argument")
            << "AFRange_Validate(true, 0,)" << "AFRange_Validate" << QStringList{"true", "0", ""};
        QTest::newRow("no arguments") << "AFSome_Thing ( )" << "AFSome_Thing" << QStringList{};
        QTest::newRow("a call never closed loses the script's last character")
            << "AFNumber_Format(2, 1" << "AFNumber_Format" << QStringList{"2", ""};
    }

    void parsingFindsTheFirstCallAndItsArguments()
    {
        QFETCH(QString, script);
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        const FieldScripts::Call call = FieldScripts::parseCall(script);
        QCOMPARE(call.name, name);
        QCOMPARE(call.args, args);
    }

    void numbersAreRead_data()
    {
        // A sepStyle of -1 leaves the decimal mark to be guessed from the text; 0 and up prescribe
        // it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sepStyle");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("number");
        QTest::newRow("parentheses make it negative") << "(1,234.50)" << -1 << true << -1234.5;
        // The two signs cancel out: parentheses negate, the minus negates again, so (-5) reads as
        // 5.
        QTest::newRow("a minus inside parentheses turns it back") << "(-5)" << -1 << true << 5.0;
        QTest::newRow("decimal comma at style 2") << "1.234,56" << 2 << true << 1234.56;
        QTest::newRow("decimal comma guessed") << "1.234,56" << -1 << true << 1234.56;
        // With the style fixed, the comma is only grouping and is dropped, so the text that gave
        // 1234.56 in the two rows above now reads as 1.23456.
        QTest::newRow("decimal point at style 0") << "1.234,56" << 0 << true << 1.23456;
        // With a lone comma the digits after it decide: three in 1,234 mean grouping, one in 1,5
        // means a decimal mark.
        QTest::newRow("a comma before three digits groups") << "1,234" << -1 << true << 1234.0;
        QTest::newRow("a comma before one digit is the mark") << "1,5" << -1 << true << 1.5;
        QTest::newRow("decimal comma at style 3") << "1234,56" << 3 << true << 1234.56;
        QTest::newRow("apostrophes group at style 4") << "1'234.56" << 4 << true << 1234.56;
        QTest::newRow("a percentage") << "12%" << -1 << true << 0.12;
        // The e is passed over rather than read as a power of ten, so the digits 1 and 5 join to
        // 15.
        QTest::newRow("no exponent") << "1e5" << -1 << true << 15.0;
        // Short capitals beside the digits are dropped, while the lower-case word and the long
        // capital text further down make the whole reading fail.
        QTest::newRow("a currency code") << "USD 12" << -1 << true << 12.0;
        // A minus sets the sign only ahead of the digits; here it is skipped and 5 and 3 run
        // together as 53.
        QTest::newRow("a minus after digits is passed over") << "5-3" << -1 << true << 53.0;
        QTest::newRow("a lower-case word") << "12 apples" << -1 << false << 0.0;
        QTest::newRow("a capital word in a long text") << "TOTALAMOUNTINDOLLARS 12.50" << -1 << false << 0.0;
        QTest::newRow("two decimal points") << "1.2.3" << 0 << false << 0.0;
        QTest::newRow("no digits") << "-" << -1 << false << 0.0;
        // Blank text is no number to parseNumber, yet checkKeystroke accepts a blank value, so
        // that function can't rely on this result alone.
        QTest::newRow("blank") << "  " << -1 << false << 0.0;
    }

    void numbersAreRead()
    {
        QFETCH(QString, text);
        QFETCH(int, sepStyle);
        QFETCH(bool, ok);
        QFETCH(double, number);
        // No row expects -999, so a successful return that never wrote the number would be
        // noticed.
        double read = -999;
        QCOMPARE(FieldScripts::parseNumber(text, &read, sepStyle), ok);
        // On failure only the return value is checked; the 0.0 in those rows is a filler, not a
        // promise about what the number holds. QCOMPARE compares doubles with a small relative
        // tolerance, so 0.12 need not match to the last bit.
        if (ok) {
            QCOMPARE(read, number);
        }
    }

    void formatsShowValues_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        // The placeholder stands for the third argument, the negative style. Styles 0 and 1 put a
        // minus before the currency; 2 and 3 use parentheses instead.
        const QString dollars = R"(AFNumber_Format(2, 0, %1, 0, "$", true);)";
        QTest::newRow("minus before the currency") << dollars.arg(0) << "-1234.5" << "-$1,234.50";
        QTest::newRow("negative style 1 is a minus too") << dollars.arg(1) << "-1234.5" << "-$1,234.50";
        QTest::newRow("negative style 2 in parentheses") << dollars.arg(2) << "-1234.5" << "($1,234.50)";
        QTest::newRow("negative style 3 in parentheses") << dollars.arg(3) << "-1234.5" << "($1,234.50)";
        // The sign follows the rounded text, not the value: -0.001 at two decimals is 0.00 and
        // loses its minus. Percentages differ, as a later row shows: -0.00001 becomes -0.00%.
        QTest::newRow("a negative that rounds to zero has no sign")
            << "AFNumber_Format(2, 0, 0, 0, \"\", true);" << "-0.001" << "0.00";
        QTest::newRow("currency after the number")
            << R"(AFNumber_Format(2, 0, 0, 0, "€", false);)" << "1234.5" << "1,234.50€";
        // A missing sixth argument acts like true, placing the currency in front.
        QTest::newRow("currency before without the sixth argument")
            << R"(AFNumber_Format(2, 0, 0, 0, "€");)" << "1234.5" << "€1,234.50";
        QTest::newRow("millions") << "AFNumber_Format(2, 0, 0, 0, \"\", true);" << "1234567.891" << "1,234,567.89";
        // With style 0 above, these rows cover the separator styles: 0 groups with commas, 1 and 3
        // do not group, 2 groups with points and 4 with apostrophes. Styles 2 and 3 use a decimal
        // comma.
        QTest::newRow("style 1") << "AFNumber_Format(2, 1);" << "1234.56" << "1234.56";
        QTest::newRow("style 2") << "AFNumber_Format(2, 2);" << "1234.56" << "1.234,56";
        QTest::newRow("style 3") << "AFNumber_Format(2, 3);" << "1234.56" << "1234,56";
        QTest::newRow("style 4") << "AFNumber_Format(2, 4);" << "1234.56" << "1'234.56";
        // The number of decimals is held between 0 and 10: 12 is cut to 10 here, and -3 in the
        // next row is raised to 0, turning 1234.4 into 1,234.
        QTest::newRow("more than ten decimals") << "AFNumber_Format(12, 1);" << "1.5" << "1.5000000000";
        QTest::newRow("fewer than no decimals") << "AFNumber_Format(-3, 0);" << "1234.4" << "1,234";
        QTest::newRow("two decimals when none are given") << "AFNumber_Format();" << "7" << "7.00";
        // A value that can't be read as a number is shown exactly as it is stored, not blanked.
        QTest::newRow("a value that is no number") << "AFNumber_Format(2, 0);" << "abc" << "abc";
        QTest::newRow("a blank value") << "AFNumber_Format(2, 0);" << " " << " ";
        QTest::newRow("a percentage") << "AFPercent_Format(1, 0);" << "0.125" << "12.5%";
        QTest::newRow("a negative percentage keeps its sign at zero")
            << "AFPercent_Format(2, 0);" << "-0.00001" << "-0.00%";
        QTest::newRow("ten-digit phone number") << "AFSpecial_Format(2);" << "5551234567" << "(555) 123-4567";
        // The digits are counted without the space: seven are split 3-4, ten 3-3-4, and the eight
        // in the next row match neither and stay untouched.
        QTest::newRow("seven-digit phone number") << "AFSpecial_Format(2);" << "555 1234" << "555-1234";
        QTest::newRow("eight digits stay as typed") << "AFSpecial_Format(2);" << "12345678" << "12345678";
        QTest::newRow("ZIP code") << "AFSpecial_Format(0);" << "12345" << "12345";
        QTest::newRow("ZIP+4") << "AFSpecial_Format(1);" << "123456789" << "12345-6789";
        QTest::newRow("social security number") << "AFSpecial_Format(3);" << "123456789" << "123-45-6789";
        QTest::newRow("an unknown special format") << "AFSpecial_Format(7);" << "12345" << "12345";
        // formatValue does not reformat dates; the stored text comes back even though the script
        // names another pattern.
        QTest::newRow("a date format is left to the value")
            << R"(AFDate_FormatEx("mm/dd/yyyy");)" << "2024-01-02" << "2024-01-02";
        QTest::newRow("no call") << "event.value = 'x';" << "1234" << "1234";
    }

    void formatsShowValues()
    {
        QFETCH(QString, script);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(FieldScripts::formatValue(script, value), shown);
    }

    void keystrokeChecksNormaliseOrRefuse_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("normalized");
        // Here the placeholder is the second argument, the separator style, not the third as in
        // the formatting table.
        const QString number = R"(AFNumber_Keystroke(2, %1, 0, 0, "", true);)";
        QTest::newRow("grouped number") << number.arg(0) << "1,234.50" << true << "1234.5";
        // Whatever separators were typed, the stored form has a decimal point and no grouping, so
        // 1.234,5 is kept as 1234.5.
        QTest::newRow("decimal comma at style 2") << number.arg(2) << "1.234,5" << true << "1234.5";
        // Fifteen significant digits are kept and the rest filled with zeros: 123456789012345678
        // becomes 123456789012346 followed by 000. No exponent may appear, here or in the small
        // number below.
        QTest::newRow("large numbers are written out") << number.arg(0) << "123456789012345678" << true
                                                       << "123456789012346000";
        QTest::newRow("small numbers are written out") << number.arg(0) << "0.00001" << true << "0.00001";
        QTest::newRow("a number refused") << number.arg(0) << "abc" << false << "abc";
        QTest::newRow("a percentage divides") << "AFPercent_Keystroke(2, 0);" << "50%" << true << "0.5";
        // Only a typed percent sign divides by 100: 50% is stored as 0.5, a bare 50 as 50.
        QTest::newRow("a plain number stays") << "AFPercent_Keystroke(2, 0);" << "50" << true << "50";
        QTest::newRow("ZIP+4 with its hyphen") << "AFSpecial_Keystroke(1);" << "12345-6789" << true << "123456789";
        QTest::newRow("ZIP+4 short of a digit") << "AFSpecial_Keystroke(1);" << "12345-678" << false << "12345-678";
        // Leaving out the letter would give exactly nine digits, so this row shows that letters
        // cause a refusal and are not just stripped like hyphens.
        QTest::newRow("ZIP+4 with a letter") << "AFSpecial_Keystroke(1);" << "1234a56789" << false << "1234a56789";
        QTest::newRow("phone number") << "AFSpecial_Keystroke(2);" << "(555) 123-4567" << true << "5551234567";
        QTest::newRow("short phone number") << "AFSpecial_Keystroke(2);" << "+555.1234" << true << "5551234";
        // An unknown code is refused here, while formatValue shows the value unchanged for one.
        QTest::newRow("an unknown special format") << "AFSpecial_Keystroke(9);" << "12345" << false << "12345";
        // In a mask, 9 takes a digit, and fixed characters are added where the value lacks them.
        // The stored text therefore keeps its hyphens, unlike the ZIP+4 above. Mask and value must
        // end together, as the next two rows show.
        QTest::newRow("a mask puts its hyphens in")
            << R"(AFSpecial_KeystrokeEx("999-99-9999");)" << "123456789" << true << "123-45-6789";
        QTest::newRow("a mask short of a digit")
            << R"(AFSpecial_KeystrokeEx("999-99-9999");)" << "12345678" << false << "12345678";
        QTest::newRow("a mask with a digit too many")
            << R"(AFSpecial_KeystrokeEx("999-99-9999");)" << "1234567890" << false << "1234567890";
        // A takes a letter and X a letter or a digit; the typed space stands where the mask has a
        // hyphen and is replaced by it.
        QTest::newRow("letters and either") << R"(AFSpecial_KeystrokeEx("AA-X");)" << "ab 7" << true << "ab-7";
        QTest::newRow("a digit where a letter goes") << R"(AFSpecial_KeystrokeEx("A");)" << "7" << false << "7";
        // Blank text passes unchanged, so a field with a number check can still be emptied.
        QTest::newRow("a blank value") << number.arg(0) << "  " << true << "  ";
        QTest::newRow("no call") << "event.rc = false;" << "anything" << true << "anything";
        // Date checks are not enforced: even text that is no date passes and is stored as typed.
        QTest::newRow("a date check") << R"(AFDate_KeystrokeEx("mm/dd/yyyy");)" << "soon" << true << "soon";
    }

    void keystrokeChecksNormaliseOrRefuse()
    {
        QFETCH(QString, script);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(QString, normalized);
        // Starting from a value no row expects proves that the output is written in every case,
        // also on refusal, when it gets the original text back.
        QString stored = QStringLiteral("unset");
        QString error;
        QCOMPARE(FieldScripts::checkKeystroke(script, QStringLiteral("total"), value, &stored, &error), accepted);
        QCOMPARE(stored, normalized);
        QCOMPARE(error, accepted ? QString()
                                 : QStringLiteral("The value entered does not match the format of the field "
                                                  "[ total ]."));
    }

    void rangesAreChecked_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error"); // empty: passes
        // Arguments go in pairs, a switch and then its bound. Both bounds are inclusive, so 0 and
        // 100 themselves pass.
        const QString both = QStringLiteral("AFRange_Validate(true, 0, true, 100);");
        const QString bothMessage =
            QStringLiteral("Invalid value: must be greater than or equal to 0 and less than or equal to 100.");
        QTest::newRow("the lower bound") << both << "0" << "";
        QTest::newRow("the upper bound") << both << "100" << "";
        QTest::newRow("above the range") << both << "100.5" << bothMessage;
        QTest::newRow("below the range") << both << "-1" << bothMessage;
        // Only readable numbers are held against the range; empty text and words pass, leaving
        // their refusal to the keystroke check.
        QTest::newRow("an empty value") << both << "" << "";
        QTest::newRow("no number") << both << "many" << "";
        // The switched-off maximum of 0 is ignored: 4 lies above it, yet the message names only
        // the minimum.
        QTest::newRow("a minimum alone") << "AFRange_Validate(true, 5, false, 0);" << "4"
                                         << "Invalid value: must be greater than or equal to 5.";
        QTest::newRow("a maximum alone") << "AFRange_Validate(false, 0, true, 2.5);" << "3"
                                         << "Invalid value: must be less than or equal to 2.5.";
        QTest::newRow("no bound applies") << "AFRange_Validate(false, 0, false, 1);" << "7" << "";
        QTest::newRow("another script") << R"(AFNumber_Format(2, 0);)" << "-7" << "";
    }

    void rangesAreChecked()
    {
        QFETCH(QString, script);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QString message;
        // An empty expected error doubles as the expected success, so a pass must return true and
        // leave the message empty.
        QCOMPARE(FieldScripts::validateValue(script, value, &message), error.isEmpty());
        QCOMPARE(message, error);
    }

    void calculationsAreParsed_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("new Array") << R"(AFSimple_Calculate("SUM", new Array ("a", "b"));)" << "SUM"
                                   << QStringList{"a", "b"};
        QTest::newRow("brackets") << R"(AFSimple_Calculate("SUM", ["a", "b"]);)" << "SUM" << QStringList{"a", "b"};
        // The operation is turned to upper case on parsing, which calculate depends on, since it
        // matches capitals only.
        QTest::newRow("an op in lower case") << R"(AFSimple_Calculate("avg", ["x"]);)" << "AVG" << QStringList{"x"};
        // A single text is split at its commas, names are trimmed and empty ones dropped, so "a,
        // b,,c " gives three fields.
        QTest::newRow("names in one text") << R"(AFSimple_Calculate("MAX", "a, b,,c ");)" << "MAX"
                                           << QStringList{"a", "b", "c"};
        QTest::newRow("an unknown op") << R"(AFSimple_Calculate("MEDIAN", ["a"]);)" << "" << QStringList{};
        // A known operation without fields is reported like an unknown one, with the operation
        // empty too, so callers can test op alone.
        QTest::newRow("no field list") << R"(AFSimple_Calculate("SUM");)" << "" << QStringList{};
        QTest::newRow("another call") << R"(AFNumber_Format(2, 0);)" << "" << QStringList{};
    }

    void calculationsAreParsed()
    {
        QFETCH(QString, script);
        QFETCH(QString, op);
        QFETCH(QStringList, fields);
        const FieldScripts::Calculation calculation = FieldScripts::parseCalculation(script);
        QCOMPARE(calculation.op, op);
        QCOMPARE(calculation.fields, fields);
    }

    void calculationsAreCarriedOut_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("result");
        const QList<double> three = {2, 3, 5};
        QTest::newRow("sum") << "SUM" << three << 10.0;
        QTest::newRow("average") << "AVG" << three << 10.0 / 3;
        QTest::newRow("product") << "PRD" << three << 30.0;
        QTest::newRow("minimum") << "MIN" << QList<double>{3, -2, 5} << -2.0;
        QTest::newRow("maximum") << "MAX" << three << 5.0;
        // An empty list gives 0 for a product as well, not the neutral 1.
        QTest::newRow("no values, also for a product") << "PRD" << QList<double>{} << 0.0;
        QTest::newRow("an op in lower case") << "sum" << three << 0.0;
    }

    void calculationsAreCarriedOut()
    {
        QFETCH(QString, op);
        QFETCH(QList<double>, values);
        QFETCH(double, result);
        QCOMPARE(FieldScripts::calculate(op, values), result);
    }

    void buildersWriteTheScripts_data()
    {
        // The builders run while the table is filled; the slot itself just compares two texts.
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("script");
        using namespace FieldScripts;
        // The builder takes five values but writes six arguments: the fourth is a constant 0 that
        // callers don't supply. The keystroke builder does the same.
        QTest::newRow("number format") << numberFormat(2, 0, 1, "$", true)
                                       << R"(AFNumber_Format(2, 0, 1, 0, "$", true);)";
        QTest::newRow("number keystroke") << numberKeystroke(0, 2, 0, "", false)
                                          << R"(AFNumber_Keystroke(0, 2, 0, 0, "", false);)";
        QTest::newRow("percent format") << percentFormat(1, 3) << "AFPercent_Format(1, 3);";
        QTest::newRow("percent keystroke") << percentKeystroke(1, 3) << "AFPercent_Keystroke(1, 3);";
        QTest::newRow("special format") << specialFormat(2) << "AFSpecial_Format(2);";
        QTest::newRow("special keystroke") << specialKeystroke(2) << "AFSpecial_Keystroke(2);";
        QTest::newRow("mask") << specialKeystrokeEx("999-AA") << R"(AFSpecial_KeystrokeEx("999-AA");)";
        QTest::newRow("date format") << dateFormat("mm/dd/yyyy") << R"(AFDate_FormatEx("mm/dd/yyyy");)";
        QTest::newRow("date keystroke") << dateKeystroke("d.m.yy") << R"(AFDate_KeystrokeEx("d.m.yy");)";
        QTest::newRow("time format") << timeFormat("HH:MM") << R"(AFTime_FormatEx("HH:MM");)";
        QTest::newRow("time keystroke") << timeKeystroke("HH:MM") << R"(AFTime_KeystrokeEx("HH:MM");)";
        // A switched-off bound is still written, keeping the four positions that the validation
        // reads.
        QTest::newRow("range") << rangeValidate(true, 0, false, 100.25) << "AFRange_Validate(true, 0, false, 100.25);";
        // Field lists are written in the new Array form, although the parser accepts brackets too.
        QTest::newRow("calculation") << simpleCalculate("SUM", {"a", "b.c"})
                                     << R"(AFSimple_Calculate("SUM", new Array ("a", "b.c"));)";
    }

    void buildersWriteTheScripts()
    {
        QFETCH(QString, built);
        QFETCH(QString, script);
        QCOMPARE(built, script);
    }

    // What the builders write is read back as written, whatever the texts hold.
    void builtScriptsParseBack_data()
    {
        QTest::addColumn<QString>("text");
        // The quote and backslash need escaping to survive the parser, and %1 and %5 would be
        // altered if the text were inserted before later placeholders are filled.
        QTest::newRow("quote, backslash and placeholder") << "a\"b\\c %1 %5";
        QTest::newRow("comma and parentheses") << "US$ (1,2)";
        // Left unescaped, this backslash would swallow the closing quote and the argument would
        // run on into the rest of the script.
        QTest::newRow("trailing backslash") << "end\\";
    }

    void builtScriptsParseBack()
    {
        QFETCH(QString, text);
        const FieldScripts::Call number = FieldScripts::parseCall(FieldScripts::numberFormat(2, 0, 0, text, false));
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE(number.args, (QStringList{"2", "0", "0", "0", text, "false"}));
        const FieldScripts::Call mask = FieldScripts::parseCall(FieldScripts::specialKeystrokeEx(text));
        QCOMPARE(mask.args, QStringList{text});
        // A second field after the text shows that the boundary between array elements holds as
        // well.
        const FieldScripts::Calculation sum =
            FieldScripts::parseCalculation(FieldScripts::simpleCalculate("SUM", {text, "other"}));
        QCOMPARE(sum.fields, (QStringList{text, "other"}));
    }
};

QUORVALE_TEST(FieldScriptsTest)
#include "FieldScriptsTest.moc"
