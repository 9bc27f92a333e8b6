/*
 * Checks how a PDF font dictionary becomes the metrics that redaction measures text with.
 * fontsRead parses a dictionary written as text and hands it to readFont; the result then goes to
 * splitCodes, which cuts a string into character codes, and to codeWidth, which gives the width of
 * one code. The cases cover simple, composite and Type 3 fonts, along with the fallbacks for
 * absent or malformed entries. readCidWidths and the small object readers are also called
 * directly.
 */
#include "RedactionTestTools.h"
#include "TestRegistry.h"

#include "security/RedactorFonts.h"

#include <QTest>

#include <cstdint>

namespace {

using Codes = QList<quint32>;

// The font read from its dictionary in qpdf's syntax; streams[i] becomes the
// data of the stream that "@i" stands for.
Redactor::FontMetrics fontsRead(const QString& text, const QList<QByteArray>& streams = {})
{
    // The document ends with this function while the metrics are used after it, so whatever the
    // tests ask of them must have been read by then.
    QPDF qpdf;
    qpdf.emptyPDF();
    QString withStreams = text;
    for (int i = 0; i < streams.size(); ++i) {
        QPDFObjectHandle stream = qpdf.newStream(streams.at(i).toStdString());
        // A stream can't be written inside a dictionary. As newStream makes an indirect object,
        // unparse gives its reference, such as "1 0 R", and parse resolves that through the
        // document passed to it.
        withStreams.replace(QStringLiteral("@%1").arg(i), QString::fromStdString(stream.unparse()));
    }
    return Redactor::readFont(QPDFObjectHandle::parse(&qpdf, withStreams.toStdString()));
}

Codes fontsSplit(const Redactor::FontMetrics& font, const QByteArray& bytes, QList<int>* lengths = nullptr)
{
    // Gets the number of bytes each code took, in step with the codes.
    std::vector<int> sizes;
    Codes codes;
    for (std::uint32_t code : Redactor::splitCodes(font, bytes.toStdString(), &sizes)) {
        codes.append(code);
    }
    if (lengths) {
        *lengths = QList<int>(sizes.begin(), sizes.end());
    }
    return codes;
}

// Wraps the body in the usual PostScript frame of a CMap, so a reader also has to get past
// operators that map nothing.
QByteArray fontsCMap(const QByteArray& body)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap " + body +
           " endcmap CMapName currentdict /CMap defineresource pop end end";
}

} // namespace

class RedactorFontsTest : public QObject
{
    Q_OBJECT

private slots:
    void simpleFontWidths_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("code");
        QTest::addColumn<double>("width");
        // This font and the two below have no /Widths, so a width can come from nothing but the
        // font's name.
        const QString helveticaBold =
            QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
        const QString times = QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>");
        const QString courier = QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        QTest::newRow("Helvetica table: blank") << helveticaBold << 32 << 278.0;
        QTest::newRow("Helvetica table: quote") << helveticaBold << 39 << 191.0;
        QTest::newRow("Helvetica table: grave") << helveticaBold << 96 << 333.0;
        QTest::newRow("Helvetica table: at") << helveticaBold << 64 << 1015.0;
        QTest::newRow("Helvetica table: W") << helveticaBold << 87 << 944.0;
        QTest::newRow("Helvetica table: tilde") << helveticaBold << 126 << 584.0;
        // A code that the built-in table doesn't cover gets the general 500, the same as a font
        // that isn't there.
        QTest::newRow("outside the table") << helveticaBold << 200 << 500.0;
        QTest::newRow("Times table: blank") << times << 32 << 250.0;
        QTest::newRow("Times table: quote") << times << 39 << 180.0;
        QTest::newRow("Times table: tilde") << times << 126 << 541.0;
        QTest::newRow("Courier") << courier << 65 << 600.0;
        QTest::newRow("a font that isn't there") << QStringLiteral("null") << 65 << 500.0;
        // /Widths counts from /FirstChar: code 65 takes item 0, which is 700, and code 66 takes
        // item 1, a string that counts as 0 but keeps its place. Code 64 lies before the list and
        // takes /MissingWidth.
        const QString widths =
            QStringLiteral("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 65 "
                           "/Widths [700 (x) 300] /FontDescriptor << /MissingWidth 250 >> >>");
        QTest::newRow("Widths from FirstChar") << widths << 65 << 700.0;
        QTest::newRow("a width that is no number") << widths << 66 << 0.0;
        QTest::newRow("before FirstChar: MissingWidth") << widths << 64 << 250.0;
        // By its name alone this font would give 600, as above; /MissingWidth has to be applied
        // after that rule to win with 250.
        QTest::newRow("MissingWidth after the Courier rule")
            << QStringLiteral(
                   "<< /Subtype /Type1 /BaseFont /Courier /FontDescriptor << /MissingWidth 250 >> >>")
            << 65 << 250.0;
    }
    void simpleFontWidths()
    {
        QFETCH(QString, font);
        QFETCH(int, code);
        QFETCH(double, width);
        const Redactor::FontMetrics metrics = fontsRead(font);
        QCOMPARE(Redactor::codeWidth(metrics, std::uint32_t(code)), width);
        // A font that isn't composite has one byte per code, whatever its widths and even when the
        // font is null.
        QCOMPARE(fontsSplit(metrics, "abc"), (Codes{'a', 'b', 'c'}));
    }

    void defaultsForAMissingFont()
    {
        const Redactor::FontMetrics metrics = Redactor::readFont(QPDFObjectHandle::newNull());
        // Ascent and descent are fractions of the font size, not thousandths, and the descent is
        // negative as it lies below the baseline.
        QCOMPARE(metrics.ascent, 0.8);
        QCOMPARE(metrics.descent, -0.2);
        QVERIFY(!metrics.composite);
        // Split as a composite font these bytes could be the one code 0x8140; without a font they
        // have to stay two.
        QCOMPARE(fontsSplit(metrics, QByteArray("\x81\x40", 2)), (Codes{0x81, 0x40}));
    }

    void compositeEncodingsSplitCodes_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Codes>("codes");
        QTest::addColumn<bool>("vertical");
        // The explicit length matters: the data starts with a zero byte, at which a plain C string
        // would end.
        QTest::newRow("Identity-H: two bytes")
            << "/Identity-H" << QByteArray("\x00\x41\x81\x40", 4) << Codes{0x41, 0x8140} << false;
        QTest::newRow("Identity-V is vertical")
            << "/Identity-V" << QByteArray("\x00\x41", 2) << Codes{0x41} << true;
        QTest::newRow("a UCS-2 CMap: two bytes")
            << "/UniJIS-UCS2-H" << QByteArray("\x00\x41\x30\x42", 4) << Codes{0x41, 0x3042} << false;
        // The byte 0x41 is below 0x80 and stands alone, while 0x81 starts a two-byte code. Reading
        // fixed pairs would give 0x4181 and then a stray 0x40.
        QTest::newRow("Shift-JIS: one byte below 0x80")
            << "/90ms-RKSJ-H" << QByteArray("\x41\x81\x40", 3) << Codes{0x41, 0x8140} << false;
        // The last byte has no partner and becomes a code of its own, so no byte of the string is
        // lost.
        QTest::newRow("an odd last byte is cut short")
            << "/Identity-H" << QByteArray("\x00\x41\x42", 3) << Codes{0x41, 0x42} << false;
    }
    void compositeEncodingsSplitCodes()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, bytes);
        QFETCH(Codes, codes);
        QFETCH(bool, vertical);
        const Redactor::FontMetrics metrics =
            fontsRead(QStringLiteral("<< /Type /Font /Subtype /Type0 /Encoding %1 >>").arg(encoding));
        QVERIFY(metrics.composite);
        QCOMPARE(metrics.vertical, vertical);
        QCOMPARE(fontsSplit(metrics, bytes), codes);
    }

    void anEmbeddedCMapSplitsByItsCodeSpace()
    {
        // The code space allows one byte from 00 to 80 and two bytes from 8140 to 9FFC. /WMode 1
        // makes the font vertical. The CID mappings lead to /W, which gives a width to CID 100
        // alone.
        const Redactor::FontMetrics metrics = fontsRead(
            QStringLiteral(
                "<< /Type /Font /Subtype /Type0 /Encoding @0 /DescendantFonts [<< /Subtype /CIDFontType0 "
                "/DW 900 /W [100 [333]] >>] >>"),
            {fontsCMap("/WMode 1 def 2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
                       "1 begincidrange <8140> <817E> 100 endcidrange 1 begincidchar <41> 101 endcidchar")});
        QVERIFY(!metrics.identity);
        QVERIFY(metrics.vertical);
        QList<int> lengths;
        // 0x41 fits the one-byte range and 0x81 0x40 the two-byte one. 0xFF fits neither and is
        // taken as a single byte, so splitting moves on and the lengths add up to all four bytes.
        QCOMPARE(fontsSplit(metrics, QByteArray("\x41\x81\x40\xFF", 4), &lengths),
                 (Codes{0x41, 0x8140, 0xFF}));
        QCOMPARE(lengths, (QList<int>{1, 2, 1}));
        QCOMPARE(Redactor::codeWidth(metrics, 0x8140), 333.0); // CID 100
        QCOMPARE(Redactor::codeWidth(metrics, 0x41), 900.0);   // CID 101, no width: /DW
    }

    void cidWidthsAreRead_data()
    {
        QTest::addColumn<QString>("w");
        QTest::addColumn<QList<qint64>>("cids");
        QTest::addColumn<QList<double>>("widths");
        // CIDs 1 and 2 take the list, and 10 to 20 the range, both ends included. CIDs 21 and 0
        // are in neither, and without /DW they get 1000.
        QTest::newRow("a list and a range") << "[1 [500 600] 10 20 700]" << QList<qint64>{1, 2, 10, 20, 21, 0}
                                            << QList<double>{500, 600, 700, 700, 1000, 1000};
        QTest::newRow("a later entry wins") << "[5 [100] 5 5 200]" << QList<qint64>{5} << QList<double>{200};
        // The leading string is skipped, so 3 still starts a list. Inside that list the second
        // item belongs to CID 4, which is left without a width and gets the default.
        QTest::newRow("items that are no numbers are passed over")
            << "[(x) 3 [250 (y)]]" << QList<qint64>{3, 4} << QList<double>{250, 1000};
        QTest::newRow("an unfinished range is not read")
            << "[7 9]" << QList<qint64>{7} << QList<double>{1000};
        // The range ends at the largest 32-bit int, where an int counter stepping past the end
        // would overflow. It holds 648 CIDs.
        QTest::newRow("a range at the top of the int range")
            << "[2147483000 2147483647 10]" << QList<qint64>{2147483000, 2147483647} << QList<double>{10, 10};
    }
    void cidWidthsAreRead()
    {
        QFETCH(QString, w);
        QFETCH(QList<qint64>, cids);
        QFETCH(QList<double>, widths);
        // Identity-H makes code and CID the same number, so the table's CIDs can be passed to
        // codeWidth as codes.
        const Redactor::FontMetrics metrics =
            fontsRead(QStringLiteral("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype "
                                     "/CIDFontType2 /W %1 >>] >>")
                          .arg(w));
        for (int i = 0; i < cids.size(); ++i) {
            QCOMPARE(Redactor::codeWidth(metrics, std::uint32_t(cids.at(i))), widths.at(i));
        }
    }

    void cappedWidthRangesStayBounded()
    {
        std::map<qint64, double> widths;
        // The range names a thousand million CIDs; the cap keeps a few bytes of input from filling
        // the memory.
        Redactor::readCidWidths(QPDFObjectHandle::parse("[0 999999999 5]"), widths);
        QCOMPARE(widths.size(), std::size_t(100000));

        // Pairs of a CID and a one-width list: only the first 400,000 items are read.
        QPDFObjectHandle w = QPDFObjectHandle::newArray();
        for (int cid = 0; cid < 200100; ++cid) {
            w.appendItem(QPDFObjectHandle::newInteger(cid));
            w.appendItem(QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(7)}));
        }
        // Widths left from the first call must not count towards the size checked next.
        widths.clear();
        Redactor::readCidWidths(w, widths);
        // 200,100 pairs are 400,200 items, so the last 100 pairs go unread and CID 199999 is the
        // highest. The count also shows that the cap of 100,000 on a range is not a cap on the
        // whole map.
        QCOMPARE(widths.size(), std::size_t(200000));
        QCOMPARE(widths.rbegin()->first, qint64(199999));
    }

    void glyphHeightsFromTheDescriptor_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<double>("ascent");
        QTest::addColumn<double>("descent");
        // An /Ascent of 0 counts as missing, so the top of the box gives 900 / 1000 = 0.9. The
        // given /Descent is kept although the box reaches lower.
        QTest::newRow("no ascent: the box")
            << "<< /Ascent 0 /Descent -250 /FontBBox [0 -300 1000 900] >>" << 0.9 << -0.25;
        // An ascent of 0.5 is raised to 0.7 and a descent of -0.1 lowered to -0.15, so the height
        // of the text isn't taken too small.
        QTest::newRow("small values are raised") << "<< /Ascent 500 /Descent -100 >>" << 0.7 << -0.15;
        QTest::newRow("no descent: the box's bottom")
            << "<< /Ascent 800 /FontBBox [0 -220 1000 800] >>" << 0.8 << -0.22;
    }
    void glyphHeightsFromTheDescriptor()
    {
        QFETCH(QString, descriptor);
        QFETCH(double, ascent);
        QFETCH(double, descent);
        const Redactor::FontMetrics metrics = fontsRead(
            QStringLiteral("<< /Subtype /TrueType /BaseFont /Arial /FontDescriptor %1 >>").arg(descriptor));
        QCOMPARE(metrics.ascent, ascent);
        QCOMPARE(metrics.descent, descent);
    }

    void type3FontsScaleByTheirMatrix()
    {
        // Type 3 sizes are in the font's own units: the box gives 100 * 0.01 = 1.0 and -30 * 0.01
        // = -0.3. codeWidth returns the unscaled 50, which the caller has to multiply by
        // widthScale.
        const Redactor::FontMetrics metrics =
            fontsRead("<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -30 100 100] "
                      "/FirstChar 65 /Widths [50] >>");
        QVERIFY(metrics.isType3);
        QCOMPARE(metrics.widthScale, 0.01);
        QCOMPARE(metrics.heightScale, 0.01);
        QCOMPARE(metrics.ascent, 1.0);
        QCOMPARE(metrics.descent, -0.3);
        QCOMPARE(Redactor::codeWidth(metrics, 65) * metrics.widthScale, 0.5);
    }

    void objectReadersFallBack()
    {
        // The corners may come in either order and an item that is no number counts as 0: x runs
        // from 5 to 10 and y from 0 to 20.
        QCOMPARE(Redactor::rectFromArray(QPDFObjectHandle::parse("[10 20 5 (x)]")), QRectF(5, 0, 5, 20));
        QVERIFY(Redactor::rectFromArray(QPDFObjectHandle::parse("[1 2 3]")).isNull());
        QCOMPARE(Redactor::matrixFromArray(QPDFObjectHandle::parse("[2 0 0 2 5 6]")),
                 QTransform(2, 0, 0, 2, 5, 6));
        // A matrix needs six numbers; with five the result is the identity, not a partly filled
        // matrix.
        QCOMPARE(Redactor::matrixFromArray(QPDFObjectHandle::parse("[2 0 0 2 5]")), QTransform());
        QCOMPARE(Redactor::nameOrEmpty(QPDFObjectHandle::parse("/F1")), std::string("/F1"));
        // A string is not a name, even with the same letters. Real names keep their slash.
        QCOMPARE(Redactor::nameOrEmpty(QPDFObjectHandle::parse("(F1)")), std::string());
        QCOMPARE(Redactor::numberOr(QPDFObjectHandle::parse("2.5"), 7), 2.5);
        QCOMPARE(Redactor::numberOr(QPDFObjectHandle::parse("true"), 7), 7.0);
    }
};

QUORVALE_TEST(RedactorFontsTest)
#include "RedactorFontsTest.moc"
