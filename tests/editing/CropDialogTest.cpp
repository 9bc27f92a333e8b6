/*
 * Checks the crop dialog through its named child widgets, without showing it. Margins go into the
 * spin boxes in inches, and the tests read back the result sentence and the options, which hold
 * points. Pages and sizes are passed in as 0-based indexes and points, so the expected texts also
 * check the conversion to what people read.
 */
#include "TestRegistry.h"

#include "CropDialog.h"
#include "CropPlan.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

QDoubleSpinBox* cropBox(const CropDialog& dialog, const char* name)
{
    // Gives null for a name no spin box carries, and the callers use the pointer at once, so the
    // name must match the dialog's object name exactly.
    return dialog.findChild<QDoubleSpinBox*>(QLatin1String(name));
}

QString cropResult(const CropDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("CropResult"))->text();
}

} // namespace

class CropDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void theResultLineFollowsTheMargins_data()
    {
        QTest::addColumn<double>("leftRight"); // inches off each of the two sides
        QTest::addColumn<double>("topBottom");
        QTest::addColumn<QString>("result");
        QTest::newRow("an inch off each side")
            << 1.0 << 1.0 << QStringLiteral("Page 3 becomes 6.50 × 9.00 in (from 8.50 × 11.00 in).");
        // Twice 4.2 in off 8.50 in leaves 0.1 in, which is 7.2 points and too narrow for a page.
        QTest::newRow("4.2 in from left and right turn it red")
            << 4.2 << 0.0 << "<span style='color:#b00020'>The margins leave nothing of page 3.</span>";
        // Here the width stays whole and 11.00 - 10.90 leaves 0.1 in of height, so one direction
        // alone is enough to refuse.
        QTest::newRow("too little height")
            << 0.0 << 5.45 << "<span style='color:#b00020'>The margins leave nothing of page 3.</span>";
        QTest::newRow("nothing taken off")
            << 0.0 << 0.0 << QStringLiteral("Page 3 becomes 8.50 × 11.00 in (from 8.50 × 11.00 in).");
    }
    void theResultLineFollowsTheMargins()
    {
        QFETCH(double, leftRight);
        QFETCH(double, topBottom);
        // Index 2 is page 3, and 612 × 792 points at 72 to the inch are the 8.50 × 11.00 in of the
        // sentence.
        CropDialog dialog(CropDialog::Options{}, 2, QSizeF(612, 792), 4);
        cropBox(dialog, "CropLeft")->setValue(leftRight);
        cropBox(dialog, "CropRight")->setValue(leftRight);
        cropBox(dialog, "CropTop")->setValue(topBottom);
        cropBox(dialog, "CropBottom")->setValue(topBottom);
        QTEST(cropResult(dialog), "result");
        // The dialog still gives what it holds; the command refuses.
        QCOMPARE(dialog.options().left, leftRight * 72);
    }

    void theModesTurnTheMarginsOff()
    {
        CropDialog dialog(CropDialog::Options{}, 0, QSizeF(612, 792), 4);
        auto* white = dialog.findChild<QCheckBox*>(QStringLiteral("CropWhite"));
        auto* reset = dialog.findChild<QCheckBox*>(QStringLiteral("CropReset"));
        white->setChecked(true);
        QVERIFY(!cropBox(dialog, "CropTop")->isEnabled());
        QVERIFY(white->isEnabled());
        QCOMPARE(cropResult(dialog), QStringLiteral("Each page is cropped to what is drawn on it."));
        // Reset wins while white is still ticked: the sentence changes and white is greyed out.
        reset->setChecked(true);
        QVERIFY(!white->isEnabled());
        QCOMPARE(cropResult(dialog), QStringLiteral("The pages show all of themselves again."));
        reset->setChecked(false);
        white->setChecked(false);
        QVERIFY(cropBox(dialog, "CropLeft")->isEnabled());
        QVERIFY(dialog.options().reset == false && dialog.options().white == false);
    }

    void aDrawnBoxOpensWithItsMarginsAndPage()
    {
        // The box leaves 100 points at the left and top (1.39 in), 612 - 500 = 112 at the right
        // (1.56 in) and 792 - 700 = 92 at the bottom (1.28 in).
        CropDialog::Options start =
            CropPlan::startOptions(0, QSizeF(612, 792), QRectF(QPointF(100, 100), QPointF(500, 700)));
        start.parity = 7;
        CropDialog dialog(start, 0, QSizeF(612, 792), 6);
        QCOMPARE(cropBox(dialog, "CropLeft")->text(), QStringLiteral("1.39 in"));
        QCOMPARE(cropBox(dialog, "CropTop")->text(), QStringLiteral("1.39 in"));
        QCOMPARE(cropBox(dialog, "CropRight")->text(), QStringLiteral("1.56 in"));
        QCOMPARE(cropBox(dialog, "CropBottom")->text(), QStringLiteral("1.28 in"));
        auto* pages = dialog.findChild<QLineEdit*>(QStringLiteral("CropPages"));
        QCOMPARE(pages->text(), QStringLiteral("1"));
        QCOMPARE(pages->placeholderText(), QStringLiteral("All 6 pages, or for example 1-3, 6"));
        // A parity out of range shows as the nearest one.
        QCOMPARE(dialog.findChild<QComboBox*>()->currentIndex(), 2);
        pages->setText(QStringLiteral("  2-4 "));
        QCOMPARE(dialog.options().pages, QStringLiteral("2-4"));
        QCOMPARE(dialog.options().parity, 2);
    }
};

QUORVALE_TEST(CropDialogTest)
#include "CropDialogTest.moc"
