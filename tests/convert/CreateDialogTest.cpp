/*
 * Builds CreateDialog objects directly, works their widgets and methods without showing the
 * window, and compares the rows, notes, buttons and returned options with fixed texts. The source
 * paths lie in one temporary folder but the files are not created, so the expected rows follow
 * from names alone. That folder and one TestModeScope serve the whole class, which means settings
 * written by one test are still there for the next. Expectations about Office files are worked out
 * at run time from whether LibreOffice is found.
 */
#include "TestRegistry.h"

#include "CreateDialog.h"
#include "ModalAnswers.h"
#include "TestModeScope.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Expected in two places, the tool tip of the row and the notes under the list, which must agree
// word for word.
const QString createUnknownReason = QStringLiteral("Quorvale can't make a PDF from this kind of file.");

// Each row as "name|kind|made with|tool tip of made with".
QStringList createDialogRows(const CreateDialog& dialog)
{
    // Reads top-level rows only, which is enough while the list stays flat. An empty tool tip
    // still leaves its bar, so a usable picture ends in one: "a.png|Picture|Quorvale|".
    QStringList rows;
    for (int i = 0; i < dialog.list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = dialog.list->topLevelItem(i);
        rows.append(QStringList{row->text(0), row->text(1), row->text(2), row->toolTip(2)}.join(QLatin1Char('|')));
    }
    return rows;
}

} // namespace

class CreateDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it, even if cleanupTestCase() does not run: the
    // scope is built on that folder.
    std::unique_ptr<TestModeScope> m_testMode;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // A failure here returns before the scope exists, and Qt Test then skips the test
        // functions, so none runs outside test mode.
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testMode.reset(); }

    void rowsSayWhatMakesThemAndCreateFollowsThem()
    {
        // The empty string between the two paths must vanish without a row or a note, while the
        // unknown kind keeps its row and is listed by items() too.
        CreateDialog dialog({path("a.png"), QString(), path("b.xyz")}, Convert::Options(), nullptr);
        QCOMPARE(createDialogRows(dialog),
                 (QStringList{"a.png|Picture|Quorvale|", "b.xyz|Unknown|Can't be converted|" + createUnknownReason}));
        QCOMPARE(dialog.items(), (QStringList{path("a.png"), path("b.xyz")}));
        QCOMPARE(dialog.list->topLevelItem(0)->toolTip(0), path("a.png"));
        // A row that accepts drops would take a dragged row as its child; without the flag,
        // dragging can only reorder the top level.
        QVERIFY(!(dialog.list->topLevelItem(0)->flags() & Qt::ItemIsDropEnabled));
        QCOMPARE(dialog.notes->text(), "Left out:\nb.xyz: " + createUnknownReason);
        // One convertible row is enough: b.xyz is in the list too and does not disable the button.
        QVERIFY(dialog.createButton->isEnabled());
        QCOMPARE(dialog.createButton->objectName(), QStringLiteral("Primary"));
        QCOMPARE(QSettings().value("lastDir").toString(), m_dir.path());

        // Deleting a QTreeWidgetItem takes it out of its tree. Only b.xyz is left then, and after
        // updateNotes() nothing remains to create, so the button must be off.
        dialog.list->setCurrentItem(dialog.list->topLevelItem(0));
        delete dialog.list->currentItem();
        dialog.updateNotes();
        QVERIFY(!dialog.createButton->isEnabled());
    }

    void movingStopsAtTheEnds_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("up from the first row") << 0 << -1 << QStringList{"a.pdf", "b.pdf", "c.pdf"};
        QTest::newRow("down from the last row") << 2 << +1 << QStringList{"a.pdf", "b.pdf", "c.pdf"};
        QTest::newRow("down from the first row") << 0 << +1 << QStringList{"b.pdf", "a.pdf", "c.pdf"};
        QTest::newRow("up from the last row") << 2 << -1 << QStringList{"a.pdf", "c.pdf", "b.pdf"};
        // A current of -1 tells the test to select nothing; moving must then change nothing, even
        // with a valid delta.
        QTest::newRow("no current row") << -1 << +1 << QStringList{"a.pdf", "b.pdf", "c.pdf"};
    }
    void movingStopsAtTheEnds()
    {
        QFETCH(int, current);
        QFETCH(int, delta);
        CreateDialog dialog({path("a.pdf"), path("b.pdf"), path("c.pdf")}, Convert::Options(), nullptr);
        if (current >= 0) {
            dialog.list->setCurrentItem(dialog.list->topLevelItem(current));
        }
        dialog.moveCurrent(delta);
        QStringList names;
        for (const QString& item : dialog.items()) {
            names.append(QFileInfo(item).fileName());
        }
        QTEST(names, "names");
        if (current >= 0) {
            // The selection travels with the moved row. Current 0 and delta +1 give index 1, where
            // a.pdf now is; current 2 and delta +1 give 3, held to 2, so c.pdf stays current.
            QCOMPARE(dialog.list->currentItem()->text(0), names.at(qBound(0, current + delta, 2)));
        }
    }

    void webPagesAreAddedAsTyped_data()
    {
        QTest::addColumn<QList<ModalAnswers::Answer>>("answers");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("without a scheme") << QList{ModalAnswers::type("  example.org ")}
                                          << QStringList{"https://example.org"};
        // A typed scheme is kept as it is: neither changed to https nor put into small letters.
        QTest::newRow("with a plain web scheme in capitals") << QList{ModalAnswers::type("HTTP://example.org/x")}
                                                             << QStringList{"HTTP://example.org/x"};
        // The bare scheme counts as no address, just like blanks or a cancelled prompt, so no row
        // appears.
        QTest::newRow("the preset left unchanged") << QList{ModalAnswers::type("https://")} << QStringList{};
        QTest::newRow("nothing typed") << QList{ModalAnswers::type("  ")} << QStringList{};
        QTest::newRow("cancelled") << QList{ModalAnswers::cancel()} << QStringList{};
    }
    void webPagesAreAddedAsTyped()
    {
        QFETCH(QList<ModalAnswers::Answer>, answers);
        QFETCH(QStringList, items);
        // A marker value, set before the dialog is built: neither opening it empty nor adding a
        // web address may replace the remembered folder.
        QSettings().setValue("lastDir", "/nowhere");
        CreateDialog dialog({}, Convert::Options(), nullptr);
        // Must exist before addWebPage(), whose prompt would otherwise wait for someone to answer
        // it.
        ModalAnswers modal(answers);
        dialog.addWebPage();
        // A single entry also shows that blank or unchanged input brings up no second prompt.
        QCOMPARE(modal.seen, QStringList{"Add web page|Web address:"});
        QCOMPARE(dialog.items(), items);
        if (!items.isEmpty()) {
            QCOMPARE(dialog.list->topLevelItem(0)->text(1), QStringLiteral("Web page"));
        }
        QCOMPARE(QSettings().value("lastDir").toString(), QStringLiteral("/nowhere"));
    }

    void choicesFollowTheGivenOptions_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<double>("size");
        QTest::addColumn<QSizeF>("paper");
        QTest::addColumn<int>("office");
        QTest::addColumn<QString>("fontShown");
        QTest::addColumn<QString>("paperShown");
        QTest::addColumn<QString>("fontKept");
        QTest::addColumn<double>("sizeKept");
        QTest::addColumn<int>("officeKept");
        // LibreOffice stays chosen where it is there; Microsoft Office is never offered.
        const int libre = Convert::findLibreOffice().isEmpty() ? 0 : 2;
        // Each font is named by the face that draws it: here the stand-ins the
        // setup installs.
        const QString consolas = QStringLiteral("DejaVu Sans Mono, fixed width, in place of Consolas");
        const QString letter = QStringLiteral("Letter (8.5 x 11 in)");
        QTest::newRow("a family that is not offered")
            << "Comic" << 10.0 << QSizeF(612, 792) << 0 << consolas << letter << "Consolas" << 10.0 << 0;
        // Letter case counts: "calibri" falls back to Consolas, as a wholly unknown family does.
        QTest::newRow("a family in other letter case")
            << "calibri" << 10.0 << QSizeF(612, 792) << 2 << consolas << letter << "Consolas" << 10.0 << libre;
        // 595 by 842.5 points is about 0.3 and 0.6 away from A4 (595.28 by 841.89), so A4 is still
        // chosen.
        QTest::newRow("an offered family, A4 within a point")
            << "Times New Roman" << 11.5 << QSizeF(595, 842.5) << 1 << "Liberation Serif, in place of Times New Roman"
            << "A4 (210 x 297 mm)" << "Times New Roman" << 11.5 << 0;
        // The size is held to the top of its range, 30 becoming 24, and the unknown office value 7
        // becomes 0. Legal is 8.5 x 72 = 612 by 14 x 72 = 1008 points.
        QTest::newRow("too large a size, legal paper")
            << "Segoe UI" << 30.0 << QSizeF(612, 1008) << 7 << "DejaVu Sans, in place of Segoe UI" << "Legal (8.5 x 14 in)"
            << "Segoe UI" << 24.0 << 0;
        // The lower end of the range turns 2 into 6, and a paper matching no entry gives Letter.
        QTest::newRow("too small a size, another paper")
            << "Consolas" << 2.0 << QSizeF(500, 700) << 0 << consolas << letter << "Consolas" << 6.0 << 0;
    }
    void choicesFollowTheGivenOptions()
    {
        QFETCH(QSizeF, paper);
        Convert::Options given;
        QFETCH(QString, font);
        given.textFont = font;
        QFETCH(double, size);
        given.textSize = size;
        given.paper = paper;
        QFETCH(int, office);
        given.office = office;
        // These four values differ from what a blind copy or a blind reset would give. The paper
        // fitting and file script choices must come back as given, while web scripts and the
        // timeout come back as true and 300 whatever was passed in.
        given.webScripts = false;
        given.timeout = 7;
        given.fitPaper = false;
        given.fileScripts = true;
        CreateDialog dialog({}, given, nullptr);
        QTEST(dialog.font->currentText(), "fontShown");
        QTEST(dialog.paper->currentText(), "paperShown");
        const Convert::Options kept = dialog.options();
        QTEST(kept.textFont, "fontKept");
        QTEST(kept.textSize, "sizeKept");
        QTEST(kept.office, "officeKept");
        // Compared with the entry shown, not the size passed in: 595 by 842.5 comes back as the
        // exact A4 entry.
        QCOMPARE(kept.paper, Convert::paperFromName(dialog.paper->currentData().toString()));
        QVERIFY(!kept.fitPaper);
        QVERIFY(kept.fileScripts);
        QVERIFY(kept.webScripts);
        QCOMPARE(kept.timeout, 300);
    }

    // The Office row offers only converters that are there: with LibreOffice
    // the only one (Microsoft Office never runs here) there is no row, and
    // no row or note names Microsoft Office, whatever was chosen before.
    void officeChoicesAreOnlyConvertersFound_data()
    {
        QTest::addColumn<int>("office");
        QTest::newRow("automatic") << 0;
        QTest::newRow("Microsoft Office chosen before") << 1;
        QTest::newRow("LibreOffice chosen") << 2;
    }
    void officeChoicesAreOnlyConvertersFound()
    {
        QFETCH(int, office);
        Convert::Options given;
        given.office = office;
        CreateDialog dialog({path("a.docx"), path("b.odt"), path("c.odg")}, given, nullptr);
        QVERIFY(dialog.office->findText(QStringLiteral("Microsoft Office")) < 0);
        // isVisible() would be false even for a row in use, because the window is not shown;
        // isHidden() tells that this widget itself is hidden.
        QVERIFY(dialog.office->isHidden());
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            QVERIFY(label->text() != QStringLiteral("Office files with:"));
        }
        const bool libre = !Convert::findLibreOffice().isEmpty();
        // Without LibreOffice there is no LibreOffice item either: automatic.
        const QString why = QStringLiteral("Office files are made into PDFs with LibreOffice, which isn't installed.");
        // The text after the last bar is the tool tip, empty when LibreOffice can do the work and
        // the reason when it can't.
        const QString row = libre ? "LibreOffice|" : "Can't be converted|" + why;
        QCOMPARE(createDialogRows(dialog), (QStringList{"a.docx|Word document|" + row,
                                                        "b.odt|OpenDocument file|" + row,
                                                        "c.odg|OpenDocument file|" + row}));
        // All three sources depend on LibreOffice, so without it no row is usable.
        QCOMPARE(dialog.createButton->isEnabled(), libre);
        // One line per source left out, each ending as its reason does.
        QCOMPARE(dialog.notes->text(),
                 libre ? QString()
                       : "Left out:\na.docx: " + why + "\nb.odt: " + why + "\nc.odg: " + why);
    }
};

// Q_OBJECT in a .cpp file needs its generated moc code included here, after the class is complete.
QUORVALE_TEST(CreateDialogTest)
#include "CreateDialogTest.moc"
