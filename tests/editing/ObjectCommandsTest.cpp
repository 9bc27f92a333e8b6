/*
 * Drives the object commands of a real MainWindow: which actions exist and are enabled, what the
 * context menu lists, and what align, distribute, flip, turn, drag and delete do to a page. One
 * generated PDF with two pictures and three squares is written at the start, and each test row
 * opens it in a new window if it needs it. Steps given as text select items and run commands; the
 * tests then compare the printed output, the corners of the items and the number of undo entries.
 * Positions in a selection count from 0 in the page's item list, while the page number in a step
 * counts from 1.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "ContentFixtures.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "WindowSteps.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

// Writes a filled 40 by 40 square whose x and y give the lower left corner, as PDF measures upward
// from the bottom. On a page 792 high, y 600 puts the top edge at 640, which is 792 - 640 = 152
// from the top in view points.
QByteArray objectsSquare(const char* colour, int x, int y)
{
    return QByteArray(colour) + " rg " + QByteArray::number(x) + " " + QByteArray::number(y) +
           " 40 40 re f\n";
}

// The ids of the object actions in the order they are made.
const QStringList objectsIds{"obj.addImage",      "obj.replace",       "obj.saveImage",   "obj.rotateCw",
                             "obj.rotateCcw",     "obj.flipH",         "obj.flipV",       "obj.delete",
                             "obj.align.left",    "obj.align.hcenter", "obj.align.right", "obj.align.top",
                             "obj.align.vcenter", "obj.align.bottom",  "obj.align.distH", "obj.align.distV",
                             "pages.crop"};

} // namespace

class ObjectCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer so that it can be created in initTestCase, once the folder is known to be
    // valid, and released in cleanupTestCase while the folder still exists.
    std::unique_ptr<TestModeScope> m_testMode;
    QString m_doc;
    std::unique_ptr<MainWindow> m_window;

    // The helpers stand above the private slots because Qt Test runs private slots without
    // arguments as tests. Returns the printed text, including a "failed:" entry for a step that
    // didn't work.
    QByteArray run(const QStringList& steps) { return windowSteps(*m_window, steps); }

    // The top left corners of the page's items, in list order.
    QStringList corners()
    {
        // One decimal is enough to tell the positions apart and hides rounding noise from the
        // transforms, so the lists can be compared as plain text.
        QStringList list;
        for (const DocumentView::ObjectItem& item : m_window->currentView()->objectsOn(0)) {
            list.append(
                QStringLiteral("%1,%2").arg(item.bounds.x(), 0, 'f', 1).arg(item.bounds.y(), 0, 'f', 1));
        }
        return list;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        // Items 0 and 1 are pictures, 2 to 4 squares; in view points their
        // corners are 20,642 200,642 100,152 300,152 150,252.
        TestPdf::Page page;
        page.content = objectsSquare("0 0 1", 100, 600) + objectsSquare("1 0 0", 300, 600) +
                       objectsSquare("0 1 0", 150, 500);
        // Each picture goes in front of what is there.
        QImage grey(8, 4, QImage::Format_Grayscale8);
        grey.fill(128);
        // The picture added last ends up first in the list: the one at x 20 becomes item 0 and the
        // one at x 200 item 1, pushing the squares to 2, 3 and 4. The rows below depend on this
        // order.
        QByteArray pdf =
            ContentFixtures::withImage(TestPdf::build({page}), 0, grey, QRectF(200, 100, 100, 50));
        pdf = ContentFixtures::withImage(pdf, 0, grey, QRectF(20, 100, 100, 50));
        m_doc = TestPdf::write(m_dir.filePath("objects.pdf"), pdf);
    }
    void cleanupTestCase() { m_testMode.reset(); }
    // Qt Test calls this before every row as well as every plain test, so no tab, selection or
    // undo entry carries over and the undo counts can be compared with fixed numbers.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void theActionsAreMadeInTheirOrder()
    {
        // Must stay parallel to objectsIds, entry by entry, because names and texts are gathered
        // in the same loop and compared as two lists.
        const QStringList texts{"Add image…",
                                "Replace image…",
                                "Save image as…",
                                "Turn 90° clockwise",
                                "Turn 90° counterclockwise",
                                "Flip horizontally",
                                "Flip vertically",
                                "Delete selected objects",
                                "Align left",
                                "Center horizontally",
                                "Align right",
                                "Align top",
                                "Center vertically",
                                "Align bottom",
                                "Distribute horizontally",
                                "Distribute vertically",
                                "Crop pages…"};
        QStringList made;
        QStringList madeTexts;
        // The window's list may hold other document actions too. Filtering by name keeps the order
        // of creation among the object actions, so a swapped pair fails the comparison as surely
        // as a lost one.
        for (QAction* a : m_window->documentActions) {
            if (objectsIds.contains(a->objectName())) {
                made.append(a->objectName());
                madeTexts.append(a->text());
                QVERIFY(a->shortcuts().isEmpty());
            }
        }
        QCOMPARE(made, objectsIds);
        QCOMPARE(madeTexts, texts);
    }

    // Replace and save need exactly one picture, so "0" enables them but "0,1" and "2" don't.
    // Distributing starts at three items. Adding an image and cropping pages depend only on an
    // open document.
    void theSelectionDecidesWhatIsEnabled_data()
    {
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("selection"); // item positions
        QTest::addColumn<bool>("picture");      // replace and save
        QTest::addColumn<bool>("any");          // turn, flip, delete, the six aligns
        QTest::addColumn<bool>("distribute");
        QTest::newRow("nothing selected") << true << "" << false << false << false;
        QTest::newRow("one picture") << true << "0" << true << true << false;
        QTest::newRow("one path") << true << "2" << false << true << false;
        QTest::newRow("two pictures") << true << "0,1" << false << true << false;
        QTest::newRow("three items") << true << "0,2,4" << false << true << true;
        QTest::newRow("no document tab") << false << "" << false << false << false;
    }
    void theSelectionDecidesWhatIsEnabled()
    {
        QFETCH(bool, withDocument);
        QFETCH(QString, selection);
        QFETCH(bool, picture);
        QFETCH(bool, any);
        QFETCH(bool, distribute);
        if (withDocument) {
            QVERIFY(m_window->openFile(m_doc));
            // The output is dropped on purpose: for the empty selection the step reports a
            // failure, as theMenuOpensInTheGapOfASelection shows.
            run({"objselect:1|" + selection});
            // The window enables every document action, whatever is selected.
            m_window->updateActions();
        }
        // Has to come after updateActions, which switches everything on. In this order the test
        // shows that the object states are really narrowed again and not just left over from an
        // earlier refresh.
        m_window->updateObjectActions();
        for (const QString& id : objectsIds) {
            // The order of the cases matters: the two distribute actions also belong to the align
            // group, so their longer prefix must be tested before the remaining ids fall through
            // to "any".
            const bool expected = id == "obj.replace" || id == "obj.saveImage" ? picture
                                  : id.startsWith("obj.align.dist")            ? distribute
                                  : id == "obj.addImage" || id == "pages.crop" ? withDocument
                                                                               : any;
            QVERIFY2(m_window->action(id)->isEnabled() == expected, qPrintable(id));
        }
    }

    void theMenuListsTheActionsWithTheirStates()
    {
        QVERIFY(m_window->openFile(m_doc));
        // Opening a document selects nothing, so there is no object to open a menu for and the
        // step fails.
        QCOMPARE(run({"objmenu"}), QByteArray("failed: objmenu"));
        QCOMPARE(
            run({"objselect:1|0", "objmenu"}),
            QByteArray(
                "MENU<<Replace image… | Save image as… | Turn 90° clockwise | Turn 90° counterclockwise | "
                "Flip horizontally | Flip vertically | Align > Align left | Align > Center horizontally | "
                "Align > Align right | Align > Align top | Align > Center vertically | Align > Align "
                "bottom | Align > Distribute horizontally (off) | Align > Distribute vertically (off) | "
                "Delete selected objects>>\n"));
        // The menu brings the states up to date before it shows.
        m_window->updateActions();
        // updateActions has just enabled the distribute actions although only one item is
        // selected. Emitting aboutToShow by hand runs the menu's refresh without showing a popup,
        // and the window's own action must then be off again.
        QMenu* menu = m_window->objectMenu(m_window.get());
        emit menu->aboutToShow();
        QVERIFY(!m_window->action("obj.align.distH")->isEnabled());
        delete menu;
    }

    // The expected corners follow from the 40 by 40 squares at 100,152, 300,152 and 150,252. One
    // selected item is aligned with the page, several with the box around them.
    void commandsMoveTheSelectionAsOneEdit_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("edited");
        const QStringList before{"20.0,642.0", "200.0,642.0", "100.0,152.0", "300.0,152.0", "150.0,252.0"};
        // Builds an expected list from the starting corners, so a row names only the items that
        // move. The others stay in the list and are thereby checked for not moving.
        const auto moved = [&before](QList<std::pair<int, const char*>> changes) {
            QStringList list = before;
            for (const auto& [i, corner] : changes) {
                list[i] = QLatin1String(corner);
            }
            return list;
        };
        QTest::newRow("one item aligns with the page")
            << "2"
            << "obj.align.left" << QByteArray("NOTE<<Align objects>>\n") << moved({{2, "0.0,152.0"}}) << true;
        QTest::newRow("two items align with each other")
            << "2,4"
            << "obj.align.left" << QByteArray("NOTE<<Align objects>>\n") << moved({{4, "100.0,252.0"}})
            << true;
        // Both squares have their top at 152, so there is nothing to shift. The command answers
        // with a note and must not leave an empty entry on the undo stack.
        QTest::newRow("already aligned")
            << "2,3"
            << "obj.align.top" << QByteArray("NOTE<<Already aligned.>>\n") << before << false;
        // The centres lie at 120, 320 and 170 across. The outer two stay, and item 4 goes to the
        // midpoint 220, which puts its left edge at 200; its height on the page is unchanged.
        QTest::newRow("three: only the middle one moves, to the midpoint")
            << "2,3,4"
            << "obj.align.distH" << QByteArray("NOTE<<Distribute objects>>\n") << moved({{4, "200.0,252.0"}})
            << true;
        QTest::newRow("two are not distributed")
            << "2,3"
            << "obj.align.distH" << QByteArray("NOTE<<Select three or more objects to distribute them.>>\n")
            << before << false;
        // The joint box runs from 100 to 340, so its centre is 220. The span 100 to 140 is
        // mirrored to 300 to 340 and the other way round.
        QTest::newRow("a flip of two side by side swaps them")
            << "2,3"
            << "obj.flipH" << QByteArray("NOTE<<Flip horizontally>>\n")
            << moved({{2, "300.0,152.0"}, {3, "100.0,152.0"}}) << true;
        // A square turned by 90° about its own centre covers the same box, so the corners can't
        // show the change. The undo entry is what proves that the command ran.
        QTest::newRow("a quarter turn of one square keeps its place")
            << "2"
            << "obj.rotateCw" << QByteArray("NOTE<<Turn object>>\n") << before << true;
        // The joint box is 100 to 340 by 152 to 192, with its centre at 220,172. Item 2 has its
        // centre 100 to the left, and counterclockwise that becomes 100 below, at 220,272, so its
        // corner is 200,252. Item 3 goes 100 above, to corner 200,52.
        QTest::newRow("two turn as one block about their joint centre")
            << "2,3"
            << "obj.rotateCcw" << QByteArray("NOTE<<Turn objects>>\n")
            << moved({{2, "200.0,252.0"}, {3, "200.0,52.0"}}) << true;
        QTest::newRow("a picture flips upside down in place")
            << "0"
            << "obj.flipV" << QByteArray("NOTE<<Flip vertically>>\n") << before << true;
        QTest::newRow("nothing selected")
            << ""
            << "obj.flipV"
            << QByteArray("NOTE<<Select a picture or object first (Edit a PDF > Edit images & objects).>>\n")
            << before << false;
    }
    void commandsMoveTheSelectionAsOneEdit()
    {
        QFETCH(QString, selection);
        QFETCH(QString, command);
        QFETCH(QStringList, after);
        QFETCH(bool, edited);
        QVERIFY(m_window->openFile(m_doc));
        const QStringList before = corners();
        // Run apart from the command so that the output compared below is the command's alone. The
        // result isn't checked, because the empty selection counts as a failed step.
        m_window->runTestStep("objselect:1|" + selection);
        // The window's refresh enables every document action whatever is
        // selected, so the commands look at the selection themselves.
        m_window->updateActions();
        QTEST(run({command}), "output");
        QCOMPARE(corners(), after);
        QUndoStack* stack = m_window->currentTab()->undoStack;
        QCOMPARE(stack->count(), edited ? 1 : 0);
        // Undoing on an empty stack does nothing, so the comparison that follows holds for the
        // rows without an edit too. For the others it shows that a single undo brings back every
        // item, however many moved.
        stack->undo();
        QCOMPARE(corners(), before);
    }

    // Named as a step, an action the selection leaves disabled fails with
    // the sentence its command gives and changes nothing; enabled, it runs.
    void disabledActionsFailWithTheirCommandsSentence_data()
    {
        // A moved value of -1 also marks the row as a failure: the outcome, the output and the
        // undo count below are derived from it.
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("sentence"); // empty: done
        QTest::addColumn<int>("moved");        // the item that moves, -1 for none
        QTest::newRow("two are too few to distribute")
            << "0,1" << "obj.align.distH" << "Select three or more objects to distribute them." << -1;
        QTest::newRow("three are distributed") << "2,3,4" << "obj.align.distH" << QString() << 4;
        QTest::newRow("nothing to turn")
            << "" << "obj.rotateCw" << "Select a picture or object first (Edit a PDF > Edit images & objects)."
            << -1;
        QTest::newRow("a path is no picture to replace") << "2" << "obj.replace" << "Select one picture to replace."
                                                         << -1;
    }
    void disabledActionsFailWithTheirCommandsSentence()
    {
        QFETCH(QString, selection);
        QFETCH(QString, command);
        QFETCH(int, moved);
        QVERIFY(m_window->openFile(m_doc));
        const QStringList before = corners();
        // Unlike in commandsMoveTheSelectionAsOneEdit, updateActions isn't called after selecting.
        // The action therefore keeps the disabled state that the selection gave it, and the
        // refusal comes back as a sentence instead of a printed note.
        m_window->runStep("objselect:1|" + selection);
        // Capturing starts after the selection step, so the text holds only what the command
        // prints. A refused command must print nothing, as its reason is in the result.
        CapturedOutput out(stdout);
        const MainWindow::StepResult result = m_window->runStep(command);
        QTEST(result.sentence, "sentence");
        QCOMPARE(result.outcome, moved < 0 ? MainWindow::StepResult::failed : MainWindow::StepResult::done);
        QCOMPARE(out.text(), moved < 0 ? QByteArray() : QByteArray("NOTE<<Distribute objects>>\n"));
        const QStringList after = corners();
        // Exactly the named item may differ. With moved at -1 no index matches, so each corner has
        // to be where it was.
        for (int i = 0; i < before.size(); ++i) {
            QVERIFY2((after.at(i) != before.at(i)) == (i == moved), qPrintable(after.join(' ')));
        }
        QCOMPARE(m_window->currentTab()->undoStack->count(), moved < 0 ? 0 : 1);
    }

    // A right click anywhere in the box around a selection opens its menu,
    // also between two pictures.
    void theMenuOpensInTheGapOfASelection()
    {
        QVERIFY(m_window->openFile(m_doc));
        // The pictures cover 20 to 120 and 200 to 300 across, so the middle of their joint box, at
        // 160, lies on neither. Replace and save are listed as off because two pictures are
        // selected.
        QCOMPARE(run({"objselect:1|0,1", "objmenu"}),
                 QByteArray("MENU<<Replace image… (off) | Save image as… (off) | Turn 90° clockwise | Turn 90° "
                            "counterclockwise | Flip horizontally | Flip vertically | Align > Align left | Align > "
                            "Center horizontally | Align > Align right | Align > Align top | Align > Center "
                            "vertically | Align > Align bottom | Align > Distribute horizontally (off) | Align > "
                            "Distribute vertically (off) | Delete selected objects>>\n"));
        // An empty list of positions is reported as a failure but still clears the selection of
        // the two pictures, which is why the menu step after it finds no object.
        const MainWindow::StepResult none = m_window->runStep("objselect:1|");
        QCOMPARE(none.outcome, MainWindow::StepResult::failed);
        const MainWindow::StepResult menu = m_window->runStep("objmenu");
        QCOMPARE(menu.outcome, MainWindow::StepResult::failed);
        QCOMPARE(menu.sentence, QStringLiteral("No object is selected."));
    }

    // The kind of change decides the verb and the count decides singular or plural. A resize
    // outranks the move that comes with it, a shear is named as a turn, and a transform that
    // changes nothing still counts as a move.
    void pointerDragsAreNamedByWhatTheyDo_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("standing still") << QTransform() << 1 << "Move object";
        QTest::newRow("a move") << QTransform::fromTranslate(10, 0) << 2 << "Move objects";
        QTest::newRow("a resize with a move") << QTransform(2, 0, 0, 1, 5, 5) << 1 << "Resize object";
        QTest::newRow("a rotation") << QTransform().rotate(10) << 3 << "Turn objects";
        QTest::newRow("a shear") << QTransform().shear(0.5, 0) << 1 << "Turn object";
    }
    void pointerDragsAreNamedByWhatTheyDo()
    {
        QFETCH(QTransform, transform);
        QFETCH(int, count);
        QTEST(MainWindow::transformUndoText(transform, count), "text");
    }

    void aDragOfTheSelectionIsOneEdit()
    {
        QVERIFY(m_window->openFile(m_doc));
        // The first drag moves the square and the second, started with a different number, resizes
        // both pictures.
        QCOMPARE(run({"objselect:1|2", "objdrag:8|60,0"}), QByteArray("NOTE<<Move object>>\n"));
        // The sideways drag must leave the height alone. Together with the next check this proves
        // that x changed, without fixing by how much.
        QCOMPARE(corners().at(2).split(',').at(1), QStringLiteral("152.0"));
        QVERIFY(corners().at(2) != QStringLiteral("100.0,152.0"));
        QCOMPARE(run({"objselect:1|0,1", "objdrag:4|30,30"}), QByteArray("NOTE<<Resize objects>>\n"));
        QCOMPARE(m_window->currentTab()->undoStack->count(), 2);
    }

    // The selection has to be gone in both rows, even where nothing is deleted. Positions shift
    // when items go: after deleting 0 and 3 only positions 0 to 2 remain, so a kept selection
    // would point at the wrong item or at none.
    void deleteClearsTheSelectionFirst_data()
    {
        QTest::addColumn<bool>("protectedView");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("items");
        QTest::newRow("deleted") << false << QByteArray("NOTE<<Delete objects>>\n") << 3;
        // The step fails; the note said why.
        QTest::newRow("refused in Protected View") << true << QByteArray("failed: obj.delete") << 5;
    }
    void deleteClearsTheSelectionFirst()
    {
        QFETCH(bool, protectedView);
        QFETCH(int, items);
        QVERIFY(m_window->openFile(m_doc));
        // Set after opening and before the command, so the same document and selection are used
        // and only the protection differs between the rows.
        m_window->currentTab()->isProtected = protectedView;
        m_window->runTestStep("objselect:1|0,3");
        QTEST(run({"obj.delete"}), "output");
        QCOMPARE(m_window->currentView()->objectSelectionPage, -1);
        QCOMPARE(m_window->currentView()->objectsOn(0).size(), items);
    }
};

QUORVALE_TEST(ObjectCommandsTest)
#include "ObjectCommandsTest.moc"
