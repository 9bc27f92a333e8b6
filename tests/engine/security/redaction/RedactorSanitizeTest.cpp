/*
 * Checks the removal of hidden and revealing data from PDF files. Fixtures with something hidden
 * in a known place go through the survey, which just counts, or through the real run, which
 * removes and returns a new file; the tests then compare the report lines and look into the output
 * for what must be gone and what must stay. Several tests switch on a single step so that its
 * effect can be told apart. A run that removes nothing, or can't finish, gives an error and no
 * file.
 */
#include "RedactionTestTools.h"
#include "TestPdf.h"
#include "TestRegistry.h"

#include "qpdf/QpdfTools.h"
#include "security/Redactor.h"
#include "security/RedactorSanitize.h"

#include <QTest>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <memory>

namespace {

// The last line of each survey these tests make of a readable document. A run with every switch on
// lists it once something was removed, and a file with an earlier version gets it even with every
// switch off. The runs with a single switch, on fixtures with one version, don't list it.
const QString sanitizeRewritten =
    QStringLiteral("Earlier versions of the document and unused objects (the file is written anew)");
// Stands as the one report line of a run that removed nothing and is also the refusal found in its
// error.
const QString sanitizeNothingFound = QStringLiteral("Nothing hidden was found.");

// Result of one run. An empty pdf means it failed and error says why; the report can be filled
// even then, as when nothing was found.
struct Sanitized
{
    QByteArray pdf;
    QString error;
    Redactor::SanitizeReport report;
};

Sanitized sanitizeApply(const QByteArray& pdf, const Redactor::SanitizeOptions& options = {})
{
    Sanitized out;
    out.pdf = Redactor::sanitize(pdf, {}, options, &out.report, &out.error);
    return out;
}

// Leaves the error out, so an unreadable document would show up as an empty list, which no list
// expected here matches.
QStringList sanitizeSurveyed(const QByteArray& pdf)
{
    return Redactor::sanitizeSurvey(pdf, {}, nullptr).lines;
}

// Takes a pointer to the member to switch on, so a test names its step at the call. The ten values
// fill the switches in their declared order; a switch added after them would keep its default
// instead of being off, so the list here and in theFileIsAlwaysWrittenAnew would need another
// false.
Redactor::SanitizeOptions sanitizeOnly(bool Redactor::SanitizeOptions::* on)
{
    Redactor::SanitizeOptions options;
    options = {false, false, false, false, false, false, false, false, false, false};
    options.*on = true;
    return options;
}

// One page showing "New words", whose file holds an earlier revision: there
// the page showed "Old words" and the catalog led to a dictionary with
// "Unreferenced words". The revision on top also moved the page's media box
// up to the page tree.
QByteArray sanitizeRevised()
{
    TestPdf::Document document;
    TestPdf::Page page;
    page.content = "BT /F1 12 Tf 72 700 Td (Old words) Tj ET";
    document.pages = {page};
    document.objects = {QStringLiteral("<< /Note (Unreferenced words) >>")};
    document.extraCatalog = QStringLiteral("<< /Custom @0 >>");
    // Left uncompressed so that the old words can be found in the raw bytes of the fixture.
    document.compressStreams = false;
    const QByteArray original = TestPdf::build(document);

    LinkTest::Parsed parsed(original);
    QPDFObjectHandle root = parsed.qpdf().getRoot();
    QPDFObjectHandle pages = root.getKey("/Pages");
    QPDFObjectHandle first = parsed.page(0);
    // With /Custom gone nothing leads to the note any more, though its object stays in the file.
    root.removeKey("/Custom");
    // Copied to the tree before it is removed from the page, since the page is where it is read
    // from.
    pages.replaceKey("/MediaBox", first.getKey("/MediaBox"));
    first.removeKey("/MediaBox");
    QMap<int, QByteArray> update;
    for (QPDFObjectHandle object : {root, pages, first}) {
        // unparse would give just a reference such as 3 0 R for these indirect objects; the update
        // needs their contents, stored under the same numbers so that existing references lead to
        // the new version.
        update.insert(object.getObjectID(), QByteArray::fromStdString(object.unparseResolved()));
    }
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (New words) Tj ET";
    // The stream is replaced under its own number, so the page's /Contents needs no change.
    // /Length counts the 40 bytes of the content without the line break before endstream.
    update.insert(first.getKey("/Contents").getObjectID(), "<< /Length " +
                                                               QByteArray::number(content.size()) +
                                                               " >>\nstream\n" + content + "\nendstream");
    return TestPdf::withUpdate(original, update);
}

// Three embedded files and, on the page, two file attachments (five attached
// files in all), a pop-up, a redaction mark, an annotation without a subtype
// and a link.
QByteArray sanitizeAnnotated()
{
    TestPdf::Document document;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        document.attachments.append({QLatin1String(name), {}, "data"});
    }
    TestPdf::Page page;
    // The order matters to the test, which expects the redaction mark and the annotation without a
    // subtype to be left at positions 0 and 1.
    page.rawAnnots = {
        QStringLiteral(
            "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS << /F (x.txt) >> >>"),
        QStringLiteral(
            "<< /Type /Annot /Subtype /FileAttachment /Rect [10 40 30 60] /FS << /F (y.txt) >> >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Popup /Rect [10 70 30 90] >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [40 10 60 30] >>"),
        QStringLiteral("<< /Type /Annot /Rect [70 10 90 30] >>"),
        QStringLiteral(
            "<< /Type /Annot /Subtype /Link /Rect [100 10 120 30] /A << /S /URI /URI (http://x.example) "
            ">> >>")};
    document.pages = {page};
    return TestPdf::build(document);
}

// A form whose only field has no widget on any page.
QByteArray sanitizeFieldWithoutWidget()
{
    TestPdf::Document document = TestPdf::formDocument(QStringLiteral("/Fields [@1]"));
    // Object 0 comes with the form document, so the field appended here is @1.
    document.objects << QStringLiteral("<< /FT /Tx /T (lonely) /V (typed) >>");
    document.pages = {TestPdf::Page{}};
    return TestPdf::build(document);
}

// Three bookmarks that go to the first page: the first's action becomes a
// script, the second chains a script after its go-to, the third stays plain.
QByteArray sanitizeScriptedOutline()
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}};
    for (const char* title : {"Script", "Chained", "Plain"}) {
        document.outline.append(TestPdf::Bookmark{QLatin1String(title), 0, true});
    }
    return LinkTest::edited(TestPdf::build(document), [](QPDF& qpdf, std::vector<QPDFObjectHandle>&) {
        QPDFObjectHandle first = qpdf.getRoot().getKey("/Outlines").getKey("/First");
        first.replaceKey("/A", QPDFObjectHandle::parse("<< /S /JavaScript /JS (app.alert\\(1\\)) >>"));
        // Two different /Next keys: the first leads to the second bookmark, the other, inside its
        // action, to the action that runs after the go-to.
        first.getKey("/Next").getKey("/A").replaceKey(
            "/Next", QPDFObjectHandle::parse("<< /S /Launch /F (run.exe) >>"));
    });
}

// A field chain 67 levels deep (top-level field at depth 0), every node with
// an action, and a field that lists itself among its kids.
QByteArray sanitizeDeepFields()
{
    TestPdf::Document document = TestPdf::formDocument(QStringLiteral("/Fields [@1 @68]"));
    // Level n is object n + 1 and its kid is object n + 2. Levels 0 to 65 have a kid, level 66
    // ends the chain, and object 68 is the looping field.
    for (int level = 0; level < 67; ++level) {
        const QString kids = level < 66 ? QStringLiteral("/Kids [@%1]").arg(level + 2) : QString();
        document.objects
            << QStringLiteral("<< /T (f%1) /A << /S /JavaScript /JS (x) >> %2 >>").arg(level).arg(kids);
    }
    document.objects << QStringLiteral(
        "<< /T (loop) /AA << /K << /S /JavaScript /JS (y) >> >> /Kids [@68] >>");
    document.pages = {TestPdf::Page{}};
    return TestPdf::build(document);
}

// The catalog's optional content written plainly, each group by its /Name;
// empty when the catalog has none.
QString sanitizeLayersText(QPDFObjectHandle object)
{
    if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/OCG")) {
        return QpdfTools::textValue(object.getKey("/Name"));
    }
    if (object.isArray()) {
        QStringList items;
        for (QPDFObjectHandle item : object.aitems()) {
            items.append(sanitizeLayersText(item));
        }
        return QLatin1Char('[') + items.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    if (object.isDictionary()) {
        QString out = QStringLiteral("<<");
        for (const std::string& key : object.getKeys()) {
            out += QLatin1Char(' ') + QString::fromStdString(key) + QLatin1Char(' ') +
                   sanitizeLayersText(object.getKey(key));
        }
        return out + QStringLiteral(" >>");
    }
    return object.isNull() ? QString() : QString::fromStdString(object.unparse());
}

} // namespace

class RedactorSanitizeTest : public QObject
{
    Q_OBJECT

private slots:
    void theFileIsAlwaysWrittenAnew_data()
    {
        QTest::addColumn<bool>("everything");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("every switch on, nothing to remove") << true << QStringList{sanitizeRewritten};
        // Earlier versions go whatever the switches, and are named.
        QTest::newRow("every switch off") << false << QStringList{sanitizeRewritten};
    }
    void theFileIsAlwaysWrittenAnew()
    {
        QFETCH(bool, everything);
        QFETCH(QStringList, lines);
        const QByteArray fixture = sanitizeRevised();
        // Makes sure the fixture holds the old text at all; otherwise its absence below would
        // prove nothing.
        QVERIFY(fixture.contains("(Old words)"));
        QVERIFY(fixture.contains("Unreferenced words"));
        QCOMPARE(fixture.count("%%EOF"), 2);
        QCOMPARE(sanitizeSurveyed(fixture), QStringList{sanitizeRewritten});

        Redactor::SanitizeOptions options;
        if (!everything) {
            options = {false, false, false, false, false, false, false, false, false, false};
        }
        const Sanitized out = sanitizeApply(fixture, options);
        QVERIFY2(!out.pdf.isEmpty(), qPrintable(out.error));
        QCOMPARE(out.report.lines, lines);
        const QByteArray all = RedactTest::everyStream(out.pdf);
        QVERIFY(all.contains("New words"));
        QVERIFY(!all.contains("Old words"));
        QVERIFY(!all.contains("Unreferenced words"));
        // One end marker instead of the fixture's two: the earlier revision is gone, not just
        // covered by another one.
        QCOMPARE(out.pdf.count("%%EOF"), 1);
        LinkTest::Parsed parsed(out.pdf);
        // In the fixture the box stood in the page tree; the run gives the page its own.
        QVERIFY(parsed.page(0).hasKey("/MediaBox"));
    }

    // The run succeeds only when something was removed; writing the file
    // anew counts only where it drops an earlier version.
    void nothingRemovedFails_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one version, nothing hidden") << TestPdf::pages(1) << QStringList{sanitizeNothingFound};
        QTest::newRow("an earlier version") << sanitizeRevised() << QStringList{sanitizeRewritten};
        TestPdf::Page ghost;
        ghost.content = "BT /F1 12 Tf 3 Tr 72 700 Td (Ghost) Tj ET";
        // Text render mode 3 draws nothing, so all five letters of Ghost count as hidden. The
        // rewrite line follows although the file has one version.
        QTest::newRow("hidden text") << TestPdf::build({ghost})
                                     << QStringList{QStringLiteral("Hidden or cropped-away text: 5 characters"),
                                                    sanitizeRewritten};
    }
    void nothingRemovedFails()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QStringList, lines);
        const Sanitized out = sanitizeApply(pdf);
        QCOMPARE(out.report.lines, lines);
        const bool removed = lines != QStringList{sanitizeNothingFound};
        QCOMPARE(out.pdf.isEmpty(), !removed);
        QCOMPARE(QpdfTools::refusalIn(out.error), removed ? QString() : sanitizeNothingFound);
    }

    void attachmentsAndCommentsAreCountedWhereTheyGo()
    {
        const QByteArray fixture = sanitizeAnnotated();
        // Five attached files are three embedded ones and two annotations. The same two
        // annotations count again as comments beside the pop-up, as the survey takes nothing away
        // between its counts.
        QCOMPARE(sanitizeSurveyed(fixture),
                 (QStringList{QStringLiteral("Attached files: 5"), QStringLiteral("Comments and markup: 3"),
                              QStringLiteral("Links, actions and JavaScript: 1"), sanitizeRewritten}));
        // Applied, the file attachments are gone before the comments step.
        const Sanitized out = sanitizeApply(fixture);
        QCOMPARE(out.report.lines,
                 (QStringList{QStringLiteral("Attached files: 5"), QStringLiteral("Comments and markup: 1"),
                              QStringLiteral("Links, actions and JavaScript: 1"), sanitizeRewritten}));
        LinkTest::Parsed parsed(out.pdf);
        // Of six annotations two go as attachments, one as a comment and one as a link. The
        // redaction mark stays, as does the annotation without a subtype.
        QCOMPARE(parsed.annots(0).getArrayNItems(), 2);
        QCOMPARE(parsed.key(0, 0, "/Subtype"), QStringLiteral("/Redact"));
        QVERIFY(!parsed.annot(0, 1).hasKey("/Subtype"));
        QVERIFY(!RedactTest::plainBytes(out.pdf).contains("/EmbeddedFiles"));
    }

    void aFormThatCantBeFlattenedStopsTheRun()
    {
        const QByteArray fixture = sanitizeFieldWithoutWidget();
        QCOMPARE(sanitizeSurveyed(fixture),
                 (QStringList{QStringLiteral("Form fields: 1 (flattened: what they show stays on the page)"),
                              sanitizeRewritten}));
        Redactor::SanitizeReport report;
        // Filled beforehand to show that a run stopped by an error leaves the caller's report as
        // it was, unlike a run that finds nothing, which writes its line.
        report.lines = QStringList{QStringLiteral("as before")};
        QString error;
        QVERIFY(Redactor::sanitize(fixture, {}, {}, &report, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("The form fields couldn't be flattened: "));
        QCOMPARE(report.lines, QStringList{QStringLiteral("as before")});

        // Fields that have widgets are drawn into their pages.
        TestPdf::Page page;
        page.annots = {TestPdf::Annot{QStringLiteral("Widget"),
                                      {72, 700, 100, 20},
                                      4,
                                      QStringLiteral("/FT /Tx /T (name)"),
                                      "0 g 0 0 100 20 re f"}};
        TestPdf::Document form = TestPdf::formDocument();
        form.pages = {page};
        const Sanitized out =
            sanitizeApply(TestPdf::build(form), sanitizeOnly(&Redactor::SanitizeOptions::fields));
        QCOMPARE(out.report.lines,
                 QStringList{QStringLiteral("Form fields: 1 (flattened: what they show stays on the page)")});
        LinkTest::Parsed parsed(out.pdf);
        QVERIFY(!parsed.qpdf().getRoot().hasKey("/AcroForm"));
        // The widget's appearance lives on as a form XObject of the page, so what it showed can
        // stay visible after the form is gone.
        QVERIFY(parsed.page(0).getKey("/Resources").getKey("/XObject").hasKey("/QvFx0"));
    }

    void bookmarksLoseTheirScriptsWhenLinksGo()
    {
        const Sanitized out =
            sanitizeApply(sanitizeScriptedOutline(), sanitizeOnly(&Redactor::SanitizeOptions::links));
        // One for the first bookmark's script and one for the action chained to the second; the
        // plain go-to actions don't count.
        QCOMPARE(out.report.lines, QStringList{QStringLiteral("Links, actions and JavaScript: 2")});
        LinkTest::Parsed parsed(out.pdf);
        QPDFObjectHandle script = parsed.outlines().getKey("/First");
        QVERIFY(!script.hasKey("/A"));
        QPDFObjectHandle chained = script.getKey("/Next");
        QCOMPARE(parsed.text(chained.getKey("/A").getKey("/S")), QStringLiteral("/GoTo"));
        QVERIFY(!chained.getKey("/A").hasKey("/Next"));
        QVERIFY(chained.getKey("/Next").getKey("/A").getKey("/D").isArray());
        QVERIFY(!RedactTest::plainBytes(out.pdf).contains("/JavaScript"));
    }

    void theFieldWalkStopsPastDepth64()
    {
        const Sanitized out =
            sanitizeApply(sanitizeDeepFields(), sanitizeOnly(&Redactor::SanitizeOptions::links));
        // Depths 0 to 64 give 65 actions and the looping field one more. It counts once although
        // its own /Kids leads back to it.
        QCOMPARE(out.report.lines, QStringList{QStringLiteral("Links, actions and JavaScript: 66")});
        LinkTest::Parsed parsed(out.pdf);
        QPDFObjectHandle node = parsed.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(0);
        // Each of the 65 rounds checks a node and steps down, so the loop ends on the node at
        // depth 65.
        for (int depth = 0; depth <= 64; ++depth) {
            QVERIFY2(!node.hasKey("/A"), qPrintable(QString::number(depth)));
            node = node.getKey("/Kids").getArrayItem(0);
        }
        QVERIFY(node.hasKey("/A")); // depth 65
    }

    void metadataIsCountedByPlace()
    {
        TestPdf::Document document;
        // Objects 0 and 1 are the XMP of the document and of the form XObject, which is object 2;
        // with the document information they make three places.
        document.objects = {
            QStringLiteral("<< /Type /Metadata /Subtype /XML >>stream\n<x>Secret XMP</x>"),
            QStringLiteral("<< /Type /Metadata /Subtype /XML >>stream\n<x>Form XMP</x>"),
            QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Metadata @1 >>stream\n")};
        // The outline has no items but still counts as bookmarks. /UseThumbs opens the page
        // thumbnails rather than the bookmarks, so it is expected to stay.
        document.extraCatalog =
            QStringLiteral("<< /Metadata @0 /PageMode /UseThumbs /Outlines << /Count 0 >> >>");
        document.info = {{QStringLiteral("Title"), QStringLiteral("Secret title")}};
        TestPdf::Page page;
        page.resources = QStringLiteral("<< /XObject << /Fm @2 >> >>");
        page.content = "/Fm Do";
        document.pages = {page};
        const QByteArray fixture = TestPdf::build(document);
        const QStringList lines{QStringLiteral("Metadata: document information and XMP (3 places)"),
                                QStringLiteral("Bookmarks"), sanitizeRewritten};
        QCOMPARE(sanitizeSurveyed(fixture), lines);
        const Sanitized out = sanitizeApply(fixture);
        QCOMPARE(out.report.lines, lines);
        const QByteArray plain = RedactTest::plainBytes(out.pdf);
        for (const char* gone : {"/Metadata", "XMP", "Secret title", "/Outlines"}) {
            QVERIFY2(!plain.contains(gone), gone);
        }
        QVERIFY(plain.contains("/PageMode /UseThumbs"));
    }

    void contentOutsideTheVisibleAreaGoes_data()
    {
        QTest::addColumn<QString>("cropBox"); // empty: none
        QTest::addColumn<bool>("inherited");  // the media box stands in the page tree
        QTest::addColumn<QByteArray>("content");
        // What a run reports and what the survey reports, both without the rewrite line; an empty
        // applied list stands for a run that fails.
        QTest::addColumn<QStringList>("applied");
        QTest::addColumn<QStringList>("surveyed");
        const QStringList far{QStringLiteral("Hidden or cropped-away text: 3 characters")};
        QTest::newRow("text wholly outside the crop box")
            << QStringLiteral("[0 0 300 300]") << false << QByteArray("BT /F1 12 Tf 400 400 Td (Far) Tj ET")
            << far << far;
        // The letter starts at 296 and reaches over the edge at 300, so part of it is visible and
        // it stays.
        QTest::newRow("a glyph crossing the crop edge")
            << QStringLiteral("[0 0 300 300]") << false << QByteArray("BT /F1 12 Tf 296 100 Td (X) Tj ET")
            << QStringList{} << QStringList{};
        const QStringList picture{QStringLiteral("Cropped-away pictures: 1")};
        QTest::newRow("a picture wholly outside")
            << QStringLiteral("[0 0 300 300]") << false << QByteArray("q 20 0 0 20 400 400 cm /Im Do Q")
            << picture << picture;
        const QStringList shape{QStringLiteral("Cropped-away drawings: 1 shape")};
        // Two squares, of which the one at 10, 10 lies inside and isn't counted.
        QTest::newRow("a square wholly outside")
            << QStringLiteral("[0 0 300 300]") << false
            << QByteArray("0 g 400 400 20 20 re f 10 10 20 20 re f") << shape << shape;
        // The crop box shares no area with the media box, so it isn't used to decide what is
        // visible; otherwise the text would count as cropped away.
        QTest::newRow("a crop box off the media box")
            << QStringLiteral("[700 900 800 1000]") << false
            << QByteArray("BT /F1 12 Tf 400 400 Td (Far) Tj ET") << QStringList{} << QStringList{};
        // The survey leaves the document as it is, so it meets a page without a media box of its
        // own and finds nothing. The run first copies the box to the page, and then the text at
        // 700 lies off it.
        QTest::newRow("an inherited media box, pushed down only when applying")
            << QString() << true << QByteArray("BT /F1 12 Tf 700 700 Td (Far) Tj ET") << far << QStringList{};
        const QStringList ghost{QStringLiteral("Hidden or cropped-away text: 5 characters")};
        QTest::newRow("text in render mode 3")
            << QString() << false << QByteArray("BT /F1 12 Tf 3 Tr 72 700 Td (Ghost) Tj ET") << ghost
            << ghost;
        // Mode 7 draws nothing either but adds the letters to the clipping path, so removing them
        // would change what shows of later drawing.
        QTest::newRow("text in render mode 7")
            << QString() << false << QByteArray("BT /F1 12 Tf 7 Tr 72 700 Td (Ghost) Tj ET") << QStringList{}
            << QStringList{};
    }
    void contentOutsideTheVisibleAreaGoes()
    {
        QFETCH(QString, cropBox);
        QFETCH(bool, inherited);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, applied);
        QFETCH(QStringList, surveyed);
        TestPdf::Document document;
        // The picture is part of every fixture here, but just one row draws it.
        document.objects = {QStringLiteral("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                           "/DeviceGray /BitsPerComponent 8 >>stream\nA")};
        TestPdf::Page page;
        page.content = content;
        page.resources = QStringLiteral("<< /XObject << /Im @0 >> >>");
        document.pages = {page};
        const QByteArray fixture =
            LinkTest::edited(TestPdf::build(document), [&](QPDF& qpdf, std::vector<QPDFObjectHandle>& pages) {
                if (!cropBox.isEmpty()) {
                    pages.at(0).replaceKey("/CropBox", QPDFObjectHandle::parse(cropBox.toStdString()));
                }
                if (inherited) {
                    qpdf.getRoot().getKey("/Pages").replaceKey("/MediaBox", pages.at(0).getKey("/MediaBox"));
                    pages.at(0).removeKey("/MediaBox");
                }
            });
        QCOMPARE(sanitizeSurveyed(fixture), surveyed + QStringList{sanitizeRewritten});
        const Sanitized out = sanitizeApply(fixture);
        if (applied.isEmpty()) {
            // Nothing removed: the run fails and says so.
            QVERIFY(out.pdf.isEmpty());
            QCOMPARE(QpdfTools::refusalIn(out.error), sanitizeNothingFound);
            QCOMPARE(out.report.lines, QStringList{sanitizeNothingFound});
        } else {
            QCOMPARE(out.report.lines, applied + QStringList{sanitizeRewritten});
        }
    }

    void hiddenLayersGoWithWhatLiesOnThem_data()
    {
        // Groups A, B and C are objects 0, 1 and 2.
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("after"); // the catalog's /OCProperties, groups by name
        QTest::addColumn<int>("annots");
        // Builds the two lines for removed content and removed groups. Two parts are the marked
        // text on A and one of the two annotations, which is why these rows expect one annotation
        // to remain.
        const auto hidden = [](int parts, int layers) {
            return QStringList{
                QStringLiteral("Content on hidden layers: %1 %2").arg(parts).arg(parts == 1 ? "part" : "parts"),
                               QStringLiteral("Hidden layers: %1").arg(layers)};
        };
        // With no group left the whole /OCProperties goes, hence the empty text.
        QTest::newRow("base state off without /ON")
            << QStringLiteral("<< /OCGs [@0 @1 @2] /D << /BaseState /OFF >> >>") << hidden(2, 3) << QString()
            << 1;
        QTest::newRow("base state off, one group on")
            << QStringLiteral("<< /OCGs [@0 @1 @2] /D << /BaseState /OFF /ON [@2] >> >>") << hidden(2, 2)
            << QStringLiteral("<< /D << /BaseState /OFF /ON [C] >> /OCGs [C] >>") << 1;
        // A stands in both lists and /OFF wins. It is taken out of /Locked, /OFF and /ON, and
        // lists that run empty stay as [].
        QTest::newRow("a group both on and off")
            << QStringLiteral("<< /OCGs [@0 @1 @2] /D << /ON [@0 @1] /OFF [@0] /Locked [@0] >> >>")
            << hidden(2, 1) << QStringLiteral("<< /D << /Locked [] /OFF [] /ON [B] >> /OCGs [B C] >>") << 1;
        // Just the default configuration /D decides. Nothing is hidden there, so the run fails and
        // the last two columns aren't compared.
        QTest::newRow("hidden only in another configuration")
            << QStringLiteral("<< /OCGs [@0 @1 @2] /D << >> /Configs [<< /OFF [@0] >>] >>") << QStringList{}
            << QStringLiteral("<< /Configs [<< /OFF [A] >>] /D << >> /OCGs [A B C] >>") << 2;
        // Nothing lies on B, so there is no line for content. B is taken out of nested arrays and
        // the other configuration as well, while the label and the shape of the lists stay.
        QTest::newRow("an order with a label and a sub-array")
            << QStringLiteral(
                   "<< /OCGs [@0 @1 @2] /D << /OFF [@1] /Order [(Label) [@0 @1] @2] /RBGroups [[@1 @2]] "
                   ">> /Configs [<< /Order [@1 @2] >>] >>")
            << QStringList{QStringLiteral("Hidden layers: 1")}
            << QStringLiteral(
                   "<< /Configs [<< /Order [C] >>] /D << /OFF [] /Order [(Label) [A] C] /RBGroups [[C]] "
                   ">> /OCGs [A C] >>")
            << 2;
        // 32 brackets within the array of /Order itself make 33 levels.
        const QString nested32 =
            QString(32, QLatin1Char('[')) + QStringLiteral("@1") + QString(32, QLatin1Char(']'));
        QTest::newRow("an order nested 33 levels deep")
            << QStringLiteral("<< /OCGs [@0 @1] /D << /OFF [@1] /Order [%1] >> >>").arg(nested32)
            << QStringList{QStringLiteral("Hidden layers: 1")}
            << QStringLiteral("<< /D << /OFF [] /Order [%1] >> /OCGs [A] >>")
                   .arg(QString(32, QLatin1Char('[')) + QString(32, QLatin1Char(']')))
            << 2;
        // One bracket more puts B at level 34, past the depth to which orders are cleaned, so its
        // entry is expected to stay.
        const QString nested33 =
            QString(33, QLatin1Char('[')) + QStringLiteral("@1") + QString(33, QLatin1Char(']'));
        QTest::newRow("an order nested deeper than 33 levels")
            << QStringLiteral("<< /OCGs [@0 @1] /D << /OFF [@1] /Order [%1] >> >>").arg(nested33)
            << QStringList{QStringLiteral("Hidden layers: 1")}
            << QStringLiteral("<< /D << /OFF [] /Order [%1] >> /OCGs [A] >>")
                   .arg(QString(33, QLatin1Char('[')) + QStringLiteral("B") + QString(33, QLatin1Char(']')))
            << 2;
    }
    void hiddenLayersGoWithWhatLiesOnThem()
    {
        QFETCH(QString, properties);
        QFETCH(QStringList, lines);
        QFETCH(QString, after);
        QFETCH(int, annots);
        TestPdf::Document document;
        document.objects = {QStringLiteral("<< /Type /OCG /Name (A) >>"),
                            QStringLiteral("<< /Type /OCG /Name (B) >>"),
                            QStringLiteral("<< /Type /OCG /Name (C) >>")};
        document.extraCatalog = QStringLiteral("<< /OCProperties %1 >>").arg(properties);
        TestPdf::Page page;
        page.resources = QStringLiteral("<< /Properties << /LA @0 >> >>");
        // /LA ties the section to group A. The inner EMC closes /Span and the outer one the layer,
        // so a removal that stopped at the first EMC would leave one unmatched.
        page.content = "/OC /LA BDC BT /F1 12 Tf 72 700 Td (On A) Tj ET /Span << >> BDC EMC EMC";
        // On A directly, and through a membership dictionary that names only A.
        page.rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /OC @0 >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /OC << /Type /OCMD "
                           "/OCGs [@0] >> >>")};
        document.pages = {page};
        const Sanitized out =
            sanitizeApply(TestPdf::build(document), sanitizeOnly(&Redactor::SanitizeOptions::layers));
        if (lines.isEmpty()) {
            // Nothing removed: the run fails and the document stays as it is.
            QVERIFY(out.pdf.isEmpty());
            QCOMPARE(QpdfTools::refusalIn(out.error), sanitizeNothingFound);
            return;
        }
        QVERIFY2(!out.pdf.isEmpty(), qPrintable(out.error));
        QCOMPARE(out.report.lines, lines);
        LinkTest::Parsed parsed(out.pdf);
        QCOMPARE(sanitizeLayersText(parsed.qpdf().getRoot().getKey("/OCProperties")), after);
        QCOMPARE(parsed.annots(0).getArrayNItems(), annots);
        // Text and annotations go together: both annotations are left just where A isn't hidden,
        // and then the text has to be there too.
        QCOMPARE(RedactTest::plainBytes(out.pdf).contains("(On A)"), annots == 2);
    }

    void hiddenLayersAreReadFromTheDefaultConfiguration()
    {
        QPDF qpdf;
        qpdf.emptyPDF();
        QPDFObjectHandle a = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG >>"));
        QPDFObjectHandle b = qpdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /OCG >>"));
        QPDFObjectHandle properties = QPDFObjectHandle::parse("<< /D << /OFF [] >> >>");
        // A direct group, and one that /OFF lists but /OCGs doesn't.
        properties.replaceKey("/OCGs",
                              QPDFObjectHandle::newArray({a, QPDFObjectHandle::parse("<< /Type /OCG >>")}));
        properties.getKey("/D").getKey("/OFF").appendItem(b);
        properties.getKey("/D").replaceKey("/BaseState", QPDFObjectHandle::newName("/OFF"));
        qpdf.getRoot().replaceKey("/OCProperties", properties);
        // With the base state off both listed groups are off, but the direct one has no object
        // number to report. /OCGs decides which groups count, so b is left out although /OFF names
        // it.
        QCOMPARE(Redactor::hiddenLayers(qpdf), (std::set<QPDFObjGen>{a.getObjGen()}));
        // An array in place of the configuration dictionary gives no hidden groups.
        properties.replaceKey("/D", QPDFObjectHandle::newArray());
        QVERIFY(Redactor::hiddenLayers(qpdf).empty());
    }

    // One page whose content can't be read leaves the others to be cleaned:
    // that page is named, and the run fails only when nothing was removed.
    void aPageWhoseContentCantBeReadIsNamed_data()
    {
        QTest::addColumn<QByteArray>("firstPage");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("refusal");
        // Reports count pages from 1, so page(1) is page 2. The same sentence serves as report
        // line and, when nothing else was removed, as refusal.
        const QString unread =
            QStringLiteral("Page 2's content couldn't be read, so its hidden text wasn't checked.");
        QTest::newRow("hidden text on another page")
            << QByteArray("BT 3 Tr /F1 12 Tf 72 700 Td (Hidden) Tj ET")
            << QStringList{QStringLiteral("Hidden or cropped-away text: 6 characters"), unread} << QString();
        QTest::newRow("nothing else hidden")
            << QByteArray("BT /F1 12 Tf 72 700 Td (Shown) Tj ET") << QStringList{unread} << unread;
    }
    void aPageWhoseContentCantBeReadIsNamed()
    {
        QFETCH(QByteArray, firstPage);
        QFETCH(QStringList, lines);
        QFETCH(QString, refusal);
        TestPdf::Page first;
        first.content = firstPage;
        const QByteArray built = TestPdf::build({first, TestPdf::Page{}});
        LinkTest::Parsed parsed(built);
        QPDFObjectHandle damaged = QPDFObjectHandle::newStream(&parsed.qpdf());
        // The filter promises deflated data that isn't there, so decoding this page's content
        // fails while the rest of the document can be read.
        damaged.replaceStreamData("this is no deflated data", QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
        parsed.page(1).replaceKey("/Contents", damaged);
        const QByteArray fixture = QpdfTools::writePdf(parsed.qpdf());

        const Sanitized out = sanitizeApply(fixture, sanitizeOnly(&Redactor::SanitizeOptions::hiddenText));
        QCOMPARE(out.report.lines, lines);
        QCOMPARE(out.pdf.isEmpty(), !refusal.isEmpty());
        QCOMPARE(QpdfTools::refusalIn(out.error), refusal);
        if (refusal.isEmpty()) {
            LinkTest::Parsed cleaned(out.pdf);
            Pl_Buffer content("content");
            cleaned.page(0).pipePageContents(&content);
            // getBuffer hands the buffer over to the caller, and the unique_ptr frees it.
            const std::unique_ptr<Buffer> data(content.getBuffer());
            QVERIFY(!QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()))
                         .contains("Hidden"));
        }
    }

    void anUnreadableDocumentFails()
    {
        Redactor::SanitizeReport report;
        report.lines = QStringList{QStringLiteral("as before")};
        QString error;
        QVERIFY(Redactor::sanitize("not a pdf", {}, {}, &report, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        QCOMPARE(report.lines, QStringList{QStringLiteral("as before")});
        // A survey of a readable document has at least the rewrite line in these tests, so no
        // lines at all marks a failure.
        QVERIFY(Redactor::sanitizeSurvey("not a pdf", {}, &error).lines.isEmpty());
    }
};

QUORVALE_TEST(RedactorSanitizeTest)
#include "RedactorSanitizeTest.moc"
