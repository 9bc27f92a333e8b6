#pragma once

#include "links/LinkInfo.h"
#include "links/OutlineItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <exception>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QPDF;
class QPDFObjGen;
class QPDFObjectHandle;

// The qpdf side of links and bookmarks: reading a link's definition from the
// document's bytes, the link annotation writer and the outline rewrite.
//
// The transforms (addLink, updateLink, setLinkRect, deleteLinks, setOutline)
// have the shape of every qpdf transform of the engine: the document's bytes
// and password in, the new bytes out (the old ones with one update appended
// that holds only what the edit changed, see QpdfTools::writeUpdate). Empty
// bytes with *error left empty mean there was nothing to do; a qpdf failure gives empty bytes, its message in
// *error and "<routine> failed: <message>" in "qpdf.log". They never throw.
// Rectangles and heights are in page space here: the engine converts them.
//
// Numbers are written with two decimals, trailing zeros and then a trailing
// point dropped (72, 0.5, 0.33).
namespace QpdfTools {

class NewObjects;

// Completes out with what the bytes say about the link at annotIndex of page:
// border, width, dash, colour, highlight mode, and the action type with its
// address or file. Writes only what it finds; false when the position holds no
// link or the bytes do not read. Never logs, never throws.
bool readLink(const QByteArray& pdf, const QByteArray& password, int page, int annotIndex, LinkInfo& out);

// Appends a new link annotation to link.page; nothing to do when the page is
// not in the document.
QByteArray addLink(const QByteArray& pdf, const QByteArray& password, const LinkInfo& link, QString* error);

// Rewrites the link at link.page, link.annotIndex in place; nothing to do when
// that position holds no link. Keys the writer does not name stay.
QByteArray updateLink(const QByteArray& pdf, const QByteArray& password, const LinkInfo& link,
                      QString* error);

// Gives the link at page, annotIndex a new /Rect and drops its /QuadPoints;
// nothing else changes.
QByteArray setLinkRect(const QByteArray& pdf, const QByteArray& password, int page, int annotIndex,
                       const QRectF& rect, QString* error);

// Removes the links at the (page, annotIndex) positions from their pages'
// /Annots. Repeated positions count once and positions that hold no link are
// passed over; nothing to do when nothing was removed.
QByteArray deleteLinks(const QByteArray& pdf, const QByteArray& password,
                       const QList<std::pair<int, int>>& links, QString* error);

// Writes the link's keys into the annotation dictionary annot: type, rectangle,
// flags, border, colour, highlight mode and action; /Dest goes. pages are the
// document's pages in order, for go-to targets. A visible border gets its
// appearance (see writeLinkAppearance), an invisible link none.
void writeLinkAnnot(NewObjects& made, QPDFObjectHandle annot, const LinkInfo& link,
                    const std::vector<QPDFObjectHandle>& pages);

// Gives the link annotation annot a normal appearance, a new form of made,
// drawing its border as its /Rect, /C and /BS (or /Border) say: width, colour,
// solid or dashed; one without a visible border loses its appearance.
void writeLinkAppearance(NewObjects& made, QPDFObjectHandle annot);

// [page /XYZ null top null], or [page /Fit] when top is negative. On a page
// turned 90 or 270 degrees, top is a page-space x and goes in the left place:
// [page /XYZ top null null].
QPDFObjectHandle destinationArray(QPDFObjectHandle page, double top);

// The page's /Annots array; a missing one, or one that is not an array, is
// replaced by a new empty array first.
QPDFObjectHandle annotsArray(QPDFObjectHandle page);

// The page dictionaries in page order.
std::vector<QPDFObjectHandle> allPages(QPDF& qpdf);

// The letter's position in "NIOP"; -1 for any other.
int highlightIndex(QChar letter);

// Reports a qpdf failure inside a transform: the user's sentence into *error
// when given, "label failed: <library's text>" into "qpdf.log". Returns empty
// bytes, the transform's failure value.
QByteArray transformFailed(QString* error, const QString& label, const std::exception& e);

// Old outline items by position key, as mapOutline collects them.
using OutlineMap = QHash<QString, QPDFObjectHandle>;

// Writes items as the document's whole new outline, carrying over the
// destination, action, structure element, colour and style of each bookmark
// whose path names an old one. An empty list removes the outline (and a
// /PageMode of /UseOutlines). Fails, with the outline left whole, when the old
// outline holds bookmarks the engine's reader never showed (past
// OutlineItem::maxItems or OutlineItem::maxLevels): a rewrite would drop them.
//
// Where every bookmark keeps its place in the tree (the items' paths are
// their positions and the old outline is a sound chain of exactly those
// bookmarks), only the bookmarks whose title, destination or open state
// changed are written, each in its own object, with the counts of their
// ancestors that changed; *edit (when given) then says so and lists the paths
// of the bookmarks written. Anything else rewrites the whole outline.
struct OutlineEdit
{
    bool inPlace = false;
    QList<QList<int>> written;
};
//
// before, when given, is the outline as the engine read it from these bytes:
// where items keep its shape, the bookmarks that differ from it are found by
// their paths alone and the rest of the outline is not read.
QByteArray setOutline(const QByteArray& pdf, const QByteArray& password, const QList<OutlineItem>& items,
                      QString* error, OutlineEdit* edit = nullptr, const QList<OutlineItem>* before = nullptr);

// setOutline's path for an outline that keeps the shape of before (see
// there); none when it cannot be taken and the outline is written otherwise.
// Throws what qpdf throws.
std::optional<QByteArray> setOutlineItems(QPDF& qpdf, const QByteArray& pdf, const QList<OutlineItem>& items,
                                          const QList<OutlineItem>& before, OutlineEdit* edit);

// Collects the items below node into map by position key, prefix being node's
// own key (empty for the outline root). Stops past depth 64, at 100,000 entries
// and, along a chain of siblings, at an object met before.
void mapOutline(QPDFObjectHandle node, const QString& prefix, OutlineMap& map, std::set<QPDFObjGen>& visited,
                int depth);

// Writes one level of items under parent and, recursively, the levels below,
// each a new object of made; *first and *last get the level's first and last
// item dictionaries.
void writeOutlineItems(NewObjects& made, const QList<OutlineItem>& items, QPDFObjectHandle parent,
                       const OutlineMap& old, const std::vector<QPDFObjectHandle>& pages,
                       QPDFObjectHandle* first, QPDFObjectHandle* last);

} // namespace QpdfTools
