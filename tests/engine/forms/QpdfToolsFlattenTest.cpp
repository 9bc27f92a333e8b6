/*
 * Flattens small PDFs built in memory with QpdfTools::flattenForm, then reads the result back
 * through qpdf and checks the page's resources, content streams and remaining annotations. The
 * helpers in the unnamed namespace either build input or take output apart, and the test class
 * strings them together: build, flatten, reopen in a TestQpdf, inspect. An empty subject exercises
 * form widgets, while a subject such as "Fill & Sign" exercises annotations whose /Subj matches
 * it. Qt Test runs a slot once for each row of the _data slot of the same name. The class has no
 * fields, so no test depends on another having run.
 */
#include "TestRegistry.h"

#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"

#include <QTest>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <functional>

namespace {

using Annot = TestPdf::Annot;

// A widget of a text field with a filled box as its appearance.
Annot flattenWidget(const QString& name, double y, int flags = 4)
{
    // The default flag value 4 is the PDF Print bit; a caller passes 2, the Hidden bit, for a
    // widget that must not show.
    Annot widget{
        QStringLiteral("Widget"), {72, y, 100, 20}, flags, QStringLiteral("/FT /Tx /T (%1)").arg(name)};
    // The box covers the same 100 x 20 as the rectangle above, so the appearance needs no scaling
    // when it is drawn.
    widget.appearance = "0 g 0 0 100 20 re f";
    return widget;
}

// A Fill & Sign text mark at 100, 600, 200 x 30 points.
QString flattenTextMark(const QString& contents, const QString& da = QStringLiteral("/Helv 12 Tf 0 g"))
{
    // The contents go in with their own delimiters, so a caller can pass a literal such as (Jane)
    // or a hex string such as <FEFF20AC>; the appearance string gets its parentheses here. @0
    // stands for the first entry of the document's objects, so a test using this mark has to put
    // the appearance form there.
    return QStringLiteral("<< /Type /Annot /Subtype /FreeText /Rect [100 600 300 630] /Subj (Fill & Sign) "
                          "/Contents %1 /DA (%2) /AP << /N @0 >> >>")
        .arg(contents, da);
}

// Takes the document by value, so setting its pages leaves the caller's copy as it was.
QByteArray flattenBuild(TestPdf::Document document, const QList<TestPdf::Page>& pages)
{
    document.pages = pages;
    return TestPdf::build(document);
}

// pdf changed by edit through qpdf and written again.
QByteArray flattenEdited(const QByteArray& pdf, const std::function<void(QPDF&)>& edit)
{
    // The edit has to run between opening and writing, and object handles it obtains belong to
    // this local QPDF, so they must not be kept after it returns.
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    edit(qpdf);
    return QpdfTools::writePdf(qpdf);
}

// The returned handle belongs to the QPDF inside read, which must therefore outlive it. An index
// past the last page throws from at().
QPDFObjectHandle flattenPage(TestQpdf& read, int index)
{
    return QPDFPageDocumentHelper(read.qpdf()).getAllPages().at(size_t(index)).getObjectHandle();
}

// The data of the page's content streams, one entry each.
QList<QByteArray> flattenContents(QPDFObjectHandle page)
{
    QList<QByteArray> streams;
    // PDF allows /Contents to be a single stream or an array of streams. A single one is wrapped
    // in a vector, so callers can count and index both forms alike.
    QPDFObjectHandle contents = page.getKey("/Contents");
    for (QPDFObjectHandle stream :
         contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents}) {
        streams.append(TestQpdf::streamData(stream));
    }
    return streams;
}

// Keeps the order of the /Annots array, so a comparison checks both which annotations are left and
// how they are ordered.
QStringList flattenSubtypes(QPDFObjectHandle page)
{
    QStringList subtypes;
    for (QPDFObjectHandle annot : page.getKey("/Annots").getArrayAsVector()) {
        subtypes.append(QpdfTools::nameValue(annot.getKey("/Subtype")));
    }
    return subtypes;
}

// qpdf returns the keys as a sorted set, so an expected list has to be written in alphabetical
// order, with the leading slashes.
QStringList flattenKeys(QPDFObjectHandle dict)
{
    QStringList keys;
    for (const std::string& key : dict.getKeys()) {
        keys.append(QString::fromStdString(key));
    }
    return keys;
}

} // namespace

class QpdfToolsFlattenTest : public QObject
{
    Q_OBJECT

private slots:
    void widgetsAreDrawnOverThePageAndTheFormGoes_data()
    {
        QTest::addColumn<QString>("resources");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("fresh names") << QString() << QStringList{"/QvFx0", "/QvFx1"};
        // The taken name sits under /Properties, not /XObject. It still has to be skipped, so the
        // two widgets get numbers 1 and 2 instead of 0 and 1.
        QTest::newRow("a name already taken")
            << QStringLiteral("<< /Properties << /QvFx0 << >> >> >>") << QStringList{"/QvFx1", "/QvFx2"};
    }
    void widgetsAreDrawnOverThePageAndTheFormGoes()
    {
        QFETCH(QString, resources);
        QFETCH(QStringList, names);
        TestPdf::Page page;
        page.content = "% old content";
        page.resources = resources;
        // The Square between the two widgets must survive, which shows that only widgets are taken
        // out.
        page.annots = {flattenWidget(QStringLiteral("a"), 700),
                       Annot{QStringLiteral("Square"), {300, 300, 50, 50}},
                       flattenWidget(QStringLiteral("b"), 650)};
        // A null entry in /Annots must neither stop the flattening nor turn up among the
        // annotations left.
        page.rawAnnots = {QStringLiteral("null")};
        // Preset to a marker, since an empty string could not show whether a successful call had
        // written to it.
        QString error = QStringLiteral("untouched");
        const QByteArray flat =
            QpdfTools::flattenForm(flattenBuild(TestPdf::formDocument(), {page}), {}, {}, &error);
        QVERIFY(!flat.isEmpty());
        QCOMPARE(error, QStringLiteral("untouched"));

        TestQpdf read(flat);
        QVERIFY(!read.qpdf().getRoot().hasKey("/AcroForm"));
        QPDFObjectHandle dict = flattenPage(read, 0);
        QCOMPARE(flattenSubtypes(dict), QStringList{"/Square"});
        QPDFObjectHandle xobjects = dict.getKey("/Resources").getKey("/XObject");
        for (const QString& name : names) {
            QVERIFY2(xobjects.getKey(name.toStdString()).isStream(), qPrintable(name));
        }
        const QList<QByteArray> contents = flattenContents(dict);
        // The old content is bracketed by q and Q in streams of their own, so graphics state it
        // leaves behind, such as a changed matrix, cannot shift the widgets drawn after it.
        QCOMPARE(contents.size(), 3);
        QCOMPARE(contents.at(0), QByteArray("q\n"));
        QCOMPARE(contents.at(1).trimmed(), QByteArray("% old content"));
        // The newline before Q matters because a page's streams are read as one: the old content
        // ends in a % comment, which would otherwise swallow the Q.
        QVERIFY(contents.at(2).startsWith("\nQ\n"));
        const qsizetype first = contents.at(2).indexOf(names.at(0).toLatin1() + " Do");
        const qsizetype second = contents.at(2).indexOf(names.at(1).toLatin1() + " Do");
        // indexOf gives -1 for a missing name, so this also proves that both are drawn. The order
        // follows /Annots, which keeps later widgets painted over earlier ones.
        QVERIFY(first > 0 && second > first);
    }

    void widgetsThatShowNothingGoUndrawn()
    {
        Annot bare = flattenWidget(QStringLiteral("bare"), 600);
        bare.appearance.clear();
        TestPdf::Page page;
        page.content = "% old content";
        // One widget has an appearance but is hidden, the other is visible but has no appearance.
        // Both must leave the page without being drawn.
        page.annots = {flattenWidget(QStringLiteral("hidden"), 700, 2), bare};
        const QByteArray flat =
            QpdfTools::flattenForm(flattenBuild(TestPdf::formDocument(), {page}), {}, {}, nullptr);
        QVERIFY(!flat.isEmpty());
        TestQpdf read(flat);
        QPDFObjectHandle dict = flattenPage(read, 0);
        QCOMPARE(dict.getKey("/Annots").getArrayNItems(), 0);
        QVERIFY(!dict.getKey("/Resources").getKey("/XObject").hasKey("/QvFx0"));
        // With nothing to draw, the old content stays a single stream and gets no q and Q around
        // it.
        QCOMPARE(flattenContents(dict).size(), 1);
        QVERIFY(!read.qpdf().getRoot().hasKey("/AcroForm"));
    }

    void aCheckBoxIsDrawnInItsState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("drawn"); // 0 the on state, 1 the off state
        QTest::newRow("on") << QStringLiteral("Yes") << 0;
        QTest::newRow("off") << QStringLiteral("Off") << 1;
    }
    void aCheckBoxIsDrawnInItsState()
    {
        QFETCH(QString, state);
        QFETCH(int, drawn);
        TestPdf::Document document = TestPdf::formDocument();
        // Must run before the document is built, because the widget's entries below refer to the
        // states through the returned number.
        const int states = TestPdf::addButtonStates(document);
        TestPdf::Page page;
        page.annots = {Annot{QStringLiteral("Widget"),
                             {72, 700, 20, 20},
                             4,
                             TestPdf::buttonEntries(QStringLiteral("/FT /Btn /T (box)"),
                                                    QStringLiteral("Yes"), state, states)}};
        const QByteArray flat = QpdfTools::flattenForm(flattenBuild(document, {page}), {}, {}, nullptr);
        TestQpdf read(flat);
        const QByteArray data = TestQpdf::streamData(
            flattenPage(read, 0).getKey("/Resources").getKey("/XObject").getKey("/QvFx0"));
        // Only the on state's appearance fills a rectangle, so finding "re f" tells which of the
        // two was drawn.
        QCOMPARE(data.contains("re f"), drawn == 0);
    }

    void textMarksBecomePageText_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QString>("fonts"); // the page's /Font; empty keeps the fixture's /F1 and /F2
        QTest::addColumn<QByteArray>("drawn");
        const QByteArray appearance = "/QvFx0 Do";
        // The expected position fits x = left + 1 and y = top - 1 - 1.06 x size: 100 + 1 = 101 and
        // 630 - 1 - 12.72 = 616.28. Parentheses and backslash are escaped again on output, while
        // the octal \351 comes out as the single WinAnsi byte 0xE9.
        QTest::newRow("one line in the page's Helvetica")
            << flattenTextMark(QStringLiteral("(Jane \\(Doe\\) \\\\ caf\\351)")) << 0 << QString()
            << QByteArray("BT /F1 12 Tf 0 g 1 0 0 1 101.00 616.28 Tm (Jane \\(Doe\\) \\\\ caf\xe9) Tj ET\n");
        // An empty font dictionary offers nothing to reuse, so a new font named /QvHelv0 has to be
        // added to the page.
        QTest::newRow("no Helvetica on the page")
            << flattenTextMark(QStringLiteral("(Jane)")) << 0 << QStringLiteral("<< >>")
            << QByteArray("BT /QvHelv0 12 Tf 0 g 1 0 0 1 101.00 616.28 Tm (Jane) Tj ET\n");
        // /A and /B are the same WinAnsi Helvetica, and the later name wins. /C comes later still
        // but has no /Encoding, so it does not qualify.
        QTest::newRow("the last WinAnsi Helvetica by name")
            << flattenTextMark(QStringLiteral("(Jane)")) << 0
            << QStringLiteral("<< /B @1 /A @1 /C << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>")
            << QByteArray("BT /B 12 Tf 0 g 1 0 0 1 101.00 616.28 Tm (Jane) Tj ET\n");
        // Without a Tf operator the size falls back to 11, which moves the baseline to 630 - 1 -
        // 11.66 = 617.34.
        QTest::newRow("no size in the appearance string")
            << flattenTextMark(QStringLiteral("(Jane)"), QStringLiteral("0 g")) << 0 << QString()
            << QByteArray("BT /F1 11 Tf 0 g 1 0 0 1 101.00 617.34 Tm (Jane) Tj ET\n");
        // From here on the mark cannot become a plain line of text, and its own appearance is
        // drawn as a form instead.
        QTest::newRow("a rotated page")
            << flattenTextMark(QStringLiteral("(Jane)")) << 90 << QString() << appearance;
        QTest::newRow("two lines") << flattenTextMark(QStringLiteral("(Jane\\nDoe)")) << 0 << QString()
                                   << appearance;
        // The hex string is UTF-16 with a byte order mark, holding U+20AC.
        QTest::newRow("a euro sign") << flattenTextMark(QStringLiteral("<FEFF20AC>")) << 0 << QString()
                                     << appearance;
        QTest::newRow("size 600") << flattenTextMark(QStringLiteral("(Jane)"), QStringLiteral("/Helv 600 Tf"))
                                  << 0 << QString() << appearance;
        QTest::newRow("no contents") << flattenTextMark(QStringLiteral("()")) << 0 << QString() << appearance;
    }
    void textMarksBecomePageText()
    {
        QFETCH(QString, mark);
        QFETCH(int, rotate);
        QFETCH(QString, fonts);
        QFETCH(QByteArray, drawn);
        TestPdf::Document document;
        // Order matters: marks refer to the form as @0 and the font rows refer to the Helvetica as
        // @1.
        document.objects = {
            QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] >>stream\n0 g 0 0 5 5 re f\n"
                           "endstream"),
            QStringLiteral(
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")};
        TestPdf::Page page;
        page.rotate = rotate;
        if (!fonts.isEmpty()) {
            page.resources = QStringLiteral("<< /Font %1 >>").arg(fonts);
        }
        // The second annotation has another subject and must stay, with its contents intact.
        page.rawAnnots = {mark,
                          QStringLiteral("<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] /Subj (Other) "
                                         "/Contents (kept) >>")};
        const QByteArray flat = QpdfTools::flattenForm(flattenBuild(document, {page}), {},
                                                       QStringLiteral("Fill & Sign"), nullptr);
        QVERIFY(!flat.isEmpty());
        TestQpdf read(flat);
        QPDFObjectHandle dict = flattenPage(read, 0);
        QCOMPARE(dict.getKey("/Annots").getArrayNItems(), 1);
        QCOMPARE(QpdfTools::textValue(dict.getKey("/Annots").getArrayItem(0).getKey("/Contents")),
                 QStringLiteral("kept"));
        // What flattening draws goes into the last stream, after the page's own content.
        const QByteArray last = flattenContents(dict).constLast();
        QVERIFY2(last.startsWith("\nQ\n") && last.contains(drawn), last.constData());
        if (drawn.contains("/QvHelv0")) {
            // An exact key list, so an extra entry in the added font fails the test too.
            QCOMPARE(flattenKeys(dict.getKey("/Resources").getKey("/Font").getKey("/QvHelv0")),
                     (QStringList{"/BaseFont", "/Encoding", "/Subtype", "/Type"}));
        }
    }

    // Adding a drawn widget to a resource dictionary that several pages use would change the other
    // pages as well, so the flattened page must end up with its own copy.
    void sharedResourcesBecomeThePagesOwn_data()
    {
        QTest::addColumn<bool>("inherited");
        QTest::newRow("indirect, shared by two pages") << false;
        QTest::newRow("inherited from the page tree") << true;
    }
    void sharedResourcesBecomeThePagesOwn()
    {
        QFETCH(bool, inherited);
        TestPdf::Page withWidget;
        withWidget.annots = {flattenWidget(QStringLiteral("a"), 700)};
        const QByteArray fixture = flattenEdited(
            flattenBuild(TestPdf::formDocument(), {withWidget, TestPdf::Page{}}), [&](QPDF& qpdf) {
                std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
                QPDFObjectHandle shared = qpdf.makeIndirectObject(
                    QPDFObjectHandle::parse("<< /Font << >> /Properties << /Mine << >> >> >>"));
                // /XObject is indirect as well, so copying only the outer dictionary would still
                // leave both pages writing to the same /XObject.
                shared.replaceKey("/XObject", qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
                for (QPDFPageObjectHelper& page : pages) {
                    if (inherited) {
                        // A page's own /Resources hides an inherited one, so it has to go before
                        // the page tree's entry can take effect.
                        page.getObjectHandle().removeKey("/Resources");
                    } else {
                        page.getObjectHandle().replaceKey("/Resources", shared);
                    }
                }
                if (inherited) {
                    qpdf.getRoot().getKey("/Pages").replaceKey("/Resources", shared);
                }
            });
        const QByteArray flat = QpdfTools::flattenForm(fixture, {}, {}, nullptr);
        TestQpdf read(flat);
        QPDFObjectHandle own = flattenPage(read, 0).getKey("/Resources");
        QVERIFY(own.isDictionary() && !own.isIndirect());
        QVERIFY(own.getKey("/XObject").hasKey("/QvFx0"));
        // The copy must keep the entries that were already there, not just hold the new form.
        QVERIFY(own.getKey("/Properties").hasKey("/Mine"));
        // The second page may still inherit its resources, so they are looked up through the page
        // tree; false asks qpdf not to make a copy for the page.
        QPDFObjectHandle other = QPDFPageObjectHelper(flattenPage(read, 1)).getAttribute("/Resources", false);
        QVERIFY(!other.getKey("/XObject").hasKey("/QvFx0"));
    }

    void missingAppearancesAreMadeFirst()
    {
        TestPdf::Page page;
        // The field has a value and an appearance string but no appearance, so one must be
        // generated before the widget is drawn, or the name would vanish with the form.
        page.annots = {Annot{QStringLiteral("Widget"),
                             {72, 700, 200, 20},
                             4,
                             QStringLiteral("/FT /Tx /T (name) /V (Jane Doe) /DA (/Helv 10 Tf 0 g)")}};
        const QByteArray flat = QpdfTools::flattenForm(
            flattenBuild(TestPdf::formDocument(QStringLiteral("/NeedAppearances true")), {page}), {}, {},
            nullptr);
        TestQpdf read(flat);
        const QByteArray drawn = TestQpdf::streamData(
            flattenPage(read, 0).getKey("/Resources").getKey("/XObject").getKey("/QvFx0"));
        QVERIFY2(drawn.contains("Jane Doe"), drawn.constData());
    }

    // An empty result with the error left alone means there was nothing to do; a failure also
    // returns no bytes but sets the error. Callers can tell the two apart only by the error.
    void nothingToFlattenGivesNoBytes_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::newRow("no widget, no subject") << QString();
        QTest::newRow("no annotation with the subject") << QStringLiteral("Fill & Sign");
    }
    void nothingToFlattenGivesNoBytes()
    {
        QFETCH(QString, subject);
        TestPdf::Page page;
        // The Square is neither a widget nor marked with the subject asked for, so it matches in
        // neither row.
        page.annots = {
            Annot{QStringLiteral("Square"), {300, 300, 50, 50}, 4, QStringLiteral("/Subj (Other)")}};
        QString error = QStringLiteral("untouched");
        QVERIFY(QpdfTools::flattenForm(TestPdf::build({page}), {}, subject, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("untouched"));
    }

    void aDamagedFileFailsWithTheReason()
    {
        QString error;
        QVERIFY(QpdfTools::flattenForm("not a pdf", {}, {}, &error).isEmpty());
        // The user's sentence; the library's words only in the log.
        QCOMPARE(error, QStringLiteral("The document is damaged beyond repair, so nothing was changed."));
        const QString logged = TestLog::last(QStringLiteral("qpdf.log"));
        QVERIFY2(logged.startsWith(QStringLiteral("flatten form: ")) && !logged.contains(error), qPrintable(logged));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file,
// and it must come after the class.
QUORVALE_TEST(QpdfToolsFlattenTest)
#include "QpdfToolsFlattenTest.moc"
