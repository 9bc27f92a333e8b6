#pragma once

#include "AttachmentInfo.h"
#include "PageLabels.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

struct CompressOptions;
struct CompressReport;
class QPDF;
class QPDFObjGen;
class QPDFObjectHandle;

// Helpers shared by every routine that works on document bytes through qpdf,
// and the qpdf passes of the engine core (page labels, layers, the fix-up after a
// save).
//
// They keep no state and run on whichever thread calls them: inside engine jobs
// as a rule, on the GUI thread for the signing component and the Bates numbering
// of several files, which read their own bytes. A QPDF object must be used by
// one thread at a time. Functions that take a QPDF or return objects throw what
// qpdf throws unless their note says otherwise; callers catch and report through
// writeLog. Callers that use the QPDF types include the qpdf headers themselves.
namespace QpdfTools {

// Reports a qpdf failure caught as an exception: "label: message" goes into
// *error when error is given and into "qpdf.log". Returns false, so that an
// exception handler can return the call as its own result.
bool writeLog(QString* error, const QString& label, const std::exception& e);

// Reads pdf into the fresh document qpdf, under password (none when empty).
// qpdf's printing of warnings is switched off: warnings about damaged input are
// collected in qpdf (QPDF::getWarnings) and never written to the terminal.
// qpdf reads the bytes in place: the caller keeps pdf alive and unchanged for as
// long as it uses qpdf. Throws when the bytes are no PDF or the password is
// wrong.
void openPdf(QPDF& qpdf, const QByteArray& pdf, const QByteArray& password);

// The same for a file, read lazily by qpdf while the document is in use.
void openPdfFile(QPDF& qpdf, const QString& path, const QByteArray& password);

// What keeps qpdf from reading the document as it stands: opened through open
// (openPdf, openPdfFile or the like) with recovery off, so that a
// cross-reference qpdf would have to rebuild fails, every warning counted as
// a problem, and the page tree read; with expectedPages at 0 or above,
// another page count too. Empty when it reads cleanly. With repairs, qpdf may
// rebuild and warn: only a document it cannot read at all has a problem.
// Never throws.
QString strictReadProblem(const std::function<void(QPDF&)>& open, int expectedPages, bool repairs = false);
QString strictReadProblem(const QString& path, const QByteArray& password, int expectedPages,
                          bool repairs = false);
QString strictReadProblem(const QByteArray& pdf, const QByteArray& password, int expectedPages);

// The whole document written to memory with qpdf's writer at its defaults (an
// encrypted input stays encrypted with the same parameters). Throws on failure.
// Takes writeLock.
QByteArray writePdf(QPDF& qpdf);

// Held by every qpdf write of the process (writePdf, the fix-up after a save,
// the security writers, compressPdf) for the length of the write. qpdf's
// Flate level is one setting for the whole process: compressPdf raises it
// only while it holds this lock and puts the default back before letting go,
// so no other write ever compresses at its level. Never taken while held.
std::mutex& writeLock();

// The tagged names of the simple fonts with an embedded program that the
// pages' resources name, by FontNames::key (the name without its tag and the
// length of the decoded program): what PDFium reports without the tag.
QHash<QString, QString> subsetFontNames(QPDF& qpdf);

// The page's /Rotate, inherited from the page tree when the page has none, in
// degrees brought into 0..359 (0 when it is no finite number).
int pageRotation(QPDFObjectHandle page);

// A name object's name with its leading slash ("/Tx"), read as UTF-8; empty for
// anything that is not a name. Never throws.
QString nameValue(QPDFObjectHandle object);

// The text of a PDF string object; empty for anything else, a missing key
// included. Never throws. See decodeText.
QString textValue(QPDFObjectHandle object);

// The text of the bytes of a PDF text string: UTF-16 when they begin with a
// byte-order mark (FE FF big-endian, FF FE little-endian), UTF-8 when they begin
// with EF BB BF, PDFDocEncoding otherwise.
QString decodeText(const QByteArray& bytes);

// The bytes of a PDF text string for text: PDFDocEncoding when every character
// has a code there, else UTF-16BE with its byte-order mark.
QByteArray encodeText(const QString& text);

// Reads the catalog's /PageLabels number tree of the file into *ranges, in key
// order, at most 100,000 ranges, neither sorted nor normalised. True when read,
// also when the file has no labels; false on a qpdf failure, which is logged to
// "qpdf.log" and put into *error; ranges read before it stay in the list.
bool readPageLabels(const QString& path, const QByteArray& password, QList<LabelRange>* ranges,
                    QString* error);

// The same for a document held in memory; failures are logged as "page labels".
bool readPageLabelsFromBytes(const QByteArray& pdf, const QByteArray& password, QList<LabelRange>* ranges,
                             QString* error);

// Replaces the catalog's /PageLabels with the ranges normalised for pageCount,
// or removes it when none are left.
void writePageLabels(QPDF& qpdf, const QList<LabelRange>& ranges, int pageCount);

// What the fix-up learns of the save it follows.
struct SaveFixUps
{
    // The renderer's additions: none leaves them; else see dropRendererAppearances.
    const QSet<QString>* keepAppearances = nullptr;
    bool rendererAlone = true; // dropping them is a reason to rewrite the file by itself
    // Opens what the document was read from, whose numbering the saved file
    // keeps, for restoreNamedResources; none skips that step.
    std::function<void(QPDF&)> openSource;
    // Write the whole document even when nothing else changed, so that objects
    // nothing refers to any more (left by deleted pages) are left out.
    bool compact = false;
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
// extras.openSource it gives pages back the resources their content still
// names (restoreNamedResources). Returns false only when a step threw: then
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

// Puts back into each page of saved the resources its content names that the
// same page (by object number) of source had and saved has lost, as PDFium
// drops from a page whose content it writes anew every name its own objects
// do not use. Names the content no longer uses stay dropped. Returns how many
// names came back.
int restoreNamedResources(QPDF& saved, QPDF& source);

// The document (not encrypted) written again by qpdf without the fonts,
// pictures and forms that no page's content names: each page, and each form
// it draws, keeps only the ones it uses, and objects nothing refers to any
// more are left out. Empty on a qpdf failure, which is logged to "qpdf.log"
// and put into *error when given.
QByteArray withoutUnusedResources(const QByteArray& pdf, QString* error);

// One incremental update that turns original (the document's file before a
// save) into saved (the complete file just written): on success *out holds
// original unchanged, a line end added when it lacked one, then one update
// section with only the objects whose content differs, its own cross-reference
// and a trailer pointing back to original's. False with the reason in *error
// otherwise ("encrypted" when either file is encrypted, "no startxref" when
// original has no cross-reference start). Keeps no state.
bool minimalUpdate(const QByteArray& original, const QByteArray& saved, const QByteArray& password,
                   QByteArray* out, QString* error);

// The same, giving only what follows original: the result is original
// followed by *tail (empty when nothing changed). Spares a copy of the file.
bool minimalUpdateTail(const QByteArray& original, const QByteArray& saved, const QByteArray& password,
                       QByteArray* tail, QString* error, const QSet<QString>& keepAppearances = {});

// The annotation type a placeholder mark stands for ("Line", "Polygon",
// "PolyLine", "Caret" or any text in /QuorvaleType); empty when it is none.
QString realAnnotType(QPDFObjectHandle annotation);

// Rewrites the placeholder in place into the annotation of type; true when it
// was rewritten. Too few points, or a type it does not know, change nothing.
bool giveRealType(QPDFObjectHandle annotation, const QString& type);

// The numbers of the first array of /InkList; empty when /InkList is not a
// non-empty array.
QList<double> firstInkStroke(QPDFObjectHandle annotation);

// The finite numbers among the first 200,000 items of an array, in order;
// empty for anything but an array.
QList<double> numbersOf(QPDFObjectHandle array);

// A new array of reals, each written with at most 3 decimals, trailing zeros
// trimmed.
QPDFObjectHandle realArray(const QList<double>& numbers);

// Cuts the composite TrueType fonts that PDFium embedded whole (in-place text
// edits, the recognised-text layer) down to the glyphs the pages show, with
// HarfBuzz, keeping glyph ids; returns how many it cut, and above 0 the
// document changed. fonts lists the base font names that may be cut, or "*"
// for all; empty does nothing. Fonts that forms, patterns, Type 3 glyphs,
// annotation appearances or the form's default resources also use, fonts of
// pages whose content does not parse, and fonts whose licence forbids it stay
// whole. *log, when given, gets the notes joined by "; " (empty when there are
// none); notes also go to "qpdf.log". Throws what qpdf throws, except for
// content that does not parse.
int subsetFonts(QPDF& qpdf, const QStringList& fonts, QString* log);

// A smaller copy of the document bytes pdf (opened under password) as the
// options ask: over-resolved pictures scaled down and stored as JPEG (others
// re-encoded when asked, each kept only when that saves at least a tenth),
// fonts subset, thumbnails, /PieceInfo and XMP metadata dropped, written with
// object streams at the strongest Flate level, linearized for Fast Web View.
// When the copy is no smaller (and Fast Web View is off) the answer is pdf
// itself, noted "already compact". An encrypted input stays encrypted. Empty
// on failure, with "The file couldn't be compressed: <reason>" in *error (when
// given) and in "qpdf.log". *report (when given) receives what was done, also
// after a failure. Never throws. Any thread, one call per document.
QByteArray compressPdf(const QByteArray& pdf, const QByteArray& password, const CompressOptions& options,
                       CompressReport* report, QString* error);

// Brings stored values into the plain form their field's keystroke check
// stores: each field whose keystroke script's first AF call is
// AFNumber_Keystroke, AFPercent_Keystroke or AFSpecial_Keystroke (a script
// kept in a stream counts as none) has its own string /V rewritten when the
// check accepts it and gives another text ("1,234.50" becomes "1234.5").
// Nothing else changes: not appearances, /DV, or values inherited, refused
// or of another type. Each field once. True when a value changed; throws
// what qpdf throws (the fix-up reports it).
bool normalizeFieldValues(QPDF& qpdf);

// The files attached through the document's /EmbeddedFiles name tree, in the
// tree's order, at most maxCount; an entry's index is the index readAttachment
// takes. The tree is read as PDFium reads it, to depth 32, and no node twice.
// Nothing is inflated: a size is the file's declared /Params /Size, else the
// length of its stream as stored, -1 without a file stream. A name (from /UF,
// else /F) or description longer than 2,047 UTF-16 code units comes back
// empty, as do all texts once the listing holds 16 Mi code units of them.
QList<AttachmentInfo> listAttachments(QPDF& qpdf, int maxCount);

// How reading an attached file ended.
enum class AttachmentRead
{
    Ok,         // *out holds the whole file
    None,       // no such attachment, no file stream, or an empty file
    TooLarge,   // the file inflates to more than maxBytes (a negative limit refuses all)
    Unreadable, // its stream could not be decoded
};

// The contents of attachment index, inflated as a stream that is stopped as
// soon as it passes maxBytes, so memory never holds more than the limit
// allows; *out is empty unless the result is Ok.
AttachmentRead readAttachment(QPDF& qpdf, int index, qint64 maxBytes, QByteArray* out);

// The same for the file of a /Filespec dictionary (its /EF stream under /F,
// /UF, /DOS, /Mac or /Unix), such as a file-attachment annotation's /FS.
AttachmentRead readFileSpec(QPDFObjectHandle fileSpec, qint64 maxBytes, QByteArray* out);

// The same for an embedded file stream itself.
AttachmentRead readFileStream(QPDFObjectHandle stream, qint64 maxBytes, QByteArray* out);

// The visits a walk of the form's field tree (/AcroForm /Fields and every
// /Kids below, to depth 32, as PDFium loads it) makes, counting every visit:
// a field that several /Kids arrays name is visited once for each. Stops
// counting past cap and then returns cap + 1. A tree that names the same
// children twice at each of 30 levels takes some 2^30 visits although the
// file holds 60 objects.
qint64 fieldTreeVisits(QPDF& qpdf, qint64 cap);

// One node of a document's layer (optional-content) tree.
struct Layer
{
    qint32 id = -1;       // index of the group in /OCGs; -1 for a heading that is no group
    QString name;         // the group's /Name, or "Layer <id + 1>"; a heading's label
    bool on = true;       // shown under the default configuration (headings: true)
    bool locked = false;  // listed in /D /Locked (headings: false)
    QList<Layer> children;
};

// The layer tree of document bytes (an in-memory file named "document") or of
// a file, as readLayers gives it. False on a qpdf failure, logged as "layers" or
// "layers of <path>" and put into *error; what was read before stays in *layers.
bool readLayersFromBytes(const QByteArray& pdf, const QByteArray& password, QList<Layer>* layers,
                         QString* error);
bool readLayersFromFile(const QString& path, const QByteArray& password, QList<Layer>* layers,
                        QString* error);

// The tree of /OCProperties: /D /Order's nesting when it names known groups,
// else every group of /OCGs in order, flat; empty without layers. At most
// 10,000 groups are read, 100,000 items of each array, /Order to depth 32 and
// 100,000 nodes in all. Always true.
bool readLayers(QPDF& qpdf, QList<Layer>* layers);

// The node of group index i: its name, on unless in off, locked when in locked.
Layer layerFromGroup(int index, QPDFObjectHandle group, const std::set<QPDFObjGen>& off,
                     const std::set<QPDFObjGen>& locked);

// Appends the nodes of one /Order array to *out: groups known to index (as
// copies of their flat entries), labelled arrays as headings, and an unlabelled
// array as the children of the node before it (or at this level when there is
// none). Arrays deeper than 32 and items past 100,000 are not read.
void layersFromOrder(QPDFObjectHandle order, const std::map<QPDFObjGen, int>& index, const QList<Layer>& flat,
                     QList<Layer>* out, int depth);

// The object identities of the first 100,000 items of an array; empty for
// anything but an array. Direct objects all share the identity 0 0.
std::set<QPDFObjGen> objectIdSet(QPDFObjectHandle array);

// The document rewritten so that its default configuration shows exactly the
// groups whose visibility entry is true (groups past the list's end: shown,
// locked ones: as they were), with /BaseState /ON and /ON and /OFF listing
// every group. Empty on failure: *error says why (logged as "layer
// visibility"); empty with *error empty when the document has no layers, or,
// with *lockedRefused set, when the list would change a locked group.
QByteArray setLayerVisibility(const QByteArray& pdf, const QByteArray& password, const QList<bool>& visibility,
                              QString* error, bool* lockedRefused = nullptr);

} // namespace QpdfTools
