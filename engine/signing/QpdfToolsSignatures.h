#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include "program/JobWatch.h"

// Reading the signatures a document carries, from its bytes, and judging what
// changed after each one. Nothing here is cryptographic: the signature bytes
// and the byte ranges they cover are found and handed on; checking them is the
// signing library's job. The changes after a signature come from comparing the
// document as it was signed (the file's first bytes up to the end of the
// signed range) with the document as it is now.
//
// Every call opens its own qpdf documents over the bytes it is given and keeps
// nothing afterwards. Any thread (validation runs on a thread of its own,
// reads the file itself and doesn't go through the engine); readSignatures summarises the
// revisions on a few threads of its own, each with documents of its own.
namespace QpdfTools {

// One signature field as read, with the changes after its signature.
struct SignatureInfo
{
    QString fieldName;         // fully qualified, parent names joined by "."
    int page = -1;             // 0-based page of the first widget; -1 when unknown
    QRectF rect;               // the first widget's /Rect in page space, normalised; empty without one
    bool visible = false;      // width and height over 1, neither Hidden (2) nor NoView (32) set
    QString subFilter;         // /SubFilter without its slash
    QString name;              // /Name
    QString reason;            // /Reason
    QString location;          // /Location
    QString contactInfo;       // /ContactInfo
    QDateTime signingTime;     // /M, local; invalid when absent or unreadable
    int docMdpP = 0;           // 0 approves; 1, 2 or 3 certifies with that /P
    QList<qint64> byteRange;   // /ByteRange as read, -1 for an entry that isn't an integer
    QByteArray contents;       // the CMS signature (DER) from the gap, cut to its outer DER length
    qint64 signedEnd = 0;      // byteRange[2] + byteRange[3]; 0 when the byte range is unusable
    bool coversWholeFile = false; // only white space follows signedEnd
    // The /ByteRange has the shape of one but does not describe this file (it
    // reaches past its end, or no signature stands between its two ranges):
    // the file was written anew after it was signed.
    bool rangeStale = false;
    int changeVerdict = 0;     // 0 not analysed, 1 changed in allowed ways or not at all, 2 not allowed
    QStringList changesAfter;  // the sentences on what changed after the signature
    bool emptyField = false;   // no signature value: a field waiting to be signed
};

// A summary of one revision of a document: enough to tell which pages,
// comments, form values and signatures differ between two revisions. Values
// are serialized as objectFingerprint writes them (numbers by value, an
// indirect object by its reference), so that a writer's own way of writing
// numbers counts as no change; they are only ever compared within one call.
struct RevisionState
{
    int pageCount = 0;
    QList<QByteArray> pageDigests;          // SHA-256 per page of its content streams as stored, media box and /Rotate
    QList<QStringList> pageAnnotations;     // per page, one sorted descriptor per annotation that isn't a widget
    QHash<QString, QByteArray> fieldValues; // every field that isn't a signature field -> its serialized value
    QSet<QString> signedFields;             // signature fields that hold a signature
};

// Every signature field of the document in pdf, opened under password (none
// when empty): signed fields first by the end of their signed range, empty
// fields last, with the change analysis filled in. When the document can't be
// read, *error (when given) gets qpdf's text, "signing.log" a line, and the
// records read so far come back unsorted and unanalysed.
QList<SignatureInfo> readSignatures(const QByteArray& pdf, const QByteArray& password, QString* error);

// The revisions an analysis of these records reads: one for each distinct end
// of a signed range that leaves bytes after it, plus the whole file when
// there is one at all.
qsizetype revisionsToRead(const QList<SignatureInfo>& records);

// readSignatures in two steps, so that a caller can do other work while the
// changes are analysed: the fields, sorted, without the analysis (false when
// the document can't be read: then *error, the log line and the records read
// so far, unsorted), and *certification the document's DocMDP level; then
// the analysis of the records as read.
bool readSignatureFields(const QByteArray& pdf, const QByteArray& password, QList<SignatureInfo>* records,
                         int* certification, QString* error);
// The analysis looks at watch's stop before each revision is read: once set,
// the revisions not yet read are left out and the records that needed them
// keep no verdict. Its progress counts the revisions read (revisionsToRead in
// all), from whichever thread read them.
void analyseSignatureChanges(QList<SignatureInfo>& records, const QByteArray& pdf, const QByteArray& password,
                             int certification, const JobWatch& watch = {});

// What the summaries of one file's revisions can share: whether an indirect
// object is a dictionary, by where the revision's cross-reference puts it.
// The revisions are beginnings of the same bytes, so an object found at the
// same place is the same object; a signature's value is then read once for
// all the revisions, not once in each.
struct RevisionReads
{
    QHash<QByteArray, bool> dictionaries;
};

// The summary of the revision in pdf. pdf must outlive the call only; reads,
// when given, is shared with the summaries of the same file's other
// revisions made on the same thread. Throws what qpdf throws.
RevisionState revisionState(const QByteArray& pdf, const QByteArray& password, RevisionReads* reads = nullptr);

// The change analysis of one signed revision against the whole file:
// the sentences for the differences, in their fixed order, and the verdict (1
// allowed, 2 not allowed). certification is the document's own DocMDP level
// (0 when it isn't certified).
int judgeChanges(const RevisionState& signedRevision, const RevisionState& whole, int certification,
                 QStringList* sentences);

} // namespace QpdfTools
