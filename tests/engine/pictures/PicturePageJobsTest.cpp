/*
 * Tests how a picture becomes a PDF page: where it is placed, and how its data is stored.
 * Placement is checked on picturePlacement alone, with no document. The other tests go through
 * TestEngine: they create a document, add a PicturePage holding either JPEG bytes or a decoded
 * QImage, then examine the written PDF with pdfimages or qpdf, or look at the EditResult and the
 * page sizes.
 */
#include "TestRegistry.h"

#include "TestEngine.h"
#include "TestQpdf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

// Portrait A4 in points: 210 mm / 25.4 * 72 = 595.276, and 297 mm gives 841.89.
const QSizeF pictureA4(595.276, 841.89);

QByteArray pictureJpeg(QSize size)
{
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "JPEG").write(photo);
    return bytes;
}

using Matrix = QList<double>;

} // namespace

class PicturePageJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<double>("dpiX");
        QTest::addColumn<double>("dpiY");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<bool>("fit");
        QTest::addColumn<QSizeF>("page");
        // Six PDF matrix numbers a b c d e f, which take the picture's unit square to the page: x'
        // = a*x + c*y + e and y' = b*x + d*y + f.
        QTest::addColumn<Matrix>("matrix");
        // 3000 px at 300 dpi are 3000 / 300 * 72 = 720 pt, and 2000 px are 480 pt. The page turns
        // to landscape and the space left over is halved: (841.89 - 720) / 2 = 60.945.
        QTest::newRow("landscape photo fits A4 turned")
            << QSize(3000, 2000) << 300.0 << 300.0 << 0u << true << QSizeF(841.89, 595.276)
            << Matrix{720, 0, 0, 480, 60.945, 57.638};
        // Turned, the picture is 480 wide and 720 high. b is negative, so the picture runs down
        // from f = 60.945 + 720 = 780.945.
        QTest::newRow("quarter turn makes it portrait")
            << QSize(3000, 2000) << 300.0 << 300.0 << 4u << true << QSizeF(595.276, 841.89)
            << Matrix{0, -720, 480, 0, 57.638, 780.945};
        // The 2000 pt width shrinks to the page less 18 pt on each side, 841.89 - 36 = 805.89, and
        // the height follows by the same factor to 402.945.
        QTest::newRow("too large: scaled within the margins")
            << QSize(2000, 1000) << 72.0 << 72.0 << 0u << true << QSizeF(841.89, 595.276)
            << Matrix{805.89, 0, 0, 402.945, 18, 96.1655};
        // 5954 px at 720 dpi are 595.4 pt, 0.124 over the paper, and the height is 0.41 over. The
        // picture takes the exact paper size with no margins.
        QTest::newRow("half a point over still fits")
            << QSize(5954, 8423) << 720.0 << 720.0 << 0u << true << QSizeF(595.276, 841.89)
            << Matrix{595.276, 0, 0, 841.89, 0, 0};
        // No resolution counts as 96 dpi: 10 / 96 * 72 = 7.5 pt. The page is raised to 36 pt and
        // the picture is centred at (36 - 7.5) / 2 = 14.25, not enlarged.
        QTest::newRow("small unfitted gets 36 pt")
            << QSize(10, 10) << 0.0 << 0.0 << 0u << false << QSizeF(36, 36) << Matrix{7.5, 0, 0, 7.5, 14.25, 14.25};
        QTest::newRow("missing vertical resolution takes the horizontal one")
            << QSize(144, 144) << 144.0 << 0.0 << 0u << false << QSizeF(72, 72) << Matrix{72, 0, 0, 72, 0, 0};
        QTest::newRow("resolution out of range is 96")
            << QSize(96, 96) << 5.0 << 0.0 << 0u << false << QSizeF(72, 72) << Matrix{72, 0, 0, 72, 0, 0};
        // Both sides scale by 14400 / 40000 = 0.36, so the proportions stay.
        QTest::newRow("huge unfitted shrinks to 14400")
            << QSize(40000, 20000) << 72.0 << 72.0 << 0u << false << QSizeF(14400, 7200)
            << Matrix{14400, 0, 0, 7200, 0, 0};
        // a = -72 with e = 72 gives x' = 72 - 72 * x, which swaps left and right inside the same
        // page.
        QTest::newRow("mirrored") << QSize(72, 144) << 72.0 << 72.0 << 1u << false << QSizeF(72, 144)
                                  << Matrix{-72, 0, 0, 144, 72, 0};
    }

    void placement()
    {
        QFETCH(QSize, pixels);
        QFETCH(double, dpiX);
        QFETCH(double, dpiY);
        QFETCH(uint, flags);
        QFETCH(bool, fit);
        QFETCH(QSizeF, page);
        QFETCH(Matrix, matrix);
        PicturePage picture;
        picture.dpiX = dpiX;
        picture.dpiY = dpiY;
        picture.flags = flags;
        PicturePageOptions options;
        options.fitPaper = fit;
        options.paper = pictureA4;
        const PicturePlacement placed = picturePlacement(pixels, picture, options);
        QVERIFY(qAbs(placed.page.width() - page.width()) < 0.001);
        QVERIFY(qAbs(placed.page.height() - page.height()) < 0.001);
        for (int i = 0; i < 6; ++i) {
            QVERIFY2(qAbs(placed.matrix[i] - matrix.at(i)) < 0.001,
                     qPrintable(QStringLiteral("%1: %2").arg(i).arg(placed.matrix[i])));
        }
    }

    void jpegBytesAreEmbeddedUnchanged()
    {
        TestEngine engine;
        const int docId = engine.createDocument();
        PicturePage picture;
        picture.bytes = pictureJpeg({300, 200});
        picture.size = QSize(300, 200);
        picture.dpiX = 300;
        PicturePageOptions options;
        options.paper = pictureA4;
        const EditResult result = engine.addPicturePage(docId, 0, picture, options);
        QVERIFY(result.ok);
        QCOMPARE(result.added, 1);
        QCOMPARE(engine.info(docId).pageSizes.size(), 1);

        // pdfimages is optional: the checks above have already run, and only the byte comparison
        // is skipped without it.
        const QString pdfimages = QStandardPaths::findExecutable("pdfimages");
        if (pdfimages.isEmpty()) {
            QSKIP("pdfimages (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        QFile pdf(dir.filePath("pictures.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write(engine.bytes(docId));
        // Closed before pdfimages starts, so that the buffered bytes are on disk for the other
        // process.
        pdf.close();
        QProcess extract;
        // With -j pdfimages writes a JPEG stream out as it is stored, without decoding, so its
        // file can be compared byte for byte. The first picture gets number 000.
        extract.start(pdfimages, {"-j", pdf.fileName(), dir.filePath("out")});
        QVERIFY(extract.waitForFinished(10000));
        QFile image(dir.filePath("out-000.jpg"));
        QVERIFY(image.open(QIODevice::ReadOnly));
        QCOMPARE(image.readAll(), picture.bytes);
    }

    // Pixels are stored in as few channels as they need: grey stays grey,
    // and a soft mask comes only with some transparency. Colours are stored
    // unpremultiplied.
    void decodedPicturesKeepTheirChannels_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("space");
        QTest::addColumn<bool>("mask");
        QTest::addColumn<QByteArray>("first"); // the first pixel's samples
        const auto filled = [](QImage::Format format, QColor colour) {
            QImage image(4, 2, format);
            image.fill(colour);
            return image;
        };
        QTest::newRow("grey") << filled(QImage::Format_Grayscale8, QColor(128, 128, 128)) << "/DeviceGray" << false
                              << QByteArray("\x80");
        QTest::newRow("16-bit grey") << filled(QImage::Format_Grayscale16, QColor(64, 64, 64)) << "/DeviceGray"
                                     << false << QByteArray("\x40");
        QTest::newRow("grey with an opaque alpha channel")
            << filled(QImage::Format_ARGB32, QColor(50, 50, 50)) << "/DeviceGray" << false << QByteArray("\x32");
        QImage seeThrough = filled(QImage::Format_ARGB32, QColor(50, 50, 50));
        // One see-through pixel, the last of eight, is enough to call for a mask; the first pixel
        // keeps its grey 50 (0x32).
        seeThrough.setPixelColor(3, 1, QColor(50, 50, 50, 0));
        QTest::newRow("grey with a transparent pixel") << seeThrough << "/DeviceGray" << true << QByteArray("\x32");
        QTest::newRow("grey in RGB") << filled(QImage::Format_RGB32, QColor(9, 9, 9)) << "/DeviceGray" << false
                                     << QByteArray("\x09");
        QTest::newRow("colour with an opaque alpha channel")
            << filled(QImage::Format_ARGB32, QColor(200, 10, 20)) << "/DeviceRGB" << false
            << QByteArray("\xc8\x0a\x14");
        // Premultiplied, red 200 is held as 200 * 128 / 255, about 100, and comes back as 100 *
        // 255 / 128, about 199, hence the tolerance in the test.
        QTest::newRow("half transparent colour keeps its colour")
            << filled(QImage::Format_ARGB32_Premultiplied, QColor(200, 10, 20, 128)) << "/DeviceRGB" << true
            << QByteArray("\xc8\x0a\x14");
    }
    void decodedPicturesKeepTheirChannels()
    {
        QFETCH(QImage, picture);
        TestEngine engine;
        const int docId = engine.createDocument();
        PicturePage page;
        page.image = picture;
        page.size = picture.size();
        QVERIFY(engine.addPicturePage(docId, 0, page, PicturePageOptions()).ok);
        TestQpdf written(engine.bytes(docId));
        QPDFObjectHandle xobjects = QPDFPageDocumentHelper(written.qpdf())
                                        .getAllPages()
                                        .at(0)
                                        .getObjectHandle()
                                        .getKey("/Resources")
                                        .getKey("/XObject");
        // With a single entry the first key must be the picture's.
        QCOMPARE(xobjects.getKeys().size(), size_t(1));
        QPDFObjectHandle image = xobjects.getKey(*xobjects.getKeys().begin());
        QFETCH(QString, space);
        QCOMPARE(QString::fromStdString(image.getDict().getKey("/ColorSpace").unparse()), space);
        // qpdf gives a null object for a missing key, so isStream() is false when there is no
        // mask.
        QTEST(image.getDict().getKey("/SMask").isStream(), "mask");
        QFETCH(QByteArray, first);
        // Premultiplied pixels may come back one step off.
        const QByteArray samples = TestQpdf::streamData(image);
        QVERIFY(samples.size() >= first.size());
        for (qsizetype i = 0; i < first.size(); ++i) {
            QVERIFY2(qAbs(int(uchar(samples.at(i))) - int(uchar(first.at(i)))) <= 1, samples.left(first.size()).toHex());
        }
    }

    void pixelsAndFailures()
    {
        TestEngine engine;
        const int docId = engine.createDocument();
        PicturePageOptions options;
        options.fitPaper = false;

        PicturePage grey;
        grey.image = QImage(20, 10, QImage::Format_Grayscale8);
        grey.image.fill(128);
        QVERIFY(engine.addPicturePage(docId, 0, grey, options).ok);

        // Data PDFium cannot take as JPEG asks for the pixels instead.
        PicturePage broken;
        broken.bytes = "not a JPEG at all";
        broken.size = QSize(10, 10);
        const EditResult retry = engine.addPicturePage(docId, 1, broken, options);
        QVERIFY(!retry.ok);
        QCOMPARE(retry.message, QStringLiteral("jpeg"));

        const EditResult empty = engine.addPicturePage(docId, 1, PicturePage{}, options);
        QCOMPARE(empty.message, QStringLiteral("The picture is empty."));
        // Only the grey picture made a page, raised to the 36 pt minimum; the two refused calls
        // added none.
        QCOMPARE(engine.info(docId).pageSizes, QList<QSizeF>{QSizeF(36, 36)});
    }
};

QUORVALE_TEST(PicturePageJobsTest)
#include "PicturePageJobsTest.moc"
