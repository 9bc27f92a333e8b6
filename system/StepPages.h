#pragma once

#include <QList>
#include <QString>

class MainWindow;

// The page fields of scripted steps, read and checked the same way in every
// area, so that a step naming a page the document lacks fails before it does
// anything, and says so with StepSentences::missingPage. Any thread, but take
// runs on the GUI thread.
namespace StepPages {

// How a step counts the pages it names: from 1, as the window shows them, or
// from 0, as the engine does.
enum Base
{
    fromZero = 0,
    fromOne = 1,
};

// Why field names no page of a document of pageCount pages: it is no whole
// number (blanks around it aside), or its page isn't there. Empty when it
// names one; *page is then its 0-based page, and is left alone otherwise.
QString refusal(const QString& field, int pageCount, Base base, int* page);

// The same for a list of pages separated by commas (empty parts skipped):
// the refusal of the first part that names no page; else empty, and *pages
// the 0-based pages in the order given.
QString listRefusal(const QString& fields, int pageCount, Base base, QList<int>* pages);

// For a step handler: true with *page when field names one of pageCount
// pages; else the step under way fails with the refusal (failStep) and the
// result is false.
bool take(MainWindow& window, const QString& field, int pageCount, Base base, int* page);

} // namespace StepPages
