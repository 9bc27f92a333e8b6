// CommentRow: a row of the Comments panel answering its roles from its fields.

#include "CommentRow.h"

#include "CommentsPanel.h"

// Keeps one row's values in a single struct and turns them into item roles on demand, next to a
// one-entry cache of the row's height. The base is built without a parent and the row added last,
// so that the tree first meets it with its fields in place and data() already overridden.
CommentRow::CommentRow(QTreeWidgetItem* parent, Fields fields)
    : QTreeWidgetItem(UserType), m_fields(std::move(fields))
{
    if (parent) {
        parent->addChild(this);
    }
}

void CommentRow::setFields(Fields fields)
{
    m_fields = std::move(fields);
    // No real width is -1, so the next measured() misses; it is cleared before the signal because
    // listeners may ask for the height at once.
    m_measureWidth = -1;
    emitDataChanged();
}

bool CommentRow::measured(int width, int stamp, int* height, bool* exact) const
{
    // On a miss the outputs stay unwritten, so callers must check the result first.
    if (width != m_measureWidth || stamp != m_measureStamp) {
        return false;
    }
    *height = m_measure;
    *exact = m_measureExact;
    return true;
}

void CommentRow::keepMeasure(int width, int stamp, int height, bool exact) const
{
    m_measureWidth = width;
    m_measureStamp = stamp;
    m_measure = height;
    m_measureExact = exact;
}

QVariant CommentRow::data(int column, int role) const
{
    if (column != 0) {
        return QTreeWidgetItem::data(column, role);
    }
    // A header gives an invalid QVariant for the comment roles, not its default page of -1.
    const bool header = m_fields.kind == CommentsPanel::HeaderRow;
    const bool card = m_fields.kind == CommentsPanel::CardRow;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_fields.text;
    case CommentsPanel::KindRole:
        return m_fields.kind;
    case CommentsPanel::PageRole:
        return header ? QVariant() : QVariant(m_fields.page);
    case CommentsPanel::NameRole:
        return header ? QVariant() : QVariant(m_fields.name);
    case CommentsPanel::TitleRole:
        return header ? QVariant() : QVariant(m_fields.title);
    case CommentsPanel::ContentsRole:
        return header ? QVariant() : QVariant(m_fields.contents);
    case CommentsPanel::DateRole:
        return header ? QVariant() : QVariant(m_fields.date);
    case CommentsPanel::MetaRole:
        return card ? QVariant(m_fields.meta) : QVariant();
    case CommentsPanel::ColorRole:
        return card ? QVariant(m_fields.color) : QVariant();
    default:
        // Roles not listed here still live in the base item.
        return QTreeWidgetItem::data(column, role);
    }
}
