// The page text model: reading runs and grouping them into lines and paragraphs.
#include "TextModel.h"

#include "ArabicText.h"
#include "GlyphWidths.h"
#include "PdfEngine.h"
#include "TextObjectTexts.h"
#include "content/FontNames.h"
#include "pdfium/PdfiumHandle.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Pages with more objects than this are read only that far.
constexpr int modelMaxObjects = 200000;
// Base font names longer than this are taken as none.
constexpr size_t modelMaxFontNameBytes = 4096;

// How many of the newest baseline groups a run may join, and of the newest
// paragraphs a line may join.
constexpr int modelGroupLookBack = 6;
// Lines arrive sorted by baseline, so those of columns side by side alternate. Looking back three
// paragraphs lets a line reach its own column past the neighbours' newest ones.
constexpr int modelParagraphLookBack = 3;

// Stands for "not known". As a word width it is so large that the fit test in modelParagraphText
// cannot ask for a line feed; as a left margin it is the start value of a minimum.
constexpr double modelNoMargin = 1e300;

// Compares unit vectors, so 0.01 allows upright text to tilt by about half a degree. Opposite
// directions differ by 2 and do not match.
bool modelSameDirection(const RunGeometry& a, const RunGeometry& b)
{
    return std::abs(a.dirX - b.dirX) <= 0.01 && std::abs(a.dirY - b.dirY) <= 0.01;
}

// Invisible text, such as recognised words laid over a scan, has its own thresholds in most
// grouping steps, because its sizes and positions are less exact than those of drawn text.
bool modelInvisible(const RunGeometry& run)
{
    return run.renderMode == FPDF_TEXTRENDERMODE_INVISIBLE;
}

// Where a run begins along its baseline, glyph overhangs included.
double modelLeading(const RunGeometry& run)
{
    return std::min(run.start, run.minExtent);
}

// Reads one text object; false when it has no usable matrix.
bool modelReadRun(FPDF_PAGE page, const TextObjectTexts& texts, GlyphWidths& widths,
                  FontNames::OnPage& fontNames, FPDF_PAGEOBJECT object, int index, RunGeometry* run)
{
    run->object = object;
    run->objectIndex = index;
    run->text = texts.text(object);
    FPDF_FONT font = FPDFTextObj_GetFont(object);
    run->fontName = fontNames.of(font);

    float rawSize = 0;
    run->rawSize = FPDFTextObj_GetFontSize(object, &rawSize) ? double(rawSize) : 0.0;
    FS_MATRIX m{0, 0, 0, 0, 0, 0};
    FPDFPageObj_GetMatrix(object, &m);
    run->matrix = m;
    const double l = std::hypot(double(m.a), double(m.b));
    const double vertical = std::hypot(double(m.c), double(m.d));
    // A scale of zero (or one that is no number) has no baseline to read along.
    if (!(l > 0) || !(vertical > 0) || !std::isfinite(l) || !std::isfinite(vertical)) {
        return false;
    }
    // The size as seen on the page: a raw size of 1 under a matrix scaling by 12 gives 12. rawSize
    // is kept beside it because widths are measured in text units.
    run->size = run->rawSize * vertical;
    // From here on positions are distances along the unit direction and along its normal, a
    // quarter turn anticlockwise. Upright text has start = e and baseline = f; text running up the
    // page has direction (0, 1), so start = f and baseline = -e.
    run->dirX = m.a / l;
    run->dirY = m.b / l;
    run->normalX = -run->dirY;
    run->normalY = run->dirX;
    run->start = run->dirX * m.e + run->dirY * m.f;
    run->baseline = run->normalX * m.e + run->normalY * m.f;
    // Without a font the advance is zero and end equals start; maxExtent can still carry the run's
    // real reach.
    const double advance = font ? widths.textWidth(font, run->text, run->rawSize) : 0.0;
    run->end = run->start + advance * l;

    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    const bool hasBounds = FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top);
    if (hasBounds && !run->text.trimmed().isEmpty()) {
        // The bounds are parallel to the page axes, so which corner lies first along the baseline
        // depends on the direction. All four are projected and the extremes kept.
        const double corners[4][2] = {{left, bottom}, {right, bottom}, {left, top}, {right, top}};
        run->minExtent = run->maxExtent = run->dirX * corners[0][0] + run->dirY * corners[0][1];
        for (const auto& corner : corners) {
            const double along = run->dirX * corner[0] + run->dirY * corner[1];
            run->minExtent = std::min(run->minExtent, along);
            run->maxExtent = std::max(run->maxExtent, along);
        }
    } else {
        // Blank runs collapse to their start, so a box reported for mere spaces cannot widen a
        // line.
        run->minExtent = run->maxExtent = run->start;
    }

    run->renderMode = FPDFTextObj_GetTextRenderMode(object);
    unsigned int r = 0;
    unsigned int g = 0;
    unsigned int b = 0;
    unsigned int a = 255;
    // An invalid QColor records that the colour could not be read; TextEdit::writeLine falls back
    // to black for it.
    run->fillColor = FPDFPageObj_GetFillColor(object, &r, &g, &b, &a)
                         ? QColor(int(std::min(r, 255u)), int(std::min(g, 255u)), int(std::min(b, 255u)),
                                  int(std::min(a, 255u)))
                         : QColor();
    if (hasBounds) {
        // normalized() puts the two opposite corners in order, whichever way the view flips or
        // turns the page.
        run->bounds =
            QRectF(PdfEngine::pageToView(page, right, bottom), PdfEngine::pageToView(page, left, top))
                .normalized();
    }
    return true;
}

// Step 2 of the grouping: runs of one direction whose baselines lie close
// together, newest groups first.
struct ModelGroup
{
    QList<int> runs;
    double baseline = 0;
    double size = 0;
};

// Expects order sorted by falling baseline. A group keeps the baseline of its first run, so
// tolerance does not drift from run to run, while its size grows to the largest member. At size 12
// a visible run may be 3.6 off: a raised figure at 703 and its text at 700 share a group. Columns
// on one baseline do too, until modelCutLines separates them.
QList<ModelGroup> modelBaselineGroups(const QList<RunGeometry>& runs, const QList<int>& order)
{
    QList<ModelGroup> groups;
    for (int r : order) {
        const RunGeometry& run = runs.at(r);
        const double f = modelInvisible(run) ? 0.45 : 0.3;
        bool placed = false;
        const qsizetype oldest = std::max<qsizetype>(0, groups.size() - modelGroupLookBack);
        for (qsizetype g = groups.size() - 1; g >= oldest && !placed; --g) {
            ModelGroup& group = groups[g];
            const double s = std::max(run.size, group.size);
            if (modelSameDirection(runs.at(group.runs.first()), run) &&
                std::abs(group.baseline - run.baseline) <= s * f) {
                group.runs.append(r);
                group.size = std::max(group.size, run.size);
                placed = true;
            }
        }
        if (!placed) {
            groups.append(ModelGroup{{r}, run.baseline, run.size});
        }
    }
    return groups;
}

// Step 3: a group's runs cut into lines at style changes and wide gaps.
void modelCutLines(const QList<RunGeometry>& runs, QList<int> groupRuns, QList<TextLine>* lines)
{
    // The group came in baseline order; cutting at gaps needs the order along the baseline.
    std::stable_sort(groupRuns.begin(), groupRuns.end(),
                     [&](int a, int b) { return modelLeading(runs.at(a)) < modelLeading(runs.at(b)); });
    TextLine line;
    for (int r : groupRuns) {
        const RunGeometry& run = runs.at(r);
        if (!line.runs.isEmpty()) {
            // Style is compared with the line's first run, not the previous one, so small size
            // differences cannot add up along a line.
            const RunGeometry& first = runs.at(line.runs.first());
            const double g = modelInvisible(run) ? 1.6 : 1.5;
            // At size 10 a visible run starting 16 past the line's end opens a new line, one
            // starting 14 past it does not. Overlapping runs have a negative gap and stay
            // together.
            if (!sameTextStyle(first, run) ||
                modelLeading(run) - line.end > g * std::max(run.size, first.size)) {
                lines->append(line);
                line = TextLine();
            }
        }
        if (line.runs.isEmpty()) {
            line.start = modelLeading(run);
            line.end = std::max(run.end, run.maxExtent);
            line.baseline = run.baseline;
        }
        line.runs.append(r);
        // The furthest end counts, since a short run may lie inside the reach of an earlier one.
        line.end = std::max({line.end, run.end, run.maxExtent});
    }
    if (!line.runs.isEmpty()) {
        lines->append(line);
    }
}

// Step 4: the line's text in reading order, with spaces where the runs leave gaps.
QString modelLineText(const QList<RunGeometry>& runs, const TextLine& line)
{
    QString joined;
    for (int r : line.runs) {
        joined += runs.at(r).text;
    }
    // Direction comes from the letters of the whole line, so it has to be settled before the
    // reading order can be chosen.
    const bool rtl = mostlyRightToLeft(joined);
    QList<int> order = line.runs;
    if (rtl) {
        // Right-to-left text is read from the right edge, so the run reaching furthest right comes
        // first.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return runs.at(a).maxExtent > runs.at(b).maxExtent; });
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return runs.at(a).start < runs.at(b).start; });
    }
    QString text;
    // pos is the edge reached so far in reading direction: the right end for left-to-right text,
    // the left end otherwise.
    double pos = 0;
    bool first = true;
    for (int r : order) {
        const RunGeometry& run = runs.at(r);
        if (run.text.isEmpty()) {
            continue;
        }
        if (!text.isEmpty()) {
            const double gap = rtl ? pos - run.maxExtent : run.start - pos;
            const double k = modelInvisible(run) ? 0.15 : (rtl ? 0.25 : 0.2);
            // At size 10, visible left-to-right text gets a space for a gap of 3 but not for 1.5.
            // A space already present on either side is not doubled.
            if (gap > k * run.size && !text.endsWith(QLatin1Char(' ')) &&
                !run.text.startsWith(QLatin1Char(' '))) {
                text += QLatin1Char(' ');
            }
        }
        text += run.text;
        if (first) {
            pos = rtl ? run.minExtent : run.end;
            first = false;
        } else {
            pos = rtl ? std::min(pos, run.minExtent) : std::max(pos, run.end);
        }
    }
    return unshapeArabic(text).trimmed();
}

// Step 5: the typical baseline distance of the page's invisible lines; 0 when
// fewer than two are known.
double modelInvisiblePitch(const QList<RunGeometry>& runs, const QList<TextLine>& lines)
{
    QList<const TextLine*> invisible;
    for (const TextLine& line : lines) {
        if (modelInvisible(runs.at(line.runs.first()))) {
            invisible.append(&line);
        }
    }
    // Sorts pointers only; the caller's lines keep their order.
    std::stable_sort(invisible.begin(), invisible.end(),
                     [](const TextLine* a, const TextLine* b) { return a->baseline > b->baseline; });
    QList<double> differences;
    for (qsizetype i = 1; i < invisible.size(); ++i) {
        const TextLine& a = *invisible.at(i - 1);
        const TextLine& b = *invisible.at(i);
        const double difference = a.baseline - b.baseline;
        // Words side by side on one row fail one of these tests: they share no stretch of the
        // baseline or lie less than half a point apart.
        if (std::min(a.end, b.end) - std::max(a.start, b.start) > 0 && difference > 0.5) {
            differences.append(difference);
        }
    }
    if (differences.size() < 2) {
        return 0;
    }
    std::sort(differences.begin(), differences.end());
    // The lower quartile keeps gaps between paragraphs from raising the pitch: 12, 12, 13, 30
    // gives index 1 and so 12, where the mean would be 16.75.
    return differences.at(differences.size() / 4);
}

// The least baseline distance between a paragraph's consecutive lines.
double modelLeastPitch(const TextParagraph& paragraph)
{
    double least = 0;
    for (qsizetype i = 1; i < paragraph.lines.size(); ++i) {
        const double pitch = paragraph.lines.at(i - 1).baseline - paragraph.lines.at(i).baseline;
        // The first distance replaces the initial 0, which would otherwise win every minimum. A
        // single line returns 0, which callers read as "no pitch yet".
        least = i == 1 ? pitch : std::min(least, pitch);
    }
    return least;
}

// Step 6: whether the paragraph takes the line as its next line. A line that
// opens a list item starts a paragraph of its own: items are never run
// together, however closely they follow each other.
bool modelParagraphTakes(const QList<RunGeometry>& runs, const TextParagraph& paragraph, const TextLine& line,
                         double invisiblePitch)
{
    const RunGeometry& f = runs.at(paragraph.lines.first().runs.first());
    const RunGeometry& r = runs.at(line.runs.first());
    if (!sameTextStyle(f, r) || startsListItem(line.text)) {
        return false;
    }
    const TextLine& last = paragraph.lines.last();
    const double gap = last.baseline - line.baseline;
    const bool invisible = modelInvisible(r);
    // sameTextStyle lets invisible runs differ in size, so the smaller size is used there to keep
    // one oversized run from stretching the allowed gap.
    const double s = invisible ? std::min(f.size, r.size) : std::max(f.size, r.size);
    const double t = invisible ? 2.4 : 1.75;
    // For visible text of size 10 the gap must be above 3 and at most 17.5. Written as a negation,
    // the test also refuses a gap that is no number.
    if (!(gap > 0.3 * s && gap <= t * s)) {
        return false;
    }
    if (invisible) {
        if (invisiblePitch > 0 && gap > 1.35 * invisiblePitch) {
            return false;
        }
    } else if (paragraph.lines.size() >= 2) {
        // Once two lines set a rhythm, the limit tightens. With a pitch of 12 a gap of 17 passes
        // the size test at size 10 but exceeds 16.2, so the line starts a new paragraph.
        const double least = modelLeastPitch(paragraph);
        if (least > 0 && gap > 1.35 * least) {
            return false;
        }
    }
    // The two lines must share some stretch along the baseline, or at least touch, which keeps
    // neighbouring columns apart.
    return std::min(last.end, line.end) - std::max(last.start, line.start) >= 0;
}

// The width of the text's first word in the font of the run, along the page.
double modelFirstWordWidth(GlyphWidths& widths, const RunGeometry& run, const QString& text)
{
    FPDF_FONT font = run.object ? FPDFTextObj_GetFont(run.object) : nullptr;
    if (!font) {
        return modelNoMargin;
    }
    // A text of one word has no space; indexOf then gives -1, for which left() returns the whole
    // view.
    const QStringView word = QStringView(text).left(text.indexOf(QLatin1Char(' ')));
    return widths.textWidth(font, word, run.rawSize) * std::hypot(double(run.matrix.a), double(run.matrix.b));
}

// Two lines that are never one line wrapped: the one below begins with a
// label, or the one above ends in a number (a phone number, a date, an
// amount).
bool modelNeverJoined(const QString& above, const QString& below)
{
    // The last character decides, so "Call 555 0100" stays apart from what follows while "Room 5."
    // does not.
    return beginsWithLabel(below) || (!above.isEmpty() && above.back().isDigit());
}

// Step 7: the paragraph's text, lines joined by a line feed where the line
// before ended short of the paragraph's width although the next word would
// have fitted, or where the lines are never joined (modelNeverJoined); by a
// space elsewhere.
void modelParagraphText(const QList<RunGeometry>& runs, GlyphWidths& widths, TextParagraph* paragraph)
{
    const RunGeometry& ref = runs.at(paragraph->lines.first().runs.first());
    double widest = 0;
    for (const TextLine& line : paragraph->lines) {
        widest = std::max(widest, line.end - line.start);
    }
    int part = 0;
    QString above;
    for (qsizetype k = 0; k < paragraph->lines.size(); ++k) {
        const TextLine& line = paragraph->lines.at(k);
        // Runs are collected for blank lines as well, so paragraph.runs has a first entry that
        // later steps rely on.
        paragraph->runs.append(line.runs);
        const QString t = line.text.simplified();
        if (!t.isEmpty() && !paragraph->text.isEmpty()) {
            bool newLine = false;
            // Invisible and right-to-left lines are joined by a space whatever their widths.
            if (!modelInvisible(ref) && !mostlyRightToLeft(t)) {
                // k - 1 is valid here: text is not empty, so an earlier line has been handled.
                const TextLine& before = paragraph->lines.at(k - 1);
                const double w = modelFirstWordWidth(widths, runs.at(line.runs.first()), t);
                // With a widest line of 300, size 10 and a next word 40 wide, a line of 200 gives
                // 299 > 242.5: the word would have fitted, so the break was meant. A line of 270
                // gives 299 against 312.5 and counts as wrapped.
                newLine = widest - 0.1 * ref.size > (before.end - before.start) + 0.25 * ref.size + w ||
                          modelNeverJoined(above, t);
            }
            paragraph->text += newLine ? QLatin1Char('\n') : QLatin1Char(' ');
            // pageText keeps a line separator where text has a plain space, so the line ends drawn
            // on the page are not lost. Both strings have the same length.
            paragraph->pageText += newLine ? QChar(QLatin1Char('\n')) : QChar(QChar::LineSeparator);
            part += newLine ? 1 : 0;
        }
        // One entry for each line, blank ones too: the number of line feeds before it. Three lines
        // with a feed after the second give 0, 0, 1, which TextEdit::layOutAndWrite uses to find
        // the lines of a changed part.
        paragraph->partOfLine.append(part);
        if (!t.isEmpty()) {
            paragraph->text += t;
            paragraph->pageText += t;
            above = t;
        }
    }
    paragraph->rtl = mostlyRightToLeft(paragraph->text);
}

// Step 8: left, centred or right, from where the lines start and end.
int modelAlignment(const QList<RunGeometry>& runs, const TextParagraph& paragraph, double leftMargin,
                   QPointF centre)
{
    const RunGeometry& ref = runs.at(paragraph.lines.first().runs.first());
    const double half = ref.size * 0.5;
    if (paragraph.lines.size() >= 2) {
        double leastStart = paragraph.lines.first().start;
        double greatestStart = leastStart;
        double leastEnd = paragraph.lines.first().end;
        double greatestEnd = leastEnd;
        // Leaves out the last line, which often ends short and would hide that the others align.
        for (qsizetype i = 0; i + 1 < paragraph.lines.size(); ++i) {
            const TextLine& line = paragraph.lines.at(i);
            leastStart = std::min(leastStart, line.start);
            greatestStart = std::max(greatestStart, line.start);
            leastEnd = std::min(leastEnd, line.end);
            greatestEnd = std::max(greatestEnd, line.end);
        }
        const bool startsAligned = half > greatestStart - leastStart;
        const bool endsAligned = half > greatestEnd - leastEnd;
        if (paragraph.rtl) {
            // A right-to-left paragraph counts as left only when its starts align and its ends do
            // not; it is not tested for centring here.
            return (endsAligned || !startsAligned) ? 2 : 0;
        }
        if (startsAligned) {
            return 0;
        }
        if (endsAligned) {
            return 2;
        }
        const TextLine& first = paragraph.lines.first();
        const TextLine& last = paragraph.lines.last();
        // Neither edge aligns, so the midpoints of first and last line decide: at size 10 they may
        // differ by less than 5.
        return half > std::abs((last.start + last.end) / 2 - (first.start + first.end) / 2) ? 1 : 0;
    }
    const TextLine& line = paragraph.lines.first();
    int alignment = (paragraph.rtl && line.start > leftMargin + ref.size) ? 2 : 0;
    const double centreAlong = ref.dirX * centre.x() + ref.dirY * centre.y();
    // A single line is centred if it is clearly indented and its middle is near the page's. At
    // size 12 with a margin of 72 it must start past 96 and lie within 9 of the centre. This
    // overrides the right alignment chosen above.
    if (line.start > 2 * ref.size + leftMargin &&
        0.75 * ref.size > std::abs((line.start + line.end) / 2 - centreAlong)) {
        alignment = 1;
    }
    return alignment;
}

// The width paragraphWrapWidth starts from, before its floor of four font
// sizes; widest, least and greatest are the paragraph's widest line and the
// least start and greatest end of its lines.
double modelAvailableWidth(FPDF_PAGE page, const QList<RunGeometry>& runs, const TextParagraph& p, double widest,
                           double least, double greatest)
{
    // Several lines already show the width they were wrapped to; the estimate below is for a lone
    // line.
    if (p.lines.size() > 1) {
        return widest;
    }
    const RunGeometry& r = runs.at(p.runs.first());
    double h = least;
    double v = greatest;
    for (const RunGeometry& run : runs) {
        if (std::abs(run.dirX - r.dirX) < 0.01 && std::abs(run.dirY - r.dirY) < 0.01 &&
            !run.text.trimmed().isEmpty()) {
            h = std::min({h, run.start, run.minExtent});
            v = std::max({v, run.end, run.maxExtent});
        }
    }
    QRectF box;
    if (pageBox(page, &box)) {
        const QPointF corners[4] = {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()};
        double t = std::numeric_limits<double>::max();
        double u = std::numeric_limits<double>::lowest();
        // Projecting the corners gives the page's extent along the baseline for rotated text as
        // well.
        for (const QPointF& corner : corners) {
            const double along = r.dirX * corner.x() + r.dirY * corner.y();
            t = std::min(t, along);
            u = std::max(u, along);
        }
        if (p.alignment == 0 && least > t) {
            // Assumes a right margin as wide as the left one, unless other text reaches further.
            // On a page from 0 to 600 with the line starting at 72 and text up to 500, the width
            // is 528 - 72 = 456.
            return std::max(widest, std::max(u - (least - t), v) - least);
        }
        if (p.alignment == 2 && greatest < u) {
            // The mirror case: a line ending at 540 on a page of 600 may start at 60, or further
            // left if other text does.
            return std::max(widest, greatest - std::min(t + (u - greatest), h));
        }
    }
    if (p.alignment == 1) {
        const double c = (greatest + least) / 2;
        // Growth has to stay even on both sides, so the nearer limit counts twice: centre 300 with
        // text from 72 to 500 gives 2 * 200 = 400.
        return std::max(widest, 2 * std::min(v - c, c - h));
    }
    if (p.alignment == 2) {
        return std::max(widest, greatest - h);
    }
    return std::max(widest, v - least);
}

} // namespace

// Returns runs in page object order, skipping other objects and runs without a usable matrix, so a
// list index is not an object index; objectIndex holds that. Text inside form objects is not
// entered. The object handles belong to the page and hold only while it is loaded.
QList<RunGeometry> readRuns(FPDF_PAGE page, FPDF_TEXTPAGE textPage,
                            const QHash<QString, QString>& storedNames)
{
    QList<RunGeometry> runs;
    const TextObjectTexts texts(textPage);
    GlyphWidths widths;
    FontNames::OnPage fontNames(storedNames, &baseFontName);
    const int count = std::min(FPDFPage_CountObjects(page), modelMaxObjects);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (!object || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_TEXT) {
            continue;
        }
        RunGeometry run;
        if (modelReadRun(page, texts, widths, fontNames, object, i, &run)) {
            runs.append(std::move(run));
        }
    }
    return runs;
}

// Lines and paragraphs refer to runs by index, so the result is valid only together with this very
// list. The steps depend on each other: line texts must exist before paragraphs are formed, and
// the paragraph's direction before its alignment.
QList<TextParagraph> groupRuns(const QList<RunGeometry>& runs, QPointF pageCentre)
{
    QList<int> order(runs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return runs.at(a).baseline > runs.at(b).baseline; });

    QList<TextLine> lines;
    for (const ModelGroup& group : modelBaselineGroups(runs, order)) {
        modelCutLines(runs, group.runs, &lines);
    }
    for (TextLine& line : lines) {
        line.text = modelLineText(runs, line);
    }

    // The margin and the invisible pitch are taken from all lines of the page, so both must be
    // known before the first paragraph is judged.
    double leftMargin = modelNoMargin;
    for (const TextLine& line : lines) {
        leftMargin = std::min(leftMargin, line.start);
    }
    const double invisiblePitch = modelInvisiblePitch(runs, lines);

    // A line's baseline is that of its own first run, which can differ from its group's, so the
    // lines need sorting again.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TextLine& a, const TextLine& b) { return a.baseline > b.baseline; });
    QList<TextParagraph> paragraphs;
    for (const TextLine& line : lines) {
        bool placed = false;
        const qsizetype oldest = std::max<qsizetype>(0, paragraphs.size() - modelParagraphLookBack);
        // Newest first, so a line goes to the closest paragraph above that takes it.
        for (qsizetype p = paragraphs.size() - 1; p >= oldest && !placed; --p) {
            if (modelParagraphTakes(runs, paragraphs.at(p), line, invisiblePitch)) {
                paragraphs[p].lines.append(line);
                placed = true;
            }
        }
        if (!placed) {
            TextParagraph paragraph;
            paragraph.lines.append(line);
            paragraphs.append(paragraph);
        }
    }

    // The runs' fonts stay loaded with the page for the whole grouping.
    GlyphWidths widths;
    for (TextParagraph& paragraph : paragraphs) {
        modelParagraphText(runs, widths, &paragraph);
        paragraph.alignment = modelAlignment(runs, paragraph, leftMargin, pageCentre);
    }
    return paragraphs;
}

// The crop box wins over the media box. Page coordinates grow upwards, so QRectF's top() holds the
// bottom edge. On false the target is left untouched.
bool pageBox(FPDF_PAGE page, QRectF* box)
{
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    if (!FPDFPage_GetCropBox(page, &left, &bottom, &right, &top) &&
        !FPDFPage_GetMediaBox(page, &left, &bottom, &right, &top)) {
        return false;
    }
    *box = QRectF(QPointF(left, bottom), QPointF(right, top));
    return true;
}

// The result is in page units along the baseline. It needs the paragraph's runs and alignment
// already filled in, and at least one line. The floor keeps narrow paragraphs usable: at size 12
// no less than 48.
double paragraphWrapWidth(FPDF_PAGE page, const QList<RunGeometry>& runs, const TextParagraph& paragraph)
{
    const RunGeometry& r = runs.at(paragraph.runs.first());
    double widest = 0;
    double least = std::numeric_limits<double>::max();
    double greatest = std::numeric_limits<double>::lowest();
    for (const TextLine& line : paragraph.lines) {
        widest = std::max(widest, line.end - line.start);
        least = std::min(least, line.start);
        greatest = std::max(greatest, line.end);
    }
    return std::max(4 * r.size, modelAvailableWidth(page, runs, paragraph, widest, least, greatest));
}

QPointF pageBoxCentre(FPDF_PAGE page)
{
    QRectF box;
    if (pageBox(page, &box)) {
        return {(box.left() + box.right()) / 2, (box.top() + box.bottom()) / 2};
    }
    // With neither box set, the page is taken to begin at the origin.
    return {FPDF_GetPageWidthF(page) / 2.0, FPDF_GetPageHeightF(page) / 2.0};
}

// Three points fix an affine map: the image of the origin gives the shift, and the images of two
// points 1000 units along the axes, less the origin's and divided by 1000, give the rest.
QTransform pageViewTransform(FPDF_PAGE page)
{
    const QPointF o = PdfEngine::pageToView(page, 0, 0);
    const QPointF x = PdfEngine::pageToView(page, 1000, 0);
    const QPointF y = PdfEngine::pageToView(page, 0, 1000);
    return QTransform((x.x() - o.x()) / 1000, (x.y() - o.y()) / 1000, (y.x() - o.x()) / 1000,
                      (y.y() - o.y()) / 1000, o.x(), o.y());
}

QString baseFontName(FPDF_FONT font)
{
    // The first call only asks for the length, which includes the closing zero, so a length of 1
    // means an empty name.
    const size_t length = FPDFFont_GetBaseFontName(font, nullptr, 0);
    if (length <= 1 || length > modelMaxFontNameBytes) {
        return {};
    }
    QByteArray buffer(qsizetype(length), '\0');
    FPDFFont_GetBaseFontName(font, buffer.data(), length);
    return QString::fromUtf8(buffer.constData(), qsizetype(qstrnlen(buffer.constData(), length)));
}

// A subset name has a six-character tag, a plus sign and at least one more character, as in
// "ABCDEF+Name". The tag's own characters are not checked.
bool isSubsetFontName(const QString& name)
{
    return name.size() >= 8 && name.at(6) == QLatin1Char('+');
}

// Sizes may differ by less than 0.1, which absorbs rounding: 11.95 and 12 match. Invisible runs
// match whatever their size.
bool sameTextStyle(const RunGeometry& a, const RunGeometry& b)
{
    return a.fontName == b.fontName && a.fillColor == b.fillColor && a.renderMode == b.renderMode &&
           modelSameDirection(a, b) &&
           (a.renderMode == FPDF_TEXTRENDERMODE_INVISIBLE || std::abs(a.size - b.size) < 0.1);
}

QList<TextRun> textRunsOf(FPDF_PAGE page, FPDF_TEXTPAGE textPage,
                          const QHash<QString, QString>& storedNames)
{
    QList<TextRun> out;
    for (const RunGeometry& run : readRuns(page, textPage, storedNames)) {
        TextRun record;
        record.objectIndex = run.objectIndex;
        record.text = run.text;
        record.fontName = run.fontName;
        FPDF_FONT font = FPDFTextObj_GetFont(run.object);
        // Compared with 1 because PDFium reports a failure as -1, which would otherwise read as
        // true.
        record.embedded = font && FPDFFont_GetIsEmbedded(font) == 1;
        record.subsetFont = isSubsetFontName(run.fontName);
        record.fontSize = run.size;
        record.matrix =
            QTransform(run.matrix.a, run.matrix.b, run.matrix.c, run.matrix.d, run.matrix.e, run.matrix.f);
        record.bounds = run.bounds;
        record.renderMode = run.renderMode;
        record.fillColor = run.fillColor;
        out.append(record);
    }
    return out;
}

// Turns paragraphs into records holding plain values and object indexes but no PDFium handles.
// Paragraphs without text give no block.
QList<TextBlock> textBlocksOf(FPDF_PAGE page, FPDF_TEXTPAGE textPage, int pageIndex,
                              const QHash<QString, QString>& storedNames)
{
    const QList<RunGeometry> runs = readRuns(page, textPage, storedNames);
    QList<TextBlock> blocks;
    for (const TextParagraph& paragraph : groupRuns(runs, pageBoxCentre(page))) {
        if (paragraph.text.isEmpty()) {
            continue;
        }
        const RunGeometry& first = runs.at(paragraph.runs.first());
        TextBlock block;
        block.page = pageIndex;
        for (int r : paragraph.runs) {
            const RunGeometry& run = runs.at(r);
            block.objects.append(run.objectIndex);
            // A blank run stays in the block's object list, but its box must not enlarge the
            // bounds.
            if (run.text.trimmed().isEmpty()) {
                continue;
            }
            block.bounds = block.bounds.isNull() ? run.bounds : block.bounds.united(run.bounds);
        }
        // Back to page object order; the runs were collected line by line.
        std::sort(block.objects.begin(), block.objects.end());
        block.text = paragraph.text;
        block.pageText = paragraph.pageText;
        block.fontName = first.fontName;
        block.fontSize = first.size;
        block.color = first.fillColor;
        block.renderMode = first.renderMode;
        block.rtl = paragraph.rtl;
        block.alignment = paragraph.alignment;
        block.lines = int(paragraph.lines.size());
        block.lineSpacing =
            block.lines > 1
                ? (paragraph.lines.first().baseline - paragraph.lines.last().baseline) / (block.lines - 1)
                : 0.0;
        block.wrapWidth = paragraphWrapWidth(page, runs, paragraph);
        blocks.append(block);
    }
    return blocks;
}

namespace {

// White space as the line tests read it: ASCII only (tab, line feed, vertical
// tab, form feed, carriage return, space).
bool modelBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool modelWordChar(QChar c)
{
    return c != QLatin1Char(':') && !modelBlank(c);
}

// True for an empty text, so startsListItem rules out an empty mark first.
bool modelAllOf(QStringView text, QLatin1StringView set)
{
    return std::all_of(text.begin(), text.end(), [set](QChar c) { return set.contains(c); });
}

// Whether text holds a letter (a whole character of any plane).
bool modelHasLetter(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        // A pair of surrogates is judged as one character; an unpaired one is tested as it stands
        // and is no letter.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isLetter(code)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool startsListItem(QStringView text)
{
    static constexpr char16_t bullets[] = {u'\u2022', u'\u2023', u'\u2043', u'\u2219', u'\u00B7', u'\u25AA', u'\u25AB',
                                           u'\u25A0', u'\u25A1', u'\u25CF', u'\u25CB', u'\u25E6', u'\u25C6', u'\u25C7',
                                           u'\u25BA', u'\u25B6', u'\u27A2', u'\u2013', u'\u2014', u'*',      u'-'};
    if (text.size() < 2 || !text.isValidUtf16()) {
        return false;
    }
    if (std::find(std::begin(bullets), std::end(bullets), text.front().unicode()) != std::end(bullets)) {
        // The blank tells a bullet from a sign or a dash: "- item" passes, "-5" does not.
        return modelBlank(text.at(1));
    }
    // A mark of one kind, then "." or ")", then a blank.
    const qsizetype from = text.front() == QLatin1Char('(') ? 1 : 0;
    qsizetype end = from;
    while (end < text.size() && text.at(end) != QLatin1Char('.') && text.at(end) != QLatin1Char(')')) {
        ++end;
    }
    // A blank must follow the mark: "1. Item" passes, "3.5 kg" fails on the 5, and "1." fails
    // because nothing comes after it.
    if (end == from || end + 1 >= text.size() || !modelBlank(text.at(end + 1))) {
        return false;
    }
    const QStringView mark = text.sliced(from, end - from);
    const bool letter = mark.size() == 1 && mark.front().unicode() < 128 && mark.front().isLetter();
    // The length limits keep ordinary text out: "12." passes as a number, while "2024." has four
    // digits and does not. Roman marks must be all of one case, and only their letters are tested.
    return (mark.size() <= 3 && modelAllOf(mark, QLatin1StringView("0123456789"))) || letter ||
           (mark.size() <= 6 &&
            (modelAllOf(mark, QLatin1StringView("ivxlcdm")) || modelAllOf(mark, QLatin1StringView("IVXLCDM"))));
}

bool beginsWithLabel(QStringView line)
{
    if (!line.contains(QLatin1Char(':')) || !line.isValidUtf16()) {
        return false;
    }
    qsizetype at = 0;
    while (at < line.size() && modelWordChar(line.at(at))) {
        ++at;
    }
    if (!modelHasLetter(line.first(at))) {
        return false;
    }
    for (int words = 1;; ++words) {
        if (at < line.size() && line.at(at) == QLatin1Char(':')) {
            return at + 1 == line.size() || modelBlank(line.at(at + 1));
        }
        if (at == line.size() || words == 3) {
            return false;
        }
        while (at < line.size() && modelBlank(line.at(at))) {
            ++at;
        }
        const qsizetype start = at;
        while (at < line.size() && modelWordChar(line.at(at))) {
            ++at;
        }
        if (at == start) {
            // Reached when a second colon-like start or the end of the line follows the blanks, as
            // in "Name : x", where the colon stands apart from the word.
            return false;
        }
    }
}

// nullopt means the page could not be loaded; an empty list means it was read and has no text.
std::optional<QList<TextBlock>> textBlocksOfPage(FPDF_DOCUMENT doc, int pageIndex,
                                                 const QHash<QString, QString>& storedNames)
{
    const PdfiumPage loaded = loadPdfiumPage(doc, pageIndex);
    if (!loaded) {
        return std::nullopt;
    }
    // Declared after the page, so it is closed before the page it was made from.
    const PdfiumTextPage textPage(FPDFText_LoadPage(loaded.get()));
    return textBlocksOf(loaded.get(), textPage.get(), pageIndex, storedNames);
}
