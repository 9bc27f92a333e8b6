#pragma once

#include "PageText.h"

#include <QHash>
#include <QPair>
#include <QtGlobal>

#include <list>

// The engine's page text, kept per document so that find, text selection,
// copying, find-and-redact and redaction build a page's text once for each
// version of the document. The texts stay within a memory budget: past it the
// least recently used pages go first. A page's entry goes with an edit of
// that page, and all of a document's when it closes or is loaded anew; the
// engine sees to that (PdfEngine::finishEdit and the places that put a new
// PDFium document into a record).
//
// Engine thread only: the engine's jobs are its only callers. The texts
// themselves are shared read-only and outlive their entries.
class PageTextCache
{
public:
    // What the cache holds and how it served, for diagnostics and tests.
    struct Stats
    {
        int pages = 0;
        qint64 bytes = 0;
        quint64 hits = 0;
        quint64 misses = 0;
    };

    static constexpr qint64 defaultBudget = qint64(256) << 20;

    explicit PageTextCache(qint64 budget = defaultBudget);

    // The page's kept text, which becomes the most recently used; null when
    // none is kept. Counts a hit or a miss.
    PageTextPtr find(int docId, int page);
    // Whether text for the page is kept; neither a use nor a hit or miss.
    bool contains(int docId, int page) const { return m_entries.contains(Key(docId, page)); }
    // Keeps text for the page in place of any earlier one, then lets the least
    // recently used go until the budget holds again. A text larger than the
    // whole budget is not kept. Null texts are ignored.
    void insert(int docId, int page, PageTextPtr text);
    void dropPage(int docId, int page);
    void dropDocument(int docId);
    // The document's kept texts by page, left in place and unused.
    QHash<int, PageTextPtr> texts(int docId) const;

    qint64 budget() const { return m_budget; }
    // Lets texts go at once until the new budget holds.
    void setBudget(qint64 bytes);
    Stats stats() const;

    // The memory one page's text takes, as the budget counts it.
    static qint64 sizeOf(const PageText& text);

private:
    using Key = QPair<int, int>; // document id, page
    struct Entry
    {
        PageTextPtr text;
        qint64 bytes = 0;
        std::list<Key>::iterator use;
    };

    void drop(QHash<Key, Entry>::iterator it);
    void shrinkTo(qint64 budget);

    QHash<Key, Entry> m_entries;
    std::list<Key> m_uses; // most recently used first
    qint64 m_budget = defaultBudget;
    qint64 m_bytes = 0;
    quint64 m_hits = 0;
    quint64 m_misses = 0;
};
