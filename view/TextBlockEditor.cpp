// TextBlockEditor: the inline editor over a paragraph of the page, its font and placement.

#include "TextBlockEditor.h"

#include "content/FontLookup.h"
#include "DocumentView.h"
#include "Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// How far (points) around a block a click still finds it.
constexpr double blocksHitMargin = 2.0;
// The floor in fontFor: at a small zoom the rounded size could reach 0, which QFont::setPixelSize
// does not accept.
constexpr int blocksMinPixelSize = 6;
// The editor stands this many pixels out of the block on each side.
constexpr int blocksEditorInset = 4;
// Height that place() adds to the text. With a document margin of 1 the box is 2 * 1 + 6 = 8
// pixels taller than the block, 4 above and 4 below, which matches the inset.
constexpr int blocksEditorExtra = 6;
constexpr int blocksDocumentMargin = 1;
// Room for the caret after a line's last letter, in pixels.
constexpr double blocksCaretRoom = 2;
const QColor blocksAccent(Theme::accent);

// A subset prefix is six letters and "+".
QString blocksWithoutSubset(const QString& name)
{
    // The place of the plus sign is tested, not the letters before it. A name that ends at the
    // plus stays whole rather than becoming empty.
    return name.size() > 7 && name.at(6) == QLatin1Char('+') ? name.mid(7) : name;
}

// How wide text is on one line in font, measured as the editor lays it out
// (design metrics).
double blocksNaturalWidth(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // open() sets the same on the editor's document. If one of the two went without it, the
    // measured widths would no longer match the lines shown.
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        // Wide enough not to limit the line. A single line is created, so text holding U+2028
        // would be measured up to the first one; textWidth splits at them beforehand.
        line.setLineWidth(std::numeric_limits<int>::max() / 2);
    }
    layout.endLayout();
    return line.isValid() ? line.naturalTextWidth() : 0.0;
}

// The editor's paragraphs as they stand, the page's breaks within them kept.
QStringList blocksParagraphs(const QTextEdit& editor)
{
    QStringList paragraphs;
    // Read block by block, because toPlainText() turns U+2028 into a line feed, and the page's
    // line breaks would then look like ends of paragraphs.
    for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next()) {
        paragraphs.append(b.text());
    }
    return paragraphs;
}

} // namespace

TextBlockEditor::TextBlockEditor(DocumentView& view) : m_view(view) {}

QString TextBlockEditor::familyFor(const QString& pdfFontName)
{
    QString name = blocksWithoutSubset(pdfFontName);
    // The style part goes before the suffixes are tested: "TimesNewRomanPS-BoldMT" becomes
    // "TimesNewRomanPS", and the loop below then takes off "PS". A comma separates the style in
    // the same way, as in "ArialMT,Bold".
    name = name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char(','), 0, 0);
    for (const char* suffix : {"PSMT", "MT", "PS"}) {
        // The length test keeps a very short name from being cut down to nothing.
        if (name.size() > 4 && name.endsWith(QLatin1String(suffix))) {
            name.chop(int(qstrlen(suffix)));
        }
    }
    // Puts a space where a small letter meets a capital: "ComicSansMS" becomes "Comic Sans MS".
    static const QRegularExpression joined(QStringLiteral("([a-z])([A-Z])"));
    name.replace(joined, QStringLiteral("\\1 \\2"));
    // An exact match, unlike the test for Times: "HelveticaNeue" is "Helvetica Neue" by now and
    // keeps its own name.
    if (name == QLatin1String("Helvetica")) {
        return QStringLiteral("Arial");
    }
    if (name.startsWith(QLatin1String("Times"))) {
        return QStringLiteral("Times New Roman");
    }
    if (name == QLatin1String("Courier")) {
        return QStringLiteral("Courier New");
    }
    return name;
}

QFont TextBlockEditor::fontFor(const TextBlock& block, double pixelsPerPoint)
{
    const QString family = familyFor(block.fontName);
    const QString standIn = installedFamilyFor(family);
    QFont font(standIn.isEmpty() ? family : standIn);
    // Whole pixels: 11 points at 1.5 pixels per point is 16.5 and becomes 17. wrapLimit makes up
    // for this rounding.
    font.setPixelSize(std::max(blocksMinPixelSize, int(std::lround(pixelsPerPoint * block.fontSize))));
    // Weight and slant come from the full name, since familyFor cuts the style off. The subset
    // prefix goes first, as its letters could themselves spell a style word.
    const QString name = blocksWithoutSubset(block.fontName);
    font.setWeight(name.contains(QLatin1String("Bold"), Qt::CaseInsensitive) ? QFont::Bold : QFont::Normal);
    font.setItalic(name.contains(QLatin1String("Italic"), Qt::CaseInsensitive) ||
                   name.contains(QLatin1String("Oblique"), Qt::CaseInsensitive));
    // Letters as wide as the page sets them: the edit writes them unkerned,
    // and hinting would round their widths to the screen's pixels.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double TextBlockEditor::lineHeight(const TextBlock& block)
{
    if (block.lineSpacing > 0) {
        return block.lineSpacing;
    }
    if (block.lines < 2) {
        return block.fontSize * 1.2;
    }
    // Takes the height as one font size plus the gaps between lines: 54 points high, size 12 and 4
    // lines give (54 - 12) / 3 = 14. The font size is the floor, so lines do not run into each
    // other. A single line has no gap to divide by and is handled above.
    return std::max((block.bounds.height() - block.fontSize) / (block.lines - 1), block.fontSize);
}

bool TextBlockEditor::blockAt(QPoint pos, TextBlock* block) const
{
    // pageAt is given a position in content pixels, viewportToPage the viewport position itself.
    // The hit margin is applied in page points, so it widens on screen as the view zooms in.
    const int page = m_view.pageAt(QPointF(pos) - m_view.contentOrigin(), false);
    if (page < 0) {
        return false;
    }
    const QPointF point = m_view.viewportToPage(page, pos);
    for (const TextBlock& b : m_view.blocksOn(page)) {
        if (b.bounds.adjusted(-blocksHitMargin, -blocksHitMargin, blocksHitMargin, blocksHitMargin).contains(point)) {
            // Null asks only whether a block is there, as hoverCursor does. When the answer is
            // false, the caller's block is left as it was.
            if (block) {
                *block = b;
            }
            return true;
        }
    }
    return false;
}

bool TextBlockEditor::mousePress(QMouseEvent* event, QPoint pos)
{
    if (m_view.tool != DocumentView::editText || event->button() != Qt::LeftButton) {
        return false;
    }
    // The old edit is committed before the hit test, so the press is tested against the blocks as
    // they stand after slots called directly by textBlockEdited. A press that hits no block is
    // used up too: it just closes the editor.
    close(true);
    TextBlock block;
    if (blockAt(pos, &block)) {
        open(block);
    }
    return true;
}

bool TextBlockEditor::hoverCursor(QPoint pos)
{
    if (!blockAt(pos, nullptr)) {
        return false;
    }
    m_view.viewport()->setCursor(Qt::IBeamCursor);
    return true;
}

void TextBlockEditor::open(const TextBlock& block)
{
    // Must come before editedBlock is overwritten, because close() compares and emits with it. The
    // argument has to survive whatever the slots do, so mousePress passes a copy of its own.
    close(true);
    m_view.editedBlock = block;
    auto* editor = new QTextEdit(m_view.viewport());
    m_view.textEditor = editor;
    editor->setAcceptRichText(false);
    editor->setObjectName(QStringLiteral("TextEditor"));
    editor->setFrameShape(QFrame::NoFrame);
    // Lines break where the edit will break them (place() sets the width),
    // and between words only, as the edit does.
    editor->setLineWrapMode(QTextEdit::FixedPixelWidth);
    editor->setWordWrapMode(QTextOption::WordWrap);
    editor->setFont(fontFor(block, m_view.pixelsPerPoint()));
    editor->document()->setUseDesignMetrics(true);

    const Qt::LayoutDirection direction = block.rtl ? Qt::RightToLeft : Qt::LeftToRight;
    editor->setLayoutDirection(direction);
    QTextOption option = editor->document()->defaultTextOption();
    option.setTextDirection(direction);
    const Qt::Alignment alignment = block.alignment == 2   ? Qt::AlignRight
                                    : block.alignment == 1 ? Qt::AlignHCenter
                                                           : Qt::AlignLeft;
    // Without AlignAbsolute Qt swaps left and right in right-to-left text, while alignment 2 means
    // the right side here in either direction, as it does in place().
    option.setAlignment(alignment | Qt::AlignAbsolute);
    editor->document()->setDefaultTextOption(option);

    QPalette palette = editor->palette();
    // rgb() drops the alpha, so a translucent block is edited in opaque letters. An invalid colour
    // or renderMode 3 gives black.
    const QColor text = block.color.isValid() && block.renderMode != 3 ? QColor(block.color.rgb()) : QColor(Qt::black);
    // Set for all three groups, so the colours do not change when the editor or the window loses
    // the focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, text);
    }
    editor->setPalette(palette);
    editor->setStyleSheet(QStringLiteral("QTextEdit { border: 1.5px solid %1; }").arg(blocksAccent.name()));
    // The text area comes in whole pixels (place()); the margins take the
    // fraction of the wrap width, so that lines break exactly there.
    const double limit = wrapLimit(block, editor->font());
    // For a limit of 300.5 the margin is 1 + 0.25. place() then asks for 300.5 + 2.5 = 303 whole
    // pixels, and the text gets exactly 300.5 of them.
    editor->document()->setDocumentMargin(blocksDocumentMargin + (std::ceil(limit) - limit) / 2);
    editor->setPlainText(shownText(block));
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // After setPlainText, because the format goes onto the blocks that exist by then, and before
    // contentsChanged is connected, so that it does not set off place() during the set-up.
    applyLineHeight();
    QObject::connect(editor->document(), &QTextDocument::contentsChanged, &m_view, [this] { place(); });
    editor->installEventFilter(&m_view);

    // May scroll the view, so it comes before place(), which reads the content origin.
    m_view.ensureVisible(block.page, block.bounds);
    place();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->moveCursor(QTextCursor::End);
    m_view.viewport()->update();
}

void TextBlockEditor::applyLineHeight()
{
    QTextEdit* editor = m_view.textEditor;
    if (!editor) {
        return;
    }
    QTextBlockFormat format;
    // Worked out for the zoom at the time of this call. place() does not renew it, so after a zoom
    // change this method has to run as well.
    format.setLineHeight(lineHeight(m_view.editedBlock) * m_view.pixelsPerPoint(), QTextBlockFormat::FixedHeight);
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

double TextBlockEditor::wrapLimit(const TextBlock& block, const QFont& font)
{
    // The edit's width in this font's pixels (its size is the block's,
    // rounded to whole pixels), and never less than the block's own line
    // takes in this font, which may be wider than the page's.
    const double scale = block.fontSize > 0 ? font.pixelSize() / block.fontSize : 1.0;
    double limit = block.wrapWidth * scale;
    if (block.lines < 2) {
        limit = std::max(limit, blocksNaturalWidth(font, block.text) + blocksCaretRoom);
    }
    return std::max(limit, 1.0);
}

QString TextBlockEditor::shownText(const TextBlock& block)
{
    QString joined = block.pageText;
    joined.replace(QChar::LineSeparator, QLatin1Char(' '));
    // The page's breaks are shown only if they are the sole difference from text. close() compares
    // typedText, where breaks are spaces again, with the block's text, so any other difference
    // would pass for an edit the user never made.
    return !block.pageText.isEmpty() && joined == block.text ? block.pageText : block.text;
}

QString TextBlockEditor::typedText(const QTextEdit& editor)
{
    QString text = blocksParagraphs(editor).join(QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    // Swapping a plain space for a no-break one is therefore no change to close().
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

// Runs while the key press is still in the event filter, before the editor acts on it. Once its
// breaks are spaces, a paragraph no longer matches the page's, and textWidth stops holding its old
// lines open.
void TextBlockEditor::rewrapFor(const QKeyEvent& key)
{
    QTextEdit* editor = m_view.textEditor;
    // Shortcuts such as Ctrl+C and the cursor keys change no text and must leave the page's breaks
    // alone.
    const bool typing = !key.text().isEmpty() && key.text().at(0).isPrint() &&
                        !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool erasing = key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete;
    const bool breaking = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (!editor || !(typing || erasing || breaking || key.matches(QKeySequence::Paste) ||
                     key.matches(QKeySequence::Cut))) {
        return;
    }
    // The paragraphs the key changes: the selection's, and the one a
    // Backspace or Delete at its edge joins.
    const QTextCursor at = editor->textCursor();
    QTextDocument* document = editor->document();
    int first = document->findBlock(at.selectionStart()).blockNumber();
    int last = document->findBlock(at.selectionEnd()).blockNumber();
    if (!at.hasSelection() && key.key() == Qt::Key_Backspace && at.atBlockStart()) {
        // Backspace at the start of paragraph 2 joins it to paragraph 1, so both are laid out
        // again. In paragraph 0 there is nothing before it to join.
        first = std::max(0, first - 1);
    }
    if (!at.hasSelection() && key.key() == Qt::Key_Delete && at.atBlockEnd()) {
        // May point past the last paragraph. findBlockByNumber then gives an invalid block with
        // empty text, and the inner loop does not start.
        ++last;
    }
    QTextCursor cursor(document);
    bool begun = false;
    for (int number = first; number <= last; ++number) {
        const QTextBlock b = document->findBlockByNumber(number);
        // One copy serves for the whole paragraph: a single character replaces a single character,
        // so the positions found in it stay right.
        const QString text = b.text();
        for (qsizetype i = text.indexOf(QChar::LineSeparator); b.isValid() && i >= 0;
             i = text.indexOf(QChar::LineSeparator, i + 1)) {
            // Begun at the first break found, so a paragraph without breaks adds no step to the
            // undo history.
            if (!begun) {
                cursor.beginEditBlock();
                begun = true;
            }
            cursor.setPosition(b.position() + int(i));
            cursor.setPosition(b.position() + int(i) + 1, QTextCursor::KeepAnchor);
            cursor.insertText(QStringLiteral(" "));
        }
    }
    if (begun) {
        cursor.endEditBlock();
        // The editor's own cursor kept its place: one character for one.
        editor->setTextCursor(at);
    }
}

double TextBlockEditor::textWidth(const TextBlock& block, const QString& typed, const QFont& font,
                                  double pixelsPerPoint)
{
    // Lines of a paragraph still as the page has it keep their breaks, so
    // the editor is never narrower than the widest of them.
    const QStringList pageParagraphs = shownText(block).split(QLatin1Char('\n'));
    double natural = 0;
    double kept = 0;
    for (const QString& paragraph : typed.split(QLatin1Char('\n'))) {
        // Matched by content, not by position, so a paragraph still counts as untouched when
        // others are added or removed above it.
        const bool untouched = pageParagraphs.contains(paragraph);
        for (const QString& line : paragraph.split(QChar::LineSeparator)) {
            const double width = blocksNaturalWidth(font, line);
            natural = std::max(natural, width);
            kept = untouched ? std::max(kept, width) : kept;
        }
    }
    const double limit = wrapLimit(block, font);
    const double shown = block.bounds.width() * pixelsPerPoint;
    // With a limit of 300 and a block shown 250 wide, a longest line of 180 gives 250, one of 280
    // gives 282, and one of 299 gives 300 and wraps. If an untouched line is 305 wide, the next
    // step raises the result to 307.
    const double width = natural + blocksCaretRoom <= limit ? std::max(natural + blocksCaretRoom, shown) : limit;
    return std::max(width, kept > 0 ? kept + blocksCaretRoom : 0.0);
}

void TextBlockEditor::place()
{
    QTextEdit* editor = m_view.textEditor;
    if (!editor) {
        return;
    }
    const TextBlock& block = m_view.editedBlock;
    // The editor is a child of the viewport, so the block's rectangle goes from page points to
    // content pixels and then to viewport pixels.
    const QRectF r = m_view.pageTransform(block.page).mapRect(block.bounds).translated(m_view.contentOrigin());
    const double margin = editor->document()->documentMargin();
    const int wrap = int(std::ceil(
        textWidth(block, blocksParagraphs(*editor).join(QLatin1Char('\n')), editor->font(), m_view.pixelsPerPoint()) +
        2 * margin));
    // Has to be settled before the lines are counted below, since the count depends on the wrap
    // width. An unchanged width is not set again, which spares a new layout.
    if (editor->lineWrapColumnOrWidth() != wrap) {
        editor->setLineWrapColumnOrWidth(wrap);
    }
    int lines = 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next()) {
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    }
    const double h = lineHeight(block) * m_view.pixelsPerPoint();
    // What the fixed line height has over the font's own: a line of 24 with a font height of 19
    // gives 5. The box starts that much higher and is that much taller. It is 0 when the font is
    // the taller one.
    const double e = std::max(0.0, h - QFontMetricsF(editor->font()).height());
    // The text area holds the wrap width: the frame's width comes on top.
    editor->ensurePolished();
    // The style sheet's border counts in contentsRect() only once the widget is polished, hence
    // the call above.
    const int frame = editor->width() - editor->contentsRect().width();
    const double width = std::max(double(wrap + frame), r.width() + 2 * blocksEditorInset);
    // The box grows the way the text will: right-aligned text to the left,
    // centred text both ways.
    double left = r.left() - blocksEditorInset;
    // For a block from x = 100 to 300 and a box 260 wide, left is 96 when left-aligned, 300 + 4 -
    // 260 = 44 when right-aligned, which holds the right edge at 304, and 200 - 130 = 70 when
    // centred.
    if (block.alignment == 2) {
        left = r.right() + blocksEditorInset - width;
    } else if (block.alignment == 1) {
        left = r.center().x() - width / 2;
    }
    const QRectF place(left, r.top() - blocksEditorInset - e, width,
                       2 * margin + std::max(lines * h, r.height()) + blocksEditorExtra + e);
    editor->setGeometry(place.toRect());
}

void TextBlockEditor::close(bool commit)
{
    QTextEdit* editor = m_view.textEditor;
    if (!editor) {
        return;
    }
    const QString text = typedText(*editor);
    // Cleared before the editor is hidden and the focus moves, so the focus loss this causes finds
    // no open editor and cannot commit a second time.
    m_view.textEditor = nullptr;
    editor->removeEventFilter(&m_view);
    editor->hide();
    // Not deleted at once, because close() can be called from within the editor's own key event.
    editor->deleteLater();
    m_view.setFocus(Qt::OtherFocusReason);
    m_view.viewport()->update();
    // The signal goes out last: a slot may open another editor or call close() again and finds
    // this one already put away.
    if (commit && text != m_view.editedBlock.text) {
        emit m_view.textBlockEdited(m_view.editedBlock, text);
    }
}

bool TextBlockEditor::editorEvent(QObject* watched, QEvent* event)
{
    QTextEdit* editor = m_view.textEditor;
    if (!editor || watched != editor) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close(false);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            close(true);
            return true;
        }
        // The breaks are replaced first; returning false then lets the editor handle the key
        // itself.
        rewrapFor(*key);
        return false;
    }
    // A popup, such as the editor's context menu, takes the focus for a while without ending the
    // edit.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // On the next pass, and only for the editor that lost the focus.
        QTimer::singleShot(0, &m_view, [this, editor] {
            // The captured pointer is compared and not followed, since the editor may have been
            // deleted by the time the timer fires.
            if (m_view.textEditor == editor) {
                close(true);
            }
        });
    }
    return false;
}

void TextBlockEditor::paint(QPainter& painter) const
{
    if (m_view.tool != DocumentView::editText) {
        return;
    }
    TextBlock hovered;
    // With an editor open no block is highlighted. Otherwise the mouse position is read afresh at
    // each paint.
    const bool hovering =
        !m_view.textEditor && blockAt(m_view.viewport()->mapFromGlobal(QCursor::pos()), &hovered);
    QColor strong = blocksAccent;
    strong.setAlpha(200);
    QColor faint = blocksAccent;
    faint.setAlpha(90);
    const QPen hoverPen(strong, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    const QPen otherPen(faint, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setBrush(Qt::NoBrush);
    const auto [first, last] = m_view.visibleRows(0);
    for (int row = first; row <= last; ++row) {
        const DocumentView::Row& r = m_view.rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            const QTransform transform = m_view.pageTransform(page);
            for (const TextBlock& block : m_view.blocksOn(page)) {
                // Blocks are compared by page and objects because editedBlock and hovered are
                // copies, not references into the page's list.
                const auto same = [&block](const TextBlock& other) {
                    return other.page == block.page && other.objects == block.objects;
                };
                if (m_view.textEditor && same(m_view.editedBlock)) {
                    continue;
                }
                painter.setPen(hovering && same(hovered) ? hoverPen : otherPen);
                // Grown by 2 pixels at any zoom, unlike the margin in blockAt, which is 2 page
                // points.
                painter.drawRect(transform.mapRect(block.bounds).adjusted(-2, -2, 2, 2));
            }
        }
    }
}
