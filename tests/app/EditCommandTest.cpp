#include "TestRegistry.h"

#include "DocumentTab.h"
#include "EditCommand.h"
#include "PdfEngine.h"

#include <QTest>
#include <QUndoStack>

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
        stack.undo();
        QCOMPARE(log.results, QList<bool>{false});
        QCOMPARE(stack.index(), 0);
        QVERIFY(stack.canRedo());
        QCOMPARE(stack.redoText(), QStringLiteral("Insert page"));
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
        tab.undoStack->push(loggedCommand("201", &log));
        QCOMPARE(tab.undoStack->count(), 200);
        QCOMPARE(log.released, QStringList{"1"});
        QCOMPARE(tab.undoStack->text(0), QStringLiteral("2"));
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
        QCOMPARE(log.released.size(), 3);
        QVERIFY(log.released.contains("a"));
        QVERIFY(log.released.contains("c"));
    }
};

QUORVALE_TEST(EditCommandTest)
#include "EditCommandTest.moc"
