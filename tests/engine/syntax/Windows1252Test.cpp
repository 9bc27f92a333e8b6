/*
 * Checks the mapping between Windows-1252 bytes and Unicode in both directions, first for all 256
 * single bytes and then for whole texts. Each test runs under both ways of treating the bytes the
 * code page leaves undefined: as the control character of the same number, or refused. The table
 * of published characters is the yardstick for the bytes 0x80 to 0x9F; the other bytes are
 * expected to equal their code point.
 */
#include "TestRegistry.h"

#include "syntax/Windows1252.h"

#include <QTest>

using Windows1252::Undefined;

// Qt Test carries column values by metatype, which this gives the enum. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Windows1252::Undefined)

namespace {

// The code page's characters at 0x80 to 0x9F as published; 0 where a byte is
// undefined.
constexpr char16_t expectedHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

class Windows1252Test : public QObject
{
    Q_OBJECT

private slots:
    void mapsEveryByteBothWays_data()
    {
        QTest::addColumn<Undefined>("undefined");
        QTest::newRow("undefined bytes as control characters") << Undefined::ControlCharacter;
        QTest::newRow("undefined bytes refused") << Undefined::Refused;
    }

    void mapsEveryByteBothWays()
    {
        QFETCH(Undefined, undefined);
        for (int byte = 0; byte < 256; ++byte) {
            const bool high = byte >= 0x80 && byte < 0xA0;
            // Byte 0x80 takes entry 0, U+20AC, and 0xE9, outside the table's range, is U+00E9
            // itself.
            const char16_t published = high ? expectedHigh[byte - 0x80] : char16_t(byte);
            const char16_t c = Windows1252::toUnicode(uchar(byte), undefined);
            if (high && published == 0) {
                // One of the five undefined bytes.
                const bool asControl = undefined == Undefined::ControlCharacter;
                // Byte 0x81, for example, becomes U+0081 in the one mode and the replacement
                // character U+FFFD in the other.
                QCOMPARE(c, asControl ? char16_t(byte) : char16_t(0xFFFD));
                // The way back follows the same choice: U+0081 gives byte 0x81 or nothing.
                const std::optional<char> back = Windows1252::toByte(char16_t(byte), undefined);
                QCOMPARE(back.has_value(), asControl);
                if (back) {
                    QCOMPARE(uchar(*back), uchar(byte));
                }
                continue;
            }
            QCOMPARE(c, published);
            const std::optional<char> back = Windows1252::toByte(published, undefined);
            QVERIFY2(back.has_value(), qPrintable(QString::number(byte, 16)));
            // char may be signed, so both sides are compared as unsigned bytes.
            QCOMPARE(uchar(*back), uchar(byte));
            if (high) {
                // The C1 control of a defined byte is no character of the code page.
                QVERIFY(!Windows1252::toByte(char16_t(byte), undefined));
            }
        }
        // The replacement character stands for a refused byte and must not turn into a byte
        // itself.
        QVERIFY(!Windows1252::toByte(0xFFFD, undefined));
        // U+0100 is the first code point past one byte; cut to eight bits it would pass for 0x00.
        QVERIFY(!Windows1252::toByte(0x0100, undefined));
    }

    void encodesAndDecodesText_data()
    {
        QTest::addColumn<Undefined>("undefined");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("encodes");
        QTest::addColumn<QByteArray>("bytes");
        const QString typographic = QString::fromUtf16(u"\u201Cna\u00EFve\u201D \u20AC5 \u2013 \u0152");
        // The literal is split after \x80 because a hex escape takes as many hex digits as follow,
        // and the 5 would join it.
        const QByteArray typographicBytes("\x93na\xEFve\x94 \x80" "5 \x96 \x8C");
        // Neither text touches an undefined byte, so both modes have to give the same result.
        for (Undefined u : {Undefined::ControlCharacter, Undefined::Refused}) {
            const char* choice = u == Undefined::ControlCharacter ? "control" : "refused";
            QTest::addRow("typographic, %s", choice) << u << typographic << true << typographicBytes;
            // U+0141 has no byte. The encoding stops there and leaves the "a" before it in the
            // output.
            QTest::addRow("outside the code page, %s", choice) << u << QStringLiteral("a\u0141b") << false
                                                               << QByteArray("a");
        }
        QTest::newRow("undefined byte as control")
            << Undefined::ControlCharacter << QStringLiteral("a\u0081") << true << QByteArray("a\x81");
        QTest::newRow("undefined byte refused")
            << Undefined::Refused << QStringLiteral("a\u0081") << false << QByteArray("a");
    }

    void encodesAndDecodesText()
    {
        QFETCH(Undefined, undefined);
        QFETCH(QString, text);
        QFETCH(bool, encodes);
        QFETCH(QByteArray, bytes);
        // The old content has to be gone afterwards, also when the encoding fails.
        QByteArray out("left over");
        QCOMPARE(Windows1252::encode(text, out, undefined), encodes);
        QCOMPARE(out, bytes);
        // After a failure the bytes hold just the start of the text, so there is nothing to
        // compare with the whole.
        if (encodes) {
            QCOMPARE(Windows1252::decode(bytes, undefined), text);
        }
    }
};

QUORVALE_TEST(Windows1252Test)
#include "Windows1252Test.moc"
