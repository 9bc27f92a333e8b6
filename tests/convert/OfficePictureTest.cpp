/*
 * Checks two decisions about pictures: whether one counts as blank, and whether it is stored as
 * JPEG or PNG. The helpers draw the input in code, from a flat fill through a few shapes to random
 * noise, so no image files are needed. The format test asks prefersJpeg first, then encodes the
 * same picture and decodes the bytes again, so the choice, the reported flag and the real format
 * must agree.
 */
#include "TestRegistry.h"

#include "OfficePicture.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using namespace OfficeExport;

namespace {

QImage officeTestFilled(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Random colours everywhere: a photograph as far as the format choice goes.
QImage officeTestNoise(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32);
    // The fixed seed gives the same picture in every run.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Setting the top bit keeps alpha between 128 and 255: 0x00123456 becomes 0x80123456.
            // The noise is thus partly transparent, which gives the alpha check after decoding
            // something to catch.
            picture.setPixel(x, y, random.generate() | 0x80000000u);
        }
    }
    return picture;
}

// A few flat shapes on white: a drawing.
QImage officeTestDrawing()
{
    // The rectangles lie on whole pixels, so the picture has exactly three colours and no blended
    // edges.
    QImage picture = officeTestFilled({600, 800}, Qt::white);
    QPainter painter(&picture);
    painter.fillRect(50, 50, 200, 100, QColor(30, 60, 200));
    painter.fillRect(300, 400, 200, 300, QColor(220, 40, 40));
    return picture;
}

} // namespace

class OfficePictureTest : public QObject
{
    Q_OBJECT

private slots:
    void blankPicture_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("blank");
        QImage band = officeTestFilled({1000, 1000}, Qt::white);
        // The temporary painter ends with this statement, so the band is finished before it is
        // copied into a row.
        QPainter(&band).fillRect(0, 480, 1000, 40, QColor(128, 128, 128));
        QImage speck = officeTestFilled({2000, 2000}, Qt::white);
        // One black pixel among 4,000,000 must not stop the page from counting as blank.
        speck.setPixel(1000, 1000, qRgb(0, 0, 0));
        QTest::newRow("all white") << officeTestFilled({850, 1100}, Qt::white) << true;
        QTest::newRow("nearly white, 250 in every channel")
            << officeTestFilled({100, 100}, QColor(250, 250, 250)) << true;
        // Together with the row above this fixes the limit: 250 still passes, and a single channel
        // at 249 is enough to fail.
        QTest::newRow("one channel at 249") << officeTestFilled({100, 100}, QColor(255, 249, 255)) << false;
        QTest::newRow("a grey band of 4 % of the height") << band << false;
        QTest::newRow("a speck that smoothing washes out") << speck << true;
        QTest::newRow("a drawing") << officeTestDrawing() << false;
    }
    void blankPicture()
    {
        QFETCH(QImage, picture);
        QTEST(isBlankPicture(picture), "blank");
    }

    void encodedFormatFollowsTheColourCount_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("jpeg");
        QTest::newRow("noise is a photograph") << officeTestNoise({300, 200}) << true;
        QTest::newRow("flat shapes are a drawing") << officeTestDrawing() << false;
        QTest::newRow("white page") << officeTestFilled({850, 1100}, Qt::white) << false;
    }
    void encodedFormatFollowsTheColourCount()
    {
        QFETCH(QImage, picture);
        QFETCH(bool, jpeg);
        QCOMPARE(prefersJpeg(picture), jpeg);
        // Starts as the wrong answer, so the test fails if encodePicture leaves it unwritten.
        bool chosen = !jpeg;
        const QByteArray bytes = encodePicture(picture, &chosen);
        QCOMPARE(chosen, jpeg);
        QVERIFY(bytes.startsWith(jpeg ? QByteArray("\xFF\xD8\xFF") : QByteArray("\x89PNG")));
        const QImage decoded = QImage::fromData(bytes);
        // Bytes that cannot be decoded give a null image of size 0 x 0, which fails here.
        QCOMPARE(decoded.size(), picture.size());
        QVERIFY(!decoded.hasAlphaChannel());
    }
};

QUORVALE_TEST(OfficePictureTest)
#include "OfficePictureTest.moc"
