// FormJobs: field definitions as designed, and their rectangles in view points.
#include "FormJobs.h"

#include "FiniteRect.h"
#include "JobGuard.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "forms/QpdfToolsForms.h"
#include "pdfium/PdfiumHandle.h"
#include "qpdf/QpdfTools.h"
#include "links/QpdfToolsLinks.h"

#include <qpdf/QPDF.hh>

#include <memory>
#include <vector>

// The document as qpdf reads it for field designs, kept in the document's
// record for as long as nothing changes it (OpenDocument::fieldsCurrent): the
// designs of page after page then cost those pages, not the document each time.
struct FieldDefsSource
{
    QByteArray bytes; // what qpdf reads, unless it reads the file
    QPDF qpdf;
    std::vector<QPDFObjectHandle> pages;
};

FieldDefsSource* FormJobs::fieldDefsSource(OpenDocument& doc)
{
    if (doc.fieldsCurrent) {
        return doc.fieldsCurrent.get();
    }
    // Whether the document is still what it was read from: qpdf may then read
    // that (as much of it as the designs need) instead of a copy written whole.
    const bool unchanged = doc.heldInMemory ? doc.doc == doc.bytesSourceOf
                                            : doc.doc == doc.textSourceOf && doc.reader && PdfEngine::sourceIntact(doc);
    auto made = std::make_shared<FieldDefsSource>();
    // What the document was read from, as far as qpdf reads its pages as
    // PDFium does (not so where a page is listed twice).
    const auto openUnchanged = [&] {
        if (doc.heldInMemory) {
            made->bytes = doc.bytes;
            QpdfTools::openPdf(made->qpdf, made->bytes, doc.password);
        } else if (!PdfEngine::openSource(doc, made->qpdf)) {
            return false;
        }
        made->pages = QpdfTools::allPages(made->qpdf);
        return qsizetype(made->pages.size()) == qsizetype(FPDF_GetPageCount(doc.doc));
    };
    // The document as PDFium writes it; the save commits a value being typed
    // before the bytes are taken.
    const auto openSaved = [&] {
        made = std::make_shared<FieldDefsSource>();
        made->bytes = engine().saveToMemory(doc, nullptr);
        if (made->bytes.isEmpty()) {
            return false;
        }
        QpdfTools::openPdf(made->qpdf, made->bytes, doc.password);
        made->pages = QpdfTools::allPages(made->qpdf);
        return true;
    };
    const QString log = QStringLiteral("qpdf.log");
    const QString label = QStringLiteral("read fields");
    const bool read = (unchanged && trapErrors<bool>(log, label, openUnchanged)) || trapErrors<bool>(log, label, openSaved);
    if (!read) {
        return nullptr;
    }
    doc.fieldsCurrent = std::move(made);
    return doc.fieldsCurrent.get();
}

QList<FieldDef> FormJobs::fieldDefs(int docId, int page)
{
    const QList<FieldDef> inPageSpace = engine().call([](PdfEngine& engine, int docId, int page) {
        QList<FieldDef> defs;
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc) {
            return defs;
        }
        FieldDefsSource* source = engine.fieldDefsSource(*doc);
        if (!source || page < 0 || qsizetype(page) >= qsizetype(source->pages.size())) {
            return defs;
        }
        trapErrorsVoid(QStringLiteral("qpdf.log"), QStringLiteral("read fields"), [&] {
            QpdfTools::readPageFieldDefs(source->qpdf, source->pages.at(size_t(page)), page, defs);
        });
        return defs;
    }, docId, page);
    return defsInPageSpace(docId, inPageSpace, false);
}

QList<FieldDef> FormJobs::defsInPageSpace(int docId, const QList<FieldDef>& defs, bool toPageSpace)
{
    return engine().call([](PdfEngine& engine, int docId, const QList<FieldDef>& defs, bool toPageSpace) {
        QList<FieldDef> converted;
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc) {
            return converted;
        }
        converted.reserve(defs.size());
        // Definitions come page by page as a rule: one page stays loaded
        // while the next definition is on it too.
        int loadedIndex = -1;
        PdfiumPage page;
        for (FieldDef def : defs) {
            if (def.page != loadedIndex) {
                page = loadPdfiumPage(doc->doc, def.page);
                loadedIndex = def.page;
            }
            const QRectF r = def.rect;
            // A rectangle that is no finite size stays as it is, for the
            // transform to refuse.
            if (page && FiniteRect::isFiniteRect(r)) {
                def.rect = toPageSpace
                               ? PdfEngine::pageRectOf(page.get(), r)
                               : QRectF(PdfEngine::pageToView(page.get(), r.right(), r.bottom()),
                                        PdfEngine::pageToView(page.get(), r.left(), r.top()))
                                     .normalized();
            }
            converted.append(def);
        }
        return converted;
    }, docId, defs, toPageSpace);
}
