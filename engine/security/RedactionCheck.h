#pragma once

#include "PageText.h"
#include "pdfium/Pdfium.h"
#include "text/PageTextWire.h"

#include <QList>
#include <QRectF>
#include <QStringList>

#include <memory>
#include <optional>
#include <set>

// Applying redactions' reads of one marked page, shared by the engine and the
// page-text children that read marked pages beside it: before applying, the
// words under the page's marks; after it, the check of the rewritten page
// (which characters under the marks survive outside the overlays that
// applying drew). Whoever holds the library's state for the page calls it.
namespace RedactionCheck {

// The box is not empty and its centre lies inside or on the edge of a mark.
bool underMarks(const QRectF& box, const QList<QRectF>& marks);

// The words under the marks of one page, read before applying: each marked run
// of characters longer than three, and its parts longer than three that hold a
// digit or an at sign, straight from the page's text (a character's code is
// read only when it lies under a mark).
QStringList wordsUnder(FPDF_TEXTPAGE textPage, const QList<QRectF>& marks);

// What is read of a marked page before applying: the words under its marks
// (none when its text doesn't load) and its annotation entries; nothing when
// the page doesn't load.
std::optional<PageTextWire::MarkedPage> readMarked(FPDF_DOCUMENT doc, int page, const QList<QRectF>& marks);

// The characters of the loaded page's text (text, read with its glyph boxes
// from textPage) whose boxes lie under marks and that are neither blanks nor
// part of this run's overlays, the last overlayTexts text objects of the page
// that wear the overlays' marked content. objects, when given, gets the text
// objects that hold them.
int survivors(FPDF_PAGE page, FPDF_TEXTPAGE textPage, const PageText& text, const QList<QRectF>& marks,
              int overlayTexts, std::set<FPDF_PAGEOBJECT>* objects);

// One page of a document read for redaction: its text with the glyph boxes,
// null when the page doesn't load, and its survivors when marks were given
// and its text loaded (-1 otherwise).
struct PageRead
{
    std::shared_ptr<PageText> text;
    int survivors = -1;
};
PageRead readPage(FPDF_DOCUMENT doc, int page, const QList<QRectF>* marks, int overlayTexts);

} // namespace RedactionCheck
