#include "TestRegistry.h"

#include "syntax/PdfNumber.h"

#include <QTest>

#include <limits>

using PdfNumber::Zeros;

Q_DECLARE_METATYPE(PdfNumber::Zeros)

class PdfNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void writesFixedPointAtEachPrecision_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<Zeros>("zeros");
        QTest::addColumn<QByteArray>("expected");

        struct Row
        {
            const char* name;
            double value;
            QByteArray trimmed[3]; // 2, 3 and 4 decimals
            QByteArray kept[3];
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const Row rows[] = {
            {"zero", 0.0, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"negative zero", -0.0, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"1e-7", 1e-7, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"-1e-7", -1e-7, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"half", 0.5, {"0.5", "0.5", "0.5"}, {"0.50", "0.500", "0.5000"}},
            {"1234.56789", 1234.56789, {"1234.57", "1234.568", "1234.5679"},
             {"1234.57", "1234.568", "1234.5679"}},
            {"1e15", 1e15, {"1000000000000000", "1000000000000000", "1000000000000000"},
             {"1000000000000000.00", "1000000000000000.000", "1000000000000000.0000"}},
            {"ten keeps its zero", 10.0, {"10", "10", "10"}, {"10.00", "10.000", "10.0000"}},
            {"negative", -2.25, {"-2.25", "-2.25", "-2.25"}, {"-2.25", "-2.250", "-2.2500"}},
            {"small negative", -0.004, {"0", "-0.004", "-0.004"}, {"0.00", "-0.004", "-0.0040"}},
            {"not a number", nan, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
            {"infinity", -inf, {"0", "0", "0"}, {"0.00", "0.000", "0.0000"}},
        };
        for (const Row& row : rows) {
            for (int i = 0; i < 3; ++i) {
                const int digits = i + 2;
                QTest::addRow("%s, %d trimmed", row.name, digits) << row.value << digits << Zeros::Trimmed
                                                                  << row.trimmed[i];
                QTest::addRow("%s, %d kept", row.name, digits) << row.value << digits << Zeros::Kept << row.kept[i];
            }
        }
        QTest::newRow("no decimals, half rounds away from zero") << 12.5 << 0 << Zeros::Trimmed << QByteArray("13");
        QTest::newRow("no decimals, ten") << 10.0 << 0 << Zeros::Trimmed << QByteArray("10");
        const QByteArray largest("340282346638528859811704183484516925440");
        QTest::newRow("beyond PDF's range") << 1e300 << 0 << Zeros::Trimmed << largest;
        QTest::newRow("beyond PDF's range, negative") << -1e39 << 2 << Zeros::Trimmed << "-" + largest;
        QTest::newRow("PDF's largest real") << double(std::numeric_limits<float>::max()) << 1 << Zeros::Kept
                                            << largest + ".0";
    }

    void writesFixedPointAtEachPrecision()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(Zeros, zeros);
        QFETCH(QByteArray, expected);
        QCOMPARE(PdfNumber::text(value, digits, zeros), expected);
        QCOMPARE(PdfNumber::string(value, digits, zeros), QString::fromLatin1(expected));
    }

    void writesTheShortestTextThatReadsBack_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0f << "0";
        QTest::newRow("a tenth") << 0.1f << "0.1";
        QTest::newRow("page coordinate") << 612.75f << "612.75";
        QTest::newRow("large, no exponent") << 1e15f << "999999986991104";
        QTest::newRow("tiny, no exponent") << 1e-7f << "0.0000001";
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << "0";
    }

    void writesTheShortestTextThatReadsBack()
    {
        QFETCH(float, value);
        QFETCH(QString, expected);
        const QString text = PdfNumber::shortest(value);
        QCOMPARE(text, expected);
        if (std::isfinite(value)) {
            QCOMPARE(text.toFloat(), value);
        }
    }
};

QUORVALE_TEST(PdfNumberTest)
#include "PdfNumberTest.moc"
