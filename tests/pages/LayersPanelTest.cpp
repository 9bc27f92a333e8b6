/*
 * Exercises the layers panel alone, without a window or document, on small hand-built trees of
 * layers. The tests fill a panel with setLayers, switch layers by name or by a row's check box,
 * and read the result back as text lines, as a visibility list or through the visibilityChanged
 * signal. The rule behind most expectations is that a layer's id, not its row, is its place in the
 * visibility list.
 */
#include "TestRegistry.h"

#include "LayersPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

// The id is the layer's index in the visibility list; -1 makes a heading, which has no place
// there.
QpdfTools::Layer layersNode(const QString& name, int id, bool on, bool locked = false,
                            QList<QpdfTools::Layer> children = {})
{
    QpdfTools::Layer node;
    node.name = name;
    node.id = id;
    node.on = on;
    node.locked = locked;
    node.children = std::move(children);
    return node;
}

// A (on), B (off, locked) and the heading Group over C (on).
QList<QpdfTools::Layer> layersTree()
{
    // C sits one level down yet takes place 2, right after B, since the heading between them has
    // no number.
    return {layersNode("A", 0, true), layersNode("B", 1, false, true),
            layersNode("Group", -1, true, false, {layersNode("C", 2, true)})};
}

} // namespace

// The Layers side panel: its lines and visibility list, switching layers by
// name, and the help text.
class LayersPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void theTreeReadsAsLinesAndAVisibilityList()
    {
        LayersPanel panel;
        // Attached before the fill to show that setting up the ticks is not reported as a change
        // by the user.
        QSignalSpy changed(&panel, &LayersPanel::visibilityChanged);
        panel.setLayers(layersTree(), true);
        QCOMPARE(changed.count(), 0);
        // Four rows but three visibility values: a heading is shown in brackets without a state,
        // and a child is indented by two spaces.
        QCOMPARE(panel.lines(), QList<QString>({"A=on", "B  (locked)=off", "[Group]", "  C=on"}));
        QCOMPARE(panel.visibility(), QList<bool>({true, false, true}));
        QTreeWidgetItem* b = panel.tree()->topLevelItem(1);
        QVERIFY(!(b->flags() & Qt::ItemIsEnabled));
        QCOMPARE(b->toolTip(0), QStringLiteral("This layer is locked by the document"));
        QVERIFY(panel.tree()->topLevelItem(2)->font(0).bold());
        QVERIFY(panel.resetButton()->isEnabled());
    }

    void layersAreSwitchedByNameUnlessLocked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QList<QList<bool>>>("reported");
        // One text covers a locked layer, a heading and an unknown name, so a caller cannot tell
        // these apart by it.
        const QString notThere = QStringLiteral("locked or not found");
        // Each inner list is one signal with the visibility of all layers. Here {true, false,
        // true} becomes {false, false, true}; the next row changes nothing and so reports nothing.
        QTest::newRow("a layer turned off") << "A" << false << QString() << QList<QList<bool>>{{false, false, true}};
        QTest::newRow("a layer already on") << "A" << true << QString() << QList<QList<bool>>{};
        QTest::newRow("a locked layer") << "B" << true << notThere << QList<QList<bool>>{};
        // The suffix belongs to the row's display, so the shown text does not work as a name.
        QTest::newRow("the text shown for a locked layer") << "B  (locked)" << true << notThere
                                                           << QList<QList<bool>>{};
        QTest::newRow("a heading") << "Group" << false << notThere << QList<QList<bool>>{};
        QTest::newRow("no such layer") << "D" << false << notThere << QList<QList<bool>>{};
        // C is found below its heading, and its id 2 changes the last value of the list.
        QTest::newRow("a child") << "C" << false << QString() << QList<QList<bool>>{{true, false, false}};
    }
    void layersAreSwitchedByNameUnlessLocked()
    {
        QFETCH(QString, name);
        QFETCH(bool, on);
        QFETCH(QString, refusal);
        QFETCH(QList<QList<bool>>, reported);
        LayersPanel panel;
        panel.setLayers(layersTree(), true);
        // Attached after the fill, so it holds only what setVisible causes.
        QSignalSpy changed(&panel, &LayersPanel::visibilityChanged);
        QCOMPARE(panel.setVisible(name, on), refusal);
        QList<QList<bool>> got;
        for (const QList<QVariant>& signal : std::as_const(changed)) {
            got.append(signal.at(0).value<QList<bool>>());
        }
        QCOMPARE(got, reported);
    }

    // A layer is its group: a name two groups share switches neither, a name
    // that looks like the text of a locked row is a name like any other, and
    // a group the order lists twice ticks in both rows.
    void layersAreFoundByTheirGroup()
    {
        LayersPanel panel;
        // Ids 0 to 3 spread over six rows: the two Notes are different groups, while both rows of
        // Twice carry id 3 and are one group.
        panel.setLayers({layersNode("Notes", 0, true), layersNode("Notes", 1, true),
                         layersNode("Plan  (locked)", 2, true), layersNode("Twice", 3, true),
                         layersNode("Group", -1, true, false, {layersNode("Twice", 3, true)})},
                        true);
        QSignalSpy changed(&panel, &LayersPanel::visibilityChanged);
        QCOMPARE(panel.setVisible("Notes", false), QStringLiteral("several layers have that name"));
        QCOMPARE(changed.count(), 0);
        // Names are compared whole: "Plan" is not the layer "Plan  (locked)", which the next line
        // switches because nothing locks it.
        QCOMPARE(panel.setVisible("Plan", false), QStringLiteral("locked or not found"));
        QCOMPARE(panel.setVisible("Plan  (locked)", false), QString());
        QCOMPARE(panel.setVisible("Twice", false), QString());
        // Four values for five layer rows, as the two rows of id 3 share the last one.
        QCOMPARE(panel.visibility(), QList<bool>({true, true, false, false}));
        QCOMPARE(panel.lines(), QList<QString>({"Notes=on", "Notes=on", "Plan  (locked)=off", "Twice=off",
                                                "[Group]", "  Twice=off"}));

        // A tick in the second row of a group is the group's, as the user sees it.
        QTreeWidgetItem* second = panel.tree()->topLevelItem(4)->child(0);
        // Changes the item itself, the way a click would, instead of going through setVisible.
        second->setCheckState(0, Qt::Checked);
        QCOMPARE(panel.visibility(), QList<bool>({true, true, false, true}));
        QCOMPARE(panel.tree()->topLevelItem(3)->checkState(0), Qt::Checked);
    }

    void numbersNoRowCarriesCountAsShown()
    {
        LayersPanel panel;
        // Ids 0 and 2 leave a gap at 1. The list still needs three places to keep the ids as
        // indexes, and the gap is filled with true, giving {false, true, false}.
        panel.setLayers({layersNode("First", 0, false), layersNode("Third", 2, false)}, true);
        QCOMPARE(panel.visibility(), QList<bool>({false, true, false}));
    }

    void theHelpSaysWhatThereIs_data()
    {
        QTest::addColumn<bool>("hasDocument");
        QTest::addColumn<bool>("hasLayers");
        QTest::addColumn<bool>("reading"); // the layers are still being read
        QTest::addColumn<QString>("help");
        QTest::newRow("no document") << false << false << false << "No document open";
        QTest::newRow("no layers") << true << false << false << "This document has no layers.";
        QTest::newRow("layers") << true << true << false
                                << "Tick a layer to show it, untick it to hide it (on screen and when printing). "
                                   "Saving keeps the layers as they are shown.";
        QTest::newRow("being read") << true << false << true << "Reading the document's layers\u2026";
    }
    void theHelpSaysWhatThereIs()
    {
        QFETCH(bool, hasDocument);
        QFETCH(bool, hasLayers);
        QFETCH(bool, reading);
        QFETCH(QString, help);
        LayersPanel panel;
        // Filled first, so the rows without layers prove that the earlier lines are removed, not
        // just that a new panel is empty.
        panel.setLayers(layersTree(), true);
        if (reading) {
            // Needs no layers passed in: it has to empty the tree and disable the reset button by
            // itself.
            panel.setReading();
        } else {
            panel.setLayers(hasLayers ? layersTree() : QList<QpdfTools::Layer>(), hasDocument);
        }
        QCOMPARE(panel.helpLabel()->text(), help);
        QCOMPARE(panel.resetButton()->isEnabled(), hasLayers);
        if (!hasLayers) {
            QVERIFY(panel.lines().isEmpty());
        }
    }
};

// Needs the moc include below, as the Q_OBJECT class is defined in this .cpp file.
QUORVALE_TEST(LayersPanelTest)
#include "LayersPanelTest.moc"
