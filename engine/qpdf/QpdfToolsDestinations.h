#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QPDF;

// Where links and named destinations lead once pages are copied into another
// document. qpdf copies no page through another: a destination naming a page
// comes out of a copy leading to nothing, and the names a document keeps in
// its catalog stay behind. Every route that copies pages between documents
// mends its copies here. Rules as for every qpdf routine (qpdf/QpdfTools.h).
namespace QpdfTools {

// Each copied page of the source, by its object, to its copy.
using PageCopies = std::map<QPDFObjGen, QPDFObjectHandle>;

// The named destinations of a document being made: the catalog's /Dests
// (keyed by names) and the name tree (keyed by strings).
struct NamedDestinations
{
    std::map<std::string, QPDFObjectHandle> names;
    std::map<std::string, QPDFObjectHandle> strings;
};

// Each name of a source that came along, to the name it has in the document
// it came into (itself, unless that document held it already), for its links
// to follow. A name that is not here did not come along.
struct DestinationRenames
{
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> strings;
};

// The named destinations of from that lead to its copied pages, added to
// into, leading to the copies; a name into already holds is renamed
// "<name>_<number>" (then "_2", "_3", ... while still taken), noted in
// *renames.
void takeNamedDestinations(QPDF& from, const PageCopies& pages, int number, NamedDestinations& into,
                           DestinationRenames* renames);
// The named destinations doc holds as they stand: the catalog's /Dests and
// its name tree's (what of the tree reads; the rest is noted in the log under
// the document's number).
NamedDestinations readNamedDestinations(QPDF& doc, int number);

// The named destinations of a source read once (readNamedDestinations), with
// the names that lead to each of its pages, for a source whose pages go into
// many documents (the files of a split): each document looks only at the
// names of the pages it holds, not at every name of the source.
struct NamedDestinationsByPage
{
    NamedDestinations read;
    // Source page, by its object, to the keys of read.names and read.strings
    // whose destination (or whose dictionary's /D) is an explicit one on it.
    std::map<QPDFObjGen, std::vector<std::string>> names;
    std::map<QPDFObjGen, std::vector<std::string>> strings;
};
NamedDestinationsByPage namedDestinationsByPage(NamedDestinations read);
// takeNamedDestinations from such a source: the same names come along, renamed
// the same way, as when every name of from.read is looked at.
void takeNamedDestinations(const NamedDestinationsByPage& from, const PageCopies& pages, int number,
                           NamedDestinations& into, DestinationRenames* renames);

// The links (and go-to actions) of the copied pages lead to the copies of
// their target pages, and named ones follow their name's renaming; one whose
// target page or name didn't come along is left leading nowhere (for
// removeLinksLeadingNowhere). Pages whose copy holds another number of
// annotations are left as they are. The indirect objects changed go into
// *changed when given.
void carryLinks(const std::vector<QPDFObjectHandle>& sourcePages, const PageCopies& copies,
                const DestinationRenames& renames, std::vector<QPDFObjectHandle>* changed = nullptr);

// The named destinations into out's catalog, /Dests for names and a name
// tree for strings, replacing what it held; nothing when there are none.
void writeNamedDestinations(QPDF& out, const NamedDestinations& names);

// pdf, whose pages from at on are the renderer's copies of the pages
// sourcePages (from 0, in that order) of source, with the copies' links
// leading to the copies of their targets, source's named destinations that
// lead to copied pages added to pdf's own (a name pdf holds already is
// renamed "<name>_2", see takeNamedDestinations), and the copies' links whose
// target stayed behind taken out. Only the copies and the named destinations
// change, so that taking the copies out again (removePages) gives back every
// other object as it was. Written as one update appended to pdf (see
// writeUpdate). Empty on failure, with qpdf's text in *error and in
// "qpdf.log". Never throws.
QByteArray linkCopiedPages(const QByteArray& pdf, const QByteArray& password, const QByteArray& source,
                           const QByteArray& sourcePassword, const QList<int>& sourcePages, int at, QString* error);

// A page of a source shown on a page of another document (a comparison
// report's halves): the page (from 0) that shows it, and where: view points
// of the source page (from the top left of the page as shown, after its
// rotation) scaled by scale and moved by (dx, dy) are view points of that
// page.
struct PagePlacement
{
    int page = -1;
    double scale = 1;
    double dx = 0;
    double dy = 0;
};

// A document whose pages another document shows, drawn as pictures without
// their annotations: its bytes, its password and where each page shown
// (from 0) is.
struct PlacedSource
{
    QByteArray pdf;
    QByteArray password;
    std::map<int, PagePlacement> pages;
};

// pdf with a link on its pages wherever a shown page of a source had one:
// each leads to where its target page is shown, by its destination (its
// place on the page moved as the page is) or by a name of its source that
// joins pdf's (a name an earlier source holds renamed "<name>_<number>", the
// first source 1), and a link to a web address leads there. Links whose
// target page isn't shown, and links of other kinds, are left out. Written
// whole. Empty on failure, with qpdf's text in *error and in "qpdf.log".
// Never throws.
QByteArray placeLinks(const QByteArray& pdf, const std::vector<PlacedSource>& sources, QString* error);

} // namespace QpdfTools
