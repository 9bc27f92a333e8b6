#pragma once

#include "BuildTree.h"
#include "text/PageTextChildren.h"

#include <QString>

// The page-text children's settings for one test: one child, once a read of
// at least pages pages is queued whole, whatever the machine's load. The
// process goes back to none after it.
class TextChildSettings
{
public:
    TextChildSettings(int pages, int fault, const QString& program = BuildTree::program())
    {
        PageTextChildren::setProgram(program);
        PageTextChildren::setTestLimits(pages, 1, fault);
    }
    ~TextChildSettings()
    {
        PageTextChildren::setProgram({});
        PageTextChildren::setTestLimits(0, 0, 0);
    }
    TextChildSettings(const TextChildSettings&) = delete;
    TextChildSettings& operator=(const TextChildSettings&) = delete;
};
