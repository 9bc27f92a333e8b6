// EditingCommands: drawing, changing, moving, deleting and following links.
#include "EditingCommands.h"

#include "DesktopHandlers.h"
#include "DocumentTab.h"
#include "GateCategory.h"
#include "LinkDialog.h"
#include "LinkFollow.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "WindowWait.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QFileInfo>
#include <QPointer>

#include <optional>
#include <utility>

// Joins a view's link signals to the window's commands. The window is the context object, so Qt
// drops the connections when either end is destroyed.
void EditingCommands::connectLinks(DocumentView* view)
{
    MainWindow* w = &window();
    // Turns null when the view is deleted, so a handler can tell that its view is gone instead of
    // using a dangling pointer.
    const QPointer<DocumentView> guard(view);
    QObject::connect(view, &DocumentView::linkActivated, w, [w](const LinkInfo& link) { w->followLink(link); });
    QObject::connect(view, &DocumentView::textBlockEdited, w, [w](const TextBlock& block, const QString& text) {
        if (DocumentTab* tab = w->currentTab()) {
            w->editTextBlock(tab, block, text);
        }
    });
    // The signal carries the tool that drew the rectangle; createLink ignores any but linkEdit.
    QObject::connect(view, &DocumentView::rectMarked, w,
                     [w, guard](DocumentView::Tool tool, int page, const QRectF& rect) {
                         w->createLink(guard, tool, page, rect);
                     });
    // editLink takes a plain pointer, so the guard is tested here. createLink and moveLink take
    // the guard itself and test it inside.
    QObject::connect(view, &DocumentView::linkPropertiesRequested, w, [w, guard](int page, int index) {
        if (guard) {
            w->editLink(guard, page, index);
        }
    });
    QObject::connect(view, &DocumentView::linkMoveRequested, w,
                     [w, guard](int page, int index, const QRectF& rect) { w->moveLink(guard, page, index, rect); });
    // Names no view: the deletion works on the current tab. Its outcome is reported here because
    // deleteLink just returns it.
    QObject::connect(view, &DocumentView::linkDeleteRequested, w,
                     [w](int page, int index) { w->reportOutcome(w->deleteLink(page, index)); });
}

// The shared question behind createLink and editLink. Gives the finished link, or nullopt when the
// dialog is cancelled or its entries are refused, so a caller need only stop.
std::optional<LinkInfo> EditingCommands::askLink(DocumentTab* tab, DocumentView* view, const LinkInfo& link,
                                                 bool creating)
{
    LinkDialog dialog(link, int(tab->doc.pageSizes.size()), view->currentPage, view->viewTop(), creating,
                      &window());
    if (App::testMode()) {
        // The scripted answer has three parts split by "|", the third being "visible" or not.
        // value() yields an empty string for a missing part, so a short or empty answer is read
        // without an assert. The exchange makes it serve once.
        const QStringList answer = std::exchange(nextLinkAnswer, QString()).split(QLatin1Char('|'));
        dialog.applyTestAnswer(answer.value(0), answer.value(1), answer.value(2) == QLatin1String("visible"));
    } else if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // A scripted answer meets the refusal that OK gives a typed one.
    if (const QString refusal = dialog.refusal(); !refusal.isEmpty()) {
        window().showNote(refusal, 4000);
        return std::nullopt;
    }
    return dialog.link();
}

void EditingCommands::createLink(QPointer<DocumentView> view, DocumentView::Tool tool, int page, const QRectF& rect)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    // The order matters: the tool comes first, so a rectangle from another tool never reaches
    // refusesEdit, and the tab is known to exist before it is passed on.
    if (tool != DocumentView::linkEdit || !view || !tab || w.refusesEdit(tab, GateCategory::edit)) {
        return;
    }
    // A draft holding the drawn place; askLink works from it and returns the finished link as a
    // separate value.
    LinkInfo link;
    link.page = page;
    link.rect = rect;
    link.action = 1;
    const std::optional<LinkInfo> made = askLink(tab, view, link, true);
    if (!made) {
        return;
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    w.formBuild(tab, GateCategory::edit, QStringLiteral("Add link"),
                [e, docId, made = *made] { return e->addLink(docId, made); });
}

// Reads the link as the document has it now, lets the user change that copy, and writes the copy
// back as one edit.
void EditingCommands::editLink(DocumentView* view, int page, int index)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab || !view) {
        return;
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    // Read beside the window: the engine may still be busy after the last
    // change of a long document.
    const QPointer<DocumentTab> guard(tab);
    // Waiting for the engine can let other events run, and the tab or the view may be closed
    // meanwhile. Both are therefore tested again after the wait.
    const QPointer<DocumentView> shown(view);
    const LinkInfo old = WindowWait::value([e, docId, page, index] { return e->linkDef(docId, page, index); });
    // The guards come first because the plain tab pointer may be used only while its guard holds.
    // A negative annotIndex means that no link was found at that page and index.
    if (!guard || !shown || old.annotIndex < 0 || w.refusesEdit(tab, GateCategory::edit)) {
        return;
    }
    const std::optional<LinkInfo> changed = askLink(tab, view, old, false);
    if (!changed) {
        return;
    }
    // updateLink gets no page or index, so the changed link itself has to say which one it
    // replaces. That is why the dialog starts from the link read above and not from a blank one.
    w.formBuild(tab, GateCategory::edit, QStringLiteral("Change link"),
                [e, docId, changed = *changed] { return e->updateLink(docId, changed); });
}

// Changes the rectangle alone, so it needs neither the dialog nor the link's definition.
void EditingCommands::moveLink(QPointer<DocumentView> view, int page, int index, const QRectF& rect)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab || !view) {
        return;
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    // The view is tested a second time, after the edit, since it may have gone while the edit ran.
    // A failed move leaves the selection alone.
    if (w.formBuild(tab, GateCategory::edit, QStringLiteral("Move link"),
                    [e, docId, page, index, rect] { return e->moveLink(docId, page, index, rect); }) &&
        view) {
        // The handles stay on the link that moved.
        view->selectLink(page, index);
    }
}

// Gives an empty outcome without a document, otherwise whether the edit was done. The engine takes
// a list of page and index pairs; a single link is a list of one.
CommandOutcome EditingCommands::deleteLink(int page, int index)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return {};
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    return CommandOutcome::doneUnless(
        w.formBuild(tab, GateCategory::edit, QStringLiteral("Delete link"), [e, docId, page, index] {
            return e->deleteLinks(docId, {std::pair<int, int>(page, index)});
        }));
}

// LinkFollow::decide chooses the step and this method carries it out, so the rules for what a link
// may do live there and the questions and notes here.
void EditingCommands::followLink(const LinkInfo& link)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    if (!tab || !view) {
        return;
    }
    const LinkFollow::Decision decision = LinkFollow::decide(link, tab->path);
    switch (decision.step) {
    case LinkFollow::Step::nothing:
        return;
    case LinkFollow::Step::refuse:
        w.showNote(decision.note, decision.msecs);
        return;
    case LinkFollow::Step::goToPage:
        view->jumpToView(decision.page, decision.top);
        return;
    case LinkFollow::Step::askWeb:
        if (App::testMode()) {
            // A test run stops at this note and never reaches the browser.
            w.showNote(QStringLiteral("Would ask to open %1%2")
                           .arg(decision.url.toString(), LinkFollow::asciiHostNote(decision.url)),
                       2500);
            return;
        }
        // The address is shown in full and the default path does nothing: without a yes the
        // browser isn't started.
        if (askYes(&w, QStringLiteral("Open web page"),
                   QStringLiteral("This document is trying to open a web page:\n\n%1\n\nOpen it in your browser?")
                       .arg(decision.url.toDisplayString() + LinkFollow::asciiHostNote(decision.url)))) {
            // An empty string means that the address was handed over; any other text is the reason
            // it wasn't, shown as it is.
            const QString refusal = DesktopHandlers::openAddress(decision.url);
            if (!refusal.isEmpty()) {
                w.showWarning(QStringLiteral("Open web page"), refusal);
            }
        }
        return;
    case LinkFollow::Step::openFile:
        // Unlike a web page, a linked file is really opened in a test run: the note replaces just
        // the question, and control goes on to openFile below.
        if (App::testMode()) {
            w.showNote(QStringLiteral("Opening linked file %1").arg(SafeWrite::shownName(decision.path)), 2500);
        } else if (!askYes(&w, QStringLiteral("Open file"), QStringLiteral("Open %1?").arg(decision.path))) {
            return;
        }
        // The current view is asked for again, because the one fetched at the top belongs to the
        // document that held the link. A target page of 0 or less causes no jump.
        if (w.openFile(decision.path) && decision.page > 0) {
            if (DocumentView* opened = w.currentView()) {
                opened->jumpToPage(decision.page);
            }
        }
        return;
    }
}
