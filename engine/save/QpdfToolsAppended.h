#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class QPDF;
class QPDFObjGen;

// A document file with updates appended after the bytes of an earlier one:
// what the updates can have changed, told from the objects they write
// without reading the rest. Rules as for every qpdf routine
// (qpdf/QpdfTools.h).
namespace QpdfTools {

// Whether after (before with updates appended past its first fileSize
// bytes) may list other pages than before does. It can't when the catalog
// names the same page tree and none of the objects the updates write is, in
// before or in after, a page or a node of a page tree: every node, and so
// every page each lists, is then before's own. Reads the updates' objects
// only. Throws what qpdf throws.
bool pageTreeMayDiffer(QPDF& before, QPDF& after, qint64 fileSize);

// The objects of qpdf (a document's first fileSize bytes with updates
// after them) whose latest version lies past fileSize: those the updates
// write (a member of an object stream where its stream lies). Reads the
// cross-reference table only.
std::vector<QPDFObjGen> appendedObjects(QPDF& qpdf, qint64 fileSize);

// The read-back check's qpdf half (see strictReadProblem) for a file that is
// the first fileSize bytes of a document qpdf read cleanly, page tree and
// all, with expectedPages pages, and one update after them that points back
// to the section at previous: openFile opens the file, openBefore those
// bytes alone. The file is opened without repairs and every object the
// update writes is read; its page tree is read too unless the update points
// back to previous and pageTreeMayDiffer says the tree is before's, read
// cleanly already. Empty when it passes. Never throws.
QString appendedReadProblem(const std::function<void(QPDF&)>& openFile,
                            const std::function<void(QPDF&)>& openBefore, qint64 fileSize, qint64 previous,
                            int expectedPages);

} // namespace QpdfTools
