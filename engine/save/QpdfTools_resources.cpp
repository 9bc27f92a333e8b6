// QpdfTools: leaving out of pages copied into a document of their own what no page uses or leads to.
#include "save/QpdfToolsSave.h"

#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsPages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <stdexcept>

// Pages copied out of a document keep the resource dictionary they had there.
// Documents often give every page one shared dictionary that names every
// picture and font of the file, so one extracted page of text would carry all
// of them. qpdf's page helper drops from each page (and from the forms it
// draws) the fonts and XObjects its content never names, copying a shared
// dictionary before it changes it; its writer then leaves out every object
// nothing refers to any more. Links that led to pages left behind lose their
// destination in the copy: they go too.

QByteArray QpdfTools::withoutUnusedResources(const QByteArray& pdf, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, {});
        // A content stream that does not parse keeps its resources whole: qpdf
        // cannot tell what it uses.
        QPDFPageDocumentHelper(qpdf).removeUnreferencedResources();
        // Links to pages that were not copied lost their target on the way.
        removeLinksLeadingNowhere(qpdf);
        QByteArray lean = writePdf(qpdf);
        if (lean.isEmpty()) {
            throw std::runtime_error("qpdf wrote nothing");
        }
        return lean;
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("unused resources"), e);
    } catch (...) {
        writeLog(error, QStringLiteral("unused resources"), std::runtime_error("unknown exception"));
    }
    return {};
}
