// EditingCommands: bookmark edits, and taking a refreshed outline into a tab after any edit.
#include "EditingCommands.h"

#include "BookmarkPanel.h"
#include "DocumentTab.h"
#include "EditCommand.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "program/App.h"

#include <QPointer>
#include <QUndoStack>

#include <utility>

QString outlineKey(const QList<OutlineItem>& items)
{
    QString key;
    for (const OutlineItem& item : items) {
        key += item.title;
        key += QChar(0x1F);
        key += QString::number(item.page);
        key += QLatin1Char('{');
        key += outlineKey(item.children);
        key += QLatin1Char('}');
    }
    return key;
}

void EditingCommands::syncOutline(DocumentTab* tab, const DocInfo& info)
{
    if (!tab || info.docId == 0) {
        return;
    }
    if (outlineKey(tab->doc.outline) == outlineKey(info.outline)) {
        return;
    }
    tab->doc.outline = info.outline;
    refillBookmarks(tab);
}

// Bookmark commands: the panel's requests and edits.

void EditingCommands::connectBookmarks()
{
    MainWindow* w = &window();
    BookmarkPanel* panel = w->bookmarkPanel;
    QObject::connect(panel, &BookmarkPanel::newRequested, w, [w] { w->newBookmark(); });
    QObject::connect(panel, &BookmarkPanel::setDestRequested, w, [w] { w->setBookmarkDestination(); });
    QObject::connect(panel, &BookmarkPanel::outlineEdited, w,
                     [w](const QList<OutlineItem>& items, const QString& what) { w->editOutline(items, what); });
}

CommandOutcome EditingCommands::newBookmark()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    if (!tab || !view) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    if (w.refusesEdit(tab, GateCategory::organize)) {
        return CommandOutcome::refusal();
    }
    // The title needs the selection's first words only.
    QString title = view->selectedTextStart(80).value_or(QString()).simplified().left(80);
    if (title.isEmpty() && App::testMode() && !w.nextText.isEmpty()) {
        title = std::exchange(w.nextText, QString());
    }
    if (title.isEmpty()) {
        title = QStringLiteral("Untitled");
    }
    w.showPanel(1);
    w.bookmarkPanel->addBookmark(title, view->currentPage, view->viewTop());
    return {};
}

void EditingCommands::setBookmarkDestination()
{
    MainWindow& w = window();
    if (DocumentView* view = w.currentView()) {
        w.bookmarkPanel->setSelectedDestination(view->currentPage, view->viewTop());
    }
}

void EditingCommands::editOutline(const QList<OutlineItem>& items, const QString& what)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return;
    }
    // The panel is refilled after the edit, its undo and its redo, also when
    // the outline's key stays the same (a new height on the same page): its
    // rows would otherwise keep the marks of a written or undone destination
    // and write them again with the next edit. syncOutline refills it when
    // the key changed; a second refill would drop the selection it restores.
    const QString before = outlineKey(tab->doc.outline);
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    if (!tab->isProtected && w.formBuild(tab, GateCategory::organize, what,
                                         [e, docId, items] { return e->setOutline(docId, items); })) {
        if (outlineKey(tab->doc.outline) == before) {
            refillBookmarks(tab);
        }
        auto* command = dynamic_cast<EditCommand*>(
            const_cast<QUndoCommand*>(tab->undoStack->command(tab->undoStack->index() - 1)));
        if (command) {
            MainWindow* wp = &w;
            command->done = [wp, guard = QPointer<DocumentTab>(tab), done = std::move(command->done)](
                                const EditResult& result, const QString& label) {
                const QString key = guard ? outlineKey(guard->doc.outline) : QString();
                done(result, label);
                if (guard && outlineKey(guard->doc.outline) == key) {
                    wp->refillBookmarks(guard);
                }
            };
        }
        return;
    }
    // Refused or failed: the tree shows the document's outline again.
    refillBookmarks(tab);
}

void EditingCommands::refillBookmarks(DocumentTab* tab)
{
    MainWindow& w = window();
    if (tab && w.currentTab() == tab) {
        w.bookmarkPanel->setDocInfo(&tab->doc, w.bookmarksEditable(tab));
    }
}
