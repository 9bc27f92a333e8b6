/*
 * Checks how typed text becomes the bytes of a PDF password, how many characters survive the cut,
 * and which byte strings are tried on opening. Each test is a pair: a _data method fills a table
 * of inputs and expected results, and Qt Test then calls its partner once for each row. The tests
 * call static functions of PdfPassword and share no state, so rows can be added or reordered
 * freely. Accented and special characters are written as UTF-8 escapes, which keeps the exact code
 * points visible.
 */
#include "TestRegistry.h"

#include "security/PdfPassword.h"

#include <QTest>

// What the bytes of an AES-256 password are: SASLprep, UTF-8, the 127-byte
// cut, and the tries that let files written another way open.
class PdfPasswordTest : public QObject
{
    Q_OBJECT

private slots:
    void passwordsArePreparedAsPdfKeepsThem_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        const QString e = QString::fromUtf8("\xC3\xA9");
        QTest::newRow("plain ASCII stays") << "secret" << QByteArray("secret") << "";
        QTest::newRow("empty is no password") << "" << QByteArray() << "";
        QTest::newRow("127 ASCII bytes are kept whole") << QString(127, 'p') << QByteArray(127, 'p') << "";
        QTest::newRow("128 ASCII bytes keep 127") << QString(128, 'p') << QByteArray(127, 'p') << "";
        // 64 times two bytes is 128, so left(127) ends on a lone 0xC3: the cut counts bytes and
        // may split a character.
        QTest::newRow("64 composed e-acute keep 127 bytes, the last character cut")
            << e.repeated(64) << e.toUtf8().repeated(64).left(127) << "";
        QTest::newRow("a decomposed e-acute is the composed one")
            << QString::fromUtf8("caf" "e\xCC\x81") << QByteArray("caf\xC3\xA9") << "";
        // The fi ligature (U+FB01) becomes the two letters f and i, and the angstrom sign (U+212B)
        // becomes U+00C5, which is C3 85 in UTF-8.
        QTest::newRow("compatibility forms fold (NFKC)")
            << QString::fromUtf8("\xEF\xAC\x81x\xE2\x84\xAB") << QByteArray("fix\xC3\x85") << "";
        // The literal is split before the b because a hex escape takes every hex digit that
        // follows it: \xA0b would be read as one escape.
        QTest::newRow("a no-break space is a space")
            << QString::fromUtf8("a\xC2\xA0" "b") << QByteArray("a b") << "";
        QTest::newRow("an ideographic space is a space")
            << QString::fromUtf8("a\xE3\x80\x80" "b") << QByteArray("a b") << "";
        QTest::newRow("soft hyphen and zero-width joiner go")
            << QString::fromUtf8("pa\xC2\xADss\xE2\x80\x8Dword") << QByteArray("password") << "";
        // Both characters are dropped, which leaves nothing. That is refused with its own message,
        // so it can't pass for the empty password of the second row.
        QTest::newRow("only characters that go is refused")
            << QString::fromUtf8("\xC2\xAD\xEF\xBB\xBF") << QByteArray()
            << "A password can't be made only of characters that PDF leaves out.";
        const QString prohibited =
            QStringLiteral("A password can't contain control, formatting or private-use characters (here U+%1).");
        // The length of 5 is given explicitly, as the NUL in the middle would otherwise end the
        // string after ab.
        QTest::newRow("a NUL is refused") << QString::fromUtf16(u"ab\u0000cd", 5) << QByteArray()
                                          << prohibited.arg("0000");
        QTest::newRow("a tab is refused") << "a\tb" << QByteArray() << prohibited.arg("0009");
        QTest::newRow("a private-use character is refused")
            << QString::fromUtf8("a\xEE\x80\x80") << QByteArray() << prohibited.arg("E000");
        QTest::newRow("a right-to-left mark is refused")
            << QString::fromUtf8("a\xE2\x80\x8F") << QByteArray() << prohibited.arg("200F");
        // A QString holds U+1FFFF as two surrogates. The message must name the whole code point,
        // with five digits, and not one half of the pair.
        QTest::newRow("a non-character past the first plane is refused")
            << QString::fromUcs4(U"a\U0001FFFF", 2) << QByteArray() << prohibited.arg("1FFFF");
        const QString hebrew = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
        QTest::newRow("right-to-left letters alone pass") << hebrew << hebrew.toUtf8() << "";
        // The digits go in after the second of four letters, so the text still begins and ends
        // with a right-to-left letter.
        QTest::newRow("right-to-left with digits inside pass")
            << hebrew.left(2) + "12" + hebrew.mid(2) << (hebrew.left(2) + "12" + hebrew.mid(2)).toUtf8() << "";
        const QString bidi = QStringLiteral("A password with right-to-left letters must begin and end with one, "
                                            "and can't also hold left-to-right letters.");
        QTest::newRow("right-to-left beside left-to-right is refused") << hebrew + "abc" << QByteArray() << bidi;
        QTest::newRow("right-to-left ending on a digit is refused") << hebrew + "1" << QByteArray() << bidi;
    }
    void passwordsArePreparedAsPdfKeepsThem()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        // Stays empty when the text is accepted, which the empty refusal of those rows checks.
        QString got;
        QCOMPARE(PdfPassword::prepare(typed, &got), bytes);
        QCOMPARE(got, refusal);
    }

    // The expected -1 means that nothing was cut; other values count the whole characters that fit
    // in 127 bytes.
    void theKeptCharactersAreCountedAfterPreparation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kept");
        const QString e = QString::fromUtf8("\xC3\xA9");
        QTest::newRow("127 bytes: nothing cut") << QString(127, 'p') << -1;
        QTest::newRow("128 letters keep 127") << QString(128, 'p') << 127;
        // 63 characters take 126 bytes. The one byte left can't hold the next character, so it
        // doesn't count as kept.
        QTest::newRow("64 e-acute keep 63") << e.repeated(64) << 63;
        // 128 code points are typed here, but composing comes first, so the count is again 63 of
        // the prepared characters.
        QTest::newRow("64 decomposed e-acute keep 63") << QString::fromUtf8("e\xCC\x81").repeated(64) << 63;
        // 125 + 4 is 129 bytes. The cut leaves two bytes of the last character, so 125 whole ones
        // are kept.
        QTest::newRow("a four-byte character across the cut")
            << QString(125, 'p') + QString::fromUcs4(U"\U0001F600", 1) << 125;
        // Long enough to be cut, but the tab refuses it first, and the result is the same -1 as
        // for a short password.
        QTest::newRow("a refused password counts nothing") << QString(130, 'p') + "\t" << -1;
    }
    void theKeptCharactersAreCountedAfterPreparation()
    {
        QFETCH(QString, typed);
        QTEST(PdfPassword::keptCharacters(typed), "kept");
    }

    // Order matters in these lists: the prepared bytes come first, the typed bytes second, and one
    // entry is enough when both are equal.
    void openingTriesThePreparedBytesThenTheTypedOnes_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QList<QByteArray>>("tries");
        QTest::newRow("prepared and typed agree") << QByteArray("pw") << QList<QByteArray>{"pw"};
        QTest::newRow("nothing typed") << QByteArray() << QList<QByteArray>{QByteArray()};
        QTest::newRow("128 letters: the cut first")
            << QByteArray(128, 'p') << QList<QByteArray>{QByteArray(127, 'p'), QByteArray(128, 'p')};
        QTest::newRow("decomposed: composed first")
            << QByteArray("e\xCC\x81") << QList<QByteArray>{QByteArray("\xC3\xA9"), QByteArray("e\xCC\x81")};
        // Preparation refuses the tab, yet opening must not: a file may have been written with
        // these very bytes.
        QTest::newRow("refused by the profile: as typed") << QByteArray("a\tb") << QList<QByteArray>{"a\tb"};
        // A lone E9 at the end is not valid UTF-8, so there is no text to prepare and the raw
        // bytes are the one try.
        QTest::newRow("not UTF-8: as typed") << QByteArray("caf\xE9") << QList<QByteArray>{"caf\xE9"};
    }
    void openingTriesThePreparedBytesThenTheTypedOnes()
    {
        QFETCH(QByteArray, typed);
        QTEST(PdfPassword::tries(typed), "tries");
    }
};

QUORVALE_TEST(PdfPasswordTest)
#include "PdfPasswordTest.moc"
