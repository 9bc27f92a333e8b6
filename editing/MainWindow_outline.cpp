// MainWindow: taking a refreshed outline into a tab after an edit.
#include "EditingCommands.h"

#include "BookmarkPanel.h"
#include "DocumentTab.h"
#include "MainWindow.h"

// Takes a refreshed outline into a tab only when titles, pages or nesting differ, and then shows
// it if that tab is current. The comparison uses recursive text keys: a childless A on page 2
// gives A, U+001F, 2, {}.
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
    // Assigned before the panel call, which gets a pointer to this same doc.
    tab->doc.outline = info.outline;
    MainWindow& w = window();
    if (w.currentTab() == tab) {
        w.bookmarkPanel->setDocInfo(&tab->doc, w.bookmarksEditable(tab));
    }
}
