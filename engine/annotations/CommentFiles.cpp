// CommentFiles: the table of kinds, export and import records, and the small conversions.
#include "annotations/CommentFiles.h"

#include "PdfEngine.h"
#include "annotations/AnnotAppearance.h"
#include "annotations/AnnotFormat.h"
#include "annotations/AnnotRead.h"
#include "syntax/PdfNumber.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace CommentFiles {

const std::array<Kind, 15> kinds = {{
    {FPDF_ANNOT_TEXT, QLatin1StringView("Text"), QLatin1StringView("text")},
    {FPDF_ANNOT_FREETEXT, QLatin1StringView("FreeText"), QLatin1StringView("freetext")},
    {FPDF_ANNOT_LINE, QLatin1StringView("Line"), QLatin1StringView("line")},
    {FPDF_ANNOT_SQUARE, QLatin1StringView("Square"), QLatin1StringView("square")},
    {FPDF_ANNOT_CIRCLE, QLatin1StringView("Circle"), QLatin1StringView("circle")},
    {FPDF_ANNOT_POLYGON, QLatin1StringView("Polygon"), QLatin1StringView("polygon")},
    {FPDF_ANNOT_POLYLINE, QLatin1StringView("PolyLine"), QLatin1StringView("polyline")},
    {FPDF_ANNOT_HIGHLIGHT, QLatin1StringView("Highlight"), QLatin1StringView("highlight")},
    {FPDF_ANNOT_UNDERLINE, QLatin1StringView("Underline"), QLatin1StringView("underline")},
    {FPDF_ANNOT_SQUIGGLY, QLatin1StringView("Squiggly"), QLatin1StringView("squiggly")},
    {FPDF_ANNOT_STRIKEOUT, QLatin1StringView("StrikeOut"), QLatin1StringView("strikeout")},
    {FPDF_ANNOT_STAMP, QLatin1StringView("Stamp"), QLatin1StringView("stamp")},
    {FPDF_ANNOT_CARET, QLatin1StringView("Caret"), QLatin1StringView("caret")},
    {FPDF_ANNOT_INK, QLatin1StringView("Ink"), QLatin1StringView("ink")},
    {FPDF_ANNOT_FILEATTACHMENT, QLatin1StringView("FileAttachment"), QLatin1StringView("fileattachment")},
}};

namespace {

// Pictures travel at most this wide.
constexpr int filesMaxPictureWidth = 400;

// XFDF flag names by bit, bit 0 first.
const std::array<QLatin1StringView, 9> filesFlagNames = {
    QLatin1StringView("invisible"), QLatin1StringView("hidden"),   QLatin1StringView("print"),
    QLatin1StringView("nozoom"),    QLatin1StringView("norotate"), QLatin1StringView("noview"),
    QLatin1StringView("readonly"),  QLatin1StringView("locked"),   QLatin1StringView("togglenoview"),
};

void filesAppendPoint(const PointMap& viewToPage, const QPointF& view, QList<double>* out)
{
    const QPointF page = viewToPage(view);
    out->append(page.x());
    out->append(page.y());
}

// QImage pads its scan lines to 4 bytes, so only width * 3 bytes of each are taken: a row 5 pixels
// wide uses 15 of 16 bytes and becomes 30 hex digits and a line break.
QString filesPictureRows(const QImage& rgb)
{
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    QByteArray data;
    data.reserve((rowBytes * 2 + 1) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const QByteArray row(reinterpret_cast<const char*>(rgb.constScanLine(y)), rowBytes);
        data += row.toHex();
        data += '\n';
    }
    return QString::fromLatin1(data);
}

// A coordinate of a comment file within the largest page PDF allows: a
// number past it writes nothing a reader can place, and one past what PDF's
// integers hold writes a file that does not read at all.
double filesCoordinate(double value)
{
    return std::clamp(value, -maxCoordinate, maxCoordinate);
}

// Clamping happens in page coordinates, before the numbers go through the map to view points.
QPointF filesPagePoint(double x, double y)
{
    return QPointF(filesCoordinate(x), filesCoordinate(y));
}

// The complete x, y pairs of numbers as points.
QList<QPointF> filesPairs(const PointMap& pageToView, const QList<double>& numbers)
{
    QList<QPointF> points;
    points.reserve(numbers.size() / 2);
    // A last number without a partner is dropped: 5 numbers give 2 points.
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
        points.append(pageToView(filesPagePoint(numbers.at(i), numbers.at(i + 1))));
    }
    return points;
}

bool filesIsPlaceholderKind(int subtype)
{
    // importSpec turns a caret into a Text annotation and treats the rest of this list as ink, so
    // a kind added here becomes ink unless it gets its own branch there.
    return subtype == FPDF_ANNOT_LINE || subtype == FPDF_ANNOT_POLYGON || subtype == FPDF_ANNOT_POLYLINE ||
           subtype == FPDF_ANNOT_CARET;
}

} // namespace

// Compares without regard to case, in the one column asked for. The pointer leads into the
// constant table, so the caller does not own it; an unknown name gives null.
const Kind* kindByName(const QString& name, KindColumn column)
{
    for (const Kind& kind : kinds) {
        const QLatin1StringView candidate = column == KindColumn::PdfName ? kind.pdfName : kind.xfdfName;
        if (name.compare(candidate, Qt::CaseInsensitive) == 0) {
            return &kind;
        }
    }
    return nullptr;
}

const Kind* kindBySubtype(int subtype)
{
    for (const Kind& kind : kinds) {
        if (kind.subtype == subtype) {
            return &kind;
        }
    }
    return nullptr;
}

ExportRecord makeExportRecord(const PointMap& viewToPage, const AnnotSpec& spec)
{
    ExportRecord record;
    record.spec = spec;
    const QRectF& rect = spec.rect;
    // All four corners are mapped because a rotated page can swap or flip the axes; the bounding
    // rectangle then holds whichever way they land.
    const QPolygonF corners({viewToPage(rect.topLeft()), viewToPage(rect.bottomRight()),
                             viewToPage(rect.topRight()), viewToPage(rect.bottomLeft())});
    const QRectF bounds = corners.boundingRect();
    // QRectF calls the smaller y its top, while in page coordinates the smaller y is the bottom
    // edge. With y from 100 to 150, top() is 100 and takes the second place, giving left, bottom,
    // right, top.
    record.pageRect = {bounds.left(), bounds.top(), bounds.right(), bounds.bottom()};
    // Each quad gives 8 numbers: upper left, upper right, lower left, lower right as seen in the
    // view. importSpec reads them back in groups of the same size.
    for (const QRectF& quad : spec.quads) {
        filesAppendPoint(viewToPage, quad.topLeft(), &record.quadPoints);
        filesAppendPoint(viewToPage, quad.topRight(), &record.quadPoints);
        filesAppendPoint(viewToPage, quad.bottomLeft(), &record.quadPoints);
        filesAppendPoint(viewToPage, quad.bottomRight(), &record.quadPoints);
    }
    for (const QPolygonF& stroke : spec.inkStrokes) {
        QList<double> numbers;
        numbers.reserve(stroke.size() * 2);
        for (const QPointF& point : stroke) {
            filesAppendPoint(viewToPage, point, &numbers);
        }
        record.inkList.append(numbers);
    }
    for (const QPointF& point : spec.points) {
        filesAppendPoint(viewToPage, point, &record.vertices);
    }
    // A picture takes precedence over a stored appearance. A stored one travels only when the kind
    // does not draw its own and the stream names no resource, since the record carries the
    // stream's text without any resources.
    if (!spec.image.isNull()) {
        record.appearance = pictureAppearance(spec.image, record.pageRect);
    } else if (!spec.appearance.isEmpty() && !AnnotRead::annotDrawsOwnAppearance(spec.subtype) &&
               !AnnotAppearance::appearanceUsesNamedResource(spec.appearance)) {
        record.appearance = spec.appearance;
    }
    return record;
}

ExportRecord makeExportRecord(FPDF_PAGE page, const AnnotSpec& spec)
{
    return makeExportRecord([page](const QPointF& view) { return PdfEngine::viewToPage(page, view); }, spec);
}

QString pictureAppearance(const QImage& picture, const std::array<double, 4>& pageRect)
{
    if (picture.isNull()) {
        return {};
    }
    QImage scaled = picture;
    if (picture.width() > filesMaxPictureWidth) {
        // Without the lower bound a very flat picture would vanish: 4000 by 3 scales to a height
        // of 0.3, which rounds to 0.
        const int height = std::max(1, int(std::lround(double(picture.height()) * filesMaxPictureWidth /
                                                       double(picture.width()))));
        scaled = picture.scaled(filesMaxPictureWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The inline image below declares 8-bit RGB, so the pixels must be 3 bytes each, in that
    // order.
    const QImage rgb = scaled.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        return {};
    }
    const auto [left, bottom, right, top] = pageRect;
    // The cm matrix stretches the unit square, in which PDF draws an image, over the comment's
    // rectangle. /W and /H must come from the scaled image, as they tell a reader how much data to
    // expect, and the ">" after the rows ends the hex data.
    return QStringLiteral("q %1 0 0 %2 %3 %4 cm\nBI /W %5 /H %6 /CS /RGB /BPC 8 /F /AHx ID\n%7>\nEI Q\n")
        .arg(PdfNumber::string(right - left, 2), PdfNumber::string(top - bottom, 2),
             PdfNumber::string(left, 2), PdfNumber::string(bottom, 2))
        .arg(rgb.width())
        .arg(rgb.height())
        .arg(filesPictureRows(rgb));
}

AnnotSpec importSpec(const PointMap& pageToView, const ImportRecord& record)
{
    AnnotSpec spec = record.spec;
    // The border width comes from the file, so it is brought into the range the engine accepts.
    spec.borderWidth = std::clamp(spec.borderWidth, 0.0, maxBorderWidth);
    const QList<double>& r = record.pageRect;
    if (r.size() == 4) {
        // The numbers are left, bottom, right, top, so the upper left corner is (0, 3) and the
        // lower right (2, 1). normalized() repairs negative sizes, which arise when the page is
        // rotated or the file gives its corners swapped.
        spec.rect = QRectF(pageToView(filesPagePoint(r.at(0), r.at(3))), pageToView(filesPagePoint(r.at(2), r.at(1))))
                        .normalized();
    }
    // Only complete groups of 8 count: 20 numbers give 2 quads. Taking the bounding rectangle
    // makes the order of the corners in the file irrelevant.
    for (qsizetype i = 0; i + 8 <= record.quadPoints.size(); i += 8) {
        const QPolygonF corners(filesPairs(pageToView, record.quadPoints.mid(i, 8)));
        spec.quads.append(corners.boundingRect());
    }
    for (const QList<double>& numbers : record.inkList) {
        const QPolygonF stroke(filesPairs(pageToView, numbers));
        // A stroke with fewer than two numbers yields no point and is dropped.
        if (!stroke.isEmpty()) {
            spec.inkStrokes.append(stroke);
        }
    }
    spec.points += filesPairs(pageToView, record.vertices);
    spec.appearance = record.appearance;
    // ownType has a meaning only for the kinds that are added as another kind; on any other, a
    // value brought in by the record is removed.
    if (!filesIsPlaceholderKind(spec.subtype)) {
        spec.ownType.clear();
    } else if (spec.subtype == FPDF_ANNOT_CARET) {
        // As the caret tool makes it: a Text annotation that keeps its kind.
        spec.subtype = FPDF_ANNOT_TEXT;
    } else {
        // Ink that carries its line or outline as its stroke, from which the
        // fix-up after saving writes the real kind's points.
        if (spec.inkStrokes.isEmpty() && spec.points.size() >= 2) {
            QPolygonF stroke(spec.points);
            // A polygon's outline is closed by repeating its first point: A, B, C becomes A, B, C,
            // A. spec.points keeps the three corners. With fewer than 2 points no stroke is made,
            // and readCommentFileJob skips ink without a stroke.
            if (spec.subtype == FPDF_ANNOT_POLYGON && stroke.first() != stroke.last()) {
                stroke.append(stroke.first());
            }
            spec.inkStrokes.append(stroke);
        }
        spec.subtype = FPDF_ANNOT_INK;
    }
    return spec;
}

AnnotSpec importSpec(FPDF_PAGE page, const ImportRecord& record)
{
    return importSpec([page](const QPointF& p) { return PdfEngine::pageToView(page, p.x(), p.y()); }, record);
}

// Estimates the memory a record takes: 2 bytes per character, 8 per number, and the attached
// file's bytes as they are.
qint64 recordBytes(const ImportRecord& record)
{
    const AnnotSpec& spec = record.spec;
    qint64 characters = record.appearance.size();
    for (const QString* text : {&spec.name, &spec.contents, &spec.author, &spec.subject, &spec.modified,
                                &spec.defaultAppearance, &spec.fileName, &spec.inReplyTo, &spec.replyType,
                                &spec.state, &spec.stateModel, &spec.creationDate, &spec.ownType,
                                &spec.iconName}) {
        characters += text->size();
    }
    qint64 numbers = record.pageRect.size() + record.quadPoints.size() + record.vertices.size();
    for (const QList<double>& stroke : record.inkList) {
        // The fixed addition makes even an empty stroke count, as 32 bytes, so a large number of
        // them does not pass as nothing.
        numbers += stroke.size() + 4;
    }
    return 2 * characters + 8 * numbers + spec.fileData.size();
}

// Separators stand only between numbers, so an empty list gives an empty text.
QString numberList(const QList<double>& numbers, QChar separator)
{
    QString text;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += PdfNumber::string(numbers.at(i), 2);
    }
    return text;
}

QList<double> parseNumbers(QStringView text)
{
    // Split by hand: a gesture of a large file can hold millions of numbers,
    // and a list of their texts would cost many times the numbers themselves.
    const auto isSeparator = [](QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(';') || c.isSpace(); };
    QList<double> numbers;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        // A run of separators counts as one: "1, 2;;3" gives three numbers. Separators at the end
        // leave start equal to i, and nothing is appended.
        while (i < size && isSeparator(text.at(i))) {
            ++i;
        }
        const qsizetype start = i;
        while (i < size && !isSeparator(text.at(i))) {
            ++i;
        }
        if (i > start) {
            bool ok = false;
            const double value = text.mid(start, i - start).toDouble(&ok);
            // An unreadable or infinite number becomes 0 instead of being dropped, which would
            // shift every later x, y pair: "10,x,30,40" gives 10, 0, 30, 40.
            numbers.append(ok && std::isfinite(value) ? value : 0.0);
        }
    }
    return numbers;
}

// A name's position in filesFlagNames is its bit, so the order of that table must not change.
// Flags 5 give "invisible,print"; bits beyond the table are not written.
QString xfdfFlags(int flags)
{
    QStringList names;
    for (int bit = 0; bit < int(filesFlagNames.size()); ++bit) {
        if (flags & (1 << bit)) {
            names.append(filesFlagNames[size_t(bit)]);
        }
    }
    return names.join(QLatin1Char(','));
}

// The reverse of xfdfFlags, ignoring case, spaces around names and unknown names: "print, Locked"
// gives 4 + 128 = 132.
int xfdfFlagsValue(QStringView names)
{
    int flags = 0;
    for (QStringView part : names.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringView name = part.trimmed();
        for (int bit = 0; bit < int(filesFlagNames.size()); ++bit) {
            if (name.compare(filesFlagNames[size_t(bit)], Qt::CaseInsensitive) == 0) {
                flags |= 1 << bit;
            }
        }
    }
    return flags;
}

// Each channel is padded to two digits, so 255, 128, 0 gives "#FF8000". Alpha is not written, and
// an invalid colour gives an empty text.
QString xfdfColor(const QColor& colour)
{
    if (!colour.isValid()) {
        return {};
    }
    return QStringLiteral("#%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace CommentFiles
