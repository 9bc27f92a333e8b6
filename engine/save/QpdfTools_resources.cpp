// QpdfTools: leaving out the fonts, pictures and forms that no page of a document uses.
#include "save/QpdfToolsSave.h"

#include "qpdf/QpdfTools.h"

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
// nothing refers to any more.

QByteArray QpdfTools::withoutUnusedResources(const QByteArray& pdf, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, {});
        // A content stream that does not parse keeps its resources whole: qpdf
        // cannot tell what it uses.
        QPDFPageDocumentHelper(qpdf).removeUnreferencedResources();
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
