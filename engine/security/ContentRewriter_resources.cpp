// ContentRewriter: a rewritten stream's resources: tiling patterns under the marks, and only what is named.
#include "security/ContentRewriter.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The resource categories whose entries the new content names by name.
const char* const resourcesCategories[] = {"/Pattern",   "/Shading",    "/XObject",   "/Font",
                                           "/ExtGState", "/ColorSpace", "/Properties"};

// More tiles of one pattern meeting one mark than this and the whole cell
// counts as under the mark.
constexpr double resourcesMaxTiles = 4096;

// Colour spaces that name colour spaces again are followed this far.
constexpr int resourcesMaxColorSpacePasses = 8;

// The tiles' columns (or rows) that overlap the range lo..hi: a cell from
// cellLo to cellHi, repeated every step.
bool resourcesTileRange(double lo, double hi, double cellLo, double cellHi, double step, double* first,
                        double* last)
{
    if (!(step > 0) || !std::isfinite(step)) {
        *first = 0;
        *last = 0;
        return hi >= cellLo && lo <= cellHi;
    }
    *first = std::ceil((lo - cellHi) / step);
    *last = std::floor((hi - cellLo) / step);
    return std::isfinite(*first) && std::isfinite(*last) && *first <= *last;
}

} // namespace

namespace Redactor {

void ContentRewriter::finishResources()
{
    if (!m_resources.isInitialized() || !m_resources.isDictionary()) {
        return;
    }
    // Content that takes its resources from this stream's (a form or a Type 3
    // font without resources of its own) may name anything here: only what
    // was replaced or dropped goes.
    if (resourcesInherited()) {
        tidyXObjects();
        return;
    }
    for (const auto& [name, regions] : m_patternRegions) {
        if (m_usedPatterns.count(name) != 0) {
            rewritePattern(name, regions);
        }
    }
    // A colour that names a pattern nothing is painted with any more is set
    // no more, so that the pattern leaves the resources.
    std::vector<PatternSet> sets = m_patternSets;
    std::sort(sets.begin(), sets.end(),
              [](const PatternSet& a, const PatternSet& b) { return a.offset > b.offset; });
    for (const PatternSet& set : sets) {
        if (m_usedPatterns.count(set.name) == 0 && set.offset + set.length <= m_out.size()) {
            m_out.erase(set.offset, set.length);
        }
    }
    tidyResources();
}

bool ContentRewriter::resourcesInherited()
{
    QPDFObjectHandle xobjects = m_resources.getKey("/XObject");
    QPDFObjectHandle fonts = m_resources.getKey("/Font");
    for (const std::string& name : m_named) {
        if (xobjects.isDictionary()) {
            QPDFObjectHandle xobject = xobjects.getKey(name);
            if (xobject.isStream() && xobject.getDict().getKey("/Subtype").isNameAndEquals("/Form") &&
                !xobject.getDict().getKey("/Resources").isDictionary()) {
                return true;
            }
        }
        if (fonts.isDictionary()) {
            QPDFObjectHandle font = fonts.getKey(name);
            if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3") &&
                !font.getKey("/Resources").isDictionary()) {
                return true;
            }
        }
    }
    return false;
}

void ContentRewriter::tidyResources()
{
    std::set<std::string> named = m_named;
    named.insert(m_usedPatterns.begin(), m_usedPatterns.end());
    // Colour spaces kept name their base spaces and lookups by name too.
    QPDFObjectHandle spaces = m_resources.getKey("/ColorSpace");
    for (int pass = 0; spaces.isDictionary() && pass < resourcesMaxColorSpacePasses; ++pass) {
        const std::size_t before = named.size();
        for (const std::string& key : spaces.getKeys()) {
            QPDFObjectHandle space = spaces.getKey(key);
            if (named.count(key) == 0 || !space.isArray()) {
                continue;
            }
            for (QPDFObjectHandle item : space.aitems()) {
                if (item.isName()) {
                    named.insert(item.getName());
                }
            }
        }
        if (named.size() == before) {
            break;
        }
    }
    for (const char* category : resourcesCategories) {
        QPDFObjectHandle entries = m_resources.getKey(category);
        if (!entries.isDictionary()) {
            continue;
        }
        QPDFObjectHandle tidied = entries.shallowCopy();
        bool removed = false;
        for (const std::string& key : entries.getKeys()) {
            if (named.count(key) == 0) {
                tidied.removeKey(key);
                removed = true;
            }
        }
        if (removed) {
            m_resources.replaceKey(category, tidied);
        }
    }
}

void ContentRewriter::tidyXObjects()
{
    QPDFObjectHandle all = m_resources.getKey("/XObject");
    if (!all.isDictionary()) {
        return;
    }
    QPDFObjectHandle tidied = all.shallowCopy();
    bool removed = false;
    for (const std::string& name : m_droppedNames) {
        if (m_keptNames.count(name) == 0 && tidied.hasKey(name)) {
            tidied.removeKey(name);
            removed = true;
        }
    }
    if (removed) {
        m_resources.replaceKey("/XObject", tidied);
    }
}

void ContentRewriter::rewritePattern(const std::string& name, const QList<QRectF>& regions)
{
    QPDFObjectHandle patterns = m_resources.getKey("/Pattern");
    QPDFObjectHandle pattern = patterns.isDictionary() ? patterns.getKey(name) : QPDFObjectHandle::newNull();
    // Shading patterns are dictionaries: clipping their painting is all they need.
    if (!pattern.isStream()) {
        return;
    }
    QPDFObjectHandle dict = pattern.getDict();
    const QPDFObjGen id = pattern.getObjGen();
    if (numberOr(dict.getKey("/PatternType"), 0) != 1 || m_depth > 12 || m_ancestors->count(id) != 0) {
        return;
    }
    // Pattern space leads to the space of the stream that paints with it.
    QPDFObjectHandle matrix = dict.getKey("/Matrix");
    const QTransform toPage = (matrix.isArray() ? matrixFromArray(matrix) : QTransform()) * m_baseCtm;
    bool invertible = false;
    const QTransform fromPage = toPage.inverted(&invertible);
    const QRectF cell = rectFromArray(dict.getKey("/BBox")).normalized();
    if (!invertible || !(cell.width() > 0) || !(cell.height() > 0)) {
        return;
    }
    const double xStep = std::abs(numberOr(dict.getKey("/XStep"), 0));
    const double yStep = std::abs(numberOr(dict.getKey("/YStep"), 0));

    // Every tile is the same cell moved by whole steps: what any tile shows
    // under a mark goes from the cell.
    QList<QRectF> cellMarks;
    for (const QRectF& region : regions) {
        const QRectF inPattern = fromPage.mapRect(region.normalized());
        double i0 = 0;
        double i1 = 0;
        double j0 = 0;
        double j1 = 0;
        if (!resourcesTileRange(inPattern.left(), inPattern.right(), cell.left(), cell.right(), xStep, &i0,
                                &i1) ||
            !resourcesTileRange(inPattern.top(), inPattern.bottom(), cell.top(), cell.bottom(), yStep, &j0,
                                &j1)) {
            continue;
        }
        if ((i1 - i0 + 1) * (j1 - j0 + 1) > resourcesMaxTiles) {
            cellMarks = {cell};
            break;
        }
        for (double i = i0; i <= i1; ++i) {
            for (double j = j0; j <= j1; ++j) {
                const QRectF shown = inPattern.translated(-i * xStep, -j * yStep).intersected(cell);
                if (shown.width() > 0 && shown.height() > 0) {
                    cellMarks.append(shown);
                }
            }
        }
    }
    if (cellMarks.isEmpty()) {
        return;
    }

    RewriteOptions options = m_options;
    options.marks = cellMarks;
    GraphicsState start;
    start.clipped = true;
    start.clipBox = cell;
    const QPDFObjectHandle copy = rewrittenCopy(pattern, options, start, *m_ancestors);
    if (!copy.isInitialized()) {
        return;
    }
    // The copy stands in for the pattern on this stream under the same name,
    // so every painting here that names it shows the copy.
    QPDFObjectHandle tidied = patterns.shallowCopy();
    tidied.replaceKey(name, copy);
    m_resources.replaceKey("/Pattern", tidied);
}

} // namespace Redactor
