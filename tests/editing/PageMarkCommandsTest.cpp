/*
 * Drives page marks (headers and footers, watermarks, backgrounds and Bates numbers) through a
 * main window by text steps, and checks the NOTE<< and MARK<< lines those steps print. A PDF of
 * three pages is written once, and a fresh window opens it before each test, so the edits of one
 * test don't reach the next. Tests mostly run their steps, then look for a note in the output or
 * parse a mark's JSON out of it. The tests of file numbering and of stored pictures write PDFs of
 * their own, and use named pipes to show that a file wasn't simply opened.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "WindowSteps.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "marks/PageMarksDraw.h"
#include "save/SafeWrite.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

#include <sys/stat.h>

namespace {

// The JSON of the first MARK line of kind in output.
QJsonObject commandsMark(const QByteArray& output, const QByteArray& kind)
{
    // The bar after the kind makes it match in full, so a kind can't match a longer one that
    // begins the same way.
    const QByteArray start = "MARK<<" + kind + "|";
    const qsizetype at = output.indexOf(start);
    // A missing mark gives an empty object, whose values read as an empty string or 0, so it shows
    // up as a failed comparison in the caller.
    if (at < 0) {
        return {};
    }
    const qsizetype from = at + start.size();
    // The end is ">>" with a line break, since ">>" alone may stand inside the JSON, as in a
    // header text of <<page>>. A line break within a JSON string is escaped, so the pair can't
    // occur there.
    return QJsonDocument::fromJson(output.mid(from, output.indexOf(">>\n", from) - from)).object();
}

} // namespace

// QTest calls the private slots by name: initTestCase and cleanupTestCase once, init and cleanup
// around each test and each row of its data. A slot ending in _data fills the table for the slot
// it is named after.
class PageMarkCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and before m_window, as members are destroyed in reverse order: the
    // window goes first, then the test mode, then the folder it was given.
    std::unique_ptr<TestModeScope> m_testMode;
    QString m_three;
    std::unique_ptr<MainWindow> m_window;

    QByteArray run(const QStringList& steps) { return windowSteps(*m_window, steps); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        m_three = TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3));
    }
    // By now cleanup has destroyed the last window, so no window outlives the test mode.
    void cleanupTestCase() { m_testMode.reset(); }
    void init()
    {
        // A new window also means an empty undo stack and no files or options left waiting in
        // nextPaths and nextBatesOptions.
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_three));
    }
    void cleanup() { m_window.reset(); }

    void batesNumbersAreAddedUpdatedAndSaved()
    {
        // No pages are named, so all three are numbered from 101 on, and the last gets 103, shown
        // with six digits behind the prefix.
        const QString bates = R"(pagemark:{"kind":"Bates","batesPrefix":"ABC","batesStart":101})";
        const QByteArray added = run({bates, "pagemarks"});
        QVERIFY2(added.contains("NOTE<<Add Bates numbers: 3 pages. ABC000101 to ABC000103.>>\n"), added);
        const QJsonObject mark = commandsMark(added, "Bates");
        QCOMPARE(mark.value("batesPrefix").toString(), QStringLiteral("ABC"));
        QCOMPARE(mark.value("batesStart").toInteger(), 101);
        // The same step finds its mark already there, so the note says Update. The numbers start
        // at 101 again and don't go on from 104.
        const QByteArray updated = run({bates});
        QVERIFY2(updated.contains("NOTE<<Update Bates numbers: 3 pages. ABC000101 to ABC000103.>>\n"), updated);

        // A mark the document lacks: removing or updating it fails, saying why.
        const QString shot = m_dir.filePath("x.png");
        QCOMPARE(m_window->runStep("pagemarkremove:Background").sentence,
                 QStringLiteral("There is nothing to remove: Quorvale didn't find one in this document."));
        QCOMPARE(m_window->runStep("markdialog:Background|update|" + shot).sentence,
                 QStringLiteral("There is nothing to update: add one first."));
        // The dialog's picture would have gone to shot. That no file is there shows the step gave
        // up before picturing the dialog.
        QVERIFY(!QFile::exists(shot));

        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty()) {
            // QSKIP leaves the function here, so without the tool the checks above still count and
            // just the saved file goes unread.
            QSKIP("pdftotext is not installed (scripts/setup.sh installs poppler-utils)");
        }
        const QString saved = m_dir.filePath("numbered.pdf");
        run({"saveas:" + saved});
        QProcess process;
        // Takes the text of page 3 alone and sends it to standard output (the "-"), so the number
        // has to be on the last page and not just somewhere in the file.
        process.start(pdftotext, {"-f", "3", "-l", "3", saved, "-"});
        QVERIFY(process.waitForFinished(30000));
        const QByteArray text = process.readAllStandardOutput();
        QVERIFY2(text.contains("ABC000103"), text.constData());
    }

    void notesCountTheMarkedPages_data()
    {
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("one page") << "2" << QByteArray("NOTE<<Add header & footer: 1 page.>>\n");
        QTest::newRow("two pages") << "1-2" << QByteArray("NOTE<<Add header & footer: 2 pages.>>\n");
    }
    void notesCountTheMarkedPages()
    {
        QFETCH(QString, pages);
        QFETCH(QByteArray, note);
        // Without a kind the step makes a header and footer. The three headers are left, centre
        // and right, so just the left one gets text.
        const QByteArray out = run({QStringLiteral(R"(pagemark:{"pages":"%1","headers":["x","",""]})").arg(pages)});
        QVERIFY2(out.contains(note), out.constData());
    }

    void removingIsOneUndoableEdit()
    {
        run({R"(pagemark:{"kind":"Watermark","text":"SECRET"})"});
        // The watermark was the only mark, so the listing after its removal must hold no MARK line
        // of any kind.
        const QByteArray removed = run({"pagemarkremove:Watermark", "pagemarks"});
        QVERIFY2(!removed.contains("MARK<<"), removed.constData());
        // index() counts the commands done so far, so the latest one stands at index() - 1. A
        // single undo() must then be enough to bring the mark back with its text.
        QCOMPARE(m_window->currentTab()->undoStack->text(m_window->currentTab()->undoStack->index() - 1),
                 QStringLiteral("Remove watermark"));
        m_window->currentTab()->undoStack->undo();
        const QByteArray back = run({"pagemarks"});
        QCOMPARE(commandsMark(back, "Watermark").value("text").toString(), QStringLiteral("SECRET"));
    }

    void theDialogIsPicturedAndApplied()
    {
        const QString shot = m_dir.filePath("wm.png");
        // The step names the kind, add or update, and the file for the dialog's picture. No
        // setting is changed in the dialog, so the mark gets what a new watermark starts from:
        // DRAFT, size 72, opacity 0.35.
        const QByteArray out = run({"markdialog:Watermark|add|" + shot, "pagemarks"});
        QVERIFY2(out.contains("NOTE<<Add watermark: 3 pages.>>\n"), out.constData());
        QVERIFY(!QImage(shot).isNull());
        const QJsonObject mark = commandsMark(out, "Watermark");
        QCOMPARE(mark.value("text").toString(), QStringLiteral("DRAFT"));
        QCOMPARE(mark.value("size").toDouble(), 72.0);
        QCOMPARE(mark.value("color").toString(), QStringLiteral("#c0392b"));
        QCOMPARE(mark.value("opacity").toDouble(), 0.35);
        // Added again over the one it has, it starts from the stored settings.
        const QByteArray again = run({R"(pagemark:{"kind":"Watermark","text":"OTHER"})", "markdialog:Watermark|add|"});
        QVERIFY2(again.contains("NOTE<<Update watermark: 3 pages.>>\n"), again.constData());
        QCOMPARE(commandsMark(run({"pagemarks"}), "Watermark").value("text").toString(), QStringLiteral("OTHER"));
    }

    void allToolsOpenTheDialog()
    {
        // Size 9 is what a new Bates mark starts with, so finding it shows that the tool ended in
        // a mark applied from those settings.
        m_window->openTool(QStringLiteral("bates"));
        const QByteArray out = run({"pagemarks"});
        QCOMPARE(commandsMark(out, "Bates").value("size").toDouble(), 9.0);
    }

    void lettersDrawnAsShapesAreExplainedInOneNote()
    {
        const QByteArray out = run({QStringLiteral(R"(pagemark:{"kind":"Watermark","text":"\u0416"})")});
        QVERIFY2(out.contains("NOTE<<Add watermark: 3 pages. Some of the text has letters the standard PDF font "
                              "Helvetica doesn't have (\xD0\x96). Quorvale drew"),
                 out.constData());
    }

    void filesGetOneRunOfNumbers_data()
    {
        // Per file: a document of that many pages, 0 nothing there, -1 a named pipe.
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QByteArray>("note");
        // The numbers run on from file to file: 2 pages take 1 and 2, the next 5 take 3 to 7, and
        // the last page takes 8.
        QTest::newRow("2, 5 and 1 pages")
            << QList<int>{2, 5, 1}
            << QByteArray("NOTE<<Numbered: / a_Bates.pdf: ABC000001 to ABC000002 / b_Bates.pdf: ABC000003 to "
                          "ABC000007 / c_Bates.pdf: ABC000008 to ABC000008>>\n");
        // A file that can't be read uses up no numbers, so c goes on at 3, right after a's 2. It
        // is named behind an empty entry, after the numbered files.
        QTest::newRow("the second unreadable")
            << QList<int>{2, 0, 1}
            << QByteArray("NOTE<<Numbered: / a_Bates.pdf: ABC000001 to ABC000002 / c_Bates.pdf: ABC000003 to "
                          "ABC000003 /  / b.pdf couldn't be read.>>\n");
        // A plain open for reading would wait here for a writer that never comes, so the test
        // would hang. The step has to report the file instead.
        QTest::newRow("a named pipe")
            << QList<int>{2, -1}
            << QByteArray("NOTE<<Numbered: / a_Bates.pdf: ABC000001 to ABC000002 /  / b.pdf couldn't be read.>>\n");
        // With no file numbered the step fails.
        QTest::newRow("none readable") << QList<int>{0} << QByteArray(R"(failed: batesfiles:{"batesPrefix":"ABC"})");
    }
    void filesGetOneRunOfNumbers()
    {
        QFETCH(QList<int>, kinds);
        QTemporaryDir folder;
        QStringList paths;
        for (int i = 0; i < kinds.size(); ++i) {
            // The letter follows the position, so a kind of 0 still takes up its name: its path is
            // handed on although no file is there.
            const QString path = folder.filePath(QString(QChar('a' + i)) + QStringLiteral(".pdf"));
            if (kinds.at(i) > 0) {
                TestPdf::write(path, TestPdf::pages(kinds.at(i)));
            } else if (kinds.at(i) < 0) {
                // mkfifo returns 0 when it made the pipe. Without this check a failure would turn
                // the row into one more missing file.
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            }
            paths.append(path);
        }
        const QByteArray source = SafeWrite::readWhole(paths.first());
        // Compares the whole output with the row's note, so an extra line fails as well. nextpaths
        // supplies the files that batesfiles then numbers.
        QTEST(run({"nextpaths:" + paths.join(';'), R"(batesfiles:{"batesPrefix":"ABC"})"}), "note");
        // The numbers go into a copy named with _Bates, and the source must keep every byte.
        QCOMPARE(SafeWrite::readWhole(paths.first()), source);
        // The step must use up its files and options even when it fails, or a later step would
        // pick them up.
        QVERIFY(m_window->nextPaths.isEmpty());
        QVERIFY(m_window->nextBatesOptions.isEmpty());
    }

    void anExistingCopyIsLeftAsItIs()
    {
        QTemporaryDir folder;
        const QString a = TestPdf::write(folder.filePath("a.pdf"), TestPdf::pages(2));
        const QString c = TestPdf::write(folder.filePath("c.pdf"), TestPdf::pages(1));
        // The name that c's copy would get is already taken. The content is no PDF, just four
        // letters, so any write to it would show.
        const QString copy = TestPdf::write(folder.filePath("c_Bates.pdf"), "kept");
        QCOMPARE(run({QStringLiteral("nextpaths:%1;%2").arg(a, c), R"(batesfiles:{"batesPrefix":"ABC"})"}),
                 QByteArray("NOTE<<Numbered: / a_Bates.pdf: ABC000001 to ABC000002 /  / c.pdf was skipped.>>\n"));
        QCOMPARE(SafeWrite::readWhole(copy), QByteArray("kept"));
    }

    // A document whose mark names a named pipe as its picture, as an older
    // version stored it: Update draws the picture the document holds, opens
    // nothing, and the saved file keeps the picture's name only.
    void anUpdateNeverOpensThePictureTheDocumentNames()
    {
        // The mark is first made with a real picture, so that the document holds one, and its
        // settings are pointed at the pipe afterwards.
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString picture = m_dir.filePath("blue.png");
        QVERIFY(image.save(picture));
        const QString pipe = m_dir.filePath("pipe.png");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        PageMarks::Options options;
        options.kind = PageMarks::Watermark;
        options.useImage = true;
        options.pictureFile = picture;
        const PageMarks::Result made = PageMarks::apply(TestPdf::pages(3), {}, options, {});
        QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
        QJsonObject stored = options.toJson();
        // Replaces the bare name with a full path, the form in which the settings could lead back
        // to a file on disk.
        stored.insert("imagePath", pipe);
        const std::string settings = QJsonDocument(stored).toJson(QJsonDocument::Compact).toStdString();
        TestQpdf marked(made.pdf);
        // Changes the settings of the watermark on every page, so none still names the blue
        // picture. The handles refer to objects of marked.qpdf(), so replaceKey changes the
        // document that is written out below.
        for (QPDFObjectHandle page : marked.qpdf().getAllPages()) {
            for (QPDFObjectHandle item : PageMarks::contentItems(page)) {
                if (PageMarks::isMark(item, "/Watermark")) {
                    item.getDict().replaceKey("/QuorvaleMarkSettings", QPDFObjectHandle::newString(settings));
                }
            }
        }
        const QString file = TestPdf::write(m_dir.filePath("piped.pdf"), TestPdf::written(marked.qpdf()));
        QVERIFY(m_window->openFile(file));

        const QByteArray out = run({"markdialog:Watermark|update|", "pagemarks"});
        QVERIFY2(out.contains("NOTE<<Update watermark: 3 pages.>>\n"), out.constData());
        QCOMPARE(commandsMark(out, "Watermark").value("imagePath").toString(), QStringLiteral("pipe.png"));
        QVERIFY(m_window->saveTab(m_window->currentTab(), false));
        const QByteArray saved = SafeWrite::readWhole(file);
        // Looks for the folder's path in the saved bytes. Reading the settings back then shows
        // that the bare name is what was stored.
        QVERIFY(!saved.contains(QFile::encodeName(m_dir.path())));
        PageMarks::Options read;
        QVERIFY(PageMarks::readOptions(saved, {}, PageMarks::Watermark, &read));
        QCOMPARE(read.imagePath, QStringLiteral("pipe.png"));
        QVERIFY(QFile::remove(pipe));
    }

    void stepsNeedADocumentTab_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::newRow("apply") << "pagemark:{}" << false;
        QTest::newRow("remove") << "pagemarkremove:Header" << false;
        QTest::newRow("list") << "pagemarks" << false;
        QTest::newRow("the dialog") << "markdialog:Header|add|" << false;
    }
    void stepsNeedADocumentTab()
    {
        QFETCH(QString, step);
        // init has opened a document, so its tab has to be closed to get a window without one.
        m_window->runTestStep("closetab");
        QVERIFY(!m_window->currentTab());
        CapturedOutput out(stdout);
        // Tells a step that is known but can't run (result false, handled true) from one that
        // wasn't recognised. The step must print nothing either.
        bool handled = false;
        QTEST(m_window->runEditTestStep(step, &handled), "result");
        QVERIFY(handled);
        QCOMPARE(out.ownLines(), QByteArray());
    }
};

// The .moc include below is needed because a class with Q_OBJECT that is declared in a .cpp file
// gets its meta-object code from there.
QUORVALE_TEST(PageMarkCommandsTest)
#include "PageMarkCommandsTest.moc"
