#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QPDF;

// Joining whole documents into one new document with qpdf: their pages in
// order, one interactive form holding every document's fields, and an outline
// that keeps every document's bookmarks.
//
// PDFium's page import copies pages alone, and the widgets it copies keep a
// /Parent that no longer leads to their field: the fields stop working and no
// reader finds the form. qpdf copies each document's pages, fields and
// widgets through one map of its objects, so a field whose widgets lie on
// several pages stays one field.
namespace QpdfTools {

// What combinePdfs did besides joining the pages.
struct CombineReport
{
    // Fields renamed because another document before them used the same name
    // at the top of its form, as "old name → new name", in document order.
    QStringList renamedFields;
    int fields = 0;    // top-level fields of the combined form
    int bookmarks = 0; // bookmarks of the combined outline, those made for the documents included
};

// The pages of sources, in order, in one new document, which comes back
// written (QpdfTools::writePdf); sources are changed in memory on the way
// (renamed fields, resolved names) and are not to be written afterwards.
//
// Form: one /AcroForm with every source's fields. A top-level field whose name
// an earlier source's top-level field has too is renamed "<name>_<n>", n being
// its source's number counted from 1 (and "_2", "_3", ... after that while the
// name is still taken); report lists it. Default appearances and alignment
// that a source's fields inherited from its own form are written into its
// top-level fields when they differ from the combined form's, and resources
// of a source's form whose names another source used for something else are
// added under new names, the fields' default appearances following them.
// /NeedAppearances and /SigFlags hold when any source sets them.
//
// Outline: one bookmark per source, titled titles[i] and pointing at the
// source's first page, with the source's own bookmarks below it. Bookmarks
// keep their title, colour, style and open state; destinations (named ones
// resolved) lead to the copied pages, web links stay, other actions are left
// out. At most OutlineItem::maxItems bookmarks and OutlineItem::maxLevels
// levels are read of each source, as the engine's outline reader does.
//
// Links: a link's destination (its own or its go-to action's) that names a
// page of its source leads to that page's copy. Named destinations that lead
// to a source's pages are merged, the catalog's /Dests and the name tree's
// each under its own kind of name; a name that an earlier source has is
// renamed "<name>_<n>" as the fields are, and the source's links name it so.
//
// A source without pages adds nothing and gets no bookmark. Throws what qpdf
// throws.
QByteArray combinePdfs(const std::vector<QPDF*>& sources, const QStringList& titles, CombineReport* report);

} // namespace QpdfTools
