/*
 * Checks the legal dialog in both of its modes, and the Markdown texts behind it. The dialog tests
 * build a LegalDialog on the stack and inspect its child widgets by object name, without showing
 * it or running its event loop. The last test bypasses the dialog and reads the raw texts from the
 * application's resources through resource(). No state is shared, so the tests can run in any
 * order.
 */
#include "TestRegistry.h"

#include "LegalDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

// The terms and privacy texts, and the dialog in its two modes.
class LegalDialogTest : public QObject
{
    Q_OBJECT

    static QString resource(const QString& path)
    {
        // A file that cannot be opened gives an empty string, which then fails the startsWith()
        // checks of the caller.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void acceptModeAsksToAgree_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("I agree") << "I agree" << int(QDialog::Accepted);
        QTest::newRow("Quit") << "Quit" << int(QDialog::Rejected);
    }
    void acceptModeAsksToAgree()
    {
        QFETCH(QString, button);
        // The first argument chooses the mode, true asking for agreement; the second is the index
        // of the tab to open on.
        LegalDialog dialog(true, 0, nullptr);
        QCOMPARE(dialog.windowTitle(), "Welcome to Quorvale");
        QVERIFY(dialog.findChild<QLabel*>("intro")->text().startsWith("<b>Before you start:</b>"));
        QCOMPARE(dialog.findChild<QPushButton*>("Primary")->text(), "I agree");
        const QList<QAbstractButton*> buttons = dialog.findChild<QDialogButtonBox*>()->buttons();
        QCOMPARE(buttons.size(), 2);
        for (QAbstractButton* candidate : buttons) {
            if (candidate->text() == button) {
                // click() works on a hidden button and runs the connected slots before it returns,
                // so the result can be read straight after the loop.
                candidate->click();
            }
        }
        QTEST(dialog.result(), "result");
    }

    void otherwiseItOnlyShowsTheTexts_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("terms first") << 0;
        QTest::newRow("privacy first") << 1;
    }
    void otherwiseItOnlyShowsTheTexts()
    {
        QFETCH(int, tab);
        LegalDialog dialog(false, tab, nullptr);
        QCOMPARE(dialog.windowTitle(), "Terms and Privacy");
        QCOMPARE(dialog.size(), QSize(680, 620));
        // The introduction belongs to the agreement mode only.
        QVERIFY(!dialog.findChild<QLabel*>("intro"));
        auto* box = dialog.findChild<QDialogButtonBox*>();
        QCOMPARE(box->buttons().size(), 1);
        // button() returns null unless the box holds that standard button, so the single button
        // must be Close.
        QVERIFY(box->button(QDialogButtonBox::Close));
        QCOMPARE(dialog.findChild<QTabWidget*>("legalTabs")->currentIndex(), tab);
        auto* terms = dialog.findChild<QTextBrowser*>("terms");
        QVERIFY(!terms->openExternalLinks());
        // The plain text comes after rendering, so the heading has lost the "# " that the raw file
        // starts with.
        QVERIFY(terms->toPlainText().startsWith("Quorvale Terms of Use"));
        QVERIFY(
            dialog.findChild<QTextBrowser*>("privacy")->toPlainText().startsWith("Quorvale Privacy Policy"));
    }

    // The texts keep to the markdown the dialog understands, in the sections
    // the first-start check promises.
    void theTextsHaveTheirSections()
    {
        const QString terms = resource(":/legal/TERMS.md");
        const QString privacy = resource(":/legal/PRIVACY.md");
        QVERIFY(terms.startsWith("# Quorvale Terms of Use\n\nEffective: "));
        QVERIFY(privacy.startsWith("# Quorvale Privacy Policy\n\nEffective: "));
        QStringList numbers;
        // MultilineOption lets ^ match at the start of every line, not just of the text. "## 3. "
        // captures "3".
        const QRegularExpression section(QStringLiteral("^## (\\d+)\\. "),
                                         QRegularExpression::MultilineOption);
        for (auto it = section.globalMatch(terms); it.hasNext();) {
            numbers.append(it.next().captured(1));
        }
        // The comparison is ordered, so a missing, repeated or swapped section number fails.
        // Adding a section to the terms means extending this list.
        QCOMPARE(numbers, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
        // Counts the list items of the privacy text; adding or removing one means changing the
        // number here.
        QCOMPARE(
            privacy.count(QRegularExpression(QStringLiteral("^- "), QRegularExpression::MultilineOption)),
            19);
        for (const QString& text : {terms, privacy}) {
            // Takes everything from the last second-level heading on. Without such a heading
            // lastIndexOf() gives -1, mid() returns the whole text, and the next check fails.
            const QString last = text.mid(text.lastIndexOf("\n## "));
            // Either form of the heading will do, numbered as section 11 or without a number.
            QVERIFY(last.startsWith("\n## 11. Contact") || last.startsWith("\n## Contact"));
            QVERIFY(last.contains("support@tollervane.org"));
            // Nothing beyond headings, paragraphs and "- " items.
            QVERIFY(!text.contains(QRegularExpression(QStringLiteral("^(###|\\* |\\d+\\. )"),
                                                      QRegularExpression::MultilineOption)));
        }
    }
};

QUORVALE_TEST(LegalDialogTest)
#include "LegalDialogTest.moc"
