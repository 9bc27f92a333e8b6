// DocumentView: the paragraphs of each page and the inline editor over one of them.

#include "DocumentView.h"

#include "FormOverlay.h"
#include "PaintReads.h"
#include "PdfEngine.h"
#include "TextBlockEditor.h"
#include "WindowWait.h"

#include <QCoreApplication>
#include <QTextEdit>

QList<TextBlock> DocumentView::blocksOn(int page)
{
    if (page < 0 || page >= pageCount()) {
        return {};
    }
    if (const auto cached = blockCache.constFind(page); cached != blockCache.cend()) {
        return *cached;
    }
    if (PaintReads::leftForLater(viewport())) {
        return {};
    }
    const QList<TextBlock> blocks = engine->textBlocks(doc.docId, page);
    blockCache.insert(page, blocks);
    return blocks;
}

void DocumentView::readShownBlocks()
{
    QList<int> pages;
    const auto [first, last] = visibleRows(0);
    for (int row = first; row <= last; ++row) {
        const Row& r = rows.at(row);
        for (int page = r.firstPage; page < r.firstPage + r.count; ++page) {
            if (page >= 0 && page < pageCount() && !blockCache.contains(page)) {
                pages.append(page);
            }
        }
    }
    if (pages.isEmpty()) {
        return;
    }
    // The first read of a document also reads the names its whole file keeps
    // for subset fonts, which grows with the file: it runs beside the window.
    PdfEngine* const e = engine;
    const int docId = doc.docId;
    const int drops = blockCacheDrops;
    const QList<QList<TextBlock>> read =
        WindowWait::value([e, docId, pages] { return e->textBlocksOfPages(docId, pages); });
    if (drops != blockCacheDrops || docId != doc.docId || read.size() != pages.size()) {
        return;
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        blockCache.insert(pages.at(i), read.at(i));
    }
    viewport()->update();
}

void DocumentView::commitTextEdit()
{
    m_textBlockEditor->close(true);
}

void DocumentView::cancelTextEdit()
{
    m_textBlockEditor->close(false);
}

bool DocumentView::editingText() const
{
    return textEditor != nullptr;
}

void DocumentView::editTextBlockForTest(int page, QString contains, QString newText)
{
    const QList<TextBlock> blocks = blocksOn(page);
    const auto it = std::find_if(blocks.cbegin(), blocks.cend(),
                                 [&contains](const TextBlock& b) { return b.text.contains(contains); });
    if (it == blocks.cend()) {
        return;
    }
    m_textBlockEditor->open(*it);
    if (textEditor) {
        textEditor->setPlainText(newText);
        m_textBlockEditor->applyLineHeight();
    }
    QCoreApplication::processEvents();
}

bool DocumentView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_formOverlay && m_formOverlay->editorEvent(watched, event)) {
        return true;
    }
    if (m_textBlockEditor && m_textBlockEditor->editorEvent(watched, event)) {
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
