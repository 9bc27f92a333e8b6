#pragma once

#include "CommentRow.h"

#include <QFont>
#include <QHash>
#include <QPair>
#include <QStyledItemDelegate>

class CommentTree;

// Paints the Comments panel's rows: headers as bold grey captions, threads
// as rounded cards with a colour strip, title, date, up to eight lines of
// text and a meta line, replies as cards without a strip. Row heights follow
// the tree's width.
//
// Wrapping a card's text to find its height is the costly part of a row, and
// the tree asks every row's height at each layout. A row is therefore first
// given a guess, worked out from the widths of its characters, and measured
// exactly only once it comes into view (CommentTree sees to that before it
// paints or scrolls), so that listing thousands of comments costs the rows
// shown. Each row keeps its last height, guessed or measured. GUI thread only.
class CardDelegate : public QStyledItemDelegate
{
public:
    explicit CardDelegate(CommentTree* tree);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Measures row's height exactly in the tree's font, unless it was, into
    // height; whether that changed the height the tree was last given.
    bool measure(const CommentRow* row, int* height) const;

private:
    // The width a row's text has: the viewport less the row's indentation
    // and the card's margins, at least 80.
    int cardWidth(const QTreeWidgetItem* row) const;
    // Measures in font from now on: what is known of another goes (and the
    // wrapped heights when there are too many).
    void useFont(const QFont& font) const;
    // The height of text wrapped to width in font, at most eight lines:
    // exactly, or guessed from the characters' widths.
    int textHeight(const QFont& font, int width, const QString& text) const;
    int guessedTextHeight(const QFont& font, int width, const QString& text) const;
    // How many lines one paragraph takes wrapped at spaces to width.
    int guessedLines(const QFont& font, int width, QStringView paragraph) const;
    qreal charWidth(const QFont& font, QChar c) const;
    // The height of lines lines of text in font, as wrapping gives it.
    int linesHeight(const QFont& font, int lines) const;
    // The height of a card or reply showing fields, its text's height given.
    int cardHeight(const CommentRow::Fields& fields, int textHeight) const;
    void paintCard(QPainter* painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const;

    CommentTree* m_tree;
    // For m_font: wrapped heights by width and text, measured and guessed
    // (a list made again, sorted or filtered has new rows for the same
    // texts), the widths of the characters met, and the heights of one to
    // eight lines. Rows keep their heights stamped with m_stamp, which
    // changes with the font.
    mutable QHash<QPair<int, QString>, int> m_heights;
    mutable QHash<QPair<int, QString>, int> m_guesses;
    // Widths of the first characters (negative until met), then of others.
    mutable QList<qreal> m_firstCharWidths;
    mutable QHash<QChar, qreal> m_charWidths;
    mutable QList<int> m_linesHeights;
    mutable int m_lineHeight = 0;
    mutable QFont m_font;
    mutable int m_stamp = 0;
};
