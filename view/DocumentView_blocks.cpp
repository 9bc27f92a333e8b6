// DocumentView: the paragraphs of each page and the inline editor over one of them.

#include "DocumentView.h"

#include "FormOverlay.h"
#include "ViewReads.h"
#include "PdfEngine.h"
#include "TextBlockEditor.h"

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
    // The first read of a document state also reads the names its whole file
    // keeps for subset fonts, which grows with the file.
    if (ViewReads::heldOnly()) {
        m_reads->ask(engine, this, &blockCache, page,
                     [docId = doc.docId, page](PdfEngine& e) { return e.textBlocks(docId, page); });
        return {};
    }
    const QList<TextBlock> blocks = engine->textBlocks(doc.docId, page);
    blockCache.insert(page, blocks);
    return blocks;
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
