/*
 * Writes small TIFF, PNG and HEIF pictures into a temporary folder and checks what
 * WinImaging::frameCount and WinImaging::readFrame make of them: picture count, size, pixel
 * format, colours, resolution and error texts. The helpers build files with known contents and
 * hand back a path, or an empty string when the file can't be opened. The _data functions write
 * their files while they build the rows, so a row carries a path and the test function only has to
 * read it. All of these files share one folder that lives as long as the test object, so two rows
 * that need different contents must use different names.
 */
#include "TestRegistry.h"

#include "PeakMemory.h"
#include "WinImaging.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <libheif/heif.h>
#include <tiffio.h>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

namespace {

// One page of a TIFF file written by the tests.
struct TiffPage
{
    // Not marked explicit, so a bare picture in braces becomes a page: {{small}, {small}, huge} is
    // a list of three pages, the first two without resolution tags.
    TiffPage(const QImage& picture = {}, double x = 0, double y = 0, bool inCentimetres = false)
        : image(picture), dpiX(x), dpiY(y), centimetres(inCentimetres)
    {
    }

    // Format_Mono: 1-bit black and white; Format_Grayscale8: 8-bit grey;
    // Format_RGBA8888: colour with an alpha channel; anything else: 24-bit
    // colour.
    QImage image;
    double dpiX; // 0: no resolution tags
    // Written only when dpiX is above 0, so a vertical resolution on its own has no effect.
    double dpiY;
    // Changes only the unit stored in the file. dpiX and dpiY stay in dots per inch and are
    // converted when the tags are written.
    bool centimetres;
    // When valid: a 1-bit page that claims this size but holds only a few
    // bytes, which no reader gets as far as decoding.
    QSize claimed;
};

// Sets the tags that describe a sample and then writes the rows of the picture into the current
// TIFF page. Size, planar layout, compression and rows per strip must be set before the call,
// because libtiff needs them once the first scanline arrives.
void imagingTiffSamples(TIFF* tiff, const QImage& image)
{
    if (image.format() == QImage::Format_Mono) {
        // The bits of a Format_Mono picture are indexes into its colour table and don't say by
        // themselves which one is black. Going through grey gives real brightness, one byte a
        // pixel.
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // Rounded up to whole bytes: 40 pixels take (40 + 7) / 8 = 5 bytes, 41 pixels take 6.
        QByteArray row((grey.width() + 7) / 8, '\0');
        for (int y = 0; y < grey.height(); ++y) {
            // The loop below only sets bits, so without clearing the buffer the white pixels of
            // one row would stay on in the next.
            row.fill('\0');
            for (int x = 0; x < grey.width(); ++x) {
                // With PHOTOMETRIC_MINISBLACK a set bit is white, so the brighter half of the
                // greys sets it and black leaves it at 0.
                if (grey.constScanLine(y)[x] >= 128) {
                    // The leftmost pixel is the highest bit. Pixel 10 lands in byte 1 with the
                    // mask 0x80 >> 2 = 0x20.
                    row[x / 8] = char(row.at(x / 8) | (0x80 >> (x % 8)));
                }
            }
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
        }
        return;
    }
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const bool alpha = image.format() == QImage::Format_RGBA8888;
    // These three formats keep their bytes in memory in the order grey, or red, green, blue and
    // then alpha, on every platform. Format_RGB32 holds native 32-bit words instead, whose byte
    // order depends on the machine, so its rows can't be written as they lie.
    const QImage samples = image.convertToFormat(grey    ? QImage::Format_Grayscale8
                                                 : alpha ? QImage::Format_RGBA8888
                                                         : QImage::Format_RGB888);
    const int channels = grey ? 1 : alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (alpha) {
        // Declares the fourth sample as alpha that is not multiplied into the colours, which is
        // how Format_RGBA8888 stores it. PHOTOMETRIC_RGB accounts for three samples only, so the
        // extra one has to be described.
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    for (int y = 0; y < samples.height(); ++y) {
        // QImage pads each row to a multiple of four bytes, so rows are fetched one at a time: 30
        // pixels of RGB are 90 bytes in a 92-byte row. libtiff takes just the bytes of its own
        // scanline and leaves the padding. The cast is there because its parameter isn't const.
        TIFFWriteScanline(tiff, const_cast<uchar*>(samples.constScanLine(y)), uint32_t(y), 0);
    }
}

// Writes the pages one after another as the directories of a single TIFF file and returns its
// path, or an empty string if the file can't be created. An existing file of that name is
// replaced.
QString imagingWriteTiff(const QTemporaryDir& dir, const QString& name, const QList<TiffPage>& pages)
{
    const QString path = dir.filePath(name);
    // Closing the file is left to the pointer, which does it when the function returns, so the
    // file is closed before the caller gets to use the path.
    std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(TIFFOpen(QFile::encodeName(path).constData(), "w"),
                                                     &TIFFClose);
    if (!tiff) {
        return {};
    }
    for (const TiffPage& page : pages) {
        // A default QSize is -1 x -1 and so not valid, which makes the real picture size the
        // normal case.
        const QSize size = page.claimed.isValid() ? page.claimed : page.image.size();
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        if (page.dpiX > 0) {
            // 300 dots per inch become 300 / 2.54 = 118.11 dots per centimetre, so both units
            // describe the same picture and a reader should arrive at 300 again.
            const double perUnit = page.centimetres ? 2.54 : 1.0;
            TIFFSetField(tiff.get(), TIFFTAG_RESOLUTIONUNIT,
                         page.centimetres ? RESUNIT_CENTIMETER : RESUNIT_INCH);
            TIFFSetField(tiff.get(), TIFFTAG_XRESOLUTION, float(page.dpiX / perUnit));
            TIFFSetField(tiff.get(), TIFFTAG_YRESOLUTION, float(page.dpiY / perUnit));
        }
        if (page.claimed.isValid()) {
            TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            // One strip spans the whole claimed height, so the single strip written below is all
            // the page has to hold.
            TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(size.height()));
            char bytes[16] = {};
            // A raw write bypasses the deflate codec: the sixteen zero bytes go into the file as
            // they are, and no memory for the claimed size is needed here.
            TIFFWriteRawStrip(tiff.get(), 0, bytes, sizeof bytes);
        } else {
            TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff.get(), 0));
            imagingTiffSamples(tiff.get(), page.image);
        }
        // Finishes this page and starts a new, empty directory. Tags don't carry over to it, which
        // is why the loop sets every one of them again for each page.
        TIFFWriteDirectory(tiff.get());
    }
    return path;
}

// A new QImage has undefined contents until it is filled. In a format without alpha the alpha of
// the colour is dropped, so the same call serves for opaque and transparent pictures.
QImage imagingFilled(QSize size, QImage::Format format, QColor color)
{
    QImage image(size, format);
    image.fill(color);
    return image;
}

// A black-and-white picture: white with a black square in its top left quarter.
QImage imagingBlackSquare()
{
    QImage image = imagingFilled(QSize(40, 30), QImage::Format_Grayscale8, Qt::white);
    for (int y = 0; y < 15; ++y) {
        // Done while the picture is still grey, where 20 bytes are 20 pixels, half of the 40. With
        // the 15 rows of the loop, (2, 2) ends up black and (30, 20) white; the rows in the tests
        // look at these two points.
        std::memset(image.scanLine(y), 0, 20);
    }
    return image.convertToFormat(QImage::Format_Mono);
}

// Stores the bytes unchanged, so a test can give a file contents that don't fit its name. A failed
// open or a short write gives an empty path. The file is closed on return.
QString imagingWrite(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return {};
    }
    return file.fileName();
}

QByteArray imagingPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// The PNG without its resolution chunk.
QByteArray imagingWithoutResolution(QByteArray png)
{
    // A PNG chunk begins with four bytes of length, followed by its name, so it starts four bytes
    // before the name found. If there is no such chunk, indexOf gives -1, the result is -5 and the
    // picture is returned unchanged.
    const qsizetype chunk = png.indexOf("pHYs") - 4;
    if (chunk > 0) {
        // Twelve bytes frame the chunk (length, name and checksum, four each) and nine are its
        // data: two densities of four bytes and one byte for the unit. Taking out all 21 leaves a
        // valid PNG, since each chunk carries its own checksum.
        png.remove(chunk, 12 + 9);
    }
    return png;
}

} // namespace

// The folder is a member because the _data functions create files that the test functions open
// later. A local folder would be deleted, with its files, as soon as the _data function returned.
class WinImagingTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The pages differ in both size and colour (30 x 20 red, 40 x 25 green, 50 x 30 blue), so a
    // reader that returns the wrong page fails on the size and again on the pixel. Deflate loses
    // nothing, so the colours are compared exactly.
    void countsEveryPictureOfATiffFileAndReadsEachOne()
    {
        const QList<QColor> colors{Qt::red, Qt::green, Qt::blue};
        QList<TiffPage> pages;
        for (int i = 0; i < 3; ++i) {
            pages.append(
                TiffPage(imagingFilled(QSize(30 + 10 * i, 20 + 5 * i), QImage::Format_RGB32, colors.at(i))));
        }
        const QString path = imagingWriteTiff(m_dir, QStringLiteral("three.tif"), pages);
        QString error;
        QCOMPARE(WinImaging::frameCount(path, &error), 3);
        for (unsigned i = 0; i < 3; ++i) {
            WinImaging::Frame frame;
            QVERIFY2(WinImaging::readFrame(path, i, &frame, &error), qPrintable(error));
            QCOMPARE(frame.image.size(), pages.at(int(i)).image.size());
            QCOMPARE(frame.image.pixel(3, 3), colors.at(int(i)).rgb());
        }
    }

    // The index passed in counts from 0 and the message from 1: frame 2 is "Picture 3". The file
    // has three pictures, so index 3 is the first one beyond the end.
    void failuresNameThePictureCountingFromOne_data()
    {
        QTest::addColumn<unsigned>("frame");
        QTest::addColumn<QString>("expected");
        QTest::newRow("too large, refused before decoding")
            << 2u << QStringLiteral("Picture 3 is too large (20001 x 20000 pixels).");
        QTest::newRow("beyond the last picture")
            << 3u << QStringLiteral("Picture 4 of the file couldn't be read (the file has 3).");
    }

    // The oversized page is the last of three, so its number in the message can't be right by
    // accident, as it might be for the first page.
    void failuresNameThePictureCountingFromOne()
    {
        QFETCH(unsigned, frame);
        QFETCH(QString, expected);
        const QImage small = imagingFilled(QSize(8, 8), QImage::Format_Grayscale8, Qt::gray);
        TiffPage huge;
        huge.claimed = QSize(20001, 20000);
        const QString path = imagingWriteTiff(m_dir, QStringLiteral("huge.tif"), {{small}, {small}, huge});
        // The count includes the page that is too large to read, so counting must not depend on
        // decoding. It also passes no error string, which the function has to accept.
        QCOMPARE(WinImaging::frameCount(path, nullptr), 3);
        WinImaging::Frame out;
        QString error;
        QVERIFY(!WinImaging::readFrame(path, frame, &out, &error));
        QCOMPARE(error, expected);
        // A failed read leaves no picture behind in the frame.
        QVERIFY(out.image.isNull());
        // The same failure once more without an error string: the result has to be the same, with
        // nothing written through the null pointer.
        QVERIFY(!WinImaging::readFrame(path, frame, &out, nullptr));
    }

    // Each row names a file, the expected pixel format and one telling pixel. Three formats are
    // expected: Grayscale8 for 1-bit and 8-bit grey, RGB32 for opaque colour and ARGB32 when the
    // file has an alpha channel. The format travels as an int and is cast back for the comparison.
    void picturesComeAsGreyTransparentOrOpaqueColour_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        QTest::addColumn<QPoint>("where");
        QTest::addColumn<QRgb>("pixel");
        const QImage colour = imagingFilled(QSize(16, 12), QImage::Format_RGB32, QColor(200, 40, 10));
        QImage seeThrough = imagingFilled(QSize(16, 12), QImage::Format_RGBA8888, QColor(10, 20, 30, 255));
        // Only this one pixel is transparent, so the same picture can serve to check a see-through
        // point at (5, 5) and a solid one at (6, 6).
        seeThrough.setPixelColor(5, 5, QColor(10, 20, 30, 0));
        // Reduction to a palette may shift the colour, so the row for this picture takes its
        // expected value from the paletted picture and not from (200, 40, 10).
        QImage paletted = colour.convertToFormat(QImage::Format_Indexed8);

        QTest::newRow("1-bit TIFF: grey, black where black")
            << imagingWriteTiff(m_dir, "bw.tif", {{imagingBlackSquare()}}) << int(QImage::Format_Grayscale8)
            << QPoint(2, 2) << qRgb(0, 0, 0);
        QTest::newRow("1-bit TIFF: grey, white where white")
            << imagingWriteTiff(m_dir, "bw2.tif", {{imagingBlackSquare()}}) << int(QImage::Format_Grayscale8)
            << QPoint(30, 20) << qRgb(255, 255, 255);
        QTest::newRow("8-bit grey TIFF")
            << imagingWriteTiff(m_dir, "grey.tif",
                                {{imagingFilled({9, 9}, QImage::Format_Grayscale8, QColor(90, 90, 90))}})
            << int(QImage::Format_Grayscale8) << QPoint(4, 4) << qRgb(90, 90, 90);
        QTest::newRow("24-bit colour TIFF: opaque")
            << imagingWriteTiff(m_dir, "rgb.tif", {{colour}}) << int(QImage::Format_RGB32) << QPoint(7, 7)
            << qRgba(200, 40, 10, 255);
        // The colour written under the transparent pixel is (10, 20, 30), but all zeros are
        // expected back: what counts is that the alpha is 0, and the hidden colour isn't kept.
        QTest::newRow("TIFF with alpha: transparent stays transparent")
            << imagingWriteTiff(m_dir, "rgba.tif", {{seeThrough}}) << int(QImage::Format_ARGB32)
            << QPoint(5, 5) << qRgba(0, 0, 0, 0);
        QTest::newRow("PNG with alpha")
            << imagingWrite(m_dir, "alpha.png", imagingPng(seeThrough)) << int(QImage::Format_ARGB32)
            << QPoint(6, 6) << qRgba(10, 20, 30, 255);
        QTest::newRow("paletted colour PNG: opaque colour")
            << imagingWrite(m_dir, "palette.png", imagingPng(paletted)) << int(QImage::Format_RGB32)
            << QPoint(1, 1) << paletted.pixel(1, 1);
    }

    void picturesComeAsGreyTransparentOrOpaqueColour()
    {
        QFETCH(QString, path);
        QFETCH(int, format);
        QFETCH(QPoint, where);
        QFETCH(QRgb, pixel);
        WinImaging::Frame frame;
        QString error;
        QVERIFY2(WinImaging::readFrame(path, 0, &frame, &error), qPrintable(error));
        QCOMPARE(int(frame.image.format()), format);
        QCOMPARE(frame.image.pixel(where), pixel);
        if (format == QImage::Format_RGB32) {
            for (int y = 0; y < frame.image.height(); ++y) {
                for (int x = 0; x < frame.image.width(); ++x) {
                    QCOMPARE(qAlpha(frame.image.pixel(x, y)), 255);
                }
            }
        }
    }

    void aLargePictureIsHeldOnce_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("colour") << int(QImage::Format_RGB32);
        QTest::newRow("colour with alpha") << int(QImage::Format_RGBA8888);
    }

    void aLargePictureIsHeldOnce()
    {
        QFETCH(int, format);
        const QSize size(3000, 3000);
        QString path;
        {
            // Kept in a block of its own so that its roughly 35 MiB are released before the
            // measurement starts. If it stayed alive, the memory in use would no longer show what
            // readFrame itself needs.
            const QImage picture = imagingFilled(size, QImage::Format(format), QColor(30, 90, 200, 200));
            path = imagingWriteTiff(m_dir, QStringLiteral("large-%1.tif").arg(format), {{picture}});
        }
        if (!PeakMemory::reset()) {
            QSKIP("the peak memory can't be reset here");
        }
        // Taken after the reset and before the read, so the difference further down is the growth
        // caused by reading.
        const qint64 before = PeakMemory::peakKiB();
        WinImaging::Frame frame;
        QString error;
        QVERIFY2(WinImaging::readFrame(path, 0, &frame, &error), qPrintable(error));
        // The picture handed out is the decoded one, converted where it lay.
        const qint64 decodedKiB = qint64(size.width()) * size.height() * 4 / 1024;
        // 3000 x 3000 pixels at four bytes are 35156 KiB. The limit of one and a half times that
        // is 52734 KiB, which leaves room for working buffers but not for a second full copy,
        // which would bring the growth to about 70312 KiB.
        const qint64 grown = PeakMemory::peakKiB() - before;
        QVERIFY2(grown < decodedKiB * 3 / 2, qPrintable(QStringLiteral("%1 KiB for %2").arg(grown).arg(decodedKiB)));
    }

    // A resolution of 0 stands for a file that states none, so no default such as 96 may appear in
    // its place.
    void resolutionIsWhatTheFileStates_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("dpiX");
        QTest::addColumn<double>("dpiY");
        const QImage grey = imagingFilled(QSize(10, 10), QImage::Format_Grayscale8, Qt::gray);
        // Different values for the two directions, so a reader that swaps them or uses one for
        // both is caught.
        TiffPage inches{grey, 300, 200};
        TiffPage centimetres{grey, 300, 300, true};
        QImage png = grey;
        // PNG stores whole dots per metre, so 150 dpi can't be exact: 5906 x 0.0254 = 150.012. The
        // comparison in the test allows for this.
        png.setDotsPerMeterX(5906);
        png.setDotsPerMeterY(5906);
        QTest::newRow("TIFF in dots per inch")
            << imagingWriteTiff(m_dir, "300x200.tif", {inches}) << 300.0 << 200.0;
        QTest::newRow("TIFF in dots per centimetre")
            << imagingWriteTiff(m_dir, "cm.tif", {centimetres}) << 300.0 << 300.0;
        QTest::newRow("TIFF without resolution")
            << imagingWriteTiff(m_dir, "none.tif", {{grey}}) << 0.0 << 0.0;
        // The first page has no resolution and the second has one, so a value taken from the wrong
        // page would show up as 0.
        QTest::newRow("second page of a TIFF file")
            << imagingWriteTiff(m_dir, "second.tif", {{grey}, inches}) << 300.0 << 200.0;
        QTest::newRow("PNG") << imagingWrite(m_dir, "150.png", imagingPng(png)) << 150.0 << 150.0;
        QTest::newRow("PNG without resolution")
            << imagingWrite(m_dir, "none.png", imagingWithoutResolution(imagingPng(png))) << 0.0 << 0.0;
    }

    void resolutionIsWhatTheFileStates()
    {
        QFETCH(QString, path);
        QFETCH(double, dpiX);
        QFETCH(double, dpiY);
        WinImaging::Frame frame;
        QString error;
        // Reads the last picture: index 0 for the files with one picture, index 1 for the file
        // with two.
        const unsigned last = unsigned(WinImaging::frameCount(path, &error) - 1);
        QVERIFY2(WinImaging::readFrame(path, last, &frame, &error), qPrintable(error));
        // The margin covers the rounding of the PNG value (0.012 too high) and the
        // single-precision floats in the TIFF tags.
        QVERIFY2(std::abs(frame.dpiX - dpiX) < 0.05, qPrintable(QString::number(frame.dpiX)));
        QVERIFY2(std::abs(frame.dpiY - dpiY) < 0.05, qPrintable(QString::number(frame.dpiY)));
    }

    // The rows cover files with unknown contents, a path with nothing there and things that aren't
    // regular files. Each has a fixed message, which the user sees word for word.
    void unreadableFilesSayWhy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString noCodec = QStringLiteral(
            "The installed picture readers can't read this kind of picture (no codec for it is installed).");
        QTest::newRow("a format with no reader")
            << imagingWrite(m_dir, "photo.jxr", QByteArray("II\xBC\x01", 4) + QByteArray(60, 'x')) << noCodec;
        // The name ends in .png but the contents don't match, and the expected answer is that no
        // codec fits: the contents decide, not the name.
        QTest::newRow("not a picture at all")
            << imagingWrite(m_dir, "fake.png", QByteArray(64, 'z')) << noCodec;
        QTest::newRow("no such file")
            << m_dir.filePath(QStringLiteral("missing.tif"))
            << QStringLiteral("The installed picture readers couldn't read the picture (File not found).");
        // Never opened: a reader would wait for a writer that never comes.
        const QString pipe = m_dir.filePath(QStringLiteral("pipe.tif"));
        // A pipe left from an earlier call in the same folder is accepted, since only its being
        // there matters.
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 || errno == EEXIST);
        QTest::newRow("a named pipe") << pipe
                                      << QStringLiteral("pipe.tif isn't a regular file, so Quorvale won't read it.");
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.png")));
        QTest::newRow("a folder") << m_dir.filePath(QStringLiteral("folder.png"))
                                  << QStringLiteral("folder.png isn't a regular file, so Quorvale won't read it.");
    }

    // Counting and reading must explain the same failure in the same words, whichever a caller
    // tries first.
    void unreadableFilesSayWhy()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QString error;
        QCOMPARE(WinImaging::frameCount(path, &error), 0);
        QCOMPARE(error, expected);
        // Without this the text left by frameCount would satisfy the next comparison even if
        // readFrame wrote nothing.
        error.clear();
        WinImaging::Frame frame;
        QVERIFY(!WinImaging::readFrame(path, 0, &frame, &error));
        QCOMPARE(error, expected);
        QVERIFY(!WinImaging::readFrame(path, 0, &frame, nullptr));
    }

    void heifPicturesAreRead()
    {
        heif_context* context = heif_context_alloc();
        // QSKIP and a failed QCOMPARE return from the function at once, so the context is handed
        // to a pointer that frees it on each way out.
        std::unique_ptr<heif_context, decltype(&heif_context_free)> owned(context, &heif_context_free);
        heif_encoder* encoder = nullptr;
        if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code !=
            heif_error_Ok) {
            QSKIP("libheif has no HEVC encoder here");
        }
        heif_image* image = nullptr;
        QCOMPARE(heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code,
                 heif_error_Ok);
        heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8);
        // A row may be longer than its 64 x 3 = 192 bytes of samples, so rows are reached through
        // the stride that libheif reports and not through the width.
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 48; ++y) {
            // x counts bytes here, not pixels, hence steps of three for red, green and blue.
            for (int x = 0; x < 64 * 3; x += 3) {
                plane[y * stride + x] = 30;
                plane[y * stride + x + 1] = 140;
                plane[y * stride + x + 2] = 220;
            }
        }
        // The result is only stored at this point and compared after the encoder and the image are
        // released, because a failing comparison would leave the function before the two releases.
        const heif_error encoded = heif_context_encode_image(context, image, encoder, nullptr, nullptr);
        heif_encoder_release(encoder);
        heif_image_release(image);
        QCOMPARE(encoded.code, heif_error_Ok);
        const QString path = m_dir.filePath(QStringLiteral("photo.heic"));
        QCOMPARE(heif_context_write_to_file(context, QFile::encodeName(path).constData()).code,
                 heif_error_Ok);

        QString error;
        QCOMPARE(WinImaging::frameCount(path, &error), 1);
        WinImaging::Frame frame;
        QVERIFY2(WinImaging::readFrame(path, 0, &frame, &error), qPrintable(error));
        QCOMPARE(frame.image.size(), QSize(64, 48));
        QCOMPARE(frame.image.format(), QImage::Format_RGB32);
        const QRgb middle = frame.image.pixel(32, 24);
        // HEVC is lossy and works on converted colours, so each channel may be off by up to 11
        // steps. The pixel comes from the middle of an evenly coloured picture, away from the
        // edges.
        QVERIFY2(std::abs(qRed(middle) - 30) < 12 && std::abs(qGreen(middle) - 140) < 12 &&
                     std::abs(qBlue(middle) - 220) < 12 && qAlpha(middle) == 255,
                 qPrintable(QString::number(middle, 16)));
        QCOMPARE(frame.dpiX, 0.0);
    }

    // The first row checks the padding with zeros to eight digits, the second that letters are
    // lower case. The column is unsigned because 0x88982F50 is above the largest signed 32-bit
    // value.
    void hresultTextIsEightLowerCaseHexDigits_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("small") << quint32(5) << QStringLiteral("0x00000005");
        QTest::newRow("no codec") << quint32(0x88982F50) << QStringLiteral("0x88982f50");
    }

    void hresultTextIsEightLowerCaseHexDigits()
    {
        QFETCH(quint32, code);
        QFETCH(QString, expected);
        QCOMPARE(WinImaging::hresultText(code), expected);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code moc generates for it has to be included
// below, after the class is complete.
QUORVALE_TEST(WinImagingTest)
#include "WinImagingTest.moc"
