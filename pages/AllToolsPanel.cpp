/*
 * Fills a two-level tree from the compiled-in catalogue and turns a click or a key press into a
 * request for one tool. Both ways end in choose, which reads the id kept in the row and emits
 * toolChosen only for an enabled row that has one. In the other direction showActiveTool moves the
 * highlight by the same ids.
 */
#include "AllToolsPanel.h"

#include "StaticTables.h"

#include <QKeyEvent>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The tools the program offers, by id.
constexpr const char* allToolsOffered[] = {
    "organize",     "combine",   "comment", "stamp",       "fillsign", "prepareform", "sign",
    "edit",         "headerfooter", "watermark", "bates", "editobjects", "crop",     "compress",
    "export",       "scan",      "create",  "protect",     "redact",   "compare",     "measure",
};

} // namespace

AllToolsPanel::AllToolsPanel(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setIndentation(10);
    setRootIsDecorated(false);
    setMinimumWidth(220);

    for (const AllToolsCategory& category : allToolsCatalogue) {
        auto* title = new QTreeWidgetItem(QStringList(QString::fromUtf8(category.title)));
        // Enabled but not selectable; as it has no id, choose passes over it.
        title->setFlags(Qt::ItemIsEnabled);
        QFont bold = font();
        bold.setWeight(QFont::Bold);
        title->setFont(0, bold);
        addTopLevelItem(title);
        for (const AllToolsEntry& entry : category.entries) {
            const QString label = QString::fromUtf8(entry.label);
            auto* tool = new QTreeWidgetItem(title);
            if (isOffered(entry.id)) {
                tool->setText(0, label);
            } else {
                tool->setText(0, QStringLiteral("%1   \u00B7  Coming soon").arg(label));
                tool->setFlags(Qt::NoItemFlags);
            }
            // Greyed rows get their id too: it is the missing enabled flag that makes choose
            // ignore them.
            tool->setData(0, Qt::UserRole, QString::fromLatin1(entry.id));
        }
        title->setExpanded(true);
    }

    connect(this, &QTreeWidget::itemClicked, this, &AllToolsPanel::choose);
}

void AllToolsPanel::choose(QTreeWidgetItem* item)
{
    const bool offered = item && (item->flags() & Qt::ItemIsEnabled);
    const QString id = offered ? item->data(0, Qt::UserRole).toString() : QString();
    if (!id.isEmpty()) {
        emit toolChosen(id);
    }
}

void AllToolsPanel::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries KeypadModifier, so that has to count as unmodified.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        choose(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

bool AllToolsPanel::isOffered(const char* toolId)
{
    // Compares the characters, not the pointers; toolId must not be null.
    return std::any_of(std::begin(allToolsOffered), std::end(allToolsOffered),
                       [toolId](const char* id) { return std::strcmp(id, toolId) == 0; });
}

void AllToolsPanel::showActiveTool(const QStringList& toolIds)
{
    QTreeWidgetItem* current = currentItem();
    // With stamp current and selected, the ids comment and stamp leave it alone; with edit current
    // they move the highlight to comment, the first.
    if (current && current->isSelected() && toolIds.contains(current->data(0, Qt::UserRole).toString())) {
        return;
    }
    clearSelection();
    // The current row is separate from the selection: if it stayed, Enter would still open its
    // tool.
    setCurrentItem(nullptr);
    if (toolIds.isEmpty()) {
        return;
    }
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == toolIds.first()) {
            setCurrentItem(*it);
            return;
        }
    }
}
