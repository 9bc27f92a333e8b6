#pragma once

#include "annotations/AnnotWritten.h"
#include "attachments/QpdfToolsAttachments.h"
#include "pdfium/Pdfium.h"
#include "qpdf/QpdfTools.h"

#include <QByteArray>
#include <QColor>
#include <QTransform>

#include <functional>
#include <memory>

// Entries of annotation dictionaries that PDFium does not hand out as they
// stand in the file, read through qpdf: the /C and /IC colours, which PDFium
// refuses for every annotation with an appearance stream (and it gives one to
// every annotation it draws), and the file of a file attachment, which PDFium
// can only inflate whole before it even says how long it is.
//
// qpdf reads the document as it was loaded first; an annotation found there
// at its page and index (or, when earlier ones were removed, alone on its
// page) with the subtype, rectangle, /NM and /M that PDFium reports is the same
// dictionary, as no edit of the engine changes those entries' neighbours /C,
// /IC or /FS in place. An annotation the engine added since is read from
// what it wrote (AnnotWritten), found by the same entries. Only when neither
// holds it (pages moved, the file of an added attachment) are the document's
// current bytes written once, and read instead: that costs what the whole
// document costs to write.
//
// One object serves one engine job: it keeps what it opened until it is
// destroyed. The current bytes as qpdf read them can outlive it in a slot of
// the document's record (OpenDocument::annotCurrent), which every change of
// the document empties: listing page after page of an edited document then
// writes it once, not once a page. Engine thread only.
struct AnnotDictionariesView;

class AnnotDictionaries
{
public:
    // source reads the document as it was loaded into the fresh QPDF (false
    // when there is nothing to read); current gives its bytes as PDFium holds it
    // now (empty when they cannot be had), opened with password. currentSlot,
    // when given, keeps what current gave for the next object of the same
    // unchanged document. written, when given, holds what the engine wrote
    // into the annotations it added to the document as loaded now; it must
    // outlive this object. sourceSlot, when given, is where what source
    // reads is kept for the next object over the same source (read then
    // only when the slot is empty); the caller empties it when the source
    // changes.
    AnnotDictionaries(std::function<bool(QPDF&)> source, std::function<QByteArray()> current,
                      QByteArray password, std::shared_ptr<AnnotDictionariesView>* currentSlot = nullptr,
                      const AnnotWrittenTable* written = nullptr,
                      std::shared_ptr<AnnotDictionariesView>* sourceSlot = nullptr);
    ~AnnotDictionaries();
    AnnotDictionaries(const AnnotDictionaries&) = delete;

    // What a source slot keeps: the document that open reads into a fresh
    // QPDF, with its pages; null when open read nothing. On any thread (a
    // damaged file that qpdf rebuilds by reading it whole is read beside the
    // engine, then handed to it); throws what open and qpdf throw.
    static std::shared_ptr<AnnotDictionariesView> readSource(const std::function<bool(QPDF&)>& open);
    AnnotDictionaries& operator=(const AnnotDictionaries&) = delete;

    // /C (key "C") or /IC (key "IC") of annot, the index-th annotation of page
    // pageIndex: a grey level, an RGB or a CMYK colour, each part limited to
    // 0..1, opaque. Invalid when the entry is missing, holds another number of
    // parts (an empty array is no colour), or the dictionary cannot be read.
    QColor colour(FPDF_ANNOTATION annot, int pageIndex, int index, const char* key);

    // The file of annot's /FS file specification, inflated as a stream that
    // stops as soon as it passes maxBytes (so a small file that inflates to
    // gigabytes costs no memory) or once watch says stop; *out is empty
    // unless the result is Ok.
    QpdfTools::AttachmentRead file(FPDF_ANNOTATION annot, int pageIndex, int index, qint64 maxBytes,
                                   QByteArray* out, const JobWatch& watch = {});

    // Where annot's normal appearance stream draws, as a page-space matrix
    // from the stream's own space: its /Matrix, then its transformed /BBox fitted
    // to the annotation's /Rect. The identity when the box is the rectangle (as
    // with every appearance that PDFium writes), when the annotation has been
    // moved it is not; also the identity when nothing can be read.
    QTransform appearancePlacement(FPDF_ANNOTATION annot, int pageIndex, int index);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
