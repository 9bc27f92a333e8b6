#pragma once

#include <QList>

#include <set>
#include <utility>
#include <vector>

// Finds bookmarks by path (sibling indexes from the top level down) in an
// outline held as first-child and next-sibling links, the way a document
// stores it. The walk keeps where it stands at every level, so paths asked in
// depth-first order (each after the one before) share what was walked: all of
// an edit's bookmarks cost one pass over the siblings before them, not one
// per bookmark. A path before the last one starts again from the root.
//
// Links supplies the document's side, for a node handle Node:
//   Node first(Node) and Node next(Node): the links to follow;
//   bool linked(Node): whether the node is one to follow on from;
//   bool found(Node): whether a node at the end of a level counts as found;
//   bool key(Node, Key*): the node's identity, false for one without.
// Every step moves along a chain by one of the path's indexes, so a damaged
// chain ends the walk; it never runs on. A chain of siblings that comes back
// to one it passed loops: the walk gives up there.
template <typename Node, typename Key, typename Links>
class OutlineWalk
{
public:
    OutlineWalk(Node root, Links links) : m_root(root), m_links(std::move(links)) {}

    // The node at path; a default Node when the chain does not reach it, or
    // for the empty path or a negative index.
    Node seek(const QList<int>& path)
    {
        if (path.isEmpty()) {
            return fail();
        }
        qsizetype shared = 0;
        while (shared < path.size() && shared < depth() && m_levels[size_t(shared)].index == path.at(shared)) {
            ++shared;
        }
        if (shared == path.size()) {
            m_levels.resize(size_t(shared)); // the same path, or one above it
            return m_levels.back().node;
        }
        if (shared < depth() && m_levels[size_t(shared)].index > path.at(shared)) {
            m_levels.clear(); // a path before the last one: start again
            shared = 0;
        }
        // The level that differs goes on from where it stood; the levels
        // below start at their first child.
        for (qsizetype level = shared; level < path.size(); ++level) {
            const int index = path.at(level);
            if (index < 0) {
                return fail();
            }
            if (level < depth()) {
                m_levels.resize(size_t(level) + 1);
            } else {
                Level start;
                start.node = m_links.first(level == 0 ? m_root : m_levels.back().node);
                m_levels.push_back(std::move(start));
                if (!visit(m_levels.back())) {
                    return fail();
                }
            }
            Level& at = m_levels.back();
            while (at.index < index && m_links.linked(at.node)) {
                at.node = m_links.next(at.node);
                ++at.index;
                if (!visit(at)) {
                    return fail();
                }
            }
            if (at.index != index || !m_links.found(at.node)) {
                return fail();
            }
        }
        return m_levels.back().node;
    }

    // The node at level (0 the top) of the last path found.
    Node at(qsizetype level) const { return m_levels.at(size_t(level)).node; }

private:
    struct Level
    {
        int index = 0;
        Node node{};
        std::set<Key> passed; // the siblings walked on this level
    };

    qsizetype depth() const { return qsizetype(m_levels.size()); }

    // False when the node the level stands on was passed before.
    bool visit(Level& level)
    {
        Key key;
        return !m_links.linked(level.node) || !m_links.key(level.node, &key) || level.passed.insert(key).second;
    }

    Node fail()
    {
        m_levels.clear();
        return Node();
    }

    Node m_root;
    Links m_links;
    std::vector<Level> m_levels;
};
