// The recalculation and barcode rules of the form passes.
#include "FormPasses.h"

#include "forms/FieldScripts.h"
#include "forms/FormField.h"

#include <QSet>
#include <QStringList>

namespace {


bool passIsToggle(const FormField& field)
{
    return field.type == FieldKind::CheckBox || field.type == FieldKind::Radio;
}

// Whether name is operand itself or lies below it. The size test comes first because at() needs a
// character after the operand to look at.
bool passNameMatches(const QString& name, const QString& operand)
{
    return name == operand || (name.size() > operand.size() && name.startsWith(operand) &&
                               name.at(operand.size()) == QLatin1Char('.'));
}

// The numbers a calculation works on, in the order of names and, within one name, of fields. A
// full name counts once even when two operands cover it: "Item" and "Item.1" together take
// "Item.1" a single time. Of several widgets with one name, the first gives the value.
QList<double> passOperands(const QStringList& names, const QList<FormField>& fields)
{
    QList<double> operands;
    QSet<QString> used;
    for (const QString& operand : names) {
        for (const FormField& field : fields) {
            if (!passNameMatches(field.name, operand) || used.contains(field.name)) {
                continue;
            }
            used.insert(field.name);
            QString text = field.value;
            if (passIsToggle(field) && text == QLatin1String("Off")) {
                text.clear();
            }
            double number = 0;
            // Text that can't be read still adds a 0, so the number of operands always equals the
            // number of field names matched.
            if (!FieldScripts::parseNumber(text, &number, -1)) {
                number = 0;
            }
            operands.append(number);
        }
    }
    return operands;
}

// The value a widget gives a barcode.
QString passBarcodeValue(const FormField& field)
{
    // An unchecked box or button gives empty text here, not its "Off" value.
    if (passIsToggle(field)) {
        return field.checked ? field.exportValue : QString();
    }
    if (field.keystrokeScript.isEmpty()) {
        return field.value;
    }
    QString normalized;
    QString error;
    // A value the script accepts is encoded in the form the script gives it; a refused one is
    // encoded as it stands and the error is dropped.
    if (FieldScripts::checkKeystroke(field.keystrokeScript, field.name, field.value, &normalized, &error)) {
        return normalized;
    }
    return field.value;
}

} // namespace

namespace FormPasses {

QString numberText(double value)
{
    // Twelve digits hide binary rounding: 0.1 + 0.2 gives "0.3", not 0.30000000000000004.
    return QString::number(value, 'g', 12);
}

// Results go only into the list returned, never back into fields. When B is calculated from A and
// C from B, C therefore sees the new B only in a call made after B has been written.
QList<Write> calculations(const QList<FormField>& fields)
{
    QList<Write> writes;
    for (const FormField& field : fields) {
        if (field.type != FieldKind::Text || field.calculateScript.isEmpty()) {
            continue;
        }
        const FieldScripts::Calculation calculation = FieldScripts::parseCalculation(field.calculateScript);
        // A script that isn't a simple calculation gives no operation; its field keeps its value.
        if (calculation.op.isEmpty()) {
            continue;
        }
        const double result = FieldScripts::calculate(calculation.op, passOperands(calculation.fields, fields));
        QString text = numberText(result);
        // Formatted before comparing, since the formatted text is what gets written; comparing the
        // bare number would report a change each time.
        if (!field.formatScript.isEmpty()) {
            text = FieldScripts::formatValue(field.formatScript, text);
        }
        if (text != field.value) {
            writes.append({field.page, field.widget, text, field.key});
        }
    }
    return writes;
}

QString barcodeData(const FormField& barcode, const QList<FormField>& fields)
{
    QStringList names;
    QStringList values;
    for (const FormField& field : fields) {
        // Other barcodes are left out even when listed, which also keeps a barcode from encoding
        // itself.
        if ((!barcode.barcodeFields.isEmpty() && !barcode.barcodeFields.contains(field.name)) ||
            !field.barcodeType.isEmpty() || field.type == FieldKind::PushButton || field.type == FieldKind::Signature ||
            field.name.isEmpty()) {
            continue;
        }
        // The first widget of a name fixes its place and value, and later ones add nothing unless
        // they are a checked radio button. A group whose second button is checked starts with
        // empty text and then takes that button's value.
        const qsizetype at = names.indexOf(field.name);
        if (at >= 0) {
            // A radio group is one name: its checked button gives the value.
            if (field.type == FieldKind::Radio && field.checked) {
                values[at] = passBarcodeValue(field);
            }
            continue;
        }
        names.append(field.name);
        values.append(passBarcodeValue(field));
    }
    // Puts the values in the order of the barcode's own list. Fields A=1 and B=2 listed as B, A
    // give "2", then "1"; a name not found keeps its empty place so that those after it don't
    // shift.
    if (!barcode.barcodeFields.isEmpty()) {
        QStringList ordered;
        for (const QString& name : barcode.barcodeFields) {
            const qsizetype at = names.indexOf(name);
            ordered.append(at >= 0 ? values.at(at) : QString());
        }
        values = ordered;
    }
    const QString separator = barcode.barcodeSeparator.isEmpty() ? QStringLiteral("\t") : barcode.barcodeSeparator;
    return values.join(separator);
}

// Works on the values as passed in, so calculated results must already be in fields for a barcode
// to include them.
QList<Write> barcodeWrites(const QList<FormField>& fields)
{
    QList<Write> writes;
    for (const FormField& field : fields) {
        if (field.barcodeType.isEmpty()) {
            continue;
        }
        const QString data = barcodeData(field, fields);
        if (data != field.value) {
            writes.append({field.page, field.widget, data, field.key});
        }
    }
    return writes;
}

} // namespace FormPasses
