#pragma once

#include "labels/PageLabels.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPDF;
class QPDFObjGen;
class QPDFObjectHandle;

// The qpdf passes of a save: the fix-up over the file PDFium has just
// written, taking out what the renderer left in it, and giving pages back the
// resources their content still names. Engine thread, inside the save job
// (the tests call them directly); see qpdf/QpdfTools.h for the rules every
// qpdf routine keeps.
namespace QpdfTools {

// What the fix-up learns of the save it follows.
struct SaveFixUps
{
    // The renderer's additions: none leaves them; else see dropRendererAppearances.
    const QSet<QString>* keepAppearances = nullptr;
    bool rendererAlone = true; // dropping them is a reason to rewrite the file by itself
    // Opens what the document was read from, whose numbering the saved file
    // keeps, for restoreNamedResources; none skips that step.
    std::function<void(QPDF&)> openSource;
    // How many leading bytes the saved file shares with what openSource
    // opens: all of the source, when the save appended an update to it, else
    // 0. Pages whose resources lie wholly in those bytes have lost nothing,
    // and are not looked at for names to give back.
    qint64 sharedBytes = 0;
    // Write the whole document even when nothing else changed, so that objects
    // nothing refers to any more (left by deleted pages) are left out.
    bool compact = false;
    // Where the last cross-reference section of those shared bytes starts,
    // or -1. When the saved file's update points back there, the pages that
    // may have lost names are found from the objects the update writes
    // alone, where they tell.
    qint64 sharedXref = -1;
    // Those shared bytes hold no annotation this pass changes (see
    // hasFixUpMarks): with sharedXref, only the annotations the update
    // writes are looked at, unless one of them is a reply to link.
    bool sharedClean = false;
    // The saved file is what openSource opens with one update after it that
    // gave its pages back their names already (the minimal update): none is
    // looked for again, and the source is not read for it.
    bool namesGivenBack = false;
};

// The second pass over a file PDFium has just saved: turns the placeholder
// annotations into the types they stand for, links replies to their targets,
// writes the page labels when labels is given, normalises form values and
// subsets fonts that text edits embedded whole (fonts). When anything changed,
// or extras.compact asks for it, the whole document goes to outputPath
// (without the objects nothing refers to) and *changed is set. With
// extras.keepAppearances it also drops what the renderer left in the document
// (see dropRendererAppearances): from a document written for another reason,
// and, with extras.rendererAlone, as a reason of its own; with
// extras.openSource, unless extras.namesGivenBack, it gives pages back the
// resources their content still names (restoreNamedResources). Returns false only when a step threw: then
// *changed is false, *error says why and "qpdf.log" has the same line; a
// partly written output is left for the caller to delete. Engine thread,
// inside the save job.
bool fixUpAfterSave(const QString& inputPath, const QString& outputPath, const QByteArray& password,
                    const std::optional<QList<LabelRange>>& labels, bool* changed, QString* error,
                    const QStringList& fonts, const SaveFixUps& extras = {});
// The same, writing a changed document into the open file outputFd (from its
// current position; the caller made it and syncs and closes it).
bool fixUpAfterSave(const QString& inputPath, int outputFd, const QByteArray& password,
                    const std::optional<QList<LabelRange>>& labels, bool* changed, QString* error,
                    const QStringList& fonts, const SaveFixUps& extras = {});

// Takes out what the renderer put into the document while drawing it: its own
// entries (keys beginning "/PDFIUM_") everywhere, and the appearance of every
// annotation it marked as drawn by itself, unless the annotation's /NM is in
// keep (annotations that an edit of the user's had the renderer draw). The
// appearances taken out go into *dropped when given. Returns how many
// dictionaries changed.
int dropRendererAppearances(QPDF& qpdf, const QSet<QString>& keep,
                            std::vector<QPDFObjectHandle>* dropped = nullptr);
// The same over the given objects only (a stream by its dictionary), and the
// annotations written straight into a list among them or into a page's list.
int dropRendererAppearances(const std::vector<QPDFObjectHandle>& objects, const QSet<QString>& keep,
                            std::vector<QPDFObjectHandle>* dropped = nullptr);

// Takes back, in the given objects of saved (a document written from what
// source holds, under the same object numbers), what the renderer changed
// while it showed the document: its own entries everywhere; in an
// annotation of source, an appearance it drew (for a widget whose value
// stayed, one it drew anew) with the rectangle it fitted to it, and flags it
// set back to none; in a page, a rotation set back to the one it inherits,
// an empty /Annots array where there was none, and annotations written in
// the array that it made objects of their own; in the catalog, a form
// dictionary that holds only its default appearance and resources, and
// those defaults in the form. A new annotation keeps the appearance it was
// drawn with only when its /NM is in keep (an edit had the renderer draw
// it). Objects nothing refers to any more are left for the caller to leave
// out. Returns how many objects changed.
int takeBackRendererChanges(QPDF& saved, QPDF& source, const std::vector<QPDFObjectHandle>& objects,
                            const QSet<QString>& keep);

// Gives saved, a document written whole from what source holds, back the
// document information source has when saved has none: the writer of a file
// that read only by repairs leaves it out. True when it came back.
bool restoreDocumentInfo(QPDF& saved, QPDF& source);

// Puts back into each page of saved the resources its content names that the
// same page (by object number) of source had and saved has lost, as PDFium
// drops from a page whose content it writes anew every name its own objects
// do not use. Names the content no longer uses stay dropped. Returns how many
// names came back.
int restoreNamedResources(QPDF& saved, QPDF& source);
// The same for the given pages of saved only; the dictionaries it changed
// (pages, resources, their categories) go into *touched when given.
int restoreNamedResources(QPDF& saved, QPDF& source, const std::vector<QPDFObjectHandle>& pages,
                          std::vector<QPDFObjectHandle>* touched = nullptr);
// The pages of saved, a file whose first sharedBytes bytes are all of
// source's, that may have lost resource names against source: those whose
// page dictionary, the ones it inherits from, or its resources (the
// dictionary and its categories) are not the very objects source holds under
// the same numbers in those bytes. saved must hold its objects as read.
std::vector<QPDFObjectHandle> pagesWithNewResources(QPDF& saved, QPDF& source, qint64 sharedBytes);
// The same told from written, the objects an update appended to source's
// bytes writes (appendedObjects), without reading the rest: the pages among
// them, when none of the others can be a page tree node or a dictionary of
// resources or of one of their categories. None when one may be.
std::optional<std::vector<QPDFObjectHandle>> pagesWithNewResources(QPDF& saved,
                                                                   const std::vector<QPDFObjGen>& written);

// Whether any annotation on a page of qpdf is one the fix-up changes: a
// placeholder for another type, or one carrying the engine's private keys.
// True also when the pages or their annotations don't read.
bool hasFixUpMarks(QPDF& qpdf);

struct PagesSourceRead;

// The document the pages of a new one were copied from: its bytes, its
// password and the page (from 0) each page of the new one was copied from.
// With read (sourceRead), qpdf reads the bytes once for every new document
// made with a copy of this source (the files of a split), not once for each;
// those are then made one at a time, never on two threads at once.
struct PagesSource
{
    QByteArray pdf;
    QByteArray password;
    QList<int> pages;
    std::shared_ptr<PagesSourceRead> read;
};

// A place for the copies of a source to keep qpdf's reading of its bytes
// (PagesSource::read), empty until the first of them reads them.
std::shared_ptr<PagesSourceRead> sourceRead();

// The document (not encrypted) written again by qpdf without the fonts,
// pictures and forms that no page's content names, and without the links
// that lead to no page of it: each page, and each form it draws, keeps only
// the resources it uses, and objects nothing refers to any more are left out.
// With source, the links first lead to the copies of their targets again and
// the source's named destinations that lead to copied pages come along.
// Empty on a qpdf failure, which is logged to "qpdf.log" and put into *error
// when given.
QByteArray withoutUnusedResources(const QByteArray& pdf, QString* error, const PagesSource* source = nullptr);

// The annotation type a placeholder mark stands for ("Line", "Polygon",
// "PolyLine", "Caret" or any text in /QuorvaleType); empty when it is none.
QString realAnnotType(QPDFObjectHandle annotation);

// Rewrites the placeholder in place into the annotation of type; true when it
// was rewritten. Too few points, or a type it does not know, change nothing.
bool giveRealType(QPDFObjectHandle annotation, const QString& type);

// The numbers of the first array of /InkList; empty when /InkList is not a
// non-empty array.
QList<double> firstInkStroke(QPDFObjectHandle annotation);

} // namespace QpdfTools
