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
// per bookmark. A path before the last one in that order starts again from
// the root.
//
// Links supplies the document's side, for a node handle Node:
//   Node first(Node) and Node next(Node): the links to follow;
//   bool linked(Node): whether the node is one to follow on from;
//   bool found(Node): whether a node at the end of a level counts as found;
//   bool key(Node, Key*): the node's identity, false for one without.
// Every step moves along a chain by one of the path's indexes, so a damaged
// chain ends the walk; it never runs on. A link that leads to a bookmark the
// walk already passed, on any level (a looping chain of siblings, or a first
// child that is the bookmark itself or an ancestor), makes the walk give up:
// in a sound outline, paths in reading order never come back to one.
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
            return restart();
        }
        qsizetype shared = 0;
        while (shared < path.size() && shared < depth() && m_levels[size_t(shared)].index == path.at(shared)) {
            ++shared;
        }
        if (shared == path.size() && shared == depth()) {
            return m_levels.back().node; // the same path
        }
        if (shared == path.size() || (shared < depth() && m_levels[size_t(shared)].index > path.at(shared))) {
            restart(); // a path before the last one (or above it): start again
            shared = 0;
        }
        // The level that differs goes on from where it stood; the levels
        // below start at their first child.
        for (qsizetype level = shared; level < path.size(); ++level) {
            const int index = path.at(level);
            if (index < 0) {
                return restart();
            }
            if (level < depth()) {
                m_levels.resize(size_t(level) + 1);
            } else {
                Level start;
                start.node = m_links.first(level == 0 ? m_root : m_levels.back().node);
                m_levels.push_back(std::move(start));
                if (!visit(m_levels.back().node)) {
                    return restart();
                }
            }
            Level& at = m_levels.back();
            while (at.index < index && m_links.linked(at.node)) {
                at.node = m_links.next(at.node);
                ++at.index;
                if (!visit(at.node)) {
                    return restart();
                }
            }
            if (at.index != index || !m_links.found(at.node)) {
                return restart();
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
    };

    qsizetype depth() const { return qsizetype(m_levels.size()); }

    // False when the walk passed node before.
    bool visit(Node node)
    {
        Key key;
        return !m_links.linked(node) || !m_links.key(node, &key) || m_passed.insert(key).second;
    }

    // Forgets the walk, so that the next path starts from the root; a
    // default Node, for a path not found.
    Node restart()
    {
        m_levels.clear();
        m_passed.clear();
        return Node();
    }

    Node m_root;
    Links m_links;
    std::vector<Level> m_levels;
    std::set<Key> m_passed; // every bookmark walked since the root
};
