/*
 * Opens a PDF held in memory with qpdf, so that tests can look up its annotations and the decoded
 * data of its streams; a document that does not open ends the process through qFatal.
 */
#include "TestQpdf.h"

#include "qpdf/QpdfTools.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>

TestQpdf::TestQpdf(const QByteArray& pdf, const QByteArray& password) : m_pdf(pdf)
{
    try {
        QpdfTools::openPdf(m_qpdf, m_pdf, password);
    } catch (const std::exception& e) {
        qFatal("the written document does not read back: %s", e.what());
    }
}

QPDFObjectHandle TestQpdf::annot(int page, int index)
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(m_qpdf).getAllPages();
    // Pages and annotations count from 0; testing the range first keeps at() from throwing.
    if (page < 0 || std::size_t(page) >= pages.size()) {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle annots = pages.at(std::size_t(page)).getObjectHandle().getKey("/Annots");
    if (!annots.isArray() || index < 0 || index >= annots.getArrayNItems()) {
        return QPDFObjectHandle::newNull();
    }
    return annots.getArrayItem(index);
}

QByteArray TestQpdf::streamData(QPDFObjectHandle stream)
{
    if (!stream.isStream()) {
        return {};
    }
    std::shared_ptr<Buffer> data = stream.getStreamData();
    // Copies the bytes, as the shared Buffer may go on return.
    return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
}
