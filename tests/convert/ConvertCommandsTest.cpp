#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "ContentFixtures.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "OcrFixtures.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

const QByteArray ocrTestBusyNote = "NOTE<<Recognizing text: wait until it is done, or stop it (bottom right).>>\n";

// A scan of a small page at 300 dpi (4 x 3 inches) with the lines printed.
QImage ocrTestScan(const QStringList& lines)
{
    return OcrFixtures::printed(QSize(1200, 900), 300, lines);
}

// The one OCR line of the output, its fields by name; empty without one.
QHash<QString, QString> ocrTestFields(const QByteArray& out)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^OCR<<(.*)>>$"), QRegularExpression::MultilineOption)
            .match(QString::fromLocal8Bit(out));
    QHash<QString, QString> fields;
    for (const QString& field : m.captured(1).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        fields.insert(field.section(QLatin1Char('='), 0, 0), field.section(QLatin1Char('='), 1));
    }
    return fields;
}

QByteArray ocrTestBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ConvertCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    QString m_doc;
    QString m_hello;  // two scanned pages, "Hello page 1" and "Hello page 2"
    QString m_twenty; // twenty scanned pages
    QString m_typed;  // two pages that already carry text
    std::unique_ptr<MainWindow> m_window;

    // Opens the file and starts recognising it with the answers; the job's
    // signals wait for the event loop, so it counts as running until then.
    DocumentTab* startOcr(const QString& path, const QString& answers)
    {
        if (!m_window->openFile(path)) {
            return nullptr;
        }
        m_window->runTestStep("nextocr:" + answers);
        m_window->runTestStep("ocr.recognize");
        return m_window->currentTab();
    }

    QString copyOf(const QString& path, const QString& name)
    {
        const QString copy = m_dir.filePath(name);
        QFile::remove(copy);
        return QFile::copy(path, copy) ? copy : QString();
    }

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
        m_hello = TestPdf::write(m_dir.filePath("hello.pdf"),
                                 OcrFixtures::scanDocument({ocrTestScan({QStringLiteral("Hello page 1")}),
                                                            ocrTestScan({QStringLiteral("Hello page 2")})},
                                                           300));
        QList<QImage> pages;
        for (int i = 0; i < 20; ++i) {
            pages.append(ocrTestScan(OcrFixtures::sampleLines(4)));
        }
        m_twenty = TestPdf::write(m_dir.filePath("twenty.pdf"), OcrFixtures::scanDocument(pages, 300));
        TestPdf::Page typed;
        typed.lines = {QStringLiteral("This page already carries plenty of text")};
        m_typed = TestPdf::write(m_dir.filePath("typed.pdf"), TestPdf::build({typed, typed}));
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

    void summaryText_data()
    {
        QTest::addColumn<OcrJob::Summary>("summary");
        QTest::addColumn<QString>("text");
        OcrJob::Summary one;
        one.pages = 1;
        one.words = 12;
        one.language = QStringLiteral("en-US");
        QTest::newRow("one page") << one << "1 page recognized (12 words, en-US).";
        OcrJob::Summary mixed = one;
        mixed.pages = 3;
        mixed.words = 80;
        mixed.skipped = 2;
        mixed.failed = 1;
        mixed.firstError = QStringLiteral("Page 4 couldn't be read.");
        QTest::newRow("skipped and failed")
            << mixed << "3 pages recognized (80 words, en-US); 2 already had text (skipped); 1 failed: Page 4 "
                        "couldn't be read..";
        OcrJob::Summary stopped;
        stopped.cancelled = true;
        stopped.deskewed = 1;
        stopped.empty = 2;
        QTest::newRow("stopped, straightened, empty")
            << stopped << "Stopped. 0 pages recognized (0 words); 1 straightened; 2 with no text found.";
    }
    void summaryText()
    {
        QFETCH(OcrJob::Summary, summary);
        QTEST(ConvertCommands::ocrSummaryText(summary), "text");
    }

    void recognisesAScanAsOneUndoStep()
    {
        const QString path = copyOf(m_hello, "hello-run.pdf");
        CapturedOutput out(stdout);
        DocumentTab* tab = startOcr(path, "|0||0|0|300|");
        QVERIFY(tab);
        QVERIFY(m_window->runTestStep("save"));
        QVERIFY(m_window->runTestStep("ocrwait:180000"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        QVERIFY(m_window->runTestStep("save"));
        QVERIFY(m_window->runTestStep("edit.undo"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        QVERIFY(m_window->runTestStep("edit.redo"));
        QVERIFY(m_window->runTestStep("pageinfo:1"));
        const QString text = QString::fromLocal8Bit(out.text());
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("^NOTE<<Recognizing text: wait until it is done, or stop it \\(bottom right\\).>>\n"
                               "NOTE<<2 pages recognized \\((\\d+) words, (.+)\\).>>\n"
                               "OCR<<pages=2\\|words=(\\d+)\\|deskewed=0\\|skipped=0\\|empty=0\\|failed=0\\|"
                               "cancelled=0\\|bw=0\\|lang=(.+)\\|font=.+>>\n"
                               "PAGEINFO<<visible=0\\|invisible=(\\d+)\\|pictures=1\\|scandpi=300.0\\|bits=8>>\n"
                               "(?:.*\n)*"
                               "PAGEINFO<<visible=0\\|invisible=0\\|pictures=1\\|scandpi=300.0\\|bits=8>>\n"
                               "(?:.*\n)*"
                               "PAGEINFO<<visible=0\\|invisible=(\\d+)\\|pictures=1\\|scandpi=300.0\\|bits=8>>\n$"))
                .match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        QVERIFY(m.captured(1).toInt() >= 6);
        QCOMPARE(m.captured(3), m.captured(1));
        QCOMPARE(m.captured(4), m.captured(2));
        QVERIFY(m.captured(5).toInt() > 0);
        QCOMPARE(m.captured(6), m.captured(5));
        QCOMPARE(tab->undoStack->count(), 1);
        QCOMPARE(tab->undoStack->text(0), QStringLiteral("Recognize text"));
        QCOMPARE(tab->engine->snapshotCount(tab->doc.docId), 2);

        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        QVERIFY(pdftotext.readAllStandardOutput().contains("Hello"));
    }

    void aRunThatChangesNothingKeepsNoUndoStep()
    {
        CapturedOutput out(stdout);
        DocumentTab* tab = startOcr(m_typed, "");
        QVERIFY(tab);
        QVERIFY(m_window->runTestStep("ocrwait"));
        const QHash<QString, QString> fields = ocrTestFields(out.text());
        QCOMPARE(fields.value("pages"), QStringLiteral("0"));
        QCOMPARE(fields.value("skipped"), QStringLiteral("2"));
        QCOMPARE(tab->undoStack->count(), 0);
        QCOMPARE(tab->engine->snapshotCount(tab->doc.docId), 0);
        QVERIFY(!tab->isModified());
    }

    void pagesOutsideTheDocumentStartNothing()
    {
        CapturedOutput out(stdout);
        QVERIFY(startOcr(m_hello, "5-9"));
        QVERIFY(m_window->ocrJobs.isEmpty());
        QCOMPARE(out.text(), QByteArray("NOTE<<Those pages aren't in this document (it has 2).>>\n"));
    }

    // While a tab recognises, nothing else may change its document.
    void aRecognisingTabRefusesChanges_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("a second start") << "ocr.recognize";
        QTest::newRow("page edit") << "pages.rotateCw";
        QTest::newRow("save") << "save";
        QTest::newRow("save as") << "saveas:" + m_dir.filePath("copy.pdf");
        QTest::newRow("undo") << "edit.undo";
        QTest::newRow("redo") << "edit.redo";
    }
    void aRecognisingTabRefusesChanges()
    {
        QFETCH(QString, step);
        const QString path = copyOf(m_twenty, "refuse.pdf");
        QVERIFY(m_window->openFile(path));
        DocumentTab* tab = m_window->currentTab();
        {
            CapturedOutput quiet(stdout);
            // Both undo and redo have a step to take.
            QVERIFY(m_window->runTestStep("pages.rotateCw"));
            QVERIFY(m_window->runTestStep("pages.rotateCw"));
            QVERIFY(m_window->runTestStep("edit.undo"));
            m_window->runTestStep("nextocr:");
            m_window->runTestStep("ocr.recognize");
        }
        QCOMPARE(m_window->ocrJobs.size(), 1);
        const QByteArray before = ocrTestBytes(path);
        CapturedOutput out(stdout);
        m_window->runTestStep(step);
        QCOMPARE(out.text(), ocrTestBusyNote);
        QCOMPARE(tab->undoStack->index(), 1);
        QCOMPARE(tab->undoStack->count(), 2);
        QCOMPARE(ocrTestBytes(path), before);
        QVERIFY(!QFile::exists(m_dir.filePath("copy.pdf")));
        QCOMPARE(m_window->ocrJobs.size(), 1);
        // The window goes while the job runs: it waits for the page under way.
    }

    void twoTabsRecogniseAtOnce()
    {
        CapturedOutput out(stdout);
        QVERIFY(startOcr(m_hello, "1"));
        QVERIFY(startOcr(m_typed, ""));
        QCOMPARE(m_window->ocrJobs.size(), 2);
        QCOMPARE(m_window->statusBar()->findChildren<QWidget*>("ocrProgress").size(), 2);
        QVERIFY(m_window->runTestStep("ocrwait"));
        QVERIFY(m_window->ocrJobs.isEmpty());
        QTRY_COMPARE(m_window->statusBar()->findChildren<QWidget*>("ocrProgress").size(), 0);
        QCOMPARE(out.text().count("\nOCR<<"), 2);
    }

    void closingATabStopsItsRecognition()
    {
        CapturedOutput out(stdout);
        DocumentTab* tab = startOcr(m_twenty, "");
        QVERIFY(tab);
        QVERIFY(m_window->runTestStep("closetab"));
        QCOMPARE(m_window->currentTab(), tab);
        QVERIFY(m_window->ocrJobs.value(tab)->stop);
        QVERIFY(m_window->runTestStep("ocrwait"));
        const QHash<QString, QString> fields = ocrTestFields(out.text());
        QCOMPARE(fields.value("cancelled"), QStringLiteral("1"));
        QVERIFY(fields.value("pages").toInt() < 20);
        QVERIFY(out.text().contains("NOTE<<Stopped. "));
        QCOMPARE(m_window->currentTab(), tab);
    }

    void ocrWaitGivesUpAtItsLimit()
    {
        QVERIFY(startOcr(m_twenty, ""));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("ocrwait:1000"));
        QCOMPARE(out.text(), QByteArray("NOTE<<OCR still running after 1000 ms>>\n"));
        QCOMPARE(m_window->ocrJobs.size(), 1);
    }

    // A whole screenshot run on a machine without recognition languages.
    void withoutALanguageTheRunSaysHowToAddOne()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "qt.*=false;default.warning=false");
        env.insert("TMPDIR", m_dir.path());
        env.insert("LOCALAPPDATA", m_dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("QUORVALE_TEST_NO_OCR_LANGUAGE", "1");
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(QUORVALE_EXECUTABLE),
                  {"--screenshot", m_hello, m_dir.filePath("shot.png"), "ocr.recognize", "modified", "ocrlangs",
                   "closetab", "pageinfo:1"});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray out = run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 4);
        QVERIFY2(out.startsWith("NOTE<<Tesseract doesn't have a text recognition (OCR) language installed, so "
                                "Quorvale can't read scanned pages yet.\n\nTo add one, install"),
                 out.constData());
        QVERIFY(out.contains("sudo apt install tesseract-ocr-eng>>\nMODIFIED<<0>>\nOCRLANGS<<"));
        QVERIFY(!out.contains("OCR<<pages"));
        const QByteArray langs = out.mid(out.indexOf("OCRLANGS<<"));
        QVERIFY(!langs.left(langs.indexOf('\n')).contains("osd"));
    }
};

QUORVALE_TEST(ConvertCommandsTest)
#include "ConvertCommandsTest.moc"
