#include "TestRegistry.h"

#include "AppData.h"
#include "Convert.h"
#include "OfficePackageReader.h"
#include "OfficeToPdf.h"
#include "OfficeZipWriter.h"
#include "TestModeScope.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString childNotOpened = QStringLiteral(
    "LibreOffice couldn't open the file (it may be damaged, protected by a password, or LibreOffice can't run here).");

// A Word document of one paragraph, packaged by hand.
bool officeWriteDocx(const QString& path, const QByteArray& words)
{
    OfficeExport::ZipWriter zip;
    return zip.open(path) &&
           zip.add("[Content_Types].xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                   "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>",
                   true) &&
           zip.add("_rels/.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                   "Target=\"word/document.xml\"/></Relationships>",
                   true) &&
           zip.add("word/document.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                   "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" +
                       words + "</w:t></w:r></w:p></w:body></w:document>",
                   true) &&
           zip.close();
}

struct ChildRun
{
    int exitCode = -1;
    QByteArray standardError;
};

ChildRun officeRunChild(const QStringList& arguments)
{
    QProcess child;
    child.start(QStringLiteral(QUORVALE_EXECUTABLE), QStringList{QStringLiteral("--office-to-pdf")} + arguments);
    ChildRun run;
    if (child.waitForFinished(120000)) {
        run.exitCode = child.exitCode();
    }
    run.standardError = child.readAllStandardError();
    return run;
}

// LibreOffice processes that run with a conversion child's profile.
QSet<quint32> officeChildOffices()
{
    QSet<quint32> ids;
    const QString prefix = AppData::tempFolder() + QStringLiteral("/office-to-pdf-");
    for (const quint32 pid : OfficeToPdf::officeProcessIds()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QFile::encodeName(prefix))) {
            ids.insert(pid);
        }
    }
    return ids;
}

QStringList officeChildFolders()
{
    return QDir(AppData::tempFolder()).entryList({QStringLiteral("office-to-pdf-*")}, QDir::Dirs);
}

} // namespace

class OfficeToPdfTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (Convert::findLibreOffice().isEmpty() && QByteArray(QTest::currentTestFunction()) != "usageLine") {
            QSKIP("LibreOffice is not installed");
        }
        m_scope = std::make_unique<TestModeScope>(m_temp);
    }

    void cleanup() { m_scope.reset(); }

    void usageLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("kind in capitals") << QStringList{"Word", "a", "b"};
        QTest::newRow("unknown kind") << QStringList{"visio", "a", "b"};
        QTest::newRow("no output") << QStringList{"word", "a"};
    }

    void usageLine()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        const ChildRun run = officeRunChild(arguments);
        QDir::setCurrent(QDir::rootPath());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError,
                 QByteArray("usage: quorvale --office-to-pdf <word|excel|powerpoint> <in> <out>\n"));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void wordDocumentBecomesPdf()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath("letter.docx");
        const QString output = dir.filePath("letter out.pdf");
        QVERIFY(officeWriteDocx(input, "Quarterly marmalade report"));
        const ChildRun run = officeRunChild({"word", input, output});
        QVERIFY2(run.exitCode == 0, run.standardError.constData());
        QVERIFY(Convert::isPdfFile(output));
        // The group id stays for the parent, which deletes it.
        QVERIFY(QFile::exists(output + ".pid"));
        QVERIFY(!QFile::exists(output + ".error.txt"));
        QVERIFY(officeChildOffices().isEmpty());
        QVERIFY(officeChildFolders().isEmpty());

        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        QVERIFY(OfficePackageReader::pdfText(output).contains("Quarterly marmalade report"));
    }

    void unopenableInputFails_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("damaged package") << QByteArray("PK\x03\x04 this is not a zip archive", 34);
    }

    void unopenableInputFails()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString input = dir.filePath("broken.docx");
        if (!content.isEmpty()) {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString output = dir.filePath("out.pdf");
        const ChildRun run = officeRunChild({"word", input, output});
        QCOMPARE(run.exitCode, 1);
        QFile error(output + ".error.txt");
        QVERIFY(error.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(error.readAll()), childNotOpened);
        QVERIFY(!QFile::exists(output));
        QVERIFY(officeChildOffices().isEmpty());
        QVERIFY(officeChildFolders().isEmpty());
    }

    void stoppedChildLeavesNothing()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath("slow.docx");
        const QString output = dir.filePath("slow.pdf");
        QVERIFY(officeWriteDocx(input, "never printed"));
        qputenv("QUORVALE_TEST_OFFICE_DELAY", "60000");
        // Stop once the child's LibreOffice runs, so there is one to clean up.
        QElapsedTimer clock;
        clock.start();
        const auto stop = [&clock] { return !officeChildOffices().isEmpty() || clock.elapsed() > 30000; };
        QString error;
        const bool ok = Convert::runOfficeChild(QStringLiteral(QUORVALE_EXECUTABLE), input, output, 120, stop,
                                                QStringLiteral("LibreOffice"), &error);
        qunsetenv("QUORVALE_TEST_OFFICE_DELAY");
        QVERIFY(!ok);
        QCOMPARE(error, QStringLiteral("Stopped."));
        QVERIFY(officeChildOffices().isEmpty());
        QVERIFY(!QFile::exists(output + ".pid"));
        QVERIFY(!QFile::exists(output + ".error.txt"));
    }

    void recordedProcessMustBeLibreOffice()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath("out.pdf");
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        QFile pid(output + ".pid");
        QVERIFY(pid.open(QIODevice::WriteOnly));
        pid.write(QByteArray::number(other.processId()) + "\n");
        pid.close();
        QVERIFY(!OfficeToPdf::killRecordedProcess(output));
        QVERIFY(!QFile::exists(output + ".pid"));
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished();
    }

private:
    QTemporaryDir m_temp;
    std::unique_ptr<TestModeScope> m_scope;
};

QUORVALE_TEST(OfficeToPdfTest)
#include "OfficeToPdfTest.moc"
