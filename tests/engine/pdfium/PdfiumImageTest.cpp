/*
 * Checks that a PDFium bitmap turns into a QImage of the matching format, size and colour. Rows
 * pair a bitmap format and a fill with the picture expected; the bitmap is made, filled and
 * converted on the engine, and the picture is examined after the call returns, when the bitmap is
 * out of scope.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumImage.h"

#include <QTest>

class PdfiumImageTest : public QObject
{
    Q_OBJECT

    TestEngine m_engine;

private slots:
    void bitmapsBecomePicturesOfTheirFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("image");
        QTest::addColumn<quint32>("fill");
        QTest::addColumn<QRgb>("pixel");
        QTest::newRow("gray") << FPDFBitmap_Gray << int(QImage::Format_Grayscale8) << 0xFF808080u << qRgb(128, 128, 128);
        QTest::newRow("BGR") << FPDFBitmap_BGR << int(QImage::Format_BGR888) << 0xFF102030u << qRgb(16, 32, 48);
        QTest::newRow("BGRx comes out opaque whatever its fourth byte")
            << FPDFBitmap_BGRx << int(QImage::Format_RGB32) << 0x00102030u << qRgb(16, 32, 48);
        // Fills are written 0xAARRGGBB: 0x80102030 is alpha 128, red 16, green 32, blue 48, so
        // swapped channels would show.
        QTest::newRow("BGRA keeps its alpha")
            << FPDFBitmap_BGRA << int(QImage::Format_ARGB32) << 0x80102030u << qRgba(16, 32, 48, 128);
    }
    void bitmapsBecomePicturesOfTheirFormat()
    {
        QFETCH(int, format);
        QFETCH(int, image);
        QFETCH(quint32, fill);
        QFETCH(QRgb, pixel);
        const QImage copy = m_engine.onEngine<QImage>([format, fill] {
            PdfiumBitmap bitmap(FPDFBitmap_CreateEx(3, 2, format, nullptr, 0));
            FPDFBitmap_FillRect(bitmap.get(), 0, 0, 3, 2, fill);
            return bitmapToImage(bitmap.get());
        });
        QCOMPARE(int(copy.format()), image);
        QCOMPARE(copy.size(), QSize(3, 2));
        // The far corner lies in the second row, so the step from row to row counts too.
        QCOMPARE(copy.pixel(2, 1), pixel);
    }
};

QUORVALE_TEST(PdfiumImageTest)
#include "PdfiumImageTest.moc"
