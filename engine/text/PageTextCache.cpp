// PageTextCache: page texts by document and page, the least recently used let go past the budget.
#include "text/PageTextCache.h"

#include <algorithm>

// Keeps page texts in a hash whose entries each hold their node in a recency list, so a hit or a
// drop never searches that list. Inserting and lowering the budget both trim from the list's back.
// The hash, the list and the byte total must change together: one node and one counted size per
// entry.
PageTextCache::PageTextCache(qint64 budget) : m_budget(budget) {}

PageTextPtr PageTextCache::find(int docId, int page)
{
    const auto it = m_entries.find(Key(docId, page));
    if (it == m_entries.end()) {
        ++m_misses;
        return nullptr;
    }
    ++m_hits;
    // Splicing relinks the node without invalidating it->use.
    m_uses.splice(m_uses.begin(), m_uses, it->use);
    return it->text;
}

void PageTextCache::insert(int docId, int page, PageTextPtr text)
{
    if (!text) {
        return;
    }
    // Comes before the size check, so a refused text still removes the page's earlier one.
    dropPage(docId, page);
    const qint64 bytes = sizeOf(*text);
    if (bytes > m_budget) {
        return;
    }
    // Room is made first, so the new text can't be evicted: budget 100, new text 30, the rest
    // shrinks to 70.
    shrinkTo(m_budget - bytes);
    m_uses.push_front(Key(docId, page));
    m_entries.insert(Key(docId, page), Entry{std::move(text), bytes, m_uses.begin()});
    m_bytes += bytes;
}

void PageTextCache::dropPage(int docId, int page)
{
    const auto it = m_entries.find(Key(docId, page));
    if (it != m_entries.end()) {
        drop(it);
    }
}

void PageTextCache::dropDocument(int docId)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.key().first == docId) {
            // Repeats drop's accounting because the loop needs the iterator erase returns.
            m_bytes -= it->bytes;
            m_uses.erase(it->use);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

QHash<int, PageTextPtr> PageTextCache::texts(int docId) const
{
    QHash<int, PageTextPtr> texts;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it.key().first == docId) {
            texts.insert(it.key().second, it->text);
        }
    }
    return texts;
}

void PageTextCache::setBudget(qint64 bytes)
{
    m_budget = std::max<qint64>(0, bytes);
    shrinkTo(m_budget);
}

PageTextCache::Stats PageTextCache::stats() const
{
    return Stats{int(m_entries.size()), m_bytes, m_hits, m_misses};
}

qint64 PageTextCache::sizeOf(const PageText& text)
{
    // Capacity, not size, counts allocated but unfilled room too.
    return qint64(sizeof(PageText)) + text.codes.capacity() * qint64(sizeof(uint)) +
           (text.boxes.capacity() + text.glyphBoxes.capacity()) * qint64(sizeof(QRectF));
}

void PageTextCache::drop(QHash<Key, Entry>::iterator it)
{
    m_bytes -= it->bytes;
    // The node goes first, since its iterator lives in the entry.
    m_uses.erase(it->use);
    m_entries.erase(it);
}

void PageTextCache::shrinkTo(qint64 budget)
{
    while (m_bytes > budget && !m_uses.empty()) {
        // Each listed key has an entry, so this find succeeds.
        drop(m_entries.find(m_uses.back()));
    }
}
