#pragma once

#include "PageText.h"
#include "annotations/AnnotKeys.h"
#include "content/TextBlock.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRectF>
#include <QStringList>

#include <memory>

// The page-text child's two messages: the job the engine writes on the
// child's standard input, and the pages the child writes back on its standard
// output, one record a page, in the job's order. Both ends are this program on
// this machine, so numbers go in the machine's own byte order. Plain logic,
// any thread.
namespace PageTextWire {

// The most characters one page's text holds (the engine's own cap).
constexpr int maxChars = 2000000;

struct Job
{
    quint64 length = 0;           // the document's length in bytes, as the engine reads it
    QByteArray password;          // what opened the document; never written anywhere else
    QList<QPair<int, int>> spans; // pages in order, as (first page, count) runs
    int fault = 0;                // test runs only: see PageTextChild
    // The marks of each page (page space). With words, read before applying
    // redactions: each page's record is a marked page's instead of its text.
    // Without, the check of applied redactions: overlayTexts holds how many
    // text objects end the page's content as the overlays the rewrite drew,
    // and the record of a marked page also counts the characters under its
    // marks that survive outside the overlays (RedactionCheck).
    bool words = false;
    QMap<int, QList<QRectF>> marks;
    QMap<int, int> overlayTexts;
    // Each page's record is its text blocks (TextModel) instead of its text,
    // read with the document's stored font names (PdfEngine::subsetFontNames).
    bool blocks = false;
    QHash<QString, QString> storedNames;
};

// What applying redactions reads of a marked page before it rewrites it: the
// words under the page's marks, in the page's order, and the page's
// annotation entries (RedactionCheck::readMarked).
struct MarkedPage
{
    QStringList words;
    QList<AnnotKeys::Print> prints;
};

// One page's record as read: the page, its text (null when the page didn't
// load, and in a marked or blocks record), the check's count of survivors (-1
// when not checked) and, in a marked page's record, what was read of it; in a
// blocks record, the page's text blocks.
struct Record
{
    int page = -1;
    PageTextPtr text;
    int survivors = -1;
    std::shared_ptr<const MarkedPage> marked;
    std::shared_ptr<const QList<TextBlock>> blocks;
};

QByteArray encodeJob(const Job& job);
// False for anything that is not a whole, sound job.
bool decodeJob(const QByteArray& bytes, Job* job);
// The pages of the spans, in order.
QList<int> pagesOf(const QList<QPair<int, int>>& spans);
// The pages as runs of consecutive pages.
QList<QPair<int, int>> spansOf(const QList<int>& pages);

// Appends one page's record: its text, or null when the page didn't load;
// survivors is the page's count of the check of applied redactions, -1 when
// it was not checked.
void appendPage(QByteArray* out, int page, const PageText* text, int survivors = -1);
// Appends a marked page's record.
void appendMarkedPage(QByteArray* out, int page, const MarkedPage& marked);
// Appends a page's text blocks (each of them of that page).
void appendBlocksPage(QByteArray* out, int page, const QList<TextBlock>& blocks);

// Reads records from a byte stream that arrives in pieces.
class Decoder
{
public:
    enum class Result { needMore, page, bad };

    void feed(const char* data, qsizetype size) { m_buffer.append(data, size); }
    // The next whole record. bad when the stream is not made of sound
    // records; it stays bad.
    Result next(Record* record);
    qsizetype buffered() const { return m_buffer.size() - m_read; }

private:
    QByteArray m_buffer;
    qsizetype m_read = 0;
    bool m_bad = false;
};

} // namespace PageTextWire
