/*
 * Drives the page organiser through selections, keys, drops, tool bar commands and hand-delivered
 * pictures, and checks the requests it sends out. The organiser never reorders its own grid: it
 * emits signals and waits for setDocInfo with a new state, so most tests spy on a signal or
 * compare the grid after such a state. Picture tests rely on two tickets: a rebuild sets the
 * oldest one still accepted, and each request pass raises the current one. Most views show a
 * document the engine does not know; two tests open real files to watch the engine's queue. One
 * engine serves all tests.
 */
#include "TestRegistry.h"

#include "EngineAnswers.h"
#include "EngineGate.h"
#include "EngineQueueLog.h"
#include "OrganizeGrid.h"
#include "OrganizeView.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ThumbnailCache.h"
#include "program/App.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// A state of a document that the engine does not have open: the organiser
// lays it out, and its render requests come back as failures, never as
// pictures that would race the pictures a test hands in.
DocInfo organizeDoc(QList<QSizeF> sizes)
{
    DocInfo doc;
    // Tests that hand in pictures pass this same id to onRendered; with another one the view drops
    // the picture.
    doc.docId = 999;
    doc.pageSizes = std::move(sizes);
    return doc;
}

DocInfo organizePages(int count)
{
    // US Letter in points, the shape behind the 160 by 207 placeholders expected further down.
    return organizeDoc(QList<QSizeF>(count, QSizeF(612, 792)));
}

QColor organizeIconColour(const QListWidgetItem* item)
{
    // One pixel from the middle is enough, because the tests deliver pictures of a single colour.
    const QImage picture = item->icon().pixmap(QSize(20, 20)).toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Whether the item's picture shows anything but white (a rendered page's text).
bool organizeHasInk(const QListWidgetItem* item)
{
    // Takes the picture in the size the icon holds, as scaling could blur thin text away. value(0)
    // also copes with an icon that holds no picture, where at(0) would not.
    const QImage picture = item->icon().pixmap(item->icon().availableSizes().value(0)).toImage();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != qRgb(255, 255, 255)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The page organiser's grid, moves, tool bar and thumbnail requests.
class OrganizeViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Each view keeps a pointer to this engine, so a view must be gone before cleanupTestCase
    // resets it.
    std::unique_ptr<TestEngine> m_engine;

    // The view comes back hidden and so asks for no thumbnails; tests that need a request pass
    // have to show it.
    std::unique_ptr<OrganizeView> view(const DocInfo& doc)
    {
        auto organizer = std::make_unique<OrganizeView>(m_engine.get());
        organizer->setDocInfo(doc);
        return organizer;
    }

    // Searches the bar first and the Insert button's menu second, so "Delete" and "Blank page" are
    // found the same way. The action stays the organiser's; an unknown text gives null, which the
    // caller has to check.
    QAction* barAction(OrganizeView& organizer, const QString& text)
    {
        const QList<QAction*> actions = organizer.toolBar()->actions();
        for (QAction* a : actions) {
            if (a->text() == text) {
                return a;
            }
        }
        QMenu* insert = organizer.findChild<QToolButton*>("OrganizeInsert")->menu();
        const QList<QAction*> entries = insert->actions();
        for (QAction* a : entries) {
            if (a->text() == text) {
                return a;
            }
        }
        return nullptr;
    }

    // Runs gesture and checks that the organiser's signal went out once with
    // arguments (an invalid first argument: with any), or, for none, not at all.
    void checkRequest(OrganizeView& organizer, const QString& signal, const QVariantList& arguments,
                      const std::function<void()>& gesture)
    {
        // The signal is named by its normalized signature, as in "rotateRequested(QList<int>,int)"
        // without spaces. A misspelt one gives -1 and fails here instead of passing as a signal
        // that was not emitted. A failed check returns from this helper only, so the calling test
        // runs on.
        const int index = organizer.metaObject()->indexOfSignal(signal.toLatin1().constData());
        QVERIFY(index >= 0);
        // Must exist before the gesture runs, since a spy records only what is emitted after its
        // creation.
        QSignalSpy spy(&organizer, organizer.metaObject()->method(index));
        gesture();
        if (arguments.isEmpty()) {
            QCOMPARE(spy.count(), 0);
            return;
        }
        QCOMPARE(spy.count(), 1);
        // QVariantList{{}} holds one invalid variant and stands for "emitted, arguments not
        // compared"; it differs from QVariantList{}, which means "not emitted".
        if (arguments.first().isValid()) {
            QCOMPARE(spy.at(0), arguments);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
    }
    void cleanupTestCase() { m_engine.reset(); }

    // The page numbers in these row names count from 0, like the lists. Selected pages are
    // gathered into one block in page order, and selectAfter lists the places the block has in the
    // new order.
    void movesAskForTheOrderAndTheMovedPlaces_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("gesture");  // "drop:row,after" or "key:delta"
        QTest::addColumn<QList<int>>("order"); // empty: nothing asked for
        QTest::addColumn<QList<int>>("selectAfter");
        // Without 3 and 7, the pages before 5 are 0, 1, 2 and 4; the block follows them and lands
        // on places 4 and 5.
        QTest::newRow("dropped on the left half of page 5")
            << 10 << QList<int>{3, 7} << "drop:5,0" << QList<int>{0, 1, 2, 4, 3, 7, 5, 6, 8, 9}
            << QList<int>{4, 5};
        // The right half puts page 5 itself before the block, so the block moves on to places 5
        // and 6.
        QTest::newRow("dropped on the right half of page 5")
            << 10 << QList<int>{3, 7} << "drop:5,1" << QList<int>{0, 1, 2, 4, 5, 3, 7, 6, 8, 9}
            << QList<int>{5, 6};
        // The first selected page stands at 3, so the block starts at 2 and page 7 joins it there.
        QTest::newRow("Ctrl+Left gathers and moves back")
            << 10 << QList<int>{3, 7} << "key:-1" << QList<int>{0, 1, 3, 7, 2, 4, 5, 6, 8, 9}
            << QList<int>{2, 3};
        // The block starts one place after 3: four unselected pages come first, then 3 and 7 on
        // places 4 and 5.
        QTest::newRow("Ctrl+Right") << 10 << QList<int>{3, 7} << "key:1"
                                    << QList<int>{0, 1, 2, 4, 3, 7, 5, 6, 8, 9} << QList<int>{4, 5};
        // The block is already at the front, so the order would stay the same, and an unchanged
        // order is not asked for.
        QTest::newRow("page 0 cannot go back")
            << 10 << QList<int>{0} << "key:-1" << QList<int>{} << QList<int>{};
        QTest::newRow("the last page cannot go on")
            << 10 << QList<int>{9} << "key:1" << QList<int>{} << QList<int>{};
        // Empty space counts as after the last page, which is row 4 of five.
        QTest::newRow("dropped on empty space")
            << 5 << QList<int>{1} << "drop:4,1" << QList<int>{0, 2, 3, 4, 1} << QList<int>{4};
        // Page 2 put before itself gives back the old order, so again no request goes out.
        QTest::newRow("dropped where it stands")
            << 5 << QList<int>{2} << "drop:2,0" << QList<int>{} << QList<int>{};
        QTest::newRow("nothing selected drops nothing")
            << 5 << QList<int>{} << "drop:0,0" << QList<int>{} << QList<int>{};
        QTest::newRow("nothing selected moves nothing")
            << 5 << QList<int>{} << "key:1" << QList<int>{} << QList<int>{};
    }
    void movesAskForTheOrderAndTheMovedPlaces()
    {
        QFETCH(int, pages);
        QFETCH(QList<int>, selected);
        QFETCH(QString, gesture);
        QFETCH(QList<int>, order);
        QFETCH(QList<int>, selectAfter);
        auto organizer = view(organizePages(pages));
        organizer->selectPages(selected);
        QSignalSpy asked(organizer.get(), &OrganizeView::reorderRequested);
        // Reads the numbers behind the colon: "drop:5,0" gives {5, 0} and "key:-1" gives {-1}.
        const QList<int> n = [&] {
            QList<int> numbers;
            for (const QString& part : gesture.section(':', 1).split(',')) {
                numbers.append(part.toInt());
            }
            return numbers;
        }();
        if (gesture.startsWith("drop:")) {
            organizer->dropAt(n.at(0), n.at(1) != 0);
        } else {
            // Only the sign of the number matters here; one key press moves the block by one
            // place.
            QTest::keyClick(organizer->grid(), n.at(0) < 0 ? Qt::Key_Left : Qt::Key_Right,
                            Qt::ControlModifier);
        }
        if (order.isEmpty()) {
            QCOMPARE(asked.count(), 0);
            return;
        }
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).value<QList<int>>(), order);
        QCOMPARE(asked.at(0).at(1).value<QList<int>>(), selectAfter);
        // The grid never moves its items itself.
        QCOMPARE(organizer->grid()->item(0)->text(), QStringLiteral("1"));
    }

    void moveOrderClampsTheTargetAndKeepsTheIdentityWithoutSelection()
    {
        auto organizer = view(organizePages(5));
        QCOMPARE(organizer->moveOrder(2), QList<int>({0, 1, 2, 3, 4}));
        // Selected as 3 then 1, yet the block reads 1, 3: the page order counts, not the order of
        // selecting.
        organizer->selectPages({3, 1});
        // Far beyond either end, the block stops at the edge: -4 brings it to the front and 99
        // puts it behind the last page.
        QCOMPARE(organizer->moveOrder(-4), QList<int>({1, 3, 0, 2, 4}));
        QCOMPARE(organizer->moveOrder(99), QList<int>({0, 2, 4, 1, 3}));
    }

    // Eight pages in two lines of six and two. Page 2 is dragged; where the
    // pointer is let go decides where it goes, and the marker shows that
    // place while the drag moves.
    void dropsLandWhereThePointerIs_data()
    {
        // The text is a kind of place and the row it is measured from; the row and after columns
        // are the target the grid should answer with.
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("left half of page 6") << "left:5" << 5 << false << QList<int>{0, 2, 3, 4, 1, 5, 6, 7};
        QTest::newRow("right half of page 6") << "right:5" << 5 << true << QList<int>{0, 2, 3, 4, 5, 1, 6, 7};
        // A gap belongs to the thumbnail on its right: measured from row 3, the target is before
        // row 4. Without page 1, that gives 0, 2, 3, then 1.
        QTest::newRow("the gap between pages 4 and 5") << "gap:3" << 4 << false << QList<int>{0, 2, 3, 1, 4, 5, 6, 7};
        QTest::newRow("left of page 1") << "left:0" << 0 << false << QList<int>{1, 0, 2, 3, 4, 5, 6, 7};
        QTest::newRow("after the end of the first line")
            << "lineEnd:5" << 5 << true << QList<int>{0, 2, 3, 4, 5, 1, 6, 7};
        // Same order as the end of the first line, but another target: before row 6 instead of
        // after row 5, so the marker appears on the line the pointer is on.
        QTest::newRow("before the start of the second line")
            << "lineStart:6" << 6 << false << QList<int>{0, 2, 3, 4, 5, 1, 6, 7};
        QTest::newRow("between the lines, nearer the first")
            << "between:3" << 3 << false << QList<int>{0, 2, 1, 3, 4, 5, 6, 7};
        QTest::newRow("past the last thumbnail") << "lineEnd:7" << 7 << true << QList<int>{0, 2, 3, 4, 5, 6, 7, 1};
        QTest::newRow("below every thumbnail") << "below" << 7 << true << QList<int>{0, 2, 3, 4, 5, 6, 7, 1};
    }
    void dropsLandWhereThePointerIs()
    {
        QFETCH(QString, where);
        auto organizer = view(organizePages(8));
        // Letter items are 180 wide at the default slider value, so six fit into 1200 and a
        // seventh would need at least 1260.
        organizer->resize(1200, 700);
        organizer->show();
        OrganizeGrid* grid = organizer->grid();
        const auto rect = [grid](int row) { return grid->visualItemRect(grid->item(row)); };
        // The layout this table is written for.
        QCOMPARE(rect(5).top(), rect(0).top());
        QVERIFY(rect(6).top() > rect(5).bottom());
        const int at = where.section(':', 1).toInt();
        QPoint pos;
        if (where.startsWith("left")) {
            // Ten pixels off the middle are enough to fall clearly into one half.
            pos = rect(at).center() - QPoint(10, 0);
        } else if (where.startsWith("right")) {
            pos = rect(at).center() + QPoint(10, 0);
        } else if (where.startsWith("gap")) {
            pos = QPoint((rect(at).right() + rect(at + 1).left()) / 2, rect(at).center().y());
        } else if (where.startsWith("lineEnd")) {
            // Far enough beyond the thumbnail's edge to be on no item, but still at the height of
            // its line.
            pos = QPoint(rect(at).right() + 20, rect(at).center().y());
        } else if (where.startsWith("lineStart")) {
            pos = QPoint(rect(at).left() - 3, rect(at).center().y());
        } else if (where.startsWith("between")) {
            // Just under the line and left of the middle, so the nearest thumbnail is the one
            // above and its left half decides.
            pos = QPoint(rect(at).center().x() - 10, rect(at).bottom() + 2);
        } else {
            // In the lower left corner of the viewport, where the first column must not attract
            // the drop: it goes after the last page.
            pos = QPoint(5, grid->viewport()->height() - 5);
        }
        QFETCH(int, row);
        QFETCH(bool, after);
        QCOMPARE(grid->dropTarget(pos), std::make_pair(row, after));

        // Given the pointer position and not the target, as during a drag, so the marker has to
        // find the same place by itself.
        grid->showDropMarker(pos);
        const QRect marker = grid->dropMarker();
        QVERIFY(!marker.isEmpty());
        // In the gap on the side of the thumbnail the pages go to.
        QVERIFY(after ? marker.left() > rect(row).right() : marker.right() < rect(row).left());
        // The marker keeps to the height of its thumbnail, so it cannot seem to belong to another
        // line.
        QVERIFY(marker.top() >= rect(row).top() && marker.bottom() <= rect(row).bottom());
        const QImage shown = grid->viewport()->grab().toImage();
        // Reads the painted pixel, since a correct rectangle alone would not show that the marker
        // is drawn.
        QCOMPARE(shown.pixelColor(marker.center()), grid->palette().color(QPalette::Highlight));

        // The second half feeds the target found above into dropAt, which ties pointer position
        // and resulting order together.
        organizer->selectPages({1});
        QSignalSpy asked(organizer.get(), &OrganizeView::reorderRequested);
        organizer->dropAt(row, after);
        QCOMPARE(asked.count(), 1);
        QTEST(asked.at(0).at(0).value<QList<int>>(), "order");
    }

    void aDropFromOutsideTheGridIsRefused()
    {
        auto organizer = view(organizePages(5));
        organizer->selectPages({1});
        QSignalSpy asked(organizer.get(), &OrganizeView::reorderRequested);
        QMimeData data;
        // Made by hand with no drag running, so the event has no source widget and cannot come
        // from the grid itself.
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Item views receive their drops on the viewport, so the event goes there and not to the
        // grid.
        QCoreApplication::sendEvent(organizer->grid()->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(asked.count(), 0);
    }

    void keysAskForTheirCommands_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantList>("arguments"); // empty: nothing emitted
        QTest::newRow("Delete") << QList<int>{2, 4} << int(Qt::Key_Delete) << "deleteRequested(QList<int>)"
                                << QVariantList{QVariant::fromValue(QList<int>{2, 4})};
        QTest::newRow("Delete with nothing selected")
            << QList<int>{} << int(Qt::Key_Delete) << "deleteRequested(QList<int>)" << QVariantList{};
        // Selected as 4 then 2: the first page listed becomes the current one, so page 4 opens
        // although 2 comes earlier in the document.
        QTest::newRow("Return opens the current page")
            << QList<int>{4, 2} << int(Qt::Key_Return) << "pageOpened(int)" << QVariantList{4};
        QTest::newRow("Enter") << QList<int>{3} << int(Qt::Key_Enter) << "pageOpened(int)" << QVariantList{3};
        // Closing needs no selection, and the signal has no arguments to compare.
        QTest::newRow("Escape") << QList<int>{} << int(Qt::Key_Escape) << "closeRequested()"
                                << QVariantList{{}};
    }
    void keysAskForTheirCommands()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, key);
        QFETCH(QString, signal);
        QFETCH(QVariantList, arguments);
        auto organizer = view(organizePages(6));
        organizer->selectPages(selected);
        // Built by hand instead of with QTest::keyClick, because the test needs the event
        // afterwards to see whether it was accepted.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        checkRequest(*organizer, signal, arguments,
                     [&] { QCoreApplication::sendEvent(organizer->grid(), &press); });
        // The organiser's keys never go on to the widgets around it.
        QVERIFY(press.isAccepted());
    }

    void theGridsKeysComeBeforeTheWindowsShortcuts_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<int>("reorders");
        QTest::addColumn<int>("deletes");
        QTest::addColumn<QList<int>>("selectedAfter");
        // One reorder is asked for, yet page 2 stays selected, since the grid keeps its items
        // where they are until a new state comes.
        QTest::newRow("Ctrl+Left moves the selection")
            << QKeySequence(Qt::ControlModifier | Qt::Key_Left) << 1 << 0 << QList<int>{2};
        QTest::newRow("Delete asks to delete") << QKeySequence(Qt::Key_Delete) << 0 << 1 << QList<int>{2};
        // Handled within the grid: the selection changes, and neither request goes out.
        QTest::newRow("Select All selects every page")
            << QKeySequence(QKeySequence::SelectAll) << 0 << 0 << QList<int>{0, 1, 2, 3};
    }

    void theGridsKeysComeBeforeTheWindowsShortcuts()
    {
        QFETCH(QKeySequence, keys);
        QMainWindow window;
        // A plain new without delete, as setCentralWidget hands the organiser over to the window.
        auto* organizer = new OrganizeView(m_engine.get());
        window.setCentralWidget(organizer);
        QAction* windowAction = window.addAction(QStringLiteral("The window's own"));
        // The same keys as the grid's own, so the key press has two possible takers and the grid
        // has to claim it.
        windowAction->setShortcut(keys);
        QSignalSpy triggered(windowAction, &QAction::triggered);
        organizer->setDocInfo(organizePages(4));
        organizer->selectPages({2});
        window.show();
        window.activateWindow();
        // Window shortcuts work only in an active window. Without this wait the action could stay
        // quiet for that reason, and the check for zero triggers would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus set on the organiser lands on the grid, its focus proxy.
        organizer->setFocus();
        QSignalSpy reorders(organizer, &OrganizeView::reorderRequested);
        QSignalSpy deletes(organizer, &OrganizeView::deleteRequested);
        QTest::keySequence(organizer->grid(), keys);
        QCOMPARE(triggered.count(), 0);
        // QTEST needs the exact type of the data column, and a spy's count is a wider integer than
        // int.
        QTEST(int(reorders.count()), "reorders");
        QTEST(int(deletes.count()), "deletes");
        QTEST(organizer->selectedPages(), "selectedAfter");
    }

    void toolBarCommandsActOnTheSelection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariantList>("arguments"); // empty: nothing emitted
        // Wraps a page list in the variant type that the spy records, so the two can be compared.
        const auto pages = [](QList<int> list) { return QVariant::fromValue(list); };
        // The second argument is the direction of the turn: -1 for left and 1 for right.
        QTest::newRow("rotate left") << "Rotate left" << QList<int>{1, 3} << "rotateRequested(QList<int>,int)"
                                     << QVariantList{pages({1, 3}), -1};
        QTest::newRow("rotate right") << "Rotate right" << QList<int>{2} << "rotateRequested(QList<int>,int)"
                                      << QVariantList{pages({2}), 1};
        QTest::newRow("rotate without selection")
            << "Rotate right" << QList<int>{} << "rotateRequested(QList<int>,int)" << QVariantList{};
        // Selected as 4 then 0 but reported in page order.
        QTest::newRow("delete") << "Delete" << QList<int>{4, 0} << "deleteRequested(QList<int>)"
                                << QVariantList{pages({0, 4})};
        QTest::newRow("delete without selection")
            << "Delete" << QList<int>{} << "deleteRequested(QList<int>)" << QVariantList{};
        QTest::newRow("extract") << "Extract…" << QList<int>{1} << "extractRequested(QList<int>)"
                                 << QVariantList{pages({1})};
        QTest::newRow("extract without selection")
            << "Extract…" << QList<int>{} << "extractRequested(QList<int>)" << QVariantList{};
        QTest::newRow("replace") << "Replace…" << QList<int>{2, 3} << "replaceRequested(QList<int>)"
                                 << QVariantList{pages({2, 3})};
        QTest::newRow("replace without selection")
            << "Replace…" << QList<int>{} << "replaceRequested(QList<int>)" << QVariantList{};
        QTest::newRow("split always") << "Split…" << QList<int>{} << "splitRequested()" << QVariantList{{}};
        // Unlike the commands above, this one goes out without a selection and carries an empty
        // list. The expected arguments hold that one empty list, which is not the same as holding
        // nothing.
        QTest::newRow("labels without selection")
            << "Page labels…" << QList<int>{} << "labelsRequested(QList<int>)" << QVariantList{pages({})};
        // The place is one behind the highest selected page: 3 gives 4, in whatever order the
        // pages were selected.
        QTest::newRow("blank page after the selection")
            << "Blank page" << QList<int>{3, 1} << "insertBlankRequested(int)" << QVariantList{4};
        // Without a selection the place is the page count, here 5, which means behind the last
        // page.
        QTest::newRow("file at the end without selection")
            << "From file…" << QList<int>{} << "insertFileRequested(int)" << QVariantList{5};
        QTest::newRow("clipboard after the selection")
            << "From clipboard" << QList<int>{0} << "insertClipboardRequested(int)" << QVariantList{1};
        QTest::newRow("close") << "Close" << QList<int>{} << "closeRequested()" << QVariantList{{}};
    }
    void toolBarCommandsActOnTheSelection()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, selected);
        QFETCH(QString, signal);
        QFETCH(QVariantList, arguments);
        auto organizer = view(organizePages(5));
        organizer->selectPages(selected);
        QAction* command = barAction(*organizer, text);
        QVERIFY(command);
        // A disabled action ignores trigger(), so the rows without a selection hold whether the
        // command is disabled or just does nothing.
        checkRequest(*organizer, signal, arguments, [command] { command->trigger(); });
    }

    void theToolBarHoldsItsCommandsInOrder()
    {
        auto organizer = view(organizePages(1));
        QStringList texts;
        const QList<QAction*> actions = organizer->toolBar()->actions();
        for (QAction* a : actions) {
            // Separators and embedded widgets have actions without text. The Insert button is not
            // among the texts for that reason and is looked up by its object name.
            if (!a->text().isEmpty()) {
                texts.append(a->text());
            }
        }
        QCOMPARE(texts, QStringList({"Rotate left", "Rotate right", "Delete", "Extract…", "Replace…",
                                     "Split…", "Page labels…", "Close"}));
        auto* insert = organizer->findChild<QToolButton*>("OrganizeInsert");
        QCOMPARE(insert->popupMode(), QToolButton::InstantPopup);
        QStringList entries;
        for (QAction* a : insert->menu()->actions()) {
            entries.append(a->text());
        }
        QCOMPARE(entries, QStringList({"From file…", "Blank page", "From clipboard"}));
        QCOMPARE(barAction(*organizer, "Rotate right")->toolTip(),
                 QStringLiteral("Rotate the selected pages clockwise (Ctrl+Shift+R)"));
        QCOMPARE(organizer->slider()->minimum(), 90);
        QCOMPARE(organizer->slider()->maximum(), 360);
        // This starting width is behind the 160 in the placeholder sizes and the 180 in the item
        // sizes of the other tests.
        QCOMPARE(organizer->slider()->value(), 160);
        QCOMPARE(organizer->focusProxy(), organizer->grid());
    }

    // The width is the slider's 160 and the height follows the page, kept between 24 and three
    // widths. The item adds 20 to the width and 34 to the height for the margins and caption.
    void placeholdersFollowThePageShape_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QSize>("placeholder");
        QTest::addColumn<QSize>("itemSize");
        // 160 * 792 / 612 is 207.06, so the placeholder is 207 high and the item 207 + 34 = 241.
        QTest::newRow("letter") << QSizeF(612, 792) << QSize(160, 207) << QSize(180, 241);
        // The shape alone would ask for a height of 1600; the limit is 3 * 160 = 480, and the item
        // is 514 high.
        QTest::newRow("a tall strip is held to three widths")
            << QSizeF(100, 1000) << QSize(160, 480) << QSize(180, 514);
        // The shape gives a height of 1.6, too thin to see or hit, so 24 is used and the item is
        // 58 high.
        QTest::newRow("a wide strip is raised to 24") << QSizeF(1000, 10) << QSize(160, 24) << QSize(180, 58);
        // A width of 0 allows no division, so the page gets the tallest placeholder.
        QTest::newRow("a page without width") << QSizeF(0, 10) << QSize(160, 480) << QSize(180, 514);
    }
    void placeholdersFollowThePageShape()
    {
        QFETCH(QSizeF, page);
        QFETCH(QSize, placeholder);
        QFETCH(QSize, itemSize);
        auto organizer = view(organizeDoc({page}));
        const QListWidgetItem* item = organizer->grid()->item(0);
        QCOMPARE(item->icon().availableSizes(), QList<QSize>{placeholder});
        // The icon holds a picture for the selected state as well; without one, Qt derives a
        // tinted picture from the normal one.
        QCOMPARE(item->icon().availableSizes(QIcon::Selected), QList<QSize>{placeholder});
        QCOMPARE(item->sizeHint(), itemSize);
        QCOMPARE(organizeIconColour(item), QColor(Qt::white));
        // The box for all icons is one and a half widths high, whatever the shape of the page,
        // while the placeholder itself may be lower or higher.
        QCOMPARE(organizer->grid()->iconSize(), QSize(160, 240));
        // A drag over a page is offered to the grid's drop only when the
        // page takes drops.
        QVERIFY(item->flags() & Qt::ItemIsDropEnabled);
    }

    void theSliderResizesAndKeepsTheSelection()
    {
        auto organizer = view(organizePages(6));
        organizer->selectPages({4, 1});
        const quint64 before = organizer->oldestTicket();
        organizer->slider()->setValue(200);
        QCOMPARE(organizer->selectedPages(), QList<int>({1, 4}));
        // At width 200 the height is 200 * 792 / 612 = 258.8, cut to 258; with the margins that
        // makes 220 by 292.
        QCOMPARE(organizer->grid()->item(0)->sizeHint(), QSize(220, 292));
        QCOMPARE(organizer->grid()->iconSize(), QSize(200, 300));
        // The change of size raises the oldest accepted ticket, so pictures still on their way in
        // the former size are turned down when they arrive.
        QVERIFY(organizer->oldestTicket() > before);
    }

    // A new state of the document (after an edit) shows as a grid made anew,
    // whatever the grid showed before: one item a page with its caption,
    // shape and white placeholder, laid out without overlaps, nothing selected.
    void aNewDocumentStateShowsAsAFreshGrid_data()
    {
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<QStringList>("labels");
        const QSizeF letter(612, 792);
        // Equal sizes do not mean equal content, so even here the old picture and the selection
        // must go.
        QTest::newRow("the same pages") << QList<QSizeF>(6, letter) << QStringList();
        QTest::newRow("page 2 turned") << QList<QSizeF>{letter, QSizeF(792, 612), letter, letter, letter, letter}
                                       << QStringList();
        QTest::newRow("page 5 made tall")
            << QList<QSizeF>{letter, letter, letter, letter, QSizeF(100, 1000), letter} << QStringList();
        QTest::newRow("pages taken away") << QList<QSizeF>(2, letter) << QStringList();
        // Grows the grid from six to ten items, and the first becomes low and wide, so all places
        // after it have to be worked out again.
        QTest::newRow("pages added, the first wide")
            << (QList<QSizeF>{QSizeF(1000, 10)} + QList<QSizeF>(9, letter)) << QStringList();
        // The empty third label tests the fallback: that page shows its number.
        QTest::newRow("labels given") << QList<QSizeF>(6, letter) << QStringList{"i", "ii", "", "1", "2", "3"};
    }
    void aNewDocumentStateShowsAsAFreshGrid()
    {
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(QStringList, labels);
        auto organizer = view(organizePages(6));
        organizer->resize(900, 600);
        organizer->show();
        OrganizeGrid* grid = organizer->grid();
        // Waits for a request pass, so the picture below goes in under a ticket that the view has
        // really given out.
        QTRY_VERIFY(organizer->renderTicket() > organizer->oldestTicket());
        QImage red(160, 207, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The view takes the picture because document, page, owner and ticket all match; the owner
        // is the view's address as a number.
        organizer->onRendered(999, 1, 1.0, 0, quintptr(organizer.get()), organizer->renderTicket(), red);
        QCOMPARE(organizeIconColour(grid->item(1)), QColor(Qt::red));
        // Leaves a picture, a selection and a current item behind, so that the new state has
        // something to clear.
        organizer->selectPages({4, 1});

        DocInfo changed = organizeDoc(sizes);
        changed.pageLabels = labels;
        organizer->setDocInfo(changed);
        // A second view that never showed the old state serves as the reference, so the sizes and
        // captions need not be written out here.
        const auto fresh = view(changed);
        QCOMPARE(grid->count(), int(sizes.size()));
        QCOMPARE(organizer->selectedPages(), QList<int>());
        // Clearing the selection is not enough: a leftover current row would still be the page
        // that Return opens.
        QCOMPARE(grid->currentRow(), -1);
        QCOMPARE(organizer->pictures().count(), 0);
        for (int page = 0; page < grid->count(); ++page) {
            const QListWidgetItem* item = grid->item(page);
            const QListWidgetItem* expected = fresh->grid()->item(page);
            QCOMPARE(item->text(), expected->text());
            QCOMPARE(item->sizeHint(), expected->sizeHint());
            QCOMPARE(item->icon().availableSizes(), expected->icon().availableSizes());
            QCOMPARE(organizeIconColour(item), QColor(Qt::white));
            QCOMPARE(item->flags(), expected->flags());
            QCOMPARE(item->textAlignment(), expected->textAlignment());
            const QRect rect = grid->visualItemRect(item);
            // Compares the laid-out size with the item's wish, as a grid could take the new size
            // hint and still keep the old places.
            QCOMPARE(rect.size(), item->sizeHint());
            // Each pair is looked at once, since the inner loop stops before the page itself.
            for (int other = 0; other < page; ++other) {
                QVERIFY2(!rect.intersects(grid->visualItemRect(grid->item(other))),
                         qPrintable(QStringLiteral("%1 over %2").arg(page).arg(other)));
            }
        }
    }

    void selectingMakesTheFirstListedPageCurrent()
    {
        auto organizer = view(organizePages(10));
        // With ten pages, 12 and -1 do not exist and are skipped without disturbing the valid
        // ones.
        organizer->selectPages({7, 3, 12, -1});
        QCOMPARE(organizer->selectedPages(), QList<int>({3, 7}));
        QCOMPARE(organizer->grid()->currentRow(), 7);
        // An invalid first page leaves the current item alone.
        organizer->selectPages({20, 2});
        QCOMPARE(organizer->selectedPages(), QList<int>{2});
        QCOMPARE(organizer->grid()->currentRow(), 7);
    }

    void theStatusCountsPagesAndSelection_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("status");
        // The three spaces at the end are part of the label's text and are compared as well.
        QTest::newRow("one page, nothing selected") << 1 << QList<int>{} << "1 page   ";
        // The singular follows the total number of pages, not the number selected.
        QTest::newRow("the only page selected") << 1 << QList<int>{0} << "1 of 1 page selected   ";
        QTest::newRow("two of ten") << 10 << QList<int>{0, 9} << "2 of 10 pages selected   ";
    }
    void theStatusCountsPagesAndSelection()
    {
        QFETCH(int, pages);
        QFETCH(QList<int>, selected);
        QFETCH(QString, status);
        auto organizer = view(organizePages(pages));
        organizer->selectPages(selected);
        QCOMPARE(organizer->statusLabel()->text(), status);
    }

    // The grid keeps its items across new states of the document and tells
    // them only what changed: captions follow the setting between labels
    // and numbers even when the labels stay the same.
    void captionsFollowTheLabelSettingAtANewState()
    {
        DocInfo doc = organizePages(3);
        doc.pageLabels = {"i", "ii", "iii"};
        auto organizer = view(doc);
        const bool was = App::useLogicalPageNumbers;
        // Tries the opposite of the present setting first and the present one last, so the global
        // value is back in place when the loop ends.
        for (const bool logical : {!was, was}) {
            App::useLogicalPageNumbers = logical;
            // The very same state again: only the setting differs, so a view that compared just
            // the labels would keep the old captions.
            organizer->setDocInfo(doc);
            QCOMPARE(organizer->grid()->item(1)->text(), logical ? QStringLiteral("ii") : QStringLiteral("2"));
        }
    }

    // The selection may be held as ranges that overlap or come out of
    // order: each page is listed once, in order, and counted once.
    void overlappingSelectionsListEachPageOnce()
    {
        auto organizer = view(organizePages(10));
        QItemSelectionModel* selection = organizer->grid()->selectionModel();
        const QAbstractItemModel* model = organizer->grid()->model();
        // The ranges 6 to 8, 1 to 3 and 2 to 7 add up to 12 rows, of which 8 are different; the
        // last one overlaps both others, and the first two arrive in reverse order.
        selection->select(QItemSelection(model->index(6, 0), model->index(8, 0)), QItemSelectionModel::Select);
        selection->select(QItemSelection(model->index(1, 0), model->index(3, 0)), QItemSelectionModel::Select);
        selection->select(QItemSelection(model->index(2, 0), model->index(7, 0)), QItemSelectionModel::Select);
        QCOMPARE(organizer->selectedPages(), QList<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(organizer->statusLabel()->text(), QStringLiteral("8 of 10 pages selected   "));
    }

    void captionsShowLabelsOnlyWhereTheyAre()
    {
        DocInfo doc = organizePages(3);
        // The empty label falls back to the page number 2, while the third page shows its label
        // "1" although it is page 3. This expects App::useLogicalPageNumbers to be on.
        doc.pageLabels = {"i", "", "1"};
        auto organizer = view(doc);
        QCOMPARE(organizer->grid()->item(0)->text(), QStringLiteral("i"));
        QCOMPARE(organizer->grid()->item(1)->text(), QStringLiteral("2"));
        QCOMPARE(organizer->grid()->item(2)->text(), QStringLiteral("1"));
    }

    void picturesAreTakenOnlyForThisViewItsDocumentAndCurrentTickets_data()
    {
        QTest::addColumn<bool>("ownOwner");
        QTest::addColumn<int>("docId");
        QTest::addColumn<int>("page");
        // Added to the view's oldest accepted ticket: 0 is that ticket itself, which still counts,
        // and -1 is the last one refused.
        QTest::addColumn<int>("ticketFromOldest");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a pass after the rebuild") << true << 999 << 1 << 1 << true;
        QTest::newRow("the rebuild's own ticket") << true << 999 << 1 << 0 << true;
        QTest::newRow("a ticket before the rebuild") << true << 999 << 1 << -1 << false;
        QTest::newRow("another requester") << false << 999 << 1 << 1 << false;
        QTest::newRow("another document") << true << 998 << 1 << 1 << false;
        // Three pages have the indexes 0 to 2, so 3 is the first index that must be ignored.
        QTest::newRow("a page past the end") << true << 999 << 3 << 1 << false;
    }
    void picturesAreTakenOnlyForThisViewItsDocumentAndCurrentTickets()
    {
        QFETCH(bool, ownOwner);
        QFETCH(int, docId);
        QFETCH(int, page);
        QFETCH(int, ticketFromOldest);
        QFETCH(bool, taken);
        auto organizer = view(organizePages(3));
        organizer->resize(600, 400);
        organizer->show();
        // A request pass after the rebuild raises the pass ticket alone.
        QTRY_VERIFY(organizer->renderTicket() > organizer->oldestTicket());
        QImage red(60, 80, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The address of the test object stands in as the owner for a picture that somebody else
        // asked for.
        organizer->onRendered(docId, page, 1.0, 0, ownOwner ? quintptr(organizer.get()) : quintptr(this),
                              organizer->oldestTicket() + ticketFromOldest, red);
        // Page 1 is looked at in all rows; in the row for page 3 this shows that the picture did
        // not end up on another page.
        QCOMPARE(organizeIconColour(organizer->grid()->item(1)), taken ? QColor(Qt::red) : QColor(Qt::white));
    }

    // The expected requests are worked out from the real layout and not written down as fixed
    // numbers, since how many pages fit depends on the style and fonts.
    void visiblePagesAreAskedForTopFirstAtTheirPriorities()
    {
        const int docId = m_engine->openFixture(m_dir, TestPdf::pages(40));
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        OrganizeView organizer(m_engine.get());
        organizer.resize(800, 500);
        organizer.show();
        // Lets earlier work finish before the log starts, so that nothing left over mixes with the
        // requests under test.
        QVERIFY(EngineAnswers(*m_engine).settle());
        // Filtered by owner, so that only this view's requests are listed.
        EngineQueueLog log(*m_engine, {quintptr(&organizer)});
        QStringList order;
        {
            EngineGate gate(*m_engine);
            organizer.setDocInfo(doc);
            // Read right after the rebuild; a higher ticket then means that a request pass has run
            // for the new document.
            const quint64 rebuilt = organizer.renderTicket();
            QTRY_VERIFY(organizer.renderTicket() > rebuilt);
            // The viewport and half of it above and below.
            const QRect viewport = organizer.grid()->viewport()->rect();
            // The grid stands at its top, so nothing lies above and only the half viewport below
            // has to be added.
            const int reach = viewport.bottom() + viewport.height() / 2;
            QList<EngineQueueLog::Expected> expected;
            for (int page = 0; page < 40; ++page) {
                if (organizer.grid()->visualItemRect(organizer.grid()->item(page)).top() <= reach) {
                    // The priority number rises by one for each page from the top: page 0 has
                    // 800000, page 1 has 800001 and so on.
                    expected.append({QStringLiteral("render %1").arg(page), 800000 + int(expected.size())});
                }
            }
            // Guards the test itself: with too few pages the order would mean little, and with all
            // 40 the limit on the reach would go unchecked.
            QVERIFY(expected.size() > 4 && expected.size() < 40);
            order = log.pin(expected);
        }
        // Outside the gate's scope, because the queued requests have to be answered before the log
        // is complete.
        QVERIFY(EngineAnswers(*m_engine).settle());
        QCOMPARE(log.entries(), order);
        // The pictures arrive and take the placeholders' place.
        QTRY_VERIFY(organizeHasInk(organizer.grid()->item(0)));
        m_engine->close(docId);
    }

    // Plays the engine's part by hand, so the amount of picture data is known exactly and does not
    // depend on how fast anything renders.
    void scrollingEndToEndHoldsPicturesWithinTheBudget()
    {
        constexpr int pages = 3000;
        auto organizer = view(organizePages(pages));
        organizer->resize(800, 500);
        organizer->show();
        QListWidget* grid = organizer->grid();
        // The last item must have a place before the scroll bar is used; otherwise its maximum
        // could cover just a part of the pages.
        QVERIFY(grid->visualItemRect(grid->item(pages - 1)).isValid());
        QTRY_VERIFY(organizer->renderTicket() > organizer->oldestTicket());
        // Pictures in the size of the placeholder use as much memory as real thumbnails of these
        // pages would.
        const QSize shape = grid->item(0)->icon().availableSizes().value(0);
        QImage red(shape, QImage::Format_RGB32);
        red.fill(Qt::red);
        // Each step's pages get their pictures, as the engine would answer.
        QScrollBar* bar = grid->verticalScrollBar();
        constexpr int steps = 200;
        qint64 mostHeld = 0;
        qint64 delivered = 0;
        for (int step = 0; step <= steps; ++step) {
            // Steps 0 to 200 run from the very top to the very bottom. The product is taken in 64
            // bits, since the maximum times the step could outgrow an int.
            bar->setValue(int(qint64(bar->maximum()) * step / steps));
            const auto [from, to] = organizer->shownRows();
            QVERIFY(from <= to);
            // Both ends of the range belong to it, hence the <= here and in the check above.
            for (int page = from; page <= to; ++page) {
                // Pages that still hold a picture are passed over, so delivered counts only data
                // that was really new to the cache.
                if (organizer->pictures().needsRender(page)) {
                    organizer->onRendered(999, page, 1.0, 0, quintptr(organizer.get()), organizer->renderTicket(),
                                          red);
                    // Measured with the cache's own function, so that this sum and the budget are
                    // in the same unit.
                    delivered += ThumbnailCache::bytesOf(QPixmap::fromImage(red));
                }
            }
            // Taken after each step's deliveries, when the most is held; a look at the end alone
            // would miss an overshoot in between.
            mostHeld = std::max(mostHeld, organizer->pictures().bytes());
        }
        // Proves that the run was long enough to matter: with more than four budgets delivered,
        // pictures had to be given up to stay within one.
        QVERIFY(delivered > 4 * OrganizeView::pictureBudget);
        QVERIFY2(mostHeld <= OrganizeView::pictureBudget, qPrintable(QString::number(mostHeld)));
        // The last pages show their pictures; the first went back to white
        // placeholders of their shape.
        QCOMPARE(organizeIconColour(grid->item(pages - 1)), QColor(Qt::red));
        QCOMPARE(organizeIconColour(grid->item(0)), QColor(Qt::white));
        QCOMPARE(grid->item(0)->icon().availableSizes().value(0), shape);
    }

    void nothingIsAskedForWhileHidden()
    {
        auto organizer = view(organizePages(5));
        const quint64 ticket = organizer->renderTicket();
        // Called directly, as a hidden view would not get here by scrolling; the unchanged ticket
        // shows that no pass was started.
        organizer->requestVisibleThumbnails();
        QCOMPARE(organizer->renderTicket(), ticket);
    }

    void destructionCancelsEveryQueuedRequest()
    {
        const int docId = m_engine->openFixture(m_dir, TestPdf::pages(12));
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        {
            // Keeps the requests waiting in the queue, so a count of 0 after the destruction comes
            // from cancelling and not from finished work.
            EngineGate gate(*m_engine);
            auto organizer = std::make_unique<OrganizeView>(m_engine.get());
            organizer->resize(800, 600);
            organizer->show();
            organizer->setDocInfo(doc);
            // Without requests in the queue there would be nothing to cancel, and the check after
            // the reset would pass for nothing.
            QTRY_VERIFY(m_engine->queuedJobCount() > 0);
            // Destroys the view inside the gate's scope, which is why it is held by a pointer and
            // not as a local object.
            organizer.reset();
            QCOMPARE(m_engine->queuedJobCount(), 0);
        }
        m_engine->close(docId);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp file.
QUORVALE_TEST(OrganizeViewTest)
#include "OrganizeViewTest.moc"
