#pragma once

#include "OfficeWriter.h"

#include <QList>
#include <QString>
#include <QStringList>

// The Excel writer: the words of every page become worksheet rows and cells
// where the page's tables stand (see detectGrid), numbers as numbers and
// everything else as text. Every page gets a worksheet "Page <n>" of its own,
// written as soon as the page is added; or, with oneWorksheet, all pages go
// onto one worksheet "Pages", one empty row between pages, written by finish.
// Cells carry no formatting.
class XlsxWriter : public OfficeExport::Writer
{
public:
    explicit XlsxWriter(bool oneWorksheet);

    // Adds the page's rows; false when writing its worksheet fails.
    bool addPage(const OfficeExport::Page& page) override;
    // Writes the pending worksheet (an empty "Page 1" when there is none, so
    // that the workbook always has one), the workbook's parts, and closes the
    // package. False when an entry or the close fails.
    bool finish() override;
    // Writes the current worksheet as the next sheet part under name (cut to
    // 31 characters) and starts the next one's rows afresh.
    bool writeSheet(const QString& name);

    // "A" for column 0, "Z", "AA", ... and the row number: "B7".
    static QString cellReference(int column, int row);
    // The width of a column of the given points in the worksheet's units,
    // with one decimal: "9.1" for 40 points, at most "80.0".
    static QString columnWidth(double points);

    bool oneWorksheet = false;
    int rowNumber = 0;          // the last row placed on the current worksheet, from 1
    QList<double> columnWidths; // points, per column of the current worksheet
    QString rowsXml;            // the rows not written yet
    QStringList sheetNames;     // the n-th is stored as xl/worksheets/sheet<n>.xml
};
