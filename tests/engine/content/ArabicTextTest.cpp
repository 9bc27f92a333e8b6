/*
 * Checks the helpers for Arabic and right-to-left text: turning letters into their joined
 * presentation forms and back, putting a line into visual order, and telling a text's direction
 * and script. Most tests are tables of input and expected output, with Arabic given as UTF-16
 * numbers in reading order. Two tests go beyond samples: one takes a whole range of letters
 * through shaping and back, the other tries every UTF-16 unit for its direction.
 */
#include "TestRegistry.h"

#include "content/ArabicText.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Numbers keep the order of the units plain, where an editor would join the letters and show them
// from right to left.
QString arabicUnits(std::initializer_list<char16_t> units)
{
    QString out;
    for (char16_t u : units) {
        out.append(QChar(u));
    }
    return out;
}

} // namespace

class ArabicTextTest : public QObject
{
    Q_OBJECT

private slots:
    void shapeArabicChoosesContextualForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shaped");
        // Two letters become one unit, so shaped text can be shorter than its source.
        QTest::newRow("lam alef alone is one isolated ligature")
            << arabicUnits({0x0644, 0x0627}) << arabicUnits({0xFEFB});
        // Beh joins onto the ligature: it takes its initial form FE91, and the ligature its final
        // form FEFC in place of the isolated FEFB.
        QTest::newRow("lam alef after beh takes the final ligature")
            << arabicUnits({0x0628, 0x0644, 0x0627}) << arabicUnits({0xFE91, 0xFEFC});
        // The mark prevents the ligature but not the joining: lam is still initial and alef still
        // final, with the fatha between them.
        QTest::newRow("a fatha between lam and alef keeps them apart")
            << arabicUnits({0x0644, 0x064E, 0x0627}) << arabicUnits({0xFEDF, 0x064E, 0xFE8E});
        QTest::newRow("three behs: initial, medial, final")
            << arabicUnits({0x0628, 0x0628, 0x0628}) << arabicUnits({0xFE91, 0xFE92, 0xFE90});
        // Alef joins only to the letter before it, so the beh that follows starts afresh and, with
        // nothing after it, is isolated.
        QTest::newRow("a letter after alef starts a new group")
            << arabicUnits({0x0627, 0x0628}) << arabicUnits({0xFE8D, 0xFE8F});
        // Beh turns initial although hamza keeps its isolated form. The next row is the other way
        // round: after hamza, beh is isolated.
        QTest::newRow("beh before hamza takes its initial form")
            << arabicUnits({0x0628, 0x0621}) << arabicUnits({0xFE91, 0xFE80});
        QTest::newRow("hamza joins nothing after it")
            << arabicUnits({0x0621, 0x0628}) << arabicUnits({0xFE80, 0xFE8F});
        QTest::newRow("harakat are transparent for joining")
            << arabicUnits({0x0628, 0x064B, 0x0628}) << arabicUnits({0xFE91, 0x064B, 0xFE90});
        QTest::newRow("a space ends the joining group")
            << arabicUnits({0x0628, 0x0020, 0x0628}) << arabicUnits({0xFE8F, 0x0020, 0xFE8F});
        QTest::newRow("letters outside the table stay (tatweel, Latin, digits)")
            << QString(QChar(0x0640)) + QStringLiteral("ab12")
            << QString(QChar(0x0640)) + QStringLiteral("ab12");
        QTest::newRow("the last dual-joining letter: yeh medial")
            << arabicUnits({0x064A, 0x064A, 0x064A}) << arabicUnits({0xFEF3, 0xFEF4, 0xFEF2});
        QTest::newRow("empty") << QString() << QString();
    }
    void shapeArabicChoosesContextualForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, shaped);
        QCOMPARE(shapeArabic(text), shaped);
    }

    void unshapeArabicReturnsBaseLetters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("letters");
        // One unit turns back into two, so positions in the shaped text don't carry over to the
        // result.
        QTest::newRow("final lam alef ligature") << arabicUnits({0xFEFC}) << arabicUnits({0x0644, 0x0627});
        QTest::newRow("lam alef with hamza below") << arabicUnits({0xFEF9}) << arabicUnits({0x0644, 0x0625});
        QTest::newRow("medial and final forms")
            << arabicUnits({0xFE91, 0xFE92, 0xFE90}) << arabicUnits({0x0628, 0x0628, 0x0628});
        QTest::newRow("Latin text unchanged")
            << QStringLiteral("Hello, world") << QStringLiteral("Hello, world");
        // These two lie at the ends of the range FE70 to FEFF, so being in the range is not enough
        // for a unit to be replaced.
        QTest::newRow("a unit of the block that is no form stays")
            << arabicUnits({0xFEFF, 0xFE70}) << arabicUnits({0xFEFF, 0xFE70});
    }
    void unshapeArabicReturnsBaseLetters()
    {
        QFETCH(QString, text);
        QFETCH(QString, letters);
        QCOMPARE(unshapeArabic(text), letters);
    }

    void unshapeUndoesShapeForEveryLetter()
    {
        QString all;
        for (char16_t u = 0x0621; u <= 0x064A; ++u) {
            // Skips 063B to 0640, which leaves 36 letters and a string of 72 units. Lam is
            // followed by lam and then meem, never by alef, so no ligature forms and each unit is
            // shaped by itself.
            if (u < 0x063B || u > 0x0640) {
                all.append(QChar(u));
                all.append(QChar(u)); // each letter next to itself: initial, medial and final forms
            }
        }
        const QString shaped = shapeArabic(all);
        // Once the presentation forms are taken out, no Arabic may be left. A letter that shaping
        // passed over would remain here, while the round trip below would not notice it.
        QVERIFY(
            !hasArabic(QString(shaped).remove(QRegularExpression(QStringLiteral("[\\x{FE70}-\\x{FEFF}]")))));
        QCOMPARE(unshapeArabic(shaped), all);
    }

    void visualOrderReordersRightToLeftLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("visual");
        const QString alef(QChar(0x0627));
        const QString beh(QChar(0x0628));
        // The line is turned round, but the digits keep reading 123. The brackets swap places and
        // are mirrored, so they still open and close around the number.
        QTest::newRow("digits keep their order, brackets mirror")
            << alef + beh + QStringLiteral(" (123)") << true << QStringLiteral("(123) ") + beh + alef;
        QTest::newRow("Latin word inside Hebrew")
            << QStringLiteral("\u05D0 abc \u05D1") << true << QStringLiteral("\u05D1 abc \u05D0");
        // The full stop and the space follow the line's direction and not the Latin word's, so the
        // stop lands to the left of "abc".
        QTest::newRow("neutrals after a Latin run go with the run that follows")
            << QStringLiteral("abc. \u05D0") << true << QStringLiteral("\u05D0 .abc");
        // The flag decides, not the letters: Arabic in a line marked left-to-right is returned as
        // it came.
        QTest::newRow("left-to-right line unchanged")
            << alef + beh + QStringLiteral(" (1)") << false << alef + beh + QStringLiteral(" (1)");
        QTest::newRow("empty line") << QString() << true << QString();
    }
    void visualOrderReordersRightToLeftLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, rtl);
        QFETCH(QString, visual);
        QCOMPARE(visualOrder(line, rtl), visual);
    }

    void directionTests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<bool>("arabic");
        // Two against two is not a majority, so a tie counts as left-to-right.
        QTest::newRow("equal Hebrew and Latin counts") << QStringLiteral("\u05D0\u05D1ab") << false << false;
        QTest::newRow("more Arabic than Latin") << QStringLiteral("\u0627\u0628\u062Aab") << true << true;
        // One Hebrew letter outweighs six digits, as digits count for neither side.
        QTest::newRow("digits and spaces do not count") << QStringLiteral("\u05D0 123 456") << true << false;
        QTest::newRow("presentation forms are Arabic") << QStringLiteral("\uFEFB") << true << true;
        QTest::newRow("empty text") << QString() << false << false;
    }
    void directionTests()
    {
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        QFETCH(bool, arabic);
        QCOMPARE(mostlyRightToLeft(text), rightToLeft);
        QCOMPARE(hasArabic(text), arabic);
    }

    // Every unit alone, and after a Latin letter (which a lone right-to-left
    // unit ties): right-to-left exactly when its class is R or AL, so that no
    // shortcut over the units misses one.
    void everyUnitsDirection()
    {
        // The counter is wider than a unit on purpose: a char16_t would wrap from FFFF to 0 and
        // the loop would never end.
        for (char32_t u = 0; u <= 0xFFFF; ++u) {
            const QChar c{char16_t(u)};
            const bool rtl = c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
            // A unit is tried alone, doubled, and after "a". The last must be false for every
            // unit, since one right-to-left letter against one Latin letter is a tie.
            if (mostlyRightToLeft(QString(c)) != rtl || mostlyRightToLeft(QString(2, c)) != rtl ||
                mostlyRightToLeft(QStringLiteral("a").append(c))) {
                QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(u), 4, 16, QLatin1Char('0'))));
            }
        }
    }

    // True means that a letter can connect to the one after it. Alef connects only backwards and
    // hamza not at all; tatweel is refused too, in line with the shaping table, which leaves it
    // alone.
    void joinsForwardOnlyForDualJoiningLetters()
    {
        QVERIFY(joinsForward(0x0628));
        QVERIFY(joinsForward(0x0644));
        QVERIFY(!joinsForward(0x0627));
        QVERIFY(!joinsForward(0x0621));
        QVERIFY(!joinsForward(0x0640));
        QVERIFY(!joinsForward(u'a'));
    }
};

QUORVALE_TEST(ArabicTextTest)
#include "ArabicTextTest.moc"
