// QpdfTools: clearing form fields and setting them by name over a document's bytes.
#include "forms/QpdfToolsForms.h"

#include "forms/FormField.h"
#include "forms/WidgetLooks.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <climits>
#include <cmath>

namespace {

// The field node's own /V and /I go.
void valuesDropChoice(QPDFFormFieldObjectHelper& field)
{
    QPDFObjectHandle dict = field.getObjectHandle();
    dict.removeKey("/V");
    dict.removeKey("/I");
}

// Turns a check box or radio button to the state named value (/Off for off):
// the field's /V, and /AS of each widget, on where its appearance has that
// state. A widget without appearance states shows value when it is the
// field itself or off, a radio button among several only when it already
// named value. qpdf does this itself only for radio groups at the top of the
// field tree, and for a check box only for the first widget and the states
// /Yes and /Off.
void valuesSetButton(QPDFFormFieldObjectHelper& field, QPDFObjectHandle value)
{
    QPDFObjectHandle node = field.getObjectHandle();
    node.replaceKey("/V", value);
    std::vector<QPDFObjectHandle> widgets;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
        widgets = kids.getArrayAsVector();
    } else {
        widgets.push_back(node);
    }
    for (QPDFObjectHandle& widget : widgets) {
        QPDFObjectHandle looks = widget.isDictionary() ? widget.getKey("/AP") : QPDFObjectHandle::newNull();
        QPDFObjectHandle states = looks.isDictionary() ? looks.getKey("/N") : QPDFObjectHandle::newNull();
        if (states.isDictionary()) {
            widget.replaceKey("/AS",
                              states.hasKey(value.getName()) ? value : QPDFObjectHandle::newName("/Off"));
        } else if (widget.isDictionary()) {
            QPDFObjectHandle own = widget.getKey("/AS");
            const bool shows = !kids.isArray() || value.getName() == "/Off" ||
                               (own.isName() && own.getName() == value.getName());
            widget.replaceKey("/AS", shows ? value : QPDFObjectHandle::newName("/Off"));
        }
    }
}

// Clears the field; true when it is one that holds a value.
bool valuesClearField(QPDFFormFieldObjectHelper& field)
{
    if (field.isPushbutton() || field.getFieldType() == "/Sig") {
        return false;
    }
    QpdfTools::clearWidgetValues(field);
    QPDFObjectHandle standard = field.getDefaultValue();
    const bool hasDefault = standard.isInitialized() && !standard.isNull();
    if (field.isCheckbox() || field.isRadioButton()) {
        valuesSetButton(field, standard.isName() ? standard : QPDFObjectHandle::newName("/Off"));
    } else if (hasDefault) {
        field.setV(standard, false);
    } else if (field.isText()) {
        field.setV(std::string(), false);
    } else {
        valuesDropChoice(field);
    }
    return true;
}

// Sets the field from the pairs that name it exactly, the last one staying;
// first its widget kids lose any value of their own. True when a pair named it.
bool valuesSetNamed(QPDFFormFieldObjectHelper& field, const QList<QPair<QString, QString>>& values)
{
    const QString name = QString::fromStdString(field.getFullyQualifiedName());
    QpdfTools::clearWidgetValues(field);
    bool named = false;
    for (const auto& [fieldName, value] : values) {
        if (fieldName != name) {
            continue;
        }
        named = true;
        if (field.isCheckbox() || field.isRadioButton()) {
            valuesSetButton(field, QpdfTools::nameFromText(value));
        } else {
            field.setV(value.toUtf8().toStdString(), false);
        }
    }
    return named;
}

// Whether a widget of a changed field gets a look made anew: text and choice
// fields always, check boxes and radio buttons without appearance states.
bool valuesNeedsLook(QPDFObjectHandle widget, const FieldDef& def)
{
    switch (def.kind) {
    case FieldKind::Signature:
    case FieldKind::PushButton:
        return false;
    case FieldKind::CheckBox:
    case FieldKind::Radio: {
        QPDFObjectHandle ap = widget.getKey("/AP");
        return !(ap.isDictionary() && ap.getKey("/N").isDictionary());
    }
    default:
        return true;
    }
}

// Makes the looks of the changed fields' widgets with the program's own
// writer, so that none shows the value it had before. A widget whose text no
// installed font has loses its look, and the form asks viewers to make it.
void valuesMakeLooks(QPDF& qpdf, QPDFAcroFormDocumentHelper& form, std::vector<QPDFFormFieldObjectHelper>& fields)
{
    WidgetLooks looks(qpdf);
    bool unmade = false;
    for (QPDFFormFieldObjectHelper& field : fields) {
        for (QPDFAnnotationObjectHelper& annotation : form.getAnnotationsForField(field)) {
            QPDFObjectHandle widget = annotation.getObjectHandle();
            const FieldDef def = QpdfTools::readFieldDef(qpdf, widget, 0, 0);
            if (valuesNeedsLook(widget, def) && !looks.make(widget, def)) {
                widget.removeKey("/AP");
                unmade = true;
            }
        }
    }
    looks.finish();
    if (unmade) {
        form.setNeedAppearances(true);
    }
}

// Opens the bytes, lets change work on the form when there is one, and
// writes the document with the changed fields' looks made anew; empty bytes
// when there is no form or change changes no field (nothing to do), or, with
// the reason in *error and "qpdf.log", when qpdf fails. change puts the
// fields it changed into its second argument and answers whether a pair
// named a field.
template <typename Change>
QByteArray valuesRewrite(const QByteArray& pdf, const QByteArray& password, const QString& label,
                         QString* error, Change&& change)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        QPDFAcroFormDocumentHelper form(qpdf);
        std::vector<QPDFFormFieldObjectHelper> changed;
        if (!form.hasAcroForm() || !change(form, changed)) {
            return {};
        }
        valuesMakeLooks(qpdf, form, changed);
        return QpdfTools::writePdf(qpdf);
    } catch (const std::exception& e) {
        QpdfTools::writeLog(error, label, e);
        return {};
    }
}

} // namespace

QHash<QString, int> QpdfTools::fieldMaxLengths(QPDF& qpdf)
{
    QHash<QString, int> lengths;
    QPDFAcroFormDocumentHelper form(qpdf);
    for (QPDFFormFieldObjectHelper& field : terminalFields(form)) {
        QPDFObjectHandle maxLen = field.getInheritableFieldValue("/MaxLen");
        if (maxLen.isNumber()) {
            const double value = std::trunc(maxLen.getNumericValue());
            lengths.insert(QString::fromStdString(field.getFullyQualifiedName()),
                           value > 0 && value <= double(INT_MAX) ? int(value) : 0);
        }
    }
    return lengths;
}

void QpdfTools::clearWidgetValues(QPDFFormFieldObjectHelper field)
{
    QPDFObjectHandle kids = field.getObjectHandle().getKey("/Kids");
    if (!kids.isArray()) {
        return;
    }
    for (QPDFObjectHandle kid : kids.aitems()) {
        if (kid.isDictionary() && !kid.hasKey("/T")) {
            kid.removeKey("/V");
        }
    }
}

QByteArray QpdfTools::clearForm(const QByteArray& pdf, const QByteArray& password, QString* error)
{
    return valuesRewrite(pdf, password, QStringLiteral("clear form"), error,
                         [](QPDFAcroFormDocumentHelper& form, std::vector<QPDFFormFieldObjectHelper>& changed) {
                             for (QPDFFormFieldObjectHelper& field : terminalFields(form)) {
                                 if (valuesClearField(field)) {
                                     changed.push_back(field);
                                 }
                             }
                             return true;
                         });
}

QByteArray QpdfTools::setFieldValues(const QByteArray& pdf, const QByteArray& password,
                                     const QList<QPair<QString, QString>>& values, QString* error)
{
    return valuesRewrite(pdf, password, QStringLiteral("set field values"), error,
                         [&values](QPDFAcroFormDocumentHelper& form,
                                   std::vector<QPDFFormFieldObjectHelper>& changed) {
                             bool named = false;
                             for (QPDFFormFieldObjectHelper& field : terminalFields(form)) {
                                 if (valuesSetNamed(field, values)) {
                                     changed.push_back(field);
                                     named = true;
                                 }
                             }
                             // Pairs that name no field leave the document as it is.
                             return named;
                         });
}
