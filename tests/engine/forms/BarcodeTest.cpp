/*
 * Checks barcodes from two sides: the module matrix made for a type and a value, and the PDF
 * content stream that paints it into a box of a given size. The tests read the stream as text,
 * pull out the rectangles of the dark modules and hold their number, size and place against the
 * matrix or against figures worked out by hand. They also settle what an unknown type, an empty
 * value, data that is too long and a box without width lead to.
 */
#include "TestRegistry.h"

#include "forms/Barcode.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The rectangles of the dark modules, as written (the white ground, which
// shares its line with other operators, is not among them).
QStringList barcodeRects(const QString& stream)
{
    // MultilineOption lets ^ and $ match at each line, so a rectangle counts only when it fills a
    // line of its own. The capture leaves the re operator out.
    static const QRegularExpression rect(QStringLiteral("^(\\S+ \\S+ \\S+ \\S+) re$"),
                                         QRegularExpression::MultilineOption);
    QStringList rects;
    auto it = rect.globalMatch(stream);
    while (it.hasNext()) {
        rects.append(it.next().captured(1));
    }
    return rects;
}

// Runs of dark modules in the matrix, row by row.
int barcodeRuns(const Barcode::Matrix& matrix)
{
    int runs = 0;
    for (const QByteArray& row : matrix) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            // A run begins at a dark module in column 0 or after a light one: the row 1 1 0 1 has
            // two. Testing i == 0 first keeps at() from being called with -1.
            if (row.at(i) && (i == 0 || !row.at(i - 1))) {
                ++runs;
            }
        }
    }
    return runs;
}

} // namespace

class BarcodeTest : public QObject
{
    Q_OBJECT

private slots:
    // sameMatrixAs names a type by its exact spelling, and equal matrices show which symbol was
    // picked. Case counts: "pdf417" falls back to a QR Code just as the empty type does.
    void typesPickTheirSymbol_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("sameMatrixAs");
        QTest::newRow("QR Code") << "QRCode" << "QR Code" << "QRCode";
        QTest::newRow("PDF417") << "PDF417" << "PDF417" << "PDF417";
        QTest::newRow("Data Matrix") << "DataMatrix" << "Data Matrix" << "DataMatrix";
        QTest::newRow("PDF417 in other case is a QR Code") << "pdf417" << "QR Code" << "QRCode";
        QTest::newRow("no type is a QR Code") << "" << "QR Code" << "QRCode";
    }

    void typesPickTheirSymbol()
    {
        QFETCH(QString, type);
        QFETCH(QString, displayName);
        QFETCH(QString, sameMatrixAs);
        QCOMPARE(Barcode::displayName(type), displayName);
        QString error;
        const Barcode::Matrix matrix = Barcode::matrix(type, QStringLiteral("Quorvale 42"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!matrix.isEmpty());
        // Rows of one length make the matrix a rectangle, so its width can be taken from the first
        // row, as the PDF417 test does.
        for (const QByteArray& row : matrix) {
            QCOMPARE(row.size(), matrix.constFirst().size());
        }
        QCOMPARE(matrix, Barcode::matrix(sameMatrixAs, QStringLiteral("Quorvale 42"), nullptr));
    }

    void qrCodeModulesAreSquareAndCentred()
    {
        QString error;
        const QString stream =
            Barcode::appearance(QStringLiteral("QRCode"), QStringLiteral("HELLO"), 100, 50, &error);
        QVERIFY(error.isEmpty());
        // The white ground sits in a q/Q pair of its own; the modules follow in a second pair that
        // sets black and ends with the fill.
        QVERIFY(stream.startsWith(QStringLiteral("q 1 1 1 rg 0 0 100.00 50.00 re f Q\nq 0 0 0 rg\n")));
        QVERIFY(stream.endsWith(QStringLiteral("f Q\n")));
        // 21 modules in 100 x 50 points: 2 points each, the symbol 42 points
        // square at 29 from the left and 4 from the bottom.
        const QStringList rects = barcodeRects(stream);
        // The first rectangle is the top run of the corner pattern, 7 modules of 2 points, so 14
        // wide. PDF counts y from the bottom, which puts the top row's lower edge at 4 + 42 - 2 =
        // 44.
        QCOMPARE(rects.value(0), QStringLiteral("29.000 44.000 14.000 2.000"));
        for (const QString& rect : rects) {
            const QStringList n = rect.split(QLatin1Char(' '));
            // The symbol spans 29 to 29 + 42 = 71 across and 4 to 46 upwards; a rectangle beyond
            // that would reach into the margin.
            QVERIFY2(n.at(0).toDouble() >= 29 && n.at(0).toDouble() + n.at(2).toDouble() <= 71,
                     qPrintable(rect));
            QVERIFY2(n.at(1).toDouble() >= 4 && n.at(1).toDouble() + n.at(3).toDouble() <= 46,
                     qPrintable(rect));
            QCOMPARE(n.at(3), QStringLiteral("2.000"));
        }
    }

    // Equal counts mean that dark neighbours in a row are merged, while runs in rows above one
    // another stay separate rectangles.
    void darkRunsAreOneRectangleEach()
    {
        const Barcode::Matrix matrix =
            Barcode::matrix(QStringLiteral("DataMatrix"), QStringLiteral("runs"), nullptr);
        const QString stream =
            Barcode::appearance(QStringLiteral("DataMatrix"), QStringLiteral("runs"), 80, 80, nullptr);
        QCOMPARE(barcodeRects(stream).size(), barcodeRuns(matrix));
    }

    void pdf417RowsAreFourModulesTallWhereTheHeightAllows_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("fourModules");
        QTest::newRow("room enough") << 200.0 << true;
        QTest::newRow("a low widget") << 20.0 << false;
    }

    void pdf417RowsAreFourModulesTallWhereTheHeightAllows()
    {
        QFETCH(double, height);
        QFETCH(bool, fourModules);
        const Barcode::Matrix matrix =
            Barcode::matrix(QStringLiteral("PDF417"), QStringLiteral("HELLO"), nullptr);
        // One row per symbol row: no two neighbouring rows are the same.
        QVERIFY(matrix.size() >= 3);
        // A matrix that repeated its rows to gain height would have equal neighbours and upset the
        // row height worked out below.
        for (qsizetype i = 1; i < matrix.size(); ++i) {
            QVERIFY(matrix.at(i) != matrix.at(i - 1));
        }
        const double width = 400;
        // The width is shared among the columns and four more. In the low box the height is shared
        // among the rows and four more in the same way: 10 rows in 20 points would get 20 / 14 =
        // 1.429 each.
        const double module = width / double(matrix.constFirst().size() + 4);
        const double row = fourModules ? 4 * module : height / double(matrix.size() + 4);
        const QString stream =
            Barcode::appearance(QStringLiteral("PDF417"), QStringLiteral("HELLO"), width, height, nullptr);
        const QStringList rects = barcodeRects(stream);
        QVERIFY(!rects.isEmpty());
        QSet<QString> rowBottoms;
        for (const QString& rect : rects) {
            // The fourth number is the height, compared as text in the three decimals the stream
            // uses.
            QCOMPARE(rect.section(QLatin1Char(' '), 3, 3), QString::number(row, 'f', 3));
            rowBottoms.insert(rect.section(QLatin1Char(' '), 1, 1));
        }
        // The second number is a rectangle's lower edge. Fewer different ones than rows would mean
        // that rows were left out or fell on one another.
        QCOMPARE(rowBottoms.size(), matrix.size());
    }

    // An empty value is encoded as one space, so it still gives a symbol instead of an error.
    void anEmptyValueDrawsASpace()
    {
        QCOMPARE(Barcode::matrix(QStringLiteral("QRCode"), QString(), nullptr),
                 Barcode::matrix(QStringLiteral("QRCode"), QStringLiteral(" "), nullptr));
        QCOMPARE(Barcode::appearance(QStringLiteral("DataMatrix"), QString(), 50, 50, nullptr),
                 Barcode::appearance(QStringLiteral("DataMatrix"), QStringLiteral(" "), 50, 50, nullptr));
    }

    // Both lengths exceed what the largest symbol of the type holds. The start column has the
    // complete message, since it is compared for equality.
    void dataThatDoesNotFitLeavesAWhiteBox_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("start");
        QTest::newRow("QR Code") << "QRCode" << 8000
                                 << "This data doesn't fit a QR Code barcode.";
        QTest::newRow("Data Matrix") << "DataMatrix" << 5000
                                     << "This data doesn't fit a Data Matrix barcode.";
    }

    void dataThatDoesNotFitLeavesAWhiteBox()
    {
        QFETCH(QString, type);
        QFETCH(int, length);
        QFETCH(QString, start);
        QString error;
        QVERIFY(Barcode::matrix(type, QString(length, QLatin1Char('x')), &error).isEmpty());
        QCOMPARE(error, start);
        QString drawError;
        // Where matrix() returns nothing, appearance() still paints the ground, so the box is
        // white rather than unpainted, and it hands on the same message.
        QCOMPARE(Barcode::appearance(type, QString(length, QLatin1Char('x')), 100, 50, &drawError),
                 QStringLiteral("q 1 1 1 rg 0 0 100.00 50.00 re f Q\n"));
        QCOMPARE(drawError, error);
    }

    void aBoxOfNoSizeGetsNoSymbol()
    {
        QCOMPARE(Barcode::appearance(QStringLiteral("QRCode"), QStringLiteral("x"), 0, 50, nullptr),
                 QStringLiteral("q 1 1 1 rg 0 0 0.00 50.00 re f Q\n"));
        // A width that is not a number counts as 0 and is written as 0.00; "nan" in a content
        // stream would not be a number to a PDF reader.
        QCOMPARE(Barcode::appearance(QStringLiteral("QRCode"), QStringLiteral("x"), qQNaN(), 50, nullptr),
                 QStringLiteral("q 1 1 1 rg 0 0 0.00 50.00 re f Q\n"));
    }
};

QUORVALE_TEST(BarcodeTest)
#include "BarcodeTest.moc"
