#pragma once

#include <QtGlobal>

class DocumentTab;

// The reads of a tab's form state (what its form bar and views show): the
// first one asked beside the window when the tab is made, then one after
// every change. Only the last one begun is shown; until it has come the tab
// counts as being read. Kept on the tab itself. Window thread.
namespace FormReads {

// Begins a read: the answers of those begun before it are no longer shown.
quint64 begins(DocumentTab* tab);
// Whether read is the last one begun, which then is no longer to come.
bool ends(DocumentTab* tab, quint64 read);
// Whether a read of tab was ever begun, and whether one is still to come.
bool begun(const DocumentTab* tab);
bool pending(const DocumentTab* tab);
// What the last read shown found: whether the document has a form.
void setHasForm(DocumentTab* tab, bool hasForm);
bool hasForm(const DocumentTab* tab);
// Lets events through until tab's read has come, for at most limitMs: a
// scripted step goes on with the form shown.
void waitFor(DocumentTab* tab, int limitMs);
// Until the tab's first read has come, a click on any of its views waits for
// it, the window answering meanwhile, and then reaches the view with the form
// shown: a click on a field made as the tab opens isn't lost. Views added
// meanwhile are held too when this is called again.
void holdClicks(DocumentTab* tab);

} // namespace FormReads
