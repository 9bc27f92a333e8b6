// StepArguments: the check of the numbers, points and rectangles of scripted steps.
#include "StepArguments.h"

#include "StepSentences.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// A decimal number: a sign, digits with at most one point, perhaps an
// exponent; no word, no NaN or infinity, no hexadecimal.
bool argumentsIsDecimal(const QString& text)
{
    // Digits are needed on at least one side of the point: "5." and ".5" pass, while ".", "1e" and
    // "0x10" don't.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return decimal.match(text).hasMatch();
}

// The number of a coordinate; false when it is none.
bool argumentsCoordinate(const QString& text, double* value)
{
    const QString given = text.trimmed();
    if (!argumentsIsDecimal(given)) {
        return false;
    }
    *value = given.toDouble();
    // The pattern lets "1e999" through, but it overflows to infinity and is refused here. *value
    // has been written by then, so the callers pass a local variable.
    return std::isfinite(*value);
}

QString argumentsNotNumber(const QString& text)
{
    return QStringLiteral("\u201C%1\u201D isn't a number.").arg(text.trimmed());
}

QString argumentsOffPage(QSizeF page)
{
    // The size is rounded to whole numbers for the sentence only; argumentsOnPage compares with
    // the exact size.
    return QStringLiteral("That isn't on the page: it runs from 0,0 to %1,%2.")
        .arg(QString::number(page.width(), 'f', 0), QString::number(page.height(), 'f', 0));
}

// The edges belong to the page: on one 600 wide, x = 600 is accepted.
bool argumentsOnPage(QPointF point, QSizeF page)
{
    return point.x() >= 0 && point.y() >= 0 && point.x() <= page.width() && point.y() <= page.height();
}

// The numbers of text split at commas: exactly count of them, each a
// coordinate; false otherwise.
bool argumentsNumbers(const QString& text, int count, QList<double>* numbers)
{
    // Empty parts are kept, so "1,,2" counts as three and fails at the blank one instead of
    // passing as two numbers.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != count) {
        return false;
    }
    // Gathered in a local list, so that *numbers stays untouched when a later part fails.
    QList<double> read;
    for (const QString& part : parts) {
        double value = 0;
        if (!argumentsCoordinate(part, &value)) {
            return false;
        }
        read.append(value);
    }
    *numbers = read;
    return true;
}

} // namespace

namespace StepArguments {

QString numberRefusal(const QString& text, double least, double most, const QString& what, double* value)
{
    double read = 0;
    if (!argumentsCoordinate(text, &read)) {
        return argumentsNotNumber(text);
    }
    // Both limits are allowed values. NaN would slip through these comparisons, but
    // argumentsCoordinate has already refused it.
    if (read < least || read > most) {
        return QStringLiteral("%1 must be a number from %2 to %3.")
            .arg(what, QString::number(least, 'g', 10), QString::number(most, 'g', 10));
    }
    *value = read;
    return {};
}

QString wholeRefusal(const QString& text, int least, int most, const QString& what, int* value)
{
    bool ok = false;
    // Read as 64 bits, so 3000000000 gets the sentence about the range rather than the one about
    // whole numbers. After the range check the cast to int loses nothing.
    const qlonglong read = text.trimmed().toLongLong(&ok);
    if (!ok) {
        return QStringLiteral("\u201C%1\u201D isn't a whole number.").arg(text.trimmed());
    }
    if (read < least || read > most) {
        return QStringLiteral("%1 must be a whole number from %2 to %3.").arg(what).arg(least).arg(most);
    }
    *value = int(read);
    return {};
}

// Checks the count and the form of the numbers but no range; limits are up to the caller.
QString wholeListRefusal(const QString& text, int count, const QString& form, QList<int>* numbers)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != count) {
        return StepSentences::numbers(count, form, parts.size());
    }
    QList<int> read;
    for (const QString& part : parts) {
        bool ok = false;
        read.append(part.trimmed().toInt(&ok));
        if (!ok) {
            return QStringLiteral("\u201C%1\u201D isn't a whole number.").arg(part.trimmed());
        }
    }
    *numbers = read;
    return {};
}

QString pointsRefusal(const QString& text, QSizeF page, int least, QPolygonF* points)
{
    // Empty items are dropped, so a closing semicolon does no harm: "10,10;20,20;" is two points.
    const QStringList items = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (items.size() < least) {
        return QStringLiteral("The step takes at least %1 points (x,y;x,y), not %2.").arg(least).arg(items.size());
    }
    QPolygonF read;
    for (const QString& item : items) {
        QList<double> xy;
        if (!argumentsNumbers(item, 2, &xy)) {
            return QStringLiteral("Every point takes two finite numbers (x,y).");
        }
        const QPointF point(xy.at(0), xy.at(1));
        if (!argumentsOnPage(point, page)) {
            return argumentsOffPage(page);
        }
        read.append(point);
    }
    *points = read;
    return {};
}

QString rectRefusal(const QString& text, QSizeF page, QRectF* rect)
{
    QList<double> n;
    if (!argumentsNumbers(text, 4, &n)) {
        return QStringLiteral("The rectangle takes four finite numbers (x,y,w,h).");
    }
    const QRectF read(n.at(0), n.at(1), n.at(2), n.at(3));
    // Comes before the page check, which looks at two corners only: with both sizes above 0, these
    // corners inside the page mean the whole rectangle is.
    if (read.width() <= 0 || read.height() <= 0) {
        return QStringLiteral("A rectangle takes a width and a height above 0.");
    }
    // On a page 600 wide, "500,10,100,50" ends at x = 600 and fits; a width of 101 is refused.
    if (!argumentsOnPage(read.topLeft(), page) || !argumentsOnPage(read.bottomRight(), page)) {
        return argumentsOffPage(page);
    }
    *rect = read;
    return {};
}

QString lineRefusal(const QString& text, QSizeF page, QPointF* from, QPointF* to)
{
    QList<double> n;
    if (!argumentsNumbers(text, 4, &n)) {
        return QStringLiteral("The line takes four finite numbers (x1,y1,x2,y2).");
    }
    const QPointF start(n.at(0), n.at(1));
    const QPointF end(n.at(2), n.at(3));
    if (!argumentsOnPage(start, page) || !argumentsOnPage(end, page)) {
        return argumentsOffPage(page);
    }
    // QPointF compares with a small tolerance, so points that are all but equal are refused as
    // well.
    if (start == end) {
        return QStringLiteral("A line takes two different points.");
    }
    *from = start;
    *to = end;
    return {};
}

} // namespace StepArguments
