/*
 * Tests a LoupeWindow against a real PdfEngine that holds one small PDF. The engine and the
 * document last for the whole run, while init and cleanup give every test function and data row a
 * new loupe, so no magnification, target or ticket carries over. Tests size the picture, tie the
 * loupe to a page with setTarget and watch what follows: areaChanged for the area, ticket for the
 * requests made, and the label's pixmap for the answers accepted. Page sizes are passed in by
 * hand, so a row may use one the PDF does not have.
 */
#include "TestRegistry.h"

#include "EngineGate.h"
#include "LoupeWindow.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

// QTest::addColumn and QFETCH take only types known to Qt's meta-type system, and the key rows
// have a column of this one.
Q_DECLARE_METATYPE(Qt::Key)

// The magnifier's area, its magnification keys and the answers it takes.
class LoupeWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the loupe, which is given a raw pointer to it: members are destroyed in
    // reverse order, so the loupe goes first.
    std::unique_ptr<PdfEngine> m_engine;
    DocInfo m_doc;
    std::unique_ptr<LoupeWindow> m_loupe;

    // Shows the loupe with its picture exactly this size.
    bool showWithPicture(QSize size)
    {
        m_loupe->show();
        if (!QTest::qWaitForWindowExposed(m_loupe.get())) {
            return false;
        }
        // The layout sets the label's size, so the window is resized by what the label lacks: to
        // go from 468 to 936 pixels wide, the window grows by 468. The window must be exposed
        // first, or the label's size is not settled enough to measure from.
        m_loupe->resize(m_loupe->size() + size - m_loupe->pictureLabel()->size());
        return QTest::qWaitFor([&] { return m_loupe->pictureLabel()->size() == size; });
    }
    // The signal carries the page first and the area second. The spy must hold at least one
    // emission, as last() needs a list that is not empty.
    static QRectF lastArea(const QSignalSpy& spy) { return spy.last().at(1).toRectF(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<PdfEngine>();
        m_doc = m_engine->open(TestPdf::write(m_dir.filePath("page.pdf"), TestPdf::pages(1)), {});
        QVERIFY(m_doc.docId != 0);
    }
    void cleanupTestCase()
    {
        m_engine->close(m_doc.docId);
        m_engine.reset();
    }
    void init() { m_loupe = std::make_unique<LoupeWindow>(m_engine.get(), nullptr); }
    void cleanup() { m_loupe.reset(); }

    void theAreaFollowsTheMagnificationAndStaysOnThePage_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QSizeF>("pageSize");
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<QRectF>("area");
        const QSizeF letter(612, 792);
        // At 100 % a point takes 96/72 pixels, so at 400 % 468 pixels show 468 * 0.75 / 4 = 87.75
        // points. Half the area taken from the centre gives the corner: 300 - 43.875 = 256.125 and
        // 400 - 28.125 = 371.875.
        QTest::newRow("400 %: 468 x 300 pixels show 87.75 x 56.25 points")
            << 400 << letter << QPointF(300, 400) << QRectF(256.125, 371.875, 87.75, 56.25);
        QTest::newRow("the top left corner keeps the area on the page")
            << 400 << letter << QPointF(0, 0) << QRectF(0, 0, 87.75, 56.25);
        QTest::newRow("the bottom right corner likewise")
            << 400 << letter << QPointF(612, 792) << QRectF(524.25, 735.75, 87.75, 56.25);
        // The width cannot fit, so the left edge is (40 - 351) / 2 = -155.5. The height does fit,
        // so the top follows the centre: 400 - 112.5 = 287.5.
        QTest::newRow("a strip narrower than the area is centred")
            << 100 << QSizeF(40, 792) << QPointF(20, 400) << QRectF(-155.5, 287.5, 351, 225);
        // The centre asked for has no effect here: (100 - 351) / 2 = -125.5 and (50 - 225) / 2 =
        // -87.5.
        QTest::newRow("a page smaller both ways is centred both ways")
            << 100 << QSizeF(100, 50) << QPointF(0, 0) << QRectF(-125.5, -87.5, 351, 225);
    }
    void theAreaFollowsTheMagnificationAndStaysOnThePage()
    {
        QFETCH(int, percent);
        QFETCH(QSizeF, pageSize);
        QFETCH(QPointF, center);
        QFETCH(QRectF, area);
        QVERIFY(showWithPicture({468, 300}));
        m_loupe->slider()->setValue(percent);
        // Made after the magnification is set, so that the one emission counted is setTarget's.
        QSignalSpy changed(m_loupe.get(), &LoupeWindow::areaChanged);
        m_loupe->setTarget(m_doc.docId, 0, pageSize, 0, center);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toInt(), 0);
        QCOMPARE(lastArea(changed), area);
        // A centre that had to move moves with the area.
        QCOMPARE(m_loupe->center(), area.center());
    }

    // Exactly the pixels shown are rendered: the picture is as large as the
    // label, not the page at the magnification.
    void thePictureIsTheAreaShown()
    {
        QVERIFY(showWithPicture({468, 300}));
        m_loupe->setTarget(m_doc.docId, 0, {612, 792}, 0, {300, 400});
        // The engine's answer comes later through the event loop, so the pixmap is polled for.
        QTRY_VERIFY(!m_loupe->pictureLabel()->pixmap().isNull());
        QCOMPARE(m_loupe->pictureLabel()->pixmap().size(), QSize(468, 300));
    }

    void keysChangeTheMagnification_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QList<int>>("values");
        // A step multiplies by 1.25, drops the fraction and goes on from the whole number: 625
        // gives 781.25, kept as 781, and that gives 976.25, kept as 976.
        QTest::newRow("plus") << 400 << Qt::Key_Plus << QList<int>{500, 625, 781, 976};
        QTest::newRow("equals, the plus key unshifted") << 400 << Qt::Key_Equal << QList<int>{500, 625};
        // Steps down divide by 1.25. 256 gives 204.8, which becomes 204 and not 205.
        QTest::newRow("minus") << 400 << Qt::Key_Minus << QList<int>{320, 256, 204};
        // 3000 * 1.25 = 3750 is cut to 3200. The second press then changes nothing and must not
        // raise the ticket.
        QTest::newRow("plus at 3000 stops at the most") << 3000 << Qt::Key_Plus << QList<int>{3200, 3200};
        QTest::newRow("minus at the least stays") << 100 << Qt::Key_Minus << QList<int>{100};
    }
    void keysChangeTheMagnification()
    {
        QFETCH(int, start);
        QFETCH(Qt::Key, key);
        QFETCH(QList<int>, values);
        QVERIFY(showWithPicture({468, 300}));
        m_loupe->slider()->setValue(start);
        m_loupe->setTarget(m_doc.docId, 0, {612, 792}, 0, {300, 400});
        for (int expected : values) {
            const quint64 ticket = m_loupe->ticket();
            QTest::keyClick(m_loupe.get(), key);
            QCOMPARE(m_loupe->slider()->value(), expected);
            // Each change asks once; no change asks nothing.
            QCOMPARE(m_loupe->ticket(), ticket + (expected != start ? 1 : 0));
            start = expected;
        }
        QCOMPARE(m_loupe->findChild<QLabel*>("loupePercent")->text(), QStringLiteral("%1%").arg(start));
    }

    void resizingChangesTheAreaNotTheMagnification()
    {
        QVERIFY(showWithPicture({468, 300}));
        m_loupe->setTarget(m_doc.docId, 0, {612, 792}, 0, {300, 400});
        QSignalSpy changed(m_loupe.get(), &LoupeWindow::areaChanged);
        // No magnification is set here, so the test relies on a new loupe starting at 400 %. Twice
        // the width shows 936 * 0.75 / 4 = 175.5 points.
        QVERIFY(showWithPicture({936, 300}));
        QCOMPARE(m_loupe->slider()->value(), 400);
        QCOMPARE(lastArea(changed).size(), QSizeF(175.5, 56.25));
    }

    void onlyTheLastAnswerForThePageIsShown_data()
    {
        QTest::addColumn<int>("docShift");
        QTest::addColumn<int>("pageShift");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<int>("ticketShift");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the last request's answer") << 0 << 0 << false << 0 << true;
        QTest::newRow("an earlier request's") << 0 << 0 << false << -1 << false;
        QTest::newRow("another owner's") << 0 << 0 << true << 0 << false;
        QTest::newRow("another document's") << 1 << 0 << false << 0 << false;
        QTest::newRow("another page's") << 0 << 1 << false << 0 << false;
    }
    void onlyTheLastAnswerForThePageIsShown()
    {
        QFETCH(int, docShift);
        QFETCH(int, pageShift);
        QFETCH(bool, otherOwner);
        QFETCH(int, ticketShift);
        // A document the engine does not have: no answer of its own comes.
        const int docId = 4242;
        QVERIFY(showWithPicture({468, 300}));
        m_loupe->setTarget(docId, 0, {612, 792}, 0, {300, 400});
        // A second request, so ticket() now names this one and ticket() - 1 the one setTarget
        // made.
        m_loupe->slider()->setValue(500);
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::white);
        // The answer is handed over directly. The loupe's address serves as the owner id, and one
        // differing value must be enough to have the picture turned away.
        m_loupe->onRegion(docId + docShift, pageShift, quintptr(m_loupe.get()) + (otherOwner ? 1 : 0),
                          m_loupe->ticket() + ticketShift, picture);
        QTEST(!m_loupe->pictureLabel()->pixmap().isNull(), "shown");
    }

    void hiddenOrUntiedItAsksForNothing()
    {
        QSignalSpy changed(m_loupe.get(), &LoupeWindow::areaChanged);
        m_loupe->setTarget(m_doc.docId, 0, {612, 792}, 0, {300, 400});
        QVERIFY(showWithPicture({468, 300}));
        m_loupe->close();
        const int emitted = changed.count();
        m_loupe->show();
        m_loupe->slider()->setValue(800);
        QCOMPARE(changed.count(), emitted);
        // The ticket starts at 0 and rises by one with each areaChanged, so a request made without
        // an emission would show up here.
        QCOMPARE(m_loupe->ticket(), quint64(emitted));
    }

    void closingDropsItsRequestsAndUnties()
    {
        QVERIFY(showWithPicture({468, 300}));
        QSignalSpy closed(m_loupe.get(), &LoupeWindow::closed);
        // Earlier loupes' requests may still wait on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->queuedJobCount(), 0, 20000);
        {
            // The gate holds the engine back while in scope, so jobs stay queued and can be
            // counted: one for the target and one for the new magnification.
            EngineGate gate(*m_engine);
            m_loupe->setTarget(m_doc.docId, 0, {612, 792}, 0, {300, 400});
            m_loupe->slider()->setValue(500);
            QCOMPARE(m_engine->queuedJobCount(), 2);
            m_loupe->close();
            QCOMPARE(m_engine->queuedJobCount(), 0);
        }
        QCOMPARE(closed.count(), 1);
        QCOMPARE(m_loupe->page(), -1);
        QVERIFY(m_loupe->isHidden());
        // An answer that still comes finds the loupe tied to no page.
        QImage picture(10, 10, QImage::Format_RGB32);
        m_loupe->onRegion(m_doc.docId, 0, quintptr(m_loupe.get()), m_loupe->ticket(), picture);
        QVERIFY(m_loupe->pictureLabel()->pixmap().isNull());
    }

    void escapeCloses()
    {
        QVERIFY(showWithPicture({468, 300}));
        QSignalSpy closed(m_loupe.get(), &LoupeWindow::closed);
        QTest::keyClick(m_loupe.get(), Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QVERIFY(m_loupe->isHidden());
    }
};

// A Q_OBJECT class declared in a source file needs its .moc included after it, or its meta-object
// code is missing at link time.
QUORVALE_TEST(LoupeWindowTest)
#include "LoupeWindowTest.moc"
