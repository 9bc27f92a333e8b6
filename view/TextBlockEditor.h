#pragma once

#include "InPageEditor.h"
#include "content/TextBlock.h"

#include <QFont>
#include <QPoint>
#include <QString>

class DocumentView;
class QEvent;
class QKeyEvent;
class QObject;
class QPainter;
class QTextEdit;

// The page view's text-block area: with the editText tool it outlines the
// paragraphs of the visible pages and opens a plain-text editor laid exactly
// over the one clicked, in a font that stands for the paragraph's PDF font.
// Committing changed text ends in DocumentView::textBlockEdited; nothing is
// written here.
//
// The blocks of a page come from DocumentView::blocksOn; the open editor and
// the block it edits live on the view (textEditor, editedBlock). GUI thread
// only.
class TextBlockEditor : public InPageEditor
{
public:
    explicit TextBlockEditor(DocumentView& view);

    bool mousePress(QMouseEvent* event, QPoint pos) override;
    bool hoverCursor(QPoint pos) override;

    // The first block of the page under a viewport position whose bounds,
    // grown by 2 points, hold it. False when there is none.
    bool blockAt(QPoint pos, TextBlock* block) const;
    // Opens the editor on the block, committing an open one first.
    void open(const TextBlock& block);
    // Closes the editor; with commit, emits the edit when the text changed.
    void close(bool commit);
    // The editor's keys and focus losses; true when the event is used up.
    bool editorEvent(QObject* watched, QEvent* event);
    // Lays the open editor over its block again (zoom, scroll, new lines).
    void place();
    // Each paragraph's fixed line height, in pixels at the view's zoom.
    void applyLineHeight();
    // The block outlines, with the editText tool, in content pixels.
    void paint(QPainter& painter) const;

    // The family that stands for a PDF font name ("ABCDEF+Arial-BoldMT" ->
    // "Arial"), before any installed stand-in is looked up.
    static QString familyFor(const QString& pdfFontName);
    // The editor's font: the family (or its installed stand-in), the size in
    // pixels at pixelsPerPoint (at least 6), bold and italic from the name.
    static QFont fontFor(const TextBlock& block, double pixelsPerPoint);
    // Points between baselines: the block's spacing, else worked out from its
    // height and line count.
    static double lineHeight(const TextBlock& block);
    // How wide (pixels) the editor lays out typed in font: as wide as the
    // widest line and no narrower than the block, up to wrapLimit: lines
    // break only where the edit breaks them, and an untouched line never
    // (typed may hold the page's own breaks as U+2028, see shownText).
    static double textWidth(const TextBlock& block, const QString& typed, const QFont& font, double pixelsPerPoint);
    // What the editor first shows: the block's text broken into lines where
    // the page breaks them (U+2028 within a paragraph).
    static QString shownText(const TextBlock& block);
    // The editor's text as the edit takes it: paragraphs joined by line
    // feeds, the page's own breaks within one back to spaces.
    static QString typedText(const QTextEdit& editor);
    // The width the edit wraps at (TextBlock::wrapWidth) in pixels of font,
    // or the block's one line in font when that is wider.
    static double wrapLimit(const TextBlock& block, const QFont& font);

private:
    // A paragraph about to be typed in is laid out again, as the edit will
    // lay it out: its page breaks become spaces, one step of undo before the
    // key's own.
    void rewrapFor(const QKeyEvent& key);

    DocumentView& m_view;
};
