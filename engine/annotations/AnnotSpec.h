#pragma once

#include <QString>

// The full description of one annotation to create, import or export. The
// engine keeps these by annotation name so that a removal can be undone.
struct AnnotSpec
{
    QString subtype;
    int page = -1;
    QString name;
};
