/*
 * Checks how a signature picture is made from drawn strokes, typed text or an image file, and that
 * the result is ink on transparency with a margin of 6 pixels. Some tests call the SignatureInk
 * functions on pictures built pixel by pixel; others drive a SignatureMakerDialog through
 * applyTestInput() and read makePicture(). Functions ending in _data fill the rows that Qt Test
 * feeds to the function of the same name. init() and cleanup() run around each row, so a changed
 * author name doesn't reach the next one.
 */
#include "TestRegistry.h"

#include "InkPad.h"
#include "Prefs.h"
#include "SignatureInk.h"
#include "SignatureMakerDialog.h"
#include "TestModeScope.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The smallest rectangle around the pixels with alpha above 8.
QRect inkTestBounds(const QImage& picture)
{
    // Uniting with a null rectangle gives the other one, so the first ink pixel starts the bounds;
    // a picture without ink returns a null QRect.
    QRect bounds;
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 8) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

} // namespace

class SignatureInkTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed before the folder it was given, even when cleanup()
    // doesn't run.
    std::unique_ptr<TestModeScope> m_testMode;

private slots:
    void init() { m_testMode = std::make_unique<TestModeScope>(m_dir); }
    void cleanup()
    {
        // The author goes back to its default while the scope still exists; after the reset the
        // write would land outside it.
        Prefs::setValue(Prefs::commenting::author, Prefs::commenting::author.defaultValue);
        m_testMode.reset();
    }

    // The crop adds 6 pixels on each side and stops at the picture's edge: ink of 10 x 5 at (40,
    // 30) keeps 22 x 17 from (34, 24), while 3 x 3 at the corner keeps 9 x 9, as there is no room
    // to its left or above.
    void cropKeepsTheInkWithAMargin_data()
    {
        QTest::addColumn<QRect>("ink");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QRect>("kept"); // in the 100 x 80 picture; null: no picture
        QTest::newRow("ink in the middle") << QRect(40, 30, 10, 5) << 255 << QRect(34, 24, 22, 17);
        QTest::newRow("ink at the corner") << QRect(0, 0, 3, 3) << 255 << QRect(0, 0, 9, 9);
        QTest::newRow("ink at the far corner") << QRect(97, 77, 3, 3) << 255 << QRect(91, 71, 9, 9);
        // Alpha 8 here and 9 in the next row pin the ink threshold from both sides.
        QTest::newRow("faint pixels are no ink") << QRect(40, 30, 10, 5) << 8 << QRect();
        QTest::newRow("just ink") << QRect(40, 30, 1, 1) << 9 << QRect(34, 24, 13, 13);
    }
    void cropKeepsTheInkWithAMargin()
    {
        QFETCH(QRect, ink);
        QFETCH(int, alpha);
        QFETCH(QRect, kept);
        QImage picture(100, 80, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        picture.fill(Qt::transparent);
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            for (int x = ink.left(); x <= ink.right(); ++x) {
                picture.setPixel(x, y, qRgba(0, 0, 0, alpha));
            }
        }
        const QImage cropped = SignatureInk::cropToInk(picture);
        if (kept.isNull()) {
            QVERIFY(cropped.isNull());
            return;
        }
        // Compares size and pixels, so a crop shifted by one pixel fails even when its size is
        // right.
        QCOMPARE(cropped, picture.copy(kept));
    }

    void photosBecomeInkOnTransparency()
    {
        // White paper with a dark grey stroke and a mid-grey smudge.
        QImage photo(300, 100, QImage::Format_RGB32);
        photo.fill(Qt::white);
        // The stroke covers x 50 to 249, so the crop is 200 + 12 wide; rows 20 to 50 make it 31 +
        // 12 high. The crop starts at (44, 14) in the photo, which puts the stroke's start at (6,
        // 36) and the smudge at (106, 6).
        for (int x = 50; x < 250; ++x) {
            photo.setPixel(x, 50, qRgb(40, 40, 40));
        }
        photo.setPixel(150, 20, qRgb(155, 155, 155));
        const QImage ink = SignatureInk::inkFromPicture(photo);
        QCOMPARE(ink.format(), QImage::Format_ARGB32);
        QCOMPARE(ink.size(), QSize(212, 43)); // from the smudge (x 150, y 20) to the stroke, plus 6
        QCOMPARE(ink.pixel(0, 0), qRgba(153, 153, 153, 0));       // paper: transparent
        QCOMPARE(ink.pixel(6, 36), qRgba(24, 24, 24, 255));        // dark: opaque, darkened to 3/5
        QCOMPARE(qAlpha(ink.pixel(106, 6)), 127);                  // luma 155: half way

        // Off-white paper has no pixel dark enough to be ink, which gives a null picture.
        QImage paper(40, 40, QImage::Format_RGB32);
        paper.fill(qRgb(230, 228, 220));
        QVERIFY(SignatureInk::inkFromPicture(paper).isNull());

        // All of it is ink, so cropping takes nothing away and the size shows the scaling alone:
        // the width is halved to 2400 and the height follows.
        QImage wide(4800, 60, QImage::Format_RGB32);
        wide.fill(Qt::black);
        QCOMPARE(SignatureInk::inkFromPicture(wide).size(), QSize(2400, 30));
    }

    void drawnStrokesAreCutToTheirInk()
    {
        SignatureMakerDialog dialog(false);
        dialog.applyTestInput(QStringLiteral("draw"), QString());
        // The pad has no meta-object of its own.
        InkPad* pad = nullptr;
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            pad = pad ? pad : dynamic_cast<InkPad*>(widget);
        }
        QVERIFY(pad);
        QCOMPARE(pad->strokes.size(), 2);
        QCOMPARE(pad->strokes.at(0).size(), 61);
        // The wave runs from x 30 to 360: four times that, the pen's width
        // and 6 pixels each side.
        const QImage picture = dialog.makePicture();
        QVERIFY(picture.width() > 1320 + 12 && picture.width() < 1320 + 12 + 12);
        // Measured apart from cropToInk(): the ink has to begin exactly 6 pixels in from all four
        // edges.
        QCOMPARE(inkTestBounds(picture), QRect(6, 6, picture.width() - 12, picture.height() - 12));

        // Dots alone make a picture of all of them.
        InkPad dots;
        // A stroke of a single point is a dot. The dots lie 20 and 10 apart, and the pad renders
        // at four times its size, hence more than 80 x 40.
        dots.strokes = {QPolygonF({QPointF(10, 10)}), QPolygonF({QPointF(30, 20)})};
        const QImage dotted = SignatureInk::cropToInk(dots.render());
        QVERIFY(!dotted.isNull());
        QVERIFY(dotted.width() > 80 && dotted.height() > 40);
        dots.clear();
        QVERIFY(dots.render().isNull());
    }

    void typedTextStartsFromTheAuthor_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("initials");
        QTest::addColumn<QString>("text");
        // The two spaces must not yield an empty word, and the initials come out in upper case.
        QTest::newRow("initials of two words") << "ann  example" << true << "AE";
        QTest::newRow("initials of one word") << "Lee" << true << "L";
        QTest::newRow("no author, no initials") << "" << true << "";
        QTest::newRow("the signature is the name") << "Ann Example" << false << "Ann Example";
    }
    void typedTextStartsFromTheAuthor()
    {
        QFETCH(QString, author);
        QFETCH(bool, initials);
        // Set before the dialog is built, because its text is read straight after construction.
        Prefs::setValue(Prefs::commenting::author, author);
        SignatureMakerDialog dialog(initials);
        QTEST(dialog.findChild<QLineEdit*>(QStringLiteral("SignatureText"))->text(), "text");
        QCOMPARE(dialog.windowTitle(), initials ? QStringLiteral("Add initials") : QStringLiteral("Add signature"));
    }

    void typedSignaturesDrawInAHandwritingFont()
    {
        // The setup installs stand-ins for two of the usual handwriting fonts.
        const auto fonts = SignatureMakerDialog::handwritingFonts();
        QVERIFY(fonts.contains(std::pair(QStringLiteral("Segoe Script"), QStringLiteral("Z003"))));
        QVERIFY(fonts.contains(std::pair(QStringLiteral("Brush Script MT"), QStringLiteral("TeX Gyre Chorus"))));

        // The choices name the face that draws them, and the preview shows it.
        SignatureMakerDialog dialog(false);
        auto* combo = dialog.findChild<QComboBox*>();
        QCOMPARE(combo->itemText(0), QStringLiteral("Z003 (for Segoe Script)"));
        QCOMPARE(combo->currentData().toString(), QStringLiteral("Z003"));
        const QFont preview = dialog.findChild<QLabel*>(QStringLiteral("SignaturePreview"))->font();
        // QFontInfo tells the font really used, not the one asked for; a foundry in brackets after
        // the family is cut off.
        QCOMPARE(QFontInfo(preview).family().section(QStringLiteral(" ["), 0, 0), QStringLiteral("Z003"));
        dialog.applyTestInput(QStringLiteral("type"), QStringLiteral("Lee Writer"));
        const QImage typed = dialog.makePicture();
        QVERIFY(!typed.isNull());
        QCOMPARE(inkTestBounds(typed), QRect(6, 6, typed.width() - 12, typed.height() - 12));

        // Blank text counts as no input: there is no picture, and acceptIfReady() leaves the
        // result at Rejected.
        dialog.applyTestInput(QStringLiteral("type"), QStringLiteral("   "));
        QVERIFY(dialog.makePicture().isNull());
        dialog.acceptIfReady();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.saveRequested());
    }

    void picturesFromFiles()
    {
        SignatureMakerDialog dialog(true);
        dialog.applyTestInput(QStringLiteral("image"), m_dir.filePath(QStringLiteral("missing.png")));
        // The tab is switched even though the file can't be loaded.
        QCOMPARE(dialog.findChild<QTabWidget*>()->currentIndex(), 2);
        QVERIFY(dialog.makePicture().isNull());

        QImage scan(200, 100, QImage::Format_RGB32);
        scan.fill(Qt::white);
        for (int x = 20; x < 180; ++x) {
            scan.setPixel(x, 60, qRgb(0, 0, 60));
        }
        const QString path = m_dir.filePath(QStringLiteral("scan.png"));
        QVERIFY(scan.save(path));
        dialog.applyTestInput(QStringLiteral("image"), path);
        // The line is 160 x 1 pixels, from x 20 to 179, plus 12 each way.
        QCOMPARE(dialog.makePicture().size(), QSize(172, 13));
    }

    void savedPicturesLiveInTheDataFolder()
    {
        QVERIFY(SignatureInk::savedSignaturePath(false).endsWith(QLatin1String("/Signatures/signature.png")));
        QVERIFY(SignatureInk::savedSignaturePath(true).endsWith(QLatin1String("/Signatures/initials.png")));
    }
};

// The class is defined in a .cpp file, so the moc output has to be included below for its
// meta-object to exist.
QUORVALE_TEST(SignatureInkTest)
#include "SignatureInkTest.moc"
