#pragma once

#include "AttachmentInfo.h"
#include "program/JobWatch.h"

#include <QByteArray>
#include <QList>

class QPDF;
class QPDFObjectHandle;

// The files attached to a document, listed and read through qpdf with limits
// on what they may cost. See qpdf/QpdfTools.h for the rules every qpdf routine
// keeps.
namespace QpdfTools {

// The files attached through the document's /EmbeddedFiles name tree, in the
// tree's order, at most maxCount; each with the key and object readAttachment
// finds it by. The tree is read as PDFium reads it, to depth 32, and no node twice.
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
    Stopped,    // the caller's watch stopped it; nothing is kept
};

// The contents of the listed attachment of that key and file specification
// (the first such entry), inflated as a stream that is stopped as
// soon as it passes maxBytes, so memory never holds more than the limit
// allows; *out is empty unless the result is Ok. The inflating looks at
// watch's stop as it goes and ends early once it is set.
AttachmentRead readAttachment(QPDF& qpdf, const AttachmentInfo& which, qint64 maxBytes, QByteArray* out,
                              const JobWatch& watch = {});

// The same for the file of a /Filespec dictionary (its /EF stream under /F,
// /UF, /DOS, /Mac or /Unix), such as a file-attachment annotation's /FS.
AttachmentRead readFileSpec(QPDFObjectHandle fileSpec, qint64 maxBytes, QByteArray* out,
                            const JobWatch& watch = {});

// The same for an embedded file stream itself.
AttachmentRead readFileStream(QPDFObjectHandle stream, qint64 maxBytes, QByteArray* out,
                              const JobWatch& watch = {});

} // namespace QpdfTools
