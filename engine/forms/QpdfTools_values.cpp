// QpdfTools: clearing form fields and setting them by name over a document's bytes.
#include "forms/QpdfToolsForms.h"

#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <climits>
#include <cmath>

namespace {

// The field node's own /V and /I go, and the form asks for new appearances.
void valuesDropChoice(QPDFAcroFormDocumentHelper& form, QPDFFormFieldObjectHelper& field)
{
    QPDFObjectHandle dict = field.getObjectHandle();
    dict.removeKey("/V");
    dict.removeKey("/I");
    form.setNeedAppearances(true);
}

// Turns a check box or radio button to the state named value (/Off for off):
// the field's /V, and /AS of each widget, on where its appearance has that
// state. qpdf does this itself only for radio groups at the top of the field
// tree, and for a check box only for the first widget and the states /Yes
// and /Off.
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
        }
    }
}

void valuesClearField(QPDFAcroFormDocumentHelper& form, QPDFFormFieldObjectHelper& field)
{
    if (field.isPushbutton() || field.getFieldType() == "/Sig") {
        return;
    }
    QpdfTools::clearWidgetValues(field);
    QPDFObjectHandle standard = field.getDefaultValue();
    const bool hasDefault = standard.isInitialized() && !standard.isNull();
    if (field.isCheckbox() || field.isRadioButton()) {
        valuesSetButton(field, standard.isName() ? standard : QPDFObjectHandle::newName("/Off"));
    } else if (hasDefault) {
        field.setV(standard, true);
    } else if (field.isText()) {
        field.setV(std::string(), true);
    } else {
        valuesDropChoice(form, field);
    }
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
            field.setV(value.toUtf8().toStdString(), true);
        }
    }
    return named;
}

// Opens the bytes, lets change work on the form when there is one, and
// writes the document with the appearances the change asked for; empty bytes
// when there is no form or change answers false (nothing to do), or, with
// the reason in *error and "qpdf.log", when qpdf fails.
template <typename Change>
QByteArray valuesRewrite(const QByteArray& pdf, const QByteArray& password, const QString& label,
                         QString* error, Change&& change)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        QPDFAcroFormDocumentHelper form(qpdf);
        if (!form.hasAcroForm() || !change(form)) {
            return {};
        }
        form.generateAppearancesIfNeeded();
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
                         [](QPDFAcroFormDocumentHelper& form) {
                             for (QPDFFormFieldObjectHelper& field : terminalFields(form)) {
                                 valuesClearField(form, field);
                             }
                             return true;
                         });
}

QByteArray QpdfTools::setFieldValues(const QByteArray& pdf, const QByteArray& password,
                                     const QList<QPair<QString, QString>>& values, QString* error)
{
    return valuesRewrite(pdf, password, QStringLiteral("set field values"), error,
                         [&values](QPDFAcroFormDocumentHelper& form) {
                             bool named = false;
                             for (QPDFFormFieldObjectHelper& field : terminalFields(form)) {
                                 named = valuesSetNamed(field, values) || named;
                             }
                             // Pairs that name no field leave the document as it is.
                             return named;
                         });
}
