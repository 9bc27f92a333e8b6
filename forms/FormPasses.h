#pragma once

#include "forms/FormField.h"

#include <QList>
#include <QString>

// The rules of the two passes that keep a form right after every change:
// calculated text fields get the values their simple calculations give, and
// barcode fields the data of the fields they encode. They work on the widget
// list of a whole document (page by page ascending, each page in the engine's
// order) and say what to write; the window reads the list and writes.
// Pure functions, any thread.
namespace FormPasses {

// One value to write into one widget.
struct Write
{
    int page = 0;
    int widget = 0; // FormField::widget, as read
    QString text;
    QString key; // FormField::key, what the write goes by
    bool operator==(const Write&) const = default;
};

// A calculation result as a field shows it without a format: the general
// form with at most 12 significant digits ("0.3", "1e+15").
QString numberText(double value);

// One round of calculations over the values of fields as they are: for each
// text field with a usable calculation, in list order, the text it should
// hold when that differs from its value. An operand name takes the field of
// that exact name and every field below it ("Item" takes "Item.1", not
// "Items"), each full name once; an unchecked box counts as empty; text that
// is no number counts as 0 and still as an operand.
QList<Write> calculations(const QList<FormField>& fields);

// The data barcode encodes: the values of the fields it lists (every named
// field that is no button, signature or barcode when it lists none), a radio
// group giving its checked button's export value, joined by its separator (a
// tab by default); a listed name no field has gives empty text.
QString barcodeData(const FormField& barcode, const QList<FormField>& fields);

// The barcodes whose data differs from their value, in list order.
QList<Write> barcodeWrites(const QList<FormField>& fields);

} // namespace FormPasses
