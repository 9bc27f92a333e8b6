#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>

// The rendered thumbnails a page list holds, by page, within a budget of
// pixel bytes, so that memory follows the rows shown and not the page count.
// The owner names the rows it shows now (and those around them that it asks
// for); their pictures always stay. Once the pictures pass the budget, the
// others go, those farthest from the shown rows first, and the owner asks for
// them again when they come back into view.
//
// A picture can be marked stale (its page changed): it stays until the new
// one arrives, but the page is asked for again.
//
// GUI thread only.
class ThumbnailCache
{
public:
    explicit ThumbnailCache(qint64 budgetBytes) : m_budget(budgetBytes) {}

    // The page's picture, or null when none is held.
    const QPixmap* picture(int page) const;
    // Whether the page has to be rendered: no picture held, or a stale one.
    bool needsRender(int page) const;
    // Keeps the picture of page, in place of any earlier one, then drops
    // pictures outside shownFrom..shownTo while over budget. Answers the
    // pages whose pictures went.
    QList<int> put(int page, const QPixmap& picture, int shownFrom, int shownTo);
    // The page's picture, if any, is asked for again but stays until then.
    void markStale(int page);
    void clear();
    // The pages whose pictures are held, in no order.
    QList<int> pages() const { return m_pictures.keys(); }

    int count() const { return int(m_pictures.size()); }
    qint64 bytes() const { return m_bytes; }
    qint64 budget() const { return m_budget; }

    static qint64 bytesOf(const QPixmap& picture);

private:
    struct Held
    {
        QPixmap picture;
        bool stale = false;
    };

    QHash<int, Held> m_pictures;
    qint64 m_bytes = 0;
    qint64 m_budget;
};
