// ContentRewriter: painting paths and shadings that meet the marks: strokes cut short of them, fills and
// shadings clipped.
#include "security/ContentRewriter.h"

#include "security/RedactorPaths.h"
#include "syntax/PdfNumber.h"

#include <algorithm>
#include <cmath>

namespace {

// The B and b families count as filling here and as stroking in paintingStrokes, so one operator
// can be both; "n" is neither.
bool paintingFills(const std::string& op)
{
    return op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*";
}

bool paintingStrokes(const std::string& op)
{
    return op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*";
}

// The page-space box of the subpaths with points; empty when none has any.
QRectF paintingBounds(const std::vector<Redactor::Subpath>& subpaths, const std::vector<bool>* dropped = nullptr)
{
    // Boxes are merged by hand because QRectF::united leaves out a box with neither width nor
    // height. A line from (10,10) to (20,10) and one from (5,30) to (5,40) give (5,10) to (20,40).
    QRectF bounds;
    bool any = false;
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
        if (!subpaths[i].hasPoints || (dropped && (*dropped)[i])) {
            continue;
        }
        const QRectF& box = subpaths[i].box;
        bounds = any ? QRectF(QPointF(std::min(bounds.left(), box.left()), std::min(bounds.top(), box.top())),
                              QPointF(std::max(bounds.right(), box.right()),
                                      std::max(bounds.bottom(), box.bottom())))
                     : box;
        any = true;
    }
    return bounds;
}

// The dash instruction that starts the dash pattern offset further along.
std::string paintingDash(const Redactor::StrokeStyle& style, double offset)
{
    std::string text = "[";
    for (std::size_t i = 0; i < style.dash.size(); ++i) {
        text += (i ? " " : "") + PdfNumber::text(style.dash[i], 4).toStdString();
    }
    return text + "] " + PdfNumber::text(style.dashPhase + offset, 4).toStdString() + " d";
}

} // namespace

namespace Redactor {

// Takes the first way that applies: paint around the marks, split painting from clipping, copy the
// path whole, or leave out the subpaths that are hit. Each way ends the pending path, so the next
// one starts afresh.
void ContentRewriter::paintPath(const Instruction& in)
{
    const std::string& op = in.op;
    // A clipping path is exempt here because losing a subpath would change what shows afterwards;
    // paintClippingPath takes care of its painting. "n" paints nothing, so it has nothing to drop.
    const bool keepAll = m_path.clip || op == "n" || (!m_options.useMarks && m_options.visibleArea.isEmpty());
    std::vector<bool> dropped(m_path.subpaths.size(), false);
    int droppedCount = 0;
    bool remains = false;
    for (std::size_t i = 0; i < m_path.subpaths.size(); ++i) {
        const Subpath& subpath = m_path.subpaths[i];
        if (!keepAll && subpath.hasPoints && pathHitsMarks(subpath.box, m_options)) {
            dropped[i] = true;
            ++droppedCount;
        } else if (subpath.hasPoints) {
            // Subpaths without points are neither dropped nor a reason to paint: their text is
            // written only if something else remains.
            remains = true;
        }
    }
    // Asked even when no subpath is dropped, since a mark may meet only part of one. On false
    // nothing has been written and the steps below still apply; on true the dropped subpaths are
    // already counted.
    if (!keepAll && remains && m_options.useMarks && paintAroundMarks(in, dropped, droppedCount)) {
        m_path = PendingPath{};
        return;
    }
    if (m_path.clip && op != "n" && m_options.useMarks && paintClippingPath(in)) {
        return;
    }
    const bool fills = paintingFills(op);
    const bool strokes = paintingStrokes(op);
    if (droppedCount == 0) {
        // A clipping path bounds what follows once it is painted.
        const bool clip = m_path.clip;
        // Read from m_path before flushPath, as is the clip flag; m_path isn't looked at again in
        // this branch.
        const QRectF bounds = paintingBounds(m_path.subpaths);
        flushPath();
        copy(in);
        notePainting(fills, strokes);
        if (clip) {
            // The clip is tracked as the box around its shape, so it may be larger than the real
            // clip. Nested clips only shrink it, and clipBox counts only once clipped is set.
            m_state.clipBox = m_state.clipped ? m_state.clipBox.intersected(bounds) : bounds;
            m_state.clipped = true;
        }
        return;
    }
    m_counts->shapes += droppedCount;
    m_changed = true;
    if (remains) {
        for (std::size_t i = 0; i < m_path.subpaths.size(); ++i) {
            if (!dropped[i]) {
                m_out += m_path.subpaths[i].text;
            }
        }
        writeStateText();
        m_out += m_path.clipText;
        copy(in);
        notePainting(fills, strokes);
    } else {
        // The painting operator goes along with the last subpath; only the state set among the
        // subpaths is written.
        writeStateText();
    }
    m_path = PendingPath{};
}

// Returns false with nothing written when no mark meets the path, and paintPath then copies it as
// it stands. On true, the painting and the clip have been written as two separate paths and m_path
// is reset.
bool ContentRewriter::paintClippingPath(const Instruction& in)
{
    // The painting goes as an ordinary path's would; the clip, which holds
    // from after the painting on, keeps the whole shape.
    std::vector<bool> dropped(m_path.subpaths.size(), false);
    int droppedCount = 0;
    bool remains = false;
    for (std::size_t i = 0; i < m_path.subpaths.size(); ++i) {
        const Subpath& subpath = m_path.subpaths[i];
        if (subpath.hasPoints && pathHitsMarks(subpath.box, m_options)) {
            dropped[i] = true;
            ++droppedCount;
        } else if (subpath.hasPoints) {
            remains = true;
        }
    }
    const bool around = remains && paintAroundMarks(in, dropped, droppedCount);
    if (!around && droppedCount == 0) {
        return false;
    }
    // paintAroundMarks has already counted the shapes and written the state text when it succeeds;
    // doing so again here would count them twice.
    if (!around) {
        m_counts->shapes += droppedCount;
        m_changed = true;
        writeStateText();
        if (remains) {
            std::string texts;
            for (std::size_t i = 0; i < m_path.subpaths.size(); ++i) {
                if (!dropped[i]) {
                    texts += m_path.subpaths[i].text;
                }
            }
            put(texts);
            put(in.op);
            notePainting(paintingFills(in.op), paintingStrokes(in.op));
        }
    }
    // The painting operator ended the first path, so the clip needs the path a second time, now
    // with the dropped subpaths too. "n" then ends it without painting.
    std::string texts;
    for (const Subpath& subpath : m_path.subpaths) {
        texts += subpath.text;
    }
    put(texts);
    m_out += m_path.clipText;
    put("n");
    const QRectF bounds = paintingBounds(m_path.subpaths);
    m_state.clipBox = m_state.clipped ? m_state.clipBox.intersected(bounds) : bounds;
    m_state.clipped = true;
    m_path = PendingPath{};
    return true;
}

// Replaces one painting operator by a clipped fill, a cut stroke or both. Both tests run before
// any output, so a false return leaves the stream as it was and the caller free to choose another
// way.
bool ContentRewriter::paintAroundMarks(const Instruction& in, const std::vector<bool>& dropped,
                                       int droppedCount)
{
    const std::string& op = in.op;
    const bool fills = paintingFills(op);
    const bool strokes = paintingStrokes(op);
    const bool evenOdd = op == "f*" || op == "B*" || op == "b*";
    const bool closeLast = op == "s" || op == "b" || op == "b*";
    const std::vector<Subpath>& subpaths = m_path.subpaths;
    const std::size_t count = subpaths.size();
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < count; ++i) {
        if (!dropped[i] && subpaths[i].hasPoints) {
            drawn.push_back(i);
        }
    }
    const QRectF drawnBox = paintingBounds(subpaths, &dropped);
    // Shared by the fill and the stroke tests, so a subpath met by both counts once: one dropped
    // and two touched subpaths add 3 to the shapes.
    std::vector<bool> touched(count, false);
    const QList<QRectF> fillMarks = fills ? marksOnFill(drawn, drawnBox, evenOdd, touched) : QList<QRectF>();
    std::vector<std::vector<StrokePiece>> pieces(count);
    std::vector<bool> cut(count, false);
    const bool anyCut = strokes && cutStrokesAtMarks(drawn, closeLast, pieces, cut, touched);
    if (fillMarks.isEmpty() && !anyCut) {
        return false;
    }

    m_counts->shapes += droppedCount + int(std::count(touched.begin(), touched.end(), true));
    m_changed = true;
    // The line style and colours set inside the path hold for all that follows.
    writeStateText();
    // The fill goes first because operators such as B paint the stroke over the fill.
    if (fills) {
        writeClippedFill(dropped, fillMarks, drawnBox, evenOdd);
    }
    if (strokes) {
        writeCutStrokes(dropped, drawn, cut, pieces, closeLast);
    }
    return true;
}

// Returns the marks that the fill meets and sets touched for the subpaths concerned. The drawn
// subpaths are tested together, since whether a point is filled can depend on them all, as with a
// hole inside an outline.
QList<QRectF> ContentRewriter::marksOnFill(const std::vector<std::size_t>& drawn, const QRectF& drawnBox,
                                           bool evenOdd, std::vector<bool>& touched)
{
    const QTransform& ctm = m_state.ctm;
    const std::vector<Subpath>& subpaths = m_path.subpaths;
    QList<QRectF> fillMarks;
    // These point into m_path.subpaths, so the path must not change while they are in use.
    std::vector<const PathRun*> runs;
    for (std::size_t i : drawn) {
        for (const PathRun& run : subpaths[i].runs) {
            runs.push_back(&run);
        }
    }
    for (const QRectF& mark : m_options.marks) {
        QRectF area = mark.normalized();
        if (m_state.clipped) {
            area = area.intersected(m_state.clipBox);
        }
        // The margin gives a box without width or height some area: one from (0,5) to (10,5)
        // becomes 0.02 high. This cheap test also spares most distant marks the exact one.
        if (overlapArea(area, drawnBox.adjusted(-0.01, -0.01, 0.01, 0.01)) <= 0 ||
            !fillMeetsRect(runs, ctm, evenOdd, area)) {
            continue;
        }
        fillMarks.append(mark);
        // Clipping the fill leaves the pattern's own content in place. The region is kept so that
        // finishResources can have rewritePattern remove what the tiles show there.
        if (!m_state.fillPattern.empty()) {
            m_patternRegions[m_state.fillPattern].append(area.intersected(drawnBox));
        }
        for (std::size_t i : drawn) {
            std::vector<const PathRun*> own;
            for (const PathRun& run : subpaths[i].runs) {
                own.push_back(&run);
            }
            // Each subpath is tested alone here, only to learn which ones to count; a hit from an
            // earlier mark stands.
            touched[i] = touched[i] || fillMeetsRect(own, ctm, false, area);
        }
    }
    return fillMarks;
}

bool ContentRewriter::cutStrokesAtMarks(const std::vector<std::size_t>& drawn, bool closeLast,
                                        std::vector<std::vector<StrokePiece>>& pieces, std::vector<bool>& cut,
                                        std::vector<bool>& touched)
{
    const std::vector<Subpath>& subpaths = m_path.subpaths;
    bool anyCut = false;
    // A wide line paints beyond its points, so the box is widened by the stroke's reach before it
    // is compared with the marks.
    const double reach = strokeExtent(m_state.ctm, m_state.stroke);
    for (std::size_t i : drawn) {
        const QRectF reached = subpaths[i].box.adjusted(-reach, -reach, reach, reach);
        if (!boxHitsMarks(reached, m_options.marks)) {
            continue;
        }
        // A copy, because closing the last run below must not alter m_path, which is still needed
        // for writing.
        std::vector<PathRun> runs = subpaths[i].runs;
        // The closing operators also stroke the side back to the start, so that side has to be cut
        // at the marks as well.
        if (closeLast && i == drawn.back() && !runs.empty()) {
            runs.back().closed = true;
        }
        cut[i] = cutStroke(runs, m_state.ctm, m_state.stroke, m_options.marks, &pieces[i]);
        if (!cut[i]) {
            continue;
        }
        anyCut = true;
        touched[i] = true;
        if (!m_state.strokePattern.empty()) {
            for (const QRectF& mark : m_options.marks) {
                // Only the part of the mark that the stroke can reach, within the clip, is
                // recorded against the pattern.
                QRectF area = mark.normalized().intersected(reached);
                if (m_state.clipped) {
                    area = area.intersected(m_state.clipBox);
                }
                if (!area.isEmpty()) {
                    m_patternRegions[m_state.strokePattern].append(area);
                }
            }
        }
    }
    return anyCut;
}

// Writes the fill half of the operator, so B* becomes f* here and its stroke follows separately.
void ContentRewriter::writeClippedFill(const std::vector<bool>& dropped, const QList<QRectF>& fillMarks,
                                       const QRectF& drawnBox, bool evenOdd)
{
    const std::vector<Subpath>& subpaths = m_path.subpaths;
    std::string texts;
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
        if (!dropped[i]) {
            texts += subpaths[i].text;
        }
    }
    const char* fillOp = evenOdd ? "f*" : "f";
    // Happens when an operator both fills and strokes and only the stroke was cut: the fill needs
    // no clip.
    if (fillMarks.isEmpty()) {
        put(texts);
        put(fillOp);
        notePainting(true, false);
        return;
    }
    // A CTM that doesn't invert paints no area: then there is no fill to keep.
    const std::string clip = exclusionClip(fillMarks, drawnBox, m_state.ctm);
    if (!clip.empty()) {
        // The q and Q keep the exclusion clip to this fill; without them it would also cut the
        // strokes written next and all later content.
        put("q");
        m_out += clip;
        put(texts);
        put(fillOp);
        put("Q");
        notePainting(true, false);
    }
}

// Gathers uncut subpaths and pieces that need no dash shift into one path under a single S. Dashed
// pieces that start part-way are painted one by one after it.
void ContentRewriter::writeCutStrokes(const std::vector<bool>& dropped, const std::vector<std::size_t>& drawn,
                                      const std::vector<bool>& cut,
                                      const std::vector<std::vector<StrokePiece>>& pieces, bool closeLast)
{
    const std::vector<Subpath>& subpaths = m_path.subpaths;
    const StrokeStyle& style = m_state.stroke;
    std::string main;
    std::vector<std::string> phased;
    bool stroked = false;
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
        if (dropped[i]) {
            continue;
        }
        if (!cut[i]) {
            main += subpaths[i].text;
            if (closeLast && !drawn.empty() && i == drawn.back()) {
                // The operator written below is S, which doesn't close the path as s would, so the
                // closing is spelled out.
                main += " h";
            }
            stroked = stroked || subpaths[i].hasPoints;
            continue;
        }
        for (const StrokePiece& piece : pieces[i]) {
            // Dashes start afresh with every subpath: a piece that begins
            // part-way along its line says where in the pattern it is.
            if (style.dashed() && piece.offset > 0) {
                // With dashes of 3 and gaps of 2 at phase 0, a piece that starts 12 along gets
                // phase 12, which is 2 into a dash, just where the whole line would be. The q and
                // Q keep that dash from later strokes.
                phased.push_back("q " + paintingDash(style, piece.offset) + runText(piece.run) + " S Q");
            } else {
                main += runText(piece.run);
                stroked = true;
            }
        }
    }
    if (stroked) {
        put(main);
        put("S");
    }
    for (const std::string& text : phased) {
        put(text);
    }
    // A stroke with no part left isn't noted as painting.
    if (stroked || !phased.empty()) {
        notePainting(false, true);
    }
}

// Returns true for every sh, even one that is left out, so true means handled rather than written.
bool ContentRewriter::handleShading(const Instruction& in)
{
    if (in.op != "sh") {
        return false;
    }
    if (!m_options.useMarks || m_options.marks.isEmpty()) {
        copy(in);
        return true;
    }
    // Where the shading can paint: inside the clip and its own box, when it
    // has one; an unbounded shading fills whatever the clip leaves.
    bool bounded = m_state.clipped;
    QRectF extent = m_state.clipBox;
    QPDFObjectHandle shadings =
        m_resources.isDictionary() ? m_resources.getKey("/Shading") : QPDFObjectHandle::newNull();
    QPDFObjectHandle shading =
        shadings.isDictionary() ? shadings.getKey(nameOrEmpty(operand(in, 0))) : QPDFObjectHandle::newNull();
    // Some shadings are streams, which keep their /BBox in the stream's dictionary.
    QPDFObjectHandle dict = shading.isStream() ? shading.getDict() : shading;
    if (dict.isDictionary() && dict.getKey("/BBox").isArray()) {
        // The box is given in user space; under a rotation, mapRect returns the upright box around
        // it, so the extent can be larger than the area painted.
        const QRectF box = m_state.ctm.mapRect(rectFromArray(dict.getKey("/BBox")));
        extent = bounded ? extent.intersected(box) : box;
        bounded = true;
    }
    // Nothing can show in an empty extent, so the shading stays as it is. Written with negations
    // so that a NaN size counts as empty too.
    if (bounded && (!(extent.width() > 0) || !(extent.height() > 0))) {
        copy(in);
        return true;
    }
    QList<QRectF> met;
    for (const QRectF& mark : m_options.marks) {
        const QRectF m = mark.normalized();
        // Only a single mark that covers the whole extent removes the shading; several marks that
        // cover it between them are left to the clip below.
        if (bounded && m.contains(extent)) {
            // Wholly under a mark: the shading goes.
            ++m_counts->shapes;
            m_changed = true;
            return true;
        }
        // Without bounds the shading may paint anywhere, so every mark counts as met.
        if (!bounded || overlapArea(extent, m) > 0) {
            met.append(m);
        }
    }
    // The exclusion needs an outer box. An unbounded shading gets one reaching 20000 units beyond
    // the first mark on each side, so a mark 100 wide gives a box 40100 wide.
    const std::string clip =
        met.isEmpty()
            ? std::string()
            : exclusionClip(met, bounded ? extent : met.front().adjusted(-2e4, -2e4, 2e4, 2e4), m_state.ctm);
    if (clip.empty()) {
        copy(in);
        return true;
    }
    // The instruction is put together by hand here instead of going through copy, so its names are
    // noted separately; tidyResources removes shadings that nothing names.
    noteNames(in);
    m_out += in.gap;
    put("q");
    m_out += clip;
    put(in.text);
    put("Q");
    ++m_counts->shapes;
    m_changed = true;
    return true;
}

} // namespace Redactor
