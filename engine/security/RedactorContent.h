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
#include <future>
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

class ContentRewriter;

// What one walk removes; built by the caller per page.
struct RewriteOptions
{
    QList<QRectF> marks;               // page space
    bool useMarks = false;             // the mark tests apply (redaction)
    bool dropInvisibleText = false;    // glyphs in text render mode 3 go
    QRectF visibleArea;                // empty: not set
    std::set<QPDFObjGen> hiddenGroups; // hidden optional-content groups
    QStringList words;                 // an alternate text holding one goes
    // When valid, the words are still being collected on another thread and
    // come from here instead: a walk waits for them where it first needs them
    // (at an alternate text), so the rest of the walk runs meanwhile.
    std::shared_future<QStringList> wordsLater;

    // The words, waited for when they are still to come; throws what the
    // collecting thread handed on instead of them.
    const QStringList& wordList() const { return wordsLater.valid() ? wordsLater.get() : words; }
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

// Rewrites the page's content: on true its /Resources and /Contents were
// replaced (a new unfiltered stream); on false the page is untouched.
bool rewritePage(QPDF& document, QPDFPageObjectHelper page, const RewriteOptions& options,
                 RewriteCounts* counts);
// The same for a caller that puts the content into a stream of its own: on
// true the page's /Resources were replaced and content holds its new
// content; its /Contents stay as they were.
bool rewritePageContent(QPDF& document, QPDFPageObjectHelper page, const RewriteOptions& options,
                        RewriteCounts* counts, std::string* content);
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

// One element of a text-showing operand: an adjustment, or a string's bytes
// with the number of bytes of each code, the glyphs that go and each glyph's
// advance.
struct ShowSegment
{
    bool isNumber = false;
    double number = 0;
    std::string bytes;
    std::vector<int> lengths;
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
