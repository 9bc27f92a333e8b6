// OpenChecks: reading a document as qpdf sees it, which every qpdf step of
// the engine starts from; part of the engine itself (the program's own
// engine keeps it out, reaching no qpdf step).
#include "OpenChecks.h"

#include "OpenDocument.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsSource.h"
#include "qpdf/WatchedInputSource.h"

#include <qpdf/QPDF.hh>

bool OpenChecks::readSource(const OpenDocument& record, QPDF& qpdf)
{
    if (record.heldInMemory) {
        QpdfTools::openPdf(qpdf, record.bytes, record.password);
        return true;
    }
    if (record.reader && record.reader->file.isOpen()) {
        // Read at offsets of its own: the reader's position stays where it is.
        QpdfTools::openPdfSource(qpdf,
                                 WatchedInputSource::withAppended(record.reader->file.handle(),
                                                                  qint64(record.reader->access.m_FileLen)),
                                 record.password);
        return true;
    }
    return false;
}
