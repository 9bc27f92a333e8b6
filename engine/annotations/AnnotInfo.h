#pragma once

#include <QColor>
#include <QMetaType>
#include <QRectF>
#include <QString>

// One annotation as the comments panel and the page view list it: lighter
// than AnnotSpec, read by PdfEngine::annotations. A plain value that crosses
// threads freely; registered as the meta-type "AnnotInfo".
struct AnnotInfo
{
    QString name;         // /NM, else "#" and the annotation's index on its page
    int subtype = 0;      // PDFium's subtype number
    QRectF rect;          // view points, normalised; null when the annotation has none
    QString contents;     // /Contents
    QString author;       // /T
    QString subject;      // /Subj
    QString modified;     // /M as stored
    QColor color;         // the opaque /C, else guessed from the appearance, else invalid
    bool hasAppearance = false; // the dictionary has /AP
    int page = 0;
    int flags = 0;        // /F
    QString inReplyTo;    // the name of the annotation replied to
    QString replyType;    // without a leading slash
    QString state;        // /State
    QString stateModel;   // /StateModel
    QString creationDate; // /CreationDate as stored
};

Q_DECLARE_METATYPE(AnnotInfo)
