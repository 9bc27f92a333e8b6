#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "SignatureReport.h"
#include "TestCertificates.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "WinCrypto.h"
#include "save/SafeWrite.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

const QString signedQuestion = QStringLiteral(
    "Signed document|This document is signed. Changing its pages makes the signatures invalid. Change it anyway?");

// pdfsig's word on whether the signature covers the whole file ("whole",
// "part", "none"); empty when pdfsig isn't installed.
QString signedCoverage(const QString& path)
{
    const TestCertificates::Tool pdfsig = TestCertificates::runTool(QStringLiteral("pdfsig"), {path});
    if (!pdfsig.ran) {
        return {};
    }
    return pdfsig.output.contains("Not total document signed") ? QStringLiteral("part")
           : pdfsig.output.contains("Total document signed")  ? QStringLiteral("whole")
                                                               : QStringLiteral("none");
}

// The program's own validation of the file's only signature: its status.
int signedStatus(const QString& path)
{
    const QList<SignatureReport> reports = buildSignatureReports(path, {}, nullptr);
    return reports.size() == 1 ? reports.first().status : -1;
}

} // namespace

// A signed (not certified) document asks once before the first change of its
// pages or their content, which its signatures don't survive; No changes nothing. Comments
// and form filling, which signatures allow as later updates, don't ask.
// Documents are signed by the program itself with a throwaway ID.
class SignedPagesGateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    QString m_other;
    int m_files = 0;

    // A two-page document with an approval signature on page 1, open in the
    // current tab.
    DocumentTab* openSigned()
    {
        const QString path = m_dir.filePath(QStringLiteral("signed-%1.pdf").arg(++m_files));
        TestPdf::write(path, TestPdf::build({TestPdf::Page{{612, 792}, {"Contract"}},
                                             TestPdf::Page{{612, 792}, {"Terms"}}}));
        if (!m_window->openFile(path) || !m_window->runTestStep("signwith:last|ann-pass|Agreed|name") ||
            !m_window->runTestStep("signbox:1|72,600,200,60")) {
            return nullptr;
        }
        return m_window->currentTab();
    }

    // One route to a change, taken as a user takes it (a scripted step's
    // questions are dismissed; the test answers them itself).
    void takeRoute(const QString& route)
    {
        DocumentTab* tab = m_window->currentTab();
        if (route == "insert file") {
            m_window->nextPaths = {m_other};
            m_window->insertPagesFromFile(1);
        } else if (route == "replace") {
            m_window->nextPaths = {m_other};
            m_window->replacePages({1});
        } else if (route == "move") {
            m_window->reorderPages({1, 0}, {0});
        } else if (route == "labels") {
            m_window->applyPageLabels(tab, 0, 1, LabelRange{0, 'r', QString(), 1});
        } else if (route == "crop") {
            m_window->nextCropAnswer = QStringLiteral("1|0|10,10,10,10");
            m_window->showCropDialog(0, QRectF());
        } else if (route == "text edit") {
            const TextBlock block = tab->engine->textBlocks(tab->doc.docId, 1).value(0);
            m_window->editTextBlock(tab, block, QStringLiteral("Changed terms"));
        } else if (route == "rect") {
            emit m_window->currentView()->rectMarked(DocumentView::rectangle, 0, QRectF(72, 72, 50, 50));
        } else if (route == "check") {
            emit m_window->currentView()->pointMarked(DocumentView::fillCheck, 1, QPointF(100, 200), 0);
        } else {
            m_window->action(route)->trigger();
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        Prefs::setValue(Prefs::signatures::timestamp, false);
        m_other = TestPdf::write(m_dir.filePath("other.pdf"), TestPdf::pages(1));
        MainWindow window;
        QVERIFY(window.runTestStep("signid:Ann Signer|||ann-pass"));
    }
    void cleanupTestCase()
    {
        QDir(WinCrypto::digitalIdsFolder()).removeRecursively();
        m_testMode.reset();
    }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // Answered No: each page command asks, and nothing changes; the changes
    // signatures allow are made unasked.
    void aPageChangeIsAskedAboutFirst_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("asked");
        for (const char* route : {"pages.rotateCw", "pages.delete", "pages.insertBlank", "insert file", "replace",
                                  "move", "labels", "crop", "marks.watermark.add", "ocr.recognize", "text edit"}) {
            QTest::newRow(route) << route << true;
        }
        QTest::newRow("a comment") << "rect" << false;
        QTest::newRow("a Fill & Sign mark") << "check" << false;
        QTest::newRow("clearing the form") << "forms.clear" << false;
    }
    void aPageChangeIsAskedAboutFirst()
    {
        QFETCH(QString, route);
        QFETCH(bool, asked);
        DocumentTab* tab = openSigned();
        QVERIFY(tab);
        const QByteArray file = SafeWrite::readWhole(tab->path);
        const int pages = int(tab->doc.pageSizes.size());
        const ModalAnswers answers({ModalAnswers::press("No")});
        takeRoute(route);
        QCOMPARE(answers.seen, asked ? QStringList{signedQuestion} : QStringList());
        if (asked) {
            QCOMPARE(tab->undoStack->count(), 0);
            QVERIFY(!tab->isModified());
            QCOMPARE(int(tab->doc.pageSizes.size()), pages);
        }
        QCOMPARE(SafeWrite::readWhole(tab->path), file);
    }

    // Yes: the change is made, the tab asks no more, and the saved file's
    // signature is judged as the question said; a comment alone keeps it.
    void aYesIsRememberedAndTheSavedSignatureBreaks()
    {
        DocumentTab* tab = openSigned();
        QVERIFY(tab);
        const QString path = tab->path;
        const QString coverage = signedCoverage(path);
        QVERIFY(coverage.isEmpty() || coverage == "whole");
        QVERIFY(signedStatus(path) != 2);
        {
            const ModalAnswers answers({ModalAnswers::press("Yes")});
            takeRoute("pages.rotateCw");
            takeRoute("pages.insertBlank");
            takeRoute("rect");
            QCOMPARE(answers.seen, QStringList{signedQuestion});
        }
        QCOMPARE(tab->undoStack->count(), 3);
        m_window->action("file.save")->trigger();
        QVERIFY(!tab->isModified());
        QCOMPARE(signedStatus(path), 2);
        QCOMPARE(signedCoverage(path), coverage.isEmpty() ? QString() : QStringLiteral("part"));

        // Another signed document asks again; its comment, saved, keeps the
        // signature.
        DocumentTab* other = openSigned();
        QVERIFY(other && other != tab);
        {
            const ModalAnswers answers({});
            takeRoute("rect");
            QCOMPARE(answers.seen, QStringList());
        }
        m_window->action("file.save")->trigger();
        QVERIFY(signedStatus(other->path) != 2);
        QCOMPARE(signedCoverage(other->path), coverage.isEmpty() ? QString() : QStringLiteral("part"));
        const ModalAnswers answers({ModalAnswers::press("No")});
        takeRoute("pages.rotateCw");
        QCOMPARE(answers.seen, QStringList{signedQuestion});
    }

    // A scripted run dismisses the question, as No.
    void aScriptedRunChangesNothing()
    {
        DocumentTab* tab = openSigned();
        QVERIFY(tab);
        CapturedOutput out(stdout);
        m_window->runTestStep("pages.rotateCw");
        QCOMPARE(out.ownLines(), QByteArray("DISMISSED<<Signed document>>\n"));
        QCOMPARE(tab->undoStack->count(), 0);
    }
};

QUORVALE_TEST(SignedPagesGateTest)
#include "SignedPagesGateTest.moc"
