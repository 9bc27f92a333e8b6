#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

// A form field as it is designed: one widget of one field with its kind, name,
// place, look, options, values, scripts and barcode settings. Plain data,
// passed by value between the GUI and the engine thread.
//
// rect is in view points wherever it crosses the engine's public calls, and in
// the page's PDF user space (normalised) inside the qpdf field transforms.
struct FieldDef
{
    // PDFium's form-field codes: 1 push button, 2 check box, 3 radio button,
    // 4 combo box, 5 list box, 6 text, 7 signature.
    int kind = 6;
    QString special; // "image", "date", "barcode" or empty (the widget's /QuorvaleKind)
    QString name;    // fully qualified; unnamed definitions are not added
    int page = 0;
    int widget = -1; // index in the page's /Annots; -1 for a field not in the document yet
    QRectF rect;
    QString tooltip;       // /TU
    bool required = false; // field flag 2
    bool readOnly = false; // field flag 1
    bool hidden = false;   // annotation flag Hidden
    bool noPrint = false;  // shown but not printed: neither Hidden nor Print
    double fontSize = 0;   // 0 is automatic
    QColor textColor = Qt::black;
    QColor borderColor; // invalid: no border
    QColor fillColor;   // invalid: no background
    double borderWidth = 1.0;
    QString borderStyle = QStringLiteral("S"); // S, D, B, I or U
    int alignment = 0;                         // 0 left, 1 centre, 2 right
    bool multiline = false;
    bool password = false;
    bool comb = false; // only with maxLen above 0
    bool doNotScroll = false;
    bool doNotSpellCheck = false;
    int maxLen = 0; // 0 is none
    QStringList options;
    QStringList exportValues; // parallel to options; empty or missing for none
    bool edit = false;
    bool multiSelect = false;
    bool sort = false;
    // /V: a name without its slash for check boxes and radio buttons, else the
    // text; a list box's selected entries joined by U+001F.
    QString value;
    QString defaultValue; // /DV, read like value
    QString onState = QStringLiteral("Yes");
    QString checkStyle = QStringLiteral("check"); // check, circle, cross, diamond, square, star
    bool checkedByDefault = false;
    QString caption;      // push button /MK /CA
    QString buttonAction; // "reset", or empty for none
    QString barcodeType = QStringLiteral("QRCode");
    QStringList barcodeFields;
    QString barcodeSeparator = QStringLiteral("\t");
    QString formatScript;    // /AA /F
    QString keystrokeScript; // /AA /K
    QString validateScript;  // /AA /V
    QString calculateScript; // /AA /C

    // Every property alike: a change to it would change nothing.
    bool operator==(const FieldDef&) const = default;
};
