/*
 * Drives a DocumentTab on its own, without a main window, and checks its title and modified state,
 * the bars above the page stack, the split view and the page organiser. Each test builds a tab
 * from a made-up DocInfo that the engine hasn't open, so the changes come from the test's own
 * calls and not from engine answers. The tab and the widgets it holds must agree after each
 * change, for instance on path, page count and active view. Spies count the signals, which also
 * shows that a repeated call emits nothing more.
 */
#include "TestRegistry.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "OrganizeView.h"
#include "PdfEngine.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>

#include <memory>

namespace {

// The path needn't exist, since no file is read; the tests tell documents apart by path and page
// count.
DocInfo tabTestInfo(const QString& path, int pages = 3)
{
    DocInfo info;
    info.docId = 11; // not open in the engine: the views' requests go unanswered
    info.path = path;
    for (int i = 0; i < pages; ++i) {
        info.pageSizes.append(QSizeF(612, 792));
    }
    return info;
}

// The tab's layout items from the top, by object name.
QStringList tabLayoutNames(DocumentTab& tab)
{
    QStringList names;
    QLayout* layout = tab.layout();
    for (int i = 0; i < layout->count(); ++i) {
        // The stack is recognised by its pointer. Every other item is taken for a bar with a
        // FormBarText label, so a form bar saying "form" gives "FormBar:form".
        QWidget* w = layout->itemAt(i)->widget();
        names.append(w == tab.stack ? QStringLiteral("stack")
                                    : w->objectName() + ":" + w->findChild<QLabel*>("FormBarText")->text());
    }
    return names;
}

} // namespace

class DocumentTabTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PdfEngine> m_engine;

private slots:
    void initTestCase() { m_engine = std::make_unique<PdfEngine>(); }
    // Each test destroys its tab before it returns, so no tab is left using the engine here.
    void cleanupTestCase() { m_engine.reset(); }

    void titleComesFromPathOrDisplayName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("modified");
        // With both given, the path wins over the display name and only its last part is shown.
        QTest::newRow("saved file") << "/docs/report.pdf"
                                    << "Printed job"
                                    << "report.pdf" << false;
        // An empty path means a document that was never saved, which counts as modified although
        // its undo stack is empty.
        QTest::newRow("never saved, named") << ""
                                            << "Combined files"
                                            << "Combined files" << true;
        QTest::newRow("never saved, unnamed") << ""
                                              << ""
                                              << "Untitled" << true;
    }
    void titleComesFromPathOrDisplayName()
    {
        QFETCH(QString, path);
        QFETCH(QString, displayName);
        DocumentTab tab(m_engine.get(), tabTestInfo(path), false);
        tab.displayName = displayName;
        QTEST(tab.title(), "title");
        QTEST(tab.isModified(), "modified");
    }

    void undoStackCleanStateDrivesModifiedAndTitleSignal()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        QSignalSpy titles(&tab, &DocumentTab::titleChanged);
        // The closures are stubs: pushing doesn't run them, and the test only needs the stack to
        // leave its clean state. The stack owns the command.
        tab.undoStack->push(new EditCommand(
            "Rotate", [] { return PdfEngine::EditResult{}; }, [] { return PdfEngine::EditResult{}; }, {}));
        QVERIFY(tab.isModified());
        QCOMPARE(titles.count(), 1);
        // Marks the current index as clean, so the tab is unmodified again with the command still
        // on the stack. Each of the two changes of state emits titleChanged once.
        tab.undoStack->setClean();
        QVERIFY(!tab.isModified());
        QCOMPARE(titles.count(), 2);
    }

    // The undo stack's last signals, sent while the tab's children go, reach
    // no handler of the tab or of the window.
    void closingAChangedTabSignalsNothing()
    {
        auto* tab = new DocumentTab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        // The pushed command matters: a QUndoStack clears itself when destroyed, and only a stack
        // that holds commands signals an index change then.
        tab->undoStack->push(new EditCommand(
            "Rotate", [] { return PdfEngine::EditResult{}; }, [] { return PdfEngine::EditResult{}; }, {}));
        // The spies are made after the push, so they count only what is sent during the deletion.
        QSignalSpy titles(tab, &DocumentTab::titleChanged);
        QSignalSpy moves(tab->undoStack, &QUndoStack::indexChanged);
        delete tab;
        QCOMPARE(titles.count(), 0);
        // This spy listens to the stack directly, so 0 means that no listener outside the tab
        // heard the index move either.
        QCOMPARE(moves.count(), 0);
    }

    void setDocInfoKeepsThePathAndIgnoresClosedDocuments()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf", 3), false);
        // Gives the tab two views, so that the loop below checks both.
        tab.setSplit(true);

        DocInfo none = tabTestInfo("/elsewhere/b.pdf", 1);
        // An info with id 0 is dropped whole, so the tab keeps its three pages instead of taking
        // the single one here.
        none.docId = 0;
        tab.setDocInfo(none);
        QCOMPARE(tab.doc.pageSizes.size(), 3);

        tab.setDocInfo(tabTestInfo("/elsewhere/b.pdf", 5));
        QCOMPARE(tab.doc.pageSizes.size(), 5);
        // The page sizes are taken from the new info but its path isn't; the path changes through
        // setPath.
        QCOMPARE(tab.doc.path, QStringLiteral("/docs/a.pdf"));
        for (DocumentView* view : tab.views()) {
            QCOMPARE(view->pageCount(), 5);
            QCOMPARE(view->doc.path, QStringLiteral("/docs/a.pdf"));
        }
    }

    void setPathRenamesTheTab()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo(""), false);
        QSignalSpy titles(&tab, &DocumentTab::titleChanged);
        // With an empty undo stack the missing path was the only reason for the tab to count as
        // modified, so setting it clears that state as well.
        tab.setPath("/docs/saved.pdf");
        QCOMPARE(titles.count(), 1);
        QCOMPARE(tab.doc.path, QStringLiteral("/docs/saved.pdf"));
        QCOMPARE(tab.title(), QStringLiteral("saved.pdf"));
        QVERIFY(!tab.isModified());
    }

    void messageBarSetLastStandsOnTop()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        tab.setSignatureBar("signed", {}, 0);
        tab.setFormBar("form", {}, false);
        QCOMPARE(tabLayoutNames(tab), QStringList({"FormBar:form", "FormBar:signed", "stack"}));
        // Setting a bar again replaces the old one and puts the new one on top, so the order turns
        // from form, signed into signed again, form, with still one bar of each kind.
        tab.setSignatureBar("signed again", {}, 2);
        QCOMPARE(tabLayoutNames(tab), QStringList({"FormBar:signed again", "FormBar:form", "stack"}));
    }

    void messageBarsStayBelowTheProtectedViewBar()
    {
        // The last argument opens the tab in protected view, which puts a bar at the top from the
        // start.
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), true);
        QVERIFY(tab.protectedBar);
        QCOMPARE(tab.layout()->itemAt(0)->widget(), tab.protectedBar);
        QSignalSpy protection(&tab, &DocumentTab::protectionChanged);
        tab.enableEditing();
        // The tab is no longer protected by now, so this call must not emit protectionChanged
        // again.
        tab.enableEditing();
        QCOMPARE(protection.count(), 1);
        QCOMPARE(protection.at(0).at(0).toBool(), false);
        QVERIFY(!tab.isProtected);
        // The bar is hidden but stays in the layout at index 0, which is why the security bar is
        // expected at index 1 below.
        QVERIFY(tab.protectedBar->isHidden());

        tab.setSecurityBar("secured", {});
        QCOMPARE(tab.layout()->itemAt(0)->widget(), tab.protectedBar);
        QCOMPARE(tab.layout()->itemAt(1)->widget(), tab.securityBar);
        QCOMPARE(tab.securityBar->objectName(), QStringLiteral("ProtectedBar"));
    }

    void barLooks_data()
    {
        QTest::addColumn<int>("which");
        // For the form bar kind is only a warning flag, 0 or 1; for the signature bar it is a
        // level from 0 to 2. Warnings are named ProtectedBar, the others FormBar, and only the red
        // level carries a style sheet of its own.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<bool>("ownStyle");
        QTest::newRow("form bar") << 0 << 0 << "FormBar" << false;
        QTest::newRow("form bar as warning") << 0 << 1 << "ProtectedBar" << false;
        QTest::newRow("signature bar, plain") << 1 << 0 << "FormBar" << false;
        QTest::newRow("signature bar, warning") << 1 << 1 << "ProtectedBar" << false;
        QTest::newRow("signature bar, red") << 1 << 2 << "FormBar" << true;
    }
    void barLooks()
    {
        QFETCH(int, which);
        QFETCH(int, kind);
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        QFrame* bar = nullptr;
        if (which == 0) {
            tab.setFormBar("text", {}, kind == 1);
            bar = tab.formBar;
        } else {
            tab.setSignatureBar("text", {}, kind);
            bar = tab.signatureBar;
        }
        QVERIFY(bar);
        QTEST(bar->objectName(), "objectName");
        QTEST(!bar->styleSheet().isEmpty(), "ownStyle");
    }

    void emptyTextRemovesTheBarWithItsWidgets()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        // The QPointer turns null when the button is deleted, which shows that the bar took its
        // widgets with it.
        QPointer<QPushButton> button = new QPushButton("Sign");
        tab.setSecurityBar("secured", {button});
        QCOMPARE(button->parentWidget(), tab.securityBar);
        QCOMPARE(tab.securityBarText(), QStringLiteral("secured"));
        tab.setSecurityBar("", {});
        QVERIFY(!tab.securityBar);
        // Checked with no event loop in between, so the button must be gone when setSecurityBar
        // returns and not at some later deletion.
        QVERIFY(button.isNull());
        QVERIFY(tab.securityBarText().isEmpty());
        QCOMPARE(tab.layout()->count(), 1);
    }

    void splitAddsOneSecondViewAndMakesItActive()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        QSignalSpy added(&tab, &DocumentTab::viewAdded);
        QSignalSpy active(&tab, &DocumentTab::activeViewChanged);
        tab.setSplit(true);
        // Repeating the call must neither add a third view nor announce the active view again.
        tab.setSplit(true);
        QCOMPARE(added.count(), 1);
        QCOMPARE(tab.views().size(), 2);
        QCOMPARE(tab.activeView, tab.splitView);
        QCOMPARE(active.count(), 1);
    }

    void unsplittingTheActiveSecondViewActivatesThePrimaryOnce()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        tab.setSplit(true);
        QPointer<DocumentView> second = tab.splitView;
        // Collecting the views instead of counting signals shows which one was announced; a
        // passing change to null or to the closing view would appear as an extra entry.
        QList<DocumentView*> active;
        connect(&tab, &DocumentTab::activeViewChanged, this,
                [&active](DocumentView* v) { active.append(v); });
        tab.setSplit(false);
        QCOMPARE(active, QList<DocumentView*>{tab.view});
        QCOMPARE(tab.activeView, tab.view);
        QVERIFY(second.isNull());
        QCOMPARE(tab.views(), QList<DocumentView*>{tab.view});
    }

    void focusMakesAViewActive()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        tab.setSplit(true);
        // Made after the split, whose own change of the active view would otherwise be counted.
        QSignalSpy active(&tab, &DocumentTab::activeViewChanged);
        // The signal is emitted by hand because the tab is never shown and so can't get real
        // focus. The second view is active after the split, so the first emit is a change and the
        // next one isn't.
        emit tab.view->focused();
        emit tab.view->focused();
        QCOMPARE(active.count(), 1);
        QCOMPARE(tab.activeView, tab.view);
    }

    void organizingSwapsTheStackPageAndFocusProxy()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf"), false);
        QVERIFY(!tab.isOrganizing());
        tab.setOrganizing(true);
        QVERIFY(tab.isOrganizing());
        QCOMPARE(tab.stack->currentWidget(), tab.organizer);
        // The proxy has to follow the visible stack page, or focus given to the tab would go to a
        // hidden view.
        QCOMPARE(tab.focusProxy(), tab.organizer);
        tab.setOrganizing(false);
        QVERIFY(!tab.isOrganizing());
        QCOMPARE(tab.stack->currentWidget(), tab.splitter);
        QCOMPARE(tab.focusProxy(), tab.activeView);
    }

    void theOrganiserTakesTheDocumentAndKeepsItsSelectionAcrossStates()
    {
        DocumentTab tab(m_engine.get(), tabTestInfo("/docs/a.pdf", 5), false);
        tab.view->goToPage(3);
        tab.setOrganizing(true);
        QCOMPARE(tab.organizer->pageCount(), 5);
        // The organiser starts with the view's current page selected.
        QCOMPARE(tab.organizer->selectedPages(), QList<int>{3});
        // Pages 1 and 4 exist both before and after the count goes from 5 to 6, so the selection
        // can carry over as it is.
        tab.organizer->selectPages({1, 4});
        tab.setDocInfo(tabTestInfo("/elsewhere.pdf", 6));
        QCOMPARE(tab.organizer->pageCount(), 6);
        QCOMPARE(tab.organizer->selectedPages(), QList<int>({1, 4}));
        // The organiser gets the info as the tab keeps it, with the old path, and not the one
        // passed to setDocInfo.
        QCOMPARE(tab.organizer->docInfo().path, QStringLiteral("/docs/a.pdf"));
    }
};

QUORVALE_TEST(DocumentTabTest)
#include "DocumentTabTest.moc"
