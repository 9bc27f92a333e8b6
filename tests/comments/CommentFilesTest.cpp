/*
 * Drives the main window, mostly through its scripted steps, to write comments to files and read
 * them back, and judges the outcome by the notes printed on standard output, the files on disk and
 * the undo stack. Qt Test runs init and cleanup around each test function and each data row, so
 * every one begins with a fresh window showing the two-comment document. The temporary folder and
 * the two source PDFs are made once and shared, which is why a test that writes into that folder
 * must pick its own file name or clear the old one first. The last test starts the built program
 * as a separate process instead and reads its exit code and output.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentFixtures.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestFiles.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// One page with two comments another program made: the square "sq1" at (20,
// 50) in view points, 100 x 50, and the stamp "st1".
QByteArray filesTwoCommentsPdf()
{
    // View points run down from the top of the page, PDF points up from the bottom. On a page 792
    // points high, the square's top edge at 742 gives y = 792 - 742 = 50, and the stamp's at 600 +
    // 40 = 640 gives y = 152. The move steps at the end of the class rely on these numbers.
    TestPdf::Page page;
    page.annots = {{"Stamp", QRectF(300, 600, 80, 40), 4, "/NM (st1) /T (Ann)", "1 0 0 RG 2 w 2 2 76 36 re S"}};
    // Listed after the stamp, so the engine reports "st1" first and "sq1" second; the tests that
    // compare names or select a row by number depend on that order.
    page.rawAnnots = {
        "<< /Type /Annot /Subtype /Square /Rect [20 692 120 742] /NM (sq1) /T (Ann) /C [1 0 0] /Contents (Box) >>"};
    return TestPdf::build(QList<TestPdf::Page>{page});
}

// The lines of a test run's standard output that begin with one of prefixes.
QStringList filesLines(const QByteArray& output, const QStringList& prefixes)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(output).split('\n')) {
        // Leaving the inner loop at the first match keeps a line from being listed twice when it
        // begins with more than one of the prefixes. Lines keep the order in which they were
        // printed.
        for (const QString& prefix : prefixes) {
            if (line.startsWith(prefix)) {
                lines.append(line);
                break;
            }
        }
    }
    return lines;
}

// pages pages with one red square each, named "c<page>".
QByteArray filesOnePerPagePdf(int pages)
{
    TestPdf::Document document;
    for (int page = 0; page < pages; ++page) {
        TestPdf::Page one;
        // Names run from c0 to c249 for 250 pages. They have to differ, because an import leaves
        // out comments that the document already has.
        one.rawAnnots.append(QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [40 700 140 740] /NM (c%1) "
                                            "/T (Ann) /C [1 0 0] /Contents (Check) >>")
                                 .arg(page));
        document.pages.append(one);
    }
    return TestPdf::build(document);
}

} // namespace

// Comments written to XFDF and FDF files and read back as one command, with
// the notes a test run prints.
class CommentFilesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made from m_dir in initTestCase and released in cleanupTestCase, so it spans all the tests
    // and ends while the folder still exists.
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_two;
    QString m_blank;
    std::unique_ptr<MainWindow> m_window;
    // Points at a tab the window owns. A test that opens another document and then asks names() or
    // the undo stack about it must set this again from currentTab().
    DocumentTab* m_tab = nullptr;

    // Reads the first page of m_tab's document straight from the engine, not from the Comments
    // panel, so it shows what the document really holds.
    QStringList names() const
    {
        QStringList names;
        for (const AnnotInfo& info : m_tab->engine->annotations(m_tab->doc.docId, 0)) {
            names.append(info.name);
        }
        return names;
    }
    // The notes the steps print.
    QStringList notes(const QStringList& steps)
    {
        // Capturing starts before the first step and the text is taken before the capture ends, so
        // only what these steps print is seen. The results of the steps are not looked at: a
        // refused step shows up through its note, which is what the callers compare.
        CapturedOutput out(stdout);
        for (const QString& step : steps) {
            m_window->runTestStep(step);
        }
        return filesLines(out.text(), {"NOTE<<"});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_two = TestPdf::write(m_dir.filePath("two.pdf"), filesTwoCommentsPdf());
        m_blank = TestPdf::write(m_dir.filePath("blank.pdf"), TestPdf::pages(1));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        // Runs before each data row as well as each plain test, so undo stacks, selections and
        // open tabs never carry over from one to the next.
        m_window = CommentFixtures::shownWindow(1200);
        QVERIFY(m_window->openFile(m_two));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }
    void cleanup()
    {
        // The tab dies with the window, so the pointer is cleared first and can't be left
        // dangling.
        m_tab = nullptr;
        m_window.reset();
    }

    void exportsGoWhereTheyAreNamed_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("perComment"); // found once for each comment
        // The needle matches name="sq1" and name="st1" and so is found twice in a file holding
        // both. The leading space and the s keep it from matching other attributes that merely end
        // in name or have other values.
        QTest::newRow("XFDF without a suffix") << "xfdf|%1/notes" << "notes.xfdf" << QByteArray("<?xml")
                                               << QByteArray(" name=\"s");
        // The format comes from the word before the bar, not from the file name: this one is still
        // XML although it ends in .txt.
        QTest::newRow("any other suffix stays") << "xfdf|%1/notes.txt" << "notes.txt" << QByteArray("<?xml")
                                                << QByteArray(" name=\"s");
        QTest::newRow("FDF") << "fdf|%1/notes" << "notes.fdf" << QByteArray("%FDF") << QByteArray("/NM");
    }

    void exportsGoWhereTheyAreNamed()
    {
        QFETCH(QString, step);
        QFETCH(QString, written);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, perComment);
        QTemporaryDir folder;
        // The path in the step has no suffix in two of the rows, while the note must name the file
        // really written. Comparing the whole list also proves that no second note was printed.
        QCOMPARE(notes({"exportcmt:" + step.arg(folder.path())}), QStringList{"NOTE<<Exported comments to " + written + ">>"});
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.startsWith(start));
        QCOMPARE(data.count(perComment), 2);
        // The step hands its path over through nextPath. It must be used up by the export, or a
        // later file choice would take this stale path.
        QVERIFY(m_window->nextPath.isEmpty());
    }

    // The attached files written into a comment file are read beside the
    // window, which answers meanwhile and refuses a second export; a stop
    // writes nothing, and so does closing the document, silently.
    void exportsRunBesideTheWindow_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("runs to its end") << "end" << QByteArray("NOTE<<Exported comments to slow.xfdf>>\n");
        QTest::newRow("stopped") << "stop" << QByteArray("NOTE<<Stopped: the comments weren't exported.>>\n");
        QTest::newRow("document closed meanwhile") << "close" << QByteArray();
    }
    void exportsRunBesideTheWindow()
    {
        QFETCH(QString, ending);
        QFETCH(QByteArray, note);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("slow.pdf"), CommentFixtures::slowAttachmentPdf())));
        DocumentTab* tab = m_window->currentTab();
        const QString target = m_dir.filePath("slow.xfdf");
        // The rows share m_dir, so the file left by the row that runs to its end would make the
        // stopped and closed rows look as if they had written one.
        QFile::remove(target);
        // What opening posted (the check of signatures on opening) asks the
        // engine, which the export keeps busy: it goes first.
        QCoreApplication::sendPostedEvents();
        QElapsedTimer clock;
        clock.start();
        // Stays -1 unless the timer below fires while the export is running, which tells "never
        // answered" apart from "answered at once".
        qint64 answeredMs = -1;
        bool exportRan = false;
        // Nothing runs here yet: a zero timer fires when events are next processed, which happens
        // inside the exportComments call further down. The lambda therefore acts in the middle of
        // that export: it notes the delay, tries a second export, then stops the first one or
        // closes its document. It can use the locals by reference because that call has not
        // returned.
        QTimer::singleShot(0, m_window.get(), [&] {
            answeredMs = clock.elapsed();
            exportRan = m_window->commentExportRuns();
            m_window->exportComments(true, false);
            auto* row = m_window->findChild<JobProgress*>("commentExport");
            // If the progress row isn't found, nothing is clicked; the export then runs to its end
            // and the comparison of the printed text fails.
            if (ending == QLatin1String("stop") && row) {
                row->stopButton()->click();
            } else if (ending == QLatin1String("close")) {
                m_window->closeTab(m_window->findChild<QTabWidget*>("tabs")->indexOf(tab));
            }
        });
        CapturedOutput out(stdout);
        m_window->nextPath = target;
        // Returns only when the export has ended in one way or another, so the checks below can
        // follow directly.
        m_window->exportComments(true, false);
        QVERIFY(answeredMs >= 0);
        // The time counts from just before the timer was set. An export that read the attachments
        // on the window's own thread would hold the timer back until that work was done.
        QVERIFY2(answeredMs < 100, qPrintable(QString::number(answeredMs)));
        QVERIFY(exportRan);
        QVERIFY(!m_window->commentExportRuns());
        // The refusal comes first because it is printed while the first export still runs. For the
        // closed document the expected note is empty, so the refusal must be the only output.
        QCOMPARE(out.text(),
                 "NOTE<<Comments are being exported already: wait for it or stop it first.>>\n" + note);
        QCOMPARE(QFile::exists(target), ending == QLatin1String("end"));
    }

    void onlyTheSelectedCommentIsExported()
    {
        const QString target = m_dir.filePath("selected.xfdf");
        // With nothing selected the step must not fall back to exporting everything, and must
        // leave no file behind.
        QCOMPARE(notes({"exportcmt:xfdfsel|" + target}),
                 QStringList{"NOTE<<Select the comments to export in the Comments panel first.>>"});
        QVERIFY(!QFile::exists(target));
        // Row 1 counts from zero and is the square, after the stamp in row 0. Showing the panel
        // and selecting print no notes, so the export's note stands alone in the list.
        QCOMPARE(notes({"comments", "cmtselect:1", "exportcmt:xfdfsel|" + target}),
                 QStringList{"NOTE<<Exported comments to selected.xfdf>>"});
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.contains("\"sq1\""));
        QVERIFY(!data.contains("\"st1\""));
    }

    // Characters XML cannot hold are left out of the file; the comment is
    // exported all the same, beside the others.
    void aNoteWithControlCharactersIsExported()
    {
        TestPdf::Page page;
        // The hex string is UTF-16 text with a control character between each pair of letters.
        // With those left out the file must hold the letters side by side, which is what the
        // search for ">abc<" checks. The second comment shows that one odd note doesn't cost the
        // others.
        page.rawAnnots = {"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (odd) "
                          "/Contents <FEFF006100010062001F0063> >>",
                          "<< /Type /Annot /Subtype /Square /Rect [40 10 90 60] /NM (plain) >>"};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("odd.pdf"), TestPdf::build({page}))));
        const QString target = m_dir.filePath("c.xfdf");
        QCOMPARE(notes({"exportcmt:xfdf|" + target}), QStringList{"NOTE<<Exported comments to c.xfdf>>"});
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.contains("name=\"odd\""));
        QVERIFY(data.contains("name=\"plain\""));
        QVERIFY(data.contains(">abc<"));
    }

    void aFileThatCannotBeWrittenIsSaidSo()
    {
        // The parent folder doesn't exist, so the file can't be created. The note gives only the
        // last part of the path.
        QCOMPARE(notes({"exportcmt:xfdf|" + m_dir.filePath("no such folder/c.xfdf")}),
                 QStringList{"NOTE<<Couldn't write c.xfdf.>>"});
    }

    // Exports go only where a save could go, never over a document a tab
    // reads from: every refused target is left byte for byte.
    void exportsRefuseWhatTheyMustNotReplace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name"); // written; {dir} the test's folder
        QTest::addColumn<QString>("note");
        // Shared by three rows, because a symbolic link and a hard link lead to the same document
        // as its own name does. Comparing path strings alone would miss the hard link, which has a
        // path of its own and no target to follow.
        const QString open = "%1 is open in Quorvale, so the comments aren't written over it; choose another name.";
        const QString special = "%1 isn't a regular file, so Quorvale won't replace it.";
        QTest::newRow("the open document") << "open" << "two.pdf" << open.arg("two.pdf");
        QTest::newRow("a link to it") << "link" << "link.pdf" << open.arg("link.pdf");
        QTest::newRow("a hard link to it") << "hard" << "hard.pdf" << open.arg("hard.pdf");
        QTest::newRow("a pipe") << "pipe" << "ff.xfdf" << special.arg("ff.xfdf");
        // Root can write to a file whatever its permission bits say, so waiting for the system to
        // refuse the write would not protect it there.
        QTest::newRow("a read-only file, also for root")
            << "readonly" << "ro.xfdf" << "Another program is using ro.xfdf, or it is read-only.";
        QTest::newRow("a folder") << "folder" << "dir" << special.arg("dir");
        QTest::newRow("a name ending in a slash") << "folder" << "dir/" << special.arg("dir/");
    }
    void exportsRefuseWhatTheyMustNotReplace()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, note);
        QTemporaryDir folder;
        const QString document = folder.filePath("two.pdf");
        // Works on a copy, since m_two is shared by all the tests and a failure here could damage
        // it. The copy is opened in a tab because the refusal depends on the document being in
        // use.
        QVERIFY(QFile::copy(m_two, document));
        QVERIFY(m_window->openFile(document));
        const QString target = folder.filePath(name);
        if (kind == "link") {
            // QFile::link makes a symbolic link; the hard link below needs the system call.
            QVERIFY(QFile::link(document, target));
        } else if (kind == "hard") {
            QCOMPARE(::link(QFile::encodeName(document).constData(), QFile::encodeName(target).constData()), 0);
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        } else if (kind == "readonly") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        } else if (kind == "folder") {
            QVERIFY(QDir(folder.path()).mkdir("dir"));
        }
        // Taken after the target is set up and compared again after the export, to catch a
        // temporary file left behind or an entry removed. Hidden brings in names that begin with a
        // dot, and System brings in special files such as the pipe, which a plain listing leaves
        // out.
        const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                 QDir::NoDotAndDotDot);
        const QByteArray documentBytes = TestFiles::bytes(document);
        QCOMPARE(notes({"exportcmt:xfdf|" + target}), QStringList{"NOTE<<" + note.replace("{dir}", folder.path()) + ">>"});
        QCOMPARE(TestFiles::bytes(document), documentBytes);
        // An empty answer means that qpdf found nothing to complain about.
        QCOMPARE(QpdfProgram::check(document), QString());
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 before);
        if (kind == "readonly") {
            QCOMPARE(TestFiles::bytes(target), QByteArray("kept"));
            // The word struct is needed, since stat is also the name of the function called below.
            struct stat st
            {
            };
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
            // The mask keeps the permission bits and drops the file type. 0444 is read permission
            // for owner, group and others, as set above, so the export neither changed the mode
            // nor put a new file in this one's place with another mode.
            QCOMPARE(int(st.st_mode & 07777), 0444);
        }
    }

    // A link to another file stays a link, and that file gets the comments.
    void anExportThroughALinkWritesItsFile()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("real.xfdf");
        // The old content doesn't begin with an XML declaration, so the check on the first bytes
        // below can pass only if the export reached this file.
        QVERIFY(TestPdf::write(file, "old").size() > 0);
        const QString link = folder.filePath("link.xfdf");
        QVERIFY(QFile::link(file, link));
        QCOMPARE(notes({"exportcmt:xfdf|" + link}), QStringList{"NOTE<<Exported comments to link.xfdf>>"});
        // An export that renamed a finished file over the link would replace the link itself, and
        // this would no longer give the target.
        QCOMPARE(QFile::symLinkTarget(link), file);
        QVERIFY(TestFiles::bytes(file).startsWith("<?xml"));
        QProcess lint;
        // Needs xmllint on the path: if it can't start, waitForFinished fails. With --noout it
        // prints no document, and exit code 0 means that the file parsed as well-formed XML.
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
        QVERIFY(lint.waitForFinished(30000));
        QCOMPARE(lint.exitCode(), 0);
    }

    void importedCommentsAreOneCommand()
    {
        const QString file = m_dir.filePath("round.xfdf");
        notes({"exportcmt:xfdf|" + file});
        // The comments go into an empty document, because importing them into the one they came
        // from would find them all there already.
        QVERIFY(m_window->openFile(m_blank));
        m_tab = m_window->currentTab();
        // Starts from another panel, so that the check after the import shows that the import
        // itself brought the Comments panel up.
        m_window->showPanel(0);
        // The first note is the undo command's text, the second the outcome of the import.
        QCOMPARE(notes({"importcmt:" + file}).join('\n'), QStringLiteral("NOTE<<Import 2 comments>>\nNOTE<<Imported 2 comments from round.xfdf.>>"));
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Import 2 comments"));
        QCOMPARE(names(), (QStringList{"st1", "sq1"}));
        QVERIFY(m_window->commentsPanelShown());
        // One undo must take away both comments. A command for each comment would leave one of
        // them here.
        m_tab->undoStack->undo();
        QVERIFY(names().isEmpty());
    }

    // An import onto many pages with the Comments panel shown costs about
    // what the engine's own additions do: the panel takes the changed pages
    // in one listing and one refill, not one of each per page.
    void anImportOverManyPagesIsListedOnce()
    {
        constexpr int pages = 250;
        const QString source = TestPdf::write(m_dir.filePath("many.pdf"), filesOnePerPagePdf(pages));
        PdfEngine* engine = m_tab->engine;
        const DocInfo many = engine->open(source, {});
        // The source is opened and exported through the engine alone, so making the file adds no
        // tab to the window and no cost to either measurement.
        const QByteArray xfdf = engine->exportComments(many.docId, true, {}, QStringLiteral("many.pdf"));
        engine->close(many.docId);
        const QString file = m_dir.filePath("many.xfdf");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xfdf) == xfdf.size());
        // Closing writes out what QFile still buffers, so that the import step reads the whole
        // file.
        out.close();
        const QString blank = TestPdf::write(m_dir.filePath("many-blank.pdf"), TestPdf::pages(pages));

        // The engine alone, on a document of its own.
        const DocInfo bare = engine->open(blank, {});
        QElapsedTimer timer;
        timer.start();
        // The baseline covers reading the comment data and adding each comment, but not opening or
        // closing the document.
        const QList<AnnotSpec> specs = engine->readCommentFile(bare.docId, xfdf);
        for (const AnnotSpec& spec : specs) {
            QVERIFY(engine->addAnnot(bare.docId, spec).ok);
        }
        const qint64 engineOnly = timer.elapsed();
        engine->close(bare.docId);
        QCOMPARE(specs.size(), pages);

        QVERIFY(m_window->openFile(blank));
        m_tab = m_window->currentTab();
        m_window->showPanel(3);
        // Lets the first listing of the new document finish before the clock restarts, so that it
        // isn't counted as part of the import.
        m_window->waitForComments();
        QVERIFY(m_window->commentsPanelShown());
        timer.restart();
        // The command's own note comes before this one, so only the last is compared.
        QCOMPARE(notes({"importcmt:" + file}).constLast(), QStringLiteral("NOTE<<Imported 250 comments from many.xfdf.>>"));
        const qint64 window = timer.elapsed();
        QCOMPARE(m_window->commentsPanel->threads().size(), pages);
        // Listing and refilling per page made it about 40 times the engine's time.
        QVERIFY2(window < 3 * engineOnly + 1000,
                 qPrintable(QStringLiteral("import %1 ms, engine alone %2 ms").arg(window).arg(engineOnly)));
    }

    void filesThatCannotBeImported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("note");
        QTest::newRow("no comments") << "none.xfdf" << "The file has no comments.";
        QTest::newRow("over 256 MiB") << "big.xfdf" << "big.xfdf is larger than 256 MiB, so Quorvale won't read it.";
        QTest::newRow("not a regular file") << "pipe.xfdf" << "pipe.xfdf isn't a regular file, so Quorvale won't read it.";
        QTest::newRow("missing") << "missing.xfdf" << "Couldn't find missing.xfdf.";
        // Both comments are skipped because the file is an export of the very document it is
        // imported into.
        QTest::newRow("all here already")
            << "again.xfdf" << "Nothing new to import: 2 comments are already in this document or on pages it doesn't have.";
    }

    void filesThatCannotBeImported()
    {
        QFETCH(QString, name);
        QFETCH(QString, note);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        // Each branch prepares the file for its row. The missing file has no branch on purpose, so
        // nothing exists at its path.
        if (name == "none.xfdf") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots/></xfdf>");
        } else if (name == "big.xfdf") {
            // Sparse: it takes no room on the disk.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 300 MiB is 314,572,800 bytes, above the limit of 268,435,456.
            QVERIFY(file.resize(300LL * 1024 * 1024));
        } else if (name == "pipe.xfdf") {
            // Opening a pipe for reading can block until something writes to it, so the import has
            // to see what kind of file it is before it reads.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (name == "again.xfdf") {
            notes({"exportcmt:xfdf|" + path});
        }
        // Begins after the setup, so the note of the export in the last branch isn't among the
        // lines compared.
        CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep("importcmt:" + path));
        QCOMPARE(filesLines(out.text(), {"NOTE<<"}), QStringList{"NOTE<<" + note + ">>"});
        // A refused import must not leave even an empty command, which would give the user an undo
        // step that does nothing.
        QCOMPARE(m_tab->undoStack->count(), 0);
    }

    void theScriptedRunMovesExportsAndImports()
    {
        QTemporaryDir folder;
        QFile big(folder.filePath("big.xfdf"));
        // Made before either run, but used only by the second one.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(300LL * 1024 * 1024));
        big.close();
        QProcessEnvironment env = ProgramRun::environment(m_dir.path());
        env.insert("LANG", "C.UTF-8");
        QProcess process;
        process.setProcessEnvironment(env);
        // The steps name c.xfdf and big.xfdf without a folder, so this also tests that such names
        // are resolved against the working folder.
        process.setWorkingDirectory(folder.path());
        process.start(BuildTree::program(),
                      {"--screenshot", m_two, folder.filePath("o.png"),
                       "annotmove:0|sq1|20,50,100,50|30,50,100,50", "annotlist:0", "edit.undo", "annotlist:0",
                       "annotmove:0|st1|300,152,80,40|310,152,80,40", "annotlist:0", "edit.undo", "annotlist:0",
                       "annotmove:0|sq1|20,50,100,50|20,50,100.06,50", "exportcmt:xfdf|c.xfdf", "importcmt:c.xfdf"});
        QVERIFY(process.waitForFinished(60000));
        // Importing what is here already adds nothing: that step fails and ends the run.
        QCOMPARE(process.exitCode(), 4);
        QVERIFY(process.readAllStandardError().endsWith(
            "step failed: importcmt:c.xfdf: Nothing new to import: 2 comments are already in this document or on "
            "pages it doesn't have.\n"));
        const QStringList lines = filesLines(process.readAllStandardOutput(), {"NOTE<<", "ANNOT<<"});
        // Each listing gives both comments, the stamp first, with rectangles to one decimal and
        // the comment's text at the end, which is empty for the stamp. Undoing prints no note, so
        // two listings follow each move without one between them.
        QCOMPARE(lines.join('\n'), (QStringList{
                            "NOTE<<Move comment>>",
                            "ANNOT<<st1|13|300.0,152.0,80.0,40.0|>>",
                            "ANNOT<<sq1|5|30.0,50.0,100.0,50.0|Box>>",
                            "ANNOT<<st1|13|300.0,152.0,80.0,40.0|>>",
                            "ANNOT<<sq1|5|20.0,50.0,100.0,50.0|Box>>",
                            "NOTE<<Move comment>>",
                            "ANNOT<<st1|13|310.0,152.0,80.0,40.0|>>",
                            "ANNOT<<sq1|5|20.0,50.0,100.0,50.0|Box>>",
                            "ANNOT<<st1|13|300.0,152.0,80.0,40.0|>>",
                            "ANNOT<<sq1|5|20.0,50.0,100.0,50.0|Box>>",
                            "NOTE<<Resize comment>>",
                            "NOTE<<Exported comments to c.xfdf>>",
                            "NOTE<<Nothing new to import: 2 comments are already in this document or on pages it "
                            "doesn't have.>>",
                        }).join('\n'));
        QVERIFY(QFile::exists(folder.filePath("c.xfdf")));

        // A file too large to read, named from the working folder, in a run of its own.
        QProcess large;
        large.setProcessEnvironment(env);
        large.setWorkingDirectory(folder.path());
        large.start(BuildTree::program(),
                    {"--screenshot", m_two, folder.filePath("o.png"), "importcmt:big.xfdf"});
        QVERIFY(large.waitForFinished(60000));
        QCOMPARE(large.exitCode(), 4);
        QCOMPARE(filesLines(large.readAllStandardOutput(), {"NOTE<<"}), QStringList{"NOTE<<big.xfdf is larger than 256 MiB, so Quorvale won't read it.>>"});
    }
};

// The class is declared in this source file, so the code moc generates for it is included here,
// after the class it refers to.
QUORVALE_TEST(CommentFilesTest)
#include "CommentFilesTest.moc"
