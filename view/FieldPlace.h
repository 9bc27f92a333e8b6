#pragma once

#include <QRectF>

// A widget moved or resized in prepare mode: its new rectangle in page
// points, the space of FormField::rect.
struct FieldPlace
{
    int page = 0;
    int index = 0; // FormField::widget
    QRectF rect;
};
