/*
 * Checks how pictures under a redaction mark are painted over or removed. ImagesWalk puts one
 * picture into the resources of a content walk; running the walk rewrites the content, and the
 * tests then compare the new content, the counts, the resources and the samples of the copy. A
 * picture that can be painted is drawn under a new name from a changed copy, while one that can't
 * be is taken out of the content. The last two tests call paintMarks directly on raw samples,
 * without a walk.
 */
#include "RedactionTestTools.h"
#include "TestRegistry.h"

#include "security/RedactorContent.h"

#include <QTest>

#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_String.hh>

namespace {

// A JPEG of width × height samples, every one (r, g, b).
std::string imagesJpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    std::string jpeg;
    // The end of the pipeline: the encoder below passes its output here, and this appends it to
    // jpeg.
    Pl_String out("jpeg", nullptr, jpeg);
    Pl_DCT dct("dct", &out, JDIMENSION(width), JDIMENSION(height), 3, JCS_RGB);
    std::string samples;
    for (int i = 0; i < width * height; ++i) {
        samples += char(r);
        samples += char(g);
        samples += char(b);
    }
    dct.write(reinterpret_cast<const unsigned char*>(samples.data()), samples.size());
    // The string holds a complete JPEG only once the encoder is finished, so this has to come
    // before the return.
    dct.finish();
    return jpeg;
}

// A walk whose resources hold the picture as /Im1, with a mark in the middle
// of where "q 80 0 0 80 100 100 cm /Im1 Do Q" draws it.
struct ImagesWalk : RedactTest::Walk
{
    QPDFObjectHandle image;

    // The drawing matrix puts the picture at 100 to 180 both ways, so the default mark at 130 to
    // 150 lies well inside. The base class gets the /Spot colour space so that a picture can refer
    // to one by name.
    ImagesWalk(const std::string& dict, const std::string& data,
               const QRectF& mark = QRectF(130, 130, 20, 20))
        : RedactTest::Walk({mark}, "<< /ColorSpace << /Spot [/Separation /Ink /DeviceCMYK null] >> >>")
    {
        image = qpdf.newStream(data);
        // The data is stored as it is and the dictionary then says how it is encoded, so data must
        // already be in the form /Filter names. Parsing with the document lets dict hold
        // references.
        image.replaceDict(QPDFObjectHandle::parse(&qpdf, dict));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im1", image);
        resources.replaceKey("/XObject", xobjects);
    }

    QPDFObjectHandle picture(const std::string& name) { return resources.getKey("/XObject").getKey(name); }
};

} // namespace

class RedactorImagesTest : public QObject
{
    Q_OBJECT

private slots:
    void aJpegUnderAMarkBecomesAPaintedCopy()
    {
        const std::string jpeg = imagesJpeg(8, 8, 255, 255, 255);
        // Besides the filter, the dictionary has entries that describe the picture or lead to
        // other versions of it. The painted copy must not carry them on.
        ImagesWalk walk("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 /Filter /DCTDecode /Metadata 1 0 R /Alternates [] /OPI << >> >>",
                        jpeg);
        QCOMPARE(walk.result("q 80 0 0 80 100 100 cm /Im1 Do Q"),
                 std::string("q 80 0 0 80 100 100 cm /QvRdx1 Do Q"));
        QCOMPARE(walk.counts.images, 1);
        // Nothing draws /Im1 any more, so its entry has to go; otherwise the unpainted picture
        // could still be reached through the resources.
        QVERIFY(!walk.resources.getKey("/XObject").hasKey("/Im1"));
        QPDFObjectHandle copy = walk.picture("/QvRdx1");
        for (const char* gone : {"/Filter", "/Metadata", "/Alternates", "/OPI"}) {
            QVERIFY2(!copy.getDict().hasKey(gone), gone);
        }
        QCOMPARE(copy.getDict().getKey("/ColorSpace").unparse(), std::string("/DeviceRGB"));
        const std::string samples = RedactTest::rawData(copy);
        // With /Filter gone the copy holds plain samples, three bytes for each of the 64 pixels.
        QCOMPARE(samples.size(), std::size_t(8 * 8 * 3));
        // The mark covers columns and rows 3 and 4; one more sample on every side.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Each sample is 10 points wide, so the mark spans 3.0 to 5.0 in samples. Painting
                // runs from the lower edge rounded down, less one, to the upper edge rounded up,
                // plus one: 2 to 6.
                const bool painted = x >= 2 && x <= 6 && y >= 2 && y <= 6;
                for (int c = 0; c < 3; ++c) {
                    const auto value = std::uint8_t(samples[std::size_t((y * 8 + x) * 3 + c)]);
                    // Painted samples are exactly 0 as the copy isn't compressed as a JPEG again.
                    // The others went through lossy compression once, so they are only required to
                    // stay bright.
                    QVERIFY2(painted ? value == 0 : value > 200,
                             qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                }
            }
        }
        // The original stream stays as it was; the painting is done on the copy, not on an object
        // that may be used elsewhere.
        QCOMPARE(RedactTest::rawData(walk.image), jpeg);
    }

    void picturesThatCantBePaintedAreRemovedWhole_data()
    {
        QTest::addColumn<QByteArray>("dict");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("storedAs");
        const QByteArray gray("<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace ");
        // The note names the filter. The other rows have no /Filter, and the missing key is
        // written as "null".
        QTest::newRow("JBIG2") << gray + "/DeviceGray /Filter /JBIG2Decode >>" << QByteArray("junk")
                               << "/JBIG2Decode";
        QTest::newRow("a pattern colour space") << gray + "/Pattern >>" << QByteArray(4, '\xFF') << "null";
        // Two by two samples of 8 bits need four bytes, so three are one short.
        QTest::newRow("too few samples") << gray + "/DeviceGray >>" << QByteArray(3, '\xFF') << "null";
        // A row of two 3-bit samples fits in one byte, so four bytes are more than enough and the
        // depth alone is the reason for the refusal.
        QTest::newRow("a bit depth the painter doesn't take")
            << QByteArray(
                   "<< /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 3 /ColorSpace /DeviceGray >>")
            << QByteArray(4, '\xFF') << "null";
        // The name isn't among the resources' colour spaces, so the number of components per pixel
        // can't be known.
        QTest::newRow("a named colour space that isn't there")
            << gray + "/Nowhere >>" << QByteArray(4, '\xFF') << "null";
    }
    void picturesThatCantBePaintedAreRemovedWhole()
    {
        QFETCH(QByteArray, dict);
        QFETCH(QByteArray, data);
        QFETCH(QString, storedAs);
        ImagesWalk walk(dict.toStdString(), data.toStdString());
        // The Do goes together with its operand, while q, cm and Q stay, so the graphics state
        // remains balanced.
        QCOMPARE(walk.result("q 80 0 0 80 100 100 cm /Im1 Do Q"), std::string("q 80 0 0 80 100 100 cm Q"));
        QCOMPARE(walk.counts.imagesRemoved, 1);
        QCOMPARE(walk.counts.notes,
                 QStringList{
                     QStringLiteral("A picture under a mark couldn't be changed (it is stored as %1), so it "
                                    "was removed whole.")
                         .arg(storedAs)});
        QVERIFY(!walk.resources.getKey("/XObject").hasKey("/Im1"));
    }

    void paintedValuesFollowTheColourSpace_data()
    {
        QTest::addColumn<QByteArray>("colorSpace");
        QTest::addColumn<QByteArray>("painted");
        // Zeros in all four inks would be white, so DeviceCMYK needs full black ink in the last
        // component.
        QTest::newRow("CMYK gets full black")
            << QByteArray("/DeviceCMYK") << QByteArray("\x00\x00\x00\xFF", 4);
        QTest::newRow("four ICC components get zeros")
            << QByteArray("[/ICCBased << /N 4 >>]") << QByteArray("\x00\x00\x00\x00", 4);
        // The name has to be looked up in the walk's resources, where it is a /Separation.
        QTest::newRow("a separation has one component") << QByteArray("/Spot") << QByteArray("\x00", 1);
        QTest::newRow("DeviceN counts its colorants")
            << QByteArray("[/DeviceN [/A /B] /DeviceCMYK null]") << QByteArray("\x00\x00", 2);
        QTest::newRow("Lab has three") << QByteArray("[/Lab << >>]") << QByteArray("\x00\x00\x00", 3);
    }
    void paintedValuesFollowTheColourSpace()
    {
        QFETCH(QByteArray, colorSpace);
        QFETCH(QByteArray, painted);
        // The samples start at 0x80, which is neither 0x00 nor 0xFF, so one left unpainted would
        // show. There are as many bytes as the single pixel has components.
        ImagesWalk walk("<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace " +
                            colorSpace.toStdString() + " >>",
                        std::string(std::size_t(painted.size()), '\x80'));
        QCOMPARE(walk.result("q 80 0 0 80 100 100 cm /Im1 Do Q"),
                 std::string("q 80 0 0 80 100 100 cm /QvRdx1 Do Q"));
        QCOMPARE(QByteArray::fromStdString(RedactTest::rawData(walk.picture("/QvRdx1"))), painted);
    }

    void masksArePaintedOpaqueOrZero()
    {
        ImagesWalk walk("<< /Subtype /Image /Width 8 /Height 1 /ImageMask true /Decode [1 0] >>", "\xFF");
        // A soft mask of 0 makes the picture fully transparent. The length is given because a
        // string made from the bare literal would be empty.
        QPDFObjectHandle softMask = walk.qpdf.newStream(std::string(1, '\x00'));
        softMask.replaceDict(QPDFObjectHandle::parse(
            "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /DL 1 >>"));
        walk.image.getDict().replaceKey("/SMask", softMask);
        QCOMPARE(walk.result("q 80 0 0 80 100 100 cm /Im1 Do Q"),
                 std::string("q 80 0 0 80 100 100 cm /QvRdx1 Do Q"));
        // With /Decode [1 0] a bit of 1 paints and 0 leaves the page as it is, so columns 2 to 6
        // are cleared: 1100 0001 is 0xC1.
        QPDFObjectHandle copy = walk.picture("/QvRdx1");
        // Columns 3 and 4 lie under the mark; 2 to 6 are painted.
        QCOMPARE(RedactTest::rawData(copy), std::string("\xC1"));
        QCOMPARE(copy.getDict().getKey("/Decode").unparse(), std::string("[ 1 0 ]"));
        QPDFObjectHandle maskCopy = copy.getDict().getKey("/SMask");
        QVERIFY(maskCopy.isStream());
        // The soft mask is copied too, as the original may serve other pictures. In the copy the
        // sample turns opaque, so that the painted area doesn't show through, and the length hint
        // /DL is dropped because it described the old data.
        QVERIFY(maskCopy.getObjGen() != softMask.getObjGen());
        QVERIFY(!maskCopy.getDict().hasKey("/DL"));
        QCOMPARE(RedactTest::rawData(maskCopy), std::string("\xFF"));
    }

    void aPictureStillDrawnElsewhereKeepsItsName()
    {
        ImagesWalk walk(
            "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "\x80");
        // The second drawing is at 400 to 410, far from the mark. It keeps the old name, and so
        // the resources have to keep the entry.
        const std::string content = "q 80 0 0 80 100 100 cm /Im1 Do Q q 10 0 0 10 400 400 cm /Im1 Do Q";
        QCOMPARE(walk.result(content),
                 std::string("q 80 0 0 80 100 100 cm /QvRdx1 Do Q q 10 0 0 10 400 400 cm /Im1 Do Q"));
        QVERIFY(walk.resources.getKey("/XObject").hasKey("/Im1"));
    }

    void aPictureJustBesideAMarkStays()
    {
        // The picture ends at 180 and the mark starts 0.02 points further on. The extra sample
        // painted around a mark must not pull in a picture that the mark doesn't touch.
        ImagesWalk walk(
            "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "\x80",
            QRectF(180.02, 100, 10, 10));
        QVERIFY(!walk.run("q 80 0 0 80 100 100 cm /Im1 Do Q"));
        QCOMPARE(walk.counts.images, 0);
    }

    void samplesArePaintedInPlace_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QRectF>("mark"); // page space; the picture fills width × height points at the origin
        QTest::addColumn<bool>("softMask");
        QTest::addColumn<QByteArray>("after");
        // The mark runs from 3.2 to 4.8, which again gives columns 2 to 6 and leaves the bits 1100
        // 0001.
        QTest::newRow("1 bit") << 8 << 1 << 1 << QByteArray("\xFF") << QRectF(3.2, 0, 1.6, 1) << false
                               << QByteArray("\xC1");
        // From 4.2 to 4.8 the painted samples are 3 to 6: the last pair of bits in the first byte
        // and the first three pairs in the second, so both bytes keep their other bits.
        QTest::newRow("2 bits across a byte") << 8 << 1 << 2 << QByteArray("\xFF\xFF")
                                              << QRectF(4.2, 0, 0.6, 1) << false << QByteArray("\xFC\x03");
        QTest::newRow("4 bits") << 4 << 1 << 4 << QByteArray("\xFF\xFF") << QRectF(2.2, 0, 0.6, 1) << false
                                << QByteArray("\xF0\x00", 2);
        // Samples 0 to 2 are painted, two bytes each, and the last sample keeps its two bytes.
        // Painting stops at the picture's edge where the margin would reach to -1.
        QTest::newRow("16 bits, high byte first")
            << 4 << 1 << 16 << QByteArray(8, '\xFF') << QRectF(0.2, 0, 0.6, 1) << false
            << QByteArray("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8);
        // Page y grows upwards but the first row of samples is the top one. A mark at 3.2 to 3.8
        // of 4 therefore lies in row 0, and rows 0 to 2 are painted.
        QTest::newRow("rows count from the top")
            << 1 << 4 << 8 << QByteArray(4, '\xFF') << QRectF(0, 3.2, 1, 0.6) << false
            << QByteArray("\x00\x00\x00\xFF", 4);
        QTest::newRow("a soft mask becomes opaque")
            << 1 << 1 << 8 << QByteArray(1, '\x00') << QRectF(0, 0, 1, 1) << true << QByteArray("\xFF");
        // Finding nothing to paint is still a success: paintMarks returns true and leaves the
        // samples alone.
        QTest::newRow("a mark beside the picture")
            << 2 << 1 << 8 << QByteArray("\x11\x22") << QRectF(5, 5, 1, 1) << false << QByteArray("\x11\x22");
    }
    void samplesArePaintedInPlace()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bits);
        QFETCH(QByteArray, before);
        QFETCH(QRectF, mark);
        QFETCH(bool, softMask);
        QFETCH(QByteArray, after);
        Redactor::RewriteOptions options;
        options.marks = {mark};
        std::string samples = before.toStdString();
        // The matrix makes each sample one point in size, so a mark's x values read directly as
        // columns.
        QVERIFY(Redactor::paintMarks(samples, width, height, 1, bits, false,
                                     QTransform(width, 0, 0, height, 0, 0), options, softMask));
        QCOMPARE(QByteArray::fromStdString(samples), after);
    }

    void samplesThePainterRefuses_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QTransform>("ctm");
        // Eight 3-bit samples take three bytes and eight are given, so the depth alone is refused.
        QTest::newRow("3 bits") << 3 << 8 << QTransform(8, 0, 0, 1, 0, 0);
        QTest::newRow("samples too short") << 8 << 7 << QTransform(8, 0, 0, 1, 0, 0);
        // A mark is given in page space and has to be taken back to samples through the inverse,
        // which a zero matrix doesn't have.
        QTest::newRow("a matrix that doesn't invert") << 8 << 8 << QTransform(0, 0, 0, 0, 0, 0);
    }
    void samplesThePainterRefuses()
    {
        QFETCH(int, bits);
        QFETCH(int, bytes);
        QFETCH(QTransform, ctm);
        Redactor::RewriteOptions options;
        // The mark overlaps the picture in the first two rows, so a refusal there isn't due to a
        // mark that misses.
        options.marks = {QRectF(0, 0, 10, 10)};
        std::string samples(std::size_t(bytes), '\x55');
        QVERIFY(!Redactor::paintMarks(samples, 8, 1, 1, bits, false, ctm, options, false));
        // A refusal must come before the first change, so that the caller doesn't get half-painted
        // samples.
        QCOMPARE(samples, std::string(std::size_t(bytes), '\x55'));
    }
};

QUORVALE_TEST(RedactorImagesTest)
#include "RedactorImagesTest.moc"
