/*
 * Builds an AllToolsPanel and compares its rows with fixed texts and with allToolsCatalogue. The
 * tests find a category row by its title through allToolsCategory and reach a tool as a child of
 * it by position, so reordering a category's tools changes what they pick. Clicks and keys go in
 * as Qt events and come out as toolChosen, counted by a spy that has to exist before the event is
 * sent. Each test makes its own panel, so none depends on another.
 */
#include "TestRegistry.h"

#include "AllToolsPanel.h"
#include "StaticTables.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Compares the exact text of top-level rows only; of two rows with the same title the first wins,
// and nullptr means there is none.
QTreeWidgetItem* allToolsCategory(const AllToolsPanel& panel, const QString& title)
{
    for (int i = 0; i < panel.topLevelItemCount(); ++i) {
        if (panel.topLevelItem(i)->text(0) == title) {
            return panel.topLevelItem(i);
        }
    }
    return nullptr;
}

} // namespace

// The All tools catalogue: categories, offered and coming tools, and what a
// click asks for.
class AllToolsPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void categoriesListTheirToolsOfferedOrComing_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("rows");
        // The texts stand in the order shown. A tool still to come carries its suffix in the row
        // text, so the spaces around the middle dot have to match too.
        QTest::newRow("Edit") << "Edit"
                              << QStringList{"Add a stamp", "Edit images & objects", "Crop pages", "Headers & footers",
                                             "Watermark", "Bates numbering", "Rich media   \u00B7  Coming soon"};
        QTest::newRow("Pro") << "Pro"
                             << QStringList{"Compare files", "Measure", "Action wizard   \u00B7  Coming soon",
                                            "PDF standards   \u00B7  Coming soon",
                                            "Accessibility   \u00B7  Coming soon",
                                            "Print production   \u00B7  Coming soon",
                                            "Search index   \u00B7  Coming soon"};
    }
    void categoriesListTheirToolsOfferedOrComing()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, rows);
        AllToolsPanel panel;
        QTreeWidgetItem* title = allToolsCategory(panel, category);
        QVERIFY(title);
        // The flags are compared as a whole: a category is enabled but can't be selected, dragged
        // or edited.
        QCOMPARE(title->flags(), Qt::ItemIsEnabled);
        QVERIFY(title->font(0).bold());
        QVERIFY(title->isExpanded());
        QStringList shown;
        for (int i = 0; i < title->childCount(); ++i) {
            const QTreeWidgetItem* tool = title->child(i);
            shown.append(tool->text(0));
            const bool coming = tool->text(0).endsWith(QLatin1String("Coming soon"));
            // Checked both ways: a coming tool has no flags at all and an offered one has some.
            // Either kind still carries its id under UserRole.
            QCOMPARE(tool->flags() == Qt::NoItemFlags, coming);
            QVERIFY(!tool->data(0, Qt::UserRole).toString().isEmpty());
        }
        QCOMPARE(shown, rows);
    }

    void everyCatalogueToolIsListedAndTwentyOneAreOffered()
    {
        AllToolsPanel panel;
        int tools = 0;
        int offered = 0;
        for (const AllToolsCategory& category : allToolsCatalogue) {
            for (const AllToolsEntry& entry : category.entries) {
                ++tools;
                // Counts catalogue entries, so a tool listed in two categories counts twice. Of
                // the 27, 21 are offered; the 6 left equal the coming rows in the table above, one
                // under Edit and five under Pro.
                offered += AllToolsPanel::isOffered(entry.id) ? 1 : 0;
            }
        }
        QCOMPARE(panel.topLevelItemCount(), int(allToolsCatalogue.size()));
        QCOMPARE(tools, 27);
        QCOMPARE(offered, 21);
    }

    void aClickOnAToolAsksForItsIdAndOnACategoryForNothing()
    {
        AllToolsPanel panel;
        // The clicks below are aimed at the centre of visualItemRect, in viewport coordinates, so
        // the panel needs the height to have those rows in view.
        panel.resize(260, 900);
        panel.show();
        QSignalSpy chosen(&panel, &AllToolsPanel::toolChosen);
        QTreeWidgetItem* mostUsed = allToolsCategory(panel, "Most used");
        QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, panel.visualItemRect(mostUsed).center());
        QCOMPARE(chosen.count(), 0);
        QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, panel.visualItemRect(mostUsed->child(2)).center());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("combine"));
    }

    // The keyboard opens what a click opens: arrows move, and Enter, Return
    // or Space on a tool ask for it; on a category or a coming tool, nothing.
    void keysOpenTheCurrentTool_data()
    {
        QTest::addColumn<QString>("row"); // "category", "tool" or "coming"
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Return on a tool") << "tool" << int(Qt::Key_Return) << "combine";
        QTest::newRow("Enter on a tool") << "tool" << int(Qt::Key_Enter) << "combine";
        QTest::newRow("Space on a tool") << "tool" << int(Qt::Key_Space) << "combine";
        QTest::newRow("Return on a category") << "category" << int(Qt::Key_Return) << "";
        QTest::newRow("Space on a coming tool") << "coming" << int(Qt::Key_Space) << "";
        QTest::newRow("a letter on a tool") << "tool" << int(Qt::Key_A) << "";
    }
    void keysOpenTheCurrentTool()
    {
        QFETCH(QString, row);
        QFETCH(int, key);
        QFETCH(QString, chosen);
        AllToolsPanel panel;
        panel.show();
        QTreeWidgetItem* mostUsed = allToolsCategory(panel, "Most used");
        QTreeWidgetItem* edit = allToolsCategory(panel, "Edit");
        // The coming tool is Edit's last row, child 6 of its 7; the tool is the third row of Most
        // used, whose id is "combine".
        QTreeWidgetItem* current = row == QLatin1String("category") ? mostUsed
                                   : row == QLatin1String("tool")   ? mostUsed->child(2)
                                                                    : edit->child(edit->childCount() - 1);
        panel.setCurrentItem(current);
        QSignalSpy spy(&panel, &AllToolsPanel::toolChosen);
        QTest::keyClick(&panel, Qt::Key(key));
        QCOMPARE(spy.count(), chosen.isEmpty() ? 0 : 1);
        if (!chosen.isEmpty()) {
            QCOMPARE(spy.at(0).at(0).toString(), chosen);
        }
    }
};

// The moc output included below belongs to a Q_OBJECT class defined in a .cpp file, so it has to
// follow the class.
QUORVALE_TEST(AllToolsPanelTest)
#include "AllToolsPanelTest.moc"
