// Redactor: the geometry of painting around the marks: strokes cut short of them, fills tested and clipped.
#include "security/RedactorPaths.h"

#include "syntax/PdfNumber.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Redactor::PathElement;
using Redactor::PathRun;
using Redactor::StrokePiece;

// How far a flattened curve may stray from the true one, in points: a tenth of
// a device pixel at 4× zoom.
constexpr double pathsFlatness = 0.025;
// Curves are never cut into more pieces than this, nor halved more often.
constexpr int pathsMaxCurveSteps = 1000;
constexpr int pathsMaxCurveDepth = 16;
// Half the width of the thinnest line, in points: one device pixel at 100 %.
constexpr double pathsHairline = 0.5;
// Parameter lengths below this are no cut at all, only a touch.
constexpr double pathsEpsilon = 1e-9;

QPointF pathsCurvePoint(const QPointF& a, const PathElement& e, double t)
{
    const double u = 1 - t;
    return u * u * u * a + 3 * u * u * t * e.c1 + 3 * u * t * t * e.c2 + t * t * t * e.p;
}

// Steps that flatten the curve from a within the flatness, measured in page space.
int pathsCurveSteps(const QPointF& a, const PathElement& e, const QTransform& ctm)
{
    const QPointF p0 = ctm.map(a);
    const QPointF p1 = ctm.map(e.c1);
    const QPointF p2 = ctm.map(e.c2);
    const QPointF p3 = ctm.map(e.p);
    const QPointF d1 = p0 - 2 * p1 + p2;
    const QPointF d2 = p1 - 2 * p2 + p3;
    const double m = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
    const double steps = std::ceil(std::sqrt(0.75 * m / pathsFlatness));
    if (!(steps >= 1)) {
        return 1;
    }
    return int(std::min<double>(steps, pathsMaxCurveSteps));
}

// How far p lies from the line through a and b (from a when they meet).
double pathsOffLine(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    if (length == 0) {
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    }
    return std::abs(dx * (p.y() - a.y()) - dy * (p.x() - a.x())) / length;
}

double pathsLength(const QPointF& a, const QPointF& b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// The user-space length of a curve, from its flattened points.
double pathsCurveLength(const QPointF& a, const PathElement& e, const QTransform& ctm)
{
    const int steps = pathsCurveSteps(a, e, ctm);
    double length = 0;
    QPointF last = a;
    for (int i = 1; i <= steps; ++i) {
        const QPointF next = pathsCurvePoint(a, e, double(i) / steps);
        length += pathsLength(last, next);
        last = next;
    }
    return length;
}

// The part [t0, t1] of the page-space segment a..b that lies in the closed
// rectangle; false when none does.
bool pathsClip(const QPointF& a, const QPointF& b, const QRectF& r, double* t0, double* t1)
{
    double lo = 0;
    double hi = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            lo = std::max(lo, t);
        } else {
            hi = std::min(hi, t);
        }
        if (lo > hi) {
            return false;
        }
    }
    *t0 = lo;
    *t1 = hi;
    return true;
}

// The rectangle with its edges taken as the smaller and larger coordinates.
QRectF pathsNormal(const QRectF& r)
{
    return r.normalized();
}

bool pathsTouches(const QRectF& a, const QRectF& b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// The parameter intervals of the segment a..b (page space) inside any of the
// rectangles, merged and in order.
std::vector<std::pair<double, double>> pathsInside(const QPointF& a, const QPointF& b,
                                                   const QList<QRectF>& rects)
{
    std::vector<std::pair<double, double>> inside;
    for (const QRectF& r : rects) {
        double t0 = 0;
        double t1 = 0;
        if (pathsClip(a, b, r, &t0, &t1)) {
            inside.emplace_back(t0, t1);
        }
    }
    std::sort(inside.begin(), inside.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& interval : inside) {
        if (!merged.empty() && interval.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, interval.second);
        } else {
            merged.push_back(interval);
        }
    }
    return merged;
}

// The direction in which the element leaves from, and arrives at, its ends.
QPointF pathsStartDirection(const QPointF& from, const PathElement& e)
{
    if (e.curve) {
        if (e.c1 != from) {
            return e.c1 - from;
        }
        if (e.c2 != from) {
            return e.c2 - from;
        }
    }
    return e.p - from;
}

QPointF pathsEndDirection(const QPointF& from, const PathElement& e)
{
    if (e.curve) {
        if (e.c2 != e.p) {
            return e.p - e.c2;
        }
        if (e.c1 != e.p) {
            return e.p - e.c1;
        }
    }
    return e.p - from;
}

// How far a join at a vertex reaches from it, in page space: up to the
// miter's tip for a miter join within the limit, else half the line width.
double pathsJoinReach(const QPointF& in, const QPointF& out, const QTransform& ctm,
                      const Redactor::StrokeStyle& style, double halfWidth)
{
    if (style.join != 0) {
        return halfWidth;
    }
    const QPointF u = ctm.map(QPointF(0, 0)) - ctm.map(in);
    const QPointF w = ctm.map(out) - ctm.map(QPointF(0, 0));
    const double lu = std::hypot(u.x(), u.y());
    const double lw = std::hypot(w.x(), w.y());
    if (lu == 0 || lw == 0) {
        return halfWidth;
    }
    const double cosine = std::clamp((u.x() * w.x() + u.y() * w.y()) / (lu * lw), -1.0, 1.0);
    const double sineHalf = std::sqrt((1 - cosine) / 2);
    if (sineHalf <= 0) {
        return halfWidth;
    }
    const double ratio = 1 / sineHalf;
    return ratio <= style.miterLimit ? halfWidth * ratio : halfWidth;
}

// One piece being built: where it stands on its run and what it holds.
struct PathsPiece
{
    StrokePiece piece;
    bool fromStart = false; // begins where the run begins
    bool toEnd = false;     // ends where the run ends
};

// Cuts one run (closed runs with their closing line) at the grown marks.
class PathsCutter
{
public:
    PathsCutter(const QTransform& ctm, const QList<QRectF>& grown) : m_ctm(ctm), m_grown(grown) {}

    // False when nothing of the run was cut.
    bool cut(const PathRun& run, std::vector<PathsPiece>* pieces)
    {
        m_pieces = pieces;
        m_open = false;
        m_cut = false;
        m_arc = 0;
        QPointF at = run.start;
        std::vector<PathElement> elements = run.elements;
        if (run.closed && (elements.empty() || elements.back().p != run.start)) {
            elements.push_back(PathElement{false, {}, {}, run.start});
        }
        if (elements.empty()) {
            // A lone point ("m" then painting) strokes nothing but caps.
            line(at, at, true, true);
        }
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const PathElement& e = elements[i];
            const bool first = i == 0;
            const bool last = i + 1 == elements.size();
            if (e.curve) {
                curve(at, e, first, last);
            } else {
                line(at, e.p, first, last);
            }
            at = e.p;
        }
        closePiece(true);
        return m_cut;
    }

private:
    // Parts of the curve far from every mark stay curves (exact halves of
    // it); the parts near one are halved until they are flat, then cut as lines.
    void curve(const QPointF& a, const PathElement& e, bool first, bool last, int depth = 0)
    {
        const QPointF pa = m_ctm.map(a);
        const QPointF p1 = m_ctm.map(e.c1);
        const QPointF p2 = m_ctm.map(e.c2);
        const QPointF pb = m_ctm.map(e.p);
        QRectF hull = pathsNormal(QRectF(pa, pb));
        for (const QPointF& c : {p1, p2}) {
            hull = hull.united(QRectF(c, QSizeF(0, 0)));
        }
        const bool near = std::any_of(m_grown.begin(), m_grown.end(),
                                      [&](const QRectF& r) { return pathsTouches(hull, r); });
        if (!near) {
            openPiece(a, first, m_arc);
            m_current.piece.run.elements.push_back(e);
            m_current.toEnd = last;
            m_arc += pathsCurveLength(a, e, m_ctm);
            return;
        }
        if (depth >= pathsMaxCurveDepth ||
            (pathsOffLine(p1, pa, pb) <= pathsFlatness && pathsOffLine(p2, pa, pb) <= pathsFlatness)) {
            line(a, e.p, first, last);
            return;
        }
        // de Casteljau's halves.
        const QPointF ab = (a + e.c1) / 2;
        const QPointF bc = (e.c1 + e.c2) / 2;
        const QPointF cd = (e.c2 + e.p) / 2;
        const QPointF abc = (ab + bc) / 2;
        const QPointF bcd = (bc + cd) / 2;
        const QPointF middle = (abc + bcd) / 2;
        curve(a, PathElement{true, ab, abc, middle}, first, false, depth + 1);
        curve(middle, PathElement{true, bcd, cd, e.p}, false, last, depth + 1);
    }

    void line(const QPointF& a, const QPointF& b, bool first, bool last)
    {
        const double length = pathsLength(a, b);
        const std::vector<std::pair<double, double>> inside =
            pathsInside(m_ctm.map(a), m_ctm.map(b), m_grown);
        double from = 0;
        auto keep = [&](double u0, double u1) {
            const QPointF start = a + u0 * (b - a);
            if (u0 > pathsEpsilon) {
                closePiece(false);
            }
            openPiece(start, first && u0 <= pathsEpsilon, m_arc + u0 * length);
            if (u1 > u0 || length == 0) {
                m_current.piece.run.elements.push_back(PathElement{false, {}, {}, a + u1 * (b - a)});
            }
        };
        for (const auto& [t0, t1] : inside) {
            const bool point = length == 0;
            if (t1 - t0 <= pathsEpsilon && !point) {
                continue; // a touch, not a crossing
            }
            m_cut = true;
            if (t0 > from + pathsEpsilon) {
                keep(from, t0);
            }
            closePiece(false);
            from = std::max(from, t1);
        }
        if (from < 1 - pathsEpsilon || (inside.empty() && length == 0)) {
            keep(from, 1);
            m_arc += length;
            m_current.toEnd = last;
            return;
        }
        m_arc += length;
    }

    // Starts a piece at start, offset along the run, unless one is open.
    void openPiece(const QPointF& start, bool fromStart, double offset)
    {
        if (m_open) {
            return;
        }
        m_open = true;
        m_current = PathsPiece{};
        m_current.piece.run.start = start;
        m_current.piece.offset = offset;
        m_current.fromStart = fromStart;
    }

    // Ends the open piece; runEnd: it ends because the run does.
    void closePiece(bool runEnd)
    {
        if (!m_open) {
            return;
        }
        m_open = false;
        if (!runEnd) {
            m_current.toEnd = false;
        }
        m_pieces->push_back(std::move(m_current));
    }

    const QTransform& m_ctm;
    const QList<QRectF>& m_grown;
    std::vector<PathsPiece>* m_pieces = nullptr;
    PathsPiece m_current;
    bool m_open = false;
    bool m_cut = false;
    double m_arc = 0;
};

// Splits the piece at every vertex whose join would reach into a mark; the
// line ends made there reach no further than the cut ends.
bool pathsSplitJoins(const PathsPiece& whole, const QTransform& ctm, const Redactor::StrokeStyle& style,
                     double halfWidth, double reach, const QList<QRectF>& marks, std::vector<PathsPiece>* out)
{
    bool split = false;
    PathsPiece current = whole;
    current.piece.run.elements.clear();
    current.toEnd = false;
    QPointF at = whole.piece.run.start;
    double arc = whole.piece.offset;
    const std::vector<PathElement>& elements = whole.piece.run.elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const PathElement& e = elements[i];
        current.piece.run.elements.push_back(e);
        arc += e.curve ? pathsCurveLength(at, e, ctm) : pathsLength(at, e.p);
        if (i + 1 < elements.size()) {
            const double join = pathsJoinReach(
                pathsEndDirection(at, e), pathsStartDirection(e.p, elements[i + 1]), ctm, style, halfWidth);
            const QPointF vertex = ctm.map(e.p);
            const bool pokes = join > reach && std::any_of(marks.begin(), marks.end(), [&](const QRectF& m) {
                                   return m.adjusted(-join, -join, join, join).contains(vertex);
                               });
            if (pokes) {
                split = true;
                out->push_back(current);
                current = PathsPiece{};
                current.piece.run.start = e.p;
                current.piece.offset = arc;
            }
        }
        at = e.p;
    }
    current.toEnd = whole.toEnd;
    out->push_back(std::move(current));
    return split;
}

// The corner where a closed run began: does its join reach into a mark?
bool pathsStartJoinPokes(const PathRun& run, const QTransform& ctm, const Redactor::StrokeStyle& style,
                         double halfWidth, double reach, const QList<QRectF>& marks)
{
    if (!run.closed || run.elements.empty()) {
        return false;
    }
    QPointF before = run.elements.size() > 1 ? run.elements[run.elements.size() - 2].p : run.start;
    PathElement closing{false, {}, {}, run.start};
    QPointF in;
    if (run.elements.back().p != run.start) {
        in = pathsEndDirection(run.elements.back().p, closing);
    } else {
        in = pathsEndDirection(before, run.elements.back());
    }
    const double join =
        pathsJoinReach(in, pathsStartDirection(run.start, run.elements.front()), ctm, style, halfWidth);
    const QPointF vertex = ctm.map(run.start);
    return join > reach && std::any_of(marks.begin(), marks.end(), [&](const QRectF& m) {
               return m.adjusted(-join, -join, join, join).contains(vertex);
           });
}

// The crossing number test's contribution of one edge to the winding number
// around point.
int pathsWinding(const QPointF& a, const QPointF& b, const QPointF& point)
{
    if (a.y() <= point.y()) {
        if (b.y() > point.y()) {
            const double side = (b.x() - a.x()) * (point.y() - a.y()) - (point.x() - a.x()) * (b.y() - a.y());
            return side > 0 ? 1 : 0;
        }
    } else if (b.y() <= point.y()) {
        const double side = (b.x() - a.x()) * (point.y() - a.y()) - (point.x() - a.x()) * (b.y() - a.y());
        return side < 0 ? -1 : 0;
    }
    return 0;
}

// The run flattened into page-space points, closed back to its start.
std::vector<QPointF> pathsPolygon(const PathRun& run, const QTransform& ctm)
{
    std::vector<QPointF> points{ctm.map(run.start)};
    QPointF at = run.start;
    for (const PathElement& e : run.elements) {
        if (e.curve) {
            const int steps = pathsCurveSteps(at, e, ctm);
            for (int i = 1; i <= steps; ++i) {
                points.push_back(ctm.map(i == steps ? e.p : pathsCurvePoint(at, e, double(i) / steps)));
            }
        } else {
            points.push_back(ctm.map(e.p));
        }
        at = e.p;
    }
    points.push_back(points.front());
    return points;
}

std::string pathsPoint(const QPointF& p)
{
    return " " + PdfNumber::text(p.x(), 4).toStdString() + " " + PdfNumber::text(p.y(), 4).toStdString();
}

// A closed four-sided subpath through the page-space corners of r, in the
// user space that inverse maps to.
std::string pathsQuad(const QRectF& r, const QTransform& inverse)
{
    return pathsPoint(inverse.map(r.bottomLeft())) + " m" + pathsPoint(inverse.map(r.bottomRight())) + " l" +
           pathsPoint(inverse.map(r.topRight())) + " l" + pathsPoint(inverse.map(r.topLeft())) + " l h";
}

} // namespace

namespace Redactor {

bool StrokeStyle::dashed() const
{
    double total = 0;
    for (double length : dash) {
        total += std::abs(length);
    }
    return total > 0;
}

double strokeScale(const QTransform& ctm)
{
    const double a = ctm.m11();
    const double b = ctm.m12();
    const double c = ctm.m21();
    const double d = ctm.m22();
    const double sum = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    const double root = std::sqrt(std::max(0.0, sum * sum - 4 * det * det));
    return std::sqrt((sum + root) / 2);
}

double strokeReach(const QTransform& ctm, const StrokeStyle& style)
{
    const double halfWidth = style.width > 0 ? style.width * strokeScale(ctm) / 2 : pathsHairline;
    return style.cap == 2 ? halfWidth * std::sqrt(2.0) : halfWidth;
}

double strokeExtent(const QTransform& ctm, const StrokeStyle& style)
{
    const double halfWidth = style.width > 0 ? style.width * strokeScale(ctm) / 2 : pathsHairline;
    const double miter = style.join == 0 ? halfWidth * std::max(1.0, style.miterLimit) : halfWidth;
    return std::max(strokeReach(ctm, style), miter);
}

bool cutStroke(const std::vector<PathRun>& runs, const QTransform& ctm, const StrokeStyle& style,
               const QList<QRectF>& marks, std::vector<StrokePiece>* pieces)
{
    const double halfWidth = style.width > 0 ? style.width * strokeScale(ctm) / 2 : pathsHairline;
    const double reach = strokeReach(ctm, style);
    QList<QRectF> grown;
    QList<QRectF> real;
    for (const QRectF& mark : marks) {
        const QRectF m = pathsNormal(mark);
        if (m.width() > 0 && m.height() > 0) {
            real.append(m);
            grown.append(m.adjusted(-reach, -reach, reach, reach));
        }
    }
    bool any = false;
    std::vector<StrokePiece> out;
    PathsCutter cutter(ctm, grown);
    for (const PathRun& run : runs) {
        std::vector<PathsPiece> cutPieces;
        bool cut = cutter.cut(run, &cutPieces);
        const bool startPokes = pathsStartJoinPokes(run, ctm, style, halfWidth, reach, real);
        std::vector<PathsPiece> split;
        for (const PathsPiece& piece : cutPieces) {
            cut = pathsSplitJoins(piece, ctm, style, halfWidth, reach, real, &split) || cut;
        }
        cut = cut || startPokes;
        if (!cut) {
            out.push_back(StrokePiece{run, 0});
            continue;
        }
        any = true;
        // A closed run cut elsewhere is one line again across its start, so
        // that its corner there keeps its join; dashes restart at a subpath's
        // start, so a dashed line keeps its two ends instead.
        if (run.closed && !startPokes && !style.dashed() && split.size() > 1 && split.front().fromStart &&
            split.back().toEnd) {
            PathsPiece& tail = split.back();
            const PathsPiece& head = split.front();
            tail.piece.run.elements.insert(tail.piece.run.elements.end(), head.piece.run.elements.begin(),
                                           head.piece.run.elements.end());
            split.erase(split.begin());
        }
        for (PathsPiece& piece : split) {
            if (!piece.piece.run.elements.empty()) {
                piece.piece.run.closed = false;
                out.push_back(std::move(piece.piece));
            }
        }
    }
    if (any) {
        *pieces = std::move(out);
    }
    return any;
}

bool fillMeetsRect(const std::vector<const PathRun*>& runs, const QTransform& ctm, bool evenOdd,
                   const QRectF& rect)
{
    const QRectF r = pathsNormal(rect);
    if (!(r.width() > 0) || !(r.height() > 0)) {
        return false;
    }
    int winding = 0;
    const QPointF centre = r.center();
    for (const PathRun* run : runs) {
        const std::vector<QPointF> polygon = pathsPolygon(*run, ctm);
        for (std::size_t i = 0; i + 1 < polygon.size(); ++i) {
            const QPointF& a = polygon[i];
            const QPointF& b = polygon[i + 1];
            double t0 = 0;
            double t1 = 0;
            if (pathsClip(a, b, r, &t0, &t1)) {
                const QPointF mid = a + (t0 + t1) / 2 * (b - a);
                if (mid.x() > r.left() && mid.x() < r.right() && mid.y() > r.top() && mid.y() < r.bottom()) {
                    return true;
                }
            }
            winding += pathsWinding(a, b, centre);
        }
    }
    return evenOdd ? winding % 2 != 0 : winding != 0;
}

std::string exclusionClip(const QList<QRectF>& marks, const QRectF& extent, const QTransform& ctm)
{
    bool invertible = false;
    const QTransform inverse = ctm.inverted(&invertible);
    if (!invertible) {
        return {};
    }
    // Numbers are written with four decimals in user space: grow each mark by
    // more than that rounding can move an edge in page space.
    const double hair = 1e-4 * strokeScale(ctm) + 1e-3;
    std::string clip;
    for (const QRectF& mark : marks) {
        const QRectF m = pathsNormal(mark).adjusted(-hair, -hair, hair, hair);
        const QRectF around = pathsNormal(extent).united(m).adjusted(-1, -1, 1, 1);
        clip += pathsQuad(around, inverse) + pathsQuad(m, inverse) + " W* n";
    }
    return clip;
}

std::string runText(const PathRun& run)
{
    std::string text = pathsPoint(run.start) + " m";
    for (const PathElement& e : run.elements) {
        if (e.curve) {
            text += pathsPoint(e.c1) + pathsPoint(e.c2) + pathsPoint(e.p) + " c";
        } else {
            text += pathsPoint(e.p) + " l";
        }
    }
    if (run.closed) {
        text += " h";
    }
    return text;
}

QRectF runBox(const PathRun& run, const QTransform& ctm)
{
    QRectF box(ctm.map(run.start), QSizeF(0, 0));
    auto add = [&](const QPointF& p) {
        const QPointF q = ctm.map(p);
        box = QRectF(QPointF(std::min(box.left(), q.x()), std::min(box.top(), q.y())),
                     QPointF(std::max(box.right(), q.x()), std::max(box.bottom(), q.y())));
    };
    for (const PathElement& e : run.elements) {
        if (e.curve) {
            add(e.c1);
            add(e.c2);
        }
        add(e.p);
    }
    return box;
}

} // namespace Redactor
