#include "BuildTree.h"
#include "TestRegistry.h"

#include "ProgramRun.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "Theme.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalServer>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using EntryRun = ProgramRun::Result;

// Dark pixels (text) inside rect of the picture.
int entryDarkPixels(const QImage& image, const QRect& rect)
{
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                ++dark;
            }
        }
    }
    return dark;
}

// The left end of a run of at least width pure white pixels on row y of the
// picture; -1 when there is none.
int entryWhiteRunStart(const QImage& image, int y, int width)
{
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
        run = image.pixel(x, y) == qRgb(255, 255, 255) ? run + 1 : 0;
        if (run == width) {
            return x - width + 1;
        }
    }
    return -1;
}

// Whether the picture shows a page at one pixel per point: a white area 612
// pixels wide and taller than 100, with its "Page 1" line in it.
bool entryShowsFirstPage(const QImage& image)
{
    if (image.size() != QSize(1600, 1000)) {
        return false;
    }
    for (int y = 0; y + 100 < image.height(); ++y) {
        const int x = entryWhiteRunStart(image, y, 600);
        if (x >= 0 && entryWhiteRunStart(image, y + 100, 600) == x &&
            image.pixel(x, y + 1) == qRgb(255, 255, 255)) {
            // The page's "Page 1" line one inch from its top left, at the
            // zoom the page's width tells.
            int width = 0;
            while (x + width < image.width() && image.pixel(x + width, y + 1) == qRgb(255, 255, 255)) {
                ++width;
            }
            const double px = width / 612.0;
            return entryDarkPixels(image, QRectF(x + 68 * px, y + 55 * px, 60 * px, 25 * px).toRect()) > 20;
        }
    }
    return false;
}

} // namespace

// Runs the program itself, the way a script or the desktop starts it.
class ProgramEntryTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_threePages;
    QString m_outlined;
    QString m_notPdf;
    QString m_protected;
    QString m_attached;
    QString m_pipe;

    // The folder that stands in for the system temp folder of the runs.
    QString tempRoot() const { return m_dir.filePath("tmp"); }
    // The program's runtime folder in the runs: in their XDG_RUNTIME_DIR.
    QString runtimeFolder() const { return m_dir.filePath("runtime/quorvale"); }
    // A log the test runs wrote.
    QByteArray testLog(const QString& name) const
    {
        QFile log(runtimeFolder() + QStringLiteral("/quorvale-test-logs/logs/") + name);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    QString testSettingsFile() const
    {
        return runtimeFolder() + QStringLiteral("/quorvale-test-settings/Tollervane-Test/Quorvale.conf");
    }

    EntryRun run(const QStringList& arguments, const QStringList& extraEnvironment = {},
                 const QString& program = BuildTree::program()) const
    {
        QProcessEnvironment env = ProgramRun::environment(tempRoot());
        env.insert("LOCALAPPDATA", m_dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        env.remove("QUORVALE_TEST_PASSWORD");
        for (const QString& entry : extraEnvironment) {
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        }
        return ProgramRun::run(program, arguments, env);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(tempRoot()));
        QVERIFY(QDir().mkpath(m_dir.filePath("runtime")));
        QFile::setPermissions(m_dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_threePages = TestPdf::write(m_dir.filePath("three-pages.pdf"), TestPdf::pages(3));
        TestPdf::Document outlined;
        outlined.pages = {TestPdf::Page{}, TestPdf::Page{}};
        TestPdf::Bookmark top{"Chapter", 0};
        top.children = {TestPdf::Bookmark{"Part A", 0}, TestPdf::Bookmark{"Part B", 1}};
        outlined.outline = {top};
        m_outlined = TestPdf::write(m_dir.filePath("outlined.pdf"), TestPdf::build(outlined));
        m_notPdf = TestPdf::write(m_dir.filePath("letter.pdf"), "Dear reader,\nthis is no PDF.\n");
        m_pipe = m_dir.filePath("pipe.pdf");
        QCOMPARE(::mkfifo(QFile::encodeName(m_pipe).constData(), 0600), 0);
        m_protected = TestPdf::write(m_dir.filePath("protected.pdf"),
                                     TestPdf::encrypt(TestPdf::pages(1), "user", "owner"));
        TestPdf::Document attached;
        attached.pages = {TestPdf::Page{{612, 792}, {"Page 1"}}};
        attached.attachments = {{"run.exe", {}, "MZ"},
                                {"notes", {}, "plain words"},
                                {"run.sh", {}, "#!/bin/sh\necho hi\n"},
                                {"a.pdf", {}, TestPdf::pages(1)}};
        m_attached = TestPdf::write(m_dir.filePath("enc.pdf"),
                                    TestPdf::encrypt(TestPdf::build(attached), "right", "owner"));
    }

    void renderTestPrintsCountsAndRendersTheFirstPage_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("pictureName");
        QTest::newRow("three pages, no outline") << m_threePages << "pages: 3, bookmarks: 0\n" << "render.png";
        QTest::newRow("one bookmark with two children") << m_outlined << "pages: 2, bookmarks: 1\n" << "render.png";
        // Formats Qt writes itself and one that only a picture plugin writes.
        QTest::newRow("PPM picture") << m_threePages << "pages: 3, bookmarks: 0\n" << "render.ppm";
        QTest::newRow("JPEG picture") << m_threePages << "pages: 3, bookmarks: 0\n" << "render.jpg";
    }
    void renderTestPrintsCountsAndRendersTheFirstPage()
    {
        QFETCH(QString, document);
        QFETCH(QString, counts);
        QFETCH(QString, pictureName);
        const QString picture = m_dir.filePath(pictureName);
        QFile::remove(picture);
        const EntryRun result = run({"--render-test", document, picture});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out,
                 counts.toLatin1() + "rendered 1224x1584 -> " + QFile::encodeName(picture) + "\n");
        QCOMPARE(result.err, QByteArray());

        const QImage image(picture);
        QCOMPARE(image.size(), QSize(1224, 1584));
        QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
        QCOMPARE(entryDarkPixels(image, QRect(0, 800, 1224, 784)), 0);
        if (document == m_threePages) {
            // "Page 1" at one inch from the top left, two pixels per point.
            QVERIFY(entryDarkPixels(image, QRect(140, 110, 140, 50)) > 50);
        }
    }

    // A PPM picture holds the bytes that writing the page's four-byte picture
    // gives, on a page drawing text, pictures, shadings, transparency,
    // comments and form fields (a PNG of the same render keeps that picture
    // without loss).
    void renderTestPpmHoldsTheWholePagesPixels()
    {
        const QString document = TestPdf::write(m_dir.filePath("painted.pdf"), TestPdf::paintedPage({612, 792}));
        const QString png = m_dir.filePath("painted.png");
        const QString ppm = m_dir.filePath("painted.ppm");
        QCOMPARE(run({"--render-test", document, png}).exitCode, 0);
        QCOMPARE(run({"--render-test", document, ppm}).exitCode, 0);
        const QImage whole = QImage(png).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(whole.size(), QSize(1224, 1584));
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(whole.save(&buffer, "ppm"));
        QFile written(ppm);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll() == expected);
    }

    void renderTestFailures_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("not a PDF") << m_notPdf << m_dir.filePath("x.png") << 2 << QByteArray()
                                   << QByteArray(
                                          "open failed: This file is not a valid PDF or is damaged.\n");
        QTest::newRow("needs a password") << m_protected << m_dir.filePath("x.png") << 2 << QByteArray()
                                          << QByteArray("open failed: password\n");
        QTest::newRow("picture not writable")
            << m_threePages << m_dir.filePath("missing/folder/x.png") << 3
            << QByteArray("pages: 3, bookmarks: 0\n") << QByteArray("render failed\n");
        // The bytes are refused only when the file is flushed: the picture
        // isn't reported written, and what there is of it goes.
        const QString full = m_dir.filePath("full.ppm");
        QFile::remove(full);
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
        QTest::newRow("a picture the disk has no room for")
            << m_threePages << full << 3 << QByteArray("pages: 3, bookmarks: 0\n") << QByteArray("render failed\n");
        // Files that are no regular files are refused at once, never read.
        // The reader's own sentence says why.
        const auto notOpened = [](const QString& path) {
            return QStringLiteral("open failed: %1 isn't a regular file, so Quorvale won't read it.\n")
                .arg(QFileInfo(path).fileName())
                .toUtf8();
        };
        QTest::newRow("a named pipe") << m_pipe << m_dir.filePath("x.png") << 2 << QByteArray() << notOpened(m_pipe);
        QTest::newRow("a folder") << m_dir.path() << m_dir.filePath("x.png") << 2 << QByteArray()
                                  << notOpened(m_dir.path());
        QTest::newRow("a device") << "/dev/zero" << m_dir.filePath("x.png") << 2 << QByteArray()
                                  << notOpened(QStringLiteral("/dev/zero"));
        // Page trees whose first page does not load are answered at once.
        QTest::newRow("a page tree counting no pages")
            << TestPdf::write(m_dir.filePath("no-pages.pdf"),
                              TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [] /Count 0 >>"}))
            << m_dir.filePath("x.png") << 3 << QByteArray("pages: 0, bookmarks: 0\n") << QByteArray("render failed\n");
        QTest::newRow("a page counted over a childless node")
            << TestPdf::write(m_dir.filePath("childless.pdf"),
                              TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Pages /Kids [] /Count 0 >>"}))
            << m_dir.filePath("x.png") << 3 << QByteArray("pages: 1, bookmarks: 0\n") << QByteArray("render failed\n");
    }
    void renderTestFailures()
    {
        QFETCH(QString, document);
        QFETCH(QString, picture);
        QElapsedTimer clock;
        clock.start();
        const EntryRun result = run({"--render-test", document, picture});
        // Every failure ends the test at once, never at its 30-second limit.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QTEST(result.exitCode, "exitCode");
        QTEST(result.out, "out");
        QTEST(result.err, "err");
        QVERIFY(!QFile::exists(picture));
    }

    // The render test runs on the engine alone; every other mode needs the
    // window module, and a program installed without it says so.
    void runsWithoutTheWindowModule_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("render test") << QStringList{"--render-test", m_threePages, m_dir.filePath("alone.ppm")} << 0
                                     << QString();
        QTest::newRow("icon export") << QStringList{"--export-png", "16", m_dir.filePath("alone.png")} << 1
                                     << QStringLiteral("libquorvale-window.so, which isn't in");
        QTest::newRow("screenshot run") << QStringList{"--screenshot", m_threePages, m_dir.filePath("alone.png")}
                                        << 1 << QStringLiteral("Reinstall Quorvale.");
    }

    void runsWithoutTheWindowModule()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        // The program with PDFium beside it, as installed, but no module.
        const QString bin = m_dir.filePath("alone/bin");
        const QString lib = m_dir.filePath("alone/lib/quorvale");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(lib));
        const QString program = bin + QStringLiteral("/quorvale");
        if (!QFile::exists(program)) {
            QVERIFY(QFile::copy(BuildTree::program(), program));
            const QString pdfium = QFileInfo(BuildTree::program()).dir().absoluteFilePath(
                QStringLiteral("../lib/quorvale/libpdfium.so"));
            QVERIFY(QFile::link(pdfium, lib + QStringLiteral("/libpdfium.so")));
        }
        const EntryRun result = run(arguments, {}, program);
        QCOMPARE(result.exitCode, exitCode);
        if (error.isEmpty()) {
            QCOMPARE(result.err, QByteArray());
            QVERIFY(QFile::exists(arguments.last()));
        } else {
            QVERIFY2(QString::fromLocal8Bit(result.err).contains(error), result.err.constData());
            QVERIFY(!QFile::exists(arguments.last()));
        }
    }

    // The toolkit takes its own options out of the arguments: a render test
    // left without its picture ends with a usage line, never a window.
    void renderTestShortOfItsPictureAfterToolkitOptions()
    {
        const EntryRun result = run({"--render-test", m_threePages, "-qmljsdebugger=port:1"});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.err, QByteArray("usage: --render-test DOCUMENT PICTURE\n"));
    }

    // A test run without its picture (or its document) is told how it is
    // given and ends at once: it never starts the normal window, which a
    // script would wait on for ever.
    void testRunsShortOfTheirPictureGiveTheirUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("usage");
        const QByteArray screenshot("usage: --screenshot DOCUMENT PICTURE [STEP...]\n");
        QTest::newRow("a screenshot without its picture") << QStringList{"--screenshot", m_threePages} << screenshot;
        QTest::newRow("a screenshot of nothing") << QStringList{"--screenshot"} << screenshot;
        QTest::newRow("a render test without its picture")
            << QStringList{"--render-test", m_threePages} << QByteArray("usage: --render-test DOCUMENT PICTURE\n");
    }
    void testRunsShortOfTheirPictureGiveTheirUsage()
    {
        QFETCH(QStringList, arguments);
        const EntryRun result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QByteArray());
        QTEST(result.err, "usage");
    }

    // A scripted creation leaves no work folder behind: the converted file's
    // folder goes with its document, at the latest when the program ends.
    void aScriptedCreationLeavesNoFolder()
    {
        const QString text = m_dir.filePath("created.txt");
        TestPdf::write(text, "A page of text\n");
        const QString work = tempRoot() + QStringLiteral("/quorvale-%1/Quorvale-create").arg(::getuid());
        QDir(work).removeRecursively();
        const EntryRun result = run({"--screenshot", m_threePages, m_dir.filePath("created.png"), "nextpaths:" + text,
                                     "file.create", "createwait", "pagetext"});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("CREATE<<pages=1|made=1|failed=0|cancelled=0|direct=1|"), result.out.constData());
        QVERIFY2(result.out.contains("PAGES<<1: A page of text>>"), result.out.constData());
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // A one-page form whose field tree names the same child twice at each of
    // 30 levels would keep the library's form loading busy for minutes: the
    // page renders without the form layer, which the forms log names.
    void renderTestOfAFormThatWouldHangTheLibrary()
    {
        const QString form = TestPdf::write(m_dir.filePath("doubled-kids.pdf"), TestPdf::doubledFieldTree(30));
        const QString picture = m_dir.filePath("doubled.png");
        QElapsedTimer clock;
        clock.start();
        const EntryRun result = run({"--render-test", form, picture});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(result.out, "pages: 1, bookmarks: 0\nrendered 1224x1584 -> " + QFile::encodeName(picture) + "\n");
        QVERIFY(testLog("forms.log").contains("form layer skipped for " + QFile::encodeName(form) + ":"));
    }

    // A job that never returns (a test run can queue one) cannot hold the
    // render test past its limit, nor a screenshot run past the window's
    // bounded wait; the engine's log names the job and its document.
    void runsEndWhenTheEngineIsStuck_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("render test") << "--render-test" << 3 << QByteArray("render failed\n") << 40000;
        // The new tab's signature check waits once for the engine, within its limit.
        QTest::newRow("screenshot run") << "--screenshot" << 0 << QByteArray() << 25000;
    }
    void runsEndWhenTheEngineIsStuck()
    {
        QFETCH(QString, mode);
        QFETCH(int, withinMs);
        const QString picture = m_dir.filePath("stuck.png");
        QFile::remove(picture);
        const QString temp = runtimeFolder();
        const QStringList before = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QElapsedTimer clock;
        clock.start();
        const EntryRun result = run({mode, m_threePages, picture}, {"QUORVALE_TEST_STUCK_JOB=1"});
        QTEST(result.exitCode, "exitCode");
        QTEST(result.err, "err");
        QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(QFile::exists(picture), mode == QLatin1String("--screenshot"));
        QVERIFY(testLog("qpdf.log").contains("the engine stopped without its thread: test job that never "
                                             "returns on document 1 (" +
                                             QFile::encodeName(m_threePages) + ")"));
        // Nothing of the run's own is left in the temp folder but what every
        // run keeps (its settings and logs).
        QStringList after = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        after.removeAll(QStringLiteral("quorvale-test-settings"));
        after.removeAll(QStringLiteral("quorvale-test-logs"));
        for (const QString& name : before) {
            after.removeAll(name);
        }
        QCOMPARE(after, QStringList());
    }

    void iconExports_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QSize>("pngSize");
        const QString png = m_dir.filePath("icon.png");
        const QString ico = m_dir.filePath("icon.ico");
        const QString nowhere = m_dir.filePath("missing/folder/icon.png");
        QTest::newRow("png of 256") << QStringList{"--export-png", "256", png} << png << 0 << QSize(256, 256);
        QTest::newRow("png of the largest size") << QStringList{"--export-png", "4096", png} << png << 0
                                                 << QSize(4096, 4096);
        QTest::newRow("png over the largest size")
            << QStringList{"--export-png", "4097", png} << png << 1 << QSize();
        QTest::newRow("png of a huge size")
            << QStringList{"--export-png", "2000000000", png} << png << 1 << QSize();
        QTest::newRow("png size not a number")
            << QStringList{"--export-png", "big", png} << png << 1 << QSize();
        QTest::newRow("png not writable")
            << QStringList{"--export-png", "64", nowhere} << nowhere << 1 << QSize();
        QTest::newRow("icon file") << QStringList{"--export-icon", ico} << ico << 0 << QSize();
        QTest::newRow("icon not writable")
            << QStringList{"--export-icon", nowhere} << nowhere << 1 << QSize();
    }
    void iconExports()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, target);
        QFETCH(QSize, pngSize);
        QFile::remove(target);
        const EntryRun result = run(arguments);
        QTEST(result.exitCode, "exitCode");
        if (result.exitCode != 0) {
            QVERIFY(!QFile::exists(target));
        } else if (pngSize.isValid()) {
            QCOMPARE(QImage(target, "PNG").size(), pngSize);
        } else {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.read(4), QByteArray("\0\0\1\0", 4));
        }
    }

    void screenshotShowsTheFirstPageInATab()
    {
        const QString picture = m_dir.filePath("shot.png");
        const EntryRun result = run({"--screenshot", m_threePages, picture});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(entryShowsFirstPage(QImage(picture)));
    }

    // Tools of every area, the split, a find option, the next pane and a page
    // typed into the page field, then every icon drawn: all of it in one run.
    void screenshotChoosesToolsAndDrawsEveryIcon()
    {
        const QString picture = m_dir.filePath("tools.png");
        const EntryRun result = run({"--screenshot", m_threePages, picture, "tool.hand", "tool.cycleZoom",
                                     "mark.note", "fill.check", "field.text", "edit.crop", "view.split",
                                     "find.wholeWords", "view.nextPane", "pagebox:2", "icons"});
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.exitCode, 0);
        // The field tool opens Prepare a form, which looks for fields on the
        // document without any.
        QCOMPARE(result.out, "NOTE<<No fields were found. Add fields with the tools above.>>\n" +
                                 QStringLiteral("ICONS<<%1 icons, 0 failed>>\n").arg(Theme::iconNames().size()).toUtf8());
    }

    // One run for the protected document and its four attachments: the test
    // password opens it, then each attachment is offered and the last saved.
    void screenshotOpensAProtectedDocumentAndItsAttachments()
    {
        const QString picture = m_dir.filePath("attached.png");
        const QString saved = m_dir.filePath("saved-a.pdf");
        QFile::remove(saved);
        const EntryRun result = run({"--screenshot", m_attached, picture, "attach:open|0", "attach:open|1",
                                     "attach:open|2", "attach:open|3", "nextpath:" + saved, "attach:save|3"},
                                    {"QUORVALE_TEST_PASSWORD=right"});
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QVERIFY(entryShowsFirstPage(QImage(picture)));

        const auto blocked = [](const char* name) {
            return "NOTE<<Attachment blocked: Quorvale does not open \"" + QByteArray(name) +
                   "\": files of this type can run programs on your computer.\n\nYou can still save it "
                   "with Save, then check it with your antivirus before using it.>>\n";
        };
        const QByteArray pdf = TestPdf::pages(1);
        QCOMPARE(result.out,
                 blocked("run.exe") + blocked("notes") + blocked("run.sh") +
                     "NOTE<<Would ask to open a.pdf>>\n" + "NOTE<<Saved " + QFile::encodeName(saved) + " (" +
                     QLocale().formattedDataSize(pdf.size(), 2, QLocale::DataSizeIecFormat).toUtf8() +
                     ")>>\n");
        QFile copy(saved);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), pdf);
    }

    // A document that may not be printed, a page that does not exist, and the
    // start-up update check against the local feed that has nothing.
    void screenshotRefusesPrintingAndChecksForUpdates()
    {
        const QString noPrint = m_dir.filePath("noprint.pdf");
        QVERIFY(QpdfProgram::restrict(m_threePages, noPrint, {"--print=none"}));
        const EntryRun result =
            run({"--screenshot", noPrint, m_dir.filePath("noprint.png"), "file.print", "nexttext:0", "nav.goto",
                 "startupcheck:59", "startupcheck:60"});
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("NOTE<<This document's security doesn't allow printing. Choose Protect a PDF > "
                                        "Enter permissions password to unlock it.>>\n"
                                        "NOTE<<There is no page \"0\" in this file.>>\n"
                                        "NOTE<<Update check at start: skipped (checked 59 minutes ago)>>\n"
                                        "NOTE<<Update check at start: checking>>\n"
                                        "NOTE<<Update check: nothing published yet, up to date>>\n"));
    }

    // Pictures of the dialogs that scripts can take, and Read Aloud switched
    // on and off through the desktop's speech service.
    void screenshotDialogsAndReadAloud()
    {
        const auto picture = [this](const char* name) { return m_dir.filePath(name); };
        const EntryRun result =
            run({"--screenshot", m_threePages, picture("dialogs.png"), "props:" + picture("p.png") + "|1",
                 "prefs:" + picture("s.png") + "|s", "legal:" + picture("l.png") + "|first",
                 "about:" + picture("a.png"), "read.activate", "read.activate"});
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("NOTE<<Read Aloud is on: Ctrl+Shift+V reads this page, Ctrl+Shift+B "
                                        "to the end>>\nNOTE<<Read Aloud is off>>\n"));
        QCOMPARE(QImage(picture("p.png")).size(), QSize(620, 560));
        QCOMPARE(QImage(picture("s.png")).size(), QSize(820, 540));
        QCOMPARE(QImage(picture("l.png")).size(), QSize(680, 620));
        QVERIFY(!QImage(picture("a.png")).isNull());
    }

    // A modal dialog that a step opens and that no step answers is dismissed
    // as Cancel would dismiss it, the run says which, and goes on.
    void screenshotDismissesDialogsThatNoStepAnswers_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("title");
        QTest::newRow("page labels") << "pages.labels" << "Page labels";
        QTest::newRow("about") << "help.about" << "About Quorvale";
        QTest::newRow("document properties") << "file.properties" << "Document Properties";
        QTest::newRow("preferences") << "edit.preferences" << "Preferences";
    }
    void screenshotDismissesDialogsThatNoStepAnswers()
    {
        QFETCH(QString, step);
        QFETCH(QString, title);
        QElapsedTimer clock;
        clock.start();
        const EntryRun result =
            run({"--screenshot", m_threePages, m_dir.filePath("dismissed.png"), step, "modified"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, "DISMISSED<<" + title.toUtf8() + ">>\nMODIFIED<<0>>\n");
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    // A speech service that takes the connection and never answers, as a
    // speech-dispatcher that hangs: Read Aloud gives up after its time limit,
    // the preferences show the default voice alone, and the runs end.
    void aSpeechServiceThatNeverAnswersHoldsNothing_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("picture");
        const QString prefs = m_dir.filePath("mute-prefs.png");
        QTest::newRow("read aloud")
            << QStringList{"read.activate", "wait:5500"}
            << QByteArray("NOTE<<Read Aloud is on: Ctrl+Shift+V reads this page, Ctrl+Shift+B to the end>>\n"
                          "NOTE<<Read Aloud can't start: speech-dispatcher reported no working voice (it did "
                          "not answer within 5 seconds)>>\n")
            << QString();
        QTest::newRow("preferences") << QStringList{"prefs:" + prefs} << QByteArray() << prefs;
    }
    void aSpeechServiceThatNeverAnswersHoldsNothing()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, picture);
        QLocalServer mute;
        const QString socket = m_dir.filePath("mute-speech.sock");
        QLocalServer::removeServer(socket);
        QVERIFY(mute.listen(socket));
        QFile::remove(picture);
        QElapsedTimer clock;
        clock.start();
        const EntryRun result = run(QStringList{"--screenshot", m_threePages, m_dir.filePath("mute.png")} + steps,
                                    {"SPEECHD_ADDRESS=unix_socket:" + socket});
        QCOMPARE(result.exitCode, 0);
        QTEST(result.out, "out");
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        if (!picture.isEmpty()) {
            QCOMPARE(QImage(picture).size(), QSize(820, 540));
        }
    }

    void screenshotFailures_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("unknown step ends the run")
            << m_threePages << QStringList{"modified", "bogus", "modified"} << QStringList{} << 4
            << QByteArray("MODIFIED<<0>>\n") << QByteArray("unknown step: bogus\n");
        QTest::newRow("known step that fails says why")
            << m_threePages << QStringList{"click:1,2,3"} << QStringList{} << 4 << QByteArray()
            << QByteArray("step failed: click:1,2,3: The step takes 2 numbers (x,y), not 3.\n");
        QTest::newRow("document does not open")
            << m_notPdf << QStringList{"modified"} << QStringList{} << 2 << QByteArray()
            << "couldn't open " + QFile::encodeName(m_notPdf) +
                   ": This file is not a valid PDF or is damaged.\n";
        QTest::newRow("protected, no test password")
            << m_protected << QStringList{} << QStringList{} << 2 << QByteArray()
            << "couldn't open " + QFile::encodeName(m_protected) + ": password\n";
        QTest::newRow("protected, wrong test password")
            << m_protected << QStringList{} << QStringList{"QUORVALE_TEST_PASSWORD=wrong"} << 2
            << QByteArray() << "couldn't open " + QFile::encodeName(m_protected) + ": password\n";
        QTest::newRow("loupe picture without a loupe")
            << m_threePages << QStringList{"shotloupe:x.png"} << QStringList{} << 4 << QByteArray()
            << QByteArray("step failed: shotloupe:x.png: The loupe isn't open.\n");
        QTest::newRow("attach step with one field")
            << m_threePages << QStringList{"attach:open"} << QStringList{} << 4 << QByteArray()
            << QByteArray("step failed: attach:open: The step takes 2 fields (open or save|index), not 1.\n");
        QTest::newRow("protected, test password opens it")
            << m_protected << QStringList{"modified", "stop"} << QStringList{"QUORVALE_TEST_PASSWORD=user"}
            << 4 << QByteArray("MODIFIED<<0>>\n") << QByteArray("unknown step: stop\n");
    }
    void screenshotFailures()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, environment);
        const QString picture = m_dir.filePath("failed-shot.png");
        const EntryRun result = run(QStringList{"--screenshot", document, picture} + steps, environment);
        QTEST(result.exitCode, "exitCode");
        QTEST(result.out, "out");
        QTEST(result.err, "err");
        QVERIFY(!QFile::exists(picture));
    }

    // The organiser's steps as a script writes them; moving outside the
    // organiser ends the run as a failed step does.
    void screenshotOrganizesPages()
    {
        const QString ten = TestPdf::write(m_dir.filePath("ten.pdf"), TestPdf::pages(10));
        const QString picture = m_dir.filePath("organized.png");
        const EntryRun moved = run({"--screenshot", ten, picture, "orgselect:1,10", "orgmove:3", "wait:500", "pagetext"});
        QCOMPARE(moved.exitCode, 0);
        QCOMPARE(moved.out, QByteArray("NOTE<<Move 2 pages>>\nPAGES<<10: Page 2 | Page 3 | Page 4 | Page 1 | Page 10 | "
                                       "Page 5 | Page 6 | Page 7 | Page 8 | Page 9>>\n"));
        const EntryRun outside = run({"--screenshot", ten, picture, "orgmove:1", "pagetext"});
        QCOMPARE(outside.exitCode, 4);
        QCOMPARE(outside.out, QByteArray());
    }

    void screenshotThatCannotBeSavedEndsWithThree()
    {
        const EntryRun result =
            run({"--screenshot", m_threePages, m_dir.filePath("missing/folder/shot.png")});
        QCOMPARE(result.exitCode, 3);
    }

    void everyTestRunStartsFromTheDefaults()
    {
        const QString picture = m_dir.filePath("unused.png");
        EntryRun first = run({"--screenshot", m_threePages, picture, "set:documents/maxRecent=7", "end"});
        QCOMPARE(first.exitCode, 4);
        QCOMPARE(QSettings(testSettingsFile(), QSettings::IniFormat).value("documents/maxRecent").toInt(), 7);

        EntryRun second = run({"--screenshot", m_threePages, picture, "end"});
        QCOMPARE(second.exitCode, 4);
        QVERIFY(!QSettings(testSettingsFile(), QSettings::IniFormat).contains("documents/maxRecent"));
    }

    void otherRunsKeepTheirSettings()
    {
        const QString conf = m_dir.filePath("config/Tollervane/Quorvale.conf");
        QVERIFY(QDir().mkpath(QFileInfo(conf).path()));
        QSettings(conf, QSettings::IniFormat).setValue("general/theme", "light");
        QVERIFY(QDir().mkpath(QFileInfo(testSettingsFile()).path()));
        QSettings(testSettingsFile(), QSettings::IniFormat).setValue("general/theme", "light");

        const EntryRun result = run({"--export-png", "16", m_dir.filePath("small.png")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QSettings(conf, QSettings::IniFormat).value("general/theme").toString(),
                 QStringLiteral("light"));
        QVERIFY(QFile::exists(testSettingsFile()));
    }

    void officeChildFailsWithoutAConverter()
    {
        const EntryRun result =
            run({"--office-to-pdf", "word", m_dir.filePath("a.docx"), m_dir.filePath("a.pdf")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!result.err.isEmpty());
    }
};

QUORVALE_TEST(ProgramEntryTest)
#include "ProgramEntryTest.moc"
