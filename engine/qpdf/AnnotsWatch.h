#pragma once

#include <QList>
#include <QPair>

#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

class QPDF;

// What a rewrite of a document in qpdf took out of its pages' /Annots.
// Made over the document before the rewrite touches it, asked once the
// rewrite is done and before it is written: the entries that are no longer
// on their page, as (page, index into the page's /Annots as it was). The
// engine hands them to its table of annotation keys, which then follows
// their going exactly (an entry taken out of several alike would otherwise
// leave its key to a twin). Entries are known by their object: an entry
// written directly into /Annots counts as itself, however it was changed.
class AnnotsWatch
{
public:
    explicit AnnotsWatch(QPDF& qpdf);

    // The places of the entries gone from their page since the watch was
    // made, pages ascending, each page's indices ascending. Pages are taken
    // by their place in the page tree, which a rewrite of annotations keeps.
    QList<QPair<int, int>> taken() const;

    // The places two rewrites took one after the other, first's in the
    // document as it came and then's in the document first left, as places
    // of the document as it came.
    static QList<QPair<int, int>> oneAfterAnother(const QList<QPair<int, int>>& first,
                                                  const QList<QPair<int, int>>& then);

private:
    QPDF& m_qpdf;
    std::vector<std::vector<QPDFObjectHandle>> m_before; // by page, its /Annots entries
};
