// QpdfTools: rewriting a document's outline (its bookmarks).
#include "links/QpdfToolsLinks.h"

#include "qpdf/QpdfTools.h"
#include "signing/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QStringList>

#include <iterator>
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

} // namespace

QByteArray QpdfTools::setOutline(const QByteArray& pdf, const QByteArray& password,
                                 const QList<OutlineItem>& items, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle root = qpdf.getRoot();
        OutlineMap old;
        std::set<QPDFObjGen> visited;
        mapOutline(root.getKey("/Outlines"), QString(), old, visited, 0);
        if (outlineBeyondReader(old)) {
            if (error) {
                *error =
                    QStringLiteral("the outline has more than %1 bookmarks or %2 levels, which would be lost")
                        .arg(OutlineItem::maxItems)
                        .arg(OutlineItem::maxLevels);
            }
            return {};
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
        QPDFObjectHandle outlines = made.make(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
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
