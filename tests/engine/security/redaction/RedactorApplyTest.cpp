/*
 * Builds small PDFs in memory, applies their redaction marks through Redactor and opens the result
 * again to compare content streams, annotations, form fields and reported counts exactly. Most
 * tests go through one helper that bundles the output with its report and error; the words to
 * remove may instead come later, through a shared future, and the outcome has to be the same.
 * Expected strings spell out the written operators and resource names, so a change in how Redactor
 * writes them shows up here even when the page looks alike. Nothing is shared between tests, so
 * they may run in any order.
 */
#include "RedactionTestTools.h"
#include "TestPdf.h"
#include "TestRegistry.h"

#include "security/Redactor.h"
#include "security/RedactorApply.h"

#include <QRegularExpression>
#include <QTest>

#include <future>
#include <stdexcept>
#include <thread>

namespace {

// rect is the inside of the /Rect array, four numbers without brackets, and extra is raw
// dictionary text put in as it stands, such as "/IC []" or an /OverlayText entry.
QString applyMark(const QString& rect, const QString& extra = {})
{
    return QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [%1] %2 >>").arg(rect, extra);
}

// What one run yields. An empty pdf means nothing was applied, and error then says why.
// overlayTexts is filled only by runs that pass it on, so it stays empty in the tests whose words
// come later.
struct Applied
{
    QByteArray pdf;
    QString error;
    Redactor::Report report;
    // From a page's 0-based index to the number of overlay texts written on it; a marked page
    // without any is still listed, with 0.
    QMap<int, int> overlayTexts;
};

// The words are at hand from the start here. Failure isn't checked, so a test that expects success
// has to look at pdf or error itself before trusting the rest.
Applied applyTo(const QByteArray& pdf, const QStringList& words = {})
{
    Applied applied;
    applied.pdf =
        Redactor::applyMarks(pdf, {}, words, &applied.report, &applied.error, &applied.overlayTexts);
    return applied;
}

// A document whose words sit outside the page content: in an alternate text
// of the page's content, a free-text comment and the document's subject.
QByteArray applyWordsOutside()
{
    TestPdf::Document document;
    TestPdf::Page page;
    // The mark in the corner covers neither text nor comment. It is there because a document
    // without marks is refused, so whatever leaves this one leaves because of the words.
    page.rawAnnots = {applyMark("0 0 10 10"),
                      "<< /Type /Annot /Subtype /FreeText /Rect [300 300 400 400] /Contents (Call 555-1234) >>"};
    // The marked-content span is empty: it draws no glyph, and the number stands only in its
    // /ActualText, where no rectangle could reach it.
    page.content = "/Span << /ActualText (555-1234) >> BDC EMC";
    document.pages = {page};
    document.info = {{QStringLiteral("Subject"), QStringLiteral("number 555-1234")}};
    document.attachments = {TestPdf::Attachment{QStringLiteral("a.txt"), {}, "data"}};
    return TestPdf::build(document);
}

// page counts from 0. The content comes back as one string, which lets tests compare whole pages
// operator by operator.
std::string applyContent(LinkTest::Parsed& parsed, int page)
{
    return Redactor::pageContent(QPDFPageObjectHelper(parsed.page(page)));
}

} // namespace

class RedactorApplyTest : public QObject
{
    Q_OBJECT

private slots:
    // Two refusals: a sound document with no marks gives an empty result and this exact message,
    // while for bytes that are no PDF only the presence of some message is required.
    void withoutMarksNothingIsApplied()
    {
        const Applied applied = applyTo(TestPdf::pages(2));
        QVERIFY(applied.pdf.isEmpty());
        QCOMPARE(applied.error, QStringLiteral("There are no redaction marks to apply."));
        QVERIFY(!applyTo("not a pdf").error.isEmpty());
    }

    // Page 0 has a mark over text and one with an empty colour, page 1 a mark with quads and
    // overlay text, page 2 none. Together they fix what is written for each kind of mark and that
    // an unmarked page is left as it was.
    void marksArePaintedOverTheirPages()
    {
        QList<TestPdf::Page> pages(3);
        pages[0].lines = {QStringLiteral("Hello World")};
        pages[0].rawAnnots = {applyMark("70 700 200 740"), applyMark("300 300 310 310", "/IC []")};
        // /Rect and /QuadPoints disagree on purpose, to show which one decides the area. The /DA
        // gives a size but neither font nor colour, so those have to be filled in.
        pages[1].rawAnnots = {
            applyMark("0 0 1 1", "/QuadPoints [10 40 30 40 10 20 30 20] /OverlayText (Gone) /DA (12 Tf)")};
        pages[2].lines = {QStringLiteral("untouched")};
        const QByteArray before = TestPdf::build(pages);
        const Applied applied =
            applyTo(LinkTest::edited(before, [](QPDF&, std::vector<QPDFObjectHandle>& all) {
                // A thumbnail or an application's private data can still hold the page as it
                // looked before, so both must go from a marked page. Only the keys are tested, so
                // placeholder values do.
                all.at(0).replaceKey("/Thumb", QPDFObjectHandle::newInteger(1));
                all.at(0).replaceKey("/PieceInfo", QPDFObjectHandle::newDictionary());
            }));
        QVERIFY2(!applied.pdf.isEmpty(), qPrintable(applied.error));
        QCOMPARE(applied.report.marks, 3);
        QCOMPARE(applied.report.pages, 2);
        // "Hello World" has 11 characters, and the space counts as a glyph too.
        QCOMPARE(applied.report.glyphs, 11);
        // The check trusts only the overlay texts that end each marked page.
        QCOMPARE(applied.overlayTexts, (QMap<int, int>{{0, 0}, {1, 1}}));

        LinkTest::Parsed parsed(applied.pdf);
        QCOMPARE(parsed.annots(0).getArrayNItems(), 0);
        QVERIFY(!parsed.page(0).hasKey("/Thumb"));
        QVERIFY(!parsed.page(0).hasKey("/PieceInfo"));
        const std::string content = applyContent(parsed, 0);
        // rfind from position 0 tests for a prefix. The text gives way to a bare advance of the
        // same width: the Helvetica widths of "Hello World" add up to 5167 thousandths, so
        // anything drawn after it keeps its place. The q and Q around the old content keep its
        // graphics state from shifting what is painted next.
        QVERIFY(content.rfind("q\nBT /F1 12 Tf 14 TL 72 720 Td\n[ -5167 ] TJ T*\nET\n\nQ\n", 0) == 0);
        // [70 700 200 740] becomes origin 70 700, width 130 and height 40, black since the mark
        // names no colour. The second mark's empty /IC means no fill, which leaves the bare q Q
        // pair.
        QVERIFY(content.find("q\n0 0 0 rg 70 700 130 40 re f\nQ\nq\nQ\n") != std::string::npos);
        QCOMPARE(parsed.text(parsed.page(0).getKey("/Resources").getKey("/Font").getKey("/QvRdF1")),
                 QStringLiteral(
                     "<< /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 /Type /Font >>"));

        const std::string overlay = applyContent(parsed, 1);
        // The quad's corners span x 10 to 30 and y 20 to 40, hence 10 20 20 20; the /Rect of [0 0
        // 1 1] plays no part. The same rectangle clips the overlay text, which is white on the
        // black fill at the size 12 from /DA.
        QVERIFY(overlay.find(
                    "0 0 0 rg 10 20 20 20 re f\n/QuorvaleRedaction BMC q 10 20 20 20 re W n BT /QvRdF1 12 "
                    "Tf 1 1 1 rg\n") != std::string::npos);
        QVERIFY(parsed.page(1).getKey("/Resources").getKey("/Font").hasKey("/QvRdF1"));
        QVERIFY(!parsed.page(2).getKey("/Resources").getKey("/Font").hasKey("/QvRdF1"));
        QCOMPARE(applyContent(parsed, 2),
                 std::string("BT /F1 12 Tf 14 TL 72 720 Td\n(untouched) Tj T*\nET\n"));
        QCOMPARE(LinkTest::qpdfCheck(applied.pdf), 0);
    }

    // The page already uses /QvRdF1 for a Courier font. Overwriting that entry would change the
    // look of text drawn with it, so the overlay font must move on to /QvRdF2.
    void theOverlayFontTakesAFreeName()
    {
        TestPdf::Page page;
        page.resources =
            QStringLiteral("<< /Font << /QvRdF1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>");
        page.rawAnnots = {applyMark("0 0 10 10")};
        const Applied applied = applyTo(TestPdf::build({page}));
        LinkTest::Parsed parsed(applied.pdf);
        QPDFObjectHandle fonts = parsed.page(0).getKey("/Resources").getKey("/Font");
        QCOMPARE(parsed.text(fonts.getKey("/QvRdF1").getKey("/BaseFont")), QStringLiteral("/Courier"));
        QCOMPARE(parsed.text(fonts.getKey("/QvRdF2").getKey("/BaseFont")), QStringLiteral("/Helvetica"));
    }

    // The mark ends at x = 200. A comment starting at 200 only shares that edge and still goes,
    // one starting at 200.02 stays, and an annotation without a /Subtype inside the mark goes as
    // well.
    void commentsUnderMarksLeaveWithTheirPopups()
    {
        TestPdf::Page page;
        page.rawAnnots = {applyMark("100 100 200 200"),
                          "<< /Type /Annot /Subtype /Square /Rect [200 150 250 160] /Contents (touches) >>",
                          "<< /Type /Annot /Subtype /Square /Rect [200.02 150 250 160] /Contents (apart) >>",
                          "<< /Type /Annot /Rect [150 150 160 160] /Contents (no subtype) >>"};
        QByteArray pdf = TestPdf::build({page});
        pdf = LinkTest::edited(pdf, [](QPDF& qpdf, std::vector<QPDFObjectHandle>& pages) {
            QPDFObjectHandle annots = pages.at(0).getKey("/Annots");
            // Both popups lie far from the mark, at 400 to 500, so only their /Parent can decide
            // their fate: the popup of the touching comment leaves, that of the one apart stays.
            for (int parent : {1, 2}) {
                QPDFObjectHandle popup = qpdf.makeIndirectObject(
                    QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Popup /Rect [400 400 500 500] >>"));
                popup.replaceKey("/Parent", annots.getArrayItem(parent));
                annots.appendItem(popup);
            }
        });
        const Applied applied = applyTo(pdf);
        // The count isn't the number of entries gone: six become two, since the mark itself and a
        // popup leave as well, yet 2 is reported.
        QCOMPARE(applied.report.annots, 2);
        LinkTest::Parsed parsed(applied.pdf);
        QCOMPARE(parsed.annots(0).getArrayNItems(), 2);
        QCOMPARE(QpdfTools::textValue(parsed.annot(0, 0).getKey("/Contents")), QStringLiteral("apart"));
        QCOMPARE(parsed.key(0, 1, "/Subtype"), QStringLiteral("/Popup"));
    }

    // The tree is top, parent and two widgets, with a loose field beside top. The mark [0 0 60 60]
    // covers the first widget and the loose field; the second widget, at 300 300, keeps its
    // ancestors alive.
    void fieldsUnderMarksLeaveTheFieldTree()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        document.objects = {"<< /FT /Tx /T (parent) /Kids [] >>", "<< /T (top) /Kids [@0] >>"};
        document.extraCatalog = QStringLiteral("<< /AcroForm << /Fields [@1] >> >>");
        QByteArray pdf = TestPdf::build(document);
        pdf = LinkTest::edited(pdf, [](QPDF& qpdf, std::vector<QPDFObjectHandle>& pages) {
            QPDFObjectHandle top = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
            QPDFObjectHandle parent = top.getKey("/Kids").getArrayItem(0);
            parent.replaceKey("/Parent", top);
            QPDFObjectHandle annots = QpdfTools::annotsArray(pages.at(0));
            for (const char* rect : {"[10 10 50 30]", "[300 300 350 320]"}) {
                QPDFObjectHandle widget = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                    std::string("<< /Type /Annot /Subtype /Widget /Rect ") + rect + " >>"));
                // Each widget hangs in the tree from both sides and in the page's /Annots too, so
                // removing it means clearing the parent's /Kids as well as the page's list.
                widget.replaceKey("/Parent", parent);
                parent.getKey("/Kids").appendItem(widget);
                annots.appendItem(widget);
            }
            QPDFObjectHandle loose = qpdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (loose) /V (Loose "
                                        "value) /Rect [20 20 40 40] >>"));
            qpdf.getRoot().getKey("/AcroForm").getKey("/Fields").appendItem(loose);
            // /CO, the calculation order, is one more reference to the loose field. Left there, it
            // would keep the field and its value in the written file.
            qpdf.getRoot().getKey("/AcroForm").replaceKey("/CO", QPDFObjectHandle::newArray({loose}));
            annots.appendItem(loose);
            annots.appendItem(qpdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Redact /Rect [0 0 60 60] >>")));
        });

        Applied applied = applyTo(pdf);
        // Widgets count as fields and not as annotations, so the two under the mark give 2 here
        // and 0 for annots.
        QCOMPARE(applied.report.fields, 2);
        QCOMPARE(applied.report.annots, 0);
        LinkTest::Parsed parsed(applied.pdf);
        QCOMPARE(parsed.annots(0).getArrayNItems(), 1);
        QPDFObjectHandle fields = parsed.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
        QCOMPARE(fields.getArrayNItems(), 1);
        QCOMPARE(fields.getArrayItem(0).getKey("/Kids").getArrayItem(0).getKey("/Kids").getArrayNItems(), 1);
        QCOMPARE(parsed.qpdf().getRoot().getKey("/AcroForm").getKey("/CO").getArrayNItems(), 0);
        // qpdf writes the objects it can reach, so the value would turn up here if any reference
        // to the loose field were left.
        QVERIFY(!RedactTest::plainBytes(applied.pdf).contains("Loose value"));

        // With the second widget under a mark as well, the parent and the top
        // field go too.
        pdf = LinkTest::withAnnots(applied.pdf, 0, {applyMark("290 290 360 330")});
        applied = applyTo(pdf);
        // Only the widget under the mark is counted, not the parent and top field that go because
        // their /Kids ran empty.
        QCOMPARE(applied.report.fields, 1);
        LinkTest::Parsed emptied(applied.pdf);
        QCOMPARE(emptied.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 0);
    }

    // Both pages draw one form object. Rewriting it in place would take the text from the unmarked
    // page too, so the marked page has to get a copy of its own.
    void aFormOnTwoPagesIsCopiedForTheMarkedOneOnly()
    {
        TestPdf::Document document;
        document.objects = {
            "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 << "
            "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"};
        document.streamData[0] = "BT /F1 10 Tf 100 700 Td (AB) Tj ET";
        TestPdf::Page page;
        page.resources = QStringLiteral("<< /XObject << /Fm1 @0 >> >>");
        page.content = "/Fm1 Do";
        document.pages = {page, page};
        document.pages[0].rawAnnots = {applyMark("99 695 107 715")};
        const Applied applied = applyTo(TestPdf::build(document));
        QCOMPARE(applied.report.groups, 1);
        QCOMPARE(applied.report.glyphs, 1);
        LinkTest::Parsed parsed(applied.pdf);
        QPDFObjectHandle marked = parsed.page(0).getKey("/Resources").getKey("/XObject");
        QPDFObjectHandle other = parsed.page(1).getKey("/Resources").getKey("/XObject");
        // The whole key set is compared: a leftover /Fm1 would still lead from the marked page to
        // the text that was removed.
        QCOMPARE(marked.getKeys(), std::set<std::string>{"/QvRdx1"});
        QCOMPARE(other.getKeys(), std::set<std::string>{"/Fm1"});
        // At size 10 the A, 667 thousandths wide, runs from x = 100 to 106.67 and lies wholly
        // under the mark, which spans 99 to 107. The B starts at 106.67 and stays although the
        // mark reaches 0.33 into it. The -667 stands in for the A's advance, and <42> is the B in
        // hex.
        QCOMPARE(Redactor::streamData(marked.getKey("/QvRdx1"), qpdf_dl_generalized),
                 std::string("BT /F1 10 Tf 100 700 Td [ -667 <42>] TJ ET"));
        QCOMPARE(Redactor::streamData(other.getKey("/Fm1"), qpdf_dl_generalized),
                 std::string("BT /F1 10 Tf 100 700 Td (AB) Tj ET"));
        QCOMPARE(applyContent(parsed, 1), std::string("/Fm1 Do"));
    }

    void wordsLeaveThePlacesOutsideThePages_data()
    {
        QTest::addColumn<bool>("later");
        QTest::newRow("words given at once") << false;
        QTest::newRow("words arriving from another thread") << true;
    }

    // Both rows use the same document and must meet the same expectations, whichever way the words
    // arrive.
    void wordsLeaveThePlacesOutsideThePages()
    {
        QFETCH(bool, later);
        const QByteArray pdf = applyWordsOutside();
        const QStringList words{QStringLiteral("555-1234")};
        Applied applied;
        if (later) {
            std::promise<QStringList> found;
            // The thread starts before the words are set, so it may have to wait for them. Leaving
            // this block joins it, which is why applied can be read below without a lock; found is
            // declared first so that it outlives the thread.
            std::jthread applying([&, wordsLater = found.get_future().share()] {
                applied.pdf = Redactor::applyMarksWordsLater(pdf, {}, wordsLater, &applied.report, &applied.error);
            });
            found.set_value(words);
        } else {
            applied = applyTo(pdf, words);
        }
        // The mark is nowhere near the free-text comment, so the 1 comes from the word in its
        // /Contents alone.
        QCOMPARE(applied.report.annots, 1);
        QCOMPARE(applied.report.scrubbed, 3); // the subject, the free text and the alternate text
        QCOMPARE(applied.report.notes.size(), 1);
        QVERIFY(!RedactTest::plainBytes(applied.pdf).contains("555-1234"));
    }

    // Words that come only once the pages are rewritten (the document is
    // written meanwhile): what they change outside the pages still goes, and
    // the document is the one written with the words at hand.
    void wordsComingAfterThePages_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<int>("scrubbed");
        QTest::newRow("in the document's subject")
            << QStringLiteral("number 555-1234") << QStringLiteral("Call later") << 1;
        QTest::newRow("in a free-text comment")
            << QStringLiteral("Numbers") << QStringLiteral("Call 555-1234") << 1;
        QTest::newRow("nowhere outside the pages") << QStringLiteral("Numbers") << QStringLiteral("Call later") << 0;
    }
    // The number also stands in the page's own text under the mark, so each row has glyphs to
    // remove; the rows differ only in where else it occurs. The comment lies below the mark, out
    // of its reach.
    void wordsComingAfterThePages()
    {
        QFETCH(QString, subject);
        QFETCH(QString, comment);
        QFETCH(int, scrubbed);
        TestPdf::Document document;
        TestPdf::Page page;
        page.lines = {QStringLiteral("Call 555-1234")};
        page.rawAnnots = {applyMark("60 690 300 740"),
                          QStringLiteral("<< /Type /Annot /Subtype /FreeText /Rect [300 300 400 400] /Contents (%1) >>")
                              .arg(comment)};
        document.pages = {page};
        document.info = {{QStringLiteral("Subject"), subject}};
        const QByteArray pdf = TestPdf::build(document);
        const QStringList words{QStringLiteral("555-1234")};
        const Applied atHand = applyTo(pdf, words);
        Applied later;
        // Deferred: the words are read when asked for, never before.
        later.pdf = Redactor::applyMarksWordsLater(
            pdf, {}, std::async(std::launch::deferred, [&words] { return words; }).share(), &later.report,
            &later.error);
        QVERIFY2(!later.pdf.isEmpty(), qPrintable(later.error));
        QCOMPARE(later.report.scrubbed, scrubbed);
        QCOMPARE(atHand.report.scrubbed, scrubbed);
        QCOMPARE(later.report.glyphs, atHand.report.glyphs);
        // The same document but for its /ID, drawn from the clock.
        const auto withoutId = [](const QByteArray& pdf) {
            // Latin-1 maps each byte to one character, so binary data survives the comparison
            // unchanged. The pattern takes /ID up to the first closing bracket.
            return QString::fromLatin1(RedactTest::plainBytes(pdf))
                .remove(QRegularExpression(QStringLiteral("/ID\\s*\\[[^\\]]*\\]")));
        };
        const QString plain = withoutId(later.pdf);
        QVERIFY(!plain.contains(QStringLiteral("555-1234")));
        // Comparing the plain forms leaves compression out of it, but object numbering and order
        // still have to agree between the two ways.
        QCOMPARE(plain, withoutId(atHand.pdf));
    }

    // The future is ready with an exception before the call, and reading it throws. That must come
    // back as an error and an empty result: neither an escaping exception nor a document with just
    // the marks applied will do.
    void aFailureInPlaceOfTheWordsAppliesNothing()
    {
        std::promise<QStringList> found;
        found.set_exception(std::make_exception_ptr(std::runtime_error("the words couldn't be read")));
        Applied applied;
        applied.pdf = Redactor::applyMarksWordsLater(applyWordsOutside(), {}, found.get_future().share(),
                                                     &applied.report, &applied.error);
        QVERIFY(applied.pdf.isEmpty());
        QVERIFY(!applied.error.isEmpty());
    }
};

QUORVALE_TEST(RedactorApplyTest)
#include "RedactorApplyTest.moc"
