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
    // The first read of a document state also reads the names its whole file
    // keeps for subset fonts, which grows with the file.
    const QList<TextBlock>* blocks = m_reads->list(
        engine, this, &blockCache, page, [docId = doc.docId, page](PdfEngine& e) { return e.textBlocks(docId, page); });
    return blocks ? *blocks : QList<TextBlock>();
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
