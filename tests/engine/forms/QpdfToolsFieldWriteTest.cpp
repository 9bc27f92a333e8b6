/*
 * Checks how QpdfTools writes form fields into a PDF, both the entries of a single field
 * dictionary and whole documents changed by addFields and updateFields. A test builds a small PDF
 * as text with writePage, changes it through writeAdd or writeUpdate, then looks at the resulting
 * bytes in two ways: as raw objects through TestQpdf and as definitions through writeRead. Updates
 * start from a definition read from the same PDF, because its page and widget index say which
 * annotation is meant. An empty result stands for nothing written, whether after a failure, a
 * refusal or definitions that were passed over.
 */
#include "TestRegistry.h"

#include "QpdfProgram.h"
#include "TestFieldDef.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "forms/Barcode.h"
#include "forms/QpdfToolsDesign.h"
#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

#include <qpdf/QPDF.hh>

namespace {

// A raw string keeps the quotes of the script unescaped. The format gives two decimals and grouped
// thousands, so 1234.5 is drawn as 1,234.50.
const QString writeNumberFormat = QStringLiteral(R"(AFNumber_Format(2, 0, 0, 0, "", true);)");

// A form whose first page holds these annotation dictionaries (objects 0 the
// font, 1 and 2 a button's on and off states, then extra objects from 3).
QByteArray writePage(const QStringList& annots, const QString& formEntries = {},
                     const QStringList& objects = {}, int pages = 1)
{
    TestPdf::Document document = TestPdf::formDocument(formEntries);
    TestPdf::addButtonStates(document);
    // The order fixes the numbers that @n refers to: the caller's objects must come after the
    // button states, or @3 would no longer be the first of them.
    document.objects << objects;
    TestPdf::Page first;
    first.rawAnnots = annots;
    document.pages = {first};
    for (int i = 1; i < pages; ++i) {
        document.pages << TestPdf::Page{};
    }
    return TestPdf::build(document);
}

// A new field of the kind on page 0, 150 x 20 points at (72, 600).
FieldDef writeNew(int kind, const QString& name)
{
    FieldDef def;
    def.kind = kind;
    def.name = name;
    def.rect = QRectF(72, 600, 150, 20);
    return def;
}

// An error is only logged here. The test notices it by the empty or unexpected result, with the
// warning beside it to explain why.
QByteArray writeAdd(const QByteArray& pdf, const QList<FieldDef>& defs, QStringList* names = nullptr)
{
    QString error;
    const QByteArray out = QpdfTools::addFields(pdf, {}, defs, names, &error);
    if (!error.isEmpty()) {
        qWarning("adding failed: %s", qPrintable(error));
    }
    return out;
}

QByteArray writeUpdate(const QByteArray& pdf, const QList<FieldDef>& defs)
{
    QString error;
    const QByteArray out = QpdfTools::updateFields(pdf, {}, defs, &error);
    if (!error.isEmpty()) {
        qWarning("updating failed: %s", qPrintable(error));
    }
    return out;
}

// The error isn't passed on, so a failed read shows only in the definitions the caller gets or
// misses.
QList<FieldDef> writeRead(const QByteArray& pdf, int page = 0)
{
    QList<FieldDef> defs;
    QString error;
    QpdfTools::readFieldDefs(pdf, {}, page, defs, &error);
    return defs;
}

// The definition read back for widget index of page 0.
FieldDef writeReadOne(const QByteArray& pdf, int index)
{
    // The index counts all annotations of the page, links included, while the list holds fields
    // alone. A position in the list would therefore pick the wrong one after a link. When nothing
    // matches, a default definition with an empty name comes back.
    for (const FieldDef& def : writeRead(pdf)) {
        if (def.widget == index) {
            return def;
        }
    }
    return {};
}

QPDFObjectHandle writeForm(TestQpdf& read)
{
    return read.qpdf().getRoot().getKey("/AcroForm");
}

QString writeUnparse(QPDFObjectHandle object)
{
    return object.isInitialized() ? QString::fromStdString(object.unparse()) : QString();
}

// The content of the widget's normal appearance (its on state for buttons).
QByteArray writeLook(QPDFObjectHandle widget)
{
    // The /N entry is read as the stream itself, which fits the widgets passed in here: text
    // fields, a barcode and a push button, each with a single appearance.
    QPDFObjectHandle normal = widget.getKey("/AP").getKey("/N");
    return TestQpdf::streamData(normal);
}

// A text field dictionary for raw annotations, at (72, y).
QString writeTextWidget(const QString& entries, int y = 600)
{
    // The entries go in last, so a percent sign in them can't be taken for one of the earlier
    // placeholders. The box is 150 x 20, the same size writeNew uses.
    return QStringLiteral("<< /Type /Annot /Subtype /Widget /Rect [72 %1 222 %2] /F 4 %3 >>")
        .arg(y)
        .arg(y + 20)
        .arg(entries);
}

QString writeCheckWidget(const QString& entries, const QString& state)
{
    // With no /Ff, a /Btn field is a check box. The state is given without its slash, and the two
    // appearances are the objects that writePage puts at 1 and 2.
    return QStringLiteral("<< /Type /Annot /Subtype /Widget /Rect [72 700 92 720] /F 4 /FT /Btn %1 "
                          "/AS /%2 /AP << /N << /Yes @1 /Off @2 >> >> >>")
        .arg(entries, state);
}

} // namespace

class QpdfToolsFieldWriteTest : public QObject
{
    Q_OBJECT

private:
    // Holds the files that QpdfProgram checks. Rows of one test write to the same file name in
    // turn, and the directory is removed with the test object.
    QTemporaryDir m_dir;

private slots:
    void fieldEntriesFollowTheKind_data()
    {
        QTest::addColumn<FieldDef>("def");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("da");
        QTest::addColumn<QString>("quadding"); // the /Q written, empty for none
        QTest::addColumn<QString>("maxLen");   // the /MaxLen written, empty for none

        // One definition is changed step by step. Each row copies it when it is added, so later
        // changes don't reach earlier rows.
        FieldDef text = writeNew(6, "t");
        QTest::newRow("plain text") << text << "/Tx" << 0 << "/Helv 0.00 Tf 0.00 0.00 0.00 rg" << "0" << "";
        // Comb needs a maximum length to divide the field into cells, so without one the flag
        // isn't written and /Ff stays 0.
        text.comb = true;
        QTest::newRow("a comb without maximum length")
            << text << "/Tx" << 0 << "/Helv 0.00 Tf 0.00 0.00 0.00 rg"
            << "0" << "";
        text.maxLen = 5;
        text.multiline = true;
        text.password = true;
        text.doNotScroll = true;
        text.doNotSpellCheck = true;
        text.alignment = 2;
        text.fontSize = 10.5;
        text.textColor = QColor(0, 0, 255);
        // The flags are, in this order, comb, do not scroll, do not spell check, password and
        // multi-line, as the PDF standard numbers them for text fields.
        QTest::newRow("every text flag") << text << "/Tx" << (16777216 | 8388608 | 4194304 | 8192 | 4096)
                                         << "/Helv 10.50 Tf 0.00 0.00 1.00 rg"
                                         << "2" << "5";

        FieldDef check = writeNew(2, "c");
        check.textColor = Qt::red;
        check.readOnly = true;
        check.required = true;
        // Read-only is 1 and required is 2, together 3. Check boxes and radio buttons name /ZaDb
        // in their appearance string, because their mark is a glyph of that font, and they get no
        // /Q.
        QTest::newRow("a red check box")
            << check << "/Btn" << 3 << "/ZaDb 0 Tf 1.00 0.00 0.00 rg" << "" << "";
        // The number is 32768 for a radio button plus 16384, which keeps a click from turning off
        // the button that is on.
        QTest::newRow("a radio button")
            << writeNew(3, "r") << "/Btn" << 49152 << "/ZaDb 0 Tf 0.00 0.00 0.00 rg"
            << "" << "";
        QTest::newRow("a push button")
            << writeNew(1, "p") << "/Btn" << 65536 << "/Helv 0.00 Tf 0.00 0.00 0.00 rg"
            << "" << "";
        FieldDef combo = writeNew(4, "co");
        combo.edit = true;
        combo.sort = true;
        combo.multiSelect = true;
        combo.alignment = 1;
        // The sum is combo, edit and sort. Multi-select is set in the definition but belongs to
        // list boxes, so it is left out.
        QTest::newRow("an editable sorted combo box")
            << combo << "/Ch" << (131072 | 262144 | 524288) << "/Helv 0.00 Tf 0.00 0.00 0.00 rg" << "1" << "";
        FieldDef list = writeNew(5, "l");
        list.sort = true;
        list.multiSelect = true;
        list.edit = true;
        list.alignment = 2;
        // Here edit is the flag left out, as it belongs to combo boxes. The alignment is dropped
        // as well: a list box gets no /Q.
        QTest::newRow("a sorted multi-select list box")
            << list << "/Ch" << (524288 | 2097152) << "/Helv 0.00 Tf 0.00 0.00 0.00 rg" << "" << "";
        QTest::newRow("a signature") << writeNew(7, "s") << "/Sig" << 0 << "/Helv 0.00 Tf 0.00 0.00 0.00 rg"
                                     << ""
                                     << "";
    }

    void fieldEntriesFollowTheKind()
    {
        QFETCH(FieldDef, def);
        QFETCH(QString, type);
        QFETCH(int, flags);
        QFETCH(QString, da);
        QFETCH(QString, quadding);
        QFETCH(QString, maxLen);
        // What an earlier definition left behind.
        QPDFObjectHandle field = QPDFObjectHandle::parse(
            "<< /FT /Tx /Ff 33554435 /Q 2 /MaxLen 9 /TU (old) /DA (/Helv 5 Tf 0 g) >>");
        QpdfTools::writeFieldEntries(field, def);
        QCOMPARE(QpdfTools::nameValue(field.getKey("/FT")), type);
        QCOMPARE(field.getKey("/Ff").getIntValueAsInt(), flags);
        QCOMPARE(QpdfTools::textValue(field.getKey("/DA")), da);
        QCOMPARE(field.hasKey("/Q") ? writeUnparse(field.getKey("/Q")) : QString(), quadding);
        QCOMPARE(field.hasKey("/MaxLen") ? writeUnparse(field.getKey("/MaxLen")) : QString(), maxLen);
        QVERIFY(!field.hasKey("/TU"));
        QVERIFY(!field.hasKey("/AA"));
    }

    void choiceOptionsArePairsOnlyForOtherExportValues()
    {
        FieldDef def = writeNew(4, "fruit");
        def.options = QStringList{"Apple", "Pear", "Plum", "Fig"};
        // The list is shorter than the options on purpose. Apple has an export value of its own
        // and becomes a pair, export value first. Pear equals its export value, Plum has an empty
        // one and Fig has none, so these three are written as plain strings.
        def.exportValues = QStringList{"a", "Pear", ""};
        QPDFObjectHandle field = QPDFObjectHandle::newDictionary();
        QpdfTools::writeFieldEntries(field, def);
        QCOMPARE(writeUnparse(field.getKey("/Opt")),
                 QStringLiteral("[ [ (a) (Apple) ] (Pear) (Plum) (Fig) ]"));
    }

    void scriptsReplaceEveryTrigger()
    {
        QPDFObjectHandle field = QPDFObjectHandle::parse("<< /AA << /E << /S /JavaScript /JS (enter\\(\\);) "
                                                         ">> /K << /S /JavaScript /JS (old\\(\\);) >> >> >>");
        FieldDef def = writeNew(6, "t");
        def.formatScript = writeNumberFormat;
        def.calculateScript = QStringLiteral("AFSimple_Calculate(\"SUM\", new Array (\"a\"));");
        QpdfTools::writeFieldEntries(field, def);
        QPDFObjectHandle aa = field.getKey("/AA");
        // The enter script and the old keystroke script are both gone: /AA is rebuilt from the
        // definition's scripts, and triggers the definition doesn't name aren't carried over.
        QCOMPARE(aa.getKeys(), (std::set<std::string>{"/C", "/F"}));
        QCOMPARE(QpdfTools::actionScript(aa, "/F"), writeNumberFormat);
        QCOMPARE(QpdfTools::actionScript(aa, "/C"), def.calculateScript);

        def.formatScript.clear();
        def.calculateScript.clear();
        def.tooltip = QStringLiteral("Total");
        QpdfTools::writeFieldEntries(field, def);
        // Without any script the whole /AA entry goes, so no empty dictionary is left behind.
        QVERIFY(!field.hasKey("/AA"));
        QCOMPARE(QpdfTools::textValue(field.getKey("/TU")), QStringLiteral("Total"));
    }

    void turningTextIntoACheckBoxLeavesItsValues()
    {
        QPDFObjectHandle field =
            QPDFObjectHandle::parse("<< /FT /Tx /Q 1 /MaxLen 4 /V (abc) /DV (def) /Opt [(x)] >>");
        // Entries that only make sense for text are removed, but /V, /DV and /Opt stay as they
        // were. For a text field, in contrast, the definition's value decides, as the second half
        // shows.
        QpdfTools::writeFieldEntries(field, writeNew(2, "c"));
        QCOMPARE(QpdfTools::nameValue(field.getKey("/FT")), QStringLiteral("/Btn"));
        QVERIFY(!field.hasKey("/Q"));
        QVERIFY(!field.hasKey("/MaxLen"));
        QCOMPARE(QpdfTools::textValue(field.getKey("/V")), QStringLiteral("abc"));
        QCOMPARE(QpdfTools::textValue(field.getKey("/DV")), QStringLiteral("def"));
        QCOMPARE(writeUnparse(field.getKey("/Opt")), QStringLiteral("[ (x) ]"));

        // Text with empty values loses them.
        QpdfTools::writeFieldEntries(field, writeNew(6, "t"));
        QVERIFY(!field.hasKey("/V"));
        QVERIFY(!field.hasKey("/DV"));
    }

    void addedFieldsReadBackAsWritten_data()
    {
        QTest::addColumn<FieldDef>("def");

        // Comb comes with a maximum length because the flag would otherwise not be written and the
        // field would read back differently.
        FieldDef text = writeNew(6, "person.name");
        text.tooltip = QStringLiteral("Your name");
        text.required = true;
        text.fontSize = 11;
        text.textColor = QColor(0, 0, 255);
        text.borderColor = QColor(255, 0, 0);
        text.fillColor = QColor(255, 255, 0);
        text.borderWidth = 2;
        text.borderStyle = QStringLiteral("D");
        text.alignment = 2;
        text.maxLen = 8;
        text.comb = true;
        text.doNotScroll = true;
        text.doNotSpellCheck = true;
        // The first value fits PDFDocEncoding and the second doesn't, so the text strings are
        // tested both inside and outside that character set.
        text.value = QStringLiteral("Zoë");
        text.defaultValue = QStringLiteral("Жанна");
        text.keystrokeScript = QStringLiteral("AFNumber_Keystroke(2, 0, 0, 0, \"\", true);");
        text.formatScript = writeNumberFormat;
        text.validateScript = QStringLiteral("AFRange_Validate(true, 0, false, 0);");
        text.calculateScript = QStringLiteral("AFSimple_Calculate(\"SUM\", new Array (\"a\"));");
        QTest::newRow("text with every setting") << text;

        FieldDef secret = writeNew(6, "secret");
        secret.multiline = true;
        secret.password = true;
        secret.readOnly = true;
        secret.hidden = true;
        QTest::newRow("a hidden multi-line password") << secret;

        FieldDef check = writeNew(2, "agree");
        check.onState = QStringLiteral("On");
        check.checkStyle = QStringLiteral("star");
        // Being on by default reads back as both the value and the default value, so the
        // definition must name the state in all three places to compare equal.
        check.checkedByDefault = true;
        check.value = QStringLiteral("On");
        check.defaultValue = QStringLiteral("On");
        check.noPrint = true;
        check.textColor = QColor(0, 51, 102);
        QTest::newRow("a check box on by default") << check;

        FieldDef radio = writeNew(3, "size");
        // The space can't stand in a PDF name as it is. It has to be escaped in the file and come
        // back unchanged.
        radio.onState = QStringLiteral("Large size");
        radio.checkStyle = QStringLiteral("circle");
        radio.checkedByDefault = true;
        radio.value = radio.onState;
        radio.defaultValue = radio.onState;
        radio.tooltip = QStringLiteral("Pick a size");
        QTest::newRow("a radio button on by default") << radio;

        FieldDef combo = writeNew(4, "fruit");
        combo.options = QStringList{"Apple", "Pear"};
        // The export value of Pear is the option itself and is written as a plain string. Reading
        // fills it in again from the option, so it has to be given here for the comparison.
        combo.exportValues = QStringList{"a", "Pear"};
        combo.edit = true;
        combo.sort = true;
        combo.alignment = 1;
        combo.value = QStringLiteral("a");
        QTest::newRow("a combo box") << combo;

        FieldDef list = writeNew(5, "colours");
        list.options = QStringList{"Red", "Green"};
        list.exportValues = list.options;
        list.multiSelect = true;
        list.value = QStringLiteral("Green");
        QTest::newRow("a list box") << list;

        FieldDef push = writeNew(1, "again");
        push.caption = QStringLiteral("Start again");
        push.buttonAction = QStringLiteral("reset");
        push.fontSize = 9;
        push.borderColor = Qt::black;
        QTest::newRow("a reset button") << push;

        FieldDef picture = writeNew(1, "photo");
        picture.special = QStringLiteral("image");
        QTest::newRow("a picture button") << picture;

        FieldDef date = writeNew(6, "when");
        date.special = QStringLiteral("date");
        date.formatScript = QStringLiteral("AFDate_FormatEx(\"mm/dd/yyyy\");");
        date.value = QStringLiteral("01/02/2024");
        QTest::newRow("a date") << date;

        FieldDef barcode = writeNew(6, "code");
        barcode.special = QStringLiteral("barcode");
        barcode.readOnly = true;
        barcode.barcodeType = QStringLiteral("PDF417");
        barcode.barcodeFields = QStringList{"a", "b"};
        barcode.barcodeSeparator = QStringLiteral(";");
        barcode.value = QStringLiteral("1;2");
        QTest::newRow("a barcode") << barcode;

        FieldDef signature = writeNew(7, "signed");
        signature.borderColor = Qt::black;
        QTest::newRow("a signature") << signature;
    }

    void addedFieldsReadBackAsWritten()
    {
        QFETCH(FieldDef, def);
        // The link takes index 0, so the new widget must be appended behind it and not take its
        // place.
        const QByteArray before = writePage(
            {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] >>"}, "/NeedAppearances true");
        QStringList names;
        const QByteArray after = writeAdd(before, {def}, &names);
        QVERIFY(!after.isEmpty());
        QCOMPARE(names, QStringList{def.name});

        const QList<FieldDef> read = writeRead(after);
        QCOMPARE(read.size(), 1);
        FieldDef expected = def;
        expected.widget = 1; // after the link: the page's last annotation
        if (!expected.borderColor.isValid()) {
            expected.borderWidth = 0; // no border is written as one of width 0
        }
        // A failed comparison inside the helper ends only the helper, so the test has to ask
        // whether it has failed and stop by itself.
        TestFieldDef::compareMembers(read.constFirst(), TestFieldDef::members(expected));
        if (QTest::currentTestFailed()) {
            return;
        }

        TestQpdf written(after);
        // The new widget has an appearance of its own, so viewers need no longer be told to draw
        // the fields themselves.
        QVERIFY(!writeForm(written).hasKey("/NeedAppearances"));
        QPDFObjectHandle widget = written.annot(0, 1);
        // The normal appearance is the only one written: there is none for a pressed or hovered
        // button.
        QCOMPARE(widget.getKey("/AP").getKeys(), std::set<std::string>{"/N"});
        QCOMPARE(widget.getKey("/P").getObjGen(), written.qpdf().getAllPages().at(0).getObjGen());
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("added.pdf")), after);
        // The check returns what the program complains about, so an empty string means it accepted
        // the file.
        QCOMPARE(QpdfProgram::check(path), QString());
    }

    void twoNewRadioButtonsOfOneNameMakeOneGroup()
    {
        FieldDef first = writeNew(3, "choice");
        first.onState = QStringLiteral("A");
        FieldDef second = writeNew(3, "choice");
        second.onState = QStringLiteral("B");
        // Coordinates grow upwards, so this puts the second button 30 points below the first.
        second.rect.translate(0, -30);
        second.checkedByDefault = true;
        const QByteArray after = writeAdd(writePage({}), {first, second});
        TestQpdf read(after);
        QPDFObjectHandle fields = writeForm(read).getKey("/Fields");
        // The group is the one field listed in the form. The two buttons are its kids and carry no
        // entry in /Fields.
        QCOMPARE(fields.getArrayNItems(), 1);
        QPDFObjectHandle group = fields.getArrayItem(0);
        QCOMPARE(group.getKey("/Kids").getArrayNItems(), 2);
        // The value comes from the second button, which is on by default, and the first is shown
        // off to agree with it.
        QCOMPARE(QpdfTools::nameValue(group.getKey("/V")), QStringLiteral("/B"));
        QCOMPARE(QpdfTools::nameValue(group.getKey("/DV")), QStringLiteral("/B"));
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/AS")), QStringLiteral("/Off"));
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 1).getKey("/AS")), QStringLiteral("/B"));
        QCOMPARE(read.annot(0, 1).getKey("/Parent").getObjGen(), group.getObjGen());

        const QList<FieldDef> defs = writeRead(after);
        QCOMPARE(defs.size(), 2);
        QCOMPARE(defs.at(0).name, QStringLiteral("choice"));
        QCOMPARE(defs.at(1).name, QStringLiteral("choice"));
        QVERIFY(!defs.at(0).checkedByDefault);
        QVERIFY(defs.at(1).checkedByDefault);
    }

    void aRadioButtonJoinsAnExistingGroupAsItIs()
    {
        // Object 3 is a bare parent, 4 the radio group and 5 its one button. The group's flags are
        // those of a radio button, 49152, plus 3 for read-only and required.
        const QByteArray before =
            writePage({"@5"}, "/Fields [@3]",
                      {"<< /T (form) /Kids [@4] >>",
                       "<< /T (pick) /Parent @3 /Kids [@5] /FT /Btn /Ff 49155 /TU (Old) /V /Off >>",
                       "<< /Type /Annot /Subtype /Widget /Parent @4 /F 4 /Rect [72 700 92 720] /AS /Off "
                       "/AP << /N << /A @1 /Off @2 >> >> >>"});
        FieldDef def = writeNew(3, "form.pick");
        def.onState = QStringLiteral("B");
        def.checkedByDefault = true;
        def.tooltip = QStringLiteral("New");
        TestQpdf read(writeAdd(before, {def}));
        QPDFObjectHandle group = read.annot(0, 0).getKey("/Parent");
        QCOMPARE(group.getKey("/Kids").getArrayNItems(), 2);
        // The new definition is neither read-only nor required and has another tooltip, yet the
        // group keeps its own entries. Only the kids grow, and the value and default move to the
        // new button because it is on by default.
        QCOMPARE(group.getKey("/Ff").getIntValueAsInt(), 49155);
        QCOMPARE(QpdfTools::textValue(group.getKey("/TU")), QStringLiteral("Old"));
        QCOMPARE(QpdfTools::nameValue(group.getKey("/V")), QStringLiteral("/B"));
        QCOMPARE(QpdfTools::nameValue(group.getKey("/DV")), QStringLiteral("/B"));
        QCOMPARE(writeForm(read).getKey("/Fields").getArrayNItems(), 1);
    }

    void checkBoxesStartInTheStateTheyAreDrawnIn_data()
    {
        QTest::addColumn<bool>("byDefault");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("state");    // /V and /AS
        QTest::addColumn<QString>("standard"); // /DV, empty for none
        QTest::newRow("on by default") << true << "" << "/Yes" << "/Yes";
        QTest::newRow("off") << false << "" << "/Off" << "";
        // A value equal to the on state turns the box on but writes no /DV, so a reset wouldn't
        // bring that state back.
        QTest::newRow("on without being on by default") << false << "Yes" << "/Yes" << "";
    }

    void checkBoxesStartInTheStateTheyAreDrawnIn()
    {
        QFETCH(bool, byDefault);
        QFETCH(QString, value);
        QFETCH(QString, state);
        QFETCH(QString, standard);
        FieldDef def = writeNew(2, "agree");
        def.checkedByDefault = byDefault;
        def.value = value;
        def.onState.clear(); // which means Yes
        TestQpdf read(writeAdd(writePage({}), {def}));
        QPDFObjectHandle widget = read.annot(0, 0);
        QCOMPARE(QpdfTools::nameValue(widget.getKey("/V")), state);
        QCOMPARE(QpdfTools::nameValue(widget.getKey("/AS")), state);
        // For a missing entry nameValue gives an empty string, which is what the column holds for
        // none.
        QCOMPARE(QpdfTools::nameValue(widget.getKey("/DV")), standard);
        QCOMPARE(widget.getKey("/AP").getKey("/N").getKeys(), (std::set<std::string>{"/Off", "/Yes"}));
    }

    void definitionsThatCannotBePlacedArePassedOver()
    {
        const QByteArray before = writePage({}, {}, {}, 3);
        FieldDef far = writeNew(6, "far");
        far.page = 5;
        FieldDef before0 = writeNew(6, "neg");
        before0.page = -1;
        const FieldDef unnamed = writeNew(6, QString());
        QString error;
        // Nothing could be placed, so there is no new document. The empty error sets this apart
        // from a failure.
        QVERIFY(QpdfTools::addFields(before, {}, {far, before0, unnamed}, nullptr, &error).isEmpty());
        QVERIFY(error.isEmpty());

        FieldDef last = writeNew(6, "last");
        last.page = 2;
        QStringList names;
        // One definition that can be placed is enough for a result. The names list just the fields
        // really added, so the two passed over don't appear.
        const QByteArray after = writeAdd(before, {far, last, unnamed}, &names);
        QCOMPARE(names, QStringList{"last"});
        QCOMPARE(writeRead(after, 2).size(), 1);
        TestQpdf read(after);
        QCOMPARE(writeForm(read).getKey("/Fields").getArrayNItems(), 1);
    }

    void fieldsThatWouldClashAreRefused_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QList<FieldDef>>("defs");
        QTest::addColumn<QString>("refusal");
        // The %1 is filled in for each row with the name that clashes.
        const QString taken = QStringLiteral("Another field is already called \u201c%1\u201d. Fields with the same "
                                             "name always share one value, so choose a different name.");
        const QByteArray text = writePage({"@3"}, "/Fields [@3]", {writeTextWidget("/FT /Tx /T (name)")});
        // The group has a type of its own and so counts as a field, although it has kids. That
        // makes it no possible parent for the dotted name below.
        const QByteArray group = writePage({"@4"}, "/Fields [@3]",
                                           {"<< /T (pick) /Kids [@4] /FT /Btn /Ff 49152 /V /Off >>",
                                            "<< /Type /Annot /Subtype /Widget /Parent @3 /F 4 /Rect [72 700 92 720] "
                                            "/AS /Off /AP << /N << /A @1 /Off @2 >> >> >>"});
        const QByteArray empty = writePage({});
        QTest::newRow("a text field over a text field")
            << text << QList<FieldDef>{writeNew(6, "name")} << taken.arg("name");
        QTest::newRow("a radio button over a text field")
            << text << QList<FieldDef>{writeNew(3, "name")} << taken.arg("name");
        QTest::newRow("a check box over a radio group")
            << group << QList<FieldDef>{writeNew(2, "pick")} << taken.arg("pick");
        // Definitions are checked against earlier ones in the same call as well, not just against
        // the fields already in the document.
        QTest::newRow("the same name twice in one call")
            << empty << QList<FieldDef>{writeNew(6, "twice"), writeNew(6, "twice")} << taken.arg("twice");
        QTest::newRow("a parent of its own")
            << empty << QList<FieldDef>{writeNew(6, "x"), writeNew(6, "x.y")}
            << QStringLiteral("\u201cx.y\u201d can't go under \u201cx\u201d, which is a field of its own.");
        QTest::newRow("under a radio group") << group << QList<FieldDef>{writeNew(3, "pick.more")}
                                             << QStringLiteral("\u201cpick.more\u201d can't go under "
                                                               "\u201cpick\u201d, which is a field of its own.");
        QTest::newRow("an empty part") << empty << QList<FieldDef>{writeNew(6, "a..b")}
                                       << QStringLiteral("\u201ca..b\u201d isn't a field name: a part of it is empty.");
        const QString noPlace = QStringLiteral("\u201cbox\u201d has no place on the page: its rectangle isn't a size.");
        // Neither NaN nor infinity can be written as a PDF number, so such a rectangle is refused
        // and not passed over.
        FieldDef nan = writeNew(6, "box");
        nan.rect = QRectF(std::nan(""), 600, 150, 20);
        QTest::newRow("a rectangle that is not a number") << empty << QList<FieldDef>{nan} << noPlace;
        FieldDef infinite = writeNew(6, "box");
        infinite.rect.setWidth(std::numeric_limits<double>::infinity());
        QTest::newRow("an infinite rectangle") << empty << QList<FieldDef>{infinite} << noPlace;
    }

    void fieldsThatWouldClashAreRefused()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QList<FieldDef>, defs);
        QString error;
        QString refusal;
        QStringList names;
        // A refusal comes back apart from the error, which stays empty. One clash refuses the
        // whole call: no bytes come back and no names are reported, even for a first definition
        // that was fine on its own.
        QVERIFY(QpdfTools::addFields(pdf, {}, defs, &names, &error, &refusal).isEmpty());
        QCOMPARE(error, QString());
        QVERIFY(names.isEmpty());
        // QTEST compares with the column directly, as a local variable fetched from it would
        // collide with the refusal above.
        QTEST(refusal, "refusal");
    }

    void aDottedNameGoesUnderItsParent_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("chain"); // the /T of the new field and of its parents upwards
        QTest::addColumn<int>("fields");        // the entries of /Fields afterwards
        // Here x has only a name and kids, no type, so it groups fields and can take another one.
        const QByteArray withX = writePage({"@4"}, "/Fields [@3]",
                                           {"<< /T (x) /Kids [@4] >>", writeTextWidget("/FT /Tx /T (z) /Parent @3")});
        QTest::newRow("under an existing parent") << withX << 6 << "x.y" << QStringList{"y", "x"} << 1;
        // The radio group is the node named y. Its button is a kid without a name, which is why
        // the chain still starts at y.
        QTest::newRow("a radio group under an existing parent")
            << withX << 3 << "x.y" << QStringList{"y", "x"} << 1;
        QTest::newRow("under a parent that is made") << writePage({}) << 6 << "x.y" << QStringList{"y", "x"} << 1;
        QTest::newRow("three levels made") << writePage({}) << 2 << "a.b.c" << QStringList{"c", "b", "a"} << 1;
    }

    void aDottedNameGoesUnderItsParent()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QStringList, chain);
        const QByteArray after = writeAdd(pdf, {writeNew(kind, name)});
        QVERIFY(!after.isEmpty());
        TestQpdf read(after);
        QPDFObjectHandle page = read.qpdf().getAllPages().at(0);
        const int widgets = page.getKey("/Annots").getArrayNItems();
        // New widgets are appended to the page, so the added one is the last annotation.
        QPDFObjectHandle widget = read.annot(0, widgets - 1);
        QPDFObjectHandle node = QpdfTools::fieldNode(widget);
        QStringList partials;
        // Walks from the field to the top, collecting partial names. For x.y this gives y and then
        // x. The loop ends when a node has no /Parent, since the key then gives null and not a
        // dictionary.
        for (; node.isDictionary() && node.hasKey("/T"); node = node.getKey("/Parent")) {
            partials.append(QpdfTools::textValue(node.getKey("/T")));
        }
        QCOMPARE(partials, chain);
        // One entry in each row: the field hangs below a parent, and the topmost parent is what
        // the form lists.
        QTEST(int(writeForm(read).getKey("/Fields").getArrayNItems()), "fields");
        QCOMPARE(writeReadOne(after, widgets - 1).name, name);
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("dotted.pdf")), after);
        QCOMPARE(QpdfProgram::check(path), QString());
    }

    void fieldsWithCalculationsJoinTheOrder()
    {
        FieldDef total = writeNew(6, "total");
        total.calculateScript = QStringLiteral("AFSimple_Calculate(\"SUM\", new Array (\"a\"));");
        // The order already holds an older field. The new total must follow it, and the plain
        // field, which calculates nothing, must not be listed.
        TestQpdf read(
            writeAdd(writePage({}, "/CO [@3]", {"<< /T (old) /FT /Tx >>"}), {writeNew(6, "plain"), total}));
        QPDFObjectHandle order = writeForm(read).getKey("/CO");
        QCOMPARE(order.getArrayNItems(), 2);
        QCOMPARE(order.getArrayItem(1).getObjGen(), read.annot(0, 1).getObjGen());
    }

    void barcodesAreDrawnAsTheirSymbol()
    {
        FieldDef def = writeNew(6, "code");
        def.special = QStringLiteral("barcode");
        def.value = QStringLiteral("hello");
        TestQpdf read(writeAdd(writePage({}), {def}));
        QString error;
        // Drawn at the size writeNew gives the field, 150 x 20. The streams must match in full, so
        // no border or text is added around the symbol.
        const QByteArray symbol = Barcode::appearance(def.barcodeType, def.value, 150, 20, &error).toLatin1();
        QVERIFY(error.isEmpty());
        QCOMPARE(writeLook(read.annot(0, 0)), symbol);
    }

    // The field a.b.c, a kid of b under a.
    void renamingKeepsTheFieldUnderItsParent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("partial");
        QTest::addColumn<QString>("full");
        // The prefix a.b. matches the field's own parents and is taken off, leaving d for /T.
        QTest::newRow("a new last part") << "a.b.d" << "d" << "a.b.d";
        QTest::newRow("a bare name") << "x" << "x" << "a.b.x";
        // Updating doesn't move a field in the tree. The prefix q isn't that of its parents, so
        // the whole text becomes the partial name and the full name grows to a.b.q.r.
        QTest::newRow("another parent's prefix stays in the name") << "q.r" << "q.r" << "a.b.q.r";
        QTest::newRow("no name keeps the name") << "" << "c" << "a.b.c";
    }

    void renamingKeepsTheFieldUnderItsParent()
    {
        QFETCH(QString, name);
        QFETCH(QString, partial);
        QFETCH(QString, full);
        const QByteArray before =
            writePage({"@6"}, "/Fields [@3]",
                      {"<< /T (a) /Kids [@4] >>", "<< /T (b) /Parent @3 /Kids [@5] >>",
                       "<< /T (c) /FT /Tx /Parent @4 /Kids [@6] >>", writeTextWidget("/Parent @5")});
        FieldDef def = writeReadOne(before, 0);
        QCOMPARE(def.name, QStringLiteral("a.b.c"));
        def.name = name;
        const QByteArray after = writeUpdate(before, {def});
        TestQpdf read(after);
        // The widget is a separate kid here, so the name sits in its parent.
        QCOMPARE(QpdfTools::textValue(read.annot(0, 0).getKey("/Parent").getKey("/T")), partial);
        QCOMPARE(writeReadOne(after, 0).name, full);
    }

    void aTopLevelFieldIsRenamedWhole()
    {
        const QByteArray before = writePage({writeTextWidget("/FT /Tx /T (first)")});
        FieldDef def = writeReadOne(before, 0);
        // With no parent there is no prefix to take off, and the full name reads back with its
        // dot.
        def.name = QStringLiteral("second.part");
        QCOMPARE(writeReadOne(writeUpdate(before, {def}), 0).name, QStringLiteral("second.part"));
    }

    // A check box whose widget shows state, updated with a definition whose
    // value is value.
    void updatesTakeTheButtonStateFromTheWidget_data()
    {
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("byDefault");
        QTest::addColumn<QString>("state"); // /V and /AS afterwards
        // The document's /V says Yes and so does the definition, but the widget is drawn off. What
        // is shown wins, and /V is brought into line with it.
        QTest::newRow("shown off, whatever the definition says") << "/AS /Off" << "Yes" << false << "/Off";
        QTest::newRow("shown on") << "/AS /Yes" << "" << false << "/Yes";
        QTest::newRow("no state counts as on") << "" << "" << false << "/Yes";
        // Being on by default outranks the shown state and turns the box on.
        QTest::newRow("now on by default") << "/AS /Off" << "" << true << "/Yes";
    }

    void updatesTakeTheButtonStateFromTheWidget()
    {
        QFETCH(QString, shows);
        QFETCH(QString, value);
        QFETCH(bool, byDefault);
        QFETCH(QString, state);
        QString widget = writeCheckWidget("/T (agree) /V /Yes", "Off");
        // Swaps the state entry for the row's own, or removes it where the row has none.
        widget.replace(QStringLiteral("/AS /Off"), shows);
        const QByteArray before = writePage({widget});
        FieldDef def = writeReadOne(before, 0);
        def.value = value;
        def.checkedByDefault = byDefault;
        const QByteArray after = writeUpdate(before, {def});
        TestQpdf read(after);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/V")), state);
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/AS")), state);
        QCOMPARE(writeReadOne(after, 0).checkedByDefault, byDefault);
    }

    void onByDefaultChangedByAnUpdateReadsBack()
    {
        const QByteArray before = writePage({writeCheckWidget("/T (agree) /V /Yes /DV /Yes", "Yes")});
        FieldDef def = writeReadOne(before, 0);
        QVERIFY(def.checkedByDefault);
        def.checkedByDefault = false;
        // Clearing the flag has to remove the default from the file, or it would be read back as
        // on. The second update then starts from that result and sets it again.
        const QByteArray off = writeUpdate(before, {def});
        QVERIFY(!writeReadOne(off, 0).checkedByDefault);
        def.checkedByDefault = true;
        QVERIFY(writeReadOne(writeUpdate(off, {def}), 0).checkedByDefault);
    }

    void aRadioGroupKeepsItsValue()
    {
        const QString kid =
            QStringLiteral("<< /Type /Annot /Subtype /Widget /Parent @3 /F 4 /Rect [%1 700 %2 720] "
                           "/AS /%3 /AP << /N << /%4 @1 /Off @2 >> >> >>");
        const QByteArray before =
            writePage({"@4", "@5"}, "/Fields [@3]",
                      {"<< /T (choice) /FT /Btn /Ff 49152 /V /B /DV /B /Kids [@4 @5] >>",
                       kid.arg(72).arg(92).arg("Off", "A"), kid.arg(100).arg(120).arg("B", "B")});
        FieldDef first = writeReadOne(before, 0);
        QCOMPARE(first.onState, QStringLiteral("A"));
        first.tooltip = QStringLiteral("Choose");
        const QByteArray after = writeUpdate(before, {first});
        TestQpdf read(after);
        QPDFObjectHandle group = read.annot(0, 0).getKey("/Parent");
        // The updated button A is off, but that says nothing about the others. Unlike a single
        // check box, it must not pull the group's value to Off while B is on.
        QCOMPARE(QpdfTools::nameValue(group.getKey("/V")), QStringLiteral("/B"));
        QCOMPARE(QpdfTools::nameValue(group.getKey("/DV")), QStringLiteral("/B"));
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/AS")), QStringLiteral("/Off"));
        // The tooltip belongs to the field, which is the group, and so isn't written on the
        // button.
        QCOMPARE(QpdfTools::textValue(group.getKey("/TU")), QStringLiteral("Choose"));
        QVERIFY(writeReadOne(after, 1).checkedByDefault);
    }

    void aNumberFormatDrawsTheFormattedValue()
    {
        const QByteArray before = writePage({writeTextWidget("/FT /Tx /T (amount)")});
        FieldDef def = writeReadOne(before, 0);
        def.formatScript = writeNumberFormat;
        def.value = QStringLiteral("1234.5");
        TestQpdf read(writeUpdate(before, {def}));
        // The value is stored as typed, and formatting shows only in the drawing. Storing 1,234.50
        // would hand scripts the formatted text.
        QCOMPARE(QpdfTools::textValue(read.annot(0, 0).getKey("/V")), QStringLiteral("1234.5"));
        QVERIFY(writeLook(read.annot(0, 0)).contains("(1,234.50) Tj"));
    }

    void actionsStayOnlyWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("action"); // the definition's button action
        QTest::addColumn<QString>("kept");   // /S of /A afterwards, empty for none
        const QString uri = QStringLiteral("/A << /S /URI /URI (https://example.org) >>");
        // A push button's action is ruled by the definition, so an empty one removes what was
        // there.
        QTest::newRow("a push button without an action loses its own")
            << "/FT /Btn /Ff 65536 /T (b) " + uri << "" << "";
        QTest::newRow("a reset button") << "/FT /Btn /Ff 65536 /T (b) " + uri << "reset" << "/ResetForm";
        // For other kinds the definition has no say over actions, and the link stays.
        QTest::newRow("a text field keeps its action") << "/FT /Tx /T (t) " + uri << "" << "/URI";
    }

    void actionsStayOnlyWhereTheyBelong()
    {
        QFETCH(QString, entries);
        QFETCH(QString, action);
        QFETCH(QString, kept);
        const QByteArray before = writePage({writeTextWidget(entries)});
        FieldDef def = writeReadOne(before, 0);
        def.buttonAction = action;
        TestQpdf read(writeUpdate(before, {def}));
        // Where /A is gone, looking up /S through it gives null and nameValue turns that into an
        // empty string.
        QCOMPARE(QpdfTools::nameValue(read.annot(0, 0).getKey("/A").getKey("/S")), kept);
    }

    void aClearedCalculationLeavesTheOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("left"); // entries of /CO afterwards, -1 when it is gone
        // An order left without entries is removed from the form and not kept as an empty array.
        QTest::newRow("the only entry") << "[@3]" << -1;
        QTest::newRow("one of two") << "[@3 @4]" << 1;
    }

    void aClearedCalculationLeavesTheOrder()
    {
        QFETCH(QString, order);
        QFETCH(int, left);
        const QString sum = QStringLiteral("/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", "
                                           "new Array \\(\"a\"\\)\\);) >> >>");
        // Both fields calculate, but the first row lists one of them in the order. The update
        // touches the first field, object 3, in either case.
        const QByteArray before = writePage({"@3", "@4"}, "/CO " + order,
                                            {writeTextWidget("/FT /Tx /T (total) " + sum),
                                             writeTextWidget("/FT /Tx /T (other) " + sum, 500)});
        FieldDef def = writeReadOne(before, 0);
        QVERIFY(!def.calculateScript.isEmpty());
        def.calculateScript.clear();
        TestQpdf read(writeUpdate(before, {def}));
        QPDFObjectHandle co = writeForm(read).getKey("/CO");
        QCOMPARE(co.isArray() ? co.getArrayNItems() : -1, left);
        QVERIFY(!read.annot(0, 0).hasKey("/AA"));

        // Keeping the script puts the field at the end.
        TestQpdf kept(writeUpdate(before, {writeReadOne(before, 0)}));
        co = writeForm(kept).getKey("/CO");
        // The field is taken out and appended again, so [@3 @4] becomes [@4 @3] even though
        // nothing about the field has changed.
        QCOMPARE(co.getArrayItem(co.getArrayNItems() - 1).getObjGen(), kept.annot(0, 0).getObjGen());
    }

    void aPictureButtonUpdatedGetsItsDrawnLookBack()
    {
        const QByteArray before =
            writePage({writeTextWidget("/FT /Btn /Ff 65536 /T (photo) /MK << /I @1 /TP 1 >> "
                                       "/AP << /N @1 /D @2 >>")});
        FieldDef def = writeReadOne(before, 0);
        // The icon in /MK is what makes the button read as a picture button.
        QCOMPARE(def.special, QStringLiteral("image"));
        TestQpdf read(writeUpdate(before, {def}));
        QPDFObjectHandle widget = read.annot(0, 0);
        // The icon and the pressed look /D go, and the plain grey of a push button without a
        // caption is drawn instead. A picture therefore has to be put in again after such an
        // update.
        QVERIFY(!widget.getKey("/MK").hasKey("/I"));
        QCOMPARE(widget.getKey("/AP").getKeys(), std::set<std::string>{"/N"});
        QCOMPARE(writeLook(widget), QByteArray("0.90 0.91 0.92 rg\n0 0 150.00 20.00 re f\n"));
    }

    void updatesPassOverWhatIsNoWidget_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("widget");
        // The indices refer to the two annotations of page 0 below: the text field at 0 and the
        // link at 1. Page 1 exists but has none, and page 3 is beyond the end.
        QTest::newRow("a link") << 0 << 1;
        QTest::newRow("past the last annotation") << 0 << 2;
        QTest::newRow("a negative index") << 0 << -1;
        QTest::newRow("a page not there") << 3 << 0;
        QTest::newRow("a page without annotations") << 1 << 0;
    }

    void updatesPassOverWhatIsNoWidget()
    {
        QFETCH(int, page);
        QFETCH(int, widget);
        const QByteArray before = writePage(
            {writeTextWidget("/FT /Tx /T (t)"), "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"}, {},
            {}, 2);
        // A real definition is read first and then pointed elsewhere, so only the target is wrong
        // and not the definition.
        FieldDef def = writeReadOne(before, 0);
        def.page = page;
        def.widget = widget;
        def.name = QStringLiteral("renamed");
        QString error;
        // With nothing to update there is no new document and no error. The new name must not land
        // on the field the definition was read from either.
        QVERIFY(QpdfTools::updateFields(before, {}, {def}, &error).isEmpty());
        QVERIFY(error.isEmpty());
    }

    void aMovedFieldKeepsItsNewPlace()
    {
        const QByteArray before =
            writePage({writeTextWidget("/FT /Tx /T (t) /V (x)")}, "/NeedAppearances true");
        FieldDef def = writeReadOne(before, 0);
        // The numbers have exact binary values, and 10.125 shows that three decimals survive the
        // writing.
        def.rect = QRectF(10.125, 20, 40.5, 30);
        const QByteArray after = writeUpdate(before, {def});
        QCOMPARE(writeReadOne(after, 0).rect, QRectF(10.125, 20, 40.5, 30));
        TestQpdf read(after);
        QVERIFY(!writeForm(read).hasKey("/NeedAppearances"));
        // The appearance is redrawn at the new size, with its box at its own origin. The place on
        // the page is held by the widget's /Rect.
        QCOMPARE(read.annot(0, 0).getKey("/AP").getKey("/N").getDict().getKey("/BBox").unparse(),
                 std::string("[ 0 0 40.5 30 ]"));
    }
};

QUORVALE_TEST(QpdfToolsFieldWriteTest)
#include "QpdfToolsFieldWriteTest.moc"
