/*
 * Runs comment edits through the window's edit functions and compares what the engine lists on
 * page 0, the undo stack, the engine's snapshot count and the printed notes. A new change has to
 * happen whole or not at all, so the tests make one part fail, by asking for page 9 of a one-page
 * file or for a name that does not exist, and look for leftovers. Some tests change the document
 * through the engine directly, which neither the undo stack nor the Comments panel learns of.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "EditResults.h"
#include "MainWindow.h"
#include "OcrJob.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

AnnotSpec commentsRectangle(int page, double x)
{
    AnnotSpec spec;
    spec.subtype = 5; // Square
    spec.page = page;
    spec.color = Qt::red;
    spec.rect = QRectF(x, 100, 40, 30);
    return spec;
}

// The id in info is the first changed page plus 1, so pages {0} give 1 and {2} give 3; without
// pages it is 1. That keeps it different from the 0 expected when nothing was merged.
EditResult commentsPart(bool ok, const QString& message, QList<int> pages, QList<QString> names)
{
    EditResult part;
    part.ok = ok;
    part.message = message;
    part.changedPages = pages;
    part.names = names;
    part.info.docId = pages.value(0, 0) + 1; // tells the parts' infos apart
    return part;
}

} // namespace

// The comment edit runner and its two generic commands on a one-page
// document, in test mode: notes and failures come out on standard output.
class CommentCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_one;
    std::unique_ptr<MainWindow> m_window;
    // Belongs to the window, so cleanup() clears it before the window goes.
    DocumentTab* m_tab = nullptr;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }

    // Asks the engine anew at each call and keeps the page's own order, so a comparison also
    // notices a comment that came back in the wrong place.
    QStringList names() const
    {
        QStringList names;
        for (const AnnotInfo& info : engine()->annotations(docId(), 0)) {
            names.append(info.name);
        }
        return names;
    }

    // Three rectangles added as one command; their names in order.
    QStringList addThree()
    {
        const QList<AnnotSpec> specs{commentsRectangle(0, 50), commentsRectangle(0, 150), commentsRectangle(0, 250)};
        // An empty list on refusal makes the callers' check for three names fail before they index
        // into it.
        if (!m_window->addMarks(m_tab, "comment", specs, "Add rectangle")) {
            return {};
        }
        return names();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_one = TestPdf::write(m_dir.filePath("one-page.pdf"), TestPdf::pages(1));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_one));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
    }

    // The second of three rectangles names a page that is not there, so the first is already added
    // when the failure comes and has to be removed again. No command may stay on the stack. The
    // panel going from no lines to two shows that page 0 was refreshed even though the change
    // failed.
    void aChangeThatFailsPartWayIsTakenBack()
    {
        // A comment the Comments panel has not seen: it shows once page 0
        // is installed again.
        m_window->showPanel(3);
        m_window->waitForComments();
        const QString unseen = engine()->addAnnot(docId(), commentsRectangle(0, 400)).names.value(0);
        QVERIFY(m_window->commentsPanel->lines().isEmpty());

        CapturedOutput out(stdout);
        const QList<AnnotSpec> specs{commentsRectangle(0, 50), commentsRectangle(9, 150), commentsRectangle(0, 250)};
        QVERIFY(!m_window->addMarks(m_tab, "comment", specs, "Add rectangle"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Add rectangle didn't work: That page does not exist.>>\n"));
        QCOMPARE(names(), QStringList{unseen});
        QCOMPARE(m_tab->undoStack->count(), 0);
        QCOMPARE(m_window->commentsPanel->lines().size(), 2);
    }

    // One command holds three comments, and the middle one is removed behind its back. Undo has to
    // report the missing one and still remove the other two, not stop there. Redo then adds three
    // again under the old names, which the next undo needs to find them.
    void undoGoesOnPastAMissingCommentAndRedoKeepsTheNames()
    {
        const QStringList added = addThree();
        QCOMPARE(added.size(), 3);
        QCOMPARE(m_tab->undoStack->count(), 1);
        QVERIFY(engine()->removeAnnot(docId(), 0, added.at(1)).ok);

        CapturedOutput out(stdout);
        m_tab->undoStack->undo();
        QCOMPARE(out.text(),
                 QByteArray("NOTE<<Undo Add rectangle didn't work: That comment is not on the page any more.>>\n"));
        QCOMPARE(names(), QStringList());
        m_tab->undoStack->redo();
        QCOMPARE(names(), added);
        m_tab->undoStack->undo();
        QCOMPARE(names(), QStringList());
    }

    // Takes the third and the first comment in one command, named in that order, and undo still
    // has to restore the page's order. One snapshot serves both and lasts as long as the removal
    // stands: 1 after removing, 0 after undo, 1 after redo and 0 once the stack is cleared.
    void removedCommentsComeBackWhereTheyWere()
    {
        const QStringList added = addThree();
        QCOMPARE(added.size(), 3);
        QVERIFY(m_window->removeMarks(m_tab, "comment", {{0, added.at(2)}, {0, added.at(0)}}, "Delete comment"));
        QCOMPARE(names(), QStringList{added.at(1)});
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        m_tab->undoStack->undo();
        QCOMPARE(names(), added);
        QCOMPARE(engine()->snapshotCount(docId()), 0);
        m_tab->undoStack->redo();
        QCOMPARE(names(), QStringList{added.at(1)});
        // The copy an undo would put back goes with the command.
        m_tab->undoStack->clear();
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    // The first name is valid and the second is not. The comment already taken has to return to
    // its old place, the snapshot is dropped, and the one command left on the stack is that of
    // addThree().
    void aRemovalThatFailsPartWayPutsBackWhatItTook()
    {
        const QStringList added = addThree();
        CapturedOutput out(stdout);
        QVERIFY(!m_window->removeMarks(m_tab, "comment", {{0, added.at(0)}, {0, "no-such-comment"}}, "Delete comment"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Delete comment didn't work: That comment is not on the page any more.>>\n"));
        QCOMPARE(names(), added);
        QCOMPARE(m_tab->undoStack->count(), 1);
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    // QUndoStack calls redo() as soon as a command is pushed, when the edit has already been made,
    // so that first call must not run a closure again. The same counting closure is passed in all
    // three places, and runs has to stay at 1. The rectangle added through the engine would show
    // in the panel if a refresh took place.
    void thePushRunsNoClosureAndNoPagesRefreshNothing()
    {
        int runs = 0;
        auto counted = [&runs] {
            ++runs;
            EditResult result;
            result.ok = true;
            return result;
        };
        m_window->showPanel(3);
        m_window->waitForComments();
        QVERIFY(engine()->addAnnot(docId(), commentsRectangle(0, 400)).ok);
        CapturedOutput out(stdout);
        QVERIFY(m_window->annotEdit(m_tab, "comment", "Nothing", counted, counted, counted));
        QCOMPARE(runs, 1);
        QCOMPARE(out.text(), QByteArray("NOTE<<Nothing>>\n"));
        QCOMPARE(m_tab->undoStack->count(), 1);
        // No changed pages: nothing is refreshed.
        QVERIFY(m_window->commentsPanel->lines().isEmpty());
    }

    void refusedTabsChangeNothing_data()
    {
        QTest::addColumn<bool>("protectedView"); // else: text is being recognised
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("Protected View") << true
                                        << QByteArray("NOTE<<This file is in Protected View. Choose Enable "
                                                      "editing first.>>\n");
        QTest::newRow("recognising text")
            << false << QByteArray("NOTE<<Recognizing text: wait until it is done, or stop it (bottom right).>>\n");
    }
    void refusedTabsChangeNothing()
    {
        QFETCH(bool, protectedView);
        QFETCH(QByteArray, note);
        if (protectedView) {
            m_tab->isProtected = true;
        } else {
            // A job that never starts; the window deletes it with itself.
            m_window->ocrJobs.insert(m_tab, new OcrJob(m_window.get()));
        }
        bool released = false;
        CapturedOutput out(stdout);
        // The last closure has to run even though the edit is refused, so that whatever the caller
        // set aside for it is let go. The two calls print the same note, hence note + note below.
        QVERIFY(!m_window->annotEdit(
            m_tab, "comment", "Add rectangle", [] { return EditResult{}; }, {}, {}, [&released] { released = true; }));
        QVERIFY(!m_window->addMarks(m_tab, "comment", {commentsRectangle(0, 50)}, "Add rectangle"));
        QCOMPARE(out.text(), note + note);
        QVERIFY(released);
        QCOMPARE(names(), QStringList());
        QCOMPARE(m_tab->undoStack->count(), 0);
    }

    // Calls the redo closure directly, without the undo stack. The replacement is meant for page
    // 9, so adding it fails, and the old comment has to survive under its name with the count
    // still at 3.
    void aReplaceWhoseAdditionFailsKeepsTheOldComment()
    {
        const QStringList added = addThree();
        auto shared = std::make_shared<CommentCommands::Replacement>();
        shared->before = commentsRectangle(0, 50);
        shared->before.name = added.at(0);
        shared->after = commentsRectangle(9, 60); // no such page
        auto [undo, redo] = m_window->replaceClosures(docId(), shared);
        const EditResult result = redo();
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("That page does not exist."));
        QVERIFY(names().contains(added.at(0)));
        QCOMPARE(names().size(), 3);
    }

    // Pages and names are joined in order up to and including the first failed part, and the info
    // is that of the last part taken in. In the failing row this is the part with page 1, so the
    // id is 2, and the third part adds neither page 2 nor its name. An empty list counts as
    // success.
    void mergeEditResultsFolds_data()
    {
        QTest::addColumn<QList<EditResult>>("parts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("infoId");
        QTest::newRow("nothing") << QList<EditResult>{} << true << QString() << QList<int>{} << QStringList{} << 0;
        QTest::newRow("all ok") << QList<EditResult>{commentsPart(true, {}, {0}, {"a"}),
                                                     commentsPart(true, {}, {2}, {"b"})}
                                << true << QString() << QList<int>{0, 2} << QStringList{"a", "b"} << 3;
        QTest::newRow("stops at the first failure")
            << QList<EditResult>{commentsPart(true, {}, {0}, {"a"}), commentsPart(false, "first", {1}, {}),
                                 commentsPart(false, "second", {2}, {"c"})}
            << false << QString("first") << QList<int>{0, 1} << QStringList{"a"} << 2;
    }
    void mergeEditResultsFolds()
    {
        QFETCH(QList<EditResult>, parts);
        const EditResult merged = EditResults::mergeEditResults(parts);
        QTEST(merged.ok, "ok");
        QTEST(merged.message, "message");
        QTEST(merged.changedPages, "pages");
        QTEST(QStringList(merged.names), "names");
        QTEST(merged.info.docId, "infoId");
    }
};

QUORVALE_TEST(CommentCommandsTest)
#include "CommentCommandsTest.moc"
