// The page-text child's answers as the engine reads them from its pipe: cut
// into reads of any size (the input's first byte picks it), each whole
// record taken until the stream ends, needs more or is refused; each page's
// text then searched and its lines merged, as find and selection use it, and
// its survivors and a marked page's words read as redaction reads them, and a
// page's text blocks as the office export reads them. The same bytes are also
// read as a child's job.
// Covers: engine/text/PageTextWire.cpp engine/text/TextSearch.cpp
#include "FuzzSupport.h"

#include "text/PageTextWire.h"
#include "text/TextSearch.h"

#include <algorithm>
#include <cstdlib>

namespace {

void pageTextUse(const PageText& text)
{
    TextSearch::pageString(text);
    TextSearch::find(text, QStringLiteral("a b"), false, true, 20);
    TextSearch::find(text, QStringLiteral("\u00e9-"), true, false, 20);
    TextSearch::lineRects(text, 0, int(text.codes.size()));
}

// A marked page's words as applying redactions gathers them.
void markedPageUse(const PageTextWire::MarkedPage& marked)
{
    QStringList words = marked.words;
    words.removeDuplicates();
    words.removeIf([](const QString& word) { return word.trimmed().size() < 3; });
}

// A page's blocks as the office export walks them; each must be of the
// record's page, its objects ascending, its bounds normalised.
void blocksUse(int page, const QList<TextBlock>& blocks)
{
    for (const TextBlock& block : blocks) {
        if (block.page != page || block.lines < 1 || block.alignment < 0 || block.alignment > 2 ||
            !std::is_sorted(block.objects.begin(), block.objects.end()) || block.bounds.width() < 0 ||
            block.bounds.height() < 0) {
            std::abort();
        }
        const QStringList lines = block.pageText.split(QChar(0x2028));
        if (lines.isEmpty() || block.text.size() > PageTextWire::maxChars) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    PageTextWire::Job job;
    PageTextWire::decodeJob(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &job);
    const std::size_t readSize = 1 + data[0] % 64;
    PageTextWire::Decoder decoder;
    for (std::size_t at = 1; at < size; at += readSize) {
        decoder.feed(reinterpret_cast<const char*>(data + at), qsizetype(std::min(readSize, size - at)));
        for (;;) {
            PageTextWire::Record record;
            const PageTextWire::Decoder::Result result = decoder.next(&record);
            if (result != PageTextWire::Decoder::Result::page) {
                if (result == PageTextWire::Decoder::Result::bad) {
                    return 0;
                }
                break;
            }
            if (record.text) {
                pageTextUse(*record.text);
                if (record.survivors > int(record.text->codes.size()) || record.marked) {
                    std::abort();
                }
            }
            if (record.marked) {
                markedPageUse(*record.marked);
            }
            if (record.blocks) {
                if (record.text || record.marked) {
                    std::abort();
                }
                blocksUse(record.page, *record.blocks);
            }
        }
    }
    return 0;
}
