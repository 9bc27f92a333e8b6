#pragma once

#include <QColor>
#include <QString>
#include <QTreeWidgetItem>

// One row of the Comments panel's tree: a group header, a thread's card or
// one of its replies. It holds what the row shows and answers the panel's
// item roles from it, so that a list of thousands of comments keeps no list
// of role values per row. Filled before it joins the tree; GUI thread only.
class CommentRow : public QTreeWidgetItem
{
public:
    // What a row shows; a CommentsPanel::RowKind says which of the others a
    // row has: a header only its text, a reply no meta line or colour.
    struct Fields
    {
        int kind = 0;
        QString text;
        int page = -1;
        QString name;
        QString title;
        QString contents;
        QString meta;
        QColor color;
        QString date;
    };

    // Added under parent when one is given.
    CommentRow(QTreeWidgetItem* parent, Fields fields);

    QVariant data(int column, int role) const override;
    // The header's text; before the row joins the tree.
    void setShownText(const QString& text) { m_fields.text = text; }

private:
    Fields m_fields;
};
