// FindRedactHitRow: a hit of Find & redact's results answering from its fields.

#include "FindRedactHitRow.h"

FindRedactHitRow::FindRedactHitRow(QTreeWidgetItem* parent, Fields fields)
    : QTreeWidgetItem(UserType), m_fields(std::move(fields))
{
    // The row joins its parent only here, after m_fields is set, so whoever asks for its data on
    // joining gets the real values.
    if (parent) {
        parent->addChild(this);
    }
}

QVariant FindRedactHitRow::data(int column, int role) const
{
    if (column == 1 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        return m_fields.context;
    }
    if (column != 0) {
        return QTreeWidgetItem::data(column, role);
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_fields.text;
    case Qt::ToolTipRole:
        return m_fields.label;
    // checkState() reads this role through data(), so m_check is the only record of the tick.
    case Qt::CheckStateRole:
        return m_check;
    case HitRole:
        return m_fields.hit;
    default:
        return QTreeWidgetItem::data(column, role);
    }
}

void FindRedactHitRow::setData(int column, int role, const QVariant& value)
{
    // Ticks arrive here from the view and are announced only if they changed something. Text set
    // later goes to the base class, but data() keeps answering from m_fields.
    if (column == 0 && role == Qt::CheckStateRole) {
        if (tickQuietly(value.value<Qt::CheckState>())) {
            emitDataChanged();
        }
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

bool FindRedactHitRow::tickQuietly(Qt::CheckState check)
{
    if (check == m_check) {
        return false;
    }
    m_check = check;
    return true;
}
