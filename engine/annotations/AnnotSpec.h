#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>

// The full description of one annotation: everything needed to create it
// again. The comment tools, replies, imported comment files and the undo of a
// removal hand one to PdfEngine::addAnnot; PdfEngine::removeAnnot hands one
// back. A plain value that owns all it holds (no PDFium handles), so it
// crosses threads freely.
//
// Geometry is in view points of the page (origin at the top left of the page
// as displayed, y down, one unit one point); appearance text alone is in page
// space. Subtypes are PDFium's numbers (1 Text, 3 FreeText, 5 Square, 15 Ink,
// ...). Kinds that PDFium cannot create travel as Ink or Text annotations with
// their real kind in ownType; the fix-up after saving gives them their real
// subtype.
struct AnnotSpec
{
    // One piece of vector drawing from which adding writes the appearance.
    struct Path
    {
        QPainterPath path; // view points, with its fill rule
        QColor fill;       // invalid: not filled
        QColor stroke;     // invalid: not stroked
        double width = 1.0;
    };

    int subtype = 0;
    int page = 0;
    QString name;           // /NM; empty: adding names it "quorvale-" and a new UUID
    QString contents;       // /Contents
    QString author;         // /T
    QString subject;        // /Subj; the comment tools put the tool's name here
    QString modified;       // /M as a PDF date; empty: adding writes the current time
    QColor color;           // /C; its alpha is the opacity used when adding
    QColor interiorColor;   // /IC; invalid: none
    double borderWidth = 1.0;
    int flags = 4;          // /F; 4 is Print
    QRectF rect;            // the annotation's rectangle
    QList<QRectF> quads;    // text-markup quadrilaterals, each as an axis-parallel rectangle
    QList<QPolygonF> inkStrokes;
    QList<Path> paths;      // drawing that adding turns into the normal appearance
    QString appearance;     // normal appearance stream content, in page space
    QString defaultAppearance; // /DA
    QImage image;           // the picture of a Stamp
    QString fileName;       // the file name of a FileAttachment
    QByteArray fileData;    // the attached file's bytes
    QString inReplyTo;      // the name of the annotation this one replies to
    QString replyType;      // "R", "Group", ... without a leading slash
    QString state;          // /State
    QString stateModel;     // /StateModel
    QString creationDate;   // /CreationDate; empty: adding writes modified
    QString ownType;        // the real kind of a placeholder: "Line", "Polygon", "PolyLine", "Caret"
    QList<QPointF> points;  // as read: a Line's two ends or a Polygon's vertices; adding ignores it
    QString iconName;       // /Name when it is a PDF name; adding ignores it
    QTransform appearanceMatrix; // where appearance is placed, in view points; identity leaves it

    // Whether some ink stroke has a point: an Ink annotation without one has
    // nothing to draw and no ink list to write.
    bool hasInkStroke() const
    {
        for (const QPolygonF& stroke : inkStrokes) {
            if (!stroke.isEmpty()) {
                return true;
            }
        }
        return false;
    }
};
