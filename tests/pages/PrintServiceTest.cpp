#include "TestRegistry.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PrintDialog.h"
#include "PrintService.h"
#include "ProgramSources.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/AppData.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Printing with a print server that takes connections and never answers:
// the window waits for it at most its limit, once, and printing into a PDF
// file goes on without it. Every question to the print service takes the
// one route that keeps that limit.
class PrintServiceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QTcpServer m_silent;
    std::unique_ptr<MainWindow> m_window;

    // How long a wait for the silent server may take: the limit, and a margin
    // for a loaded machine; far less than the server's silence.
    static constexpr qint64 limitAndMarginMs = PrintService::answerLimitMs + 3000;

    std::unique_ptr<PrintDialog> dialog()
    {
        const DocumentTab* tab = m_window->currentTab();
        return std::make_unique<PrintDialog>(tab->engine, tab->doc, 0);
    }

    static QByteArray printLog()
    {
        QFile log(AppData::dataFolder() + QStringLiteral("/logs/print.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        // Connections are taken and nothing is ever read or written.
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
        qputenv("CUPS_SERVER", QByteArrayLiteral("127.0.0.1:") + QByteArray::number(m_silent.serverPort()));
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3))));
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_testRun.reset();
    }

    // The first dialog waits out the limit, then opens with the PDF file
    // alone and says why; the next opens at once while the service is still
    // silent, and a printer for a queue is refused at once.
    void theDialogOpensWithoutAnAnswer()
    {
        QElapsedTimer took;
        took.start();
        auto first = dialog();
        QVERIFY2(took.elapsed() < limitAndMarginMs, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(m_silent.hasPendingConnections() || m_silent.waitForNewConnection(0),
                 "the print service was never asked");
        QCOMPARE(first->printerBox->count(), 1);
        QVERIFY(first->printsToPdfFile());
        QVERIFY(!first->noPrinterLabel->isHidden());
        QCOMPARE(first->noPrinterLabel->text(),
                 QStringLiteral("The printers couldn't be listed: the print service didn't answer in time. The pages "
                                "go into a PDF file."));
        QVERIFY(printLog().contains("the printers couldn't be listed: the print service didn't answer within"));

        took.restart();
        auto second = dialog();
        QCOMPARE(second->printerBox->count(), 1);
        QVERIFY(!PrintService::printerFor(QStringLiteral("Office")));
        QString error;
        PrintQueue::Job job;
        job.printer = QStringLiteral("Office");
        QVERIFY(!PrintService::submit(job, m_dir.filePath("job.pdf"), &error));
        QCOMPARE(error, QStringLiteral("The printer did not take the job (the print service didn't answer in time)."));
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(printLog().contains(
            "the printers couldn't be listed: the print service is still on a question it didn't answer in time"));
    }

    // Printing into a PDF file, from the Print command and from the scripted
    // step, with the service silent; a step for a printer fails with the
    // reason.
    void printingIntoAPdfFileGoesOn()
    {
        const QString path = m_dir.filePath(QStringLiteral("printed.pdf"));
        m_window->nextPath = path;
        QElapsedTimer took;
        took.start();
        ModalAnswers answers({[](QWidget* w) {
            auto* d = qobject_cast<PrintDialog*>(w);
            QVERIFY(d && d->printsToPdfFile());
            d->done(1);
        }});
        m_window->printDocument();
        QVERIFY2(took.elapsed() < limitAndMarginMs, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(answers.seen, QStringList{QStringLiteral("Print")});
        QVERIFY(QFile(path).size() > 0);

        const QString stepPath = m_dir.filePath(QStringLiteral("step.pdf"));
        QVERIFY(m_window->runTestStep(QStringLiteral("print:sizing=fit|%1").arg(stepPath)));
        QVERIFY(QFile(stepPath).size() > 0);
        const MainWindow::StepResult toPrinter = m_window->runStep(QStringLiteral("print:sizing=fit|printer=Office"));
        QCOMPARE(toPrinter.outcome, MainWindow::StepResult::failed);
        QCOMPARE(toPrinter.sentence,
                 QStringLiteral("The printer could not be started: the print service didn't answer in time."));
    }

    // Every question to the print service, Qt's or the queue's, is asked in
    // one place, which keeps the window's limit.
    void printServiceCallsTakeTheOneRoute()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        static const QRegularExpression call(
            QStringLiteral(R"(\bQPrinterInfo\b|\bQPrinter\s*[({]|\bQPrinter\s+\w+\s*[({;]|<QPrinter>\s*\(|)"
                           R"(\w*\s*(?:->|\.)\s*setPrinterName\s*\(|\bQPrintDialog\b|\bQPageSetupDialog\b|\bQPrintPreview\w*\b|)"
                           R"(\bPrintQueue::submit\s*\(|\bcupsSetServer\b)"));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                QStringList calls;
                for (auto match = call.globalMatch(line); match.hasNext();) {
                    calls.append(match.next().captured().simplified());
                }
                return calls;
            },
            {QStringLiteral("pages/PrintQueue.cpp: PrintQueue::submit("),
             QStringLiteral("system/CupsLibrary.h: cupsSetServer"),
             // The dialog's own choice of printer in its list.
             QStringLiteral("pages/PageCommands_print.cpp: dialog->setPrinterName(")});
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
        QStringList outside;
        for (const QString& place : found.unexplained) {
            if (!place.startsWith(QLatin1String("pages/PrintService.cpp:"))) {
                outside.append(place);
            }
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(PrintServiceTest)
#include "PrintServiceTest.moc"
