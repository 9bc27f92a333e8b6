/*
 * Checks PpmPicture::write by comparing its output byte for byte with what QImage::save produces
 * for the same picture, and by making sure that refused pictures and unusable devices leave no
 * output behind. A shared helper fills pictures with a computed pattern, so that a swapped
 * channel, a shifted pixel or a misplaced row changes the bytes. Each test takes its cases from
 * the function of the same name ending in _data, which Qt Test runs first.
 */
#include "TestRegistry.h"

#include "PpmPicture.h"

#include <QBuffer>
#include <QTest>

namespace {

// A picture whose every pixel differs from its neighbours in each channel
// and whose fourth byte varies too, written straight into its rows.
QImage ppmPatternPicture(QSize size, QImage::Format format)
{
    // QImage leaves new pixels uninitialised, so the loops must set each one. Formats other than
    // BGR888 fall to the second loop, which stores four bytes a pixel; a narrower format passed
    // here would be written past the end of its rows.
    QImage picture(size, format);
    if (format == QImage::Format_BGR888) {
        for (int y = 0; y < size.height(); ++y) {
            uchar* row = picture.scanLine(y);
            for (int x = 0; x < size.width() * 3; ++x) {
                // Here x counts bytes, not pixels: pixel 1 of row 2 gets bytes 3 to 5, which are
                // 133, 170 and 207. Padding at the end of a row is left unset.
                row[x] = uchar((x * 37 + y * 11) & 0xff);
            }
        }
        return picture;
    }
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            row[x] = qRgba((x * 37 + y) & 0xff, (y * 11 + x) & 0xff, (x ^ y) & 0xff, (x * 7 + y * 3) & 0xff);
        }
    }
    return picture;
}

} // namespace

class PpmPictureTest : public QObject
{
    Q_OBJECT

private slots:
    // The same bytes as the toolkit's own writer, for pictures of one row or
    // column, odd widths, widths around a group of four pixels, several bands
    // of rows and a row wider than a band.
    void writesTheToolkitsBytes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        const QList<QPair<const char*, QImage::Format>> formats{{"RGB32", QImage::Format_RGB32},
                                                                 {"ARGB32", QImage::Format_ARGB32},
                                                                 {"BGR888", QImage::Format_BGR888}};
        const QList<QPair<const char*, QSize>> sizes{{"1x1", QSize(1, 1)},
                                                     {"5x3", QSize(5, 3)},
                                                     {"2x3", QSize(2, 3)},
                                                     {"3x3", QSize(3, 3)},
                                                     {"4x3", QSize(4, 3)},
                                                     {"7x3", QSize(7, 3)},
                                                     {"8x3", QSize(8, 3)},
                                                     {"one column", QSize(1, 40)},
                                                     {"several bands", QSize(1001, 200)},
                                                     {"a row wider than a band", QSize(100003, 2)}};
        // Crosses the two lists into 30 rows, named like "RGB32, 5x3".
        for (const auto& [formatName, format] : formats) {
            for (const auto& [sizeName, size] : sizes) {
                QTest::addRow("%s, %s", formatName, sizeName) << size << format;
            }
        }
    }
    void writesTheToolkitsBytes()
    {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        const QImage picture = ppmPatternPicture(size, format);
        QVERIFY(PpmPicture::canWrite(format));

        QBuffer theirs;
        theirs.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&theirs, "ppm"));
        QBuffer ours;
        ours.open(QIODevice::WriteOnly);
        QVERIFY(PpmPicture::write(picture, &ours));
        // Comparing sizes first makes a length mismatch report both numbers; the check after it
        // says only that the contents differ.
        QCOMPARE(ours.data().size(), theirs.data().size());
        QVERIFY(ours.data() == theirs.data());
    }

    // Formats the toolkit converts first are left to it, and a device that
    // takes no bytes fails the write.
    void refusesWhatItCannotWrite_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("openMode");
        // Held as int because the type streamed into a row must match the column's type exactly.
        const int writable = QIODevice::WriteOnly;
        QTest::newRow("premultiplied alpha")
            << ppmPatternPicture(QSize(4, 4), QImage::Format_ARGB32_Premultiplied) << writable;
        // Built without the pattern helper, whose four-byte pixels would not fit these rows.
        QTest::newRow("grey") << QImage(4, 4, QImage::Format_Grayscale8) << writable;
        QTest::newRow("three bytes a pixel, red first") << QImage(4, 4, QImage::Format_RGB888) << writable;
        QTest::newRow("no picture") << QImage() << writable;
        QTest::newRow("device not open") << ppmPatternPicture(QSize(4, 4), QImage::Format_RGB32)
                                         << int(QIODevice::NotOpen);
        QTest::newRow("device open for reading") << ppmPatternPicture(QSize(4, 4), QImage::Format_RGB32)
                                                 << int(QIODevice::ReadOnly);
    }
    void refusesWhatItCannotWrite()
    {
        QFETCH(QImage, picture);
        QFETCH(int, openMode);
        QBuffer device;
        if (openMode != QIODevice::NotOpen) {
            device.open(QIODevice::OpenMode(openMode));
        }
        QVERIFY(!PpmPicture::write(picture, &device));
        // For the rows with a writable device, this shows that the refusal comes before even a
        // header is written.
        QCOMPARE(device.data(), QByteArray());
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file, not in
// a header.
QUORVALE_TEST(PpmPictureTest)
#include "PpmPictureTest.moc"
