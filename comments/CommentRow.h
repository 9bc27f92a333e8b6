#pragma once

#include <QColor>
#include <QString>
#include <QTreeWidgetItem>

// One row of the Comments panel's tree: a group header, a thread's card or
// one of its replies. It holds what the row shows and answers the panel's
// item roles from it, so that a list of thousands of comments keeps no list
// of role values per row. GUI thread only.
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

        bool operator==(const Fields& other) const = default;
    };

    // Added under parent when one is given.
    CommentRow(QTreeWidgetItem* parent, Fields fields);

    QVariant data(int column, int role) const override;
    const Fields& fields() const { return m_fields; }
    // Shows fields instead, the tree told when the row is in one.
    void setFields(Fields fields);
    // The row's height as last worked out for width under the measurer's
    // stamp (a stamp says what else the height followed, the font), and
    // whether it was measured or only guessed; false when not worked out so
    // since the fields were set.
    bool measured(int width, int stamp, int* height, bool* exact) const;
    void keepMeasure(int width, int stamp, int height, bool exact) const;

private:
    Fields m_fields;
    // The last measure: the tree asks every row's height at each layout.
    mutable int m_measureWidth = -1;
    mutable int m_measureStamp = -1;
    mutable int m_measure = 0;
    mutable bool m_measureExact = false;
};
