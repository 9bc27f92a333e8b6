// CommentCommands: the Comment bar with its stamp, colour, width and opacity choices, and the comment tool steps.
#include "CommentCommands.h"

#include "CommentInputs.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "Marks.h"
#include "Prefs.h"
#include "QuickBar.h"
#include "Theme.h"
#include "program/App.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <utility>

namespace {

// Builds the Comment bar and holds the choices that shape a new mark: a colour for each tool, line
// width, opacity and the current stamp. buildCommentBar runs first, filling these and wiring each
// menu and box to the member it changes. Picking a colour goes through setToolColor to the colour
// table, the button and the views, while picking a stamp goes through armStamp, which also shows
// the bar and selects the stamp tool. Custom stamps live in the preferences, from which the stamp
// menu is rebuilt after an addition. The scripted steps at the end act on the same members and
// menus.
struct CommentBarColour
{
    int tool;
    QColor colour;
};

// The colours new marks start with; a tool not listed marks in red.
const QList<CommentBarColour>& commentBarInitialColours()
{
    static const QList<CommentBarColour> colours = {
        {DocumentView::note, {255, 211, 61}},       {DocumentView::highlight, {255, 224, 61}},
        {DocumentView::underline, {30, 142, 74}},   {DocumentView::strikeout, {217, 48, 37}},
        {DocumentView::insertText, {43, 95, 168}},  {DocumentView::replaceText, {43, 95, 168}},
        {DocumentView::textBox, {217, 48, 37}},     {DocumentView::callout, {217, 48, 37}},
        {DocumentView::rectangle, {217, 48, 37}},   {DocumentView::oval, {217, 48, 37}},
        {DocumentView::line, {217, 48, 37}},        {DocumentView::arrow, {217, 48, 37}},
        {DocumentView::polygon, {217, 48, 37}},     {DocumentView::cloud, {217, 48, 37}},
        {DocumentView::pencil, {43, 95, 168}},      {DocumentView::attachFile, {43, 95, 168}},
    };
    return colours;
}

// One entry of the colour menu. The name is shown through QLatin1String, so it has to stay within
// Latin-1.
struct CommentBarPaletteEntry
{
    const char* name;
    QColor colour;
};

// The menu lists the colours in this order. These are only choices to pick from; what a tool
// starts with comes from commentBarInitialColours.
const QList<CommentBarPaletteEntry>& commentBarPalette()
{
    static const QList<CommentBarPaletteEntry> palette = {
        {"Yellow", {255, 224, 61}}, {"Green", {30, 142, 74}},  {"Leaf", {47, 168, 107}},
        {"Blue", {43, 95, 168}},    {"Light blue", {108, 196, 240}}, {"Red", {217, 48, 37}},
        {"Pink", {240, 124, 184}},  {"Orange", {243, 140, 30}}, {"Purple", {126, 87, 194}},
        {"Black", {32, 32, 32}},
    };
    return palette;
}

// Widths in points. buildCommentBar preselects the entry at index 2, so a change to this list must
// keep 2 there or change that index and the initial lineWidth as well.
constexpr double commentBarWidths[] = {0.5, 1, 2, 3, 4, 6, 8};
// Percentages, stored as fractions: 75 becomes 0.75 in commentOpacity. The first entry is the
// preselected one and matches the initial opacity of 1.
constexpr int commentBarOpacities[] = {100, 75, 50, 25};

// A range test on the enum values, so it depends on the comment tools being declared between note
// and attachFile. A tool outside that range stays selected when the bar is hidden.
bool commentBarIsCommentTool(int tool)
{
    return tool >= DocumentView::note && tool <= DocumentView::attachFile;
}

// Takes the menu's entries away; deleted later, since the entry that asked
// for the rebuild may still be delivering its signal.
void commentBarEmptyMenu(QMenu* menu)
{
    // A copy of the list, because removeAction changes the menu's own list during the loop.
    const QList<QAction*> entries = menu->actions();
    for (QAction* entry : entries) {
        menu->removeAction(entry);
        // The action that stands for a submenu belongs to that submenu, so deleting the submenu
        // takes the action with it.
        if (QMenu* sub = entry->menu()) {
            sub->deleteLater();
        } else if (entry->parent() == menu) {
            // Only actions the menu itself owns are deleted; one that belongs to another object is
            // merely taken out.
            entry->deleteLater();
        }
    }
}

} // namespace

void CommentCommands::buildCommentBar()
{
    MainWindow& w = window();
    toolColors.clear();
    for (const CommentBarColour& entry : commentBarInitialColours()) {
        toolColors.insert(entry.tool, entry.colour);
    }
    // value(0) gives a default entry should the list be empty, where at(0) would assert.
    currentStamp = Marks::standardStamps().value(0);

    commentBar = new QToolBar(QStringLiteral("Comment"), &w);
    commentBar->setObjectName(QStringLiteral("CommentBar"));
    commentBar->setMovable(false);
    commentBar->setIconSize(QSize(20, 20));

    auto* title = new QLabel(QStringLiteral("<b>Comment</b>"));
    title->setContentsMargins(8, 0, 10, 0);
    commentBar->addWidget(title);

    // Puts the window's own actions on the bar, so a button shares its enabled and checked state
    // with the other places that show the action. An id without an action is skipped.
    const auto addIds = [&w, this](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            if (QAction* a = w.action(QLatin1String(id))) {
                commentBar->addAction(a);
            }
        }
    };
    addIds({"tool.select", "tool.hand"});
    commentBar->addSeparator();
    addIds({"mark.note", "mark.highlight", "mark.underline", "mark.strikeout", "mark.insertText",
            "mark.replaceText", "mark.textBox", "mark.callout"});
    commentBar->addSeparator();
    addIds({"mark.rectangle", "mark.oval", "mark.line", "mark.arrow", "mark.polygon", "mark.cloud", "mark.pencil",
            "mark.eraser"});
    commentBar->addSeparator();

    auto* stampButton = new QToolButton;
    stampButton->setObjectName(QStringLiteral("CommentStamp"));
    stampButton->setDefaultAction(w.action(QStringLiteral("mark.stamp")));
    // A click on the button itself triggers mark.stamp; only the arrow beside it opens the menu.
    stampButton->setPopupMode(QToolButton::MenuButtonPopup);
    // setMenu doesn't take ownership, so the button is made the menu's parent.
    stampMenu = new QMenu(stampButton);
    stampButton->setMenu(stampMenu);
    commentBar->addWidget(stampButton);
    // Has to follow the assignment of stampMenu, since the rebuild returns at once while that is
    // null.
    rebuildStampMenu();
    addIds({"mark.attachFile"});
    commentBar->addSeparator();

    colorButton = new QToolButton;
    colorButton->setObjectName(QStringLiteral("CommentColor"));
    colorButton->setToolTip(QStringLiteral("Color of the current tool"));
    colorButton->setPopupMode(QToolButton::InstantPopup);
    auto* colours = new QMenu(colorButton);
    for (const CommentBarPaletteEntry& entry : commentBarPalette()) {
        QAction* a = colours->addAction(colorSwatch(entry.colour), QLatin1String(entry.name));
        // The lambda reads the current tool only when the entry is chosen, through setToolColor,
        // so one menu serves all tools.
        QObject::connect(a, &QAction::triggered, &w, [this, colour = entry.colour] { setToolColor(colour); });
    }
    colours->addSeparator();
    QAction* other = colours->addAction(QStringLiteral("Other color\u2026"));
    QObject::connect(other, &QAction::triggered, &w, [this, &w] {
        const QColor start = toolColors.value(w.currentTool, QColor(255, 0, 0));
        const QColor chosen = QColorDialog::getColor(start, &w);
        // A cancelled dialog returns an invalid colour, which leaves the tool's colour alone.
        if (chosen.isValid()) {
            setToolColor(chosen);
        }
    });
    colorButton->setMenu(colours);
    colorButton->setIcon(colorSwatch(QColor(217, 48, 37)));
    commentBar->addWidget(colorButton);

    auto* widths = new QComboBox;
    widths->setObjectName(QStringLiteral("CommentWidth"));
    widths->setToolTip(QStringLiteral("Line width"));
    for (double width : commentBarWidths) {
        widths->addItem(QStringLiteral("%1 pt").arg(QString::number(width)), width);
    }
    // Index 2 is 2 pt, the initial value of lineWidth. The signal is connected only afterwards, so
    // filling the box and preselecting don't write to lineWidth.
    widths->setCurrentIndex(2);
    QObject::connect(widths, &QComboBox::currentIndexChanged, &w,
                     [this, widths](int index) { lineWidth = widths->itemData(index).toDouble(); });
    commentBar->addWidget(widths);

    auto* opacities = new QComboBox;
    opacities->setObjectName(QStringLiteral("CommentOpacity"));
    opacities->setToolTip(QStringLiteral("Opacity of new comments"));
    for (int percent : commentBarOpacities) {
        opacities->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    }
    opacities->setCurrentIndex(0);
    QObject::connect(opacities, &QComboBox::currentIndexChanged, &w,
                     [this, opacities](int index) { commentOpacity = opacities->itemData(index).toDouble(); });
    commentBar->addWidget(opacities);

    auto* spacer = new QWidget;
    // The stretching spacer pushes the Close button to the far end of the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    commentBar->addWidget(spacer);

    QAction* close = commentBar->addAction(Theme::icon(QStringLiteral("close")), QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("CommentClose"));
    close->setToolTip(QStringLiteral("Close the comment tools"));
    QObject::connect(close, &QAction::triggered, &w, [this] { showCommentBar(false); });

    // The break gives the bar a row of its own below the toolbars already there.
    w.addToolBarBreak(Qt::TopToolBarArea);
    w.addToolBar(Qt::TopToolBarArea, commentBar);
    commentBar->hide();

    quickBar = new QuickBar(w.m_tabs);
    QObject::connect(quickBar, &QuickBar::chosen, &w, [this](const QString& action) { runQuickAction(action); });
}

void CommentCommands::showCommentBar(bool on)
{
    MainWindow& w = window();
    if (on) {
        w.closeOtherFeatureBars("CommentBar");
    }
    if (commentBar) {
        commentBar->setVisible(on);
    }
    // Without a tab there are no comments to show, and a bar that is only being restored must not
    // switch the side panel.
    if (on && w.currentTab() && !w.isRestoringFeatureBar()) {
        w.showPanel(3); // the Comments panel
    }
    // Keeps the toggle right when the bar was shown or hidden by other means, such as its Close
    // button or armStamp.
    if (QAction* toggle = w.action(QStringLiteral("comment.toolbar"))) {
        toggle->setChecked(on);
    }
    // A comment tool would otherwise go on making marks with its bar gone. The hand tool, for one,
    // is kept.
    if (!on && commentBarIsCommentTool(w.currentTool)) {
        w.setTool(DocumentView::select);
    }
}

// The stamp is stored before the tool is selected, so the tool never starts with the previous one.
// The tool comes after showCommentBar, so closing the other bars can't override it.
void CommentCommands::armStamp(const StampEntry& entry)
{
    MainWindow& w = window();
    currentStamp = entry;
    showCommentBar(true);
    w.setTool(DocumentView::stamp);
    w.showNote(QStringLiteral("Stamp: %1. Click on the page to place it.").arg(entry.label), 2500);
}

void CommentCommands::rebuildStampMenu()
{
    if (!stampMenu) {
        return;
    }
    MainWindow& w = window();
    commentBarEmptyMenu(stampMenu);
    const auto fill = [this, &w](QMenu* menu, const QList<StampEntry>& entries) {
        for (const StampEntry& entry : entries) {
            QAction* a = menu->addAction(entry.label);
            // The entry is captured by value, because the lists passed to fill need not outlive
            // the rebuild.
            QObject::connect(a, &QAction::triggered, &w, [this, entry] { armStamp(entry); });
        }
    };
    fill(stampMenu->addMenu(QStringLiteral("Standard business")), Marks::standardStamps());
    fill(stampMenu->addMenu(QStringLiteral("Dynamic (name, date and time)")), Marks::dynamicStamps());

    QMenu* custom = stampMenu->addMenu(QStringLiteral("Custom"));
    const QStringList paths = Prefs::value(Prefs::commenting::customStamps).toStringList();
    for (const QString& path : paths) {
        const StampEntry entry = CommentInputs::customStamp(path);
        // Only a regular file is read for the icon: a FIFO would never end.
        const QIcon icon = QFileInfo(path).isFile() ? QIcon(path) : QIcon();
        // A stored path whose file is gone still gets its entry, only without an icon.
        QAction* a = custom->addAction(icon, entry.label);
        QObject::connect(a, &QAction::triggered, &w, [this, entry] { armStamp(entry); });
    }
    // A disabled placeholder, so the submenu doesn't open empty.
    if (paths.isEmpty()) {
        custom->addAction(QStringLiteral("(none yet)"))->setEnabled(false);
    }
    stampMenu->addSeparator();
    QAction* create = stampMenu->addAction(QStringLiteral("Create custom stamp from a picture\u2026"));
    QObject::connect(create, &QAction::triggered, &w, [this] { createCustomStamp(); });
}

void CommentCommands::createCustomStamp()
{
    MainWindow& w = window();
    // In test mode the path is taken from nextPath and cleared there, so it serves one call only.
    const QString path = App::testMode()
                             ? std::exchange(w.nextPath, QString())
                             : QFileDialog::getOpenFileName(&w, QStringLiteral("Picture for the stamp"), QString(),
                                                            QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp)"));
    // Nothing is stored before this check, so a refused path leaves the preferences, the menu and
    // the current stamp as they were.
    if (!CommentInputs::isPicture(path)) {
        return;
    }
    Prefs::setValue(Prefs::commenting::customStamps,
                    CommentInputs::withCustomStamp(Prefs::value(Prefs::commenting::customStamps).toStringList(), path));
    // Must follow setValue, as the rebuild reads the list back from the preferences. It also
    // removes the very entry whose click may have led here, which is why commentBarEmptyMenu
    // defers deletion.
    rebuildStampMenu();
    armStamp(CommentInputs::customStamp(path));
}

QIcon CommentCommands::colorSwatch(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    // A new pixmap's contents are undefined, and the corners outside the rounded square are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(colour);
    // The pen is centred on the outline, so the one-pixel inset keeps it inside the pixmap: it
    // covers 0.5 to 15.5 of the 16 pixels.
    painter.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    painter.end();
    return QIcon(pixmap);
}

void CommentCommands::setToolColor(const QColor& colour)
{
    MainWindow& w = window();
    // Stored under the current tool only; the other tools keep their colours.
    toolColors.insert(w.currentTool, colour);
    if (colorButton) {
        colorButton->setIcon(colorSwatch(colour));
    }
    for (DocumentView* view : w.allViews()) {
        view->setMarkColor(colour);
        // A scroll area paints its contents on the viewport, so that is the widget to repaint.
        view->viewport()->update();
    }
}

// Two answers: *handled says whether the step was one of these, the return value whether it
// succeeded. A known step that fails gives handled true and false.
bool CommentCommands::runCommentToolStep(const QString& step, bool* handled)
{
    MainWindow& w = window();
    *handled = true;
    const QLatin1String color("color:");
    if (step.startsWith(color)) {
        // Takes what QColor can parse, a name or a hex form: "color:#1e8e4a" gives 30, 142, 74.
        const QColor colour = QColor::fromString(step.mid(color.size()));
        if (!colour.isValid()) {
            return w.failStep(QStringLiteral("\u201C%1\u201D isn't a colour.").arg(step.mid(color.size())));
        }
        toolColors.insert(w.currentTool, colour);
        w.setTool(DocumentView::Tool(w.currentTool));
        return true;
    }
    const QLatin1String stamp("stamp:");
    if (step.startsWith(stamp)) {
        const QString id = step.mid(stamp.size());
        const QLatin1String custom("custom:");
        if (id.startsWith(custom)) {
            const QString path = id.mid(custom.size());
            // Left for createCustomStamp, which takes it in test mode instead of asking.
            w.nextPath = path;
            const QList<QAction*> entries = stampMenu ? stampMenu->actions() : QList<QAction*>();
            for (QAction* entry : entries) {
                // The entry is found by the start of its text, so rewording it in rebuildStampMenu
                // means changing this too.
                if (entry->text().startsWith(QLatin1String("Create custom stamp"))) {
                    // trigger() runs createCustomStamp to its end, menu rebuild included, before
                    // the loop goes on. The copied list and the deferred deletion keep the old
                    // entries valid, and the new Create entry isn't in the copy.
                    entry->trigger();
                }
            }
            return currentStamp.picture == path ||
                   w.failStep(QStringLiteral("%1 isn't a picture a stamp can be made of.")
                                  .arg(QDir::toNativeSeparators(path)));
        }
        // Standard stamps are searched first, so they win should an id occur in both lists.
        for (const QList<StampEntry>& entries : {Marks::standardStamps(), Marks::dynamicStamps()}) {
            for (const StampEntry& entry : entries) {
                if (entry.id == id) {
                    armStamp(entry);
                    return true;
                }
            }
        }
        return w.failStep(QStringLiteral("There's no stamp %1.").arg(id));
    }
    const QLatin1String quick("quick:");
    if (step.startsWith(quick)) {
        if (!quickBar || quickBar->isHidden()) {
            MainWindow::printTestLine("quick bar: not shown");
            return w.failStep(QStringLiteral("The quick bar isn't shown: select some text first."));
        }
        // A word the bar has no button for would be taken as its last action.
        const QString action = step.mid(quick.size());
        if (!quickBar->findChild<QToolButton*>(QStringLiteral("quick.") + action)) {
            return w.failStep(QStringLiteral("The quick bar has no action %1.").arg(action));
        }
        runQuickAction(action);
        return true;
    }
    if (step == QLatin1String("quickshown")) {
        // isHidden looks at the bar's own state, whereas isVisible would also depend on its
        // parents being on screen.
        const bool shown = quickBar && !quickBar->isHidden();
        MainWindow::printTestLine(QByteArray("quick bar: ") + (shown ? "shown" : "hidden"));
        // Succeeds either way; the printed line carries the answer.
        return true;
    }
    *handled = false;
    return false;
}
