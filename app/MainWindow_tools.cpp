// MainWindow: the tool table, the window's current tool and the bars its tools belong to.

#include "MainWindow.h"

#include "LoupeWindow.h"
#include "TabStops.h"
#include "Theme.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <iterator>

namespace {

struct ToolRow
{
    const char* id;
    const char* text;
    const char* key; // empty: no shortcut
};

// One row per pointer tool; a tool's DocumentView::Tool value is its row.
// Texts are action texts: "&&" shows as one "&".
constexpr ToolRow toolRows[] = {
    {"tool.select", "Select text", "V"},
    {"tool.hand", "Hand", "H"},
    {"tool.marquee", "Marquee zoom", "Z"},
    {"tool.dynamic", "Dynamic zoom", ""},
    {"tool.loupe", "Loupe", ""},
    {"mark.note", "Sticky note", "S"},
    {"mark.highlight", "Highlight text", "U"},
    {"mark.underline", "Underline text", ""},
    {"mark.strikeout", "Strike through text", ""},
    {"mark.insertText", "Insert text", "E"},
    {"mark.replaceText", "Replace text", ""},
    {"mark.textBox", "Text box", "X"},
    {"mark.callout", "Callout", ""},
    {"mark.rectangle", "Rectangle", "D"},
    {"mark.oval", "Oval", ""},
    {"mark.line", "Line", ""},
    {"mark.arrow", "Arrow", ""},
    {"mark.polygon", "Polygon (double-click to finish)", ""},
    {"mark.cloud", "Cloud (double-click to finish)", ""},
    {"mark.pencil", "Pencil", "N"},
    {"mark.eraser", "Pencil eraser", "Shift+N"},
    {"mark.stamp", "Stamp", "K"},
    {"mark.attachFile", "Attach file", ""},
    {"fill.text", "Add text", ""},
    {"fill.check", "Check mark", ""},
    {"fill.cross", "Cross mark", ""},
    {"fill.dot", "Dot", ""},
    {"fill.circle", "Circle", ""},
    {"fill.line", "Line", ""},
    {"fill.signature", "Add signature", ""},
    {"fill.initials", "Add initials", ""},
    {"fill.date", "Today's date", ""},
    {"field.text", "Text field", ""},
    {"field.check", "Check box", ""},
    {"field.radio", "Radio button", ""},
    {"field.dropdown", "Dropdown", ""},
    {"field.list", "List box", ""},
    {"field.button", "Button", ""},
    {"field.signature", "Signature field", ""},
    {"field.date", "Date field", ""},
    {"field.image", "Image field", ""},
    {"field.barcode", "Barcode field", ""},
    {"sign.box", "Signature box", ""},
    {"link.edit", "Link", ""},
    {"edit.text", "Edit text", ""},
    {"edit.objects", "Edit images && objects", ""},
    {"edit.crop", "Crop pages", ""},
};
static_assert(std::size(toolRows) == DocumentView::editCrop + 1, "one row per tool up to the editing tools");

// The bar that a range of tools belongs to, by object name.
struct ToolBarRange
{
    int first;
    int last;
    const char* bar;
    void (*show)(MainWindow& window, bool on);
};

constexpr ToolBarRange toolBarRanges[] = {
    {DocumentView::note, DocumentView::attachFile, "CommentBar",
     [](MainWindow& w, bool on) { w.showCommentBar(on); }},
    {DocumentView::fillText, DocumentView::fillDate, "FillSignBar",
     [](MainWindow& w, bool on) { w.showFillSignBar(on); }},
    {DocumentView::fieldText, DocumentView::fieldBarcode, "PrepareBar",
     [](MainWindow& w, bool on) { w.showPrepareBar(on); }},
    {DocumentView::linkEdit, DocumentView::editCrop, "EditBar",
     [](MainWindow& w, bool on) { w.showEditBar(on); }},
};

// Whether typed keys go into widget as text: an editable text field, or an
// editor laid over a page (fields being filled, text being edited).
bool toolsTakesTyping(const QWidget* widget)
{
    if (!widget) {
        return false;
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
        return !spin->isReadOnly();
    }
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const auto* view = qobject_cast<const DocumentView*>(w->parentWidget());
        if (view && w == view->viewport()) {
            return widget != w;
        }
    }
    return false;
}

} // namespace

void MainWindow::buildToolActions()
{
    // One tool at a time: choosing one unchecks the one before.
    auto* toolGroup = new QActionGroup(this);
    for (int tool = 0; tool < int(std::size(toolRows)); ++tool) {
        const ToolRow& row = toolRows[tool];
        QList<QKeySequence> keys;
        if (row.key[0] != '\0') {
            keys.append(QKeySequence(QLatin1String(row.key)));
        }
        QAction* a = addViewAction(QLatin1String(row.id), QLatin1String(row.text), keys,
                                   [this, tool](DocumentView*) { setTool(DocumentView::Tool(tool)); });
        a->setCheckable(true);
        toolGroup->addAction(a);
        toolIds.append(QLatin1String(row.id));
        // Runs after the tool was set, so that a bar shown now finds it current.
        connect(a, &QAction::triggered, this, [this, tool] { showBarOfTool(tool); });
    }
}

void MainWindow::showBarOfTool(int tool)
{
    for (const ToolBarRange& range : toolBarRanges) {
        if (tool < range.first || tool > range.last) {
            continue;
        }
        QToolBar* bar = featureBar(range.bar);
        if (bar && bar->isHidden()) {
            range.show(*this, true);
        }
        return;
    }
}

namespace {

// The tool bar's "…" button lists what doesn't fit in a menu, rather than
// unfolding the bar over the tabs and panels below it (where it stays until
// the button is pressed again, and hides what it covers).
void toolsOverflowAsMenu(QToolBar* bar)
{
    auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    if (!more || more->property("listsInMenu").toBool()) {
        return;
    }
    more->setProperty("listsInMenu", true);
    more->setCheckable(false);
    QObject::disconnect(more, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(more, &QAbstractButton::clicked, bar, [bar, more] {
        QMenu menu(bar);
        for (QAction* action : bar->actions()) {
            const QWidget* shown = bar->widgetForAction(action);
            if (action->isSeparator() || !action->isVisible() || (shown && shown->isVisible())) {
                continue;
            }
            if (!qobject_cast<QWidgetAction*>(action)) {
                menu.addAction(action);
            } else if (auto* button = qobject_cast<const QToolButton*>(shown); button && button->menu()) {
                // A menu button the bar had no room for comes along as a submenu.
                auto* entry = new QAction(button->icon(), button->text(), &menu);
                entry->setMenu(button->menu());
                menu.addAction(entry);
            }
        }
        if (!menu.isEmpty()) {
            menu.exec(more->mapToGlobal(QPoint(more->width() - menu.sizeHint().width(), more->height())));
        }
    });
}

} // namespace

QToolBar* MainWindow::makeFeatureBar(const QString& title, const char* objectName,
                                     std::initializer_list<const char*> items, std::function<void()> close)
{
    auto* bar = new QToolBar(title, this);
    bar->setObjectName(QLatin1String(objectName));
    bar->setMovable(false);
    bar->setIconSize(QSize(20, 20));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(title));
    label->setContentsMargins(8, 0, 10, 0);
    bar->addWidget(label);
    for (const char* id : items) {
        if (qstrcmp(id, "-") == 0) {
            bar->addSeparator();
        } else if (QAction* a = action(QLatin1String(id))) {
            bar->addAction(a);
        }
    }
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    QAction* closeAction = bar->addAction(Theme::icon(QStringLiteral("close")), QStringLiteral("Close"));
    closeAction->setObjectName(QLatin1String(objectName) + QStringLiteral("Close"));
    closeAction->setToolTip(QStringLiteral("Close %1").arg(title));
    connect(closeAction, &QAction::triggered, this, std::move(close));
    return bar;
}

QToolBar* MainWindow::featureBar(const char* objectName) const
{
    return findChild<QToolBar*>(QLatin1String(objectName), Qt::FindDirectChildrenOnly);
}

bool MainWindow::toolKeyHeldBack(const QKeyEvent& key) const
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    const QKeySequence typed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    const bool toolKey = std::any_of(std::begin(toolRows), std::end(toolRows), [&typed](const ToolRow& row) {
        return row.key[0] != '\0' && QKeySequence(QLatin1String(row.key)) == typed;
    });
    if (!toolKey) {
        return false;
    }
    if (currentTool == DocumentView::editText || currentTool == DocumentView::fillText) {
        return true;
    }
    return toolsTakesTyping(QApplication::focusWidget());
}

bool MainWindow::event(QEvent* event)
{
    // Sent to the focus first and on to its parents; it comes here when
    // nothing on the way took the key as typing.
    if (event->type() == QEvent::ShortcutOverride && toolKeyHeldBack(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    // Every tool bar of the window, whoever made it, lists what doesn't fit
    // in a menu.
    if (event->type() == QEvent::ChildPolished) {
        if (auto* bar = qobject_cast<QToolBar*>(static_cast<QChildEvent*>(event)->child())) {
            toolsOverflowAsMenu(bar);
        }
    }
    return QMainWindow::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    DocumentView* view = currentView();
    const QWidget* focus = QApplication::focusWidget();
    const bool onPage = view && (focus == view || focus == view->viewport()) && !view->editingText();
    const bool letter = !event->text().isEmpty() && event->text().at(0).isLetter() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (onPage && letter && currentTool == DocumentView::editText) {
        showNote(QStringLiteral("Click the text you want to change."), 2500);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::focusNextPrevChild(bool next)
{
    return TabStops::moveFocus(this, next) || QMainWindow::focusNextPrevChild(next);
}

void MainWindow::setTool(DocumentView::Tool tool)
{
    currentTool = tool;
    // The loupe belongs to its tool; choosing the tool again brings it back
    // at the next click.
    if (tool != DocumentView::loupe && m_loupe && m_loupe->isVisible()) {
        m_loupe->close();
    }
    const QColor colour = toolColors.value(tool, QColor(217, 48, 37));
    for (DocumentView* view : allViews()) {
        view->setTool(tool);
        view->setMarkColor(colour);
        view->viewport()->update();
    }
    if (colorButton) {
        colorButton->setIcon(colorSwatch(colour));
        if (QMenu* colours = colorButton->menu()) {
            colours->hide();
        }
    }
    updateActions();
}
