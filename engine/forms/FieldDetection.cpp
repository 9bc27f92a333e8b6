// FieldDetection: rules, boxes and lone lines found in the pixels of a page.
#include "FieldDetection.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr double detectPixelsPerPoint = 2.0;
// 8,000 x 8,000 pixels of 4 bytes is the largest picture a detection makes.
constexpr int detectMaxSide = 8000;
constexpr int detectMinRun = 14;          // pixels: a shorter dark run is no rule
constexpr int detectRunSlack = 2;         // pixels the ends of a rule may wander from row to row
constexpr int detectMaxLineRows = 5;      // a rule thicker than this is no line
constexpr int detectPairSlack = 3;        // pixels the ends of a box's two rules may differ
constexpr int detectMinBoxGap = 6;        // rows between the rules of a box, more than this
constexpr int detectMaxBoxHeight = 400;   // pixels from the top rule to the bottom of the lower one
constexpr double detectBoxInside = 0.02;  // dark share allowed inside a box
constexpr int detectMaxCheckBox = 48;     // pixels: widest check box
constexpr double detectMultiline = 36.0;  // points: a taller text box takes several lines
constexpr int detectMinLoneRule = 60;     // pixels: shortest answer line
constexpr int detectAboveRule = 36;       // pixels of field above an answer line
constexpr double detectAboveEmpty = 0.03; // dark share allowed above an answer line
constexpr double detectReadingBand = 6.0; // points: centres this close read as one line

const QRgb* detectRow(const QImage& picture, int y)
{
    return reinterpret_cast<const QRgb*>(picture.constScanLine(y));
}

// The rectangle spanned by two picture points, in view points.
QRectF detectViewRect(const FieldDetection::PixelToView& toView, int x0, int y0, int x1, int y1)
{
    return QRectF(toView(x0, y0), toView(x1, y1)).normalized();
}

// No printed word overlaps the rectangle shrunk by a point on every side.
bool detectFreeOfText(const QList<FieldDetection::Word>& words, const QRectF& rect)
{
    const QRectF inner = rect.adjusted(1, 1, -1, -1);
    return std::none_of(words.cbegin(), words.cend(),
                        [&](const FieldDetection::Word& word) { return word.box.intersects(inner); });
}

// The first line B (in the order of lines) that closes a box with a, or -1.
int detectPartner(const QImage& picture, const QList<FieldDetection::Word>& words,
                  const FieldDetection::PixelToView& toView, const QList<FieldDetection::Segment>& lines,
                  const std::vector<char>& used, const QHash<int, QList<int>>& byFirstColumn, int ai)
{
    const FieldDetection::Segment& a = lines.at(ai);
    // Only lines whose first column lies within the slack can pair: gather
    // those and go through them in the order of lines.
    QList<int> candidates;
    for (int column = a.first - detectPairSlack; column <= a.first + detectPairSlack; ++column) {
        candidates += byFirstColumn.value(column);
    }
    std::sort(candidates.begin(), candidates.end());
    for (int bi : candidates) {
        const FieldDetection::Segment& b = lines.at(bi);
        if (bi == ai || used.at(bi) || b.top - a.bottom <= detectMinBoxGap ||
            std::abs(a.end - b.end) > detectPairSlack || b.bottom - a.top > detectMaxBoxHeight) {
            continue;
        }
        if (!FieldDetection::edgeHolds(picture, a.first + 1, a.bottom, b.top) ||
            !FieldDetection::edgeHolds(picture, a.end - 2, a.bottom, b.top)) {
            continue;
        }
        if (FieldDetection::darkShare(picture, a.first + 4, a.end - 4, a.bottom + 3, b.top - 2) >
            detectBoxInside) {
            continue;
        }
        if (!detectFreeOfText(words, detectViewRect(toView, a.first, a.top, a.end, b.bottom))) {
            continue;
        }
        return bi;
    }
    return -1;
}

FieldDef detectProposal(int kind, const QRectF& rect)
{
    FieldDef proposal;
    proposal.kind = kind;
    proposal.rect = rect;
    return proposal;
}

} // namespace

QSize FieldDetection::pictureSize(double width, double height)
{
    const auto side = [](double points) {
        const double pixels = std::trunc(points * detectPixelsPerPoint);
        return pixels >= 1 ? int(std::min(pixels, double(detectMaxSide))) : 1;
    };
    return {side(width), side(height)};
}

bool FieldDetection::isDark(QRgb pixel)
{
    return 11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel) < 6400;
}

QList<FieldDetection::Segment> FieldDetection::segments(const QImage& picture)
{
    QList<Segment> made;
    // The segments that reached the row above, as (first column, index),
    // sorted by column: a run can only join one whose first column is near its
    // own, and among those the one made first.
    std::vector<std::pair<int, int>> open;
    std::vector<std::pair<int, int>> next;
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* row = detectRow(picture, y);
        next.clear();
        int x = 0;
        while (x < width) {
            if (!isDark(row[x])) {
                ++x;
                continue;
            }
            const int a = x;
            while (x < width && isDark(row[x])) {
                ++x;
            }
            const int b = x;
            if (b - a < detectMinRun) {
                continue;
            }
            int match = -1;
            auto it = std::lower_bound(open.cbegin(), open.cend(), std::make_pair(a - detectRunSlack, -1));
            for (; it != open.cend() && it->first <= a + detectRunSlack; ++it) {
                const Segment& s = made.at(it->second);
                // A segment already extended by a run of this row is taken.
                if (s.bottom == y - 1 && std::abs(s.end - b) <= detectRunSlack &&
                    (match < 0 || it->second < match)) {
                    match = it->second;
                }
            }
            if (match >= 0) {
                made[match].bottom = y;
            } else {
                made.append(Segment{a, b, y, y});
                match = int(made.size() - 1);
            }
            next.emplace_back(made.at(match).first, match);
        }
        std::sort(next.begin(), next.end());
        open.swap(next);
    }
    return made;
}

double FieldDetection::darkShare(const QImage& picture, int c0, int c1, int r0, int r1)
{
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, picture.width());
    r1 = std::min(r1, picture.height());
    qint64 samples = 0;
    qint64 dark = 0;
    for (int y = r0; y < r1; y += 2) {
        const QRgb* row = detectRow(picture, y);
        for (int x = c0; x < c1; x += 2) {
            ++samples;
            dark += isDark(row[x]) ? 1 : 0;
        }
    }
    return samples == 0 ? 1.0 : double(dark) / double(samples);
}

bool FieldDetection::edgeHolds(const QImage& picture, int x, int r0, int r1)
{
    const int c0 = std::max(x - 2, 0);
    const int c1 = std::min(x + 2, picture.width() - 1);
    int counted = 0;
    for (int y = std::max(r0, 0); y <= std::min(r1, picture.height() - 1); ++y) {
        const QRgb* row = detectRow(picture, y);
        for (int c = c0; c <= c1; ++c) {
            if (isDark(row[c])) {
                ++counted;
                break;
            }
        }
    }
    return counted >= (85 * (r1 - r0) + 85) / 100;
}

QList<FieldDef> FieldDetection::propose(const QImage& image, const QList<Word>& words,
                                        const PixelToView& toView)
{
    const QImage picture = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                               ? image
                               : image.convertToFormat(QImage::Format_RGB32);
    QList<Segment> lines;
    for (const Segment& s : segments(picture)) {
        if (s.bottom - s.top < detectMaxLineRows) {
            lines.append(s);
        }
    }
    std::vector<char> used(std::size_t(lines.size()), 0);
    QHash<int, QList<int>> byFirstColumn;
    for (int i = 0; i < lines.size(); ++i) {
        byFirstColumn[lines.at(i).first].append(i);
    }

    QList<FieldDef> proposals;
    for (int ai = 0; ai < lines.size(); ++ai) {
        if (used.at(ai)) {
            continue;
        }
        const int bi = detectPartner(picture, words, toView, lines, used, byFirstColumn, ai);
        if (bi < 0) {
            continue;
        }
        used[ai] = used[bi] = 1;
        const Segment& a = lines.at(ai);
        const Segment& b = lines.at(bi);
        const int w = a.end - a.first;
        const int h = b.bottom - a.top;
        if (w <= detectMaxCheckBox && std::abs(h - w) <= w / 4) {
            proposals.append(detectProposal(2, detectViewRect(toView, a.first, a.top, a.end, b.bottom)));
        } else {
            FieldDef text =
                detectProposal(6, detectViewRect(toView, a.first + 2, a.bottom + 2, a.end - 2, b.top - 1));
            text.multiline = text.rect.height() > detectMultiline;
            proposals.append(text);
        }
    }

    for (int li = 0; li < lines.size(); ++li) {
        const Segment& rule = lines.at(li);
        if (used.at(li) || rule.end - rule.first < detectMinLoneRule) {
            continue;
        }
        if (darkShare(picture, rule.first + 4, rule.end - 4, rule.top - 30, rule.top - 3) >
            detectAboveEmpty) {
            continue;
        }
        // A rule near the top of the page gets the room there is above it.
        const QRectF rect = detectViewRect(toView, rule.first, std::max(rule.top - detectAboveRule, 0),
                                           rule.end, rule.top - 1);
        if (detectFreeOfText(words, rect)) {
            proposals.append(detectProposal(6, rect));
        }
    }
    return proposals;
}

void FieldDetection::sortReadingOrder(QList<FieldDef>& proposals)
{
    std::stable_sort(proposals.begin(), proposals.end(), [](const FieldDef& a, const FieldDef& b) {
        return a.rect.center().y() < b.rect.center().y();
    });
    qsizetype start = 0;
    while (start < proposals.size()) {
        const double top = proposals.at(start).rect.center().y();
        qsizetype end = start + 1;
        while (end < proposals.size() && proposals.at(end).rect.center().y() - top <= detectReadingBand) {
            ++end;
        }
        std::stable_sort(proposals.begin() + start, proposals.begin() + end,
                         [](const FieldDef& a, const FieldDef& b) { return a.rect.left() < b.rect.left(); });
        start = end;
    }
}
