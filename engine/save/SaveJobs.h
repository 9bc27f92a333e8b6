#pragma once

#include <QByteArray>
#include <QString>

class PdfEngine;
struct OpenDocument;

// A document as one update over the bytes it extends: the piece that saving
// and the engine's in-memory copies (snapshots, transforms) share, so that
// what the renderer changed while showing a document never reaches a file
// or a copy, and a document back at the state of its file counts as its file.
//
// Engine thread only. PdfEngine derives from this class.
class SaveJobs
{
protected:
    SaveJobs() = default;
    ~SaveJobs() = default;
    SaveJobs(const SaveJobs&) = delete;
    SaveJobs& operator=(const SaveJobs&) = delete;

    // The document as the renderer's library holds it now, written as the
    // bytes it was read from (its file, or the bytes it is held in) followed
    // by one update: its own incremental save, with what the renderer changed
    // taken back and only what differs written; the bytes alone when nothing
    // does. Empty, with why in *error, when no such update can be made: a
    // document encrypted with a password or for certificate recipients, one
    // without a source, a source that reads only by repairs, a qpdf failure.
    QByteArray sourceWithUpdate(OpenDocument& doc, QString* error);

    // A document held in memory as an update over its file.
    struct FileUpdate
    {
        bool extendsFile = false; // the held bytes begin with all of the file's
        bool made = false;        // tail holds the change; else error says why not
        QByteArray tail;          // what follows the file's bytes; empty: nothing changed
        QString error;
        qint64 fileSize = 0;
        bool pagesGone = false; // pages of the file are in the document no more
    };
    // For a document held in memory whose bytes begin with its file's bytes
    // (an edit appended updates to them, or a snapshot of them was put back):
    // the one update that turns the file into the document. extendsFile is
    // false for any other document, and for a file that changed since.
    FileUpdate heldFileUpdate(OpenDocument& doc);

    // An incremental save's update: PDFium's own (its closing cross-reference
    // stream completed, see QpdfTools::completeXrefStream) and, when the
    // minimal update was looked for beside the copy (looked), whether it was
    // made (an empty tail: nothing changed) or why not.
    struct SaveUpdate
    {
        QByteArray pdfium;
        bool looked = false;
        bool made = false;
        QByteArray tail;
        QString error;
    };

    // Whether the engine's page labels differ from those its file holds.
    static bool labelsToWrite(const OpenDocument& doc);

private:
    PdfEngine& engine();
};
