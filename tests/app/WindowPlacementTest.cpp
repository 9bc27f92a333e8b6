/*
 * Checks the size and position the main window starts with, first as plain arithmetic and then on
 * a real window. A table gives WindowPlacement::firstFrame a wanted size, a minimum and a free
 * area with the frame expected for them; a second test lets WindowPlacement::fitToScreen place a
 * MainWindow and compares the result with the free area of its screen.
 */
#include "TestRegistry.h"

#include "MainWindow.h"
#include "WindowPlacement.h"

#include <QScreen>
#include <QTest>

#include <algorithm>

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void firstFrameFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        // Centring halves the space left over: (1920 - 1400) / 2 = 260 and (1080 - 900) / 2 = 90.
        QTest::newRow("fits: centred") << QSize(1400, 900) << QSize(600, 400) << QRect(0, 0, 1920, 1080)
                                       << QRect(260, 90, 1400, 900);
        QTest::newRow("too wide: narrowed to the free area")
            << QSize(1400, 900) << QSize(600, 400) << QRect(0, 0, 1280, 1024) << QRect(0, 62, 1280, 900);
        QTest::newRow("free area below a top panel")
            << QSize(1400, 900) << QSize(600, 400) << QRect(0, 32, 1280, 768) << QRect(0, 32, 1280, 768);
        QTest::newRow("second screen to the right")
            << QSize(1400, 900) << QSize(600, 400) << QRect(1920, 0, 1024, 768) << QRect(1920, 0, 1024, 768);
        // The minimum width of 900 beats the 800 free, so the frame runs from 100 to 1000, past
        // the area's right edge at 900.
        QTest::newRow("can't be that small: at the top left")
            << QSize(1400, 900) << QSize(900, 500) << QRect(100, 0, 800, 600) << QRect(100, 0, 900, 600);
        QTest::newRow("no screen: as wanted") << QSize(1400, 900) << QSize(600, 400) << QRect()
                                              << QRect(0, 0, 1400, 900);
    }
    void firstFrameFitsTheScreen()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, minimum);
        QFETCH(QRect, available);
        QTEST(WindowPlacement::firstFrame(wanted, minimum, available), "frame");
    }

    // The window as a start shows it lies within the screen's free area
    // wherever its tools allow, whatever size it was made at.
    void theMainWindowStartsOnTheScreen()
    {
        MainWindow window;
        WindowPlacement::fitToScreen(window);
        const QRect available = window.screen()->availableGeometry();
        const QSize least = window.minimumSizeHint();
        // The layout's minimum may exceed the screen, so the larger of the two is the bound.
        QVERIFY(window.width() <= std::max(available.width(), least.width()));
        QVERIFY(window.height() <= std::max(available.height(), least.height()));
        QVERIFY(window.x() >= available.x());
        QVERIFY(window.y() >= available.y());
        if (least.width() <= available.width()) {
            QVERIFY(window.geometry().right() <= available.right());
        }
    }
};

QUORVALE_TEST(WindowPlacementTest)
#include "WindowPlacementTest.moc"
