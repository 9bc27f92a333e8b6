#pragma once

#include "EditResult.h"
#include "annotations/AnnotChange.h"
#include "annotations/AnnotInfo.h"
#include "annotations/AnnotKeys.h"
#include "annotations/AnnotSpec.h"
#include "annotations/Measure.h"
#include "pdfium/Pdfium.h"
#include "program/JobWatch.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>

class AnnotDictionaries;
class PdfEngine;
struct OpenDocument;

// The annotations engine's part of PdfEngine: listing a page's annotations,
// adding one from an AnnotSpec with its appearance, removing one and handing
// back the AnnotSpec that recreates it, and the hit test of the pencil eraser.
//
// The public operations are blocking calls of any thread but the engine's;
// each runs as a job on the engine thread through PdfEngine::call. Their
// bodies, and everything here that takes PDFium handles, run on the engine
// thread only. An annotation is named by its page and its key (AnnotKeys): its
// /NM when no other annotation of the page has it, else one the engine keeps
// for it while the document is open. Every listing hands out keys, and every
// lookup takes one; annotKey turns what a step types into one.
class AnnotationJobs
{
public:

    // The page's annotations in page order, without links, pop-ups and
    // widgets; empty when the document is not open or the page does not load.
    QList<AnnotInfo> annotations(int docId, int page);
    // The same for each of pages, by page; a page without any (or that does
    // not load) is left out. The pages are read a run of 32 a job, so that
    // other calls come between the runs of a long list. A long list costs one
    // reading of the annotation entries through qpdf, not one a page.
    QMap<int, QList<AnnotInfo>> annotationsOfPages(int docId, const QList<int>& pages);
    // The page's annotations as annotations() lists them, read through
    // PDFium alone: a colour that only qpdf reads (of an annotation with a
    // look of its own) is left unset. Where they are and what they are, for
    // the view's pointer and frames: on a damaged file, qpdf would first read
    // the whole file for the colours.
    QList<AnnotInfo> annotationPlaces(int docId, int page);
    // Reads what the document was loaded from as the listings need it (the
    // colours PDFium doesn't hand out are read through qpdf) on the calling
    // thread, under watch, unless it was read already: a damaged file of
    // gigabytes that qpdf rebuilds by reading it end to end then holds up
    // neither the engine nor the window, and the listings that follow read
    // what was kept. False when watch stopped the reading (nothing is kept;
    // a later listing reads it itself). Any thread but the engine's.
    bool readAnnotationSource(int docId, const JobWatch& watch);

    // The key of the annotation that name names on the page: a key, an /NM
    // (the first annotation of several alike) or "#" and an index into the
    // page's /Annots (links, pop-ups and widgets counted), as a step types
    // it. Empty when none is there.
    QString annotKey(int docId, int page, const QString& name);
    // The annotation as readAnnot reads it (its name the /NM it has); a
    // default record when it is not there.
    AnnotSpec annotSpec(int docId, int page, const QString& key);

    // The bytes of the file attached to the named annotation, and its name in
    // *fileName when given (left alone when there is none). Empty when
    // anything is missing or the file is over 536,870,911 bytes (*tooLarge,
    // when given, then says which); the file is inflated as a stream that
    // stops there, so a small document whose file inflates to gigabytes costs
    // no memory. It may still take seconds: the window calls it from a job
    // of its own, whose stop (watch) ends the inflating early, with nothing.
    QByteArray annotFile(int docId, int page, const QString& name, QString* fileName = nullptr,
                         bool* tooLarge = nullptr, const JobWatch& watch = {});
    // The name of that file alone, without inflating it; empty when the
    // annotation has no attached file (or the file no name).
    QString annotFileName(int docId, int page, const QString& name);

    // Creates the annotation. An empty name, or one beginning with "#" (the
    // form of an index and of the engine's own keys), becomes "quorvale-" and
    // a new UUID, an empty modified the current time; the result's names holds
    // the new annotation's key. Ink without a stroke is refused. A colour with
    // alpha below 255 on a mark with paths or appearance text also gets an
    // opacity graphics state (through qpdf; when that fails the mark stays
    // opaque and the addition still succeeds). A reply whose inReplyTo is the
    // key of an annotation of its page without a name of its own is linked
    // to it with /IRT at once (through qpdf), as nothing else could find it
    // again; one to a named annotation carries the name until the document
    // is saved. Text values holding a NUL character are written through qpdf
    // whole. The record is kept for the document, under its final name, for
    // removeAnnot. Failures come back with one sentence, the document
    // without the half-made annotation; a document that is not open gives
    // the default result.
    EditResult addAnnot(int docId, const AnnotSpec& spec);

    // Deletes the named annotation; the result's removed holds the AnnotSpec that
    // addAnnot takes to create it again: the AnnotSpec it was added with when this
    // engine added it to this document, else the annotation as read (real
    // lines, polygons, polylines and carets in their placeholder form, a
    // missing name replaced by a new "quorvale-" one).
    EditResult removeAnnot(int docId, int page, const QString& name);

    // Deletes the annotations named by (page, key), each with its pop-up, as
    // one change. The result's undoToken names a copy of the document from
    // before (restoreSnapshot puts every dictionary back where it was, whole);
    // names holds the keys that went. A key that is not on its page, or a
    // removal PDFium refuses, leaves the document as it was and keeps no copy.
    EditResult deleteAnnots(int docId, const QList<QPair<int, QString>>& marks);

    // The comment with the key on page, then every reply to it, every reply
    // to those and so on, wherever in the document they are, in the order
    // found (pages ascending), as (page, key). Empty when the comment is not
    // there or the document is not open.
    QList<QPair<int, QString>> commentThread(int docId, int page, const QString& key);

    // The keys of the pencil ink annotations (Ink whose /Subj is empty or
    // "Pencil") with a stroke within distance of a point of eraser (measured
    // to the stroke's segments), in page order. Both are in view points.
    // Empty on any failure.
    QList<QString> inkTouching(int docId, int page, const QPolygonF& eraser, double distance);

    // Reads one annotation of page (its index pageIndex) into a record: the
    // colour with /CA as its alpha, the interior colour, the own kind of a
    // placeholder, the appearance without the opacity state adding gives it
    // (and placed in the text when the annotation has been moved). With
    // recreatable, real Line, Polygon and PolyLine annotations come back as
    // Ink placeholders and real carets as Text placeholders, so that addAnnot
    // can create them; without it the real subtype and points are kept, and
    // placeholders not yet saved come back as their real kind. dictionaries
    // (one job's, from annotDictionaries) read what PDFium does not give: the
    // colours of an annotation with an appearance, the placement of a moved
    // appearance and an attached file; without them those stay empty.
    // With keys (the page's), inReplyTo is the target's key (see readInReplyTo).
    // With document (the page's), a stamp's picture keeps its transparency;
    // without it what the picture leaves uncovered reads as white.
    static AnnotSpec readAnnot(FPDF_PAGE page, FPDF_ANNOTATION annot, int pageIndex, bool recreatable = false,
                               AnnotDictionaries* dictionaries = nullptr, const AnnotKeys::Page* keys = nullptr,
                               FPDF_DOCUMENT document = nullptr);

    // Moving and snapping.

    // Changes the annotation with the key in its own dictionary, through qpdf
    // ("change the comment"; "move the comment" when only its place
    // changes): the annotation keeps its place in /Annots, its key and every
    // entry the change does not name (/IRT, /Popup, /P, a /Contents longer
    // than the engine reads, a missing /NM). The result's undoToken names the
    // snapshot from before, which restoreSnapshot puts back exactly. The
    // AnnotSpec addAnnot kept for it is dropped, so that a later removal
    // hands back the annotation as it now is.
    EditResult changeAnnotInPlace(int docId, int page, const QString& key, const AnnotChange& change);
    // changeAnnotInPlace with its place alone: from the rectangle from to to.
    EditResult moveAnnotInPlace(int docId, int page, const QString& key, QRectF from, QRectF to);

    // The end points of the straight segments of the page's drawing (move-to
    // and line-to points, inside form objects too), in view points and page
    // order: at most about 20,000, nothing nested deeper than 8 forms. Empty
    // when the document is not open or the page does not load.
    QList<QPointF> snapPoints(int docId, int page);

    // Measurements.

    // Adds one measurement annotation per record whose page loads and that has
    // two points or more ("add the measurement"); the points are in view
    // points. The result's names are the names written, in record order, and
    // its undoToken the snapshot from before. A batch whose records were all
    // skipped still succeeds.
    EditResult addMeasurements(int docId, const QList<Measure::Spec>& specs);
    // The points of a measurement drawn on the page (view points) as the
    // annotation will hold them: in page space, rounded as they are written.
    // Its value, and the label addMeasurements draws, come from these; so
    // does every text that shows the value before the edit. Empty when the
    // document is not open or the page does not load.
    QPolygonF measurementPoints(int docId, int page, const QPolygonF& points);

    // The drawing's own scale at the point of the page (view points), read
    // from the page's viewports, into *scale when given. False when there is
    // none there, the document is not open or the page does not load.
    bool drawingScale(int docId, int page, QPointF at, Measure::Scale* scale = nullptr);

protected:
    AnnotationJobs();

    // The reader of annotation entries for one job over the document (engine
    // thread; it lives no longer than the job).
    std::unique_ptr<AnnotDictionaries> annotDictionaries(OpenDocument& doc);
    // The keys of page (loaded from doc, its index pageIndex) as they are now.
    static AnnotKeys::Page pageKeys(OpenDocument& doc, FPDF_PAGE page, int pageIndex);
    // A reply's target (its /IRT) when that is on another page than the
    // reply's own (page, its index pageIndex): that page, found nearest
    // first, and the target's key there in *key. -1 when the annotation has
    // no /IRT, its target is on its own page or on none.
    static int replyTargetElsewhere(OpenDocument& doc, FPDF_PAGE page, int pageIndex, FPDF_ANNOTATION annot,
                                    QString* key);
    // Of the (page, index) places about to be taken out by a rewrite of the
    // document, those whose annotation is of subtype, by page, each index
    // once and the last first, as the key table sees the pages now. Handed
    // to keysRemoved once that edit is made, so that the table follows their
    // going exactly and the keys of the annotations that stay never pass to
    // others alike (several links or widgets without a name are alike).
    // Engine thread. A subtype below 0 takes every annotation entry.
    static QMap<int, QList<int>> annotsGoing(OpenDocument& doc, const QList<QPair<int, int>>& places, int subtype);
    static void keysRemoved(OpenDocument& doc, const QMap<int, QList<int>>& going);
    // A rewrite of the document that may take annotations out of their
    // pages (flattening, removing hidden information): PdfEngine's
    // transformJob, whose transform also names through its last argument the
    // (page, /Annots index) places of the entries it took, in the document as
    // it came (AnnotsWatch). The key table follows their going exactly.
    // Engine thread.
    using TakingTransform =
        std::function<QByteArray(const QByteArray&, const QByteArray&, QString*, QList<QPair<int, int>>*)>;
    EditResult transformTakingAnnots(OpenDocument& doc, const QString& label, const TakingTransform& transform);
    ~AnnotationJobs() = default;
    AnnotationJobs(const AnnotationJobs&) = delete;
    AnnotationJobs& operator=(const AnnotationJobs&) = delete;

    // What addAnnot created, by document id and then by name, for the exact
    // undo of a removal. Kept per document so that a removal never hands back
    // another document's comment, and dropped when the document closes (its
    // pictures and attached files with it); an entry goes when its
    // annotation is moved in place, as the AnnotSpec no longer says where it
    // is. Engine thread only.
    QHash<int, QHash<QString, AnnotSpec>> addedAnnots;

private:
    PdfEngine& engine();

    QList<AnnotInfo> annotationsJob(int docId, int page);
    QList<AnnotInfo> annotationPlacesJob(int docId, int page);
    QMap<int, QList<AnnotInfo>> annotationsOfPagesJob(int docId, const QList<int>& pages);
    // The listing of one page with the job's reader of entries.
    static QList<AnnotInfo> listPage(OpenDocument& doc, int page, AnnotDictionaries* dictionaries);
    QString annotKeyJob(int docId, int page, const QString& name);
    QList<QPair<int, QString>> commentThreadJob(int docId, int page, const QString& key);
    AnnotSpec annotSpecJob(int docId, int page, const QString& key);
    struct AnnotFileRead
    {
        QByteArray data;
        QString name;
        bool tooLarge = false;
    };
    AnnotFileRead annotFileJob(int docId, int page, const QString& name, bool withData, const JobWatch& watch);
    EditResult addAnnotJob(OpenDocument& doc, AnnotSpec spec);
    EditResult removeAnnotJob(OpenDocument& doc, int page, const QString& name);
    EditResult deleteAnnotsJob(OpenDocument& doc, const QList<QPair<int, QString>>& marks);
    // Removes from page the annotations at indices and their pop-ups, last
    // first, following them in the keys; false (with *message) when PDFium
    // refuses one.
    static bool removeWithPopups(OpenDocument& doc, FPDF_PAGE page, int pageIndex, QList<int> indices,
                                 QString* message);
    // The qpdf pass of a new annotation (index on page, its /NM name): the
    // /IRT link to target (-1: none) and the text values PDFium cannot write
    // whole. False, the reason logged, when it cannot be made.
    bool completeAnnot(OpenDocument& doc, int page, int index, const QString& name, int target, bool group,
                       const QList<QPair<QString, QString>>& texts);
    QList<QString> inkTouchingJob(int docId, int page, const QPolygonF& eraser, double distance);
    // Gives the named annotation of page (its /NM, or "#" and its index into
    // /Annots) the opacity through qpdf and reloads the document; a failure
    // is logged and leaves the document as it was.
    void applyAnnotOpacity(OpenDocument& doc, int page, const QString& name, int alpha);

    // Appends the move-to and line-to points of object, and of the objects
    // of a form, under transform (page space) to points; nothing past depth
    // 8 or 20,000 points.
    static void collectSnapPoints(FPDF_PAGEOBJECT object, const QTransform& transform, QList<QPointF>& points,
                                  int depth);
    // Forgets the AnnotSpec addAnnot kept for the annotation with the key.
    void forgetAddedSpec(OpenDocument& doc, const QString& key);
};
