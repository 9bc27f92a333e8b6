/*
 * Runs Redactor::scrubDocument over small PDFs built in memory and reads the results back from the
 * same open QPDF, so the tests look at the scrubbed objects and not at a saved file. ScrubRun
 * opens and scrubs in its constructor; a test body then compares strings, the scrubber's count and
 * the report. The expected counts set the unit of counting: a string, a metadata stream or a
 * removed annotation counts once, however many words it held. A place that has been scrubbed no
 * longer matches, so meeting it again adds nothing.
 */
#include "RedactionTestTools.h"
#include "TestPdf.h"
#include "TestRegistry.h"

#include "security/Redactor.h"

#include <QTest>

namespace {

// A document opened with qpdf and scrubbed of words.
struct ScrubRun
{
    // Declared before qpdf on purpose: members are destroyed in reverse order, so the bytes
    // outlive the QPDF that was opened on them.
    QByteArray pdf;
    QPDF qpdf;
    Redactor::Scrubber scrubber;
    Redactor::Report report;

    ScrubRun(const TestPdf::Document& document, const QStringList& words) : pdf(TestPdf::build(document))
    {
        QpdfTools::openPdf(qpdf, pdf, {});
        scrubber.words = words;
        Redactor::scrubDocument(qpdf, scrubber, &report);
    }

    QPDFObjectHandle info() { return qpdf.getTrailer().getKey("/Info"); }
    QPDFObjectHandle annots()
    {
        QPDFObjectHandle page = qpdf.getAllPages().at(0);
        return page.getKey("/Annots");
    }
    QString text(QPDFObjectHandle dict, const char* key) { return QpdfTools::textValue(dict.getKey(key)); }
};

TestPdf::Document scrubOnePage()
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}};
    return document;
}

} // namespace

class RedactorScrubTest : public QObject
{
    Q_OBJECT

private slots:
    void nothingHappensWithoutWords()
    {
        TestPdf::Document document = scrubOnePage();
        document.info = {{QStringLiteral("Title"), QStringLiteral("Secret")}};
        document.attachments = {TestPdf::Attachment{QStringLiteral("a.txt"), {}, "data"}};
        // The list isn't empty, but its one word is, and an empty word would match at every
        // position of every string. The attachment is there for the notes: with a real word it
        // gives a note (see the last test), here it must not.
        ScrubRun run(document, {QString()});
        QCOMPARE(run.scrubber.count, 0);
        QVERIFY(run.report.notes.isEmpty());
        QCOMPARE(run.text(run.info(), "/Title"), QStringLiteral("Secret"));
    }

    void documentInformationLosesTheWords_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("scrubbed");
        QTest::addColumn<int>("count");
        // Three hits of two words in one title still count 1, because the string is the unit.
        QTest::newRow("any case, counted once per place")
            << QStringList{QStringLiteral("secret"), QStringLiteral("plan")}
            << QStringLiteral("SECRET Plan, Secret") << QStringLiteral("[redacted] [redacted], [redacted]")
            << 1;
        // The replacement itself ends in "ted]". If "Ted" were searched in text already replaced,
        // ignoring case, the first "[redacted]" would become "[redac[redacted]]".
        QTest::newRow("a replacement is never searched again")
            << QStringList{QStringLiteral("Ted Jones"), QStringLiteral("Ted")}
            << QStringLiteral("Ted Jones and Ted") << QStringLiteral("[redacted] and [redacted]") << 1;
        // Read as a pattern, the dot would match the b, and "abc" would be lost too.
        QTest::newRow("words are plain text, not patterns")
            << QStringList{QStringLiteral("a.c")} << QStringLiteral("abc a.c")
            << QStringLiteral("abc [redacted]") << 1;
        QTest::newRow("no word in it") << QStringList{QStringLiteral("secret")} << QStringLiteral("Public")
                                       << QStringLiteral("Public") << 0;
    }
    void documentInformationLosesTheWords()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, title);
        QFETCH(QString, scrubbed);
        QFETCH(int, count);
        TestPdf::Document document = scrubOnePage();
        document.info = {{QStringLiteral("Title"), title}};
        ScrubRun run(document, words);
        QCOMPARE(run.text(run.info(), "/Title"), scrubbed);
        QCOMPARE(run.scrubber.count, count);
    }

    void everyStringOfTheInformationIsScrubbed()
    {
        TestPdf::Document document = scrubOnePage();
        // A made-up key such as /Custom must be scrubbed like the standard ones. /Subject holds no
        // word, so the count stays at 2 for three strings.
        document.info = {{QStringLiteral("Author"), QStringLiteral("Ann Secret")},
                         {QStringLiteral("Custom"), QStringLiteral("secret project")},
                         {QStringLiteral("Subject"), QStringLiteral("none")}};
        ScrubRun run(document, {QStringLiteral("Secret")});
        QCOMPARE(run.text(run.info(), "/Author"), QStringLiteral("Ann [redacted]"));
        QCOMPARE(run.text(run.info(), "/Custom"), QStringLiteral("[redacted] project"));
        QCOMPARE(run.scrubber.count, 2);
    }

    void metadataLosesPlainAndEscapedWords()
    {
        TestPdf::Document document = scrubOnePage();
        document.objects = {"<< /Type /Metadata /Subtype /XML >>"};
        // XML writes & as &amp;, so the word "Smith & Co" is found here only if its escaped form
        // is searched as well. The second copy differs in case.
        document.streamData[0] = "<x:xmpmeta><dc:title>Smith &amp; Co, smith &amp; co</dc:title></x:xmpmeta>";
        document.extraCatalog = QStringLiteral("<< /Metadata @0 >>");
        ScrubRun run(document, {QStringLiteral("Smith & Co")});
        QPDFObjectHandle metadata = run.qpdf.getRoot().getKey("/Metadata");
        // The new data is stored with no filter, which is why the raw bytes can be compared with
        // plain text below.
        QVERIFY(!metadata.getDict().hasKey("/Filter"));
        QCOMPARE(RedactTest::rawData(metadata),
                 std::string("<x:xmpmeta><dc:title>[redacted], [redacted]</dc:title></x:xmpmeta>"));
        QCOMPARE(run.scrubber.count, 1);
    }

    void commentsAndWidgets()
    {
        TestPdf::Document document = scrubOnePage();
        document.pages[0].annots = {{QStringLiteral("FreeText"), QRectF(10, 10, 50, 20), 4,
                                     QStringLiteral("/Contents (the secret plan)")},
                                    {QStringLiteral("Text"), QRectF(10, 40, 20, 20), 4,
                                     QStringLiteral("/Contents (a Secret) /T (me)"), "0 g"},
                                    {QStringLiteral("Widget"), QRectF(10, 70, 100, 20), 4,
                                     QStringLiteral("/FT /Tx /T (f1) /V (secret) /DV (old secret)"), "0 g"},
                                    {QStringLiteral("Widget"), QRectF(10, 100, 100, 20), 4,
                                     QStringLiteral("/FT /Tx /T (f2) /V (public)"), "0 g"}};
        ScrubRun run(document, {QStringLiteral("secret")});
        QPDFObjectHandle annots = run.annots();
        // Four annotations went in. The free text is removed whole, while the other kinds stay and
        // have their strings replaced, so every later index is one lower than in the list above.
        QCOMPARE(annots.getArrayNItems(), 3);
        QPDFObjectHandle note = annots.getArrayItem(0);
        QCOMPARE(run.text(note, "/Contents"), QStringLiteral("a [redacted]"));
        QVERIFY(note.hasKey("/AP"));
        QPDFObjectHandle changed = annots.getArrayItem(1);
        QCOMPARE(run.text(changed, "/V"), QStringLiteral("[redacted]"));
        QCOMPARE(run.text(changed, "/DV"), QStringLiteral("old [redacted]"));
        // The old appearance still draws the old value, so it has to go with it. /NeedAppearances,
        // checked below, then asks the viewer to draw the field anew. The untouched widget keeps
        // its appearance.
        QVERIFY(!changed.hasKey("/AP"));
        QVERIFY(annots.getArrayItem(2).hasKey("/AP"));
        QPDFObjectHandle form = run.qpdf.getRoot().getKey("/AcroForm");
        QCOMPARE(form.getKey("/NeedAppearances").unparse(), std::string("true"));
        // The free text, the note and the widget's two values; the widget met
        // again through /Fields holds no word any more.
        QCOMPARE(run.scrubber.count, 4);
        // Counts the removed free text; annotations that were merely edited aren't in this number.
        QCOMPARE(run.report.annots, 1);
    }

    void bookmarksAreVisitedOnceAndNotTooDeep()
    {
        // Built from the inside out: level 70 is the innermost bookmark and each round wraps the
        // chain in its parent, so the loop ends with level 1 on top.
        TestPdf::Bookmark chain{QStringLiteral("Secret at 70"), 0};
        for (int level = 69; level >= 1; --level) {
            chain = TestPdf::Bookmark{QStringLiteral("Secret at %1").arg(level), 0, false, true, {chain}};
        }
        TestPdf::Document document = scrubOnePage();
        document.outline = {chain, TestPdf::Bookmark{QStringLiteral("secret two"), 0}};
        document.outlineLoops = true;
        ScrubRun run(document, {QStringLiteral("secret")});
        QPDFObjectHandle item = run.qpdf.getRoot().getKey("/Outlines").getKey("/First");
        QStringList titles;
        // Ends at the innermost bookmark: a missing /First reads as null, which is no dictionary.
        for (QPDFObjectHandle node = item; node.isDictionary(); node = node.getKey("/First")) {
            titles.append(run.text(node, "/Title"));
        }
        QCOMPARE(titles.size(), 70);
        QCOMPARE(titles.at(0), QStringLiteral("[redacted] at 1"));
        QCOMPARE(titles.at(64), QStringLiteral("[redacted] at 65"));
        // The limit lies between these two: index 64 is level 65 and is scrubbed, index 65 is
        // level 66 and is left as it was.
        QCOMPARE(titles.at(65), QStringLiteral("Secret at 66"));
        QCOMPARE(run.text(item.getKey("/Next"), "/Title"), QStringLiteral("[redacted] two"));
        // 65 levels of the chain plus the sibling "secret two".
        QCOMPARE(run.scrubber.count, 66);
    }

    void structureTextsAndTheAttachmentsNote()
    {
        TestPdf::Document document = scrubOnePage();
        // The figure can be reached twice, as a kid of the root and again below the paragraph. Its
        // /Alt counts once, and with the paragraph's /T that makes 2.
        document.objects = {"<< /Type /StructElem /S /Figure /Alt (photo of Secret) /ActualText (x) >>",
                            "<< /Type /StructTreeRoot /K [@0 << /S /P /T (secret title) /K @0 >>] >>"};
        document.extraCatalog = QStringLiteral("<< /StructTreeRoot @1 >>");
        document.attachments = {TestPdf::Attachment{QStringLiteral("a.txt"), {}, "data"}};
        ScrubRun run(document, {QStringLiteral("secret")});
        QPDFObjectHandle kids = run.qpdf.getRoot().getKey("/StructTreeRoot").getKey("/K");
        QCOMPARE(run.text(kids.getArrayItem(0), "/Alt"), QStringLiteral("photo of [redacted]"));
        QCOMPARE(run.text(kids.getArrayItem(1), "/T"), QStringLiteral("[redacted] title"));
        QCOMPARE(run.scrubber.count, 2);
        QCOMPARE(run.report.notes,
                 QStringList{
                     QStringLiteral("The document has attached files; what is inside them wasn't searched. "
                                    "Sanitize the document to remove them.")});
    }
};

QUORVALE_TEST(RedactorScrubTest)
#include "RedactorScrubTest.moc"
