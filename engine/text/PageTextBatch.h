#pragma once

#include "PageText.h"
#include "text/PageTextWire.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>
#include <memory>

struct OpenDocument;

// Pages of one document read once within an engine job, with the page-text
// children beside the engine thread when there are enough of them: the
// children read the document from a descriptor (the file it was opened from,
// or a memory file holding its bytes) with the job's options, while the
// engine thread makes its own share, then pages off the back of what the
// children still owe. Every page no child made (none started, one failed,
// a page that didn't load for a child) is made on the engine thread, so the
// answer is the engine's own whatever the children do.
//
// Engine thread only (the make functions read the engine's library state).
namespace PageTextBatch {

// A page as made: its text (null when the page doesn't load, or when it is
// read as a marked page or as text blocks), its survivors (PageTextWire; -1
// when not checked), what was read of it as a marked page and its text blocks
// (each null when not asked for, or when the page doesn't load).
struct Page
{
    PageTextPtr text;
    int survivors = -1;
    std::shared_ptr<const PageTextWire::MarkedPage> marked;
    std::shared_ptr<const QList<TextBlock>> blocks;
};
using Make = std::function<Page(int page)>;

// The pages of the document that fd reads (job's length and password);
// fd < 0: no children, every page made with make.
QHash<int, Page> read(int fd, const PageTextWire::Job& job, const QList<int>& pages, const Make& make);
// The same over the document's bytes, through a memory file.
QHash<int, Page> readBytes(const QByteArray& bytes, const PageTextWire::Job& job, const QList<int>& pages,
                           const Make& make);

// The same over an open document, with the job's length and password set
// from it: the children read its file when the file holds what it shows
// (PdfEngine::textChildrenAllowed), the bytes it is held in when they are the
// last whole-document edit's, else there are none.
QHash<int, Page> readDocument(const OpenDocument& doc, const PageTextWire::Job& job, const QList<int>& pages,
                              const Make& make);

// Pages whose text came from a child, in this process so far (diagnostics
// and tests); any thread.
qint64 pagesFromChildren();

} // namespace PageTextBatch
