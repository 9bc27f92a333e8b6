/*
 * Checks the PDF content that QpdfTools draws for form fields, largely by comparing whole streams
 * as text, so operator order, line breaks and the number of decimals count too. A test fills a
 * FieldDef from lookDef, and lookContent or lookStates draws it in a new empty document once
 * ensureFormResources has supplied the two fonts. The border tests call borderStream directly and
 * need no document. The kinds are plain numbers: 1 push button, 2 check box, 3 radio button, 4
 * combo box, 5 list box, 6 text, 7 signature.
 */
#include "TestRegistry.h"

#include "TestPdf.h"
#include "TestQpdf.h"
#include "forms/QpdfToolsDesign.h"
#include "qpdf/QpdfTools.h"

#include <QTest>

#include <qpdf/QPDF.hh>

namespace {

// A definition of the kind in a width x height box at the page's origin.
FieldDef lookDef(int kind, double width, double height)
{
    // Members not set here keep FieldDef's defaults, and the expected streams lean on them: font
    // size 0, which means automatic, and a border width of 1 that shows only once a border colour
    // is set.
    FieldDef def;
    def.kind = kind;
    def.name = QStringLiteral("f");
    def.rect = QRectF(0, 0, width, height);
    return def;
}

// The content of the normal appearance drawn for def showing shown (kinds
// with one appearance).
QByteArray lookContent(const FieldDef& def, const QString& shown)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    // The fonts are objects of this qpdf, so they must be made in the same document that the
    // appearance is drawn into.
    const QpdfTools::FormFonts fonts = QpdfTools::ensureFormResources(qpdf);
    return TestQpdf::streamData(QpdfTools::widgetAppearance(qpdf, fonts, def, QStringLiteral("Yes"), shown));
}

// The on and off contents of a check box's or radio button's appearance.
QPair<QByteArray, QByteArray> lookStates(const FieldDef& def, const QString& onState)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    const QpdfTools::FormFonts fonts = QpdfTools::ensureFormResources(qpdf);
    QPDFObjectHandle states = QpdfTools::widgetAppearance(qpdf, fonts, def, onState, QString());
    // Any shape but a dictionary of exactly two states gives two empty contents, which the
    // caller's check that off isn't empty turns into a failure.
    if (!states.isDictionary() || states.getKeys().size() != 2) {
        return {};
    }
    return {TestQpdf::streamData(states.getKey("/" + onState.toStdString())),
            TestQpdf::streamData(states.getKey("/Off"))};
}

QPDFObjectHandle lookFormOf(QPDF& qpdf)
{
    return qpdf.getRoot().getKey("/AcroForm");
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class QpdfToolsAppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    // form: the document's form entries ("none" for no form at all).
    void theFormSkeletonIsCompletedWhereItLacks_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("keepsHelv");
        QTest::addColumn<QString>("da");
        QTest::newRow("no form") << "none" << false << "/Helv 0 Tf 0 g";
        // The @0 refers to the first entry of document.objects, the font marked with /Mine below.
        // That marker tells later whether the form's own font was kept or a new one was made.
        QTest::newRow("a form with its own Helvetica and appearance string")
            << "<< /DR << /Font << /Helv @0 >> >> /DA (/Helv 9 Tf 0 g) >>" << true << "/Helv 9 Tf 0 g";
        QTest::newRow("entries of the wrong types")
            << "<< /Fields 3 /DR 5 /DA 7 >>" << false << "/Helv 0 Tf 0 g";
        QTest::newRow("a font resource that is no dictionary")
            << "<< /DR << /Font << /Helv 1 /ZaDb [] >> >> >>" << false << "/Helv 0 Tf 0 g";
    }

    void theFormSkeletonIsCompletedWhereItLacks()
    {
        QFETCH(QString, form);
        QFETCH(bool, keepsHelv);
        QFETCH(QString, da);
        TestPdf::Document document;
        document.objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                            "/Mine true >>";
        if (form != QLatin1String("none")) {
            document.extraCatalog = QStringLiteral("<< /AcroForm %1 >>").arg(form);
        }
        document.pages = {TestPdf::Page{}};
        TestQpdf read(TestPdf::build(document));
        QpdfTools::FormFonts fonts = QpdfTools::ensureFormResources(read.qpdf());

        QPDFObjectHandle acroForm = lookFormOf(read.qpdf());
        QVERIFY(acroForm.isDictionary());
        // A form that had to be made must be an indirect object. One that was already there may
        // stay direct in the catalog, as these rows write it.
        QVERIFY(acroForm.isIndirect() || form != QLatin1String("none"));
        QVERIFY(acroForm.getKey("/Fields").isArray());
        QCOMPARE(QpdfTools::textValue(acroForm.getKey("/DA")), da);
        QPDFObjectHandle fontResources = acroForm.getKey("/DR").getKey("/Font");
        // Comparing object numbers shows that the resources name the very fonts handed back, not
        // equal copies of them.
        QCOMPARE(fontResources.getKey("/Helv").getObjGen(), fonts.helv.getObjGen());
        QCOMPARE(fontResources.getKey("/ZaDb").getObjGen(), fonts.zadb.getObjGen());
        QCOMPARE(QpdfTools::nameValue(fonts.helv.getKey("/BaseFont")), QStringLiteral("/Helvetica"));
        QCOMPARE(QpdfTools::nameValue(fonts.zadb.getKey("/BaseFont")), QStringLiteral("/ZapfDingbats"));
        QCOMPARE(QpdfTools::nameValue(fonts.helv.getKey("/Encoding")), QStringLiteral("/WinAnsiEncoding"));
        QCOMPARE(fonts.helv.hasKey("/Mine"), keepsHelv);

        // A second pass changes nothing.
        const QpdfTools::FormFonts again = QpdfTools::ensureFormResources(read.qpdf());
        QCOMPARE(again.helv.getObjGen(), fonts.helv.getObjGen());
        QCOMPARE(again.zadb.getObjGen(), fonts.zadb.getObjGen());
    }

    void formObjectsNameBothFonts()
    {
        QPDF qpdf;
        qpdf.emptyPDF();
        const QpdfTools::FormFonts fonts = QpdfTools::ensureFormResources(qpdf);
        // The fractional width shows that the box isn't rounded to whole points.
        QPDFObjectHandle form = QpdfTools::formXObject(qpdf, fonts, 100.25, 20, "0 g\n");
        QPDFObjectHandle dict = form.getDict();
        QCOMPARE(QpdfTools::nameValue(dict.getKey("/Subtype")), QStringLiteral("/Form"));
        QCOMPARE(QByteArray::fromStdString(dict.getKey("/BBox").unparse()), QByteArray("[ 0 0 100.25 20 ]"));
        QPDFObjectHandle resources = dict.getKey("/Resources").getKey("/Font");
        QCOMPARE(resources.getKey("/Helv").getObjGen(), fonts.helv.getObjGen());
        QCOMPARE(resources.getKey("/ZaDb").getObjGen(), fonts.zadb.getObjGen());
        QCOMPARE(TestQpdf::streamData(form), QByteArray("0 g\n"));
    }

    void bordersAndBackgroundsFollowTheStyle_data()
    {
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QByteArray>("content");
        const QColor black(Qt::black);
        const QByteArray stroke = "0.00 0.00 0.00 RG\n1.00 w\n";
        // A stroke is centred on its path, so the rectangle is inset by half the line width to
        // stay inside the field: with width 1 in 100 x 20 it starts at 0.50 and measures 99 x 19.
        const QByteArray box = "0.50 0.50 99.00 19.00 re S\n";
        QTest::newRow("solid") << black << QColor() << 1.0 << "S" << stroke + box;
        QTest::newRow("dashed") << black << QColor() << 1.0 << "D" << stroke + "[3] 0 d\n" + box;
        QTest::newRow("underline") << black << QColor() << 1.0 << "U"
                                   << stroke + "0 0.50 m 100.00 0.50 l S\n";
        // The bevel runs one and a half line widths from the edge, in the middle of a second band
        // inside the border: 1.50, then 100 - 1.5 = 98.50 and 20 - 1.5 = 18.50. The upper left
        // edge is drawn first, then the lower right. The empty dash array makes both lines solid.
        QTest::newRow("beveled")
            << black << QColor() << 1.0 << "B"
            << stroke + box +
                   "[] 0 d\n1.00 1.00 1.00 RG\n1.50 1.50 m 1.50 18.50 l 98.50 18.50 l S\n"
                   "0.50 0.50 0.50 RG\n98.50 18.50 m 98.50 1.50 l 1.50 1.50 l S\n";
        QTest::newRow("inset") << black << QColor() << 1.0 << "I"
                               << stroke + box +
                                      "[] 0 d\n0.50 0.50 0.50 RG\n1.50 1.50 m 1.50 18.50 l 98.50 18.50 l S\n"
                                      "0.75 0.75 0.75 RG\n98.50 18.50 m 98.50 1.50 l 1.50 1.50 l S\n";
        // The fill covers the whole field without an inset. An invalid QColor means no colour, so
        // nothing is stroked despite the width of 1.
        QTest::newRow("a fill alone") << QColor() << QColor(Qt::yellow) << 1.0 << "S"
                                      << QByteArray("1.00 1.00 0.00 rg\n0 0 100.00 20.00 re f\n");
        QTest::newRow("no border colour draws no border or bevel")
            << QColor() << QColor() << 2.0 << "B" << QByteArray();
        QTest::newRow("width 0 draws no border or bevel") << black << QColor() << 0.0 << "B" << QByteArray();
        QTest::newRow("a negative width counts as 0") << black << QColor() << -3.0 << "S" << QByteArray();
    }

    void bordersAndBackgroundsFollowTheStyle()
    {
        QFETCH(QColor, border);
        QFETCH(QColor, fill);
        QFETCH(double, width);
        QFETCH(QString, style);
        QFETCH(QByteArray, content);
        FieldDef def = lookDef(6, 100, 20);
        def.borderColor = border;
        def.fillColor = fill;
        def.borderWidth = width;
        def.borderStyle = style;
        QCOMPARE(QpdfTools::borderStream(def, 100, 20, false), content);
    }

    void roundBordersAreCircles()
    {
        FieldDef def = lookDef(3, 20, 20);
        def.fillColor = Qt::white;
        def.borderColor = Qt::black;
        // The radius is 10 - 0.5 = 9.5, so the path starts at x = 19.50. Four Bezier curves make
        // the circle, with control points about 0.5523 x 9.5 = 5.25 from the axes, hence 15.25 and
        // 4.75. The path appears twice in the stream because painting it with f ends it, and the
        // stroke needs it again.
        const QByteArray circle = "19.50 10.00 m 19.50 15.25 15.25 19.50 10.00 19.50 c 4.75 19.50 0.50 15.25 "
                                  "0.50 10.00 c 0.50 4.75 4.75 0.50 10.00 0.50 c 15.25 0.50 19.50 4.75 19.50 "
                                  "10.00 c h ";
        QCOMPARE(QpdfTools::borderStream(def, 20, 20, true),
                 "1.00 1.00 1.00 rg\n" + circle + "f\n0.00 0.00 0.00 RG\n1.00 w\n" + circle + "S\n");
    }

    void automaticSizesFollowTheHeight_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("multiline");
        QTest::addColumn<QByteArray>("font");
        // The height of 15 gives 9.30, which is 0.62 of it. The same share of 20 would be 12.40
        // and of 8 would be 4.96, so those rows show the limits of 12 and 6. Multi-line fields use
        // 10 whatever their height, here 80.
        QTest::newRow("20 points high") << 20.0 << 0.0 << false << QByteArray("/Helv 12.00 Tf");
        QTest::newRow("8 points high") << 8.0 << 0.0 << false << QByteArray("/Helv 6.00 Tf");
        QTest::newRow("15 points high") << 15.0 << 0.0 << false << QByteArray("/Helv 9.30 Tf");
        QTest::newRow("multi-line") << 80.0 << 0.0 << true << QByteArray("/Helv 10.00 Tf");
        QTest::newRow("a size of its own") << 20.0 << 14.0 << false << QByteArray("/Helv 14.00 Tf");
    }

    void automaticSizesFollowTheHeight()
    {
        QFETCH(double, height);
        QFETCH(double, size);
        QFETCH(bool, multiline);
        QFETCH(QByteArray, font);
        FieldDef def = lookDef(6, 100, height);
        def.fontSize = size;
        def.multiline = multiline;
        // Some text has to be shown, because an empty value draws no text block and so names no
        // font.
        QVERIFY(lookContent(def, QStringLiteral("x")).contains(font));
    }

    // Fields 100 x 40 at 10 points.
    void linesArePlacedByAlignmentAndLineCount_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("multiline");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("bordered");
        QTest::addColumn<QByteArray>("lines");
        // The baseline lies 0.36 of the font size below the middle: 20 - 3.6 = 16.40.
        QTest::newRow("one line, centred vertically")
            << "ab" << false << 0 << false << QByteArray("1 0 0 1 2.00 16.40 Tm (ab) Tj\n");
        // Text width is reckoned as 0.52 of the font size per character, not from the font's real
        // widths. For two characters at 10 points that is 10.4, so centred text starts at (100 -
        // 10.4) / 2 = 44.80 and right-aligned text at 100 - 2 - 10.4 = 87.60.
        QTest::newRow("centred") << "ab" << false << 1 << false
                                 << QByteArray("1 0 0 1 44.80 16.40 Tm (ab) Tj\n");
        QTest::newRow("right") << "ab" << false << 2 << false
                               << QByteArray("1 0 0 1 87.60 16.40 Tm (ab) Tj\n");
        QTest::newRow("a multi-line field's one line starts at the top")
            << "ab" << true << 0 << false << QByteArray("1 0 0 1 2.00 29.00 Tm (ab) Tj\n");
        // Lines are 1.15 font sizes apart, so the second baseline is 29 - 11.5 = 17.50. The pair
        // \r\n counts as one break, and the next row shows that \r alone is a break too.
        QTest::newRow("two lines") << "ab\r\ncd" << true << 0 << false
                                   << QByteArray(
                                          "1 0 0 1 2.00 29.00 Tm (ab) Tj\n1 0 0 1 2.00 17.50 Tm (cd) Tj\n");
        QTest::newRow("inside the border")
            << "ab\rcd" << true << 0 << true
            << QByteArray("1 0 0 1 4.00 27.00 Tm (ab) Tj\n1 0 0 1 4.00 15.50 Tm (cd) Tj\n");
        QTest::newRow("a single-line field keeps its breaks on one line")
            << "ab\ncd" << false << 0 << false << QByteArray("1 0 0 1 2.00 16.40 Tm (ab?cd) Tj\n");
        QTest::newRow("characters outside Latin-1 show as question marks")
            << "5 €" << false << 0 << false << QByteArray("1 0 0 1 2.00 16.40 Tm (5 ?) Tj\n");
    }

    void linesArePlacedByAlignmentAndLineCount()
    {
        QFETCH(QString, shown);
        QFETCH(bool, multiline);
        QFETCH(int, alignment);
        QFETCH(bool, bordered);
        QFETCH(QByteArray, lines);
        FieldDef def = lookDef(6, 100, 40);
        def.fontSize = 10;
        def.multiline = multiline;
        def.alignment = alignment;
        def.textColor = QColor(0, 0, 255);
        QByteArray border;
        if (bordered) {
            def.borderColor = Qt::black;
            def.borderWidth = 2;
            border = "0.00 0.00 0.00 RG\n2.00 w\n1.00 1.00 98.00 38.00 re S\n";
        }
        // The clip is inset by the full border width, 2 on each side. Without a border colour the
        // default width takes up no room and the clip is the whole field.
        const QByteArray clip = bordered ? "2.00 2.00 96.00 36.00" : "0.00 0.00 100.00 40.00";
        QCOMPARE(lookContent(def, shown), border + "/Tx BMC\nq\n" + clip + " re W n\nBT\n/Helv 10.00 Tf\n" +
                                              "0.00 0.00 1.00 rg\n" + lines + "ET\nQ\nEMC\n");
    }

    void anEmptyValueDrawsOnlyTheBorder()
    {
        FieldDef def = lookDef(4, 100, 20);
        def.fillColor = Qt::white;
        QCOMPARE(lookContent(def, QString()), QByteArray("1.00 1.00 1.00 rg\n0 0 100.00 20.00 re f\n"));
    }

    void combFieldsPutOneCharacterInEachCell_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("cells");
        // Five cells across 100 points are 20 wide each. At 12 points a character counts as 6.24
        // wide, so it starts at (20 - 6.24) / 2 = 6.88 in its cell, and the following ones 20
        // further each.
        const QByteArray three = "1 0 0 1 6.88 5.68 Tm (1) Tj\n1 0 0 1 26.88 5.68 Tm (2) Tj\n"
                                 "1 0 0 1 46.88 5.68 Tm (3) Tj\n";
        QTest::newRow("shorter than the cells") << "123" << three;
        QTest::newRow("cut at the maximum length")
            << "1234567" << three + "1 0 0 1 66.88 5.68 Tm (4) Tj\n1 0 0 1 86.88 5.68 Tm (5) Tj\n";
    }

    void combFieldsPutOneCharacterInEachCell()
    {
        QFETCH(QString, shown);
        QFETCH(QByteArray, cells);
        FieldDef def = lookDef(6, 100, 20);
        def.comb = true;
        def.maxLen = 5;
        QCOMPARE(lookContent(def, shown),
                 "/Tx BMC\nBT\n/Helv 12.00 Tf\n0.00 0.00 0.00 rg\n" + cells + "ET\nEMC\n");
    }

    void aCombFlagWithoutMaximumLengthDrawsPlainText()
    {
        FieldDef def = lookDef(6, 100, 20);
        def.comb = true;
        // The clip is what tells the two ways of drawing apart, as comb content has none.
        QVERIFY(lookContent(def, QStringLiteral("12")).contains("re W n"));
    }

    void passwordsAreNeverDrawnReadable()
    {
        FieldDef def = lookDef(6, 100, 20);
        def.password = true;
        const QByteArray content = lookContent(def, QStringLiteral("s3cr€t"));
        // Six asterisks for six characters: the euro sign counts as one, and the number of bytes
        // in any encoding doesn't show.
        QVERIFY(content.contains("(******) Tj"));
        QVERIFY(!content.contains("s3cr"));
    }

    void pushButtonsAreGreyAndBeveled()
    {
        FieldDef def = lookDef(1, 100, 20);
        def.borderColor = Qt::black;
        def.caption = QStringLiteral("Go");
        // The grey fill and the bevel come from the kind, as the definition sets neither. The text
        // is the caption, not the shown value, and the automatic size is 10 where a text field of
        // this height would get 12.
        QCOMPARE(
            lookContent(def, QString()),
            QByteArray("0.90 0.91 0.92 rg\n0 0 100.00 20.00 re f\n0.00 0.00 0.00 RG\n1.00 w\n"
                       "0.50 0.50 99.00 19.00 re S\n[] 0 d\n1.00 1.00 1.00 RG\n"
                       "1.50 1.50 m 1.50 18.50 l 98.50 18.50 l S\n0.50 0.50 0.50 RG\n"
                       "98.50 18.50 m 98.50 1.50 l 1.50 1.50 l S\n/Tx BMC\nq\n1.00 1.00 98.00 18.00 re W n\n"
                       "BT\n/Helv 10.00 Tf\n0.00 0.00 0.00 rg\n1 0 0 1 44.80 6.40 Tm (Go) Tj\nET\nQ\nEMC\n"));

        // A fill colour replaces the grey, and without a caption there is no text block.
        def = lookDef(1, 100, 20);
        def.fillColor = Qt::white;
        QCOMPARE(lookContent(def, QString()), QByteArray("1.00 1.00 1.00 rg\n0 0 100.00 20.00 re f\n"));
    }

    void checkBoxesAndRadioButtonsHaveTwoStates_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QByteArray>("glyph");
        QTest::addColumn<bool>("round");
        // The glyphs are character codes in ZapfDingbats, not letters to be shown.
        QTest::newRow("a check box") << 2 << "check" << QByteArray("4") << false;
        QTest::newRow("a check box in the circle style stays square")
            << 2 << "circle" << QByteArray("l") << false;
        QTest::newRow("a radio button in the circle style is round")
            << 3 << "circle" << QByteArray("l") << true;
        QTest::newRow("a radio button with a star") << 3 << "star" << QByteArray("H") << false;
        QTest::newRow("an unknown style draws the check mark") << 2 << "heart" << QByteArray("4") << false;
    }

    void checkBoxesAndRadioButtonsHaveTwoStates()
    {
        QFETCH(int, kind);
        QFETCH(QString, style);
        QFETCH(QByteArray, glyph);
        QFETCH(bool, round);
        FieldDef def = lookDef(kind, 20, 30);
        def.checkStyle = style;
        def.fillColor = Qt::white;
        def.textColor = Qt::red;
        const auto [on, off] = lookStates(def, QStringLiteral("Choice 1"));
        QVERIFY(!off.isEmpty());
        // The on state repeats the off drawing and adds the mark, so the box lies beneath the
        // glyph.
        QVERIFY(on.startsWith(off));
        QCOMPARE(on.mid(off.size()),
                 "q BT /ZaDb 16.00 Tf 1.00 0.00 0.00 rg\n1 0 0 1 4.00 9.40 Tm (" + glyph + ") Tj ET Q\n");
        // A filled circle ends in these operators and a filled box in re f. Both checks need the
        // fill colour set above.
        QCOMPARE(off.contains(" c h f\n"), round);
        QCOMPARE(off.contains("re f\n"), !round);
    }

    // A list box 100 points wide with the options A, B and C at 10 points.
    void listBoxesShowTheOptionsThatFit_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QByteArray>("content");
        // The first baseline is 13.5 below the top and the next ones 11.5 lower each. In 30 points
        // that gives 16.50 and 5.00, while C would land at -6.50 and is left out. In 12 points
        // even A would be at -1.50.
        const QByteArray a = "BT /Helv 10.00 Tf 0 g 1 0 0 1 3 16.50 Tm (A) Tj ET\n";
        const QByteArray b = "BT /Helv 10.00 Tf 0 g 1 0 0 1 3 5.00 Tm (B) Tj ET\n";
        QTest::newRow("two of three fit") << 30.0 << "" << a + b;
        QTest::newRow("a selected option is highlighted")
            << 30.0 << "B" << a + "0.6 0.75 0.95 rg 1 2.50 98.00 11.50 re f\n" + b;
        // Several selected values are joined by the character 0x1f. The literal is split because B
        // is a hexadecimal digit and would otherwise be read as part of the escape.
        QTest::newRow("several selected") << 30.0
                                          << "A\x1f"
                                             "B"
                                          << "0.6 0.75 0.95 rg 1 14.00 98.00 11.50 re f\n" + a +
                                                 "0.6 0.75 0.95 rg 1 2.50 98.00 11.50 re f\n" + b;
        QTest::newRow("selection is case-sensitive") << 30.0 << "b" << a + b;
        QTest::newRow("shorter than one line") << 12.0 << "A" << QByteArray();
    }

    void listBoxesShowTheOptionsThatFit()
    {
        QFETCH(double, height);
        QFETCH(QString, selected);
        QFETCH(QByteArray, content);
        FieldDef def = lookDef(5, 100, height);
        def.options = QStringList{"A", "B", "C"};
        // The expected contents say 0 g, so the text colour has no effect on the options.
        def.textColor = Qt::red;
        QCOMPARE(lookContent(def, selected), content);
    }

    void signatureFieldsDrawOnlyTheirBox()
    {
        FieldDef def = lookDef(7, 100, 20);
        def.borderColor = Qt::black;
        QCOMPARE(lookContent(def, QStringLiteral("ignored")),
                 QByteArray("0.00 0.00 0.00 RG\n1.00 w\n0.50 0.50 99.00 19.00 re S\n"));
    }
};

QUORVALE_TEST(QpdfToolsAppearanceTest)
#include "QpdfToolsAppearanceTest.moc"
