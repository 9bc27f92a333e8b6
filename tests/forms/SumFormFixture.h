#pragma once

#include "TestPdf.h"

#include <QByteArray>
#include <QString>

// A form of three text fields on one page, top to bottom: first and second,
// and a third whose calculation sums them. The entries go after each field's
// /T (name), such as "/V (2)" or "/Ff 1" (read-only).
inline QByteArray sumFormFixture(const QString& first, const QString& second, const QString& total,
                                 const QString& firstEntries = {}, const QString& secondEntries = {},
                                 const QString& totalEntries = {})
{
    const auto text = [](const QString& name, const QString& entries, double y) {
        return TestPdf::Annot{QStringLiteral("Widget"), QRectF(72, y, 200, 20), 4,
                              QStringLiteral("/FT /Tx /T (%1) %2").arg(name, entries)};
    };
    const QString calculation =
        QStringLiteral("/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(\"%1\", "
                       "\"%2\"\\)\\);) >> >>")
            .arg(first, second);
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    page.annots = {text(first, firstEntries, 700), text(second, secondEntries, 650),
                   text(total, totalEntries + QLatin1Char(' ') + calculation, 600)};
    document.pages = {page};
    return TestPdf::build(document);
}
