/*
 * Checks the dialog for text recognition through its widgets and through the options it returns,
 * without showing it or clicking anything. Each test builds a dialog from starting options, a page
 * count and a list of language codes, then reads the result at once. The widgets are found by
 * object name, so renaming one in the dialog breaks these tests. The expected texts are the
 * English ones.
 */
#include "TestRegistry.h"

#include "OcrDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class OcrDialogTest : public QObject
{
    Q_OBJECT

    static QStringList ocrDialogItems(const OcrDialog& dialog, const char* name)
    {
        // A box that is not found leaves the list empty, so the caller's comparison fails with a
        // readable message instead of a crash.
        QStringList items;
        const auto* box = dialog.findChild<QComboBox*>(QLatin1String(name));
        for (int i = 0; box && i < box->count(); ++i) {
            items.append(box->itemText(i));
        }
        return items;
    }

    // Relies on the dialog having a button box with an Ok button, as neither lookup is checked for
    // null.
    static QPushButton* ocrDialogOk(const OcrDialog& dialog)
    {
        return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    }

private slots:
    void listsLanguagesAndResolutions()
    {
        OcrDialog::Options initial;
        // German is second in the list, so getting "de" back at the end shows that the starting
        // language was selected and not merely the first item.
        initial.language = QStringLiteral("de");
        OcrDialog dialog(initial, 12, {QStringLiteral("en"), QStringLiteral("de")});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Recognize Text"));
        QCOMPARE(ocrDialogItems(dialog, "OcrLanguage"), (QStringList{"English (en)", "German (de)"}));
        QCOMPARE(ocrDialogItems(dialog, "OcrDpi"), (QStringList{"200 dpi", "300 dpi (recommended)", "400 dpi"}));
        QCOMPARE(dialog.findChild<QLineEdit*>("OcrPages")->placeholderText(),
                 QStringLiteral("All 12 pages, or for example 1-3, 6"));
        QCOMPARE(ocrDialogOk(dialog)->text(), QStringLiteral("Recognize"));
        QVERIFY(ocrDialogOk(dialog)->isEnabled());
        QCOMPARE(dialog.options().language, QStringLiteral("de"));
    }

    // With no languages the box still holds one item, a notice. It must not be returned as a
    // language, and Ok has to stay disabled.
    void withoutLanguagesItCannotRecognize()
    {
        OcrDialog dialog(OcrDialog::Options(), 1, {});
        QCOMPARE(ocrDialogItems(dialog, "OcrLanguage"), QStringList{"No OCR language available"});
        QVERIFY(!ocrDialogOk(dialog)->isEnabled());
        QCOMPARE(dialog.options().language, QString());
    }

    // What the dialog starts from comes back unchanged; values it has no item
    // for fall back to the first item.
    void optionsRoundTrip_data()
    {
        QTest::addColumn<QString>("pages");
        QTest::addColumn<int>("subset");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("deskew");
        QTest::addColumn<bool>("redo");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("subsetOut");
        QTest::addColumn<QString>("languageOut");
        QTest::addColumn<double>("dpiOut");
        QTest::newRow("defaults") << "" << 0 << "en" << true << false << 300.0 << 0 << "en" << 300.0;
        QTest::newRow("every choice changed") << "2-3" << 2 << "de" << false << true << 400.0 << 2 << "de" << 400.0;
        // The language "fr" and 250 dpi are not offered and become the first items, "en" and 200.
        // The subset behaves differently: 7 is expected to come back as 2, not as 0.
        QTest::newRow("unknown values") << "1" << 7 << "fr" << true << false << 250.0 << 2 << "en" << 200.0;
    }
    void optionsRoundTrip()
    {
        QFETCH(QString, pages);
        QFETCH(int, subset);
        QFETCH(QString, language);
        QFETCH(bool, deskew);
        QFETCH(bool, redo);
        QFETCH(double, dpi);
        // The values are assigned by position, so this line depends on the order of the members in
        // OcrDialog::Options.
        const OcrDialog::Options initial{pages, subset, language, deskew, redo, dpi};
        // The dialog is a temporary that ends with this statement; "out" is an object of its own
        // and remains valid.
        const OcrDialog::Options out =
            OcrDialog(initial, 3, {QStringLiteral("en"), QStringLiteral("de")}).options();
        QCOMPARE(out.pages, pages);
        // QTEST compares with the named column of the current row. It is used for the three values
        // that may change; the others must equal what was put in.
        QTEST(out.subset, "subsetOut");
        QTEST(out.language, "languageOut");
        QCOMPARE(out.deskew, deskew);
        QCOMPARE(out.redo, redo);
        QTEST(out.dpi, "dpiOut");
    }
};

QUORVALE_TEST(OcrDialogTest)
#include "OcrDialogTest.moc"
