// QpdfTools: rewriting a document's outline (its bookmarks).
#include "links/QpdfToolsLinks.h"

#include "links/OutlineWalk.h"

#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QStringList>

#include <iterator>
#include <optional>
#include <set>

namespace {

// How far the map of an old outline goes: far past what the reader shows, so
// that an outline beyond the reader's limits is seen to be.
constexpr int outlineMapMaxDepth = 64;
constexpr qsizetype outlineMapMaxItems = 100000;

// The keys an old item carries over to its new dictionary: all of them when it
// keeps its destination, its look only when it is given a new one.
const char* const outlineKeptKeys[] = {"/Dest", "/A", "/SE", "/C", "/F"};
const char* const outlineLookKeys[] = {"/C", "/F"};

// Whether the old outline holds bookmarks that the engine's reader never
// showed, past its item cap or its level cap: a rewrite from what was shown
// would drop them.
bool outlineBeyondReader(const QpdfTools::OutlineMap& old)
{
    if (old.size() > OutlineItem::maxItems) {
        return true;
    }
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (it.key().count(QLatin1Char('.')) >= OutlineItem::maxLevels) {
            return true;
        }
    }
    return false;
}

void outlineCopyKeys(QPDFObjectHandle from, QPDFObjectHandle to, const char* const* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (from.hasKey(keys[i])) {
            to.replaceKey(keys[i], from.getKey(keys[i]));
        }
    }
}

// The /Count of the outline root: every top-level item, plus what the open
// ones show.
int outlineRootCount(const QList<OutlineItem>& items)
{
    int count = 0;
    for (const OutlineItem& item : items) {
        count += 1 + (item.open ? item.visibleCount() : 0);
    }
    return count;
}

qsizetype outlineItemCount(const QList<OutlineItem>& items)
{
    qsizetype count = items.size();
    for (const OutlineItem& item : items) {
        count += outlineItemCount(item.children);
    }
    return count;
}

QString outlineChildKey(const QString& prefix, qsizetype index)
{
    return prefix.isEmpty() ? QString::number(index) : prefix + QLatin1Char('.') + QString::number(index);
}

// Whether link is the indirect object item (both given), or both are absent.
bool outlineLinksTo(QPDFObjectHandle link, const QPDFObjectHandle* item)
{
    if (!item) {
        return !link.isDictionary();
    }
    return link.isIndirect() && link.getObjGen() == item->getObjGen();
}

// Whether the old level below parent (key prefix) is a sound chain of exactly
// the bookmarks items names at their own places, and so every level below.
bool outlineKeepsShape(const QList<OutlineItem>& items, QPDFObjectHandle parent, const QString& prefix,
                       const QpdfTools::OutlineMap& old)
{
    if (!parent.isIndirect()) {
        return false;
    }
    const QPDFObjectHandle* previous = nullptr;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString key = outlineChildKey(prefix, i);
        const auto found = old.constFind(key);
        if (found == old.cend() || QpdfTools::outlinePathKey(items.at(i).path) != key || !found->isIndirect()) {
            return false;
        }
        QPDFObjectHandle item = *found;
        if (!outlineLinksTo(item.getKey("/Parent"), &parent) || !outlineLinksTo(item.getKey("/Prev"), previous) ||
            !outlineKeepsShape(items.at(i).children, item, key, old)) {
            return false;
        }
        previous = &*found;
    }
    const QPDFObjectHandle* first = items.isEmpty() ? nullptr : &*old.constFind(outlineChildKey(prefix, 0));
    return outlineLinksTo(parent.getKey("/First"), first) && outlineLinksTo(parent.getKey("/Last"), previous) &&
           (!previous || !QPDFObjectHandle(*previous).getKey("/Next").isDictionary());
}

// Sets the /Count of dict to value when present, or removes it; true when that
// changed dict.
bool outlineSetCount(QPDFObjectHandle dict, bool present, int value)
{
    QPDFObjectHandle now = dict.getKey("/Count");
    if (!present) {
        if (!dict.hasKey("/Count")) {
            return false;
        }
        dict.removeKey("/Count");
        return true;
    }
    if (now.isInteger() && now.getIntValue() == value) {
        return false;
    }
    dict.replaceKey("/Count", QPDFObjectHandle::newInteger(value));
    return true;
}

// The document's pages, read on first need.
class OutlinePages
{
public:
    explicit OutlinePages(QPDF& qpdf) : m_qpdf(qpdf) {}
    const std::vector<QPDFObjectHandle>& get()
    {
        if (!m_read) {
            m_pages = QpdfTools::allPages(m_qpdf);
            m_read = true;
        }
        return m_pages;
    }

private:
    QPDF& m_qpdf;
    std::vector<QPDFObjectHandle> m_pages;
    bool m_read = false;
};

// Writes into the old bookmark dict what item asks of it: its title, a new
// destination, its count; true when that changed dict.
bool outlineUpdateItem(QPDFObjectHandle dict, const OutlineItem& item, OutlinePages& pages)
{
    bool touched = false;
    // The reader gives a title past its length limit as empty text: such a
    // title stays as it was.
    QPDFObjectHandle title = dict.getKey("/Title");
    const bool keptLong = item.title.isEmpty() && QpdfTools::textValue(title).size() > OutlineItem::maxTitleLength;
    if (!keptLong && (!title.isString() || QpdfTools::textValue(title) != item.title)) {
        dict.replaceKey("/Title", QPDFObjectHandle::newString(QpdfTools::encodeText(item.title).toStdString()));
        touched = true;
    }
    if (item.retarget) {
        dict.removeKey("/Dest");
        dict.removeKey("/A");
        dict.removeKey("/SE");
        if (item.page >= 0 && size_t(item.page) < pages.get().size()) {
            dict.replaceKey("/Dest", QpdfTools::destinationArray(pages.get().at(size_t(item.page)), item.top));
        }
        touched = true;
    }
    const int shown = item.visibleCount();
    return outlineSetCount(dict, !item.children.isEmpty(), item.open ? shown : -shown) || touched;
}

// Writes into the old bookmarks below a level that keeps its shape what items
// changed. The dictionaries changed go to changed, their paths to written.
void outlineUpdateLevel(const QList<OutlineItem>& items, const QString& prefix, const QpdfTools::OutlineMap& old,
                        OutlinePages& pages, std::vector<QPDFObjectHandle>& changed, QList<QList<int>>& written)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OutlineItem& item = items.at(i);
        const QString key = outlineChildKey(prefix, i);
        QPDFObjectHandle dict = old.value(key);
        if (outlineUpdateItem(dict, item, pages)) {
            changed.push_back(dict);
            written.append(item.path);
        }
        outlineUpdateLevel(item.children, key, old, pages, changed, written);
    }
}

// Whether every item's path is its position in the tree.
bool outlinePathsArePositions(const QList<OutlineItem>& items, const QList<int>& at)
{
    QList<int> path = at;
    path.append(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        path.last() = int(i);
        if (items.at(i).path != path || !outlinePathsArePositions(items.at(i).children, path)) {
            return false;
        }
    }
    return true;
}

// Whether the tree read stops short of the reader's level cap (a bookmark at
// the last level read may have children not read); *count gets its items.
bool outlineWithinLevels(const QList<OutlineItem>& items, int level, qsizetype* count)
{
    *count += items.size();
    if (!items.isEmpty() && level >= OutlineItem::maxLevels) {
        return false;
    }
    for (const OutlineItem& item : items) {
        if (!outlineWithinLevels(item.children, level + 1, count)) {
            return false;
        }
    }
    return true;
}

// The path of the last item the reader took (it reads depth first).
QList<int> outlineLastPath(const QList<OutlineItem>& items)
{
    QList<int> path;
    for (const QList<OutlineItem>* level = &items; !level->isEmpty(); level = &level->last().children) {
        path.append(int(level->size() - 1));
    }
    return path;
}

// The paths of the items that differ from before in title, destination or
// open state, and of the ancestors of those whose open state changed (their
// counts change), in reading order; true when some open state changed.
bool outlineDiffer(const QList<OutlineItem>& items, const QList<OutlineItem>& before, QList<QList<int>>& paths)
{
    bool anyOpen = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OutlineItem& item = items.at(i);
        const OutlineItem& was = before.at(i);
        const bool opened = !item.children.isEmpty() && item.open != was.open;
        const qsizetype mark = paths.size();
        const bool below = outlineDiffer(item.children, was.children, paths);
        if (opened || below || item.retarget || item.title != was.title) {
            paths.insert(mark, item.path);
        }
        anyOpen = anyOpen || opened || below;
    }
    return anyOpen;
}

// How the walk to a bookmark follows the document's outline: /First and
// /Next; a bookmark is found only as an indirect dictionary.
struct OutlineQpdfLinks
{
    QPDFObjectHandle first(QPDFObjectHandle node) const { return node.getKey("/First"); }
    QPDFObjectHandle next(QPDFObjectHandle node) const { return node.getKey("/Next"); }
    bool linked(QPDFObjectHandle node) const { return node.isDictionary(); }
    bool found(QPDFObjectHandle node) const { return node.isDictionary() && node.isIndirect(); }
    bool key(QPDFObjectHandle node, QPDFObjGen* key) const
    {
        if (!node.isIndirect()) {
            return false;
        }
        *key = node.getObjGen();
        return true;
    }
};

using OutlineQpdfWalk = OutlineWalk<QPDFObjectHandle, QPDFObjGen, OutlineQpdfLinks>;

// Whether the document's outline holds a bookmark after the one at path in
// reading order (depth first): a child of it, or a next sibling of it or of
// one of its ancestors. True also when path leads nowhere.
bool outlineGoesOn(QPDFObjectHandle outlines, const QList<int>& path)
{
    OutlineQpdfWalk walk(outlines, {});
    QPDFObjectHandle node = walk.seek(path);
    if (!node.isInitialized() || node.getKey("/First").isDictionary()) {
        return true;
    }
    for (qsizetype level = 0; level < path.size(); ++level) {
        if (walk.at(level).getKey("/Next").isDictionary()) {
            return true;
        }
    }
    return false;
}

} // namespace

QByteArray QpdfTools::setOutline(const QByteArray& pdf, const QByteArray& password,
                                 const QList<OutlineItem>& items, QString* error, OutlineEdit* edit,
                                 const QList<OutlineItem>* before)
{
    if (edit) {
        *edit = OutlineEdit();
    }
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle root = qpdf.getRoot();
        if (before) {
            std::optional<QByteArray> written = setOutlineItems(qpdf, pdf, items, *before, edit);
            if (written) {
                return *written;
            }
        }
        OutlineMap old;
        std::set<QPDFObjGen> visited;
        mapOutline(root.getKey("/Outlines"), QString(), old, visited, 0);
        if (outlineBeyondReader(old)) {
            refuse(error, QStringLiteral("This document's bookmarks go deeper than %1 levels or number more than "
                                         "%2, and those past that would be lost.")
                              .arg(OutlineItem::maxLevels)
                              .arg(OutlineItem::maxItems));
            return {};
        }

        QPDFObjectHandle outlines = root.getKey("/Outlines");
        if (!items.isEmpty() && outlineItemCount(items) == old.size() &&
            outlineKeepsShape(items, outlines, QString(), old)) {
            OutlineEdit done;
            done.inPlace = true;
            std::vector<QPDFObjectHandle> changed;
            OutlinePages pages(qpdf);
            outlineUpdateLevel(items, QString(), old, pages, changed, done.written);
            if (outlineSetCount(outlines, true, outlineRootCount(items))) {
                changed.push_back(outlines);
            }
            QByteArray written = writeUpdate(qpdf, pdf, changed);
            if (edit) {
                *edit = std::move(done);
            }
            return written;
        }

        // The old items go: nothing but the outline refers to them.
        std::vector<QPDFObjectHandle> freed(old.cbegin(), old.cend());
        freed.push_back(root.getKey("/Outlines"));
        if (items.isEmpty()) {
            root.removeKey("/Outlines");
            if (nameValue(root.getKey("/PageMode")) == QLatin1String("/UseOutlines")) {
                root.removeKey("/PageMode");
            }
            return writeUpdate(qpdf, pdf, {root}, freed);
        }

        NewObjects made(qpdf);
        outlines = made.make(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
        QPDFObjectHandle first;
        QPDFObjectHandle last;
        writeOutlineItems(made, items, outlines, old, allPages(qpdf), &first, &last);
        outlines.replaceKey("/First", first);
        outlines.replaceKey("/Last", last);
        outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(outlineRootCount(items)));
        root.replaceKey("/Outlines", outlines);
        std::vector<QPDFObjectHandle> changed = made.made();
        changed.push_back(root);
        return writeUpdate(qpdf, pdf, changed, freed);
    } catch (const std::exception& e) {
        return transformFailed(error, QStringLiteral("setOutline"), e);
    }
}

void QpdfTools::mapOutline(QPDFObjectHandle node, const QString& prefix, OutlineMap& map,
                           std::set<QPDFObjGen>& visited, int depth)
{
    if (depth > outlineMapMaxDepth || !node.isDictionary()) {
        return;
    }
    QPDFObjectHandle item = node.getKey("/First");
    if (!item.isDictionary()) {
        return;
    }
    for (int i = 0; map.size() < outlineMapMaxItems; ++i) {
        if (item.isIndirect() && !visited.insert(item.getObjGen()).second) {
            return;
        }
        const QString key =
            prefix.isEmpty() ? QString::number(i) : prefix + QLatin1Char('.') + QString::number(i);
        map.insert(key, item);
        mapOutline(item, key, map, visited, depth + 1);
        item = item.getKey("/Next");
        if (!item.isDictionary()) {
            return;
        }
    }
}

void QpdfTools::writeOutlineItems(NewObjects& made, const QList<OutlineItem>& items, QPDFObjectHandle parent,
                                  const OutlineMap& old, const std::vector<QPDFObjectHandle>& pages,
                                  QPDFObjectHandle* first, QPDFObjectHandle* last)
{
    QPDFObjectHandle previous;
    for (const OutlineItem& item : items) {
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Title", QPDFObjectHandle::newString(encodeText(item.title).toStdString()));
        dict.replaceKey("/Parent", parent);

        const auto found = item.path.isEmpty() ? old.cend() : old.constFind(outlinePathKey(item.path));
        if (found != old.cend()) {
            QPDFObjectHandle before = *found;
            // The reader gives a title past its length limit as empty text:
            // such a title stays as it was instead of being wiped.
            if (item.title.isEmpty() &&
                textValue(before.getKey("/Title")).size() > OutlineItem::maxTitleLength) {
                dict.replaceKey("/Title", before.getKey("/Title"));
            }
            if (item.retarget) {
                outlineCopyKeys(before, dict, outlineLookKeys, std::size(outlineLookKeys));
            } else {
                outlineCopyKeys(before, dict, outlineKeptKeys, std::size(outlineKeptKeys));
            }
        }
        if ((found == old.cend() || item.retarget) && item.page >= 0 && size_t(item.page) < pages.size()) {
            dict.replaceKey("/Dest", destinationArray(pages.at(size_t(item.page)), item.top));
        }
        dict = made.make(dict);

        if (!item.children.isEmpty()) {
            QPDFObjectHandle childFirst;
            QPDFObjectHandle childLast;
            writeOutlineItems(made, item.children, dict, old, pages, &childFirst, &childLast);
            dict.replaceKey("/First", childFirst);
            dict.replaceKey("/Last", childLast);
            const int shown = item.visibleCount();
            dict.replaceKey("/Count", QPDFObjectHandle::newInteger(item.open ? shown : -shown));
        }

        if (previous.isInitialized()) {
            previous.replaceKey("/Next", dict);
            dict.replaceKey("/Prev", previous);
        } else {
            *first = dict;
        }
        previous = dict;
    }
    *last = previous;
}

std::optional<QByteArray> QpdfTools::setOutlineItems(QPDF& qpdf, const QByteArray& pdf,
                                                     const QList<OutlineItem>& items,
                                                     const QList<OutlineItem>& before, OutlineEdit* edit)
{
    QPDFObjectHandle outlines = qpdf.getRoot().getKey("/Outlines");
    if (items.isEmpty() || !outlines.isDictionary() || !outlines.isIndirect() ||
        !OutlineItem::sameShape(items, before) || !outlinePathsArePositions(items, {})) {
        return std::nullopt;
    }
    // A bookmark below the ones read would keep a count this path can't
    // work out: the whole path maps the document's outline first.
    qsizetype count = 0;
    if (!outlineWithinLevels(before, 1, &count) || count > OutlineItem::maxItems) {
        return std::nullopt;
    }
    if (count == OutlineItem::maxItems && outlineGoesOn(outlines, outlineLastPath(before))) {
        return std::nullopt; // the reader stopped at its cap
    }
    QList<QList<int>> paths;
    const bool anyOpen = outlineDiffer(items, before, paths);
    // Every bookmark is found before anything is written: a chain that does
    // not reach one leaves the document to the whole rewrite.
    // The paths come in reading order, so one walk finds them all.
    std::vector<QPDFObjectHandle> found;
    found.reserve(size_t(paths.size()));
    OutlineQpdfWalk walk(outlines, {});
    for (const QList<int>& path : paths) {
        QPDFObjectHandle dict = walk.seek(path);
        if (!dict.isInitialized()) {
            return std::nullopt;
        }
        found.push_back(dict);
    }
    OutlineEdit done;
    done.inPlace = true;
    std::vector<QPDFObjectHandle> changed;
    OutlinePages pages(qpdf);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (outlineUpdateItem(found.at(size_t(i)), *OutlineItem::at(items, paths.at(i)), pages)) {
            changed.push_back(found.at(size_t(i)));
            done.written.append(paths.at(i));
        }
    }
    if (anyOpen && outlineSetCount(outlines, true, outlineRootCount(items))) {
        changed.push_back(outlines);
    }
    QByteArray written = writeUpdate(qpdf, pdf, changed);
    if (edit) {
        *edit = std::move(done);
    }
    return written;
}
