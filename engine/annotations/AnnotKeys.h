#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>

// The keys that name a document's annotations for as long as it is open: the
// one identity every lookup, listing, selection and undo step uses, so that a
// comment is found by who it is, not by where it stands in its page's
// /Annots or by a name it shares.
//
// An annotation whose /NM is its page's only one of that text goes by that
// /NM (an /NM beginning with "#" counts as none); every other one (without
// /NM, or sharing it) gets a key of its own, "#k" and a number, which nothing
// in a file can be: such a key is never written into the document. A key
// stays with its annotation while other annotations of the page come and go,
// and is not handed to another one later.
//
// The table knows each page only by what its annotations are, in order (their
// subtypes, /NM and places): a page is matched against what the table saw
// there last. What went through removed() is followed exactly; any other
// change is matched up, annotations at both ends first and then each kind in
// order, so an annotation taken out of several alike by another route can
// leave its key to a twin. A page whose annotations were only put in another
// order (the tab order set, one undone) is followed by their places as well:
// of several alike, each keeps its key wherever it went. A page that comes
// back as it was before a change (a document put back from a copy, a page
// restored) takes its keys from then.
//
// One table per open document (OpenDocument::annotKeys); engine thread only.
class AnnotKeys
{
public:
    // What one entry of a page's /Annots is, as far as keys go. subtype -1
    // stands for an entry that is no annotation; it gets no key.
    struct Print
    {
        int subtype = -1;
        QString name; // /NM as stored
        // Where it lies on its page: /Rect's left, bottom, right and top in
        // hundredths of a point; all 0 when it has none.
        std::array<int, 4> place{};
        bool operator==(const Print& other) const = default;
    };

    // One page's entries and their keys, by index.
    struct Page
    {
        QList<Print> prints;
        QStringList keys;

        // The index of the annotation with this key; -1 when none has it (an
        // empty key names nothing).
        int indexOf(const QString& key) const;
        // text when it is a key here, else the key of the first annotation
        // whose /NM is text, else text itself: a reply's target name read
        // from a file, turned into what the page's lists call it.
        QString keyFor(const QString& text) const;
    };

    // The keys of the page whose entries are now prints, in order.
    Page page(int pageIndex, const QList<Print>& prints);
    // The entry at index of the page, as page() last gave it, is gone.
    void removed(int pageIndex, int index);

    // Whether key is one the table made (never an /NM of the document).
    static bool isOwnKey(const QString& key);

private:
    struct Record
    {
        QList<Print> prints;
        QStringList keys;
        qsizetype weight() const { return prints.size() + 1; }
    };

    // The keys of prints matched against what was at their page before.
    Record matched(const Record& before, const QList<Print>& prints);
    // A key for entry index of prints, none of those in taken.
    QString freshKey(const QList<Print>& prints, qsizetype index, const QSet<QString>& taken);
    // Keeps a record that held keys of the table's own, for a page that may
    // come back as it was.
    void retire(Record record);
    const Record* retiredLike(const QList<Print>& prints) const;

    QHash<int, Record> m_pages;
    std::deque<Record> m_retired; // oldest first
    qsizetype m_retiredWeight = 0;
    quint64 m_next = 1;
};
