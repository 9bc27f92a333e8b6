#include "TestRegistry.h"

#include "LayersPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {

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
        QSignalSpy changed(&panel, &LayersPanel::visibilityChanged);
        panel.setLayers(layersTree(), true);
        QCOMPARE(changed.count(), 0);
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
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QList<QList<bool>>>("reported");
        QTest::newRow("a layer turned off") << "A" << false << true << QList<QList<bool>>{{false, false, true}};
        QTest::newRow("a layer already on") << "A" << true << true << QList<QList<bool>>{};
        QTest::newRow("a locked layer") << "B" << true << false << QList<QList<bool>>{};
        QTest::newRow("a heading") << "Group" << false << false << QList<QList<bool>>{};
        QTest::newRow("no such layer") << "D" << false << false << QList<QList<bool>>{};
        QTest::newRow("a child") << "C" << false << true << QList<QList<bool>>{{true, false, false}};
    }
    void layersAreSwitchedByNameUnlessLocked()
    {
        QFETCH(QString, name);
        QFETCH(bool, on);
        QFETCH(bool, switched);
        QFETCH(QList<QList<bool>>, reported);
        LayersPanel panel;
        panel.setLayers(layersTree(), true);
        QSignalSpy changed(&panel, &LayersPanel::visibilityChanged);
        QCOMPARE(panel.setVisible(name, on), switched);
        QList<QList<bool>> got;
        for (const QList<QVariant>& signal : std::as_const(changed)) {
            got.append(signal.at(0).value<QList<bool>>());
        }
        QCOMPARE(got, reported);
    }

    void sameNamedLayersAllFollow()
    {
        LayersPanel panel;
        panel.setLayers({layersNode("Notes", 0, true), layersNode("Notes", 1, true)}, true);
        QSignalSpy changed(&panel, &LayersPanel::visibilityChanged);
        QVERIFY(panel.setVisible("Notes", false));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(panel.visibility(), QList<bool>({false, false}));
    }

    void numbersNoRowCarriesCountAsShown()
    {
        LayersPanel panel;
        panel.setLayers({layersNode("First", 0, false), layersNode("Third", 2, false)}, true);
        QCOMPARE(panel.visibility(), QList<bool>({false, true, false}));
    }

    void theHelpSaysWhatThereIs_data()
    {
        QTest::addColumn<bool>("hasDocument");
        QTest::addColumn<bool>("hasLayers");
        QTest::addColumn<QString>("help");
        QTest::newRow("no document") << false << false << "No document open";
        QTest::newRow("no layers") << true << false << "This document has no layers.";
        QTest::newRow("layers") << true << true
                                << "Tick a layer to show it, untick it to hide it (on screen and when printing). "
                                   "Saving keeps the layers as they are shown.";
    }
    void theHelpSaysWhatThereIs()
    {
        QFETCH(bool, hasDocument);
        QFETCH(bool, hasLayers);
        QFETCH(QString, help);
        LayersPanel panel;
        panel.setLayers(layersTree(), true);
        panel.setLayers(hasLayers ? layersTree() : QList<QpdfTools::Layer>(), hasDocument);
        QCOMPARE(panel.helpLabel()->text(), help);
        QCOMPARE(panel.resetButton()->isEnabled(), hasLayers);
        if (!hasLayers) {
            QVERIFY(panel.lines().isEmpty());
        }
    }
};

QUORVALE_TEST(LayersPanelTest)
#include "LayersPanelTest.moc"
