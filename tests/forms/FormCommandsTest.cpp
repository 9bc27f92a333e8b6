#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "SumFormFixture.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "WidgetKey.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

// A form of three text fields: a and b, and total, their read-only sum.
QByteArray commandsSumForm()
{
    return sumFormFixture("a", "b", "total", "/V (2)", "/V (3)", "/Ff 1 /V (5)");
}

} // namespace

// The form edit runners in a window, in test mode, on a small form whose
// total is calculated.
class FormCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_form;
    std::unique_ptr<MainWindow> m_window;
    DocumentTab* m_tab = nullptr;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }

    QString value(const QString& name) const
    {
        for (const FormField& field : engine()->formFields(docId(), 0)) {
            if (field.name == name) {
                return field.value;
            }
        }
        return "(none)";
    }

    FormCommands::EditFn fill(const QString& text) const
    {
        PdfEngine* e = engine();
        const int id = docId();
        return [e, id, text] { return e->setFieldText(id, 0, widgetKey(*e, id, 0, 0), text, false); };
    }

    FormCommands::EditFn clear() const
    {
        PdfEngine* e = engine();
        const int id = docId();
        return [e, id] { return e->clearForm(id); };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_form = TestPdf::write(m_dir.filePath("sum.pdf"), commandsSumForm());
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_form));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
    }

    void everyStepOfAFillIsFollowedByTheCalculation()
    {
        // The form bar would give the view its form flag back.
        m_tab->activeView->setHasForm(false);
        CapturedOutput out(stdout);
        QVERIFY(m_window->formEdit(m_tab, "fillsign", "Fill in field", fill("10"), fill("2"), fill("10")));
        QCOMPARE(out.text(), QByteArray("NOTE<<Fill in field>>\n"));
        QCOMPARE(value("total"), QStringLiteral("13"));
        m_tab->undoStack->undo();
        QCOMPARE(value("a"), QStringLiteral("2"));
        QCOMPARE(value("total"), QStringLiteral("5"));
        // A note the Comments panel has not seen shows once the redo
        // installs page 0 again.
        m_window->showPanel(3);
        m_window->waitForComments();
        AnnotSpec note;
        note.subtype = AnnotSubtype::Text;
        note.rect = QRectF(10, 10, 18, 18);
        QVERIFY(m_tab->engine->addAnnot(m_tab->doc.docId, note).ok);
        QVERIFY(m_window->commentsPanel->lines().isEmpty());
        m_tab->undoStack->redo();
        QCOMPARE(value("total"), QStringLiteral("13"));
        QCOMPARE(m_window->commentsPanel->lines().size(), 2);
        // A fill keeps no snapshot: the form bar is left alone.
        QCoreApplication::processEvents();
        QVERIFY(!m_tab->activeView->hasForm());
    }

    void aFailedFillRunsNoPass()
    {
        // The total is read-only to fills; the pass alone may write it.
        PdfEngine* e = engine();
        const int id = docId();
        auto fillTotal = [e, id] { return e->setFieldText(id, 0, widgetKey(*e, id, 0, 2), "99", false); };
        CapturedOutput out(stdout);
        QVERIFY(!m_window->formEdit(m_tab, "fillsign", "Fill in field", fillTotal, fillTotal, fillTotal));
        QVERIFY(out.text().startsWith("NOTE<<Fill in field didn't work: "));
        QCOMPARE(value("total"), QStringLiteral("5"));
        QCOMPARE(m_tab->undoStack->count(), 0);
    }

    void aBuiltChangeUndoesAndRedoesAgainAndAgain()
    {
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        QCOMPARE(value("a"), QString());
        // The pass wrote the sum of the two cleared fields.
        QCOMPARE(value("total"), QStringLiteral("0"));
        for (int round = 0; round < 2; ++round) {
            m_tab->undoStack->undo();
            QCOMPARE(value("a"), QStringLiteral("2"));
            QCOMPARE(value("total"), QStringLiteral("5"));
            QCOMPARE(engine()->snapshotCount(docId()), 0);
            m_tab->undoStack->redo();
            QCOMPARE(value("a"), QString());
            QCOMPARE(engine()->snapshotCount(docId()), 1);
        }
    }

    void undoAfterAFailedRedoSaysTheVersionIsGone()
    {
        auto fails = std::make_shared<bool>(false);
        PdfEngine* e = engine();
        const int id = docId();
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", [e, id, fails] {
            if (*fails) {
                EditResult failed;
                failed.message = "The form could not be cleared.";
                return failed;
            }
            return e->clearForm(id);
        }));
        m_tab->undoStack->undo();
        *fails = true;
        CapturedOutput out(stdout);
        m_tab->undoStack->redo();
        m_tab->undoStack->undo();
        QCOMPARE(out.text(), QByteArray("NOTE<<Redo Clear form didn't work: The form could not be cleared.>>\n"
                                        "NOTE<<Undo Clear form didn't work: The earlier version is gone.>>\n"));
    }

    void snapshotsGoWithTheirCommand()
    {
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        // A redo whose earlier snapshot is still there (an undo that could
        // not restore it) keeps only its own.
        const_cast<QUndoCommand*>(m_tab->undoStack->command(0))->redo();
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        m_tab->undoStack->clear();
        QCOMPARE(engine()->snapshotCount(docId()), 0);

        // A change that kept a snapshot and then failed gives it back at once.
        PdfEngine* e = engine();
        const int id = docId();
        CapturedOutput out(stdout);
        QVERIFY(!m_window->formBuild(m_tab, "fillsign", "Clear form", [e, id] {
            EditResult failed;
            failed.undoToken = e->snapshot(id);
            failed.message = "Halfway.";
            return failed;
        }));
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    void aSnapshotRefreshesTheFormBarAfterThePush()
    {
        DocumentView* view = m_tab->activeView;
        QVERIFY(view->hasForm());
        view->setHasForm(false);
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        QVERIFY(!view->hasForm());
        QCOMPARE(m_tab->undoStack->count(), 1);
        QTRY_VERIFY(view->hasForm());
        view->setHasForm(false);
        m_tab->undoStack->undo();
        QTRY_VERIFY(view->hasForm());
    }

    void aClosedTabGetsNoFormBarRefresh()
    {
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        delete m_tab;
        m_tab = nullptr;
        // The refresh finds the tab gone and touches nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_window->currentTab(), nullptr);
    }

    void refusedTabsRunNothing()
    {
        m_tab->isProtected = true;
        bool ran = false;
        QVERIFY(!m_window->formBuild(m_tab, "fillsign", "Clear form", [&ran] {
            ran = true;
            return EditResult{};
        }));
        QVERIFY(!ran);
        QCOMPARE(m_tab->undoStack->count(), 0);
    }
};

QUORVALE_TEST(FormCommandsTest)
#include "FormCommandsTest.moc"
