// Redactor: writing redaction marks as /Redact annotations and reading them back.
#include "security/Redactor.h"

#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "security/RedactorFonts.h"
#include "save/QpdfToolsUpdate.h"
#include "syntax/PdfNumber.h"

#include <QDateTime>
#include <QUuid>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>

namespace {

// Turns redaction marks into /Redact annotations on a PDF's pages, and turns such annotations back
// into marks. For writing, writeMarks unites a mark's rectangles into one box, has marksAnnotation
// build the dictionary and its appearance, hangs the result on the page's annotation array and
// passes the touched and new objects to the update writer. For reading, readMarks walks the pages
// and takes the rectangles from annotRects and the fill from colorFromArray. Rectangles are in
// page coordinates with y growing upwards, so top() of a QRectF is the lower edge and bottom() the
// upper one.
std::string marksEdges(const QRectF& box)
{
    return "[" + PdfNumber::text(box.left(), 4).toStdString() + " " +
           PdfNumber::text(box.top(), 4).toStdString() + " " + PdfNumber::text(box.right(), 4).toStdString() +
           " " + PdfNumber::text(box.bottom(), 4).toStdString() + "]";
}

// x-left, y-upper, x-right, y-upper, x-left, y-lower, x-right, y-lower of each
// rectangle, in order.
QList<double> marksQuadPoints(const QList<QRectF>& rects)
{
    QList<double> points;
    for (const QRectF& r : rects) {
        points << r.left() << r.bottom() << r.right() << r.bottom() << r.left() << r.top() << r.right()
               << r.top();
    }
    return points;
}

QPDFObjectHandle marksText(const QString& text)
{
    return QPDFObjectHandle::newUnicodeString(text.toStdString());
}

// The box must be the union of mark.rects: it becomes /Rect here and is also the origin and size
// of the appearance, and the two have to agree or a viewer would scale the outlines to fit.
QPDFObjectHandle marksAnnotation(QpdfTools::NewObjects& made, QPDFObjectHandle page, const Redactor::Mark& mark,
                                 const QRectF& box, const QString& name)
{
    using namespace Redactor;
    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Redact"));
    annot.replaceKey("/Rect", QPDFObjectHandle::parse(marksEdges(box)));
    annot.replaceKey("/QuadPoints", QpdfTools::realArray(marksQuadPoints(mark.rects)));
    annot.replaceKey("/NM", marksText(name));
    // 4 is the Print flag, so the mark shows on paper as well as on screen.
    annot.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    annot.replaceKey("/C", QPDFObjectHandle::parse("[1 0 0]"));
    if (mark.fill.isValid()) {
        annot.replaceKey(
            "/IC", QPDFObjectHandle::parse("[" + PdfNumber::text(mark.fill.redF(), 4).toStdString() + " " +
                                           PdfNumber::text(mark.fill.greenF(), 4).toStdString() + " " +
                                           PdfNumber::text(mark.fill.blueF(), 4).toStdString() + "]"));
    } else {
        // An empty array records "no fill". colorFromArray reads it back as an invalid colour,
        // whereas a missing /IC would be read as black.
        annot.replaceKey("/IC", QPDFObjectHandle::newArray());
    }
    if (!mark.overlayText.isEmpty()) {
        annot.replaceKey("/OverlayText", marksText(mark.overlayText));
        annot.replaceKey("/Repeat", QPDFObjectHandle::newBool(mark.repeat));
        annot.replaceKey("/Q", QPDFObjectHandle::newInteger(mark.alignment));
        // The size stands before Tf and the three components before rg, which is the form the
        // patterns of overlayStyle look for when the mark is applied.
        annot.replaceKey("/DA", QPDFObjectHandle::newString("/Helv " +
                                                            PdfNumber::text(mark.fontSize, 4).toStdString() +
                                                            " Tf " + colorOperator(mark.textColor, "rg")));
    }
    if (!mark.contents.isEmpty()) {
        annot.replaceKey("/Contents", marksText(mark.contents));
    }
    if (!mark.author.isEmpty()) {
        annot.replaceKey("/T", marksText(mark.author));
    }
    annot.replaceKey("/M", QPDFObjectHandle::newString(pdfDateNow()));
    annot.replaceKey("/Subj", marksText(QStringLiteral("Redact")));
    QPDFObjectHandle appearance = QPDFObjectHandle::newDictionary();
    appearance.replaceKey("/N", markAppearance(made, box, mark.rects));
    annot.replaceKey("/AP", appearance);
    annot.replaceKey("/P", page);
    return made.make(annot);
}

} // namespace

namespace Redactor {

// Components run from 0 to 1; op is "rg" for filling or "RG" for stroking. An invalid colour would
// come out as black, so a caller for whom invalid means "no fill" has to test isValid() first, as
// overlayContent does.
std::string colorOperator(const QColor& color, const char* op)
{
    return PdfNumber::text(color.redF(), 4).toStdString() + " " +
           PdfNumber::text(color.greenF(), 4).toStdString() + " " +
           PdfNumber::text(color.blueF(), 4).toStdString() + " " + op;
}

// The clock is read in UTC, which is what makes the fixed Z suffix true; local time would need its
// offset there instead.
std::string pdfDateNow()
{
    return "D:" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() +
           "Z";
}

// The form's space starts at 0 0, so each rectangle is shifted by the box's corner. Only outlines
// are drawn: until the mark is applied, the content below stays visible.
QPDFObjectHandle markAppearance(QpdfTools::NewObjects& made, const QRectF& box, const QList<QRectF>& rects)
{
    std::string content = "1 0 0 RG 1 w\n";
    for (const QRectF& r : rects) {
        // A line one unit wide is centred on its path, so the path is moved in by half a unit and
        // made one unit smaller to keep the ink inside the rectangle. A 10 wide rectangle at the
        // box's left edge gets x 0.5 and width 9, and its ink runs from 0 to 10. Below one unit
        // the size stops at 0 rather than turning negative.
        content += PdfNumber::text(r.left() - box.left() + 0.5, 4).toStdString() + " " +
                   PdfNumber::text(r.top() - box.top() + 0.5, 4).toStdString() + " " +
                   PdfNumber::text(std::max(0.0, r.width() - 1), 4).toStdString() + " " +
                   PdfNumber::text(std::max(0.0, r.height() - 1), 4).toStdString() + " re S\n";
    }
    return made.makeStream(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 " +
                                                   PdfNumber::text(box.width(), 4).toStdString() + " " +
                                                   PdfNumber::text(box.height(), 4).toStdString() + "] >>"),
                           QByteArray::fromStdString(content));
}

// Returns the updated document, or an empty array both when no mark could be written and when
// something threw; only the second case sets error. The names are appended in the order of the
// written marks, with no entry for a skipped one, so they may not line up with the marks passed
// in.
QByteArray writeMarks(const QByteArray& pdf, const QByteArray& password, const QList<Mark>& marks,
                      QStringList* names, QString* error)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        const std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
        // The marks are added as an update: the document's other objects keep
        // their numbers and bytes (a signed file's signatures hold).
        QpdfTools::NewObjects made(qpdf);
        std::vector<QPDFObjectHandle> changed;
        int written = 0;
        for (const Mark& mark : marks) {
            // Page numbers count from 0. A mark for a page that doesn't exist, or one without
            // rectangles, is passed over without an error.
            if (mark.page < 0 || qsizetype(mark.page) >= qsizetype(pages.size()) || mark.rects.isEmpty()) {
                continue;
            }
            ++written;
            QRectF box;
            // Uniting with the initial null rectangle gives the other one unchanged, so the origin
            // isn't drawn into the box. Two 10 by 10 squares at x 0 and x 20 give a box 30 wide.
            for (const QRectF& r : mark.rects) {
                box |= r;
            }
            // A name that came with the mark is kept, so that the annotation can still be found by
            // it; otherwise a UUID keeps the new name unique.
            const QString name = mark.name.isEmpty() ? QStringLiteral("quorvale-redact-") +
                                                           QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                     : mark.name;
            QPDFObjectHandle page = pages.at(std::size_t(mark.page));
            QPDFObjectHandle annot = marksAnnotation(made, page, mark, box, name);
            QPDFObjectHandle annots = QpdfTools::annotsArray(page);
            annots.appendItem(annot);
            // An indirect array is an object of its own, so it alone has changed and the page
            // still refers to it. A direct array is part of the page's dictionary, so the page
            // must be written again.
            changed.push_back(annots.isIndirect() ? annots : page);
            if (names) {
                names->append(name);
            }
        }
        // Nothing written is no change: the caller is told there was nothing
        // to mark rather than handed the same document as a new version.
        if (written == 0) {
            return {};
        }
        // Collected after the loop, once the annotations and appearances of all marks have been
        // made; without them the changed arrays would refer to objects absent from the update.
        changed.insert(changed.end(), made.made().cbegin(), made.made().cend());
        return QpdfTools::writeUpdate(qpdf, pdf, changed);
    } catch (const std::exception& e) {
        const QString sentence = QpdfFailure::logged(QStringLiteral("protect.log"), QStringLiteral("mark for redaction"),
                                                     e, QStringLiteral("nothing was marked"));
        if (error) {
            *error = sentence;
        }
    }
    return {};
}

// Marks come in page order, then in the order of the page's array. The list lives outside the try
// block, so after a failure it still holds what was read before, and only error tells that it is
// incomplete. Repeat, alignment, font size, text colour and author aren't read, and keep the
// defaults of Mark.
QList<Mark> readMarks(const QByteArray& pdf, const QByteArray& password, QString* error)
{
    QList<Mark> marks;
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
        for (std::size_t n = 0; n < pages.size(); ++n) {
            QPDFObjectHandle annots = pages[n].getKey("/Annots");
            if (!annots.isArray()) {
                continue;
            }
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Redact")) {
                    continue;
                }
                Mark mark;
                mark.page = int(n);
                mark.rects = annotRects(annot);
                mark.name = QpdfTools::textValue(annot.getKey("/NM"));
                mark.contents = QpdfTools::textValue(annot.getKey("/Contents"));
                mark.overlayText = QpdfTools::textValue(annot.getKey("/OverlayText"));
                mark.fill = colorFromArray(annot.getKey("/IC"), Qt::black);
                marks.append(mark);
            }
        }
    } catch (const std::exception& e) {
        const QString sentence = QpdfFailure::logged(QStringLiteral("protect.log"), QStringLiteral("redaction marks"),
                                                     e, QStringLiteral("its redaction marks couldn't be read"));
        if (error) {
            *error = sentence;
        }
    }
    return marks;
}

// Gives one upright box for each full group of eight numbers, and /Rect as the single box when
// there is no such group, so the result is never empty.
QList<QRectF> annotRects(QPDFObjectHandle annot)
{
    QList<QRectF> boxes;
    QPDFObjectHandle quads = annot.getKey("/QuadPoints");
    if (quads.isArray() && quads.getArrayNItems() >= 8) {
        // Whole division drops an unfinished group: 20 numbers give two boxes and the last four
        // are ignored.
        const int groups = quads.getArrayNItems() / 8;
        for (int g = 0; g < groups; ++g) {
            double minX = 0, minY = 0, maxX = 0, maxY = 0;
            for (int p = 0; p < 4; ++p) {
                const double x = numberOr(quads.getArrayItem(g * 8 + p * 2), 0);
                const double y = numberOr(quads.getArrayItem(g * 8 + p * 2 + 1), 0);
                // The first corner sets all four bounds; starting from the zeros would stretch
                // each box to the origin. Taking minima and maxima also makes the order of the
                // corners irrelevant.
                minX = p == 0 ? x : std::min(minX, x);
                maxX = p == 0 ? x : std::max(maxX, x);
                minY = p == 0 ? y : std::min(minY, y);
                maxY = p == 0 ? y : std::max(maxY, y);
            }
            boxes.append(QRectF(QPointF(minX, minY), QPointF(maxX, maxY)));
        }
    }
    if (boxes.isEmpty()) {
        boxes.append(rectFromArray(annot.getKey("/Rect")));
    }
    return boxes;
}

double colorComponent(QPDFObjectHandle array, int index)
{
    return std::clamp(numberOr(array.getArrayItem(index), 0), 0.0, 1.0);
}

// The number of components selects the colour space: none, gray, RGB or CMYK. The fallback serves
// a value that isn't an array or has some other count.
QColor colorFromArray(QPDFObjectHandle array, const QColor& fallback)
{
    if (!array.isArray()) {
        return fallback;
    }
    switch (array.getArrayNItems()) {
    case 0:
        return {};
    case 1: {
        const double g = colorComponent(array, 0);
        return QColor::fromRgbF(float(g), float(g), float(g));
    }
    case 3:
        return QColor::fromRgbF(float(colorComponent(array, 0)), float(colorComponent(array, 1)),
                                float(colorComponent(array, 2)));
    case 4: {
        // Each ink is subtracted from 1 and then darkened by black: 0 1 1 0.2 gives a factor of
        // 0.8 and the colour 0.8 0 0.
        const double k = 1 - colorComponent(array, 3);
        return QColor::fromRgbF(float((1 - colorComponent(array, 0)) * k),
                                float((1 - colorComponent(array, 1)) * k),
                                float((1 - colorComponent(array, 2)) * k));
    }
    default:
        return fallback;
    }
}

} // namespace Redactor
