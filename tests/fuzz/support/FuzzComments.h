#pragma once

#include "annotations/CommentFiles.h"

#include <QList>

// The import job's side of a comment file, as the engine takes the records a
// reader made: each record becomes the annotation description to add on a
// page of PDFium's (an upright one, or one turned a quarter when turned is
// set). Then the descriptions go out again as the export writes them, and
// the file written must read back without an error: a comment that came in
// can always be exported.
namespace FuzzComments {

void importAndWriteBack(const QList<CommentFiles::ImportRecord>& records, bool xfdf, bool turned);

} // namespace FuzzComments
