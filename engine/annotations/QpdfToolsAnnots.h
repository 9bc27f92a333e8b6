#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QPDF;
class QPDFObjectHandle;

// The qpdf side of annotations: transforms over a document's bytes, of the
// shape of every qpdf transform of the engine (bytes and password in, new
// bytes out, never throws), and the helpers they share. Any thread; the engine runs it inside its jobs.
namespace QpdfTools {

// The /Annots array of page index page; a null object when the page or its
// array is missing. Throws what qpdf throws.
QPDFObjectHandle pageAnnots(QPDF& qpdf, int page);

// The page's annotation dictionary of that name: "#" and a decimal index
// into /Annots, else the first entry whose /NM string is name. Null when there
// is none, /Annots is not an array or name is empty. Throws what qpdf throws.
QPDFObjectHandle namedAnnot(QPDFObjectHandle page, const QString& name);

// The document with the named annotation (as namedAnnot finds it) drawn at
// opacity (0..1): its normal appearance begins with "/QvCA gs\n", a graphics
// state /QvCA with /CA and /ca set to the opacity is added to the appearance's
// resources, and its /CA is set. Empty when the page, the annotation or a
// stream appearance is missing (error left alone) or qpdf fails (the reason in
// *error and "qpdf.log").
QByteArray setAnnotOpacity(const QByteArray& pdf, const QByteArray& password, int page, const QString& name,
                           double opacity, QString* error);

// One annotation's change where it stands, in page space: what
// changeAnnotation makes of the entry index of the page's /Annots, which must
// be a dictionary whose /NM reads name (both empty when it has none), or the
// change is refused as not found.
struct AnnotEdit
{
    int index = -1;
    QString name;
    // /Rect, /CL, /L, /Vertices, /QuadPoints and every /InkList stroke are
    // mapped with mapPoint from from onto to; nothing when from is null.
    QRectF from;
    QRectF to;
    bool setsContents = false;
    QString contents;
    QString modified; // written as /M
    // When not empty: the normal appearance's new content, drawn in page
    // space inside box, which becomes both its /BBox (its /Matrix goes) and
    // the annotation's /Rect. An appearance that began with the opacity state
    // of setAnnotOpacity still does, and its resources are kept.
    QString appearance;
    QRectF box;
};

// The document with the change made in the annotation's own dictionary:
// every other entry, its place in /Annots and its object stay. Empty with
// error left alone when the page or its /Annots is missing; empty with "The
// comment wasn't found." when the entry is not the annotation, and with qpdf's
// message when qpdf fails.
QByteArray changeAnnotation(const QByteArray& pdf, const QByteArray& password, int page, const AnnotEdit& edit,
                            QString* error);

// The document with a new annotation (entry index of the page's /Annots, its
// /NM name) completed: with target 0 or more, /IRT set to that entry of
// /Annots (made an object of its own when it is written inside the array)
// and /RT /Group with group, the own reply keys gone; and each of texts
// (a key without its slash, a text) written as a PDF text string, whole.
// Empty, the reason in *error and "qpdf.log", when qpdf fails or an entry is
// not what it should be.
QByteArray completeAnnot(const QByteArray& pdf, const QByteArray& password, int page, int index,
                         const QString& name, int target, bool group, const QList<QPair<QString, QString>>& texts,
                         QString* error);

// The point mapped from the rectangle from onto to: scaled about from's
// smaller corner (by 1 along a side of from that is not above 0) and placed
// at to's smaller corner.
QPointF mapPoint(const QRectF& from, const QRectF& to, const QPointF& point);

// The item of array at index as a number: 0 for anything else, and for a
// real that is not finite (no writer can put one back).
double numberAt(QPDFObjectHandle array, int index);

// A new array of the mapped pairs of array's numbers (an item that is not a
// number reads as 0), each written with at most 3 decimals; a last unpaired
// item is dropped, and fewer than two items give an empty array.
QPDFObjectHandle mapPointPairs(QPDFObjectHandle array, const std::function<QPointF(const QPointF&)>& map);

} // namespace QpdfTools
