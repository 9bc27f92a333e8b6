#pragma once

#include "layers/QpdfToolsLayers.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QModelIndex;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The "Layers" side panel: the document's layers as a tree with a tick box
// per layer. Ticking or unticking reports the whole visibility list; the
// window writes it into the document. The reset button asks for the
// visibility the document had when the panel first showed it.
//
// Each row keeps its node's layer number (NumberRole), the group's index in
// the document, and the group's name as the document gives it (NameRole); a
// layer is found by those, never by the text shown. Headings of the layer
// order have numbers below 0 and no tick box. A group the order lists twice
// has two rows that tick together. Locked layers show their state but can't
// be changed.
//
// GUI thread only.
class LayersPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int NumberRole = Qt::UserRole + 1;
    static constexpr int NameRole = Qt::UserRole + 2;

    explicit LayersPanel(QWidget* parent = nullptr);

    // Refills the tree and the help text; emits nothing.
    void setLayers(const QList<QpdfTools::Layer>& layers, bool hasDocument);
    // Empties the tree while a document's layers are being read: the help
    // says so (not that there are none) until setLayers.
    void setReading();
    // Entry k: whether layer number k is ticked; numbers no row carries count
    // as shown.
    QList<bool> visibility() const;
    // One line per row, depth first: two blanks per level, then "[heading]"
    // or the layer's text and "=on" or "=off".
    QList<QString> lines() const;
    // Ticks (on) or unticks the one layer of that exact name, reported as a
    // tick by the user would be. Empty when it was switched, else why not:
    // "locked or not found", or "several layers have that name" when more
    // than one group carries it (switching them all, or the first, would
    // change a layer nobody meant).
    QString setVisible(const QString& name, bool on);

    QTreeWidget* tree() const { return m_tree; }
    QLabel* helpLabel() const { return m_help; }
    QPushButton* resetButton() const { return m_reset; }

signals:
    void visibilityChanged(QList<bool> visibleByOcg);
    void resetRequested();

private:
    // The layer's row with its children's under it, not yet in the tree.
    QTreeWidgetItem* rowOf(const QpdfTools::Layer& layer);
    // Opens the rows under parent with children, once in the tree.
    void openListed(const QList<QpdfTools::Layer>& layers, const QModelIndex& parent);
    void onItemChanged(QTreeWidgetItem* item);
    QList<QTreeWidgetItem*> rowsOf(int number) const;

    QTreeWidget* m_tree = nullptr;
    QLabel* m_help = nullptr;
    QPushButton* m_reset = nullptr;
    // One more than the highest layer number in the tree.
    int m_layerCount = 0;
    bool m_updating = false;
};
