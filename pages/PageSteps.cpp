// Page steps: deletions and restores that keep their tokens, and two-step edits that never stop half-way.

#include "PageSteps.h"

#include <utility>

PageSteps::TokenCell PageSteps::newCell()
{
    return std::make_shared<int>(0);
}

PageSteps::EditFn PageSteps::deletePages(PdfEngine* engine, int docId, QList<int> pages, TokenCell cell)
{
    // The closure can run again, as for a redo: each success overwrites the token in the shared
    // cell, and a failure leaves the former one.
    return [engine, docId, pages = std::move(pages), cell = std::move(cell)] {
        PdfEngine::EditResult result = engine->deletePages(docId, pages);
        if (result.ok) {
            *cell = result.undoToken;
        }
        return result;
    };
}

PageSteps::EditFn PageSteps::restorePages(PdfEngine* engine, int docId, TokenCell cell)
{
    // The token is read when the step runs, not when it is built, so this step can be made before
    // the deletion that fills the cell.
    return [engine, docId, cell = std::move(cell)] { return engine->restorePages(docId, *cell); };
}

std::function<void()> PageSteps::releaseTokens(PdfEngine* engine, int docId, QList<TokenCell> cells)
{
    return [engine, docId, cells = std::move(cells)] {
        for (const TokenCell& cell : cells) {
            // A token already restored is unknown to the engine, which ignores it.
            if (*cell != 0) {
                // Setting the cell to 0 while passing the token on makes a second call drop
                // nothing twice.
                engine->dropDeletedPages(docId, std::exchange(*cell, 0));
            }
        }
    };
}

PdfEngine::EditResult PageSteps::twoSteps(const EditFn& first, const EditFn& second, const EditFn& rollback)
{
    const PdfEngine::EditResult one = first();
    if (!one.ok) {
        return one;
    }
    PdfEngine::EditResult two = second();
    if (two.ok) {
        return two;
    }
    const PdfEngine::EditResult back = rollback();
    // two keeps its failure and message; only info is replaced, so that it describes the document
    // as it now stands.
    two.info = back.ok ? back.info : one.info;
    return two;
}
