// Number and date texts of annotations and comment files.
#include "annotations/AnnotFormat.h"

#include <QDateTime>
#include <QUuid>

#include <cstdlib>

QString AnnotFormat::pdfDateNow()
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

QString AnnotFormat::newAnnotName()
{
    return QStringLiteral("quorvale-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}
