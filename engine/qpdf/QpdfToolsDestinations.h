#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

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

// A source's names that another document took first: old name to new, for
// its links to follow.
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

// The links (and go-to actions) of the copied pages lead to the copies of
// their target pages, and named ones follow their name's renaming. Pages
// whose copy holds another number of annotations are left as they are.
void carryLinks(const std::vector<QPDFObjectHandle>& sourcePages, const PageCopies& copies,
                const DestinationRenames& renames);

// The named destinations into out's catalog, /Dests for names and a name
// tree for strings, replacing what it held; nothing when there are none.
void writeNamedDestinations(QPDF& out, const NamedDestinations& names);

} // namespace QpdfTools
