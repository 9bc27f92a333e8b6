#pragma once

#include "security/Redactor.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>

#include <future>
#include <memory>

namespace Redactor {

// The marks applyMarksWordsLater found, handed over before it rewrites
// anything: the rectangles (page space) of every /Redact annotation by page
// index, a page's in /Annots order; or, when the document or its pages
// couldn't be read, none and the user's sentence.
struct MarksRead
{
    QMap<int, QList<QRectF>> pages;
    QString error;
};

// applyMarks while the words are still being collected on another thread: the
// document is read and its pages rewritten meanwhile, and each step that needs
// the words (an alternate text in a page's content, the scrubbing outside the
// pages) waits for them. A failure handed on instead of the words ends it as
// any other failure does. Any thread: the QPDF it works on is its own.
// While the words are still being read when the pages are done, the document
// is written meanwhile, and that writing is the result unless the words then
// change something. kept, when given, receives on success the QPDF the
// document was read into, for the caller to let go of when it suits it
// (taking down a large document's objects takes a while). marksRead, when
// given, gets its value once every page's marks are known and before any page
// is rewritten (also when reading fails before that), so that the words under
// them can be read meanwhile without the document being read twice; the
// rewrite waits for the words only after that.
QByteArray applyMarksWordsLater(const QByteArray& pdf, const QByteArray& password,
                                const std::shared_future<QStringList>& words, Report* report, QString* error,
                                QMap<int, int>* overlayTexts = nullptr, QList<QPair<int, int>>* taken = nullptr,
                                std::shared_ptr<QPDF>* kept = nullptr, std::promise<MarksRead>* marksRead = nullptr);

} // namespace Redactor
