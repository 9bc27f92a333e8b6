// A whole document from arbitrary bytes, as the window opens one: the engine
// opens the file, page 1's text runs, annotations and form fields are read,
// the document is saved in full to another file and that file is opened
// again. PDFium and qpdf are not instrumented; the engine's code around them
// is. A save that succeeds must leave a file that opens with as many pages.
// Covers: engine/PdfEngine_open.cpp engine/save/SafeWrite.cpp
#include "FuzzEngine.h"
#include "FuzzSupport.h"

#include "PdfEngine.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PdfEngine& engine = FuzzEngine::engine();
    const QString path = FuzzSupport::writeScratch(QStringLiteral("document.pdf"), data, size);
    const DocInfo info = engine.open(path, {});
    if (info.docId != 0) {
        engine.textRuns(info.docId, 0);
        engine.annotations(info.docId, 0);
        engine.formFields(info.docId, 0);
        const QString saved = FuzzSupport::scratchFolder() + QStringLiteral("/saved.pdf");
        QFile::remove(saved);
        const PdfEngine::EditResult result = engine.save(info.docId, saved, false);
        engine.close(info.docId);
        if (result.ok) {
            const DocInfo again = engine.open(saved, {});
            if (again.docId == 0 || again.pageSizes.size() != result.info.pageSizes.size()) {
                std::fprintf(stderr, "a saved document of %lld pages opens with %lld: %s\n",
                             static_cast<long long>(result.info.pageSizes.size()),
                             static_cast<long long>(again.pageSizes.size()), qPrintable(again.error));
                std::abort();
            }
            engine.close(again.docId);
        }
        // The closes are queued; a call after them waits until they have run,
        // so that each input frees in its own run what it allocated.
        engine.openDocumentCount();
    }
    FuzzEngine::settle();
    return 0;
}
