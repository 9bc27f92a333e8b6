#include "RedactionTestTools.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "TestRegistry.h"
#include "qpdf/QpdfTools.h"
#include "save/SafeWrite.h"

#include "PdfEngine.h"

#include <QTemporaryDir>
#include <QTest>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>

// Applying marks on some pages of a document whose pages share what they
// draw: only what lies under a mark goes, on the marked page alone.
namespace {

// The text of one page (0-based) of pdf as pdftotext reads it.
QString jobsPageText(const QByteArray& pdf, int page)
{
    const QString number = QString::number(page + 1);
    return QString::fromUtf8(RedactTest::runOver(
        pdf, QStringLiteral("pdftotext"),
        {QStringLiteral("-f"), number, QStringLiteral("-l"), number, QStringLiteral("@in"), QStringLiteral("-")}));
}

// count pages, each with the line "Account 4000-<page>", and a redaction mark
// over that line on the page marked only.
QByteArray jobsManyPages(int count, int marked)
{
    QList<TestPdf::Page> pages;
    for (int p = 0; p < count; ++p) {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Account 4000-%1").arg(p, 3, 10, QLatin1Char('0'))};
        if (p == marked) {
            page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [60 700 300 740] >>")};
        }
        pages.append(page);
    }
    return TestPdf::build(pages);
}

// Two pages that draw one content stream, the second page with a mark over
// its line.
QByteArray jobsSharedContent()
{
    return TestPdf::fromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources 6 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources 6 0 R "
         "/Annots [7 0 R] >>",
         "<< /Length 46 >>\nstream\nBT /F1 12 Tf 72 700 Td (Shared 4000-777) Tj ET\nendstream",
         "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
         "<< /Type /Annot /Subtype /Redact /Rect [60 690 300 720] /P 4 0 R >>"});
}

} // namespace

class RedactionMarkPlacesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    int open(TestEngine& engine, const QByteArray& pdf)
    {
        const int id = engine.openFixture(m_dir, pdf, {});
        if (id == 0) {
            qFatal("fixture did not open");
        }
        return id;
    }

private slots:
    // Whatever applying spares of its work, it spares on what no mark
    // touches: the marked page's line leaves the open document and the
    // written file, every other page keeps its own, also one that draws the
    // marked page's content stream.
    void aMarkTakesTextFromItsOwnPageOnly_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<int>("marked");
        QTest::addColumn<QString>("gone"); // the marked page's line
        QTest::addColumn<QList<int>>("keeping"); // pages that show it still
        QTest::addColumn<int>("pages");

        QTest::newRow("a page among many unmarked")
            << jobsManyPages(40, 23) << 23 << QStringLiteral("4000-023") << QList<int>{} << 40;
        QTest::newRow("a content stream two pages draw")
            << jobsSharedContent() << 1 << QStringLiteral("4000-777") << QList<int>{0} << 2;
    }

    void aMarkTakesTextFromItsOwnPageOnly()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(int, marked);
        QFETCH(QString, gone);
        QFETCH(QList<int>, keeping);
        QFETCH(int, pages);

        TestEngine engine;
        const int id = open(engine, fixture);
        // The pages' text is kept from before, as after a find.
        for (int page = 0; page < pages; ++page) {
            QVERIFY(engine.pageText(id, page));
        }
        QVERIFY(shownText(engine.pageText(id, marked)).contains(gone));
        Redactor::Report report;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(report.pages, 1);
        QVERIFY(report.glyphs > 0);

        const QString path = m_dir.filePath(QStringLiteral("one-marked.pdf"));
        QVERIFY(engine.save(id, path, true).ok);
        const QByteArray saved = SafeWrite::readWhole(path);
        QVERIFY(!RedactTest::everyStream(saved).contains(gone.toLatin1()) || !keeping.isEmpty());
        for (int page = 0; page < pages; ++page) {
            const QString own = page == marked || keeping.contains(page)
                                    ? gone
                                    : QStringLiteral("4000-%1").arg(page, 3, 10, QLatin1Char('0'));
            const bool shows = page != marked;
            QCOMPARE(shownText(engine.pageText(id, page)).contains(own), shows);
            QCOMPARE(jobsPageText(saved, page).contains(own), shows);
        }
    }

    // A picture that two pages draw, under a mark on one of them: that page
    // draws a copy painted over under the mark, the other the picture as it
    // was.
    void aPictureTwoPagesDrawIsPaintedForTheMarkedPageOnly()
    {
        const QByteArray samples(64, '\xC8');
        TestPdf::Document document;
        document.objects = {
            "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"};
        document.streamData[0] = samples;
        for (int p = 0; p < 2; ++p) {
            TestPdf::Page page;
            page.resources = QStringLiteral("<< /XObject << /Im1 @0 >> >>");
            page.content = "q 80 0 0 80 100 100 cm /Im1 Do Q\n";
            if (p == 0) {
                page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Redact /Rect [90 90 190 190] >>")};
            }
            document.pages.append(page);
        }
        TestEngine engine;
        const int id = open(engine, TestPdf::build(document));
        Redactor::Report report;
        const PdfEngine::EditResult result = engine.applyRedactions(id, {}, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(report.images, 1);

        QPDF qpdf;
        const QByteArray bytes = engine.bytes(id);
        QpdfTools::openPdf(qpdf, bytes, {});
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        QCOMPARE(pages.size(), std::size_t(2));
        const auto pictures = [](QPDFPageObjectHelper page) {
            std::map<std::string, QPDFObjectHandle> found;
            for (auto& [name, object] : page.getImages()) {
                found.emplace(name, object);
            }
            return found;
        };
        const auto marked = pictures(pages.at(0));
        const auto other = pictures(pages.at(1));
        QCOMPARE(marked.size(), std::size_t(1));
        QCOMPARE(other.size(), std::size_t(1));
        QVERIFY(other.count("/Im1") == 1);
        const auto decoded = [](QPDFObjectHandle picture) {
            const std::shared_ptr<Buffer> data = picture.getStreamData(qpdf_dl_generalized);
            return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
        };
        const QPDFObjectHandle original = other.at("/Im1");
        QCOMPARE(decoded(original), samples);
        const QPDFObjectHandle copy = marked.begin()->second;
        QVERIFY(copy.getObjGen() != original.getObjGen());
        const QByteArray paintedSamples = decoded(copy);
        QCOMPARE(paintedSamples.size(), samples.size());
        QVERIFY2(!paintedSamples.contains('\xC8'), paintedSamples.toHex().constData());
    }
};

QUORVALE_TEST(RedactionMarkPlacesTest)
#include "RedactionMarkPlacesTest.moc"
