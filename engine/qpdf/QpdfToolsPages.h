#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <qpdf/QPDFObjGen.hh>

#include <functional>
#include <set>
#include <vector>

class QPDF;
class QPDFObjectHandle;

// The qpdf side of the engine's page edits: taking pages out of a document
// together with everything that leads to them, and links that lead nowhere.
// Rules as for every qpdf routine (qpdf/QpdfTools.h).
namespace QpdfTools {

// Takes the pages out of the document and every way to reach them, so that
// a writer that leaves out what nothing refers to leaves them out and all
// that only they used: their place in the page tree; the widgets on them
// from the form's fields (a field left without widgets leaves its parent's
// /Kids, or /Fields); the links on other pages that lead to them, from those
// pages; the structure elements that lie on them, with their entries in the
// structure's parent and ID trees; the named destinations that lead to
// them (a /Dests or name tree they empty goes, and a /Names left empty by
// it); and wherever else a destination, a go-to action or a plain
// reference leads to them (a bookmark keeps its title and loses its
// destination, /OpenAction goes); a reply on another page to a comment of
// theirs becomes a comment of its own (removeRepliesLeadingNowhere). The
// indirect objects changed go into *changed, each once.
void removePages(QPDF& qpdf, const std::vector<QPDFObjectHandle>& pages, std::vector<QPDFObjectHandle>* changed);

// The document's bytes without the pages at the given 0-based indexes (see
// removePages): the bytes with one update appended where they take one (see
// writeUpdate), else written whole. Empty on failure, with the user's sentence
// in *error and "remove pages: <qpdf's text>" in "qpdf.log". Never throws.
QByteArray removePages(const QByteArray& pdf, const QByteArray& password, const QList<int>& pages,
                       QString* error);

// Takes out of every page (of the pages onPages names, when given) the links
// whose destination or go-to action leads to no page of the document (a page
// left out of a copy of some pages, a destination without a page); the
// indirect objects changed go into *changed. Returns how many went.
int removeLinksLeadingNowhere(QPDF& qpdf, std::vector<QPDFObjectHandle>* changed = nullptr,
                              const std::set<QPDFObjGen>* onPages = nullptr);

// Makes every annotation of the pages whose reply target (/IRT) is no
// annotation of a page of the document, or that has a reply type (/RT)
// without a target, a comment of its own: its /IRT and /RT go, so that nothing reaches a comment that left with its page (its
// dictionary, its text) through a reply that stayed. The indirect objects
// changed go into *changed. Returns how many replies lost their target.
// With onPages, only the annotations of those pages (0-based) are looked at
// (pages just copied in from another file); targets may be on any page.
int removeRepliesLeadingNowhere(QPDF& qpdf, std::vector<QPDFObjectHandle>* changed = nullptr,
                                const QList<int>* onPages = nullptr);

// Up to size bytes of the source qpdf read from, from offset on (fewer at its
// end, none beyond it); valid until the next call.
using SourceBytes = std::function<QByteArrayView(qint64 offset, qint64 size)>;

// Whether the page tree lists some page object at more than one place (the
// document's pages then share one dictionary, and what changes one changes
// the others). Reads the tree's nodes and pages only; with source, a page
// object the file holds plainly is known from a look at its bytes instead.
// *countsHold, when given, says whether every node's /Count is the number of
// pages below it as PDFium counts them (the leaves in order): only then does
// following the counts lead to the page PDFium gives for an index.
bool listsAPageTwice(QPDF& qpdf, const SourceBytes& source = {}, bool* countsHold = nullptr);

// The document's bytes with every page object that its page tree lists at
// more than one place given a copy of its own for each place after the first:
// a shallow copy of the page (sharing its content and resources) with copies
// of its annotations, /P pointing to it and popups, parents and replies among
// them pointing to each other; a widget copy joins its field's /Kids, and a
// widget that is a field itself stays on the first place alone. Written as
// one update appended to pdf, so that the bytes begin with pdf's. Empty when
// no page is listed twice, when the update can't be appended (an encrypted or
// repaired document, which is then left as it is) and on failure (qpdf's
// message in *error and in "qpdf.log"). Never throws.
QByteArray copyPagesListedTwice(const QByteArray& pdf, const QByteArray& password, QString* error);

} // namespace QpdfTools
