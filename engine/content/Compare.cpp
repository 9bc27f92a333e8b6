// Compare: words of a page, page similarity and alignment, the word difference and the changes.
#include "content/Compare.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Words as small numbers, equal exactly when their texts are equal: the page
// similarity counts them and the word difference compares them, both many
// times over.
class CompareWordIds
{
public:
    // Returns the known number of a text or gives it the next free one, counting from 0. "a", "b",
    // "a" give 0, 1, 0. Numbers from two different objects must not be compared, so both sides of
    // a comparison have to go through the same one.
    int id(const QString& text)
    {
        const auto found = m_ids.constFind(text);
        if (found != m_ids.constEnd()) {
            return found.value();
        }
        const int next = int(m_ids.size());
        m_ids.insert(text, next);
        return next;
    }

private:
    // Entries are only added: the next id is the map's size, so removing one would hand out a
    // number still in use.
    QHash<QString, int> m_ids;
};

// A page's word multiset: (word id, count) sorted by id, and the word total.
struct CompareWordCounts
{
    std::vector<std::pair<int, int>> counts;
    qint64 total = 0;
};

// Sorting brings equal ids together, so one pass can count the runs: ids 2, 0, 2 become (0,1),
// (2,2) with total 3. compareDice relies on the ascending order.
CompareWordCounts compareCountWords(const QList<Compare::Word>& words, CompareWordIds& ids)
{
    std::vector<int> list;
    list.reserve(size_t(words.size()));
    for (const Compare::Word& word : words) {
        list.push_back(ids.id(word.text));
    }
    std::sort(list.begin(), list.end());
    CompareWordCounts result;
    result.total = qint64(list.size());
    for (size_t i = 0; i < list.size();) {
        size_t j = i;
        while (j < list.size() && list[j] == list[i]) {
            ++j;
        }
        result.counts.emplace_back(list[i], int(j - i));
        i = j;
    }
    return result;
}

// The Dice coefficient of two multisets that are not both empty.
double compareDice(const CompareWordCounts& a, const CompareWordCounts& b)
{
    // Walks both sorted lists in step, as in a merge, and adds the smaller count wherever the ids
    // match. "a b b" against "b b c" shares 2 words, giving 2 * 2 / (3 + 3) = 0.67. If just one
    // side is empty the result is 0; with both empty it would divide zero by zero, which
    // compareSimilarity prevents by comparing thumbnails instead.
    qint64 common = 0;
    auto i = a.counts.begin();
    auto j = b.counts.begin();
    while (i != a.counts.end() && j != b.counts.end()) {
        if (i->first < j->first) {
            ++i;
        } else if (j->first < i->first) {
            ++j;
        } else {
            common += std::min(i->second, j->second);
            ++i;
            ++j;
        }
    }
    return 2.0 * double(common) / double(a.total + b.total);
}

// One minus the mean grey difference, scaled to 0..1. Both images must be 32 x 32 with one byte
// per pixel, as thumbnail() makes them.
double compareThumbnailSimilarity(const QImage& a, const QImage& b)
{
    // Without a picture on either side there is nothing to judge by, so the answer is neutral. At
    // 0.5 it still passes compareMinSimilarity, so two wordless pages can be paired.
    if (a.isNull() || b.isNull()) {
        return 0.5;
    }
    qint64 sum = 0;
    for (int y = 0; y < 32; ++y) {
        const uchar* la = a.constScanLine(y);
        const uchar* lb = b.constScanLine(y);
        for (int x = 0; x < 32; ++x) {
            sum += std::abs(int(la[x]) - int(lb[x]));
        }
    }
    // 261120 is 32 * 32 * 255, the sum when one image is black and the other white.
    return 1.0 - double(sum) / 261120.0;
}

// What a page brings to the similarity, worked out once per page.
struct CompareSimilarityKey
{
    CompareWordCounts words;
    QImage thumbnail; // made only for pages without words
};

// Both pages of a comparison must be keyed with the same ids object. A thumbnail already in the
// profile is used before one is made from the picture.
CompareSimilarityKey compareKey(const Compare::PageProfile& page, CompareWordIds& ids)
{
    CompareSimilarityKey key;
    key.words = compareCountWords(page.words, ids);
    if (key.words.total == 0) {
        key.thumbnail = page.thumbnail.isNull() ? Compare::thumbnail(page.picture) : page.thumbnail;
    }
    return key;
}

// Pictures count only when both pages lack words. A page with words against one without goes to
// compareDice and scores 0, below compareMinSimilarity.
double compareSimilarity(const CompareSimilarityKey& a, const CompareSimilarityKey& b)
{
    if (a.words.total == 0 && b.words.total == 0) {
        return compareThumbnailSimilarity(a.thumbnail, b.thumbnail);
    }
    return compareDice(a.words, b.words);
}

// Moves of the alignment table.
enum CompareMove : std::uint8_t { compareDiagonal, compareUp, compareLeft };

// Scores for alignPages. Leaving two pages unpaired costs two gaps, -0.5. A pair at the minimum
// similarity scores 0.15 - 0.3 = -0.15 and beats that; a pair below the minimum scores -1.0 and
// always loses to it. Changing one of these values can upset that balance.
constexpr double compareGap = -0.25;
constexpr double compareMinSimilarity = 0.15;
constexpr double comparePairCost = 0.3;
constexpr double compareMismatch = -1.0;
constexpr int comparePageTextWords = 40;

// The answer when diffWords gives up: all old words deleted, then all new ones inserted. With
// words on both sides, compareBothPages sees one run and reports a single Replaced change.
QList<Compare::Edit> compareFallbackEdits(int n, int m)
{
    QList<Compare::Edit> edits;
    edits.reserve(qsizetype(n) + m);
    for (int i = 0; i < n; ++i) {
        edits.append({Compare::Edit::Delete, i, -1});
    }
    for (int j = 0; j < m; ++j) {
        edits.append({Compare::Edit::Insert, -1, j});
    }
    return edits;
}

QString compareJoin(const QList<Compare::Word>& words, const QList<int>& indices)
{
    QStringList texts;
    texts.reserve(indices.size());
    for (int i : indices) {
        texts.append(words.at(i).text);
    }
    return texts.join(QLatin1Char(' '));
}

QList<QRectF> compareWordRects(const QList<Compare::Word>& words, const QList<int>& indices)
{
    QList<QRectF> rects;
    rects.reserve(indices.size());
    for (int i : indices) {
        rects.append(words.at(i).rect);
    }
    return rects;
}

QStringList compareTexts(const QList<Compare::Word>& words)
{
    QStringList texts;
    texts.reserve(words.size());
    for (const Compare::Word& word : words) {
        texts.append(word.text);
    }
    return texts;
}

void compareAppend(Compare::Result& result, Compare::PagePair& pair, Compare::Change change)
{
    // The index is the size before the append, so these two lines must stay in this order.
    pair.changes.append(int(result.changes.size()));
    result.changes.append(std::move(change));
}

// The changes of a pair with both pages: one per run of edits that are not
// equal, then (with graphics) the picture regions that no word explains.
void compareBothPages(Compare::Result& result, Compare::PagePair& pair, Compare::Change base,
                      const Compare::PageProfile& oldPage, const Compare::PageProfile& newPage, bool graphics,
                      const Compare::PictureSource& pictures)
{
    // The edits come in reading order of both pages, and their indices point into the two word
    // lists.
    const QList<Compare::Edit> edits = Compare::diffWords(compareTexts(oldPage.words), compareTexts(newPage.words));
    QList<QRectF> oldChanged;
    QList<QRectF> newChanged;
    for (qsizetype i = 0; i < edits.size();) {
        if (edits.at(i).op == Compare::Edit::Equal) {
            ++i;
            continue;
        }
        QList<int> deleted;
        QList<int> inserted;
        // Gathers the whole run up to the next equal word. Deletions and insertions may alternate
        // within it; only whether each list is empty decides the kind. Delete, Insert, Delete
        // becomes one Replaced change with two old words and one new.
        for (; i < edits.size() && edits.at(i).op != Compare::Edit::Equal; ++i) {
            if (edits.at(i).op == Compare::Edit::Delete) {
                deleted.append(edits.at(i).oldIndex);
            } else {
                inserted.append(edits.at(i).newIndex);
            }
        }
        Compare::Change change = base;
        if (!deleted.isEmpty() && !inserted.isEmpty()) {
            change.kind = Compare::Replaced;
            // Counts changes, whereas deletedWords and insertedWords count words; words inside a
            // replacement enter neither of those.
            ++result.replaced;
        } else if (!deleted.isEmpty()) {
            change.kind = Compare::Deleted;
            result.deletedWords += int(deleted.size());
        } else {
            change.kind = Compare::Inserted;
            result.insertedWords += int(inserted.size());
        }
        change.oldRects = Compare::mergeRects(compareWordRects(oldPage.words, deleted));
        change.newRects = Compare::mergeRects(compareWordRects(newPage.words, inserted));
        change.oldText = compareJoin(oldPage.words, deleted);
        change.newText = compareJoin(newPage.words, inserted);
        // The merged, padded rectangles are collected so that picture differences caused by these
        // word changes can be recognised below.
        oldChanged += change.oldRects;
        newChanged += change.newRects;
        compareAppend(result, pair, std::move(change));
    }
    if (!graphics) {
        return;
    }
    // The picture source, when given, supplies both pages by index, with true asking for the new
    // one; otherwise the pictures in the profiles are compared.
    const QList<QRectF> regions =
        pictures ? Compare::pictureChanges(pictures(false, pair.oldPage), pictures(true, pair.newPage))
                 : Compare::pictureChanges(oldPage.picture, newPage.picture);
    if (regions.isEmpty()) {
        return;
    }
    QList<QRectF> allWords;
    allWords.reserve(oldPage.words.size() + newPage.words.size());
    for (const Compare::Word& word : oldPage.words) {
        allWords.append(word.rect);
    }
    for (const Compare::Word& word : newPage.words) {
        allWords.append(word.rect);
    }
    // A region mostly under changed words has already been reported as text. One mostly under
    // words of either page, even unchanged ones, is also left out, so Graphics stands for
    // differences away from text.
    for (const QRectF& region : regions) {
        if (Compare::mostlyCovered(region, oldChanged) || Compare::mostlyCovered(region, newChanged) ||
            Compare::mostlyCovered(region, allWords)) {
            continue;
        }
        Compare::Change change = base;
        change.kind = Compare::Graphics;
        change.oldRects = {region};
        change.newRects = {region};
        ++result.imageChanges;
        compareAppend(result, pair, std::move(change));
    }
}

} // namespace

namespace Compare {

// Splits the page's codes into words at tab, line feed, carriage return, space and no-break space,
// and at characters whose box is empty. A word's rectangle is the union of its characters' boxes.
QList<Word> pageWords(const PageText& text)
{
    QList<Word> words;
    Word current;
    const auto finish = [&] {
        if (!current.text.isEmpty()) {
            words.append(std::move(current));
        }
        // A moved-from word has no dependable content, so it is reset before the next one starts.
        current = Word();
    };
    for (qsizetype i = 0; i < text.codes.size(); ++i) {
        const uint code = text.codes.at(i);
        // A code beyond the end of the box list gets an empty box and therefore ends the word
        // instead of reading out of range.
        const QRectF box = i < text.boxes.size() ? text.boxes.at(i) : QRectF();
        if (code == 9 || code == 10 || code == 13 || code == 32 || code == 160 || box.isEmpty()) {
            finish();
            continue;
        }
        // The first character sets the rectangle rather than being united with the initial one.
        current.rect = current.text.isEmpty() ? box : current.rect.united(box);
        if (QChar::requiresSurrogates(code)) {
            current.text.append(QChar::highSurrogate(code));
            current.text.append(QChar::lowSurrogate(code));
        } else if (code <= 0xFFFF) {
            current.text.append(QChar(char16_t(code)));
        } else {
            current.text.append(QChar::ReplacementCharacter);
        }
    }
    finish();
    return words;
}

double pageSimilarity(const PageProfile& a, const PageProfile& b)
{
    CompareWordIds ids;
    return compareSimilarity(compareKey(a, ids), compareKey(b, ids));
}

// Global alignment by dynamic programming: the table holds the best score for the first i old and
// first j new pages, and the stored moves are followed back from the end. The pairs keep both page
// orders, and -1 marks the absent side. Time and the moves table grow with n * m.
QList<std::pair<int, int>> alignPages(const QList<PageProfile>& oldPages, const QList<PageProfile>& newPages)
{
    const size_t n = size_t(oldPages.size());
    const size_t m = size_t(newPages.size());
    CompareWordIds ids;
    std::vector<CompareSimilarityKey> oldKeys;
    std::vector<CompareSimilarityKey> newKeys;
    oldKeys.reserve(n);
    newKeys.reserve(m);
    for (const PageProfile& page : oldPages) {
        oldKeys.push_back(compareKey(page, ids));
    }
    for (const PageProfile& page : newPages) {
        newKeys.push_back(compareKey(page, ids));
    }

    // Scores need only the row above; the moves are kept whole for tracing back.
    const size_t width = m + 1;
    std::vector<std::uint8_t> moves((n + 1) * width, compareDiagonal);
    std::vector<double> above(width);
    std::vector<double> row(width);
    // The top row can only be reached by inserting new pages, and the left column, filled below,
    // only by deleting old ones. These moves keep the way back inside the table.
    for (size_t j = 0; j <= m; ++j) {
        above[j] = compareGap * double(j);
        moves[j] = compareLeft;
    }
    for (size_t i = 1; i <= n; ++i) {
        row[0] = compareGap * double(i);
        moves[i * width] = compareUp;
        for (size_t j = 1; j <= m; ++j) {
            const double s = compareSimilarity(oldKeys[i - 1], newKeys[j - 1]);
            const double diagonal = above[j - 1] + (s >= compareMinSimilarity ? s - comparePairCost : compareMismatch);
            const double up = above[j] + compareGap;
            const double left = row[j - 1] + compareGap;
            // Ties favour the pair, then the deletion. As the way back starts at the end, a tied
            // deletion lands after the insertion: one old and one new page with nothing in common
            // give (-1, 0), then (0, -1).
            if (up <= diagonal && left <= diagonal) {
                row[j] = diagonal;
                moves[i * width + j] = compareDiagonal;
            } else if (up >= left) {
                row[j] = up;
                moves[i * width + j] = compareUp;
            } else {
                row[j] = left;
                moves[i * width + j] = compareLeft;
            }
        }
        // The finished row becomes the row above; the old one is overwritten from index 0 before
        // its cells are read.
        std::swap(above, row);
    }

    QList<std::pair<int, int>> pairs;
    size_t i = n;
    size_t j = m;
    while (i > 0 || j > 0) {
        const std::uint8_t move = moves[i * width + j];
        if (move == compareDiagonal && i > 0 && j > 0) {
            pairs.append({int(i - 1), int(j - 1)});
            --i;
            --j;
        } else if (move == compareUp || j == 0) {
            pairs.append({int(i - 1), -1});
            --i;
        } else {
            pairs.append({-1, int(j - 1)});
            --j;
        }
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

// Myers' greedy difference: step d finds how far d insertions and deletions can reach on each
// diagonal, so the first step to reach the end gives a shortest edit list. Old "A B" against new
// "B" ends at d = 1 with Delete A, Equal B. Beyond the memory or step limit the fallback edits are
// returned and gaveUp is set.
QList<Edit> diffWords(const QStringList& oldWords, const QStringList& newWords, DiffStats* stats)
{
    DiffStats local;
    // A caller without stats gets a local one, so the code below needs no null tests; a caller's
    // own is cleared first.
    DiffStats& st = stats ? *stats : local;
    st = DiffStats();
    const int n = int(oldWords.size());
    const int m = int(newWords.size());
    if (n == 0 && m == 0) {
        return {};
    }
    CompareWordIds ids;
    std::vector<int> a(static_cast<size_t>(n));
    std::vector<int> b(static_cast<size_t>(m));
    for (int i = 0; i < n; ++i) {
        a[size_t(i)] = ids.id(oldWords.at(i));
    }
    for (int j = 0; j < m; ++j) {
        b[size_t(j)] = ids.id(newWords.at(j));
    }

    // V[k + offset] is the furthest x reached on diagonal k = x - y. For the
    // way back only the entries of diagonals -d..d at the start of step d are
    // ever read, so each step keeps just that band (2d + 1 entries), in an
    // allocation of its own so that nothing is copied as the bands add up.
    const qint64 offset = qint64(n) + m + 1;
    // Diagonals run from -(n + m) to n + m, and a step also reads one neighbour beyond them; hence
    // the 3 and the extra 1 in offset.
    std::vector<int> v(size_t(2 * (qint64(n) + m) + 3), 0);
    const auto at = [&v, offset](qint64 k) -> int& { return v[size_t(k + offset)]; };
    std::vector<std::vector<int>> bands;
    int found = -1;
    for (int d = 0; d <= n + m; ++d) {
        const qint64 bandBytes = (2 * qint64(d) + 1) * qint64(sizeof(int));
        // Tested before the band is stored, so keptBytes stays within the limit. Bands 0..d add up
        // to (d + 1)² entries, so memory grows with the square of the number of differences.
        if (st.keptBytes + bandBytes > maxDiffBandBytes) {
            st.gaveUp = true;
            break;
        }
        st.keptBytes += bandBytes;
        // Must be copied before the loop below changes v: the way back needs the positions that
        // step d started from.
        bands.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        st.steps = d;
        // After d edits only diagonals of the same parity as d can be reached. Going by 2 also
        // means the neighbours read here still hold the values of step d - 1.
        for (qint64 k = -d; k <= d; k += 2) {
            // Coming from k + 1 keeps x and takes a new word (insertion); coming from k - 1
            // advances x past an old word (deletion). The neighbour with the larger x wins, and at
            // the edges -d and d only one is possible.
            int x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            int y = int(x - k);
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        if (found >= 0) {
            break;
        }
        if (d > maxDiffSteps) {
            st.gaveUp = true;
            break;
        }
    }
    if (found < 0) {
        st.gaveUp = true;
        return compareFallbackEdits(n, m);
    }

    QList<Edit> edits;
    int x = n;
    int y = m;
    // Goes back one edit per band, repeating the forward choice from the saved values. Equal words
    // after the edit are emitted first, then the edit itself, since the list is built from its
    // end.
    for (int d = found; d >= 1; --d) {
        const std::vector<int>& band = bands[size_t(d)];
        const auto saved = [&band, d](qint64 k) { return band[size_t(k + d)]; };
        const qint64 k = qint64(x) - y;
        const qint64 previous = (k == -d || (k != d && saved(k - 1) < saved(k + 1))) ? k + 1 : k - 1;
        const int prevX = saved(previous);
        const int prevY = int(prevX - previous);
        while (x > prevX && y > prevY) {
            edits.append({Edit::Equal, x - 1, y - 1});
            --x;
            --y;
        }
        // Once the equal words are undone, an unchanged x means that the step took only a new
        // word.
        if (x == prevX) {
            edits.append({Edit::Insert, -1, y - 1});
        } else {
            edits.append({Edit::Delete, x - 1, -1});
        }
        x = prevX;
        y = prevY;
    }
    // What remains is the run of equal words at the very start, found in step 0 before any edit.
    while (x > 0 && y > 0) {
        edits.append({Edit::Equal, x - 1, y - 1});
        --x;
        --y;
    }
    std::reverse(edits.begin(), edits.end());
    return edits;
}

// Joins word boxes into line pieces, looking only at the last piece, so the input should be in
// reading order. Empty rectangles are dropped.
QList<QRectF> mergeRects(const QList<QRectF>& rects)
{
    QList<QRectF> merged;
    for (const QRectF& r : rects) {
        if (r.isEmpty()) {
            continue;
        }
        if (!merged.isEmpty()) {
            QRectF& last = merged.last();
            const double overlap = std::min(last.bottom(), r.bottom()) - std::max(last.top(), r.top());
            const double smaller = std::min(last.height(), r.height());
            // Same line when the heights overlap by more than half the smaller one, the box does
            // not start left of the piece, and the gap is under three box heights. Boxes 10 high
            // at x 0..20 and 45..65 have a gap of 25, under 30, and become one.
            if (overlap > smaller / 2 && r.left() >= last.left() - 1 && r.left() - last.right() < 3 * r.height()) {
                last = last.united(r);
                continue;
            }
        }
        merged.append(r);
    }
    // Padding comes last, so that it does not affect the overlap and gap tests above.
    for (QRectF& r : merged) {
        r.adjust(-1, -1, 1, 1);
    }
    return merged;
}

// Takes words first to end - 1. Both bounds are clamped to the page, and an empty range gives an
// empty string.
QString joinWords(const PageProfile& page, int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, int(page.words.size()));
    QStringList texts;
    for (int i = first; i < end; ++i) {
        texts.append(page.words.at(i).text);
    }
    return texts.join(QLatin1Char(' '));
}

Result compare(const QList<PageProfile>& oldPages, const QList<PageProfile>& newPages, bool graphics,
               const PictureSource& pictures, const PairWatch& watch)
{
    Result result;
    // Each pair has at least one page, so when one index is -1 the other is valid.
    const QList<std::pair<int, int>> pairs = alignPages(oldPages, newPages);
    for (const auto& [oldIndex, newIndex] : pairs) {
        PagePair pair;
        pair.oldPage = oldIndex;
        pair.newPage = newIndex;
        Change base;
        // The index this pair will have once it is appended at the end of the round; its changes
        // refer to it by this number.
        base.pair = int(result.pages.size());
        base.oldPage = oldIndex;
        base.newPage = newIndex;
        if (oldIndex < 0 || newIndex < 0) {
            const bool inserted = oldIndex < 0;
            const PageProfile& page = inserted ? newPages.at(newIndex) : oldPages.at(oldIndex);
            const QRectF whole(0, 0, page.size.width(), page.size.height());
            // An unpaired page is represented by its opening words only, and by a rectangle
            // covering the whole page.
            const QString text = joinWords(page, 0, comparePageTextWords);
            Change change = base;
            change.kind = inserted ? PageInserted : PageDeleted;
            (inserted ? change.newRects : change.oldRects) = {whole};
            (inserted ? change.newText : change.oldText) = text;
            ++(inserted ? result.pagesInserted : result.pagesDeleted);
            compareAppend(result, pair, std::move(change));
        } else {
            compareBothPages(result, pair, base, oldPages.at(oldIndex), newPages.at(newIndex), graphics, pictures);
        }
        result.pages.append(std::move(pair));
        // Asked after the pair is stored: when the watch returns false, the result still holds
        // this pair and those before it, with matching counts.
        if (watch && !watch()) {
            break;
        }
    }
    return result;
}

// Greyscale gives the one byte per pixel that compareThumbnailSimilarity reads. The aspect ratio
// is dropped so that pages of any shape can be compared point by point. A null picture stays null
// and is scored there as neutral.
QImage thumbnail(const QImage& picture)
{
    if (picture.isNull()) {
        return {};
    }
    return picture.convertToFormat(QImage::Format_Grayscale8)
        .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Takes a plain int, so a value outside the known kinds is possible and yields an empty string.
QString kindName(int kind)
{
    switch (kind) {
    case Inserted:
        return QStringLiteral("Inserted");
    case Deleted:
        return QStringLiteral("Deleted");
    case Replaced:
        return QStringLiteral("Replaced");
    case Graphics:
        return QStringLiteral("Images and graphics");
    case PageInserted:
        return QStringLiteral("Page inserted");
    case PageDeleted:
        return QStringLiteral("Page deleted");
    default:
        return {};
    }
}

} // namespace Compare
