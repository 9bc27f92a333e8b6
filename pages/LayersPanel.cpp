/*
 * Shows layers as a tree of tick boxes and turns ticks into a list of on/off values indexed by
 * layer number. setLayers rebuilds the rows through rowOf, then opens those with children. A tick,
 * whether from the user or from setVisible, arrives in onItemChanged, which copies it to the
 * group's other rows and emits the whole list. m_updating mutes that handler while the panel
 * changes rows itself, and m_layerCount, raised by rowOf, sets the length of the list that
 * visibility() returns.
 */
#include "LayersPanel.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// For display only: setVisible compares NameRole, so a locked layer is still found by its plain
// name.
const QString layersLockedSuffix = QStringLiteral("  (locked)");

int layersNumber(const QTreeWidgetItem* item)
{
    return item->data(0, LayersPanel::NumberRole).toInt();
}

int layersDepth(const QTreeWidgetItem* item)
{
    int depth = 0;
    // A top-level row has no parent item and gets depth 0; a row two levels below it gets 2.
    for (const QTreeWidgetItem* at = item->parent(); at; at = at->parent()) {
        ++depth;
    }
    return depth;
}

} // namespace

LayersPanel::LayersPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(new QLabel(QStringLiteral("<b>Layers</b>")));
    m_help = new QLabel;
    m_help->setObjectName(QStringLiteral("Muted"));
    m_help->setWordWrap(true);
    column->addWidget(m_help);
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("LayerTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_tree, 1);
    m_reset = new QPushButton(QStringLiteral("Reset to initial visibility"));
    m_reset->setObjectName(QStringLiteral("LayersReset"));
    column->addWidget(m_reset);

    connect(m_tree, &QTreeWidget::itemChanged, this, &LayersPanel::onItemChanged);
    connect(m_reset, &QPushButton::clicked, this, &LayersPanel::resetRequested);
    setLayers({}, false);
}

void LayersPanel::setLayers(const QList<QpdfTools::Layer>& layers, bool hasDocument)
{
    m_updating = true;
    m_tree->clear();
    // rowOf can only raise this, so without the reset a document with fewer layers would keep the
    // longer list of the one before.
    m_layerCount = 0;
    // Made outside the tree and added in one go: the tree then takes them in
    // once instead of announcing each layer.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(layers.size());
    for (const QpdfTools::Layer& layer : layers) {
        rows.append(rowOf(layer));
    }
    m_tree->addTopLevelItems(rows);
    // Must follow the insertion, since rows outside the tree have no model index to expand.
    openListed(layers, QModelIndex());
    m_updating = false;
    // The missing document is tested first, because the layer list is empty in that case too.
    m_help->setText(!hasDocument        ? QStringLiteral("No document open")
                    : layers.isEmpty() ? QStringLiteral("This document has no layers.")
                                       : QStringLiteral("Tick a layer to show it, untick it to hide it (on screen "
                                                        "and when printing). Saving keeps the layers as they "
                                                        "are shown."));
    m_reset->setEnabled(!layers.isEmpty());
}

void LayersPanel::setReading()
{
    // This sets the text for a document without layers, which the next line replaces; the reset
    // button stays disabled.
    setLayers({}, true);
    m_help->setText(QStringLiteral("Reading the document's layers\u2026"));
}

QTreeWidgetItem* LayersPanel::rowOf(const QpdfTools::Layer& layer)
{
    auto* item = new QTreeWidgetItem;
    item->setData(0, NumberRole, layer.id);
    item->setData(0, NameRole, layer.name);
    if (layer.id < 0) {
        item->setText(0, layer.name);
        // Neither checkable nor given a check state, so a heading shows no box.
        item->setFlags(Qt::ItemIsEnabled);
        QFont bold = item->font(0);
        bold.setWeight(QFont::Bold);
        item->setFont(0, bold);
    } else {
        item->setText(0, layer.locked ? layer.name + layersLockedSuffix : layer.name);
        // Without the enabled flag the box is still drawn but can't be clicked; setVisible tests
        // the same flag to refuse a locked layer.
        item->setFlags(layer.locked ? Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(0, layer.on ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(0, layer.locked ? QStringLiteral("This layer is locked by the document")
                                         : QStringLiteral("Tick to show, untick to hide"));
        // Numbers may have gaps or come in any order: layers 0 and 4 give a count of 5.
        m_layerCount = std::max(m_layerCount, layer.id + 1);
    }
    for (const QpdfTools::Layer& child : layer.children) {
        item->addChild(rowOf(child));
    }
    return item;
}

void LayersPanel::openListed(const QList<QpdfTools::Layer>& layers, const QModelIndex& parent)
{
    // Through the model's indexes: finding an item's row searches its
    // parent's children. Only a layer with children has anything to open.
    const QAbstractItemModel* model = m_tree->model();
    for (int i = 0; i < layers.size(); ++i) {
        if (!layers.at(i).children.isEmpty()) {
            // Row i belongs to layer i because setLayers and rowOf add one row per node in list
            // order, headings included.
            const QModelIndex index = model->index(i, 0, parent);
            m_tree->expand(index);
            openListed(layers.at(i).children, index);
        }
    }
}

QList<bool> LayersPanel::visibility() const
{
    // Starting from true leaves gaps shown: with rows for layers 0 and 2, and 2 unticked, the
    // result is true, true, false.
    QList<bool> visible(m_layerCount, true);
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const int number = layersNumber(*it);
        // Keeps headings, whose numbers are negative, from being used as an index.
        if (number >= 0 && number < m_layerCount) {
            visible[number] = (*it)->checkState(0) == Qt::Checked;
        }
    }
    return visible;
}

QList<QString> LayersPanel::lines() const
{
    QList<QString> out;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        const QString indent(2 * layersDepth(item), QLatin1Char(' '));
        if (layersNumber(item) < 0) {
            out.append(indent + QLatin1Char('[') + item->text(0) + QLatin1Char(']'));
        } else {
            // The row's text is used, so a locked layer "Grid" that is on gives "Grid
            // (locked)=on".
            out.append(indent + item->text(0) +
                       (item->checkState(0) == Qt::Checked ? QStringLiteral("=on") : QStringLiteral("=off")));
        }
    }
    return out;
}

QString LayersPanel::setVisible(const QString& name, bool on)
{
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (layersNumber(item) < 0 || item->data(0, NameRole).toString() != name) {
            continue;
        }
        // Two rows with one number are the same group listed twice, which is no ambiguity; two
        // numbers under one name are.
        if (found && layersNumber(found) != layersNumber(item)) {
            return QStringLiteral("several layers have that name");
        }
        found = item;
    }
    if (!found || !(found->flags() & Qt::ItemIsEnabled)) {
        return QStringLiteral("locked or not found");
    }
    // If the state differs, this runs onItemChanged before returning, which brings the group's
    // other rows along. If the layer already has that state, nothing is emitted and the result is
    // still empty, meaning success.
    found->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    return {};
}

QList<QTreeWidgetItem*> LayersPanel::rowsOf(int number) const
{
    QList<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (layersNumber(*it) == number) {
            rows.append(*it);
        }
    }
    return rows;
}

void LayersPanel::onItemChanged(QTreeWidgetItem* item)
{
    // Lets through neither the panel's own changes nor those of headings, which have no entry in
    // the list.
    if (m_updating || layersNumber(item) < 0) {
        return;
    }
    // Every row of the group shows the tick just given, so that the list
    // reported is the one the user sees.
    m_updating = true;
    for (QTreeWidgetItem* row : rowsOf(layersNumber(item))) {
        // Each change here calls onItemChanged again, which returns at once because of the flag;
        // otherwise a group with two rows would be reported twice.
        row->setCheckState(0, item->checkState(0));
    }
    m_updating = false;
    // Sent only once the rows agree: visibility() lets a later row overwrite an earlier one with
    // the same number, so an outdated second row would undo the tick in the reported list.
    emit visibilityChanged(visibility());
}
