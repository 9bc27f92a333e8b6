/*
 * Checks how QpdfTools turns a PDF's optional-content groups into a tree of layers, and how it
 * rewrites which of them are shown. layerDocument builds a PDF in memory from a row's
 * /OCProperties text, where @0, @1 and so on name the group objects. Reading tests compare the
 * tree as one line of text or measure its depth and size. Writing tests open the changed bytes
 * with qpdf, look at /ON, /OFF and /BaseState, and then read the layers back.
 */
#include "CpuClock.h"
#include "LayerDescription.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "layers/QpdfToolsLayers.h"
#include "qpdf/QpdfTools.h"

#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace {

// Five named groups, @0..@4 ("g1".."g5"); @5 is a group without a name.
QStringList groupObjects()
{
    QStringList objects;
    for (int i = 1; i <= 5; ++i) {
        objects.append(QStringLiteral("<< /Type /OCG /Name (g%1) >>").arg(i));
    }
    objects.append(QStringLiteral("<< /Type /OCG >>"));
    return objects;
}

// An @n in properties stands for entry n of objects, so a caller that adds its own objects passes
// the whole list, groups included. Empty properties leave /OCProperties out of the catalog
// altogether, which gives a document without layers.
QByteArray layerDocument(const QString& properties, QStringList objects = groupObjects())
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}};
    document.objects = objects;
    if (!properties.isEmpty()) {
        document.extraCatalog = QStringLiteral("<< /OCProperties %1 >>").arg(properties);
    }
    return TestPdf::build(document);
}

int nodeCount(const QList<QpdfTools::Layer>& layers)
{
    int count = 0;
    for (const QpdfTools::Layer& layer : layers) {
        count += 1 + nodeCount(layer.children);
    }
    return count;
}

// Returns the number of levels and puts the name of a node on the lowest one into deepest. An
// empty list gives 0 and leaves deepest as it was.
int treeDepth(const QList<QpdfTools::Layer>& layers, QString* deepest)
{
    int depth = 0;
    for (const QpdfTools::Layer& layer : layers) {
        QString below;
        const int d = 1 + treeDepth(layer.children, &below);
        // Strictly greater, so the first of several equally deep nodes wins.
        // deepOrderIsCutAtDepth32 relies on it: L33 and a g1 are siblings at depth 33, and L33
        // comes first.
        if (d > depth) {
            depth = d;
            *deepest = layer.children.isEmpty() ? layer.name : below;
        }
    }
    return depth;
}

QList<QpdfTools::Layer> read(const QByteArray& pdf)
{
    QList<QpdfTools::Layer> layers;
    QString error;
    if (!QpdfTools::readLayersFromBytes(pdf, {}, &layers, &error)) {
        qWarning("%s", qPrintable(error));
    }
    return layers;
}

// The names of the groups in one array of /D, in order.
QStringList configNames(const QByteArray& pdf, const char* key)
{
    // Looks at the raw dictionary, so a writing test can check the stored arrays apart from the
    // layer reader. A missing array gives the same empty list as an empty one.
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    QPDFObjectHandle list = qpdf.getRoot().getKey("/OCProperties").getKey("/D").getKey(key);
    QStringList names;
    if (!list.isArray()) {
        return names;
    }
    for (QPDFObjectHandle group : list.aitems()) {
        names.append(QpdfTools::textValue(group.getKey("/Name")));
    }
    return names;
}

} // namespace

// Qt Test runs the private slots as tests. Before a slot it calls the one with the same name plus
// _data, which fills the rows that QFETCH reads by column name, so the names of a pair have to
// change together.
class QpdfLayersTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheTreeAsTheDocumentPresentsIt_data()
    {
        QTest::addColumn<QString>("properties");
        // A node is written as its name, # and its index in /OCGs (-1 for a heading), then off or
        // locked where that holds, with children in braces.
        QTest::addColumn<QString>("tree");
        QTest::newRow("no layers") << QString() << QString();
        QTest::newRow("groups not in an array") << "<< /OCGs @0 /D << >> >>" << QString();
        QTest::newRow("no order: every group, flat") << "<< /OCGs [@0 @1 @2] /D << >> >>"
                                                     << "g1#0 g2#1 g3#2";
        QTest::newRow("no default configuration") << "<< /OCGs [@0 @1] >>"
                                                  << "g1#0 g2#1";
        QTest::newRow("base state off with one group on")
            << "<< /OCGs [@0 @1 @2] /D << /BaseState /OFF /ON [@1] >> >>"
            << "g1#0 off g2#1 g3#2 off";
        QTest::newRow("off and locked lists") << "<< /OCGs [@0 @1 @2] /D << /OFF [@0] /Locked [@2 @0] >> >>"
                                              << "g1#0 off locked g2#1 g3#2 locked";
        // @5 stands fifth in /OCGs, so the name made up for it counts from one (Layer 5) while its
        // index counts from zero (#4).
        QTest::newRow("a group without a name") << "<< /OCGs [@0 @1 @2 @3 @5] /D << >> >>"
                                                << "g1#0 g2#1 g3#2 g4#3 Layer 5#4";
        // An array right after a group holds that group's children, so g2 and g3 go under g1. An
        // array that begins with a string becomes a heading with the rest of the array under it.
        QTest::newRow("sub-layers and a heading")
            << "<< /OCGs [@0 @1 @2 @3] /D << /Order [@0 [@1 @2] [(Heading) @3]] >> >>"
            << "g1#0 {g2#1 g3#2} Heading#-1 {g4#3}";
        QTest::newRow("an unlabelled array first") << "<< /OCGs [@0 @1] /D << /Order [[@0 @1]] >> >>"
                                                   << "g1#0 g2#1";
        // @4 is a group object but is not listed in /OCGs, and the string and the number are no
        // groups either. With nothing usable in /Order, the flat list from /OCGs is given.
        QTest::newRow("an order that names no known group")
            << "<< /OCGs [@0 @1] /D << /Order [@4 (text) 7] >> >>"
            << "g1#0 g2#1";
        QTest::newRow("a group listed twice") << "<< /OCGs [@0 @1] /D << /Order [@1 @0 @1] >> >>"
                                              << "g2#1 g1#0 g2#1";
        QTest::newRow("a heading with nothing under it") << "<< /OCGs [@0] /D << /Order [@0 [(Empty)]] >> >>"
                                                         << "g1#0 Empty#-1";
    }

    void readsTheTreeAsTheDocumentPresentsIt()
    {
        QFETCH(QString, properties);
        QFETCH(QString, tree);
        QCOMPARE(describeLayers(read(layerDocument(properties))), tree);
    }

    void deepOrderIsCutAtDepth32()
    {
        // Arrays nested 40 deep, each "[(Ln) <next> @0]": the one at depth 33
        // still gives its heading, with nothing under it.
        QString order = QStringLiteral("@0");
        // Built from the inside out: the first pass makes the L40 array and the last one wraps the
        // whole in L1, so Ln sits at depth n.
        for (int level = 40; level >= 1; --level) {
            order = QStringLiteral("[(L%1) %2 @0]").arg(level).arg(order);
        }
        const QList<QpdfTools::Layer> layers =
            read(layerDocument(QStringLiteral("<< /OCGs [@0] /D << /Order [%1] >> >>").arg(order)));
        QString deepest;
        QCOMPARE(treeDepth(layers, &deepest), 33);
        QCOMPARE(deepest, QStringLiteral("L33"));
    }

    void orderThatMultipliesItselfIsCapped()
    {
        // Each array names the one before it a thousand times: 10^12 nodes
        // described in a few kilobytes.
        QStringList objects = groupObjects();
        // The groups take entries 0 to 5, so the four arrays become @6 to @9. item is made before
        // the append, when size() - 1 is still the array of the pass before: the second pass names
        // @6, the third @7.
        for (int level = 0; level < 4; ++level) {
            const QString item =
                level == 0 ? QStringLiteral("@0") : QStringLiteral("@%1").arg(objects.size() - 1);
            QStringList items;
            for (int i = 0; i < 1000; ++i) {
                items.append(item);
            }
            objects.append(QStringLiteral("[%1]").arg(items.join(QLatin1Char(' '))));
        }
        const QByteArray pdf = layerDocument(
            QStringLiteral("<< /OCGs [@0] /D << /Order @%1 >> >>").arg(objects.size() - 1), objects);
        CpuClock timer;
        timer.start();
        const QList<QpdfTools::Layer> layers = read(pdf);
        QVERIFY(nodeCount(layers) <= 100000);
        // The cap has to cut the tree short, not throw it away; an empty result would pass the
        // upper limit too.
        QVERIFY(nodeCount(layers) > 0);
        QVERIFY2(timer.elapsed() < 10000, "reading a hostile order took too long");
    }

    void readFailuresAreReported()
    {
        QList<QpdfTools::Layer> layers;
        QString error;
        QVERIFY(!QpdfTools::readLayersFromBytes("no document here", {}, &layers, &error));
        // The user's sentences; the library's words only in the log.
        QVERIFY2(error.endsWith(QLatin1String(", so nothing was changed.")), qPrintable(error));
        QVERIFY(!QpdfTools::readLayersFromFile(QStringLiteral("/nonexistent/x.pdf"), {}, &layers, &error));
        QVERIFY2(error.endsWith(QLatin1String(", so nothing was changed.")), qPrintable(error));
    }

    void visibilityRewritesTheDefaultConfiguration_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QList<bool>>("visibility");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("off");
        QTest::newRow("short list: the rest shown")
            << "/D << /BaseState /OFF /OFF [@0] >>" << QList<bool>{false} << QStringList{"g2", "g3"}
            << QStringList{"g1"};
        QTest::newRow("no configuration yet")
            << QString() << QList<bool>{true, false, true} << QStringList{"g1", "g3"} << QStringList{"g2"};
        QTest::newRow("longer list than groups") << "/D << >>" << QList<bool>{false, false, false, true}
                                                 << QStringList{} << QStringList{"g1", "g2", "g3"};
        QTest::newRow("locked group named as it stands")
            << "/D << /Locked [@1] /OFF [@1] >>" << QList<bool>{false, false, true} << QStringList{"g3"}
            << QStringList{"g1", "g2"};
        // The list ends at g1. g2 is not locked and comes out shown, while g3 is locked and off
        // and so stays off.
        QTest::newRow("locked group past the list keeps its state")
            << "/D << /Locked [@2] /OFF [@2] >>" << QList<bool>{true} << QStringList{"g1", "g2"}
            << QStringList{"g3"};
    }

    void visibilityRewritesTheDefaultConfiguration()
    {
        QFETCH(QString, config);
        QFETCH(QList<bool>, visibility);
        QFETCH(QStringList, on);
        QFETCH(QStringList, off);
        const QByteArray pdf = layerDocument(QStringLiteral("<< /OCGs [@0 @1 @2] %1 >>").arg(config));
        QString error;
        bool locked = true;
        const QByteArray changed = QpdfTools::setLayerVisibility(pdf, {}, visibility, &error, &locked);
        QVERIFY2(!changed.isEmpty(), qPrintable(error));
        QVERIFY(!locked);
        QCOMPARE(configNames(changed, "/ON"), on);
        QCOMPARE(configNames(changed, "/OFF"), off);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, changed, {});
        QCOMPARE(
            QpdfTools::nameValue(qpdf.getRoot().getKey("/OCProperties").getKey("/D").getKey("/BaseState")),
            QStringLiteral("/ON"));
        // What the reader calls shown must agree with the /ON list. Matching by name works because
        // g1 to g3 all differ.
        for (const QpdfTools::Layer& layer : read(changed)) {
            QCOMPARE(layer.on, on.contains(layer.name));
        }
    }

    // An empty result can mean that there was nothing to change, that a locked group stood in the
    // way, or that the bytes could not be read. The last two columns tell these apart.
    void visibilityChangesThatCannotBeMade_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QList<bool>>("visibility");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("failed"); // an error text was given
        QTest::newRow("no layers") << layerDocument({}) << QList<bool>{true} << false << false;
        QTest::newRow("groups not in an array")
            << layerDocument(QStringLiteral("<< /OCGs @0 >>")) << QList<bool>{false} << false << false;
        QTest::newRow("hiding a locked group")
            << layerDocument(QStringLiteral("<< /OCGs [@0 @1] /D << /Locked [@1] >> >>"))
            << QList<bool>{true, false} << true << false;
        // g1 alone could be hidden, but g2 is locked and off. One change that is not allowed turns
        // down the whole request.
        QTest::newRow("showing a locked group among other changes")
            << layerDocument(QStringLiteral("<< /OCGs [@0 @1] /D << /Locked [@1] /OFF [@1] >> >>"))
            << QList<bool>{false, true} << true << false;
        QTest::newRow("damaged bytes")
            << QByteArray("%PDF-1.7 nothing else") << QList<bool>{true} << false << true;
    }

    void visibilityChangesThatCannotBeMade()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QList<bool>, visibility);
        QFETCH(bool, locked);
        QFETCH(bool, failed);
        QString error;
        // Starts as the opposite of the expected answer, so a call that does not write it fails
        // the check below.
        bool refused = !locked;
        QVERIFY(QpdfTools::setLayerVisibility(pdf, {}, visibility, &error, &refused).isEmpty());
        QCOMPARE(refused, locked);
        QCOMPARE(!error.isEmpty(), failed);
        if (failed) {
            QVERIFY2(error.endsWith(QLatin1String(", so nothing was changed.")), qPrintable(error));
        }
    }
};

QUORVALE_TEST(QpdfLayersTest)
#include "QpdfLayersTest.moc"
