/*
 * Runs the find and redact dialog against PDFs built from lines of text, from typing a phrase to
 * the hits and terms it gives back. A search works beside the window and reports its end with
 * searchEnded, so most tests go through searchAndWait before they look at the result tree. The
 * tree has one top-level row for a page with hits and one child for a hit, whose tick decides
 * whether checkedHits returns it and whether marking is offered. The engine is shared by the
 * tests, and each search names its document by the id from open.
 */
#include "TestRegistry.h"

#include "FindRedactDialog.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "WindowAnswerProbe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// Find and redact's dialog over real documents: the modes, the result tree
// page by page, the hits handed back and the words kept for applying.
class FindRedactDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestEngine m_engine;

    // Returns null if either the name or the type doesn't match; the callers use the result
    // unchecked.
    template <typename T>
    static T* child(FindRedactDialog& dialog, const char* name)
    {
        return dialog.findChild<T*>(QLatin1String(name));
    }
    // Opens pages, each showing its lines.
    int open(const QList<QStringList>& pageLines)
    {
        QList<TestPdf::Page> pages;
        for (const QStringList& lines : pageLines) {
            TestPdf::Page page;
            page.lines = lines;
            pages.append(page);
        }
        // The result is the id the dialog needs to reach the document; it is above zero when
        // opening worked.
        return m_engine.openFixture(m_dir, TestPdf::build(pages));
    }
    // Searches and waits for the hits to be listed.
    static bool searchAndWait(FindRedactDialog& dialog)
    {
        // The spy has to exist before the search starts, or an end reported during search() itself
        // would be missed. That case is covered by looking at the spy before waiting, as wait()
        // counts only signals that are still to come.
        QSignalSpy ended(&dialog, &FindRedactDialog::searchEnded);
        dialog.search();
        return !ended.isEmpty() || ended.wait(30000);
    }

private slots:
    void modesEnableTheirControls()
    {
        // No document is needed, as nothing is searched: id 0 and no pages will do.
        FindRedactDialog dialog(&m_engine, 0, 0);
        auto* mode = child<QComboBox>(dialog, "mode");
        QVERIFY(child<QLineEdit>(dialog, "phrase")->isEnabled());
        QVERIFY(!child<QPlainTextEdit>(dialog, "phrases")->isEnabled());
        QVERIFY(!child<QCheckBox>(dialog, "pattern0")->isEnabled());
        // Mode 0 takes one phrase, mode 1 a list of phrases and mode 2 the patterns. Matching case
        // and whole words have no meaning for patterns, so both are disabled there.
        mode->setCurrentIndex(2);
        QVERIFY(!child<QLineEdit>(dialog, "phrase")->isEnabled());
        QVERIFY(child<QCheckBox>(dialog, "pattern4")->isEnabled());
        QVERIFY(!child<QCheckBox>(dialog, "matchCase")->isEnabled());
        QVERIFY(!child<QCheckBox>(dialog, "wholeWords")->isEnabled());
        QCOMPARE(child<QCheckBox>(dialog, "pattern1")->text(), QStringLiteral("Email addresses"));
    }

    void hitsAreListedPageByPage()
    {
        const int id = open({{"nothing here"},
                             {"the plan and", "another plan"},
                             {"none"},
                             {"none"},
                             {"final plan"}});
        QVERIFY(id > 0);
        FindRedactDialog dialog(&m_engine, id, 5);
        auto* mark = child<QPushButton>(dialog, "mark");
        QVERIFY(!mark->isEnabled());
        // The blanks around the word must be cut off. Searched as typed, it would miss "final
        // plan" at the end of its line, and terms() below would hand back the blanks.
        child<QLineEdit>(dialog, "phrase")->setText(QStringLiteral("  plan "));
        QVERIFY(searchAndWait(dialog));
        auto* tree = child<QTreeWidget>(dialog, "results");
        // Pages without hits get no row: five pages give two rows, for pages 2 and 5.
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Page 2 (2)"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Page 5 (1)"));
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QTreeWidgetItem* hit = tree->topLevelItem(1)->child(0);
        QCOMPARE(hit->text(0), QStringLiteral("plan"));
        // The second column shows the line around the hit, the first only the words found.
        QCOMPARE(hit->text(1), QStringLiteral("final plan"));
        QCOMPARE(hit->toolTip(0), QStringLiteral("plan"));
        QCOMPARE(hit->checkState(0), Qt::Checked);
        QCOMPARE(child<QLabel>(dialog, "status")->text(), QStringLiteral("3 found"));
        QVERIFY(mark->isEnabled());
        const QList<Redactor::Hit> hits = dialog.checkedHits();
        QCOMPARE(hits.size(), 3);
        // Hits count pages from 0 while the tree shows them from 1, so "Page 5" is page 4 here.
        QCOMPARE(hits.at(2).page, 4);
        QCOMPARE(dialog.terms(), QStringList{QStringLiteral("plan")});

        // A search for nothing lists nothing and disables marking again.
        child<QLineEdit>(dialog, "phrase")->setText(QStringLiteral("   "));
        // A blank phrase still has to report its end, or this would wait until the time runs out.
        QVERIFY(searchAndWait(dialog));
        QCOMPARE(tree->topLevelItemCount(), 0);
        QCOMPARE(child<QLabel>(dialog, "status")->text(), QStringLiteral("0 found"));
        QVERIFY(!mark->isEnabled());
    }

    // A word on every line of 1,000 pages: the hits are listed without
    // holding the window, the tree taking in its rows at once.
    void manyHitsAreListedWhileTheWindowAnswers()
    {
        const int id = m_engine.openFixture(m_dir, TestPdf::textPages(1000));
        QVERIFY(id > 0);
        FindRedactDialog dialog(&m_engine, id, 1000);
        // The dialog is shown so that the cost of laying out the rows is part of what is measured.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        child<QLineEdit>(dialog, "phrase")->setText(QStringLiteral("fox"));
        // Started just before the search and stopped once the events it left are handled, so the
        // longest delay covers searching, listing and layout together.
        WindowAnswerProbe probe;
        probe.start();
        QVERIFY(searchAndWait(dialog));
        // The layout the listing leaves queued included.
        QCoreApplication::processEvents();
        probe.stop();
        // The limit is on the longest single delay, not on the whole search, which may take
        // longer.
        QVERIFY2(probe.longestMs() < 100, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
        auto* tree = child<QTreeWidget>(dialog, "results");
        // Each of the 1000 pages has the word on 45 lines, which makes the 45000 hits expected
        // below.
        QCOMPARE(tree->topLevelItemCount(), 1000);
        const QTreeWidgetItem* last = tree->topLevelItem(999);
        QCOMPARE(last->text(0), QStringLiteral("Page 1000 (45)"));
        QVERIFY(last->isExpanded());
        QCOMPARE(last->child(44)->text(0), QStringLiteral("fox"));
        QVERIFY(last->child(44)->text(1).contains(QStringLiteral("line 45: the quick brown fox")));
        QCOMPARE(child<QLabel>(dialog, "status")->text(), QStringLiteral("45000 found"));
        const QList<Redactor::Hit> hits = dialog.checkedHits();
        QCOMPARE(hits.size(), 45000);
        QCOMPARE(hits.last().page, 999);
    }

    // Check all and Uncheck all tell the tree once a page whose hits they
    // changed, not once a hit: a long document has a hundred thousand.
    void checkingAllTellsTheTreeOncePerPage()
    {
        const int id = open({{"plan plan plan"}, {"none"}, {"plan", "plan b"}});
        FindRedactDialog dialog(&m_engine, id, 3);
        child<QLineEdit>(dialog, "phrase")->setText(QStringLiteral("plan"));
        QVERIFY(searchAndWait(dialog));
        auto* tree = child<QTreeWidget>(dialog, "results");
        // The spy is attached after the listing, so the signals from filling the tree aren't
        // counted.
        QSignalSpy told(tree->model(), &QAbstractItemModel::dataChanged);
        child<QPushButton>(dialog, "uncheckAll")->click();
        QVERIFY(dialog.checkedHits().isEmpty());
        // Five hits on two pages: one signal for the three on the first page and one for the two
        // on the third.
        QCOMPARE(told.size(), 2);
        const auto first = told.at(0).at(0).value<QModelIndex>();
        const auto last = told.at(0).at(1).value<QModelIndex>();
        // The first signal covers rows 0 to 2 under the first page, so one range takes in all
        // three of its hits.
        QCOMPARE(first.parent().row(), 0);
        QCOMPARE(first.row(), 0);
        QCOMPARE(last.row(), 2);
        // Naming the role tells views that only the ticks changed and not the texts.
        QCOMPARE(told.at(0).at(2).value<QList<int>>(), QList<int>{Qt::CheckStateRole});

        // The second page's hits ticked by hand: Check all changes the first's.
        QTreeWidgetItem* second = tree->topLevelItem(1);
        second->child(0)->setCheckState(0, Qt::Checked);
        second->child(1)->setCheckState(0, Qt::Checked);
        // Ticking by hand has sent signals of its own; they are dropped before counting.
        told.clear();
        child<QPushButton>(dialog, "checkAll")->click();
        QCOMPARE(dialog.checkedHits().size(), 5);
        // The second row's hits are ticked already, so only the first page has something to change
        // and to tell.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).value<QModelIndex>().parent().row(), 0);
        // Everything is ticked by now, so pressing again must send nothing and the count stays at
        // one.
        child<QPushButton>(dialog, "checkAll")->click();
        QCOMPARE(told.size(), 1);
    }

    // The search runs beside the window: its button stops it meanwhile, and
    // a stopped search lists what it found on the pages it read.
    void theSearchCanBeStopped()
    {
        const int id = open({{"plan"}, {"a plan"}, {"plan b"}, {"no"}});
        FindRedactDialog dialog(&m_engine, id, 4);
        auto* button = child<QPushButton>(dialog, "search");
        child<QLineEdit>(dialog, "phrase")->setText(QStringLiteral("plan"));
        QSignalSpy ended(&dialog, &FindRedactDialog::searchEnded);
        dialog.search();
        // search() returns while the work is still going on. The checks up to the wait rely on the
        // end being reported only once the event loop runs again.
        QVERIFY(dialog.isSearching());
        QCOMPARE(button->text(), QStringLiteral("Stop"));
        QVERIFY(!child<QPushButton>(dialog, "mark")->isEnabled());
        // Unlike in searchAndWait the spy isn't looked at first: the end must come after search()
        // has returned.
        QVERIFY(ended.wait(30000));
        QVERIFY(!dialog.isSearching());
        QCOMPARE(button->text(), QStringLiteral("Search"));
        QCOMPARE(child<QLabel>(dialog, "status")->text(), QStringLiteral("3 found"));

        Redactor::FindOptions options;
        options.phrases = {QStringLiteral("plan")};
        // findInPages takes the flag by reference, so setting it from the progress function below
        // stops the search while it runs.
        std::atomic<bool> stop{false};
        // Starts at a value no search can report, which shows that the count was really written.
        int pagesDone = -1;
        const QList<Redactor::Hit> hits = FindRedactDialog::findInPages(
            &m_engine, id, 4, options, stop,
            [&stop](int done, int) {
                // Stops after the second page. Pages 0 and 1 hold one hit each, so two hits remain
                // and "plan b" on the third page is never reached.
                if (done == 2) {
                    stop = true;
                }
            },
            &pagesDone);
        QCOMPARE(pagesDone, 2);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits.at(1).page, 1);
    }

    // Enter in the phrase runs one whole search: no button of the dialog
    // takes the same key and stops it again.
    void enterInThePhraseSearchesToTheEnd()
    {
        const int id = open({{"plan"}, {"a plan"}, {"plan b"}, {"no"}});
        FindRedactDialog dialog(&m_engine, id, 4);
        // Keys need a window that is really on the screen, so the test waits until it is exposed.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* phrase = child<QLineEdit>(dialog, "phrase");
        phrase->setText(QStringLiteral("plan"));
        QSignalSpy ended(&dialog, &FindRedactDialog::searchEnded);
        // Qt lets the push buttons of a dialog react to Enter by default. One doing so here could
        // stop the search just started or close the dialog.
        QTest::keyClick(phrase, Qt::Key_Return);
        QVERIFY(!ended.isEmpty() || ended.wait(30000));
        QCOMPARE(child<QLabel>(dialog, "status")->text(), QStringLiteral("3 found"));
        QVERIFY(dialog.isVisible());
        // Exactly one end: a second would mean that the same key had started another search.
        QCOMPARE(ended.size(), 1);
    }

    // A phrase that is too long doesn't start a search over the pages, yet searchEnded still
    // comes, so waiting code isn't left hanging. The status gives the limit in place of a number
    // of hits.
    void aPhrasePastTheLimitIsRefusedWithIt()
    {
        const int id = open({{"a plan"}});
        FindRedactDialog dialog(&m_engine, id, 1);
        child<QLineEdit>(dialog, "phrase")->setText(QString(100000, 'x'));
        QVERIFY(searchAndWait(dialog));
        QCOMPARE(child<QLabel>(dialog, "status")->text(),
                 QStringLiteral("A phrase to find can be at most 1000 characters long."));
        QCOMPARE(child<QTreeWidget>(dialog, "results")->topLevelItemCount(), 0);
        QVERIFY(!child<QPushButton>(dialog, "mark")->isEnabled());
    }

    void aPhraseIsFoundAcrossALineEnd()
    {
        const int id = open({{"our secret", "plans are here", "alpha"}});
        FindRedactDialog dialog(&m_engine, id, 1);
        child<QComboBox>(dialog, "mode")->setCurrentIndex(1);
        // One phrase a line; the empty line and the line of blanks are to be skipped.
        child<QPlainTextEdit>(dialog, "phrases")->setPlainText(QStringLiteral("alpha\n\nsecret plans\n  \n"));
        QVERIFY(searchAndWait(dialog));
        const QList<Redactor::Hit> hits = dialog.checkedHits();
        QCOMPARE(hits.size(), 2);
        // Hits come in the order of the page, not of the list: "secret plans" begins on the first
        // line, "alpha" stands on the third.
        QCOMPARE(hits.at(0).label, QStringLiteral("secret plans"));
        // One rectangle for each line the phrase touches: "secret" ends the first and "plans"
        // begins the second.
        QCOMPARE(hits.at(0).rects.size(), 2);
        QCOMPARE(hits.at(1).text, QStringLiteral("alpha"));
        // A line of blanks is no word to take out elsewhere.
        const QStringList terms = dialog.terms();
        // The terms keep the order in which they were typed. Only the first two are fixed;
        // whatever else is in the list is merely checked for blanks.
        QCOMPARE(terms.mid(0, 2), (QStringList{QStringLiteral("alpha"), QStringLiteral("secret plans")}));
        for (const QString& term : terms) {
            QVERIFY(!term.trimmed().isEmpty());
        }
    }

    // Marking is offered while some hit is ticked, however the ticks came:
    // by hand, by Uncheck all or Check all. Pressed with none ticked it would
    // only close the dialog, and the list with it.
    void markingFollowsTheTicks_data()
    {
        QTest::addColumn<QStringList>("steps"); // "untick:N", "tick:N" (hit rows in order), "none", "all"
        QTest::addColumn<bool>("offered");
        QTest::newRow("as found") << QStringList() << true;
        QTest::newRow("one unticked by hand") << QStringList{"untick:0"} << true;
        QTest::newRow("every hit unticked by hand") << QStringList{"untick:0", "untick:1", "untick:2"} << false;
        QTest::newRow("one ticked again by hand")
            << QStringList{"untick:0", "untick:1", "untick:2", "tick:1"} << true;
        QTest::newRow("Uncheck all") << QStringList{"none"} << false;
        QTest::newRow("Uncheck all, then one by hand") << QStringList{"none", "tick:2"} << true;
        QTest::newRow("Check all after every hit unticked")
            << QStringList{"untick:0", "untick:1", "untick:2", "all"} << true;
    }
    void markingFollowsTheTicks()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, offered);
        // Three hits in two rows of the tree: two on the first page and one on the third, as the
        // second page has none.
        const int id = open({{"plan plan"}, {"none"}, {"plan"}});
        FindRedactDialog dialog(&m_engine, id, 3);
        child<QLineEdit>(dialog, "phrase")->setText(QStringLiteral("plan"));
        QVERIFY(searchAndWait(dialog));
        auto* tree = child<QTreeWidget>(dialog, "results");
        // N in the steps is an index into this list, so "tick:2" means the hit on the third page.
        const QList<QTreeWidgetItem*> hits = {tree->topLevelItem(0)->child(0), tree->topLevelItem(0)->child(1),
                                              tree->topLevelItem(1)->child(0)};
        for (const QString& step : std::as_const(steps)) {
            if (step == QLatin1String("none")) {
                child<QPushButton>(dialog, "uncheckAll")->click();
            } else if (step == QLatin1String("all")) {
                child<QPushButton>(dialog, "checkAll")->click();
            } else {
                // "untick:0" doesn't start with "tick:", so this test is enough to tell the two
                // apart.
                const bool tick = step.startsWith(QLatin1String("tick:"));
                hits.at(step.section(QLatin1Char(':'), 1).toInt())->setCheckState(0, tick ? Qt::Checked : Qt::Unchecked);
            }
        }
        // The button and the hits handed back have to agree after the last step, whichever way the
        // ticks were changed.
        QCOMPARE(child<QPushButton>(dialog, "mark")->isEnabled(), offered);
        QCOMPARE(!dialog.checkedHits().isEmpty(), offered);
    }

    void anUncheckedHitIsNeitherHandedBackNorKept()
    {
        const int id = open({{"write to ana@example.org", "or to bo@example.net"}});
        FindRedactDialog dialog(&m_engine, id, 1);
        child<QComboBox>(dialog, "mode")->setCurrentIndex(2);
        // The second pattern is the one for email addresses.
        child<QCheckBox>(dialog, "pattern1")->setChecked(true);
        QVERIFY(searchAndWait(dialog));
        auto* tree = child<QTreeWidget>(dialog, "results");
        QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
        tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
        const QList<Redactor::Hit> hits = dialog.checkedHits();
        QCOMPARE(hits.size(), 1);
        // Unticking the first address leaves the second. For a pattern the label is the pattern's
        // name and the text is what was found.
        QCOMPARE(hits.at(0).text, QStringLiteral("bo@example.net"));
        QCOMPARE(hits.at(0).label, QStringLiteral("Email addresses"));
        // The terms are the addresses found, not the name of the pattern, and they follow the
        // ticks: the unticked address isn't among them.
        QCOMPARE(dialog.terms(), QStringList{QStringLiteral("bo@example.net")});

        dialog.setAllChecked(false);
        QVERIFY(dialog.checkedHits().isEmpty());
        QVERIFY(dialog.terms().isEmpty());
        dialog.setAllChecked(true);
        // Checking all also brings back the hit unticked by hand, so both addresses count again.
        QCOMPARE(dialog.checkedHits().size(), 2);
    }
};

QUORVALE_TEST(FindRedactDialogTest)
#include "FindRedactDialogTest.moc"
