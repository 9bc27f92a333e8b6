#pragma once

#include "labels/PageLabels.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class InputSource;
class QPDF;

// The catalog's page labels, read and written through qpdf. Any thread; see
// qpdf/QpdfTools.h for the rules every qpdf routine keeps.
namespace QpdfTools {

// Reads the catalog's /PageLabels number tree of the file into *ranges, in key
// order, at most 100,000 ranges, neither sorted nor normalised. True when read,
// also when the file has no labels; false on a qpdf failure, which is logged to
// "qpdf.log" and put into *error; ranges read before it stay in the list.
bool readPageLabels(const QString& path, const QByteArray& password, QList<LabelRange>* ranges,
                    QString* error);

// The same for a document held in memory; failures are logged as "page labels".
bool readPageLabelsFromBytes(const QByteArray& pdf, const QByteArray& password, QList<LabelRange>* ranges,
                             QString* error);

// The same for a document read through source (a file by its open descriptor,
// whatever its name names now); failures are logged under name.
bool readPageLabelsFromSource(const std::shared_ptr<InputSource>& source, const QString& name,
                              const QByteArray& password, QList<LabelRange>* ranges, QString* error);

// Replaces the catalog's /PageLabels with the ranges normalised for pageCount,
// or removes it when none are left.
void writePageLabels(QPDF& qpdf, const QList<LabelRange>& ranges, int pageCount);

} // namespace QpdfTools
