#pragma once

#include "EditResult.h"
#include "pdfium/Pdfium.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class PdfEngine;
class QPDF;
struct OpenDocument;

// The engine's saving: the blocking calls that write a document's file, and
// the document as one update over the bytes it extends, the piece that saving
// and the engine's in-memory copies (snapshots, transforms) share, so that
// what the renderer changed while showing a document never reaches a file
// or a copy, and a document back at the state of its file counts as its file.
// The save jobs themselves are the engine's (PdfEngine_save.cpp,
// PdfEngine_update.cpp).
//
// The public calls are for any thread but the engine's unless they say
// otherwise; the rest is engine thread only. PdfEngine derives from this class.
class SaveJobs
{
public:
    // Saving. Every document file is written to a temporary file next to its
    // target, forced to the disk, opened again and checked, and only then
    // moved over the target in one step; a failed save leaves the target as
    // it was and no file of its own behind. Blocking calls; an id that is not
    // open gives the default result.

    // Writes the document to path. A document that extends a file of its own
    // (read from it, or held in memory as its bytes with updates after them)
    // is written, under any name, as that file's bytes with one update holding
    // only what the edits changed: nothing the renderer changed reaches the
    // file, and one without changes is the file's bytes (onto its own file,
    // nothing is written). An unsigned one that lost pages of its file or
    // reads only by repairs, and any other document, are written whole; a
    // signed one whose update can't be made or read back cleanly is not
    // written. allowIncremental (onto the document's own file) lets one
    // encrypted with a password take PDFium's own update. The target is
    // checked and replaced as SafeWrite's note says. On success the document
    // is open from the file written, under its absolute path; when its own
    // file could not be replaced, it goes on from the temporary file and the
    // message says so.
    EditResult save(int docId, const QString& path, bool allowIncremental);
    // Writes the listed pages (0-based, in that order, repeats allowed) into a
    // new file at path; added is the number written. A file that a document
    // open in the engine reads from is never written over. The open document
    // does not change and info stays the default.
    EditResult writePages(int docId, const QList<int>& pages, const QString& path);
    // One file of a set that writePageParts makes: the pages (as writePages
    // takes them) and the file's path.
    struct PagePart
    {
        QList<int> pages;
        QString path;
    };
    // Writes each part as writePages would, in order, and stops at the first
    // that fails: the parts before it are written, that one and those after
    // are not. Every part is made and read back first, then all of them are
    // forced to the disk together and each is moved to its name. ok when
    // every part was written; added is the number of parts written, message
    // the failing part's sentence.
    EditResult writePageParts(int docId, const QList<PagePart>& parts);
    // Takes over file, a complete document another component wrote next to
    // target (named by tempFileFor): checks it against the open document,
    // moves it over target and reopens the document from it. A file that
    // fails the check is deleted when it has the engine's temporary name.
    EditResult installFile(int docId, const QString& file, const QString& target);
    // The temporary name for writing target (SafeWrite::tempFileFor). Any thread.
    static QString tempFileFor(const QString& target);
    // Reads back a file another writer made (a print) as a save is: PDFium
    // with expectedPages pages, then qpdf. Else the sentence. Blocking.
    EditResult checkWrittenFile(const QString& path, int expectedPages);
    // Not ok when a document open in the engine reads from path (links and
    // hard links count; no message) or the engine is busy (its sentence).
    EditResult mayWriteOver(const QString& path);
    // Not ok, with the sentence every save of it then gives, when the file
    // the document reads from was changed by another program after it was
    // opened: the pages not read yet are gone and it can't be written whole.
    EditResult checkSource(int docId);
    // Puts bytes in place of the file at path as saving does
    // (SafeWrite::writeWhole). Empty on success, else the sentence
    // (SafeWrite::targetRefusedText); nothing is left behind. Any thread.
    static QString replaceWithBytes(const QString& path, const QByteArray& bytes);
    // Whether the document carries a made signature (a signature field whose
    // contents are not empty) among its first 1000 signature fields. Engine
    // thread only.
    static bool hasMadeSignature(FPDF_DOCUMENT doc);
    // Test runs only: fn is called on the engine thread at every step of writing a document
    // file ("block" for each block written, "written", "checked", "minimal", "fixed-up", "forced"
    // to the disk before a move, "replacing" before a rename, "replaced", "reopened";
    // "unchanged": nothing written) with the file. Null: nothing.
    using SaveStepHook = void (*)(const char* step, const QString& path);
    static void setSaveStepHook(SaveStepHook fn);
    // Tells the step hook of a step (see setSaveStepHook). Any thread.
    static void saveStep(const char* step, const QString& path);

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
    // The update cuts cutFonts down (see QpdfTools::UpdateRules::subsetFonts).
    QByteArray sourceWithUpdate(OpenDocument& doc, QString* error, const QStringList& cutFonts = {});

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
    // false for any other document, and for a file that changed since. The
    // update cuts cutFonts down, as sourceWithUpdate does.
    FileUpdate heldFileUpdate(OpenDocument& doc, const QStringList& cutFonts);

    // An incremental save's update: PDFium's own (its closing cross-reference
    // stream completed, see QpdfTools::completeXrefStream) and, when the
    // minimal update was looked for beside the copy (looked), whether it was
    // made (an empty tail: nothing changed) or why not.
    struct SaveUpdate
    {
        QStringList cutFonts; // asked for: fonts the minimal update cuts down (see sourceWithUpdate)
        QByteArray pdfium;
        bool looked = false;
        bool made = false;
        QByteArray tail;
        QString error;
    };

    // What a save's temporary file holds after its first step.
    struct Appended
    {
        bool file = false;      // the document's file with the change appended, checked
        bool minimal = false;   // the change written alone, what the renderer changed taken back
        bool nothing = false;   // nothing appended: the document is its file
        bool pagesGone = false; // pages of the file are in the document no more
        qint64 fileBytes = 0;   // how much of temp is the file
        // qpdf read the file's bytes without repairs, every page listed, and
        // found no annotation there that the fix-up changes; the update
        // points back to the file's last cross-reference section, at fileXref.
        bool fileClean = false;
        qint64 fileXref = -1;
        // Written whole and read back by qpdf only so far: PDFium reads it
        // back too, unless the fix-up's output (read back by both) takes its
        // place.
        bool rendererCheckDue = false;
    };

    // Whether the engine's page labels differ from those its file holds.
    static bool labelsToWrite(const OpenDocument& doc);
    // The PostScript names of the fonts edits embedded whole, which a save
    // cuts down to the glyphs shown.
    static QStringList embeddedFontNames(const OpenDocument& doc);

    // Whether qpdf reads what the document was loaded from without repairs
    // (a document without a source does).
    static bool sourceReadsCleanly(const OpenDocument& doc);
    // Opens what the document was loaded from into a QPDF (see openSource);
    // none for a document without a source. Good while doc is.
    static std::function<void(QPDF&)> sourceOpener(const OpenDocument& doc);
    // Forces from to the disk, moves it over to in one step and forces the folder: to never names a
    // file only partly on the disk. On failure false, the sentence in error, and from left where it was.
    // With forceFolder false only the move is made: the caller forces the file before and the folder
    // after (SafeWrite::syncFile, syncFolder), or to is itself a temporary file.
    static bool replaceFile(const QString& from, const QString& to, QString* error, bool forceFolder = true);
    // The sentence of a write to path refused.
    static QString writeFailure(const QString& path, int error);

private:
    PdfEngine& engine();
};
