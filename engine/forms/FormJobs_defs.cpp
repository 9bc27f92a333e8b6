// FormJobs: field definitions as designed, and their rectangles in view points.
#include "FormJobs.h"

#include "FiniteRect.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "forms/QpdfToolsForms.h"
#include "pdfium/PdfiumHandle.h"

QList<FieldDef> FormJobs::fieldDefs(int docId, int page)
{
    const QList<FieldDef> inPageSpace = engine().call([](PdfEngine& engine, int docId, int page) {
        QList<FieldDef> defs;
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc) {
            return defs;
        }
        // The save commits a value being typed before the bytes are taken.
        const QByteArray bytes = engine.saveToMemory(*doc, nullptr);
        if (!bytes.isEmpty()) {
            QString ignored;
            QpdfTools::readFieldDefs(bytes, doc->password, page, defs, &ignored);
        }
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
