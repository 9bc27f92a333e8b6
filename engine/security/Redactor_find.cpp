// Redactor: finding phrases and personal data on a page, for marking them.
#include "security/RedactorFind.h"

#include "text/TextSearch.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The names of the months, full or short, shared by the two date expressions
// that spell the month; made once, at start-up.
const QString findMonthNames =
    QStringLiteral("(?:Jan(?:uary)?|Feb(?:ruary)?|Mar(?:ch)?|Apr(?:il)?|May|June?|July?|Aug(?:ust)?|"
                   "Sep(?:t(?:ember)?)?|Oct(?:ober)?|Nov(?:ember)?|Dec(?:ember)?)");

// Units of the page string on either side of a match that its context shows.
constexpr int findContextUnits = 30;

// Keeps ASCII digits only, so separators, brackets and a plus sign vanish: "+1 (555) 123-4567"
// becomes "15551234567", 11 digits.
QString findDigits(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
        }
    }
    return digits;
}

// The Luhn checksum, from the right with every second digit doubled; taking 9 off a two-digit
// result adds its digits (8 gives 16, then 7). For "18" the sum is 8 + 2 = 10, which passes. The
// text must hold digits only, and an empty one passes too, so passesCheck tests the length first.
bool findLuhn(const QString& digits)
{
    int sum = 0;
    bool doubled = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int digit = digits.at(i).unicode() - '0';
        if (doubled) {
            digit *= 2;
            if (digit > 9) {
                digit -= 9;
            }
        }
        sum += digit;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool findPlausibleDate(const QString& text)
{
    static const QRegularExpression numeric(QStringLiteral("^(\\d{1,4})[/.\\-](\\d{1,2})[/.\\-](\\d{1,4})$"));
    const QRegularExpressionMatch match = numeric.match(text);
    // Dates with a spelled month don't have this form and pass unchecked.
    if (!match.hasMatch()) {
        return true;
    }
    const int a = match.captured(1).toInt();
    const int b = match.captured(2).toInt();
    // With the year first, only the month in the middle is checked: "2024-13-01" fails.
    if (match.capturedLength(1) == 4) {
        return b >= 1 && b <= 12;
    }
    // Day and month may come in either order, so one of them must be a possible month:
    // "25/12/2024" and "12/25/2024" pass, "25/13/2024" fails.
    return a >= 1 && a <= 31 && b >= 1 && b <= 31 && (a <= 12 || b <= 12);
}

// Collects the hits of one search, dropping those over characters already hit.
class FindCollector
{
public:
    // Keeps references to text and page, which must both outlive the collector.
    FindCollector(const PageText& text, const TextSearch::PageString& page, int pageIndex)
        : m_text(text), m_page(page), m_pageIndex(pageIndex)
    {
    }

    // Takes a range in units of the page string and turns it into a range of the page's characters
    // through charAt. length must be at least 1, because the last unit of the match is looked up.
    void add(qsizetype start, qsizetype length, const QString& label)
    {
        Redactor::Hit hit;
        hit.page = m_pageIndex;
        hit.firstChar = m_page.charAt(start);
        const int last = m_page.charAt(start + length - 1);
        hit.charCount = last - hit.firstChar + 1;
        hit.text = m_page.string.mid(start, length);
        // The context is cut off at the ends of the string: a match of 5 units at 10 in a string
        // of 100 shows units 0 to 44. Runs of white space, line breaks included, then become
        // single blanks.
        const qsizetype from = std::max<qsizetype>(0, start - findContextUnits);
        const qsizetype to = std::min<qsizetype>(m_page.string.size(), start + length + findContextUnits);
        hit.context = m_page.string.mid(from, to - from).simplified();
        hit.label = label;
        // hitRects takes an exclusive end, hence last + 1.
        hit.rects = Redactor::hitRects(m_text, hit.firstChar, last + 1);
        // Only a hit with the same first character and the same count is a duplicate; ranges that
        // merely overlap both stay. The first one found keeps its label. A match without
        // rectangles has nothing to mark and is dropped.
        if (hit.rects.isEmpty() || m_seen.contains({hit.firstChar, hit.charCount})) {
            return;
        }
        m_seen.insert({hit.firstChar, hit.charCount});
        hits.append(hit);
    }

    // In the order found; findMatches sorts them by position afterwards.
    QList<Redactor::Hit> hits;

private:
    const PageText& m_text;
    const TextSearch::PageString& m_page;
    const int m_pageIndex;
    QSet<std::pair<int, int>> m_seen;
};

// Each pair is a pattern and whether it ignores case; the compiled list keeps their order.
QList<QRegularExpression> findCompile(std::initializer_list<std::pair<QString, bool>> expressions)
{
    QList<QRegularExpression> compiled;
    for (const auto& [pattern, caseInsensitive] : expressions) {
        compiled.append(QRegularExpression(pattern, caseInsensitive
                                                        ? QRegularExpression::CaseInsensitiveOption
                                                        : QRegularExpression::NoPatternOption));
    }
    return compiled;
}

} // namespace

namespace Redactor {

// Gives the sentence for the first phrase that is too long once trimmed, or an empty string when
// all fit. findMatches skips such phrases silently, so the user learns of them only from here.
QString phrasesRefusal(const FindOptions& options)
{
    for (const QString& phrase : options.phrases) {
        if (phrase.trimmed().size() > maxPhraseLength) {
            return QStringLiteral("A phrase to find can be at most %1 characters long.").arg(maxPhraseLength);
        }
    }
    return {};
}

// Searches the phrases first and then the pattern categories over one page string, all into one
// collector, so that a range found by both appears once, under the phrase.
QList<Hit> findMatches(const PageText& text, int page, const FindOptions& options)
{
    const TextSearch::PageString pageString = TextSearch::pageString(text);
    FindCollector collector(text, pageString, page);
    for (const QString& entry : options.phrases) {
        const QString phrase = entry.trimmed();
        if (phrase.isEmpty() || phrase.size() > maxPhraseLength) {
            continue;
        }
        const QRegularExpression expression(TextSearch::phrasePattern(phrase, options.wholeWords),
                                            options.matchCase ? QRegularExpression::NoPatternOption
                                                              : QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid()) {
            continue;
        }
        QRegularExpressionMatchIterator it = expression.globalMatch(pageString.string);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // An empty match has no last character for add to look up.
            if (match.capturedLength() > 0) {
                collector.add(match.capturedStart(), match.capturedLength(), phrase);
            }
        }
    }
    for (int category : options.patterns) {
        // An unknown category has no expressions and so finds nothing.
        for (const QRegularExpression& expression : patternExpressions(category)) {
            QRegularExpressionMatchIterator it = expression.globalMatch(pageString.string);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                // The expressions match by shape alone; passesCheck then drops what the digits
                // rule out. The hit still covers the whole match, not the trimmed text.
                if (match.capturedLength() > 0 && passesCheck(category, match.captured().trimmed())) {
                    collector.add(match.capturedStart(), match.capturedLength(), patternName(category));
                }
            }
        }
    }
    QList<Hit> hits = collector.hits;
    // The sort is stable, so hits that start at the same character stay in the order found,
    // phrases before patterns.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.firstChar < b.firstChar; });
    return hits;
}

QString patternName(int category)
{
    switch (category) {
    case 0:
        return QStringLiteral("Phone numbers");
    case 1:
        return QStringLiteral("Email addresses");
    case 2:
        return QStringLiteral("Social Security numbers (US)");
    case 3:
        return QStringLiteral("Credit card numbers");
    case 4:
        return QStringLiteral("Dates");
    default:
        return {};
    }
}

// The position in the array is the category, so its order must agree with the cases of patternName
// and passesCheck. The expressions are compiled once, on the first call, and the references
// returned stay valid.
const QList<QRegularExpression>& patternExpressions(int category)
{
    // Two expressions of a category may find the same text: both phone expressions match all of
    // "+1 555-123-4567", and FindCollector keeps one hit. The lookarounds at the ends of the
    // number expressions keep them from matching part of a longer run of digits. The card
    // expression takes 13 to 19 digits, one and then 12 to 18 more.
    static const std::array<QList<QRegularExpression>, 5> expressions{
        findCompile(
            {{QStringLiteral(
                  R"((?<![\d\w])(?:\+?1[\s.\-]?)?(?:\(\d{3}\)\s?|\d{3}[\s.\-])\d{3}[\s.\-]\d{4}(?!\d))"),
              false},
             {QStringLiteral(R"((?<![\d\w+])\+\d{1,3}(?:[\s.\-]?\(?\d{1,5}\)?){2,6}(?!\d))"), false}}),
        findCompile({{QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"), false}}),
        findCompile(
            {{QStringLiteral(R"((?<!\d)(?!000|666|9\d\d)\d{3}[\- ](?!00)\d{2}[\- ](?!0000)\d{4}(?!\d))"),
              false}}),
        findCompile({{QStringLiteral(R"((?<!\d)\d(?:[ \-]?\d){12,18}(?!\d))"), false}}),
        findCompile(
            {{QStringLiteral(
                  R"((?<!\d)(?:\d{1,2}[/.\-]\d{1,2}[/.\-](?:\d{4}|\d{2})|\d{4}-\d{1,2}-\d{1,2})(?!\d))"),
              false},
             {findMonthNames + QStringLiteral(R"(\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{4})"), true},
             {QStringLiteral(R"(\b\d{1,2}(?:st|nd|rd|th)?\s+)") + findMonthNames +
                  QStringLiteral(R"(\.?,?\s+\d{4})"),
              true}})};
    static const QList<QRegularExpression> none;
    return category >= 0 && category < int(expressions.size()) ? expressions.at(size_t(category)) : none;
}

// Categories without a case here, such as 1 and 2, rely on their expression alone.
bool passesCheck(int category, const QString& match)
{
    switch (category) {
    case 0: {
        // The looser phone expression also matches "+1 2 3", whose 3 digits are too few, and can
        // run past 15 digits.
        const qsizetype digits = findDigits(match).size();
        return digits >= 7 && digits <= 15;
    }
    case 3: {
        const QString digits = findDigits(match);
        return digits.size() >= 13 && digits.size() <= 19 && findLuhn(digits);
    }
    case 4:
        return findPlausibleDate(match);
    default:
        return true;
    }
}

// end is exclusive. Each rectangle grows by half a unit on every side, so 10 by 8 becomes 11 by 9.
// No rectangles give an empty list, which makes FindCollector drop the hit.
QList<QRectF> hitRects(const PageText& text, int first, int end)
{
    QList<QRectF> rects = TextSearch::lineRects(text, first, end);
    for (QRectF& rect : rects) {
        rect.adjust(-0.5, -0.5, 0.5, 0.5);
    }
    return rects;
}

} // namespace Redactor
