#pragma once

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QPDF;

// Incremental updates over a document's bytes: the machinery that signing and
// the minimal save share. An update never moves a byte of the file as it is:
// it appends the new and changed objects, then a cross-reference section of the
// same kind as the file's last one (a table or a stream), a trailer pointing
// back to the earlier section, "startxref" and "%%EOF". Every earlier signature
// keeps covering the bytes it signed.
//
// Calling order for one update: open the existing bytes with qpdf; findStartXref
// and isXrefStream on them; startUpdate; reserve numbers; for each object,
// UpdateWriter::beginObject and then its body; build the trailer keys text;
// appendXref. Nothing keeps state between calls; the functions that take a QPDF
// throw what qpdf throws.
namespace QpdfTools {

// One object the update writes: where its header line starts in the whole
// output, and its generation.
struct XrefEntry
{
    qint64 offset = 0;
    int generation = 0;
    bool free = false; // the number is given up: generation is the next one it may have
};

// Object number -> entry, ascending, one per object written.
using XrefTable = std::map<int, XrefEntry>;

// The offset written after the last "startxref" of the bytes, or -1: none, no
// digits after it, or blanks other than space, CR and LF before them. Whether
// the offset lies inside the file is the caller's check.
qint64 findStartXref(const QByteArray& pdf);

// Whether the cross-reference section at offset is a stream: anything but the
// keyword "xref" after blanks, CR and LF counts as one, an offset past the end
// included.
bool isXrefStream(const QByteArray& pdf, qint64 offset);

// PDFium closes an update of a file whose last section is a cross-reference
// stream with a stream object that lacks /Type /XRef and its "endobj", which
// leaves readers without a trailer. tail is such an update: the bytes that
// follow the first base bytes of the whole file. Returns it with both put in,
// neither the stream's start nor anything before it moving (so "startxref"
// still points at it); unchanged when its last section is a table, is whole
// already, or cannot be read.
QByteArray completeXrefStream(const QByteArray& tail, qint64 base);

// The output an update starts from: pdf itself, with one line feed added when
// it ends in neither a line feed nor a carriage return.
QByteArray startUpdate(const QByteArray& pdf);
// That line feed alone, or nothing.
QByteArray lineEndAfter(const QByteArray& pdf);

// Hands out new object numbers at or above a floor (the existing trailer's
// /Size). A number qpdf offers below the floor is taken too and left in the
// QPDF, unwritten and unreferenced, and the floor's own number is taken
// directly, so that qpdf offers only higher numbers from then on.
class ObjectReserver
{
public:
    ObjectReserver(QPDF& qpdf, int floor) : m_qpdf(qpdf), m_floor(floor) {}
    // A new indirect empty dictionary whose number is at or above the floor;
    // generation 0.
    QPDFObjectHandle reserve();

private:
    QPDF& m_qpdf;
    int m_floor;
};

// Appends object header lines to the output and records where they start.
class UpdateWriter
{
public:
    // base: how many bytes of the whole file come before out (0 when out is
    // the whole file).
    UpdateWriter(XrefTable& table, QByteArray& out, qint64 base = 0) : m_table(table), m_out(out), m_base(base) {}
    // Records the object's entry (a second write of a number replaces the
    // first) and appends "N G obj" and a line feed. The caller appends the body:
    // the object text and "\nendobj\n", or a stream dictionary, "\nstream\n",
    // the data and "\nendstream\nendobj\n".
    void beginObject(QPDFObjectHandle object);
    // The same for a number and generation the caller writes by hand.
    void beginObject(int number, int generation);

private:
    XrefTable& m_table;
    QByteArray& m_out;
    qint64 m_base;
};

// The security of the file an update follows, so that the objects the
// update writes are encrypted as the file's are, with its key.
struct UpdateSecurity
{
    bool on = false;
    std::string key;
    int version = 0;
    int revision = 0;
    QPDF::encryption_method_e streams = QPDF::e_none;
    QPDF::encryption_method_e strings = QPDF::e_none;
    bool metadata = true; // metadata streams are encrypted too
    QPDFObjectHandle dictionary;
};
// The security of the file qpdf read (with its password); on is false for a
// file without.
UpdateSecurity updateSecurityOf(QPDF& qpdf);
// object (of qpdf) as an update of the encrypted file writes it: its strings
// (but a signature's contents) and its stream data encrypted with the file's
// key, as the file's own are; the handle to write. The object is changed in
// qpdf: it is written and read no more.
QPDFObjectHandle encryptedForUpdate(QPDF& qpdf, const UpdateSecurity& security, QPDFObjectHandle object);

// Writes object whole: its header line, then its text as qpdf unparses it with
// references as "N G R"; a stream with its raw data (still encoded) and /Length
// set to that data's length.
void appendObject(UpdateWriter& writer, QByteArray& out, QPDFObjectHandle object);

// Closes the update: the cross-reference section for table (a table when
// streamNumber is below 0, else a stream with that number), the trailer with
// /Size (at least sizeFloor, at least one above the highest number written)
// followed by trailerKeys (a text beginning with a blank: /Root, /Info, /ID and
// /Prev with their values), then "startxref", its offset and "%%EOF". base as
// for UpdateWriter.
void appendXref(QByteArray& out, XrefTable table, int sizeFloor, const QByteArray& trailerKeys,
                int streamNumber, qint64 base = 0);

// The trailer keys an update carries over from trailer (/Root, and /Info and
// /ID when it has them) and its /Prev, as a text beginning with a blank.
QByteArray updateTrailerKeys(QPDFObjectHandle trailer, qint64 previous);

// Makes new indirect objects numbered past every number the file knows (its
// cross-reference and its trailer's /Size) without qpdf's own numbering,
// which reads every object of the file first; keeps them for writeUpdate.
class NewObjects
{
public:
    explicit NewObjects(QPDF& qpdf);
    // direct as a new indirect object.
    QPDFObjectHandle make(QPDFObjectHandle direct);
    // A new stream of data (stored as it is) with dictionary's keys, numbered
    // as make numbers.
    QPDFObjectHandle makeStream(QPDFObjectHandle dictionary, const QByteArray& data);
    const std::vector<QPDFObjectHandle>& made() const { return m_made; }

private:
    QPDF& m_qpdf;
    int m_next = 1;
    std::vector<QPDFObjectHandle> m_made;
};

// pdf, which qpdf was opened on and has since changed, with one update
// appended that holds the changed objects (the indirect ones qpdf holds for
// them; a direct object's change is the change of the object holding it),
// the objects made since, and the numbers of freed, objects of the file
// nothing refers to any more, given up (a freed object an object written
// refers to is kept); pdf itself when there is nothing to write. An
// encrypted document, one qpdf warned about (it repaired it), one without a
// cross-reference start, and a change that refers to an object neither in
// the file nor written are written whole by writePdf instead. Throws what qpdf
// throws.
QByteArray writeUpdate(QPDF& qpdf, const QByteArray& pdf, const std::vector<QPDFObjectHandle>& changed,
                       const std::vector<QPDFObjectHandle>& freed = {});

// Canonical text of an object, for telling whether a save changed it: numbers
// by value (1 equals 1.0), reals as the 32-bit floats the renderer holds them
// as (595.303937007874 equals 595.30396), dictionary keys sorted with null values dropped,
// strings in hex, streams by their dictionary (without /Length, /Filter and
// /DecodeParms) and the SHA-256 of their decoded data, references as "N G R"
// without following them. depth is 0 for the object itself; below 64 levels
// everything counts as equal.
QByteArray objectFingerprint(QPDFObjectHandle object, int depth);

// Whether a and b have the same fingerprint (objectFingerprint at depth 0),
// told without hashing: streams by their dictionaries and their decoded data
// compared directly.
bool sameObject(QPDFObjectHandle a, QPDFObjectHandle b);

// data compressed for /FlateDecode at level 9 (a zlib stream with its header and checksum, no length
// prefix), large data in pieces side by side (FlateParallel::compress); empty when zlib fails.
QByteArray flateCompress(const QByteArray& data);

// What an update counts as a change. With takeBack, original is what the
// document was read from and saved what the renderer's library wrote of it:
// what the renderer changed while showing it is no change (see
// takeBackRendererChanges; keep names the annotations an edit had it draw).
// Without, every object counts as it stands (saved is an update of original
// made earlier, taken back already).
struct UpdateRules
{
    bool takeBack = true;
    QSet<QString> keep;
    // Fonts edits embedded whole, cut down in the update as the save's fix-up
    // cuts them (see subsetFonts), their programs stored compressed: the
    // fix-up then has none of them left to rewrite the file for.
    QStringList subsetFonts;
};

// One incremental update that turns original (the document's file before a
// save) into saved (the complete file just written): on success *out holds
// original unchanged, a line end added when it lacked one, then one update
// section with only the objects whose content differs, its own cross-reference
// and a trailer pointing back to original's. False with the reason in *error
// otherwise ("encrypted" when either file is encrypted and an object differs:
// encrypted files are compared as read with the password, and one without a
// change is original as it is; "no startxref" when original has no
// cross-reference start). Keeps no state.
bool minimalUpdate(const QByteArray& original, const QByteArray& saved, const QByteArray& password,
                   QByteArray* out, QString* error);

// The same, giving only what follows original: the result is original
// followed by *tail (empty when nothing changed). Spares a copy of the file.
bool minimalUpdateTail(const QByteArray& original, const QByteArray& saved, const QByteArray& password,
                       QByteArray* tail, QString* error, const QSet<QString>& keepAppearances = {});
// The same for a saved file whose first sharedBytes bytes are original's
// (0: none are): only the objects it keeps elsewhere are read and compared,
// so a large file costs little more than its change. original and saved may
// share their data.
bool minimalUpdateTail(const QByteArray& original, const QByteArray& saved, qint64 sharedBytes,
                       const QByteArray& password, QByteArray* tail, QString* error,
                       const UpdateRules& rules = {});

// What an update needs of the bytes it follows, besides their objects: where
// their last cross-reference section starts (findStartXref), whether it is a
// stream (isXrefStream), the line end the update begins with (lineEndAfter)
// and their length.
struct UpdateBase
{
    qint64 startXref = -1;
    bool xrefStream = false;
    QByteArray lineEnd;
    qint64 size = 0;
    // startXref is the last sound section of bytes whose own end is damaged
    // (see lastSoundSection): they are read through it, not repaired.
    bool afterRepairs = false;
};

// For bytes qpdf reads only by rebuilding their cross-reference (their last
// "startxref" leads nowhere sound): the last cross-reference section, table
// or stream, through which the bytes read without repairs, as an update
// appended to them would point back to it. None when no section among the
// last ones found does. Never throws.
std::optional<UpdateBase> lastSoundSection(const QByteArray& pdf, const QByteArray& password);

// pdf with a closing "startxref" that leads to base's section: what a reader
// of an update pointing back there reads.
QByteArray readThrough(const QByteArray& pdf, const UpdateBase& base);
// Up to length bytes of a file from offset: fewer at its end, none past it
// or when the file cannot be read.
using ByteReader = std::function<QByteArray(qint64 offset, qint64 length)>;
// A ByteReader over bytes, which must outlive it; it hands out views of
// them, never copies.
ByteReader bytesReader(const QByteArray& bytes);
// The bytes of the two files an update compares, as qpdf reads them. With
// both, an object stored in each reads alike when its stored bytes do (see
// StoredObject) and is then never parsed: a saved file that wrote many
// objects again in another form costs about what reading their bytes costs.
struct UpdateReaders
{
    ByteReader original;
    ByteReader saved;
};
// The same again for files qpdf reads from elsewhere: openOriginal and
// openSaved open the two into the QPDF they are given (with the password),
// base describes the original, readers read the same files' bytes (none: the
// objects are compared as qpdf reads them). For bytes that are not in memory
// as a whole. The two files are read at once on two threads: openOriginal
// and readers.original run on the one, openSaved and readers.saved on the
// other, so each pair may touch only what is its own. In every form, an
// object that neither the trailer nor an object of the file written again
// leads to (through objects written) is not written: what an undone edit
// made stays out.
bool minimalUpdateTail(const std::function<void(QPDF&)>& openOriginal,
                       const std::function<void(QPDF&)>& openSaved, const UpdateBase& base, qint64 sharedBytes,
                       QByteArray* tail, QString* error, const UpdateRules& rules = {},
                       const UpdateReaders& readers = {});

} // namespace QpdfTools
