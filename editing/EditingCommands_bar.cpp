// EditingCommands: the editing actions and the Edit bar.
#include "EditingCommands.h"

#include "BookmarkPanel.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "Theme.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// The page-mark kinds in the order of their actions and buttons.
struct EditMarkKind
{
    PageMarks::Kind kind;
    // Forms the middle of the action ids and the end of the button's object name: "bates" gives
    // "marks.bates.add" and "MarksButton_bates".
    const char* key;
    const char* label;  // lower-cased inside the action texts
    const char* button; // a tool button shows "&&" as one "&"
    const char* icon;
};

// Read by registerEditActions for the actions and by buildEditBar for the buttons, so a new row
// gets its three actions and its button without further code. Row order is button order.
constexpr EditMarkKind editMarkKinds[] = {
    {PageMarks::Header, "header", "Header & footer", "Header && footer", "headerFooter"},
    {PageMarks::Watermark, "watermark", "Watermark", "Watermark", "watermark"},
    {PageMarks::Background, "background", "Background", "Background", "background"},
    {PageMarks::Bates, "bates", "Bates numbering", "Bates numbering", "bates"},
};

// A range test, so it rests on the order of the tool enum: a bar tool declared outside linkEdit to
// editCrop would stay active after the bar closes.
bool isEditBarTool(int tool)
{
    return tool >= DocumentView::linkEdit && tool <= DocumentView::editCrop;
}

// Registering and looking up share this helper so that the ids can't drift apart: the header row
// with "add" gives "marks.header.add".
QString editMarkActionId(const EditMarkKind& row, const char* verb)
{
    return QStringLiteral("marks.%1.%2").arg(QLatin1String(row.key), QLatin1String(verb));
}

} // namespace

// Has to run before buildEditBar, which finds these actions by id and silently leaves out an id it
// can't find.
void EditingCommands::registerEditActions()
{
    MainWindow& w = window();
    MainWindow* wp = &w;
    // Asks isHidden rather than isVisible: a bar that is switched on in a window not on screen
    // counts as shown, so the toggle still turns it off.
    QAction* toggle = w.addToolAction(QStringLiteral("edit.toolbar"), QStringLiteral("Edit a PDF"), [this] {
        showEditBar(!editBar || editBar->isHidden());
    });
    toggle->setCheckable(true);
    QAction* add = w.addToolCommand(QStringLiteral("bookmark.add"), QStringLiteral("New bookmark"),
                                    [this] { return newBookmark(); });
    add->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));
    w.addToolAction(QStringLiteral("bookmark.setDest"), QStringLiteral("Set bookmark destination"),
                    [this] { setBookmarkDestination(); });
    w.addToolAction(QStringLiteral("bookmark.panel"), QStringLiteral("Bookmarks panel"),
                    [wp] { wp->showPanel(1); });

    for (const EditMarkKind& row : editMarkKinds) {
        // Lower-cased because the label follows a verb: "Watermark" becomes "Add watermark…".
        const QString label = QString::fromUtf8(row.label).toLower();
        const PageMarks::Kind kind = row.kind;
        QAction* a = w.makeAction(editMarkActionId(row, "add"), QStringLiteral("Add %1…").arg(label), {});
        // The last argument tells the two dialog actions apart: false here for adding, true below
        // for updating.
        QObject::connect(a, &QAction::triggered, wp, [wp, kind] { wp->showPageMarkDialog(kind, false); });
        // The add, update and remove actions join documentActions. The several-files action after
        // the loop stays out of it.
        w.documentActions.append(a);
        a = w.makeAction(editMarkActionId(row, "update"), QStringLiteral("Update %1…").arg(label), {});
        QObject::connect(a, &QAction::triggered, wp, [wp, kind] { wp->showPageMarkDialog(kind, true); });
        w.documentActions.append(a);
        a = w.makeAction(editMarkActionId(row, "remove"), QStringLiteral("Remove %1").arg(label), {});
        // Removing opens no dialog here. The tab is looked up when the action fires, not when it
        // is registered, so it is the one in front at that moment.
        QObject::connect(a, &QAction::triggered, wp, [wp, kind] {
            if (DocumentTab* tab = wp->currentTab()) {
                wp->removePageMarks(tab, kind);
            }
        });
        w.documentActions.append(a);
    }
    // Works on files the user picks, so it needs no document.
    QAction* files = w.makeAction(QStringLiteral("marks.bates.files"),
                                  QStringLiteral("Bates numbering on several files…"), {});
    QObject::connect(files, &QAction::triggered, wp, [wp] { wp->batesNumberFiles(); });
}

// Puts together the bar from actions registered earlier and leaves it hidden; showEditBar brings
// it up. The Close button is the one action made here, as it belongs to the bar alone.
void EditingCommands::buildEditBar()
{
    MainWindow& w = window();
    MainWindow* wp = &w;
    editBar = new QToolBar(QStringLiteral("Edit a PDF"), wp);
    // The same word that showEditBar hands to closeOtherFeatureBars, so change both together. Qt
    // also uses object names to recognise toolbars when it saves and restores a window's layout.
    editBar->setObjectName(QStringLiteral("EditBar"));
    editBar->setMovable(false);
    editBar->setIconSize(QSize(20, 20));
    editBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto* title = new QLabel(QStringLiteral("<b>Edit a PDF</b>"));
    title->setContentsMargins(8, 0, 10, 0);
    editBar->addWidget(title);
    // Ids whose areas did not register them are left out.
    const auto addActions = [this, &w](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            if (QAction* a = w.action(QLatin1String(id))) {
                editBar->addAction(a);
            }
        }
    };
    addActions({"tool.select", "tool.hand"});
    editBar->addSeparator();
    addActions({"edit.text", "edit.objects", "obj.addImage"});

    // Made without a parent: addWidget hands it to the toolbar, which then owns it.
    auto* arrange = new QToolButton;
    arrange->setObjectName(QStringLiteral("ArrangeButton"));
    arrange->setText(QStringLiteral("Arrange"));
    arrange->setIcon(Theme::icon(QStringLiteral("alignLeft")));
    arrange->setToolTip(QStringLiteral("Turn, flip, align, replace, save or delete the selected objects"));
    arrange->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own, so a press opens the menu at once.
    arrange->setPopupMode(QToolButton::InstantPopup);
    // The object menu brings its actions' enabled states up to date as it opens.
    arrange->setMenu(w.objectMenu(arrange));
    editBar->addWidget(arrange);

    addActions({"edit.crop", "link.edit", "bookmark.add", "bookmark.panel"});
    editBar->addSeparator();

    for (const EditMarkKind& row : editMarkKinds) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("MarksButton_") + QLatin1String(row.key));
        button->setText(QString::fromUtf8(row.button));
        button->setIcon(Theme::icon(QLatin1String(row.icon)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setPopupMode(QToolButton::InstantPopup);
        // Parented to the button because setMenu doesn't take ownership; this way the menu goes
        // when the button does.
        auto* menu = new QMenu(button);
        // These verbs must match the ones registerEditActions builds its ids from, or the entry is
        // missing from the menu.
        for (const char* verb : {"add", "update", "remove"}) {
            if (QAction* a = w.action(editMarkActionId(row, verb))) {
                menu->addAction(a);
            }
        }
        if (row.kind == PageMarks::Bates) {
            menu->addSeparator();
            if (QAction* a = w.action(QStringLiteral("marks.bates.files"))) {
                menu->addAction(a);
            }
        }
        button->setMenu(menu);
        editBar->addWidget(button);
    }

    // An empty widget that takes up the free width and so pushes Close to the far end of the bar.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    editBar->addWidget(spacer);

    QAction* close = editBar->addAction(Theme::icon(QStringLiteral("close")), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("EditBarClose"));
    close->setToolTip(QStringLiteral("Close Edit a PDF"));
    // Takes the same steps as showEditBar(false): hide the bar, clear the toggle's check mark,
    // leave a bar tool. A new step for closing belongs in both places.
    QObject::connect(close, &QAction::triggered, wp, [this, wp] {
        editBar->hide();
        if (QAction* toggle = wp->action(QStringLiteral("edit.toolbar"))) {
            toggle->setChecked(false);
        }
        if (isEditBarTool(wp->currentTool)) {
            wp->setTool(DocumentView::select);
        }
    });

    // Starts hidden, so the toggle's first use finds isHidden true and shows the bar.
    w.addToolBar(Qt::TopToolBarArea, editBar);
    editBar->hide();
}

// Brings the bar, the toggle's check mark and the current tool into line with the wanted state.
// The bar pointer is tested because the toggle can exist before buildEditBar has run.
void EditingCommands::showEditBar(bool on)
{
    MainWindow& w = window();
    if (on) {
        w.closeOtherFeatureBars("EditBar");
    }
    if (editBar) {
        editBar->setVisible(on);
    }
    if (QAction* toggle = w.action(QStringLiteral("edit.toolbar"))) {
        // A click has already flipped the check mark of a checkable action; setting it here also
        // covers calls that didn't come from a click.
        toggle->setChecked(on);
    }
    // Without the bar a tool such as linkEdit would stay active with its buttons gone. Tools
    // outside the range are left as they are.
    if (!on && isEditBarTool(w.currentTool)) {
        w.setTool(DocumentView::select);
    }
}
