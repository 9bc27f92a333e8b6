// FormJobs: reading the widgets of a page and the document's form facts.
#include "FormJobs.h"

#include "FormPage.h"
#include "FormText.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotRead.h"
#include "forms/QpdfToolsForms.h"
#include "pdfium/PdfiumHandle.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A list box of a damaged or hostile document may claim any number of
// options; reading stops here.
constexpr int formsMaxOptions = 5000;

// Event is one of PDFium's FPDF_ANNOT_AACTION codes; readFormField calls this once for each of the
// four scripts a FormField carries.
QString formsScript(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int event)
{
    return formText([&](FPDF_WCHAR* buffer, unsigned long length) {
        return FPDFAnnot_GetFormAdditionalActionJavaScript(form, annot, event, buffer, length);
    });
}

// Reads the annotation's /MaxLen, truncated to an integer (0 when it is not a
// sane length); false when it has none.
bool formsMaxLen(FPDF_ANNOTATION annot, int* maxLen)
{
    float value = 0;
    // A null annotation counts as one without the key, because readFormField passes the parent on
    // without checking that there is one. On false, maxLen keeps what it held.
    if (!annot || !FPDFAnnot_GetNumberValue(annot, "MaxLen", &value)) {
        return false;
    }
    // The range is tested before the cast, since converting a double that int can't hold is
    // undefined. 12.7 gives 12; -3, 0.5 and 3000000000 give 0, and so does NaN, which fails both
    // comparisons.
    const double truncated = std::trunc(double(value));
    *maxLen = truncated > 0 && truncated <= double(INT_MAX) ? int(truncated) : 0;
    // True even when the length came out as 0: the key is there, so readFormField doesn't go on to
    // the parent.
    return true;
}

// About how long one slice of a blocking read of the pages with widgets
// looks at pages.
constexpr int formWidgetSliceMs = 8;

// Looks for widgets on the pages of doc not looked at yet, for about
// budgetMs (negative: until the last page): true once every page was.
bool formScanWidgetPages(OpenDocument& doc, int budgetMs)
{
    if (doc.widgetPagesKnown) {
        return true;
    }
    // Position 0 means a scan from the start, so pages left from an earlier one are dropped;
    // otherwise they would be listed twice.
    if (doc.widgetPagesScanned == 0) {
        doc.widgetPages.clear();
    }
    // Widgets outside a form are no fields: a document without one has none.
    const int pages = doc.doc && FPDF_GetFormType(doc.doc) != 0 ? FPDF_GetPageCount(doc.doc) : 0;
    QElapsedTimer slice;
    slice.start();
    // p refers to the document's own counter, so a slice that runs out of time leaves its place
    // there: stopped at 40, pages 0 to 39 are done and the next call starts with 40. The clock is
    // read only between pages, so a slow page can overrun the budget.
    for (int& p = doc.widgetPagesScanned; p < pages && (budgetMs < 0 || slice.elapsed() < budgetMs); ++p) {
        PdfiumPage page = loadPdfiumPage(doc.doc, p);
        // A page that doesn't load still counts as looked at. The counter moves on, or the sliced
        // read would meet the same page for ever.
        if (!page) {
            continue;
        }
        const int count = std::min(FPDFPage_GetAnnotCount(page.get()), AnnotRead::annotMaxPerPage);
        for (int i = 0; i < count; ++i) {
            PdfiumAnnotation annot(FPDFPage_GetAnnot(page.get(), i));
            if (annot && FPDFAnnot_GetSubtype(annot.get()) == FPDF_ANNOT_WIDGET) {
                // One widget settles the page. Leaving the loop here keeps each page in the list
                // once, and the rising p keeps the list ascending.
                doc.widgetPages.append(p);
                break;
            }
        }
    }
    // With pages at 0 (no form) this is passed at once, and the empty list is stored as the known
    // answer.
    if (doc.widgetPagesScanned < pages) {
        return false;
    }
    doc.widgetPagesKnown = true;
    // Back to 0 so that the next scan, once widgetPagesKnown has been cleared, starts at the first
    // page and empties the list.
    doc.widgetPagesScanned = 0;
    return true;
}

} // namespace

PdfEngine& FormJobs::engine()
{
    // The cast holds only because a FormJobs is the base part of a PdfEngine; an object of any
    // other kind would make it undefined.
    return static_cast<PdfEngine&>(*this);
}

QList<FormField> FormJobs::formFields(int docId, int page)
{
    return engine().call([](PdfEngine& engine, int docId, int page) {
        QList<FormField> fields;
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc || !doc->form) {
            return fields;
        }
        FormPage loaded(doc->doc, doc->form, page);
        if (!loaded) {
            return fields;
        }
        const AnnotKeys::Page keys = doc->annotKeys.page(page, AnnotRead::annotPrints(loaded.get()));
        for (int i = 0; i < keys.prints.size(); ++i) {
            // i is the annotation's index in the page and serves the prints, the keys and
            // FPDFPage_GetAnnot alike, so skipped annotations must still be counted.
            if (keys.prints.at(i).subtype != FPDF_ANNOT_WIDGET) {
                continue;
            }
            PdfiumAnnotation annot(FPDFPage_GetAnnot(loaded.get(), i));
            if (annot) {
                FormField field = engine.readFormField(doc->form, loaded.get(), annot.get(), page, i);
                field.key = keys.keys.at(i);
                // readFormField has tried the widget and its direct parent; what remains are
                // ancestors further up, which need the qpdf read. A widget with its own /MaxLen,
                // even an unusable one, keeps its 0.
                if (field.maxLen == 0 && FPDFAnnot_HasKey(annot.get(), "Parent") &&
                    !FPDFAnnot_HasKey(annot.get(), "MaxLen")) {
                    field.maxLen = engine.inheritedMaxLen(*doc, field.name);
                }
                fields.append(field);
            }
        }
        return fields;
    }, docId, page);
}

// Fills in all that PDFium can tell about the widget. The key is left empty and a length from
// higher ancestors unread; formFields adds both afterwards.
FormField FormJobs::readFormField(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot, int pageIndex,
                                  int widgetIndex)
{
    FormField field;
    field.page = pageIndex;
    field.widget = widgetIndex;
    field.type = FPDFAnnot_GetFormFieldType(form, annot);
    field.flags = FPDFAnnot_GetFormFieldFlags(form, annot);
    field.annotFlags = FPDFAnnot_GetFlags(annot);
    FS_RECTF rect{};
    // Normalised so that width and height aren't negative, whichever way round the two corners
    // land in the view.
    if (FPDFAnnot_GetRect(annot, &rect)) {
        field.rect = QRectF(PdfEngine::pageToView(page, rect.left, rect.top),
                            PdfEngine::pageToView(page, rect.right, rect.bottom))
                         .normalized();
    }
    field.name = formText([&](FPDF_WCHAR* buffer, unsigned long length) {
        return FPDFAnnot_GetFormFieldName(form, annot, buffer, length);
    });
    field.alternateName = formText([&](FPDF_WCHAR* buffer, unsigned long length) {
        return FPDFAnnot_GetFormFieldAlternateName(form, annot, buffer, length);
    });
    field.value = formText([&](FPDF_WCHAR* buffer, unsigned long length) {
        return FPDFAnnot_GetFormFieldValue(form, annot, buffer, length);
    });
    if (field.type == FPDF_FORMFIELD_CHECKBOX || field.type == FPDF_FORMFIELD_RADIOBUTTON) {
        // A button's value and export value are names, which PDFium reads
        // byte by byte.
        field.value = QpdfTools::nameTextFromPdfium(field.value);
        field.checked = FPDFAnnot_IsChecked(form, annot);
        field.exportValue = QpdfTools::nameTextFromPdfium(formText([&](FPDF_WCHAR* buffer, unsigned long length) {
            return FPDFAnnot_GetFormFieldExportValue(form, annot, buffer, length);
        }));
    }
    if (field.type == FPDF_FORMFIELD_COMBOBOX || field.type == FPDF_FORMFIELD_LISTBOX) {
        // PDFium answers -1 when it can't count the options; the clamp turns that into no options.
        const int count = std::clamp(FPDFAnnot_GetOptionCount(form, annot), 0, formsMaxOptions);
        for (int i = 0; i < count; ++i) {
            field.options.append(formText([&](FPDF_WCHAR* buffer, unsigned long length) {
                return FPDFAnnot_GetOptionLabel(form, annot, i, buffer, length);
            }));
            if (FPDFAnnot_IsOptionSelected(form, annot, i)) {
                field.selected.append(i);
            }
        }
    }
    float size = 0;
    // A size that is NaN or infinite is left at 0, the mark for unreadable.
    if (FPDFAnnot_GetFontSize(form, annot, &size) && std::isfinite(size)) {
        field.fontSize = size;
    }
    unsigned int red = 0;
    unsigned int green = 0;
    unsigned int blue = 0;
    if (FPDFAnnot_GetFontColor(form, annot, &red, &green, &blue)) {
        field.fontColor =
            QColor(int(std::min(red, 255u)), int(std::min(green, 255u)), int(std::min(blue, 255u)));
    }
    // The parent is asked only when the widget has no /MaxLen of its own.
    if (!formsMaxLen(annot, &field.maxLen)) {
        PdfiumAnnotation parent(FPDFAnnot_GetLinkedAnnot(annot, "Parent"));
        formsMaxLen(parent.get(), &field.maxLen);
    }
    if (FPDFAnnot_HasKey(annot, "QuorvaleBarcode")) {
        field.barcodeType = AnnotRead::annotString(annot, "QuorvaleBarcode");
        // Names are split at U+001F and empty ones dropped, so an empty string gives no names
        // instead of one empty name.
        field.barcodeFields =
            AnnotRead::annotString(annot, "QuorvaleBarcodeFields").split(QChar(0x1F), Qt::SkipEmptyParts);
        field.barcodeSeparator = AnnotRead::annotString(annot, "QuorvaleBarcodeSep");
    }
    field.keystrokeScript = formsScript(form, annot, FPDF_ANNOT_AACTION_KEY_STROKE);
    field.formatScript = formsScript(form, annot, FPDF_ANNOT_AACTION_FORMAT);
    field.validateScript = formsScript(form, annot, FPDF_ANNOT_AACTION_VALIDATE);
    field.calculateScript = formsScript(form, annot, FPDF_ANNOT_AACTION_CALCULATE);
    return field;
}

int FormJobs::inheritedMaxLen(OpenDocument& doc, const QString& name)
{
    // The map is created before the read, so a document qpdf can't open leaves it empty and isn't
    // read again for each field; the names then all answer 0.
    if (!doc.fieldMaxLengths) {
        doc.fieldMaxLengths.emplace();
        trapErrorsVoid(QStringLiteral("qpdf.log"), QStringLiteral("field lengths"), [&doc] {
            QPDF qpdf;
            if (PdfEngine::openSource(doc, qpdf)) {
                *doc.fieldMaxLengths = QpdfTools::fieldMaxLengths(qpdf);
            }
        });
    }
    return doc.fieldMaxLengths->value(name);
}

QList<int> FormJobs::widgetPages(OpenDocument& doc)
{
    // A negative budget runs to the last page in one go, continuing from wherever a sliced read
    // had stopped.
    formScanWidgetPages(doc, -1);
    return doc.widgetPages;
}

int FormJobs::formType(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc ? FPDF_GetFormType(doc->doc) : 0;
    }, docId);
}

bool FormJobs::hasFormFields(int docId)
{
    // Waits for the scan of the whole document, not just up to the first widget; the list is then
    // kept for later calls.
    return !widgetPages(docId).isEmpty();
}

QList<int> FormJobs::widgetPages(int docId)
{
    // A call a slice, so that other calls wait for one slice at most. A
    // call the engine didn't answer (stopping, busy) ends the read empty.
    struct Slice
    {
        QList<int> pages;
        // False by default, so that an empty Slice ends the loop below.
        bool more = false;
    };
    Slice read{{}, true};
    while (read.more) {
        read = engine().call([](PdfEngine& engine, int docId) {
            // Looked up anew in each slice, since the document may be closed between two calls.
            OpenDocument* doc = engine.findDocument(docId);
            if (!doc) {
                return Slice{};
            }
            // Pages are handed over only with the finished scan; until then the progress stays in
            // the OpenDocument.
            return formScanWidgetPages(*doc, formWidgetSliceMs) ? Slice{doc->widgetPages, false} : Slice{{}, true};
        }, docId);
    }
    return read.pages;
}

int FormJobs::signatureCount(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        // PDFium's -1 for a failed count becomes 0.
        return doc ? std::max(FPDF_GetSignatureCount(doc->doc), 0) : 0;
    }, docId);
}

bool FormJobs::isSigned(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc && PdfEngine::hasMadeSignature(doc->doc);
    }, docId);
}

QByteArray FormJobs::password(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        // An empty answer doesn't tell a document without a password from one that isn't open.
        return doc ? doc->password : QByteArray();
    }, docId);
}

EditResult FormJobs::clearForm(int docId)
{
    return engine().transformForm(docId, QStringLiteral("clear"), &QpdfTools::clearForm);
}

EditResult FormJobs::setFieldValuesQpdf(int docId, const QList<QPair<QString, QString>>& values)
{
    return engine().transformForm(
        docId, QStringLiteral("set the fields"),
        [values](const QByteArray& pdf, const QByteArray& password, QString* error) {
            return QpdfTools::setFieldValues(pdf, password, values, error);
        });
}
