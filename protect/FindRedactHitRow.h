#pragma once

#include <QString>
#include <QTreeWidgetItem>

// One hit of Find & redact's result tree, under its page's row: the text
// found, its context beside it, the phrase or category as its tip, ticked or
// not, and the place of its hit in the dialog's list. It answers the tree's
// roles from its own fields, so that a search with a hundred thousand hits
// keeps no list of role values per row. GUI thread only.
class FindRedactHitRow : public QTreeWidgetItem
{
public:
    // The role holding the place of the row's hit in the dialog's list.
    static constexpr int HitRole = Qt::UserRole;

    struct Fields
    {
        QString text;
        QString context;
        QString label;
        int hit = -1;
    };

    // Added under parent, ticked.
    FindRedactHitRow(QTreeWidgetItem* parent, Fields fields);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;
    // Ticks the row or not without telling the tree, which the caller does
    // (for many rows at once); whether that changed it.
    bool tickQuietly(Qt::CheckState check);

private:
    Fields m_fields;
    Qt::CheckState m_check = Qt::Checked;
};
