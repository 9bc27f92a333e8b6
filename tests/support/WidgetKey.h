#pragma once

#include "PdfEngine.h"

#include <QString>

// The key of the widget standing at index among the page's annotations now,
// as the form list gives it; empty when no widget stands there (a fill by an
// empty key finds nothing). For tests that place their widgets by position.
inline QString widgetKey(PdfEngine& engine, int docId, int page, int index)
{
    for (const FormField& field : engine.formFields(docId, page)) {
        if (field.widget == index) {
            return field.key;
        }
    }
    return {};
}
