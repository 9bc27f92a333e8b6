#pragma once

#include "content/PageObject.h"
#include "pdfium/Pdfium.h"

#include <QList>
#include <QTransform>

// The object editor's work on one loaded page: listing the selectable
// objects, checking the indexes an edit was handed, moving groups of objects
// by view-space transforms and removing objects. Indexes are positions in the
// page's top-level object list. Engine thread only; nothing here regenerates
// the page content or closes the page, which the edit around it does.
namespace PageObjects {

// The sentence of every edit whose indexes no longer fit the page.
QString staleSelectionMessage();

// The selectable objects of the page (page index pageIndex), in object-list
// order: pictures, paths that are filled or stroked (a path whose draw mode
// cannot be read counts as drawn), and form groups; nothing under half a
// point both ways and nothing lying more than a point off the page.
QList<PageObject> list(FPDF_PAGE page, int pageIndex);

// Whether the groups and transforms fit a page of objectCount objects: at
// least one group, one transform per group, no empty group and every index
// in 0..objectCount - 1.
bool groupsFit(const QList<QList<int>>& groups, int transformCount, int objectCount);

// The page-space matrix of a view-space transform: P x T x P^-1 in Qt's
// row-vector order, P the page's view transform.
QTransform pageSpaceMatrix(const QTransform& pageToView, const QTransform& viewTransform);

// Concatenates m after the object's own matrix.
void transformObject(FPDF_PAGEOBJECT object, const QTransform& m);

// Moves each group of the page by its transform (view points). An index that
// occurs more than once is moved once, by the first group that names it.
// The groups must fit (groupsFit).
void transformGroups(FPDF_PAGE page, const QList<QList<int>>& groups, const QList<QTransform>& transforms);

// The indexes sorted and without repeats; empty when any is off the page's
// object list (or none was given).
QList<int> deletableIndexes(const QList<int>& objects, int objectCount);

// Takes the objects at the indexes (valid, see deletableIndexes) off the page
// and destroys them. False when PDFium refused to remove one; objects removed
// before it stay removed, so the caller puts the document back.
bool removeObjects(FPDF_PAGE page, const QList<int>& indexes);

} // namespace PageObjects

// Whether the picture object is stored as JPEG: exactly one filter, and that
// one is DCTDecode. A picture with two or more filters is not.
bool isJpegPicture(FPDF_PAGEOBJECT picture);
