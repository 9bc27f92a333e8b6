/*
 * Runs OfficeJob on small PDF fixtures opened in a test engine, then unpacks the written Word,
 * Excel or PowerPoint file and checks its parts, the summary and the progress. initTestCase opens
 * the three-page document that makeJob gives to a job unless a test puts in its own; newTarget
 * gives a new file name on each call, in the one folder that the tests share. runHere calls run()
 * on the test's own thread, which makes stops and progress predictable, while two tests start the
 * job's own thread. Stopped and failed runs must leave the target and its neighbours as they were.
 */
#include "TestEngine.h"
#include "TestRegistry.h"
#include "TextChildSettings.h"

#include "OfficeJob.h"
#include "OfficePackageReader.h"
#include "TestFiles.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <numeric>
#include <optional>

namespace {

using Progress = QList<QPair<int, int>>;

// The temporary files of the checked writer left in folder.
QStringList officeJobLeftovers(const QString& folder)
{
    // Names with a leading dot are hidden on Unix, so they would be missing from the list without
    // QDir::Hidden. The folder is shared, so a file left by one test also fails the later ones
    // that look.
    return QDir(folder).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden | QDir::System);
}

void officeJobWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class OfficeJobTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the engine goes before the folder that holds the
    // documents it has opened.
    TestEngine m_engine;
    int m_docId = 0;
    QList<QSizeF> m_sizes;
    int m_targets = 0;

    // The page numbers count from 0, so {2, 0} means the pages that read "Page 3" and "Page 1".
    // The kinds with a writer used here are 0 for Word, 1 for Excel and 2 for PowerPoint. The job
    // gets the engine as a plain pointer, and a test with a document of its own has to replace
    // docId and pageSizes together.
    std::unique_ptr<OfficeJob> makeJob(const QString& target, const QList<int>& pages = {0, 1, 2},
                                       int kind = 0)
    {
        auto job = std::make_unique<OfficeJob>();
        job->engine = &m_engine;
        job->docId = m_docId;
        job->pages = pages;
        job->pageSizes = m_sizes;
        job->options.kind = kind;
        job->path = target;
        job->title = QStringLiteral("Three pages");
        return job;
    }
    // The name ends in .docx for Excel and PowerPoint as well: options.kind picks the writer, not
    // the name. The counter keeps a test from finding the file of an earlier one.
    QString newTarget() { return m_dir.filePath(QStringLiteral("target-%1.docx").arg(++m_targets)); }

    // Runs the job on this thread; its summary, with the progress it reported.
    OfficeJob::Summary runHere(OfficeJob& job, Progress* progress = nullptr)
    {
        OfficeJob::Summary summary;
        int finished = 0;
        // Job and receiver live on the thread that calls run(), so the lambdas are called at once
        // and the summary is filled in before run() returns. Call this once for a job: the
        // connections last as long as it does and write to this call's own variables.
        connect(&job, &OfficeJob::progress, &job, [progress](int done, int total) {
            if (progress) {
                progress->append({done, total});
            }
        });
        connect(&job, &OfficeJob::finished, &job, [&](const OfficeJob::Summary& s) {
            summary = s;
            ++finished;
        });
        job.run();
        // One finished signal is expected for a run, be it complete, stopped or failed. Another
        // count is only logged, and with none the summary stays as it was made.
        if (finished != 1) {
            qWarning("finished was emitted %d times", finished);
        }
        return summary;
    }

    QString documentXml(const QString& docx)
    {
        return QString::fromUtf8(
            OfficePackageReader::part(OfficePackageReader::read(docx), QStringLiteral("word/document.xml")));
    }

private slots:
    // When this fails, QtTest skips the tests, so none of them runs without a document.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_docId = m_engine.openFixture(m_dir, TestPdf::pages(3));
        QVERIFY(m_docId);
        m_sizes = m_engine.info(m_docId).pageSizes;
        QCOMPARE(m_sizes.size(), 3);
    }

    void threePagesOnTheJobsOwnThread()
    {
        const QString target = newTarget();
        std::unique_ptr<OfficeJob> job = makeJob(target);
        Progress progress;
        OfficeJob::Summary summary;
        bool finished = false;
        // The receiver lives on the test's thread, so what the job emits on its own is queued and
        // delivered while the wait below runs the event loop. The variables are therefore touched
        // by one thread only, and the progress steps arrive before finished does.
        connect(job.get(), &OfficeJob::progress, this,
                [&](int done, int total) { progress.append({done, total}); });
        connect(job.get(), &OfficeJob::finished, this, [&](const OfficeJob::Summary& s) {
            summary = s;
            finished = true;
        });
        job->start();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        QCOMPARE(progress, (Progress{{1, 3}, {2, 3}, {3, 3}}));
        QVERIFY2(summary.ok, qPrintable(summary.error));
        QVERIFY(!summary.cancelled);
        QCOMPARE(summary.path, target);
        QCOMPARE(summary.error, QString());
        QCOMPARE(summary.pages, 3);
        QCOMPARE(summary.paragraphs, 3);
        QCOMPARE(summary.exactPages, 0);
        QCOMPARE(officeJobLeftovers(m_dir.path()), QStringList());
        const QString document = documentXml(target);
        QVERIFY(document.indexOf("Page 1") < document.indexOf("Page 2"));
        QVERIFY(document.indexOf("Page 2") < document.indexOf("Page 3"));
        QCOMPARE(document.count("<w:sectPr>"), 3);
    }

    void aPagesPictureReachesTheWordFile()
    {
        // A 40 x 30 grey picture shown 200 x 150 points on the page.
        TestPdf::Document document;
        document.objects = {QStringLiteral("<< /Type /XObject /Subtype /Image /Width 40 /Height 30 "
                                           "/ColorSpace /DeviceGray /BitsPerComponent 8 >>")};
        // One byte for each pixel: 40 * 30 = 1200 at 8 bits of grey. The key 0 and the @0 in the
        // page's resources both mean the first entry of objects.
        document.streamData = {{0, QByteArray(40 * 30, '\x60')}};
        TestPdf::Page page;
        page.lines = {QStringLiteral("Caption")};
        // An image fills the unit square, so the matrix makes it 200 wide and 150 high with its
        // lower left corner at (100, 300).
        page.content = "q 200 0 0 150 100 300 cm /P Do Q\n";
        page.resources = QStringLiteral("<< /XObject << /P @0 >> >>");
        document.pages = {page};
        const int docId = m_engine.openFixture(m_dir, TestPdf::build(document));
        QVERIFY(docId);
        std::unique_ptr<OfficeJob> job = makeJob(newTarget(), {0});
        job->docId = docId;
        job->pageSizes = m_engine.info(docId).pageSizes;
        const OfficeJob::Summary summary = runHere(*job);
        QVERIFY2(summary.ok, qPrintable(summary.error));
        QCOMPARE(summary.pictures, 1);
        const QStringList names = OfficePackageReader::names(OfficePackageReader::read(summary.path));
        QCOMPARE(names.filter(QStringLiteral("word/media/")).size(), 1);
        m_engine.close(docId);
    }

    void pagesGoInTheListsOrder()
    {
        const QString target = newTarget();
        std::unique_ptr<OfficeJob> job = makeJob(target, {2, 0});
        Progress progress;
        const OfficeJob::Summary summary = runHere(*job, &progress);
        QVERIFY(summary.ok);
        // Progress counts places in the list, not page numbers: page 3 is reported as 1 of 2.
        QCOMPARE(progress, (Progress{{1, 2}, {2, 2}}));
        const QString document = documentXml(target);
        QVERIFY(document.contains("Page 3") && document.contains("Page 1") && !document.contains("Page 2"));
        QVERIFY(document.indexOf("Page 3") < document.indexOf("Page 1"));
    }

    void excelAndPowerPointFollowThePageList_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("oneWorksheet");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("paragraphs");
        QTest::addColumn<int>("cells");
        // %1 is the row and %2 the page; arg fills the lowest number first, so cell.arg(3).arg(1)
        // is cell A3 with the text "Page 1".
        const QString cell =
            QStringLiteral("<c r=\"A%1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Page %2</t>");
        QTest::newRow("PowerPoint: a slide per page")
            << 2 << false << QStringList{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}
            << QStringList{"<a:t>Page 3</a:t>", "<a:t>Page 1</a:t>"} << 2 << 0;
        // Sheets are numbered by their place in the list but named after the page: sheet1 is "Page
        // 3".
        QTest::newRow("Excel: a sheet per page")
            << 1 << false
            << QStringList{"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}
            << QStringList{"<sheet name=\"Page 3\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Page 1\"",
                           cell.arg(1).arg(3), cell.arg(1).arg(1)}
            << 0 << 2;
        // On the one sheet, the second page starts in row 3: row 2 stays empty between the pages
        // and isn't written.
        QTest::newRow("Excel: one sheet") << 1 << true << QStringList{"xl/worksheets/sheet1.xml"}
                                          << QStringList{"<row r=\"1\">" + cell.arg(1).arg(3) +
                                                         "</is></c></row><row r=\"3\">" + cell.arg(3).arg(1)}
                                          << 0 << 2;
    }
    void excelAndPowerPointFollowThePageList()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, parts);
        QFETCH(QStringList, texts);
        const QString target = newTarget();
        std::unique_ptr<OfficeJob> job = makeJob(target, {2, 0}, kind);
        QFETCH(bool, oneWorksheet);
        job->options.oneWorksheet = oneWorksheet;
        Progress progress;
        const OfficeJob::Summary summary = runHere(*job, &progress);
        QVERIFY2(summary.ok, qPrintable(summary.error));
        QCOMPARE(progress, (Progress{{1, 2}, {2, 2}}));
        QCOMPARE(summary.pages, 2);
        QTEST(summary.paragraphs, "paragraphs");
        QTEST(summary.cells, "cells");
        QCOMPARE(summary.numbers, 0);
        const QList<OfficePackageReader::Entry> entries = OfficePackageReader::read(target);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString part = QString::fromUtf8(OfficePackageReader::part(entries, parts.at(i)));
            QVERIFY2(part.contains(texts.at(i)), qPrintable(parts.at(i) + ": " + part));
        }
    }

    void anExcelPageWithoutTextStillGetsItsSheet()
    {
        // A page without lines or content, so there is no word to make a cell of. It still counts
        // as a page, and its sheet keeps its place and name.
        const int blank = m_engine.openFixture(m_dir, TestPdf::build({TestPdf::Page{}}));
        QVERIFY(blank);
        const QString target = newTarget();
        std::unique_ptr<OfficeJob> job = makeJob(target, {0}, 1);
        job->docId = blank;
        job->pageSizes = m_engine.info(blank).pageSizes;
        const OfficeJob::Summary summary = runHere(*job);
        QVERIFY2(summary.ok, qPrintable(summary.error));
        QCOMPARE(summary.pages, 1);
        QCOMPARE(summary.cells, 0);
        const QList<OfficePackageReader::Entry> entries = OfficePackageReader::read(target);
        QVERIFY(OfficePackageReader::part(entries, "xl/worksheets/sheet1.xml")
                    .endsWith("<sheetData></sheetData></worksheet>"));
        QVERIFY(OfficePackageReader::part(entries, "xl/workbook.xml").contains("<sheet name=\"Page 1\""));
    }

    void excelSheetsHoldTheListedPagesWords_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<bool>("children");
        QList<int> following(OfficeJob::pagesAhead + 3);
        std::iota(following.begin(), following.end(), 0);
        // The numbers go up to 10, so the document needs at least 11 pages and pagesAhead must not
        // go below 8. The runs are 5 to 7, 2 to 3, 3 again, 0, 9 to 10 and 4.
        const QList<int> broken{5, 6, 7, 2, 3, 3, 0, 9, 10, 4};
        QTest::newRow("following pages past one call") << following << false;
        QTest::newRow("following pages past one call, with a page-text child") << following << true;
        QTest::newRow("runs broken, backwards and repeated") << broken << false;
        QTest::newRow("runs broken, backwards and repeated, with a page-text child") << broken << true;
    }
    void excelSheetsHoldTheListedPagesWords()
    {
        QFETCH(QList<int>, pages);
        QFETCH(bool, children);
        // Lives until the test returns, so with a child the settings span the opening of the
        // document, the run of the job and the reading of the counts.
        std::optional<TextChildSettings> settings;
        if (children) {
            settings.emplace(2, 0);
        }
        // A document of its own: no page text is kept from another row.
        const int docId = m_engine.openFixture(m_dir, TestPdf::pages(OfficeJob::pagesAhead + 3));
        QVERIFY(docId);
        // The engine is shared by the rows, so the count may already hold pages from an earlier
        // one; the increase during this run is what gets checked.
        const qint64 fromChildren = m_engine.textChildStats().pagesTaken;
        const QString target = newTarget();
        std::unique_ptr<OfficeJob> job = makeJob(target, pages, 1);
        job->docId = docId;
        job->pageSizes = m_engine.info(docId).pageSizes;
        Progress progress;
        const OfficeJob::Summary summary = runHere(*job, &progress);
        m_engine.close(docId);
        QVERIFY2(summary.ok, qPrintable(summary.error));
        const int count = int(pages.size());
        QCOMPARE(progress.size(), count);
        QCOMPARE(progress.last(), qMakePair(count, count));
        QCOMPARE(summary.pages, count);
        QCOMPARE(summary.cells, count);
        const QList<OfficePackageReader::Entry> entries = OfficePackageReader::read(target);
        for (int i = 0; i < count; ++i) {
            const QString sheet = QString::fromUtf8(
                OfficePackageReader::part(entries, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)));
            // The brackets keep "Page 1" from being found in "Page 10". For the broken list, sheet
            // 1 has to hold "Page 6", and sheets 5 and 6 both "Page 4", since a repeated page gets
            // a sheet each time.
            const QString words = QStringLiteral(">Page %1</t>").arg(pages.at(i) + 1);
            QVERIFY2(sheet.contains(words) && sheet.count(QStringLiteral("<c ")) == 1,
                     qPrintable(QStringLiteral("sheet %1: %2").arg(i + 1).arg(sheet)));
        }
        if (children) {
            QVERIFY(m_engine.textChildStats().pagesTaken > fromChildren);
        }
    }

    void aStopDuringAnExcelExportEndsItBeforeTheNextPage()
    {
        const QString target = newTarget();
        officeJobWrite(target, "the old file");
        std::unique_ptr<OfficeJob> job = makeJob(target, {0, 1, 2}, 1);
        OfficeJob* running = job.get();
        // Called at once, in the middle of run(), when page 2 is reported; the job has to look at
        // stop again before page 3.
        connect(running, &OfficeJob::progress, this, [running](int done, int) {
            if (done == 2) {
                running->stop = true;
            }
        });
        Progress progress;
        const OfficeJob::Summary summary = runHere(*job, &progress);
        QVERIFY(summary.cancelled);
        QVERIFY(!summary.ok);
        QCOMPARE(summary.error, QString());
        QCOMPARE(progress, (Progress{{1, 3}, {2, 3}}));
        // The old contents survive a run that was stopped halfway, so the export must not write to
        // the target before it is complete.
        QCOMPARE(TestFiles::bytes(target), QByteArray("the old file"));
        QCOMPARE(officeJobLeftovers(m_dir.path()), QStringList());
    }

    void aStopBeforeTheFirstPageLeavesEverythingAsItWas()
    {
        const QString target = newTarget();
        officeJobWrite(target, "the old file");
        officeJobWrite(target + ".part", "left over from an earlier run");
        std::unique_ptr<OfficeJob> job = makeJob(target);
        job->stop = true;
        Progress progress;
        const OfficeJob::Summary summary = runHere(*job, &progress);
        QVERIFY(summary.cancelled);
        QVERIFY(!summary.ok);
        QCOMPARE(summary.error, QString());
        QCOMPARE(summary.pages + summary.paragraphs + summary.pictures + summary.exactPages, 0);
        QVERIFY(progress.isEmpty());
        QCOMPARE(officeJobLeftovers(m_dir.path()), QStringList());
        QCOMPARE(TestFiles::bytes(target), QByteArray("the old file"));
        QCOMPARE(TestFiles::bytes(target + ".part"), QByteArray("left over from an earlier run"));
    }

    void aUsersFileBesideTheTargetIsLeftAlone()
    {
        const QString target = newTarget();
        // The job's own temporary file must have another name: this one may be neither overwritten
        // nor removed.
        officeJobWrite(target + ".part", "the user's own");
        std::unique_ptr<OfficeJob> job = makeJob(target, {0});
        const OfficeJob::Summary summary = runHere(*job);
        QVERIFY2(summary.ok, qPrintable(summary.error));
        QCOMPARE(TestFiles::bytes(target + ".part"), QByteArray("the user's own"));
        QCOMPARE(officeJobLeftovers(m_dir.path()), QStringList());
        QVERIFY(documentXml(target).contains("Page 1"));
    }

    void aTargetThatCannotBeReplacedStaysAsItWas()
    {
        // A folder stands where the file should go: refused before a page is read.
        const QString target = m_dir.filePath(QStringLiteral("in use.docx"));
        QVERIFY(QDir().mkpath(target + "/inside"));
        std::unique_ptr<OfficeJob> job = makeJob(target);
        const OfficeJob::Summary summary = runHere(*job);
        QVERIFY(!summary.ok);
        QVERIFY(!summary.cancelled);
        QCOMPARE(summary.error, QStringLiteral("in use.docx isn't a regular file, so Quorvale won't replace it."));
        QCOMPARE(summary.pages, 0);
        QVERIFY(QFileInfo(target + "/inside").isDir());
        QCOMPARE(officeJobLeftovers(m_dir.path()), QStringList());
    }

    void aWorkFileThatCannotBeCreated()
    {
        const QString target = m_dir.filePath(QStringLiteral("no such folder/out.docx"));
        std::unique_ptr<OfficeJob> job = makeJob(target);
        Progress progress;
        const OfficeJob::Summary summary = runHere(*job, &progress);
        QVERIFY(!summary.ok);
        QCOMPARE(summary.error, QStringLiteral("Couldn't write in %1 (No such file or directory).")
                                    .arg(m_dir.filePath(QStringLiteral("no such folder"))));
        QCOMPARE(summary.pages, 0);
        QVERIFY(progress.isEmpty());
    }

    void aKindWithoutAWriterDoesNothing()
    {
        const QString target = newTarget();
        // No writer belongs to kind 5. The job then fails without an error text and without being
        // cancelled, and no file is made.
        std::unique_ptr<OfficeJob> job = makeJob(target, {0}, 5);
        Progress progress;
        const OfficeJob::Summary summary = runHere(*job, &progress);
        QVERIFY(!summary.ok);
        QVERIFY(!summary.cancelled);
        QCOMPARE(summary.error, QString());
        QVERIFY(progress.isEmpty());
        QVERIFY(!QFile::exists(target));
        QCOMPARE(officeJobLeftovers(m_dir.path()), QStringList());
    }

    void destroyingARunningJobStopsIt()
    {
        const QString target = newTarget();
        // The same page 40 times gives the job work to do while it is being destroyed.
        std::unique_ptr<OfficeJob> job = makeJob(target, QList<int>(40, 0));
        job->start();
        job.reset();
        // Looked at right after reset(), so the destructor has to wait for the run to end and its
        // temporary file to be gone. Whether the target exists isn't checked, as the job may have
        // finished first.
        QCOMPARE(officeJobLeftovers(m_dir.path()), QStringList());
    }
};

QUORVALE_TEST(OfficeJobTest)
#include "OfficeJobTest.moc"
