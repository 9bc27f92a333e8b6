#pragma once

#include "EditResult.h"
#include "combine/QpdfToolsCombine.h"
#include "program/JobWatch.h"

#include <QByteArray>
#include <QList>
#include <QString>

class PdfEngine;
struct OpenDocument;

// The engine's side of combining files: whole documents joined, with their
// forms and bookmarks, into a new document (QpdfToolsCombine.h). PdfEngine
// derives from this class; the public member is a blocking call for any
// thread but the engine's.
class CombineJobs
{
public:
    // One document to combine.
    struct Source
    {
        QString path;          // the file, read as it is stored
        int sourceDocId = 0;   // not 0: this open document as it stands (what a save would write), not path
        QByteArray password;   // what opens the file; empty for none
        QString title;         // the title of the document's bookmark
    };

    // What a combination did besides its result.
    struct Report
    {
        int failedSource = -1; // the source that couldn't be added; -1 when none failed
        QpdfTools::CombineReport joined;
    };

    // Puts the pages of sources, in order, with their forms and bookmarks, in
    // place of the pages of docId, a new document without pages
    // (PdfEngine::createDocument). Nothing changes when a source can't be
    // added: the result carries its opening error ("password" when it needs
    // one or the one given is wrong; PagePermissions::refused when its
    // security keeps its pages in: a file opened without its permissions
    // password, an open document not unlocked with it; "That document is no
    // longer open." for a document that closed, "A document can't be
    // inserted into itself." for docId itself), "The file has no pages." or
    // "The files couldn't be combined." (qpdf's words in "qpdf.log"), and
    // report->failedSource says which (-1 when the fault was in joining
    // them). On success added is the page count.
    // Through watch a caller on another thread follows the reading of the
    // sources (in thousandths of each file) and may stop it: nothing is
    // combined then, and the message is PdfEngine::openStoppedText.
    EditResult combineFiles(int docId, const QList<Source>& sources, Report* report, const JobWatch& watch = {});

protected:
    CombineJobs() = default;
    ~CombineJobs() = default;
    CombineJobs(const CombineJobs&) = delete;
    CombineJobs& operator=(const CombineJobs&) = delete;

private:
    struct Outcome
    {
        EditResult result;
        Report report;
    };

    PdfEngine& engine();
    Outcome combineFilesJob(OpenDocument& doc, const QList<Source>& sources, const JobWatch& watch);
};
