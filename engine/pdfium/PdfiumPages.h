#pragma once

#include "pdfium/Pdfium.h"

#include <QByteArray>
#include <QList>

#include <optional>

// What PDFium's page copies take and what they leave behind. Engine thread
// only.

// The pages a page range given to PDFium's import names ("1-3, 6": 1-based
// pages and runs of pages separated by commas, blanks anywhere), read as
// PDFium reads it, so that the engine knows which pages an import copies.
// From 0, in the range's order, repeats kept; none (nullopt) for a range
// PDFium refuses: another character, an empty part, page 0, a page past
// count, a run that goes backwards or has more than one "-".
std::optional<QList<int>> pdfiumPageRange(const QByteArray& range, int count);

// Whether one of the pages of doc holds a link annotation, whose destination
// a copy of the page loses.
bool pdfiumAnyLink(FPDF_DOCUMENT doc, const QList<int>& pages);

// Whether pages PDFium copied into a document of their own and wrote whole
// (written, as FPDF_SaveAsCopy wrote it) may hold a link annotation. Such a
// file holds every object as it is, outside any stream, and PDFium writes
// the name Link in plain letters, so a link's /Subtype shows as "/Link";
// true also when those bytes stand anywhere else.
bool pdfiumCopyMayLink(const QByteArray& written);
