#pragma once

#include "EditResult.h"

#include <QList>

namespace EditResults {

// Folds the results of the engine calls that one edit closure made into one:
// the info of the last part looked at, the pages, names and removed
// descriptions of every part in order, and, at the first part that failed,
// its failure and message (later parts are not looked at). An empty list
// gives a success with nothing in it.
EditResult mergeEditResults(const QList<EditResult>& parts);

} // namespace EditResults
