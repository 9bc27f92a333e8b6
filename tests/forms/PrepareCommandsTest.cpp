#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <memory>

namespace {

TestPdf::Annot prepareWidget(const QString& entries, double x, double y)
{
    return TestPdf::Annot{QStringLiteral("Widget"), QRectF(x, y, 100, 20), 4, entries};
}

// A radio group "Size" of two buttons and a check box "Agree".
QByteArray prepareRadioForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    page.annots = {
        prepareWidget("/FT /Btn /Ff 49152 /T (Size) /AP << /N << /Choice1 1 0 R /Off 1 0 R >> >>", 72, 700),
        prepareWidget("/FT /Btn /Ff 49152 /T (Size) /AP << /N << /Choice2 1 0 R /Off 1 0 R >> >>", 200, 700),
        prepareWidget("/FT /Btn /T (Agree)", 72, 600),
    };
    document.pages = {page};
    return TestPdf::build(document);
}

} // namespace

// Prepare a form in a window in test mode: the mode switch, the field
// commands and the scripted steps.
class PrepareCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;

    bool run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            if (!m_window->runTestStep(step)) {
                return false;
            }
        }
        return true;
    }
    void open(const QByteArray& pdf, const QString& name)
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath(name), pdf)));
    }
    QToolBar* bar() const { return m_window->prepareBar; }
    QList<FieldDef> defs(int page = 0) const
    {
        const DocumentTab* tab = m_window->currentTab();
        return tab->engine->fieldDefs(tab->doc.docId, page);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testRun.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // The whole round on a page without fields: entering finds nothing, two
    // fields are drawn, a name clash is refused, a format is set, fields are
    // aligned and ordered, and the saved file reads cleanly.
    void aFormIsPreparedOnAnEmptyPage()
    {
        open(TestPdf::pages(1), "empty.pdf");
        CapturedOutput out(stdout);
        QVERIFY(run({"prepare.toolbar"}));
        QCOMPARE(out.text(), QByteArray("NOTE<<No fields were found. Add fields with the tools above.>>\n"));
        QVERIFY(!bar()->isHidden());
        QVERIFY(m_window->currentView()->prepareMode());

        QVERIFY(run({"fieldrect:field.text|0|72,72,150,20", "prepfields", "selected"}));
        QCOMPARE(out.text(), QByteArray("NOTE<<Add field>>\n"
                                        "PREP<<0|0|6||Text1|72,72,150,20|||>>\n"
                                        "SELECTED<<0:0>>\n"));
        QCOMPARE(m_window->currentTool, int(DocumentView::select));

        QVERIFY(run({"fieldrect:field.text|0|72,120,150,20", "fieldselect:Text1", "fieldprops:name=Text2"}));
        QCOMPARE(out.text(), QByteArray("NOTE<<Add field>>\n"
                                        "NOTE<<Another field is already called \u201cText2\u201d. Fields with the "
                                        "same name always share one value, so choose a different name.>>\n"));
        QCOMPARE(defs().first().name, "Text1");

        QVERIFY(run({"fieldprops:name=Total;format=number:2,0,0,,1", "prepfields"}));
        QVERIFY2(out.text().contains("PREP<<0|0|6||Total|72,72,150,20|AFNumber_Format(2, 0, 0, 0, \"\", true);||>>\n"),
                 out.text().constData());

        QVERIFY(run({"fieldselect:Total,Text2", "align:left", "taborder:1,0"}));
        QCOMPARE(out.text(), QByteArray("NOTE<<Align fields>>\nNOTE<<Tab order>>\n"));
        QVERIFY(m_window->pendingTabOrder.isEmpty());
        for (const FieldDef& def : defs()) {
            QCOMPARE(def.rect.left(), 72.0);
        }

        const QString picture = m_dir.filePath("props.png");
        QVERIFY(run({"fieldselect:Total", "propshot:" + picture + "|Format"}));
        QVERIFY(QFileInfo(picture).size() > 0);
        const QString saved = m_dir.filePath("prepared.pdf");
        QVERIFY(run({"saveas:" + saved}));
        QCOMPARE(QpdfProgram::check(saved), QString());
    }

    void namesAndDuplicatesNeverClash()
    {
        open(TestPdf::pages(1), "names.pdf");
        CapturedOutput out(stdout);
        QVERIFY(run({"fieldrect:field.check|0|72,72,20,20", "fieldrect:field.text|0|72,120,150,20",
                     "fieldrect:field.text|0|72,160,150,20", "fieldselect:Text2,Check Box1", "prepare.duplicate",
                     "prepfields"}));
        const QByteArray text = out.text();
        QVERIFY2(text.contains("PREP<<0|3|6||Text3|84,172,150,20|||>>\n"), text.constData());
        QVERIFY2(text.contains("PREP<<0|4|2||Check Box2|84,84,20,20|||>>\n"), text.constData());
        QVERIFY(run({"selected"}));
        QCOMPARE(out.text(), QByteArray("SELECTED<<0:3>>\n"));
        QVERIFY(run({"prepare.delete", "selected"}));
        QCOMPARE(out.text(), QByteArray("NOTE<<Delete field>>\nSELECTED<<>>\n"));
        QCOMPARE(defs().size(), 4);
    }

    void theRadioToolJoinsTheSelectedGroup()
    {
        open(prepareRadioForm(), "radio.pdf");
        QVERIFY(run({"fieldselect:Size", "fieldrect:field.radio|0|330,80,20,20"}));
        QVERIFY(run({"fieldselect:Agree", "fieldrect:field.radio|0|330,140,20,20"}));
        QStringList widgets;
        for (const FieldDef& def : defs()) {
            widgets.append(def.name + "/" + def.onState);
        }
        QCOMPARE(widgets, QStringList({"Size/Choice1", "Size/Choice2", "Agree/Yes", "Size/Choice3", "Group1/Choice1"}));
        // Undo takes the last field away again.
        m_window->currentTab()->undoStack->undo();
        QCOMPARE(defs().size(), 4);
    }

    void theModeSwitchKeepsItsRules()
    {
        open(prepareRadioForm(), "mode.pdf");
        CapturedOutput out(stdout);
        m_window->currentTab()->isProtected = true;
        m_window->showPrepareBar(true);
        QCOMPARE(out.text(), QByteArray("NOTE<<This file is in Protected View. Choose Enable editing first.>>\n"));
        QVERIFY(bar()->isHidden());
        QVERIFY(!m_window->action("prepare.toolbar")->isChecked());

        m_window->currentTab()->isProtected = false;
        m_window->showPrepareBar(true);
        QCOMPARE(out.text(), QByteArray()); // a document with fields is not searched
        m_window->setTool(DocumentView::fieldDate);
        m_window->showPrepareBar(false);
        QCOMPARE(m_window->currentTool, int(DocumentView::select));
        QVERIFY(!m_window->currentView()->prepareMode());
        m_window->showPrepareBar(true);
        m_window->setTool(DocumentView::hand);
        m_window->showPrepareBar(false);
        QCOMPARE(m_window->currentTool, int(DocumentView::hand));

        // Properties with nothing selected open nothing.
        m_window->showPrepareBar(true);
        m_window->action("prepare.properties")->trigger();
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
        // A field tool brings the bar up and stays the tool.
        m_window->showPrepareBar(false);
        QVERIFY(run({"field.text"}));
        QVERIFY(!bar()->isHidden());
        QCOMPARE(m_window->currentTool, int(DocumentView::fieldText));
    }

    void scriptedStepsFailWithoutTheirTarget_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::newRow("fieldprops with nothing selected") << "fieldprops:name=X" << false;
        QTest::newRow("propshot with nothing selected") << "propshot:x.png" << false;
        QTest::newRow("fieldrect with an id that is no tool") << "fieldrect:prepare.delete|0|1,2,3,4" << false;
        QTest::newRow("fieldrect with three numbers") << "fieldrect:field.text|0|1,2,3" << false;
        QTest::newRow("align with nothing selected") << "align:left" << true;
        QTest::newRow("prepfields without fields") << "prepfields" << true;
    }
    void scriptedStepsFailWithoutTheirTarget()
    {
        QFETCH(QString, step);
        QFETCH(bool, result);
        open(TestPdf::pages(1), "steps.pdf");
        CapturedOutput out(stdout);
        QCOMPARE(m_window->runTestStep(step), result);
        QVERIFY(defs().isEmpty());
        const QByteArray text = out.text();
        QVERIFY2(text.isEmpty() || text == "NOTE<<Select two or more fields first (Ctrl+click).>>\n", text.constData());
    }
};

QUORVALE_TEST(PrepareCommandsTest)
#include "PrepareCommandsTest.moc"
