#include "TestPdf.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

std::string pdfStringLiteral(const QString& text)
{
    std::string out = "(";
    for (char c : text.toLatin1().toStdString()) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + ")";
}

std::string pageContent(const TestPdf::Page& page)
{
    std::string content;
    if (page.lines.isEmpty()) {
        return content;
    }
    content += "BT /F1 12 Tf 14 TL 72 " + std::to_string(int(page.size.height()) - 72) + " Td\n";
    for (const QString& line : page.lines) {
        content += pdfStringLiteral(line) + " Tj T*\n";
    }
    content += "ET\n";
    return content;
}

} // namespace

QByteArray TestPdf::build(const QList<Page>& pages, const QString& extraCatalog)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (const Page& page : pages) {
        QPDFObjectHandle dict = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + std::to_string(page.size.width()) + " " +
            std::to_string(page.size.height()) + "] /Resources << /Font << >> >> >>");
        dict.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, pageContent(page)));
        if (page.rotate != 0) {
            dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(page.rotate));
        }
        if (!page.annots.isEmpty()) {
            QPDFObjectHandle annots = QPDFObjectHandle::newArray();
            for (const QString& annot : page.annots) {
                annots.appendItem(pdf.makeIndirectObject(QPDFObjectHandle::parse(annot.toStdString())));
            }
            dict.replaceKey("/Annots", annots);
        }
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
    }
    if (!extraCatalog.isEmpty()) {
        QPDFObjectHandle extra = QPDFObjectHandle::parse(&pdf, extraCatalog.toStdString());
        QPDFObjectHandle root = pdf.getRoot();
        for (const std::string& key : extra.getKeys()) {
            root.replaceKey(key, extra.getKey(key));
        }
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QByteArray TestPdf::pages(int count, QSizeF size)
{
    QList<Page> list;
    for (int i = 0; i < count; ++i) {
        Page page;
        page.size = size;
        page.lines = {QStringLiteral("Page %1").arg(i + 1)};
        list.append(page);
    }
    return build(list);
}

QByteArray TestPdf::encrypt(const QByteArray& pdf, const QString& userPassword, const QString& ownerPassword)
{
    QPDF qpdf;
    qpdf.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setR6EncryptionParameters(userPassword.toStdString().c_str(), ownerPassword.toStdString().c_str(),
                                     true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

QString TestPdf::write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    return path;
}
