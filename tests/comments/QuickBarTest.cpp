/*
 * Checks the quick bar three ways: by the position computed for it, by the signal its buttons
 * send, and by synthetic mouse events on its grip. Table functions ending in _data feed the test
 * of the same name, one run per row. The tests that need a live bar build it under a local parent
 * widget, which owns it and deletes it when the test returns. The bar has to be shown with showAt
 * before a click or a drag, since that is what places it and makes it visible.
 */
#include "QuickBar.h"
#include "TestRegistry.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// The quick bar over a fresh text selection: where it goes, what its buttons
// say and how its grip drags it.
class QuickBarTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows assume a bar of 200 by 30, the size the test passes too. For the point (300, 200)
    // the bar starts at 300 - 100 = 200 across and 200 - 14 - 30 = 156 down.
    void placedNearThePointInsideItsParent_data()
    {
        QTest::addColumn<QSize>("parent");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QPoint>("placed");
        const QSize bar(200, 30);
        QTest::newRow("14 pixels above, centred") << QSize(800, 600) << QPoint(300, 200) << QPoint(200, 156);
        // Above the point the top would be 10 - 14 - 30 = -34, outside the parent, so the bar
        // changes to 10 + 18 = 28.
        QTest::newRow("10 pixels below the top: 18 below the point")
            << QSize(800, 600) << QPoint(300, 10) << QPoint(200, 28);
        QTest::newRow("at the right edge: 4 pixels inside") << QSize(800, 600) << QPoint(790, 200)
                                                             << QPoint(800 - 200 - 4, 156);
        QTest::newRow("at the left edge: 4 pixels inside") << QSize(800, 600) << QPoint(10, 200) << QPoint(4, 156);
        // Centring gives x = 0, and the right limit is 207 - 200 - 4 = 3, which lies left of the
        // left margin. The left margin of 4 has to win when the two limits cross.
        QTest::newRow("a narrow parent: x = 4") << QSize(207, 600) << QPoint(100, 200) << QPoint(4, 156);
        // Neither side fits: above gives 30 - 44 = -14, and below gives 48 in a parent 40 high.
        // The bar is held 4 pixels from the bottom, at 40 - 30 - 4 = 6.
        QTest::newRow("near the bottom of a low parent") << QSize(800, 40) << QPoint(300, 30) << QPoint(200, 6);
    }
    void placedNearThePointInsideItsParent()
    {
        QFETCH(QSize, parent);
        QFETCH(QPoint, point);
        QFETCH(QPoint, placed);
        QCOMPARE(QuickBar::placement(QSize(200, 30), parent, point), placed);
    }

    void showAtPlacesShowsAndRaises()
    {
        QWidget parent;
        parent.resize(800, 600);
        auto* bar = new QuickBar(&parent);
        // Made after the bar, the sibling stands later in the parent's child list and so lies
        // above the bar until the bar is raised.
        auto* sibling = new QWidget(&parent);
        sibling->show();
        QVERIFY(bar->isHidden());
        bar->showAt(QPoint(400, 10));
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->pos(), QuickBar::placement(bar->size(), parent.size(), QPoint(400, 10)));
        // Qt keeps sibling widgets in stacking order, the topmost last, so the last child is the
        // raised one.
        QCOMPARE(parent.children().last(), bar);
    }

    void eachButtonSaysItsActionAndHides_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("tip");
        QTest::newRow("highlight") << "highlight" << "Highlight text (U)";
        QTest::newRow("underline") << "underline" << "Underline text";
        QTest::newRow("strike-out") << "strikeout" << "Strike through text";
        QTest::newRow("replace sends replace") << "replace" << "Replace text";
        QTest::newRow("note") << "note" << "Highlight and add a note";
        QTest::newRow("copy") << "copy" << "Copy (Ctrl+C)";
    }
    void eachButtonSaysItsActionAndHides()
    {
        QFETCH(QString, action);
        QFETCH(QString, tip);
        QWidget parent;
        auto* bar = new QuickBar(&parent);
        bar->showAt(QPoint(100, 100));
        auto* button = bar->findChild<QToolButton*>("quick." + action);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), tip);
        QCOMPARE(button->iconSize(), QSize(18, 18));
        bool shownWhenSent = false;
        // Notes whether the bar is still visible while the signal is being delivered. The
        // connection is direct, so this runs inside click(), and together with the last check it
        // fixes the order: send first, hide afterwards.
        connect(bar, &QuickBar::chosen, bar, [&] { shownWhenSent = !bar->isHidden(); });
        QSignalSpy chosen(bar, &QuickBar::chosen);
        button->click();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toString(), action);
        QVERIFY(shownWhenSent);
        QVERIFY(bar->isHidden());
    }

    void theGripDragsTheBar()
    {
        QWidget parent;
        parent.resize(800, 600);
        auto* bar = new QuickBar(&parent);
        bar->showAt(QPoint(400, 300));
        const QPoint start = bar->pos();
        auto* grip = bar->findChild<QLabel*>();
        QVERIFY(grip);
        QCOMPARE(grip->text(), QString::fromUtf8("\u22EE\u22EE"));
        QCOMPARE(grip->toolTip(), QStringLiteral("Drag to move"));
        // The position within the grip stays at (2, 2) in each event, so the drag has to be worked
        // out from the global position. A release reports no button as still held, as a real one
        // does.
        const auto send = [grip](QEvent::Type type, QPointF global) {
            QMouseEvent event(type, QPointF(2, 2), global, Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(grip, &event);
            return event.isAccepted();
        };
        send(QEvent::MouseButtonPress, QPointF(1000, 1000));
        // Rounded, the pointer is at (1030, 991), which is (30, -9) from the press. Cutting the
        // fraction off would give 990 and a shift of -10, so the next check also fixes the
        // rounding.
        send(QEvent::MouseMove, QPointF(1030.4, 990.6));
        QCOMPARE(bar->pos(), start + QPoint(30, -9));
        send(QEvent::MouseButtonRelease, QPointF(1030, 991));
        // With the drag ended by the release, this far move must leave the bar where it was.
        send(QEvent::MouseMove, QPointF(1100, 1100));
        QCOMPARE(bar->pos(), start + QPoint(30, -9));
    }
};

QUORVALE_TEST(QuickBarTest)
#include "QuickBarTest.moc"
