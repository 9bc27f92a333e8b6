#pragma once

#include "security/RedactorContent.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Redactor {

// One walk over one content stream (a page's joined contents or a form
// XObject's). Lives for one call of rewrite.
class ContentRewriter
{
public:
    ContentRewriter(QPDF& document, const RewriteOptions& options, RewriteCounts* counts);

    // Walks content with resources (a dictionary the walk may change: new or
    // removed /XObject entries) from the state start. True when anything was
    // removed or changed; only then is output written, with the whole new
    // stream. A stream qpdf can't parse is left out whole, with a note.
    // ancestors are the form XObjects being walked around this one.
    bool rewrite(const std::string& content, QPDFObjectHandle resources, const GraphicsState& start,
                 std::string* output, int depth, std::set<QPDFObjGen>* ancestors);
    // The decision at a Do: 0 keeps it, 1 puts replacement in its place, 2 drops it.
    int rewriteXObject(const GraphicsState& state, const std::string& name, std::string* replacement);
    // Adds object to the resources' /XObject (a copy of it) under the first free
    // "/QvRdx<n>" name, which it returns.
    std::string addXObject(QPDFObjectHandle object);

    QPDF& document() { return m_document; }
    const RewriteOptions& options() const { return m_options; }
    RewriteCounts& counts() { return *m_counts; }
    QPDFObjectHandle resources() const { return m_resources; }
    std::map<std::string, FontMetrics>& fonts() { return m_fonts; }

private:
    // Where a colour setting names a pattern ("/P1 scn") in the output, so that
    // one nothing paints with can be taken out again.
    struct PatternSet
    {
        std::size_t offset = 0;
        std::size_t length = 0;
        std::string name;
    };
    // The path being built, set aside until its painting operator decides it.
    struct PendingPath
    {
        bool active = false;
        std::vector<Subpath> subpaths;
        std::string stateText;
        std::vector<PatternSet> patternSets; // offsets into stateText
        std::string clipText;
        bool clip = false;
        QPointF current; // user space
    };
    // One operator with its operands (indexes into the collected items) and its
    // text: gap is what stands between the previous instruction and this one.
    struct Instruction
    {
        std::string op;
        std::vector<std::size_t> operands;
        std::string gap;
        std::string text;
    };

    void walk(const std::vector<Collector::Item>& items, const std::string& content);
    void handle(const Instruction& in);
    bool handleInlineImage(const Instruction& in);
    bool handleMarkedContent(const Instruction& in);
    bool handlePath(const Instruction& in);
    void addConstruction(const Instruction& in);
    bool handleState(const Instruction& in);
    bool handleStyle(const Instruction& in);
    bool handleText(const Instruction& in);
    bool handleShading(const Instruction& in);
    void handleDo(const Instruction& in);
    // The line style, clip and colour ops change the state as they stand.
    void applyStyle(const Instruction& in);
    // Appends a style instruction to text, noting a pattern it names in sets.
    void writeStyle(const Instruction& in, std::string& text, std::vector<PatternSet>& sets);
    void writeStateText();
    void paintPath(const Instruction& in);
    // Writes the painting with strokes cut and fills clipped at the marks;
    // false when no mark calls for either.
    bool paintAroundMarks(const Instruction& in, const std::vector<bool>& dropped, int droppedCount);
    // Its steps. The marks that the fill of the drawn subpaths meets (their
    // pattern's regions noted), marking the subpaths each touches.
    QList<QRectF> marksOnFill(const std::vector<std::size_t>& drawn, const QRectF& drawnBox, bool evenOdd,
                              std::vector<bool>& touched);
    // Cuts the drawn subpaths' strokes where they come near a mark, into
    // pieces; whether any was cut.
    bool cutStrokesAtMarks(const std::vector<std::size_t>& drawn, bool closeLast,
                           std::vector<std::vector<StrokePiece>>& pieces, std::vector<bool>& cut,
                           std::vector<bool>& touched);
    // The fill of the subpaths kept, clipped around fillMarks.
    void writeClippedFill(const std::vector<bool>& dropped, const QList<QRectF>& fillMarks, const QRectF& drawnBox,
                          bool evenOdd);
    // The strokes of the subpaths kept: whole where not cut, else their pieces.
    void writeCutStrokes(const std::vector<bool>& dropped, const std::vector<std::size_t>& drawn,
                         const std::vector<bool>& cut, const std::vector<std::vector<StrokePiece>>& pieces,
                         bool closeLast);
    // A path that clips and paints ("W f"): its painting is decided as an
    // ordinary path's, then it is set as the clip on its own; false when
    // nothing of the painting changes.
    bool paintClippingPath(const Instruction& in);
    void notePainting(bool fills, bool strokes);
    void flushPath();
    void copy(const Instruction& in);
    // Appends text to the output with a blank between it and what stands
    // before it when neither side has one.
    void put(const std::string& text);
    void noteNames(const Instruction& in, bool skipPattern = false);
    void noteObject(QPDFObjectHandle object, int depth = 0);
    // The end of a changed walk: pattern copies, colour settings nothing
    // paints with taken out, and resources no longer named dropped.
    void finishResources();
    void rewritePattern(const std::string& name, const QList<QRectF>& regions);
    bool resourcesInherited();
    void tidyXObjects();
    void tidyResources();
    int rewriteForm(const GraphicsState& state, QPDFObjectHandle form, std::string* replacement);
    // The stream's content (a form's or a tiling pattern's cell) walked one
    // level down with options from start, over its own resources (a copy of
    // this stream's when it has none), with it among the ancestors: a new
    // stream with the walked content and resources and the other entries of
    // its dictionary, counted in groups; a null handle when nothing changed
    // or the data doesn't decode with the generalized filters.
    QPDFObjectHandle rewrittenCopy(QPDFObjectHandle stream, const RewriteOptions& options,
                                   const GraphicsState& start, std::set<QPDFObjGen>& ancestors);
    QPDFObjectHandle operand(const Instruction& in, std::size_t index) const;
    double number(const Instruction& in, std::size_t index) const;

    QPDF& m_document;
    const RewriteOptions& m_options;
    RewriteCounts* m_counts;
    QPDFObjectHandle m_resources;
    int m_depth = 0;
    std::set<QPDFObjGen>* m_ancestors = nullptr;
    std::map<std::string, FontMetrics> m_fonts;
    std::set<std::string> m_keptNames;
    std::set<std::string> m_droppedNames;
    std::set<std::string> m_named;         // names the written instructions give
    std::vector<PatternSet> m_patternSets; // in the output, in order
    std::set<std::string> m_usedPatterns;  // patterns a kept painting paints with
    // Per pattern, the page-space parts of marks that kept paintings with it
    // met (so that its cell loses what the tiles there show).
    std::map<std::string, QList<QRectF>> m_patternRegions;
    QTransform m_baseCtm; // the stream's own space to page space: what a pattern's matrix leads to

    // The state of one walk.
    const std::vector<Collector::Item>* m_items = nullptr;
    std::string m_out;
    bool m_changed = false;
    GraphicsState m_state;
    std::vector<GraphicsState> m_saved;
    QTransform m_textMatrix;
    QTransform m_lineMatrix;
    std::vector<bool> m_sections; // open marked-content sections: true when dropped
    int m_droppedDepth = 0;
    bool m_inImage = false;
    std::size_t m_imageStart = 0;
    PendingPath m_path;
};

} // namespace Redactor
