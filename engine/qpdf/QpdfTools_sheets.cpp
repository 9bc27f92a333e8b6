// QpdfTools: the pages themselves placed on the sheets of a print into a PDF file.

#include "QpdfToolsSheets.h"

#include "syntax/PdfNumber.h"
#include "QpdfTools.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

std::string sheetsNumber(double value)
{
    return PdfNumber::text(value, 4).toStdString();
}

// A rectangle of the printable area (top-left origin, y down) on a sheet of
// that height in PDF space.
QPDFObjectHandle::Rectangle sheetsPdfRect(const QRectF& rect, const QRectF& printable, double height)
{
    const double left = printable.left() + rect.left();
    const double top = printable.top() + rect.top();
    return {left, height - top - rect.height(), left + rect.width(), height - top};
}

std::string sheetsClip(const QPDFObjectHandle::Rectangle& r)
{
    return sheetsNumber(r.llx) + " " + sheetsNumber(r.lly) + " " + sheetsNumber(r.urx - r.llx) + " " +
           sheetsNumber(r.ury - r.lly) + " re W n\n";
}

// Whether an annotation of that subtype prints with the marks chosen: form
// fields always, stamps with comments, the rest with comments unless only
// stamps are wanted; nothing but fields when only fields print.
bool sheetsKeeps(const std::string& subtype, const QpdfTools::SheetMarks& marks)
{
    if (subtype == "/Widget") {
        return true;
    }
    if (marks.fieldsOnly || !marks.comments) {
        return false;
    }
    return !marks.stampsOnly || subtype == "/Stamp";
}

// Draws what prints of the annotations into the pages (their appearances),
// and leaves out the rest; with fieldsOnly the pages' own content goes.
void sheetsApplyMarks(QPDF& qpdf, const QpdfTools::SheetMarks& marks)
{
    for (QPDFObjectHandle page : qpdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (int i = 0; i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                QPDFObjectHandle subtype = annot.isDictionary() ? annot.getKey("/Subtype") : QPDFObjectHandle();
                if (subtype.isName() && sheetsKeeps(subtype.getName(), marks)) {
                    kept.appendItem(annot);
                }
            }
            page.replaceKey("/Annots", kept);
        }
        if (marks.fieldsOnly) {
            page.replaceKey("/Contents", qpdf.newStream(std::string()));
        }
    }
    QPDFPageDocumentHelper(qpdf).flattenAnnotations(an_print, an_invisible | an_hidden);
}

// The page as a form XObject of out, its box the page's crop box (what the
// print layout measured), turned as the page is shown.
QPDFObjectHandle sheetsForm(QPDF& out, QPDFObjectHandle page)
{
    QPDFPageObjectHelper helper(page);
    QPDFObjectHandle form = helper.getFormXObjectForPage(true);
    form.replaceKey("/BBox", helper.getCropBox(false).shallowCopy());
    return out.copyForeignObject(form);
}

} // namespace

QByteArray QpdfTools::placePagesOnSheets(const QByteArray& pdf, const QByteArray& password,
                                         const QList<PrintSheet>& sheets, const SheetMarks& marks, QString* error)
{
    try {
        QPDF source;
        openPdf(source, pdf, password);
        sheetsApplyMarks(source, marks);
        const std::vector<QPDFObjectHandle> pages = source.getAllPages();

        QPDF out;
        out.emptyPDF();
        out.setSuppressWarnings(true);
        std::map<int, QPDFObjectHandle> forms;
        for (const PrintSheet& sheet : sheets) {
            const double height = sheet.paper.height();
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle sheetPage = out.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Page /MediaBox [0 0 " + sheetsNumber(sheet.paper.width()) + " " + sheetsNumber(height) +
                "] >>"));
            std::string content = "q\n" + sheetsClip(sheetsPdfRect(QRectF(QPointF(0, 0), sheet.printable.size()),
                                                                  sheet.printable, height));
            int placed = 0;
            for (const SheetPlacement& placement : sheet.placements) {
                if (placement.page < 0) {
                    continue;
                }
                if (size_t(placement.page) >= pages.size()) {
                    throw std::runtime_error(QStringLiteral("no page %1").arg(placement.page + 1).toStdString());
                }
                auto form = forms.find(placement.page);
                if (form == forms.end()) {
                    form = forms.emplace(placement.page, sheetsForm(out, pages.at(size_t(placement.page)))).first;
                }
                const std::string name = "/Page" + QByteArray::number(++placed).toStdString();
                xobjects.replaceKey(name, form->second);
                const QPDFMatrix matrix = QPDFPageObjectHelper(sheetPage).getMatrixForFormXObjectPlacement(
                    form->second, sheetsPdfRect(placement.rect, sheet.printable, height), false, true, true);
                content += "q " + matrix.unparse() + " cm " + name + " Do Q\n";
            }
            content += "Q\n";
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            sheetPage.replaceKey("/Resources", resources);
            sheetPage.replaceKey("/Contents", out.newStream(content));
            out.addPage(sheetPage, false);
        }

        const NameGuard names(out);
        const std::scoped_lock lock(writeLock());
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.setMinimumPDFVersion(source.getPDFVersion());
        writer.setCompressStreams(true);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("print into a file"), e);
    }
    return {};
}
