// A whole document at speed, in this process: the engine opens the file with
// its open-time checks (pages listed twice), counts its pages, reads page 1's
// text and its annotations; then the save's comparison makes the update that
// turns the file into a full write of it with one object changed (page 1
// turned), as a save after a rotation does. The slow target "document" goes
// the whole way through the save and opens the result again.
// Covers: engine/PdfEngine_open.cpp engine/save/QpdfTools_minimal.cpp
#include "FuzzEngine.h"
#include "FuzzSupport.h"

#include "PdfEngine.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// The file written whole by qpdf with page 1 turned; empty when qpdf can't
// read or write it.
QByteArray documentTurned(const QByteArray& bytes)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, bytes, {});
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        if (pages.empty()) {
            return {};
        }
        pages.front().getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        writer.write();
        std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(written->getBuffer()), qsizetype(written->getSize()));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PdfEngine& engine = FuzzEngine::engine();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const QString path = FuzzSupport::writeScratch(QStringLiteral("document.pdf"), data, size);
    const DocInfo info = engine.open(path, {});
    if (info.docId != 0) {
        if (!info.pageSizes.isEmpty()) {
            engine.pageText(info.docId, 0);
            engine.annotations(info.docId, 0);
        }
        engine.close(info.docId);
        // The close is queued; a call after it waits until it has run, so
        // that each input frees in its own run what it allocated (the leak
        // check runs whenever a run's allocations and frees differ).
        engine.openDocumentCount();
        const QByteArray turned = documentTurned(bytes);
        if (!turned.isEmpty()) {
            QByteArray tail;
            QString error;
            QpdfTools::minimalUpdateTail(bytes, turned, {}, &tail, &error);
        }
    }
    FuzzEngine::settle();
    return 0;
}
