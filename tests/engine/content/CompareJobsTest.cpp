/*
 * Runs whole comparisons through the engine: generated PDFs are opened, compared by id, and the
 * report that comes back is read like any other open document. Page 0 of a report is the summary
 * and page n shows pair n - 1, the old page on the left half and the new one on the right. A
 * failed comparison gives id 0; a successful one adds an open document that the caller closes. The
 * tests also check what feeds a report, the page profiles and pictures, and the placements that
 * map each source page onto its half.
 */
#include "TestEngine.h"
#include "ShownText.h"
#include "TestRegistry.h"

#include "QpdfProgram.h"
#include "TestPdf.h"
#include "content/Compare.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

// The box of the first character of the page's text that is code.
QRectF jobsBoxOf(const PageTextPtr& text, QChar code)
{
    // Codes and boxes run in parallel, so an index into one serves for the other. A null text or a
    // missing character gives -1 and so a null box, which callers must rule out before comparing.
    const qsizetype at = text ? text->codes.indexOf(code.unicode()) : -1;
    return at < 0 ? QRectF() : text->boxes.at(at);
}

bool jobsNear(const QRectF& a, const QRectF& b, double tolerance)
{
    return qAbs(a.left() - b.left()) < tolerance && qAbs(a.top() - b.top()) < tolerance &&
           qAbs(a.right() - b.right()) < tolerance && qAbs(a.bottom() - b.bottom()) < tolerance;
}

// The content is raw PDF drawing operators, whose y runs up from the bottom of the page, unlike
// the boxes the engine reports.
TestPdf::Page jobsPage(QSizeF size, const QStringList& lines, const QByteArray& content = {})
{
    TestPdf::Page page;
    page.size = size;
    page.lines = lines;
    page.content = content;
    return page;
}

} // namespace

// One engine and one directory serve all the tests, and documents left open by one test are still
// there in the next. Tests therefore compare the number of open documents with a count taken
// beforehand and not with a fixed number.
class CompareJobsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory so that it is destroyed first, while the files its documents
    // were opened from still exist.
    TestEngine m_engine;

    int open(const QList<TestPdf::Page>& pages) { return m_engine.openFixture(m_dir, TestPdf::build(pages)); }
    // The file name the document was opened from.
    QString fileName(int docId)
    {
        return QFileInfo(m_engine.onRecord<QString>(docId, [](OpenDocument& doc) { return doc.path; })).fileName();
    }

private slots:
    void profilesHoldWordsSizesAndPictures_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("words only") << 0 << false << QSizeF(612, 792) << QSize(0, 0);
        // At 50 dpi a point is 50/72 of a pixel: 612 x 50 / 72 = 425 and 792 x 50 / 72 = 550.
        QTest::newRow("with a picture at 50 dpi") << 0 << true << QSizeF(612, 792) << QSize(425, 550);
        // Page size and picture both swap their sides, so a profile describes the page as it is
        // seen and not as it is stored.
        QTest::newRow("a turned page as displayed") << 90 << true << QSizeF(792, 612) << QSize(550, 425);
    }
    void profilesHoldWordsSizesAndPictures()
    {
        QFETCH(int, rotate);
        QFETCH(bool, pictures);
        QFETCH(QSizeF, size);
        QFETCH(QSize, pixels);
        // The two spaces before "again" must not make an empty word, and the comma stays part of
        // "Hello,". The second page, opened below, has no text at all.
        TestPdf::Page page = jobsPage({612, 792}, {"Hello, world  again"}, "0 0 0 rg 300 300 50 50 re f\n");
        page.rotate = rotate;
        const int id = open({page, jobsPage({612, 792}, {})});
        const auto profiles = m_engine.onEngine<QList<Compare::PageProfile>>([this, id, pictures] {
            return QList<Compare::PageProfile>{m_engine.pageProfile(id, 0, pictures), m_engine.pageProfile(id, 1, pictures)};
        });
        QCOMPARE(profiles.size(), 2);
        QStringList words;
        for (const Compare::Word& word : profiles.at(0).words) {
            words.append(word.text);
            QVERIFY(!word.rect.isEmpty());
        }
        QCOMPARE(words, (QStringList{"Hello,", "world", "again"}));
        QVERIFY(profiles.at(1).words.isEmpty());
        QCOMPARE(profiles.at(0).size, size);
        // Profiles keep only thumbnails: the pictures are made pair by pair.
        QVERIFY(profiles.at(0).picture.isNull() && profiles.at(1).picture.isNull());
        QCOMPARE(profiles.at(1).thumbnail.isNull(), !pictures);
        if (pictures) {
            // The thumbnail is square whatever the page's shape, so the thumbnails of two pages of
            // different sizes can be compared directly.
            QCOMPARE(profiles.at(1).thumbnail.size(), QSize(32, 32));
            const QImage picture = m_engine.onEngine<QImage>([this, id] { return m_engine.comparisonPicture(id, 0); });
            QCOMPARE(picture.size(), pixels);
            QCOMPARE(picture.format(), QImage::Format_RGB32);
            // The corner has nothing drawn on it, so it must be paper white and not the black or
            // garbage of an unfilled image.
            QCOMPARE(picture.pixel(0, 0), qRgb(255, 255, 255));
        }
        // The document has two pages; an index past the end gives a null picture.
        QVERIFY(m_engine.onEngine<QImage>([this, id] { return m_engine.comparisonPicture(id, 7); }).isNull());
    }

    void aDocumentComparedWithItselfHasNoChanges()
    {
        const int id = open({jobsPage({612, 792}, {"one"}), jobsPage({612, 792}, {"two"}),
                             jobsPage({612, 792}, {"three"})});
        const int before = m_engine.openDocumentCount();
        Compare::Result result;
        QList<CompareJobs::Placement> placements;
        QString error;
        const int report = m_engine.compareDocuments(id, id, true, &result, &placements, &error);
        // The report has an id of its own, and the compared document stays open under its old one.
        QVERIFY(report > id);
        QVERIFY(error.isEmpty());
        QCOMPARE(m_engine.openDocumentCount(), before + 1);
        QCOMPARE(result.pages.size(), 3);
        QVERIFY(result.changes.isEmpty());
        QCOMPARE(placements.size(), 3);
        const DocInfo info = m_engine.info(report);
        QCOMPARE(info.docId, report);
        // Three pairs and the summary make 4 pages. The summary has the size of the others: two
        // Letter pages side by side, 2 x 612 = 1224 wide.
        QCOMPARE(info.pageSizes, QList<QSizeF>(4, QSizeF(1224, 792)));
        const QString summary = shownText(m_engine.pageText(report, 0));
        const QString name = fileName(id);
        // An empty name would make the search below say nothing about whether the file is named.
        QVERIFY(!name.isEmpty());
        QVERIFY2(summary.contains(QStringLiteral("Old document: %1 (3 pages)").arg(name)), qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("No differences were found.")));
        // Page 2 of the report holds the second pair, so its word is found once on each half.
        QVERIFY(shownText(m_engine.pageText(report, 2)).count(QStringLiteral("two")) == 2);
        m_engine.close(report);
    }

    // The report of two long documents costs about what reading their
    // pages does: their pages are put in pairs in one go, not moved into
    // place one at a time (each move an edit of the report's page tree).
    void theReportOfLongDocumentsCostsWhatReadingThemDoes()
    {
        const int pages = 4000;
        const int oldId = m_engine.openFixture(m_dir, TestPdf::pages(pages));
        const int newId = m_engine.openFixture(m_dir, TestPdf::pages(pages));
        QVERIFY(oldId != 0 && newId != 0);
        QElapsedTimer clock;
        // Atomic, so the progress callback may set it from another thread. The -1 stays if the
        // last step of reading is never reported, which is checked below.
        std::atomic<qint64> readMs{-1};
        JobWatch watch;
        watch.progress = [&clock, &readMs](int done, int total) {
            // The moment all pages are read splits the time in two: what comes before is reading,
            // what is left until the call returns is making the report.
            if (done == total) {
                readMs = clock.elapsed();
            }
        };
        clock.start();
        Compare::Result result;
        const int report = m_engine.compareDocuments(oldId, newId, false, &result, nullptr, nullptr, watch);
        const qint64 reportMs = clock.elapsed() - readMs.load();
        QVERIFY(report != 0);
        // 4000 pairs and the summary: 4001 pages.
        QCOMPARE(m_engine.info(report).pageSizes.size(), pages + 1);
        QVERIFY(readMs.load() >= 0);
        // The limit is measured on the same machine in the same run, so a slow computer doesn't
        // fail it: if reading took 1500 ms, the report may take just under 3000.
        QVERIFY2(reportMs < 2 * readMs.load(),
                 qPrintable(QStringLiteral("report %1 ms, reading %2 ms").arg(reportMs).arg(readMs.load())));
        // The last pair shows the last page of each side.
        QCOMPARE(shownText(m_engine.pageText(report, pages)).count(QStringLiteral("Page %1").arg(pages)), 2);
        m_engine.close(report);
        m_engine.close(oldId);
        m_engine.close(newId);
    }

    // Each side lands where its placement says: the first letter of each
    // page's text, mapped by the placement, is where the report shows it.
    void pagesLandWhereTheirPlacementsSay_data()
    {
        QTest::addColumn<QSizeF>("oldSize");
        QTest::addColumn<QSizeF>("newSize");
        QTest::addColumn<QSizeF>("reportSize");
        // A half is as wide as the wider page and as high as the higher one. Here that is 2 x 612
        // = 1224 by 841.89, the width from Letter and the height from A4.
        QTest::newRow("Letter against A4") << QSizeF(612, 792) << QSizeF(595.28, 841.89) << QSizeF(1224, 841.89);
        // The larger page sets the size, and the small one is enlarged towards it, so its
        // placement holds a scale as well as a shift.
        QTest::newRow("a small page scaled up") << QSizeF(300, 400) << QSizeF(612, 792) << QSizeF(1224, 792);
    }
    void pagesLandWhereTheirPlacementsSay()
    {
        QFETCH(QSizeF, oldSize);
        QFETCH(QSizeF, newSize);
        QFETCH(QSizeF, reportSize);
        // The capitals O and N each occur in one text only, so on the shared report page each
        // letter can belong to just one side.
        const int oldId = open({jobsPage(oldSize, {"Old side"})});
        const int newId = open({jobsPage(newSize, {"New side"})});
        Compare::Result result;
        QList<CompareJobs::Placement> placements;
        const int report = m_engine.compareDocuments(oldId, newId, false, &result, &placements, nullptr);
        QVERIFY(report != 0);
        const QList<QSizeF> sizes = m_engine.info(report).pageSizes;
        QCOMPARE(sizes.size(), 2);
        // The summary page is included: it must have the same size as the pair.
        for (const QSizeF& size : sizes) {
            QVERIFY(qAbs(size.width() - reportSize.width()) < 0.01);
            QVERIFY(qAbs(size.height() - reportSize.height()) < 0.01);
        }
        QCOMPARE(placements.size(), 1);
        const PageTextPtr shown = m_engine.pageText(report, 1);
        // A placement maps a box in the source page's view to the report page's view, the first
        // transform for the old side and the second for the new.
        const QRectF oldBox = placements.at(0).first.mapRect(jobsBoxOf(m_engine.pageText(oldId, 0), 'O'));
        const QRectF newBox = placements.at(0).second.mapRect(jobsBoxOf(m_engine.pageText(newId, 0), 'N'));
        // If a letter were missing on both pages, two empty boxes could agree with each other, so
        // that is ruled out first.
        QVERIFY(!oldBox.isEmpty() && !newBox.isEmpty());
        QVERIFY2(jobsNear(jobsBoxOf(shown, 'O'), oldBox, 0.5), qPrintable(QStringLiteral("old side")));
        QVERIFY2(jobsNear(jobsBoxOf(shown, 'N'), newBox, 0.5), qPrintable(QStringLiteral("new side")));
        m_engine.close(report);
    }

    void aMissingPageIsABlankOfTheOtherSidesSize()
    {
        // The pairs should be first with first, nothing with the inserted page, and last with
        // last, which makes 4 report pages with the summary.
        const int oldId = open({jobsPage({612, 792}, {"First page"}), jobsPage({612, 792}, {"Last page"})});
        const int newId = open({jobsPage({612, 792}, {"First page"}), jobsPage({400, 500}, {"Inserted here"}),
                                jobsPage({612, 792}, {"Last page"})});
        Compare::Result result;
        QList<CompareJobs::Placement> placements;
        const int report = m_engine.compareDocuments(oldId, newId, false, &result, &placements, nullptr);
        QVERIFY(report != 0);
        QCOMPARE(m_engine.info(report).pageSizes.size(), 4);
        // -1 stands for no page on that side.
        QCOMPARE(result.pages.at(1).oldPage, -1);
        QCOMPARE(result.pagesInserted, 1);
        const QTransform& blank = placements.at(1).first;
        const QTransform& inserted = placements.at(1).second;
        QCOMPARE(blank.m11(), inserted.m11());
        // The halves are 612 wide because of the larger pages, so the two sides lie 612 apart even
        // though this page is only 400 wide. Scale and height are the same, which puts the blank
        // exactly beside the page.
        QCOMPARE(blank.dx(), inserted.dx() - 612);
        QCOMPARE(blank.dy(), inserted.dy());
        // The report page of the inserted page shows text on its right half only.
        const PageTextPtr shown = m_engine.pageText(report, 2);
        QVERIFY(shownText(shown).contains(QStringLiteral("Inserted here")));
        // Characters without a box of their own are passed over; the rest must lie to the right of
        // the middle at 612.
        for (const QRectF& box : shown->boxes) {
            QVERIFY(box.isNull() || box.left() >= 612);
        }
        // The pages around it are paired on their report pages.
        QCOMPARE(shownText(m_engine.pageText(report, 3)).count(QStringLiteral("Last page")), 2);
        m_engine.close(report);
    }

    void aPictureChangeIsFoundOnlyWhenAskedFor()
    {
        const int oldId = open({jobsPage({612, 792}, {"Same words"})});
        const int newId = open({jobsPage({612, 792}, {"Same words"}, "0.2 0.4 0.8 rg 300 300 80 60 re f\n")});
        // The same two documents both times, so the flag alone decides whether the rectangle
        // counts as a change.
        for (bool graphics : {true, false}) {
            Compare::Result result;
            const int report = m_engine.compareDocuments(oldId, newId, graphics, &result, nullptr, nullptr);
            QVERIFY(report != 0);
            // The result doesn't depend on the report, so the report can be closed before the
            // checks, any of which may end the test early.
            m_engine.close(report);
            QCOMPARE(result.imageChanges, graphics ? 1 : 0);
            QCOMPARE(result.changes.size(), graphics ? 1 : 0);
            if (graphics) {
                // The box is 300, 432, 80 x 60 in view points; the region
                // holds it, give or take a cell.
                const QRectF region = result.changes.first().newRects.first();
                // The rectangle is drawn from y 300 to 360 measured from the bottom, so its top
                // edge in the view is 792 - 360 = 432.
                const QRectF box(300, 432, 80, 60);
                // Checked from both sides: the region must cover the box less 1.5 points at each
                // edge, and below, it may not reach more than 6 points beyond it. The 0.01 absorbs
                // rounding.
                QVERIFY(region.adjusted(-0.01, -0.01, 0.01, 0.01).contains(box.adjusted(1.5, 1.5, -1.5, -1.5)));
                QVERIFY(box.adjusted(-6, -6, 6, 6).contains(region));
            }
        }
    }

    void anUnsavedDocumentIsNamedSoInTheSummary()
    {
        // A document made in the engine has no path, so the summary has no file name to show for
        // it.
        const int unsaved = m_engine.createDocument();
        QVERIFY(m_engine.insertTextPage(unsaved, 0, QStringLiteral("Hello there"), {612, 792}).ok);
        const int saved = open({jobsPage({612, 792}, {"Hello there"})});
        // Result, placements and error are all optional; the report is made without them.
        const int report = m_engine.compareDocuments(unsaved, saved, false, nullptr, nullptr, nullptr);
        QVERIFY(report != 0);
        const QString summary = shownText(m_engine.pageText(report, 0));
        // A single page is written "1 page", in the singular.
        QVERIFY2(summary.contains(QStringLiteral("Old document: (not saved) (1 page)")), qPrintable(summary));
        QVERIFY(summary.contains(
            QStringLiteral("New document: %1 (1 page)").arg(fileName(saved))));
        m_engine.close(report);
        m_engine.close(unsaved);
    }

    void theSavedReportPassesQpdfsCheck()
    {
        const int oldId = open({jobsPage({612, 792}, {"alpha beta gamma"}), jobsPage({612, 792}, {"delta"})});
        const int newId = open({jobsPage({595.28, 841.89}, {"alpha BETA gamma"})});
        Compare::Result result;
        const int report = m_engine.compareDocuments(oldId, newId, true, &result, nullptr, nullptr);
        QVERIFY(report != 0);
        // One change is "beta" against "BETA", as letter case counts; the other is the second
        // page, which the new document lacks.
        QCOMPARE(result.changes.size(), 2);
        const QString path = m_dir.filePath(QStringLiteral("report.pdf"));
        const PdfEngine::EditResult written = m_engine.save(report, path, false);
        QVERIFY2(written.ok, qPrintable(written.message));
        QCOMPARE(QpdfProgram::check(path), QString());
        // Saving leaves the report open with its summary and two pairs, so it can still be read
        // and must still be closed.
        QCOMPARE(m_engine.info(report).pageSizes.size(), 3);
        m_engine.close(report);
    }

    void documentsThatAreNotOpenMakeNoReport()
    {
        const int id = open({jobsPage({612, 792}, {"text"})});
        const int before = m_engine.openDocumentCount();
        Compare::Result result;
        // A value no comparison has set, so that the check below shows the failed call left the
        // caller's result untouched.
        result.replaced = 7;
        QString error;
        QCOMPARE(m_engine.compareDocuments(id, 9999, true, &result, nullptr, &error), 0);
        QCOMPARE(error, QStringLiteral("Both documents must be open."));
        QCOMPARE(result.replaced, 7);
        // The other side is tried too, with id 0, and with no place to put an error.
        QCOMPARE(m_engine.compareDocuments(0, id, true, nullptr, nullptr, nullptr), 0);
        // Neither failure may leave a half-made report open.
        QCOMPARE(m_engine.openDocumentCount(), before);
    }
};

QUORVALE_TEST(CompareJobsTest)
#include "CompareJobsTest.moc"
