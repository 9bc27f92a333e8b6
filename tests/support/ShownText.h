#pragma once

#include "PageText.h"

#include <QChar>
#include <QString>

// The characters of a page's text as the engine reads them, one a code;
// empty without a text.
inline QString shownText(const PageTextPtr& text)
{
    QString shown;
    if (text) {
        for (uint code : text->codes) {
            shown += QChar(char16_t(code));
        }
    }
    return shown;
}
