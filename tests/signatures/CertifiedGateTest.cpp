#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "TestCertificates.h"
#include "WinCrypto.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

const QString certifiedTitle = QStringLiteral("Certified document");

QString certifiedQuestionSeen(const QString& allowed)
{
    return certifiedTitle + "|This document is certified to allow " + allowed +
           ". Changing it makes the certification invalid. Change it anyway?";
}

// pdfsig's word on whether the last signature covers the whole file; empty
// when pdfsig isn't installed.
QString certifiedCoverage(const QString& path)
{
    const TestCertificates::Tool pdfsig = TestCertificates::runTool(QStringLiteral("pdfsig"), {path});
    if (!pdfsig.ran) {
        return {};
    }
    return pdfsig.output.contains("Not total document signed") ? QStringLiteral("part")
           : pdfsig.output.contains("Total document signed")  ? QStringLiteral("whole")
                                                               : QStringLiteral("none");
}

} // namespace

// The gate in front of changes to a certified document: a change its
// certification doesn't allow is asked about first, once per tab, and No
// changes nothing. Documents are certified by the program itself with a
// throwaway ID.
class CertifiedGateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    int m_files = 0;

    // A two-page document certified with the level of changes allowed (1 none,
    // 2 forms and signing, 3 also comments), open in the current tab.
    DocumentTab* openCertified(int level)
    {
        const QString path = m_dir.filePath(QStringLiteral("certified-%1.pdf").arg(++m_files));
        TestPdf::Page page;
        page.lines = {"Contract"};
        TestPdf::write(path, TestPdf::build({page, TestPdf::Page{}}));
        if (!m_window->openFile(path) ||
            !m_window->runTestStep(QStringLiteral("signwith:last|ann-pass|Author|name|%1").arg(level)) ||
            !m_window->runTestStep("sign.certifyInvisible")) {
            return nullptr;
        }
        return m_window->currentTab();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        Prefs::setValue(Prefs::signatures::timestamp, false);
        // An ID the program makes itself, remembered as the last one used.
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

    void theEngineReadsTheCertificationLevel()
    {
        for (int level : {1, 2, 3}) {
            DocumentTab* tab = openCertified(level);
            QVERIFY(tab);
            QCOMPARE(m_window->findChild<PdfEngine*>()->certificationLevel(tab->doc.docId), level);
        }
        QCOMPARE(m_window->findChild<PdfEngine*>()->certificationLevel(-1), 0);
    }

    // Takes one route to a change: "tool:" and an All tools entry, "rect" a
    // rectangle drawn on page 1, "check" Fill & Sign's check mark put on it,
    // "removeheader" Edit a PDF's Remove header,
    // else an action's id. Not as a scripted step: a step's questions are
    // dismissed, and the test answers them itself.
    void takeRoute(const QString& route)
    {
        if (route.startsWith("tool:")) {
            m_window->openTool(route.mid(5));
        } else if (route == "rect") {
            emit m_window->currentView()->rectMarked(DocumentView::rectangle, 0, QRectF(72, 72, 50, 50));
        } else if (route == "check") {
            emit m_window->currentView()->pointMarked(DocumentView::fillCheck, 0, QPointF(100, 200), 0);
        } else if (route == "removeheader") {
            m_window->removePageMarks(m_window->currentTab(), PageMarks::Header);
        } else {
            m_window->action(route)->trigger();
        }
    }

    // Each route, answered No: asked (or not) by its category and the level,
    // and nothing changes.
    void aChangeTheCertificationForbidsIsAskedFirst_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("allowed"); // the question's words; empty: nothing asked
        const QString none = QStringLiteral("no changes");
        const QString forms = QStringLiteral("only filling in forms and signing");
        const QString comments = QStringLiteral("only filling in forms, signing and commenting");
        QTest::newRow("a comment, none allowed") << 1 << "rect" << none;
        QTest::newRow("a comment, forms allowed") << 2 << "rect" << forms;
        QTest::newRow("rotating, none allowed") << 1 << "pages.rotateCw" << none;
        QTest::newRow("rotating, comments allowed") << 3 << "pages.rotateCw" << comments;
        QTest::newRow("a watermark") << 3 << "marks.watermark.add" << comments;
        QTest::newRow("removing a header") << 1 << "removeheader" << none;
        QTest::newRow("recognizing text") << 2 << "ocr.recognize" << forms;
        QTest::newRow("clearing the form, none allowed") << 1 << "forms.clear" << none;
        QTest::newRow("clearing the form, forms allowed") << 2 << "forms.clear" << QString();
        // A mark of Fill & Sign is an annotation, which filling in forms isn't.
        QTest::newRow("a Fill & Sign mark, forms allowed") << 2 << "check" << forms;
        QTest::newRow("a Fill & Sign mark, comments allowed") << 3 << "check" << QString();
        QTest::newRow("All tools: Edit a PDF") << 1 << "tool:edit" << none;
        QTest::newRow("All tools: Redact") << 3 << "tool:redact" << comments;
        QTest::newRow("All tools: Comment, comments allowed") << 3 << "tool:comment" << QString();
        QTest::newRow("All tools: Protect opens its bar unasked") << 1 << "tool:protect" << QString();
        // Security rewrites the whole file: asked before its dialog.
        QTest::newRow("password security, comments allowed") << 3 << "protect.password" << comments;
        QTest::newRow("certificate security") << 1 << "protect.certificate" << none;
        // Not changes of the document.
        QTest::newRow("copying") << 1 << "edit.copy" << QString();
        QTest::newRow("a compressed copy") << 1 << "tool:compress" << QString();
    }
    void aChangeTheCertificationForbidsIsAskedFirst()
    {
        QFETCH(int, level);
        QFETCH(QString, route);
        QFETCH(QString, allowed);
        DocumentTab* tab = openCertified(level);
        QVERIFY(tab);
        const QByteArray file = SafeWrite::readWhole(tab->path);
        const ModalAnswers answers({ModalAnswers::press("No")});
        takeRoute(route);
        QCOMPARE(answers.seen, allowed.isEmpty() ? QStringList() : QStringList{certifiedQuestionSeen(allowed)});
        if (!allowed.isEmpty()) {
            QCOMPARE(tab->undoStack->count(), 0);
            QVERIFY(!tab->isModified());
        }
        QCOMPARE(SafeWrite::readWhole(tab->path), file);
    }

    // A comment and Ctrl+S on a document certified against any change: No
    // leaves the file whole; Yes changes it, and the tab asks no more.
    void theQuestionIsAskedOncePerTab()
    {
        DocumentTab* tab = openCertified(1);
        QVERIFY(tab);
        const QString path = tab->path;
        const QByteArray file = SafeWrite::readWhole(path);
        const QString coverage = certifiedCoverage(path);
        QVERIFY(coverage.isEmpty() || coverage == "whole");
        {
            const ModalAnswers answers({ModalAnswers::press("No")});
            takeRoute("rect");
            takeRoute("file.save");
            QCOMPARE(answers.seen, QStringList{certifiedQuestionSeen("no changes")});
        }
        QCOMPARE(tab->undoStack->count(), 0);
        QCOMPARE(SafeWrite::readWhole(path), file);
        QCOMPARE(certifiedCoverage(path), coverage);

        {
            const ModalAnswers answers({ModalAnswers::press("Yes")});
            takeRoute("rect");
            takeRoute("pages.rotateCw");
            QCOMPARE(answers.seen, QStringList{certifiedQuestionSeen("no changes")});
        }
        QCOMPARE(tab->undoStack->count(), 2);
        // Saved as the user chose: the signature no longer covers the file.
        takeRoute("file.save");
        QVERIFY(!tab->isModified());
        QCOMPARE(certifiedCoverage(path), coverage.isEmpty() ? QString() : QStringLiteral("part"));

        // The tab of another certified document asks again.
        DocumentTab* other = openCertified(1);
        QVERIFY(other && other != tab);
        const ModalAnswers answers({ModalAnswers::press("No")});
        takeRoute("pages.rotateCw");
        QCOMPARE(answers.seen, QStringList{certifiedQuestionSeen("no changes")});
        QCOMPARE(other->undoStack->count(), 0);
    }

    // A scripted run dismisses the question, as No.
    void aScriptedRunChangesNothing()
    {
        DocumentTab* tab = openCertified(1);
        QVERIFY(tab);
        CapturedOutput out(stdout);
        m_window->runTestStep("pages.rotateCw");
        QCOMPARE(out.ownLines(), QByteArray("DISMISSED<<Certified document>>\n"));
        QCOMPARE(tab->undoStack->count(), 0);
    }
};

QUORVALE_TEST(CertifiedGateTest)
#include "CertifiedGateTest.moc"
