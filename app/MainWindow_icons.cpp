// MainWindow: the line icons of the commands, and applying preferences to the running window.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "Prefs.h"
#include "ReadAloud.h"
#include "Theme.h"
#include "ThumbnailPanel.h"
#include "program/App.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>

namespace {

// {action id, icon name}, grouped by area. Several commands share an icon
// where they do the same kind of thing in different areas (turning, removing,
// copying, settings, …). Commands not listed show text only.
// clang-format off
constexpr std::pair<const char*, const char*> actionIconPairs[] = {
    {"file.open", "open"}, {"file.close", "close"}, {"file.quit", "exit"}, {"tab.home", "home"},
    {"zoom.in", "zoomIn"}, {"zoom.out", "zoomOut"}, {"zoom.fitPage", "fitPage"}, {"zoom.actual", "actualSize"},
    {"zoom.fitWidth", "fitWidth"}, {"zoom.automatic", "automatic"}, {"zoom.fitVisible", "fitVisible"},
    {"zoom.fitHeight", "fitHeight"},
    {"view.rotateCw", "rotateCw"}, {"view.rotateCcw", "rotateCcw"}, {"view.singlePage", "singlePage"},
    {"view.singleScrolling", "singleScrolling"}, {"view.twoPages", "twoPages"},
    {"view.twoScrolling", "twoScrolling"}, {"view.cover", "cover"},
    {"nav.next", "next"}, {"nav.previous", "previous"}, {"nav.first", "first"}, {"nav.last", "last"},
    {"nav.goto", "goto"}, {"nav.back", "back"}, {"nav.forward", "forward"},
    {"view.readMode", "readMode"}, {"view.fullScreen", "fullScreen"}, {"view.toolsPanel", "tools"},
    {"view.pagePanels", "pages"}, {"view.nextPane", "keyboard"},
    {"edit.copy", "copy"}, {"edit.selectAll", "selectAll"}, {"edit.find", "find"}, {"edit.findNext", "next"},
    {"edit.findPrevious", "previous"},
    {"tool.select", "select"}, {"tool.hand", "hand"}, {"tool.marquee", "marquee"}, {"tool.dynamic", "dynamic"},
    {"tool.loupe", "loupe"}, {"tool.cycleZoom", "zoomIn"},
    {"view.autoScroll", "autoScroll"}, {"view.split", "split"}, {"file.print", "print"},
    {"file.properties", "properties"}, {"view.attachments", "attachment"}, {"view.enableEditing", "shield"},
    {"edit.preferences", "settings"}, {"file.makeDefault", "defaultApp"},
    {"read.activate", "readAloud"}, {"read.page", "play"}, {"read.toEnd", "play"}, {"read.pause", "pause"},
    {"read.stop", "stop"},
    {"help.update", "update"}, {"help.legal", "info"}, {"help.about", "vale"}, {"menu.open", "menu"},
    {"file.save", "save"}, {"file.saveAs", "save"}, {"edit.undo", "back"}, {"edit.redo", "forward"},
    {"file.combine", "pages"}, {"file.create", "open"},
    {"pages.organize", "twoScrolling"}, {"pages.rotateCw", "rotateCw"}, {"pages.rotateCcw", "rotateCcw"},
    {"pages.delete", "close"}, {"pages.insertFile", "open"}, {"pages.insertBlank", "singlePage"},
    {"pages.insertClipboard", "copy"}, {"pages.extract", "openExternal"}, {"pages.replace", "copy"},
    {"pages.split", "split"}, {"pages.labels", "info"},
    {"comment.toolbar", "comment"}, {"mark.note", "note"}, {"mark.highlight", "highlight"},
    {"mark.underline", "underline"}, {"mark.strikeout", "strikethrough"}, {"mark.insertText", "insertText"},
    {"mark.replaceText", "replaceText"}, {"mark.textBox", "textBox"}, {"mark.callout", "callout"},
    {"mark.rectangle", "rectangle"}, {"mark.oval", "oval"}, {"mark.line", "line"}, {"mark.arrow", "arrow"},
    {"mark.polygon", "polygon"}, {"mark.cloud", "cloud"}, {"mark.pencil", "pencil"}, {"mark.eraser", "eraser"},
    {"mark.stamp", "stamp"}, {"mark.attachFile", "attachment"},
    {"fillsign.toolbar", "fillSign"}, {"fill.text", "fillText"}, {"fill.check", "checkMark"},
    {"fill.cross", "crossMark"}, {"fill.dot", "dotMark"}, {"fill.circle", "circleMark"},
    {"fill.line", "lineMark"}, {"fill.date", "dateMark"},
    {"edit.toolbar", "editPdf"}, {"link.edit", "link"}, {"edit.text", "editText"},
    {"edit.objects", "editObjects"}, {"edit.crop", "crop"}, {"obj.addImage", "addImage"},
    {"pages.crop", "crop"}, {"obj.rotateCw", "rotateCw"}, {"obj.rotateCcw", "rotateCcw"},
    {"obj.delete", "close"}, {"bookmark.add", "bookmarkAdd"}, {"bookmark.panel", "bookmark"},
    {"fill.signature", "fieldSignature"}, {"fill.initials", "initials"}, {"sign.toolbar", "certificate"},
    {"sign.box", "fieldSignature"}, {"sign.validate", "certificate"}, {"sign.digitalIds", "identity"},
    {"sign.sign", "fieldSignature"}, {"sign.certify", "certificate"}, {"sign.certifyInvisible", "certificate"},
    {"sign.panel", "certificate"},
    {"forms.highlight", "highlightFields"}, {"forms.clear", "clearForm"}, {"forms.flatten", "flatten"},
    {"prepare.toolbar", "prepareForm"},
    {"field.text", "fieldText"}, {"field.check", "checkMark"}, {"field.radio", "fieldRadio"},
    {"field.dropdown", "fieldDropdown"}, {"field.list", "fieldList"}, {"field.button", "fieldButton"},
    {"field.signature", "fieldSignature"}, {"field.date", "calendar"}, {"field.image", "fieldImage"},
    {"field.barcode", "fieldBarcode"},
    {"prepare.duplicate", "copy"}, {"prepare.delete", "close"}, {"prepare.properties", "properties"},
    {"prepare.tabOrder", "tabOrder"}, {"prepare.autoDetect", "autoDetect"},
    {"protect.toolbar", "lock"}, {"protect.password", "lock"}, {"protect.certificate", "certificate"},
    {"protect.remove", "unlock"}, {"protect.unlock", "unlock"}, {"protect.properties", "properties"},
    {"protect.sanitize", "sanitize"}, {"protect.hidden", "sanitize"},
    {"redact.toolbar", "redact"}, {"redact.mark", "redact"}, {"redact.pages", "redactPages"},
    {"redact.find", "find"}, {"redact.properties", "properties"}, {"redact.apply", "checkMark"},
    {"compare.files", "compare"}, {"measure.toolbar", "ruler"}, {"measure.distance", "ruler"},
    {"measure.perimeter", "perimeter"}, {"measure.area", "area"}, {"measure.calibrate", "calibrate"},
    {"measure.scale", "properties"}, {"measure.snap", "snap"},
};
// clang-format on

// The rail's icons, in rail order.
constexpr const char* railIconNames[] = {"pages",   "bookmark", "attachment",
                                         "comment", "layers",   "certificate"};

} // namespace

// Gives the icon pairs as strings, in the order of actionIconPairs. The list is built on the first
// call and shared afterwards, so callers may keep the reference for as long as the program runs.
const QList<std::pair<QString, QString>>& MainWindow::actionIconTable()
{
    // A local static is initialized once, even if two threads make the first call together; later
    // calls skip the lambda.
    static const QList<std::pair<QString, QString>> table = [] {
        QList<std::pair<QString, QString>> pairs;
        // Room for the whole table at once, so the list does not grow step by step while it is
        // filled.
        pairs.reserve(qsizetype(std::size(actionIconPairs)));
        for (const auto& [id, icon] : actionIconPairs) {
            // Read as Latin-1, so ids and icon names in the table must stay within those
            // characters.
            pairs.append({QLatin1String(id), QLatin1String(icon)});
        }
        return pairs;
    }();
    return table;
}

// Sets the icons in three passes, because they hang on different things: registered actions by id,
// the rail's actions by position, and two kinds of tool button that have no entry in the table. It
// only replaces icons, so it can run again after each change of theme.
void MainWindow::refreshActionIcons()
{
    for (const auto& [id, icon] : actionIconTable()) {
        // An id without a registered action is passed over, so the table may name commands this
        // window does not have.
        if (QAction* a = action(id)) {
            // Set on the action, not on a button: the menus and tool bars showing the action
            // follow by themselves.
            a->setIcon(Theme::icon(icon));
        }
    }
    // Pairs by position alone: action 1 is Bookmarks and gets railIconNames[1], "bookmark". The
    // names must therefore keep the order of layoutRailEntries in MainWindow_layout.cpp, where the
    // rail is built. The loop stops at the shorter of the two lists, so it does nothing while the
    // rail has no actions yet.
    for (qsizetype i = 0; i < railActions.size() && i < qsizetype(std::size(railIconNames)); ++i) {
        railActions.at(i)->setIcon(Theme::icon(QLatin1String(railIconNames[i])));
    }
    // The search goes through all levels of child widgets, so it also finds buttons inside the
    // tool bars.
    const QList<QToolButton*> buttons = findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        // The global bar's menu button stands for no action and so has no id to look up; having a
        // menu and the text set at the end of buildGlobalBar identify it. The other branch goes by
        // the object name Qt itself gives a tool bar's extension button.
        if (button->menu() && button->text() == QLatin1String("Menu")) {
            button->setIcon(Theme::icon(QStringLiteral("menu")));
        } else if (button->objectName() == QLatin1String("qt_toolbar_ext_button")) {
            // A tool bar's button for what does not fit; the toolkit's own
            // picture is faint grey on either table.
            button->setIcon(Theme::icon(QStringLiteral("more")));
        }
    }
}

// Brings the running window in line with the stored preferences; it reads them and writes none.
// The order matters: theme, then icon cache, then icons, and the page number setting before
// whatever shows page names. m_readAloud and thumbnailPanel are used without a test, so both must
// exist before the first call.
void MainWindow::applyPreferences()
{
    Theme::apply(qobject_cast<QApplication*>(QCoreApplication::instance()),
                 Theme::modeFromSetting(Prefs::value(Prefs::general::theme).toString()),
                 Prefs::value(Prefs::accessibility::fontPercent).toInt(),
                 Prefs::value(Prefs::accessibility::strongFocus).toBool());
    // Icons are drawn again in the new theme's colour.
    Theme::clearIconCache();
    // Must come after the theme is applied and the cache emptied, because it fetches each icon by
    // name through Theme::icon and would otherwise be handed pictures in the old colour.
    refreshActionIcons();
    Theme::refreshShownIcons();
    // A program-wide setting rather than one of this window. It is set before the thumbnail
    // captions and the page indicator are renewed below, so that they use the new value.
    App::useLogicalPageNumbers = Prefs::value(Prefs::pageDisplay::useLogicalPageNumbers).toBool();
    m_readAloud->applySettings();
    for (DocumentView* view : allViews()) {
        // Only schedules a repaint, which happens when control returns to the event loop. Views in
        // the background are included, not just the current one.
        view->viewport()->update();
    }
    // The thumbnails take the page names as now set; their pictures stay.
    if (DocumentTab* tab = currentTab()) {
        // Compares addresses, not contents: the question is whether the panel already shows this
        // very tab's document. If so, renewing the captions is enough.
        if (thumbnailPanel->docInfo() == &tab->doc) {
            thumbnailPanel->refreshCaptions();
        } else {
            // The panel shows another document or none, so it is given this tab's. The document
            // info is part of the tab, and the pointer is good only as long as the tab lives.
            thumbnailPanel->setDocInfo(&tab->doc);
        }
        // Needed after both branches, so that the marked thumbnail agrees with the page in the
        // tab's active view.
        thumbnailPanel->setCurrentPage(tab->activeView->currentPage);
    }
    // Runs without an open tab too, unlike the thumbnail update above.
    updatePageIndicator();
    // Concerns the frame on the Home page that offers to make the program the default for PDF
    // files; buildHomePage creates it and leaves showing or hiding it to this call.
    updateDefaultAppOffer();
}
