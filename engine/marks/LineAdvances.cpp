// LineAdvances: line advances from kept character and pair measures.
#include "marks/LineAdvances.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr char16_t firstKept = 0x20; // space
constexpr char16_t lastKept = 0x7e;  // tilde
constexpr int keptCount = lastKept - firstKept + 1;
constexpr qint64 unknown = std::numeric_limits<qint64>::min();

// One font's measures, in 1/64 of a pixel (Qt's fixed-point unit): each
// character's advance alone, and what each pair adds to the two advances.
struct FontMeasures
{
    bool pairwise = false;
    std::array<qint64, keptCount> single{};
    std::vector<qint64> pairs;
};

// The font's advance of text in 1/64 of a pixel; Qt's own value, which is
// whole 64ths.
qint64 measured64(const QFontMetricsF& metrics, const QString& text)
{
    return std::llround(metrics.horizontalAdvance(text) * 64.0);
}

bool isKept(QChar c)
{
    return c.unicode() >= firstKept && c.unicode() <= lastKept;
}

bool allKept(const QString& line)
{
    for (const QChar c : line) {
        if (!isKept(c)) {
            return false;
        }
    }
    return true;
}

QMutex& measuresLock()
{
    static QMutex lock;
    return lock;
}

// The font's measures, made on first use; called under measuresLock.
FontMeasures& measuresOf(const QFont& font)
{
    static QHash<QString, FontMeasures> kept;
    const QString key = font.key();
    auto found = kept.find(key);
    if (found == kept.end()) {
        FontMeasures m;
        // Only the face that was asked for: a substitute may shape in ways
        // that reach past a pair.
        m.pairwise = QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0;
        m.single.fill(unknown);
        m.pairs.assign(size_t(keptCount) * keptCount, unknown);
        found = kept.insert(key, std::move(m));
    }
    return *found;
}

// Measures made on demand; Metrics gives the font's QFontMetricsF.
template<typename Metrics>
qint64 singleAdvance(FontMeasures& m, const Metrics& metrics, QChar c)
{
    qint64& value = m.single.at(size_t(c.unicode() - firstKept));
    if (value == unknown) {
        value = measured64(metrics(), QString(c));
    }
    return value;
}

template<typename Metrics>
qint64 pairKerning(FontMeasures& m, const Metrics& metrics, QChar a, QChar b)
{
    qint64& value = m.pairs.at(size_t(a.unicode() - firstKept) * keptCount + size_t(b.unicode() - firstKept));
    if (value == unknown) {
        const QChar pair[2] = {a, b};
        value = measured64(metrics(), QString(pair, 2)) - singleAdvance(m, metrics, a) -
                singleAdvance(m, metrics, b);
    }
    return value;
}

} // namespace

std::optional<double> LineAdvances::fromPairs(const QFont& font, const QString& line)
{
    if (!allKept(line)) {
        return std::nullopt;
    }
    QMutexLocker locker(&measuresLock());
    FontMeasures& m = measuresOf(font);
    if (!m.pairwise) {
        return std::nullopt;
    }
    std::optional<QFontMetricsF> metrics; // made only when a measure is missing
    const auto measure = [&]() -> const QFontMetricsF& {
        if (!metrics) {
            metrics.emplace(font);
        }
        return *metrics;
    };
    qint64 total = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        total += singleAdvance(m, measure, line.at(i));
        if (i > 0) {
            total += pairKerning(m, measure, line.at(i - 1), line.at(i));
        }
    }
    return double(total) / 64.0;
}

double LineAdvances::advance(const QFont& font, const QString& line)
{
    if (const std::optional<double> byPairs = fromPairs(font, line)) {
        return *byPairs;
    }
    return QFontMetricsF(font).horizontalAdvance(line);
}
