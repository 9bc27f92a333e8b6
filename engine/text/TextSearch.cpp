// TextSearch: phrases in a page's kept text, with their boxes line by line.
#include "text/TextSearch.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int searchMaxMatchRects = 64;

// The code a page character is matched as.
char32_t matchCode(uint code)
{
    if (code == 0xAD || (code >= 0x2010 && code <= 0x2013)) {
        return U'-';
    }
    if (code == 10 || code == 13) {
        return U' ';
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0xFFFD; // no character: nothing UTF-16 can hold
    }
    return code;
}

} // namespace

namespace TextSearch {

PageString pageString(const PageText& text)
{
    // One pass writes straight into the string; only a page that holds a
    // character beyond the first plane pays for the unit-to-character list.
    const qsizetype count = text.codes.size();
    PageString page;
    page.string.resize(count);
    char16_t* out = reinterpret_cast<char16_t*>(page.string.data());
    qsizetype i = 0;
    for (; i < count; ++i) {
        const char32_t code = matchCode(text.codes.at(i));
        if (QChar::requiresSurrogates(code)) {
            break;
        }
        out[i] = char16_t(code);
    }
    if (i == count) {
        return page;
    }
    page.string.truncate(i);
    page.charOf.reserve(count + 16);
    for (qsizetype k = 0; k < i; ++k) {
        page.charOf.append(int(k));
    }
    for (; i < count; ++i) {
        const char32_t code = matchCode(text.codes.at(i));
        if (QChar::requiresSurrogates(code)) {
            page.string += QChar(QChar::highSurrogate(code));
            page.string += QChar(QChar::lowSurrogate(code));
            page.charOf.append(int(i));
        } else {
            page.string += QChar(char16_t(code));
        }
        page.charOf.append(int(i));
    }
    return page;
}

QString phrasePattern(const QString& phrase, bool wholeWords)
{
    QString pattern = QRegularExpression::escape(phrase);
    pattern.replace(QStringLiteral("\\ "), QStringLiteral("\\s+"));
    return wholeWords ? QStringLiteral("(?<![\\w])") + pattern + QStringLiteral("(?![\\w])") : pattern;
}

QList<FindMatch> find(const PageText& text, const QString& phrase, bool matchCase, bool wholeWord,
                      int maxMatches)
{
    QList<FindMatch> matches;
    if (phrase.isEmpty() || text.codes.isEmpty()) {
        return matches;
    }
    const PageString page = pageString(text);
    // A search asks page after page for the same phrase: the expression of
    // the last one is kept for each thread, so that it is compiled once (and
    // optimised once it has served a few pages) instead of once a page.
    thread_local QRegularExpression expression;
    const QString pattern = phrasePattern(phrase, wholeWord);
    const QRegularExpression::PatternOptions options =
        matchCase ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption;
    if (expression.pattern() != pattern || expression.patternOptions() != options) {
        expression = QRegularExpression(pattern, options);
    }
    QRegularExpressionMatchIterator it = expression.globalMatch(page.string);
    while (matches.size() < maxMatches && it.hasNext()) {
        const QRegularExpressionMatch hit = it.next();
        if (hit.capturedLength() <= 0) {
            continue;
        }
        FindMatch match;
        match.firstChar = page.charAt(hit.capturedStart());
        const int last = page.charAt(hit.capturedEnd() - 1);
        match.charCount = last - match.firstChar + 1;
        match.boxes = lineRects(text, match.firstChar, last + 1);
        if (match.boxes.size() > searchMaxMatchRects) {
            match.boxes.resize(searchMaxMatchRects);
        }
        matches.append(std::move(match));
    }
    return matches;
}

QList<QRectF> lineRects(const PageText& text, int first, int end)
{
    QList<QRectF> rects;
    for (int i = std::max(first, 0); i < end && i < text.boxes.size(); ++i) {
        const QRectF& box = text.boxes.at(i);
        if (!(box.width() > 0) || !(box.height() > 0)) {
            continue;
        }
        if (!rects.isEmpty()) {
            QRectF& last = rects.last();
            const double overlap = std::min(box.bottom(), last.bottom()) - std::max(box.top(), last.top());
            if (overlap > 0.5 * std::min(box.height(), last.height()) && box.left() >= last.left() - 2) {
                last = last.united(box);
                continue;
            }
        }
        rects.append(box);
    }
    return rects;
}

} // namespace TextSearch
