/*
 * Checks how the engine lists a document's layers, shows and hides them, and carries the result
 * through saving, reloading and page edits. Most tests open a three-layer fixture, pass
 * setLayersVisible() a list of flags indexed by layer id, and then look twice: at the layer tree
 * as text and at the coloured squares that are really painted. A successful change leaves the
 * document held in memory, a refused one doesn't. Undoing means passing the earlier flags again.
 */
#include "LayerDescription.h"
#include "TestEngine.h"
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "layers/QpdfToolsLayers.h"
#include "qpdf/QpdfTools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes the document to memory and reloads it from those bytes.
QByteArray saveAndReload(TestEngine& engine, int docId)
{
    return engine.onRecord<QByteArray>(docId, [&engine](OpenDocument& doc) {
        const QByteArray bytes = engine.saveToMemory(doc, nullptr);
        return engine.reloadFromBytes(doc, bytes, nullptr) ? bytes : QByteArray();
    });
}

// Three layers on one page, each a square of its colour: Red (shown), Green
// (hidden) and Blue (shown, locked by the document) under a heading.
TestPdf::Document threeLayers(const QString& moreCatalog = {})
{
    TestPdf::Document document;
    document.objects = {QStringLiteral("<< /Type /OCG /Name (Red) >>"),
                        QStringLiteral("<< /Type /OCG /Name (Green) >>"),
                        QStringLiteral("<< /Type /OCG /Name (Blue) >>")};
    // @0 to @2 stand for the objects above, in that order. Blue is listed inside a nested array
    // whose first entry is the heading More, which is no layer itself. moreCatalog goes in for %1,
    // so that a test can add entries such as page labels.
    document.extraCatalog =
        QStringLiteral("<< /OCProperties << /OCGs [@0 @1 @2] /D << /Order [@0 @1 [(More) @2]] /OFF [@1] "
                       "/Locked [@2] >> >> %1 >>")
            .arg(moreCatalog);
    TestPdf::Page page;
    page.resources = QStringLiteral("<< /Properties << /L0 @0 /L1 @1 /L2 @2 >> >>");
    page.content = "/OC /L0 BDC 1 0 0 rg 50 600 100 100 re f EMC\n"
                   "/OC /L1 BDC 0 1 0 rg 200 600 100 100 re f EMC\n"
                   "/OC /L2 BDC 0 0 1 rg 350 600 100 100 re f EMC\n";
    document.pages = {page, TestPdf::Page{}};
    return document;
}

// The visibility list of a tree, as the layers panel hands it over.
void collectVisibility(const QList<QpdfTools::Layer>& layers, QList<bool>* out)
{
    for (const QpdfTools::Layer& layer : layers) {
        // A heading has the id -1 and no flag, but its children are still visited. Gaps are filled
        // with true, which is also how the engine takes a missing entry, so the order in which the
        // ids turn up doesn't matter.
        if (layer.id >= 0) {
            while (out->size() <= layer.id) {
                out->append(true);
            }
            (*out)[layer.id] = layer.on;
        }
        collectVisibility(layer.children, out);
    }
}

QList<bool> visibilityOf(const QList<QpdfTools::Layer>& layers)
{
    QList<bool> out;
    collectVisibility(layers, &out);
    return out;
}

// Which squares show on the first page: "R", "G" and "B" in that order.
QString squares(PdfEngine& engine, int docId)
{
    const QImage page = engine.renderForPrint(docId, 0, 1.0, false, false, false, false);
    QString shown;
    // Each sample is the middle of its square: Red covers x 50 to 150 and y 600 to 700, so its
    // centre is (100, 650), which is 792 - 650 = 142 from the top of a page 792 high. Away from
    // the edges the colour is unmixed and can be compared exactly.
    if (page.pixelColor(100, 142) == QColor(Qt::red)) {
        shown += QLatin1Char('R');
    }
    if (page.pixelColor(250, 142) == QColor(Qt::green)) {
        shown += QLatin1Char('G');
    }
    if (page.pixelColor(400, 142) == QColor(Qt::blue)) {
        shown += QLatin1Char('B');
    }
    return shown;
}

// The fixture as opened, in the notation of describeLayers(): name#id, then off or locked where it
// applies, with the children in braces.
const QString initialTree = QStringLiteral("Red#0 Green#1 off More#-1 {Blue#2 locked}");

} // namespace

class PdfEngineLayersTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    QString file(const QByteArray& bytes)
    {
        return TestPdf::write(m_dir.filePath(QStringLiteral("l%1.pdf").arg(++m_files)), bytes);
    }

private slots:
    void listsTheLayersOfTheFile()
    {
        TestEngine engine;
        const int id = engine.open(file(TestPdf::build(threeLayers())), {}).docId;
        QCOMPARE(describeLayers(engine.layers(id)), initialTree);
        QCOMPARE(squares(engine, id), QStringLiteral("RB"));
        QVERIFY(engine.layers(id + 1).isEmpty());
    }

    void showsAndHidesLayers_data()
    {
        QTest::addColumn<QList<bool>>("visibility");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("squares");
        QTest::newRow("hide red") << QList<bool>{false, false, true}
                                  << "Red#0 off Green#1 off More#-1 {Blue#2 locked}"
                                  << "B";
        QTest::newRow("show green") << QList<bool>{true, true, true}
                                    << "Red#0 Green#1 More#-1 {Blue#2 locked}"
                                    << "RGB";
        // Missing entries mean shown, not unchanged: with the single flag false, Red goes off and
        // Green, hidden by the file, comes on.
        QTest::newRow("a short list shows the rest")
            << QList<bool>{false} << "Red#0 off Green#1 More#-1 {Blue#2 locked}"
            << "GB";
    }

    void showsAndHidesLayers()
    {
        QFETCH(QList<bool>, visibility);
        QFETCH(QString, tree);
        QFETCH(QString, squares);
        TestEngine engine;
        const int id = engine.open(file(TestPdf::build(threeLayers())), {}).docId;
        const PdfEngine::EditResult result = engine.setLayersVisible(id, visibility);
        QVERIFY2(result.ok, qPrintable(result.message));
        // Both pages count as changed although only the first has layer content. The undo token is
        // 0, as passing the earlier flags is the way back.
        QCOMPARE(result.changedPages, QList<int>({0, 1}));
        QCOMPARE(result.info.docId, id);
        QCOMPARE(result.undoToken, 0);
        QVERIFY(engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.heldInMemory; }));
        QCOMPARE(describeLayers(engine.layers(id)), tree);
        // The fetched local squares hides the function of that name, hence the ::.
        QCOMPARE(::squares(engine, id), squares);
    }

    void lockedLayerIsRefused()
    {
        TestEngine engine;
        const int id = engine.open(file(TestPdf::build(threeLayers())), {}).docId;
        // Blue is locked and shown, so the flag false for it refuses the whole call: Red and Green
        // keep their state too. Passing true for Blue, as in the rows above, asks for no change
        // and is accepted.
        const PdfEngine::EditResult result = engine.setLayersVisible(id, {false, true, false});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("This layer is locked by the document."));
        QVERIFY(!engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.heldInMemory; }));
        QCOMPARE(describeLayers(engine.layers(id)), initialTree);
        QCOMPARE(squares(engine, id), QStringLiteral("RB"));
    }

    void changeIsUndoneBySettingTheEarlierVisibility()
    {
        TestEngine engine;
        const int id = engine.open(file(TestPdf::build(threeLayers())), {}).docId;
        const QList<bool> before = visibilityOf(engine.layers(id));
        QCOMPARE(before, QList<bool>({true, false, true}));
        QVERIFY(engine.setLayersVisible(id, {false, true}).ok);
        QCOMPARE(squares(engine, id), QStringLiteral("GB"));
        QVERIFY(engine.setLayersVisible(id, before).ok);
        QCOMPARE(describeLayers(engine.layers(id)), initialTree);
        QCOMPARE(squares(engine, id), QStringLiteral("RB"));
    }

    void hiddenLayersStayHiddenAfterSavingAndReloading()
    {
        TestEngine engine;
        const int id = engine.open(file(TestPdf::build(threeLayers())), {}).docId;
        QVERIFY(engine.setLayersVisible(id, {false, true, true}).ok);
        const QByteArray saved = saveAndReload(engine, id);
        QVERIFY(!saved.isEmpty());
        const QString tree = QStringLiteral("Red#0 off Green#1 More#-1 {Blue#2 locked}");
        QCOMPARE(describeLayers(engine.layers(id)), tree);
        QCOMPARE(squares(engine, id), QStringLiteral("GB"));

        // The saved bytes are opened as a new document as well, so the state must come from the
        // file and not from anything the first document kept.
        const int reopened = engine.open(file(saved), {}).docId;
        QVERIFY(reopened != 0);
        QCOMPARE(describeLayers(engine.layers(reopened)), tree);
        QCOMPARE(squares(engine, reopened), QStringLiteral("GB"));
    }

    void documentWithoutLayersSaysSo()
    {
        TestEngine engine;
        const int id = engine.open(file(TestPdf::pages(2)), {}).docId;
        QVERIFY(engine.layers(id).isEmpty());
        const PdfEngine::EditResult result = engine.setLayersVisible(id, {false});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("This document has no layers."));
        QCOMPARE(result.info.docId, id);
        QVERIFY(!engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.heldInMemory; }));

        // An unknown id fails without a message, unlike the document without layers above, which
        // says why.
        const PdfEngine::EditResult closed = engine.setLayersVisible(id + 1, {false});
        QVERIFY(!closed.ok);
        QVERIFY(closed.message.isEmpty());
    }

    void labelsOfTheFileAreKeptAcrossALayerChange()
    {
        TestEngine engine;
        const QString path = file(TestPdf::build(
            threeLayers(QStringLiteral("/PageLabels << /Nums [0 << /S /A >> 1 << /S /D /St 5 >>] >>"))));
        const int id = engine.open(path, {}).docId;
        QVERIFY(engine.setLayersVisible(id, {false}).ok);
        // With the file gone, the labels have to come from the document in memory. The second
        // range starts at page index 1 with 5, so the blank page added at the end is labelled 6.
        QVERIFY(QFile::remove(path));
        QCOMPARE(engine.pageLabelRanges(id).size(), 2);
        QCOMPARE(engine.insertBlankPage(id, 2, {100, 100}).info.pageLabels, QList<QString>({"A", "5", "6"}));
    }
};

QUORVALE_TEST(PdfEngineLayersTest)
#include "PdfEngineLayersTest.moc"
