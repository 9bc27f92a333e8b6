// CardDelegate: the Comments panel's cards, painted and sized, their heights guessed until shown.

#include "CardDelegate.h"

#include "CommentTree.h"
#include "CommentsPanel.h"

#include <QPainter>

#include <algorithm>

namespace {

// Cards show at most this many lines of their text.
constexpr int cardLines = 8;
// Wrapped heights kept before they are all measured again: a few times the
// largest lists, and a panel made ever narrower or wider starts afresh.
constexpr qsizetype cardHeightsKept = 200000;
// Characters below this one have their widths in a table of their own.
constexpr char16_t cardTableChars = 0x250;

// The cast is unchecked, so every item in the tree must be a CommentRow. An index without an item
// gives null, which sizeHint tests for.
const CommentRow* cardRowOf(const CommentTree* tree, const QModelIndex& index)
{
    return static_cast<const CommentRow*>(tree->itemFromIndex(index));
}

} // namespace

CardDelegate::CardDelegate(CommentTree* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

// Width left for a card's text: the viewport less one indentation per ancestor and 22 pixels of
// margins, never under 80. With a 400-pixel viewport and an indentation of 20, a reply one level
// down gets 400 - 20 - 22 = 358. Sizing and painting must both use this, or the text wraps
// differently from the height reserved for it.
int CardDelegate::cardWidth(const QTreeWidgetItem* row) const
{
    int depth = 0;
    for (const QTreeWidgetItem* up = row->parent(); up; up = up->parent()) {
        ++depth;
    }
    return std::max(80, m_tree->viewport()->width() - depth * m_tree->indentation() - 22);
}

// Must run before any cache, m_lineHeight or m_stamp is read: they all belong to m_font. A stamp
// of 0 means no font has been taken yet, so the first call always fills them in.
void CardDelegate::useFont(const QFont& font) const
{
    if (m_stamp == 0 || font != m_font) {
        m_heights.clear();
        m_guesses.clear();
        // Also gives the table its size, which charWidth indexes without a check. -1 marks a width
        // not yet measured, since 0 can be a real one.
        m_firstCharWidths.fill(-1, cardTableChars);
        m_charWidths.clear();
        m_linesHeights.clear();
        m_lineHeight = QFontMetrics(font).height();
        m_font = font;
        // Rows keep their heights together with this stamp, so raising it outdates them all
        // without visiting any row.
        ++m_stamp;
    } else if (m_heights.size() + m_guesses.size() >= cardHeightsKept) {
        // The font is unchanged, so the stamp stays and heights kept in the rows remain usable.
        m_heights.clear();
        m_guesses.clear();
    }
}

int CardDelegate::textHeight(const QFont& font, int width, const QString& text) const
{
    useFont(font);
    const QPair<int, QString> key(width, text);
    const auto known = m_heights.constFind(key);
    if (known != m_heights.cend()) {
        return *known;
    }
    const QFontMetrics fm(font);
    const int wrapped = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
    const int height = std::min(cardLines * fm.height(), wrapped);
    m_heights.insert(key, height);
    return height;
}

// Needs useFont called first with the same font. The reference into the table stores a newly
// measured width, so each character is measured once per font.
qreal CardDelegate::charWidth(const QFont& font, QChar c) const
{
    if (c.unicode() < cardTableChars) {
        qreal& width = m_firstCharWidths[c.unicode()];
        if (width < 0) {
            width = QFontMetricsF(font).horizontalAdvance(c);
        }
        return width;
    }
    auto known = m_charWidths.constFind(c);
    if (known == m_charWidths.cend()) {
        known = m_charWidths.insert(c, QFontMetricsF(font).horizontalAdvance(c));
    }
    return *known;
}

int CardDelegate::guessedLines(const QFont& font, int width, QStringView paragraph) const
{
    // Words go on a line while they fit, a word too wide for any line takes
    // one of its own; the spaces where a line breaks take no room.
    int lines = 1;
    qreal line = 0;
    qreal word = 0;
    qreal spaces = 0;
    bool lineStarted = false;
    const auto placeWord = [&] {
        if (!lineStarted) {
            line = word;
            lineStarted = true;
        } else if (line + spaces + word <= width) {
            line += spaces + word;
        } else {
            ++lines;
            line = word;
        }
        // Spaces are counted afresh for the gap before the next word, so those at the paragraph's
        // start or end never widen a line.
        word = 0;
        spaces = 0;
    };
    bool inWord = false;
    for (const QChar c : paragraph) {
        if (c.isSpace()) {
            if (inWord) {
                placeWord();
                inWord = false;
            }
            spaces += charWidth(font, c);
        } else {
            word += charWidth(font, c);
            inWord = true;
        }
    }
    // The last word has no space after it to place it.
    if (inWord) {
        placeWord();
    }
    return lines;
}

// Entry n - 1 holds the height of n lines, measured once per font because spacing between lines
// can make it differ from n times the line height. The clamp reads 0 as 1 line and 12 as 8.
int CardDelegate::linesHeight(const QFont& font, int lines) const
{
    if (m_linesHeights.isEmpty()) {
        // As wrapping sets lines one under the other; a line feed starts a
        // line of the same height.
        const QFontMetrics fm(font);
        QString text = QStringLiteral("X");
        for (int n = 1; n <= cardLines; ++n) {
            m_linesHeights.append(fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::TextWordWrap, text).height());
            text += QStringLiteral("\nX");
        }
    }
    return m_linesHeights.at(std::clamp(lines, 1, cardLines) - 1);
}

// An exact height already found by textHeight wins over a guess for the same width and text.
// Counting stops once the cap is reached: paragraphs of 3 and 6 lines give 9, shown as 8, and
// later ones can't change that.
int CardDelegate::guessedTextHeight(const QFont& font, int width, const QString& text) const
{
    useFont(font);
    const QPair<int, QString> key(width, text);
    if (const auto known = m_heights.constFind(key); known != m_heights.cend()) {
        return *known;
    }
    if (const auto guessed = m_guesses.constFind(key); guessed != m_guesses.cend()) {
        return *guessed;
    }
    int lines = 0;
    for (const QStringView paragraph : QStringView(text).split(QLatin1Char('\n'))) {
        lines += guessedLines(font, width, paragraph);
        if (lines >= cardLines) {
            break;
        }
    }
    const int height = std::min(cardLines * m_lineHeight, linesHeight(font, lines));
    m_guesses.insert(key, height);
    return height;
}

int CardDelegate::cardHeight(const CommentRow::Fields& fields, int textHeight) const
{
    int height = m_lineHeight;
    height += fields.contents.isEmpty() ? 8 : textHeight + 10;
    // A reply has no meta line.
    if (fields.kind == CommentsPanel::CardRow && !fields.meta.isEmpty()) {
        height += m_lineHeight;
    }
    return height + 6;
}

// Answers from the row's kept height, exact or guessed, and otherwise guesses, so laying out a
// long list wraps no text. The guess is kept as inexact, which lets measure replace it later.
QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CommentRow* row = cardRowOf(m_tree, index);
    if (!row) {
        return {};
    }
    useFont(option.font);
    if (row->fields().kind == CommentsPanel::HeaderRow) {
        return QSize(100, m_lineHeight + 10);
    }
    const int w = cardWidth(row);
    int height = 0;
    bool exact = false;
    if (!row->measured(w, m_stamp, &height, &exact)) {
        const QString& contents = row->fields().contents;
        height = cardHeight(row->fields(), contents.isEmpty() ? 0 : guessedTextHeight(option.font, w, contents));
        row->keepMeasure(w, m_stamp, height, false);
    }
    return QSize(w, height);
}

// Replaces a row's guess with the exact height and returns whether the height changed, so that a
// caller knows when the row's layout is out of date. A header's height is never guessed, so it
// reports no change.
bool CardDelegate::measure(const CommentRow* row, int* height) const
{
    // If this font differed from the one in the view's options, each switch between them would
    // clear the caches and outdate every row.
    const QFont font = m_tree->font();
    useFont(font);
    if (row->fields().kind == CommentsPanel::HeaderRow) {
        *height = m_lineHeight + 10;
        return false;
    }
    const int w = cardWidth(row);
    // No card has a height of -1, so a first measurement counts as a change.
    int was = -1;
    bool exact = false;
    if (row->measured(w, m_stamp, &was, &exact) && exact) {
        *height = was;
        return false;
    }
    const QString& contents = row->fields().contents;
    *height = cardHeight(row->fields(), contents.isEmpty() ? 0 : textHeight(font, w, contents));
    row->keepMeasure(w, m_stamp, *height, true);
    return *height != was;
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    painter->save();
    if (index.data(CommentsPanel::KindRole).toInt() == CommentsPanel::HeaderRow) {
        QFont bold = opt.font;
        bold.setWeight(QFont::Bold);
        painter->setFont(bold);
        painter->setPen(opt.palette.color(QPalette::PlaceholderText));
        painter->drawText(opt.rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
    } else {
        paintCard(painter, opt, index);
    }
    painter->restore();
}

// Positions start from the card's inset rectangle and must stay in step with cardHeight. Nothing
// here updates the height kept in the row.
void CardDelegate::paintCard(QPainter* painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    const bool card = index.data(CommentsPanel::KindRole).toInt() == CommentsPanel::CardRow;
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    const QRect r = opt.rect.adjusted(2, 2, -4, -2);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? opt.palette.color(QPalette::Highlight).darker(card ? 110 : 130)
                               : opt.palette.color(QPalette::AlternateBase));
    painter->drawRoundedRect(r, 5, 5);
    const QColor strip = index.data(CommentsPanel::ColorRole).value<QColor>();
    if (card && strip.isValid()) {
        painter->setBrush(strip);
        painter->drawRoundedRect(QRect(r.left(), r.top(), 4, r.height()), 2, 2);
    }

    const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor muted = selected ? text : opt.palette.color(QPalette::PlaceholderText);
    // Clears the 4-pixel colour strip at the left edge.
    const int x = r.left() + 10;
    const int y = r.top() + 4;
    const int w = cardWidth(m_tree->itemFromIndex(index));
    const QFontMetrics fm(opt.font);
    const QString date = index.data(CommentsPanel::DateRole).toString();
    const int dw = fm.horizontalAdvance(date);

    QFont bold = opt.font;
    bold.setWeight(QFont::Bold);
    painter->setFont(bold);
    painter->setPen(text);
    // Title and date share one line without overlapping: for a width of 358 and a date of 60, the
    // title gets 290 and the date's box the remaining 68. The title is elided with the bold
    // metrics it is drawn in.
    const int titleWidth = w - (dw + 8);
    painter->drawText(QRect(x, y, titleWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(index.data(CommentsPanel::TitleRole).toString(),
                                                    Qt::ElideRight, titleWidth));

    painter->setFont(opt.font);
    painter->setPen(muted);
    painter->drawText(QRect(x + w - dw - 8, y, dw + 8, fm.height()), Qt::AlignRight | Qt::AlignVCenter, date);

    const QString contents = index.data(CommentsPanel::ContentsRole).toString();
    int next = r.top() + fm.height() + 6;
    if (!contents.isEmpty()) {
        const int height = textHeight(opt.font, w, contents);
        painter->setPen(text);
        // Text beyond the rectangle is clipped, which is what cuts a long comment off after
        // cardLines lines.
        painter->drawText(QRect(x, r.top() + fm.height() + 6, w, height), Qt::TextWordWrap, contents);
        next = r.top() + fm.height() + height + 8;
    }
    const QString meta = index.data(CommentsPanel::MetaRole).toString();
    if (!meta.isEmpty()) {
        painter->setPen(muted);
        painter->drawText(QRect(x, next, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(meta, Qt::ElideRight, w));
    }
}
