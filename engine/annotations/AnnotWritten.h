#pragma once

#include "pdfium/Pdfium.h"

#include <QHash>
#include <QList>
#include <QString>

// Entries the engine itself wrote through PDFium into an annotation it added,
// as PDFium holds them: what AnnotDictionaries reads for an annotation that
// the bytes the document was loaded from do not hold yet, instead of writing
// the whole document out to find it. PDFium hands the colours back only until
// the annotation has an appearance, which nearly every added one gets.
struct AnnotWritten
{
    int page = -1;
    int subtype = 0;
    FS_RECTF rect{};
    QString modified;      // /M as PDFium holds it
    QList<double> colour;  // /C, parts 0..1; empty when none was written
    QList<double> interior; // /IC, the same
};

// The annotations added to one loaded document, by /NM; good only for the
// document handle in of (a document loaded anew holds them in its bytes).
struct AnnotWrittenTable
{
    FPDF_DOCUMENT of = nullptr;
    QHash<QString, AnnotWritten> byName;
};
