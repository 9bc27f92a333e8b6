/*
 * Ticks, unticks and resets layers through the panel of a real main window and checks what each
 * attempt leaves behind. The data rows cross five cases (plain, locked, Protected View, certified
 * answered No or Yes) with three actions, and each row gets its own window. A row opens its
 * fixture, brings document and panel to a known visibility, acts under a scripted dialog answer,
 * then compares the question asked, the document's layers, the modified flag, the undo stack, the
 * panel and the printed note. The fixture files and the signing ID are made once and shared by the
 * rows.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "LayersPanel.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PagesFixture.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "QpdfProgram.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

// One page with the layers A (shown) and B (hidden), each drawing a square.
QByteArray gateLayersPdf()
{
    // The marks @0 and @1 point at the entries of objects by position, so the order of that list
    // decides which group is A and which is B.
    TestPdf::Document document;
    document.objects = {QStringLiteral("<< /Type /OCG /Name (A) >>"), QStringLiteral("<< /Type /OCG /Name (B) >>")};
    document.extraCatalog = QStringLiteral("<< /OCProperties << /OCGs [@0 @1] /D << /Order [@0 @1] /OFF [@1] >> >> >>");
    TestPdf::Page page;
    // L0 and L1 are the names the page content uses in its BDC operators; they must match there,
    // or the squares belong to no layer.
    page.resources = QStringLiteral("<< /Properties << /L0 @0 /L1 @1 >> >>");
    page.content = "/OC /L0 BDC 1 0 0 rg 50 600 100 100 re f EMC\n"
                   "/OC /L1 BDC 0 0 1 rg 350 600 100 100 re f EMC\n";
    document.pages = {page};
    return TestPdf::build(document);
}

// Title and text are joined by a bar and compared whole with what the dialog showed, so a change
// of the program's wording has to be made here too.
const QString gateCertifiedQuestion =
    QStringLiteral("Certified document|This document is certified to allow no changes. Changing it makes the "
                   "certification invalid. Change it anyway?");

} // namespace

// Showing, hiding and resetting layers write the document's visibility: like
// every other change they go through the permission gate first, and a
// refusal leaves the document, its saved state and the panel's ticks alone.
class LayersGateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;
    QString m_plain;
    QString m_locked;
    // Numbers the certified copies, so that no two rows sign the same file.
    int m_copies = 0;

    PdfEngine* engine() { return PagesFixture::engine(*m_window); }

    // The document's own visibility of its layers, in their order.
    QList<bool> documentVisibility(const DocumentTab* tab)
    {
        // Asks the engine and not the panel, so a tick that changed without the document, or the
        // reverse, shows up as a difference.
        QList<bool> on;
        for (const QpdfTools::Layer& layer : engine()->layers(tab->doc.docId)) {
            on.append(layer.on);
        }
        return on;
    }

    // "plain", "protected" (shown in Protected View), "locked" (no changes
    // allowed, no password to open) or "certified" (certified to allow no
    // changes by the program itself).
    DocumentTab* openFixture(const QString& fixture)
    {
        if (fixture != QLatin1String("certified")) {
            const QString path = fixture == QLatin1String("locked") ? m_locked : m_plain;
            DocumentTab* tab = m_window->openFile(path) ? m_window->currentTab() : nullptr;
            if (tab) {
                // Set on the tab after opening, for all three uncertified fixtures; it is true for
                // "protected" alone, which otherwise opens the same file as "plain".
                tab->isProtected = fixture == QLatin1String("protected");
            }
            return tab;
        }
        const QString path = m_dir.filePath(QStringLiteral("certified-%1.pdf").arg(++m_copies));
        // The steps depend on each other and stop at the first failure: copy, open, pick the ID
        // that initTestCase left as the last one used, then certify.
        if (!QFile::copy(m_plain, path) || !m_window->openFile(path) ||
            !m_window->runTestStep(QStringLiteral("signwith:last|ann-pass|Author|name|1")) ||
            !m_window->runTestStep(QStringLiteral("sign.certifyInvisible"))) {
            return nullptr;
        }
        DocumentTab* tab = m_window->currentTab();
        // Level 1 is a certification that permits no changes. Without this check, a copy certified
        // at another level would run through the rows as if it were the fixture they mean.
        return tab && engine()->certificationLevel(tab->doc.docId) == 1 ? tab : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        // The certified rows sign without asking for a timestamp.
        Prefs::setValue(Prefs::signatures::timestamp, false);
        m_plain = TestPdf::write(m_dir.filePath("layers.pdf"), gateLayersPdf());
        m_locked = m_dir.filePath("locked.pdf");
        // Restricted from the plain file, which therefore has to be written first.
        QVERIFY(QpdfProgram::restrict(m_plain, m_locked, {"--modify=none"}));
        // An ID the program makes itself, remembered as the last one used.
        MainWindow window;
        QVERIFY(window.runTestStep("signid:Ann Signer|||ann-pass"));
    }
    void cleanupTestCase() { m_testRun.reset(); }
    void init()
    {
        // Runs before each data row, so no tab, tick or modified flag carries over from the row
        // before.
        m_window = std::make_unique<MainWindow>();
        m_window->show();
    }
    void cleanup() { m_window.reset(); }

    void everyLayerChangeAsksTheGateFirst_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("answer"); // to the certification's question
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QByteArray>("note"); // the start of the refusal's note; empty: none
        // Left open at the end because only the start of the note is compared; the Protected View
        // note below is given whole.
        const QByteArray locked = "NOTE<<This document's security doesn't allow changing it.";
        const QByteArray protectedView = "NOTE<<This file is in Protected View. Choose Enable editing first.>>";
        const QStringList actions{"tick", "untick", "reset"};
        for (const QString& action : actions) {
            const QByteArray a = action.toLatin1();
            QTest::newRow("plain: " + a) << "plain" << QString() << action << true << QByteArray();
            QTest::newRow("no changes allowed: " + a) << "locked" << QString() << action << false << locked;
            QTest::newRow("Protected View: " + a) << "protected" << QString() << action << false << protectedView;
            QTest::newRow("certified, answered No: " + a) << "certified" << "No" << action << false << QByteArray();
            QTest::newRow("certified, answered Yes: " + a) << "certified" << "Yes" << action << true << QByteArray();
        }
    }
    void everyLayerChangeAsksTheGateFirst()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, answer);
        QFETCH(QString, action);
        QFETCH(bool, changes);
        QFETCH(QByteArray, note);
        DocumentTab* tab = openFixture(fixture);
        QVERIFY(tab);
        m_window->showPanel(4);
        // The panel gets its layers some time after it is shown, so its ticks are read only after
        // this wait.
        m_window->waitForLayers();
        LayersPanel* panel = m_window->layersPanel;
        QCOMPARE(panel->visibility(), QList<bool>({true, false}));
        QList<bool> before{true, false};
        QList<bool> after;
        if (action == QLatin1String("reset")) {
            // The document shows otherwise than at the panel's first fill
            // (as after a change made earlier); a reset gives back that fill.
            before = {false, true};
            // Written straight to the engine, past the panel and its gate, so this preparation
            // asks no question.
            QVERIFY(engine()->setLayersVisible(tab->doc.docId, before).ok);
            m_window->refreshLayers();
            m_window->waitForLayers();
            QCOMPARE(panel->visibility(), before);
            after = {true, false};
        } else {
            // From {true, false}, ticking B gives {true, true} and unticking A gives {false,
            // false}.
            after = action == QLatin1String("tick") ? QList<bool>{true, true} : QList<bool>{false, false};
        }
        // The preparation for a reset must not count as a change, or the later comparison of the
        // modified flag would say nothing about the action.
        QVERIFY(!tab->isModified());

        // Starts after the setup, so notes printed while opening or signing are not taken for the
        // refusal's note.
        CapturedOutput out(stdout);
        {
            // Rows that expect no question still have "No" ready: an unexpected dialog would be
            // answered, turn up in seen and fail the comparison below.
            const ModalAnswers answers({ModalAnswers::press(answer.isEmpty() ? QStringLiteral("No") : answer)});
            if (action == QLatin1String("reset")) {
                emit panel->resetRequested();
                m_window->waitForLayers();
            } else {
                // No refusal text comes back even in rows where the gate says no: the return value
                // tells whether the panel could switch that name, not whether the document took
                // the change.
                QCOMPARE(panel->setVisible(action == QLatin1String("tick") ? "B" : "A", action == "tick"),
                         QString());
            }
            QCOMPARE(answers.seen, fixture == QLatin1String("certified") ? QStringList{gateCertifiedQuestion}
                                                                         : QStringList());
        }
        const QList<bool> expected = changes ? after : before;
        QCOMPARE(documentVisibility(tab), expected);
        QCOMPARE(tab->isModified(), changes);
        // Holds for accepted changes too: they mark the document modified but add no undo step.
        QCOMPARE(tab->undoStack->count(), 0);
        // Polled, as the panel may follow the document a little later, for example when a refused
        // tick is taken back.
        QTRY_COMPARE(panel->visibility(), expected);
        const QByteArray printed = out.text();
        QVERIFY2(printed.contains(note), printed.constData());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included below it.
QUORVALE_TEST(LayersGateTest)
#include "LayersGateTest.moc"
