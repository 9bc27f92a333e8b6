#pragma once

#include "EditResult.h"
#include "FieldDef.h"
#include "FieldDetection.h"
#include "FormField.h"
#include "pdfium/Pdfium.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>

#include <functional>

class PdfEngine;
struct OpenDocument;
struct FieldDefsSource;

// The forms engine's members of PdfEngine: reading the widgets of a page,
// filling them through PDFium's form-fill environment, barcode widgets,
// proposing fields for flat pages, reading the fields as designed, and
// clearing or setting values over the document's bytes with qpdf.
//
// Public members are blocking calls for any thread but the engine's; each runs
// one job at the top priority. The protected ones run inside jobs on the
// engine thread. No call here ever runs a script of the document: the form-fill
// environment has no JavaScript platform and its action callbacks do nothing.
class FormJobs
{
public:
    // Reading. A document that is not open gives the empty answer.

    // The widgets of a page in annotation order (at most the first 20,000
    // annotations are looked at); empty when the page does not load or the
    // document has no form-fill environment.
    QList<FormField> formFields(int docId, int page);
    // FPDF_GetFormType: 0 none, 1 AcroForm, 2 full XFA, 3 XFA foreground.
    int formType(int docId);
    // Some page carries a widget (never when the form type is 0).
    bool hasFormFields(int docId);
    // The pages that carry a widget, ascending (none when the form type is
    // 0): the only pages whose formFields are not empty. Kept until the
    // document changes, so asking again costs nothing.
    QList<int> widgetPages(int docId);
    // Signatures in the document, 0 or more.
    int signatureCount(int docId);
    // Whether the document carries a made signature, one that any change
    // rewriting what it covers would break (an empty signature field does not
    // count); false for a document that is not open.
    bool isSigned(int docId);
    // The password the document was opened with; empty for none.
    QByteArray password(int docId);

    // Proposed fields for a flat page, in reading order, rectangles in view
    // points, each a new field (widget -1) named after the printed words beside
    // it where there are any. Nothing in the document changes.
    QList<FieldDef> detectFields(int docId, int page);

    // Field designs. Rectangles cross here in view points.

    // The field definitions of the page's widgets, in annotation order (widget
    // counts every annotation of the page), read from the document as it
    // stands, a value being typed included. Empty when the document is not
    // open, the page is not there or the document cannot be read.
    QList<FieldDef> fieldDefs(int docId, int page);
    // The definitions with their rectangles converted through their pages:
    // from view points to page space when toPageSpace, else back. A definition
    // whose page does not load keeps its rectangle. Empty when the document is
    // not open.
    QList<FieldDef> defsInPageSpace(int docId, const QList<FieldDef>& defs, bool toPageSpace);

    // Filling, as with keyboard and mouse. The document changes in memory
    // only, with no snapshot; a fill is undone by filling the old value again.
    // A widget is named by its page and its key (FormField::key), so a fill
    // finds it wherever other annotations of the page moved it; a key no
    // annotation of the page has answers "The field is gone.". On success
    // changedPages lists the pages with widgets and the filled page.

    // Types text into a text or combo box field (line breaks become CR). With
    // allowReadOnly a read-only field takes the text and stays read-only.
    EditResult setFieldText(int docId, int page, const QString& key, const QString& text, bool allowReadOnly);
    // Selects exactly these options of a list box (indexes off the list are
    // passed over) or the first of them in a combo box; a combo box given no
    // index and a text that is not null takes the text as typed.
    EditResult setFieldChoice(int docId, int page, const QString& key, const QList<int>& indexes,
                              const QString& text);
    // Turns a check box or radio button on or off by clicking it when needed.
    EditResult setFieldChecked(int docId, int page, const QString& key, bool checked);
    // Clicks a push button; what its action does is the environment's
    // business, and a script action does nothing.
    EditResult pressButton(int docId, int page, const QString& key);

    // Stores value as a barcode widget's /V and draws its symbol as the
    // widget's appearance. A page, annotation or barcode widget that is not
    // there answers "The field is gone." and changes nothing. When the value
    // does not fit the symbol the widget still takes it, with a white
    // appearance, and the result carries the encoder's sentence.
    EditResult setBarcode(int docId, int page, const QString& key, const QString& value);

    // Over the document's bytes, with a snapshot for undo (undoToken).

    // Every field back to its default value; push buttons and signature
    // fields are left alone.
    EditResult clearForm(int docId);
    // Sets the fields named exactly (fully qualified, case-sensitive) by the
    // pairs; when several name one field the last stays. Pairs that name no
    // field leave nothing to do.
    EditResult setFieldValuesQpdf(int docId, const QList<QPair<QString, QString>>& values);
    // Draws every widget into its page and removes the form; with a subject,
    // the annotations whose /Subj is exactly that (the Fill & Sign marks) are
    // drawn in too. A signed document is refused with "This document is
    // signed. Flattening it would break the signatures." and stays as it is.
    // Fields whose look couldn't be made stay fields; a result that is ok then
    // carries the sentence naming them in message.
    EditResult flattenForm(int docId, const QString& subject);

    // Designing fields, over the document's bytes with a snapshot for undo
    // (undoToken). Rectangles come in view points; widgets are addressed by
    // page and index in the page's annotations, counting every annotation.

    // Adds one new field per definition (widget is not used): a radio button
    // joins the group its name finds, every other kind is a new field at the
    // top of the field tree. Definitions on pages not there or without a
    // name are passed over. names lists the fields added, in order.
    EditResult addFields(int docId, const QList<FieldDef>& defs);
    // Rewrites the fields of the widgets the definitions name, renaming
    // within the same parent; check boxes and radio buttons keep the state
    // they show unless now on by default.
    EditResult updateFields(int docId, const QList<FieldDef>& defs);
    // Deletes the widgets at the (page, widget) pairs, indices as they are
    // now; fields left without widgets go too.
    EditResult deleteFields(int docId, const QList<QPair<int, int>>& widgets);
    // Puts the listed widgets of the page first in tab order, the others
    // after them as they were; links and comments move ahead of all widgets.
    EditResult setTabOrder(int docId, int page, const QList<int>& order);
    // Shows the picture in the widget, centred on white and at most 1600
    // pixels on its longer side.
    EditResult setFieldImage(int docId, int page, int widget, const QImage& picture);

    // The printed label of a field: the words just right of a check box (up
    // to three) or just left of a text field (up to four) on its line, joined
    // by spaces, without a trailing run of ":*_." and outer white space.
    static QString labelNear(const QList<FieldDetection::Word>& words, const QRectF& field, bool checkBox);

protected:
    // The action run on a focused widget by withField: empty on success, else
    // the sentence for the user.
    using FieldAction = std::function<QString(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot)>;

    // The runner of every fill (a blocking call): finds the widget, clears a
    // read-only bit for the action when allowed and puts it back, runs the
    // action, commits by killing the focus, and logs "label failed: message"
    // in "forms.log" when the action itself failed. Keeps the widget-pages
    // cache.
    EditResult withField(int docId, int page, const QString& key, const QString& label, const FieldAction& action,
                         bool allowReadOnly);
    // The index among the page's annotations of the one with key; -1 when
    // none has it or the page is not loaded. Engine thread.
    static int widgetIndex(OpenDocument& doc, FPDF_PAGE page, int pageIndex, const QString& key);
    // Replaces all the text of the focused text field or combo box.
    static void replaceText(FPDF_FORMHANDLE form, FPDF_PAGE page, int type, const QString& text);
    // Commits the text typed into a text field and stores its line breaks as
    // the CRs they were typed as, where PDFium stored CR LF for them.
    static void keepCarriageReturns(FPDF_FORMHANDLE form, FPDF_ANNOTATION annot, const QString& typed);
    // A left click at the centre of the widget, without modifier keys.
    static void clickWidget(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot);
    // Reads one widget of a loaded page. Engine thread.
    static FormField readFormField(FPDF_FORMHANDLE form, FPDF_PAGE page, FPDF_ANNOTATION annot, int pageIndex,
                                   int widgetIndex);
    // The pages that hold a widget, ascending; computed once until an edit,
    // a reload or a new form-fill environment clears the cache. Engine thread.
    QList<int> widgetPages(OpenDocument& doc);
    // The document as qpdf reads it for field designs, kept until it changes
    // (OpenDocument::fieldsCurrent): what it was read from while nothing
    // changed it, else its bytes as PDFium writes them. Null when neither can
    // be read (logged in "qpdf.log"). Engine thread.
    FieldDefsSource* fieldDefsSource(OpenDocument& doc);

private:
    PdfEngine& engine();
    // The /MaxLen a field inherits from its ancestors, read once per loaded
    // document from its bytes or file with qpdf (PDFium reads no dictionary
    // of a field that is not an annotation); 0 when there is none.
    int inheritedMaxLen(OpenDocument& doc, const QString& name);
    // The tail of fills and barcode updates: refreshes info as every edit does
    // but keeps the widget-pages cache.
    EditResult finishFill(OpenDocument& doc, EditResult result);
    QList<FieldDef> detectFieldsJob(OpenDocument& doc, int page);
    EditResult setBarcodeJob(OpenDocument& doc, int page, const QString& key, const QString& value);
};
