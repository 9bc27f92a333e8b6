#include "TestRegistry.h"

#include "WindowWait.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <future>
#include <stdexcept>

class WindowWaitTest : public QObject
{
    Q_OBJECT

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

    // A window closed while the work uses what it shows stays open; once
    // the work is done it closes as asked.
    void closingWaitsForTheWork()
    {
        QWidget window;
        window.show();
        bool accepted = true;
        std::promise<void> tried;
        std::future<void> done = tried.get_future();
        QTimer::singleShot(0, [&] {
            QCloseEvent close;
            QCoreApplication::sendEvent(&window, &close);
            accepted = close.isAccepted();
            tried.set_value();
        });
        WindowWait::run([&done] { done.wait_for(std::chrono::seconds(30)); });
        QVERIFY(!accepted);
        QVERIFY(window.isVisible());
        QVERIFY(window.close());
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
