#pragma once

#include "PdfEngine.h"

#include <QList>

#include <functional>
#include <memory>

// The building blocks of the page commands' closures: steps over blocking
// engine calls that keep the tokens of the pages they delete in shared cells.
// Steps capture the engine and the document id by value and touch no widget;
// they run on the GUI thread (the engine calls block).
namespace PageSteps {

using EditFn = std::function<PdfEngine::EditResult()>;
// The token of the pages a command's deletion left with the engine; 0 for
// none. Shared by the closures of one command.
using TokenCell = std::shared_ptr<int>;

TokenCell newCell();

// Deletes the pages and, when that worked, keeps the new token in cell.
EditFn deletePages(PdfEngine* engine, int docId, QList<int> pages, TokenCell cell);
// Puts back the pages kept under the cell's token.
EditFn restorePages(PdfEngine* engine, int docId, TokenCell cell);
// Lets the engine forget the pages still kept under the cells' tokens: what a
// command gives back when it goes.
std::function<void()> releaseTokens(PdfEngine* engine, int docId, QList<TokenCell> cells);

// Runs first, then second. When second fails after first worked, rollback
// undoes first, so that nothing half-done stays, and the failure of second
// comes back carrying the document's state after the rollback (after first,
// when the rollback failed as well). A failed first comes back as it is.
PdfEngine::EditResult twoSteps(const EditFn& first, const EditFn& second, const EditFn& rollback);

} // namespace PageSteps
