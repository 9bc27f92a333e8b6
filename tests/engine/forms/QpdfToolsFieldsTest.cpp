/*
 * Checks how the QpdfTools helpers turn PDF form widgets into FieldDef records and how they bring
 * stored field values into a standard form. Most of the reading tests write a widget as raw PDF
 * dictionary text, have TestPdf build a one-page document from it and hand the bytes to
 * QpdfTools::readFieldDefs, while the small helpers for strings, scripts, glyphs and colours are
 * called directly. A slot ending in _data fills a table, and Qt Test runs the slot of the same
 * name once for each row. In the PDF text, @n points at entry n of the document's object list, so
 * the order in which a test appends objects matters. The tests share no state beyond the constants
 * and helper functions at the top.
 */
#include "TestRegistry.h"

#include "TestFieldDef.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"

#include <QTest>
#include <QVariantMap>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <stdexcept>

namespace {

using Annot = TestPdf::Annot;

// A widget dictionary at (72, 600), 150 x 20 points, with these entries;
// flags below 0 leave /F out.
QString fieldsWidget(const QString& entries, int flags = 4)
{
    // Both pieces go in through a single arg call on the next line, so a percent sign and digit
    // inside entries would not be taken for a placeholder.
    const QString shown = flags < 0 ? QString() : QStringLiteral("/F %1 ").arg(flags);
    return QStringLiteral("<< /Type /Annot /Subtype /Widget /Rect [72 600 222 620] %1%2 >>").arg(shown, entries);
}

// A form (objects 0 the font, 1 and 2 a button's on and off states) whose
// first page holds these annotation dictionaries.
QByteArray fieldsPage(const QStringList& annots, TestPdf::Document document = TestPdf::formDocument())
{
    // A caller that builds its own object list has added the button states already. Adding them
    // again would only append unused copies, so a list of three or more objects is left as it is.
    if (document.objects.size() < 3) {
        TestPdf::addButtonStates(document);
    }
    TestPdf::Page page;
    page.rawAnnots = annots;
    document.pages = {page};
    return TestPdf::build(document);
}

// A failed read shows up as a warning and as the list it left behind, so callers compare the size
// before they touch an element.
QList<FieldDef> fieldsRead(const QByteArray& pdf, int page = 0)
{
    QList<FieldDef> defs;
    QString error;
    if (!QpdfTools::readFieldDefs(pdf, {}, page, defs, &error)) {
        qWarning("reading failed: %s", qPrintable(error));
    }
    return defs;
}

// An action script for the widget extras: "/K" keystroke etc.
QString fieldsAction(const QString& trigger, const QString& script)
{
    // Unescaped parentheses could end the PDF string early, so f(2); is written as (f\(2\);).
    // Backslashes are not doubled: a script that contains one would have it read as the start of a
    // PDF escape.
    QString escaped = script;
    escaped.replace(QLatin1Char('('), QLatin1String("\\(")).replace(QLatin1Char(')'), QLatin1String("\\)"));
    return QStringLiteral("%1 << /S /JavaScript /JS (%2) >>").arg(trigger, escaped);
}

// Used in two forms: escaped inside a string by fieldsAction, and as it stands as the body of a
// stream object.
const QString fieldsNumberKeystroke = QStringLiteral(R"(AFNumber_Keystroke(2, 0, 0, 0, "", true);)");

} // namespace

// QCOMPARE and QVERIFY return from the running slot when they fail, so a size check placed first
// protects the element access after it.
class QpdfToolsFieldsTest : public QObject
{
    Q_OBJECT

private slots:
    // levels: one character per node from the widget up, T for a node with
    // a /T; a trailing x gives the last node an integer for its /Parent.
    void theFieldNodeIsTheNearestNamedNode_data()
    {
        QTest::addColumn<QString>("levels");
        QTest::addColumn<int>("depth");
        QTest::newRow("a widget with a name of its own") << "TT" << 0;
        QTest::newRow("a kid widget") << "-T" << 1;
        QTest::newRow("a grandchild under a nameless parent") << "--T" << 2;
        // With nothing above it to climb to, the widget itself is the answer, not a null object.
        QTest::newRow("no name and no parent") << "-" << 0;
        QTest::newRow("a parent that is no dictionary") << "-x" << 0;
        // Forty nameless nodes have indexes 0 to 39. The walk gives up at index 32 instead of
        // reaching the top, and returns the node where it stopped.
        QTest::newRow("a nameless chain stops after 32 steps") << QString(40, QLatin1Char('-')) << 32;
    }

    void theFieldNodeIsTheNearestNamedNode()
    {
        QFETCH(QString, levels);
        QFETCH(int, depth);
        QPDF pdf;
        pdf.emptyPDF();
        // The x is a marker and not a node, so it is cut off before the loop: "-x" builds a single
        // nameless widget whose /Parent is then set to an integer.
        const bool integerParent = levels.endsWith(QLatin1Char('x'));
        if (integerParent) {
            levels.chop(1);
        }
        QList<QPDFObjectHandle> nodes;
        for (int i = 0; i < levels.size(); ++i) {
            QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            // The index is stored in the node itself, so the node that comes back can be
            // identified by its /Depth alone.
            node.replaceKey("/Depth", QPDFObjectHandle::newInteger(i));
            if (levels.at(i) == QLatin1Char('T')) {
                node.replaceKey("/T", QPDFObjectHandle::newString("n"));
            }
            // The new node is appended only at the end of the loop body, so nodes.last() is still
            // its child here. Handles share the object they refer to, so changing the copy in the
            // list changes the document's object.
            if (i > 0) {
                nodes.last().replaceKey("/Parent", node);
            }
            nodes.append(node);
        }
        if (integerParent) {
            nodes.last().replaceKey("/Parent", QPDFObjectHandle::newInteger(5));
        }
        QCOMPARE(QpdfTools::fieldNode(nodes.first()).getKey("/Depth").getIntValueAsInt(), depth);
    }

    void textStringsChooseTheirEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Each of these characters fits in one byte, so the string stays single-byte and has no
        // byte order mark.
        QTest::newRow("Latin text") << "Café total" << QByteArray("Caf\xe9 total");
        // One letter that doesn't fit moves the whole string to big-endian UTF-16 after the mark
        // FE FF: 04 16 for the Cyrillic letter, 00 78 for x. The length 6 is given because the
        // bytes contain a zero, which would otherwise end the literal.
        QTest::newRow("a Cyrillic letter") << "Жx" << QByteArray("\xfe\xff\x04\x16\x00x", 6);
    }

    void textStringsChooseTheirEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QPDFObjectHandle string = QpdfTools::textString(text);
        // The raw bytes are compared first and the decoded text second, so a wrong encoding is
        // caught even if textValue would undo it.
        QCOMPARE(QByteArray::fromStdString(string.getStringValue()), bytes);
        QCOMPARE(QpdfTools::textValue(string), text);
    }

    void actionScriptsComeFromStringsAndStreams_data()
    {
        QTest::addColumn<QByteArray>("trigger");
        QTest::addColumn<QString>("script");
        QTest::newRow("a string") << QByteArray("/K") << "AFNumber_Keystroke(2);";
        QTest::newRow("a compressed stream read as Latin-1") << QByteArray("/F") << "caf\u00e9();";
        QTest::newRow("an action without a script") << QByteArray("/V") << "";
        QTest::newRow("a script that is a number") << QByteArray("/C") << "";
        QTest::newRow("an action that is no dictionary") << QByteArray("/E") << "";
        QTest::newRow("no such action") << QByteArray("/X") << "";
    }

    void actionScriptsComeFromStringsAndStreams()
    {
        QFETCH(QByteArray, trigger);
        QFETCH(QString, script);
        QPDF pdf;
        pdf.emptyPDF();
        // The entries cover the ways a script can be absent: /V has no /JS, /C has a number there,
        // and /E is not a dictionary at all. The trigger /X is never added, and /F follows below
        // because its stream needs an owning document.
        QPDFObjectHandle aa = QPDFObjectHandle::parse("<< /K << /S /JavaScript /JS (AFNumber_Keystroke\\(2\\);) >> "
                                                      "/V << /S /JavaScript >> /C << /JS 7 >> /E 3 >>");
        // The byte E9 is not valid UTF-8 in this place, so the row only passes if stream data
        // without a byte order mark is read one byte per character.
        const QByteArray latin1 = QByteArray("caf\xe9();");
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
        // qCompress puts a four-byte length in front of the zlib data. /FlateDecode expects the
        // zlib data alone, so those four bytes are dropped.
        stream.replaceStreamData(qCompress(latin1).mid(4).toStdString(), QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
        aa.replaceKey("/F", QPDFObjectHandle::parse("<< /S /JavaScript >>"));
        // getKey hands back a handle to the same dictionary, so the script ends up inside aa
        // without storing /F again.
        aa.getKey("/F").replaceKey("/JS", stream);
        QCOMPARE(QpdfTools::actionScript(aa, trigger.constData()), script);
        // A field without any actions gives a null object here, which must read as an empty script
        // for every trigger.
        QCOMPARE(QpdfTools::actionScript(QPDFObjectHandle::newNull(), trigger.constData()), QString());
    }

    void javaScriptActionsHoldTheScript()
    {
        QPDFObjectHandle action = QpdfTools::javaScriptAction(QStringLiteral("AFPercent_Format(1, 0);"));
        // nameValue keeps the leading slash of a PDF name, so comparisons have to include it.
        QCOMPARE(QpdfTools::nameValue(action.getKey("/S")), QStringLiteral("/JavaScript"));
        QCOMPARE(QpdfTools::textValue(action.getKey("/JS")), QStringLiteral("AFPercent_Format(1, 0);"));
    }

    void checkStylesHaveTheirGlyphs_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("glyph");
        QTest::newRow("check") << "check" << "4";
        QTest::newRow("circle") << "circle" << "l";
        QTest::newRow("cross") << "cross" << "8";
        QTest::newRow("diamond") << "diamond" << "u";
        QTest::newRow("square") << "square" << "n";
        QTest::newRow("star") << "star" << "H";
        // A style that is not in the list gets the third argument of checkGlyph. The slot below
        // passes 4 there, which is also the glyph for check.
        QTest::newRow("an unknown style takes the fallback") << "heart" << "4";
    }

    void checkStylesHaveTheirGlyphs()
    {
        QFETCH(QString, style);
        QFETCH(QString, glyph);
        QCOMPARE(QpdfTools::checkGlyph(QpdfTools::checkGlyphs(), style, QStringLiteral("4")), glyph);
    }

    void literalStringsEscapeAndReplace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("parentheses and backslashes") << R"(a(b)c\)" << QByteArray(R"((a\(b\)c\\))");
        // Tab, line feed and the euro sign each become one question mark, so the literal stays on
        // one line and has one byte per character.
        QTest::newRow("tab, line feed and euro sign") << "a\tb\nc€" << QByteArray("(a?b?c?)");
        // This character takes two units in a QString but must give a single question mark;
        // replacing unit by unit would write two.
        QTest::newRow("a character beyond sixteen bits") << "a\U0001F600b" << QByteArray("(a?b)");
        QTest::newRow("Latin-1 letters") << "Zoë" << QByteArray("(Zo\xeb)");
        QTest::newRow("empty") << "" << QByteArray("()");
    }

    void literalStringsEscapeAndReplace()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, literal);
        QCOMPARE(QpdfTools::literalString(text), literal);
    }

    void colorOperatorsUseTwoDecimals_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QByteArray>("op");
        QTest::addColumn<QByteArray>("written");
        // The operator's name comes from the caller and is written unchanged: lower-case rg sets
        // the fill colour and upper-case RG the stroke colour.
        QTest::newRow("red fill") << QColor(255, 0, 0) << QByteArray("rg") << QByteArray("1.00 0.00 0.00 rg\n");
        QTest::newRow("red stroke") << QColor(255, 0, 0) << QByteArray("RG") << QByteArray("1.00 0.00 0.00 RG\n");
        // 128 / 255 is about 0.502, which two decimals round to 0.50.
        QTest::newRow("mid grey") << QColor(128, 128, 128) << QByteArray("rg") << QByteArray("0.50 0.50 0.50 rg\n");
    }

    void colorOperatorsUseTwoDecimals()
    {
        QFETCH(QColor, color);
        QFETCH(QByteArray, op);
        QFETCH(QByteArray, written);
        QCOMPARE(QpdfTools::colorOperator(color, op.constData()), written);
    }

    void colourArraysGiveColours_data()
    {
        QTest::addColumn<QString>("array");
        QTest::addColumn<QColor>("color");
        // The number of components selects the colour space: one is grey, three are RGB, four are
        // CMYK. Other counts, and objects that are not arrays, give an invalid QColor. Equality of
        // QColor also covers its colour model, so the CMYK rows need a result already converted to
        // RGB.
        QTest::newRow("grey") << "[0.5]" << QColor::fromRgbF(0.5f, 0.5f, 0.5f);
        QTest::newRow("RGB") << "[0 0 1]" << QColor(0, 0, 255);
        QTest::newRow("CMYK black") << "[0 0 0 1]" << QColor(0, 0, 0);
        QTest::newRow("CMYK cyan") << "[1 0 0 0]" << QColor(0, 255, 255);
        QTest::newRow("components clamped") << "[2 -1 0.5]" << QColor::fromRgbF(1, 0, 0.5f);
        QTest::newRow("empty") << "[]" << QColor();
        QTest::newRow("two components") << "[1 0]" << QColor();
        QTest::newRow("no array") << "/DeviceRGB" << QColor();
    }

    void colourArraysGiveColours()
    {
        QFETCH(QString, array);
        QFETCH(QColor, color);
        QCOMPARE(QpdfTools::colorFromArray(QPDFObjectHandle::parse(array.toStdString())), color);
    }

    void failuresAreLoggedAndHandedBack()
    {
        QString error;
        // The result is false, so a function that catches an exception can return this call
        // directly.
        QVERIFY(!QpdfTools::reportFailure(&error, QStringLiteral("add fields"), std::runtime_error("no room")));
        // The user's sentence; the library's words only in the log.
        QCOMPARE(error, QStringLiteral("The document couldn't be processed, so nothing was changed."));
        QCOMPARE(TestLog::last(QStringLiteral("qpdf.log")), QStringLiteral("add fields failed: no room"));

        QList<FieldDef> defs;
        // Cleared so that the next comparison can't pass on the sentence left by the first
        // failure.
        error.clear();
        QVERIFY(!QpdfTools::readFieldDefs("not a document", {}, 0, defs, &error));
        QCOMPARE(error, QStringLiteral("The document is damaged beyond repair, so nothing was changed."));
        const QString logged = TestLog::last(QStringLiteral("qpdf.log"));
        // The library's wording is not fixed here. Only the prefix is compared, along with the
        // absence of the user's sentence, and the logged line is printed if the check fails.
        QVERIFY2(logged.startsWith(QStringLiteral("read fields failed: ")) && !logged.contains(error), qPrintable(logged));
        QVERIFY(defs.isEmpty());
    }

    void aWidgetReadsAsItsDefinition_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<int>("flags"); // -1: no /F
        QTest::addColumn<QVariantMap>("expected");
        // The baseline for a field with just a type and a name. The corners 72 600 222 620 become
        // x, y, width and height: 222 - 72 = 150 and 620 - 600 = 20. Later rows list only the
        // members they are about.
        QTest::newRow("a plain text field")
            << "/FT /Tx /T (name)" << 4
            << QVariantMap{{"kind", 6},          {"name", "name"},         {"widget", 0},
                           {"page", 0},          {"rect", QRectF(72, 600, 150, 20)},
                           {"special", ""},      {"fontSize", 0.0},        {"textColor", QColor(Qt::black)},
                           {"borderColor", QColor()}, {"borderWidth", 1.0}, {"borderStyle", "S"},
                           {"hidden", false},    {"noPrint", false},       {"value", ""}};
        QTest::newRow("blue text at 12 points")
            << "/FT /Tx /T (t) /DA (/Helv 12 Tf 0 0 1 rg)" << 4
            << QVariantMap{{"fontSize", 12.0}, {"textColor", QColor(0, 0, 255)}};
        // RG sets the stroke colour, while text is painted with the fill colour. Only rg, as
        // above, or g, as below, may change textColor.
        QTest::newRow("a stroke colour leaves the text black")
            << "/FT /Tx /T (t) /DA (/Helv 10 Tf 1 0 0 RG)" << 4
            << QVariantMap{{"fontSize", 10.0}, {"textColor", QColor(Qt::black)}};
        QTest::newRow("a grey level") << "/FT /Tx /T (t) /DA (/Helv 9 Tf 0.5 g)" << 4
                                      << QVariantMap{{"textColor", QColor::fromRgbF(0.5f, 0.5f, 0.5f)}};
        // /Ff is the sum 1 + 2 + 4096 + 8192 + 4194304 + 8388608 + 16777216, one bit for each of
        // the seven switches expected to be true. The edit flag belongs to choice fields, so it
        // must stay false here.
        QTest::newRow("flags and limits")
            << "/FT /Tx /T (t) /Ff 29372419 /MaxLen 5 /Q 2 /TU (Your code)" << 4
            << QVariantMap{{"readOnly", true},  {"required", true},        {"multiline", true},
                           {"password", true},  {"doNotSpellCheck", true}, {"doNotScroll", true},
                           {"comb", true},      {"maxLen", 5},             {"alignment", 2},
                           {"tooltip", "Your code"}, {"edit", false}};
        // A missing /F counts as 0, and printing needs the bit with value 4, so the field is shown
        // but not printed.
        QTest::newRow("no /F reads as not printed") << "/FT /Tx /T (t)" << -1
                                                    << QVariantMap{{"hidden", false}, {"noPrint", true}};
        // The value 2 is the hidden bit. The print bit is missing as well, yet noPrint stays
        // false, because a hidden field is reported as hidden only.
        QTest::newRow("hidden") << "/FT /Tx /T (t)" << 2 << QVariantMap{{"hidden", true}, {"noPrint", false}};
        QTest::newRow("shown, not printed") << "/FT /Tx /T (t)" << 0
                                            << QVariantMap{{"hidden", false}, {"noPrint", true}};
        // A border of width 0 isn't drawn, so its /BC colour is dropped, while the /BG fill colour
        // is still read.
        QTest::newRow("no border colour at width 0")
            << "/FT /Tx /T (t) /BS << /W 0 >> /MK << /BC [1 0 0] /BG [1 1 0] >>" << 4
            << QVariantMap{{"borderWidth", 0.0}, {"borderColor", QColor()}, {"fillColor", QColor(255, 255, 0)}};
        QTest::newRow("a dashed border in CMYK black")
            << "/FT /Tx /T (t) /BS << /W 2 /S /D >> /MK << /BC [0 0 0 1] >>" << 4
            << QVariantMap{{"borderWidth", 2.0}, {"borderStyle", "D"}, {"borderColor", QColor(Qt::black)}};
        QTest::newRow("an empty colour array") << "/FT /Tx /T (t) /MK << /BC [] >>" << 4
                                               << QVariantMap{{"borderColor", QColor()}};
        // 393216 is 131072 (combo box) + 262144 (editable). An option pair holds the export value
        // first and the shown text second; a lone string serves as both. /V keeps the export value
        // a and is not translated to Apple.
        QTest::newRow("combo box options with export values")
            << "/FT /Ch /Ff 393216 /T (fruit) /Opt [[(a) (Apple)] (Pear)] /V (a) /DV (Pear)" << 4
            << QVariantMap{{"kind", 4},
                           {"edit", true},
                           {"options", QStringList{"Apple", "Pear"}},
                           {"exportValues", QStringList{"a", "Pear"}},
                           {"value", "a"},
                           {"defaultValue", "Pear"}};
        // 2621440 is 524288 (sorted) + 2097152 (several choices). An array in /V has no single
        // text, so the value reads as empty.
        QTest::newRow("a multi-select list box whose value is an array")
            << "/FT /Ch /Ff 2621440 /T (l) /Opt [(x) (y)] /V [(x) (y)]" << 4
            << QVariantMap{{"kind", 5}, {"multiSelect", true}, {"sort", true}, {"value", ""}};
        // 65536 is the push button bit. Without the private kind key, the /TP 1 entry is what
        // remains to mark the picture button, and its caption is still read.
        QTest::newRow("a picture button without the private key")
            << "/FT /Btn /Ff 65536 /T (b) /MK << /TP 1 /CA (Go) >>" << 4
            << QVariantMap{{"kind", 1}, {"special", "image"}, {"caption", "Go"}};
        QTest::newRow("a reset button") << "/FT /Btn /Ff 65536 /T (r) /A << /S /ResetForm >>" << 4
                                        << QVariantMap{{"kind", 1}, {"buttonAction", "reset"}, {"special", ""}};
        // The default comes from /DV and not from the present state: /DV names the on state Yes,
        // so checkedByDefault is true although /V is Off. The caption l is turned back into the
        // style circle.
        QTest::newRow("a check box on by default")
            << TestPdf::buttonEntries("/FT /Btn /T (c) /DV /Yes /V /Off /MK << /CA (l) >>", "Yes", "Off", 1) << 4
            << QVariantMap{{"kind", 2},
                           {"onState", "Yes"},
                           {"checkedByDefault", true},
                           {"checkStyle", "circle"},
                           {"value", "Off"},
                           {"defaultValue", "Yes"}};
        // The reverse case: the box is on now, but without a /DV it is not on by default. Without
        // a caption the style falls back to check.
        QTest::newRow("a check box on without a default")
            << TestPdf::buttonEntries("/FT /Btn /T (c) /V /Yes", "Yes", "Yes", 1) << 4
            << QVariantMap{{"checkedByDefault", false}, {"checkStyle", "check"}, {"value", "Yes"}};
        // Off is skipped. Of the other two keys, B (byte 42 hex) sorts before a (61 hex), so a is
        // taken whatever order the file has them in.
        QTest::newRow("the on state is the last other key in byte order")
            << "/FT /Btn /T (c) /AP << /N << /Off @2 /B @1 /a @1 >> >>" << 4
            << QVariantMap{{"onState", "a"}};
        QTest::newRow("a sign field") << "/FT /Sig /T (s)" << 4 << QVariantMap{{"kind", 7}};
        QTest::newRow("no field type is a check box") << "/T (x)" << 4 << QVariantMap{{"kind", 2}};
        // No private key is present, so the kind date has to be derived from the scripts. Both
        // scripts are still returned word for word.
        QTest::newRow("a date field from its format script")
            << "/FT /Tx /T (d) /AA << " + fieldsAction("/F", R"(AFDate_FormatEx("mm/dd/yyyy");)") + " " +
                   fieldsAction("/K", R"(AFDate_KeystrokeEx("mm/dd/yyyy");)") + " >>"
            << 4
            << QVariantMap{{"special", "date"},
                           {"formatScript", R"(AFDate_FormatEx("mm/dd/yyyy");)"},
                           {"keystrokeScript", R"(AFDate_KeystrokeEx("mm/dd/yyyy");)"}};
        // Only some scripts lead to a special kind: a number format leaves it empty. /V and /C
        // inside /AA are the validate and calculate triggers, not the field's value.
        QTest::newRow("a number field keeps no special kind")
            << "/FT /Tx /T (n) /AA << " + fieldsAction("/F", R"(AFNumber_Format(2, 0, 0, 0, "", true);)") + " " +
                   fieldsAction("/V", "AFRange_Validate(true, 0, false, 0);") + " " +
                   fieldsAction("/C", R"(AFSimple_Calculate("SUM", ["a"]);)") + " >>"
            << 4
            << QVariantMap{{"special", ""},
                           {"validateScript", "AFRange_Validate(true, 0, false, 0);"},
                           {"calculateScript", R"(AFSimple_Calculate("SUM", ["a"]);)"}};
        QTest::newRow("the private kind key") << "/FT /Tx /T (d) /QuorvaleKind /date" << 4
                                              << QVariantMap{{"special", "date"}};
        // The name is passed on without its slash and without a check against known kinds, so a
        // kind this program doesn't know isn't lost on reading.
        QTest::newRow("another private kind is kept") << "/FT /Tx /T (d) /QuorvaleKind /stamp" << 4
                                                      << QVariantMap{{"special", "stamp"}};
        // The barcode key alone sets the special kind. The hex string is UTF-16 for a, U+001F, b,
        // U+001F; split at U+001F it gives a, b and an empty rest, matching the two field names
        // and the empty separator.
        QTest::newRow("a barcode field")
            << "/FT /Tx /T (code) /QuorvaleBarcode (PDF417) /QuorvaleBarcodeFields <FEFF0061001F001F0062001F>" << 4
            << QVariantMap{{"special", "barcode"},
                           {"barcodeType", "PDF417"},
                           {"barcodeFields", QStringList{"a", "b"}},
                           {"barcodeSeparator", ""}};
    }

    void aWidgetReadsAsItsDefinition()
    {
        QFETCH(QString, entries);
        QFETCH(int, flags);
        QFETCH(QVariantMap, expected);
        const QList<FieldDef> defs = fieldsRead(fieldsPage({fieldsWidget(entries, flags)}));
        QCOMPARE(defs.size(), 1);
        TestFieldDef::compareMembers(defs.constFirst(), expected);
    }

    void rectanglesAreNormalised_data()
    {
        QTest::addColumn<QString>("rect");
        QTest::addColumn<QRectF>("read");
        QTest::newRow("corners the other way round") << "[222 620 72 600]" << QRectF(72, 600, 150, 20);
        // A broken rectangle gives an empty QRectF, but the field is still reported; the slot
        // below expects one definition for each row.
        QTest::newRow("three numbers") << "[72 600 222]" << QRectF();
        QTest::newRow("a name among the numbers") << "[72 600 /W 620]" << QRectF();
    }

    void rectanglesAreNormalised()
    {
        QFETCH(QString, rect);
        QFETCH(QRectF, read);
        const QList<FieldDef> defs =
            fieldsRead(fieldsPage({QStringLiteral("<< /Subtype /Widget /Rect %1 /FT /Tx /T (t) >>").arg(rect)}));
        QCOMPARE(defs.size(), 1);
        QCOMPARE(defs.constFirst().rect, read);
    }

    void onlyWidgetsAreReadAndTheyCountAmongAllAnnotations()
    {
        // The widget is the second of four entries, so its index must be 1, not 0. The last entry
        // is a string instead of a dictionary and has to be passed over without failing the read.
        const QByteArray pdf = fieldsPage(
            {"<< /Subtype /Link /Rect [10 10 50 50] >>", fieldsWidget("/FT /Tx /T (name)"),
             "<< /Subtype /Text /Rect [300 300 320 320] /Contents (note) >>", "(no annotation)"});
        // The list starts with one entry to show that reading appends: the entry already there
        // must survive in front.
        QList<FieldDef> defs(1);
        defs[0].name = QStringLiteral("kept");
        QString error;
        QVERIFY(QpdfTools::readFieldDefs(pdf, {}, 0, defs, &error));
        QCOMPARE(defs.size(), 2);
        QCOMPARE(defs.at(0).name, QStringLiteral("kept"));
        QCOMPARE(defs.at(1).name, QStringLiteral("name"));
        QCOMPARE(defs.at(1).widget, 1);
    }

    // Three kid widgets of the radio group Group.choice, whose entries (and
    // the form's default appearance) they inherit; the script comes from the
    // field, never from a kid.
    void kidsInheritFromTheirField()
    {
        TestPdf::Document document;
        // This list starts without the font of formDocument, so the numbering differs: 0 and 1 are
        // the button states, 2 the font, 3 the outer node Group and 4 the radio field choice,
        // which the kids name as their /Parent.
        document.acroForm = QStringLiteral("<< /Fields [@3] /DA (/Helv 9 Tf 0 0 1 rg) >>");
        TestPdf::addButtonStates(document);
        document.objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
                         << "<< /T (Group) /Kids [@4] >>"
                         << "<< /FT /Btn /Ff 49152 /T (choice) /Parent @3 /V /B /DV /C /TU (Pick one) "
                            "/AA << /K << /S /JavaScript /JS (AFSpecial_Keystroke\\(1\\);) >> >> >>";
        QStringList annots;
        const QStringList states = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            // Each kid has its own on state, A, B or C, and a /K script that must lose to the one
            // on the field. For i = 1 the corners are 150 700 170 720, which is x = 150 with width
            // 20.
            annots << QStringLiteral("<< /Type /Annot /Subtype /Widget /Parent @4 /F 4 /Rect [%1 700 %2 720] "
                                     "/AS /Off /AP << /N << /%3 @0 /Off @1 >> >> "
                                     "/AA << /K << /S /JavaScript /JS (ignored) >> >> >>")
                          .arg(100 + 50 * i)
                          .arg(120 + 50 * i)
                          .arg(states.at(i));
        }
        const QList<FieldDef> defs = fieldsRead(fieldsPage(annots, document));
        QCOMPARE(defs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const FieldDef& def = defs.at(i);
            QCOMPARE(def.widget, i);
            QCOMPARE(def.name, QStringLiteral("Group.choice"));
            QCOMPARE(def.kind, 3);
            QCOMPARE(def.rect, QRectF(100 + 50 * i, 700, 20, 20));
            QCOMPARE(def.onState, states.at(i));
            // /DV is C, and only the third kid has C as its on state. The value B in the next
            // check is the field's own, so all three kids report it whichever state they stand
            // for.
            QCOMPARE(def.checkedByDefault, i == 2);
            QCOMPARE(def.value, QStringLiteral("B"));
            QCOMPARE(def.tooltip, QStringLiteral("Pick one"));
            QCOMPARE(def.fontSize, 9.0);
            QCOMPARE(def.textColor, QColor(0, 0, 255));
            QCOMPARE(def.keystrokeScript, QStringLiteral("AFSpecial_Keystroke(1);"));
        }
    }

    void pagesThatAreNotThereOrHoldNothing_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("annots");
        QTest::addColumn<bool>("ok");
        const QStringList one = {fieldsWidget("/FT /Tx /T (t)")};
        // A page outside the document makes the call return false but leaves the error text empty,
        // unlike damaged data, which gets a sentence. Callers can't rely on the text alone to
        // notice a failure.
        QTest::newRow("before the first page") << -1 << one << false;
        QTest::newRow("after the last page") << 1 << one << false;
        QTest::newRow("a page without annotations") << 0 << QStringList{} << true;
    }

    void pagesThatAreNotThereOrHoldNothing()
    {
        QFETCH(int, page);
        QFETCH(QStringList, annots);
        QFETCH(bool, ok);
        QList<FieldDef> defs;
        QString error;
        QCOMPARE(QpdfTools::readFieldDefs(fieldsPage(annots), {}, page, defs, &error), ok);
        QVERIFY(defs.isEmpty());
        QCOMPARE(error, QString());
    }

    void storedValuesAreNormalised_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("value"); // /V afterwards
        QTest::addColumn<bool>("changed");
        const QString number = "/AA << " + fieldsAction("/K", fieldsNumberKeystroke) + " >>";
        const QString percent = "/AA << " + fieldsAction("/K", "AFPercent_Keystroke(2, 0);") + " >>";
        QTest::newRow("a grouped number") << number + " /V (1,234.50)" << "1234.5" << true;
        // The percent sign means a division by 100, so 50% is stored as 0.5. The next row has no
        // sign and is already a fraction, so it must stay.
        QTest::newRow("a percentage") << percent + " /V (50%)" << "0.5" << true;
        QTest::newRow("a plain fraction") << percent + " /V (0.5)" << "0.5" << false;
        QTest::newRow("a phone number")
            << "/AA << " + fieldsAction("/K", "AFSpecial_Keystroke(2);") + R"( >> /V (\(555\) 123-4567))"
            << "5551234567" << true;
        // Text that the number check doesn't accept is kept as the user's entry; it is neither
        // cleared nor reported as changed.
        QTest::newRow("a value the check refuses") << number + " /V (abc)" << "abc" << false;
        QTest::newRow("a mask check")
            << "/AA << " + fieldsAction("/K", R"(AFSpecial_KeystrokeEx("9-9");)") + " >> /V (12)" << "12" << false;
        // The keystroke call is in the script, but a different call comes before it. The script is
        // then not recognised and the grouped number stays.
        QTest::newRow("another call first")
            << "/AA << " + fieldsAction("/K", R"(AFNumber_Format(2, 0); )" + fieldsNumberKeystroke) +
                   " >> /V (1,234.50)"
            << "1,234.50" << false;
        QTest::newRow("no actions") << "/V (1,234.50)" << "1,234.50" << false;
        // /V is a name here and not a string. textValue reads it as empty text, and the field is
        // left unchanged.
        QTest::newRow("a name") << number + " /V /Abc" << "" << false;
        // actionScript can read scripts from streams, but normalising doesn't act on this one: the
        // same script that changes the value as a string leaves it alone here.
        QTest::newRow("a script in a stream") << "/AA << /K << /S /JavaScript /JS @3 >> >> /V (1,234.50)"
                                              << "1,234.50" << false;
    }

    void storedValuesAreNormalised()
    {
        QFETCH(QString, entries);
        QFETCH(QString, value);
        QFETCH(bool, changed);
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::addButtonStates(document);
        // Becomes object 3, after the font and the two button states, which is the @3 used by the
        // row with the script in a stream. The other rows don't refer to it.
        document.objects << "<< >>stream\n" + fieldsNumberKeystroke + "\nendstream";
        TestPdf::Page page;
        page.annots = {Annot{QStringLiteral("Widget"), {72, 600, 150, 20}, 4, "/FT /Tx /T (f) " + entries}};
        document.pages = {page};
        TestQpdf read(TestPdf::build(document));
        // The values are changed in the open document, so the next line reads them back from the
        // same object without saving.
        QCOMPARE(QpdfTools::normalizeFieldValues(read.qpdf()), changed);
        QCOMPARE(QpdfTools::textValue(read.annot(0, 0).getKey("/V")), value);
        // A second run must find nothing to do. If it did, 50% would go to 0.5 and then be divided
        // again.
        QVERIFY(!QpdfTools::normalizeFieldValues(read.qpdf()));
    }

    // Only the field's own /V changes: one it inherits from the node above
    // stays, as does everything in a document without a form.
    void inheritedValuesAreLeftAlone()
    {
        // The font is object 0, so the outer node is 1 and the inner field, which is also the
        // widget on the page, is 2.
        TestPdf::Document document = TestPdf::formDocument("/Fields [@1]");
        document.objects << "<< /T (outer) /V (1,5) /Kids [@2] >>"
                         << "<< /FT /Tx /T (inner) /Parent @1 /AA << " + fieldsAction("/K", fieldsNumberKeystroke) +
                                " >> /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /F 4 >>";
        TestPdf::Page page;
        page.rawAnnots = {"@2"};
        document.pages = {page};
        TestQpdf read(TestPdf::build(document));
        QVERIFY(!QpdfTools::normalizeFieldValues(read.qpdf()));
        QCOMPARE(QpdfTools::textValue(read.annot(0, 0).getKey("/Parent").getKey("/V")), QStringLiteral("1,5"));
        // The inherited value must not be copied down either, since a /V on the widget would hide
        // later changes to the outer one.
        QVERIFY(!read.annot(0, 0).hasKey("/V"));

        TestQpdf plain(TestPdf::pages(1));
        QVERIFY(!QpdfTools::normalizeFieldValues(plain.qpdf()));
    }
};

// The class uses Q_OBJECT in a source file instead of a header, so the moc output has to be
// included after it for its slots to be found.
QUORVALE_TEST(QpdfToolsFieldsTest)
#include "QpdfToolsFieldsTest.moc"
