/*
 * Runs the program as a child with --office-to-pdf and checks its exit code, its standard error
 * and what it leaves beside the output and in the temp folder. The inputs are tiny packages
 * written by hand, random bytes or a pipe. Conversions mostly go through officeRunChild();
 * stoppedChildLeavesNothing() takes the parent's side with Convert::runOfficeChild(), and
 * recordedProcessMustBeLibreOffice() calls killRecordedProcess() directly. init() and cleanup()
 * put a TestModeScope around each test, and the checks for leftovers look under
 * AppData::tempFolder().
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "OfficeFixtures.h"

#include "Convert.h"
#include "OfficePackageReader.h"
#include "OfficeToPdf.h"
#include "OfficeZipWriter.h"
#include "TestModeScope.h"
#include "program/AppData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared in full with the .error.txt beside the output, so a change of wording in the program
// has to be made here too.
const QString childNotOpened = QStringLiteral(
    "LibreOffice couldn't open the file (it may be damaged, protected by a password, or LibreOffice can't run here).");

// An OOXML package by hand: its content types (overrides of part names and
// types), the relationship to its main part, and the parts.
bool officeWritePackage(const QString& path, const QList<QPair<QByteArray, QByteArray>>& overrides,
                        const QList<QPair<QString, QByteArray>>& parts)
{
    // The two defaults go by file extension: a part without an override counts as plain
    // application/xml, which is why main parts and sheets need one.
    QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // Callers pass only the tail of the type: "spreadsheetml.sheet.main+xml" becomes
    // "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml". The slash is
    // added here because content types name parts from the package root, while zip entries have no
    // leading slash.
    for (const auto& [part, type] : overrides) {
        types += "<Override PartName=\"/" + part + "\" ContentType=\"application/vnd.openxmlformats-officedocument." +
                 type + "\"/>";
    }
    types += "</Types>";
    OfficeExport::ZipWriter zip;
    // The package relationship points at the first override, so the main part has to head the
    // list. The chain stops at the first step that fails.
    bool written =
        zip.open(OfficeFixtures::FileForWriting(path).fd(), path) && zip.add("[Content_Types].xml", types, true) &&
        zip.add("_rels/.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"" + overrides.value(0).first + "\"/></Relationships>",
                true);
    // Callers leave out the XML declaration, which is put in front here. Once an entry has failed,
    // the short circuit adds no more.
    for (const auto& [name, content] : parts) {
        written = written && zip.add(name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + content, true);
    }
    return written && zip.close();
}

// A Word document of one paragraph.
bool officeWriteDocx(const QString& path, const QByteArray& words)
{
    // The words go into the XML unescaped, so they must hold no "&" or "<".
    return officeWritePackage(
        path, {{"word/document.xml", "wordprocessingml.document.main+xml"}},
        {{"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                               "<w:body><w:p><w:r><w:t>" + words + "</w:t></w:r></w:p></w:body></w:document>"}});
}

// A workbook of one sheet with one cell of text.
bool officeWriteXlsx(const QString& path, const QByteArray& words)
{
    // The workbook comes first because officeWritePackage() makes the first override the main
    // part. The sheet's r:id "rId1" is resolved through workbook.xml.rels. An inline string keeps
    // the text in the cell, so no shared strings part is needed. As in officeWriteDocx(), the
    // words are not escaped.
    return officeWritePackage(
        path,
        {{"xl/workbook.xml", "spreadsheetml.sheet.main+xml"},
         {"xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"}},
        {{"xl/workbook.xml",
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
          "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">"
          "<c r=\"A1\" t=\"inlineStr\"><is><t>" + words + "</t></is></c></row></sheetData></worksheet>"}});
}

// Bytes of no format at all, the same in every run.
QByteArray officeRandomBytes(int count)
{
    // The fixed seed makes the bytes repeat, so a failure can be reproduced.
    QRandomGenerator random(51);
    // The bytes may start uninitialized because the loop overwrites each of them; bounded(256)
    // gives 0 to 255.
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = char(random.bounded(256));
    }
    return bytes;
}

struct ChildRun
{
    // Stays -1 when the child can't start or doesn't finish in time, so such a run matches neither
    // the expected 0 nor the expected 1.
    int exitCode = -1;
    QByteArray standardError;
};

// Blocks until the child ends, for two minutes at most. The arguments follow the --office-to-pdf
// switch unchanged, so tests can pass wrong ones as well.
ChildRun officeRunChild(const QStringList& arguments)
{
    QProcess child;
    child.start(BuildTree::program(), QStringList{QStringLiteral("--office-to-pdf")} + arguments);
    ChildRun run;
    if (child.waitForFinished(120000)) {
        run.exitCode = child.exitCode();
    }
    // Read after a timeout too, so a failed check can still show what the child had said.
    run.standardError = child.readAllStandardError();
    return run;
}

// LibreOffice processes that run with a conversion child's profile.
QSet<quint32> officeChildOffices()
{
    QSet<quint32> ids;
    // The folder in the command line tells a conversion's LibreOffice from one the user has open,
    // which must not be counted.
    const QString prefix = AppData::tempFolder() + QStringLiteral("/office-to-pdf-");
    for (const quint32 pid : OfficeToPdf::officeProcessIds()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The arguments in cmdline are separated by zero bytes, which a search in a QByteArray
        // passes over. The path is encoded the way file names are, to match the raw bytes. A
        // process that ended since the listing has no file to open and is left out.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QFile::encodeName(prefix))) {
            ids.insert(pid);
        }
    }
    return ids;
}

// The pattern has to stay in step with the prefix in officeChildOffices(): both look for the same
// folders.
QStringList officeChildFolders()
{
    return QDir(AppData::tempFolder()).entryList({QStringLiteral("office-to-pdf-*")}, QDir::Dirs);
}

} // namespace

class OfficeToPdfTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row. The two tests named here expect a refusal before LibreOffice
    // starts, so they also run on systems without it; another test of that sort has to be added to
    // the condition.
    void init()
    {
        const QByteArray test = QTest::currentTestFunction();
        if (Convert::findLibreOffice().isEmpty() && test != "usageLine" && test != "theInputIsNeverReplaced") {
            QSKIP("LibreOffice is not installed");
        }
        m_scope = std::make_unique<TestModeScope>(m_temp);
    }

    // Resetting an empty pointer does nothing, so this also holds when init() skipped before it
    // made a scope.
    void cleanup() { m_scope.reset(); }

    // The kinds are matched with their case, so "Word" is as unknown as "visio". The last row has
    // a valid kind but only one path.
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
        // The child inherits this current folder, so the relative names "a" and "b" would land in
        // it, and the last check would find them.
        QVERIFY(QDir::setCurrent(dir.path()));
        const ChildRun run = officeRunChild(arguments);
        // Left before the comparisons, since a failing one returns at once and the process would
        // stay in a folder that QTemporaryDir is about to remove.
        QDir::setCurrent(QDir::rootPath());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError,
                 QByteArray("usage: quorvale --office-to-pdf <word|excel|powerpoint> <in> <out>\n"));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // An output that names the input, however, and an input that is no
    // regular file are refused before LibreOffice starts; the input stays.
    void theInputIsNeverReplaced_data()
    {
        QTest::addColumn<QString>("output"); // "input", "link", "hard"; "pipe": the input is a pipe
        QTest::addColumn<QByteArray>("error");
        // One sentence serves all three ways of naming the input, so the rows differ only in how
        // the output is made.
        const QByteArray over = "LibreOffice can't save the PDF over the file it converts.\n";
        QTest::newRow("the output is the input") << "input" << over;
        QTest::newRow("a link to the input") << "link" << over;
        QTest::newRow("a hard link to the input") << "hard" << over;
        QTest::newRow("a pipe as input")
            << "pipe" << QByteArray("n.docx isn't a regular file, so Quorvale won't read it.\n");
    }
    void theInputIsNeverReplaced()
    {
        QFETCH(QString, output);
        QFETCH(QByteArray, error);
        QTemporaryDir dir;
        const QString input = dir.filePath("n.docx");
        QString out = dir.filePath("out.pdf");
        if (output == "pipe") {
            // Opening a pipe for reading blocks until someone writes to it, and nobody does here.
            // The child has to refuse it by its file type, and the test itself must not open it
            // either.
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        } else {
            QVERIFY(officeWriteDocx(input, "Kept as it was"));
            if (output == "input") {
                out = input;
            } else if (output == "link") {
                // The path differs from the input's, so comparing the names as text would not
                // reveal that both are one file.
                QVERIFY(QFile::link(input, out));
            } else {
                // A hard link is harder to spot than a symbolic one: there is no target to
                // resolve, only the same file under two names.
                QCOMPARE(::link(QFile::encodeName(input).constData(), QFile::encodeName(out).constData()), 0);
            }
        }
        QFile file(input);
        QByteArray before;
        // Read before the run, so the bytes can be compared afterwards; a pipe is left out because
        // the open would hang.
        if (output != "pipe") {
            QVERIFY(file.open(QIODevice::ReadOnly));
            before = file.readAll();
            file.close();
        }
        const ChildRun run = officeRunChild({"word", input, out});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError, error);
        if (output != "pipe") {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
        QVERIFY(officeChildFolders().isEmpty());
    }

    void officeDocumentBecomesPdf_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("Word document") << "word" << "letter.docx";
        QTest::newRow("Excel workbook") << "excel" << "ledger.xlsx";
    }

    void officeDocumentBecomesPdf()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        // The space in the name checks that the path reaches LibreOffice and the side files as one
        // piece.
        const QString output = dir.filePath("letter out.pdf");
        QVERIFY(kind == "word" ? officeWriteDocx(input, "Quarterly marmalade report")
                               : officeWriteXlsx(input, "Quarterly marmalade report"));
        const ChildRun run = officeRunChild({kind, input, output});
        QVERIFY2(run.exitCode == 0, run.standardError.constData());
        QVERIFY(Convert::isPdfFile(output));
        // The group id stays for the parent, which deletes it.
        QVERIFY(QFile::exists(output + ".pid"));
        // An .error.txt belongs to failed runs; unopenableInputFails() checks the opposite case.
        QVERIFY(!QFile::exists(output + ".error.txt"));
        QVERIFY(officeChildOffices().isEmpty());
        QVERIFY(officeChildFolders().isEmpty());

        // Skipped only here, so a system without pdftotext has still checked the exit code, the
        // PDF and the cleanup.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        QVERIFY(OfficePackageReader::pdfText(output).contains("Quarterly marmalade report"));
    }

    void unopenableInputFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << "word" << "broken.docx" << QByteArray();
        static const char damaged[] = "PK\x03\x04 this is not a zip archive";
        // The size less one drops the literal's closing zero byte. The data opens with the
        // signature of a zip entry, so a look at the first bytes alone would take it for a
        // package.
        QTest::newRow("damaged package") << "word" << "broken.docx" << QByteArray(damaged, sizeof damaged - 1);
        // Read as plain text, they would make pages of gibberish.
        QTest::newRow("random bytes as Word") << "word" << "damaged.docx" << officeRandomBytes(5000);
        QTest::newRow("random bytes as Excel") << "excel" << "damaged.xlsx" << officeRandomBytes(5000);
        QTest::newRow("random bytes as PowerPoint") << "powerpoint" << "damaged.pptx" << officeRandomBytes(5000);
        // Readable text is refused as well: the name says .docx, but the content is no package.
        QTest::newRow("plain text as Word") << "word" << "notes.docx" << QByteArray("Just a line of text.\n");
    }

    void unopenableInputFails()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        // The block ends the QFile's life, which flushes and closes it before the child reads the
        // input.
        if (!content.isEmpty()) {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString output = dir.filePath("out.pdf");
        const ChildRun run = officeRunChild({kind, input, output});
        QCOMPARE(run.exitCode, 1);
        // For an input that can't be opened the reason is left in a file beside the output, where
        // the parent can read it; refusals such as those in theInputIsNeverReplaced() go to
        // standard error.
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
        // Set in this process so that the child inherits it. It has to be unset right after the
        // call and before the checks, because a failing check returns early and would leave the
        // delay on for later tests.
        qputenv("QUORVALE_TEST_OFFICE_DELAY", "60000");
        // Stop once the child's LibreOffice runs, so there is one to clean up.
        QElapsedTimer clock;
        clock.start();
        // The clock ends the wait after 30 seconds, so the test doesn't hang if LibreOffice never
        // shows up.
        const auto stop = [&clock] { return !officeChildOffices().isEmpty() || clock.elapsed() > 30000; };
        QString error;
        const bool ok = Convert::runOfficeChild(BuildTree::program(), input, output, 120, stop,
                                                QStringLiteral("LibreOffice"), &error);
        qunsetenv("QUORVALE_TEST_OFFICE_DELAY");
        QVERIFY(!ok);
        QCOMPARE(error, QStringLiteral("Stopped."));
        QVERIFY(officeChildOffices().isEmpty());
        // A child run on its own leaves its .pid for the parent. Here runOfficeChild() is the
        // parent, so the file must be gone.
        QVERIFY(!QFile::exists(output + ".pid"));
        QVERIFY(!QFile::exists(output + ".error.txt"));
    }

    // A recorded number may belong to an unrelated process by the time it is read, so it must not
    // be killed on the number alone. A "sleep" plays that process: the call has to return false,
    // remove the record and leave it running.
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
        // Closed first, so that the number is on disk when killRecordedProcess() reads it.
        pid.close();
        QVERIFY(!OfficeToPdf::killRecordedProcess(output));
        QVERIFY(!QFile::exists(output + ".pid"));
        QCOMPARE(other.state(), QProcess::Running);
        // Ended and waited for here, since a QProcess destroyed while its program runs warns and
        // blocks.
        other.kill();
        other.waitForFinished();
    }

private:
    // Declared before m_scope, so it is destroyed after it and the folder outlives the scope made
    // from it.
    QTemporaryDir m_temp;
    std::unique_ptr<TestModeScope> m_scope;
};

QUORVALE_TEST(OfficeToPdfTest)
#include "OfficeToPdfTest.moc"
