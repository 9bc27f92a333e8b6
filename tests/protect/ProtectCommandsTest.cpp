#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ProtectCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Test mode keeps its data in the temp folder: keep it inside ours.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        App::setTestMode(true);
    }
    void cleanupTestCase()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void annotListPrintsThePageInOrder()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("annotlist:0"));
        QVERIFY(m_window->runTestStep("annotlist:1"));
        QCOMPARE(out.text(), QByteArray("ANNOT<<sq|5|100.0,92.0,100.0,100.0|Box>>\n"
                                        "ANNOT<<#3|1|50.0,72.0,20.0,20.0|Note " +
                                        QByteArray(55, 'x') +
                                        ">>\n"
                                        "ANNOT<<re|1|80.0,72.0,20.0,20.0|Agreed\nwith this>>\n"
                                        "ANNOT<<ln|4|0.0,292.0,300.0,100.0|>>\n"));
    }

    // A comment whose /NM has the "#n" form is listed by its own index, as
    // one without a name: every listed name finds the comment it lists.
    void annotListNamesEveryCommentApart()
    {
        TestPdf::Page page;
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>"),
                          QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [100 10 120 30] /NM (#0) >>")};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("index-names.pdf"), TestPdf::build({page}))));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("annotlist:0"));
        QCOMPARE(out.text(), QByteArray("ANNOT<<#0|5|10.0,732.0,50.0,50.0|>>\n"
                                        "ANNOT<<#1|1|100.0,762.0,20.0,20.0|>>\n"));
    }

    void comparingTheCurrentDocumentWithItselfFindsNothing()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3))));
        DocumentTab* original = m_window->currentTab();
        const int open = original->engine->openDocumentCount();
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("compare:@tab|@tab|1"));
        QCOMPARE(out.text(), QByteArray("COMPARE<<pairs=3|changes=0|replaced=0|inserted=0|deleted=0|graphics=0|"
                                        "pagesInserted=0|pagesDeleted=0>>\n"
                                        "NOTE<<No differences were found.>>\n"));
        DocumentTab* report = m_window->currentTab();
        QVERIFY(report && report != original);
        QCOMPARE(report->title(), QStringLiteral("Compare report"));
        QVERIFY(report->isModified());
        QCOMPARE(report->doc.pageSizes.size(), 4);
        QCOMPARE(original->engine->openDocumentCount(), open + 1);
    }

    void aSideThatCannotBeHadIsOnlyANote_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("withDocument");
        QTest::newRow("an empty new side") << "compare:@tab||1" << true;
        QTest::newRow("the current tab on the Home tab") << "compare:@tab|@tab" << false;
        QTest::newRow("a file that is not there") << "compare:@tab|@dir/missing.pdf|1" << true;
    }
    void aSideThatCannotBeHadIsOnlyANote()
    {
        QFETCH(QString, step);
        QFETCH(bool, withDocument);
        if (withDocument) {
            QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("one.pdf"), TestPdf::pages(1))));
        }
        DocumentTab* before = m_window->currentTab();
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep(QString(step).replace("@dir", m_dir.path())));
        QCOMPARE(out.text(), QByteArray("NOTE<<Both documents are needed to compare.>>\n"));
        QCOMPARE(m_window->currentTab(), before);
    }

    // The new side is a file: opened for the comparison and closed after it.
    void aFilledBoxIsAGraphicsChangeWhenGraphicsAreOn_data()
    {
        QTest::addColumn<QString>("graphics");
        QTest::addColumn<QByteArray>("output");
        const QByteArray counts = "COMPARE<<pairs=1|changes=%1|replaced=0|inserted=0|deleted=0|graphics=%1|"
                                  "pagesInserted=0|pagesDeleted=0>>\n";
        const QByteArray found = QByteArray(counts).replace("%1", "1") +
                                 "CHANGE<<Images and graphics|1|1||>>\nNOTE<<1 changes found.>>\n";
        QTest::newRow("on") << "|1" << found;
        QTest::newRow("on when the field is missing") << "" << found;
        QTest::newRow("off") << "|0" << QByteArray(counts).replace("%1", "0") + "NOTE<<No differences were found.>>\n";
    }
    void aFilledBoxIsAGraphicsChangeWhenGraphicsAreOn()
    {
        QFETCH(QString, graphics);
        QFETCH(QByteArray, output);
        TestPdf::Page page;
        page.lines = {"Same words"};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::build({page}))));
        page.content = "0 0 1 rg 300 300 80 60 re f\n";
        const QString boxed = TestPdf::write(m_dir.filePath("boxed.pdf"), TestPdf::build({page}));
        PdfEngine* engine = m_window->currentTab()->engine;
        const int open = engine->openDocumentCount();
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("compare:@tab|" + boxed + graphics));
        QCOMPARE(out.text(), output);
        QCOMPARE(engine->openDocumentCount(), open + 1);
        QCOMPARE(m_window->currentTab()->title(), QStringLiteral("Compare report"));
    }

    void stepsOfOtherAreasAndTheHomeTabAreNotHandled_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("withDocument");
        QTest::newRow("annotlist on the Home tab") << "annotlist:0" << false;
        QTest::newRow("a step of no area") << "annotlists" << true;
    }
    void stepsOfOtherAreasAndTheHomeTabAreNotHandled()
    {
        QFETCH(QString, step);
        QFETCH(bool, withDocument);
        if (withDocument) {
            QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::pages(1))));
        }
        bool handled = true;
        QVERIFY(!m_window->runMeasureTestStep(step, &handled));
        QVERIFY(!handled);
    }
};

QUORVALE_TEST(ProtectCommandsTest)
#include "ProtectCommandsTest.moc"
