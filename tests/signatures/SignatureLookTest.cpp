/*
 * Checks the layout and drawing of a signature's appearance, the date text with its offset, and
 * the choice of time stamp service. signatureLookLayout() turns a box in points into a pixel size,
 * font sizes and two parts side by side; renderSignatureLook() takes the same arguments plus a
 * picture and has to agree with that layout. The time stamp tests pass nothing in: they write
 * three settings and read the results back, so cleanup() restores those settings after each row.
 */
#include "TestRegistry.h"

#include "Prefs.h"
#include "SignatureInk.h"
#include "SignatureLook.h"
#include "TestModeScope.h"
#include "Timestamps.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

// Whether rect of image holds ink (alpha above 8).
bool lookHasInk(const QImage& image, const QRect& rect)
{
    // The rectangle is cut out first, so ink outside it doesn't count.
    return !SignatureInk::cropToInk(image.copy(rect)).isNull();
}

} // namespace

class SignatureLookTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;

private slots:
    void init() { m_testMode = std::make_unique<TestModeScope>(m_dir); }
    void cleanup()
    {
        // These are the settings timestampServicesFromSettings() writes; one added there has to be
        // added here too, or it leaks into later rows.
        for (const Prefs::Key* key : {&Prefs::signatures::timestamp, &Prefs::signatures::timestampServer,
                                      &Prefs::signatures::timestampCustomUrl}) {
            Prefs::setValue(*key, key->defaultValue);
        }
        m_testMode.reset();
    }

    void layoutSizesTheLook_data()
    {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QString>("look");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("namePixels"); // -1: not looked at
        QTest::addColumn<int>("detailPixels");
        const QStringList two{"Digitally signed by Lee Writer", "Date: 2026.12.15 10:00:00+01'00'"};
        // A point becomes 25/6 pixels: 200 gives 833.3, rounded to 833, and 60 gives 250. In the
        // last row 4 points give 16.7, rounded to 17.
        QTest::newRow("200 x 60 points") << QSizeF(200, 60) << "name" << two << QSize(833, 250) << 144 << 41;
        QTest::newRow("details only") << QSizeF(200, 60) << "none" << two << QSize(833, 250) << 0 << 41;
        // QSize() is -1 x -1, so a layout of 0 x 0 would not match.
        QTest::newRow("1 x 50 points has no picture") << QSizeF(1, 50) << "name" << two << QSize() << 0 << 0;
        // The 600 letters push the details down to their lower limit of 8 pixels; the name's size
        // isn't compared here.
        QTest::newRow("a long reason stops at 8 pixels")
            << QSizeF(120, 30) << "name" << QStringList{two.at(0), two.at(1), "Reason: " + QString(600, 'w')}
            << QSize(500, 125) << -1 << 8;
        QTest::newRow("a tall narrow box stops the name at 6 pixels")
            << QSizeF(4, 300) << "name" << two << QSize(17, 1250) << 6 << 8;
    }
    void layoutSizesTheLook()
    {
        QFETCH(QSizeF, box);
        QFETCH(QString, look);
        QFETCH(QStringList, lines);
        const SignatureLook::SignatureLookLayout layout =
            SignatureLook::signatureLookLayout(box, look, QStringLiteral("Lee"), lines);
        QTEST(layout.size, "size");
        // A box without a layout must not be drawn either. The checks on the parts need a real
        // width, so the row ends here.
        if (layout.size.isEmpty()) {
            QVERIFY(SignatureLook::renderSignatureLook(box, look, QStringLiteral("Lee"), lines, QImage())
                        .isNull());
            return;
        }
        QFETCH(int, namePixels);
        if (namePixels >= 0) {
            QCOMPARE(layout.namePixels, namePixels);
        }
        QTEST(layout.detailPixels, "detailPixels");
        const double w = layout.size.width();
        if (look == QLatin1String("none")) {
            QVERIFY(layout.left.isEmpty());
            // Without a left part the details take the full width less 12.5 pixels, which is 3
            // points, at each side.
            QCOMPARE(layout.details.left(), 12.5);
            QCOMPARE(layout.details.width(), w - 25);
        } else {
            // The left part ends 2 points (25/3 pixels) before 48% of the width, and the details
            // start 1 point after the middle. At 833 pixels that is 391.5 and 420.7.
            QCOMPARE(layout.left.right(), 0.48 * w - 25.0 / 3);
            QCOMPARE(layout.details.left(), 0.5 * w + 25.0 / 6);
        }
    }

    void lookDrawsItsParts()
    {
        const QStringList lines{"Digitally signed by Lee Writer", "Date: 2026.12.15 10:00:00+01'00'"};
        const QSizeF box(200, 60);
        const QImage name = SignatureLook::renderSignatureLook(box, QStringLiteral("name"),
                                                               QStringLiteral("Lee"), lines, QImage());
        QCOMPARE(name.size(), QSize(833, 250));
        QCOMPARE(name.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(qAlpha(name.pixel(0, 0)), 0);
        QVERIFY(lookHasInk(name, QRect(0, 0, 399, 250)));
        QVERIFY(lookHasInk(name, QRect(417, 0, 416, 250)));
        // The strip between the parts stays empty.
        QVERIFY(!lookHasInk(name, QRect(400, 0, 16, 250)));

        // A picture fills the left part's height, centred; the name is not drawn.
        QImage ink(100, 100, QImage::Format_ARGB32);
        // A square centred in a part nearly 400 pixels wide covers (200, 125) and leaves columns 9
        // to 78 free. Ink there would come from the name or from a picture stretched to the part's
        // width.
        ink.fill(Qt::black);
        const QImage picture = SignatureLook::renderSignatureLook(box, QStringLiteral("picture"),
                                                                  QStringLiteral("Lee"), lines, ink);
        QVERIFY(lookHasInk(picture, QRect(200, 125, 1, 1)));
        QVERIFY(!lookHasInk(picture, QRect(9, 9, 70, 232)));

        // Without a picture the look "signature" shows the name.
        QCOMPARE(SignatureLook::renderSignatureLook(box, QStringLiteral("signature"), QStringLiteral("Lee"),
                                                    lines, QImage()),
                 name);
    }

    void hugeBoxesAreDrawnSmaller()
    {
        const SignatureLook::SignatureLookLayout layout = SignatureLook::signatureLookLayout(
            QSizeF(4000, 2000), QStringLiteral("name"), QStringLiteral("Lee"), {"x"});
        // 4000 points would be 16667 pixels, so the width is held at 4000 and the scale, about
        // 0.24, maps the full layout onto it: a height of 8333 becomes 2000. The font size stays
        // in unscaled pixels, which is why it is 41 as in the small box.
        QCOMPARE(layout.size, QSize(4000, 2000));
        QCOMPARE(layout.scale, 4000.0 / 16667);
        QCOMPARE(layout.detailPixels, 41);
        const QImage image = SignatureLook::renderSignatureLook(QSizeF(4000, 2000), QStringLiteral("name"),
                                                                QStringLiteral("Lee"), {"x"}, QImage());
        QCOMPARE(image.size(), QSize(4000, 2000));
    }

    void datesCarryTheirOffset_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("text");
        // The offset is split into hours and minutes with the sign written once: 19800 seconds
        // behind is 5 hours and 30 minutes, so -05'30'. UTC gets +00'00', not a Z.
        QTest::newRow("two hours ahead") << 7200 << "2026.03.04 05:06:07+02'00'";
        QTest::newRow("45 minutes ahead") << 2700 << "2026.03.04 05:06:07+00'45'";
        QTest::newRow("five and a half hours behind") << -19800 << "2026.03.04 05:06:07-05'30'";
        QTest::newRow("UTC") << 0 << "2026.03.04 05:06:07+00'00'";
    }
    void datesCarryTheirOffset()
    {
        QFETCH(int, offsetSeconds);
        // The clock time is printed as it stands in its own offset, not converted to local time or
        // UTC.
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, offsetSeconds);
        QTEST(SignatureLook::signatureDateText(time), "text");
    }

    void timestampServicesFromSettings_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // Switched off, the address is empty, but the service name still follows the server
        // setting.
        QTest::newRow("off") << false << "digicert" << "" << "" << "DigiCert";
        QTest::newRow("sectigo") << true << "sectigo" << "" << "http://timestamp.sectigo.com" << "Sectigo";
        QTest::newRow("digicert") << true << "digicert" << "" << "http://timestamp.digicert.com" << "DigiCert";
        QTest::newRow("an unknown value is sectigo") << true << "other" << "" << "http://timestamp.sectigo.com"
                                                     << "Sectigo";
        // Once the outer spaces are cut off, the address is kept whole, with user, port and path,
        // while the name is the bare host.
        QTest::newRow("custom, trimmed") << true << "custom" << "  https://ts.example.org/tsa  "
                                         << "https://ts.example.org/tsa" << "ts.example.org";
        QTest::newRow("custom, with a port") << true << "custom" << "http://user@ts.example.org:8080/x"
                                             << "http://user@ts.example.org:8080/x" << "ts.example.org";
        // A custom address that is empty, isn't a web address or has no host gives two empty
        // results; there is no fallback to a built-in service.
        QTest::newRow("custom, empty") << true << "custom" << "" << "" << "";
        QTest::newRow("custom, not the web") << true << "custom" << "file:///etc/passwd" << "" << "";
        QTest::newRow("custom, no host") << true << "custom" << "timestamps" << "" << "";
    }
    void timestampServicesFromSettings()
    {
        QFETCH(bool, on);
        QFETCH(QString, server);
        QFETCH(QString, custom);
        Prefs::setValue(Prefs::signatures::timestamp, on);
        Prefs::setValue(Prefs::signatures::timestampServer, server);
        Prefs::setValue(Prefs::signatures::timestampCustomUrl, custom);
        // Both functions take no arguments and go by the stored settings, so the three writes have
        // to come first.
        QTEST(Timestamps::timestampUrl(), "url");
        QTEST(Timestamps::timestampServiceName(), "name");
    }
};

QUORVALE_TEST(SignatureLookTest)
#include "SignatureLookTest.moc"
