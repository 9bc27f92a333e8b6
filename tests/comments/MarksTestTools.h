#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <cmath>

// Comparisons the mark builder tests share.

// The path's elements as the points they move, draw or curve to, in order
// (control points included).
inline QList<QPointF> marksElementPoints(const QPainterPath& path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        points.append(path.elementAt(i));
    }
    return points;
}

// How many cubic curves the path draws.
inline int marksCurveCount(const QPainterPath& path)
{
    int curves = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        curves += path.elementAt(i).isCurveTo() ? 1 : 0;
    }
    return curves;
}

inline bool marksNear(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

inline bool marksNear(const QPointF& a, const QPointF& b, double tolerance = 1e-6)
{
    return marksNear(a.x(), b.x(), tolerance) && marksNear(a.y(), b.y(), tolerance);
}

inline bool marksNear(const QSizeF& a, const QSizeF& b, double tolerance = 1e-6)
{
    return marksNear(a.width(), b.width(), tolerance) && marksNear(a.height(), b.height(), tolerance);
}

inline bool marksNear(const QRectF& a, const QRectF& b, double tolerance = 1e-6)
{
    return marksNear(a.topLeft(), b.topLeft(), tolerance) &&
           marksNear(a.bottomRight(), b.bottomRight(), tolerance);
}

inline QString marksText(double x)
{
    return QString::number(x, 'g', 10);
}

inline QString marksText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline QString marksText(const QSizeF& s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

inline QString marksText(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// Fails the calling test with both values shown when they are not near.
#define MARKS_NEAR(actual, expected)                                                                         \
    QVERIFY2(marksNear((actual), (expected)),                                                                \
             qPrintable(QStringLiteral("%1 is %2, expected %3")                                              \
                            .arg(QStringLiteral(#actual), marksText(actual), marksText(expected))))
