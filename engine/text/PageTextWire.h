#pragma once

#include "PageText.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRectF>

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
    // Each character's tight box in page space as well (PageText::glyphBoxes).
    bool glyphBoxes = false;
    // The check of applied redactions: the marks of each page (page space),
    // and how many text objects end the page's content as the overlays the
    // rewrite drew. The record of such a page also counts the characters
    // under its marks that survive outside the overlays (RedactionCheck).
    QMap<int, QList<QRectF>> marks;
    QMap<int, int> overlayTexts;
};

QByteArray encodeJob(const Job& job);
// False for anything that is not a whole, sound job.
bool decodeJob(const QByteArray& bytes, Job* job);
// The pages of the spans, in order.
QList<int> pagesOf(const QList<QPair<int, int>>& spans);
// The pages as runs of consecutive pages.
QList<QPair<int, int>> spansOf(const QList<int>& pages);

// Appends one page's record: its text (with its glyph boxes when it has
// them), or null when the page didn't load; survivors is the page's count of
// the check of applied redactions, -1 when it was not checked.
void appendPage(QByteArray* out, int page, const PageText* text, int survivors = -1);

// Reads records from a byte stream that arrives in pieces.
class Decoder
{
public:
    enum class Result { needMore, page, bad };

    void feed(const char* data, qsizetype size) { m_buffer.append(data, size); }
    // The next whole record: page and its text (null for a page that didn't
    // load), and, when asked for, its survivors (-1: not checked). bad when
    // the stream is not made of sound records; it stays bad.
    Result next(int* page, PageTextPtr* text, int* survivors = nullptr);
    qsizetype buffered() const { return m_buffer.size() - m_read; }

private:
    QByteArray m_buffer;
    qsizetype m_read = 0;
    bool m_bad = false;
};

} // namespace PageTextWire
