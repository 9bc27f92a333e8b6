#pragma once

#include <QString>

// What an Office or OpenDocument file is, told by its content rather than its
// name, and the LibreOffice import filter that reads it. LibreOffice given no
// filter reads any file it doesn't recognise as plain text and "converts" it
// without complaint, so every LibreOffice run names the filter that this
// check found, and a file the check doesn't recognise is never handed over.
//
// Families: 0 text documents (what Word opens), 1 spreadsheets (Excel),
// 2 presentations (PowerPoint), 3 drawings (OpenDocument only). A family
// takes each of its formats whatever the file's suffix says:
// - text: an OOXML package holding word/document.xml, an OLE compound file
//   with a WordDocument stream, RTF, an OpenDocument text (packaged or flat);
// - spreadsheets: an OOXML package holding xl/workbook.xml or
//   xl/workbook.bin, an OLE compound file with a Workbook or Book stream, an
//   OpenDocument spreadsheet;
// - presentations: an OOXML package holding ppt/presentation.xml, an OLE
//   compound file with a "PowerPoint Document" stream, an OpenDocument
//   presentation;
// - drawings: an OpenDocument drawing.
// A password-protected OOXML file (an OLE compound file holding an
// EncryptedPackage stream) is given its family's OOXML filter, which asks for
// the password it can't have and fails as a protected file should.
//
// Reads only the file's first bytes, its zip directory or its compound-file
// directory entries; keeps no state; any thread.
namespace OfficeFormat {

// The import filter for path when its content is a document of family (0..3);
// empty when it is not, when it can't be read or is not a regular file (a pipe
// is refused without waiting for a writer), and for any other family.
QString importFilter(const QString& path, int family);

} // namespace OfficeFormat
