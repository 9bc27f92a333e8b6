#pragma once

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The numbers, points and rectangles that scripted steps take, read and
// checked as the window's own controls would give them: a number a spin box
// can hold, a point or a rectangle a pointer can draw on the page. Each
// refusal is the sentence the step fails with; empty means the argument was
// taken and written to the out-parameter, which is left alone otherwise.
// Any thread.
namespace StepArguments {

// A decimal number from least to most ("1.5", "-3", "2e3"; blanks around it
// aside): no word, no NaN or infinity, no hexadecimal. what names it in the
// sentence ("The opacity").
QString numberRefusal(const QString& text, double least, double most, const QString& what, double* value);

// A whole number from least to most, as a spin box holds it.
QString wholeRefusal(const QString& text, int least, int most, const QString& what, int* value);

// count whole numbers separated by commas (blanks around each aside), as
// form names them ("x,y"); each one a whole number.
QString wholeListRefusal(const QString& text, int count, const QString& form, QList<int>* numbers);

// "x,y;x,y;...": at least least points, each two numbers on a page of size
// page (0 to its width, 0 to its height, in view points).
QString pointsRefusal(const QString& text, QSizeF page, int least, QPolygonF* points);

// "x,y,w,h": a rectangle on a page of size page with a width and a height
// above 0, as a drag on the page draws it.
QString rectRefusal(const QString& text, QSizeF page, QRectF* rect);

// "x1,y1,x2,y2": a line from one point of the page to another.
QString lineRefusal(const QString& text, QSizeF page, QPointF* from, QPointF* to);

} // namespace StepArguments
