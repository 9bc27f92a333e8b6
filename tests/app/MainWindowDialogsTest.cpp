/*
 * Drives a real MainWindow through actions, test steps and direct calls, then reads the outcome
 * from its views, the loupe, Read Aloud, the stored preferences or the captured output. Every test
 * function and data row starts with emptied settings, a new window and fake speech. A modal dialog
 * holds up the call that opens it, so ModalAnswers must be in place before that call. The
 * functions given to it receive the dialog, work its widgets and click the button that ends it,
 * after which the test goes on to its checks.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FakeSpeechEngine.h"
#include "LoupeWindow.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "Prefs.h"
#include "ReadAloud.h"
#include "SpeechThread.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Swallows the calls queued to the application object (the quit of a
// declined start) and remembers that one came. Quitting itself does nothing
// outside the application's event loop, which tests never run.
class QueuedAppCalls : public QObject
{
public:
    // A filter on the application object sees the events of other objects in the main thread too,
    // not just those sent to the application itself.
    QueuedAppCalls() { qApp->installEventFilter(this); }
    ~QueuedAppCalls() override { qApp->removeEventFilter(this); }
    bool called = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Both conditions matter: without the first, queued calls to any other object would be
        // swallowed as well and counted as the quit.
        if (watched == qApp && event->type() == QEvent::MetaCall) {
            called = true;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The end of the note shown while reading, kept apart because it holds UTF-8 bytes written as
// escapes. The space after the last escape also ends it: a hex digit there, such as the C of Ctrl,
// would be read as part of the escape.
const QByteArray dialogsReadingHint = "   \xC2\xB7   Ctrl+Shift+C pause, Ctrl+Shift+E stop";

} // namespace

// The window's dialogs, the start-up terms check, the loupe and Read Aloud.
class MainWindowDialogsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of a PDF with three pages, written once and opened anew by the tests. Only its first
    // page is given text.
    QString m_doc;
    std::unique_ptr<MainWindow> m_window;

    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }
    void speakWithFakes()
    {
        // Set on each new window before a test can start reading, so that no test depends on the
        // machine having voices or a sound device.
        m_window->readAloud()->setEngineFactory([](QObject* parent) { return new FakeSpeechEngine(parent); });
        m_window->readAloud()->setSoundCheck([] { return true; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QList<TestPdf::Page> pages(3);
        pages[0].lines = QStringList{"First page"};
        m_doc = TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::build(pages));
    }
    void init()
    {
        // Emptied before the window is made, so it starts from the defaults and not from what an
        // earlier test stored.
        QSettings().clear();
        m_window = std::make_unique<MainWindow>();
        speakWithFakes();
    }
    void cleanup()
    {
        // The window goes first, so that anything it stores up to its end is cleared too.
        m_window.reset();
        QSettings().clear();
    }

    void readAloudSpeaksThroughNotes()
    {
        TestModeScope testMode(m_dir);
        QVERIFY(m_window->openFile(m_doc));
        QAction* activate = m_window->action("read.activate");
        // Capturing starts once the document is open, which keeps output from the opening out of
        // the comparison.
        CapturedOutput out(stdout);
        // Reading a page while Read Aloud is off turns it on first, which accounts for the first
        // two notes. Stopping ends the reading but leaves it on, and read.activate then switches
        // it off.
        QVERIFY(m_window->runTestStep("read.page"));
        QVERIFY(activate->isChecked());
        QVERIFY(m_window->runTestStep("read.stop"));
        QVERIFY(m_window->runTestStep("read.activate"));
        QVERIFY(!activate->isChecked());
        QCOMPARE(out.text(),
                 "NOTE<<Read Aloud is on: Ctrl+Shift+V reads this page, Ctrl+Shift+B to the end>>\n"
                 "NOTE<<Reading page 1 of 3" +
                     dialogsReadingHint +
                     ">>\n"
                     "NOTE<<Read Aloud stopped>>\n"
                     "NOTE<<Read Aloud is off>>\n");
    }

    void theLoupeOpensAtTheTopRightAndMarksTheView()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        // The loupe tool of any view opens it.
        emit view->loupeAt(1, {300, 400});
        LoupeWindow* loupe = m_window->loupe();
        QVERIFY(loupe && loupe->isVisible());
        // The loupe's right edge lies 260 pixels in from the window's and its top 120 pixels down.
        // In a window 1200 wide, a loupe 500 wide starts at x = 440.
        QCOMPARE(loupe->pos(), m_window->mapToGlobal(QPoint(m_window->width() - loupe->width() - 260, 120)));
        QCOMPARE(loupe->page(), 1);
        QCOMPARE(view->loupePage, 1);
        QCOMPARE(view->loupeArea.center(), QPointF(300, 400));
        // Closing the loupe takes the mark away.
        loupe->close();
        QCOMPARE(view->loupePage, -1);
        // The same window comes back for the next use.
        m_window->showLoupe(view, 0, {0, 0});
        // Closing only hides the loupe, so the pointer taken earlier is still valid and must be
        // the one returned. The centre (0, 0) is moved so that the area starts at the page's
        // corner.
        QCOMPARE(m_window->loupe(), loupe);
        QCOMPARE(view->loupeArea.topLeft(), QPointF(0, 0));
    }

    void theLoupeGoesWithItsTool_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("another tool") << "tool.select";
        QTest::newRow("Escape in the page") << "key:Esc";
    }
    void theLoupeGoesWithItsTool()
    {
        QFETCH(QString, step);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        // pageRect is relative to the content, so the content's origin is added to get the point
        // in the view that the click step needs.
        const QPoint onPage = view->pageRect(0).translated(view->contentOrigin()).center().toPoint();
        const QString click = QStringLiteral("click:%1,%2").arg(onPage.x()).arg(onPage.y());
        const QString picture = m_dir.filePath("gone.png");
        QVERIFY(m_window->runTestStep("tool.loupe"));
        QVERIFY(m_window->runTestStep(click));
        QVERIFY(m_window->loupe() && m_window->loupe()->isVisible());
        QCOMPARE(view->loupePage, 0);

        QVERIFY(m_window->runTestStep(step));
        // The step must report failure and write no picture once the loupe is hidden, even though
        // the window object still exists.
        QVERIFY(!m_window->runTestStep("shotloupe:" + picture));
        QVERIFY(!QFile::exists(picture));
        QCOMPARE(view->loupePage, -1);

        // The loupe tool brings it back at its next click.
        QVERIFY(m_window->runTestStep("tool.loupe"));
        // Choosing the tool is not enough to show the loupe, as it has no point to magnify until
        // the click.
        QVERIFY(m_window->loupe()->isHidden());
        QVERIFY(m_window->runTestStep(click));
        QVERIFY(m_window->runTestStep("shotloupe:" + picture));
        QVERIFY(QFile::exists(picture));
        // The next data row uses the same path and checks that no file is there, so this one must
        // not stay behind.
        QFile::remove(picture);
    }

    void followingAnotherViewTakesTheMarkFromTheFirst()
    {
        m_window->show();
        QVERIFY(m_window->openFile(m_doc));
        DocumentTab* tab = m_window->currentTab();
        tab->setSplit(true);
        QCOMPARE(tab->views().size(), 2);
        m_window->showLoupe(tab->views().at(0), 0, {300, 400});
        // There is one loupe for both views, so tying it to the second must reset the first view's
        // loupePage to -1.
        m_window->showLoupe(tab->views().at(1), 2, {300, 400});
        QCOMPARE(tab->views().at(0)->loupePage, -1);
        QCOMPARE(tab->views().at(1)->loupePage, 2);
    }

    void closingTheTabStopsReadingAndClosesTheLoupe()
    {
        m_window->show();
        QVERIFY(m_window->openFile(m_doc));
        m_window->showLoupe(m_window->currentView(), 0, {300, 400});
        QVERIFY(m_window->runTestStep("read.toEnd"));
        QCOMPARE(m_window->readAloud()->page(), 0);
        m_window->closeTab(tabs()->currentIndex());
        // The Home tab is the one that remains.
        QCOMPARE(tabs()->count(), 1);
        QVERIFY(m_window->loupe()->isHidden());
        QCOMPARE(m_window->readAloud()->page(), -1);
    }

    void commandsRunTheirDialogs_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::newRow("about") << "help.about" << "About Quorvale";
        QTest::newRow("terms and privacy") << "help.legal" << "Terms and Privacy";
        QTest::newRow("document properties") << "file.properties" << "Document Properties";
        QTest::newRow("preferences") << "edit.preferences" << "Preferences";
    }
    void commandsRunTheirDialogs()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QVERIFY(m_window->openFile(m_doc));
        // One answer for one dialog: the trigger returns when the dialog has been cancelled, and
        // its title is then in seen.
        ModalAnswers answers({ModalAnswers::cancel()});
        m_window->action(id)->trigger();
        QCOMPARE(answers.seen, QStringList{title});
    }

    void appliedPreferencesTakeEffect()
    {
        // The setting is a global that outlives the window, so it is given a known value here and
        // put back at the end.
        App::useLogicalPageNumbers = true;
        QString category;
        ModalAnswers answers({[&category](QWidget* dialog) {
            // Read while the dialog is open, as its widgets are not to be used once
            // showPreferences has returned.
            category = dialog->findChild<QListWidget*>("PrefCategories")->currentItem()->text();
            dialog->findChild<QCheckBox*>("useLogicalPageNumbers")->setChecked(false);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }});
        m_window->showPreferences("page");
        QCOMPARE(category, "Page Display");
        QVERIFY(!App::useLogicalPageNumbers);
        App::useLogicalPageNumbers = true;
    }

    // The speech service's first answer in a process can take seconds: the
    // dialog opens at once and its voice list fills in when the voices come.
    void preferencesOpenBeforeTheVoicesCome()
    {
        // Starts at 0, so the engine's maker blocks until the dialog's answer releases it. It is
        // declared before the speech thread so that it outlives the thread that waits on it.
        QSemaphore release;
        SpeechThread speech(
            [&release](QObject*) -> SpeechEngine* {
                release.acquire();
                return new FakeSpeechEngine(nullptr);
            },
            2);
        m_window->readAloud()->setEngineFactory([&speech](QObject* parent) { return speech.engine(parent); });
        const auto offered = [](const QComboBox* voice) {
            QStringList names;
            for (int i = 0; i < voice->count(); ++i) {
                names.append(voice->itemText(i));
            }
            return names;
        };
        QElapsedTimer clock;
        // Stays at -1 if no dialog was ever answered, which the range check below then catches.
        qint64 openedMs = -1;
        QStringList before;
        QStringList after;
        // The function only records, and the checks come after the dialog has closed. A failing
        // QVERIFY in here would return from the function alone and leave the dialog open.
        ModalAnswers answers({[&](QWidget* dialog) {
            openedMs = clock.elapsed();
            auto* voice = dialog->findChild<QComboBox*>("voice");
            before = offered(voice);
            release.release();
            // The default voice is listed from the start, so a count above 1 means the engine's
            // voices have come. On a timeout the second list stays empty and its comparison fails.
            if (QTest::qWaitFor([voice] { return voice->count() > 1; }, 5000)) {
                after = offered(voice);
            }
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        }});
        clock.start();
        m_window->showPreferences(QString());
        QVERIFY2(openedMs >= 0 && openedMs < 1000, qPrintable(QString::number(openedMs)));
        QCOMPARE(before, QStringList{"Linux default voice"});
        QCOMPARE(after, (QStringList{"Linux default voice", "Anna", "Bert"}));
    }

    void theTermsAreAskedUntilAgreedTo_data()
    {
        QTest::addColumn<bool>("testRun");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<int>("storedAfter");
        QTest::addColumn<bool>("quits");
        const QStringList asked{"Welcome to Quorvale"};
        // Version 6 is the one asked for: a stored 5 brings up the dialog, agreeing stores 6, and
        // declining leaves 5 and quits.
        QTest::newRow("version 5, agreed") << false << 5 << true << asked << 6 << false;
        QTest::newRow("version 5, declined") << false << 5 << false << asked << 5 << true;
        QTest::newRow("version 6 was agreed to") << false << 6 << true << QStringList() << 6 << false;
        // Nothing is stored as agreed to, yet no dialog comes and the value stays 0. The agree
        // column plays no part in rows without a dialog.
        QTest::newRow("a test run never asks") << true << 0 << true << QStringList() << 0 << false;
    }
    void theTermsAreAskedUntilAgreedTo()
    {
        QFETCH(bool, testRun);
        QFETCH(int, stored);
        QFETCH(bool, agree);
        std::unique_ptr<TestModeScope> testMode;
        if (testRun) {
            // The window was made in init, before this, so the check has to look at the test mode
            // when it runs and not when the window is built.
            testMode = std::make_unique<TestModeScope>(m_dir);
        }
        Prefs::setValue(Prefs::general::acceptedTermsVersion, stored);
        // In place before the check runs, so the queued quit cannot slip past the filter.
        QueuedAppCalls quit;
        ModalAnswers answers({[agree](QWidget* dialog) {
            if (agree) {
                dialog->findChild<QPushButton*>("Primary")->click();
            } else {
                dialog->findChild<QPushButton*>("quit")->click();
            }
        }});
        m_window->checkTermsAccepted();
        QTEST(answers.seen, "seen");
        QTEST(Prefs::value(Prefs::general::acceptedTermsVersion).toInt(), "storedAfter");
        // The quit is queued, not done at once.
        QVERIFY(!quit.called);
        // Delivers the queued call, which the filter takes. In the rows that do not quit, nothing
        // arrives for the application object and the flag stays false.
        QCoreApplication::processEvents();
        QTEST(quit.called, "quits");
    }

    void stepsForPicturesNeedWhatTheyShow()
    {
        // With no document open and no loupe yet, both steps must return false.
        QVERIFY(!m_window->runTestStep("shotloupe:" + m_dir.filePath("loupe.png")));
        QVERIFY(!m_window->runTestStep("props:" + m_dir.filePath("props.png")));
        m_window->show();
        QVERIFY(m_window->openFile(m_doc));
        m_window->showLoupe(m_window->currentView(), 0, {300, 400});
        QVERIFY(m_window->runTestStep("shotloupe:" + m_dir.filePath("loupe.png")));
        // The picture covers the whole loupe window, not just the magnified part inside it.
        QCOMPARE(QImage(m_dir.filePath("loupe.png")).size(), m_window->loupe()->size());
    }
};

QUORVALE_TEST(MainWindowDialogsTest)
#include "MainWindowDialogsTest.moc"
