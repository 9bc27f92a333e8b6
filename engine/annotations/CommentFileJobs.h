#pragma once

#include "annotations/AnnotSpec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class PdfEngine;

// The engine's side of comment files (CommentFiles.h): collecting a document's
// comments for an XFDF or FDF file, and turning a comment file into the records
// that the comment commands then add through addAnnot. Neither changes the
// document.
//
// Both are blocking calls for any thread but the engine's; each runs as one job
// on the engine thread through PdfEngine::call. PdfEngine derives from this
// class.
class CommentFileJobs
{
public:
    // The XFDF (xfdf) or FDF file of the document's comments: all of them when
    // keys is empty, else those with these keys (their own page's, as the
    // listings give them) with their replies and the replies of those.
    // Names are unique within the file: a comment travels under its /NM
    // when no other comment of its page or before it in the file has that
    // text, every other one as "quorvale-p<page from 1>-<index on the page>"
    // (with a number added while that is taken), and replies name their
    // own target so, on any page; a reply to itself goes as a plain comment.
    // Marks not saved yet travel as the kinds they stand
    // for (caret, line, polygon, polyline). pdfFileName, the document's file
    // name without folder, is recorded in the file. Empty bytes only when the
    // document is not open; a comment the writer could not put into the file
    // is left out of it and described in *leftOut when given.
    QByteArray exportComments(int docId, bool xfdf, const QStringList& keys, const QString& pdfFileName,
                              QStringList* leftOut = nullptr);

    // The comments of a comment file (XFDF when its start says so, else FDF)
    // as records to add, in file order, geometry in view points of the page each
    // names. Records for pages the document does not have, without a
    // rectangle of 4 numbers, with a stroke longer than the engine reads, ink
    // without a stroke, or named like a comment already on their page are
    // left out and counted in *skipped. A later record that shares a name
    // with an earlier one, and one named in the "#n" form that names a
    // comment by its index, get a new "quorvale-" name (replies follow the
    // latter), so that every comment added stays findable by its own name.
    // *error receives an empty text or one sentence: the reader's, or "The
    // document is not open.".
    QList<AnnotSpec> readCommentFile(int docId, const QByteArray& data, QString* error = nullptr,
                                     int* skipped = nullptr);

protected:
    CommentFileJobs() = default;
    ~CommentFileJobs() = default;
    CommentFileJobs(const CommentFileJobs&) = delete;
    CommentFileJobs& operator=(const CommentFileJobs&) = delete;

private:
    // What the import job hands back to the caller's thread.
    struct CommentFileImport
    {
        QList<AnnotSpec> specs;
        QString error;
        int skipped = 0;
    };

    // What the export job hands back.
    struct CommentFileExport
    {
        QByteArray bytes;
        QStringList leftOut;
    };

    PdfEngine& engine();

    CommentFileExport exportCommentsJob(int docId, bool xfdf, const QStringList& keys, const QString& pdfFileName);
    CommentFileImport readCommentFileJob(int docId, const QByteArray& data);
};
