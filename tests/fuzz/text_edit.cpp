// A paragraph edited in place, as the text editor does it: the input is a PDF,
// whose page 1's text blocks are read; the first and the last are given new
// text (two lines, one of them with letters outside Latin-1), which merges
// the page's content streams, writes the new text objects and reads the page
// back; each edit is then undone from its copy.
// Covers: engine/content/TextEdit.cpp engine/content/TextEdit_layout.cpp
#include "FuzzEngine.h"
#include "FuzzSupport.h"

#include "PdfEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PdfEngine& engine = FuzzEngine::engine();
    const QString path = FuzzSupport::writeScratch(QStringLiteral("document.pdf"), data, size);
    const DocInfo info = engine.open(path, {});
    if (info.docId != 0) {
        const QList<TextBlock> blocks = engine.textBlocks(info.docId, 0);
        if (!blocks.isEmpty()) {
            for (const TextBlock& block : {blocks.first(), blocks.last()}) {
                const PdfEngine::EditResult edited =
                    engine.editTextBlock(info.docId, 0, block.objects, block.text,
                                         QStringLiteral("Edited text\nsecond line \u0141\u00f3d\u017a"), nullptr);
                if (edited.ok) {
                    engine.restoreSnapshot(info.docId, edited.undoToken);
                    engine.dropSnapshot(info.docId, edited.undoToken);
                }
            }
        }
        engine.close(info.docId);
    }
    FuzzEngine::settle();
    return 0;
}
