#pragma once

#include "security/RedactorFonts.h"
#include "security/RedactorPaths.h"

#include <QList>
#include <QRectF>
#include <QStringList>
#include <QTransform>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

// Taking content off a page by rewriting its content stream instruction by
// instruction with qpdf. Every byte the rewrite has no reason to touch
// (operands, operators, white space and comments) is copied as it stood; only
// what a removal target asks for changes: glyphs inside text-showing operators
// (replaced by a TJ that keeps every other glyph in place), subpaths at their
// painting operator (dropped whole, or, under marks, strokes cut at a mark's
// edge and fills and shadings clipped around it), inline pictures cut out
// whole, picture XObjects replaced by painted copies or dropped, form XObjects
// and tiling patterns replaced by rewritten copies, hidden layers' marked
// content, and alternate texts that hold a removed word. A changed stream's
// resources keep only what its new content still names.
//
// Redaction and sanitizing share the walk; what it removes is told entirely by
// RewriteOptions. Resource dictionaries that may be shared are copied before
// they change, and changed pictures, forms and patterns become new objects, so
// other pages and uses keep seeing the originals. Engine thread, inside a qpdf
// step.
namespace Redactor {

// What one walk removes; built by the caller per page.
struct RewriteOptions
{
    QList<QRectF> marks;               // page space
    bool useMarks = false;             // the mark tests apply (redaction)
    bool dropInvisibleText = false;    // glyphs in text render mode 3 go
    QRectF visibleArea;                // empty: not set
    std::set<QPDFObjGen> hiddenGroups; // hidden optional-content groups
    QStringList words;                 // an alternate text holding one goes
};

// Tallies that every walk of one operation adds to.
struct RewriteCounts
{
    int glyphs = 0;
    int images = 0;
    int imagesRemoved = 0;
    int inlineImages = 0;
    int shapes = 0;
    int groups = 0;
    int hiddenParts = 0;
    int altTexts = 0;
    QStringList notes;
};

// The state that "q" saves and "Q" restores.
struct GraphicsState
{
    QTransform ctm;             // user space to page space
    double charSpacing = 0;     // Tc
    double wordSpacing = 0;     // Tw
    double horizontalScale = 1; // Tz / 100
    double leading = 0;         // TL
    double fontSize = 0;        // Tf's size
    double rise = 0;            // Ts
    int renderMode = 0;         // Tr
    std::string fontName;       // Tf's resource name with its slash, or empty
    StrokeStyle stroke;         // w, J, j, M and d, also as an ExtGState sets them
    bool clipped = false;       // a clipping path (or a form's box) bounds what is painted
    QRectF clipBox;             // when clipped: page-space bounds of the clip
    std::string fillPattern;    // the pattern the fill colour names ("/P1"), or empty
    std::string strokePattern;  // the same for the stroke colour
};

// Keeps every object qpdf's content parser reports, with where its text stands.
class Collector : public QPDFObjectHandle::ParserCallbacks
{
public:
    struct Item
    {
        QPDFObjectHandle object;
        std::size_t offset = 0; // where its text begins, after white space and comments
        std::size_t length = 0;
    };

    ~Collector() override;
    void handleObject(QPDFObjectHandle object, std::size_t offset, std::size_t length) override;
    void handleObject(QPDFObjectHandle object) override;
    void handleEOF() override;

    std::vector<Item> items;
};

// One subpath of the path being built: its construction instructions (each with
// the white space before it), the page-space box of its points, and its shape
// in user space (one run for each "m" or "re", more when drawing goes on after
// an "h").
struct Subpath
{
    std::string text;
    QRectF box;
    bool hasPoints = false;
    std::vector<PathRun> runs;
};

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

// Rewrites the page's content: on true its /Resources and /Contents were
// replaced (a new unfiltered stream); on false the page is untouched.
bool rewritePage(QPDF& document, QPDFPageObjectHelper page, const RewriteOptions& options,
                 RewriteCounts* counts);
// Walks the page as rewritePage does and only counts: nothing is written back
// (sanitizing's survey).
void surveyPage(QPDF& document, QPDFPageObjectHelper page, const RewriteOptions& options,
                RewriteCounts* counts);

// A subpath whose box, grown by half a point, mostly lies under a mark, or is
// not much larger than one it meets, or misses the visible area.
bool pathHitsMarks(const QRectF& box, const RewriteOptions& options);
// The box grown by 0.01 overlaps a mark with a positive area.
bool boxHitsMarks(const QRectF& box, const QList<QRectF>& marks);
bool boxHitsMarks(const QRectF& box, const RewriteOptions& options);
// The area is set and the box grown by half a point misses it.
bool outsideVisibleArea(const QRectF& box, const QRectF& area);
// The area of the overlap of two normalised rectangles; 0 when they don't meet.
double overlapArea(const QRectF& a, const QRectF& b);

// One element of a text-showing operand: an adjustment, or a string's codes
// with the glyphs that go and each glyph's advance.
struct ShowSegment
{
    bool isNumber = false;
    double number = 0;
    std::vector<std::string> codes;
    std::vector<bool> removed;
    std::vector<double> advances;
};

// Measures the glyphs of a Tj or TJ operand and, when one goes, writes the TJ
// that shows the others in place to output; true then. The text matrix always
// moves past what was measured.
bool rewriteShowText(ContentRewriter& rewriter, const GraphicsState& state, QTransform* textMatrix,
                     QPDFObjectHandle operand, bool isTJ, std::string* output);
void measureString(ContentRewriter& rewriter, const GraphicsState& state, const FontMetrics& font,
                   QTransform* textMatrix, const std::string& bytes, std::vector<ShowSegment>* segments);
// "<" two upper-case hexadecimal digits per byte ">".
std::string hexString(const std::string& bytes);

// The decision at a Do of a picture XObject (see ContentRewriter::rewriteXObject).
int rewriteImage(ContentRewriter& rewriter, const GraphicsState& state, QPDFObjectHandle image,
                 std::string* replacement);
// A new picture with the samples under the marks painted over, or a null
// handle when the picture can't be decoded or painted.
QPDFObjectHandle redactImage(ContentRewriter& rewriter, QPDFObjectHandle image, const QTransform& ctm);
// Paints the samples under each mark, and one sample around it, black (opaque
// for a soft mask). False, with nothing changed, when the layout is one it
// doesn't handle or the matrix doesn't invert.
bool paintMarks(std::string& samples, int width, int height, int components, int bitsPerComponent, bool cmyk,
                const QTransform& ctm, const RewriteOptions& options, bool softMask);
// The colour components of a colour space, 0 for one the painter doesn't handle.
int colorComponents(QPDFObjectHandle colorSpace, QPDFObjectHandle resources);
bool isDeviceCmyk(QPDFObjectHandle colorSpace);

} // namespace Redactor
