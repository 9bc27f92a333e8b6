/*
 * Keeps a hash of pictures and a running byte total in step: put and clear change both together,
 * while markStale touches neither the picture nor the total.
 */
#include "ThumbnailCache.h"

#include <algorithm>

const QPixmap* ThumbnailCache::picture(int page) const
{
    const auto held = m_pictures.constFind(page);
    return held == m_pictures.cend() ? nullptr : &held->picture;
}

bool ThumbnailCache::needsRender(int page) const
{
    const auto held = m_pictures.constFind(page);
    return held == m_pictures.cend() || held->stale;
}

qint64 ThumbnailCache::bytesOf(const QPixmap& picture)
{
    return qint64(picture.width()) * picture.height() * std::max(picture.depth(), 1) / 8;
}

QList<int> ThumbnailCache::put(int page, const QPixmap& picture, int shownFrom, int shownTo)
{
    Held& held = m_pictures[page];
    // A page new to the hash has just got an empty entry, whose null picture counts 0 bytes, so
    // one sum serves both adding and replacing. It has to run before the old picture is
    // overwritten.
    m_bytes += bytesOf(picture) - bytesOf(held.picture);
    held = Held{picture, false};

    QList<int> dropped;
    if (m_bytes <= m_budget) {
        return dropped;
    }
    // Farthest from the shown rows first; the shown ones never go.
    const auto distance = [shownFrom, shownTo](int at) {
        return at < shownFrom ? shownFrom - at : at > shownTo ? at - shownTo : 0;
    };
    QList<int> pages = m_pictures.keys();
    std::sort(pages.begin(), pages.end(), [&](int a, int b) { return distance(a) > distance(b); });
    for (int candidate : pages) {
        // With rows 10 to 14 shown, page 3 (distance 7) goes before page 20 (distance 6). At
        // distance 0 only shown rows are left, so the total may stay over budget.
        if (m_bytes <= m_budget || distance(candidate) == 0) {
            break;
        }
        m_bytes -= bytesOf(m_pictures.value(candidate).picture);
        m_pictures.remove(candidate);
        dropped.append(candidate);
    }
    return dropped;
}

void ThumbnailCache::markStale(int page)
{
    const auto held = m_pictures.find(page);
    if (held != m_pictures.end()) {
        held->stale = true;
    }
}

void ThumbnailCache::clear()
{
    m_pictures.clear();
    m_bytes = 0;
}
