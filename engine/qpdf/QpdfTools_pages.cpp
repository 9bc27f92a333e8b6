// QpdfTools: taking pages out of a document with everything that leads to them.
#include "qpdf/QpdfToolsPages.h"

#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

// A page that leaves a document must leave it whole: while anything still
// refers to it (a bookmark's destination, a link, a named destination, a
// structure element, a field's widget), every writer keeps it and all it
// draws, and readers find references that lead outside the page tree. The
// removal walks the places that name pages and takes out what leads to the
// pages that go, at the level a reader expects to miss it: a link leaves its
// page, a bookmark keeps its title and loses its destination, a named
// destination or a structure element leaves its tree. Walks are bounded in
// depth and in the objects they visit, and never pass an object twice.

namespace {

constexpr int pagesMaxDepth = 64;
constexpr int pagesMaxVisits = 2000000;
// Named destinations that name other names are followed this far.
constexpr int pagesMaxNameHops = 4;

bool pagesIsName(QPDFObjectHandle object, const char* name)
{
    return object.isName() && object.getName() == name;
}

// Where a removal stands: what goes, what it changed.
class PagesRemoval
{
public:
    // goes says whether a destination that leads to page (a null handle when
    // it leads to none) leads where nothing is any more.
    PagesRemoval(QPDF& qpdf, std::vector<QPDFObjectHandle>* changed, std::function<bool(QPDFObjectHandle)> goes)
        : m_qpdf(qpdf), m_changed(changed), m_goes(std::move(goes))
    {
    }

    void removePages(const std::vector<QPDFObjectHandle>& pages);
    // Of the pages onPages names only, when given.
    int removeLinks(const std::set<QPDFObjGen>* onPages = nullptr);

private:
    void touch(QPDFObjectHandle owner);
    bool eraseFrom(QPDFObjectHandle array, QPDFObjGen item, QPDFObjectHandle owner);
    void loadTreeParents();
    QPDFObjectHandle treeParent(QPDFObjectHandle node);
    void removeFromTree(QPDFObjectHandle page);
    void removeWidget(QPDFObjectHandle widget);
    void loadNames();
    QPDFObjectHandle destinationPage(QPDFObjectHandle destination, int hops);
    bool destinationGoes(QPDFObjectHandle destination);
    bool actionGoes(QPDFObjectHandle action);
    bool linkGoes(QPDFObjectHandle annot);
    void removeNamedDestinations();
    // What pruneTree leaves of a tree node: its first and last keys (none
    // when it holds none), and whether it held some and the pruning took all.
    struct TreeRange
    {
        std::optional<std::pair<QPDFObjectHandle, QPDFObjectHandle>> keys;
        bool emptied = false;
    };
    // owner: the indirect object a direct node is written in.
    TreeRange pruneTree(QPDFObjectHandle node, QPDFObjectHandle owner, const char* pairsKey,
                        const std::function<bool(QPDFObjectHandle, QPDFObjectHandle)>& drop, int depth);
    void clearParentTree(QPDFObjectHandle node, QPDFObjectHandle owner, int depth);
    void removeStructure();
    bool structItemGoes(QPDFObjectHandle item);
    void pruneStructKids(QPDFObjectHandle holder, QPDFObjectHandle owner, int depth);
    void collectElements(QPDFObjectHandle element, int depth);
    void sweep(QPDFObjectHandle value, QPDFObjectHandle owner, int depth, bool pairs = false);
    bool leadsToGone(QPDFObjectHandle value);

    QPDF& m_qpdf;
    std::vector<QPDFObjectHandle>* m_changed;
    std::function<bool(QPDFObjectHandle)> m_goes;
    std::set<QPDFObjGen> m_touched;
    std::set<QPDFObjGen> m_gone;        // pages taken out and structure elements removed
    std::set<QPDFObjGen> m_goneAnnots;  // annotations of the pages taken out
    std::set<long long> m_goneParents;  // their keys in the structure's parent tree
    std::optional<std::map<QPDFObjGen, QPDFObjectHandle>> m_treeParents; // page or node -> the node listing it
    std::optional<std::map<std::string, QPDFObjectHandle>> m_names; // "n" + name or "s" + string -> destination
    std::set<QPDFObjGen> m_visited;
    int m_visits = 0;
};

void PagesRemoval::touch(QPDFObjectHandle owner)
{
    if (owner.isIndirect() && m_touched.insert(owner.getObjGen()).second && m_changed) {
        m_changed->push_back(owner);
    }
}

bool PagesRemoval::eraseFrom(QPDFObjectHandle array, QPDFObjGen item, QPDFObjectHandle owner)
{
    if (!array.isArray()) {
        return false;
    }
    bool erased = false;
    for (int i = array.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle entry = array.getArrayItem(i);
        if (entry.isIndirect() && entry.getObjGen() == item) {
            array.eraseItem(i);
            erased = true;
        }
    }
    if (erased) {
        touch(array.isIndirect() ? array : owner);
    }
    return erased;
}

// The page tree read from its root: which node lists each page and node.
// One whose /Parent names another node (a reader follows the tree, not the
// /Parent) is mended to name the node that lists it.
void PagesRemoval::loadTreeParents()
{
    if (m_treeParents) {
        return;
    }
    m_treeParents.emplace();
    std::set<QPDFObjGen> seen;
    int visits = 0;
    std::vector<std::pair<QPDFObjectHandle, int>> todo{{m_qpdf.getRoot().getKey("/Pages"), 0}};
    while (!todo.empty()) {
        auto [node, depth] = todo.back();
        todo.pop_back();
        if (!node.isDictionary() || !node.isIndirect() || depth > pagesMaxDepth || ++visits > pagesMaxVisits ||
            !seen.insert(node.getObjGen()).second) {
            continue;
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
            QPDFObjectHandle kid = kids.getArrayItem(i);
            if (!kid.isIndirect() || !kid.isDictionary() || !m_treeParents->emplace(kid.getObjGen(), node).second) {
                continue;
            }
            QPDFObjectHandle named = kid.getKey("/Parent");
            if (!named.isIndirect() || named.getObjGen() != node.getObjGen()) {
                kid.replaceKey("/Parent", node);
                touch(kid);
            }
            todo.emplace_back(kid, depth + 1);
        }
    }
}

QPDFObjectHandle PagesRemoval::treeParent(QPDFObjectHandle node)
{
    loadTreeParents();
    const auto found = node.isIndirect() ? m_treeParents->find(node.getObjGen()) : m_treeParents->end();
    return found == m_treeParents->end() ? QPDFObjectHandle::newNull() : found->second;
}

void PagesRemoval::removeFromTree(QPDFObjectHandle page)
{
    // One page less below every node above it.
    QPDFObjectHandle up = treeParent(page);
    for (int depth = 0; up.isDictionary() && depth < pagesMaxDepth; ++depth, up = treeParent(up)) {
        QPDFObjectHandle count = up.getKey("/Count");
        if (count.isInteger()) {
            up.replaceKey("/Count", QPDFObjectHandle::newInteger(std::max<long long>(0, count.getIntValue() - 1)));
            touch(up);
        }
    }
    // Out of its parent's kids; a node left without kids leaves its own
    // parent's (the root stays).
    QPDFObjectHandle node = page;
    for (int depth = 0; depth < pagesMaxDepth; ++depth) {
        QPDFObjectHandle parent = treeParent(node);
        if (!parent.isDictionary()) {
            return;
        }
        QPDFObjectHandle kids = parent.getKey("/Kids");
        if (!eraseFrom(kids, node.getObjGen(), parent) || kids.getArrayNItems() > 0 ||
            !treeParent(parent).isDictionary()) {
            return;
        }
        node = parent;
    }
}

void PagesRemoval::removeWidget(QPDFObjectHandle widget)
{
    QPDFObjectHandle root = m_qpdf.getTrailer().getKey("/Root");
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (!widget.isIndirect() || !form.isDictionary()) {
        return;
    }
    const QPDFObjectHandle formOwner = form.isIndirect() ? form : root;
    QPDFObjectHandle node = widget;
    for (int depth = 0; depth < pagesMaxDepth; ++depth) {
        QPDFObjectHandle parent = node.getKey("/Parent");
        const bool top = !parent.isDictionary();
        QPDFObjectHandle list = top ? form.getKey("/Fields") : parent.getKey("/Kids");
        if (!eraseFrom(list, node.getObjGen(), top ? formOwner : parent)) {
            return;
        }
        eraseFrom(form.getKey("/CO"), node.getObjGen(), formOwner);
        if (top || list.getArrayNItems() > 0) {
            return;
        }
        node = parent;
    }
}

void PagesRemoval::loadNames()
{
    if (m_names) {
        return;
    }
    m_names.emplace();
    QPDFObjectHandle root = m_qpdf.getTrailer().getKey("/Root");
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
        for (const std::string& key : dests.getKeys()) {
            m_names->emplace("n" + key.substr(1), dests.getKey(key));
        }
    }
    // The name tree's leaves, read once; pruneTree keeps them in step.
    std::set<QPDFObjGen> seen;
    std::function<void(QPDFObjectHandle, int)> read = [&](QPDFObjectHandle node, int depth) {
        if (!node.isDictionary() || depth > pagesMaxDepth ||
            (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            return;
        }
        QPDFObjectHandle names = node.getKey("/Names");
        for (int i = 0; names.isArray() && i + 1 < names.getArrayNItems(); i += 2) {
            QPDFObjectHandle key = names.getArrayItem(i);
            if (key.isString()) {
                m_names->emplace("s" + key.getStringValue(), names.getArrayItem(i + 1));
            }
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
            read(kids.getArrayItem(i), depth + 1);
        }
    };
    QPDFObjectHandle tree = root.getKey("/Names");
    if (tree.isDictionary()) {
        read(tree.getKey("/Dests"), 0);
    }
}

QPDFObjectHandle PagesRemoval::destinationPage(QPDFObjectHandle destination, int hops)
{
    if (hops > pagesMaxNameHops) {
        return QPDFObjectHandle::newNull();
    }
    if (destination.isArray()) {
        return destination.getArrayNItems() > 0 ? destination.getArrayItem(0) : QPDFObjectHandle::newNull();
    }
    if (destination.isDictionary()) {
        return destinationPage(destination.getKey("/D"), hops + 1);
    }
    if (destination.isName() || destination.isString()) {
        loadNames();
        const std::string key =
            destination.isName() ? "n" + destination.getName().substr(1) : "s" + destination.getStringValue();
        const auto found = m_names->find(key);
        return found == m_names->end() ? QPDFObjectHandle::newNull() : destinationPage(found->second, hops + 1);
    }
    return QPDFObjectHandle::newNull();
}

bool PagesRemoval::destinationGoes(QPDFObjectHandle destination)
{
    return m_goes(destinationPage(destination, 0));
}

bool PagesRemoval::actionGoes(QPDFObjectHandle action)
{
    return action.isDictionary() && pagesIsName(action.getKey("/S"), "/GoTo") &&
           destinationGoes(action.getKey("/D"));
}

bool PagesRemoval::linkGoes(QPDFObjectHandle annot)
{
    if (annot.hasKey("/Dest")) {
        return destinationGoes(annot.getKey("/Dest"));
    }
    // A link with neither (a null one reads as none) leads to no page.
    QPDFObjectHandle action = annot.getKey("/A");
    return action.isNull() ? m_goes(QPDFObjectHandle::newNull()) : actionGoes(action);
}

int PagesRemoval::removeLinks(const std::set<QPDFObjGen>* onPages)
{
    int removed = 0;
    m_qpdf.updateAllPagesCache();
    for (QPDFObjectHandle page : m_qpdf.getAllPages()) {
        if (onPages && onPages->count(page.getObjGen()) == 0) {
            continue;
        }
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = annots.isArray() ? annots.getArrayNItems() - 1 : -1; i >= 0; --i) {
            QPDFObjectHandle annot = annots.getArrayItem(i);
            if (annot.isDictionary() && pagesIsName(annot.getKey("/Subtype"), "/Link") && linkGoes(annot)) {
                annots.eraseItem(i);
                touch(annots.isIndirect() ? annots : page);
                ++removed;
            }
        }
    }
    return removed;
}

// Takes out of a name or number tree below node the pairs (key, value) whose
// value drop picks (pairsKey "/Names" or "/Nums"), and the kids it empties;
// keeps each /Limits in step.
PagesRemoval::TreeRange PagesRemoval::pruneTree(QPDFObjectHandle node, QPDFObjectHandle owner,
                                                const char* pairsKey,
                                                const std::function<bool(QPDFObjectHandle, QPDFObjectHandle)>& drop,
                                                int depth)
{
    TreeRange range;
    if (!node.isDictionary() || depth > pagesMaxDepth || ++m_visits > pagesMaxVisits ||
        (node.isIndirect() && !m_visited.insert(node.getObjGen()).second)) {
        return range;
    }
    if (node.isIndirect()) {
        owner = node;
    }
    const auto widen = [&range](QPDFObjectHandle first, QPDFObjectHandle last) {
        range.keys = range.keys ? std::make_pair(range.keys->first, last) : std::make_pair(first, last);
    };
    bool had = false;
    QPDFObjectHandle pairs = node.getKey(pairsKey);
    if (pairs.isArray()) {
        had = pairs.getArrayNItems() > 1;
        const QPDFObjectHandle pairsOwner = pairs.isIndirect() ? pairs : owner;
        for (int i = (pairs.getArrayNItems() / 2) * 2 - 2; i >= 0; i -= 2) {
            if (drop(pairs.getArrayItem(i), pairs.getArrayItem(i + 1))) {
                pairs.eraseItem(i + 1);
                pairs.eraseItem(i);
                touch(pairsOwner);
            }
        }
        for (int i = 0; i + 1 < pairs.getArrayNItems(); i += 2) {
            widen(pairs.getArrayItem(i), pairs.getArrayItem(i));
        }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
        had = had || kids.getArrayNItems() > 0;
        const QPDFObjectHandle kidsOwner = kids.isIndirect() ? kids : owner;
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
            if (pruneTree(kids.getArrayItem(i), kidsOwner, pairsKey, drop, depth + 1).emptied) {
                kids.eraseItem(i);
                touch(kidsOwner);
            }
        }
        for (QPDFObjectHandle kid : kids.aitems()) {
            QPDFObjectHandle limits = kid.isDictionary() ? kid.getKey("/Limits") : QPDFObjectHandle::newNull();
            if (limits.isArray() && limits.getArrayNItems() == 2) {
                widen(limits.getArrayItem(0), limits.getArrayItem(1));
            }
        }
    }
    range.emptied = had && !range.keys && !(kids.isArray() && kids.getArrayNItems() > 0);
    if (node.hasKey("/Limits") && range.keys) {
        QPDFObjectHandle limits = QPDFObjectHandle::newArray({range.keys->first, range.keys->second});
        if (QpdfTools::objectFingerprint(limits, 1) != QpdfTools::objectFingerprint(node.getKey("/Limits"), 1)) {
            node.replaceKey("/Limits", limits);
            touch(owner);
        }
    }
    return range;
}

void PagesRemoval::removeNamedDestinations()
{
    loadNames();
    QPDFObjectHandle root = m_qpdf.getTrailer().getKey("/Root");
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
        bool removed = false;
        for (const std::string& key : dests.getKeys()) {
            if (destinationGoes(dests.getKey(key))) {
                dests.removeKey(key);
                touch(dests.isIndirect() ? dests : root);
                removed = true;
            }
        }
        if (removed && dests.getKeys().empty()) {
            root.removeKey("/Dests");
            touch(root);
        }
    }
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
        m_visited.clear();
        QPDFObjectHandle owner = names.isIndirect() ? names : root;
        const TreeRange left =
            pruneTree(names.getKey("/Dests"), owner, "/Names",
                      [this](QPDFObjectHandle, QPDFObjectHandle value) { return destinationGoes(value); }, 0);
        // A tree (and a name dictionary) that held only these names goes
        // with them, as it came with them.
        if (left.emptied) {
            names.removeKey("/Dests");
            touch(owner);
            if (names.getKeys().empty()) {
                root.removeKey("/Names");
                touch(root);
            }
        }
    }
}

bool PagesRemoval::structItemGoes(QPDFObjectHandle item)
{
    if (!item.isDictionary()) {
        return false;
    }
    QPDFObjectHandle page = item.getKey("/Pg");
    if (page.isIndirect() && m_gone.count(page.getObjGen()) != 0) {
        return true;
    }
    QPDFObjectHandle object = item.getKey("/Obj");
    return pagesIsName(item.getKey("/Type"), "/OBJR") && object.isIndirect() &&
           m_goneAnnots.count(object.getObjGen()) != 0;
}

void PagesRemoval::collectElements(QPDFObjectHandle element, int depth)
{
    if (!element.isDictionary() || depth > pagesMaxDepth || ++m_visits > pagesMaxVisits) {
        return;
    }
    if (element.isIndirect() && !m_gone.insert(element.getObjGen()).second) {
        return;
    }
    QPDFObjectHandle kids = element.getKey("/K");
    if (kids.isArray()) {
        for (QPDFObjectHandle kid : kids.aitems()) {
            collectElements(kid, depth + 1);
        }
    } else {
        collectElements(kids, depth + 1);
    }
}

void PagesRemoval::pruneStructKids(QPDFObjectHandle holder, QPDFObjectHandle owner, int depth)
{
    if (depth > pagesMaxDepth || ++m_visits > pagesMaxVisits ||
        (holder.isIndirect() && !m_visited.insert(holder.getObjGen()).second)) {
        return;
    }
    if (holder.isIndirect()) {
        owner = holder;
    }
    QPDFObjectHandle kids = holder.getKey("/K");
    if (kids.isDictionary()) {
        if (structItemGoes(kids)) {
            collectElements(kids, 0);
            holder.removeKey("/K");
            touch(owner);
        } else {
            pruneStructKids(kids, owner, depth + 1);
        }
        return;
    }
    if (!kids.isArray()) {
        return;
    }
    const QPDFObjectHandle kidsOwner = kids.isIndirect() ? kids : owner;
    for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle kid = kids.getArrayItem(i);
        if (structItemGoes(kid)) {
            collectElements(kid, 0);
            kids.eraseItem(i);
            touch(kidsOwner);
        } else if (kid.isDictionary()) {
            pruneStructKids(kid, kidsOwner, depth + 1);
        }
    }
}

void PagesRemoval::removeStructure()
{
    QPDFObjectHandle tree = m_qpdf.getTrailer().getKey("/Root").getKey("/StructTreeRoot");
    if (!tree.isDictionary()) {
        return;
    }
    m_visited.clear();
    pruneStructKids(tree, tree, 0);
    const QPDFObjectHandle owner = tree.isIndirect() ? tree : m_qpdf.getTrailer().getKey("/Root");
    m_visited.clear();
    pruneTree(tree.getKey("/ParentTree"), owner, "/Nums",
              [this](QPDFObjectHandle key, QPDFObjectHandle value) {
                  return (key.isInteger() && m_goneParents.count(key.getIntValue()) != 0) ||
                         (value.isIndirect() && m_gone.count(value.getObjGen()) != 0);
              },
              0);
    m_visited.clear();
    clearParentTree(tree.getKey("/ParentTree"), owner, 0);
    m_visited.clear();
    pruneTree(tree.getKey("/IDTree"), owner, "/Names",
              [this](QPDFObjectHandle, QPDFObjectHandle value) {
                  return value.isIndirect() && m_gone.count(value.getObjGen()) != 0;
              },
              0);
}

bool PagesRemoval::leadsToGone(QPDFObjectHandle value)
{
    if (value.isIndirect() && m_gone.count(value.getObjGen()) != 0) {
        return true;
    }
    if (value.isArray() && value.getArrayNItems() > 0) {
        QPDFObjectHandle first = value.getArrayItem(0);
        return first.isIndirect() && m_gone.count(first.getObjGen()) != 0 && value.getArrayNItems() > 1 &&
               value.getArrayItem(1).isName();
    }
    return value.isDictionary() && actionGoes(value);
}

// Whatever still leads to a page that went (or to a structure element or an
// annotation that did), anywhere the trailer reaches, goes: the entry that
// holds it. The keyed pairs of name and number trees (pairs) went by their
// trees and are only looked into; the structure's parent tree is left to
// removeStructure.
void PagesRemoval::sweep(QPDFObjectHandle value, QPDFObjectHandle owner, int depth, bool pairs)
{
    if (depth > pagesMaxDepth || ++m_visits > pagesMaxVisits) {
        return;
    }
    if (value.isIndirect()) {
        if (m_gone.count(value.getObjGen()) != 0 || !m_visited.insert(value.getObjGen()).second) {
            return;
        }
        owner = value;
    }
    QPDFObjectHandle container = value.isStream() ? value.getDict() : value;
    if (container.isDictionary()) {
        for (const std::string& key : container.getKeys()) {
            QPDFObjectHandle item = container.getKey(key);
            if (key == "/ParentTree") {
                continue;
            }
            const bool keyed = key == "/Names" || key == "/Nums";
            if (!keyed && leadsToGone(item)) {
                container.removeKey(key);
                touch(owner);
            } else {
                sweep(item, owner, depth + 1, keyed);
            }
        }
    } else if (container.isArray()) {
        for (int i = container.getArrayNItems() - 1; i >= 0; --i) {
            QPDFObjectHandle item = container.getArrayItem(i);
            if (!pairs && leadsToGone(item)) {
                container.eraseItem(i);
                touch(owner);
            } else {
                sweep(item, owner, depth + 1);
            }
        }
    }
}

// The parent tree's arrays (one entry per marked-content id of a page) keep
// their length: an element that went becomes null in them.
void PagesRemoval::clearParentTree(QPDFObjectHandle node, QPDFObjectHandle owner, int depth)
{
    if (!node.isDictionary() || depth > pagesMaxDepth || ++m_visits > pagesMaxVisits ||
        (node.isIndirect() && !m_visited.insert(node.getObjGen()).second)) {
        return;
    }
    if (node.isIndirect()) {
        owner = node;
    }
    QPDFObjectHandle pairs = node.getKey("/Nums");
    for (int i = 1; pairs.isArray() && i < pairs.getArrayNItems(); i += 2) {
        QPDFObjectHandle value = pairs.getArrayItem(i);
        const QPDFObjectHandle valueOwner = value.isIndirect() ? value : pairs.isIndirect() ? pairs : owner;
        for (int k = 0; value.isArray() && k < value.getArrayNItems(); ++k) {
            QPDFObjectHandle item = value.getArrayItem(k);
            if (item.isIndirect() && m_gone.count(item.getObjGen()) != 0) {
                value.setArrayItem(k, QPDFObjectHandle::newNull());
                touch(valueOwner);
            }
        }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
        clearParentTree(kids.getArrayItem(i), kids.isIndirect() ? kids : owner, depth + 1);
    }
}

void PagesRemoval::removePages(const std::vector<QPDFObjectHandle>& pages)
{
    for (QPDFObjectHandle page : pages) {
        m_gone.insert(page.getObjGen());
        QPDFObjectHandle parents = page.getKey("/StructParents");
        if (parents.isInteger()) {
            m_goneParents.insert(parents.getIntValue());
        }
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle annot = annots.getArrayItem(i);
            if (annot.isIndirect()) {
                m_goneAnnots.insert(annot.getObjGen());
            }
            QPDFObjectHandle parent = annot.getKey("/StructParent");
            if (parent.isInteger()) {
                m_goneParents.insert(parent.getIntValue());
            }
            if (pagesIsName(annot.getKey("/Subtype"), "/Widget")) {
                removeWidget(annot);
            }
        }
    }
    for (QPDFObjectHandle page : pages) {
        removeFromTree(page);
    }
    // Names first read while every destination still leads somewhere.
    loadNames();
    removeLinks();
    removeStructure();
    removeNamedDestinations();
    m_gone.insert(m_goneAnnots.cbegin(), m_goneAnnots.cend());
    m_visited.clear();
    m_visits = 0;
    sweep(m_qpdf.getTrailer(), QPDFObjectHandle::newNull(), 0);
    m_qpdf.updateAllPagesCache();
}

} // namespace

void QpdfTools::removePages(QPDF& qpdf, const std::vector<QPDFObjectHandle>& pages,
                            std::vector<QPDFObjectHandle>* changed)
{
    std::set<QPDFObjGen> gone;
    for (const QPDFObjectHandle& page : pages) {
        gone.insert(page.getObjGen());
    }
    PagesRemoval removal(qpdf, changed, [gone](QPDFObjectHandle page) {
        return page.isIndirect() && gone.count(page.getObjGen()) != 0;
    });
    removal.removePages(pages);
    // The sweep takes such links out within its bounds; this takes every one.
    removeRepliesLeadingNowhere(qpdf, changed);
}

QByteArray QpdfTools::removePages(const QByteArray& pdf, const QByteArray& password, const QList<int>& pages,
                                  QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        const std::vector<QPDFObjectHandle> all = qpdf.getAllPages();
        std::vector<QPDFObjectHandle> chosen;
        for (int page : pages) {
            if (page < 0 || size_t(page) >= all.size()) {
                throw std::runtime_error("no page " + std::to_string(page + 1));
            }
            chosen.push_back(all.at(size_t(page)));
        }
        std::vector<QPDFObjectHandle> changed;
        removePages(qpdf, chosen, &changed);
        return writeUpdate(qpdf, pdf, changed);
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("remove pages"), e);
    }
    return {};
}

int QpdfTools::removeLinksLeadingNowhere(QPDF& qpdf, std::vector<QPDFObjectHandle>* changed,
                                         const std::set<QPDFObjGen>* onPages)
{
    std::set<QPDFObjGen> pages;
    for (QPDFObjectHandle page : qpdf.getAllPages()) {
        pages.insert(page.getObjGen());
    }
    PagesRemoval removal(qpdf, changed, [pages](QPDFObjectHandle page) {
        return !page.isIndirect() || pages.count(page.getObjGen()) == 0;
    });
    return removal.removeLinks(onPages);
}

int QpdfTools::removeRepliesLeadingNowhere(QPDF& qpdf, std::vector<QPDFObjectHandle>* changed,
                                           const QList<int>* onPages)
{
    std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
    std::set<QPDFObjGen> listed;
    for (QPDFObjectHandle& page : pages) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle annot = annots.getArrayItem(i);
            if (annot.isIndirect()) {
                listed.insert(annot.getObjGen());
            }
        }
    }
    std::set<QPDFObjGen> touched;
    int count = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (onPages && !onPages->contains(int(p))) {
            continue;
        }
        QPDFObjectHandle& page = pages.at(p);
        QPDFObjectHandle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle annot = annots.getArrayItem(i);
            // A reply type without a target (what the sweep of a removal
            // leaves) answers nothing either.
            if (!annot.isDictionary() || (!annot.hasKey("/IRT") && !annot.hasKey("/RT"))) {
                continue;
            }
            QPDFObjectHandle target = annot.getKey("/IRT");
            if (target.isIndirect() && listed.count(target.getObjGen()) != 0) {
                continue;
            }
            annot.removeKey("/IRT");
            annot.removeKey("/RT");
            ++count;
            // A direct annotation is written in its page's /Annots.
            QPDFObjectHandle owner = annot.isIndirect() ? annot : annots.isIndirect() ? annots : page;
            if (changed && touched.insert(owner.getObjGen()).second) {
                changed->push_back(owner);
            }
        }
    }
    return count;
}
