#include "BuildTree.h"
#include "TestRegistry.h"

#include "CommandOutcome.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "ProgramRun.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <sys/xattr.h>
#include <unistd.h>

#include <memory>

namespace {

// The gate's sentence for a refused kind of change.
QString outcomeGate(const char* wording)
{
    return QStringLiteral("This document's security doesn't allow %1. Choose Protect a PDF > Enter permissions "
                          "password to unlock it.")
        .arg(QLatin1String(wording));
}

const QString outcomeProtected = QStringLiteral("This file is in Protected View. Choose Enable editing first.");

// Three pages of 100, 200 and 300 points under two nodes of the page tree,
// the first two under the first node ("sound tree"). With "wrong parent" the first page's
// /Parent names the second node; with "looping tree" the first node lists
// itself among its kids.
QByteArray outcomeTreeFixture(const QString& kind)
{
    const bool loops = kind == QLatin1String("looping tree");
    const QByteArray firstParent = kind == QLatin1String("wrong parent") ? "4 0 R" : "3 0 R";
    const auto page = [](const QByteArray& parent, int side) {
        return "<< /Type /Page /Parent " + parent + " /MediaBox [0 0 " + QByteArray::number(side) + " " +
               QByteArray::number(side) + "] >>";
    };
    return TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
                                 loops ? "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 3 0 R] /Count 2 >>"
                                       : "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>",
                                 "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 >>", page(firstParent, 100),
                                 page("3 0 R", 200), page("4 0 R", 300)});
}

} // namespace

// Every command a scripted step runs says what it came to: a step whose
// command was refused or failed ends the run with exit code 4 and its
// sentence, having written nothing, while the same command that can run is
// done.
class CommandOutcomeTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;

    // The run's document: "plain" (pages pages), "locked" (encrypted, only
    // printing allowed), "sound tree", "wrong parent" or "looping tree" (three
    // pages, see outcomeTreeFixture) or "protected" (downloaded: Protected View); with
    // "+comments" one page with a link, a field "field" and comments, with
    // "+text" pages of text. Empty when the file system keeps no origin for a
    // downloaded file.
    QString fixture(const QString& folder, const QString& kind, int pages) const
    {
        const QByteArray pdf = kind.endsWith(QLatin1String("+comments")) ? TestPdf::commentsPage()
                               : kind.endsWith(QLatin1String("+text"))   ? TestPdf::textPages(pages)
                               : kind.endsWith(QLatin1String("tree")) || kind.endsWith(QLatin1String("parent"))
                                   ? outcomeTreeFixture(kind)
                                   : TestPdf::pages(pages);
        const QString path = folder + QStringLiteral("/document.pdf");
        TestPdf::write(path, kind == QLatin1String("locked") ? TestPdf::encryptLocked(pdf, "owner") : pdf);
        if (kind.startsWith(QLatin1String("protected"))) {
            const QByteArray origin("https://example.com/document.pdf");
            if (::setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url", origin.constData(),
                           size_t(origin.size()), 0) != 0) {
                return {};
            }
        }
        return path;
    }

    // The files under folder, relative to it.
    static QStringList filesIn(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files.append(QDir(folder).relativeFilePath(it.next()));
        }
        files.sort();
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        App::setTestMode(true);
    }
    void cleanupTestCase()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }

    // The steps before the one under test prepare it; "@out" in a step is a
    // folder of the run's own, where nothing may be written when the step
    // fails. An empty sentence: the step is done.
    void stepsReportTheirCommandsOutcome_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("sentence");
        const QString organizing = outcomeGate("organizing pages");
        const QString changing = outcomeGate("changing it");
        const QString copying = outcomeGate("copying its content");
        // A locked document: each command is refused by the gate.
        QTest::newRow("rotating locked pages") << "locked" << 2 << QStringList() << "pages.rotateCw" << organizing;
        QTest::newRow("rotating locked pages by their key")
            << "locked" << 2 << QStringList() << "key:Ctrl+Shift+R" << organizing;
        QTest::newRow("deleting locked pages") << "locked" << 2 << QStringList() << "pages.delete" << organizing;
        QTest::newRow("a blank page in a locked document")
            << "locked" << 2 << QStringList() << "pages.insertBlank" << organizing;
        QTest::newRow("a bookmark in a locked document") << "locked" << 2 << QStringList() << "key:Ctrl+B" << organizing;
        QTest::newRow("cropping locked pages") << "locked" << 2 << QStringList() << "pages.crop" << changing;
        QTest::newRow("extracting locked pages")
            << "locked" << 2 << QStringList{"nextpath:@out/x.pdf"} << "pages.extract" << copying;
        QTest::newRow("splitting a locked document")
            << "locked" << 2 << QStringList{"nextpath:1|@out"} << "pages.split" << copying;
        QTest::newRow("compressing a locked document")
            << "locked" << 2 << QStringList{"nextpath:@out/c.pdf"} << "file.compress" << changing;
        QTest::newRow("exporting a locked document")
            << "locked" << 2 << QStringList{"nextoffice:word|||||@out/w.docx"} << "file.exportOffice" << copying;
        QTest::newRow("hidden information of a locked document")
            << "locked" << 2 << QStringList() << "sanitize:all" << changing;
        QTest::newRow("a measurement on a locked document")
            << "locked" << 2 << QStringList() << "measure.distance:0|0,0;72,0" << outcomeGate("commenting");
        QTest::newRow("unlocking with a wrong password")
            << "locked" << 2 << QStringList() << "protect.unlock" << "That isn't the permissions password.";
        // Protected View: nothing changes until editing is enabled.
        QTest::newRow("pages from a file in Protected View")
            << "protected" << 2 << QStringList{"nextpaths:@doc"} << "pages.insertFile" << outcomeProtected;
        // A tool for changing the document is refused as its changes are; a
        // key reaches a command through the page view.
        const QStringList field{"prepare.toolbar", "fieldselect:field"};
        QTest::newRow("preparing a form in Protected View")
            << "protected+comments" << 1 << QStringList() << "prepare.toolbar" << outcomeProtected;
        QTest::newRow("preparing a locked form")
            << "locked" << 1 << QStringList() << "prepare.toolbar" << changing;
        QTest::newRow("an object deleted by its key in Protected View")
            << "protected+text" << 1 << QStringList{"objselect:1|0"} << "objkey:Del" << outcomeProtected;
        // Commands that fail.
        QTest::newRow("deleting the only page")
            << "plain" << 1 << QStringList() << "pages.delete"
            << "Delete 1 page didn't work: A PDF must keep at least one page.";
        QTest::newRow("deleting a page of a page tree that lists itself")
            << "looping tree" << 3 << QStringList() << "pages.delete"
            << "Delete 1 page didn't work: The pages couldn't be deleted.";
        QTest::newRow("combining a file that is missing")
            << "plain" << 1 << QStringList{"nextpaths:@out/missing.pdf;@doc"} << "file.combine"
            << "Couldn't add missing.pdf: Could not open the file.";
        QTest::newRow("splitting into a folder that is missing")
            << "plain" << 2 << QStringList{"nextpath:1|@out/missing/folder"} << "pages.split"
            << "Split didn't work: Couldn't write in @out/missing/folder (No such file or directory).";
        QTest::newRow("applying no redaction marks")
            << "plain" << 1 << QStringList() << "redact.apply"
            << "Redactions applied didn't work: There are no redaction marks to apply.";
        QTest::newRow("comments into a folder that is missing")
            << "plain" << 1 << QStringList() << "exportcmt:fdf|@out/missing/c.fdf" << "Couldn't write c.fdf.";
        QTest::newRow("comparing with a file that is missing")
            << "plain" << 1 << QStringList() << "compare:@out/missing.pdf|@tab"
            << "Couldn't open missing.pdf: Could not open the file.";
        // The same commands where they can run.
        QTest::newRow("rotating pages") << "plain" << 2 << QStringList() << "pages.rotateCw" << QString();
        QTest::newRow("rotating pages by their key") << "plain" << 2 << QStringList() << "key:Ctrl+Shift+R" << QString();
        QTest::newRow("deleting one of two pages") << "plain" << 2 << QStringList() << "pages.delete" << QString();
        QTest::newRow("deleting a page whose /Parent names another node")
            << "wrong parent" << 3 << QStringList() << "pages.delete" << QString();
        QTest::newRow("a blank page") << "plain" << 2 << QStringList() << "pages.insertBlank" << QString();
        QTest::newRow("combining files")
            << "plain" << 1 << QStringList{"nextpaths:@doc;@doc"} << "file.combine" << QString();
        QTest::newRow("splitting a document")
            << "plain" << 2 << QStringList{"nextpath:1|@out"} << "pages.split" << QString();
        QTest::newRow("a measurement") << "plain" << 2 << QStringList() << "measure.distance:0|0,0;72,0" << QString();
        QTest::newRow("a field deleted by its key") << "plain+comments" << 1 << field << "key:Del" << QString();
        QTest::newRow("a field moved by its key") << "plain+comments" << 1 << field << "key:Right" << QString();
        QTest::newRow("an object deleted by its key")
            << "plain+text" << 1 << QStringList{"objselect:1|0"} << "objkey:Del" << QString();
    }
    void stepsReportTheirCommandsOutcome()
    {
        QFETCH(QString, document);
        QFETCH(int, pages);
        QFETCH(QStringList, before);
        QFETCH(QString, step);
        QFETCH(QString, sentence);
        const QTemporaryDir run(m_dir.filePath("run-XXXXXX"));
        const QString base = run.path();
        QVERIFY(QDir().mkpath(base + "/tmp") && QDir().mkpath(base + "/out") && QDir().mkpath(base + "/in"));
        const QString path = fixture(base + "/in", document, pages);
        if (path.isEmpty()) {
            QSKIP("this file system keeps no user extended attributes");
        }
        QStringList steps{"modified"};
        for (QString each : std::as_const(before) + QStringList{step}) {
            steps.append(each.replace("@out", base + "/out").replace("@doc", path));
        }
        steps.append("modified");
        QProcessEnvironment env = ProgramRun::environment(base + "/tmp");
        env.insert("LOCALAPPDATA", base + "/data");
        env.insert("XDG_CONFIG_HOME", base + "/config");
        env.insert("XDG_RUNTIME_DIR", base + "/tmp");
        const ProgramRun::Result result = ProgramRun::run(
            BuildTree::program(), QStringList{"--screenshot", path, base + "/shot.png"} + steps, env);
        if (sentence.isEmpty()) {
            QVERIFY2(result.exitCode == 0, result.err.constData());
            QVERIFY2(result.out.count("MODIFIED") == 2, result.out.constData());
            return;
        }
        QCOMPARE(result.exitCode, 4);
        const QString last = steps.at(steps.size() - 2);
        const QByteArray expected =
            ("step failed: " + last + ": " + QString(sentence).replace("@out", base + "/out") + "\n").toLocal8Bit();
        QVERIFY2(result.err.endsWith(expected), result.err.constData());
        QVERIFY2(result.out.startsWith("MODIFIED<<0>>\n") && result.out.count("MODIFIED") == 1,
                 result.out.constData());
        QCOMPARE(filesIn(base + "/out"), QStringList());
    }

    // The first page deleted by a step and the document saved: the file
    // holds the other two pages, each under the node that lists it, and
    // qpdf finds nothing wrong, whatever the first page's /Parent named.
    void deletedPagesLeaveASoundPageTree_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("every /Parent right") << "sound tree";
        QTest::newRow("a /Parent naming another node") << "wrong parent";
    }
    void deletedPagesLeaveASoundPageTree()
    {
        QFETCH(QString, document);
        const QTemporaryDir run(m_dir.filePath("run-XXXXXX"));
        const QString base = run.path();
        QVERIFY(QDir().mkpath(base + "/tmp") && QDir().mkpath(base + "/in"));
        const QString path = fixture(base + "/in", document, 3);
        QProcessEnvironment env = ProgramRun::environment(base + "/tmp");
        env.insert("LOCALAPPDATA", base + "/data");
        env.insert("XDG_CONFIG_HOME", base + "/config");
        env.insert("XDG_RUNTIME_DIR", base + "/tmp");
        const ProgramRun::Result result =
            ProgramRun::run(BuildTree::program(),
                            QStringList{"--screenshot", path, base + "/shot.png", "pages.delete", "save"}, env);
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QCOMPARE(QpdfProgram::check(path), QString());
        QPDF saved;
        saved.processFile(QFile::encodeName(path).constData());
        QList<int> sides;
        for (QPDFObjectHandle page : saved.getAllPages()) {
            sides.append(int(page.getKey("/MediaBox").getArrayItem(2).getNumericValue()));
        }
        QCOMPARE(sides, QList<int>({200, 300}));
        // Every node and page names as its /Parent the node whose kids list it.
        QList<QPDFObjectHandle> nodes{saved.getRoot().getKey("/Pages")};
        while (!nodes.isEmpty()) {
            QPDFObjectHandle node = nodes.takeLast();
            QPDFObjectHandle kids = node.getKey("/Kids");
            for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
                QPDFObjectHandle kid = kids.getArrayItem(i);
                QVERIFY(kid.getKey("/Parent").isIndirect());
                QCOMPARE(kid.getKey("/Parent").getObjGen().unparse(' '), node.getObjGen().unparse(' '));
                nodes.append(kid);
            }
        }
    }

    // The outcome a command hands back, beside the sentence a refusal shows.
    void commandsReturnWhatTheyCameTo()
    {
        MainWindow window;
        QCOMPARE(window.rotatePages({0}, 1).kind(), CommandOutcome::refused);
        QVERIFY(window.openFile(TestPdf::write(m_dir.filePath("one.pdf"), TestPdf::pages(1))));
        QVERIFY(window.rotatePages({0}, 1).isDone());
        const CommandOutcome last = window.deletePages({0});
        QCOMPARE(last.kind(), CommandOutcome::failed);
        QCOMPARE(window.currentTab()->undoStack->count(), 1);
        QCOMPARE(window.deletePages({}).sentence(), QStringLiteral("No pages are selected."));
        // The action runs the same command and gives its outcome.
        QCOMPARE(window.runAction(window.action("pages.delete")).kind(), CommandOutcome::failed);
        QCOMPARE(window.runAction(window.action("pages.rotateCw")).kind(), CommandOutcome::done);
        QCOMPARE(window.currentTab()->undoStack->count(), 2);
    }
};

QUORVALE_TEST(CommandOutcomeTest)
#include "CommandOutcomeTest.moc"
