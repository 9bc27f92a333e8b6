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
#include <memory>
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
