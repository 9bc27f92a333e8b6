// Page lists: the page-list text, the plural suffix, move orders and insertion sizes.

#include "PageLists.h"

QString pageListText(const QList<int>& pages)
{
    // Pages 0, 1, 2, 5 give "1-3, 6". A repeated page breaks a run, so 2, 2 gives "3, 3", and an
    // empty list gives an empty text.
    QStringList pieces;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype end = i;
        // Compared in qint64, so that adding 1 to the largest int can't overflow.
        while (end + 1 < pages.size() && qint64(pages.at(end + 1)) == qint64(pages.at(end)) + 1) {
            ++end;
        }
        const qint64 first = qint64(pages.at(i)) + 1;
        pieces.append(end == i ? QString::number(first)
                               : QStringLiteral("%1-%2").arg(first).arg(qint64(pages.at(end)) + 1));
        i = end + 1;
    }
    return pieces.join(QStringLiteral(", "));
}

QString PageLists::pluralSuffix(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QList<int> PageLists::inverseOrder(const QList<int>& order)
{
    // The order 2, 0, 1 gives 1, 2, 0. Slots that no entry names stay 0, and of two entries naming
    // the same slot the later wins.
    QList<int> inverse(order.size(), 0);
    for (qsizetype i = 0; i < order.size(); ++i) {
        const int target = order.at(i);
        if (target >= 0 && target < inverse.size()) {
            inverse[target] = int(i);
        }
    }
    return inverse;
}

QSizeF PageLists::neighbourSize(const QList<QSizeF>& pageSizes, int at)
{
    // For at 3 the neighbour is index 2. A negative at stays negative and gets the fallback size,
    // as does one past the end.
    const qint64 neighbour = at == 0 ? 0 : qint64(at) - 1;
    if (neighbour >= 0 && neighbour < pageSizes.size()) {
        return pageSizes.at(neighbour);
    }
    return QSizeF(612, 792);
}

QList<int> PageLists::shifted(const QList<int>& pages, int offset)
{
    QList<int> out;
    out.reserve(pages.size());
    for (int page : pages) {
        out.append(page + offset);
    }
    return out;
}

// A count of 0 or less gives an empty list.
QList<int> PageLists::run(int at, int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i) {
        out.append(at + i);
    }
    return out;
}

// An empty order counts as identity.
bool PageLists::isIdentity(const QList<int>& order)
{
    for (qsizetype k = 0; k < order.size(); ++k) {
        if (order.at(k) != k) {
            return false;
        }
    }
    return true;
}
