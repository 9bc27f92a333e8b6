#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray editingText(double x, double y, const QByteArray& text, const QByteArray& state = {})
{
    return "BT " + state + " /F1 12 Tf " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" +
           text + ") Tj ET\n";
}

} // namespace

class EditingCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    QString m_doc;
    QString m_objectsDoc;
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        TestPdf::Page page;
        page.content = editingText(283.656, 740, "Heading") + editingText(72, 700, "Short.") +
                       editingText(72, 686, "A much longer second line of the paragraph") +
                       "BT 0.2 0.4 0.6 rg /F2 10 Tf 2 0 0 3 72.25 500 Tm (Big 100%1) Tj ET\n";
        m_doc = TestPdf::write(m_dir.filePath("text.pdf"), TestPdf::build({page}));

        // A picture of 8 x 4 grey pixels, a filled square and a word, in that order.
        TestPdf::Page objects;
        objects.size = QSizeF(300, 200);
        objects.content = "q 100 0 0 50 20 100 cm BI /W 8 /H 4 /CS /G /BPC 8 ID\n" + QByteArray(32, '\x80') +
                          "\nEI Q\n0 0 1 rg 150 100 40 40 re f\n" + editingText(200, 40, "Objects");
        m_objectsDoc = TestPdf::write(m_dir.filePath("objects.pdf"), TestPdf::build({objects}));
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void textStepsPrintTheEnginesRecords()
    {
        QVERIFY(m_window->openFile(m_doc));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("textblocks:1"));
        QVERIFY(m_window->runTestStep("textruns:1"));
        const QList<QByteArray> lines = out.text().split('\n');
        QCOMPARE(lines.size(), 3 + 4 + 1);
        QVERIFY2(lines.at(0).startsWith("BLOCK<<0|Helvetica|12.0pt|lines=1|align=1|rtl=0|mode=0|rect=284,"),
                 lines.at(0).constData());
        QVERIFY(lines.at(0).endsWith("|Heading>>"));
        // The short first line ends where a line break was.
        QVERIFY2(lines.at(1).startsWith("BLOCK<<1,2|Helvetica|12.0pt|lines=2|align=0|rtl=0|mode=0|rect=72,"),
                 lines.at(1).constData());
        QVERIFY(lines.at(1).endsWith("|Short.\xC2\xB6"
                                     "A much longer second line of the paragraph>>"));
        QVERIFY(lines.at(2).startsWith("BLOCK<<3|Courier|30.0pt|"));
        QVERIFY2(
            lines.at(6).startsWith("RUN<<3|Courier|emb=0 sub=0|size=30.00|m=2.00,0.00,0.00,3.00,72.3,500.0|"
                                   "rect=7"),
            lines.at(6).constData());
        // A text that holds a placeholder is printed as it is.
        QVERIFY2(lines.at(6).endsWith("|mode=0|#336699|Big 100%1>>"), lines.at(6).constData());
        QCOMPARE(lines.last(), QByteArray());
    }

    void objectStepsListSelectAndDragPageObjects()
    {
        QVERIFY(m_window->openFile(m_objectsDoc));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("objects:1"));
        QVERIFY(m_window->runTestStep("objselect:1|0"));
        QVERIFY(m_window->runTestStep("objdrag:9|40,10|shift|hold"));
        QVERIFY(m_window->runTestStep("objrelease"));
        QVERIFY(m_window->runTestStep("objdrag:9|40,10||hold"));
        const QList<QByteArray> lines = out.text().split('\n');
        QCOMPARE(lines.size(), 3 + 3 + 1);
        QCOMPARE(lines.at(0), QByteArray("OBJ<<0|kind=1|parts=0|rect=20.0,50.0,100.0,50.0|px=8x4|jpeg=0>>"));
        QVERIFY2(lines.at(1).startsWith("OBJ<<1|kind=2|parts=1|"), lines.at(1).constData());
        QVERIFY2(lines.at(2).startsWith("OBJ<<2|kind=4|parts=2|"), lines.at(2).constData());
        QVERIFY2(lines.at(3).startsWith("OBJDRAG<<drag=4 handle=9 xf=0.87,0.50,-0.50,0.87,"), lines.at(3).constData());
        // The release turns the picture, as one edit.
        QVERIFY2(lines.at(4).startsWith("NOTE<<Turn object"), lines.at(4).constData());
        // Without Shift the turn is not snapped.
        QVERIFY2(lines.at(5).startsWith("OBJDRAG<<drag=4 handle=9 xf=0.84,0.54,-0.54,0.84,"),
                 lines.at(5).constData());
    }

    void stepResults_data()
    {
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("result");
        QTest::newRow("text runs without a document") << false << "textruns:1" << true << false;
        QTest::newRow("text blocks without a document") << false << "textblocks:1" << true << false;
        QTest::newRow("a page that is no number prints nothing") << true << "textblocks:x" << true << true;
        QTest::newRow("a page past the end prints nothing") << true << "textruns:9" << true << true;
        QTest::newRow("a step of another area") << true << "pageinfo:1" << false << false;
        QTest::newRow("a misspelt step") << true << "textrun:1" << false << false;
        QTest::newRow("a link drag without a link") << true << "linkdrag:1|0|4|10,10" << true << false;
        QTest::newRow("text shown that no block holds") << true << "textshow:1|Nowhere" << true << false;
    }
    void stepResults()
    {
        QFETCH(bool, withDocument);
        QFETCH(QString, step);
        if (withDocument) {
            QVERIFY(m_window->openFile(m_doc));
        }
        CapturedOutput out(stdout);
        bool handled = false;
        QTEST(m_window->runEditTestStep(step, &handled), "result");
        QTEST(handled, "handled");
        if (handled) {
            QCOMPARE(out.text(), QByteArray());
        }
    }

    void syncOutlineTakesOnlyAChangedOutline_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("childMoved");
        QTest::addColumn<bool>("taken");
        QTest::newRow("same titles, pages and nesting") << "Intro" << 0 << false << false;
        QTest::newRow("a title changed") << "Preface" << 0 << false << true;
        QTest::newRow("a page changed") << "Intro" << 1 << false << true;
        QTest::newRow("a child moved up a level") << "Intro" << 0 << true << true;
    }
    void syncOutlineTakesOnlyAChangedOutline()
    {
        QFETCH(QString, title);
        QFETCH(int, page);
        QFETCH(bool, childMoved);
        QFETCH(bool, taken);
        QVERIFY(m_window->openFile(m_doc));
        DocumentTab* tab = m_window->currentTab();
        OutlineItem child{"Part", 0};
        OutlineItem top{"Intro", 0, {child}};
        tab->doc.outline = {top};

        DocInfo info = tab->doc;
        OutlineItem edited{title, page, {child}};
        // Open flags and destination heights are not part of the comparison.
        edited.open = true;
        edited.top = 12;
        info.outline = {edited};
        if (childMoved) {
            info.outline.first().children.clear();
            info.outline.append(child);
        }
        m_window->syncOutline(tab, info);
        // The tab's own outline stays (open flag and all) unless it changed.
        QCOMPARE(tab->doc.outline.first().open, taken);
        QCOMPARE(outlineKey(tab->doc.outline), outlineKey(info.outline));

        info.docId = 0;
        info.outline.clear();
        m_window->syncOutline(tab, info);
        QVERIFY(!tab->doc.outline.isEmpty());
    }
};

QUORVALE_TEST(EditingCommandsTest)
#include "EditingCommandsTest.moc"
