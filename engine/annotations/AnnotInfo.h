#pragma once

#include <QColor>
#include <QMetaType>
#include <QRectF>
#include <QString>

// Annotation subtypes by their numbers in AnnotInfo::subtype and
// AnnotSpec::subtype (the renderer's own numbering, checked against it where
// the engine reads annotations), for code that must not see the renderer's
// declarations.
namespace AnnotSubtype {
enum : int {
    Unknown = 0,
    Text = 1,
    Link = 2,
    FreeText = 3,
    Line = 4,
    Square = 5,
    Circle = 6,
    Polygon = 7,
    PolyLine = 8,
    Highlight = 9,
    Underline = 10,
    Squiggly = 11,
    StrikeOut = 12,
    Stamp = 13,
    Caret = 14,
    Ink = 15,
    Popup = 16,
    FileAttachment = 17,
    Widget = 20,
};
} // namespace AnnotSubtype

// One annotation as the comments panel and the page view list it: lighter
// than AnnotSpec, read by PdfEngine::annotations. A plain value that crosses
// threads freely; registered as the meta-type "AnnotInfo".
struct AnnotInfo
{
    // The annotation's key on its page (AnnotKeys): its /NM when no other
    // annotation of the page has it, else one the engine keeps for it while
    // the document is open. Every lookup of the engine takes it.
    QString name;
    int subtype = 0;      // AnnotSubtype
    QRectF rect;          // view points, normalised; null when the annotation has none
    QString contents;     // /Contents
    QString author;       // /T
    QString subject;      // /Subj
    QString modified;     // /M as stored
    QColor color;         // the opaque /C, else guessed from the appearance, else invalid
    bool hasAppearance = false; // the dictionary has /AP
    int page = 0;
    int flags = 0;        // /F
    QString inReplyTo;    // the key of the annotation replied to (else the name the reply gives)
    int inReplyToPage = -1; // the page of the annotation replied to when it is on another page; else -1
    QString replyType;    // without a leading slash
    QString state;        // /State
    QString stateModel;   // /StateModel
    QString creationDate; // /CreationDate as stored
};

Q_DECLARE_METATYPE(AnnotInfo)
