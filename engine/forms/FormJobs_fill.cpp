// FormJobs: filling fields through the form-fill environment, and barcode widgets.
#include "FormJobs.h"

#include "Barcode.h"
#include "FormPage.h"
#include "FormText.h"
#include "OpenDocument.h"
#include "PdfEngine.h"
#include "annotations/AnnotRead.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "syntax/PdfNumber.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

// Fills fields by driving PDFium's form-fill environment the way a user would: focus the field,
// then type, select or click. Each filling method checks the field's type inside a small action
// and passes it to withField, which finds the widget by its key, runs the action and commits the
// value by taking the focus away. An action answers with an error sentence, and an empty one means
// success. Barcode widgets go round this path: setBarcodeJob writes their value and appearance
// straight into the annotation. Once a page lookup was tried, both paths end in finishFill, which
// keeps what is known about the pages with widgets.
const QString fillNoForm = QStringLiteral("This document has no form.");
const QString fillGone = QStringLiteral("The field is gone.");
const QString fillReadOnly = QStringLiteral("This field is read-only.");
const QString fillLog = QStringLiteral("forms.log");
constexpr int fillBackspace = 8;

// The result points into the string's own UTF-16 buffer and copies nothing, so it holds only while
// the string lives unchanged. Passing it directly in a call, as done here throughout, is fine even
// for a temporary; storing it is not.
FPDF_WIDESTRING fillWide(const QString& text)
{
    return reinterpret_cast<FPDF_WIDESTRING>(text.utf16());
}

// Clears a field's read-only bit for the time of an action and sets the flags
// read before again when it goes, also when the action throws.
class FillReadOnlyLift
{
public:
    FillReadOnlyLift(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, int flags)
        : m_form(form), m_annot(annot), m_flags(flags)
    {
        // Only the read-only bit is masked out; m_flags keeps the full set as read, so the
        // destructor restores the other bits too.
        FPDFAnnot_SetFormFieldFlags(m_form, m_annot, m_flags & ~FPDF_FORMFLAG_READONLY);
    }
    ~FillReadOnlyLift() { FPDFAnnot_SetFormFieldFlags(m_form, m_annot, m_flags); }
    FillReadOnlyLift(const FillReadOnlyLift&) = delete;
    FillReadOnlyLift& operator=(const FillReadOnlyLift&) = delete;

private:
    // Neither handle is owned. Both must stay open longer than this object, because the destructor
    // still writes through them.
    FPDF_FORMHANDLE m_form;
    FPDF_ANNOTATION m_annot;
    int m_flags;
};

// The widget pages with the page appended when it is not among them.
QList<int> fillChangedPages(QList<int> pages, int page)
{
    if (!pages.contains(page)) {
        pages.append(page);
    }
    return pages;
}

} // namespace

EditResult FormJobs::finishFill(OpenDocument& doc, EditResult result)
{
    // A fill leaves the pages with widgets as they were.
    const bool known = doc.widgetPagesKnown;
    const int scanned = doc.widgetPagesScanned;
    EditResult finished = engine().finishEdit(doc, std::move(result));
    // Put back after finishEdit, whatever that did to them, so that one filled field doesn't cost
    // a new scan for pages with widgets.
    doc.widgetPagesKnown = known;
    doc.widgetPagesScanned = scanned;
    return finished;
}

// Finds where the annotation with this key stands on the page now, by matching the keys against
// the prints of the page's current annotations. Gives -1 for a page that didn't load as well as
// for an unknown key, so callers test for >= 0 before they fetch the annotation.
int FormJobs::widgetIndex(OpenDocument& doc, FPDF_PAGE page, int pageIndex, const QString& key)
{
    return page ? doc.annotKeys.page(pageIndex, AnnotRead::annotPrints(page)).indexOf(key) : -1;
}

// Runs one action on one widget on the engine thread. The action gets the form, the loaded page
// and the annotation, and may rely on the widget being there and writable, but has to check the
// field's type itself. Its sentence becomes the result's message, which alone decides whether the
// fill counts as done; label serves only the log.
EditResult FormJobs::withField(int docId, int page, const QString& key, const QString& label,
                               const FieldAction& action, bool allowReadOnly)
{
    return engine().call([](PdfEngine& engine, int docId, int page, const QString& key, const QString& label, const FieldAction& action, bool allowReadOnly) {
        EditResult result;
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc || !doc->form) {
            result.message = fillNoForm;
            return result;
        }
        {
            FormPage loaded(doc->doc, doc->form, page);
            const int widget = widgetIndex(*doc, loaded.get(), page, key);
            PdfiumAnnotation annot(widget >= 0 ? FPDFPage_GetAnnot(loaded.get(), widget) : nullptr);
            if (!annot || FPDFAnnot_GetSubtype(annot.get()) != FPDF_ANNOT_WIDGET) {
                result.message = fillGone;
                return engine.finishFill(*doc, result);
            }
            const int flags = FPDFAnnot_GetFormFieldFlags(doc->form, annot.get());
            const bool readOnly = (flags & FPDF_FORMFLAG_READONLY) != 0;
            if (readOnly && !allowReadOnly) {
                result.message = fillReadOnly;
                return engine.finishFill(*doc, result);
            }
            {
                // Stays empty for a writable field. For a read-only one it lives to the end of
                // this block, past the loss of focus below: restoring the bit sooner would let the
                // commit meet a read-only field.
                std::optional<FillReadOnlyLift> lift;
                if (readOnly) {
                    lift.emplace(doc->form, annot.get(), flags);
                }
                result.message = action(doc->form, loaded.get(), annot.get());
                // Taking the focus away commits what was typed or chosen, while
                // the field still takes it.
                FORM_ForceToKillFocus(doc->form);
            }
            // The annotation handle belongs to the loaded page, so it is given back before the
            // page is closed.
            annot.reset();
            loaded.close();
        }
        result.ok = result.message.isEmpty();
        if (result.ok) {
            // One field can have widgets on several pages, so all pages with widgets count as
            // changed, not just the one filled. With widgets known on pages 0 and 2 and a fill on
            // page 2, the list stays 0, 2.
            result.changedPages = fillChangedPages(engine.widgetPages(*doc), page);
        } else {
            AppData::appendLog(fillLog, QStringLiteral("%1 failed: %2").arg(label, result.message));
        }
        return engine.finishFill(*doc, result);
    }, docId, page, key, label, action, allowReadOnly);
}

void FormJobs::replaceText(FPDF_FORMHANDLE form, FPDF_PAGE page, int type, const QString& text)
{
    // Works on the field that has the focus, so the caller must have focused it. With everything
    // selected, the new text replaces the old value instead of going in at the caret, and an empty
    // text clears it.
    FORM_SelectAllText(form, page);
    if (type == FPDF_FORMFIELD_COMBOBOX) {
        // A combo box keeps its chosen entry, and with it its value, unless a
        // key was typed: a backspace clears the selected text and the entry.
        FORM_OnChar(form, page, fillBackspace, 0);
    }
    FORM_ReplaceSelection(form, page, fillWide(text));
}

// Puts back the line breaks as typed where the form-fill environment stored each CR as CR LF. For
// typed "a\rb" and stored "a\r\nb", the stored text with its breaks shortened equals the typed
// one, so V is rewritten. If the field cut or changed the text in another way, the two still
// differ and the stored value stays.
void FormJobs::keepCarriageReturns(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, const QString& typed)
{
    if (!typed.contains(QLatin1Char('\r')) ||
        FPDFAnnot_GetFormFieldType(form, annot) != FPDF_FORMFIELD_TEXTFIELD) {
        return;
    }
    // The value can be read back only after it is committed, which losing the focus does. The
    // focus call in withField then comes a second time.
    FORM_ForceToKillFocus(form);
    // Only a widget that is its own field holds the value in its dictionary.
    if (!FPDFAnnot_HasKey(annot, "T")) {
        return;
    }
    QString stored = formText([&](FPDF_WCHAR* buffer, unsigned long length) {
        return FPDFAnnot_GetFormFieldValue(form, annot, buffer, length);
    });
    // The replacement changes stored in place, so the plain comparison has to come first: a value
    // that already matches needs no writing.
    if (stored != typed && stored.replace(QStringLiteral("\r\n"), QStringLiteral("\r")) == typed) {
        FPDFAnnot_SetStringValue(annot, "V", fillWide(typed));
    }
}

// Clicks the middle of the widget's rectangle, in page coordinates as the mouse calls take them. A
// widget from 100 to 120 across and 700 to 710 up is clicked at 110, 705. Move, press and release
// come in the order a real mouse gives them, with no modifier keys.
void FormJobs::clickWidget(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot)
{
    FS_RECTF rect{};
    FPDFAnnot_GetRect(annot, &rect);
    const double x = (double(rect.left) + rect.right) / 2;
    const double y = (double(rect.top) + rect.bottom) / 2;
    FORM_OnMouseMove(form, page, 0, x, y);
    FORM_OnLButtonDown(form, page, 0, x, y);
    FORM_OnLButtonUp(form, page, 0, x, y);
}

EditResult FormJobs::setFieldText(int docId, int page, const QString& key, const QString& text, bool allowReadOnly)
{
    const FieldAction typeText = [text](FPDF_FORMHANDLE form, FPDF_PAGE page,
                                        FPDF_ANNOTATION annot) -> QString {
        const int type = FPDFAnnot_GetFormFieldType(form, annot);
        if (type != FPDF_FORMFIELD_TEXTFIELD && type != FPDF_FORMFIELD_COMBOBOX) {
            return QStringLiteral("This field doesn't take text.");
        }
        if (!FORM_SetFocusedAnnot(form, annot)) {
            return QStringLiteral("The field couldn't be selected.");
        }
        // Form fields break lines with CR alone.
        QString typed = text;
        // Pairs go first: if lone LFs were turned first, "a\r\nb" would become "a\r\rb", two
        // breaks instead of one.
        typed.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
        typed.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        replaceText(form, page, type, typed);
        keepCarriageReturns(form, annot, typed);
        return {};
    };
    return withField(docId, page, key, QStringLiteral("set text"), typeText, allowReadOnly);
}

EditResult FormJobs::setFieldChoice(int docId, int page, const QString& key, const QList<int>& indexes,
                                    const QString& text)
{
    const FieldAction choose = [indexes, text](FPDF_FORMHANDLE form, FPDF_PAGE page,
                                               FPDF_ANNOTATION annot) -> QString {
        const int type = FPDFAnnot_GetFormFieldType(form, annot);
        if (type != FPDF_FORMFIELD_COMBOBOX && type != FPDF_FORMFIELD_LISTBOX) {
            return QStringLiteral("This field isn't a list.");
        }
        if (!FORM_SetFocusedAnnot(form, annot)) {
            return QStringLiteral("The field couldn't be selected.");
        }
        const int count = FPDFAnnot_GetOptionCount(form, annot);
        // A text counts only for a combo box and only without indexes. Null means no text was
        // given, while an empty string that isn't null is typed and so clears the value. With
        // neither text nor indexes, a combo box keeps its choice.
        if (type == FPDF_FORMFIELD_COMBOBOX && !text.isNull() && indexes.isEmpty()) {
            replaceText(form, page, type, text);
            return {};
        }
        if (type == FPDF_FORMFIELD_LISTBOX) {
            // Entries no longer wanted are turned off before the wanted ones are turned on. With 1
            // and 3 selected and 3 and 4 wanted, 1 goes off, 3 is left alone here, and 4 comes on
            // below. An empty list of indexes clears the whole list box.
            const QSet<int> wanted(indexes.cbegin(), indexes.cend());
            for (int i = 0; i < count; ++i) {
                if (!wanted.contains(i) && FORM_IsIndexSelected(form, page, i)) {
                    FORM_SetIndexSelected(form, page, i, false);
                }
            }
        }
        for (int index : indexes) {
            // Indexes outside the field's options are passed over without an error, so a choice
            // made only of such indexes still reports success.
            if (index >= 0 && index < count) {
                FORM_SetIndexSelected(form, page, index, true);
            }
        }
        return {};
    };
    return withField(docId, page, key, QStringLiteral("choose"), choose, false);
}

EditResult FormJobs::setFieldChecked(int docId, int page, const QString& key, bool checked)
{
    const FieldAction check = [checked](FPDF_FORMHANDLE form, FPDF_PAGE page,
                                        FPDF_ANNOTATION annot) -> QString {
        const int type = FPDFAnnot_GetFormFieldType(form, annot);
        if (type != FPDF_FORMFIELD_CHECKBOX && type != FPDF_FORMFIELD_RADIOBUTTON) {
            return QStringLiteral("This field isn't a check box.");
        }
        // A click toggles a check box, so one that already has the wanted state must not be
        // clicked.
        if (bool(FPDFAnnot_IsChecked(form, annot)) == checked) {
            return {};
        }
        clickWidget(form, page, annot);
        // Read again because a click needn't change the state: a radio button that is on can stay
        // on when clicked, which is how turning one off ends in the message below.
        if (bool(FPDFAnnot_IsChecked(form, annot)) == checked) {
            return {};
        }
        return checked ? QStringLiteral("The button couldn't be turned on.")
                       : QStringLiteral("A radio button can't be turned off by itself.");
    };
    return withField(docId, page, key, QStringLiteral("check"), check, false);
}

EditResult FormJobs::pressButton(int docId, int page, const QString& key)
{
    const FieldAction press = [](FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot) -> QString {
        if (FPDFAnnot_GetFormFieldType(form, annot) != FPDF_FORMFIELD_PUSHBUTTON) {
            return QStringLiteral("This field isn't a button.");
        }
        // Success means that the click was delivered; what the button did with it isn't looked at.
        clickWidget(form, page, annot);
        return {};
    };
    return withField(docId, page, key, QStringLiteral("press"), press, false);
}

EditResult FormJobs::setBarcode(int docId, int page, const QString& key, const QString& value)
{
    // Doesn't go through withField, so it needs no form-fill environment and also works where
    // doc->form is null.
    return engine().call([](PdfEngine& engine, int docId, int page, const QString& key, const QString& value) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc ? engine.setBarcodeJob(*doc, page, key, value) : EditResult{};
    }, docId, page, key, value);
}

EditResult FormJobs::setBarcodeJob(OpenDocument& doc, int page, const QString& key, const QString& value)
{
    EditResult result;
    {
        PdfiumPage loaded = loadPdfiumPage(doc.doc, page);
        const int widget = widgetIndex(doc, loaded.get(), page, key);
        PdfiumAnnotation annot(widget >= 0 ? FPDFPage_GetAnnot(loaded.get(), widget) : nullptr);
        // Only a barcode widget takes a symbol: anything else keeps what it has.
        if (!annot || FPDFAnnot_GetSubtype(annot.get()) != FPDF_ANNOT_WIDGET ||
            !FPDFAnnot_HasKey(annot.get(), "QuorvaleBarcode")) {
            result.message = fillGone;
            return finishFill(doc, result);
        }
        // The value is written before the symbol is drawn and isn't taken back if drawing fails.
        // That is why changedPages is filled in below for a failed result too.
        FPDFAnnot_SetStringValue(annot.get(), "V", fillWide(value));
        FS_RECTF rect{};
        FPDFAnnot_GetRect(annot.get(), &rect);
        const QString type = AnnotRead::annotString(annot.get(), "QuorvaleBarcode");
        QString drawError;
        const QString drawing = Barcode::appearance(type, value, std::abs(double(rect.right) - rect.left),
                                                    std::abs(double(rect.top) - rect.bottom), &drawError);
        // The symbol is drawn from the origin, and the cm operator moves it to the rectangle's
        // lower left corner, inside q and Q so that the shift ends with it. A rectangle from 72,
        // 700 to 272, 750 gives a size of 200 by 50 and "1 0 0 1 72 700 cm". The minimum and the
        // absolute differences make swapped corners come out the same.
        const QString stream = QStringLiteral("q 1 0 0 1 %1 %2 cm\n")
                                   .arg(PdfNumber::shortest(std::min(rect.left, rect.right)),
                                        PdfNumber::shortest(std::min(rect.top, rect.bottom))) +
                               drawing + QStringLiteral("Q\n");
        if (!FPDFAnnot_SetAP(annot.get(), FPDF_ANNOT_APPEARANCEMODE_NORMAL, fillWide(stream))) {
            result.message = QStringLiteral("The barcode couldn't be drawn.");
        }
        // Comes last so that the encoder's own reason, such as a value it can't take, wins over
        // the general sentence above.
        if (!drawError.isEmpty()) {
            result.message = drawError;
        }
    }
    result.ok = result.message.isEmpty();
    result.changedPages = fillChangedPages(widgetPages(doc), page);
    return finishFill(doc, result);
}
