/*
 * Pins the drawing instructions that cover redacted boxes: the fill, and the overlay text with its
 * size, colour and place. Annotation dictionaries are given as PDF syntax and parsed, then turned
 * into a content stream that is compared whole or searched for its font and text matrices. The
 * expected numbers follow from the letter widths, a margin of 1 at the sides and, for text that
 * isn't repeated, a baseline 0.36 times the font size below the middle of the box. The last test
 * covers the escaping of the text itself.
 */
#include "RedactionTestTools.h"
#include "TestRegistry.h"

#include "security/Redactor.h"

#include <QRegularExpression>
#include <QTest>

namespace {

using Rects = QList<QRectF>;

QByteArray overlayOf(const QString& annot, const Rects& boxes)
{
    QPDF qpdf;
    qpdf.emptyPDF();
    // The resource name of the font is chosen here, so the tests can look for it in the result.
    return QByteArray::fromStdString(
        Redactor::overlayContent(QPDFObjectHandle::parse(&qpdf, annot.toStdString()), boxes, "/QvRdF1"));
}

} // namespace

class RedactorOverlayTest : public QObject
{
    Q_OBJECT

private slots:
    void overlaysAsWritten_data()
    {
        QTest::addColumn<QString>("annot");
        QTest::addColumn<Rects>("boxes");
        QTest::addColumn<QByteArray>("overlay");
        // An empty /IC means no fill, whereas a missing one, in the next row, means black.
        QTest::newRow("no fill, no text")
            << "<< /IC [] >>" << Rects{QRectF(10, 20, 30, 40)} << QByteArray("q\nQ\n");
        QTest::newRow("no fill colour: black")
            << "<< >>" << Rects{QRectF(10, 20, 30, 40)} << QByteArray("q\n0 0 0 rg 10 20 30 40 re f\nQ\n");
        QTest::newRow("boxes without area are skipped")
            << "<< /IC [0.5] >>" << Rects{QRectF(10, 20, 0, 40), QRectF(1, 2, 3, 4)}
            << QByteArray("q\n0.5 0.5 0.5 rg 1 2 3 4 re f\nQ\n");
        // x is 10 + 1 for the margin. The middle of the box is 20 + 15 = 35, and less 0.36 * 10
        // that gives 31.4.
        QTest::newRow("left-aligned text in its clip")
            << "<< /IC [1 0 0] /OverlayText (AB) /DA (/Helv 10 Tf 0 0 1 rg) /Q 0 >>"
            << Rects{QRectF(10, 20, 100, 30)}
            << QByteArray("q\n1 0 0 rg 10 20 100 30 re f\n/QuorvaleRedaction BMC q 10 20 100 30 re W n BT "
                          "/QvRdF1 10 "
                          "Tf 0 0 1 rg\n1 0 0 1 11 31.4 Tm (AB) Tj\nET Q EMC\nQ\n");
    }
    void overlaysAsWritten()
    {
        QFETCH(QString, annot);
        QFETCH(Rects, boxes);
        QFETCH(QByteArray, overlay);
        QCOMPARE(overlayOf(annot, boxes), overlay);
    }

    void overlayTextIsSizedAndPlaced_data()
    {
        QTest::addColumn<QString>("annot");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QString>("font");   // "<size> Tf <colour> rg"
        QTest::addColumn<QStringList>("at"); // the Tm placements in order
        // Twenty digits of 556 are 11.12 wide at size 1. The box leaves 100 - 2 = 98, and 98 /
        // 11.12 = 8.8129, less than the 9 that the height would allow.
        QTest::newRow("fitted to the width")
            << "<< /OverlayText (12345678901234567890) >>" << QRectF(0, 0, 100, 12) << "8.8129 Tf 1 1 1 rg"
            << QStringList{"1 0 0 1 1 2.8273 Tm"};
        // Here the height decides: 0.75 * 12 = 9. The letter is 1.998 wide, so centred text starts
        // at (100 - 1.998) / 2.
        QTest::newRow("fitted to the height") << "<< /OverlayText (i) >>" << QRectF(0, 0, 100, 12)
                                              << "9 Tf 1 1 1 rg" << QStringList{"1 0 0 1 49.001 2.76 Tm"};
        QTest::newRow("a size taller than the box stays")
            << "<< /OverlayText (x) /DA (50 Tf) >>" << QRectF(0, 0, 100, 20) << "50 Tf 1 1 1 rg"
            << QStringList{"1 0 0 1 37.5 -8 Tm"};
        QTest::newRow("sizes stop at 72") << "<< /OverlayText (x) /DA (100 Tf) >>" << QRectF(0, 0, 100, 20)
                                          << "72 Tf 1 1 1 rg" << QStringList{"1 0 0 1 32 -15.92 Tm"};
        QTest::newRow("fitted sizes start at 1") << "<< /OverlayText (x) >>" << QRectF(0, 0, 2.5, 1)
                                                 << "1 Tf 1 1 1 rg" << QStringList{"1 0 0 1 1 0.14 Tm"};
        // Three letters of 944 at size 12 are 33.984 wide. The right end lies at 30 - 1 = 29, so
        // the start falls to -4.984, left of the box, where the clip cuts the text off.
        QTest::newRow("right-aligned text wider than its box starts left of it")
            << "<< /OverlayText (WWW) /DA (12 Tf) /Q 2 >>" << QRectF(10, 0, 20, 20) << "12 Tf 1 1 1 rg"
            << QStringList{"1 0 0 1 -4.984 5.68 Tm"};
        QTest::newRow("a grey text colour")
            << "<< /OverlayText (x) /DA (0.5 g 12 Tf) >>" << QRectF(0, 0, 100, 20) << "12 Tf 0.5 0.5 0.5 rg"
            << QStringList{"1 0 0 1 47 5.68 Tm"};
        QTest::newRow("an rgb colour comes before a grey one")
            << "<< /OverlayText (x) /DA (0.5 g 0 0 1 rg 12 Tf) >>" << QRectF(0, 0, 100, 20)
            << "12 Tf 0 0 1 rg" << QStringList{"1 0 0 1 47 5.68 Tm"};
        // Copies stand 9 apart, 5 for the letter and 4 for the gap, and rows 11.5 apart. The first
        // baseline is 0.2 * 10 above the bottom; further copies at x 19 or y 25 would start
        // outside the box of 14.
        QTest::newRow("rows repeat upwards from the bottom")
            << "<< /OverlayText (x) /DA (10 Tf) /Repeat true >>" << QRectF(0, 0, 14, 14) << "10 Tf 1 1 1 rg"
            << QStringList{"1 0 0 1 1 2 Tm", "1 0 0 1 10 2 Tm", "1 0 0 1 1 13.5 Tm", "1 0 0 1 10 13.5 Tm"};
        QTest::newRow("one row when the box is lower than the text")
            << "<< /OverlayText (x) /DA (12 Tf) /Repeat true >>" << QRectF(0, 0, 5, 10) << "12 Tf 1 1 1 rg"
            << QStringList{"1 0 0 1 1 2.4 Tm"};
        QTest::newRow("a letter outside Latin-1 is measured 556")
            << QStringLiteral("<< /OverlayText <FEFF03A9> /DA (10 Tf) >>") << QRectF(0, 0, 100, 20)
            << "10 Tf 1 1 1 rg" << QStringList{"1 0 0 1 47.22 6.4 Tm"};
    }
    void overlayTextIsSizedAndPlaced()
    {
        QFETCH(QString, annot);
        QFETCH(QRectF, box);
        QFETCH(QString, font);
        QFETCH(QStringList, at);
        const QString overlay = QString::fromLatin1(overlayOf(annot, {box}));
        QVERIFY2(overlay.contains(QStringLiteral("/QvRdF1 ") + font + QLatin1Char('\n')),
                 qPrintable(overlay));
        QStringList placed;
        QRegularExpressionMatchIterator tm =
            QRegularExpression(QStringLiteral("1 0 0 1 \\S+ \\S+ Tm")).globalMatch(overlay);
        while (tm.hasNext()) {
            placed.append(tm.next().captured(0));
        }
        QCOMPARE(placed, at);
    }

    void eachBoxGetsItsOwnClippedText()
    {
        const QString overlay = QString::fromLatin1(overlayOf(
            "<< /OverlayText (x) >>", {QRectF(0, 0, 50, 10), QRectF(0, 20, 50, 10), QRectF(0, 40, 50, 10)}));
        QCOMPARE(overlay.count(QStringLiteral(" re f\n")), 3);
        // Each of the three texts has its own marked-content section and clip, so none can run
        // into a neighbouring box.
        QCOMPARE(overlay.count(QStringLiteral("/QuorvaleRedaction BMC q ")), 3);
        QVERIFY(overlay.contains(QStringLiteral("/QuorvaleRedaction BMC q 0 40 50 10 re W n BT")));
    }

    void repeatedTextOverAHugeBoxStops()
    {
        const QString overlay = QString::fromLatin1(
            overlayOf("<< /OverlayText (x) /DA (1 Tf) /Repeat true >>", {QRectF(0, 0, 1e6, 1e6)}));
        // A square with sides of a million points would take far more copies at size 1, so the
        // count is capped to keep time and output bounded.
        QCOMPARE(overlay.count(QStringLiteral(" Tj\n")), 10000);
    }

    void literalsForTheWinAnsiFont_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("escapes") << QStringLiteral("a(b)c\\") << QByteArray("(a\\(b\\)c\\\\)");
        QTest::newRow("Latin-1 as its codes") << QStringLiteral("é") << QByteArray("(\xE9)");
        QTest::newRow("control codes and others as question marks") << QStringLiteral("\tΩ€")
                                                                    << QByteArray("(?"
                                                                                  "?"
                                                                                  "?)");
    }
    void literalsForTheWinAnsiFont()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, literal);
        QCOMPARE(QByteArray::fromStdString(Redactor::pdfLiteral(text)), literal);
    }
};

QUORVALE_TEST(RedactorOverlayTest)
#include "RedactorOverlayTest.moc"
