/*
 * Checks how EditCommand behaves on a QUndoStack: its closures run on undo and redo but not on the
 * push, each outcome goes to a callback with a label, and a release closure runs when the stack
 * lets the command go. loggedCommand builds commands that write these events to an EditLog for the
 * tests to compare. One test uses closures that wait for an event on the window's thread instead,
 * to show that the edits run beside that thread.
 */
#include "TestRegistry.h"

#include "DocumentTab.h"
#include "EditCommand.h"
#include "PdfEngine.h"

#include <QTest>
#include <QUndoStack>

#include <chrono>
#include <future>
#include <memory>

namespace {

// What the closures of the commands under test did, in order.
struct EditLog
{
    QStringList calls;
    QStringList labels;
    QList<bool> results;
    QStringList released;
};

// The stack that the command is pushed to owns it. The log is held by pointer and written to even
// on release, so it must be declared before the stack and outlive it.
EditCommand* loggedCommand(const QString& text, EditLog* log, bool undoSucceeds = true)
{
    auto* command = new EditCommand(
        text,
        [log, text, undoSucceeds] {
            log->calls.append("undo " + text);
            PdfEngine::EditResult result;
            result.ok = undoSucceeds;
            result.message = undoSucceeds ? QString() : QStringLiteral("The page is gone.");
            return result;
        },
        [log, text] {
            log->calls.append("redo " + text);
            PdfEngine::EditResult result;
            result.ok = true;
            return result;
        },
        [log](const PdfEngine::EditResult& result, const QString& label) {
            log->labels.append(label);
            log->results.append(result.ok);
        });
    command->setRelease([log, text] { log->released.append(text); });
    return command;
}

} // namespace

class EditCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void pushRunsNothingBecauseTheChangeIsMade()
    {
        EditLog log;
        QUndoStack stack;
        // QUndoStack calls redo() on every push, so the command has to let that first call pass
        // without running its closure, or the change would be made twice.
        stack.push(loggedCommand("Rotate pages", &log));
        QVERIFY(log.calls.isEmpty());
        QVERIFY(log.labels.isEmpty());
        QCOMPARE(stack.undoText(), QStringLiteral("Rotate pages"));
    }

    void undoAndRedoRunTheirClosuresWithLabels()
    {
        EditLog log;
        QUndoStack stack;
        stack.push(loggedCommand("Delete pages", &log));
        stack.undo();
        stack.redo();
        stack.undo();
        QCOMPARE(log.calls, QStringList({"undo Delete pages", "redo Delete pages", "undo Delete pages"}));
        QCOMPARE(log.labels, QStringList({"Undo Delete pages", "Redo Delete pages", "Undo Delete pages"}));
    }

    void failedUndoStillMovesTheStackAndReportsTheFailure()
    {
        EditLog log;
        QUndoStack stack;
        stack.push(loggedCommand("Insert page", &log, false));
        // The failure doesn't hold the stack back: its index still goes from 1 to 0, and the false
        // result given to the callback is what tells of it.
        stack.undo();
        QCOMPARE(log.results, QList<bool>{false});
        QCOMPARE(stack.index(), 0);
        QVERIFY(stack.canRedo());
        QCOMPARE(stack.redoText(), QStringLiteral("Insert page"));
    }

    // The closures run beside the window: one that waits for the window to
    // handle an event posted to it succeeds, where one run on the window's
    // own thread would wait in vain. The change a runner makes first goes
    // the same way (runBesideWindow).
    void closuresRunWhileTheWindowAnswers_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("undo") << "undo";
        QTest::newRow("redo") << "redo";
        QTest::newRow("a runner's change") << "change";
    }
    void closuresRunWhileTheWindowAnswers()
    {
        QFETCH(QString, route);
        QObject window;
        const EditCommand::EditFn waitsForTheWindow = [&window] {
            // Shared with the queued call, which may run after the wait below has timed out and
            // this closure has returned.
            auto handled = std::make_shared<std::promise<void>>();
            std::future<void> answer = handled->get_future();
            QMetaObject::invokeMethod(&window, [handled] { handled->set_value(); }, Qt::QueuedConnection);
            PdfEngine::EditResult result;
            // The limit turns a closure run on the window's own thread into a failed result after
            // five seconds instead of a hang.
            result.ok = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            return result;
        };
        QList<bool> results;
        if (route == QLatin1String("change")) {
            results.append(EditCommand::runBesideWindow(waitsForTheWindow).ok);
        } else {
            QUndoStack stack;
            stack.push(new EditCommand(QStringLiteral("Rotate pages"), waitsForTheWindow, waitsForTheWindow,
                                       [&results](const PdfEngine::EditResult& result, const QString&) {
                                           results.append(result.ok);
                                       }));
            stack.undo();
            if (route == QLatin1String("redo")) {
                // The undo needed to make a redo possible has reported a result too; only the
                // redo's is to be compared.
                results.clear();
                stack.redo();
            }
        }
        QCOMPARE(results, QList<bool>{true});
    }

    void tabStackKeepsTwoHundredAndReleasesTheDroppedCommand()
    {
        EditLog log; // outlives the tab, whose stack releases the rest
        PdfEngine engine;
        DocInfo info;
        info.docId = 7;
        info.path = QStringLiteral("/nowhere/a.pdf");
        info.pageSizes = {QSizeF(612, 792)};
        DocumentTab tab(&engine, info, false);

        for (int i = 1; i <= 200; ++i) {
            tab.undoStack->push(loggedCommand(QString::number(i), &log));
        }
        QVERIFY(log.released.isEmpty());
        // The stack holds at most 200 commands: the first 200 drop nothing, and number 201 pushes
        // out the oldest, so "1" is released and "2" moves to index 0.
        tab.undoStack->push(loggedCommand("201", &log));
        QCOMPARE(tab.undoStack->count(), 200);
        QCOMPARE(log.released, QStringList{"1"});
        QCOMPARE(tab.undoStack->text(0), QStringLiteral("2"));
        // Dropping a command releases it without running its undo or redo.
        QVERIFY(log.calls.isEmpty());
    }

    void discardedRedoStepsAndTheStackReleaseTheirCommands()
    {
        EditLog log;
        auto stack = std::make_unique<QUndoStack>();
        stack->push(loggedCommand("a", &log));
        stack->push(loggedCommand("b", &log));
        stack->undo();
        // A new change makes "b" unreachable.
        stack->push(loggedCommand("c", &log));
        QCOMPARE(log.released, QStringList{"b"});
        stack.reset();
        // Three entries that include "a", "b" and "c" mean one release each. The order in which
        // the destroyed stack lets the last two go is left open.
        QCOMPARE(log.released.size(), 3);
        QVERIFY(log.released.contains("a"));
        QVERIFY(log.released.contains("c"));
    }
};

QUORVALE_TEST(EditCommandTest)
#include "EditCommandTest.moc"
