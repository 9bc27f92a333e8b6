// Measure: units, scales, lengths and areas, and the texts of labels and numbers.
#include "annotations/Measure.h"

#include "annotations/QpdfToolsAnnots.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <QDateTime>
#include <QLineF>
#include <QRectF>
#include <QUuid>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The decimals of labels and of the measure dictionary's /D (10 to that
// power): 15 keeps /D a whole number that a double holds exactly.
int measureDecimals(int precision)
{
    return std::clamp(precision, 0, 15);
}

// What distinguishes the three kinds of measurement annotation.
struct MeasureKind
{
    const char* subtype;
    // /L has room for exactly two points, /Vertices for any number, so the key goes together with
    // the subtype.
    const char* pointKey;
    const char* intent;
    const char* subject;
};

// A distance of two points is a line; one along more points is an open
// polyline, as a line holds only two ends.
const MeasureKind& measureKind(const Measure::Spec& spec)
{
    static const MeasureKind distance{"/Line", "/L", "/LineDimension", "Distance Measurement"};
    static const MeasureKind path{"/PolyLine", "/Vertices", "/PolyLineDimension", "Distance Measurement"};
    static const MeasureKind perimeter{"/PolyLine", "/Vertices", "/PolyLineDimension",
                                       "Perimeter Measurement"};
    static const MeasureKind area{"/Polygon", "/Vertices", "/PolygonDimension", "Area Measurement"};
    if (spec.kind == 0) {
        // Two points give /Line, three or more /PolyLine. Both are called a distance, so only the
        // shape stored in the file changes.
        return spec.points.size() > 2 ? path : distance;
    }
    // Any kind other than 0 and 2 is treated as a perimeter.
    return spec.kind == 2 ? area : perimeter;
}

// Takes raw bytes and leaves the escaping to QPDF when the string is written. pdfLiteral is for
// the other case, where PDF syntax is put together by hand.
QPDFObjectHandle measureText(const QString& text)
{
    const QByteArray bytes = QpdfTools::encodeText(text);
    return QPDFObjectHandle::newString(bytes.toStdString());
}

// Gives the three components without an operator, because the callers differ: the appearance adds
// RG or rg, while the annotation's /C puts them in an array.
QByteArray measureColour(const QColor& color)
{
    return PdfNumber::text(color.redF(), 4) + ' ' + PdfNumber::text(color.greenF(), 4) + ' ' +
           PdfNumber::text(color.blueF(), 4);
}

QByteArray measurePoint(double x, double y)
{
    return PdfNumber::text(x, 4) + ' ' + PdfNumber::text(y, 4);
}

// The four numbers of a rectangle (x, y its lower left) as reals written the
// way numberText writes them.
QPDFObjectHandle measureRectArray(const QRectF& r)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    // On the page y grows upwards, so QRectF's top(), the smaller y, is the lower edge. This order
    // therefore gives lower left, then upper right, as a PDF rectangle wants.
    for (double value : {r.left(), r.top(), r.right(), r.bottom()}) {
        array.appendItem(QPDFObjectHandle::newReal(PdfNumber::text(value, 4).toStdString()));
    }
    return array;
}

// The measure dictionary: a rectilinear measure whose distance and area
// formats carry the scale's real units per point, so that other programs
// compute the same values from the stored points.
std::string measureDictionary(const Measure::Scale& scale)
{
    const QByteArray c = PdfNumber::text(scale.realPerPoint(), 4);
    // Builds 10 to the power of the decimals: precision 2 gives 100. It takes 64 bits, as 15
    // decimals go far beyond a 32-bit int.
    qint64 denominator = 1;
    for (int i = measureDecimals(scale.precision); i > 0; --i) {
        denominator *= 10;
    }
    const QByteArray d = QByteArray::number(denominator);
    const QByteArray unit = Measure::pdfLiteral(scale.realUnit);
    // This text is handed to QPDF's parser as it stands, so units and scale text must pass through
    // pdfLiteral; a bare ")" in a unit would end its string early and break the dictionary.
    const QByteArray text = "<< /Type /Measure /Subtype /RL /R " + Measure::pdfLiteral(scale.text()) +
                            " /X [ << /Type /NumberFormat /U " + unit + " /C " + c + " /D " + d +
                            " /RD (.) >> ] /D [ << /Type /NumberFormat /U " + unit + " /C 1 /D " + d +
                            " >> ] /A [ << /Type /NumberFormat /U " +
                            Measure::pdfLiteral(QStringLiteral("sq ") + scale.realUnit) + " /C " + c +
                            " /D " + d + " >> ] /O [0 0] >>";
    return text.toStdString();
}

// The label box (x, y its lower left), 13 points high just above the anchor:
// the midpoint of the first two points of a distance, else the centre of all.
QRectF measureLabelBox(const Measure::Spec& spec, const QString& label)
{
    const double width = Measure::labelWidth(label) * 9;
    const QPointF anchor =
        spec.kind == 0 ? (spec.points.at(0) + spec.points.at(1)) / 2 : spec.points.boundingRect().center();
    return QRectF(anchor.x() - width / 2 - 2, anchor.y() + 2, width + 4, 13);
}

// The appearance in page coordinates: the path, a cross on every point, the
// label on a white box.
QByteArray measureAppearance(const Measure::Spec& spec, const QRectF& box, const QString& label)
{
    const QByteArray rgb = measureColour(spec.color);
    QByteArray content = rgb + " RG 1 w\n";
    for (qsizetype i = 0; i < spec.points.size(); ++i) {
        const QPointF& p = spec.points.at(i);
        content += measurePoint(p.x(), p.y()) + (i == 0 ? " m\n" : " l\n");
    }
    // The operator "s" closes the outline back to the first point before stroking, which an area
    // needs; "S" leaves the path open.
    content += spec.kind == 2 ? "s\n" : "S\n";
    for (const QPointF& p : spec.points) {
        content += measurePoint(p.x() - 3, p.y()) + " m " + measurePoint(p.x() + 3, p.y()) + " l " +
                   measurePoint(p.x(), p.y() - 3) + " m " + measurePoint(p.x(), p.y() + 3) + " l S\n";
    }
    // The box is painted after the lines and crosses, so it covers them where the label goes. "1
    // g" sets the fill to white, and the text sets it back to the colour with rg.
    content += "1 g " + measurePoint(box.left(), box.top()) + ' ' + measurePoint(box.width(), box.height()) +
               " re f\n";
    // The name /Helv and the size 9 are tied to other places: the font must be in the stream's
    // /Resources, and the size must match the one measureLabelBox multiplies by.
    content += "BT /Helv 9 Tf " + rgb + " rg " + measurePoint(box.left() + 2, box.top() + 3) + " Td " +
               Measure::pdfLiteral(label) + " Tj ET\n";
    return content;
}

// One measurement annotation, made indirect, for the page.
QPDFObjectHandle measureAnnotation(QPDF& qpdf, QPDFObjectHandle page, const Measure::Spec& spec,
                                   const QString& name)
{
    const MeasureKind& kind = measureKind(spec);
    // Still in points or square points; formatValue applies the scale.
    const double value = spec.kind == 2 ? Measure::area(spec.points) : Measure::length(spec.points);
    const QString label = Measure::formatValue(spec.kind, value, spec.scale);
    const QRectF box = measureLabelBox(spec, label);
    // Growing by 6 leaves room for the crosses, which reach 3 points out, and for the stroke. It
    // comes before united because QRectF ignores a null rectangle there, and two equal points
    // would give one. For points (100, 100) and (200, 100) the grown area spans y 94 to 106, and
    // the label box raises the top to 115.
    const QRectF rect = spec.points.boundingRect().adjusted(-6, -6, 6, 6).united(box);

    QList<double> coordinates;
    for (const QPointF& p : spec.points) {
        coordinates << p.x() << p.y();
    }

    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName(kind.subtype));
    annot.replaceKey(kind.pointKey, QpdfTools::realArray(coordinates));
    annot.replaceKey("/IT", QPDFObjectHandle::newName(kind.intent));
    if (spec.kind == 0) {
        annot.replaceKey("/LE", QPDFObjectHandle::parse("[/OpenArrow /OpenArrow]"));
        // /Cap belongs to line annotations, so a distance along more points, stored as a polyline,
        // goes without it.
        if (spec.points.size() == 2) {
            annot.replaceKey("/Cap", QPDFObjectHandle::newBool(true));
        }
    }
    annot.replaceKey("/Subj", measureText(QString::fromLatin1(kind.subject)));
    annot.replaceKey("/Measure", QPDFObjectHandle::parse(measureDictionary(spec.scale)));
    annot.replaceKey("/Rect", measureRectArray(rect));
    annot.replaceKey("/Contents", measureText(label));
    annot.replaceKey("/NM", measureText(name));
    annot.replaceKey("/T", measureText(spec.author));
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    annot.replaceKey("/M", QPDFObjectHandle::newString("D:" + now.toStdString() + "Z"));
    annot.replaceKey("/C", QPDFObjectHandle::parse("[" + measureColour(spec.color).toStdString() + "]"));
    annot.replaceKey("/BS", QPDFObjectHandle::parse("<< /W 1 /S /S >>"));
    // Sets the Print flag, without which a viewer leaves the annotation off the paper.
    annot.replaceKey("/F", QPDFObjectHandle::newInteger(4));

    QPDFObjectHandle appearance =
        QPDFObjectHandle::newStream(&qpdf, measureAppearance(spec, box, label).toStdString());
    // The handle shares the stream's dictionary, so the keys set through it end up in the stream
    // itself.
    QPDFObjectHandle streamDict = appearance.getDict();
    streamDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    streamDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // /BBox equals the annotation's /Rect and there is no /Matrix, so the appearance is placed
    // without shift or scaling. That is why measureAppearance can draw in page coordinates.
    streamDict.replaceKey("/BBox", measureRectArray(rect));
    streamDict.replaceKey(
        "/Resources", QPDFObjectHandle::parse("<< /Font << /Helv << /Type /Font /Subtype /Type1 "
                                              "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>"));
    QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
    normal.replaceKey("/N", appearance);
    annot.replaceKey("/AP", normal);
    annot.replaceKey("/P", page);
    // Made indirect so that the page's annotation array holds a reference to it.
    return qpdf.makeIndirectObject(annot);
}

// Whether the viewport's /BBox, when it has one, holds the point.
bool measureViewportHolds(QPDFObjectHandle viewport, const QPointF& at)
{
    QPDFObjectHandle box = viewport.getKey("/BBox");
    if (!box.isArray() || box.getArrayNItems() < 4) {
        return true;
    }
    const double x0 = QpdfTools::numberAt(box, 0);
    const double y0 = QpdfTools::numberAt(box, 1);
    const double x1 = QpdfTools::numberAt(box, 2);
    const double y1 = QpdfTools::numberAt(box, 3);
    return at.x() >= std::min(x0, x1) && at.x() <= std::max(x0, x1) && at.y() >= std::min(y0, y1) &&
           at.y() <= std::max(y0, y1);
}

// The scale of one viewport, when it has a rectilinear measure whose first
// distance format has a factor.
bool measureViewportScale(QPDFObjectHandle viewport, Measure::Scale* scale)
{
    QPDFObjectHandle measure = viewport.getKey("/Measure");
    if (!measure.isDictionary() || !measure.getKey("/Subtype").isNameAndEquals("/RL")) {
        return false;
    }
    QPDFObjectHandle formats = measure.getKey("/X");
    // A null object stands in for a missing format, so the single isDictionary test below covers a
    // missing, empty and wrongly typed /X.
    QPDFObjectHandle format = formats.isArray() && formats.getArrayNItems() > 0 ? formats.getArrayItem(0)
                                                                                : QPDFObjectHandle::newNull();
    if (!format.isDictionary() || !format.getKey("/C").isNumber()) {
        return false;
    }
    const double factor = format.getKey("/C").getNumericValue();
    if (!std::isfinite(factor)) {
        return false;
    }
    QPDFObjectHandle unit = format.getKey("/U");
    scale->pageValue = 1;
    scale->pageUnit = QStringLiteral("in");
    // The factor is in real units per point, while a Scale is stated per page length, here one
    // inch of 72 points. A /C of 0.125 becomes 9 per inch, and realPerPoint gives back 9 / 72 =
    // 0.125.
    scale->realValue = factor * 72;
    scale->realUnit = unit.isString() ? QpdfTools::textValue(unit) : QStringLiteral("units");
    scale->precision = 2;
    scale->fromDocument = true;
    return true;
}

// No bytes, and why in *error.
QByteArray measureRefused(QString* error, const QString& sentence)
{
    if (error) {
        *error = sentence;
    }
    return {};
}

} // namespace

namespace Measure {

QString Scale::text() const
{
    // All four texts go into one arg call, which replaces the markers in a single pass; with
    // chained calls a "%1" inside a unit name would be replaced as well.
    return QStringLiteral("%1 %2 = %3 %4")
        .arg(QString::number(pageValue, 'g', 6), pageUnit, QString::number(realValue, 'g', 6), realUnit);
}

// For "1 in = 9 ft" this is 9 / (72 * 1) = 0.125 ft per point. A page length of zero or less gives
// 1.0 and so avoids the division.
double Scale::realPerPoint() const
{
    const double pagePoints = unitToPoints(pageUnit) * pageValue;
    return pagePoints > 0 ? realValue / pagePoints : 1.0;
}

// Matches the unit name exactly, including case, and takes an unknown one as points. The metric
// entries follow from 25.4 mm to the inch, so 1 cm is 720 / 25.4, about 28.35 points.
double unitToPoints(const QString& unit)
{
    static const QList<QPair<QString, double>> table = {
        {QStringLiteral("pt"), 1.0},
        {QStringLiteral("in"), 72.0},
        {QStringLiteral("ft"), 864.0},
        {QStringLiteral("yd"), 2592.0},
        {QStringLiteral("mi"), 4561920.0},
        {QStringLiteral("mm"), 72.0 / 25.4},
        {QStringLiteral("cm"), 720.0 / 25.4},
        {QStringLiteral("m"), 72000.0 / 25.4},
        {QStringLiteral("km"), 72000000.0 / 25.4},
    };
    for (const auto& [name, points] : table) {
        if (name == unit) {
            return points;
        }
    }
    return 1.0;
}

// Each name offered here must also be in the table of unitToPoints, or a scale using it would be
// computed as if it were in points.
QStringList pageUnits()
{
    return {QStringLiteral("pt"), QStringLiteral("in"), QStringLiteral("mm"), QStringLiteral("cm")};
}

QStringList realUnits()
{
    return {QStringLiteral("pt"), QStringLiteral("in"), QStringLiteral("ft"),
            QStringLiteral("yd"), QStringLiteral("mi"), QStringLiteral("mm"),
            QStringLiteral("cm"), QStringLiteral("m"),  QStringLiteral("km")};
}

// The numbers are those of Spec::kind. An unknown one gives an empty name here, although
// measureKind would draw it as a perimeter.
QString kindName(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Distance");
    case 1:
        return QStringLiteral("Perimeter");
    case 2:
        return QStringLiteral("Area");
    default:
        return {};
    }
}

// Adds the sides between neighbouring points only. The side from the last point back to the first
// is not included, for a perimeter either, unless the first point is repeated at the end. Fewer
// than two points give 0.
double length(const QPolygonF& points)
{
    double sum = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        sum += QLineF(points.at(i - 1), points.at(i)).length();
    }
    return sum;
}

// The shoelace formula: cross products of neighbouring corners add up to twice the area. A
// rectangle with corners (0, 0), (4, 0), (4, 3), (0, 3) gives 0 + 12 + 12 + 0 = 24 and so 12. The
// sum is negative for clockwise points, hence the abs.
double area(const QPolygonF& points)
{
    double twice = 0;
    const qsizetype n = points.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF& a = points.at(i);
        // The remainder leads from the last corner back to the first, so the outline need not
        // repeat its first point.
        const QPointF& b = points.at((i + 1) % n);
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

Scale calibratedScale(double measuredPoints, double realLength, const QString& unit, int precision)
{
    Scale scale;
    scale.pageValue = 1;
    scale.pageUnit = QStringLiteral("in");
    // Turns the known length into real units per inch of page: 144 points that stand for 10 ft
    // give 10 * 72 / 144 = 5 ft per inch. A measured length of zero gives 1.0 instead of a
    // division by zero.
    scale.realValue = measuredPoints > 0 ? realLength * 72 / measuredPoints : 1.0;
    scale.realUnit = unit;
    scale.precision = precision;
    scale.fromDocument = false;
    return scale;
}

// An area takes the factor twice, once for each direction. At 0.125 ft per point, 144 points read
// "18.00 ft" with two decimals, and 5184 square points, one square inch, read "81.00 sq ft".
QString formatValue(int kind, double value, const Scale& scale)
{
    const double r = scale.realPerPoint();
    const int decimals = measureDecimals(scale.precision);
    if (kind == 2) {
        return QStringLiteral("%1 sq %2").arg(QString::number(value * r * r, 'f', decimals), scale.realUnit);
    }
    return QStringLiteral("%1 %2").arg(QString::number(value * r, 'f', decimals), scale.realUnit);
}

// An estimate in fractions of the font size, so the caller multiplies it by that size. Digits,
// space and full stop have their Helvetica widths; 0.5 stands in for every other character, so the
// box may be slightly off for text with many letters.
double labelWidth(const QString& text)
{
    double width = 0;
    for (const QChar c : text) {
        if (c.isDigit()) {
            width += 0.556;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('.')) {
            width += 0.278;
        } else {
            width += 0.5;
        }
    }
    return width;
}

QByteArray pdfLiteral(const QString& text)
{
    QByteArray literal("(");
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'(' || unit == u')' || unit == u'\\') {
            literal.append('\\');
        }
        literal.append(unit < 256 ? char(unit) : '?');
    }
    literal.append(')');
    return literal;
}

// Opens the document once, appends all annotations and writes it at the end, so a failure on any
// record gives empty bytes and no partial file. names is filled along the way and may hold entries
// from before a failure: it counts only when bytes are returned.
QByteArray writeAnnotations(const QByteArray& pdf, const QByteArray& password, const QList<Spec>& specs,
                            QStringList* names, QString* error)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
        // A record that cannot be written fails the batch: a batch short of
        // it would look done.
        for (const Spec& spec : specs) {
            // The sign is tested before the cast, as a negative page would turn into a huge
            // size_t. The message counts pages from 1, in 64 bits so that adding 1 cannot
            // overflow.
            if (spec.page < 0 || size_t(spec.page) >= pages.size()) {
                return measureRefused(
                    error, QStringLiteral("Page %1 isn't in this document.").arg(qint64(spec.page) + 1));
            }
            // measureLabelBox reads the first two points without a check of its own, so shorter
            // records must stop here.
            if (spec.points.size() < 2) {
                return measureRefused(error, QStringLiteral("A measurement needs at least two points."));
            }
            const QString name = spec.name.isEmpty() ? QStringLiteral("quorvale-measure-") +
                                                           QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                     : spec.name;
            QPDFObjectHandle page = pages.at(size_t(spec.page));
            QpdfTools::annotsArray(page).appendItem(measureAnnotation(qpdf, page, spec, name));
            if (names) {
                names->append(name);
            }
        }
        return QpdfTools::writePdf(qpdf);
    } catch (const std::exception& e) {
        return QpdfTools::transformFailed(error, QStringLiteral("measurements"), e);
    }
}

// False can mean an absent page, no viewport with a usable scale at the point, or a document that
// failed to open; *scale is then unchanged. scale may be null when only the answer matters.
bool readScale(const QByteArray& pdf, const QByteArray& password, int page, const QPointF& at, Scale* scale)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
        if (page < 0 || size_t(page) >= pages.size()) {
            return false;
        }
        QPDFObjectHandle viewports = pages.at(size_t(page)).getKey("/VP");
        if (!viewports.isArray()) {
            return false;
        }
        // A later viewport lies over an earlier one.
        for (int i = viewports.getArrayNItems() - 1; i >= 0; --i) {
            QPDFObjectHandle viewport = viewports.getArrayItem(i);
            Scale found;
            if (viewport.isDictionary() && measureViewportHolds(viewport, at) &&
                measureViewportScale(viewport, &found)) {
                if (scale) {
                    *scale = found;
                }
                return true;
            }
        }
    } catch (const std::exception& e) {
        QpdfTools::writeLog(nullptr, QStringLiteral("drawing scale"), e);
    }
    return false;
}

} // namespace Measure
