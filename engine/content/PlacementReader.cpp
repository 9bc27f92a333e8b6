// PlacementReader: where a content stream shows its pictures, and how large.
#include "content/PlacementReader.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Forms are entered only at depths below this one.
constexpr int placementMaxDepth = 8;
// A picture shown smaller than this, in inches either way, gives no resolution.
constexpr double placementMinInches = 0.01;

// Gives 0 for a missing or non-numeric value and for infinity or NaN, so a malformed operand or
// dictionary entry neither throws nor spreads through the matrix.
double placementNumber(QPDFObjectHandle object)
{
    if (!object.isNumber()) {
        return 0;
    }
    const double value = object.getNumericValue();
    return std::isfinite(value) ? value : 0;
}

} // namespace

// placements and budget are held by reference and passed on to the readers of nested forms, so
// both must outlive the reader; the matrix is a copy, which the stream's own cm operators change.
PlacementReader::PlacementReader(QPDFObjectHandle resources, const QTransform& matrix, PlacementMap& placements,
                                 int depth, int& budget, double pageArea)
    : m_resources(resources), m_matrix(matrix), m_placements(placements), m_depth(depth), m_budget(budget),
      m_pageArea(pageArea)
{
}

void PlacementReader::handleObject(QPDFObjectHandle object)
{
    // Operands come before their operator in a content stream, so they are gathered until one
    // arrives.
    if (!object.isOperator()) {
        m_operands.push_back(object);
        return;
    }
    operate(object.getOperatorValue());
    // Also after operators that operate ignores; otherwise their operands would shift the indexes
    // the next cm reads.
    m_operands.clear();
}

double PlacementReader::operand(std::size_t index) const
{
    return placementNumber(m_operands.at(index));
}

void PlacementReader::operate(const std::string& op)
{
    if (op == "q") {
        m_saved.push_back(m_matrix);
    } else if (op == "Q") {
        // A Q without its q is ignored. Each form has its own reader and stack, so a surplus Q
        // inside a form can't undo the caller's state.
        if (!m_saved.empty()) {
            m_matrix = m_saved.back();
            m_saved.pop_back();
        }
    } else if (op == "cm") {
        if (m_operands.size() >= 6) {
            const QTransform m(operand(0), operand(1), operand(2), operand(3), operand(4), operand(5));
            // The new matrix goes on the left, to act first: with a shift by 100 in force, a cm
            // that doubles takes x = 1 to 2, then to 102; the other order would give 202.
            m_matrix = m * m_matrix;
        }
    } else if (op == "Do") {
        if (!m_operands.empty() && m_operands.back().isName()) {
            showXObject(m_operands.back().getName());
        }
    }
}

void PlacementReader::showXObject(const std::string& name)
{
    if (!m_resources.isDictionary()) {
        return;
    }
    QPDFObjectHandle xobjects = m_resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
        return;
    }
    QPDFObjectHandle shown = xobjects.getKey(name);
    if (!shown.isStream()) {
        return;
    }
    QPDFObjectHandle subtype = shown.getDict().getKey("/Subtype");
    if (!subtype.isName()) {
        return;
    }
    if (subtype.getName() == "/Image") {
        // A reader at depth 8 still records pictures but enters no further form.
        placePicture(shown);
    } else if (subtype.getName() == "/Form" && m_depth < placementMaxDepth) {
        enterForm(shown);
    }
}

void PlacementReader::placePicture(QPDFObjectHandle picture)
{
    // The lengths of the matrix's rows: the picture's size on the page in points.
    const double shownWidth = std::hypot(m_matrix.m11(), m_matrix.m12());
    const double shownHeight = std::hypot(m_matrix.m21(), m_matrix.m22());
    QPDFObjectHandle dict = picture.getDict();
    const double width = placementNumber(dict.getKey("/Width"));
    const double height = placementNumber(dict.getKey("/Height"));
    // Written as a negated test so that a NaN size is turned away too.
    if (!(shownWidth / 72 > placementMinInches && shownHeight / 72 > placementMinInches && width > 0 &&
          height > 0)) {
        return;
    }
    // The denser axis counts: 600 x 300 pixels shown 144 points square (2 inches) give 300 and
    // 150, so 300.
    const double resolution = std::max(width / (shownWidth / 72), height / (shownHeight / 72));
    Placement& recorded = m_placements[picture.getObjGen()];
    recorded.ppi = std::max(recorded.ppi, resolution);
    if (m_pageArea > 0) {
        // The image's unit square as the matrix draws it.
        const double area = std::abs(m_matrix.m11() * m_matrix.m22() - m_matrix.m12() * m_matrix.m21());
        // Kept apart from ppi: the two maxima may come from different placements.
        recorded.pageShare = std::max(recorded.pageShare, area / m_pageArea);
    }
}

void PlacementReader::enterForm(QPDFObjectHandle form)
{
    if (m_budget <= 0) {
        return;
    }
    // Never given back on return: the budget limits total visits, while m_depth limits nesting.
    --m_budget;
    QPDFObjectHandle dict = form.getDict();
    QPDFObjectHandle array = dict.getKey("/Matrix");
    QTransform own;
    if (array.isArray() && array.getArrayNItems() == 6) {
        own = QTransform(placementNumber(array.getArrayItem(0)), placementNumber(array.getArrayItem(1)),
                         placementNumber(array.getArrayItem(2)), placementNumber(array.getArrayItem(3)),
                         placementNumber(array.getArrayItem(4)), placementNumber(array.getArrayItem(5)));
    }
    QPDFObjectHandle resources = dict.getKey("/Resources");
    // A form without its own resources looks names up in those of the content that shows it.
    PlacementReader inner(resources.isDictionary() ? resources : m_resources, own * m_matrix, m_placements,
                          m_depth + 1, m_budget, m_pageArea);
    // Caught here so that a broken form doesn't end the parse of the content around it.
    try {
        form.parseAsContents(&inner);
    } catch (const std::exception&) {
        // What the form showed before the error still counts.
    }
}
