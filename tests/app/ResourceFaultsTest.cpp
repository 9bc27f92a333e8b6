#include "BuildTree.h"
#include "TestRegistry.h"

#include "ProgramRun.h"
#include "program/AddressLimit.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A document whose written form is well over the size limit of the runs
// below while its page draws as one small picture: its weight is a picture of
// noise drawn two points wide.
QByteArray resourceHeavyDocument()
{
    TestPdf::Document document;
    TestPdf::Page page;
    page.lines = {QStringLiteral("Weighty")};
    page.resources = QStringLiteral("<< /XObject << /Big @0 >> >>");
    page.content = "q 2 0 0 2 100 100 cm /Big Do Q\n";
    document.pages = {page};
    document.objects = {QStringLiteral(
        "<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /ColorSpace /DeviceGray /BitsPerComponent 8 >>")};
    QByteArray noise(512 * 512, Qt::Uninitialized);
    QRandomGenerator generator(117);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    document.streamData.insert(0, noise);
    document.compressStreams = false;
    return TestPdf::build(document);
}

// The program run with arguments in env, its written files kept below
// fileBytes (RLIMIT_FSIZE) and its address space below addressBytes
// (RLIMIT_AS) where those are positive.
ProgramRun::Result resourceRun(const QStringList& arguments, const QProcessEnvironment& env, rlim_t fileBytes = 0,
                               rlim_t addressBytes = 0)
{
    return ProgramRun::run(BuildTree::program(), arguments, env, [fileBytes, addressBytes] {
        if (fileBytes > 0) {
            const rlimit limit{fileBytes, fileBytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (addressBytes > 0) {
            const rlimit limit{addressBytes, addressBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    });
}

} // namespace

// The program under the limits of a real machine, run as a child of the test:
// it says what went wrong in a sentence and keeps the user's work, never
// ending by a signal or aborting.
class ResourceFaultsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = ProgramRun::environment(m_tmp.filePath("tmp"));
        env.insert("LOCALAPPDATA", m_tmp.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_tmp.filePath("config"));
        return env;
    }

private slots:
    void aFileSizeLimitIsAFullDisk_data()
    {
        QTest::addColumn<QStringList>("steps"); // %1 is the output, %2 a page of text
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("sentence"); // a pattern of what the run says
        QTest::addColumn<int>("limit");        // bytes; 0: a quarter of the document
        const QString tooLarge = QStringLiteral("File too large|is the disk full|is it full");
        QTest::newRow("Save As") << QStringList{"pages.rotateCw", "saveas:%1", "modified"} << "out.pdf" << tooLarge
                                 << 0;
        QTest::newRow("Save") << QStringList{"pages.rotateCw", "save", "modified"} << QString() << tooLarge << 0;
        QTest::newRow("print to a file") << QStringList{"print:|%1"} << "printed.pdf" << tooLarge << 0;
        // A page of text makes a small package.
        QTest::newRow("export to Word") << QStringList{"nextoffice:word||||300|%1", "file.exportOffice", "officewait"}
                                        << "out.docx" << tooLarge << 2000;
        // The PDF made from a text file holds its font: well over the limit.
        QTest::newRow("create from a text file")
            << QStringList{"nextpaths:%2", "file.create", "createwait"} << QString()
            << "note\\.txt: The PDF couldn't be written \\(File too large\\)\\." << 2000;
    }
    void aFileSizeLimitIsAFullDisk()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, output);
        QFETCH(QString, sentence);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QByteArray original = resourceHeavyDocument();
        const QString doc = TestPdf::write(dir.filePath("doc.pdf"), original);
        const QString target = output.isEmpty() ? QString() : dir.filePath(output);
        QStringList arguments{"--screenshot", doc, m_tmp.filePath("shot.png")};
        const QString text = m_tmp.filePath("note.txt");
        {
            QFile file(text);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("A line of text.\n") > 0);
        }
        for (const QString& step : std::as_const(steps)) {
            arguments.append(QString(step).replace("%1", target).replace("%2", text));
        }
        const ProgramRun::Result run =
            resourceRun(arguments, environment(), rlim_t(limit > 0 ? limit : original.size() / 4));

        // Ended by itself (a failed step or picture has its exit code), never
        // by the signal.
        QVERIFY2(run.exitCode >= 0, run.err.constData());
        const QString said = QString::fromUtf8(run.out + run.err);
        QVERIFY2(said.contains(QRegularExpression(sentence)), qPrintable(said));
        if (steps.contains("modified")) {
            QVERIFY2(run.out.endsWith("MODIFIED<<1>>\n"), run.out.constData());
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.pdf"});
        QFile kept(doc);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), original);
    }

    // Under an address-space limit the program starts and works, or says in
    // one sentence that the limit is too small to start in.
    void anAddressSpaceLimitStartsOrIsSaid_data()
    {
        QTest::addColumn<int>("limitMb");
        QTest::addColumn<QByteArray>("sentence"); // empty: the run works
        QTest::newRow("450 MB") << 450 << QByteArray();
        QTest::newRow("300 MB") << 300 << QByteArray();
        QTest::newRow("128 MB") << 128
                                << QByteArray("Quorvale needs at least 256 MB of address space to start; this session "
                                              "allows 128 MB (ulimit -v).\n");
    }
    void anAddressSpaceLimitStartsOrIsSaid()
    {
        if (AddressLimit::sanitizedBuild) {
            QSKIP("A sanitized build reserves its shadow memory beyond any such limit.");
        }
        QFETCH(int, limitMb);
        QFETCH(QByteArray, sentence);
        QTemporaryDir dir;
        const QString doc = TestPdf::write(dir.filePath("doc.pdf"), TestPdf::pages(2));
        const QString shot = dir.filePath("shot.png");
        const ProgramRun::Result run = resourceRun({"--screenshot", doc, shot, "pages.rotateCw", "modified"},
                                                   environment(), 0, rlim_t(limitMb) << 20);
        if (sentence.isEmpty()) {
            QVERIFY2(run.exitCode == 0, run.err.constData());
            QVERIFY2(run.out.endsWith("MODIFIED<<1>>\n"), run.out.constData());
            QVERIFY(QFileInfo(shot).size() > 0);
        } else {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.err, sentence);
        }
    }

    void withoutADisplayItSaysSo()
    {
        QProcessEnvironment env = environment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        QTemporaryDir dir;
        const QString doc = TestPdf::write(dir.filePath("doc.pdf"), TestPdf::pages(1));
        const ProgramRun::Result run = resourceRun({doc}, env);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QByteArray("Quorvale needs a graphical display (DISPLAY is not set).\n"));
    }

    void withoutFontsItSaysSoAndMakesNoBoxes()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath("fonts.conf");
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<?xml version=\"1.0\"?>\n<fontconfig/>\n") > 0);
        }
        QProcessEnvironment env = environment();
        env.insert("FONTCONFIG_FILE", config);
        env.insert("FONTCONFIG_PATH", dir.path());
        env.insert("QT_QPA_FONTDIR", dir.filePath("none"));
        const QString doc = TestPdf::write(dir.filePath("doc.pdf"), TestPdf::pages(1));
        const QString note = dir.filePath("note.txt");
        {
            QFile file(note);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("A line of text.\n") > 0);
        }
        const ProgramRun::Result run = resourceRun(
            {"--screenshot", doc, m_tmp.filePath("shot.png"), "nextpaths:" + note, "file.create", "createwait"}, env);
        QVERIFY2(run.err.contains("Quorvale found no installed fonts, so text can't be shown or written"),
                 run.err.constData());
        QVERIFY2(run.out.contains("No font is installed to set the text in, so no PDF was made"), run.out.constData());
        QVERIFY2(!run.out.contains("is ready"), run.out.constData());
    }

    // The settings folder can't be made (a file stands where it would be):
    // one sentence names the file, at start.
    void unkeptSettingsAreSaidOnce()
    {
        QTemporaryDir dir;
        {
            QFile blocker(dir.filePath("home"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = environment();
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(BuildTree::program(), QStringList{});
        QVERIFY(process.waitForStarted());
        QByteArray err;
        // The file under the folder, by the names the program gives it.
        const QRegularExpression sentence(
            QStringLiteral("Settings can't be kept: %1/[^/]+/Quorvale\\.conf can't be written")
                .arg(QRegularExpression::escape(dir.filePath("home/config"))));
        for (int i = 0; i < 300 && !QString::fromLocal8Bit(err).contains(sentence); ++i) {
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        process.kill();
        process.waitForFinished();
        QVERIFY2(QString::fromLocal8Bit(err).contains(sentence), err.constData());
        QCOMPARE(err.count("Settings can't be kept"), 1);
    }
};

QUORVALE_TEST(ResourceFaultsTest)
#include "ResourceFaultsTest.moc"
