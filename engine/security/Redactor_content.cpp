// Redactor: the page rewrite, the parser's collector and the mark tests of the content walk.
#include "security/RedactorContent.h"

#include "security/ContentRewriter.h"

#include "qpdf/QpdfTools.h"
#include "security/Redactor.h"
#include "syntax/PdfNumber.h"

#include <QString>

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

QRectF contentGrown(const QRectF& r, double by)
{
    return r.adjusted(-by, -by, by, by);
}

// Width times height, with negative sides read as 0.
double contentArea(const QRectF& r)
{
    return std::max(0.0, r.width()) * std::max(0.0, r.height());
}

// Walks the page's joined content with a copy of its resources (its own, or
// inherited and now its own, as qpdf copies what is shared); true when the
// walk removed or changed anything, and only then are output and resources
// the page's new content and resources.
bool contentWalkPage(QPDF& document, QPDFPageObjectHelper page, const Redactor::RewriteOptions& options,
                     Redactor::RewriteCounts* counts, std::string* output, QPDFObjectHandle* resources)
{
    using namespace Redactor;
    QPDFObjectHandle own = page.getAttribute("/Resources", true);
    // A page without a resource dictionary is walked with an empty one. The shallow copy keeps
    // entries replaced at its top level off the page until rewritePageContent sets the result.
    own = own.isDictionary() ? own.shallowCopy() : QPDFObjectHandle::newDictionary();
    ContentRewriter rewriter(document, options, counts);
    std::set<QPDFObjGen> ancestors;
    if (!rewriter.rewrite(pageContent(page), own, GraphicsState{}, output, 0, &ancestors)) {
        return false;
    }
    *resources = rewriter.resources();
    return true;
}

} // namespace

namespace Redactor {

Collector::~Collector() = default;

void Collector::handleObject(QPDFObjectHandle object, std::size_t offset, std::size_t length)
{
    items.push_back({object, offset, length});
}

// qpdf hands objects to the overload with their position, which stores them, so nothing is left to
// do here.
void Collector::handleObject(QPDFObjectHandle) {}

void Collector::handleEOF() {}

double overlapArea(const QRectF& a, const QRectF& b)
{
    // Boxes 0..10 and 8..18 on both axes share 2 by 2, so 4. Both sides must be positive before
    // they are multiplied: boxes apart on both axes would otherwise give a positive product of two
    // negatives.
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return w > 0 && h > 0 ? w * h : 0.0;
}

bool boxHitsMarks(const QRectF& box, const QList<QRectF>& marks)
{
    // The growth makes a flat box count, and one that just touches a mark's edge.
    const QRectF grown = contentGrown(box, 0.01);
    return std::any_of(marks.begin(), marks.end(),
                       [&](const QRectF& mark) { return overlapArea(grown, mark) > 0; });
}

bool boxHitsMarks(const QRectF& box, const RewriteOptions& options)
{
    return boxHitsMarks(box, options.marks);
}

// An empty area means no limit, so nothing is outside it. A box within half a unit of the area
// still counts as visible.
bool outsideVisibleArea(const QRectF& box, const QRectF& area)
{
    return !area.isEmpty() && overlapArea(contentGrown(box, 0.5), area) <= 0;
}

bool pathHitsMarks(const QRectF& box, const RewriteOptions& options)
{
    const QRectF g = contentGrown(box, 0.5);
    // A path outside the visible area counts as hit even without marks. Together with the growth
    // above, it must lie a full unit outside.
    if (!options.visibleArea.isEmpty() && overlapArea(contentGrown(g, 0.5), options.visibleArea) <= 0) {
        return true;
    }
    for (const QRectF& mark : options.marks) {
        const double overlap = overlapArea(g, mark);
        if (overlap <= 0) {
            continue;
        }
        // A path not much larger than the mark goes on any overlap: for a mark of 100 by 10, up to
        // 152 by 17. A larger one, such as a page background, goes only when this one mark covers
        // at least half of its grown box; overlaps of several marks aren't added up.
        const bool small = g.width() <= 1.5 * mark.width() + 2 && g.height() <= 1.5 * mark.height() + 2;
        if (small || overlap >= 0.5 * contentArea(g)) {
            return true;
        }
    }
    return false;
}

bool rewritePage(QPDF& document, QPDFPageObjectHelper page, const RewriteOptions& options,
                 RewriteCounts* counts)
{
    std::string output;
    // Without a change the page keeps its /Contents, and output is not used.
    if (!rewritePageContent(document, page, options, counts, &output)) {
        return false;
    }
    page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&document, output));
    return true;
}

// Sets the new /Resources but leaves /Contents to the caller, who must write content there when
// this returns true, as the two belong together.
bool rewritePageContent(QPDF& document, QPDFPageObjectHelper page, const RewriteOptions& options,
                        RewriteCounts* counts, std::string* content)
{
    QPDFObjectHandle resources;
    if (!contentWalkPage(document, page, options, counts, content, &resources)) {
        return false;
    }
    page.getObjectHandle().replaceKey("/Resources", resources);
    return true;
}

// Runs the same walk as a rewrite but drops its content and resources; only counts carries the
// result.
void surveyPage(QPDF& document, QPDFPageObjectHelper page, const RewriteOptions& options,
                RewriteCounts* counts)
{
    std::string output;
    QPDFObjectHandle resources;
    contentWalkPage(document, page, options, counts, &output, &resources);
}

} // namespace Redactor
