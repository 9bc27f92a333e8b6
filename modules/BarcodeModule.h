#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Barcode fields' encoder, from the program's barcode module
// (libquorvale-barcodes.so), which holds ZXing: the program opens it when a
// barcode is first drawn instead of at every start. Any thread.
namespace BarcodeModule {

enum class Format { QrCode, Pdf417, DataMatrix };

class Module
{
public:
    virtual ~Module() = default;
    // The modules of the symbol for the bytes of text, margin 0, rows from the
    // top, one byte per module (1 dark, 0 light); utf8 marks the text as UTF-8
    // in the symbol. Empty, with the encoder's own words in *problem, when it
    // refuses the text.
    virtual QList<QByteArray> encode(Format format, const QByteArray& text, bool utf8, QString* problem) = 0;
};

// The module's object; null with the sentence in *error when the module, or
// the ZXing library it needs, can't be loaded. Opened on the first call.
Module* module(QString* error);

} // namespace BarcodeModule
