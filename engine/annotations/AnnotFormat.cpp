// Number and date texts of annotations and comment files.
#include "annotations/AnnotFormat.h"

#include <QDateTime>
#include <QUuid>

#include <cstdlib>

QString annotNumber(double x)
{
    QString text = QString::number(x, 'f', 2);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString pdfDateNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Whole minutes, rounded toward zero as the integer division does.
    const int minutes = now.offsetFromUtc() / 60;
    const int magnitude = std::abs(minutes);
    return QStringLiteral("D:%1%2%3'%4'")
        .arg(now.toString(QStringLiteral("yyyyMMddHHmmss")), minutes < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString newAnnotName()
{
    return QStringLiteral("quorvale-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}
