#pragma once

#include <QByteArray>

#include <memory>

class InputSource;
class QPDF;

// Opening a document from bytes that are read as qpdf asks for them (a file
// read piece by piece, say) rather than from memory or a file name. Rules as
// for every qpdf routine (qpdf/QpdfTools.h).
namespace QpdfTools {

// As openPdf, for the bytes source gives; qpdf keeps source while it reads.
void openPdfSource(QPDF& qpdf, const std::shared_ptr<InputSource>& source, const QByteArray& password);

} // namespace QpdfTools
