// MainWindow: the global bar along the top edge with the program's one menu.

#include "MainWindow.h"

#include "Theme.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

// The menu tree, one entry a line: an action id, "-" for a separator, ">"
// and a title to open a submenu, "<" to close it. Entries whose action is not
// registered are left out; so is a submenu left with nothing in it.
constexpr const char* globalBarMenuTree[] = {
    // clang-format off
    "file.open", "file.create", "file.createClipboard", "file.save", "file.saveAs", "file.combine",
    "file.compress", "file.export", "file.exportOffice", "ocr.recognize", "file.close",
    "-",
    ">Edit",
        "edit.undo", "edit.redo", "-", "edit.copy", "edit.selectAll", "-",
        "edit.find", "edit.findNext", "edit.findPrevious", "-",
        "find.matchCase", "find.wholeWords", "find.highlightAll",
    "<",
    ">Pages",
        "pages.organize", "-",
        "pages.rotateCw", "pages.rotateCcw", "pages.delete", "pages.insertFile", "pages.insertBlank",
        "pages.insertClipboard", "pages.extract", "pages.replace", "pages.split", "pages.labels",
    "<",
    ">View",
        ">Zoom",
            "zoom.in", "zoom.out", "zoom.automatic", "zoom.actual", "zoom.fitPage", "zoom.fitWidth",
            "zoom.fitVisible", "zoom.fitHeight",
        "<",
        ">Tools",
            "tool.select", "tool.hand", "-", "tool.marquee", "tool.dynamic", "tool.loupe", "tool.cycleZoom",
        "<",
        ">Rotate view", "view.rotateCw", "view.rotateCcw", "<",
        ">Page navigation",
            "nav.first", "nav.previous", "nav.next", "nav.last", "nav.goto", "-", "nav.back", "nav.forward",
        "<",
        ">Page display",
            "view.singlePage", "view.singleScrolling", "view.twoPages", "view.twoScrolling", "-",
            "view.cover", "-", "view.autoScroll",
        "<",
        "view.split", "-",
        "view.readMode", "view.fullScreen", "-",
        "view.toolsPanel", "view.pagePanels", "view.nextPane",
        ">Read Aloud", "read.activate", "read.page", "read.toEnd", "read.pause", "read.stop", "<",
        "view.attachments",
        "view.enableEditing",
    "<",
    ">Comment",
        "comment.toolbar", "-",
        "mark.note", "mark.highlight", "mark.underline", "mark.strikeout", "mark.insertText",
        "mark.replaceText", "mark.textBox", "mark.callout", "-",
        "mark.rectangle", "mark.oval", "mark.line", "mark.arrow", "mark.polygon", "mark.cloud",
        "mark.pencil", "mark.eraser", "mark.stamp", "mark.attachFile",
    "<",
    "compare.files",
    "measure.toolbar",
    ">Protect",
        "protect.password", "protect.certificate", "protect.remove", "protect.unlock", "protect.properties",
        "-",
        "redact.toolbar", "redact.find", "redact.apply", "protect.sanitize", "protect.hidden",
    "<",
    "-",
    "file.print", "file.properties",
    "-",
    "edit.preferences", "file.makeDefault",
    "-",
    ">Help", "help.update", "help.legal", "help.about", "<",
    "file.quit",
    // clang-format on
};

} // namespace

// Fills the bar from left to right: menu button, Home and tools panel, a stretching gap, search
// field, print and open. Commands are looked up with action() while this runs, so one registered
// later appears neither in the menu nor on the bar; register the commands first.
void MainWindow::buildGlobalBar()
{
    m_globalBar = new QToolBar(QStringLiteral("Global bar"), this);
    m_globalBar->setObjectName(QStringLiteral("GlobalBar"));
    m_globalBar->setMovable(false);
    m_globalBar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, m_globalBar);

    auto* menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("menuButton"));
    menuButton->setText(QStringLiteral("\u2630  Menu"));
    // The button has no click action of its own: pressing it opens the menu at once.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setToolTip(QStringLiteral("Menu (Alt+M)"));
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("globalMenu"));

    // The stack of menus being filled, the innermost last and the root menu at the bottom. After
    // ">View" and ">Zoom" it holds root, View, Zoom, and the next "<" brings it back to root,
    // View. Every "<" in the tree must match a ">", since one too many would take the root off and
    // leave last() with an empty list.
    QList<QMenu*> open{menu};
    for (const char* entry : globalBarMenuTree) {
        QMenu* into = open.last();
        // Only the first character is tested, so an action id must not begin with "-", ">" or "<".
        if (entry[0] == '-') {
            into->addSeparator();
        } else if (entry[0] == '>') {
            // Skips the marker, so ">Edit" gives the title "Edit". The parent menu owns the new
            // submenu, and the entries that follow go into it until its "<".
            open.append(into->addMenu(QString::fromUtf8(entry + 1)));
        } else if (entry[0] == '<') {
            // Inner submenus close before outer ones, so an empty one is already gone when its
            // parent is tested. One that was kept counts as an entry of the parent and keeps it
            // too.
            QMenu* done = open.takeLast();
            const QList<QAction*> entries = done->actions();
            // True for a menu without entries and for one holding only separators. Deleting the
            // menu also removes its title from the parent.
            if (std::none_of(entries.begin(), entries.end(), [](QAction* a) { return !a->isSeparator(); })) {
                delete done;
            }
        } else if (QAction* a = action(QLatin1String(entry))) {
            // The menu shares the action object with the tool bars, so enabled state, check mark
            // and icon stay the same wherever the command appears.
            into->addAction(a);
        }
    }
    // The button does not take ownership here; the menu is freed with it because it was
    // constructed as its child.
    menuButton->setMenu(menu);
    m_globalBar->addWidget(menuButton);

    // Gives the menu its two keys, Alt+M and F10. showMenu returns only once the menu has closed.
    QAction* openMenu = makeAction(QStringLiteral("menu.open"), QStringLiteral("Open menu"),
                                   {QKeySequence(Qt::ALT | Qt::Key_M), QKeySequence(Qt::Key_F10)});
    connect(openMenu, &QAction::triggered, menuButton, &QToolButton::showMenu);

    for (const char* id : {"tab.home", "view.toolsPanel"}) {
        if (QAction* a = action(QLatin1String(id))) {
            m_globalBar->addAction(a);
        }
    }

    // A tool bar has no stretch of its own, so this empty expanding widget takes the spare width
    // and pushes what follows to the right end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_globalBar->addWidget(spacer);

    searchField = new QLineEdit;
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setPlaceholderText(QStringLiteral("Find text or tools"));
    searchField->setToolTip(QStringLiteral("Type and press Enter to find text in the document (Ctrl+F)"));
    searchField->setFixedWidth(280);
    m_globalBar->addWidget(searchField);

    // Reaches the buttons the bar makes for its actions, including those added earlier. The menu
    // button came in as a widget of its own, so it gets the same style separately below.
    m_globalBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const char* id : {"file.print", "file.open"}) {
        if (QAction* a = action(QLatin1String(id))) {
            m_globalBar->addAction(a);
        }
    }

    menuButton->setIcon(Theme::icon(QStringLiteral("menu")));
    // Replaces the text that carried the menu glyph, now that the button has an icon.
    // refreshActionIcons recognizes the button by exactly this text, so a change here must be made
    // there too, or the icon is no longer renewed with the theme.
    menuButton->setText(QStringLiteral("Menu"));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}
