/*
 * Builds small PDFs in memory, compresses them, and compares the copy and its report with sizes,
 * filters and counts worked out by hand. The helpers at the top make repeatable noise pictures,
 * JPEGs and text streams and place them on a page. Many tests send those bytes through
 * compressed() and reopen the result with qpdf to look at the picture object. Tests of writing,
 * passwords and stopping go through the shared m_engine instead, which opens a fixture and writes
 * the copy to a path. The last test runs two threads, because the Flate level is a setting of the
 * whole process.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "content/CompressOptions.h"
#include "content/QpdfToolsContent.h"
#include "qpdf/QpdfTools.h"

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <thread>

namespace {

// Random bytes hardly shrink under Flate, so a large saving in a test comes from scaling or JPEG
// coding and not from slack in the fixture. The seed fixes the sequence, which keeps size
// comparisons the same from run to run.
QByteArray compressNoise(qsizetype bytes, quint32 seed)
{
    // Uninitialized storage is enough because the loop below writes each byte once.
    QByteArray noise(bytes, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < bytes; ++i) {
        noise[i] = char(generator.bounded(256));
    }
    return noise;
}

// The default entries describe 8-bit gray, one byte a pixel, so the matching stream holds width x
// height bytes. A caller that passes other entries has to size its data to suit. The extra entries
// are filled in last, so a percent sign in them is not taken for a placeholder.
QString compressImageDict(QSize size, const QString& more = QStringLiteral("/ColorSpace /DeviceGray /BitsPerComponent 8"))
{
    return QStringLiteral("<< /Type /XObject /Subtype /Image /Width %1 /Height %2 %3 >>")
        .arg(size.width())
        .arg(size.height())
        .arg(more);
}

// One page showing picture object 0 (/P) at the given widths in points,
// keeping its aspect ratio (size is its pixel size).
TestPdf::Document compressShowing(const QString& dict, const QByteArray& data, QSize size, const QList<double>& widths)
{
    // The dictionary is object 0 and its bytes are filed under the same number in streamData.
    // Tests that need a mask or a profile append it afterwards, which makes it object 1.
    TestPdf::Document document;
    document.objects = {dict};
    document.streamData = {{0, data}};
    TestPdf::Page page;
    for (double width : widths) {
        // A 1200 x 800 picture at width 144 gets a height of 144 * 800 / 1200 = 96 points. The
        // scan test searches for the exact text " 10 10 cm" written here, so the two have to
        // change together.
        page.content += QStringLiteral("q %1 0 0 %2 10 10 cm /P Do Q\n")
                            .arg(width)
                            .arg(width * size.height() / size.width())
                            .toLatin1();
    }
    page.resources = QStringLiteral("<< /XObject << /P @0 >> >>");
    document.pages = {page};
    return document;
}

// Optimized writing spends extra work on smaller coding tables. That leaves little to gain from
// coding the same picture again at the same quality, which the "kept" case of the JPEG test
// depends on.
QByteArray compressJpegOf(const QImage& image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    writer.write(image);
    return jpeg;
}

// Three bytes a pixel are drawn, one for each of red, green and blue.
QImage compressNoiseImage(QSize size, quint32 seed)
{
    const QByteArray noise = compressNoise(qsizetype(size.width()) * size.height() * 3, seed);
    // A QImage built over foreign memory does not own it, and the noise array dies at the end of
    // this function, so the deep copy is what makes the result valid. The row length is passed
    // because QImage would otherwise expect rows padded to four bytes.
    return QImage(reinterpret_cast<const uchar*>(noise.constData()), size.width(), size.height(), size.width() * 3,
                  QImage::Format_RGB888)
        .copy();
}

// The picture object /P of the first page.
QPDFObjectHandle compressPictureOf(TestQpdf& doc)
{
    // The keys are read straight from the page dictionary, so this works for pages that carry
    // their own /Resources, as compressShowing makes them. The handle refers to an object of doc,
    // which therefore has to outlive it.
    return QPDFPageDocumentHelper(doc.qpdf()).getAllPages().at(0).getObjectHandle().getKey("/Resources").getKey(
        "/XObject").getKey("/P");
}

// Returns the bytes as stored, with the stream's filter still applied. That is what the report's
// byte counts are compared with, and for a /DCTDecode picture it is a whole JPEG file.
QByteArray compressRaw(QPDFObjectHandle stream)
{
    std::shared_ptr<Buffer> data = stream.getRawStreamData();
    // The QByteArray constructor copies, so the result stays valid after the qpdf buffer is
    // released.
    return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
}

// Turns a document changed through qpdf calls back into bytes for compressPdf. The output target
// has to be chosen before write(), and the buffer can be fetched only after it.
QByteArray compressWritten(QPDF& qpdf)
{
    QPDFWriter writer(qpdf);
    // A static /ID keeps the output independent of the clock.
    writer.setStaticID(true);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// A one-page document whose catalog lists streams of text-like words,
// stored without a filter.
QByteArray compressWords(int streams, quint32 seed)
{
    const QStringList vocabulary = {QStringLiteral("page"), QStringLiteral("picture"), QStringLiteral("font"),
                                    QStringLiteral("copy"), QStringLiteral("level"), QStringLiteral("stream")};
    // One generator runs through all the streams, so they differ from each other while the whole
    // document still follows from the seed.
    QRandomGenerator generator(seed);
    TestPdf::Document document;
    document.compressStreams = false;
    QStringList references;
    for (int s = 0; s < streams; ++s) {
        QString words;
        // A word with its space averages 6 bytes, so a stream is about 30,000 bytes long:
        // repetitive enough to compress well and varied enough for different Flate levels to give
        // different output.
        for (int i = 0; i < 5000; ++i) {
            words += vocabulary.at(generator.bounded(int(vocabulary.size()))) + QLatin1Char(' ');
        }
        // The stream is written inline as object s, and the reference list names it by that same
        // number. Appending any other object earlier would shift the numbers.
        document.objects.append(QStringLiteral("<< >>stream\n") + words + QStringLiteral("\nendstream"));
        references.append(QStringLiteral("@%1").arg(s));
    }
    document.extraCatalog = QStringLiteral("<< /Words [%1] >>").arg(references.join(QLatin1Char(' ')));
    document.pages = {TestPdf::Page()};
    return TestPdf::build(document);
}

} // namespace

class CompressPdfTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the tests of this class, so each test closes the documents it opens.
    TestEngine m_engine;

    // An empty result means failure, and the reason goes to the test output as a warning so that a
    // later failed check can be understood. It stands before the private slots section because Qt
    // Test would run a slot as a test of its own.
    QByteArray compressed(const QByteArray& pdf, const CompressOptions& options, CompressReport* report,
                          const QByteArray& password = {})
    {
        QString error;
        const QByteArray copy = QpdfTools::compressPdf(pdf, password, options, report, &error);
        if (copy.isEmpty()) {
            qWarning("%s", qPrintable(error));
        }
        return copy;
    }

private slots:
    void picturesShownFinerThanNeededAreScaledForTheirSmallestPlacement()
    {
        // 1200 x 800 shown 2 and 5 inches wide: 600 and 240 ppi; the 600
        // decides, so 150 ppi is a quarter of the pixels each way.
        const QByteArray pdf = TestPdf::build(compressShowing(compressImageDict({1200, 800}),
                                                              compressNoise(1200 * 800, 1), {1200, 800}, {144, 360}));
        // The size before is read from the built file and not taken as 960,000, since the report
        // counts stored bytes and the stored stream may have a filter.
        TestQpdf before(pdf);
        const qint64 stored = compressRaw(compressPictureOf(before)).size();
        CompressReport report;
        const QByteArray copy = compressed(pdf, CompressOptions(), &report);
        QVERIFY(!copy.isEmpty());
        TestQpdf after(copy);
        QPDFObjectHandle picture = compressPictureOf(after);
        // 600 ppi down to 150 is a factor of 4: 1200 / 4 = 300 and 800 / 4 = 200.
        QCOMPARE(picture.getDict().getKey("/Width").getIntValue(), 300);
        QCOMPARE(picture.getDict().getKey("/Height").getIntValue(), 200);
        QCOMPARE(picture.getDict().getKey("/Filter").getName(), std::string("/DCTDecode"));
        // Decode parameters left over from the old filter would describe data that is no longer
        // there.
        QVERIFY(!picture.getDict().hasKey("/DecodeParms"));
        // The dictionary and the JPEG's own header both state a size, and a reader needs them to
        // agree, so the data is decoded as well.
        const QImage jpeg = QImage::fromData(compressRaw(picture), "JPEG");
        QCOMPARE(jpeg.size(), QSize(300, 200));

        QCOMPARE(report.picturesShrunk, 1);
        QCOMPARE(report.picturesKept, 0);
        QCOMPARE(report.pictureBytesBefore, stored);
        QCOMPARE(report.pictureBytesAfter, qint64(compressRaw(picture).size()));
        QCOMPARE(report.originalSize, qint64(pdf.size()));
        QCOMPARE(report.newSize, qint64(copy.size()));
        // One sixteenth of the pixels remain and those are stored as JPEG, so a quarter of the
        // file size is a generous limit.
        QVERIFY(report.newSize < report.originalSize / 4);
        // The log line is matched word for word with both sizes filled in, so a change of its
        // wording has to be made here too.
        QVERIFY(QpdfProgram::logTexts(QStringLiteral("qpdf.log"))
                    .contains(QStringLiteral("compress: %1 -> %2 bytes, 1 pictures (0 kept), 0 fonts subset")
                                  .arg(report.originalSize)
                                  .arg(report.newSize)));
    }

    void picturesThatMustStayAreNotTouched_data()
    {
        QTest::addColumn<QString>("dict");
        // Bytes of data for each pixel, multiplied by 400 x 300 in the test. The last row gives
        // RGB 120,000 bytes where its size calls for 360,000.
        QTest::addColumn<int>("bytes");
        // Each is shown at 600 ppi and non-JPEG pictures are to be converted:
        // only the picture's own kind keeps it as it is.
        QTest::newRow("CMYK") << QStringLiteral("/ColorSpace /DeviceCMYK /BitsPerComponent 8") << 4;
        QTest::newRow("1-bit scan") << QStringLiteral("/ColorSpace /DeviceGray /BitsPerComponent 1") << 1;
        QTest::newRow("indexed")
            << QStringLiteral("/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8") << 1;
        QTest::newRow("a /Decode array") << QStringLiteral("/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]")
                                         << 1;
        QTest::newRow("a stencil mask") << QStringLiteral("/ImageMask true /BitsPerComponent 1") << 1;
        QTest::newRow("a colour-key mask")
            << QStringLiteral("/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]") << 1;
        QTest::newRow("16 bits a sample") << QStringLiteral("/ColorSpace /DeviceGray /BitsPerComponent 16") << 2;
        // Reference @1 is the profile stream the test appends. Its /N 4 is what says the picture
        // has four components, since the colour space name alone does not.
        QTest::newRow("an ICC profile of four components")
            << QStringLiteral("/ColorSpace [/ICCBased @1] /BitsPerComponent 8") << 4;
        QTest::newRow("samples of another length than the size")
            << QStringLiteral("/ColorSpace /DeviceRGB /BitsPerComponent 8") << 1;
    }
    void picturesThatMustStayAreNotTouched()
    {
        QFETCH(QString, dict);
        QFETCH(int, bytes);
        // 400 pixels over 48 points, two thirds of an inch, are 600 ppi, four times the default
        // target.
        const QSize size(400, 300);
        TestPdf::Document document = compressShowing(compressImageDict(size, dict),
                                                     compressNoise(qsizetype(size.width()) * size.height() * bytes, 2),
                                                     size, {48});
        // Added in every case to keep the test simple; only the ICC case refers to it.
        document.objects.append(QStringLiteral("<< /N 4 >>stream\nprofile\nendstream"));
        const QByteArray pdf = TestPdf::build(document);
        CompressOptions options;
        // With this on, resolution is not the only reason to touch a picture, so staying unchanged
        // is a stronger result.
        options.convertLossless = true;
        CompressReport report;
        const QByteArray copy = compressed(pdf, options, &report);
        QVERIFY(!copy.isEmpty());
        TestQpdf before(pdf);
        TestQpdf after(copy);
        QCOMPARE(TestQpdf::streamData(compressPictureOf(after)), TestQpdf::streamData(compressPictureOf(before)));
        for (const char* key : {"/Width", "/Height", "/BitsPerComponent", "/Filter", "/Decode", "/Mask"}) {
            // A key that is absent unparses as "null", so the comparison also catches a key that
            // was added or dropped.
            QCOMPARE(compressPictureOf(after).getDict().getKey(key).unparse(),
                     compressPictureOf(before).getDict().getKey(key).unparse());
        }
        // Neither count moves: these pictures are passed over before any attempt. Kept stands for
        // a picture that was coded again without enough gain, as the JPEG test shows.
        QCOMPARE(report.picturesShrunk, 0);
        QCOMPARE(report.picturesKept, 0);
    }

    void smallPicturesAndPicturesShownCoarselyStay_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("width"); // shown, in points
        QTest::addColumn<bool>("convertLossless");
        QTest::addColumn<int>("newWidth");
        QTest::addColumn<bool>("converted");
        // 15 pixels over 1.8 points and 16 over 1.92 are both 600 ppi, so only the pixel count
        // separates these two cases. The first stays even with conversion asked for; the second
        // goes to 16 / 4 = 4 pixels wide.
        QTest::newRow("15 x 400 at 600 ppi stays") << QSize(15, 400) << 1.8 << true << 15 << false;
        QTest::newRow("16 x 400 at 600 ppi is scaled") << QSize(16, 400) << 1.92 << false << 4 << true;
        // 400 pixels over 144 points, 2 inches, are 200 ppi. That is above the 150 target, yet not
        // far enough above it for the default options to scale the picture.
        QTest::newRow("200 ppi stays by default") << QSize(400, 300) << 144.0 << false << 400 << false;
        QTest::newRow("200 ppi is converted at its size when asked") << QSize(400, 300) << 144.0 << true << 400 << true;
    }
    void smallPicturesAndPicturesShownCoarselyStay()
    {
        QFETCH(QSize, size);
        QFETCH(double, width);
        QFETCH(bool, convertLossless);
        QFETCH(int, newWidth);
        QFETCH(bool, converted);
        const QByteArray pdf = TestPdf::build(compressShowing(
            compressImageDict(size), compressNoise(qsizetype(size.width()) * size.height(), 3), size, {width}));
        CompressOptions options;
        options.convertLossless = convertLossless;
        CompressReport report;
        TestQpdf after(compressed(pdf, options, &report));
        QPDFObjectHandle picture = compressPictureOf(after);
        // unparse() also works when the picture has no filter at all, which getName() is not meant
        // for.
        QCOMPARE(picture.getDict().getKey("/Filter").unparse() == "/DCTDecode", converted);
        QCOMPARE(report.picturesShrunk, converted ? 1 : 0);
        QCOMPARE(picture.getDict().getKey("/Width").getIntValue(), newWidth);
    }

    // A scan is a picture that covers most of its page: Balanced stores it
    // as JPEG and brings it down to 150 ppi however close to that it is.
    void scannedPagesAreRecompressedAtTheBalancedLevel_data()
    {
        QTest::addColumn<QSize>("size");  // pixels, shown square from the page's corner
        QTest::addColumn<double>("shown"); // points a side
        QTest::addColumn<double>("page");  // points a side
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("newWidth");
        QTest::addColumn<bool>("converted");
        QTest::newRow("a scan at 100 ppi is stored as JPEG") << QSize(200, 200) << 144.0 << 144.0 << 1 << 200 << true;
        QTest::newRow("a scan at 200 ppi comes down to 150") << QSize(400, 400) << 144.0 << 144.0 << 1 << 300 << true;
        // (125 / 144) squared is about 0.754, just over three quarters of the page. The picture is
        // at 115 ppi, already below 150, so it becomes a JPEG without losing pixels.
        QTest::newRow("three quarters of the page is a scan")
            << QSize(200, 200) << 125.0 << 144.0 << 1 << 200 << true;
        // 144 of 288 points each way is a quarter of the page, so the same 100 ppi picture that is
        // converted in the first case does not count as a scan.
        QTest::newRow("a picture on part of a page stays")
            << QSize(200, 200) << 144.0 << 288.0 << 1 << 200 << false;
        QTest::newRow("High quality leaves scans alone") << QSize(400, 400) << 144.0 << 144.0 << 2 << 400 << false;
    }
    void scannedPagesAreRecompressedAtTheBalancedLevel()
    {
        QFETCH(QSize, size);
        QFETCH(double, shown);
        QFETCH(double, page);
        QFETCH(int, level);
        TestPdf::Document document = compressShowing(
            compressImageDict(size), compressNoise(qsizetype(size.width()) * size.height(), 4), size, {shown});
        // The picture has to start in the page's corner, or a 144 point picture on a 144 point
        // page would run 10 points over the edge and cover less of it. A replace that finds
        // nothing reports nothing, so the text must match compressShowing exactly.
        document.pages[0].content.replace(" 10 10 cm", " 0 0 cm");
        document.pages[0].size = QSizeF(page, page);
        CompressReport report;
        TestQpdf after(compressed(TestPdf::build(document), CompressOptions::forLevel(level), &report));
        QPDFObjectHandle picture = compressPictureOf(after);
        QFETCH(bool, converted);
        QCOMPARE(picture.getDict().getKey("/Filter").unparse() == "/DCTDecode", converted);
        QCOMPARE(report.picturesShrunk, converted ? 1 : 0);
        // QTEST fetches the expected value by column name and needs the same type as the column,
        // hence the cast from qpdf's wider integer.
        QTEST(int(picture.getDict().getKey("/Width").getIntValue()), "newWidth");
    }

    void aJpegIsStoredAgainOnlyWhenThatSavesATenth_data()
    {
        QTest::addColumn<int>("storedQuality");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("recompress");
        QTest::addColumn<int>("shrunk");
        QTest::addColumn<int>("kept");
        // The picture is 200 pixels over 2 inches, 100 ppi, so no case here involves scaling. What
        // varies is the stored quality, the new quality and whether recompression was asked for.
        QTest::newRow("left alone unless asked") << 90 << 30 << false << 0 << 0;
        // Coding at 75 what was stored at 75 gains less than the tenth required. The attempt
        // counts as kept, unlike the case above where none was made.
        QTest::newRow("the same quality again saves nothing: kept") << 75 << 75 << true << 0 << 1;
        QTest::newRow("a lower quality replaces it") << 90 << 30 << true << 1 << 0;
    }
    void aJpegIsStoredAgainOnlyWhenThatSavesATenth()
    {
        QFETCH(int, storedQuality);
        QFETCH(int, quality);
        QFETCH(bool, recompress);
        QFETCH(int, shrunk);
        QFETCH(int, kept);
        const QByteArray jpeg = compressJpegOf(compressNoiseImage({200, 150}, 4), storedQuality);
        const QByteArray pdf = TestPdf::build(compressShowing(
            compressImageDict({200, 150}, QStringLiteral("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode")),
            jpeg, {200, 150}, {144}));
        CompressOptions options;
        options.recompressJpeg = recompress;
        options.jpegQuality = quality;
        CompressReport report;
        TestQpdf after(compressed(pdf, options, &report));
        QCOMPARE(report.picturesShrunk, shrunk);
        QCOMPARE(report.picturesKept, kept);
        // Unless the picture was replaced, the stored JPEG must be the same bytes: decoding and
        // coding it again would lose quality even if the size came out equal.
        QCOMPARE(compressRaw(compressPictureOf(after)) == jpeg, shrunk == 0);
    }

    void aSoftMaskFollowsOnlyWhenItFits_data()
    {
        QTest::addColumn<QSize>("mask");
        QTest::addColumn<QSize>("scaled");
        // The picture is at 600 ppi, so 400 x 300 becomes 100 x 75. A mask of the same size
        // follows it by the same factor, while a 200 x 150 mask keeps its own size, which PDF
        // allows.
        QTest::newRow("a mask of the picture's size is scaled with it") << QSize(400, 300) << QSize(100, 75);
        QTest::newRow("a mask of another size stays") << QSize(200, 150) << QSize(200, 150);
    }
    void aSoftMaskFollowsOnlyWhenItFits()
    {
        QFETCH(QSize, mask);
        QFETCH(QSize, scaled);
        TestPdf::Document document =
            compressShowing(compressImageDict({400, 300}, QStringLiteral("/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                                                        "/SMask @1")),
                            compressNoise(400 * 300 * 3, 5), {400, 300}, {48});
        document.objects.append(compressImageDict(mask));
        // The key 1 has to match the place of the mask in the object list. An even gray stays the
        // same value under any averaging, so one sample can be checked after scaling without
        // knowing how the scaler works.
        document.streamData.insert(1, QByteArray(qsizetype(mask.width()) * mask.height(), '\x80'));
        const QByteArray pdf = TestPdf::build(document);
        CompressReport report;
        const QByteArray copy = compressed(pdf, CompressOptions(), &report);
        QCOMPARE(report.picturesShrunk, 1);
        TestQpdf after(copy);
        QPDFObjectHandle smask = compressPictureOf(after).getDict().getKey("/SMask");
        QCOMPARE(smask.getDict().getKey("/Width").getIntValue(), scaled.width());
        QCOMPARE(smask.getDict().getKey("/Height").getIntValue(), scaled.height());
        // One byte a pixel shows that the mask is still 8-bit gray and that its data agrees with
        // its new size: 100 x 75 gives 7,500 bytes.
        QCOMPARE(TestQpdf::streamData(smask).size(), qsizetype(scaled.width()) * scaled.height());
        QCOMPARE(TestQpdf::streamData(smask).at(10), '\x80');

        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("masked.pdf")), copy);
        QCOMPARE(QpdfProgram::check(path), QString());
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        // The render needs an outside program, so it comes last: a machine without it has still
        // run all the checks above before the test is marked as skipped.
        if (pdftoppm.isEmpty()) {
            QSKIP("pdftoppm is not installed");
        }
        QProcess render;
        render.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"), path,
                                m_dir.filePath(QStringLiteral("masked"))});
        QVERIFY(render.waitForFinished(30000));
        QCOMPARE(render.exitCode(), 0);
        // pdftoppm adds the page number to the given name, which turns "masked" into
        // "masked-1.png".
        QVERIFY(!QImage(m_dir.filePath(QStringLiteral("masked-1.png"))).isNull());
    }

    void extrasAreRemovedAndCounted_data()
    {
        QTest::addColumn<bool>("thumbnails");
        QTest::addColumn<bool>("xmp");
        QTest::addColumn<int>("removed");
        // Three /Thumb entries and one /PieceInfo make 4. The XMP metadata has its own option and
        // adds the fifth.
        QTest::newRow("thumbnails of 3 pages and the catalog's /PieceInfo") << true << false << 4;
        QTest::newRow("and the XMP metadata") << true << true << 5;
        QTest::newRow("nothing asked") << false << false << 0;
    }
    void extrasAreRemovedAndCounted()
    {
        QFETCH(bool, thumbnails);
        QFETCH(bool, xmp);
        QFETCH(int, removed);
        TestQpdf fixture(TestPdf::pages(3));
        QPDF& qpdf = fixture.qpdf();
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            // newStream makes the stream an object of this document, which is needed before the
            // page can refer to it.
            page.getObjectHandle().replaceKey("/Thumb", QPDFObjectHandle::newStream(&qpdf, "thumbnail"));
        }
        qpdf.getRoot().replaceKey("/PieceInfo", QPDFObjectHandle::parse("<< /App << /Private (x) >> >>"));
        qpdf.getRoot().replaceKey("/Metadata", QPDFObjectHandle::newStream(&qpdf, "<x:xmpmeta/>"));
        CompressOptions options;
        options.removeThumbnailsAndPieceInfo = thumbnails;
        options.removeXmpMetadata = xmp;
        options.fastWebView = true; // written even when it is no smaller
        CompressReport report;
        TestQpdf after(compressed(compressWritten(qpdf), options, &report));
        QCOMPARE(report.extrasRemoved, removed);
        // The middle page is looked at, so a removal that stops after the first page would show.
        QCOMPARE(QPDFPageDocumentHelper(after.qpdf()).getAllPages().at(1).getObjectHandle().hasKey("/Thumb"),
                 !thumbnails);
        QCOMPARE(after.qpdf().getRoot().hasKey("/Metadata"), !xmp);
    }

    void aCompactDocumentIsCopiedAsItIs_data()
    {
        QTest::addColumn<bool>("fastWebView");
        QTest::newRow("kept byte for byte") << false;
        QTest::newRow("linearized all the same for Fast Web View") << true;
    }
    void aCompactDocumentIsCopiedAsItIs()
    {
        QFETCH(bool, fastWebView);
        const QByteArray fixture = TestPdf::pages(1);
        const int id = m_engine.openFixture(m_dir, fixture);
        CompressOptions options;
        options.fastWebView = fastWebView;
        // Object streams pack small objects together and could make even this document smaller; it
        // would then be rewritten and not copied.
        options.objectStreams = false;
        CompressReport report;
        const QString path = m_dir.filePath(QStringLiteral("compact.pdf"));
        const PdfEngine::EditResult result = m_engine.compressCopy(id, options, path, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        // The copy goes to another file and the open document is not edited, so there is nothing
        // to undo and no page to draw again.
        QCOMPARE(result.undoToken, 0);
        QVERIFY(result.changedPages.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QCOMPARE(report.newSize, qint64(written.size()));
        if (fastWebView) {
            // A linearized file announces itself in its first object, which PDF requires to lie
            // within the first 1,024 bytes.
            QVERIFY(written.left(1024).contains("/Linearized"));
            QVERIFY(!report.notes.contains(QStringLiteral("already compact")));
        } else {
            // Nothing changed the document: the copy is its file, byte for byte.
            QCOMPARE(written, fixture);
            QCOMPARE(report.notes.last(), QStringLiteral("already compact"));
            QCOMPARE(report.newSize, report.originalSize);
        }
        m_engine.close(id);
    }

    void anEncryptedDocumentStaysEncrypted()
    {
        const QByteArray plain = TestPdf::build(compressShowing(compressImageDict({1200, 800}),
                                                                compressNoise(1200 * 800, 6), {1200, 800}, {144}));
        // Opened with the user password, so the copy is made from a document that has been
        // decrypted in memory.
        const int id = m_engine.openFixture(m_dir, TestPdf::encrypt(plain, QStringLiteral("user"),
                                                                    QStringLiteral("owner")), "user");
        QVERIFY(id);
        const QString path = m_dir.filePath(QStringLiteral("encrypted.pdf"));
        CompressReport report;
        const PdfEngine::EditResult result = m_engine.compressCopy(id, CompressOptions(), path, &report);
        QVERIFY2(result.ok, qPrintable(result.message));
        // A picture could not be decoded and shrunk without decryption, so this shows that the
        // work was done and not skipped because of the password.
        QCOMPARE(report.picturesShrunk, 1);
        // Opening without a password has to fail and opening with the old user password has to
        // work; together they show that the protection was carried over.
        QCOMPARE(m_engine.open(path, {}).error, QStringLiteral("password"));
        const DocInfo copy = m_engine.open(path, "user");
        QVERIFY(copy.docId);
        QCOMPARE(copy.pageSizes.size(), 1);
        m_engine.close(copy.docId);
        m_engine.close(id);
    }

    // A stop, looked at before each picture, the fonts and the write, writes
    // nothing; left alone, the steps are counted to their end.
    void aStoppedCopyWritesNothing_data()
    {
        QTest::addColumn<int>("stopAfter"); // steps; -1 never
        QTest::newRow("before the picture") << 0;
        QTest::newRow("after the picture") << 1;
        QTest::newRow("before the write") << 2;
        QTest::newRow("never") << -1;
    }
    void aStoppedCopyWritesNothing()
    {
        QFETCH(int, stopAfter);
        const QByteArray pdf =
            TestPdf::build(compressShowing(compressImageDict({1200, 800}), compressNoise(1200 * 800, 3), {1200, 800}, {144}));
        const int id = m_engine.openFixture(m_dir, pdf);
        QVERIFY(id);
        // Each case has its own file name, so a file written by one case cannot be mistaken for
        // the result of another.
        const QString path = m_dir.filePath(QStringLiteral("stopped-%1.pdf").arg(stopAfter));
        // A stop after 0 steps cannot come from the progress callback, which runs only once a step
        // is done, so the flag is already set at the start.
        std::atomic<bool> stop{stopAfter == 0};
        QList<int> steps;
        const JobWatch watch{&stop, [&](int done, int total) {
                                 steps.append(done);
                                 // A failed QCOMPARE returns only from this callback. The failure
                                 // is still recorded, and the copy goes on.
                                 QCOMPARE(total, 3); // the picture, the fonts, the write
                                 // Setting the flag while the step is being reported means the
                                 // next look finds it. With -1 the condition is never true, as
                                 // done counts from 1.
                                 if (done == stopAfter) {
                                     stop = true;
                                 }
                             }};
        CompressReport report;
        bool stopped = false;
        const PdfEngine::EditResult result = m_engine.compressCopy(id, CompressOptions(), path, &report, watch, &stopped);
        QCOMPARE(stopped, stopAfter >= 0);
        QCOMPARE(result.ok, stopAfter < 0);
        QCOMPARE(QFile::exists(path), stopAfter < 0);
        if (stopAfter >= 0) {
            // A stop is not an error: ok is false, but the message is empty and the stopped flag
            // tells the two apart.
            QVERIFY(result.message.isEmpty());
            // The number of steps reported equals the number finished, so nothing was done after
            // the stop.
            QCOMPARE(steps.size(), stopAfter);
        } else {
            QCOMPARE(steps, (QList<int>{1, 2, 3}));
        }
        m_engine.close(id);
    }

    void aCopyThatCannotBeWrittenLeavesNothing()
    {
        const int id = m_engine.openFixture(m_dir, TestPdf::pages(2));
        CompressReport report;
        const PdfEngine::EditResult result =
            m_engine.compressCopy(id, CompressOptions(), QStringLiteral("/nonexistent-folder/x.pdf"), &report);
        QVERIFY(!result.ok);
        // The sentence says why.
        QCOMPARE(result.message, QStringLiteral("Couldn't write in /nonexistent-folder (No such file or directory)."));
        // The original size is filled in even though the write failed.
        QVERIFY(report.originalSize > 0);
        CompressReport untouched;
        // An arbitrary mark: a report that was reset or filled in would lose the 7. The id used
        // next belongs to no open document, so the call has to leave the report and the disk
        // alone.
        untouched.fontsSubset = 7;
        QVERIFY(!m_engine.compressCopy(id + 100, CompressOptions(), m_dir.filePath(QStringLiteral("y.pdf")), &untouched)
                     .ok);
        QCOMPARE(untouched.fontsSubset, 7);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("y.pdf"))));
        m_engine.close(id);
    }

    void bytesThatAreNoPdfFailWithTheReason()
    {
        CompressReport report;
        QString error;
        QVERIFY(QpdfTools::compressPdf("not a pdf", {}, CompressOptions(), &report, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("The document is damaged beyond repair, so nothing was compressed."));
        // "not a pdf" is 9 bytes long, and the size is reported although nothing could be read
        // from them.
        QCOMPARE(report.originalSize, qint64(9));
        QVERIFY(QpdfProgram::logTexts(QStringLiteral("qpdf.log")).last().startsWith(QStringLiteral("compress failed: ")));
    }

    void fontsEmbeddedWholeAreSubset_data()
    {
        QTest::addColumn<bool>("subset");
        QTest::addColumn<int>("fonts");
        QTest::newRow("subset") << true << 1;
        QTest::newRow("left whole when not asked") << false << 0;
    }
    void fontsEmbeddedWholeAreSubset()
    {
        QFETCH(bool, subset);
        QFETCH(int, fonts);
        // "Hello" uses four different letters of a font embedded whole, so most of the file is
        // outlines that the page does not need.
        const QByteArray pdf = ContentFixtures::withWholeFont(m_engine, TestPdf::pages(1),
                                                              {{0, {72, 600}, 12, QStringLiteral("Hello")}});
        CompressOptions options;
        options.subsetFonts = subset;
        CompressReport report;
        const QByteArray copy = compressed(pdf, options, &report);
        QCOMPARE(report.fontsSubset, fonts);
        // Comparing with the flag checks both directions: a subset takes the file below half its
        // size, and without one it stays at half or more.
        QCOMPARE(copy.size() < pdf.size() / 2, subset);
    }

    void anotherThreadsWriteIsNotCompressedAtTheCopysLevel()
    {
        // Text-like streams compress differently at Flate levels 6 and 9.
        const QByteArray pdf = compressWords(20, 1);
        auto written = [&pdf] {
            QPDF qpdf;
            QpdfTools::openPdf(qpdf, pdf, {});
            // The fixture has no /ID: each write makes one from the clock.
            return TestEngine::withIdBlanked(QpdfTools::writePdf(qpdf));
        };
        const QByteArray alone = written();
        // Pl_Flate's level is static and holds for all writers in the process. These two writes
        // first show that the fixture reveals a difference.
        Pl_Flate::setCompressionLevel(9);
        const QByteArray atNine = written();
        // -1 is zlib's default level. It is put back before the check below, so a failure there
        // does not leave level 9 set for later tests.
        Pl_Flate::setCompressionLevel(-1);
        QVERIFY2(atNine != alone, "the fixture does not tell the levels apart");

        // The copy spends most of its time writing many such streams.
        const QByteArray big = compressWords(30, 2);
        std::atomic<bool> done = false;
        std::atomic<int> writes = 0;
        std::atomic<int> differing = 0;
        std::thread other([&] {
            // The second condition makes sure of at least one write, even if the copies finish
            // before this thread gets going.
            while (!done || writes == 0) {
                // Only the atomic counters are touched here, and the checks wait until the thread
                // has been joined. A check that returned early while the thread was running would
                // destroy a joinable std::thread, which ends the program.
                differing += written() != alone ? 1 : 0;
                ++writes;
            }
        });
        for (int i = 0; i < 2; ++i) {
            CompressOptions options;
            // Linearizing makes qpdf write in two passes, which lengthens the time in which the
            // threads can meet.
            options.fastWebView = true;
            compressed(big, options, nullptr);
        }
        done = true;
        other.join();
        QCOMPARE(differing.load(), 0);
        // Written once more on this thread: the copies must not leave their own level behind.
        QCOMPARE(written(), alone);
    }
};

// The class is defined in a .cpp file and has Q_OBJECT, so its moc output is included at the end,
// where the full class is known.
QUORVALE_TEST(CompressPdfTest)
#include "CompressPdfTest.moc"
