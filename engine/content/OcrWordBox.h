#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

// One recognised word: its text and its box on the page in view points
// (PdfEngine::pageToView). A recognised line is a list of words in reading
// order; a page is a list of lines.
struct OcrWordBox
{
    QString text;
    QRectF box;
};

Q_DECLARE_METATYPE(OcrWordBox)
