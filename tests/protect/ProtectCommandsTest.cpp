#include "TestRegistry.h"

#include "App.h"
#include "CapturedOutput.h"
#include "MainWindow.h"
#include "TestPdf.h"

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
