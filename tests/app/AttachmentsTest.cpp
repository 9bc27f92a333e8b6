/*
 * Tests attached files on two levels: the Attachments helpers that judge names and content and
 * write the private copy, then the window's listing, opening and saving. Most window tests run in
 * test mode, where messages come out as notes on stdout and are captured there; those that need
 * real dialogs rebuild the window with test mode off and script the answers through ModalAnswers.
 * They share one PDF with five attachments and refer to them by index. Listing and reading run
 * beside the window, so a test waits for the list before it acts and for a read to end before it
 * judges the result.
 */
#include "TestRegistry.h"

#include "Attachments.h"
#include "BackgroundJob.h"
#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "EngineGate.h"
#include "EnvironmentScope.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "PeakMemory.h"
#include "TestPdf.h"
#include "program/App.h"
#include "program/AppData.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include <future>
#include <memory>
#include <sys/stat.h>

// The checks on attached files and the private copy, then the window's
// attachment commands in a test run, where every answer is a note.
class AttachmentsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The TMPDIR found at the start, put back by cleanupTestCase so that tests run later in the
    // same process don't use this folder.
    QByteArray m_oldTmp;
    QString m_attached;
    // Held by pointer because both scopes begin in initTestCase and end in cleanupTestCase, which
    // no single block could span.
    std::unique_ptr<EnvironmentScope> m_desktopConfig;
    std::unique_ptr<EnvironmentScope> m_desktopData;
    std::unique_ptr<MainWindow> m_window;

    // The exact form of one message in a test run, line break included, so that several notes can
    // be joined and compared with the whole output.
    QString note(const QString& text) const { return QStringLiteral("NOTE<<%1>>\n").arg(text); }
    static bool writeText(const QString& path, const QByteArray& text)
    {
        // The conditions run in order: the folder is made before the file is opened, and a short
        // write counts as failure. The file closes on return.
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text) == text.size();
    }
    // Takes the name as the message shows it, so an attachment without a name is passed as "(no
    // name)".
    QString blocked(const QString& name) const
    {
        return note(
            QStringLiteral("Attachment blocked: Quorvale does not open \"%1\": files of this type can "
                           "run programs on your computer.\n\nYou can still save it with Save, then "
                           "check it with your antivirus before using it.")
                .arg(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The private temp folder of test runs lies inside ours.
        m_oldTmp = qgetenv("TMPDIR");
        // Set before the first window is built. m_dir already exists by then, so its own place
        // still comes from the old value.
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        // A desktop of the test's own with a harmless program for PDF files,
        // so that opening asks its question whatever this machine has installed.
        QVERIFY(writeText(m_dir.filePath("desktop/config/mimeapps.list"),
                          "[Default Applications]\napplication/pdf=quorvale-test-viewer.desktop\n"));
        // The program is the "true" command, which ignores the file it is given and ends at once,
        // so handing a copy over shows nothing and changes nothing.
        QVERIFY(writeText(m_dir.filePath("desktop/data/applications/quorvale-test-viewer.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=true %f\n"
                          "MimeType=application/pdf;\n"));
        // Applications and their defaults are looked up below these two variables. The files are
        // written first, so that a lookup never meets a half-made desktop.
        m_desktopConfig = std::make_unique<EnvironmentScope>(
            "XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("desktop/config")));
        m_desktopData =
            std::make_unique<EnvironmentScope>("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("desktop/data")));

        TestPdf::Document doc;
        doc.pages = {TestPdf::Page{}};
        // The order is fixed, as tests use the indexes: 0 is blocked by its name, 1 has no name, 2
        // has a harmless name but a script inside, 3 is a real PDF under a Windows path, and 4 has
        // no content that can be read. A new entry belongs at the end, and the counts of 5 and the
        // index past the end must then change too.
        doc.attachments = {
            {"Setup.EXE", {}, "MZ\x90\0"},
            {"", {}, "nameless"},
            {"report.pdf", {}, "#!/bin/sh\nrm -rf ~\n"},
            {"C:\\Users\\me\\minutes.pdf", {}, TestPdf::pages(1)},
            {"empty.pdf", {}, {}, false},
        };
        m_attached = TestPdf::write(m_dir.filePath("attached.pdf"), TestPdf::build(doc));
    }
    void cleanupTestCase()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
        // Let go in the reverse order of their making.
        m_desktopData.reset();
        m_desktopConfig.reset();
    }
    void init()
    {
        // The mode is chosen before the window is built. Tests that need real dialogs keep the
        // same order: drop this window, switch the mode off, build a new one.
        App::setTestMode(true);
        m_window = std::make_unique<MainWindow>();
    }
    void cleanup()
    {
        m_window.reset();
        // Also switched off when a test has done so itself, so that each test leaves the same
        // state behind.
        App::setTestMode(false);
    }

    void fileNamePartDropsEitherKindOfFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("part");
        // What a sentence names it by: never an empty word.
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "a.pdf"
                               << "a.pdf"
                               << "a.pdf";
        QTest::newRow("slashes") << "../../etc/a.pdf"
                                 << "a.pdf"
                                 << "a.pdf";
        // A backslash is an ordinary character in a Linux file name, but a PDF made on Windows may
        // carry such paths. Both kinds of slash therefore count as folder separators.
        QTest::newRow("backslashes") << "C:\\docs\\a.pdf"
                                     << "a.pdf"
                                     << "a.pdf";
        QTest::newRow("ends in a slash") << "docs/"
                                         << ""
                                         << "(no name)";
        QTest::newRow("ends in a backslash") << "C:\\docs\\"
                                             << ""
                                             << "(no name)";
        QTest::newRow("no name") << ""
                                 << ""
                                 << "(no name)";
    }
    void fileNamePartDropsEitherKindOfFolder()
    {
        QFETCH(QString, name);
        // QTEST compares with the current row's value in the column named, so the expected values
        // needn't be fetched.
        QTEST(Attachments::fileNamePart(name), "part");
        QTEST(Attachments::shownName(name), "shown");
    }

    void blockedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isBlocked");
        QTest::newRow("PDF") << "minutes.pdf" << false;
        QTest::newRow("picture") << "photo.jpg" << false;
        QTest::newRow("program, capital suffix") << "Setup.EXE" << true;
        // Without a suffix the name tells nothing about the type, and that counts as blocked, as
        // does an empty name.
        QTest::newRow("no suffix") << "notes" << true;
        QTest::newRow("no name") << "" << true;
        QTest::newRow("shell script") << "run.sh" << true;
        QTest::newRow("desktop entry") << "start.desktop" << true;
        QTest::newRow("AppImage") << "tool.AppImage" << true;
        QTest::newRow("Debian package") << "tool.deb" << true;
        QTest::newRow("Python") << "tool.py" << true;
        QTest::newRow("script type known only to the type database") << "tool.lua" << true;
        // The suffix alone would be allowed, as "minutes.pdf" shows, so it is the control
        // character that gets this name blocked.
        QTest::newRow("control character") << QStringLiteral("a\u0007.pdf") << true;
    }
    void blockedNames()
    {
        QFETCH(QString, name);
        QTEST(Attachments::isBlockedName(name), "isBlocked");
    }

    void executableContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isExecutable");
        QTest::newRow("PDF") << TestPdf::pages(1) << false;
        QTest::newRow("plain text") << QByteArray("Minutes of the meeting\n") << false;
        // Empty content isn't executable; that it can't be opened either is a separate matter,
        // reported when it is read.
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("shell script") << QByteArray("#!/bin/sh\necho hi\n") << true;
        QTest::newRow("any interpreter line") << QByteArray("#!/opt/odd/interpreter\n") << true;
        // The literal is split after \x7f because the E of ELF is a hex digit and would be read as
        // part of the escape. The length of 16 is given because the bytes hold zeros, at the first
        // of which a plain conversion from a C string would end.
        QTest::newRow("ELF program") << QByteArray("\x7f"
                                                   "ELF\2\1\1\0\0\0\0\0\0\0\0\0",
                                                   16)
                                     << true;
        QTest::newRow("desktop entry")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=rm -rf ~\n") << true;
    }
    void executableContent()
    {
        QFETCH(QByteArray, bytes);
        QTEST(Attachments::isExecutableContent(bytes), "isExecutable");
    }

    void privateCopyIsOwnerOnlyAndReplacesWithoutFollowingLinks()
    {
        const QString folder = m_dir.filePath("copies");
        QVERIFY(QDir().mkpath(folder));
        QString path;
        QVERIFY(Attachments::writePrivateCopy(folder, "a.pdf", "first", &path));
        QCOMPARE(path, folder + "/a.pdf");
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the bits for the file type; what remains must be read and write for the
        // owner and nothing for group and others.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        // The same name again replaces the content and doesn't lead to a second, renamed file.
        QVERIFY(Attachments::writePrivateCopy(folder, "a.pdf", "second", &path));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("second"));

        // A link planted under the name is replaced, and its target untouched.
        const QString victim = m_dir.filePath("victim.txt");
        TestPdf::write(victim, "keep");
        // On Linux this makes a symbolic link at b.pdf that points to victim.txt. Writing through
        // it would leave "copy" in the victim and the link in place; the two checks below cover
        // one each.
        QVERIFY(QFile::link(victim, folder + "/b.pdf"));
        QVERIFY(Attachments::writePrivateCopy(folder, "b.pdf", "copy", &path));
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
    }

    void privateCopyRefusesNamesThatAreNoPlainFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("with a folder") << "sub/a.pdf";
        QTest::newRow("a folder's name") << "folder";
    }
    void privateCopyRefusesNamesThatAreNoPlainFileNames()
    {
        QFETCH(QString, name);
        const QString folder = m_dir.filePath("refusals");
        // Both folders are made so that the name is what gets refused: "sub/a.pdf" could otherwise
        // fail for want of its folder, and "folder" has to meet an existing folder of that name.
        QVERIFY(QDir().mkpath(folder + "/folder"));
        QVERIFY(QDir().mkpath(folder + "/sub"));
        QString path;
        QVERIFY(!Attachments::writePrivateCopy(folder, name, "x", &path));
        // A refusal leaves the output path as it was, so a caller can't mistake it for a written
        // file.
        QVERIFY(path.isEmpty());
    }

    void railShowsTheAttachmentCount()
    {
        QAction* rail = m_window->railActions.at(2);
        QCOMPARE(rail->text(), QStringLiteral("Attachments"));
        QVERIFY(m_window->openFile(m_attached));
        // Opening returns before the list is in. Without the wait the count below might not be
        // there yet.
        m_window->waitForAttachments();
        // The count takes in every attachment of the file, including the one without a name and
        // the one without content.
        QCOMPARE(rail->text(), QStringLiteral("Attachments (5)"));
        m_window->action("tab.home")->trigger();
        QCOMPARE(rail->text(), QStringLiteral("Attachments"));
    }

    // The attached files are listed beside the window, one listing per tab;
    // its answer is taken only for the document as it still is: a change of
    // the attached files while it ran, or the tab closed, leave it unseen.
    // The listing here waits behind a held engine until that happened.
    void aListingIsTakenOnlyForTheDocumentAsItIs_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing") << "nothing" << "Attachments (5)";
        QTest::newRow("the attached files changed") << "change" << "Attachments (1)";
        QTest::newRow("the tab closed") << "close" << "Attachments";
    }
    void aListingIsTakenOnlyForTheDocumentAsItIs()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, shown);
        QVERIFY(m_window->openFile(m_attached));
        m_window->waitForAttachments();
        // A QPointer turns null when its object is deleted, which is how the test notices that the
        // tab, and later the listing, is gone.
        const QPointer<DocumentTab> tab(m_window->currentTab());
        auto* engine = m_window->findChild<PdfEngine*>();
        QVERIFY(tab && engine);
        // Made only after the first listing has ended, which needed the engine. From here until
        // gate.reset() a new listing can't get on.
        auto gate = std::make_unique<EngineGate>(*engine);
        // The known list has to be dropped first; with it still there, the refresh would have no
        // reason to start a listing.
        tab->forgetAttachments();
        m_window->refreshAttachments();
        const QPointer<BackgroundJob> listing(tab->attachmentListing);
        QVERIFY(listing);
        // A second look while it runs starts no second listing.
        m_window->refreshAttachments();
        QCOMPARE(tab->attachmentListing, listing.data());
        if (meanwhile == QLatin1String("change")) {
            // What a change leaves on the tab, with its own list known.
            tab->forgetAttachments();
            // One entry against the five that the waiting listing will report: if its late answer
            // were taken, the rail would read "Attachments (5)" and not "Attachments (1)".
            tab->attachments = QList<AttachmentInfo>{AttachmentInfo{QStringLiteral("later.txt"), {}, 5, "later.txt"}};
        } else if (meanwhile == QLatin1String("close")) {
            m_window->closeTab(m_window->findChild<QTabWidget*>("tabs")->indexOf(tab));
            // The tab isn't deleted within closeTab but later, from the event loop, so the test
            // lets events run until it is gone.
            QTRY_VERIFY(!tab);
        }
        gate.reset();
        // The job is deleted once it has finished, so a null pointer here means that its answer
        // has been delivered or dropped, and the rail can be judged.
        QTRY_VERIFY(!listing);
        QCOMPARE(m_window->railActions.at(2)->text(), shown);
        if (tab) {
            // The tab must also have let go of the job that ended, or a later refresh would take
            // it for one still running.
            QVERIFY(!tab->attachmentListing);
        }
    }

    void openingAttachmentsInATestRun_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("output");
        QTest::newRow("program, capital suffix") << 0 << blocked("Setup.EXE");
        QTest::newRow("no name") << 1 << blocked("(no name)");
        // The name passes and the content decides: the bytes start with "#!", so the message is
        // the same as for a blocked name.
        QTest::newRow("script named as a PDF") << 2 << blocked("report.pdf");
        QTest::newRow("PDF made on Windows") << 3 << note("Would ask to open minutes.pdf");
        // Valid indexes run from 0 to 4, so 5 is the first one past the end.
        QTest::newRow("index past the end does nothing") << 5 << "";
        QTest::newRow("negative index does nothing") << -1 << "";
    }
    void openingAttachmentsInATestRun()
    {
        QFETCH(int, index);
        QVERIFY(m_window->openFile(m_attached));
        m_window->waitForAttachments();
        // Capturing starts only now, so that anything said while opening the document isn't
        // compared.
        CapturedOutput out(stdout);
        m_window->openAttachment(index);
        QTEST(QString::fromUtf8(out.text()), "output");
    }

    void protectedViewKeepsAttachmentsClosed()
    {
        QVERIFY(m_window->openFile(m_attached));
        m_window->waitForAttachments();
        // Set by hand in place of opening a file that came from the internet. Attachment 3 is the
        // one that would otherwise be asked about, so the refusal can only come from this flag.
        m_window->currentTab()->isProtected = true;
        CapturedOutput out(stdout);
        m_window->openAttachment(3);
        QCOMPARE(QString::fromUtf8(out.text()),
                 note("Protected View: This file came from the internet, so its attachments stay closed. "
                      "Choose Enable editing in the yellow bar first if you trust it."));
    }

    void openingAsksFirstThenHandsOverAPrivateCopy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("copies");
        QTest::newRow("Open") << "Open" << 1;
        QTest::newRow("Cancel") << "Cancel" << 0;
    }
    void openingAsksFirstThenHandsOverAPrivateCopy()
    {
        QFETCH(QString, button);
        QFETCH(int, copies);
        m_window.reset();
        App::setTestMode(false);
        m_window = std::make_unique<MainWindow>();
        const QString temp = AppData::tempFolder();
        // Reads the folder anew at each call, so the same check serves before the opening, after
        // it and once the window is gone.
        const auto folders = [&temp] {
            return QDir(temp).entryList({"quorvale-attachments-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        };
        QCOMPARE(folders(), QStringList());
        QVERIFY(m_window->openFile(m_attached));
        // Listed beside the window: the list is in once its listing ended.
        QTRY_VERIFY(m_window->currentTab()->attachments.has_value());

        // The answers are queued before the call that raises the dialog, because a modal dialog
        // would otherwise wait for a user. What each dialog said is kept in modal.seen as
        // "title|text".
        ModalAnswers modal({ModalAnswers::press(button)});
        m_window->openAttachment(3);
        // The file is read beside the window; the question comes after.
        QTRY_VERIFY(!m_window->attachmentReadRuns());
        // Checked before first() is called, which must not be used on an empty list.
        QVERIFY(!modal.seen.isEmpty());
        QCOMPARE(modal.seen.first(),
                 QStringLiteral("Open attachment?|Open \"minutes.pdf\"?\n\nAttachments can contain harmful content. "
                                "Only open files from people you trust. It opens in the program your desktop uses "
                                "for .pdf files."));
        // The window system may not hand the copy over (the offscreen one
        // can't): that is said, and is the only other thing said.
        const QStringList after = modal.seen.mid(1);
        QVERIFY2(after.isEmpty() ||
                     after == QStringList{"Attachment|No program on this system opens .pdf files."},
                 qPrintable(after.join('\n')));
        const QStringList made = folders();
        // With Cancel not even an empty folder may be left; with Open there is exactly one, and
        // its name isn't known beforehand, hence the pattern.
        QCOMPARE(made.size(), copies);
        if (copies == 1) {
            const QString copy = temp + '/' + made.first() + "/minutes.pdf";
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The copy is called "minutes.pdf", without the Windows folders of the stored name,
            // and holds the attachment's bytes unchanged.
            QCOMPARE(file.readAll(), TestPdf::pages(1));
            struct stat st
            {
            };
            QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
        // The copies go with the window.
        m_window.reset();
        QCOMPARE(folders(), QStringList());
    }

    // A name is the document maker's to choose: one that looks like markup
    // must not turn into a link or hide what the box says.
    void namesThatLookLikeMarkupAreShownAsTheyAre_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::newRow("blocked, with a link") << 0 << "Attachment blocked";
        QTest::newRow("asked about, with markup") << 1 << "Open attachment?";
    }
    void namesThatLookLikeMarkupAreShownAsTheyAre()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        TestPdf::Document doc;
        doc.pages = {TestPdf::Page{}};
        // The suffixes choose the path: ".exe" leads to the blocking message and ".pdf" to the
        // question, so both boxes are shown a name with markup.
        doc.attachments = {{"<a href=\"mailto:me@example.org\">minutes<a>.exe", {}, "MZ"},
                           {"<b>minutes</b>.pdf", {}, TestPdf::pages(1)}};
        const QString path = TestPdf::write(m_dir.filePath("markup.pdf"), TestPdf::build(doc));
        m_window.reset();
        App::setTestMode(false);
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(path));
        QTRY_VERIFY(m_window->currentTab()->attachments.has_value());

        QString seenTitle;
        // AutoText is also what a message box uses when nobody sets a format, and it would render
        // the tags. The final comparison therefore fails both if no box came up and if its format
        // was left alone.
        Qt::TextFormat format = Qt::AutoText;
        ModalAnswers modal({[&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            // A failed check returns from this lambda only, not from the test; the title then
            // stays empty and the comparison below fails as well.
            QVERIFY(box);
            seenTitle = box->windowTitle();
            format = box->textFormat();
            // Turning the box down means that the question for the PDF ends without a copy being
            // made.
            box->reject();
        }});
        m_window->openAttachment(index);
        QTRY_VERIFY(!m_window->attachmentReadRuns());
        QCOMPARE(seenTitle, title);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(modal.seen.size(), 1);
    }

    // The file is read beside the window, with Stop in the status bar: a
    // stop lets what was read go, asks nothing and makes no copy.
    void stoppingTheReadOpensNothing()
    {
        m_window.reset();
        App::setTestMode(false);
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_attached));
        QTRY_VERIFY(m_window->currentTab()->attachments.has_value());
        // No dialog is expected. The answer is there so that one coming up by mistake would be
        // closed and recorded, and not block the run.
        ModalAnswers modal({ModalAnswers::cancel()});
        m_window->openAttachment(3);
        // The read can't be seen to end before events are handled, so it still counts as running
        // right after the call and Stop can be pressed.
        QVERIFY(m_window->attachmentReadRuns());
        auto* row = m_window->findChild<JobProgress*>("attachmentRead");
        QVERIFY(row);
        row->stopButton()->click();
        QTRY_VERIFY(!m_window->attachmentReadRuns());
        // The row in the status bar is removed a little after the read ends, so it is waited for
        // separately.
        QTRY_VERIFY(!m_window->findChild<JobProgress*>("attachmentRead"));
        QCOMPARE(modal.seen, QStringList());
        const QString temp = AppData::tempFolder();
        QCOMPARE(QDir(temp).entryList({"quorvale-attachments-*"}, QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // Opening and saving read the file beside the window, which answers
    // meanwhile and refuses a second read; the read here waits until the
    // test lets it go. A stop opens and writes nothing, and so does closing
    // the document, silently.
    void attachedFilesAreReadBesideTheWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("open, read to its end") << "open" << "end" << note("Would ask to open minutes.pdf");
        QTest::newRow("open, stopped") << "open" << "stop" << note("Stopped: the attachment wasn't opened.");
        QTest::newRow("open, document closed meanwhile") << "open" << "close" << "";
        QTest::newRow("save, read to its end") << "save" << "end" << "NOTE<<Saved ";
        QTest::newRow("save, stopped") << "save" << "stop" << note("Stopped: the attachment wasn't saved.");
        QTest::newRow("save, document closed meanwhile") << "save" << "close" << "";
    }
    void attachedFilesAreReadBesideTheWindow()
    {
        QFETCH(QString, command);
        QFETCH(QString, ending);
        QFETCH(QString, outcome);
        QVERIFY(m_window->openFile(m_attached));
        m_window->waitForAttachments();
        DocumentTab* tab = m_window->currentTab();
        const QString target = m_dir.filePath("beside-the-window.pdf");
        // The folder lasts for the whole class and the name is the same in each row, so a file
        // saved by an earlier row would spoil the check at the end.
        QFile::remove(target);
        m_window->nextPath = target;
        AttachmentInfo info;
        info.name = QStringLiteral("minutes.pdf");
        std::promise<void> release;
        // A shared future can be copied, unlike a plain one, so the fetch function can hold it by
        // value and be copied along to wherever the read runs.
        const std::shared_future<void> released = release.get_future().share();
        // Blocks until the handler below sets the promise, which keeps the read running for as
        // long as the test needs, whatever the machine's speed.
        const auto fetch = [released](bool*, const std::atomic<bool>&) {
            released.wait();
            return TestPdf::pages(1);
        };
        const QString rowName = command == QLatin1String("open") ? "attachmentRead" : "attachmentSave";
        const QString busy = note("An attachment is being read already: wait for it or stop it first.");

        // Posted first, it is handled while the read still waits: a test run
        // waits for the outcome with the window answering.
        QElapsedTimer clock;
        clock.start();
        qint64 answeredMs = -1;
        bool readRan = false;
        // Runs inside the call to openAttachedFile or saveAttachedFile further down, while that
        // waits. It has to be posted before the call, since nothing after it runs until the read
        // is over.
        QTimer::singleShot(0, m_window.get(), [&] {
            answeredMs = clock.elapsed();
            readRan = m_window->attachmentReadRuns();
            auto* row = m_window->findChild<JobProgress*>(rowName);
            // Must be refused with the busy note. Its bytes, "second", would only matter if a
            // second read were started after all.
            m_window->openAttachedFile(info, [](bool*, const std::atomic<bool>&) { return QByteArray("second"); });
            if (ending == QLatin1String("stop") && row) {
                row->stopButton()->click();
            } else if (ending == QLatin1String("close")) {
                m_window->closeTab(m_window->findChild<QTabWidget*>("tabs")->indexOf(tab));
            }
            // Comes last: released earlier, the read could finish before the stop or the closing
            // took effect. Left out, the read would never end and the test would hang.
            release.set_value();
        });
        CapturedOutput out(stdout);
        if (command == QLatin1String("open")) {
            m_window->openAttachedFile(info, fetch);
        } else {
            m_window->saveAttachedFile(info, fetch);
        }
        // The starting value of -1 is still there if the handler never ran, which would mean that
        // the window didn't answer during the read.
        QVERIFY(answeredMs >= 0);
        QVERIFY2(answeredMs < 100, qPrintable(QString::number(answeredMs)));
        QVERIFY(readRan);
        QVERIFY(!m_window->attachmentReadRuns());
        QTRY_VERIFY(!m_window->findChild<JobProgress*>(rowName));
        const QString said = QString::fromUtf8(out.text());
        // The busy note comes first because the second attempt is made while the first read waits.
        // Only the beginning is compared, as the note on saving goes on with the path, which isn't
        // part of the row.
        QVERIFY2(said.startsWith(busy + outcome), qPrintable(said));
        // Of the six rows, only a save that was read to its end may leave a file.
        QCOMPARE(QFile::exists(target), command == QLatin1String("save") && ending == QLatin1String("end"));
    }

    void anAttachmentThatCannotBeReadIsReportedAfterTheQuestion()
    {
        m_window.reset();
        App::setTestMode(false);
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_attached));
        QTRY_VERIFY(m_window->currentTab()->attachments.has_value());
        // One answer for the question and one for the report that follows it. The name "empty.pdf"
        // looks harmless, so the missing content is found only when the file is read after Open.
        ModalAnswers modal({ModalAnswers::press("Open"), ModalAnswers::cancel()});
        m_window->openAttachment(4);
        QTRY_VERIFY(!m_window->attachmentReadRuns());
        QCOMPARE(modal.seen.size(), 2);
        QCOMPARE(modal.seen.at(1), QStringLiteral("Attachment|Couldn't read \"empty.pdf\" from the PDF."));
    }

    void savingAttachmentsInATestRun()
    {
        QVERIFY(m_window->openFile(m_attached));
        m_window->waitForAttachments();

        // Without a queued name the copy goes into the private temp folder.
        const QString temp = AppData::tempFolder();
        QVERIFY(!temp.isEmpty());
        const QString fixed = temp + "/quorvale-test-attachment-minutes.pdf";
        // Removed first, so that finding the file afterwards proves that this call wrote it.
        QFile::remove(fixed);
        m_window->saveAttachment(3);
        QFile saved(fixed);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), TestPdf::pages(1));
        // Closed before the window goes, as the window removes this copy at the end of the test.
        saved.close();

        // A queued name is taken once.
        const QString chosen = m_dir.filePath("chosen.bin");
        m_window->nextPath = chosen;
        CapturedOutput out(stdout);
        // Attachment 2 is refused for opening because of its content, but it may be saved, and its
        // bytes arrive unchanged.
        m_window->saveAttachment(2);
        // An emptied name shows that it was used up; a further save would fall back to the temp
        // folder.
        QVERIFY(m_window->nextPath.isEmpty());
        QFile script(chosen);
        QVERIFY(script.open(QIODevice::ReadOnly));
        QCOMPARE(script.readAll(), QByteArray("#!/bin/sh\nrm -rf ~\n"));
        QVERIFY(out.text().startsWith("NOTE<<Saved " + QFile::encodeName(chosen) + " ("));

        // The run's own copy goes with the window; the chosen file stays.
        m_window.reset();
        QVERIFY(!QFile::exists(fixed));
        QVERIFY(QFile::exists(chosen));
    }

    // Two small hostile files: 5,000 attachments that share one 500 KB name,
    // and one whose stream inflates to 1.5 GiB. Opening both and going back
    // and forth between them lists each once, from what the files declare,
    // and saving the large one stops at the limit without holding it.
    void hostileAttachmentsStayWithinMemory()
    {
        // If each of the 5,000 entries held its own copy of the name, that would be 5,000 times
        // 512,000 bytes, about 2.4 GiB.
        const QString shared = TestPdf::write(m_dir.filePath("shared-name.pdf"),
                                              TestPdf::sharedNameAttachments(5000, 500 * 1024, 4));
        // 1536 shifted left by 20 is 1536 MiB, the real size after inflating. The 1000 is the size
        // the file declares, which the list further down repeats.
        const QString inflating = TestPdf::write(m_dir.filePath("inflating.pdf"),
                                                 TestPdf::inflatingAttachment(qint64(1536) << 20, 1000));
        // Makes sure that the input is small on disk, so that memory use can't be explained by the
        // size of the file itself.
        QVERIFY(QFileInfo(inflating).size() < 2 * 1024 * 1024);
        // The peak is reset after the test files are built, so their making isn't counted. Where
        // that can't be done, the figure would mean nothing and the test is skipped.
        if (!PeakMemory::reset()) {
            QSKIP("this system does not let a process reset its peak memory");
        }
        QVERIFY(m_window->openFile(shared));
        QVERIFY(m_window->openFile(inflating));
        m_window->waitForAttachments();
        // Three tabs are open, Home and the two documents, hence three steps to a round. The
        // switching comes before the check of the lists, so that listings started again and again
        // would show in the peak.
        for (int i = 0; i < 10; ++i) {
            m_window->action("tab.next")->trigger();
            m_window->action("tab.next")->trigger();
            m_window->action("tab.next")->trigger();
        }
        auto* tabs = m_window->findChild<QTabWidget*>("tabs");
        auto* sharedTab = qobject_cast<DocumentTab*>(tabs->widget(1));
        auto* inflatingTab = qobject_cast<DocumentTab*>(tabs->widget(2));
        // Both lists must be in before they are read. The limit is in milliseconds, a minute in
        // all.
        QTRY_VERIFY_WITH_TIMEOUT(sharedTab->attachments && inflatingTab->attachments, 60000);
        QCOMPARE(sharedTab->attachments->size(), 5000);
        for (const AttachmentInfo& info : std::as_const(*sharedTab->attachments)) {
            // The oversized name is listed as empty, not cut short, and the entry itself is kept,
            // so the count stays at 5,000.
            QVERIFY(info.name.isEmpty() && info.description.isEmpty());
            QCOMPARE(info.size, 4);
        }
        QCOMPARE(inflatingTab->attachments->size(), 1);
        QCOMPARE(inflatingTab->attachments->at(0).name, QStringLiteral("zeros.bin"));
        // The declared size, not the 1.5 GiB that the stream inflates to: listing doesn't unpack
        // the content.
        QCOMPARE(inflatingTab->attachments->at(0).size, 1000);

        tabs->setCurrentWidget(inflatingTab);
        const QString target = m_dir.filePath("zeros-copy.bin");
        m_window->nextPath = target;
        CapturedOutput out(stdout);
        m_window->saveAttachment(0);
        // The declared 1000 bytes would pass the limit, so the refusal has to come from counting
        // what is really unpacked.
        QCOMPARE(QString::fromUtf8(out.text()),
                 note("Attachment: Couldn't save \"zeros.bin\".\n\nThe attached file is larger than 512 MiB."));
        QVERIFY(!QFile::exists(target));
        // The bound starts from 300 MiB, less than the 512 MiB a save may reach, so gathering the
        // content in memory up to the limit would be noticed.
        QVERIFY2(PeakMemory::peakKiB() < PeakMemory::boundKiB(300 * 1024),
                 qPrintable(QString::number(PeakMemory::peakKiB())));
    }

    void savingOverFilesThatMayNotBeReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Root could write it, but the user marked it read-only.
        QTest::newRow("read-only file") << "read-only" << "Another program is using %1, or it is read-only.";
        QTest::newRow("named pipe") << "pipe" << "%1 isn't a regular file, so Quorvale won't replace it.";
    }

    // An attachment is saved as documents are: a target that may not be
    // replaced is refused before anything is written, and keeps its kind and
    // permissions.
    void savingOverFilesThatMayNotBeReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(m_window->openFile(m_attached));
        m_window->waitForAttachments();
        const QString target = m_dir.filePath(QStringLiteral("kept-%1.pdf").arg(kind));
        const QByteArray native = QFile::encodeName(target);
        if (kind == QLatin1String("pipe")) {
            // A pipe without a reader would block a program that opens it for writing, so the
            // target has to be looked at before it is opened.
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        } else {
            QVERIFY(TestPdf::write(target, "before") == target);
            QCOMPARE(::chmod(native.constData(), 0444), 0);
        }
        struct stat before
        {
        };
        // lstat looks at the entry itself without opening it or following a link, so it works on
        // the pipe too and would notice a link put in its place.
        QCOMPARE(::lstat(native.constData(), &before), 0);
        m_window->nextPath = target;
        CapturedOutput out(stdout);
        m_window->saveAttachment(3);
        QCOMPARE(QString::fromUtf8(out.text()),
                 note(QStringLiteral("Attachment: Couldn't save \"minutes.pdf\".\n\n") +
                      reason.arg(QFileInfo(target).fileName())));
        struct stat after
        {
        };
        QCOMPARE(::lstat(native.constData(), &after), 0);
        // st_mode holds the kind of file as well as the permissions, so one comparison covers
        // both.
        QCOMPARE(after.st_mode, before.st_mode);
        // Writing a new file and renaming it over the target would keep the name but change the
        // inode number.
        QCOMPARE(after.st_ino, before.st_ino);
        ::chmod(native.constData(), 0644);
    }

    void savingAnAttachmentWithoutContentWritesNothing()
    {
        QVERIFY(m_window->openFile(m_attached));
        m_window->waitForAttachments();
        const QString target = m_dir.filePath("empty-copy.pdf");
        m_window->nextPath = target;
        CapturedOutput out(stdout);
        // Index 4 has nothing to read. The message then ends after the name, without the reason
        // that a refused target or an oversized file gets.
        m_window->saveAttachment(4);
        QCOMPARE(QString::fromUtf8(out.text()), note("Attachment: Couldn't save \"empty.pdf\"."));
        QVERIFY(!QFile::exists(target));
    }
};

QUORVALE_TEST(AttachmentsTest)
#include "AttachmentsTest.moc"
