#pragma once

#include "content/TextBlock.h"

#include <QList>

// The page's text blocks joined where they continue each other along a line.
//
// The page text model ends a block where the style changes, so a sentence
// with one bold word comes as three blocks on one line: the words before it,
// the bold word, the words after it. Written as separate paragraphs (or tab
// stops) their text falls apart. Here such blocks become one paragraph again,
// each keeping its own style as a run. Pure functions; any thread.
namespace OfficeExport {

// One paragraph made of one block or several that continue each other.
struct JoinedBlock
{
    // The paragraph as one block: the pieces' bounds united, their texts
    // joined, the lines they make together; font, size, colour, direction,
    // alignment and line spacing of the piece with the most lines (the first
    // of those). A lone block is itself.
    TextBlock whole;
    // The blocks in reading order; one for a lone block.
    QList<TextBlock> pieces;
    // Per piece: a blank goes before its text (never before the first).
    QList<bool> blankBefore;
};

// Whether the block is only a list item's mark: one bullet, dash or the like.
bool isListMark(const TextBlock& block);

// The blocks with text, in their order, where a block that continues the line
// another block ends on is taken into that block's paragraph (and the
// paragraph stands at the first block's place). Block B continues block A when
// both run left to right along the page, B's first line lies on A's last line
// (their middles within 0.4 of the lower of the two lines' heights), and B
// starts where A ends:
// from 1 point before A's end up to 0.75 of the larger font size after it.
// Where a line starts and ends is read from the page's runs (the text objects
// a block lists); without runs only single-line blocks are joined, by their
// bounds. A blank goes between two pieces when the text at the end of the one
// or the start of the next has one, or they stand more than 0.15 of the font
// size apart.
QList<JoinedBlock> joinLineBlocks(const QList<TextBlock>& blocks, const QList<TextRun>& runs);

} // namespace OfficeExport
