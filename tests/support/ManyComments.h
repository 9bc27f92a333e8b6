#pragma once

#include "annotations/AnnotInfo.h"

#include <QColor>
#include <QList>
#include <QMap>

// Long lists of comments for the tests and benchmarks of the Comments panel.
namespace ManyComments {

// Note i on page: by one of ten reviewers, in one of eight colours, every
// third a highlight, with a text of its own and a date in 2024.
inline AnnotInfo note(int i, int page)
{
    AnnotInfo root;
    root.name = QStringLiteral("root-%1").arg(i);
    root.subtype = i % 3 == 0 ? AnnotSubtype::Highlight : AnnotSubtype::Text;
    root.page = page;
    root.rect = QRectF(40, 10 + (i % 50) * 14, 18, 18);
    root.author = QStringLiteral("Reviewer %1").arg(i % 10);
    root.color = QColor::fromHsv((i % 8) * 45, 200, 230);
    root.contents = QStringLiteral("Please check figure %1 against the table on the next page.").arg(i);
    root.modified = QStringLiteral("D:2024%1%2101500Z")
                        .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    return root;
}

// count notes over pages pages, note i on page i % pages.
inline QMap<int, QList<AnnotInfo>> spread(int count, int pages)
{
    QMap<int, QList<AnnotInfo>> byPage;
    for (int i = 0; i < count; ++i) {
        byPage[i % pages].append(note(i, i % pages));
    }
    return byPage;
}

} // namespace ManyComments
