#include "TestRegistry.h"

#include "AllToolsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidgetItemIterator>

#include <memory>

namespace {

// The feature bars with the actions that show and hide them.
const QList<std::pair<QString, QString>> barsTestBars = {
    {"CommentBar", "comment.toolbar"}, {"FillSignBar", "fillsign.toolbar"}, {"PrepareBar", "prepare.toolbar"},
    {"SignBar", "sign.toolbar"},       {"EditBar", "edit.toolbar"},         {"ProtectBar", "protect.toolbar"},
    {"RedactBar", "redact.toolbar"},   {"MeasureBar", "measure.toolbar"},
};

} // namespace

// One feature bar at a time, each bar with the tab it was opened on, the
// organiser as a tool of its own, and the All tools list showing which is open.
class MainWindowBarsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    QString m_first;
    QString m_second;
    std::unique_ptr<MainWindow> m_window;

    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }
    AllToolsPanel* panel() const { return m_window->findChild<AllToolsPanel*>("AllToolsPanel"); }

    // The bars shown, and the toolbar actions checked, by object name.
    QStringList shownBars() const
    {
        QStringList shown;
        for (const auto& [bar, toggle] : barsTestBars) {
            if (!m_window->findChild<QToolBar*>(bar)->isHidden()) {
                shown.append(bar);
            }
            if (m_window->action(toggle)->isChecked()) {
                shown.append(toggle);
            }
        }
        return shown;
    }

    // The tool id of the row the All tools list highlights; empty for none.
    QString highlighted() const
    {
        const QList<QTreeWidgetItem*> selected = panel()->selectedItems();
        return selected.isEmpty() ? QString() : selected.first()->data(0, Qt::UserRole).toString();
    }

    // A click on the All tools row of that id, as the list takes it.
    void chooseTool(const QString& id)
    {
        for (QTreeWidgetItemIterator it(panel()); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).toString() == id) {
                panel()->setCurrentItem(*it);
                emit panel()->itemClicked(*it, 0);
                return;
            }
        }
        QFAIL(qPrintable("no row " + id));
    }

    // Opens both fixtures: the second tab is current.
    std::pair<DocumentTab*, DocumentTab*> openTwo()
    {
        if (!m_window->openFile(m_first)) {
            return {};
        }
        DocumentTab* first = m_window->currentTab();
        if (!m_window->openFile(m_second)) {
            return {};
        }
        return {first, m_window->currentTab()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        m_first = TestPdf::write(m_dir.filePath("first.pdf"), TestPdf::pages(2));
        m_second = TestPdf::write(m_dir.filePath("second.pdf"), TestPdf::pages(3));
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // Whatever was shown before, the bar chosen last is the only one, and
    // only its action is checked.
    void eachBarClosesTheOthers_data()
    {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("toggle");
        for (const auto& [bar, toggle] : barsTestBars) {
            QTest::newRow(qPrintable(bar)) << bar << toggle;
        }
    }
    void eachBarClosesTheOthers()
    {
        QFETCH(QString, bar);
        QFETCH(QString, toggle);
        QVERIFY(m_window->openFile(m_first));
        for (const auto& [other, otherToggle] : barsTestBars) {
            if (other != bar) {
                m_window->action(otherToggle)->trigger();
                QCOMPARE(shownBars(), QStringList({other, otherToggle}));
            }
        }
        m_window->action(toggle)->trigger();
        QCOMPARE(shownBars(), QStringList({bar, toggle}));
    }

    // A tab keeps the bar and tool it was left with; the other tab and the
    // Home tab show theirs, or none.
    void barsFollowTheCurrentTab_data()
    {
        QTest::addColumn<QString>("firstTool");
        QTest::addColumn<QString>("firstBar");
        QTest::addColumn<QString>("secondTool");
        QTest::addColumn<QString>("secondBar");
        QTest::newRow("Fill & Sign, Comment") << "fill.check" << "FillSignBar" << "mark.pencil" << "CommentBar";
        QTest::newRow("Prepare, Edit") << "field.check" << "PrepareBar" << "edit.crop" << "EditBar";
        QTest::newRow("a bar, none") << "measure.toolbar" << "MeasureBar" << "tool.hand" << "";
        QTest::newRow("none, a bar") << "tool.hand" << "" << "redact.toolbar" << "RedactBar";
    }
    void barsFollowTheCurrentTab()
    {
        QFETCH(QString, firstTool);
        QFETCH(QString, firstBar);
        QFETCH(QString, secondTool);
        QFETCH(QString, secondBar);
        const auto [first, second] = openTwo();
        QVERIFY(first && second);
        tabs()->setCurrentWidget(first);
        QVERIFY(m_window->runTestStep(firstTool));
        const int firstCurrent = m_window->currentTool;
        const QString firstShown = m_window->shownFeatureBar();
        QCOMPARE(firstShown, firstBar);

        tabs()->setCurrentWidget(second);
        QCOMPARE(QString(m_window->shownFeatureBar()), QString());
        QVERIFY(m_window->runTestStep(secondTool));
        const int secondCurrent = m_window->currentTool;
        QCOMPARE(QString(m_window->shownFeatureBar()), secondBar);

        tabs()->setCurrentWidget(first);
        QCOMPARE(QString(m_window->shownFeatureBar()), firstBar);
        QCOMPARE(m_window->currentTool, firstCurrent);
        // Prepare mode is the bar's: only while it is shown.
        QCOMPARE(first->activeView->prepareMode(), firstBar == QLatin1String("PrepareBar"));

        tabs()->setCurrentIndex(0);
        QCOMPARE(QString(m_window->shownFeatureBar()), QString());
        tabs()->setCurrentWidget(second);
        QCOMPARE(QString(m_window->shownFeatureBar()), secondBar);
        QCOMPARE(m_window->currentTool, secondCurrent);
        QCOMPARE(second->activeView->prepareMode(), secondBar == QLatin1String("PrepareBar"));
        // A tab closed takes its bar along.
        QVERIFY(m_window->runTestStep(QStringLiteral("closetab")));
        QCOMPARE(m_window->currentTab(), first);
        QCOMPARE(QString(m_window->shownFeatureBar()), firstBar);
    }

    // The organiser has a bar of its own: no feature bar stays over it, and
    // a feature bar chosen leaves it.
    void theOrganiserIsAToolOfItsOwn()
    {
        const auto [first, second] = openTwo();
        QVERIFY(first && second);
        m_window->showFillSignBar(true);
        m_window->setOrganizeMode(true);
        QVERIFY(second->isOrganizing());
        QCOMPARE(shownBars(), QStringList());

        tabs()->setCurrentWidget(first);
        m_window->showFillSignBar(true);
        tabs()->setCurrentWidget(second);
        QVERIFY(second->isOrganizing());
        QCOMPARE(shownBars(), QStringList());

        m_window->action("comment.toolbar")->trigger();
        QVERIFY(!second->isOrganizing());
        QCOMPARE(shownBars(), QStringList({"CommentBar", "comment.toolbar"}));
    }

    // The list highlights the tool whose bar or organiser is open, keeping
    // the entry chosen when it opened that bar.
    void allToolsShowTheToolOpen_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("highlighted");
        QTest::newRow("a bar") << QStringList{"comment"} << "comment";
        QTest::newRow("another entry of that bar") << QStringList{"comment", "stamp"} << "stamp";
        QTest::newRow("the organiser, then a bar") << QStringList{"organize", "comment"} << "comment";
        QTest::newRow("a bar, then the organiser") << QStringList{"measure", "organize"} << "organize";
        QTest::newRow("a bar, then a dialog") << QStringList{"fillsign", "combine"} << "fillsign";
        QTest::newRow("a dialog alone") << QStringList{"combine"} << "";
    }
    void allToolsShowTheToolOpen()
    {
        QFETCH(QStringList, chosen);
        QVERIFY(m_window->openFile(m_first));
        for (const QString& id : chosen) {
            chooseTool(id);
        }
        QTEST(highlighted(), "highlighted");
    }

    void allToolsFollowTheTabAndTheBarsClose()
    {
        const auto [first, second] = openTwo();
        QVERIFY(first && second);
        chooseTool("edit");
        tabs()->setCurrentWidget(first);
        QCOMPARE(highlighted(), QString());
        chooseTool("organize");
        tabs()->setCurrentWidget(second);
        QCOMPARE(highlighted(), QStringLiteral("edit"));
        m_window->findChild<QToolBar*>("EditBar")->findChild<QAction*>("EditBarClose")->trigger();
        QCOMPARE(highlighted(), QString());
        tabs()->setCurrentWidget(first);
        QCOMPARE(highlighted(), QStringLiteral("organize"));
    }
};

QUORVALE_TEST(MainWindowBarsTest)
#include "MainWindowBarsTest.moc"
