// AnnotKeys: the keys of a document's annotations, followed across the changes of its pages.
#include "annotations/AnnotKeys.h"

#include <algorithm>

namespace {

// Entries of earlier page records kept for pages that come back as they were:
// enough for every step of a long undo history on ordinary pages, bounded for
// pages of thousands of annotations.
constexpr qsizetype keysRetiredWeight = 200000;

const QLatin1String keysOwnPrefix("#k");

QString keysKind(const AnnotKeys::Print& print)
{
    return QString::number(print.subtype) + QLatin1Char('/') + print.name;
}

QString keysKindAndPlace(const AnnotKeys::Print& print)
{
    QString text = keysKind(print);
    for (int edge : print.place) {
        text += QLatin1Char('@') + QString::number(edge);
    }
    return text;
}

// Whether prints holds the entries of before and no others, in some order.
bool keysOnlyReordered(const QList<AnnotKeys::Print>& before, const QList<AnnotKeys::Print>& prints)
{
    if (before.size() != prints.size()) {
        return false;
    }
    QHash<QString, qsizetype> count;
    for (const AnnotKeys::Print& print : before) {
        ++count[keysKindAndPlace(print)];
    }
    for (const AnnotKeys::Print& print : prints) {
        qsizetype& left = count[keysKindAndPlace(print)];
        if (left == 0) {
            return false;
        }
        --left;
    }
    return true;
}

bool keysHoldOwn(const QStringList& keys)
{
    return std::any_of(keys.cbegin(), keys.cend(), [](const QString& key) { return AnnotKeys::isOwnKey(key); });
}

} // namespace

int AnnotKeys::Page::indexOf(const QString& key) const
{
    return key.isEmpty() ? -1 : int(keys.indexOf(key));
}

QString AnnotKeys::Page::keyFor(const QString& text) const
{
    if (text.isEmpty() || keys.contains(text)) {
        return text;
    }
    for (qsizetype i = 0; i < prints.size(); ++i) {
        if (prints.at(i).subtype >= 0 && prints.at(i).name == text) {
            return keys.at(i);
        }
    }
    return text;
}

bool AnnotKeys::isOwnKey(const QString& key)
{
    return key.startsWith(keysOwnPrefix);
}

AnnotKeys::Page AnnotKeys::page(int pageIndex, const QList<Print>& prints)
{
    const auto current = m_pages.constFind(pageIndex);
    if (current != m_pages.cend() && current->prints == prints) {
        return {current->prints, current->keys};
    }
    Record next;
    if (const Record* earlier = retiredLike(prints)) {
        next = *earlier;
    } else {
        next = matched(current != m_pages.cend() ? *current : Record{}, prints);
    }
    if (current != m_pages.cend()) {
        retire(*current);
    }
    m_pages.insert(pageIndex, next);
    return {next.prints, next.keys};
}

void AnnotKeys::removed(int pageIndex, int index)
{
    const auto current = m_pages.find(pageIndex);
    if (current == m_pages.end() || index < 0 || index >= current->prints.size()) {
        return;
    }
    retire(*current);
    current->prints.removeAt(index);
    current->keys.removeAt(index);
}

AnnotKeys::Record AnnotKeys::matched(const Record& before, const QList<Print>& prints)
{
    const qsizetype n = before.prints.size();
    const qsizetype m = prints.size();
    Record next{prints, QStringList(m)};
    QList<bool> known(m, false);
    // The same entries at both ends are the same annotations.
    qsizetype head = 0;
    while (head < n && head < m && before.prints.at(head) == prints.at(head)) {
        next.keys[head] = before.keys.at(head);
        known[head] = true;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && before.prints.at(n - 1 - tail) == prints.at(m - 1 - tail)) {
        next.keys[m - 1 - tail] = before.keys.at(n - 1 - tail);
        known[m - 1 - tail] = true;
        ++tail;
    }
    // In between, the first of each kind to the first of that kind, and so on.
    // Annotations only put in another order are told apart by their places
    // too; after any other change an annotation that moved is still itself.
    const auto kind = keysOnlyReordered(before.prints, prints) ? keysKindAndPlace : keysKind;
    QHash<QString, QList<qsizetype>> waiting;
    for (qsizetype i = n - tail - 1; i >= head; --i) {
        waiting[kind(before.prints.at(i))].append(i);
    }
    for (qsizetype i = head; i < m - tail; ++i) {
        QList<qsizetype>& same = waiting[kind(prints.at(i))];
        if (!same.isEmpty()) {
            next.keys[i] = before.keys.at(same.takeLast());
            known[i] = true;
        }
    }
    QSet<QString> taken(next.keys.cbegin(), next.keys.cend());
    for (qsizetype i = 0; i < m; ++i) {
        if (!known.at(i) && prints.at(i).subtype >= 0) {
            next.keys[i] = freshKey(prints, i, taken);
            taken.insert(next.keys.at(i));
        }
    }
    return next;
}

QString AnnotKeys::freshKey(const QList<Print>& prints, qsizetype index, const QSet<QString>& taken)
{
    const QString& name = prints.at(index).name;
    if (!name.isEmpty() && !name.startsWith(QLatin1Char('#')) && !taken.contains(name)) {
        const auto alike = std::count_if(prints.cbegin(), prints.cend(), [&name](const Print& print) {
            return print.subtype >= 0 && print.name == name;
        });
        if (alike == 1) {
            return name;
        }
    }
    return keysOwnPrefix + QString::number(m_next++);
}

void AnnotKeys::retire(Record record)
{
    // Keys made of /NM alone come back the same way by themselves.
    if (!keysHoldOwn(record.keys)) {
        return;
    }
    m_retiredWeight += record.weight();
    m_retired.push_back(std::move(record));
    while (m_retiredWeight > keysRetiredWeight && m_retired.size() > 1) {
        m_retiredWeight -= m_retired.front().weight();
        m_retired.pop_front();
    }
}

const AnnotKeys::Record* AnnotKeys::retiredLike(const QList<Print>& prints) const
{
    for (auto it = m_retired.crbegin(); it != m_retired.crend(); ++it) {
        if (it->prints == prints) {
            return &*it;
        }
    }
    return nullptr;
}
