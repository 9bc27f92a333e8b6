/*
 * Drives the side panels through a whole MainWindow: layers, thumbnails, bookmarks, attachments,
 * empty hints and the catalogue of tools. The shared fixtures are written once into a temporary
 * directory, and each test gets a fresh window, opens a file in a tab and then raises a panel's
 * signal, calls the window or runs a scripted step. What is checked is the panel's contents, the
 * tab's modified state or text captured from stdout. Lists and renders arrive later than the call
 * that asks for them, so the waiting and settling calls have to stand before the checks that
 * depend on them. One test runs the built program as a process of its own instead.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "AllToolsPanel.h"
#include "AttachmentsPanel.h"
#include "BookmarkPanel.h"
#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "EngineAnswers.h"
#include "EngineGate.h"
#include "EngineQueueLog.h"
#include "LayersPanel.h"
#include "MainWindow.h"
#include "OutlineTree.h"
#include "PagesFixture.h"
#include "Prefs.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "ThumbnailPanel.h"
#include "program/App.h"

#include <QAction>
#include <QLabel>
#include <QSplitter>
#include <QProcess>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

namespace {

// One page with the layers A (shown), B (hidden, locked) and, under the
// heading Group, C (shown); each draws a square of its own colour.
QByteArray panelsLayersPdf()
{
    // The marks @0, @1 and @2 in the dictionaries below refer to these objects by index, so the
    // order A, B, C must stay in step with them.
    TestPdf::Document document;
    document.objects = {QStringLiteral("<< /Type /OCG /Name (A) >>"), QStringLiteral("<< /Type /OCG /Name (B) >>"),
                        QStringLiteral("<< /Type /OCG /Name (C) >>")};
    // B is in both /OFF and /Locked; A and C are in neither and start visible. The nested array in
    // /Order begins with a string, which makes Group a heading and not a layer, so it has no
    // visibility of its own.
    document.extraCatalog = QStringLiteral(
        "<< /OCProperties << /OCGs [@0 @1 @2] /D << /Order [@0 @1 [(Group) @2]] /OFF [@1] /Locked [@1] >> >> >>");
    TestPdf::Page page;
    page.resources = QStringLiteral("<< /Properties << /L0 @0 /L1 @1 /L2 @2 >> >>");
    // PDF coordinates start at the bottom left: the squares all cover y 600 to 700, at x 50 to
    // 150, 200 to 300 and 350 to 450. The scripted test samples the middles of the first and the
    // third, so moving a square means moving its sample point.
    page.content = "/OC /L0 BDC 1 0 0 rg 50 600 100 100 re f EMC\n"
                   "/OC /L1 BDC 0 1 0 rg 200 600 100 100 re f EMC\n"
                   "/OC /L2 BDC 0 0 1 rg 350 600 100 100 re f EMC\n";
    document.pages = {page};
    return TestPdf::build(document);
}

// A long document: its pages labelled i, ii, then 1, 2, ... (one shared
// content stream, so that it is written at once).
constexpr int panelsLongPages = 50000;

QByteArray panelsLongLabelledPdf()
{
    QByteArray kids;
    for (int page = 0; page < panelsLongPages; ++page) {
        // Objects 1 to 3 are the catalogue, the page tree and the content stream, so page index 0
        // is object 4 and index 49999 is object 50003. An object put before the pages would shift
        // these references.
        kids += QByteArray::number(page + 4) + " 0 R ";
    }
    const QByteArray content = "0 0 1 rg 100 600 200 100 re f";
    // The keys in /Nums are page indexes: roman numerals start at index 0, and decimal numbers
    // start afresh at index 2. Index 1 is therefore ii, index 2 is 1, and the last page is 49998.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(panelsLongPages) + " >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    for (int page = 0; page < panelsLongPages; ++page) {
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
    }
    return TestPdf::fromObjects(objects);
}

// Four pages labelled i, ii, 1, 2, with two bookmarks and two attachments.
QByteArray panelsLabelledPdf()
{
    TestPdf::Document document;
    document.pages = QList<TestPdf::Page>(4);
    document.extraCatalog = QStringLiteral("<< /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>");
    // The second value is a page index counted from 0: a click on Main has to bring the view to
    // index 2, the page labelled 1.
    document.outline = {TestPdf::Bookmark{"Front", 0}, TestPdf::Bookmark{"Main", 2}};
    document.attachments = {TestPdf::Attachment{"notes.txt", "Reading notes", "abc"},
                            TestPdf::Attachment{"data.csv", {}, "1,2"}};
    return TestPdf::build(document);
}

} // namespace

// The side panels inside the window: what the window feeds them, what their
// requests do, the layer commands and their scripted steps.
class SidePanelsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_layers;
    QString m_labelled;
    // One window for each test. A test may reset it early, as the one that closes a tab does,
    // because the reset in cleanup does nothing on an empty pointer.
    std::unique_ptr<MainWindow> m_window;

    // Gives null when the file was not opened, so callers verify the result before they use the
    // tab.
    DocumentTab* open(const QString& path)
    {
        return m_window->openFile(path) ? m_window->currentTab() : nullptr;
    }

    // A copy of a fixture, so that a saving test leaves the original alone.
    QString copyOf(const QString& path, const QString& name)
    {
        const QString copy = m_dir.filePath(name);
        // QFile::copy does not overwrite, so a file left under the same name would make the copy
        // fail. A failed copy shows as an empty path.
        QFile::remove(copy);
        return QFile::copy(path, copy) ? copy : QString();
    }

private slots:
    void initTestCase()
    {
        // The scope and both fixtures need this directory. When a check fails in initTestCase, Qt
        // Test runs none of the test functions.
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_layers = TestPdf::write(m_dir.filePath("layers.pdf"), panelsLayersPdf());
        m_labelled = TestPdf::write(m_dir.filePath("labelled.pdf"), panelsLabelledPdf());
    }
    void cleanupTestCase() { m_testRun.reset(); }
    void init()
    {
        m_window = std::make_unique<MainWindow>();
        // A widget counts as visible only when its window is shown, and the hint test skips labels
        // that are not visible.
        m_window->show();
    }
    void cleanup()
    {
        // The window goes before the settings are put back. Both the stored preference and the
        // value in App are restored, because two tests turn the preference off and a later one
        // expects the caption ii.
        m_window.reset();
        Prefs::setValue(Prefs::pageDisplay::useLogicalPageNumbers, true);
        App::useLogicalPageNumbers = true;
    }

    void theScriptedRunShowsHidesAndResetsLayers()
    {
        const QString saved = m_dir.filePath("off.pdf");
        QProcessEnvironment env = ProgramRun::environment(m_dir.path());
        QProcess process;
        process.setProcessEnvironment(env);
        // The steps after the image path are carried out in order. Switching B on is refused,
        // since B is locked, and prints a line of its own; switching A off prints nothing and
        // shows in the second listing. Saving comes before the reset, so the file keeps A hidden
        // although the last listing has it on again.
        process.start(BuildTree::program(),
                      {"--screenshot", m_layers, m_dir.filePath("o.png"), "layers", "layerslist", "layer:B=on",
                       "layer:A=off", "layerslist", "modified", "saveas:" + saved, "layersreset", "layerslist"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QStringList lines;
        // The program may print other lines too; only those of the steps under test are kept, in
        // their order.
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
            if (line.startsWith("LAYER ") || line.startsWith("MODIFIED")) {
                lines.append(line);
            }
        }
        // C is indented two spaces further because it lies under Group, and the heading carries no
        // on or off. The refusal stands between the first two listings, where its step ran.
        QCOMPARE(lines, (QStringList{
                            "LAYER A=on", "LAYER B  (locked)=off", "LAYER [Group]", "LAYER   C=on",
                            "LAYER B=on refused (locked or not found)",
                            "LAYER A=off", "LAYER B  (locked)=off", "LAYER [Group]", "LAYER   C=on",
                            "MODIFIED<<1>>",
                            "LAYER A=on", "LAYER B  (locked)=off", "LAYER [Group]", "LAYER   C=on",
                        }));
        // The saved file no longer draws A's red square; C's blue one stays.
        PdfEngine* engine = PagesFixture::engine(*m_window);
        const int docId = engine->open(saved, {}).docId;
        QVERIFY(docId != 0);
        const QImage page = engine->renderForPrint(docId, 0, 1.0, true, false, true, false);
        QVERIFY(!page.isNull());
        // The image counts y from the top and the PDF from the bottom. At scale 1.0 a point is a
        // pixel, so (100, 650), the middle of A's square, is read at y 792 - 650 = 142.
        QCOMPARE(page.pixelColor(100, 792 - 650), QColor(Qt::white));
        QCOMPARE(page.pixelColor(400, 792 - 650), QColor(Qt::blue));
        // This id was opened by the test and belongs to no tab, so the test has to close it.
        engine->close(docId);
    }

    void aLayerChangeKeepsTheTabUnsavedUntilSaved()
    {
        DocumentTab* tab = open(copyOf(m_layers, "unsaved.pdf"));
        QVERIFY(tab);
        QVERIFY(!tab->isModified());
        // Index 4 is the Layers panel. Its list is filled from an answer that comes later, so the
        // wait has to come before a layer is looked up by name.
        m_window->showPanel(4);
        m_window->waitForLayers();
        // The text returned is the reason for a refusal; an empty one means that the change was
        // made.
        QCOMPARE(m_window->layersPanel->setVisible("A", false), QString());
        QVERIFY(tab->isModified());
        // A layer change is no undo step, so the tab can't learn from its undo stack that it has
        // something to save.
        QCOMPARE(tab->undoStack->count(), 0);
        QVERIFY(m_window->saveTab(tab, false));
        QVERIFY(!tab->isModified());
        // The file was just saved with A off. The reset goes back to the state the document was
        // opened with, not to the saved one, so A comes on again and the tab differs from its file
        // once more.
        emit m_window->layersPanel->resetRequested();
        m_window->waitForLayers();
        QVERIFY(tab->isModified());
        QCOMPARE(m_window->layersPanel->visibility(), QList<bool>({true, false, true}));
    }

    // A script may switch a layer before anything showed or listed the
    // Layers panel: the step reads the document's layers first.
    void aLayerStepBeforeThePanelWasFilledSwitchesTheLayer()
    {
        DocumentTab* tab = open(m_layers);
        QVERIFY(tab);
        CapturedOutput output(stdout);
        QVERIFY(m_window->runTestStep("layer:A=off"));
        // A refused step prints a line, as the scripted run shows, so silence here means that the
        // layer was found and switched.
        QCOMPARE(output.ownLines(), QByteArray());
        QVERIFY(tab->isModified());
        QCOMPARE(m_window->layersPanel->visibility(), QList<bool>({false, false, true}));
    }

    void aRefusedChangeIsReportedAndTheTicksComeBack()
    {
        DocumentTab* tab = open(m_layers);
        QVERIFY(tab);
        m_window->showPanel(4);
        m_window->waitForLayers();
        CapturedOutput output(stdout);
        // Ticks that disagree with the document, then a list that would show
        // the locked layer B, which the engine refuses as a whole.
        QTreeWidget* tree = m_window->layersPanel->tree();
        {
            // With its signals blocked the tree changes its tick without telling the panel.
            // Otherwise the tick could be taken for a user's click and sent on as a request.
            const QSignalBlocker quiet(tree);
            tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        }
        m_window->setLayersVisibleUi({true, true, true});
        QVERIFY(output.text().contains(
            "NOTE<<Showing or hiding layers didn't work: This layer is locked by the document.>>"));
        // The ticks need not be back when the call returns, so this waits with the event loop
        // running. A, unticked by hand above, has to be ticked again from the document's state.
        QTRY_COMPARE(m_window->layersPanel->visibility(), QList<bool>({true, false, true}));
        QVERIFY(!tab->isModified());
    }

    void aResetWithoutARecordedStateDoesNothing()
    {
        DocumentTab* tab = open(m_layers);
        QVERIFY(tab);
        // Nothing has shown or listed the layers of this tab yet, so there is no starting state to
        // go back to. The reset must then leave the tab unmodified instead of applying an empty
        // list.
        QVERIFY(m_window->initialLayerVisibility.isEmpty());
        m_window->resetLayers();
        QVERIFY(!tab->isModified());
        // The Layers panel filled on the Home tab says so.
        PagesFixture::tabs(*m_window)->setCurrentIndex(0);
        m_window->showPanel(4);
        QVERIFY(m_window->layersPanel->lines().isEmpty());
    }

    void thumbnailsFollowTheViewAndJumpIt()
    {
        DocumentTab* tab = open(m_labelled);
        QVERIFY(tab);
        ThumbnailPanel* thumbnails = m_window->thumbnailPanel;
        QCOMPARE(thumbnails->count(), 4);
        // The panel holds a pointer to the tab's own DocInfo and not a copy, so it has to be given
        // another document, or none, before that tab is destroyed.
        QCOMPARE(thumbnails->docInfo(), &tab->doc);
        tab->activeView->jumpToPage(2);
        QTRY_COMPARE(thumbnails->currentIndex().row(), 2);
        // Raised by hand in place of a click, so that this checks the window's part: carrying the
        // request to the active view.
        emit thumbnails->pageActivated(3);
        QTRY_COMPARE(tab->activeView->currentPage, 3);
    }

    void turningLogicalNumbersOffRelabelsTheThumbnailsAtOnce()
    {
        QVERIFY(open(m_labelled));
        ThumbnailPanel* thumbnails = m_window->thumbnailPanel;
        QCOMPARE(thumbnails->caption(1), QStringLiteral("ii"));
        // This only stores the preference; applyPreferences carries it to the panel. The caption
        // is then read without any wait, so it has to be new by the time that call returns. Index
        // 1 changes from its label ii to its position 2.
        Prefs::setValue(Prefs::pageDisplay::useLogicalPageNumbers, false);
        m_window->applyPreferences();
        QCOMPARE(thumbnails->model()->index(1, 0).data().toString(), QStringLiteral("2"));
    }

    void applyingRelabelsALongDocumentWithoutRenderingAgain()
    {
        const QString path = TestPdf::write(m_dir.filePath("long.pdf"), panelsLongLabelledPdf());
        QVERIFY(open(path));
        ThumbnailPanel* thumbnails = m_window->thumbnailPanel;
        const QAbstractItemModel* rows = thumbnails->model();
        QCOMPARE(rows->rowCount(), panelsLongPages);
        // The rows in view and around them have their pictures.
        QTRY_VERIFY(thumbnails->shownRows().first <= thumbnails->shownRows().second &&
                    !thumbnails->pictures().needsRender(thumbnails->shownRows().first) &&
                    !thumbnails->pictures().needsRender(thumbnails->shownRows().second));
        PdfEngine* engine = PagesFixture::engine(*m_window);
        // Renders still under way from opening the file would otherwise add pictures after the
        // count is taken, or turn up in the log.
        QVERIFY(EngineAnswers(*engine).settle());
        const int held = thumbnails->pictures().count();
        QCOMPARE(rows->index(1, 0).data().toString(), QStringLiteral("ii"));
        QCOMPARE(rows->index(panelsLongPages - 1, 0).data().toString(), QString::number(panelsLongPages - 2));

        // The log is limited to jobs whose owner is this panel, known by its address, so renders
        // for the page view don't disturb it.
        EngineQueueLog log(*engine, {quintptr(thumbnails)});
        Prefs::setValue(Prefs::pageDisplay::useLogicalPageNumbers, false);
        m_window->applyPreferences();
        QVERIFY(EngineAnswers(*engine).settle());
        // No job in the log and the same number of pictures together show that new captions
        // neither render a page again nor throw its picture away.
        QCOMPARE(log.entries(), QStringList());
        QCOMPARE(thumbnails->pictures().count(), held);
        // Goes through all 50,000 rows, not just those in view, since a caption left over far down
        // would otherwise go unnoticed until someone scrolls there.
        for (int row = 0; row < panelsLongPages; ++row) {
            if (rows->index(row, 0).data().toString() != QString::number(row + 1)) {
                QFAIL(qPrintable(QStringLiteral("row %1 reads %2").arg(row).arg(rows->index(row, 0).data().toString())));
            }
        }
    }

    void closingATabWithRendersUnderWayIsClean()
    {
        DocumentTab* first = open(m_labelled);
        DocumentTab* second = open(m_layers);
        QVERIFY(first && second);
        QTabWidget* tabs = PagesFixture::tabs(*m_window);
        PdfEngine* engine = PagesFixture::engine(*m_window);
        QVERIFY(EngineAnswers(*engine).settle());
        {
            // The gate holds the engine, so the renders asked for by the switches below stay
            // queued and the tab is closed while they wait.
            EngineGate gate(*engine);
            tabs->setCurrentWidget(first);
            tabs->setCurrentWidget(second);
            QCOMPARE(m_window->thumbnailPanel->docInfo(), &second->doc);
            QTRY_VERIFY(engine->queuedJobCount() > 0);
            m_window->closeTab(tabs->indexOf(second));
        }
        // The gate ended with the block, so the engine can now work through what is left. An
        // answer for the closed tab must do no harm when it arrives.
        QVERIFY(EngineAnswers(*engine).settle());
        // The panel has moved on to the remaining tab; otherwise it would keep a pointer into the
        // closed one.
        QCOMPARE(m_window->thumbnailPanel->docInfo(), &first->doc);
        QCOMPARE(m_window->thumbnailPanel->count(), 4);
        // The window goes with its tabs while the panel still shows one.
        m_window.reset();
    }

    void bookmarksAreShownAndJump()
    {
        DocumentTab* tab = open(m_labelled);
        QVERIFY(tab);
        BookmarkPanel* bookmarks = m_window->bookmarkPanel;
        QCOMPARE(bookmarks->outline().size(), 2);
        QVERIFY(bookmarks->isEditable());
        // Protected View shows them read-only.
        tab->isProtected = true;
        // Setting the flag tells the panel nothing by itself; it learns of it when the tab is
        // shown to it again.
        m_window->showTabInPanels(tab);
        QVERIFY(!bookmarks->isEditable());
        // A panel that can't be edited still has to jump: the second bookmark leads to page index
        // 2.
        emit bookmarks->tree()->itemClicked(bookmarks->tree()->topLevelItem(1), 0);
        QTRY_COMPARE(tab->activeView->currentPage, 2);
        // A refreshed outline of the current tab refills the panel.
        DocInfo refreshed = tab->doc;
        // The bookmark is removed from a copy, so the panel can learn of the shorter outline only
        // through syncOutline.
        refreshed.outline.removeLast();
        m_window->syncOutline(tab, refreshed);
        QCOMPARE(bookmarks->outline().size(), 1);
    }

    // What each panel says when it has nothing to list shows whole, wrapped
    // where it must, at the panel's default width and at the narrowest the
    // side area can be dragged to. Every plain-text label of the shown panel
    // is measured, and so is every row that can't be chosen (a hint in a
    // list), so that a hint added later is held to the same.
    void everyPanelsEmptyHintShowsWhole_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<bool>("narrowest");
        // The numbers are the indexes showPanel takes. Five panels at two widths make ten rows,
        // and a panel added later is checked only once it is listed here.
        const std::pair<int, const char*> panels[] = {
            {1, "bookmarks"}, {2, "attachments"}, {3, "comments"}, {4, "layers"}, {5, "signatures"}};
        for (const auto& [index, name] : panels) {
            QTest::addRow("%s at its default width", name) << index << false;
            QTest::addRow("%s at the narrowest", name) << index << true;
        }
    }
    void everyPanelsEmptyHintShowsWhole()
    {
        QFETCH(int, panel);
        QFETCH(bool, narrowest);
        m_window->resize(1280, 800);
        TestPdf::Document plain;
        plain.pages = QList<TestPdf::Page>(1);
        QVERIFY(open(TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::build(plain))));
        m_window->showPanel(panel);
        // The comments and the layers are listed beside the window.
        m_window->waitForComments();
        m_window->waitForLayers();
        auto* central = qobject_cast<QSplitter*>(m_window->centralWidget());
        QVERIFY(central);
        if (narrowest) {
            QList<int> sizes = central->sizes();
            QCOMPARE(sizes.size(), 3);
            // The middle part takes all but one pixel of the side area, so the total stays the
            // same: 50, 800 and 300 become 50, 1099 and 1. QSplitter then widens the last part to
            // its minimum. A size of 0 would collapse it instead.
            sizes[1] += sizes[2] - 1;
            sizes[2] = 1;
            central->setSizes(sizes);
        }
        // Lets pending resize and layout events run, so that the labels are measured at their
        // final width.
        QCoreApplication::processEvents();
        QWidget* shown = m_window->panelStack->currentWidget();
        QVERIFY(shown->isVisible());
        const QString where = QStringLiteral(" at a width of %1").arg(shown->width());
        int hints = 0;
        for (const QLabel* label : shown->findChildren<QLabel*>()) {
            // Markup would be measured as if its tags were text to be drawn, so rich text is left
            // out along with hidden and empty labels.
            if (!label->isVisible() || label->text().isEmpty() || Qt::mightBeRichText(label->text())) {
                continue;
            }
            ++hints;
            const QRect room = label->contentsRect();
            // Measures with the label's own alignment and wrapping. Without the wrap flag a long
            // hint would be taken as a single line and reported as too wide.
            const int flags =
                int(label->alignment() & Qt::AlignHorizontal_Mask) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            // The height of 100000 leaves the text free to wrap into as many lines as it needs;
            // the result is then compared with the real height.
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags,
                                                                   label->text());
            QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
                     qPrintable(QStringLiteral("\"%1\" is cut: %2 x %3 needed in %4 x %5")
                                    .arg(label->text())
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(room.width())
                                    .arg(room.height()) +
                                where));
            // A label can have room for its text and still lie partly outside the panel, so its
            // place is checked as well as its size.
            const QRect inPanel(label->mapTo(shown, QPoint(0, 0)), label->size());
            QVERIFY2(shown->rect().contains(inPanel), qPrintable(label->text() + " runs past the panel" + where));
        }
        for (const QTreeWidget* tree : shown->findChildren<QTreeWidget*>()) {
            for (int i = 0; tree->isVisible() && i < tree->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = tree->topLevelItem(i);
                // An item without any flags can be neither enabled nor selected, which is how a
                // hint is told from an ordinary row.
                if (row->flags() != Qt::NoItemFlags || row->text(0).isEmpty()) {
                    continue;
                }
                ++hints;
                QVERIFY2(tree->fontMetrics().horizontalAdvance(row->text(0)) <= tree->visualItemRect(row).width(),
                         qPrintable(QStringLiteral("\"%1\" is cut").arg(row->text(0)) + where));
            }
        }
        // Both loops pass when they find nothing to measure, so a panel without any hint has to
        // fail here.
        QVERIFY2(hints > 0, qPrintable(QStringLiteral("no hint was shown") + where));
    }

    void attachmentsAreListedAndTheirRequestsReachTheWindow()
    {
        QVERIFY(open(m_labelled));
        m_window->waitForAttachments();
        AttachmentsPanel* attachments = m_window->attachmentsPanel;
        QCOMPARE(attachments->list()->topLevelItemCount(), 2);
        QCOMPARE(attachments->currentIndex(), 0);
        // The action's text carries the number of attachments; with none it is the bare word, as
        // the next test expects.
        QCOMPARE(m_window->railActions.at(2)->text(), QStringLiteral("Attachments (2)"));
        CapturedOutput output(stdout);
        emit attachments->saveRequested(1);
        QVERIFY(output.text().contains("NOTE<<Saved "));
    }

    // The panel follows every change of the document, not only a change of
    // tab: once the attached files are removed it offers none, and after the
    // undo both again.
    void theAttachmentsPanelFollowsTheDocument()
    {
        DocumentTab* tab = open(copyOf(m_labelled, "attached.pdf"));
        QVERIFY(tab);
        m_window->waitForAttachments();
        AttachmentsPanel* attachments = m_window->attachmentsPanel;
        QCOMPARE(attachments->list()->topLevelItemCount(), 2);
        QVERIFY(m_window->runTestStep("sanitize:attachments"));
        // The removal changes the document at once, but the list is read anew afterwards, so each
        // change, the undo included, needs its own wait before the panel is read.
        m_window->waitForAttachments();
        QCOMPARE(attachments->list()->topLevelItemCount(), 0);
        QCOMPARE(attachments->hint()->text(), QStringLiteral("This document has no attachments."));
        QCOMPARE(m_window->railActions.at(2)->text(), QStringLiteral("Attachments"));
        tab->undoStack->undo();
        m_window->waitForAttachments();
        QCOMPARE(attachments->list()->topLevelItemCount(), 2);
        QCOMPARE(m_window->railActions.at(2)->text(), QStringLiteral("Attachments (2)"));
    }

    void aToolChosenInTheCatalogueIsOpened()
    {
        const QString one = TestPdf::write(m_dir.filePath("one.pdf"), TestPdf::pages(1));
        const QString two = TestPdf::write(m_dir.filePath("two.pdf"), TestPdf::pages(2));
        auto* tools = m_window->findChild<AllToolsPanel*>("AllToolsPanel");
        QVERIFY(tools);
        // Set before the click, because the tool takes its files from here.
        m_window->nextPaths = {one, two};
        // The tool is found by its place in the catalogue, third in the first group. Checking its
        // text makes a changed order fail here and not as a click on another tool.
        QTreeWidgetItem* combine = tools->topLevelItem(0)->child(2);
        QCOMPARE(combine->text(0), QStringLiteral("Combine files"));
        QTest::mouseClick(tools->viewport(), Qt::LeftButton, {}, tools->visualItemRect(combine).center());
        DocumentTab* combined = m_window->currentTab();
        QVERIFY(combined);
        // One page and two pages give three, which shows that both files went in.
        QCOMPARE(combined->doc.pageSizes.size(), 3);
    }
};

QUORVALE_TEST(SidePanelsTest)
#include "SidePanelsTest.moc"
