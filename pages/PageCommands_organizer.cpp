// PageCommands: the page organiser's requests, the pages the page commands act
// on, and the switch between a tab's page view and its organiser.

#include "PageCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "OrganizeView.h"

// Ties the page organiser to the page commands, in both directions. connectOrganizer turns the
// organiser's requests into calls on the window, while selectedPages tells which pages a command
// should act on and selectInOrganizer marks pages once a command is done. setOrganizeMode switches
// the current tab between its organiser and its page view. The mode is kept by the tab, so after
// each switch the window's actions have to be updated to match it.
QList<int> PageCommands::selectedPages(DocumentTab* tab)
{
    if (!tab) {
        return {};
    }
    if (tab->isOrganizing()) {
        // With nothing selected in the organiser, the answer falls through to the active view's
        // current page. A tab therefore gives at least one page; only a null tab gives an empty
        // list.
        if (QList<int> pages = tab->organizer->selectedPages(); !pages.isEmpty()) {
            return pages;
        }
    }
    return {tab->activeView->currentPage};
}

// Does nothing for a null tab or one in page view, so commands can call it after a change without
// asking which view is up.
void PageCommands::selectInOrganizer(DocumentTab* tab, const QList<int>& pages)
{
    if (tab && tab->isOrganizing()) {
        tab->organizer->selectPages(pages);
    }
}

void PageCommands::setOrganizeMode(bool on)
{
    MainWindow& window = mainWindow();
    DocumentTab* tab = window.currentTab();
    if (!tab) {
        return;
    }
    // The organiser is a tool of its own: no feature bar stays over it.
    if (on) {
        window.closeOtherFeatureBars(nullptr);
    }
    tab->setOrganizing(on);
    if (!on) {
        // Leaving the organiser gives the keyboard back to the page view.
        tab->activeView->setFocus();
    }
    // Also puts the check of "pages.organize" right.
    window.updateActions();
}

// Needs a tab with its organiser already made, and is meant to run once for it: Qt doesn't
// recognise repeated functor connections, so a second call would carry out each request twice.
// With the window as context, a connection ends when either the organiser or the window is
// destroyed.
void PageCommands::connectOrganizer(DocumentTab* tab)
{
    MainWindow* window = &mainWindow();
    OrganizeView* organizer = tab->organizer;
    // The commands are members of this slice, not slots: each goes through a
    // functor with the window as context.
    QObject::connect(organizer, &OrganizeView::rotateRequested, window,
                     [window](const QList<int>& pages, int turns) { window->rotatePages(pages, turns); });
    QObject::connect(organizer, &OrganizeView::deleteRequested, window,
                     [window](const QList<int>& pages) { window->deletePages(pages); });
    // The first list is the new page order, the second the pages to select once the move has
    // succeeded.
    QObject::connect(organizer, &OrganizeView::reorderRequested, window,
                     [window](const QList<int>& order, const QList<int>& selectAfter) {
                         window->reorderPages(order, selectAfter);
                     });
    QObject::connect(organizer, &OrganizeView::insertBlankRequested, window,
                     [window](int at) { window->insertBlankPage(at); });
    QObject::connect(organizer, &OrganizeView::insertFileRequested, window,
                     [window](int at) { window->insertPagesFromFile(at); });
    QObject::connect(organizer, &OrganizeView::insertClipboardRequested, window,
                     [window](int at) { window->insertFromClipboard(at); });
    QObject::connect(organizer, &OrganizeView::extractRequested, window,
                     [window](const QList<int>& pages) { window->extractPages(pages); });
    QObject::connect(organizer, &OrganizeView::replaceRequested, window,
                     [window](const QList<int>& pages) { window->replacePages(pages); });
    QObject::connect(organizer, &OrganizeView::splitRequested, window, [window] { window->splitDocument(); });
    QObject::connect(organizer, &OrganizeView::labelsRequested, window,
                     [window](const QList<int>& pages) { window->editPageLabels(pages); });
    // The tab is looked up when the request arrives and may be null; the actions are updated
    // either way.
    QObject::connect(organizer, &OrganizeView::closeRequested, window, [window] {
        if (DocumentTab* current = window->currentTab()) {
            current->setOrganizing(false);
            current->activeView->setFocus();
        }
        window->updateActions();
    });
    // Works on the tab captured here, not on the current one. It is a bare pointer, so the
    // organiser must not send this after the tab is gone.
    QObject::connect(organizer, &OrganizeView::pageOpened, window, [window, tab](int page) {
        tab->setOrganizing(false);
        tab->activeView->jumpToPage(page);
        window->updateActions();
    });
}
