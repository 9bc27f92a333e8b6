#include "TestRegistry.h"

#include "DocumentView.h"
#include "EngineGate.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The colour the view shows in the middle of the first page.
QRgb viewTestFirstPageColor(DocumentView& view)
{
    const QImage shot = view.viewport()->grab().toImage();
    return shot.pixel(shot.width() / 2, 400);
}

} // namespace

class DocumentViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PdfEngine> m_engine;
    DocInfo m_info;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<PdfEngine>();
        m_info = m_engine->open(TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3)), {});
        QVERIFY(m_info.docId != 0);
    }
    void cleanupTestCase() { m_engine.reset(); }

    void showsThePagesTheEngineRenderedForIt()
    {
        DocumentView view(m_engine.get(), m_info);
        view.resize(700, 900);
        view.show();
        QTRY_COMPARE(viewTestFirstPageColor(view), qRgb(255, 255, 255));
    }

    void keepsOnlyAnswersToItsCurrentRequests_data()
    {
        QTest::addColumn<int>("docOffset");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<int>("ticketOffset");
        QTest::addColumn<double>("scaleFactor");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("shown");
        QTest::newRow("its own answer") << 0 << false << 0 << 1.0 << 0 << true;
        QTest::newRow("another requester") << 0 << true << 0 << 1.0 << 0 << false;
        QTest::newRow("an older ticket") << 0 << false << -1 << 1.0 << 0 << false;
        QTest::newRow("another document") << 1 << false << 0 << 1.0 << 0 << false;
        QTest::newRow("another scale") << 0 << false << 0 << 2.0 << 0 << false;
        QTest::newRow("another rotation") << 0 << false << 0 << 1.0 << 1 << false;
    }
    void keepsOnlyAnswersToItsCurrentRequests()
    {
        QFETCH(int, docOffset);
        QFETCH(bool, otherOwner);
        QFETCH(int, ticketOffset);
        QFETCH(double, scaleFactor);
        QFETCH(int, rotation);
        QFETCH(bool, shown);

        QSignalSpy answers(m_engine.get(), &PdfEngine::rendered);
        DocumentView view(m_engine.get(), m_info);
        view.resize(700, 900);
        view.show();
        QTRY_COMPARE(viewTestFirstPageColor(view), qRgb(255, 255, 255));
        // The answer the view took carries its current ticket and scale.
        qulonglong ticket = 0;
        double scale = 0;
        for (const QList<QVariant>& answer : std::as_const(answers)) {
            if (answer.at(4).value<quintptr>() == quintptr(&view) && answer.at(1).toInt() == 0 &&
                answer.at(5).toULongLong() >= ticket) {
                ticket = answer.at(5).toULongLong();
                scale = answer.at(2).toDouble();
            }
        }

        QImage red(10, 10, QImage::Format_RGB32);
        red.fill(Qt::red);
        const quintptr owner = otherOwner ? quintptr(this) : quintptr(&view);
        emit m_engine->rendered(m_info.docId + docOffset, 0, scale * scaleFactor, rotation, owner,
                                ticket + ticketOffset, red);
        QCOMPARE(viewTestFirstPageColor(view), shown ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
    }

    void forgetsThePicturesOfPagesFarFromTheOnesShown()
    {
        const DocInfo ten = m_engine->open(TestPdf::write(m_dir.filePath("ten.pdf"), TestPdf::pages(10)), {});
        QVERIFY(ten.docId != 0);
        {
            DocumentView view(m_engine.get(), ten);
            view.resize(700, 900);
            view.show();
            QTRY_COMPARE(viewTestFirstPageColor(view), qRgb(255, 255, 255));
            view.goToPage(9);
            QTRY_COMPARE(viewTestFirstPageColor(view), qRgb(255, 255, 255));
            // With the engine held, only a picture still kept can show.
            EngineGate gate(*m_engine);
            view.goToPage(0);
            QCOMPARE(viewTestFirstPageColor(view), qRgb(0xC8, 0xC8, 0xC8));
        }
        m_engine->close(ten.docId);
    }

    void destroyingTheViewDropsItsQueuedRequests()
    {
        EngineGate gate(*m_engine);
        auto view = std::make_unique<DocumentView>(m_engine.get(), m_info);
        view->resize(700, 2000);
        QVERIFY(m_engine->queuedJobCount() > 0);
        view.reset();
        QCOMPARE(m_engine->queuedJobCount(), 0);
    }

    void currentPageFollowsTheViewAndTheDocument()
    {
        DocumentView view(m_engine.get(), m_info);
        view.resize(700, 900);
        QSignalSpy pages(&view, &DocumentView::currentPageChanged);
        view.goToPage(7);
        QCOMPARE(view.currentPage(), 2);
        QVERIFY(!pages.isEmpty());
        QCOMPARE(pages.last().at(0).toInt(), 2);

        DocInfo shorter = m_info;
        shorter.pageSizes = {QSizeF(612, 792)};
        view.setDocInfo(shorter);
        QCOMPARE(view.pageCount(), 1);
        QCOMPARE(view.currentPage(), 0);
    }
};

QUORVALE_TEST(DocumentViewTest)
#include "DocumentViewTest.moc"
