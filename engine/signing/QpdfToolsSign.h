#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

// Signing a document over its bytes, in three steps on one in-memory copy of
// the file: prepareSignature appends one incremental update holding the field,
// a signature dictionary with a fixed-size placeholder and the field's
// appearance, with the byte range already written; the caller has the CMS
// signature made over PreparedSignature::signedBytes; insertSignature writes it
// into the placeholder without moving a byte. Then the caller writes bytes to
// a file.
//
// Signatures are detached CMS ("ETSI.CAdES.detached" under "Adobe.PPKLite");
// a certifying signature adds a DocMDP reference and the catalog's /Perms.
// Nothing keeps state; any thread (the signing flow uses the GUI thread over
// bytes it read itself, and hands signedBytes to its signing worker).
namespace QpdfTools {

// What to sign and how.
struct SignRequest
{
    int page = 0;           // 0-based: a new field's page; for an existing field, the page whose widget wins
    QRectF rect;            // a new field's box in page space (x left, y bottom); empty: an invisible field
    QString fieldName;      // empty: make a new field; else the full name of an empty signature field
    int widget = -1;        // with fieldName: the index of the field's widget in page's /Annots (the one
                            // clicked); -1 finds the field by its name, which then must be unique
    QString name;           // /Name
    QString reason;         // /Reason
    QString location;       // /Location
    QString contactInfo;    // /ContactInfo
    QDateTime time;         // /M; invalid: now, local time
    int docMdpP = 0;        // 0 approves; otherwise certifies with /P bounded to 1..3
    QImage appearance;      // the picture the field shows; null for none
};

// A prepared file that waits for its signature. Invariants: contentsEnd -
// contentsStart is 49,154 (the hex string's delimiters and room for 24,576
// bytes of DER); /ByteRange reads 0, contentsStart, contentsEnd and the rest of
// the file; bytes ends with the update's "%%EOF" line.
struct PreparedSignature
{
    QByteArray bytes;          // the whole new file, /Contents all "0" digits until insertSignature
    qint64 contentsStart = 0;  // offset of the "<" opening /Contents
    qint64 contentsEnd = 0;    // offset just past its ">"
    QString fieldName;         // the full name of the field signed

    // The bytes the signature covers, in file order: up to contentsStart, and
    // from contentsEnd to the end. Copies, for another thread.
    QList<QByteArray> signedBytes() const;
    // Writes der (upper-case hex) over the start of the placeholder; the rest
    // stays "0" digits. False with a sentence when it does not fit; bytes is
    // then unchanged.
    bool insertSignature(const QByteArray& der, QString* error);
};

// Prepares pdf for one signature as request asks. False with a sentence in
// *error when the document can't take it (encrypted, with or without an
// open password, damaged, certified against changes, the page or field
// missing, ...); any other qpdf failure gives the user's sentence. Every qpdf
// failure leaves a "prepare failed: %1" line in "signing.log". pdf is never
// changed; *out is to be used only after true.
bool prepareSignature(const QByteArray& pdf, const SignRequest& request, PreparedSignature* out,
                      QString* error);

// Why an encrypted document can't be signed, as prepareSignature says it.
QString signEncryptedText();

// The PDF date of time in its own time zone: "D:yyyyMMddHHmmss" and "Z" for
// UTC or "+hh'mm'" / "-hh'mm'".
QString pdfDate(const QDateTime& time);

} // namespace QpdfTools
