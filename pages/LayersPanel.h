#pragma once

#include "layers/QpdfToolsLayers.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The "Layers" side panel: the document's layers as a tree with a tick box
// per layer. Ticking or unticking reports the whole visibility list; the
// window writes it into the document. The reset button asks for the
// visibility the document had when the panel first showed it.
//
// Each row keeps its node's layer number (NumberRole); headings of the layer
// order have numbers below 0 and no tick box. Locked layers show their state
// but can't be changed.
//
// GUI thread only.
class LayersPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int NumberRole = Qt::UserRole + 1;

    explicit LayersPanel(QWidget* parent = nullptr);

    // Refills the tree and the help text; emits nothing.
    void setLayers(const QList<QpdfTools::Layer>& layers, bool hasDocument);
    // Entry k: whether layer number k is ticked; numbers no row carries count
    // as shown.
    QList<bool> visibility() const;
    // One line per row, depth first: two blanks per level, then "[heading]"
    // or the layer's text and "=on" or "=off".
    QList<QString> lines() const;
    // Ticks (on) or unticks every layer of that name that can be changed,
    // each change reported as a tick by the user would be; false when no
    // such layer exists.
    bool setVisible(const QString& name, bool on);

    QTreeWidget* tree() const { return m_tree; }
    QLabel* helpLabel() const { return m_help; }
    QPushButton* resetButton() const { return m_reset; }

signals:
    void visibilityChanged(QList<bool> visibleByOcg);
    void resetRequested();

private:
    void addNode(const QpdfTools::Layer& layer, QTreeWidgetItem* parent);
    void onItemChanged(QTreeWidgetItem* item);

    QTreeWidget* m_tree = nullptr;
    QLabel* m_help = nullptr;
    QPushButton* m_reset = nullptr;
    // One more than the highest layer number in the tree.
    int m_layerCount = 0;
    bool m_updating = false;
};
