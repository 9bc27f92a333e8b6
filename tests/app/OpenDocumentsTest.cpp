#include "TestRegistry.h"

#include "BackgroundJob.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "LayersPanel.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <sys/xattr.h>

// Calls its function when it gets an event: the time an event posted to the
// window's thread waits.
class OpenDocumentsEventProbe : public QObject
{
public:
    explicit OpenDocumentsEventProbe(std::function<void()> got) : m_got(std::move(got)) {}
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            m_got();
            return true;
        }
        return QObject::event(event);
    }

private:
    std::function<void()> m_got;
};

// Opening files into tabs from a normal (not test-mode) window: the password
// prompts and messages, files that are no PDFs, the download mark, the last
// page read and the recent list.
class OpenDocumentsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_three;
    QString m_protected;
    std::unique_ptr<MainWindow> m_window;

    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }
    PdfEngine* engine() const { return m_window->findChild<PdfEngine*>(); }

    // A copy of the three-page document under a name of its own.
    QString copyOfThree(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        QFile::copy(m_three, path);
        return path;
    }

    // The bytes this process has read from files and pipes so far (the
    // kernel's count); -1 when it can't be read.
    static qint64 bytesReadByProcess()
    {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:")) {
                bool ok = false;
                const qint64 count = line.mid(6).trimmed().toLongLong(&ok);
                return ok ? count : -1;
            }
        }
        return -1;
    }

    // A red square with a look of its own, whose colour PDFium doesn't hand
    // out, on a page followed by 256 MiB of zeros (sparse: they take no room
    // on the disk), which qpdf reads end to end to rebuild the file. Empty
    // when it could not be made.
    QString paddedCommentFile()
    {
        TestPdf::Page page;
        page.annots = {{QStringLiteral("Square"), QRectF(100, 100, 50, 50), 4,
                        QStringLiteral("/C [1 0 0] /NM (sq) /Contents (Box)"),
                        QByteArray("1 0 0 RG 0 0 50 50 re S\n")}};
        const QString path = TestPdf::write(m_dir.filePath("padded-comment.pdf"), TestPdf::build({page}));
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.resize(qint64(256) << 20) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_three = TestPdf::write(m_dir.filePath("three-pages.pdf"), TestPdf::pages(3));
        m_protected = TestPdf::write(m_dir.filePath("protected.pdf"),
                                     TestPdf::encrypt(TestPdf::pages(1), "right", "owner"));
    }

    void init()
    {
        QSettings().clear();
        m_window = std::make_unique<MainWindow>();
    }
    void cleanup()
    {
        m_window.reset();
        QSettings().clear();
    }

    void passwordPrompts_data()
    {
        QTest::addColumn<QList<ModalAnswers::Answer>>("answers");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QStringList>("seen");
        const QString prompt = "Password required|protected.pdf is protected. Enter its password:";
        // After a wrong password the question says so.
        const QString again =
            "Password required|The password was not correct. Enter the password of protected.pdf:";
        QTest::newRow("right password at the first prompt")
            << QList<ModalAnswers::Answer>{ModalAnswers::type("right")} << true << QStringList{prompt};
        QTest::newRow("right password at the third prompt")
            << QList<ModalAnswers::Answer>{ModalAnswers::type("a"), ModalAnswers::type("b"),
                                           ModalAnswers::type("right")}
            << true << QStringList{prompt, again, again};
        QTest::newRow("three wrong passwords end with one message")
            << QList<ModalAnswers::Answer>{ModalAnswers::type("a"), ModalAnswers::type("b"),
                                           ModalAnswers::type("c"), ModalAnswers::cancel()}
            << false
            << QStringList{prompt, again, again,
                           "Quorvale|Couldn't open protected.pdf.\n\nThe password was not correct."};
        QTest::newRow("cancelling the second prompt ends silently")
            << QList<ModalAnswers::Answer>{ModalAnswers::type("a"), ModalAnswers::cancel()} << false
            << QStringList{prompt, again};
    }
    void passwordPrompts()
    {
        QFETCH(QList<ModalAnswers::Answer>, answers);
        QFETCH(bool, opened);
        ModalAnswers modal(answers);
        QCOMPARE(m_window->openFile(m_protected), opened);
        QTEST(modal.seen, "seen");
        QCOMPARE(tabs()->count(), opened ? 2 : 1);
        QCOMPARE(engine()->openDocumentCount(), opened ? 1 : 0);
    }

    // Paths that name no file say what is wrong, never "Couldn't open ."
    void pathsWithoutAFileSayWhatIsWrong_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("seen");
        QDir folders(m_dir.path());
        QVERIFY(folders.mkpath(QStringLiteral("Scans")));
        const QString folder = folders.filePath(QStringLiteral("Scans"));
        QTest::newRow("an empty argument")
            << QString() << QStringList{"Quorvale|No file was named, so nothing was opened."};
        QTest::newRow("a folder") << folder
                                  << QStringList{"Quorvale|Couldn't open Scans.\n\nIt is a folder, not a file."};
        QTest::newRow("a folder with a slash at its end")
            << folder + "/" << QStringList{"Quorvale|Couldn't open Scans/.\n\nIt is a folder, not a file."};
        QTest::newRow("the root") << "/" << QStringList{"Quorvale|Couldn't open /.\n\nIt is a folder, not a file."};
    }
    void pathsWithoutAFileSayWhatIsWrong()
    {
        QFETCH(QString, path);
        ModalAnswers modal({ModalAnswers::press("OK")});
        QVERIFY(!m_window->openFile(path));
        QTEST(modal.seen, "seen");
        QCOMPARE(tabs()->count(), 1);
    }

    void filesThatAreNoPdfs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("tabCount");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("a Word document goes to PDF creation")
            << "letter.docx" << QByteArray("PK\3\4") << true << 1 << QString() << QStringList{};
        QTest::newRow("a picture with a capital suffix goes to PDF creation")
            << "scan.JPG" << QByteArray("\xff\xd8\xff") << true << 1 << QString() << QStringList{};
        QTest::newRow("a Word document that does not exist is tried as a PDF")
            << "missing.docx" << QByteArray() << false << 1 << QString()
            << QStringList{"Quorvale|Couldn't open missing.docx.\n\nCould not open the file."};
        QTest::newRow("a PDF under an unknown suffix opens")
            << "report.dat" << TestPdf::pages(2) << true << 2 << QString() << QStringList{};
    }
    void filesThatAreNoPdfs()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, opened);
        const QString path = m_dir.filePath(name);
        if (!content.isEmpty()) {
            TestPdf::write(path, content);
        }
        // A creation waits (a test run's delay), so that it can be looked at
        // before it converts anything.
        QFETCH(int, tabCount);
        std::optional<TestModeScope> testMode;
        if (opened && tabCount == 1) {
            testMode.emplace(m_dir);
        }
        qputenv("QUORVALE_TEST_CREATE_DELAY", "60000");
        ModalAnswers modal({ModalAnswers::cancel()});
        QCOMPARE(m_window->openFile(path), opened);
        QTEST(tabs()->count(), "tabCount");
        QTEST(m_window->statusBar()->currentMessage(), "status");
        QTEST(modal.seen, "seen");
        QCOMPARE(m_window->createJob ? m_window->createJob->items : QStringList{},
                 testMode ? QStringList{path} : QStringList{});
        m_window->stopJobs();
        qunsetenv("QUORVALE_TEST_CREATE_DELAY");
    }

    // Opening with a digital ID is the protect area's; its sentence is the
    // failure's reason.
    void certificateSecuredFilesAreHandedOn()
    {
        const QString path = TestPdf::write(
            m_dir.filePath("recipients.pdf"),
            TestPdf::withEncryptDictionary(TestPdf::pages(1),
                                           "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 "
                                           "/Length 128 /Recipients [<3030>] >>"));
        const DocInfo direct = m_window->openWithDigitalId(path);
        QCOMPARE(direct.docId, 0);
        QVERIFY(!direct.error.isEmpty());
        ModalAnswers modal({ModalAnswers::cancel()});
        QVERIFY(!m_window->openFile(path));
        QCOMPARE(modal.seen, QStringList{"Quorvale|Couldn't open recipients.pdf.\n\n" + direct.error});
    }

    void downloadMarkDecidesProtectedView_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("downloaded, setting internet")
            << QByteArray("https://example.org/a.pdf") << "internet" << true;
        QTest::newRow("no mark, setting internet") << QByteArray() << "internet" << false;
        QTest::newRow("copied from this computer")
            << QByteArray("file:///home/someone/a.pdf") << "internet" << false;
        QTest::newRow("downloaded, setting off") << QByteArray("https://example.org/a.pdf") << "off" << false;
    }
    void downloadMarkDecidesProtectedView()
    {
        QFETCH(QByteArray, origin);
        QFETCH(QString, setting);
        QFETCH(bool, isProtected);
        const QString path = copyOfThree("download.pdf");
        if (!origin.isEmpty() && ::setxattr(QFile::encodeName(path).constData(), "user.xdg.origin.url",
                                            origin.constData(), size_t(origin.size()), 0) != 0) {
            QSKIP(qPrintable(QStringLiteral("this file system refuses user extended attributes (%1)")
                                 .arg(QString::fromLocal8Bit(strerror(errno)))));
        }
        Prefs::setValue(Prefs::security::protectedView, setting);
        QVERIFY(m_window->openFile(path));
        DocumentTab* tab = m_window->currentTab();
        QCOMPARE(tab->isProtected, isProtected);
        QCOMPARE(tab->protectedBar != nullptr, isProtected);
        QCOMPARE(m_window->action("view.enableEditing")->isEnabled(), isProtected);
        if (isProtected) {
            m_window->action("view.enableEditing")->trigger();
            QVERIFY(!tab->isProtected);
            QVERIFY(!m_window->action("view.enableEditing")->isEnabled());
        }
    }

    void reopeningShowsTheLastPageRead_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("page");
        QTest::newRow("a page inside the document") << QVariant(2) << 2;
        QTest::newRow("page 0") << QVariant(0) << 0;
        QTest::newRow("the page count") << QVariant(3) << 0;
        QTest::newRow("negative") << QVariant(-1) << 0;
        QTest::newRow("no entry") << QVariant() << 0;
    }
    void reopeningShowsTheLastPageRead()
    {
        QFETCH(QVariant, stored);
        QVariantMap pages;
        if (stored.isValid()) {
            pages.insert(m_three, stored);
        }
        QSettings().setValue("documents/lastPages", pages);
        QVERIFY(m_window->openFile(m_three));
        QTEST(m_window->currentView()->currentPage, "page");
    }

    void closingRemembersThePageForTheNextOpening()
    {
        QVERIFY(m_window->openFile(m_three));
        m_window->currentView()->goToPage(2);
        m_window->action("file.close")->trigger();
        QVERIFY(m_window->openFile(m_three));
        QCOMPARE(m_window->currentView()->currentPage, 2);

        Prefs::setValue(Prefs::documents::reopenAtLastPage, false);
        m_window->action("file.close")->trigger();
        QVERIFY(m_window->openFile(m_three));
        QCOMPARE(m_window->currentView()->currentPage, 0);
    }

    void lastPagesKeepTwoHundredFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("evicted");
        QTest::newRow("the smallest path goes, not the oldest") << "/q/new.pdf"
                                                                << "/p/000";
        // The file just closed is the one most likely to be opened again.
        QTest::newRow("the file just closed stays when its path is the smallest") << "/a/new.pdf"
                                                                                  << "/p/000";
    }
    void lastPagesKeepTwoHundredFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, evicted);
        QVariantMap pages;
        for (int i = 0; i < 200; ++i) {
            pages.insert(QStringLiteral("/p/%1").arg(i, 3, 10, QLatin1Char('0')), 1);
        }
        QSettings().setValue("documents/lastPages", pages);

        QVERIFY(m_window->openFile(m_three));
        m_window->currentView()->goToPage(2);
        DocumentTab* tab = m_window->currentTab();
        tab->setPath(path);
        m_window->rememberLastPage(tab);

        const QVariantMap stored = QSettings().value("documents/lastPages").toMap();
        QCOMPARE(stored.size(), 200);
        QVERIFY(!stored.contains(evicted));
        QVERIFY(stored.contains("/p/001"));
        QCOMPARE(stored.value(path).toInt(), 2);
    }

    void openingRecordsRecentFilesNewestFirst()
    {
        Prefs::setValue(Prefs::documents::maxRecent, 2);
        const QString a = copyOfThree("a.pdf");
        const QString b = copyOfThree("b.pdf");
        const QString c = copyOfThree("c.pdf");
        QVERIFY(m_window->openFile(a));
        QVERIFY(m_window->openFile(b));
        QVERIFY(m_window->openFile(c));
        QCOMPARE(QSettings().value("recent").toStringList(), (QStringList{c, b}));
        QCOMPARE(m_window->recentList->count(), 2);
        QCOMPARE(m_window->recentList->item(0)->text(), "c.pdf    " + c);
        QCOMPARE(m_window->recentList->item(0)->data(Qt::UserRole).toString(), c);

        // Switching to an open file's tab is no new opening.
        QVERIFY(m_window->openFile(b));
        QCOMPARE(QSettings().value("recent").toStringList(), (QStringList{c, b}));
    }

    // A recent file that is gone says so and leaves the list; one that is
    // there but does not open stays on it.
    void recentFilesThatAreGoneLeaveTheList_data()
    {
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("message");
        QTest::newRow("moved or deleted") << true << "Quorvale|%1 is no longer there (moved or deleted).";
        QTest::newRow("there but damaged") << false << "Quorvale|Couldn't open b.pdf.\n\n";
    }
    void recentFilesThatAreGoneLeaveTheList()
    {
        QFETCH(bool, gone);
        QFETCH(QString, message);
        const QString a = copyOfThree("a.pdf");
        const QString b = copyOfThree("b.pdf");
        QVERIFY(m_window->openFile(b));
        QVERIFY(m_window->openFile(a));
        m_window->action("file.close")->trigger();
        m_window->action("file.close")->trigger();
        QCOMPARE(tabs()->count(), 1);
        if (gone) {
            QVERIFY(QFile::remove(b));
        } else {
            TestPdf::write(b, "%PDF-1.7 nothing more");
        }
        QCOMPARE(m_window->recentList->item(1)->data(Qt::UserRole).toString(), b);

        ModalAnswers modal({ModalAnswers::press("OK")});
        emit m_window->recentList->itemActivated(m_window->recentList->item(1));
        QCOMPARE(modal.seen.size(), 1);
        QVERIFY2(modal.seen.at(0).startsWith(message.arg(b)), qPrintable(modal.seen.at(0)));
        QCOMPARE(tabs()->count(), 1);
        const QStringList kept = gone ? QStringList{a} : QStringList{a, b};
        QCOMPARE(QSettings().value("recent").toStringList(), kept);
        QCOMPARE(m_window->recentList->count(), kept.size());
    }

    // "quorvale f.pdf" in one folder and the same file by another name later:
    // one recent entry and one last page, under the file's real path.
    void filesAreRememberedUnderTheirRealPath()
    {
        const QString real = copyOfThree("real.pdf");
        const QString link = m_dir.filePath("link.pdf");
        QFile::remove(link);
        QVERIFY(QFile::link(QStringLiteral("real.pdf"), link));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const bool opened = m_window->openFile(QStringLiteral("./real.pdf"));
        QDir::setCurrent(before);
        QVERIFY(opened);
        m_window->currentView()->goToPage(2);
        m_window->action("file.close")->trigger();

        QVERIFY(m_window->openFile(link));
        QCOMPARE(m_window->currentView()->currentPage, 2);
        QCOMPARE(QSettings().value("recent").toStringList(), QStringList{real});
        QCOMPARE(QSettings().value("documents/lastPages").toMap().keys(), QStringList{real});
    }

    // A file PDFium must read end to end to repair (a valid document followed
    // by zeros) opens beside the window: an event posted meanwhile is handled
    // at once, the status bar shows how far the reading has come, and Stop
    // gives the open up without a word and without a tab.
    void aLongOpenLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("read to the end") << false;
        QTest::newRow("stopped") << true;
    }
    void aLongOpenLeavesTheWindowAnswering()
    {
        QFETCH(bool, stop);
        const QString path = TestPdf::write(m_dir.filePath("padded.pdf"), TestPdf::pages(1));
        {
            QFile file(path);
            // Sparse: the zeros take no room on the disk.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(qint64(512) << 20));
        }
        m_window->openProgressDelayMs = 0;
        // What happens while the open runs: once the row shows progress, an
        // event goes to the window and the time until it is handled is taken;
        // then Stop, when the row asks for it.
        QElapsedTimer clock;
        qint64 posted = -1;
        qint64 handled = -1;
        bool stopped = false;
        OpenDocumentsEventProbe probe([&] { handled = clock.elapsed(); });
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* row = m_window->findChild<QWidget*>("openProgress");
            auto* bar = row && !row->isHidden() ? row->findChild<QProgressBar*>() : nullptr;
            if (!bar || bar->value() <= 0) {
                return;
            }
            if (posted < 0) {
                clock.start();
                posted = 0;
                QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
            } else if (stop && handled >= 0 && !stopped) {
                stopped = true;
                auto* button = row->findChild<QPushButton*>("openProgressStop");
                QVERIFY(button);
                button->click();
            }
        });
        watch.start();
        ModalAnswers modal({ModalAnswers::cancel()});
        const bool opened = m_window->openFile(path);
        watch.stop();
        QVERIFY2(posted == 0, "the open showed no progress");
        QVERIFY(handled >= 0);
        QVERIFY2(handled < 100, qPrintable(QString::number(handled)));
        QCOMPARE(opened, !stop);
        QCOMPARE(tabs()->count(), stop ? 1 : 2);
        QCOMPARE(engine()->openDocumentCount(), stop ? 0 : 1);
        QCOMPARE(modal.seen, QStringList());
        QVERIFY(!m_window->findChild<QWidget*>("openProgress"));
        QFile::remove(path);
    }

    // A tab whose attached files aren't listed yet lists them beside the
    // window when it comes forward, and the Layers panel shown reads its
    // layers beside it too: for a file qpdf must rebuild by reading it end to
    // end (a document with an attachment and a layer followed by zeros), an
    // event posted as the tab is switched to is handled at once, the lists
    // follow, and closing the tab meanwhile stops the listing.
    void switchingToALargeDamagedTabLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<bool>("closeAtOnce");
        QTest::newRow("listed") << false;
        QTest::newRow("closed while listing") << true;
    }
    void switchingToALargeDamagedTabLeavesTheWindowAnswering()
    {
        QFETCH(bool, closeAtOnce);
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}};
        document.attachments = {TestPdf::Attachment{"notes.txt", {}, "hello"}};
        document.objects = {QStringLiteral("<< /Type /OCG /Name (Notes) >>")};
        document.extraCatalog = QStringLiteral("<< /OCProperties << /OCGs [@0] /D << /Order [@0] >> >> >>");
        const QString path = TestPdf::write(m_dir.filePath("padded-attachment.pdf"), TestPdf::build(document));
        {
            QFile file(path);
            // Sparse: the zeros take no room on the disk.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(qint64(384) << 20));
        }
        ModalAnswers modal({});
        m_window->showPanel(m_window->panelStack->indexOf(m_window->layersPanel));
        QVERIFY(m_window->openFile(path));
        auto* padded = m_window->currentTab();
        QAction* rail = m_window->railActions.at(2);
        QTRY_COMPARE_WITH_TIMEOUT(rail->text(), QStringLiteral("Attachments (1)"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->layersPanel->lines().size(), 1, 60000);
        QVERIFY(m_window->openFile(m_three));
        QCOMPARE(rail->text(), QStringLiteral("Attachments"));
        // As after a change of the document made while another tab showed.
        padded->forgetAttachments();

        QElapsedTimer clock;
        qint64 handled = -1;
        OpenDocumentsEventProbe probe([&] { handled = clock.elapsed(); });
        clock.start();
        QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        tabs()->setCurrentWidget(padded);
        // Nothing is read on the window's thread: the lists come later.
        QCOMPARE(rail->text(), QStringLiteral("Attachments"));
        QCOMPARE(m_window->layersPanel->lines(), QStringList());
        if (closeAtOnce) {
            m_window->closeTab(tabs()->indexOf(padded));
        }
        QTRY_VERIFY(handled >= 0);
        QVERIFY2(handled < 100, qPrintable(QString::number(handled)));
        if (closeAtOnce) {
            QCOMPARE(tabs()->count(), 2);
            QTRY_COMPARE(engine()->openDocumentCount(), 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rail->text(), QStringLiteral("Attachments (1)"), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(m_window->layersPanel->lines().size(), 1, 60000);
        }
        QCOMPARE(modal.seen, QStringList());
        QFile::remove(path);
    }

    // The view asks which annotations a page has (the pointer over it)
    // before any listing: on a padded file (paddedCommentFile) PDFium alone answers,
    // without a colour read through qpdf, which reads the file end to end
    // (the Comments panel reads it beside the window). What the process
    // reads meanwhile tells the two apart.
    void theViewAsksForAnnotationsWithoutAReadOfTheWholeFile()
    {
        const QString path = paddedCommentFile();
        QVERIFY(!path.isEmpty());
        QVERIFY(m_window->openFile(path));
        // The attached files are listed beside the window, reading the file
        // whole: that reading ends first.
        m_window->waitForAttachments();
        const qint64 before = bytesReadByProcess();
        QVERIFY(before >= 0);
        const QList<AnnotInfo> shown = m_window->currentTab()->activeView->annotsOn(0);
        const qint64 read = bytesReadByProcess() - before;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().name, QStringLiteral("sq"));
        QVERIFY2(read < (qint64(16) << 20), qPrintable(QString::number(read)));
        QFile::remove(path);
    }

    // The Comments panel shown on a document whose comments' colours qpdf
    // reads from a file it must rebuild by reading it end to end (a red
    // square with a look of its own, which PDFium doesn't give the colour
    // of, followed by zeros) lists them beside the window: an event posted
    // as the panel is shown is handled at once, the comment follows with its
    // colour, and closing the tab meanwhile stops the listing.
    void showingTheCommentsOfALargeDamagedFileLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<bool>("closeAtOnce");
        QTest::newRow("listed") << false;
        QTest::newRow("closed while listing") << true;
    }
    void showingTheCommentsOfALargeDamagedFileLeavesTheWindowAnswering()
    {
        QFETCH(bool, closeAtOnce);
        const QString path = paddedCommentFile();
        QVERIFY(!path.isEmpty());
        ModalAnswers modal({});
        QVERIFY(m_window->openFile(path));
        DocumentTab* padded = m_window->currentTab();
        const int docId = padded->doc.docId;

        QElapsedTimer clock;
        qint64 handled = -1;
        OpenDocumentsEventProbe probe([&] { handled = clock.elapsed(); });
        clock.start();
        QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        m_window->showPanel(m_window->panelStack->indexOf(m_window->commentsPanel));
        // Nothing is read on the window's thread: the comment comes later.
        QCOMPARE(m_window->commentsPanel->lines(), QStringList());
        if (closeAtOnce) {
            m_window->closeTab(tabs()->indexOf(padded));
        }
        QTRY_VERIFY(handled >= 0);
        QVERIFY2(handled < 100, qPrintable(QString::number(handled)));
        if (closeAtOnce) {
            QTRY_COMPARE(engine()->openDocumentCount(), 0);
            QCOMPARE(m_window->commentsPanel->lines(), QStringList());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_window->commentsPanel->lines().size(), 2, 60000);
            QVERIFY2(m_window->commentsPanel->lines().at(1).contains(QStringLiteral("Box")),
                     qPrintable(m_window->commentsPanel->lines().join('\n')));
            const QList<AnnotInfo> listed = engine()->annotations(docId, 0);
            QCOMPARE(listed.size(), 1);
            QCOMPARE(listed.first().color, QColor(255, 0, 0));
        }
        QCOMPARE(modal.seen, QStringList());
        QFile::remove(path);
    }

    // Closing the window while its listings read a large damaged file (or
    // have read it, their ends not yet handled): every job, also one a
    // later fill let go, is gone before the engine it reads through.
    void closingTheWindowEndsItsListingsBeforeTheEngine_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("fills");
        QTest::newRow("attached files") << QString() << 0;
        QTest::newRow("layers") << QStringLiteral("layers") << 1;
        QTest::newRow("layers, the first fill let go") << QStringLiteral("layers") << 2;
        QTest::newRow("comments") << QStringLiteral("comments") << 1;
    }
    void closingTheWindowEndsItsListingsBeforeTheEngine()
    {
        QFETCH(QString, panel);
        QFETCH(int, fills);
        const QString path = paddedCommentFile();
        QVERIFY(!path.isEmpty());
        QVERIFY(m_window->openFile(path));
        if (panel == QLatin1String("layers")) {
            m_window->showPanel(m_window->panelStack->indexOf(m_window->layersPanel));
            for (int fill = 1; fill < fills; ++fill) {
                m_window->refreshLayers();
            }
        } else if (panel == QLatin1String("comments")) {
            m_window->showPanel(m_window->panelStack->indexOf(m_window->commentsPanel));
        }
        const QList<BackgroundJob*> jobs = m_window->findChildren<BackgroundJob*>();
        QVERIFY2(jobs.size() >= std::max(fills, 1), qPrintable(QString::number(jobs.size())));
        QStringList ended;
        for (BackgroundJob* job : jobs) {
            connect(job, &QObject::destroyed, this, [&ended] { ended << QStringLiteral("job"); });
        }
        connect(engine(), &QObject::destroyed, this, [&ended] { ended << QStringLiteral("engine"); });
        m_window.reset();
        QStringList expected(jobs.size(), QStringLiteral("job"));
        expected << QStringLiteral("engine");
        QCOMPARE(ended, expected);
        QFile::remove(path);
    }
};

QUORVALE_TEST(OpenDocumentsTest)
#include "OpenDocumentsTest.moc"
