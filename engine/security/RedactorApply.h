#pragma once

#include "security/Redactor.h"

#include <future>
#include <memory>

namespace Redactor {

// applyMarks while the words are still being collected on another thread: the
// document is read and its pages rewritten meanwhile, and each step that needs
// the words (an alternate text in a page's content, the scrubbing outside the
// pages) waits for them. A failure handed on instead of the words ends it as
// any other failure does. Any thread: the QPDF it works on is its own.
// While the words are still being read when the pages are done, the document
// is written meanwhile, and that writing is the result unless the words then
// change something. kept, when given, receives on success the QPDF the
// document was read into, for the caller to let go of when it suits it
// (taking down a large document's objects takes a while).
QByteArray applyMarksWordsLater(const QByteArray& pdf, const QByteArray& password,
                                const std::shared_future<QStringList>& words, Report* report, QString* error,
                                QMap<int, int>* overlayTexts = nullptr, QList<QPair<int, int>>* taken = nullptr,
                                std::shared_ptr<QPDF>* kept = nullptr);

} // namespace Redactor
