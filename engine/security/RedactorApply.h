#pragma once

#include "security/Redactor.h"

#include <future>

namespace Redactor {

// applyMarks while the words are still being collected on another thread: the
// document is read and its pages rewritten meanwhile, and each step that needs
// the words (an alternate text in a page's content, the scrubbing outside the
// pages) waits for them. A failure handed on instead of the words ends it as
// any other failure does. Any thread: the QPDF it works on is its own.
QByteArray applyMarksWordsLater(const QByteArray& pdf, const QByteArray& password,
                                const std::shared_future<QStringList>& words, Report* report, QString* error,
                                QMap<int, int>* overlayTexts = nullptr, QList<QPair<int, int>>* taken = nullptr);

} // namespace Redactor
