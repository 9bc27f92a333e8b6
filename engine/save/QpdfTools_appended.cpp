// QpdfTools: what updates appended to a document's bytes can have changed.
#include "save/QpdfToolsAppended.h"

#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <vector>

namespace {

// Whether object is a page, or the root or an inner node of a page tree.
bool appendedInPageTree(QPDFObjectHandle object)
{
    return object.isDictionary() && (object.getKey("/Type").isNameAndEquals("/Pages") ||
                                     object.getKey("/Type").isNameAndEquals("/Page") || object.hasKey("/Kids"));
}

// The object the catalog's /Pages names, or a null ObjGen when it names none
// by reference.
QPDFObjGen appendedTreeRoot(QPDF& qpdf)
{
    QPDFObjectHandle pages = qpdf.getTrailer().getKey("/Root").getKey("/Pages");
    return pages.isIndirect() ? pages.getObjGen() : QPDFObjGen();
}

} // namespace

std::vector<QPDFObjGen> QpdfTools::appendedObjects(QPDF& qpdf, qint64 fileSize)
{
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = qpdf.getXRefTable();
    std::vector<QPDFObjGen> written;
    for (const auto& [og, entry] : xref) {
        bool past = true;
        if (entry.getType() == 1) {
            past = entry.getOffset() >= fileSize;
        } else if (entry.getType() == 2) {
            const auto stream = xref.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
            past = stream == xref.end() || stream->second.getType() != 1 || stream->second.getOffset() >= fileSize;
        }
        if (past) {
            written.push_back(og);
        }
    }
    return written;
}

bool QpdfTools::pageTreeMayDiffer(QPDF& before, QPDF& after, qint64 fileSize)
{
    const QPDFObjGen tree = appendedTreeRoot(before);
    if (tree == QPDFObjGen() || appendedTreeRoot(after) != tree) {
        return true;
    }
    for (const QPDFObjGen& og : appendedObjects(after, fileSize)) {
        if (appendedInPageTree(before.getObject(og)) || appendedInPageTree(after.getObject(og))) {
            return true;
        }
    }
    return false;
}

QString QpdfTools::appendedReadProblem(const std::function<void(QPDF&)>& openFile,
                                       const std::function<void(QPDF&)>& openBefore, qint64 fileSize,
                                       qint64 previous, int expectedPages)
{
    try {
        QPDF file;
        file.setAttemptRecovery(false);
        openFile(file);
        QPDF before;
        openBefore(before);
        QPDFObjectHandle back = file.getTrailer().getKey("/Prev");
        if (previous < 0 || !back.isInteger() || back.getIntValue() != previous ||
            pageTreeMayDiffer(before, file, fileSize)) {
            return strictReadProblem(openFile, expectedPages);
        }
        // Every object the updates write is read whole (a stream's
        // dictionary; its data is read by whoever decodes it).
        for (const QPDFObjGen& og : appendedObjects(file, fileSize)) {
            QPDFObjectHandle object = file.getObject(og);
            (void)(object.isStream() ? object.getDict().unparseResolved() : object.unparseResolved());
        }
        const std::vector<QPDFExc> warnings = file.getWarnings();
        return warnings.empty() ? QString() : QpdfFailure::logText(warnings.front());
    } catch (const std::exception& e) {
        // Read-back checks: their callers log the library's text.
        return QpdfFailure::logText(e);
    }
}
