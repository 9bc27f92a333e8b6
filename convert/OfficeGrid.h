#pragma once

#include "OfficeWriter.h"

#include <QList>
#include <QMap>
#include <QString>

// Worksheet rows and columns from where the words of a page stand: a table on
// the page becomes a table of cells, one value per cell, while ordinary lines
// land in the first column. Pure functions; any thread.
namespace OfficeExport {

// One row per text line, top to bottom, each mapping a worksheet column
// (0 first) to its cell's text; only occupied columns are present.
//
// Words whose centres lie within half the smaller height of a line's mean
// centre form that line. A line of two or more words with a gap wider than
// 0.9 of the taller neighbour's height is a table line; runs of table lines
// are regions, whose columns are split where at least three points stay
// uncovered by the words of all but a tenth of the region's lines. Columns
// never used together in one line and less than an inch apart are merged
// back into one. Any other line is one cell in column 0.
//
// When columnWidths is given it is refilled with a width in points for every
// column from 0 to the last used: the widest span of a table column that
// landed there, at least 40.
QList<QMap<int, QString>> detectGrid(const QList<PageWord>& words, QList<double>* columnWidths);

// True, with *value set, when the cell text is a number: digits, optionally
// grouped by commas in threes, an optional decimal part, a leading minus sign
// or accounting parentheses for negative values ("(12)" is -12). At most 15
// characters once parentheses and commas are gone; a leading zero not
// followed by the decimal point keeps a code such as 007 text.
bool parseCellNumber(const QString& text, double* value);

} // namespace OfficeExport
