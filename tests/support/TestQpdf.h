#pragma once

#include <QByteArray>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

// A document read back with qpdf, to look at what was written into it.
class TestQpdf
{
public:
    // Reads pdf (kept alive here) under password; fails the test process
    // when it is no PDF.
    explicit TestQpdf(const QByteArray& pdf, const QByteArray& password = {});
    TestQpdf(const TestQpdf&) = delete;
    TestQpdf& operator=(const TestQpdf&) = delete;

    QPDF& qpdf() { return m_qpdf; }
    // The annotation at index in the page's /Annots; a null object when
    // there is none.
    QPDFObjectHandle annot(int page, int index);
    // The decoded data of a stream; empty for anything else.
    static QByteArray streamData(QPDFObjectHandle stream);

private:
    QByteArray m_pdf;
    QPDF m_qpdf;
};
