#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// The kinds of form field, numbered as PDFium's form-field types are: what
// FormField::type, the field definitions and the form passes hold.
namespace FieldKind {
inline constexpr int Unknown = 0;
inline constexpr int PushButton = 1;
inline constexpr int CheckBox = 2;
inline constexpr int Radio = 3;
inline constexpr int Combo = 4;
inline constexpr int List = 5;
inline constexpr int Text = 6;
inline constexpr int Signature = 7;
} // namespace FieldKind

// The field flags (/Ff) the program reads and writes.
namespace FieldFlag {
inline constexpr int ReadOnly = 0x1;
inline constexpr int Required = 0x2;
inline constexpr int Multiline = 0x1000;
inline constexpr int Password = 0x2000;
inline constexpr int NoToggleToOff = 0x4000;
inline constexpr int Radio = 0x8000;
inline constexpr int PushButton = 0x10000;
inline constexpr int Combo = 0x20000;
inline constexpr int Edit = 0x40000;
inline constexpr int Sort = 0x80000;
inline constexpr int MultiSelect = 0x200000;
inline constexpr int DoNotSpellCheck = 0x400000;
inline constexpr int DoNotScroll = 0x800000;
inline constexpr int Comb = 0x1000000;
} // namespace FieldFlag

// One widget of an interactive form as filling sees it, read through PDFium's
// form-fill environment on the engine thread and handed to the GUI thread by
// value. A widget stands at an index among all the page's annotations (links
// and comments count too), which other annotations coming and going move;
// fills address it by its key, which stays with it while the document is open.
struct FormField
{
    int page = 0;   // 0-based page index
    int widget = 0; // index among all annotations of the page when read
    QString key;    // the widget's annotation key (AnnotKeys) in its page
    // PDFium's form-field codes: 0 unknown, 1 push button, 2 check box, 3 radio
    // button, 4 combo box, 5 list box, 6 text, 7 signature; -1 when unreadable.
    int type = 0;
    int flags = 0;         // field flags (/Ff); 1 is read-only
    int annotFlags = 0;    // annotation flags (/F)
    QString name;          // fully qualified field name
    QString alternateName; // /TU, shown as the tooltip
    QRectF rect;           // in view points; null when the widget has none
    QString value;
    QString exportValue;  // check boxes and radio buttons: this widget's on value
    bool checked = false; // check boxes and radio buttons: this widget is on
    QStringList options;  // combo and list boxes: at most the first 5,000 labels
    QList<int> selected;  // combo and list boxes: selected indexes among those, ascending
    double fontSize = 0;  // of the default appearance; 0 when unreadable
    QColor fontColor;     // of the default appearance, opaque; invalid when unreadable
    int maxLen = 0;       // /MaxLen of the widget, else of its parent; 0 for none
    // JavaScript of the additional actions, carried and never run.
    QString keystrokeScript;
    QString formatScript;
    QString validateScript;
    QString calculateScript;
    // Barcode fields only (the widget has the "QuorvaleBarcode" key).
    QString barcodeType;
    QStringList barcodeFields;
    QString barcodeSeparator;
};
