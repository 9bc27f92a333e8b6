#pragma once

#include "PageText.h"

#include <QHash>
#include <QString>

#include <functional>

// A use of a long selection (a copy, marking its text) waiting for the text
// of its pages, which the engine reads in the background.
struct CopyState
{
    bool active = false;
    int total = 0;
    int received = 0;
    // Every page of the selection once it has come; the pages at hand when
    // the use began are here from the start.
    QHash<int, PageTextPtr> texts;
    // The progress note's words ("Copying text") and the note on canceling.
    QString doing;
    QString canceled;
    // Canceled when the view is hidden: the use acts on the shown document.
    bool whileShown = false;
    // Runs with each page's text as it comes, when set.
    std::function<void(int page, const PageTextPtr& text)> take;
    // Runs with texts once every page has come.
    std::function<void(const QHash<int, PageTextPtr>& texts)> ready;
};
