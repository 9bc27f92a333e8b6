// The PowerPoint writer: slides of page pictures under editable text boxes.
#include "PptxWriter.h"

#include "OfficePackage.h"
#include "OfficePicture.h"
#include "OfficeText.h"

#include <algorithm>

namespace OfficeExport {
namespace {

// Slide sides run from 1 to 56 inches.
constexpr qint64 pptxSmallestSide = 914400;
// In EMU, at 914400 to the inch: 56 * 914400 = 51206400.
constexpr qint64 pptxLargestSide = 51206400;
// Font sizes and line spacing in hundredths of a point, as the format allows them.
constexpr qint64 pptxSmallestSize = 100;
// 4000 points; the smallest size above is one point.
constexpr qint64 pptxLargestSize = 400000;
// 1584 points.
constexpr qint64 pptxLargestSpacing = 158400;

QString pptxNumber(qint64 value)
{
    return QString::number(value);
}

// Position and size in EMU, followed by the plain rectangle geometry. The format fixes the order
// of children in the shape properties, so a fill such as textBox's noFill has to come after this
// text, not before it.
QString pptxTransform(qint64 x, qint64 y, qint64 cx, qint64 cy)
{
    return QStringLiteral("<a:xfrm><a:off x=\"") + pptxNumber(x) + QStringLiteral("\" y=\"") + pptxNumber(y) +
           QStringLiteral("\"/><a:ext cx=\"") + pptxNumber(cx) + QStringLiteral("\" cy=\"") + pptxNumber(cy) +
           QStringLiteral("\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>");
}

// The shape tree's own group properties, before any shape.
QString pptxEmptyTreeStart()
{
    return QStringLiteral("<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
                          "<p:grpSpPr/>");
}

// A whole shape tree without shapes, for the master and the layout. A slide uses
// pptxEmptyTreeStart alone, as its shapes go in before the closing tag.
QString pptxEmptyTree()
{
    return QStringLiteral("<p:spTree>") + pptxEmptyTreeStart() + QStringLiteral("</p:spTree>");
}

// 1 is centred, 2 is right, and every other value falls back to left. textBox tests the same
// numbers when it decides on which side the box gets its extra width, so the two must change
// together.
QString pptxAlignment(int alignment)
{
    switch (alignment) {
    case 1:
        return QStringLiteral("ctr");
    case 2:
        return QStringLiteral("r");
    default:
        return QStringLiteral("l");
    }
}

// The slide's picture at the given place in EMU. Its shape id 2 and its relationship rId2 are
// fixed here: addPage has to register the image as rId2 and start the text boxes at id 3 when it
// uses this.
QString pptxPicture(int slide, qint64 x, qint64 y, qint64 cx, qint64 cy)
{
    return QStringLiteral("<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Page ") + pptxNumber(slide) +
           QStringLiteral(
               "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
               "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch>"
               "</p:blipFill><p:spPr>") +
           pptxTransform(x, y, cx, cy) + QStringLiteral("</p:spPr></p:pic>");
}

// Names the presentation, master, layout and theme parts one by one and the slides by their count.
// The paths must match the entry names that addPage and finish write.
QString pptxContentTypes(int slides)
{
    QString overrides = QStringLiteral(
        "<Override PartName=\"/ppt/presentation.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
        "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
        "<Override PartName=\"/ppt/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>");
    overrides += numberedOverrides(
        QStringLiteral("/ppt/slides/slide%1.xml"), slides,
        QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.slide+xml"));
    return contentTypesXml(overrides);
}

// Lists the slides in page order. Each r:id here is resolved through pptxPresentationRels, so both
// must be built with the same count and the same rIdS numbering.
QString pptxPresentation(int slides, qint64 cx, qint64 cy)
{
    QString ids;
    for (int i = 1; i <= slides; ++i) {
        // Slide ids must be 256 or more in this format: slide 1 gets 256 and slide 10 gets 265.
        ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rIdS%2\"/>").arg(255 + i).arg(i);
    }
    return xmlDeclaration() + QStringLiteral("<p:presentation ") + presentationNamespaces() +
           QStringLiteral(
               "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
               "<p:sldIdLst>") +
           ids + QStringLiteral("</p:sldIdLst><p:sldSz cx=\"") + pptxNumber(cx) + QStringLiteral("\" cy=\"") +
           pptxNumber(cy) + QStringLiteral("\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>");
}

// The slides have their own prefix, rIdS1, rIdS2 and so on, so that they can't collide with the
// fixed rId1 (master) and rId2 (theme). Targets are relative to the ppt folder, where the
// presentation part lies.
QByteArray pptxPresentationRels(int slides)
{
    QString relationships =
        relationshipXml(QStringLiteral("rId1"), Ns::slideMasterType,
                        QStringLiteral("slideMasters/slideMaster1.xml")) +
        relationshipXml(QStringLiteral("rId2"), Ns::themeType, QStringLiteral("theme/theme1.xml"));
    for (int i = 1; i <= slides; ++i) {
        relationships += relationshipXml(QStringLiteral("rIdS%1").arg(i), Ns::slideType,
                                         QStringLiteral("slides/slide%1.xml").arg(i));
    }
    return relationshipsPart(relationships);
}

// An empty master that exists because a slide needs a layout and a layout needs a master. Its
// layout id 2147483649 is one above the master id in pptxPresentation, since the two kinds share
// one range and must differ. The rId1 here is the layout, as finish writes it in the master's
// relationships.
QString pptxMaster()
{
    return xmlDeclaration() + QStringLiteral("<p:sldMaster ") + presentationNamespaces() +
           QStringLiteral("><p:cSld>") + pptxEmptyTree() +
           QStringLiteral(
               "</p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
               "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
               "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst>"
               "<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst><p:txStyles>"
               "<p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>");
}

QString pptxLayout()
{
    return xmlDeclaration() + QStringLiteral("<p:sldLayout ") + presentationNamespaces() +
           QStringLiteral(" type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">") + pptxEmptyTree() +
           QStringLiteral("</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>");
}

} // namespace

// Comes without a space at either end, so callers put one before it and before any attribute that
// follows, as pptxLayout does.
QString presentationNamespaces()
{
    return QStringLiteral("xmlns:a=\"%1\" xmlns:r=\"%2\" xmlns:p=\"%3\"")
        .arg(QLatin1String(Ns::drawingMain), QLatin1String(Ns::relationships),
             QLatin1String(Ns::presentationMain));
}

QString themePart()
{
    QString colours = QStringLiteral("<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
                                     "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>");
    static const char* const named[][2] = {
        {"dk2", "44546A"},     {"lt2", "E7E6E6"},     {"accent1", "4472C4"}, {"accent2", "ED7D31"},
        {"accent3", "A5A5A5"}, {"accent4", "FFC000"}, {"accent5", "5B9BD5"}, {"accent6", "70AD47"},
        {"hlink", "0563C1"},   {"folHlink", "954F72"}};
    for (const auto& [name, value] : named) {
        // One argument fills both places of %1, so the opening and closing tags agree.
        colours += QStringLiteral("<a:%1><a:srgbClr val=\"%2\"/></a:%1>")
                       .arg(QLatin1String(name), QLatin1String(value));
    }
    // phClr stands for the colour of whatever shape uses the style.
    const QString fill = QStringLiteral("<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>");
    // 6350 EMU is half a point.
    const QString line = QStringLiteral("<a:ln w=\"6350\">") + fill + QStringLiteral("</a:ln>");
    const QString effect = QStringLiteral("<a:effectStyle><a:effectLst/></a:effectStyle>");
    // The format asks for at least three entries in each of the four style lists, hence the same
    // fill, line and effect repeated three times.
    return xmlDeclaration() + QStringLiteral("<a:theme xmlns:a=\"") + QLatin1String(Ns::drawingMain) +
           QStringLiteral("\" name=\"Quorvale\"><a:themeElements><a:clrScheme name=\"Office\">") + colours +
           QStringLiteral("</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont>"
                          "<a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
                          "</a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/>"
                          "<a:cs typeface=\"\"/></a:minorFont></a:fontScheme><a:fmtScheme name=\"Office\">"
                          "<a:fillStyleLst>") +
           fill.repeated(3) + QStringLiteral("</a:fillStyleLst><a:lnStyleLst>") + line.repeated(3) +
           QStringLiteral("</a:lnStyleLst><a:effectStyleLst>") + effect.repeated(3) +
           QStringLiteral("</a:effectStyleLst><a:bgFillStyleLst>") + fill.repeated(3) +
           QStringLiteral("</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>");
}

} // namespace OfficeExport

// Scales first and then adds the offset, rounding once at the end. At a scale of 0.5 and an offX
// of 100000, a point at 914400 EMU lands on 557200.
qint64 PptxWriter::Fit::x(double points) const
{
    return OfficeExport::roundAway(double(OfficeExport::emu(points)) * scale + offX);
}

qint64 PptxWriter::Fit::y(double points) const
{
    return OfficeExport::roundAway(double(OfficeExport::emu(points)) * scale + offY);
}

// An extent takes the scale but no offset. It is at least 1 EMU, so an empty block or a tiny scale
// still gives a box with a positive size.
qint64 PptxWriter::Fit::length(double points) const
{
    return std::max<qint64>(1, OfficeExport::roundAway(double(OfficeExport::emu(points)) * scale));
}

// Builds one opening for paragraph and run from the block's style and repeats it for each line of
// text, so the lines differ only in their words. id must be unique on the slide. Fonts are
// resolved with replacedFonts at hand, a record that outlives the block.
QString PptxWriter::textBox(const TextBlock& block, const Fit& fit, int id)
{
    using namespace OfficeExport;
    bool bold = false;
    bool italic = false;
    const QString typeface = xmlEscape(resolveFont(block.fontName, &bold, &italic, &replacedFonts));
    // A block without a usable size is set in 11 points.
    const double size = block.fontSize > 0 ? block.fontSize : 11.0;
    // The text shrinks or grows with the page: 12 points at a scale of 0.5 become 600 hundredths.
    // The clamp keeps extreme sizes within what the format takes.
    const qint64 sz = std::clamp(roundAway(size * fit.scale * 100), pptxSmallestSize, pptxLargestSize);
    const QString colour = colorHex(block.color.isValid() ? block.color : QColor(Qt::black));

    QString paragraphStart = QStringLiteral("<a:p><a:pPr algn=\"") + pptxAlignment(block.alignment) +
                             QStringLiteral("\"") + (block.rtl ? QStringLiteral(" rtl=\"1\"") : QString()) +
                             QStringLiteral(">");
    // Spacing is set only for a block of several lines with a known value; otherwise the program
    // showing the slide uses its own. It is an exact distance and so must be scaled like the font:
    // 14.4 points at 0.5 become 720.
    if (block.lines > 1 && block.lineSpacing > 0) {
        const qint64 spacing =
            std::clamp<qint64>(roundAway(fit.scale * block.lineSpacing * 100), 0, pptxLargestSpacing);
        paragraphStart += QStringLiteral("<a:lnSpc><a:spcPts val=\"") + pptxNumber(spacing) +
                          QStringLiteral("\"/></a:lnSpc>");
    }
    // Closes the paragraph properties and leaves a:t open for the line's text. Render mode 3 gets
    // an alpha of 0, which makes the text fully transparent while it stays in the box.
    paragraphStart +=
        QStringLiteral("</a:pPr><a:r><a:rPr lang=\"en-US\" sz=\"") + pptxNumber(sz) +
        QStringLiteral("\" b=\"") + (bold ? QStringLiteral("1") : QStringLiteral("0")) +
        QStringLiteral("\" i=\"") + (italic ? QStringLiteral("1") : QStringLiteral("0")) +
        QStringLiteral("\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"") + colour + QStringLiteral("\">") +
        (block.renderMode == 3 ? QStringLiteral("<a:alpha val=\"0\"/>") : QString()) +
        QStringLiteral("</a:srgbClr></a:solidFill><a:latin typeface=\"") + typeface +
        QStringLiteral("\"/><a:cs typeface=\"") + typeface + QStringLiteral("\"/></a:rPr><a:t>");

    QString paragraphs;
    // Each line becomes a paragraph of its own. Empty lines are kept by split, so the lines below
    // them hold their place. Escaping comes after the split, line by line.
    for (const QString& line : cleanText(block.text).split(QLatin1Char('\n'))) {
        paragraphs += paragraphStart + xmlEscape(line) + QStringLiteral("</a:t></a:r></a:p>");
    }

    // The box is wider than the text by pad, on the side away from where the
    // text is anchored, so that a different font does not wrap it.
    const QRectF bounds = block.bounds.normalized();
    // The larger of 4% of the width and half the font size: a block 200 wide in 12 points gets
    // max(8, 6) = 8.
    const double pad = std::max(bounds.width() * 0.04, block.fontSize * 0.5);
    // The width grows by the full pad, so right-aligned text moves its left edge back by all of it
    // and keeps its right edge, and centred text moves by half and keeps its middle. Left-aligned
    // text grows to the right only.
    const double left = block.alignment == 2   ? bounds.left() - pad
                        : block.alignment == 1 ? bounds.left() - pad / 2
                                               : bounds.left();
    // The insets are zero because the format's default margins would shift the text off the
    // block's place. Without autofit the box and the font keep the sizes given here.
    return QStringLiteral("<p:sp><p:nvSpPr><p:cNvPr id=\"") + pptxNumber(id) +
           QStringLiteral("\" name=\"Text ") + pptxNumber(id) +
           QStringLiteral("\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>") +
           pptxTransform(fit.x(left), fit.y(bounds.top()), fit.length(bounds.width() + pad),
                         fit.length(bounds.height())) +
           QStringLiteral(
               "<a:noFill/></p:spPr><p:txBody><a:bodyPr wrap=\"square\" lIns=\"0\" tIns=\"0\" rIns=\"0\" "
               "bIns=\"0\" anchor=\"t\"><a:noAutofit/></a:bodyPr><a:lstStyle/>") +
           paragraphs + QStringLiteral("</p:txBody></p:sp>");
}

// Writes the picture first, then the slide that shows it, then the slide's relationships,
// gathering shapes and relationships on the way. The slide's number n names all of its entries.
// finish lists every number up to slideCount, so it belongs after calls that succeeded.
bool PptxWriter::addPage(const OfficeExport::Page& page)
{
    using namespace OfficeExport;
    const QSizeF size = usablePageSize(page.size);
    // At least 1, as both are divisors in the scale below.
    const qint64 pageCx = std::max<qint64>(1, emu(size.width()));
    const qint64 pageCy = std::max<qint64>(1, emu(size.height()));
    if (slideCount == 0) {
        slideCx = std::clamp(pageCx, pptxSmallestSide, pptxLargestSide);
        slideCy = std::clamp(pageCy, pptxSmallestSide, pptxLargestSide);
    }
    const int n = ++slideCount;

    Fit fit;
    // The smaller ratio lets the whole page fit. On a slide of 9144000 by 6858000, a page of
    // 6858000 by 9144000 gives min(0.75, 1.33) = 0.75; it becomes 5143500 wide, so offX is 2000250
    // and offY is 0. The first page gets a scale of 1 and no offsets unless its size was clamped.
    fit.scale = std::min(double(slideCy) / double(pageCy), double(slideCx) / double(pageCx));
    fit.offX = (double(slideCx) - double(pageCx) * fit.scale) * 0.5;
    fit.offY = (double(slideCy) - double(pageCy) * fit.scale) * 0.5;

    QString relationships = relationshipXml(QStringLiteral("rId1"), Ns::slideLayoutType,
                                            QStringLiteral("../slideLayouts/slideLayout1.xml"));
    QString shapes;
    // Id 1 belongs to the shape tree itself.
    int nextId = 2;
    if (!page.background.isNull() && !isBlankPicture(page.background)) {
        bool jpeg = false;
        const QByteArray bytes = encodePicture(page.background, &jpeg);
        // A picture that cannot be encoded is left out rather than stored empty.
        if (!bytes.isEmpty()) {
            const QString name = QStringLiteral("image%1.%2")
                                     .arg(n)
                                     .arg(jpeg ? QStringLiteral("jpeg") : QStringLiteral("png"));
            // JPEG data is compressed already and is stored as it is; PNG entries are deflated.
            if (!zip.add(QStringLiteral("ppt/media/") + name, bytes, !jpeg)) {
                return false;
            }
            relationships +=
                relationshipXml(QStringLiteral("rId2"), Ns::imageType, QStringLiteral("../media/") + name);
            // Shapes later in the tree are drawn over earlier ones, so the picture must go in
            // before the text boxes.
            shapes += pptxPicture(n, fit.x(0), fit.y(0), fit.length(size.width()), fit.length(size.height()));
            nextId = 3;
            ++pictures;
        }
    }
    for (const TextBlock& block : page.blocks) {
        // Blocks of nothing but white space make no box, take no id and aren't counted.
        if (block.text.trimmed().isEmpty()) {
            continue;
        }
        shapes += textBox(block, fit, nextId++);
        ++paragraphs;
    }

    const QString slide =
        xmlDeclaration() + QStringLiteral("<p:sld ") + presentationNamespaces() +
        QStringLiteral("><p:cSld><p:spTree>") + pptxEmptyTreeStart() + shapes +
        QStringLiteral("</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
                       "</p:sld>");
    ++pages;
    // The relationships are not tried when the slide itself fails.
    return zip.add(QStringLiteral("ppt/slides/slide%1.xml").arg(n), slide.toUtf8(), true) &&
           zip.add(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(n),
                   relationshipsPart(relationships), true);
}

bool PptxWriter::finish()
{
    using namespace OfficeExport;
    if (slideCount == 0) {
        errorText = QStringLiteral("There were no pages to export.");
        return false;
    }
    // The rId values tie these parts together: rId1 in the master's relationships is the layout
    // that pptxMaster names, and the layout's rId1 points back to the master. Targets start with
    // ../ because they are relative to the folder of the part that owns them.
    const QList<PackagePart> parts = {
        {QStringLiteral("ppt/presentation.xml"), pptxPresentation(slideCount, slideCx, slideCy).toUtf8()},
        {QStringLiteral("ppt/_rels/presentation.xml.rels"), pptxPresentationRels(slideCount)},
        {QStringLiteral("ppt/slideMasters/slideMaster1.xml"), pptxMaster().toUtf8()},
        {QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
         relationshipsPart(
             relationshipXml(QStringLiteral("rId1"), Ns::slideLayoutType,
                             QStringLiteral("../slideLayouts/slideLayout1.xml")) +
             relationshipXml(QStringLiteral("rId2"), Ns::themeType, QStringLiteral("../theme/theme1.xml")))},
        {QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), pptxLayout().toUtf8()},
        {QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
         relationshipsPart(relationshipXml(QStringLiteral("rId1"), Ns::slideMasterType,
                                           QStringLiteral("../slideMasters/slideMaster1.xml")))},
        {QStringLiteral("ppt/theme/theme1.xml"), themePart().toUtf8()},
    };
    return finishPackage(pptxContentTypes(slideCount), QStringLiteral("ppt/presentation.xml"), parts);
}
