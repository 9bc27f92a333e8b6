#pragma once

#include <QTransform>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <vector>

// How a picture is shown: the highest resolution (pixels per inch on the
// page) at which any content places it, and the largest part of its page's
// area (0 to 1, more when it reaches beyond the page) one placement covers.
struct Placement
{
    double ppi = 0;
    double pageShare = 0;
};

// Picture stream -> how the pages show it.
using PlacementMap = std::map<QPDFObjGen, Placement>;

// Reads one content stream for the compressed copy and records, for every
// picture XObject it shows, the resolution it is shown at. Follows q, Q and
// cm, and enters form XObjects below nesting depth 8 with their own
// resources and matrix. Among several placements of one picture the highest
// resolution (its smallest placement) is kept. Inline pictures are not seen.
//
// A page whose forms call each other many times over could cost an
// exponential number of parses; the readers of one page share a budget of
// form visits, past which forms are no longer entered.
class PlacementReader : public QPDFObjectHandle::ParserCallbacks
{
public:
    // The form visits the readers of one page may make together.
    static constexpr int maxFormVisits = 10000;

    // resources resolve the names of Do; matrix is the current matrix (page
    // space, Qt's row-vector order); depth is 0 for page content. budget
    // counts the form visits left to the page's readers. pageArea is the
    // page's area in square points; 0 leaves every picture's share at 0.
    PlacementReader(QPDFObjectHandle resources, const QTransform& matrix, PlacementMap& placements, int depth,
                    int& budget, double pageArea = 0);

    void handleObject(QPDFObjectHandle object) override;
    void handleEOF() override {}

private:
    void operate(const std::string& op);
    void showXObject(const std::string& name);
    void placePicture(QPDFObjectHandle picture);
    void enterForm(QPDFObjectHandle form);
    double operand(std::size_t index) const;

    QPDFObjectHandle m_resources;
    QTransform m_matrix;
    PlacementMap& m_placements;
    int m_depth;
    int& m_budget;
    double m_pageArea;
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<QTransform> m_saved;
};
