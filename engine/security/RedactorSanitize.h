#pragma once

#include "security/Redactor.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>

// The steps of sanitizing below Redactor::sanitize: the run itself, which an
// apply run and the survey share, and the hidden layers.
//
// Only the document's default configuration (/OCProperties /D) decides which
// layers are hidden: a group listed in /D /OFF, or one left out of /D /ON
// under /BaseState /OFF. Only indirect groups count, and membership
// dictionaries never do. Engine thread, inside a qpdf transform.
namespace Redactor {

// One sanitize run over pdf. In survey mode every step counts what it would
// remove at the same point as an apply run, nothing is changed or written and
// the result is the two bytes "ok"; in apply mode the result is the document
// written anew. Empty on failure, with the reason in error (which may not be
// null); report, when given, gets the lines once everything is counted;
// taken, when given, the places of the entries that left the pages' /Annots
// (AnnotsWatch).
QByteArray sanitizeImpl(const QByteArray& pdf, const QByteArray& password, const SanitizeOptions& options,
                        SanitizeReport* report, QString* error, bool survey,
                        QList<QPair<int, int>>* taken = nullptr);

// The layers the document hides by default, as their object ids.
std::set<QPDFObjGen> hiddenLayers(QPDF& document);
// Adds the ids of the array's indirect items to ids; anything but an array
// adds nothing.
void addIndirectIds(QPDFObjectHandle array, std::set<QPDFObjGen>& ids);
// Erases the array's indirect items whose id is in ids, also in arrays nested
// in it down to depth 32 (labels and emptied sub-arrays stay).
void removeIdsFromArray(QPDFObjectHandle array, const std::set<QPDFObjGen>& ids, int depth);
// Takes the hidden layers out of /OCGs and out of /Order, /ON, /OFF,
// /RBGroups and /Locked of every configuration; /OCProperties goes when no
// group is left.
void removeHiddenLayers(QPDF& document, const std::set<QPDFObjGen>& hidden);

} // namespace Redactor
