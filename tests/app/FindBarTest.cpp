/*
 * Drives a lone FindBar with simulated keys, clicks and setter calls, then compares what it sends
 * and shows with what is expected. init() builds a new window, three checkable actions and the bar
 * before each test or data row, and cleanup() destroys them again. The lambdas connected in init()
 * append to m_heard, so one list comparison checks which signals came, how many and in what order.
 * A function ending in _data fills the table whose rows the function without that ending runs one
 * by one.
 */
#include "TestRegistry.h"

#include "FindBar.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// The find bar alone: typing, keys and buttons become its signals, and the
// window's reports become its status text.
class FindBarTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // The window owns the actions as their parent, so these pointers dangle from cleanup() until
    // the next init().
    QAction* m_matchCase = nullptr;
    QAction* m_wholeWords = nullptr;
    QAction* m_highlightAll = nullptr;
    FindBar* m_bar = nullptr;
    // The bar's signals in the order they came: "search:<query>", "next",
    // "previous", "closed".
    QStringList m_heard;

    // Tests with a "heard" column fetch a local of the same name, which hides this function inside
    // them.
    void heard(const QString& what) { m_heard.append(what); }

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_matchCase = new QAction("Match case", m_window.get());
        m_wholeWords = new QAction("Whole words only", m_window.get());
        m_highlightAll = new QAction("Highlight all matches", m_window.get());
        // A QAction is not checkable by default, and toggle() would then emit no toggled signal.
        for (QAction* option : {m_matchCase, m_wholeWords, m_highlightAll}) {
            option->setCheckable(true);
        }
        m_bar = new FindBar(m_matchCase, m_wholeWords, m_highlightAll, m_window.get());
        // One test object serves every test, so entries from the previous one would otherwise
        // remain.
        m_heard.clear();
        connect(m_bar, &FindBar::searchChanged, this, [this](const QString& query) { heard("search:" + query); });
        connect(m_bar, &FindBar::next, this, [this] { heard("next"); });
        connect(m_bar, &FindBar::previous, this, [this] { heard("previous"); });
        connect(m_bar, &FindBar::closed, this, [this] { heard("closed"); });
        m_window->show();
        m_bar->activate();
        // hasFocus() is true only in the active window, so no test starts before the window has
        // become active.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void theBarOffersItsButtonsAndOptions()
    {
        QCOMPARE(m_bar->objectName(), QStringLiteral("FindBar"));
        QCOMPARE(m_bar->field()->placeholderText(), QStringLiteral("Find text"));
        QVERIFY(m_bar->field()->isClearButtonEnabled());
        QCOMPARE(m_bar->statusLabel()->objectName(), QStringLiteral("FindStatus"));
        QStringList buttons;
        // This list, not the bar's layout, sets the order of the strings compared below. Each
        // entry is the button's text, a space and its tooltip: "Options" and "Find options" give
        // "Options Find options".
        for (const char* name : {"findPrevious", "findNext", "findOptions", "findClose"}) {
            auto* button = m_bar->findChild<QToolButton*>(name);
            QVERIFY(button);
            QVERIFY(button->autoRaise());
            buttons.append(button->text() + " " + button->toolTip());
        }
        QCOMPARE(buttons, (QStringList{"\u2039 Previous match (Shift+Enter, Shift+F3)", "\u203A Next match (Enter, F3)",
                                       "Options Find options", "\u2715 Close (Esc)"}));
        const QMenu* menu = m_bar->findChild<QToolButton*>("findOptions")->menu();
        // The separator counts as an action too: two options, the separator and the highlight
        // option make 4.
        QCOMPARE(menu->actions().size(), 4);
        // Pointers are compared, so the menu must hold the very actions passed to the bar, not
        // copies with a checked state of their own.
        QCOMPARE(menu->actions().at(0), m_matchCase);
        QCOMPARE(menu->actions().at(1), m_wholeWords);
        QVERIFY(menu->actions().at(2)->isSeparator());
        QCOMPARE(menu->actions().at(3), m_highlightAll);
        // Focused with the text selected.
        QVERIFY(m_bar->field()->hasFocus());
    }

    void quickTypingSearchesOnceAfterTheLastKey()
    {
        // The spy is here for its wait(), which runs the event loop until the signal comes;
        // m_heard cannot do that.
        QSignalSpy searches(m_bar, &FindBar::searchChanged);
        QElapsedTimer sinceLastKey;
        QTest::keyClicks(m_bar->field(), "abc");
        // Started after the last key was handled, so the measured time can be slightly shorter
        // than the bar's own wait.
        sinceLastKey.start();
        QVERIFY(searches.isEmpty());
        QVERIFY(searches.wait(2000));
        // The timer is coarse: allow it a little of its 250 ms.
        QVERIFY2(sinceLastKey.elapsed() >= 230, qPrintable(QString::number(sinceLastKey.elapsed())));
        // Three keys give one entry with the whole text, not "search:a", "search:ab" and
        // "search:abc".
        QCOMPARE(m_heard, QStringList{"search:abc"});
        QVERIFY(!m_bar->isSearchPending());
    }

    void enterSendsAPendingSearchFirst_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("modifiers");
        // Key and modifiers travel as plain ints and are cast back to their Qt types when the key
        // is sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("Enter while a search waits") << "ab" << int(Qt::NoModifier) << int(Qt::Key_Return)
                                                    << QStringList{"search:ab", "next"};
        // Qt reports the keypad's key as Key_Enter and the main one as Key_Return, so both need a
        // row.
        QTest::newRow("keypad Enter while a search waits")
            << "ab" << int(Qt::KeypadModifier) << int(Qt::Key_Enter) << QStringList{"search:ab", "next"};
        QTest::newRow("Shift+Enter while a search waits") << "ab" << int(Qt::ShiftModifier) << int(Qt::Key_Return)
                                                          << QStringList{"search:ab", "previous"};
        // With an empty text keyClicks sends no key, so no search is waiting and "next" comes
        // alone.
        QTest::newRow("Enter with nothing waiting")
            << "" << int(Qt::NoModifier) << int(Qt::Key_Return) << QStringList{"next"};
        QTest::newRow("Shift+Enter with nothing waiting")
            << "" << int(Qt::ShiftModifier) << int(Qt::Key_Return) << QStringList{"previous"};
        QTest::newRow("Escape") << "" << int(Qt::NoModifier) << int(Qt::Key_Escape) << QStringList{"closed"};
    }
    void enterSendsAPendingSearchFirst()
    {
        QFETCH(QString, typed);
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QStringList, heard);
        QTest::keyClicks(m_bar->field(), typed);
        QTest::keyClick(m_bar->field(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The order counts: for "ab" and Return the query goes out before "next", so whoever
        // listens steps through matches of "ab", not of an older query.
        QCOMPARE(m_heard, heard);
        // Nothing waits any more: the timer does not fire later.
        QVERIFY(!m_bar->isSearchPending());
    }

    void keysOfTheFieldNeverReachTheWindow()
    {
        // A window shortcut on the same keys, as leaving read mode has Escape.
        int triggered = 0;
        // Qt offers a key to matching shortcuts before the focused widget handles it, unless that
        // widget accepts the ShortcutOverride event. The count stays 0 only if the field keeps
        // both keys for itself.
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Return)}) {
            auto* shortcut = new QAction(m_window.get());
            shortcut->setShortcut(key);
            shortcut->setShortcutContext(Qt::WindowShortcut);
            connect(shortcut, &QAction::triggered, this, [&triggered] { ++triggered; });
            m_window->addAction(shortcut);
        }
        QTest::keyClick(m_bar->field(), Qt::Key_Escape);
        QTest::keyClick(m_bar->field(), Qt::Key_Return);
        QCOMPARE(triggered, 0);
        QCOMPARE(m_heard, (QStringList{"closed", "next"}));
    }

    void emptyingTheFieldSearchesForNothingAtOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("last character deleted") << "backspace";
        QTest::newRow("cleared by code") << "clear";
        QTest::newRow("empty query put in") << "setQuery";
    }
    void emptyingTheFieldSearchesForNothingAtOnce()
    {
        QFETCH(QString, how);
        // Typing first leaves a search waiting, so each way of emptying the field must also cancel
        // that one: "search:a" must not appear.
        QTest::keyClick(m_bar->field(), Qt::Key_A);
        QVERIFY(m_bar->isSearchPending());
        if (how == "backspace") {
            QTest::keyClick(m_bar->field(), Qt::Key_Backspace);
        } else if (how == "clear") {
            m_bar->field()->clear();
        } else {
            m_bar->setQuery(QString());
        }
        // Checked without running the event loop in between, so the empty search has to be sent
        // during the call or key press itself.
        QCOMPARE(m_heard, QStringList{"search:"});
        QVERIFY(!m_bar->isSearchPending());
    }

    void aQueryPutInStartsNoSearch()
    {
        m_bar->setQuery("words");
        QCOMPARE(m_bar->query(), QStringLiteral("words"));
        QVERIFY(!m_bar->isSearchPending());
        QVERIFY(m_heard.isEmpty());
        // Sends the current query although no search is waiting.
        m_bar->searchNow();
        QCOMPARE(m_heard, QStringList{"search:words"});
    }

    void optionsThatChangeTheSearchSearchAgain_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("match case") << "matchCase" << QStringList{"search:word"};
        QTest::newRow("whole words") << "wholeWords" << QStringList{"search:word"};
        // This option alone expects an empty list: toggling it must not start a new search.
        QTest::newRow("highlight all") << "highlightAll" << QStringList{};
    }
    void optionsThatChangeTheSearchSearchAgain()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, heard);
        // Putting in a query sends nothing by itself, so whatever is heard below comes from the
        // toggle.
        m_bar->setQuery("word");
        QAction* action = option == "matchCase"    ? m_matchCase
                          : option == "wholeWords" ? m_wholeWords
                                                   : m_highlightAll;
        action->toggle();
        QCOMPARE(m_heard, heard);
    }

    void theButtonsSendTheirSignals()
    {
        for (const char* name : {"findPrevious", "findNext", "findClose"}) {
            QTest::mouseClick(m_bar->findChild<QToolButton*>(name), Qt::LeftButton);
        }
        // The same order as the clicks above, one signal for each click.
        QCOMPARE(m_heard, (QStringList{"previous", "next", "closed"}));
        // The bar leaves hiding to whoever heard closed.
        QVERIFY(m_bar->isVisible());
    }

    void statusSaysWhereTheSearchIs_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("status");
        // A current of 0 means no match is chosen. While finished is false the total may still
        // grow, shown by an ellipsis or, with a match chosen, by a plus: 2 and 5 give "2 of 5+",
        // then "2 of 5" once finished.
        QTest::newRow("searching") << "a" << 0 << 0 << false << "Searching\u2026";
        QTest::newRow("nothing found") << "a" << 0 << 0 << true << "No matches";
        QTest::newRow("found so far, none chosen") << "a" << 0 << 5 << false << "5 found\u2026";
        QTest::newRow("all found, none chosen") << "a" << 0 << 5 << true << "5 found";
        QTest::newRow("one chosen, more may come") << "a" << 2 << 5 << false << "2 of 5+";
        QTest::newRow("one chosen of all") << "a" << 2 << 5 << true << "2 of 5";
        QTest::newRow("large numbers are not grouped") << "a" << 1234 << 12345 << true << "1234 of 12345";
        // The empty query wins over the numbers: 2 of 5 is passed in, yet the label must be blank.
        QTest::newRow("an empty field shows nothing") << "" << 2 << 5 << true << "";
        QTest::newRow("an empty field, nothing found") << "" << 0 << 0 << true << "";
    }
    void statusSaysWhereTheSearchIs()
    {
        QFETCH(QString, query);
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(bool, finished);
        QFETCH(QString, status);
        // Leftover text makes the rows expecting an empty status meaningful: the label has to be
        // cleared, not merely never filled.
        m_bar->statusLabel()->setText("old");
        // The query goes in before the status, because the text depends on whether the field is
        // empty.
        m_bar->setQuery(query);
        m_bar->setStatus(current, total, finished);
        QCOMPARE(m_bar->statusLabel()->text(), status);
    }
};

QUORVALE_TEST(FindBarTest)
#include "FindBarTest.moc"
