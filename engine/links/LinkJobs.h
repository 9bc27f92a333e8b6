#pragma once

#include "EditResult.h"
#include "links/LinkInfo.h"
#include "links/OutlineItem.h"
#include "pdfium/Pdfium.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

class AnnotKeys;
class PdfEngine;

// The engine's links and bookmarks: links are read through PDFium, and every
// change to links or to the outline is a qpdf transform over the document's
// bytes (QpdfToolsLinks.h) run by the engine's transform runner, which keeps the
// bytes from before under the result's undo token.
//
// The public members are blocking calls for any thread but the engine's.
// Rectangles and heights come and go in view points; the engine turns them into
// page space before qpdf writes them. PdfEngine derives from this class.
class LinkJobs
{
public:
    // The link annotations of the page in /Annots order, at most the first
    // 5,000 annotations looked at. Links without area are left out; the others
    // keep their true position as annotIndex. The appearance fields keep their
    // defaults. Empty when the document is not open or the page does not load.
    QList<LinkInfo> links(int docId, int page);

    // The link at annotIndex completed from the document's bytes (border, colour,
    // highlight, and the action where PDFium reports none); a default record
    // (annotIndex -1) when that position holds no listed link.
    LinkInfo linkDef(int docId, int page, int annotIndex);

    // Link edits ("add the link", "change the link", "move the link", "delete
    // the links"). An added link becomes the last annotation of its page;
    // annotIndex is ignored. updateLink rewrites the link at link.page and
    // link.annotIndex; moveLink changes only its rectangle. deleteLinks takes
    // (page, annotIndex) pairs and removes the links among them.
    EditResult addLink(int docId, const LinkInfo& link);
    EditResult updateLink(int docId, const LinkInfo& link);
    EditResult moveLink(int docId, int page, int annotIndex, const QRectF& rect);
    EditResult deleteLinks(int docId, const QList<std::pair<int, int>>& positions);

    // Writes items as the document's whole outline ("change the bookmarks").
    // Items read from the document keep their destination and look through
    // their path; a retargeted item gets page and top (view points) instead.
    EditResult setOutline(int docId, const QList<OutlineItem>& items);

protected:
    LinkJobs() = default;
    ~LinkJobs() = default;
    LinkJobs(const LinkJobs&) = delete;
    LinkJobs& operator=(const LinkJobs&) = delete;

    // Engine thread only. Fill the target fields of out from a link's action or
    // destination.
    static void readLinkAction(FPDF_DOCUMENT doc, FPDF_LINK link, LinkInfo& out);
    static void readDestination(FPDF_DOCUMENT doc, FPDF_DEST dest, LinkInfo& out);
    // The link with rect and, for a go-to link with a height, targetTop in page
    // space; what does not load stays as it was. Engine thread only.
    static LinkInfo linkToPageSpace(FPDF_DOCUMENT doc, LinkInfo link);

private:
    // A qpdf link routine over the document's bytes, given the link in page space.
    using LinkWriter = QByteArray (*)(const QByteArray& pdf, const QByteArray& password, const LinkInfo& link,
                                      QString* error);

    PdfEngine& engine();
    // Turns the link into page space and runs writer over the document's bytes.
    EditResult editLink(int docId, const QString& label, const LinkInfo& link, LinkWriter writer);
    // The page's links, each with its key from keys when given.
    static QList<LinkInfo> linksOfPage(FPDF_DOCUMENT doc, int page, AnnotKeys* keys);
    // After an outline edit written in place (asked for, the bookmarks at
    // written changed): kept, the outline read before, becomes what a whole
    // read of doc gives, reading only the bookmarks written. False, with kept
    // as it was, when the shapes differ or a bookmark does not read.
    static bool outlineAfterEdit(FPDF_DOCUMENT doc, const QList<OutlineItem>& asked,
                                 const QList<QList<int>>& written, QList<OutlineItem>& kept);
    // The link in page space, through a blocking call; unchanged when the
    // document is not open, none when the call failed.
    std::optional<LinkInfo> inPageSpace(int docId, const LinkInfo& link);
    // Turns the tops of retargeted items into page space, at every level.
    static void outlineToPageSpace(FPDF_DOCUMENT doc, QList<OutlineItem>& items);
    // Whether the page is turned 90 or 270 degrees: the top of its view is
    // then a place along the page's x axis, which a destination keeps as its
    // left (QpdfTools::destinationArray).
    static bool isSideways(FPDF_PAGE page);
    // A height on the page's view as a destination keeps it: the page-space y,
    // or x on a page turned sideways.
    static double destinationTop(FPDF_PAGE page, double viewTop);
};
