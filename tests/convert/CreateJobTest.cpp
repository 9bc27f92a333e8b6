/*
 * Runs CreateJob from start to finish against a working PdfEngine and checks the Summary carried
 * by its finished signal. A run ends with an open document, which the test must close, with a file
 * on disk, or with neither. Each test gets its own TestModeScope, but the engine and the temporary
 * folder are shared by all of them. That is why tests close what they open, compare the count of
 * open documents and look for leftover run folders. Most go through runJob(); those that stop a
 * job or use another engine start it themselves.
 */
#include "TestRegistry.h"

#include "Convert.h"
#include "CreateJob.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "TiffWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One progress signal as it came in, kept in order of arrival by runJob().
struct Progress
{
    // Sources already dealt with, so it is 1 when the second one starts.
    int done;
    int total;
    // A file name, a file name with its page, or empty for the last step.
    QString what;
};

// The whole outline as "title>page" lines, children indented.
QStringList createOutlineLines(const QList<OutlineItem>& items, const QString& indent = {})
{
    QStringList lines;
    for (const OutlineItem& item : items) {
        // Pages count from 0 within the joined document, not within the source the bookmark came
        // from.
        lines.append(QStringLiteral("%1%2>%3").arg(indent, item.title).arg(item.page));
        lines += createOutlineLines(item.children, indent + QStringLiteral("  "));
    }
    return lines;
}

// Sets both the access and the change time of a file or folder the given number of days back, and
// returns false if the system refuses. With 3 days that is 259,200 seconds before now.
bool createAge(const QString& path, int days)
{
    const timespec when{time(nullptr) - days * 86400L, 0};
    const timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

class CreateJobTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so a row starts with a new
    // scope and no progress from the row before.
    void init()
    {
        m_scope = std::make_unique<TestModeScope>(m_temp);
        m_progress.clear();
    }

    void cleanup()
    {
        // Runs after a failed test too, so the old scope is gone before init() builds the next.
        m_scope.reset();
    }

    void pdfsGetOneBookmarkEach()
    {
        QTemporaryDir dir;
        TestPdf::Document first;
        first.pages = {TestPdf::Page{}, TestPdf::Page{}};
        first.outline = {TestPdf::Bookmark{"Intro", 0}, TestPdf::Bookmark{"End", 1}};
        TestPdf::Document second;
        second.pages = {TestPdf::Page{}, TestPdf::Page{}, TestPdf::Page{}};
        // The nested list holds the children of "Part". The child points to an earlier page than
        // its parent, so an outline sorted by page would show up.
        second.outline = {TestPdf::Bookmark{"Part", 2, false, false, {TestPdf::Bookmark{"Start", 0}}}};
        const QString a = TestPdf::write(dir.filePath("alpha.pdf"), TestPdf::build(first));
        const QString b = TestPdf::write(dir.filePath("beta.pdf"), TestPdf::build(second));

        const CreateJob::Summary both = runJob({a, b});
        QCOMPARE(both.pages, 5u);
        QCOMPARE(both.made, 2);
        QCOMPARE(both.programs, QStringList{"Quorvale"});
        QVERIFY(both.leftOut.isEmpty());
        // Each file gets a bookmark at its first page with its own outline below. The two pages of
        // alpha shift those of beta by 2: "Part" goes from 2 to 4 and "Start" from 0 to 2.
        QCOMPARE(createOutlineLines(m_engine.info(both.docId).outline),
                 QStringList({"alpha>0", "  Intro>0", "  End>1", "beta>2", "  Part>4", "    Start>2"}));
        // The document stays open after the job is gone and belongs to the receiver of the
        // Summary.
        m_engine.close(both.docId);

        // One source gives no bookmarks at all, not even its own.
        const CreateJob::Summary one = runJob({a});
        QCOMPARE(one.pages, 2u);
        QVERIFY(m_engine.info(one.docId).outline.isEmpty());
        m_engine.close(one.docId);
        QVERIFY(runFolders().isEmpty());
    }

    void unusableSourcesAreLeftOut()
    {
        QTemporaryDir dir;
        const QString plain = TestPdf::write(dir.filePath("plain.pdf"), TestPdf::pages(1));
        const QString locked =
            TestPdf::write(dir.filePath("locked.pdf"), TestPdf::encrypt(TestPdf::pages(1), "u", "o"));
        const QString odd = TestPdf::write(dir.filePath("odd.xyz"), "?");
        const QString damaged = TestPdf::write(dir.filePath("damaged.pdf"), "not a pdf at all");

        // The good file stands between bad ones, to show that a failure neither ends the run nor
        // changes the order of the reasons.
        const CreateJob::Summary summary = runJob({locked, plain, odd, damaged});
        QCOMPARE(summary.pages, 1u);
        QCOMPARE(summary.made, 1);
        QCOMPARE(summary.leftOut.size(), 3);
        QCOMPARE(summary.leftOut.at(0), QStringLiteral("locked.pdf: it is protected by a password"));
        QCOMPARE(summary.leftOut.at(1), QStringLiteral("odd.xyz: Quorvale can't make a PDF from this kind of file."));
        // Only the file name is fixed here; the wording of the reason after it is not checked.
        QVERIFY(summary.leftOut.at(2).startsWith("damaged.pdf: "));
        m_engine.close(summary.docId);

        // Nothing usable: no document at all.
        const CreateJob::Summary none = runJob({odd});
        // A docId of 0 means that no document was handed over, so there is nothing to close.
        QCOMPARE(none.docId, 0);
        QCOMPARE(none.made, 0);
        QCOMPARE(none.leftOut.size(), 1);
    }

    void damagedOfficeFileIsLeftOut()
    {
        if (Convert::findLibreOffice().isEmpty()) {
            QSKIP("LibreOffice is not installed");
        }
        QTemporaryDir dir;
        const QString plain = TestPdf::write(dir.filePath("plain.pdf"), TestPdf::pages(1));
        // Bytes of no format: LibreOffice would take them for text and make pages of them.
        QByteArray noise(5000, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator random(51);
        for (char& byte : noise) {
            byte = char(random.bounded(256));
        }
        const QString damaged = TestPdf::write(dir.filePath("damaged.docx"), noise);

        // The damaged file comes first, so the plain one is reached only if the job carries on
        // after a failed converter.
        const CreateJob::Summary summary = runJob({damaged, plain});
        QCOMPARE(summary.made, 1);
        QCOMPARE(summary.pages, 1u);
        QCOMPARE(summary.leftOut,
                 QStringList{"damaged.docx: LibreOffice couldn't convert the file (it may be damaged or protected "
                             "by a password)."});
        m_engine.close(summary.docId);
    }

    void picturesAndTextTogether()
    {
        QTemporaryDir dir;
        const QString tiff = dir.filePath("scan.tif");
        TiffWriter writer;
        QVERIFY(writer.open(tiff, nullptr));
        // Each page gets another shade of red (0, 80, 160), so the three are not copies of one
        // another.
        for (int i = 0; i < 3; ++i) {
            QImage page(40, 60, QImage::Format_RGB32);
            page.fill(QColor(i * 80, 0, 0));
            QVERIFY(writer.addPage(page, 72, true, nullptr));
        }
        QVERIFY(writer.finish(nullptr));
        const QString text = TestPdf::write(dir.filePath("notes.txt"), "some notes");

        const CreateJob::Summary summary = runJob({text, tiff});
        QVERIFY2(summary.leftOut.isEmpty(), qPrintable(summary.leftOut.join('\n')));
        // One page from the text and three from the TIFF file.
        QCOMPARE(summary.pages, 4u);
        QCOMPARE(summary.made, 2);
        QCOMPARE(summary.programs, QStringList{"Quorvale"});
        QStringList texts;
        for (const Progress& step : std::as_const(m_progress)) {
            texts.append(step.what);
        }
        // Each source is announced by name before its work starts. The TIFF file then reports
        // every page, the text file none, and an empty text closes the run.
        QCOMPARE(texts, QStringList({"notes.txt", "scan.tif", "scan.tif, page 1 of 3", "scan.tif, page 2 of 3",
                                     "scan.tif, page 3 of 3", QString()}));
        QCOMPARE(createOutlineLines(m_engine.info(summary.docId).outline), QStringList({"notes>0", "scan>1"}));
        m_engine.close(summary.docId);
        QVERIFY(runFolders().isEmpty());
    }

    // A single text source takes another way out than joined ones: no document is opened, and the
    // Summary names a finished PDF on disk.
    void singleTextFileGivesAFile()
    {
        QTemporaryDir dir;
        const QString text = TestPdf::write(dir.filePath("readme.md"), "# Title");
        const CreateJob::Summary summary = runJob({text});
        QCOMPARE(summary.docId, 0);
        QCOMPARE(summary.made, 1);
        QCOMPARE(QFileInfo(summary.path).fileName(), QStringLiteral("readme.pdf"));
        QVERIFY(Convert::isPdfFile(summary.path));
        QCOMPARE(summary.programs, QStringList{"Quorvale"});
        // Here the run folder has to outlive the job because the result is handed over as a file.
        // The test has taken it over and so removes the folder that holds it.
        QCOMPARE(runFolders().size(), 1);
        QVERIFY(QFileInfo(summary.path).dir().removeRecursively());
    }

    void stopDuringSecondConverterCancels()
    {
        QTemporaryDir dir;
        const QString a = TestPdf::write(dir.filePath("a.pdf"), TestPdf::pages(2));
        const QString page = TestPdf::write(dir.filePath("page.html"), "<p>x</p>");
        const QString c = TestPdf::write(dir.filePath("c.pdf"), TestPdf::pages(1));
        CreateJob job;
        job.engine = &m_engine;
        job.items = {a, page, c};
        // Stop is asked as the second source starts: its converter is ended.
        connect(&job, &CreateJob::progress, &job, [&job](int done, int, const QString&) {
            // With a direct connection this runs in the emitting thread before the signal returns,
            // so stop is set before the job goes on with the page. A queued call could come too
            // late. The value 1 means a.pdf is done and page.html is next.
            if (done == 1) {
                job.stop = true;
            }
        }, Qt::DirectConnection);
        QSignalSpy finished(&job, &CreateJob::finished);
        // Compared after the run, since the first source was already handled when the stop came
        // and its document must not stay open.
        const int before = m_engine.openDocumentCount();
        job.start();
        QVERIFY(QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 60000));
        const auto summary = finished.first().first().value<CreateJob::Summary>();
        QVERIFY(summary.cancelled);
        QCOMPARE(summary.docId, 0);
        // Without Edge the web page may be reported as left out before the stop takes hold, so the
        // list is checked only where Edge is found.
        if (!Convert::findEdge().isEmpty()) {
            QVERIFY(summary.leftOut.isEmpty());
        }
        QCOMPARE(m_engine.openDocumentCount(), before);
        QVERIFY(runFolders().isEmpty());
    }

    // Sources that are no regular file, or too large to read, are left out
    // by name without being opened, so the job ends at once and can be
    // deleted at once.
    void unreadableSourcesAreLeftOutAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // "zero": a link to /dev/zero; "pipe"; "sparse:<bytes>"
        QTest::addColumn<QString>("reason");
        const QString special = "%1 isn't a regular file, so Quorvale won't read it.";
        QTest::newRow("a text file linked to a device") << "z.txt" << "zero" << special.arg("z.txt");
        QTest::newRow("a web page linked to a device") << "z.html" << "zero" << special.arg("z.html");
        QTest::newRow("a pipe named as text") << "f.txt" << "pipe" << special.arg("f.txt");
        QTest::newRow("a pipe named as a web page") << "f.html" << "pipe" << special.arg("f.html");
        QTest::newRow("a pipe named as a Word file") << "f.docx" << "pipe" << special.arg("f.docx");
        QTest::newRow("a pipe named as a picture") << "f.png" << "pipe" << special.arg("f.png");
        // 68,157,440 bytes are 65 x 1024 x 1024, one megabyte over the limit.
        QTest::newRow("a text file over 64 MB")
            << "big.txt" << "sparse:68157440"
            << "The text file is over 64 MB; Quorvale makes PDFs from text files up to that size.";
        // 6,442,450,944 bytes are 6 x 1024 x 1024 x 1024, more than 32 bits can count, so a size
        // cut short on the way would look small.
        QTest::newRow("a 6 GB JPEG")
            << "big.jpg" << "sparse:6442450944"
            << "The picture file is over 1526 MB; Quorvale makes pages from pictures up to that size.";
    }
    void unreadableSourcesAreLeftOutAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (kind == "zero") {
            // Reading this device brings zeros without end, so a job that tried to load the whole
            // file would not finish.
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "pipe") {
            // Opening a pipe to read waits until someone writes to it, and nobody does here, so
            // even an attempt to open it would hang the job.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // A real picture (or text) made huge by a sparse end.
            if (name.endsWith(".jpg")) {
                QImage picture(40, 30, QImage::Format_RGB32);
                picture.fill(Qt::darkCyan);
                QVERIFY(picture.save(path, "JPEG"));
            }
            // ReadWrite creates the text file yet keeps the JPEG just saved, which WriteOnly would
            // empty. mid(7) cuts off "sparse:", leaving the number of bytes, and resize() grows
            // the file without writing them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(kind.mid(7).toLongLong()));
        }
        // One clock covers both the full run and the job deleted right after its start.
        QElapsedTimer clock;
        clock.start();
        const CreateJob::Summary summary = runJob({path});
        QCOMPARE(summary.leftOut, QStringList{name + ": " + reason});
        QCOMPARE(summary.docId, 0);
        QVERIFY(summary.path.isEmpty());
        QVERIFY(runFolders().isEmpty());
        // Deleted while it runs, it stops and is joined at once.
        {
            // The inner block ends straight after start(), so the destructor meets a job that may
            // still be at work.
            CreateJob job;
            job.engine = &m_engine;
            job.items = {path};
            job.start();
        }
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // A stop during a long text conversion ends it as cancelled, with no
    // file and no document, well before its 2,500 pages are laid out.
    void aStoppedTextConversionMakesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("long.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray line = "a line of some sixty characters that fills the page with text\n";
        // The line has 62 bytes, so 10,485,760 / 62 gives 169,125 lines: long enough to be caught
        // at work, yet well under the 64 MB at which a text file is refused.
        for (int i = 0; i < 10 * 1024 * 1024 / line.size(); ++i) {
            file.write(line);
        }
        // Writes out what is still buffered, so the job sees the whole file.
        file.close();
        CreateJob job;
        job.engine = &m_engine;
        job.items = {path};
        QSignalSpy finished(&job, &CreateJob::finished);
        const int before = m_engine.openDocumentCount();
        job.start();
        // Fires from the event loop that the wait below runs. Having the job as context drops the
        // call if the job is gone by then. The conversion must take longer than these 300 ms, or
        // the run would not end as cancelled.
        QTimer::singleShot(300, &job, [&job] { job.stop = true; });
        QVERIFY(QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 60000));
        const auto summary = finished.first().first().value<CreateJob::Summary>();
        QVERIFY(summary.cancelled);
        QCOMPARE(summary.docId, 0);
        QVERIFY(summary.path.isEmpty());
        // A source interrupted by a stop is not a failed one, so no reason is listed for it.
        QVERIFY(summary.leftOut.isEmpty());
        QCOMPARE(m_engine.openDocumentCount(), before);
        QVERIFY(runFolders().isEmpty());
    }

    void noNewDocumentGivesOneLine()
    {
        PdfEngine stopped;
        // An engine that has been stopped can't give the job a document to join the sources into.
        QVERIFY(stopped.stop(5000));
        CreateJob job;
        job.engine = &stopped;
        job.items = {"a.pdf", "b.pdf"};
        QSignalSpy progress(&job, &CreateJob::progress);
        QSignalSpy finished(&job, &CreateJob::finished);
        job.start();
        QVERIFY(QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 10000));
        const auto summary = finished.first().first().value<CreateJob::Summary>();
        // The failure concerns the whole run, so two sources still give one line, without a file
        // name.
        QCOMPARE(summary.leftOut, QStringList{"PDFium couldn't make a new document."});
        // No source was announced, so the job gave up before it turned to the first one.
        QCOMPARE(progress.count(), 0);
        QVERIFY(runFolders().isEmpty());
    }

    void staleRunFoldersGo()
    {
        QDir root(createWorkRoot());
        QVERIFY(root.mkpath("old"));
        QVERIFY(root.mkpath("recent"));
        // The ages lie on both sides of the limit: three days must go, one day must stay. Where
        // exactly the limit is between them is left open.
        QVERIFY(createAge(root.filePath("old"), 3));
        QVERIFY(createAge(root.filePath("recent"), 1));
        removeStaleCreateFolders();
        QVERIFY(!root.exists("old"));
        QVERIFY(root.exists("recent"));
        // Takes "recent" away too, as it would count as a leftover run folder.
        root.removeRecursively();
    }

private:
    // Runs one job to its end and hands back its Summary; its progress is left in m_progress. The
    // job is destroyed on return, but a document it made stays open in m_engine for the caller to
    // close.
    CreateJob::Summary runJob(const QStringList& items)
    {
        CreateJob job;
        job.engine = &m_engine;
        job.items = items;
        // With this object as context, the calls arrive in its own thread, so the list needs no
        // lock.
        connect(&job, &CreateJob::progress, this,
                [this](int done, int total, const QString& what) { m_progress.append({done, total, what}); });
        // Made before start(), as a quick job could otherwise finish unseen.
        QSignalSpy finished(&job, &CreateJob::finished);
        m_progress.clear();
        job.start();
        // The job may have finished before this line: a spy's wait counts only
        // signals after it starts.
        if (!QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 60000)) {
            // After a minute without an end the caller gets an empty Summary instead of waiting
            // on.
            return {};
        }
        return finished.first().first().value<CreateJob::Summary>();
    }

    // Folders still under the work root. A root that doesn't exist gives an empty list as well, so
    // a clean end needs no root.
    QStringList runFolders() const
    {
        return QDir(createWorkRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Declared before m_scope, so the folder outlives the scope built on it.
    QTemporaryDir m_temp;
    std::unique_ptr<TestModeScope> m_scope;
    // One engine for all tests: a document left open would still count in the next one.
    PdfEngine m_engine;
    QList<Progress> m_progress;
};

QUORVALE_TEST(CreateJobTest)
#include "CreateJobTest.moc"
