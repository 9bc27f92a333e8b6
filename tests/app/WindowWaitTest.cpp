#include "TestRegistry.h"

#include "JobProgress.h"
#include "WindowWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

class WindowWaitTest : public QObject
{
    Q_OBJECT

private:
    static void closeDialog(QMessageBox& box, int how)
    {
        switch (how) {
        case 0:
            box.accept();
            break;
        case 1:
            box.reject();
            break;
        case 2:
            box.close();
            break;
        default:
            box.button(QMessageBox::Yes)->click();
            break;
        }
    }

private slots:
    // The work waits for a timer of the window thread: it ends only because
    // the window goes on with its events while the work runs.
    void windowAnswersWhileTheWorkRuns()
    {
        std::promise<void> ticked;
        std::future<void> seen = ticked.get_future();
        QTimer::singleShot(0, [&ticked] { ticked.set_value(); });
        bool answered = false;
        WindowWait::run([&] { answered = seen.wait_for(std::chrono::seconds(30)) == std::future_status::ready; });
        QVERIFY(answered);
    }

    // A window closed while the work uses what it shows stays open, whether
    // the close comes to the widget or, as close() sends it, to its window;
    // once the work is done it closes as asked.
    void closingWaitsForTheWork_data()
    {
        QTest::addColumn<bool>("throughItsWindow");
        QTest::newRow("close event to the widget") << false;
        QTest::newRow("close()") << true;
    }
    void closingWaitsForTheWork()
    {
        QFETCH(bool, throughItsWindow);
        QWidget window;
        window.show();
        bool accepted = true;
        std::promise<void> tried;
        std::future<void> done = tried.get_future();
        QTimer::singleShot(0, [&] {
            if (throughItsWindow) {
                accepted = window.close();
            } else {
                QCloseEvent close;
                QCoreApplication::sendEvent(&window, &close);
                accepted = close.isAccepted();
            }
            tried.set_value();
        });
        WindowWait::run([&done] { done.wait_for(std::chrono::seconds(30)); });
        QVERIFY(!accepted);
        QVERIFY(window.isVisible());
        QVERIFY(window.close());
    }

    // A dialog closes as usual while the work runs: one whose own loop was
    // running when the wait began (a call left for later waits inside it),
    // and a question the work asks. A dialog still open once the wait ended
    // is hidden here, so the test fails instead of hanging in its loop.
    void dialogsCloseWhileTheWorkRuns_data()
    {
        QTest::addColumn<bool>("askedByTheWork");
        QTest::addColumn<int>("how"); // 0 accept(), 1 reject(), 2 close(), 3 a message box's button
        for (const bool asked : {false, true}) {
            const char* where = asked ? "asked by the work, " : "open before the wait, ";
            QTest::addRow("%saccepted", where) << asked << 0;
            QTest::addRow("%srejected", where) << asked << 1;
            QTest::addRow("%sclosed", where) << asked << 2;
            QTest::addRow("%sa message box's button", where) << asked << 3;
        }
    }
    void dialogsCloseWhileTheWorkRuns()
    {
        QFETCH(bool, askedByTheWork);
        QFETCH(int, how);
        bool closedInTime = false;
        int result = -1;
        // Shows the dialog, closes it from its own loop as the test says, and
        // notes whether it went.
        auto answer = [&] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                            QMessageBox::Yes | QMessageBox::No);
            QTimer::singleShot(0, &box, [&box, how] { closeDialog(box, how); });
            QTimer::singleShot(0, &box, [&box, &closedInTime] {
                closedInTime = !box.isVisible();
                box.hide();
            });
            result = box.exec();
        };
        if (askedByTheWork) {
            WindowWait::run([&answer] { WindowWait::onWindowThread(answer); });
        } else {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                            QMessageBox::Yes | QMessageBox::No);
            QTimer::singleShot(0, &box, [&] {
                std::promise<void> tried;
                std::future<void> done = tried.get_future();
                QTimer::singleShot(0, &box, [&] {
                    closeDialog(box, how);
                    tried.set_value();
                });
                WindowWait::run([&done] { done.wait_for(std::chrono::seconds(30)); });
                closedInTime = !box.isVisible();
                box.hide();
            });
            result = box.exec();
        }
        QVERIFY(closedInTime);
        // A message box closed gives its Escape button, No here.
        const int expected = how == 0   ? int(QDialog::Accepted)
                             : how == 1 ? int(QDialog::Rejected)
                             : how == 2 ? int(QMessageBox::No)
                                        : int(QMessageBox::Yes);
        QCOMPARE(result, expected);
    }

    // What the work leaves for after the wait runs once the wait has ended,
    // not among the events the window handles meanwhile.
    void callsLeftForAfterTheWaitComeAfterIt()
    {
        QObject context;
        QStringList order;
        WindowWait::run([&] {
            WindowWait::afterWait(&context, [&order] { order.append(QStringLiteral("left for after")); });
            // The window goes on with its events before the wait ends.
            auto handled = std::make_shared<std::promise<void>>();
            std::future<void> answer = handled->get_future();
            QMetaObject::invokeMethod(&context, [handled] { handled->set_value(); }, Qt::QueuedConnection);
            answer.wait_for(std::chrono::seconds(30));
        });
        order.append(QStringLiteral("wait ended"));
        QTRY_COMPARE(order, (QStringList{"wait ended", "left for after"}));
    }

    // Work the user may stop: its row shows with Stop, which alone takes
    // input meanwhile (a click elsewhere is dropped, a click on Stop reaches
    // the work's watch); the work ends on its own when not stopped.
    void stoppableWorkTakesInputOnlyAtItsRow_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("run to its end") << false;
        QTest::newRow("stopped") << true;
    }
    void stoppableWorkTakesInputOnlyAtItsRow()
    {
        QFETCH(bool, stop);
        QMainWindow window;
        auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
        window.setCentralWidget(elsewhere);
        window.show();
        int elsewhereClicks = 0;
        connect(elsewhere, &QPushButton::clicked, this, [&] { ++elsewhereClicks; });
        std::atomic<bool> release{false};
        bool sawStop = false;
        bool clicked = false;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* row = window.statusBar()->findChild<JobProgress*>("waitRow");
            if (clicked || !row || row->isHidden()) {
                return;
            }
            clicked = true;
            QTest::mouseClick(elsewhere, Qt::LeftButton);
            if (stop) {
                QTest::mouseClick(row->stopButton(), Qt::LeftButton);
            } else {
                release = true;
            }
        });
        poll.start();
        WindowWait::runStoppable(window.statusBar(), QStringLiteral("Reading"), QStringLiteral("waitRow"),
                                 [&](const JobWatch& watch) {
                                     while (!watch.stopped() && !release) {
                                         std::this_thread::yield();
                                     }
                                     sawStop = watch.stopped();
                                 },
                                 0);
        poll.stop();
        QVERIFY(clicked);
        QCOMPARE(sawStop, stop);
        QCOMPARE(elsewhereClicks, 0);
        QVERIFY(!window.statusBar()->findChild<JobProgress*>("waitRow"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // Once the work has ended, the window takes input again.
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        QCOMPARE(elsewhereClicks, 1);
    }

    void failuresOfTheWorkComeBack()
    {
        bool thrown = false;
        try {
            WindowWait::run([] { throw std::runtime_error("no disk"); });
        } catch (const std::runtime_error& e) {
            thrown = QByteArray(e.what()) == "no disk";
        }
        QVERIFY(thrown);
        // Nothing of the wait is left behind.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

QUORVALE_TEST(WindowWaitTest)
#include "WindowWaitTest.moc"
