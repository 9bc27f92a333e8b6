// OfficeExport: text blocks joined where they continue each other along a line.
#include "OfficeLines.h"

#include <QHash>
#include <QRectF>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace OfficeExport {
namespace {

// A block's first and last line as its runs show them.
struct LinesEnds
{
    bool known = false;
    QRectF first;
    QRectF last;
    QString firstText; // of the run that starts the first line; empty without runs
    QString lastText;  // of the run that ends the last line
    QString firstLine; // the first line's text without blanks; empty without runs
};

double linesSize(const TextBlock& block)
{
    return block.fontSize > 0 ? block.fontSize : 11.0;
}

// A run set along the page from left to right (no turn, no mirror).
bool linesAlongThePage(const TextRun& run)
{
    return run.matrix.m11() > 0 && std::abs(run.matrix.m12()) <= 0.01 * run.matrix.m11();
}

QString linesWithoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The line of runs whose middles lie within half the height of ref's box
// from ref's middle: its box, and its first and last run along the line.
// *text, when given, gets the line's text without blanks.
void linesLineOf(const QList<const TextRun*>& runs, const TextRun* ref, QRectF* box, const TextRun** first,
                 const TextRun** last, QString* text = nullptr)
{
    const QRectF refBox = ref->bounds.normalized();
    *box = refBox;
    *first = ref;
    *last = ref;
    QList<const TextRun*> line;
    for (const TextRun* run : runs) {
        const QRectF bounds = run->bounds.normalized();
        if (std::abs(bounds.center().y() - refBox.center().y()) > 0.5 * refBox.height()) {
            continue;
        }
        line.append(run);
        *box = box->united(bounds);
        if (bounds.left() < (*first)->bounds.normalized().left()) {
            *first = run;
        }
        if (bounds.right() > (*last)->bounds.normalized().right()) {
            *last = run;
        }
    }
    if (text) {
        std::stable_sort(line.begin(), line.end(), [](const TextRun* a, const TextRun* b) {
            return a->bounds.normalized().left() < b->bounds.normalized().left();
        });
        text->clear();
        for (const TextRun* run : std::as_const(line)) {
            *text += linesWithoutBlanks(run->text);
        }
    }
}

LinesEnds linesEnds(const TextBlock& block, const QHash<int, const TextRun*>& byObject)
{
    LinesEnds ends;
    QList<const TextRun*> shown;
    for (int object : block.objects) {
        const TextRun* run = byObject.value(object);
        if (run && !run->text.trimmed().isEmpty() && !run->bounds.isEmpty()) {
            if (!linesAlongThePage(*run)) {
                return ends;
            }
            shown.append(run);
        }
    }
    if (shown.isEmpty()) {
        // Without its runs only a block of one line tells where it starts and ends.
        ends.known = block.lines <= 1 && !block.bounds.isEmpty();
        ends.first = ends.last = block.bounds.normalized();
        return ends;
    }
    const auto middle = [](const TextRun* run) { return run->bounds.normalized().center().y(); };
    const auto [top, bottom] = std::minmax_element(
        shown.cbegin(), shown.cend(), [&middle](const TextRun* a, const TextRun* b) { return middle(a) < middle(b); });
    const TextRun* start = nullptr;
    const TextRun* end = nullptr;
    linesLineOf(shown, *top, &ends.first, &start, &end, &ends.firstLine);
    ends.firstText = start->text;
    linesLineOf(shown, *bottom, &ends.last, &start, &end);
    ends.lastText = end->text;
    ends.known = true;
    return ends;
}


// A column of list marks that the text model took for one paragraph, as one
// block per mark, so that each joins the item beside it; any other block as
// it is (in a list of one).
QList<TextBlock> linesBulletsApart(const TextBlock& block, const QHash<int, const TextRun*>& byObject)
{
    const QStringList marks = block.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (block.lines < 2 || marks.size() != block.lines || block.objects.size() != block.lines) {
        return {block};
    }
    QList<TextBlock> apart;
    for (int object : block.objects) {
        const TextRun* run = byObject.value(object);
        TextBlock mark = block;
        if (!run) {
            return {block};
        }
        mark.objects = {object};
        mark.text = run->text.trimmed();
        mark.bounds = run->bounds;
        mark.lines = 1;
        mark.lineSpacing = 0;
        if (!isListMark(mark)) {
            return {block};
        }
        apart.append(mark);
    }
    return apart;
}

// A one-line list item that the text model took as one block with its mark
// (the mark a text object of its own), as the mark and the item's text, so
// that the item's text keeps its indent; any other block as it is.
QList<TextBlock> linesMarkApart(const TextBlock& block, const QHash<int, const TextRun*>& byObject)
{
    if (block.lines != 1 || block.objects.size() < 2) {
        return {block};
    }
    // The leftmost text object starts the line.
    const TextRun* first = nullptr;
    for (int object : block.objects) {
        const TextRun* run = byObject.value(object);
        if (!run) {
            return {block};
        }
        first = !first || run->bounds.left() < first->bounds.left() ? run : first;
    }
    TextBlock mark = block;
    mark.objects = {first->objectIndex};
    mark.text = first->text.trimmed();
    mark.bounds = first->bounds;
    const QString rest = block.text.trimmed().mid(mark.text.size()).trimmed();
    if (!isListMark(mark) || !block.text.trimmed().startsWith(mark.text) || rest.isEmpty()) {
        return {block};
    }
    TextBlock item = block;
    item.objects.removeOne(first->objectIndex);
    item.text = rest;
    item.pageText = rest;
    QRectF bounds;
    for (int object : std::as_const(item.objects)) {
        const TextRun* run = byObject.value(object);
        bounds = bounds.isNull() ? run->bounds : bounds.united(run->bounds);
    }
    item.bounds = bounds;
    return {mark, item};
}

// How far b starts after a ends, when b continues the line a ends on; NaN
// when it does not. A list item's mark takes the text after it from further
// away: its indent, up to four font sizes.
double linesGap(const TextBlock& a, const LinesEnds& aEnds, const TextBlock& b, const LinesEnds& bEnds)
{
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if (!aEnds.known || !bEnds.known || a.rtl || b.rtl) {
        return none;
    }
    const double height = std::min(aEnds.last.height(), bEnds.first.height());
    if (std::abs(aEnds.last.center().y() - bEnds.first.center().y()) > 0.4 * height) {
        return none;
    }
    const double gap = bEnds.first.left() - aEnds.last.right();
    const double reach = (isListMark(a) ? 4 : 0.75) * std::max(linesSize(a), linesSize(b));
    return gap >= -1 && gap <= reach ? gap : none;
}

// A piece that continues another's line: its own first line was measured
// without the text before it on that line, and the text model may have ended
// it with a line feed for being short. When that line reaches about as far
// as the piece's widest line, the line feed goes.
QString linesContinuedText(const TextBlock& piece, const LinesEnds& ends)
{
    QString text = piece.text;
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    if (feed < 0 || ends.firstLine.isEmpty() || linesWithoutBlanks(text.left(feed)) != ends.firstLine) {
        return text;
    }
    if (ends.first.right() >= piece.bounds.normalized().right() - 2 * linesSize(piece)) {
        text[feed] = QLatin1Char(' ');
    }
    return text;
}

JoinedBlock linesJoin(const QList<TextBlock>& blocks, const QList<LinesEnds>& ends, const QList<int>& chain)
{
    JoinedBlock joined;
    int main = chain.first();
    for (int index : chain) {
        if (blocks.at(index).lines > blocks.at(main).lines) {
            main = index;
        }
    }
    joined.whole = blocks.at(main);
    TextBlock& whole = joined.whole;
    whole.page = blocks.at(chain.first()).page;
    whole.objects.clear();
    whole.text.clear();
    whole.lines = 1;
    whole.alignment = blocks.at(chain.first()).lines > 1 ? blocks.at(main).alignment
                                                         : blocks.at(chain.first()).alignment;
    for (qsizetype k = 0; k < chain.size(); ++k) {
        TextBlock piece = blocks.at(chain.at(k));
        bool blank = false;
        if (k > 0) {
            const TextBlock& before = blocks.at(chain.at(k - 1));
            const LinesEnds& a = ends.at(chain.at(k - 1));
            const LinesEnds& b = ends.at(chain.at(k));
            const double gap = b.first.left() - a.last.right();
            blank = a.lastText.endsWith(QLatin1Char(' ')) || b.firstText.startsWith(QLatin1Char(' ')) ||
                    gap > 0.15 * std::max(linesSize(before), linesSize(piece));
            piece.text = linesContinuedText(piece, b);
            whole.bounds = whole.bounds.united(piece.bounds.normalized());
            whole.lines += std::max(piece.lines, 1) - 1;
        } else {
            whole.bounds = piece.bounds.normalized();
            whole.lines = std::max(piece.lines, 1);
        }
        whole.objects.append(piece.objects);
        whole.text += (blank ? QStringLiteral(" ") : QString()) + piece.text;
        joined.pieces.append(piece);
        joined.blankBefore.append(blank);
    }
    std::sort(whole.objects.begin(), whole.objects.end());
    if (whole.lines <= 1) {
        whole.lineSpacing = 0;
    }
    return joined;
}

} // namespace

QList<JoinedBlock> joinLineBlocks(const QList<TextBlock>& blocks, const QList<TextRun>& runs)
{
    QHash<int, const TextRun*> byObject;
    for (const TextRun& run : runs) {
        byObject.insert(run.objectIndex, &run);
    }
    QList<TextBlock> texts;
    for (const TextBlock& block : blocks) {
        if (!block.text.trimmed().isEmpty()) {
            for (const TextBlock& part : linesBulletsApart(block, byObject)) {
                texts.append(linesMarkApart(part, byObject));
            }
        }
    }
    QList<LinesEnds> ends;
    for (const TextBlock& block : std::as_const(texts)) {
        ends.append(linesEnds(block, byObject));
    }

    // Each block takes the nearest block that continues its last line and
    // that no block before took.
    const qsizetype count = texts.size();
    std::vector<int> next(size_t(count), -1);
    std::vector<bool> taken(size_t(count), false);
    for (qsizetype a = 0; a < count; ++a) {
        double best = 0;
        for (qsizetype b = 0; b < count; ++b) {
            if (b == a || taken.at(size_t(b))) {
                continue;
            }
            const double gap = linesGap(texts.at(a), ends.at(a), texts.at(b), ends.at(b));
            if (!std::isnan(gap) && (next.at(size_t(a)) < 0 || std::abs(gap) < best)) {
                next[size_t(a)] = int(b);
                best = std::abs(gap);
            }
        }
        if (next.at(size_t(a)) >= 0) {
            taken[size_t(next.at(size_t(a)))] = true;
        }
    }

    // Chains from the blocks no other continues; a block left over (a ring
    // of blocks each continuing another) stands alone.
    std::vector<bool> placed(size_t(count), false);
    QList<JoinedBlock> joined;
    for (qsizetype head = 0; head < count; ++head) {
        if (placed.at(size_t(head)) || taken.at(size_t(head))) {
            continue;
        }
        QList<int> chain;
        for (int at = int(head); at >= 0 && !placed.at(size_t(at)); at = next.at(size_t(at))) {
            placed[size_t(at)] = true;
            chain.append(at);
        }
        joined.append(linesJoin(texts, ends, chain));
    }
    for (qsizetype left = 0; left < count; ++left) {
        if (!placed.at(size_t(left))) {
            joined.append(linesJoin(texts, ends, {int(left)}));
        }
    }
    return joined;
}

bool isListMark(const TextBlock& block)
{
    static const QString marks = QStringLiteral("\u2022\u25CF\u25AA\u25A0\u25E6\u2023\u2043\u2013\u2014"
                                                "\u27A2\u2756\u2714\u00B7-*o\uF0B7\uF0A7\uF06E\uF0D8\uF076"
                                                "\uF0FC");
    const QString text = block.text.trimmed();
    return text.size() == 1 && marks.contains(text.at(0));
}

} // namespace OfficeExport
