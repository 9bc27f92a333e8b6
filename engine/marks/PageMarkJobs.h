#pragma once

#include "EditResult.h"
#include "marks/PageMarks.h"

#include <QList>
#include <QString>

class PdfEngine;

// The engine's page marks: drawing and removing a kind of mark are qpdf
// transforms over the document's bytes run by the engine's transform runner,
// which keeps the bytes from before under the result's undo token; listing
// and reading back work on a fresh save of the document. Nothing is kept
// between calls: the marks and their settings live in the document.
//
// Blocking calls for any thread but the engine's. PdfEngine derives from this
// class.
class PageMarkJobs
{
public:
    // Draws the mark ("add the <kind>"). fileName is what <<file>> shows. A
    // failure of the mark itself gives its own sentence as the message ("Those
    // pages aren't in the document.", "The picture couldn't be read." or the
    // library's text). result, when given, gets the pages marked, the next
    // Bates number, the lines drawn as shapes and the error, never the bytes.
    EditResult applyPageMarks(int docId, const PageMarks::Options& options, const QString& fileName,
                              PageMarks::Result* result = nullptr);

    // Removes every mark of the kind ("remove the <kind>"); a document without
    // one gives "There was nothing to remove the <kind>.".
    EditResult removePageMarks(int docId, PageMarks::Kind kind);

    // The kinds of mark the document has, in order of first appearance; empty
    // when it is not open or cannot be saved.
    QList<PageMarks::Kind> pageMarkKinds(int docId);

    // The settings of the document's mark of kind into *options (pass one filled
    // with defaults); false, *options untouched, when there is none or the
    // document is not open or cannot be saved.
    bool pageMarkOptions(int docId, PageMarks::Kind kind, PageMarks::Options* options);

protected:
    PageMarkJobs() = default;
    ~PageMarkJobs() = default;
    PageMarkJobs(const PageMarkJobs&) = delete;
    PageMarkJobs& operator=(const PageMarkJobs&) = delete;

private:
    PdfEngine& engine();
};
