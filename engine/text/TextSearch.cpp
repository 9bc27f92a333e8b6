// TextSearch: phrases in a page's kept text, with their boxes line by line.
#include "text/TextSearch.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int searchMaxMatchRects = 64;

} // namespace

namespace TextSearch {

PageString pageString(const PageText& text)
{
    PageString page;
    page.string.reserve(text.codes.size());
    page.charOf.reserve(text.codes.size());
    for (int i = 0; i < text.codes.size(); ++i) {
        char32_t code = text.codes.at(i);
        if (code == 0xAD || (code >= 0x2010 && code <= 0x2013)) {
            code = U'-';
        } else if (code == 10 || code == 13) {
            code = U' ';
        } else if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            code = 0xFFFD; // no character: nothing UTF-16 can hold
        }
        if (QChar::requiresSurrogates(code)) {
            page.string += QChar(QChar::highSurrogate(code));
            page.string += QChar(QChar::lowSurrogate(code));
            page.charOf += i;
            page.charOf += i;
        } else {
            page.string += QChar(char16_t(code));
            page.charOf += i;
        }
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
        match.firstChar = page.charOf.at(hit.capturedStart());
        const int last = page.charOf.at(hit.capturedEnd() - 1);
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
