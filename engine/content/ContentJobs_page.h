#pragma once

// ContentJobs: the one-page read job that the content engine's slices share.
#include "PdfEngine.h"
#include "content/ContentJobs.h"
#include "pdfium/PdfiumHandle.h"

// read is copied into the job: a call that outlives its caller's wait (see
// PdfEngine::call) must not reach back into the caller's frame.
template <typename T, typename Read>
T ContentJobs::withPage(int docId, int page, Read read)
{
    return engine().call(
        [](PdfEngine& engine, int docId, int page, Read read) {
            PdfiumPage loaded = loadPdfiumPage(engine.documentHandle(docId), page);
            return loaded ? T(read(loaded.get())) : T();
        },
        docId, page, std::move(read));
}
