// MarkParts: the pieces the Marks builders share.
#include "MarkParts.h"

#include "syntax/PdfNumber.h"

#include <cmath>

AnnotSpec MarkParts::head(int subtype, int page, const MarkStyle& style, const QString& subject)
{
    AnnotSpec spec;
    spec.subtype = subtype;
    spec.page = page;
    spec.color = style.color;
    spec.borderWidth = style.width;
    spec.author = style.author;
    spec.subject = subject;
    return spec;
}

QPainterPath MarkParts::arrowHead(const QPointF& from, const QPointF& tip, double styleWidth)
{
    // atan2(0, 0) is 0: a zero-length shaft still gets a head, its sides
    // reaching back towards negative x.
    const double a = std::atan2(tip.y() - from.y(), tip.x() - from.x());
    const double length = styleWidth * 2.5 + 9;
    constexpr double spread = 0.42;
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - length * QPointF(std::cos(a - spread), std::sin(a - spread)));
    head.lineTo(tip - length * QPointF(std::cos(a + spread), std::sin(a + spread)));
    head.closeSubpath();
    return head;
}

QString MarkParts::helveticaAppearance(double fontSize)
{
    return QStringLiteral("/Helv %1 Tf 0 0 0 rg").arg(PdfNumber::string(fontSize, 4));
}
