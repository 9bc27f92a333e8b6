#pragma once

#include "forms/FormField.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>

class QCompleter;
class QWidget;

// A page view's one in-place editor: over a form widget, or over a Fill &
// Sign text (fillText). The editor is a child of the viewport, deleted
// later when it closes; the completer is the editor's child.
struct FieldEdit
{
    int page = -1;
    FormField field; // as it was when the editor opened
    QWidget* editor = nullptr;
    QString oldText;
    QList<int> oldSelected;
    QString dateFormat; // toolkit pattern of a date field, else empty
    QCompleter* completer = nullptr;
    QPointer<QWidget> datePopup;
    bool fillText = false;
    QPointF fillTopLeft; // page points
    double fillFontSize = 12.0;
    QString fillAnnotName; // empty for a new text
    QString refusal;       // why the entry was last refused, while the editor keeps it
};
