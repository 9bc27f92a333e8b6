#pragma once

#include <QList>
#include <QString>

// One bookmark. The engine's outline reader fills title, page, children, path
// and open from the document, with retarget false and top -1; the bookmark
// editor writes every field.
struct OutlineItem
{
    QString title;
    int page = -1;                 // 0-based destination page; -1 when there is none
    QList<OutlineItem> children;
    QList<int> path;               // sibling indexes from the top level down, as read; empty when new
    bool open = false;             // shown expanded
    bool retarget = false;         // the outline writer gives it a new destination from page and top
    double top = -1;               // destination top in points; -1 when none was read
};
