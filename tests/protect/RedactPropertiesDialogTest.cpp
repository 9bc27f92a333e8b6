/*
 * Checks how the look of redaction marks travels between the settings, a RedactLook and the
 * dialog. A look is saved or a raw value stored, loaded again and, in some cases, passed through a
 * RedactPropertiesDialog whose look() is saved in turn. Widgets are reached by object name, and
 * the settings are emptied before each case, so every case starts from the defaults.
 */
#include "TestRegistry.h"

#include "RedactPropertiesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

// The look of new redaction marks: its settings, the legal code sets, the
// colour buttons and the properties dialog that edits it.
class RedactPropertiesDialogTest : public QObject
{
    Q_OBJECT

    template <typename T>
    static T* child(QDialog& dialog, const char* name)
    {
        // findChild gives null for an unknown name or another widget type; callers use the result
        // directly, so renaming a widget in the dialog means changing the names here.
        return dialog.findChild<T*>(QLatin1String(name));
    }

private slots:
    // Removing the group's name removes every key below it, such as "redact/fill".
    void init() { QSettings().remove(QStringLiteral("redact")); }

    void missingKeysGiveTheDefaultLook()
    {
        const RedactLook look = RedactLook::load();
        QCOMPARE(look.fill, QColor(Qt::black));
        QVERIFY(look.overlayText.isEmpty());
        QCOMPARE(look.textColor, QColor(Qt::white));
        // Size 0 is what the dialog shows as "Auto-size", and alignment 1 is "Center".
        QCOMPARE(look.fontSize, 0.0);
        QVERIFY(!look.repeat);
        QCOMPARE(look.alignment, 1);
    }

    void aLookRoundTripsThroughTheSettings()
    {
        RedactLook look;
        look.fill = QColor(0x12, 0x34, 0x56);
        look.overlayText = QStringLiteral("(b)(6)");
        look.textColor = QColor(0xff, 0xee, 0x00);
        look.fontSize = 9.5;
        look.repeat = true;
        look.alignment = 2;
        look.save();
        // The fill is stored as "#rrggbb" text, which makes an empty string available to mean no
        // fill.
        QCOMPARE(QSettings().value("redact/fill").toString(), QStringLiteral("#123456"));
        const RedactLook read = RedactLook::load();
        QCOMPARE(read.fill, look.fill);
        QCOMPARE(read.overlayText, look.overlayText);
        QCOMPARE(read.textColor, look.textColor);
        QCOMPARE(read.fontSize, 9.5);
        QVERIFY(read.repeat);
        QCOMPARE(read.alignment, 2);
    }

    void anEmptyStoredFillMeansNoFillAndIsWrittenAgain()
    {
        // A stored empty string differs from a missing key: missing gives black, empty gives an
        // invalid colour, which means no fill.
        QSettings().setValue("redact/fill", QString());
        const RedactLook look = RedactLook::load();
        QVERIFY(!look.fill.isValid());

        RedactPropertiesDialog dialog(look);
        QVERIFY(child<QCheckBox>(dialog, "noFill")->isChecked());
        auto* fill = child<QPushButton>(dialog, "fillColor");
        QVERIFY(!fill->isEnabled());
        // The disabled button shows black although the look has no fill; look() must still give
        // the invalid colour, so that saving doesn't turn "no fill" into black.
        QCOMPARE(fill->text(), QStringLiteral("#000000"));
        dialog.look().save();
        QCOMPARE(QSettings().value("redact/fill"), QVariant(QString()));
        QVERIFY(!RedactLook::load().fill.isValid());
    }

    void sizeAndAlignmentAreKeptInRange_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("sizeShown");
        QTest::addColumn<QString>("alignmentShown");
        QTest::addColumn<int>("sizeKept");
        QTest::addColumn<int>("alignmentKept");
        // 12.7 becomes 12, cut rather than rounded to 13, and alignment 5 becomes 2, the last
        // entry. Below, -1 becomes 0 and size 100 stops at 72.
        QTest::newRow("a fraction is cut, alignment past the end") << 12.7 << 5 << "12" << "Right" << 12 << 2;
        QTest::newRow("negative alignment") << 0.0 << -1 << "Auto-size" << "Left" << 0 << 0;
        QTest::newRow("too large a size") << 100.0 << 1 << "72" << "Center" << 72 << 1;
    }
    void sizeAndAlignmentAreKeptInRange()
    {
        QFETCH(double, size);
        QFETCH(int, alignment);
        RedactLook look;
        look.fontSize = size;
        look.alignment = alignment;
        QFETCH(QString, sizeShown);
        QFETCH(QString, alignmentShown);
        QFETCH(int, sizeKept);
        QFETCH(int, alignmentKept);
        RedactPropertiesDialog dialog(look);
        QCOMPARE(child<QSpinBox>(dialog, "fontSize")->text(), sizeShown);
        QCOMPARE(child<QComboBox>(dialog, "alignment")->currentText(), alignmentShown);
        dialog.look().save();
        // Read back from the settings, so this checks what is stored and not only what the widgets
        // show.
        const RedactLook stored = RedactLook::load();
        QCOMPARE(stored.fontSize, double(sizeKept));
        QCOMPARE(stored.alignment, alignmentKept);
    }

    void codeSetsFillTheOverlayText()
    {
        QCOMPARE(redactionCodes("U.S. FOIA").size(), 16);
        QCOMPARE(redactionCodes("U.S. Privacy Act").size(), 10);
        QVERIFY(redactionCodes("(custom text)").isEmpty());

        RedactPropertiesDialog dialog(RedactLook{});
        auto* useOverlay = child<QCheckBox>(dialog, "useOverlay");
        auto* codeSet = child<QComboBox>(dialog, "codeSet");
        auto* code = child<QComboBox>(dialog, "code");
        auto* text = child<QLineEdit>(dialog, "overlayText");
        QVERIFY(!useOverlay->isChecked());
        QVERIFY(!text->isEnabled());
        // Choosing a set fills the code list, puts its first code into the text field and ticks
        // "Use overlay text", which enables the fields.
        codeSet->setCurrentIndex(1);
        QCOMPARE(code->count(), 16);
        QCOMPARE(text->text(), QStringLiteral("(b)(1)(A)"));
        QVERIFY(useOverlay->isChecked());
        QVERIFY(text->isEnabled() && code->isEnabled());
        codeSet->setCurrentIndex(2);
        QCOMPARE(text->text(), QStringLiteral("(d)(5)"));
        QCOMPARE(dialog.look().overlayText, QStringLiteral("(d)(5)"));
        // Back to custom text: no codes, the text stays.
        codeSet->setCurrentIndex(0);
        QCOMPARE(code->count(), 0);
        QCOMPARE(text->text(), QStringLiteral("(d)(5)"));
        // Without "Use overlay text" the look has none, whatever the field holds.
        useOverlay->setChecked(false);
        // Nothing clears the field itself; only the look leaves its text out.
        QVERIFY(dialog.look().overlayText.isEmpty());
    }

    void colourButtonsReadOnTheirColour_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("white, lightness 255")
            << QColor(Qt::white) << "#ffffff" << "QPushButton { background: #ffffff; color: black; }";
        QTest::newRow("black, lightness 0")
            << QColor(Qt::black) << "#000000" << "QPushButton { background: #000000; color: white; }";
        // 127 still gets white text, so the change to black text lies above it.
        QTest::newRow("lightness exactly 127")
            << QColor(127, 127, 127) << "#7f7f7f" << "QPushButton { background: #7f7f7f; color: white; }";
        QTest::newRow("no colour") << QColor() << "None" << "";
    }
    void colourButtonsReadOnTheirColour()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, text);
        QFETCH(QString, styleSheet);
        QPushButton button;
        // A style set beforehand shows that the call replaces the old one, and that "no colour"
        // clears it instead of leaving the red text.
        button.setStyleSheet(QStringLiteral("QPushButton { color: red; }"));
        setColorButton(&button, colour);
        QCOMPARE(button.text(), text);
        QCOMPARE(button.styleSheet(), styleSheet);
    }
};

QUORVALE_TEST(RedactPropertiesDialogTest)
#include "RedactPropertiesDialogTest.moc"
