#pragma once

#include "PageText.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// A page view's search: the query, its matches page by page and where
// the current match is.
struct FindState
{
    QString query;
    bool matchCase = false;
    bool wholeWords = false;
    quint64 ticket = 0;
    QList<QList<FindMatch>> matches; // one list per page
    QList<bool> pageDone;
    int pagesDone = 0;
    int totalMatches = 0;
    int currentPage = -1;
    int currentIndex = -1;
    int pendingStep = 0;
    // The bar floating over the view (the find bar): a match stepped to is
    // scrolled clear of it. Kept over new searches.
    QPointer<QWidget> cover;
};
