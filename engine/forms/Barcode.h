#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Barcode fields: encoding a text as a QR Code, PDF417 or Data Matrix symbol
// and drawing it as a PDF content stream. Pure functions without state; any
// thread.
//
// The type texts are exact and case-sensitive: "PDF417", "DataMatrix", and
// anything else (the usual "QRCode" included) is a QR Code.
namespace Barcode {

// The modules of a symbol: rows from the top, one byte per module (1 dark,
// 0 light), every row as long as the others. PDF417 comes with one row per
// symbol row.
using Matrix = QList<QByteArray>;

// Encodes value (an empty value as one space) with margin 0, UTF-8 for QR
// Code and PDF417. Empty on failure, with the sentence in *error when given:
// "This data doesn't fit a %1 barcode (%2)." when the encoder refuses the
// data, "The barcode is empty." when it gives no modules, and the sentence
// naming what is missing when the barcode module can't be loaded.
Matrix matrix(const QString& type, const QString& value, QString* error);

// The content stream drawing the symbol centred in a width x height box
// (points, origin at its lower left) on a white ground, dark modules filled
// black together. PDF417 rows are four module widths tall where the height
// allows; the other symbols have square modules. When encoding fails the
// stream is the white box alone and *error says why.
QString appearance(const QString& type, const QString& value, double width, double height, QString* error);

// "PDF417", "Data Matrix" or "QR Code".
QString displayName(const QString& type);

} // namespace Barcode
