// ContentRewriter: the walk over one stream, paths, text, marked content and form XObjects.
#include "security/ContentRewriter.h"

#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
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

// Graphics-state operators that may stand inside a path; they are set aside
// with it and always written, whatever becomes of its subpaths.
const std::set<std::string>& contentSetAside()
{
    // Built once, on the first call, and shared after that. The set is looked up both for a
    // pending path and for instructions outside one.
    static const std::set<std::string> ops{"w", "J", "j", "M", "d",  "ri", "i",  "gs",  "RG", "rg",
                                           "G", "g", "K", "k", "CS", "cs", "SC", "SCN", "sc", "scn"};
    return ops;
}

// Closing with "h" and the rectangle "re" count as construction, so neither of them settles a
// pending path.
bool contentIsConstruction(const std::string& op)
{
    return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

// "n" paints nothing but ends the path like the others, so it belongs here: a path used only for
// clipping is settled by it.
bool contentIsPainting(const std::string& op)
{
    return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" ||
           op == "b" || op == "b*" || op == "n";
}

// A clip operator doesn't end the path. It takes effect with the painting operator that follows,
// so it is held back until then.
bool contentIsClip(const std::string& op)
{
    return op == "W" || op == "W*";
}

// Grows the box to take in one more point. Curves pass their control points too, and a curve lies
// within the hull of those, so the box encloses it. With a box from (10,20) to (10,20), the point
// (4,50) gives left 4, right 10, top 20, bottom 50; top is the smaller y here.
void contentExtend(Redactor::Subpath& subpath, const QPointF& point)
{
    // The flag is needed because a box around a single point has no width or height, and
    // QRectF::united ignores such a rectangle; a first point would be lost that way.
    if (!subpath.hasPoints) {
        subpath.box = QRectF(point, QSizeF(0, 0));
        subpath.hasPoints = true;
        return;
    }
    const double left = std::min(subpath.box.left(), point.x());
    const double right = std::max(subpath.box.right(), point.x());
    const double lower = std::min(subpath.box.top(), point.y());
    const double upper = std::max(subpath.box.bottom(), point.y());
    subpath.box = QRectF(QPointF(left, lower), QPointF(right, upper));
}

// True when one of /ActualText, /Alt and /E of the property list holds one of
// the options' words; the words are asked for only when one of them holds text.
bool contentAltHoldsWord(QPDFObjectHandle properties, const Redactor::RewriteOptions& options)
{
    for (const char* key : {"/ActualText", "/Alt", "/E"}) {
        const QString text = QpdfTools::textValue(properties.getKey(key));
        if (text.isEmpty()) {
            continue;
        }
        for (const QString& word : options.wordList()) {
            // An empty word is contained in every string and would match any text, so it is passed
            // over.
            if (!word.isEmpty() && text.contains(word, Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

// True when nothing but white space and comments follows the last object the
// parser reported.
bool contentParsedToEnd(const std::string& content, const std::vector<Redactor::Collector::Item>& items)
{
    // For "q Q % end" and a line feed, the last object ends at 3; the blank is stepped over, the
    // comment skipped up to the line feed, and the result is true. For "q Q (abc" with no object
    // reported for the string, the scan stops at the parenthesis with false.
    std::size_t at = items.empty() ? 0 : items.back().offset + items.back().length;
    while (at < content.size()) {
        const char c = content[at];
        if (c == '%') {
            const std::size_t end = content.find_first_of("\r\n", at);
            // The line break itself is left for the next pass, which takes it as white space; a
            // comment without one runs to the end of the content.
            at = end == std::string::npos ? content.size() : end;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
            ++at;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

namespace Redactor {

// The document, options and counts are held by reference or pointer, so they must outlive this
// object, and counts must not be null.
ContentRewriter::ContentRewriter(QPDF& document, const RewriteOptions& options, RewriteCounts* counts)
    : m_document(document), m_options(options), m_counts(counts)
{
}

// Parses the content first and walks it only when all of it could be read, so a half-read stream
// never yields output. Output, saved states and open sections are not reset here, which is why one
// object serves one call.
bool ContentRewriter::rewrite(const std::string& content, QPDFObjectHandle resources,
                              const GraphicsState& start, std::string* output, int depth,
                              std::set<QPDFObjGen>* ancestors)
{
    // A handle to the caller's dictionary, not a copy: entries replaced during the walk show up in
    // the caller's dictionary too.
    m_resources = resources;
    m_depth = depth;
    m_baseCtm = start.ctm;
    std::set<QPDFObjGen> ownAncestors;
    m_ancestors = ancestors ? ancestors : &ownAncestors;
    m_state = start;
    Collector collector;
    QString unreadable;
    // Taken before parsing, so that a warning left by earlier work on the document isn't reported
    // as the reason for this stream.
    const std::size_t warnings = m_document.numWarnings();
    try {
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&m_document, content);
        stream.parseAsContents(&collector);
        // qpdf stops at some errors with a warning instead of throwing; what it
        // didn't read would pass through unseen, so the stream counts as
        // unreadable just the same.
        if (!contentParsedToEnd(content, collector.items)) {
            unreadable = QStringLiteral("parse error");
            if (m_document.numWarnings() > warnings) {
                unreadable = QString::fromStdString(m_document.getWarnings().back().getMessageDetail());
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the stream. Without this clause the next one
        // would catch it and leave the drawing out as unreadable.
        throw;
    } catch (const std::exception& e) {
        unreadable = QpdfFailure::logText(e);
    }
    if (!unreadable.isNull()) {
        // The library's words are for the log; the note says what it means.
        AppData::appendLog(QStringLiteral("protect.log"), QStringLiteral("unreadable drawing: %1").arg(unreadable));
        m_counts->notes.append(QStringLiteral("A drawing couldn't be read; it was left out."));
        // Output is emptied and the result is true, so the caller puts nothing in the stream's
        // place. Content that was empty to begin with has nothing to leave out and counts as
        // unchanged.
        output->clear();
        return !content.empty();
    }
    m_out.reserve(content.size());
    walk(collector.items, content);
    // Output stays untouched here, and the caller keeps its original bytes, even though the walk
    // has built a full copy in m_out.
    if (!m_changed) {
        m_ancestors = nullptr;
        return false;
    }
    // This must come before m_out is moved away: the offsets in m_patternSets point into it.
    finishResources();
    m_ancestors = nullptr;
    *output = std::move(m_out);
    return true;
}

// Collects operands until an operator closes the instruction, then cuts its text out of the
// content instead of writing it anew, so what is kept stays the same byte for byte. In "1 0 0 rg 5
// w" the first instruction is bytes 0 to 8 with no gap; the second has the gap " " and the text "5
// w".
void ContentRewriter::walk(const std::vector<Collector::Item>& items, const std::string& content)
{
    m_items = &items;
    std::size_t lastEnd = 0;
    std::vector<std::size_t> operands;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Collector::Item& item = items[i];
        QPDFObjectHandle object = item.object;
        if (!object.isOperator()) {
            operands.push_back(i);
            continue;
        }
        Instruction in;
        in.op = object.getOperatorValue();
        in.operands = std::move(operands);
        // A vector that was moved from has no promised content, so it is cleared before the next
        // instruction collects into it.
        operands.clear();
        const std::size_t end = std::min(item.offset + item.length, content.size());
        std::size_t start = in.operands.empty() ? item.offset : items[in.operands.front()].offset;
        // Keeps the start between the end of the previous instruction and the end of this one, so
        // no byte is written twice and no length below turns negative. The inner min keeps the
        // lower bound from passing the upper one, which std::clamp requires.
        start = std::clamp(start, std::min(lastEnd, end), end);
        if (start > lastEnd) {
            in.gap = content.substr(lastEnd, start - lastEnd);
        }
        in.text = content.substr(start, end - start);
        handle(in);
        lastEnd = std::max(lastEnd, end);
    }
    // The content ended before a painting operator came, so nothing decides this path and it is
    // written as it was collected.
    if (m_path.active) {
        flushPath();
    }
    if (lastEnd < content.size()) {
        // What follows the last whole instruction of a page with marks (an
        // operand that no operator takes, a string left open) is no drawing,
        // but it holds what it holds: it goes, white space aside.
        const std::string rest = content.substr(lastEnd);
        const bool blank = std::all_of(rest.cbegin(), rest.cend(), [](char c) {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
        });
        if (m_options.useMarks && !blank) {
            m_changed = true;
        } else {
            m_out += rest;
        }
    }
    // The items belong to the caller's collector, so operand and number may be used only while
    // this walk runs.
    m_items = nullptr;
}

// A missing operand reads as null, so handlers can ask for what an operator needs without counting
// first: a short "l" gets 0 for the coordinate it lacks.
QPDFObjectHandle ContentRewriter::operand(const Instruction& in, std::size_t index) const
{
    if (index >= in.operands.size()) {
        return QPDFObjectHandle::newNull();
    }
    return (*m_items)[in.operands[index]].object;
}

double ContentRewriter::number(const Instruction& in, std::size_t index) const
{
    return numberOr(operand(in, index), 0);
}

// Offers the instruction to each handler in turn until one takes it; what none takes is copied.
// The order matters, as several handlers act only if an earlier one declined.
void ContentRewriter::handle(const Instruction& in)
{
    // A pending path is decided by its own operators; any other writes it
    // first. Without one there is nothing to tell.
    if (m_path.active && !contentIsConstruction(in.op) && !contentIsPainting(in.op) && !contentIsClip(in.op) &&
        contentSetAside().count(in.op) == 0) {
        flushPath();
    }
    // These two come before the test for a dropped section, because they must see its nested BDC
    // and EMC to find its end, and the EI that ends an image inside it.
    if (handleInlineImage(in) || handleMarkedContent(in)) {
        return;
    }
    // Graphics-state operators in a dropped section are neither written nor applied, so m_state
    // keeps matching what the output sets.
    if (m_droppedDepth > 0) {
        return;
    }
    // handlePath goes first so that a style operator inside a pending path is set aside with it;
    // handleStyle would write it straight into the output, ahead of the path.
    if (handlePath(in) || handleState(in) || handleStyle(in) || handleText(in) || handleShading(in)) {
        return;
    }
    if (in.op == "Do") {
        handleDo(in);
        return;
    }
    copy(in);
}

// The names are noted together with the text, since the clean-up of resources relies on m_named to
// tell which ones the output still uses.
void ContentRewriter::copy(const Instruction& in)
{
    noteNames(in);
    m_out += in.gap + in.text;
}

void ContentRewriter::put(const std::string& text)
{
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
    if (!m_out.empty() && !text.empty() && !blank(m_out.back()) && !blank(text.front())) {
        m_out += ' ';
    }
    m_out += text;
}

// With skipPattern the last operand is left out: in "/P1 scn" the pattern alone isn't yet a use,
// only a painting made with it is, and notePainting records that.
void ContentRewriter::noteNames(const Instruction& in, bool skipPattern)
{
    for (std::size_t i = 0; i < in.operands.size(); ++i) {
        if (skipPattern && i + 1 == in.operands.size()) {
            break;
        }
        noteObject((*m_items)[in.operands[i]].object);
    }
}

void ContentRewriter::noteObject(QPDFObjectHandle object, int depth)
{
    // Operands nest only as deep as property lists and TJ arrays go.
    if (depth > 4) {
        return;
    }
    if (object.isName()) {
        m_named.insert(object.getName());
    } else if (object.isArray()) {
        for (QPDFObjectHandle item : object.aitems()) {
            noteObject(item, depth + 1);
        }
    } else if (object.isDictionary()) {
        // Only the values are looked at. Keys of a property list are not resource names.
        for (const std::string& key : object.getKeys()) {
            noteObject(object.getKey(key), depth + 1);
        }
    }
}

// Carries out the decision of rewriteXObject and keeps the name sets in step with it. The same
// name may land in both the kept and the dropped set when it is drawn twice with different
// outcomes.
void ContentRewriter::handleDo(const Instruction& in)
{
    const std::string name = nameOrEmpty(operand(in, 0));
    // A picture may name its colour space among these resources.
    QPDFObjectHandle xobjects =
        m_resources.isDictionary() ? m_resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    QPDFObjectHandle xobject = xobjects.isDictionary() ? xobjects.getKey(name) : QPDFObjectHandle::newNull();
    if (xobject.isStream() && xobject.getDict().getKey("/ColorSpace").isName()) {
        m_named.insert(xobject.getDict().getKey("/ColorSpace").getName());
    }
    std::string replacement;
    switch (rewriteXObject(m_state, name, &replacement)) {
    case 0:
        m_keptNames.insert(name);
        copy(in);
        // A form can paint with the colours in force where it is drawn, filling or stroking, so
        // both current patterns count as used.
        notePainting(true, true);
        break;
    case 1:
        m_droppedNames.insert(name);
        // A form's replacement reads "/QvRdx1 Do"; the part before the blank is the new resource
        // name, which would otherwise not be noted, as this text doesn't go through copy.
        m_named.insert(replacement.substr(0, replacement.find(' ')));
        m_out += in.gap + replacement;
        m_changed = true;
        notePainting(true, true);
        break;
    // Neither the instruction nor the gap before it is written.
    default:
        m_droppedNames.insert(name);
        m_changed = true;
        break;
    }
}

// Records the patterns in force at the moment of painting; a pattern that is set and then replaced
// before anything is painted is not recorded.
void ContentRewriter::notePainting(bool fills, bool strokes)
{
    if (fills && !m_state.fillPattern.empty()) {
        m_usedPatterns.insert(m_state.fillPattern);
    }
    if (strokes && !m_state.strokePattern.empty()) {
        m_usedPatterns.insert(m_state.strokePattern);
    }
}

// Writes the image as it comes and decides at EI, cutting the output back to where it started if
// the image must go. Between BI and EI every instruction is taken here, so image entries never
// reach the other handlers.
bool ContentRewriter::handleInlineImage(const Instruction& in)
{
    if (m_inImage) {
        copy(in);
        if (in.op == "EI") {
            m_inImage = false;
            // An image fills the unit square of user space, so mapping that square gives its
            // bounds on the page, also when it is turned or skewed.
            const QRectF box = m_state.ctm.mapRect(QRectF(0, 0, 1, 1));
            // The section around it was already counted as a hidden part and marked as a change,
            // so the image is taken back without a count of its own.
            if (m_droppedDepth > 0) {
                m_out.resize(m_imageStart);
            } else if (boxHitsMarks(box, m_options) || outsideVisibleArea(box, m_options.visibleArea)) {
                m_out.resize(m_imageStart);
                ++m_counts->inlineImages;
                m_changed = true;
            } else {
                notePainting(true, false); // an image mask paints with the fill colour
            }
        }
        return true;
    }
    if (in.op != "BI") {
        return false;
    }
    // Noted before BI is copied, so cutting back also removes the gap in front of it.
    m_imageStart = m_out.size();
    copy(in);
    m_inImage = true;
    return true;
}

// Keeps one entry in m_sections per open section so that each EMC shares the fate of its opening
// operator. A hidden BDC with a BMC inside takes m_droppedDepth through 1, 2, 1, 0, and none of
// the four operators is written.
bool ContentRewriter::handleMarkedContent(const Instruction& in)
{
    if (in.op == "EMC") {
        // An EMC without an open section counts as not dropped and is copied as it stands.
        const bool dropped = !m_sections.empty() && m_sections.back();
        if (!m_sections.empty()) {
            m_sections.pop_back();
        }
        if (dropped) {
            --m_droppedDepth;
        } else if (m_droppedDepth == 0) {
            copy(in);
        }
        return true;
    }
    if (in.op != "BDC" && in.op != "BMC") {
        return false;
    }
    // A section within a dropped one is dropped as well, whatever its own tag, so that its EMC
    // isn't taken for the end of the outer one.
    bool dropped = m_droppedDepth > 0;
    if (!dropped && in.op == "BDC" && !m_options.hiddenGroups.empty() &&
        operand(in, 0).isNameAndEquals("/OC")) {
        QPDFObjectHandle properties = operand(in, 1);
        // The group is usually given by a resource name, which leads to the object through
        // /Properties; a name that can't be looked up leaves null, and the section stays.
        if (properties.isName() && m_resources.isDictionary()) {
            QPDFObjectHandle all = m_resources.getKey("/Properties");
            properties = all.isDictionary() ? all.getKey(properties.getName()) : QPDFObjectHandle::newNull();
        }
        // Hidden groups are known by object number, so only an indirect object can match one.
        dropped = properties.isIndirect() && m_options.hiddenGroups.count(properties.getObjGen()) != 0;
    }
    if (dropped) {
        // Only the outermost section is counted; those nested in it are part of the same hidden
        // piece.
        if (m_droppedDepth == 0) {
            ++m_counts->hiddenParts;
            m_changed = true;
        }
        ++m_droppedDepth;
        m_sections.push_back(true);
        return true;
    }
    m_sections.push_back(false);
    QPDFObjectHandle properties = operand(in, 1);
    if (in.op == "BDC" && properties.isDictionary() && contentAltHoldsWord(properties, m_options)) {
        // Works on a copy so the parsed operand stays as it was. Other entries survive: a /Span
        // with /ActualText and /MCID 3 is written with /MCID 3 alone, and the section stays open
        // for its own EMC.
        QPDFObjectHandle kept = properties.shallowCopy();
        kept.removeKey("/ActualText");
        kept.removeKey("/Alt");
        kept.removeKey("/E");
        m_out += in.gap + operand(in, 0).unparse() + " " + kept.unparse() + " BDC";
        noteObject(operand(in, 0));
        noteObject(kept);
        ++m_counts->altTexts;
        m_changed = true;
        return true;
    }
    copy(in);
    return true;
}

// Collects a path without writing it, until a painting operator hands it to paintPath. Each
// subpath keeps its original text, its bounds under the current matrix and, through
// addConstruction, its geometry in user space.
bool ContentRewriter::handlePath(const Instruction& in)
{
    const std::string& op = in.op;
    if (contentIsConstruction(op)) {
        if (!m_path.active) {
            m_path = PendingPath{};
            m_path.active = true;
        }
        // A path that starts with something other than "m" or "re" still gets a subpath, so back()
        // below has an element to refer to.
        if (op == "m" || op == "re" || m_path.subpaths.empty()) {
            m_path.subpaths.emplace_back();
        }
        // This reference and the lambda below point into the vector, so nothing may be appended to
        // it until they are done; the emplace_back for "re" is therefore the last step.
        Subpath& subpath = m_path.subpaths.back();
        subpath.text += in.gap + in.text;
        addConstruction(in);
        auto point = [&](std::size_t x, std::size_t y) {
            contentExtend(subpath, m_state.ctm.map(QPointF(number(in, x), number(in, y))));
        };
        if (op == "m" || op == "l") {
            point(0, 1);
        } else if (op == "c") {
            point(0, 1);
            point(2, 3);
            point(4, 5);
        } else if (op == "v" || op == "y") {
            point(0, 1);
            point(2, 3);
        } else if (op == "re") {
            const double x = number(in, 0);
            const double y = number(in, 1);
            const double w = number(in, 2);
            const double h = number(in, 3);
            // All four corners are mapped one by one, since a rotating matrix can make any of them
            // the outermost; a negative width or height needs no special case either.
            for (const QPointF& p :
                 {QPointF(x, y), QPointF(x + w, y + h), QPointF(x + w, y), QPointF(x, y + h)}) {
                contentExtend(subpath, m_state.ctm.map(p));
            }
            // Drawing that goes on after a rectangle gets a subpath of its own. When none follows,
            // this one stays empty, with hasPoints false.
            m_path.subpaths.emplace_back();
        }
        return true;
    }
    // A painting or clip operator without a path is left to the caller, which copies it.
    if (!m_path.active) {
        return false;
    }
    if (contentSetAside().count(op) != 0) {
        // The state changes at once, so the painting operator finds the style in force; only the
        // text waits in stateText.
        applyStyle(in);
        writeStyle(in, m_path.stateText, m_path.patternSets);
        return true;
    }
    if (contentIsClip(op)) {
        m_path.clip = true;
        m_path.clipText += in.gap + in.text;
        return true;
    }
    if (contentIsPainting(op)) {
        paintPath(in);
        return true;
    }
    return false;
}

// Turns one operator into runs of lines and curves in user space. In "0 0 m 10 0 l h 5 5 l" the
// first run closes and returns the current point to (0,0); the last line then opens a second run
// from there to (5,5).
void ContentRewriter::addConstruction(const Instruction& in)
{
    const std::string& op = in.op;
    Subpath& subpath = m_path.subpaths.back();
    auto at = [&](std::size_t x) { return QPointF(number(in, x), number(in, x + 1)); };
    if (op == "m") {
        subpath.runs.push_back(PathRun{at(0), {}, false});
        m_path.current = at(0);
        return;
    }
    if (op == "re") {
        const QPointF origin = at(0);
        const double w = number(in, 2);
        const double h = number(in, 3);
        PathRun rectangle{origin, {}, true};
        // The rectangle "10 20 30 40 re" starts at (10,20) with lines to (40,20), (40,60) and
        // (10,60). The fourth side is not stored; closed stands for it.
        for (const QPointF& corner :
             {origin + QPointF(w, 0), origin + QPointF(w, h), origin + QPointF(0, h)}) {
            rectangle.elements.push_back(PathElement{false, {}, {}, corner});
        }
        subpath.runs.push_back(rectangle);
        m_path.current = origin;
        return;
    }
    // Drawing that goes on after "h" (or without "m") starts a run of its own
    // at the current point.
    if (subpath.runs.empty() || subpath.runs.back().closed) {
        subpath.runs.push_back(PathRun{m_path.current, {}, false});
    }
    PathRun& run = subpath.runs.back();
    if (op == "h") {
        run.closed = true;
        m_path.current = run.start;
        return;
    }
    PathElement element;
    if (op == "l") {
        element.p = at(0);
    } else if (op == "c") {
        element = PathElement{true, at(0), at(2), at(4)};
    } else if (op == "v") {
        // "v" leaves out its first control point, which is the current point; "y" leaves out the
        // second, which is the end point. Both are stored as full curves so that later steps know
        // one form.
        element = PathElement{true, m_path.current, at(0), at(2)};
    } else if (op == "y") {
        element = PathElement{true, at(0), at(2), at(2)};
    }
    run.elements.push_back(element);
    m_path.current = element.p;
}

// Moves the set-aside text to the output along with its pattern offsets, which counted from the
// start of stateText. With 100 bytes already written, an offset of 12 becomes 112, so base must be
// read before the text is appended.
void ContentRewriter::writeStateText()
{
    const std::size_t base = m_out.size();
    m_out += m_path.stateText;
    for (PatternSet set : m_path.patternSets) {
        set.offset += base;
        m_patternSets.push_back(std::move(set));
    }
}

// Writes the path undecided. Style operators that stood between its points now follow all of them,
// which changes no shape since none moves a point, and the clip operator comes last.
void ContentRewriter::flushPath()
{
    for (const Subpath& subpath : m_path.subpaths) {
        m_out += subpath.text;
    }
    writeStateText();
    m_out += m_path.clipText;
    m_path = PendingPath{};
}

// Follows the operators that decide where and how text and drawings appear, and copies them all.
// Numbers that are missing count as 0.
bool ContentRewriter::handleState(const Instruction& in)
{
    const std::string& op = in.op;
    GraphicsState& s = m_state;
    // The offset is applied in the space of the current line, hence its place on the left. With a
    // line matrix that scales by 2 and sits at (100,700), "10 -5 Td" leads to (120,690).
    auto moveLine = [&](double tx, double ty) {
        m_lineMatrix = QTransform::fromTranslate(tx, ty) * m_lineMatrix;
        m_textMatrix = m_lineMatrix;
    };
    if (op == "q") {
        // Patterns, stroke style and clip box are saved with the rest of the state; the two text
        // matrices are members of their own and are not.
        m_saved.push_back(s);
    } else if (op == "Q") {
        // A Q without a matching q leaves the state alone but is still copied.
        if (!m_saved.empty()) {
            s = m_saved.back();
            m_saved.pop_back();
        }
    } else if (op == "cm") {
        // The new matrix stands on the left because it applies first, before the one already in
        // force.
        s.ctm = QTransform(number(in, 0), number(in, 1), number(in, 2), number(in, 3), number(in, 4),
                           number(in, 5)) *
                s.ctm;
    } else if (op == "BT") {
        m_textMatrix = QTransform();
        m_lineMatrix = QTransform();
    } else if (op == "Tc") {
        s.charSpacing = number(in, 0);
    } else if (op == "Tw") {
        s.wordSpacing = number(in, 0);
    } else if (op == "Tz") {
        s.horizontalScale = number(in, 0) / 100;
    } else if (op == "TL") {
        s.leading = number(in, 0);
    } else if (op == "Ts") {
        s.rise = number(in, 0);
    } else if (op == "Tr") {
        // Converting a double outside the range of int is undefined, so the value is clamped
        // before the cast.
        s.renderMode = int(std::clamp(std::trunc(number(in, 0)), double(INT_MIN), double(INT_MAX)));
    } else if (op == "Tf") {
        s.fontName = nameOrEmpty(operand(in, 0));
        s.fontSize = number(in, 1);
    } else if (op == "Td") {
        moveLine(number(in, 0), number(in, 1));
    } else if (op == "TD") {
        // "0 -14 TD" sets the leading to 14, so a later T* moves down by the same 14.
        s.leading = -number(in, 1);
        moveLine(number(in, 0), number(in, 1));
    } else if (op == "Tm") {
        // Tm replaces the line matrix rather than adding to it, unlike Td.
        m_lineMatrix = QTransform(number(in, 0), number(in, 1), number(in, 2), number(in, 3), number(in, 4),
                                  number(in, 5));
        m_textMatrix = m_lineMatrix;
    } else if (op == "T*") {
        moveLine(0, -s.leading);
    } else {
        return false;
    }
    copy(in);
    return true;
}

bool ContentRewriter::handleStyle(const Instruction& in)
{
    if (contentSetAside().count(in.op) == 0) {
        return false;
    }
    applyStyle(in);
    writeStyle(in, m_out, m_patternSets);
    return true;
}

// A pattern setting is noted before its text is appended, so the offset marks its first byte, gap
// included. A line feed followed by "/P1 scn" gives a length of 8, and the whole piece can be cut
// out without a trace.
void ContentRewriter::writeStyle(const Instruction& in, std::string& text, std::vector<PatternSet>& sets)
{
    // The pattern is the last operand: colour numbers may stand before it, as in "0.5 /P1 scn".
    const bool setsPattern = (in.op == "scn" || in.op == "SCN") && !in.operands.empty() &&
                             operand(in, in.operands.size() - 1).isName();
    noteNames(in, setsPattern);
    if (setsPattern) {
        sets.push_back(
            {text.size(), in.gap.size() + in.text.size(), nameOrEmpty(operand(in, in.operands.size() - 1))});
    }
    text += in.gap + in.text;
}

// Changes the tracked state only and writes nothing, so it can serve instructions inside and
// outside a path alike.
void ContentRewriter::applyStyle(const Instruction& in)
{
    const std::string& op = in.op;
    StrokeStyle& stroke = m_state.stroke;
    auto dashFrom = [&stroke](QPDFObjectHandle array, QPDFObjectHandle phase) {
        stroke.dash.clear();
        if (array.isArray()) {
            for (QPDFObjectHandle item : array.aitems()) {
                stroke.dash.push_back(numberOr(item, 0));
            }
        }
        stroke.dashPhase = numberOr(phase, 0);
    };
    // The limits keep the conversion to int defined for any number the content may hold.
    auto integer = [](double value) { return int(std::clamp(std::trunc(value), -1e6, 1e6)); };
    if (op == "w") {
        stroke.width = number(in, 0);
    } else if (op == "J") {
        stroke.cap = integer(number(in, 0));
    } else if (op == "j") {
        stroke.join = integer(number(in, 0));
    } else if (op == "M") {
        stroke.miterLimit = number(in, 0);
    } else if (op == "d") {
        dashFrom(operand(in, 0), operand(in, 1));
    } else if (op == "gs") {
        QPDFObjectHandle states =
            m_resources.isDictionary() ? m_resources.getKey("/ExtGState") : QPDFObjectHandle::newNull();
        QPDFObjectHandle state =
            states.isDictionary() ? states.getKey(nameOrEmpty(operand(in, 0))) : QPDFObjectHandle::newNull();
        // A name that leads to no dictionary changes nothing, so the style in force stays.
        if (!state.isDictionary()) {
            return;
        }
        // An entry that is absent or not a number leaves the present value, as a graphics-state
        // dictionary sets only what it names.
        if (state.hasKey("/LW")) {
            stroke.width = numberOr(state.getKey("/LW"), stroke.width);
        }
        if (state.hasKey("/LC")) {
            stroke.cap = integer(numberOr(state.getKey("/LC"), stroke.cap));
        }
        if (state.hasKey("/LJ")) {
            stroke.join = integer(numberOr(state.getKey("/LJ"), stroke.join));
        }
        if (state.hasKey("/ML")) {
            stroke.miterLimit = numberOr(state.getKey("/ML"), stroke.miterLimit);
        }
        // The entry holds the dash array and its phase together, such as [[3 2] 0], unlike the
        // operator "d", which has them as two operands.
        QPDFObjectHandle dash = state.getKey("/D");
        if (dash.isArray() && dash.getArrayNItems() == 2) {
            dashFrom(dash.getArrayItem(0), dash.getArrayItem(1));
        }
    } else if (op == "scn" || op == "SCN") {
        QPDFObjectHandle last =
            in.operands.empty() ? QPDFObjectHandle::newNull() : operand(in, in.operands.size() - 1);
        (op == "scn" ? m_state.fillPattern : m_state.strokePattern) = nameOrEmpty(last);
    } else if (op == "cs" || op == "sc" || op == "g" || op == "rg" || op == "k") {
        // Any other fill colour or colour space ends the use of the fill pattern; the stroke
        // pattern is separate and is ended by the capital operators.
        m_state.fillPattern.clear();
    } else if (op == "CS" || op == "SC" || op == "G" || op == "RG" || op == "K") {
        m_state.strokePattern.clear();
    }
}

// Brings the state to where the string is shown, then lets rewriteShowText decide. An unchanged
// string is copied with its original operator, while a changed one is written after a prefix that
// repeats the operator's side effects.
bool ContentRewriter::handleText(const Instruction& in)
{
    const std::string& op = in.op;
    std::string prefix;
    QPDFObjectHandle shown;
    if (op == "Tj" || op == "TJ") {
        shown = operand(in, 0);
    } else if (op == "'") {
        // This operator moves to the next line before it shows the string, so the matrices must
        // move first; the prefix T* does the same in the output when the string is replaced.
        m_lineMatrix = QTransform::fromTranslate(0, -m_state.leading) * m_lineMatrix;
        m_textMatrix = m_lineMatrix;
        shown = operand(in, 0);
        prefix = "T* ";
    } else if (op == "\"") {
        // Both spacings stay in force for later text too, so a replacement has to set them: a word
        // spacing of 2 and character spacing of 0.5 are written as Tw and Tc before T*.
        m_state.wordSpacing = number(in, 0);
        m_state.charSpacing = number(in, 1);
        m_lineMatrix = QTransform::fromTranslate(0, -m_state.leading) * m_lineMatrix;
        m_textMatrix = m_lineMatrix;
        shown = operand(in, 2);
        prefix = PdfNumber::text(m_state.wordSpacing, 4).toStdString() + " Tw " +
                 PdfNumber::text(m_state.charSpacing, 4).toStdString() + " Tc T* ";
    } else {
        return false;
    }
    std::string replacement;
    if (rewriteShowText(*this, m_state, &m_textMatrix, shown, op == "TJ", &replacement)) {
        m_out += in.gap + prefix + replacement;
        m_changed = true;
    } else {
        copy(in);
    }
    // Both patterns are noted without looking at the render mode. At worst this keeps a pattern
    // that the text didn't paint with.
    notePainting(true, true);
    return true;
}

// Looks the name up and passes it on by subtype. What can't be found, or is neither an image nor a
// form, is kept.
int ContentRewriter::rewriteXObject(const GraphicsState& state, const std::string& name,
                                    std::string* replacement)
{
    QPDFObjectHandle xobject;
    if (m_resources.isInitialized() && m_resources.isDictionary() && !name.empty()) {
        QPDFObjectHandle all = m_resources.getKey("/XObject");
        if (all.isDictionary()) {
            xobject = all.getKey(name);
        }
    }
    if (!xobject.isInitialized() || !xobject.isStream()) {
        return 0;
    }
    QPDFObjectHandle dict = xobject.getDict();
    if (!m_options.hiddenGroups.empty()) {
        QPDFObjectHandle group = dict.getKey("/OC");
        if (group.isIndirect() && m_options.hiddenGroups.count(group.getObjGen()) != 0) {
            ++m_counts->hiddenParts;
            return 2;
        }
    }
    const std::string subtype = nameOrEmpty(dict.getKey("/Subtype"));
    if (subtype == "/Image") {
        return rewriteImage(*this, state, xobject, replacement);
    }
    if (subtype == "/Form") {
        return rewriteForm(state, xobject, replacement);
    }
    return 0;
}

// Narrows the state to the form's own space and clip, settles the simple cases by its box, and
// otherwise has the content walked. The original form is never altered, since it may be drawn
// elsewhere too; a changed one is added under a new name.
int ContentRewriter::rewriteForm(const GraphicsState& state, QPDFObjectHandle form, std::string* replacement)
{
    std::set<QPDFObjGen> ownAncestors;
    std::set<QPDFObjGen>& ancestors = m_ancestors ? *m_ancestors : ownAncestors;
    const QPDFObjGen id = form.getObjGen();
    // A form that draws itself, directly or through others, would recurse without end. It is kept
    // as it stands, as is one met at a depth above 12.
    if (m_depth > 12 || ancestors.count(id) != 0) {
        return 0;
    }
    QPDFObjectHandle dict = form.getDict();
    GraphicsState formState = state;
    QPDFObjectHandle matrix = dict.getKey("/Matrix");
    // The form's matrix applies before the one in force where it is drawn; without a /Matrix the
    // identity stands in.
    formState.ctm = (matrix.isArray() ? matrixFromArray(matrix) : QTransform()) * state.ctm;
    const QRectF box = formState.ctm.mapRect(rectFromArray(dict.getKey("/BBox")));
    // The form's box clips what it draws; its colours are the caller's, whose
    // patterns its own resources don't name.
    if (!box.isEmpty()) {
        formState.clipBox = formState.clipped ? formState.clipBox.intersected(box) : box;
        formState.clipped = true;
    }
    formState.fillPattern.clear();
    formState.strokePattern.clear();
    // An empty box says nothing about where the form draws, so it can't decide this test or the
    // next.
    if (!box.isEmpty() && outsideVisibleArea(box, m_options.visibleArea)) {
        return 2;
    }
    // A form clear of all marks needs no walk, unless hidden groups or invisible text are to go,
    // since those can stand anywhere.
    if (m_options.useMarks && !box.isEmpty() && !boxHitsMarks(box, m_options) &&
        m_options.hiddenGroups.empty() && !m_options.dropInvisibleText) {
        return 0;
    }
    QPDFObjectHandle copy = rewrittenCopy(form, m_options, formState, ancestors);
    if (!copy.isInitialized()) {
        return 0;
    }
    *replacement = addXObject(copy) + " Do";
    return 1;
}

QPDFObjectHandle ContentRewriter::rewrittenCopy(QPDFObjectHandle stream, const RewriteOptions& options,
                                                const GraphicsState& start, std::set<QPDFObjGen>& ancestors)
{
    std::string data;
    try {
        data = streamData(stream, qpdf_dl_generalized);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // A null handle here means the same to rewriteForm as an unchanged walk: the form is kept.
        return {};
    }
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle resources = dict.getKey("/Resources");
    if (resources.isDictionary()) {
        // The walk may replace entries, so it gets a copy; the stream's own dictionary, or this
        // stream's resources, stay as they are.
        resources = resources.shallowCopy();
    } else if (m_resources.isInitialized() && m_resources.isDictionary()) {
        resources = m_resources.shallowCopy();
    } else {
        resources = QPDFObjectHandle::newDictionary();
    }
    // A walker of its own keeps the output, saved states and pending path apart from this one,
    // while the counts are shared and add up.
    ContentRewriter inner(m_document, options, m_counts);
    std::string out;
    const QPDFObjGen id = stream.getObjGen();
    ancestors.insert(id);
    const bool changed = inner.rewrite(data, resources, start, &out, m_depth + 1, &ancestors);
    // The id is present only while the form is being walked, so the same form drawn twice side by
    // side is walked both times and not taken for a loop.
    ancestors.erase(id);
    if (!changed) {
        return {};
    }
    QPDFObjectHandle copy = QPDFObjectHandle::newStream(&m_document, out);
    QPDFObjectHandle copyDict = copy.getDict();
    for (const std::string& key : dict.getKeys()) {
        // The first three describe how the old data was encoded, while the new data is plain; the
        // resources come from the walk. Entries such as /BBox and /Matrix carry over.
        if (key != "/Length" && key != "/Filter" && key != "/DecodeParms" && key != "/Resources") {
            copyDict.replaceKey(key, dict.getKey(key));
        }
    }
    // Asked for after the walk, because that may have added entries or set up a new dictionary.
    copyDict.replaceKey("/Resources", inner.resources());
    ++m_counts->groups;
    return copy;
}

std::string ContentRewriter::addXObject(QPDFObjectHandle object)
{
    if (!m_resources.isInitialized() || !m_resources.isDictionary()) {
        m_resources = QPDFObjectHandle::newDictionary();
    }
    QPDFObjectHandle all = m_resources.getKey("/XObject");
    // The /XObject dictionary may be shared with other pages or forms, so the new entry goes into
    // a copy.
    all = all.isDictionary() ? all.shallowCopy() : QPDFObjectHandle::newDictionary();
    m_resources.replaceKey("/XObject", all);
    int suffix = 1;
    // The search starts at 1: the first object gets "/QvRdx1", and the number rises while a name
    // is taken.
    const std::string name = m_resources.getUniqueResourceName("/QvRdx", suffix);
    // The handle still refers to the dictionary placed in the resources above, so the entry shows
    // up there without replacing the key again.
    all.replaceKey(name, object);
    return name;
}

} // namespace Redactor
