#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "ContentFixtures.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ConvertCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    QString m_doc;
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        TestPdf::Page text;
        text.lines = {QStringLiteral("Hello")};
        TestPdf::Page scan;
        scan.content = "BT 3 Tr /F1 12 Tf 72 700 Td (Scanned words) Tj ET\n";
        m_doc = TestPdf::write(
            m_dir.filePath("scan.pdf"),
            ContentFixtures::withPicture(TestPdf::build({text, scan}), 1, {2550, 3300}, {0, 0, 612, 792}));
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void pageInfoPrintsWhatAPageHolds()
    {
        QVERIFY(m_window->openFile(m_doc));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("pageinfo:2"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        QVERIFY(m_window->runTestStep("pageinfo:x"));
        QCOMPARE(out.text(),
                 QByteArray("PAGEINFO<<visible=0|invisible=13|pictures=1|scandpi=300.0|bits=24>>\n"
                            "PAGEINFO<<visible=5|invisible=0|pictures=0|scandpi=0.0|bits=0>>\n"
                            "PAGEINFO<<visible=0|invisible=0|pictures=0|scandpi=0.0|bits=0>>\n"));
    }

    void stepResults_data()
    {
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("result");
        QTest::newRow("page facts on the Home tab") << false << "pageinfo:1" << true << false;
        QTest::newRow("a step of another area") << true << "textruns:1" << false << false;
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
        QTEST(m_window->runOcrTestStep(step, &handled), "result");
        QTEST(handled, "handled");
        QCOMPARE(out.text(), QByteArray());
    }
};

QUORVALE_TEST(ConvertCommandsTest)
#include "ConvertCommandsTest.moc"
