/*
 * Checks the conversion between page coordinates, which start at the bottom left with y going up,
 * and view coordinates, which start at the top left of the page as its own rotation shows it. The
 * conversion works in sixteenths of a point, so the expected values are multiples of 1/16. Each
 * test writes a one-page PDF of a chosen size and rotation, opens it in a TestEngine and calls the
 * static PdfEngine functions on the loaded page through onFirstPage or onEngine, so PDFium is used
 * on the engine thread. The points come back as plain values and are compared outside that call.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "TestPdf.h"
#include "pdfium/PdfiumHandle.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Runs fn with the first page of the document loaded, on the engine thread.
QPointF onFirstPage(TestEngine& engine, int docId, const std::function<QPointF(FPDF_PAGE)>& fn)
{
    // A page that doesn't load gives (-999, -999), which no test expects, so the comparison fails
    // instead of passing by chance. The page handle lives inside the lambda and goes out of scope
    // there, after fn has run.
    return engine.onEngine<QPointF>([&engine, docId, fn] {
        PdfiumPage page(FPDF_LoadPage(engine.documentHandle(docId), 0));
        return page ? fn(page.get()) : QPointF(-999, -999);
    });
}

} // namespace

class PdfEngineCoordsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    int openPage(TestEngine& engine, QSizeF size, int rotate)
    {
        // Counts on across the tests, which share m_dir: c1.pdf, c2.pdf and so on, so no file
        // replaces an earlier one.
        static int n = 0;
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("c%1.pdf").arg(++n)),
                                            TestPdf::build({TestPdf::Page{size, {}, rotate}}));
        return engine.open(path, {}).docId;
    }

private slots:
    void aPageMappingGivesWhatPageToViewGives_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("upright Letter") << 0 << QSizeF(612, 792);
        // 595.3 and 841.9 points are 9,524.8 and 13,470.4 sixteenths, so neither side is a whole
        // number of them.
        QTest::newRow("quarter turn, odd size") << 90 << QSizeF(595.3, 841.9);
        QTest::newRow("half turn") << 180 << QSizeF(612, 792);
        QTest::newRow("three quarters, large") << 270 << QSizeF(14400, 1000.7);
    }
    void aPageMappingGivesWhatPageToViewGives()
    {
        QFETCH(int, rotate);
        QFETCH(QSizeF, size);
        TestEngine engine;
        const int id = openPage(engine, size, rotate);
        // Points on the halves between sixteenths (where rounding is closest),
        // just beside them, and in between.
        QList<double> values;
        // Runs from 6.4% of the width before the edge to 2.3% past it: for 612 points, from
        // -39.168 to 626.076. At i = 1, base is 0.612, or 9.792 sixteenths, and the half next to
        // it is 9.5 sixteenths, 0.59375.
        for (int i = -64; i < 64 * 16; ++i) {
            const double base = i * size.width() / 1000.0;
            values << base << std::floor(base * 16) / 16 + 1.0 / 32
                   << std::floor(base * 16) / 16 + 1.0 / 32 + 1e-5;
        }
        // Counts the differences in one call and compares them outside it: QCOMPARE returns
        // without a value when it fails, so it can't stand in a lambda that returns int.
        const int differing = engine.onEngine<int>([&] {
            PdfiumPage page(FPDF_LoadPage(engine.documentHandle(id), 0));
            const PdfEngine::ViewMapping mapping(page.get());
            int count = 0;
            for (int i = 0; i < values.size(); ++i) {
                const double x = values.at(i);
                // Reads the list from its other end, so the x and y of a point come from different
                // places in it.
                const double y = values.at(values.size() - 1 - i);
                count += mapping.map(x, y) == PdfEngine::pageToView(page.get(), x, y) ? 0 : 1;
            }
            return count;
        });
        QCOMPARE(differing, 0);
    }

    void pageAndViewPointsForEveryRotation_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QPointF>("pagePoint");
        QTest::addColumn<QPointF>("viewPoint");
        // A 612 x 792 page, displayed turned clockwise by its own rotation.
        QTest::newRow("upright, inner point") << 0 << QPointF(72, 720) << QPointF(72, 72);
        QTest::newRow("upright, origin") << 0 << QPointF(0, 0) << QPointF(0, 792);
        // Turned by 90, view x is page y and view y is page x. Turned by 180, view x is 612 - x,
        // here 540, and y stays. Turned by 270, the view point is (792 - y, 612 - x), here (72,
        // 540).
        QTest::newRow("quarter turn, inner point") << 90 << QPointF(72, 720) << QPointF(720, 72);
        QTest::newRow("quarter turn, origin") << 90 << QPointF(0, 0) << QPointF(0, 0);
        QTest::newRow("half turn, inner point") << 180 << QPointF(72, 720) << QPointF(540, 720);
        QTest::newRow("half turn, origin") << 180 << QPointF(0, 0) << QPointF(612, 0);
        QTest::newRow("three quarters, inner point") << 270 << QPointF(72, 720) << QPointF(72, 540);
        QTest::newRow("three quarters, origin") << 270 << QPointF(0, 0) << QPointF(792, 612);
        QTest::newRow("sixteenths survive") << 90 << QPointF(10.0625, 20.5) << QPointF(20.5, 10.0625);
    }

    void pageAndViewPointsForEveryRotation()
    {
        QFETCH(int, rotate);
        QFETCH(QPointF, pagePoint);
        QFETCH(QPointF, viewPoint);
        TestEngine engine;
        const int id = openPage(engine, {612, 792}, rotate);
        QCOMPARE(onFirstPage(engine, id,
                                    [&](FPDF_PAGE page) {
                                        return PdfEngine::pageToView(page, pagePoint.x(), pagePoint.y());
                                    }),
                 viewPoint);
        QCOMPARE(
            onFirstPage(engine, id, [&](FPDF_PAGE page) { return PdfEngine::viewToPage(page, viewPoint); }),
            pagePoint);
    }

    void viewPointsReadToTheNearestSixteenth_data()
    {
        QTest::addColumn<QPointF>("viewPoint");
        QTest::addColumn<QPointF>("pagePoint");
        // 0.03 is 0.48 sixteenths and 0.04 is 0.64, on either side of the half at 0.03125.
        QTest::newRow("0.03 reads as 0") << QPointF(0.03, 0) << QPointF(0, 792);
        QTest::newRow("0.04 reads as 1/16") << QPointF(0.04, 0) << QPointF(0.0625, 792);
        QTest::newRow("half a sixteenth rounds up") << QPointF(0.03125, 0) << QPointF(0.0625, 792);
        QTest::newRow("negative half rounds away from zero") << QPointF(-0.03125, 0) << QPointF(-0.0625, 792);
        QTest::newRow("downwards in view is downwards on the page")
            << QPointF(0, 0.03125) << QPointF(0, 791.9375);
    }

    void viewPointsReadToTheNearestSixteenth()
    {
        QFETCH(QPointF, viewPoint);
        QFETCH(QPointF, pagePoint);
        TestEngine engine;
        const int id = openPage(engine, {612, 792}, 0);
        QCOMPARE(
            onFirstPage(engine, id, [&](FPDF_PAGE page) { return PdfEngine::viewToPage(page, viewPoint); }),
            pagePoint);
    }

    void deviceSideIsTruncated()
    {
        // 612.3 points make 9,796.8 sixteenths; the device is 9,796 wide, so the
        // page's right edge is view x 612.25 (and not 612.3125).
        TestEngine engine;
        const int id = openPage(engine, {612.3, 792}, 0);
        QCOMPARE(
            onFirstPage(engine, id, [](FPDF_PAGE page) { return PdfEngine::pageToView(page, 612.3, 792); }),
            QPointF(612.25, 0));
        // The height is a whole 12,672 sixteenths, so truncation takes nothing from it.
        QCOMPARE(onFirstPage(engine, id, [](FPDF_PAGE page) { return PdfEngine::pageToView(page, 0, 0); }),
                 QPointF(0, 792));
    }

    void viewPointsRoundTrip()
    {
        TestEngine engine;
        const int id = openPage(engine, {595.3, 841.9}, 270);
        // Turned by 270, this page's view is 841.875 by 595.25 after truncation, so the third
        // point is its far corner. The points lie on whole sixteenths, as others would come back
        // rounded.
        for (const QPointF view :
             {QPointF(0, 0), QPointF(12.0625, 300.5), QPointF(841.875, 595.25), QPointF(400.9375, 0.0625)}) {
            const QPointF back = onFirstPage(engine, id, [&](FPDF_PAGE page) {
                const QPointF onPage = PdfEngine::viewToPage(page, view);
                return PdfEngine::pageToView(page, onPage.x(), onPage.y());
            });
            QCOMPARE(back, view);
        }
    }
};

// The moc output included below is needed because the Q_OBJECT class is declared in this .cpp and
// not in a header.
QUORVALE_TEST(PdfEngineCoordsTest)
#include "PdfEngineCoordsTest.moc"
