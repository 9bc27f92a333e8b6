/*
 * Runs OcrJob over small documents made in memory and checks its summary, its progress reports and
 * the text layer it leaves in the engine. makeJob ties a new job to the shared engine and an
 * opened document; a test then sets its options, and runJob runs it on its own thread, waits for
 * it and hands back the summary. The options must be set before that, since runJob starts the
 * thread. Two tests also connect handlers of their own to set the stop flag or to count signals,
 * and the last test calls layoutLines directly, with no job, document or recognition.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "OcrFixtures.h"
#include "OcrJob.h"
#include "OfficePackageReader.h"
#include "TestPdf.h"
#include "WinOcr.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Lines = QList<QList<OcrWordBox>>;

// One pageDone report. The defaulted comparison lets QCOMPARE check a whole run's reports, their
// order included, as one list.
struct OcrProgress
{
    // Counts from 1 while page counts from 0, so the first report of a two-page run is {1, 2, 0}.
    int done;
    int total;
    int page;
    bool operator==(const OcrProgress&) const = default;
};

// A scan of a small page (3 x 2 inches) at dpi: printed words, 8-bit grey or
// (mono) 1-bit.
QImage ocrTestScan(double dpi, bool mono = false)
{
    // 900 x 600 pixels at 300 dpi and 300 x 200 at 100 dpi, so the picture fills a page of 216 x
    // 144 points at exactly the asked resolution.
    const QSize pixels(int(3 * dpi), int(2 * dpi));
    // The point size shrinks as dpi grows: 4 points at 300 dpi, 12 at 100 dpi. Both come to about
    // 16.7 pixels, so the letters are equally tall in pixels at any dpi and a test changes only
    // the resolution the page reports. Of the two sample lines, mid(1) keeps the second.
    const QImage print =
        OcrFixtures::printed(pixels, dpi, OcrFixtures::sampleLines(2).mid(1), 12 * 100 / dpi);
    // Threshold dithering turns each grey into plain black or white, without a dot pattern around
    // the letters.
    return mono ? print.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither) : print;
}

// One line of the layout tests: one word per piece, with the piece's box.
QList<OcrWordBox> ocrTestLine(const QString& words, QRectF box)
{
    QList<OcrWordBox> line;
    const QStringList parts = words.split(QLatin1Char(' '));
    // The box is cut into equal parts whatever the words' lengths: "Amount due" in a box 100 wide
    // gives two boxes of 50. The parts touch, so together they span exactly the box given.
    const double width = box.width() / parts.size();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        line.append({parts.at(i), QRectF(box.x() + i * width, box.y(), width, box.height())});
    }
    return line;
}

// Each line's words joined by one space, in stored order, so that a comparison catches wrong order
// within a line as well as among lines.
QStringList ocrTestTexts(const Lines& lines)
{
    QStringList texts;
    for (const QList<OcrWordBox>& line : lines) {
        QStringList words;
        for (const OcrWordBox& word : line) {
            words.append(word.text);
        }
        texts.append(words.join(QLatin1Char(' ')));
    }
    return texts;
}

// The page's text as the engine holds it, empty when the engine returns none. Invisible text
// counts too, which is how the tests see the recognised layer.
QString ocrTestPageText(TestEngine& engine, int docId, int page)
{
    const PageTextPtr text = engine.pageText(docId, page);
    QString out;
    // Each code is a whole Unicode code point, so fromUcs4 converts them one by one and makes a
    // surrogate pair where one is needed. A null text gives an empty list and the loop doesn't
    // run.
    for (const uint code : text ? text->codes : QList<uint>()) {
        out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    }
    return out;
}

} // namespace

// Makes Lines usable as a test table column. The macro has to stand outside the unnamed namespace,
// and before addColumn and QFETCH use the type.
Q_DECLARE_METATYPE(Lines)

class OcrJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by all tests, which keep apart by the document id each gets from openFixture.
    // Declared after m_dir, so the engine is destroyed before the folder with its files is
    // removed.
    TestEngine m_engine;

    // A job that is ready but not started, with default options. The pages are zero-based and
    // taken unchecked, so a test can ask for one the document doesn't have; the page sizes are
    // those of the whole document.
    std::unique_ptr<OcrJob> makeJob(int docId, const QList<int>& pages)
    {
        auto job = std::make_unique<OcrJob>();
        job->engine = &m_engine;
        job->docId = docId;
        job->pages = pages;
        job->pageSizes = m_engine.info(docId).pageSizes;
        return job;
    }

    // Runs the job on its own thread to the end; its summary, with the
    // progress it reported.
    OcrJob::Summary runJob(OcrJob& job, QList<OcrProgress>* progress = nullptr)
    {
        // The handlers below write these locals on the job's thread; reading them is sound only
        // after the join. The connections stay on the job and refer to this call's locals, so a
        // job goes through runJob once.
        OcrJob::Summary summary;
        int finished = 0;
        // The connection must be direct. The job object belongs to the test thread, so a default
        // connection would queue the call there, and that thread waits in join without running its
        // event loop.
        connect(
            &job, &OcrJob::pageDone, &job,
            [progress](int done, int total, int page) {
                if (progress) {
                    progress->append({done, total, page});
                }
            },
            Qt::DirectConnection);
        connect(
            &job, &OcrJob::finished, &job,
            [&](const OcrJob::Summary& s) {
                summary = s;
                ++finished;
            },
            Qt::DirectConnection);
        job.thread = std::thread([&job] { job.run(); });
        job.thread.join();
        // Only warns: the test goes on with the last summary received, or a default one when
        // finished never came.
        if (finished != 1) {
            qWarning("finished was emitted %d times", finished);
        }
        return summary;
    }

private slots:
    // Follows one document through the whole cycle: recognise, compare the look, find the words in
    // place and in a saved file, run again without effect, then redo one page.
    void makesScannedPagesSearchableWhileTheyLookTheSame()
    {
        // 1650 x 1275 pixels at 300 dpi make a page of 396 x 306 points. The second page prints
        // sample lines five to eight, so the pages differ.
        const QList<QImage> scans{
            OcrFixtures::printed(QSize(1650, 1275), 300, OcrFixtures::sampleLines(4)),
            OcrFixtures::printed(QSize(1650, 1275), 300, OcrFixtures::sampleLines(8).mid(4)),
        };
        const int id = m_engine.openFixture(m_dir, OcrFixtures::scanDocument(scans, 300));
        QVERIFY(id);
        // Rendered before the job so that the same call afterwards must give an identical picture,
        // which fails if any of the added text is visible.
        const QImage before = m_engine.renderForPrint(id, 0, 0.5, false, false, false, false);

        QList<OcrProgress> progress;
        auto job = makeJob(id, {0, 1});
        const OcrJob::Summary summary = runJob(*job, &progress);
        QCOMPARE(summary.pages, 2);
        QVERIFY2(summary.words >= 20, qPrintable(QString::number(summary.words)));
        QCOMPARE(summary.language, QStringLiteral("en"));
        QCOMPARE(summary.font, QStringLiteral("Liberation Sans"));
        QCOMPARE(summary.skipped + summary.empty + summary.failed + summary.bw + summary.deskewed, 0);
        QVERIFY(!summary.cancelled);
        QVERIFY(summary.firstError.isEmpty());
        QCOMPARE(progress, QList<OcrProgress>({{1, 2, 0}, {2, 2, 1}}));
        QCOMPARE(m_engine.renderForPrint(id, 0, 0.5, false, false, false, false), before);

        // The words lie over their pictures: the first one where it was
        // printed, one inch from the top left.
        const PageTextPtr text = m_engine.pageText(id, 0);
        QVERIFY(text && !text->boxes.isEmpty());
        const QRectF first = text->boxes.first();
        // From pixels to points by 72 / 300: the one inch margin is 300 pixels, thus 72 points.
        // The checks allow a few points, since the recognised box follows the letters and not the
        // exact print origin.
        const QPointF baseline = OcrFixtures::firstBaseline(300) * 72.0 / 300.0;
        QVERIFY2(std::abs(first.left() - baseline.x()) < 3, qPrintable(QString::number(first.left())));
        QVERIFY2(std::abs(first.bottom() - baseline.y()) < 4, qPrintable(QString::number(first.bottom())));

        // Reads the words back from the saved file as well, because the engine's own text doesn't
        // show that the layer was written out.
        const QString path = m_dir.filePath(QStringLiteral("searchable.pdf"));
        QVERIFY(m_engine.save(id, path, false).ok);
        const QString found = OfficePackageReader::pdfText(path);
        QVERIFY2(found.contains(QStringLiteral("searchable")) && found.contains(QStringLiteral("clerks")),
                 qPrintable(found));

        // A second run leaves pages with a text layer alone.
        const QByteArray recognised = m_engine.content(id);
        auto again = makeJob(id, {0, 1});
        const OcrJob::Summary second = runJob(*again);
        QCOMPARE(second.skipped, 2);
        QCOMPARE(second.pages, 0);
        QCOMPARE(m_engine.content(id), recognised);

        // Recognising again replaces the layer instead of adding a second one.
        const int invisible = m_engine.pageTextInfo(id, 0).invisibleChars;
        auto redo = makeJob(id, {0});
        redo->options.redo = true;
        QCOMPARE(runJob(*redo).pages, 1);
        QCOMPARE(m_engine.pageTextInfo(id, 0).invisibleChars, invisible);
    }

    // The rows stand on both sides of the limit: 21 visible characters make a page count as text,
    // even with redo, while 20 don't. An invisible layer also causes a skip, but redo lifts that
    // one.
    void pagesWithTextAreSkipped_data()
    {
        QTest::addColumn<QString>("visible");
        QTest::addColumn<bool>("oldLayer");
        QTest::addColumn<bool>("redo");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("21 visible characters, even with redo") << QString(21, 'x') << false << true << true;
        QTest::newRow("20 visible characters") << QString(20, 'x') << false << false << false;
        QTest::newRow("an earlier text layer") << QString() << true << false << true;
        QTest::newRow("an earlier text layer, with redo") << QString() << true << true << false;
    }

    void pagesWithTextAreSkipped()
    {
        QFETCH(QString, visible);
        QFETCH(bool, oldLayer);
        QFETCH(bool, redo);
        QFETCH(bool, skipped);
        TestPdf::Page page{QSizeF(216, 144)};
        if (!visible.isEmpty()) {
            page.content = "BT /F1 10 Tf 20 20 Td (" + visible.toLatin1() + ") Tj ET\n";
        }
        if (oldLayer) {
            // Text mode 3 draws nothing, so this imitates the layer of an earlier recognition.
            page.content += "BT 3 Tr /F1 10 Tf 20 60 Td (Stale layer) Tj ET\n";
        }
        const QByteArray pdf =
            ContentFixtures::withImage(TestPdf::build({page}), 0, ocrTestScan(300), QRectF(0, 0, 216, 144));
        const int id = m_engine.openFixture(m_dir, pdf);
        auto job = makeJob(id, {0});
        job->options.redo = redo;
        const OcrJob::Summary summary = runJob(*job);
        QCOMPARE(summary.skipped, skipped ? 1 : 0);
        QCOMPARE(summary.pages, skipped ? 0 : 1);
        const QString text = ocrTestPageText(m_engine, id, 0);
        // The old words survive only on a skipped page, as redo must remove them. "brown" comes
        // from the printed picture and can only be in the text when the page was really
        // recognised.
        QCOMPARE(text.contains(QStringLiteral("Stale")), oldLayer && skipped);
        QCOMPARE(text.contains(QStringLiteral("brown")), !skipped);
    }

    // bw counts the pages the job chose to read at a higher resolution than asked. The 1-bit scan
    // counts at 300 dpi but not when 400 is chosen already, and a 100 dpi grey scan counts where a
    // 300 dpi one doesn't. A scanDpi of 0 stands for a page without a picture.
    void coarseAndOneBitScansAreReadAt400Dpi_data()
    {
        QTest::addColumn<double>("scanDpi");
        QTest::addColumn<bool>("mono");
        QTest::addColumn<double>("chosenDpi");
        QTest::addColumn<int>("bw");
        QTest::newRow("1-bit scan chosen at 300 dpi") << 300.0 << true << 300.0 << 1;
        QTest::newRow("1-bit scan chosen at 400 dpi") << 300.0 << true << 400.0 << 0;
        QTest::newRow("100 dpi scan chosen at 300 dpi") << 100.0 << false << 300.0 << 1;
        QTest::newRow("300 dpi grey scan") << 300.0 << false << 300.0 << 0;
        QTest::newRow("no scan") << 0.0 << false << 200.0 << 0;
    }

    void coarseAndOneBitScansAreReadAt400Dpi()
    {
        QFETCH(double, scanDpi);
        QFETCH(bool, mono);
        QFETCH(double, chosenDpi);
        QFETCH(int, bw);
        const QByteArray blank = TestPdf::build({TestPdf::Page{QSizeF(216, 144)}});
        const QByteArray pdf = scanDpi > 0 ? ContentFixtures::withImage(blank, 0, ocrTestScan(scanDpi, mono),
                                                                        QRectF(0, 0, 216, 144))
                                           : blank;
        const int id = m_engine.openFixture(m_dir, pdf);
        auto job = makeJob(id, {0});
        job->options.dpi = chosenDpi;
        const OcrJob::Summary summary = runJob(*job);
        QCOMPARE(summary.bw, bw);
        QCOMPARE(summary.failed, 0);
        // A page with no words to read is counted as empty, neither as done nor as failed.
        QCOMPARE(summary.pages, scanDpi > 0 ? 1 : 0);
        QCOMPARE(summary.empty, scanDpi > 0 ? 0 : 1);
    }

    // With a limit of 2 on five pages, the reports still give 5 as the total, and the run counts
    // as cancelled because pages were left over. The blank pages handled show up as empty.
    void maxPagesEndsTheRunAsCancelled()
    {
        const int id = m_engine.openFixture(
            m_dir, TestPdf::build(QList<TestPdf::Page>(5, TestPdf::Page{QSizeF(144, 144)})));
        QList<OcrProgress> progress;
        auto job = makeJob(id, {0, 1, 2, 3, 4});
        job->maxPages = 2;
        const OcrJob::Summary summary = runJob(*job, &progress);
        QCOMPARE(progress, QList<OcrProgress>({{1, 5, 0}, {2, 5, 1}}));
        QVERIFY(summary.cancelled);
        QCOMPARE(summary.empty, 2);
    }

    // The flag is set while a page is being reported and read before the next one starts. Set
    // after page 1 of 3, it cancels the run; set after page 3, no page is left to give up, so the
    // run counts as complete.
    void stopIsReadBeforeEachPage_data()
    {
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<int>("handled");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("during the first page") << 1 << 1 << true;
        QTest::newRow("during the last page") << 3 << 3 << false;
    }

    void stopIsReadBeforeEachPage()
    {
        QFETCH(int, stopAfter);
        QFETCH(int, handled);
        QFETCH(bool, cancelled);
        const int id = m_engine.openFixture(
            m_dir, TestPdf::build(QList<TestPdf::Page>(3, TestPdf::Page{QSizeF(144, 144)})));
        auto job = makeJob(id, {0, 1, 2});
        OcrJob* raw = job.get();
        // Direct again, so the flag is set before the job moves on to its next page. The page that
        // sets it is still counted in progress.
        connect(
            raw, &OcrJob::pageDone, raw,
            [raw, stopAfter](int done, int, int) {
                if (done == stopAfter) {
                    raw->stop.store(true);
                }
            },
            Qt::DirectConnection);
        QList<OcrProgress> progress;
        const OcrJob::Summary summary = runJob(*job, &progress);
        QCOMPARE(progress.size(), handled);
        QCOMPARE(summary.cancelled, cancelled);
    }

    void destroyingTheJobStopsAndJoinsIt()
    {
        const int id = m_engine.openFixture(
            m_dir, TestPdf::build(QList<TestPdf::Page>(4, TestPdf::Page{QSizeF(144, 144)})));
        auto job = makeJob(id, {0, 1, 2, 3});
        // Atomic because the handlers raise them on the job's thread while the test thread goes
        // on.
        std::atomic<int> finished{0};
        std::atomic<int> handled{0};
        connect(
            job.get(), &OcrJob::pageDone, job.get(), [&](int, int, int) { ++handled; }, Qt::DirectConnection);
        connect(
            job.get(), &OcrJob::finished, job.get(), [&](const OcrJob::Summary&) { ++finished; },
            Qt::DirectConnection);
        OcrJob* raw = job.get();
        job->thread = std::thread([raw] { raw->run(); });
        // Destroying the job must wait until run has emitted finished, or the count read next
        // could still be 0. The explicit reset also ends the thread while both counters exist;
        // they are declared after job and would otherwise go first. How many pages were handled by
        // then depends on timing, hence only an upper bound.
        job.reset();
        QCOMPARE(finished.load(), 1);
        QVERIFY(handled.load() <= 4);
    }

    // Page index 7 doesn't exist in the one-page document, and the message names it as page 8,
    // counted from 1. The blank page after it is still handled, so one failure doesn't end the
    // run.
    void failedPagesKeepTheFirstSentence_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<bool>("languages");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a page that cannot be rendered")
            << QList<int>{7, 0} << true << QStringLiteral("Page 8 couldn't be read.");
        QTest::newRow("no recognition language")
            << QList<int>{0} << false
            << QStringLiteral(
                   "Tesseract has no OCR language installed (install a tesseract-ocr language package).");
    }

    void failedPagesKeepTheFirstSentence()
    {
        QFETCH(QList<int>, pages);
        QFETCH(bool, languages);
        QFETCH(QString, expected);
        QTemporaryDir empty;
        // An empty folder takes the languages away; otherwise the current setting is set again
        // unchanged. The object restores the variable on every way out of the test, including a
        // failed check, and is destroyed before the temporary folder it may point to.
        const OcrFixtures::DataFolder folder(languages ? qEnvironmentVariable("TESSDATA_PREFIX")
                                                       : empty.path());
        const int id = m_engine.openFixture(m_dir, TestPdf::build({TestPdf::Page{QSizeF(144, 144)}}));
        auto job = makeJob(id, pages);
        const OcrJob::Summary summary = runJob(*job);
        QCOMPARE(summary.failed, 1);
        QCOMPARE(summary.firstError, expected);
        QCOMPARE(summary.empty, int(pages.size()) - 1);
    }

    // A print turned by 3 degrees must be counted as straightened, and the page must then look
    // straight too. So the page is rendered at the scan's 150 dpi and recognised afresh, and the
    // angle left must be below 0.25 degrees, if one is reported at all.
    void tiltedScansAreStraightenedFirst()
    {
        const QImage tilted =
            OcrFixtures::printed(QSize(1275, 1650), 150, OcrFixtures::sampleLines(12), 12, 3.0);
        const int id = m_engine.openFixture(m_dir, OcrFixtures::scanDocument({tilted}, 150));
        auto job = makeJob(id, {0});
        const OcrJob::Summary summary = runJob(*job);
        QCOMPARE(summary.deskewed, 1);
        QCOMPARE(summary.pages, 1);
        WinOcr::Result again;
        QVERIFY(WinOcr::recognize(m_engine.renderForPrint(id, 0, 150 / 72.0, false, false, false, false), {},
                                  &again, nullptr));
        QVERIFY2(!again.hasAngle || std::abs(again.textAngle) < 0.25,
                 qPrintable(QString::number(again.textAngle)));
    }

    void linesOnOneRowAreJoined_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QStringList>("expected");
        // A wide line below gives the text its extent of 500.
        const QList<OcrWordBox> wide =
            ocrTestLine(QStringLiteral("a wide line below"), QRectF(50, 300, 500, 20));
        QTest::newRow("two narrow pieces, the right one listed first")
            << Lines{ocrTestLine("Total", QRectF(400, 100, 60, 20)),
                     ocrTestLine("Amount due", QRectF(60, 102, 100, 20)), wide}
            << QStringList{"Amount due Total", "a wide line below"};
        // Each piece is 240 wide, nearly half of the extent of 500, so the two are taken for
        // columns even though they share a row. The pieces of the row above are 100 and 60 wide
        // and join.
        QTest::newRow("two wide lines side by side stay two columns")
            << Lines{ocrTestLine("left column", QRectF(50, 100, 240, 20)),
                     ocrTestLine("right column", QRectF(310, 100, 240, 20)), wide}
            << QStringList{"left column", "right column", "a wide line below"};
        QTest::newRow("three pieces join whatever their widths")
            << Lines{ocrTestLine("three", QRectF(400, 100, 150, 20)),
                     ocrTestLine("one", QRectF(50, 100, 160, 20)),
                     ocrTestLine("two", QRectF(220, 100, 170, 20)), wide}
            << QStringList{"one two three", "a wide line below"};
        // The bottoms lie at 120 and 130. The gap of 10 is exactly half the height of 20, which is
        // already too much.
        QTest::newRow("bottoms half a height apart stay apart")
            << Lines{ocrTestLine("upper", QRectF(60, 100, 60, 20)),
                     ocrTestLine("lower", QRectF(400, 110, 60, 20)), wide}
            << QStringList{"upper", "lower", "a wide line below"};
        // The joined row takes the place of B, which is listed first, ahead of the wide line, but
        // its words run from left to right, so A comes before B.
        QTest::newRow("a row stands where its first piece stood")
            << Lines{ocrTestLine("B", QRectF(400, 100, 30, 20)), wide,
                     ocrTestLine("A", QRectF(60, 100, 30, 20))}
            << QStringList{"A B", "a wide line below"};
        // The bottoms are 120, 128 and 126. "near" is 8 from "first", under half of 20, and joins.
        // "far" is only 10 high and 6 away from "first", over half its own height, so it stays
        // apart although it is just 2 from "near".
        QTest::newRow("rows are measured against their first line")
            << Lines{ocrTestLine("first", QRectF(60, 100, 40, 20)),
                     ocrTestLine("near", QRectF(200, 108, 40, 20)),
                     ocrTestLine("far", QRectF(340, 116, 40, 10)), wide}
            << QStringList{"first near", "far", "a wide line below"};
        QTest::newRow("nothing") << Lines{} << QStringList{};
    }

    void linesOnOneRowAreJoined()
    {
        QFETCH(Lines, lines);
        QFETCH(QStringList, expected);
        QCOMPARE(ocrTestTexts(OcrJob::layoutLines(lines)), expected);
    }
};

QUORVALE_TEST(OcrJobTest)
#include "OcrJobTest.moc"
