#include "TestRegistry.h"

#include "LinkFixtures.h"
#include "PdfEngine.h"
#include "ProgramSources.h"
#include "QpdfProgram.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "save/SafeWrite.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

namespace {

// Every place in the program that copies pages from one document into
// another (PDFium's imports, qpdf's page copies), with the call there that
// leads the copies' links and names again, or why the copies keep none.
struct CopyPlace
{
    const char* file;
    const char* carriedBy; // a call the file makes; nullptr: no link can come along
    const char* routes;    // rows of the routes table, or why no link can come along
};

const CopyPlace copyPlaces[] = {
    {"engine/save/PdfEngine_pages.cpp", "linkSource(", "extract|split|print to a PDF file"},
    {"engine/PdfEngine_edit.cpp", "linkImportedPages(", "insert|replace"},
    {"engine/combine/QpdfTools_combine.cpp", "carryLinks(", "combine"},
    {"engine/content/CompareJobs.cpp", "linkReport(", "comparison report"},
    {"engine/PdfEngine_render.cpp", nullptr, "a page copied to be drawn once and let go"},
    {"engine/qpdf/QpdfTools_sheets.cpp", nullptr, "pages drawn onto printed sheets, without annotations"},
    {"engine/pictures/PictureSamples.cpp", nullptr, "a new page made for a picture"},
    {"engine/save/QpdfTools_fixup.cpp", nullptr, "copies the document information, no page"},
    {"engine/save/QpdfTools_resourcenames.cpp", nullptr, "copies resources, no page"},
};

// What copies pages between documents.
const QRegularExpression copyCall(QStringLiteral(
    R"(FPDF_Import(Pages|PagesByIndex|NPagesToOne)\s*\(|copyForeignObject\s*\(|addPage\([^;\n]*,\s*(false|true)\s*\))"));

// What each route makes of the fixture: its links and its names.
struct RouteRow
{
    QString route;
    QStringList links;
    QStringList names;
};

QList<RouteRow> routeRows()
{
    const QStringList whole{"p1 \u2192 p3", "p1 (chapter) \u2192 p2", "p1 /part \u2192 p3"};
    const QStringList both{"(chapter)", "/part"};
    const QStringList twice{"(chapter)", "(chapter_2)", "/part", "/part_2"};
    return {
        {QStringLiteral("extract"), {"p1 \u2192 p2", "p1 /part \u2192 p2"}, {"/part"}},
        {QStringLiteral("split"), {"p1 (chapter) \u2192 p2"}, {"(chapter)"}},
        {QStringLiteral("print to a PDF file"), whole, both},
        {QStringLiteral("combine"),
         whole + QStringList{"p4 \u2192 p6", "p4 (chapter_2) \u2192 p5", "p4 /part_2 \u2192 p6"},
         twice},
        // After a page of a document; replace takes that page out.
        {QStringLiteral("insert"), {"p2 \u2192 p4", "p2 (chapter) \u2192 p3", "p2 /part \u2192 p4"}, both},
        {QStringLiteral("replace"), whole, both},
        // A summary page, then each page of the document beside itself.
        {QStringLiteral("comparison report"),
         {"p2 \u2192 p4", "p2 (chapter) \u2192 p3", "p2 /part \u2192 p4", "p2 \u2192 p4",
          "p2 (chapter_2) \u2192 p3", "p2 /part_2 \u2192 p4"},
         twice},
    };
}

} // namespace

// Every route that copies pages from one document into another keeps their
// links and the names that lead to them: a link whose target came along
// leads to its copy, by its destination or by a name the result holds, and
// one whose target stayed behind goes. The fixture's first page links to its
// third explicitly, to its second by the name tree's "chapter" and to its
// third by the catalog's /part. A place in the sources that copies pages
// without being listed here fails.
class PageCopyRoutesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The document a route made, read back.
    QByteArray routeResult(TestEngine& engine, const QString& route, const QString& linked)
    {
        const int docId = engine.open(linked, {}).docId;
        const QString out = m_dir.filePath(QStringLiteral("out.pdf"));
        const QMap<QString, QList<int>> written{{QStringLiteral("extract"), {0, 2}},
                                                {QStringLiteral("split"), {0, 1}},
                                                {QStringLiteral("print to a PDF file"), {0, 1, 2}}};
        if (written.contains(route)) {
            const PdfEngine::EditResult wrote = engine.writePages(docId, written.value(route), out);
            return wrote.ok ? SafeWrite::readWhole(out) : QByteArray();
        }
        if (route == QLatin1String("combine")) {
            const int made = engine.createDocument();
            const CombineJobs::Source source{linked, 0, {}, QStringLiteral("linked")};
            return engine.combineFiles(made, {source, source}, nullptr).ok ? engine.bytes(made) : QByteArray();
        }
        if (route == QLatin1String("comparison report")) {
            Compare::Result result;
            QList<CompareJobs::Placement> placements;
            const int report = engine.compareDocuments(docId, docId, false, &result, &placements, nullptr);
            return report != 0 ? engine.bytes(report) : QByteArray();
        }
        // Insert and replace: the pages of the fixture at the end of a page
        // of the document, which replace puts in its place.
        const QString plain = TestPdf::write(m_dir.filePath(QStringLiteral("plain.pdf")), TestPdf::pages(1));
        const int into = engine.open(plain, {}).docId;
        const PdfEngine::EditResult imported = engine.importPages(into, linked, {}, {}, 1);
        if (!imported.ok || (route == QLatin1String("replace") && !engine.deletePages(into, {0}).ok)) {
            return {};
        }
        return engine.bytes(into);
    }

private slots:
    void everyRouteKeepsLinksAndNames_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("names");
        for (const RouteRow& row : routeRows()) {
            QTest::newRow(qPrintable(row.route)) << row.route << row.links << row.names;
        }
    }
    void everyRouteKeepsLinksAndNames()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, links);
        QFETCH(QStringList, names);
        const QString linked = TestPdf::write(m_dir.filePath(QStringLiteral("linked.pdf")), LinkFixtures::linkedPages());
        TestEngine engine;
        const QByteArray made = routeResult(engine, route, linked);
        QVERIFY(!made.isEmpty());
        TestQpdf read(made);
        QCOMPARE(LinkFixtures::linkTargets(read.qpdf()), links);
        QCOMPARE(LinkFixtures::destinationNames(read.qpdf()), names);
        QCOMPARE(QpdfProgram::check(TestPdf::write(m_dir.filePath(QStringLiteral("made.pdf")), made)), QString());
    }

    // Each place that copies pages is listed, makes its listed call, and its
    // routes are rows of the table above.
    void everyPlaceThatCopiesPagesIsARoute()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        QStringList found;
        for (auto source = sources.files().cbegin(); source != sources.files().cend(); ++source) {
            if (copyCall.match(source.value()).hasMatch() && !source.key().endsWith(QLatin1String("/Pdfium.h"))) {
                found.append(source.key());
            }
        }
        QStringList listed;
        for (const CopyPlace& place : copyPlaces) {
            listed.append(QString::fromLatin1(place.file));
        }
        listed.sort();
        QCOMPARE(found, listed);
        QStringList rows;
        for (const CopyPlace& place : copyPlaces) {
            if (!place.carriedBy) {
                continue;
            }
            const QString text = sources.text(QString::fromLatin1(place.file));
            QVERIFY2(text.contains(QLatin1String(place.carriedBy)), place.file);
            rows.append(QString::fromLatin1(place.routes).split(QLatin1Char('|')));
        }
        QStringList tested;
        for (const RouteRow& row : routeRows()) {
            tested.append(row.route);
        }
        rows.sort();
        tested.sort();
        QCOMPARE(rows, tested);
    }
};

QUORVALE_TEST(PageCopyRoutesTest)
#include "PageCopyRoutesTest.moc"
