/*
 * Writes presentations with PptxWriter from pages made by hand and compares the XML of the parts,
 * the counters and the error sentences. Tests that succeed in writing go through write(), which
 * keeps the finished package in m_package, where part() and slide() then look. Positions are in
 * EMU, 12700 to a point, so the expected numbers can be worked out from page sizes and boxes. The
 * last test takes pages from a real PDF through the engine and has LibreOffice read the result.
 */
#include "TestRegistry.h"

#include "OfficeFixtures.h"
#include "OfficePackageReader.h"
#include "PptxWriter.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace OfficeExport;
using OfficePackageReader::Entry;

namespace {

// The whole element as the writer prints it, so tests compare position and size in one string. The
// values are in EMU.
QString pptxTestTransform(qint64 x, qint64 y, qint64 cx, qint64 cy)
{
    return QStringLiteral("<a:xfrm><a:off x=\"%1\" y=\"%2\"/><a:ext cx=\"%3\" cy=\"%4\"/></a:xfrm>")
        .arg(x)
        .arg(y)
        .arg(cx)
        .arg(cy);
}

// The text boxes of a slide, each from <p:sp> to </p:sp>.
QStringList pptxTestBoxes(const QString& slide)
{
    // The lazy match ends at the nearest closing tag; a greedy one would join all boxes into one.
    // The dot doesn't match a line feed, so a box has to be on one line.
    static const QRegularExpression box(QStringLiteral("<p:sp>.*?</p:sp>"));
    QStringList boxes;
    for (const QRegularExpressionMatch& match : box.globalMatch(slide)) {
        boxes.append(match.captured());
    }
    return boxes;
}

} // namespace

class PptxWriterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled by write(); part() and slide() show nothing useful before that.
    OfficeFixtures::WrittenPackage m_package;

    bool write(PptxWriter& writer, const QList<Page>& pages)
    {
        return m_package.write(writer, pages, "pptx");
    }
    QString part(const QString& name) const { return m_package.part(name); }
    // n counts the slides from 1 in the order the pages were added, not by the document's page
    // numbers.
    QString slide(int n) const { return part(QStringLiteral("ppt/slides/slide%1.xml").arg(n)); }

private slots:
    void slidesTakeTheFirstPagesSize_data()
    {
        QTest::addColumn<QSizeF>("first");
        QTest::addColumn<QSizeF>("last");
        QTest::addColumn<QString>("slideSize");
        QTest::addColumn<QString>("lastPicture");
        // The slide is 612 x 792 points, times 12700. The second page is scaled by 612 / 792 to
        // fill the width, which makes it 472.9 points high, or 6005945. Half of the remaining
        // height, (10058400 - 6005945) / 2, is the offset from the top.
        QTest::newRow("a landscape page after a portrait one fills the width, centred")
            << QSizeF(612, 792) << QSizeF(792, 612) << "<p:sldSz cx=\"7772400\" cy=\"10058400\"/>"
            << pptxTestTransform(0, 2026227, 7772400, 6005945);
        QTest::newRow("a page of the first page's size fills the slide")
            << QSizeF(612, 792) << QSizeF(612, 792) << "<p:sldSz cx=\"7772400\" cy=\"10058400\"/>"
            << pptxTestTransform(0, 0, 7772400, 10058400);
        // 56 inches are 4032 points, or 51206400. Only the width is cut and the height stays 500
        // points, so the picture shrinks by 4032 / 4100 to 6244683 and is centred in the 6350000,
        // 52659 from the top.
        QTest::newRow("wider than 56 inches: the slide's largest width, scaled down")
            << QSizeF(4100, 500) << QSizeF(4100, 500) << "<p:sldSz cx=\"51206400\" cy=\"6350000\"/>"
            << pptxTestTransform(0, 52659, 51206400, 6244683);
        // An inch is 914400. Both sides are raised to it from half an inch, so the picture grows
        // to twice its size and leaves no margin.
        QTest::newRow("smaller than an inch both ways: scaled up")
            << QSizeF(36, 36) << QSizeF(36, 36) << "<p:sldSz cx=\"914400\" cy=\"914400\"/>"
            << pptxTestTransform(0, 0, 914400, 914400);
        // Only the width is raised to an inch. The height allows no enlargement, so the picture
        // keeps its 457200 and gets (914400 - 457200) / 2 = 228600 on each side.
        QTest::newRow("only narrower than an inch: centred across")
            << QSizeF(36, 100) << QSizeF(36, 100) << "<p:sldSz cx=\"914400\" cy=\"1270000\"/>"
            << pptxTestTransform(228600, 0, 457200, 1270000);
        // The first page has no usable size, so 612 x 792 is taken for the slide and the picture
        // alike.
        QTest::newRow("a page without a size counts as Letter")
            << QSizeF(-1, -1) << QSizeF(-1, -1) << "<p:sldSz cx=\"7772400\" cy=\"10058400\"/>"
            << pptxTestTransform(0, 0, 7772400, 10058400);
    }
    void slidesTakeTheFirstPagesSize()
    {
        QFETCH(QSizeF, first);
        QFETCH(QSizeF, last);
        Page one = OfficeFixtures::page(first);
        // The pictures must show something, since a blank one would be left out and there would be
        // no transform to compare.
        one.background = OfficeFixtures::drawing({60, 80});
        Page two = OfficeFixtures::page(last, {}, 2);
        two.background = OfficeFixtures::drawing({80, 60});
        PptxWriter writer;
        QVERIFY(write(writer, {one, two}));
        QTEST(QRegularExpression("<p:sldSz [^>]*/>").match(part("ppt/presentation.xml")).captured(),
              "slideSize");
        // The second slide is the one to look at: the first page sets the size, and the later page
        // has to fit into it.
        const QString picture = QRegularExpression("<p:pic>.*</p:pic>").match(slide(2)).captured();
        QFETCH(QString, lastPicture);
        QVERIFY2(picture.contains(lastPicture), qPrintable(picture));
        QCOMPARE(writer.pictures, 2);
    }

    void textBoxes_data()
    {
        QTest::addColumn<TextBlock>("block");
        QTest::addColumn<QString>("transform");
        QTest::addColumn<QString>("paragraph");
        QTest::addColumn<QString>("run");
        const QString black =
            QStringLiteral("<a:solidFill><a:srgbClr val=\"000000\"></a:srgbClr></a:solidFill>");
        const QString arial = QStringLiteral("<a:latin typeface=\"Arial\"/><a:cs typeface=\"Arial\"/>");
        // In EMU this is 1270000, 635000, 2540000 and 254000. The rows below show how far each box
        // departs from it; only the horizontal values change, by the padding.
        const QRectF bounds(100, 50, 200, 20);
        // 200 points wide: pad 8 points unless half the size is more.
        QTest::newRow("left-aligned: widened to the right")
            << OfficeFixtures::block("Hello", bounds) << pptxTestTransform(1270000, 635000, 2641600, 254000)
            << "<a:pPr algn=\"l\"></a:pPr>"
            << "<a:rPr lang=\"en-US\" sz=\"1000\" b=\"0\" i=\"0\" dirty=\"0\">" + black + arial + "</a:rPr>";
        // The 8 points are split: x is 100 - 4 = 96 points, or 1219200, and the width 208 points,
        // or 2641600. Sizes are written in hundredths of a point, so the fallback of 11 becomes
        // 1100.
        TextBlock centred = OfficeFixtures::block("Hello", bounds, 0);
        centred.alignment = 1;
        QTest::newRow("centred, size 0: 11 points, widened on both sides")
            << centred << pptxTestTransform(1219200, 635000, 2641600, 254000)
            << "<a:pPr algn=\"ctr\"></a:pPr>"
            << "<a:rPr lang=\"en-US\" sz=\"1100\" b=\"0\" i=\"0\" dirty=\"0\">" + black + arial + "</a:rPr>";
        // Half of 30 is 15, more than 8. A right-aligned box keeps its right edge, so x moves to
        // 85 points, or 1079500, and the width becomes 215 points, or 2730500.
        TextBlock rtl = OfficeFixtures::block("Hello", bounds, 30);
        rtl.alignment = 2;
        rtl.rtl = true;
        QTest::newRow("right to left, right-aligned, large: widened to the left by half the size")
            << rtl << pptxTestTransform(1079500, 635000, 2730500, 254000)
            << "<a:pPr algn=\"r\" rtl=\"1\"></a:pPr>"
            << "<a:rPr lang=\"en-US\" sz=\"3000\" b=\"0\" i=\"0\" dirty=\"0\">" + black + arial + "</a:rPr>";
        TextBlock invisible = OfficeFixtures::block("Hello", bounds, 2);
        // Mode 3 is PDF text that paints nothing. The run keeps its colour but gets an alpha of 0,
        // so the words are in the slide without being seen.
        invisible.renderMode = 3;
        invisible.color = QColor(255, 0, 0);
        // The subset prefix before the plus sign must not hide the family, and bold and italic are
        // read from the rest of the name.
        invisible.fontName = QStringLiteral("ABCDEF+Arial-BoldItalicMT");
        QTest::newRow("invisible, red, bold italic, small")
            << invisible << pptxTestTransform(1270000, 635000, 2641600, 254000)
            << "<a:pPr algn=\"l\"></a:pPr>"
            << "<a:rPr lang=\"en-US\" sz=\"200\" b=\"1\" i=\"1\" dirty=\"0\"><a:solidFill><a:srgbClr "
               "val=\"FF0000\"><a:alpha val=\"0\"/></a:srgbClr></a:solidFill>" +
                   arial + "</a:rPr>";
        // 0.4 points would be 40 hundredths and is raised to 100, one point. A default QColor is
        // invalid and comes out as black.
        TextBlock colourless = OfficeFixtures::block("Hello", bounds, 0.4);
        colourless.color = QColor();
        QTest::newRow("no colour and a tiny size")
            << colourless << pptxTestTransform(1270000, 635000, 2641600, 254000)
            << "<a:pPr algn=\"l\"></a:pPr>"
            << "<a:rPr lang=\"en-US\" sz=\"100\" b=\"0\" i=\"0\" dirty=\"0\">" + black + arial + "</a:rPr>";
        // The size is capped at 4000 points, or 400000, but the padding comes from the given 5000:
        // 200 + 2500 = 2700 points, or 34290000.
        QTest::newRow("a huge size") << OfficeFixtures::block("Hello", bounds, 5000)
                                     << pptxTestTransform(1270000, 635000, 34290000, 254000)
                                     << "<a:pPr algn=\"l\"></a:pPr>"
                                     << "<a:rPr lang=\"en-US\" sz=\"400000\" b=\"0\" i=\"0\" dirty=\"0\">" +
                                            black + arial + "</a:rPr>";
        // The spacing is in hundredths of a point, so 1200 is 12 points. The height of 22 points
        // makes 279400. Blocks of one line get no spacing element, as the rows above show.
        QTest::newRow("two lines: their spacing")
            << OfficeFixtures::block("One\nTwo", {100, 50, 200, 22}, 10, 2)
            << pptxTestTransform(1270000, 635000, 2641600, 279400)
            << "<a:pPr algn=\"l\"><a:lnSpc><a:spcPts val=\"1200\"/></a:lnSpc></a:pPr>"
            << "<a:rPr lang=\"en-US\" sz=\"1000\" b=\"0\" i=\"0\" dirty=\"0\">" + black + arial + "</a:rPr>";
        TextBlock flat = OfficeFixtures::block("One\nTwo", {100, 50, 200, 22}, 10, 2);
        // With no spacing known the element is left out, since a value of 0 would put the lines on
        // top of each other.
        flat.lineSpacing = 0;
        QTest::newRow("two lines without a spacing")
            << flat << pptxTestTransform(1270000, 635000, 2641600, 279400) << "<a:pPr algn=\"l\"></a:pPr>"
            << "<a:rPr lang=\"en-US\" sz=\"1000\" b=\"0\" i=\"0\" dirty=\"0\">" + black + arial + "</a:rPr>";
    }
    void textBoxes()
    {
        QFETCH(TextBlock, block);
        QFETCH(QString, transform);
        QFETCH(QString, paragraph);
        QFETCH(QString, run);
        PptxWriter writer;
        QVERIFY(write(writer, {OfficeFixtures::page({612, 792}, {block})}));
        const QStringList boxes = pptxTestBoxes(slide(1));
        QCOMPARE(boxes.size(), 1);
        const QString& box = boxes.first();
        // Shape id 1 belongs to the slide's own group, so the first box on a page without a
        // picture gets 2. The insets of 0 and the switched-off autofit keep the text where the
        // page had it.
        QVERIFY2(box.startsWith(
                     "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Text 2\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
                     "</p:nvSpPr><p:spPr>" +
                     transform +
                     "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody>"
                     "<a:bodyPr wrap=\"square\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"t\">"
                     "<a:noAutofit/></a:bodyPr><a:lstStyle/><a:p>"),
                 qPrintable(box));
        // Each line becomes a paragraph of its own with the same paragraph and run properties, so
        // the joined string must occur once per line.
        const int lines = int(block.text.count('\n')) + 1;
        QCOMPARE(box.count("<a:p>" + paragraph + "<a:r>" + run + "<a:t>"), lines);
        // Counts text blocks, not <a:p> elements: two lines still make one.
        QCOMPARE(writer.paragraphs, 1);
    }

    void linesBecomeParagraphsOfOneBox()
    {
        // The text has characters that need escaping, an empty line that must be kept, a no-break
        // space that becomes a plain one and a left-to-right mark that is dropped.
        TextBlock block =
            OfficeFixtures::block(QString("First & <one>\n\nThird") + QChar(0xA0) + QChar(0x200E) + "line",
                                  {72, 72, 300, 40}, 10, 3);
        // A font that isn't known. The style suffix goes, the joined words are parted, and the
        // list names the result with its replacement.
        block.fontName = QStringLiteral("FooBar-Regular");
        PptxWriter writer;
        QVERIFY(write(writer, {OfficeFixtures::page({612, 792}, {block})}));
        static const QRegularExpression texts("<a:t>(.*?)</a:t>");
        QStringList lines;
        for (const QRegularExpressionMatch& match : texts.globalMatch(slide(1))) {
            lines.append(match.captured(1));
        }
        QCOMPARE(lines, QStringList({"First &amp; &lt;one&gt;", "", "Third line"}));
        QCOMPARE(writer.paragraphs, 1);
        QCOMPARE(writer.replacedFonts, QStringList{"Foo Bar -> Arial"});
    }

    void thePagePictureOnlyWhenItShowsSomething_data()
    {
        QTest::addColumn<QImage>("background");
        QTest::addColumn<bool>("picture");
        // A picture that is all white adds nothing to a slide, so it must be treated like none at
        // all.
        QImage white(40, 40, QImage::Format_RGB32);
        white.fill(Qt::white);
        QTest::newRow("no picture") << QImage() << false;
        QTest::newRow("a blank picture") << white << false;
        QTest::newRow("a drawing") << OfficeFixtures::drawing({40, 40}) << true;
    }
    void thePagePictureOnlyWhenItShowsSomething()
    {
        QFETCH(QImage, background);
        QFETCH(bool, picture);
        // The block of three spaces must give no box, and must not use up a shape id or be
        // counted, so three blocks make two paragraphs.
        Page page = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("   ", {72, 72, 100, 12}),
                                                      OfficeFixtures::block("Words", {72, 100, 100, 12}),
                                                      OfficeFixtures::block("More", {72, 130, 100, 12})});
        page.background = background;
        PptxWriter writer;
        QVERIFY(write(writer, {page}));
        const QString rels = part("ppt/slides/_rels/slide1.xml.rels");
        QCOMPARE(slide(1).contains("<p:pic>"), picture);
        QCOMPARE(rels.contains("rId2"), picture);
        // A picture that isn't shown must not stay in the package as an unused entry either.
        QCOMPARE(OfficePackageReader::names(m_package.entries).contains("ppt/media/image1.png"), picture);
        QCOMPARE(writer.pictures, picture ? 1 : 0);
        QCOMPARE(writer.paragraphs, 2);
        const QStringList boxes = pptxTestBoxes(slide(1));
        QCOMPARE(boxes.size(), 2);
        // The ids run on through the slide: the group has 1, the picture 2 if there is one, and
        // then the text boxes follow. The name repeats the id.
        const int first = picture ? 3 : 2;
        QVERIFY(boxes.at(0).contains(QStringLiteral("<p:cNvPr id=\"%1\" name=\"Text %1\"/>").arg(first)));
        QVERIFY(boxes.at(1).contains(QStringLiteral("<p:cNvPr id=\"%1\" name=\"Text %1\"/>").arg(first + 1)));
        // The layout is rId1 with or without a picture; the picture, when written, follows as
        // rId2, the id its blip refers to.
        QVERIFY(rels.startsWith(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>"));
        if (picture) {
            QVERIFY(slide(1).contains(
                "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Page 1\"/><p:cNvPicPr>"
                "<a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>"
                "<a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"));
            QVERIFY(rels.endsWith(
                "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                "2006/relationships/image\" Target=\"../media/image1.png\"/></Relationships>"));
        }
    }

    void slidesAreNumberedInTheOrderOfTheCalls()
    {
        // Pages 3 and 7 of a document: a drawing and a photograph.
        Page third = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Third", {72, 72, 100, 12})}, 3);
        // The kind of picture decides its format: the drawing is written as PNG, the photograph as
        // JPEG.
        third.background = OfficeFixtures::drawing({306, 396});
        Page seventh =
            OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Seventh", {72, 72, 100, 12})}, 7);
        seventh.background = OfficeFixtures::photo({306, 396});
        PptxWriter writer;
        QVERIFY(write(writer, {third, seventh}));
        QCOMPARE(writer.pages, 2);
        QCOMPARE(writer.pictures, 2);

        bool available = false;
        // zipinfo isn't on every system, so the listing is compared only where it ran; the count
        // of entries after it holds everywhere.
        const QStringList listed = OfficePackageReader::zipinfoListing(m_package.path, &available);
        if (available) {
            // Each page writes its picture, slide and relationships when it is added; the common
            // parts follow, among them those that have to list all slides. The JPEG is stored
            // because deflating compressed data gains next to nothing; the rest is deflated.
            QCOMPARE(listed,
                     QStringList(
                         {"defN ppt/media/image1.png", "defN ppt/slides/slide1.xml",
                          "defN ppt/slides/_rels/slide1.xml.rels", "stor ppt/media/image2.jpeg",
                          "defN ppt/slides/slide2.xml", "defN ppt/slides/_rels/slide2.xml.rels",
                          "defN [Content_Types].xml", "defN _rels/.rels", "defN docProps/core.xml",
                          "defN docProps/app.xml", "defN ppt/presentation.xml",
                          "defN ppt/_rels/presentation.xml.rels", "defN ppt/slideMasters/slideMaster1.xml",
                          "defN ppt/slideMasters/_rels/slideMaster1.xml.rels",
                          "defN ppt/slideLayouts/slideLayout1.xml",
                          "defN ppt/slideLayouts/_rels/slideLayout1.xml.rels", "defN ppt/theme/theme1.xml"}));
        }
        // Two pages with three entries each and 11 common parts.
        QCOMPARE(OfficePackageReader::names(m_package.entries).size(), 17);
        for (const Entry& entry : m_package.entries) {
            // The pictures are the only entries that aren't XML.
            if (!entry.name.startsWith("ppt/media/")) {
                QVERIFY(entry.data.startsWith(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<"));
                QVERIFY2(OfficePackageReader::xmlError(entry.data).isEmpty(), qPrintable(entry.name));
            }
        }
        // The names count the slides, so the document's page numbers 3 and 7 don't appear.
        QVERIFY(slide(1).contains("name=\"Page 1\"") && slide(2).contains("name=\"Page 2\""));
        QVERIFY(part("ppt/slides/_rels/slide2.xml.rels").contains("Target=\"../media/image2.jpeg\""));
        // PresentationML reserves slide ids below 256, so numbering starts there. The relationship
        // ids have their own "rIdS" prefix and can't clash with the presentation's fixed ones,
        // such as the master's rId1.
        QVERIFY(part("ppt/presentation.xml")
                    .contains("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/><p:sldId id=\"257\" "
                              "r:id=\"rIdS2\"/></p:sldIdLst>"));
        const QString slideType =
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\"";
        // Checked at the end of the part: the slides come after the fixed relationships, in the
        // order of the calls. The type string already brings its closing quote.
        QVERIFY(part("ppt/_rels/presentation.xml.rels")
                    .endsWith("<Relationship Id=\"rIdS1\" Type=\"" + slideType +
                              " Target=\"slides/slide1.xml\"/><Relationship Id=\"rIdS2\" Type=\"" +
                              slideType + " Target=\"slides/slide2.xml\"/></Relationships>"));
        const QString slideContent =
            "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
        QVERIFY(part("[Content_Types].xml")
                    .endsWith("<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.theme+xml\"/><Override "
                              "PartName=\"/ppt/slides/slide1.xml\" " +
                              slideContent + "<Override PartName=\"/ppt/slides/slide2.xml\" " + slideContent +
                              "</Types>"));
        QVERIFY(
            part("_rels/.rels").contains("relationships/officeDocument\" Target=\"ppt/presentation.xml\""));
        QVERIFY(part("docProps/core.xml").contains("<dc:title>Test</dc:title>"));
    }

    void thePresentationsOwnParts()
    {
        PptxWriter writer;
        // A page without blocks or a picture still makes a valid slide, whose shape tree holds
        // only the group with id 1.
        QVERIFY(write(writer, {OfficeFixtures::page({612, 792})}));
        QVERIFY(slide(1).endsWith(
            "<p:sld " + presentationNamespaces() +
            "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" "
            "name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
            "<p:grpSpPr/></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>"));
        QCOMPARE(
            presentationNamespaces(),
            QStringLiteral("xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""));
        // Ids of masters and layouts start at 2147483648, which is 2 to the power of 31, and must
        // differ across both kinds, so the layout below has the next number.
        QVERIFY(
            part("ppt/presentation.xml")
                .contains(
                    "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"));
        const QString master = part("ppt/slideMasters/slideMaster1.xml");
        QVERIFY(master.contains(
            "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
            "<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>"));
        QVERIFY(
            master.contains("<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\""));
        QVERIFY(part("ppt/slideMasters/_rels/slideMaster1.xml.rels")
                    .endsWith(
                        "Target=\"../slideLayouts/slideLayout1.xml\"/><Relationship Id=\"rId2\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
                        "Target=\"../theme/theme1.xml\"/></Relationships>"));
        QVERIFY(part("ppt/slideLayouts/slideLayout1.xml")
                    .contains(" type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\"><p:spTree>"));
        QVERIFY(part("ppt/slideLayouts/_rels/slideLayout1.xml.rels")
                    .contains("relationships/slideMaster\" Target=\"../slideMasters/slideMaster1.xml\"/>"));
        const QString theme = part("ppt/theme/theme1.xml");
        // The part goes into the package exactly as themePart() returns it, so the checks below
        // hold for both.
        QCOMPARE(theme, themePart());
        QVERIFY(theme.contains(
            "<a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" "
            "lastClr=\"000000\"/></a:dk1><a:lt1>"
            "<a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr "
            "val=\"44546A\"/></a:dk2><a:lt2>"
            "<a:srgbClr val=\"E7E6E6\"/></a:lt2><a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2>"
            "<a:srgbClr val=\"ED7D31\"/></a:accent2><a:accent3><a:srgbClr "
            "val=\"A5A5A5\"/></a:accent3><a:accent4>"
            "<a:srgbClr val=\"FFC000\"/></a:accent4><a:accent5><a:srgbClr "
            "val=\"5B9BD5\"/></a:accent5><a:accent6>"
            "<a:srgbClr val=\"70AD47\"/></a:accent6><a:hlink><a:srgbClr "
            "val=\"0563C1\"/></a:hlink><a:folHlink>"
            "<a:srgbClr val=\"954F72\"/></a:folHlink></a:clrScheme><a:fontScheme "
            "name=\"Office\"><a:majorFont>"
            "<a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
            "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs "
            "typeface=\"\"/></a:minorFont>"
            "</a:fontScheme>"));
        // A theme needs at least three entries in each of its style lists. Three fills, three
        // lines and three background fills make the nine; a line of 6350 EMU is half a point wide.
        QCOMPARE(theme.count("<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"), 9);
        QCOMPARE(theme.count("<a:ln w=\"6350\">"), 3);
        QCOMPARE(theme.count("<a:effectStyle><a:effectLst/></a:effectStyle>"), 3);
    }

    void noPagesIsAFailureThatWritesNothing()
    {
        PptxWriter writer;
        const QString path = m_dir.filePath(QStringLiteral("empty.pptx"));
        QVERIFY(writer.open(OfficeFixtures::FileForWriting(path).fd(), path, QStringLiteral("Nothing")));
        // finish() refuses before it touches the archive, so the sentence is in the writer's
        // errorText and the zip's own error stays empty.
        QVERIFY(!writer.finish());
        QCOMPARE(writer.errorText, QStringLiteral("There were no pages to export."));
        QCOMPARE(writer.zip.error, QString());
        // The package is still open, and empty.
        QVERIFY(writer.zip.close());
        QVERIFY(OfficePackageReader::read(path).isEmpty());
    }

    void aFailedPictureEntryFailsThePage()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QSKIP("this system has no /dev/full");
        }
        PptxWriter writer;
        QVERIFY(writer.open(OfficeFixtures::FileForWriting(QStringLiteral("/dev/full")).fd(), QStringLiteral("/dev/full"), QStringLiteral("Full")));
        Page page = OfficeFixtures::page({612, 792}, {OfficeFixtures::block("Text", {72, 72, 40, 12})});
        // A photograph of this size is stored as a JPEG large enough to reach the device while the
        // entry is being added, so addPage() itself sees the failure.
        page.background = OfficeFixtures::photo({800, 800});
        QVERIFY(!writer.addPage(page));
        QCOMPARE(writer.zip.error, QStringLiteral("Writing ppt/media/image1.jpeg into the file failed (No space left on device)."));
        // A page counts only once it has been written. The picture goes in first, so its failure
        // stops the page before any text is counted.
        QCOMPARE(writer.pages, 0);
        QCOMPARE(writer.pictures, 0);
        QCOMPARE(writer.paragraphs, 0);
    }

    void libreOfficeReadsAGeneratedPresentation()
    {
        if (!OfficePackageReader::hasLibreOffice()) {
            QSKIP("LibreOffice or pdftotext is not installed (scripts/setup.sh installs both)");
        }
        TestPdf::Page first;
        first.content = OfficeFixtures::text(72, 720, "Quarterly report", 1, 24) +
                        OfficeFixtures::text(72, 680, "Sales grew in every region.") +
                        OfficeFixtures::text(400, 640, "Costs stayed level.", 2, 10);
        TestPdf::Page second;
        // Landscape after a portrait first page, so this slide has to be fitted like the first row
        // of slidesTakeTheFirstPagesSize_data().
        second.size = QSizeF(792, 612);
        second.lines = {QStringLiteral("A landscape page"), QStringLiteral("with two lines")};
        TestPdf::Page third;
        third.lines = {QStringLiteral("Closing remarks")};
        TestEngine engine;
        const int docId = engine.openFixture(m_dir, TestPdf::build({first, second, third}));
        QVERIFY(docId);
        const QList<QSizeF> sizes = engine.info(docId).pageSizes;

        QList<Page> pages;
        QStringList words;
        for (int p = 0; p < 3; ++p) {
            // The blocks come from the engine, so the test covers text as it is really extracted
            // from a PDF, not only blocks made by hand.
            pages.append(OfficeFixtures::page(sizes.at(p), engine.textBlocks(docId, p), p + 1));
            for (const TextBlock& block : pages.last().blocks) {
                // Split into single words because LibreOffice may wrap a line differently, which
                // would break a comparison of whole lines.
                words += block.text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
            }
        }
        // The PDF holds 18 words. Without this check an extraction that found nothing would let
        // the loop below pass with nothing to compare.
        QVERIFY(words.size() >= 16);
        // The third page gets no picture, hence the count of 2 below, and the conversion sees
        // slides of both sorts.
        pages[0].background = OfficeFixtures::drawing({612, 792});
        pages[1].background = OfficeFixtures::photo({396, 306});

        PptxWriter writer;
        QVERIFY(write(writer, pages));
        QCOMPARE(writer.pictures, 2);
        QByteArray output;
        const QString converted =
            OfficePackageReader::convertWithLibreOffice(m_package.path, "pdf", m_dir.path(), &output);
        QVERIFY2(!converted.isEmpty(), output.constData());
        QVERIFY2(!output.contains("Error"), output.constData());
        const QString read = OfficePackageReader::pdfText(converted);
        for (const QString& word : words) {
            QVERIFY2(read.contains(word), qPrintable(word + " missing from:\n" + read));
        }
        // pdftotext ends each page with a form feed, so this counts the pages: one per slide, with
        // none added or lost.
        QCOMPARE(read.count(QChar('\f')), 3);
    }
};

QUORVALE_TEST(PptxWriterTest)
#include "PptxWriterTest.moc"
