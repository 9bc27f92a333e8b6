#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// How new redaction marks look once applied: the same six fields, with the
// same meanings, as the look of Redactor::Mark, which addRedaction copies one
// to one. Kept in the settings under "redact/"; the main window caches it.
// GUI thread (settings).
struct RedactLook
{
    QColor fill = Qt::black; // painted over the removed area; invalid means no fill
    QString overlayText;     // empty for none
    QColor textColor = Qt::white;
    double fontSize = 0; // points; 0 fits the text to the area
    bool repeat = false; // the text is repeated to fill the area
    int alignment = 1;   // 0 left, 1 centred, 2 right

    // The look in the settings; a missing key keeps the field's default. A
    // stored empty fill means no fill, and so does an unreadable text colour.
    static RedactLook load();
    // Writes all six keys; no fill is written as an empty string.
    void save() const;
};

// The redaction codes of a legal code set, in order: "U.S. FOIA" (16) and
// "U.S. Privacy Act" (10); none for any other name.
QStringList redactionCodes(const QString& codeSet);
