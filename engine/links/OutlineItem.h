#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One bookmark. The engine's outline reader fills title, page, children, path
// and open from the document, with retarget false and top -1; the bookmark
// editor writes every field, and the outline writer takes the whole tree back.
struct OutlineItem
{
    // How much of an outline the reader takes: a damaged or hostile outline can
    // be deep, long or cyclic. Levels count the top level as the first.
    static constexpr int maxItems = 20000;
    static constexpr int maxLevels = 33;
    // Longer titles are read as empty text.
    static constexpr int maxTitleLength = 2047;

    QString title;
    int page = -1;                 // 0-based destination page; -1 when there is none
    QList<OutlineItem> children;
    QList<int> path;               // sibling indexes from the top level down, as read; empty when new
    bool open = false;             // shown expanded
    bool retarget = false;         // the outline writer gives it a new destination from page and top
    double top = -1;               // destination height in view points of page; -1 for the whole page

    // The bookmarks below this one that show while it is open: each child,
    // plus the children an open child shows in turn.
    int visibleCount() const
    {
        int count = 0;
        for (const OutlineItem& child : children) {
            count += 1 + (child.open ? child.visibleCount() : 0);
        }
        return count;
    }

    // Whether two trees have the same number of items at every place.
    static bool sameShape(const QList<OutlineItem>& a, const QList<OutlineItem>& b)
    {
        if (a.size() != b.size()) {
            return false;
        }
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!sameShape(a.at(i).children, b.at(i).children)) {
                return false;
            }
        }
        return true;
    }

    // The item of the tree at path (sibling indexes from the top level
    // down); null for the empty path or one that leaves the tree.
    template <typename Items>
    static auto* at(Items& items, const QList<int>& path)
    {
        decltype(&items.first()) item = nullptr;
        auto* level = &items;
        for (int index : path) {
            if (index < 0 || index >= level->size()) {
                return decltype(item)(nullptr);
            }
            item = &(*level)[index];
            level = &item->children;
        }
        return item;
    }
};

namespace QpdfTools {

// A bookmark's position key: the path's indexes joined by "." ([0, 2, 1] gives
// "0.2.1"); empty for the empty path. The outline writer finds a bookmark's
// old destination and style by it; the bookmark panel keeps it with each row.
inline QString outlinePathKey(const QList<int>& path)
{
    QStringList parts;
    parts.reserve(path.size());
    for (int index : path) {
        parts.append(QString::number(index));
    }
    return parts.join(QLatin1Char('.'));
}

} // namespace QpdfTools
