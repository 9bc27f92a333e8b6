#pragma once

#include "DocumentView.h"
#include "forms/FieldDef.h"
#include "forms/FormField.h"

#include <QList>
#include <QString>
#include <QStringList>

// The rules of Prepare a form that need no window: the starting definition
// and base name of each field tool, the names the program makes for fields,
// aligning and distributing rectangles, and the tab-order sorts. Rectangles
// are view points of their page (top-left origin, y downwards). Names are
// compared with case. Pure functions, any thread.

// The definition a field drawn with tool starts from: a grey border 1.0
// wide, then what the tool sets (the barcode has no border and is read-only).
// Any tool that is not a field tool gives a text field.
FieldDef defaultFieldDef(DocumentView::Tool tool);
// "Text", "Check Box", "Group", "Dropdown", "List Box", "Button",
// "Signature", "Date", "Image", "Barcode"; "Text" for other tools.
QString fieldToolBaseName(DocumentView::Tool tool);
// base followed by the smallest number from 1 that makes a name not in names.
QString nextFreeFieldName(const QString& base, const QStringList& names);
// A label found beside a field made fit to be a field name: brackets and
// apostrophes dropped, . / % # read as spaces, white space simplified, at
// most 60 characters.
QString cleanFieldName(const QString& name);
// name itself when it is not in names, else "name 2", "name 3", ...
QString uniqueDetectedName(const QString& name, const QStringList& names);
// A detected text field named after a signature or a date: the first becomes
// a signature 30 points tall keeping its bottom edge, the second a date field
// with the "mm/dd/yyyy" scripts. Other definitions are left as they are.
void applyDetectedKind(FieldDef& def);

// Lines up, sizes or spaces the rectangles by how ("left", "right", "top",
// "bottom", "hcenter", "vcenter", "width", "height", "size", "distH",
// "distV"); the first rectangle is the reference and stays. Distributing
// keeps the two outermost centres and spaces the others evenly between them.
// Any other word leaves the list as it is.
void alignFieldRects(QList<QRectF>& rects, const QString& how);

// The fields sorted for the Tab key: by rows (centres more than 6 points
// apart vertically go higher first, else further left first) or by columns
// (the same with x and y swapped).
QList<FormField> sortedForTabOrder(QList<FormField> fields, bool byRows);

// Changes def by the "key=value;key=value" text of the scripted field
// properties step: flags are true only for "1", numbers that do not parse
// are 0, colours that do not parse (and "none" for border and fill) are no
// colour; format, validate and calc build their scripts. Unknown keys are
// passed over. A value the properties dialog does not offer
// (FieldChoices::refusal) changes nothing: its sentence comes back, def
// untouched; empty when every value was taken.
QString applyFieldPropsText(FieldDef& def, const QString& text);
