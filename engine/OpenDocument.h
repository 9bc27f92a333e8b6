#pragma once

#include "PdfEngine.h"
#include "annotations/AnnotKeys.h"
#include "annotations/AnnotWritten.h"
#include "labels/PageLabels.h"
#include "pdfium/Pdfium.h"
#include "security/Security.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

struct AnnotDictionariesView;
struct FieldDefsSource;

// The engine's record of one open document, one entry of PdfEngine's
// documents. Only engine jobs touch it, and a pointer to it is valid only
// inside the job that looked it up: opening and closing documents move the
// records within the vector.
//
// The record holds PDFium handles but does not close them when destroyed:
// PdfEngine::closeDocument releases them, exactly once, before the record is
// removed. It is movable so that the vector can shift records, never copied.
struct OpenDocument
{
    OpenDocument() = default;
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;
    OpenDocument(OpenDocument&&) = default;
    OpenDocument& operator=(OpenDocument&&) = default;

    // What doc reads from now: the reader of its file, or its bytes when it
    // is held in memory; null for neither. Never the same for two sources
    // while either is held (sourceOrigin holds one).
    const void* sourceKey() const
    {
        return heldInMemory ? static_cast<const void*>(bytes.constData()) : static_cast<const void*>(reader.get());
    }
    // The same, held: the reader, or a copy of the bytes (shared, so the
    // same address) that keeps them from being freed and their address
    // taken by others.
    std::shared_ptr<const void> sourceOrigin() const
    {
        if (!heldInMemory) {
            return reader;
        }
        const auto held = std::make_shared<const QByteArray>(bytes);
        return std::shared_ptr<const void>(held, held->constData());
    }

    int docId = 0;
    FPDF_DOCUMENT doc = nullptr;
    // The reader that loaded doc (keeps the file open for PDFium); none when
    // doc was loaded from bytes.
    std::shared_ptr<PdfEngine::FileReader> reader;
    // doc when it was loaded through reader and nothing changed it since
    // (any edit clears it, any new handle leaves it behind): the file's bytes
    // then hold the document's text, and page-text children may read it.
    FPDF_DOCUMENT textSourceOf = nullptr;
    QString path;                       // the path the caller gave, or where the document was saved
    // The name of the file the document was read from when another program
    // changed that file under it (PdfEngine::sourceIntact): what PDFium had
    // not read yet is gone, so no save writes the document any more. Set for
    // good; empty while the source is whole.
    QString changedSource;
    QByteArray password;                // what opened it; used again by reloads, transforms and saving
    // Per deletion token, the pages it deleted (0-based, ascending); the
    // document from before the deletion is the snapshot of the same id.
    QHash<int, QList<int>> deletedPages;
    int nextUndoToken = 1;
    bool labelsLoaded = false;  // labelRanges were read from the file
    bool labelsChanged = false; // labelRanges were changed since they were read or saved
    QList<LabelRange> labelRanges;
    QList<LabelRange> fileLabelRanges; // what the file holds, as read with labelRanges or saved since
    QHash<int, QList<LabelRange>> savedLabelRanges; // per undo token, the ranges before a deletion
    // What doc was loaded from when heldInMemory. PDFium reads these bytes in
    // place for as long as doc is open, so they are only ever replaced whole,
    // after doc was closed, and never touched through a non-const call (a
    // detach would leave PDFium reading freed memory).
    QByteArray bytes;
    bool heldInMemory = false;
    // doc when it was loaded from bytes that a whole-document edit wrote and
    // nothing changed it since (any edit clears it, installing another handle
    // too): bytes then are the document, as a full save would write it, and
    // the next such edit starts from them without saving it first.
    FPDF_DOCUMENT bytesSourceOf = nullptr;
    // doc when the open gave the pages its page tree lists at several places
    // copies of their own and nothing changed it since (finishEdit clears
    // it): bytes are then the file's first pageCopiesFileSize bytes with the
    // copies appended, and a save counts the document as its file.
    FPDF_DOCUMENT pageCopiesOf = nullptr;
    qint64 pageCopiesFileSize = 0;
    FPDF_FORMHANDLE form = nullptr;
    std::shared_ptr<FPDF_FORMFILLINFO> formInfo; // the callback table; lives as long as form
    // The document's field tree takes too many visits to load: it has no
    // form-fill environment, and its fields are drawn from their appearances.
    bool formTreeTooLarge = false;
    bool formTreeLogged = false; // the forms log has said so for this document
    // The pages that carry a widget: all of them once widgetPagesKnown,
    // else those of the first widgetPagesScanned pages, looked at in slices
    // (0: none yet, the list is stale). Whatever sets widgetPagesKnown false
    // sets widgetPagesScanned to 0.
    QList<int> widgetPages;
    bool widgetPagesKnown = false;
    int widgetPagesScanned = 0;
    // The /MaxLen (inherited) of each named field by fully qualified name, read with
    // qpdf from what doc was loaded from on first need; dropped whenever the
    // form-fill environment goes, which every new doc brings about.
    std::optional<QHash<QString, int>> fieldMaxLengths;
    // The tagged names of the subset fonts whose tag PDFium drops
    // (QpdfTools::subsetFontNames), read from what doc was loaded from as
    // pages are read, and dropped with fieldMaxLengths.
    struct SubsetFontNames
    {
        QHash<QString, QString> names;
        QSet<int> pagesRead;
        bool whole = false; // names holds the whole file's
        // doc as installed from what it was read from; once an edit may
        // have moved its pages (or another doc took its place), its pages no
        // longer match the file's and the whole file's names are read.
        FPDF_DOCUMENT of = nullptr;
        bool pagesMoved = false;
    };
    SubsetFontNames subsetFontNames;
    // Every node of the page tree counted the pages below it as PDFium does
    // when the document was opened (an edit keeps that: PDFium and qpdf count
    // the pages they add or take away): names are read page by page only then.
    bool pageCountsHold = false;
    QHash<int, QByteArray> snapshots;
    QSet<QString> embeddedFonts; // PostScript names of fonts embedded whole, subset after saving
    // /NM of the annotations whose appearance the renderer drew for an edit
    // (a comment added): saving keeps those appearances, and drops the ones
    // it drew for annotations that had none while showing the document.
    QSet<QString> editAppearances;
    // The keys its annotations go by while it is open (never written into it).
    AnnotKeys annotKeys;
    // The document's current bytes as qpdf read them for annotation entries
    // PDFium doesn't hand out (AnnotDictionaries); emptied by every change
    // (finishEdit, a document installed anew, closing).
    std::shared_ptr<AnnotDictionariesView> annotCurrent;
    // The document as qpdf reads it for field designs (FormJobs::fieldDefs);
    // emptied where annotCurrent is.
    std::shared_ptr<FieldDefsSource> fieldsCurrent;
    // What doc was loaded from as qpdf read it for the same entries, kept
    // while annotSourceOf (the origin it was read from) is what doc reads:
    // a damaged file that qpdf rebuilds by reading it end to end is read
    // once, and a caller can have it read beside the engine
    // (AnnotationJobs::readAnnotationSource).
    std::shared_ptr<AnnotDictionariesView> annotSource;
    std::shared_ptr<const void> annotSourceOf;
    // The entries written into annotations added since doc was loaded, which
    // AnnotDictionaries reads instead of the document's current bytes.
    AnnotWrittenTable annotWritten;
    Security::PubSecState security;
    QHash<int, QByteArray> snapshotPasswords;
    QHash<int, Security::PubSecState> snapshotSecurity;
    // The temporary file that the engine itself wrote and that the document
    // now lives in (a save that could not replace its target continues from
    // it). Closing deletes this file and no other: a user's own file is never
    // removed, whatever its name.
    QString ownTempFile;
    // What was last read of doc: every page's size, the outline and the
    // file's own page labels (before labelRanges are laid over them), good
    // only for the handle in keptInfoOf. The open fills it (sizes past the
    // first ones still pending, filled as they are read while nothing else
    // has been read since), and so does finishEdit. An edit that names the
    // pages it changed and keeps the page count has only those pages' sizes
    // read again (every size while some are pending); any other edit, and a
    // new handle, reads all of it.
    DocInfo keptInfo;
    FPDF_DOCUMENT keptInfoOf = nullptr;
    // Every page's size being read for PdfEngine::requestPageSizes, a slice
    // a job, while keptInfo's are pending (nothing has changed the pages
    // since the open): the sizes read so far, and the passing load they are
    // read from with what it reads (held, so that it outlives a reload of
    // doc). closeDocument releases it, and so does the slice that ends it.
    struct SizesReading
    {
        bool started = false;
        std::shared_ptr<const void> origin;
        FPDF_DOCUMENT passing = nullptr;
        QList<QSizeF> sizes;
    };
    SizesReading sizesReading;
};
