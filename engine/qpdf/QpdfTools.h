#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class QPDF;
class QPDFObjGen;
class QPDFObjectHandle;

// Helpers shared by every routine that works on document bytes through qpdf:
// opening, checking and writing a document, reading names, texts and numbers.
// Each area's own qpdf passes sit in its folder under a header of their own
// (save/QpdfToolsSave.h, labels/QpdfToolsLabels.h, ...), in this namespace.
//
// They keep no state and run on whichever thread calls them: inside engine jobs
// as a rule, on the GUI thread for the signing component and the Bates numbering
// of several files, which read their own bytes. A QPDF object must be used by
// one thread at a time. Functions that take a QPDF or return objects throw what
// qpdf throws unless their note says otherwise; callers catch and report through
// writeLog. Callers that use the QPDF types include the qpdf headers themselves.
namespace QpdfTools {

// Reports a qpdf failure caught as an exception: the user's sentence ("...,
// so nothing was changed.") goes into *error when error is given, "label:
// <library's text>" into "qpdf.log". Returns false, so that an exception
// handler can return the call as its own result.
bool writeLog(QString* error, const QString& label, const std::exception& e);

// A transform's own sentence for the user ("This document's bookmarks nest
// deeper than ..."), which the transform runner (PdfEngine::transformForm)
// shows after its "Couldn't ..."; whatever else a transform puts into its
// error is the library's text, which only the log gets. error may be null.
void refuse(QString* error, const QString& sentence);
// The sentence refuse put into error, or empty.
QString refusalIn(const QString& error);
// error as the log shows it: without the mark refuse gives a sentence.
QString plainError(const QString& error);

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

// The page's /Rotate, inherited from the page tree when the page has none, in
// degrees brought into 0..359 (0 when it is no finite number).
int pageRotation(QPDFObjectHandle page);

// The page's /Resources for reading: its own entry, else the nearest
// ancestor's in the page tree; a null object when there is none. What comes
// back may be shared with other pages and must not be changed.
QPDFObjectHandle pageResources(QPDFObjectHandle page);

// The page's /Resources for changing: a dictionary that belongs to this page
// alone. Inherited resources, and an indirect dictionary other pages may use
// too, are replaced on the page by a shallow copy (its entries still name the
// same fonts, pictures and sub-dictionaries); missing ones, or anything that
// is not a dictionary, by a new empty dictionary. The page's own direct
// dictionary comes back as it is.
QPDFObjectHandle ownPageResources(QPDFObjectHandle page);

// A name object's name with its leading slash ("/Tx"), read as UTF-8; empty for
// anything that is not a name. Never throws. For comparing with the names PDF
// defines; names that hold what a user typed are read with nameText.
QString nameValue(QPDFObjectHandle object);

// The one way a name is made from text a user typed (an export value, a
// check box's on-state, a style letter): the name of the text's UTF-8 bytes,
// which the writer gives every byte outside PDF's regular characters as #xx
// ("#" itself included, see NameGuard). A name can't hold a NUL byte: U+0000
// is left out. text carries no leading slash.
QPDFObjectHandle nameFromText(const QString& text);

// The text of a name that may hold what a user typed, without its slash: its
// bytes as UTF-8 when they are valid UTF-8, else as PDFDocEncoding (how other
// writers' names in one byte per character read). Empty for anything that
// is not a name. Never throws.
QString nameText(QPDFObjectHandle object);
// The same for a name's bytes (no slash).
QString nameBytesText(const QByteArray& bytes);
// A name as PDFium hands it over (its bytes read as PDFDocEncoding, so that
// UTF-8 arrives as "CafÃ©"), read as nameText reads it.
QString nameTextFromPdfium(const QString& pdfiumText);

// Makes the document's names survive qpdf's writer while it lives. This qpdf
// writes a "#" inside a name as it stands, which readers take for the start
// of an escape ("/Size#XL", "/No#20Way"): every name holding one, in every
// object and the trailer, is given "#23" instead, and given its own text back
// when the guard goes. Held around every write of a whole document
// (writePdf, the fix-up after saving, the security and compress writers);
// nothing reads the document's names while it is held. Does nothing with a
// qpdf that escapes "#" itself.
class NameGuard
{
public:
    explicit NameGuard(QPDF& qpdf);
    // The same for the direct parts of one object (its dictionary's keys and
    // values, its array's items), for the writers of single objects.
    explicit NameGuard(QPDFObjectHandle object);
    ~NameGuard();
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;

private:
    std::vector<std::function<void()>> m_restore; // in the order the names were changed
};

// One object in PDF syntax for the writers that write objects one by one
// (incremental updates, copies between documents): qpdf's unparseResolved
// with its names written as NameGuard writes them.
QByteArray unparsedForWriting(QPDFObjectHandle object);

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

// The finite numbers among the first 200,000 items of an array, in order;
// empty for anything but an array.
QList<double> numbersOf(QPDFObjectHandle array);

// How the data handed to imageStream is stored: as it is (the writer
// compresses it), or already compressed for /FlateDecode.
enum class ImageData { Raw, Flate };

// A new image XObject stream of qpdf: size pixels of 8 bits a component in
// colorSpace ("/DeviceRGB", "/DeviceGray"), rows without padding. Throws what
// qpdf throws.
QPDFObjectHandle imageStream(QPDF& qpdf, QSize size, const char* colorSpace, const QByteArray& data,
                             ImageData stored);

// A real number object written as PdfNumber::text writes it with digits
// decimals, trailing zeros trimmed.
QPDFObjectHandle realNumber(double value, int digits);

// A new array of reals, each written with at most 3 decimals, trailing zeros
// trimmed.
QPDFObjectHandle realArray(const QList<double>& numbers);

// The visits a walk of the form's field tree (/AcroForm /Fields and every
// /Kids below, to depth 32, as PDFium loads it) makes, counting every visit:
// a field that several /Kids arrays name is visited once for each. Stops
// counting past cap and then returns cap + 1. A tree that names the same
// children twice at each of 30 levels takes some 2^30 visits although the
// file holds 60 objects.
qint64 fieldTreeVisits(QPDF& qpdf, qint64 cap);

} // namespace QpdfTools
