// QpdfTools: the form's fonts and the appearance streams of field widgets.
#include "forms/QpdfToolsDesign.h"

#include "forms/AppearanceFonts.h"
#include "forms/FieldScripts.h"
#include "forms/FormField.h"
#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDF.hh>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {


// Text is measured without font metrics: every character this wide per
// point of font size.
constexpr double lookCharWidth = 0.52;

// The numbers joined by blanks, as operands.
QByteArray lookNumbers(std::initializer_list<double> values)
{
    // An empty out marks the first value, so blanks stand only between numbers: 1 and 2.5 give
    // "1.00 2.50". Callers add the blank before the operator themselves.
    QByteArray out;
    for (double value : values) {
        if (!out.isEmpty()) {
            out += ' ';
        }
        out += PdfNumber::text(value, 2, PdfNumber::Zeros::Kept);
    }
    return out;
}

QColor lookTextColor(const FieldDef& def)
{
    return def.textColor.isValid() ? def.textColor : QColor(Qt::black);
}

// The border's width, 0 without a border colour or for a negative width.
double lookBorderWidth(const FieldDef& def)
{
    // Answering 0 for a missing colour lets borderStream skip the stroke with one test, and lets
    // textStream inset its text by nothing when no border is drawn.
    return def.borderColor.isValid() ? std::max(def.borderWidth, 0.0) : 0.0;
}

// A circle filling the box, inset by inset: four Bezier quarters counter-
// clockwise from the rightmost point, closed, with a trailing blank.
QByteArray lookCircle(double width, double height, double inset)
{
    const double cx = width / 2;
    const double cy = height / 2;
    // The shorter side decides the radius, so in an oblong box the circle stays round and centred.
    // Callers pass half the border width as inset, which keeps the outer edge of the stroke inside
    // the box.
    const double r = std::min(width, height) / 2 - inset;
    // The distance of each control point from its quarter's end point, along the tangent, that
    // makes a Bezier curve come close to a circle. A 20 x 20 box with inset 1 has r = 9 and k =
    // 4.97.
    const double k = 0.5523 * r;
    return lookNumbers({cx + r, cy}) + " m " + lookNumbers({cx + r, cy + k, cx + k, cy + r, cx, cy + r}) +
           " c " + lookNumbers({cx - k, cy + r, cx - r, cy + k, cx - r, cy}) + " c " +
           lookNumbers({cx - r, cy - k, cx - k, cy - r, cx, cy - r}) + " c " +
           lookNumbers({cx + k, cy - r, cx + r, cy - k, cx + r, cy}) + " c h ";
}

// The two strokes of a beveled or inset border: a light top left and a dark
// bottom right.
QByteArray lookBevel(const FieldDef& def, double width, double height, double borderWidth)
{
    const bool beveled = def.borderStyle == QLatin1String("B");
    const QColor light = beveled ? QColor(Qt::white) : QColor(128, 128, 128);
    const QColor dark = beveled ? QColor(128, 128, 128) : QColor(192, 192, 192);
    // The border's own stroke covers the outermost borderWidth of the box, so a second stroke of
    // that width centred at 1.5 times it lies right against its inner side: with width 2 the
    // border covers 0 to 2 and the bevel 2 to 4.
    const double b = 1.5 * borderWidth;
    // No line width is set here: the strokes use the one borderStream wrote just before, so this
    // content can't stand on its own.
    return "[] 0 d\n" + QpdfTools::colorOperator(light, "RG") + lookNumbers({b, b}) + " m " +
           lookNumbers({b, height - b}) + " l " + lookNumbers({width - b, height - b}) + " l S\n" +
           QpdfTools::colorOperator(dark, "RG") + lookNumbers({width - b, height - b}) + " m " +
           lookNumbers({width - b, b}) + " l " + lookNumbers({b, b}) + " l S\n";
}

// The automatic size of a text or combo box field.
double lookTextSize(const FieldDef& def, double height)
{
    if (def.fontSize > 0) {
        return def.fontSize;
    }
    // A field 16 high gets 9.92 and one 30 high gets 12, as 18.6 is over the limit; a multi-line
    // field gets 10 whatever its height.
    return def.multiline ? 10.0 : std::clamp(0.62 * height, 6.0, 12.0);
}

QByteArray lookTextOperand(const QString& text)
{
    return QpdfTools::literalString(text);
}

// The font that text is drawn in: /Helv, or an embedded one for text that
// Helvetica can't show.
struct LookFont
{
    // name and text change together: while text is null the name is /Helv and operands are plain
    // literal strings; once it is set, the name is one that fontFor gave and only that object can
    // encode text for it.
    QByteArray name = "/Helv";
    AppearanceFonts* text = nullptr;

    QByteArray operand(const QString& shown) const
    {
        return text ? text->operand(name, shown) : lookTextOperand(shown);
    }
};

LookFont lookFontFor(const QpdfTools::FormFonts& fonts, const QStringList& lines)
{
    LookFont font;
    // The lines are judged together, so a single character Helvetica lacks moves all of them to
    // the other font.
    if (!fonts.text || AppearanceFonts::helveticaShows(lines)) {
        return font;
    }
    const QByteArray name = fonts.text->fontFor(lines);
    // An empty name means that no font was found for these lines; the result then stays /Helv, and
    // literalString puts "?" for what it can't write.
    if (!name.isEmpty()) {
        font.name = name;
        font.text = fonts.text;
    }
    return font;
}

// A push button: grey when it has no fill, its solid border drawn beveled,
// its caption centred.
QByteArray lookPushButton(const QpdfTools::FormFonts& fonts, const FieldDef& def, double width, double height)
{
    // Changes go into a copy, which must also be the one given to borderStream and textStream, so
    // that fill, border and text inset agree.
    FieldDef look = def;
    if (!look.fillColor.isValid()) {
        look.fillColor = QColor(230, 232, 235);
    }
    if (look.borderStyle == QLatin1String("S") && look.borderColor.isValid()) {
        look.borderStyle = QStringLiteral("B");
    }
    QByteArray content = QpdfTools::borderStream(look, width, height, false);
    if (!look.caption.isEmpty()) {
        // A button 20 high without a size of its own gets a caption of 10.
        const double size = look.fontSize > 0 ? look.fontSize : std::clamp(0.5 * height, 6.0, 12.0);
        content += QpdfTools::textStream(fonts, look, {look.caption}, width, height, size, 1);
    }
    return content;
}

// The options of a list box from the top, the selected ones highlighted, as
// many as fit.
QByteArray lookListBox(const QpdfTools::FormFonts& fonts, const FieldDef& def, double width, double height,
                       const QString& shown)
{
    QByteArray content = QpdfTools::borderStream(def, width, height, false);
    const double size = def.fontSize > 0 ? def.fontSize : 10.0;
    const double line = 1.15 * size;
    // Splitting an empty text would give one empty entry, which would highlight an option with
    // empty text although nothing is selected.
    const QStringList selected = shown.isEmpty() ? QStringList() : shown.split(FieldScripts::arraySeparator);
    for (qsizetype i = 0; i < def.options.size(); ++i) {
        // The baseline of option i. In a box 50 high at size 10 a line is 11.5, so the baselines
        // are 36.5, 25, 13.5 and 2; the fifth would be at -9.5, which ends the loop.
        const double y = height - 2 - line * double(i + 1);
        if (y < 0) {
            break;
        }
        const QString& option = def.options.at(i);
        // Options are matched by their text, so equal options are highlighted together. The bar
        // comes before the text to lie behind it, and starts a quarter of the size below the
        // baseline: for a baseline of 36.5 at size 10 it runs from 34 to 45.5, and the bar of the
        // next option ends at 34.
        if (selected.contains(option)) {
            content += "0.6 0.75 0.95 rg 1 " + lookNumbers({y - 0.25 * size, width - 2, line}) + " re f\n";
        }
        // The font is chosen for each option by itself, so one that needs an embedded font leaves
        // the others in Helvetica.
        const LookFont font = lookFontFor(fonts, {option});
        content += "BT " + font.name + ' ' + PdfNumber::text(size, 2, PdfNumber::Zeros::Kept) +
                   " Tf 0 g 1 0 0 1 3 " + PdfNumber::text(y, 2, PdfNumber::Zeros::Kept) + " Tm " +
                   font.operand(option) + " Tj ET\n";
    }
    return content;
}

// A comb field: one character in each cell, from the first, up to maxLen.
QByteArray lookComb(const QpdfTools::FormFonts& fonts, const FieldDef& def, double width, double height,
                    double size, const QString& shown)
{
    // One font serves the whole value, though each character is shown by its own operator.
    const LookFont font = lookFontFor(fonts, {shown});
    QByteArray content = "/Tx BMC\nBT\n" + font.name + ' ' + PdfNumber::text(size, 2, PdfNumber::Zeros::Kept) + " Tf\n" +
                         QpdfTools::colorOperator(lookTextColor(def), "rg");
    // The caller must have checked that maxLen is above 0.
    const double cell = width / def.maxLen;
    const double y = (height - 0.72 * size) / 2;
    // Counting code points instead of UTF-16 units gives a character outside the basic plane one
    // cell, not two.
    const QList<uint> characters = shown.toUcs4();
    const qsizetype count = std::min<qsizetype>(characters.size(), def.maxLen);
    for (qsizetype i = 0; i < count; ++i) {
        // Centres a character of the assumed width in its cell: 100 wide with 10 cells at size 10
        // puts the first at 2.4 and the third at 22.4.
        const double x = (cell - lookCharWidth * size) / 2 + cell * double(i);
        const char32_t code = characters.at(i);
        content += "1 0 0 1 " + lookNumbers({x, y}) + " Tm " + font.operand(QString::fromUcs4(&code, 1)) +
                   " Tj\n";
    }
    return content + "ET\nEMC\n";
}

// Text fields, combo boxes and any other kind: the value on its border.
QByteArray lookText(const QpdfTools::FormFonts& fonts, const FieldDef& def, double width, double height,
                    const QString& shown)
{
    QByteArray content = QpdfTools::borderStream(def, width, height, false);
    if (shown.isEmpty()) {
        return content;
    }
    const double size = lookTextSize(def, height);
    // A password is never drawn readable.
    const QString text =
        def.kind == FieldKind::Text && def.password ? QString(shown.toUcs4().size(), QLatin1Char('*')) : shown;
    // The maxLen test keeps lookComb from dividing by zero; a comb field without a limit is drawn
    // as ordinary text. The asterisks are already in place, so a password in a comb field shows
    // one in each cell.
    if (def.kind == FieldKind::Text && def.comb && def.maxLen > 0) {
        return content + lookComb(fonts, def, width, height, size, text);
    }
    // "\r\n" comes first in the pattern so that the pair counts as one break and not as two with
    // an empty line between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = def.multiline ? text.split(breaks) : QStringList{text};
    return content + QpdfTools::textStream(fonts, def, lines, width, height, size, -1);
}

// A check box's or radio button's two states, each on its background.
QPDFObjectHandle lookButtonStates(QPDF& qpdf, const QpdfTools::FormFonts& fonts, const FieldDef& def,
                                  const QString& onState, double width, double height)
{
    // A check box with the circle style still gets a rectangular ground; only its glyph is a
    // circle.
    const bool round = def.kind == FieldKind::Radio && def.checkStyle == QLatin1String("circle");
    const QByteArray ground = QpdfTools::borderStream(def, width, height, round);
    const double glyphSize = 0.8 * std::min(width, height);
    const QString glyph =
        QpdfTools::checkGlyph(QpdfTools::checkGlyphs(), def.checkStyle, QStringLiteral("4"));
    // The glyph is centred as if it were 0.75 of its size wide and 0.7 high: in a 20 x 20 box the
    // size is 16 and it starts at 4, 4.4. The q and Q keep its colour from outlasting it.
    const QByteArray mark = "q BT /ZaDb " + PdfNumber::text(glyphSize, 2, PdfNumber::Zeros::Kept) + " Tf " +
                            QpdfTools::colorOperator(lookTextColor(def), "rg") + "1 0 0 1 " +
                            lookNumbers({(width - 0.75 * glyphSize) / 2, (height - 0.7 * glyphSize) / 2}) +
                            " Tm " + lookTextOperand(glyph) + " Tj ET Q\n";
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    states.replaceKey(QpdfTools::nameFromText(onState).getName(),
                      QpdfTools::formXObject(qpdf, fonts, width, height, ground + mark));
    // Written after the on state, so onState must not be "Off", or this entry would replace the
    // marked one.
    states.replaceKey("/Off", QpdfTools::formXObject(qpdf, fonts, width, height, ground));
    return states;
}

} // namespace

QpdfTools::FormFonts QpdfTools::ensureFormResources(QPDF& qpdf)
{
    QPDFObjectHandle root = qpdf.getRoot();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (!form.isDictionary()) {
        form = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/AcroForm", form);
    }
    if (!form.getKey("/Fields").isArray()) {
        form.replaceKey("/Fields", QPDFObjectHandle::newArray());
    }
    QPDFObjectHandle resources = form.getKey("/DR");
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        form.replaceKey("/DR", resources);
        // Read back from the form, so that the changes below go into the dictionary the form
        // holds. The /Font dictionary is handled the same way.
        resources = form.getKey("/DR");
    }
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) {
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
        fonts = resources.getKey("/Font");
    }
    if (!fonts.getKey("/Helv").isDictionary()) {
        fonts.replaceKey("/Helv", qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                      "/Encoding /WinAnsiEncoding >>")));
    }
    // Unlike /Helv it gets no /Encoding, as ZapfDingbats is a symbol font whose character codes
    // come from its built-in encoding.
    if (!fonts.getKey("/ZaDb").isDictionary()) {
        fonts.replaceKey("/ZaDb", qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>")));
    }
    // In this default a size of 0 stands for automatic sizing.
    if (!form.getKey("/DA").isString()) {
        form.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
    }
    // The text member stays null; a caller that wants embedded fonts for other characters has to
    // set it.
    return {fonts.getKey("/Helv"), fonts.getKey("/ZaDb")};
}

QPDFObjectHandle QpdfTools::formXObject(QPDF& qpdf, const FormFonts& fonts, double width, double height,
                                        const QByteArray& content)
{
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, content.toStdString());
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // An infinite or NaN size can't be written as a PDF number, so it becomes 0.
    dict.replaceKey("/BBox",
                    realArray({0, 0, std::isfinite(width) ? width : 0, std::isfinite(height) ? height : 0}));
    QPDFObjectHandle fontResources = QPDFObjectHandle::newDictionary();
    fontResources.replaceKey("/Helv", fonts.helv);
    fontResources.replaceKey("/ZaDb", fonts.zadb);
    // The content must be complete by now, since the fonts added are found from what it uses.
    if (fonts.text) {
        fonts.text->addResources(fontResources, content);
    }
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fontResources);
    dict.replaceKey("/Resources", resources);
    return stream;
}

QByteArray QpdfTools::borderStream(const FieldDef& def, double width, double height, bool round)
{
    const double bw = lookBorderWidth(def);
    QByteArray content;
    // The fill goes first so that the border lies over it. Nothing here saves the graphics state,
    // so content appended after this stream has to set its own colours, as the writers in this
    // file do.
    if (def.fillColor.isValid()) {
        content += colorOperator(def.fillColor, "rg");
        content += round ? lookCircle(width, height, bw / 2) + "f\n"
                         : "0 0 " + lookNumbers({width, height}) + " re f\n";
    }
    // Returning here also avoids a line width of 0, which PDF draws as the thinnest line the
    // device has, not as no line.
    if (bw <= 0) {
        return content;
    }
    content += colorOperator(def.borderColor, "RG") + PdfNumber::text(bw, 2, PdfNumber::Zeros::Kept) + " w\n";
    if (def.borderStyle == QLatin1String("D")) {
        content += "[3] 0 d\n";
    }
    if (round) {
        content += lookCircle(width, height, bw / 2) + "S\n";
    } else if (def.borderStyle == QLatin1String("U")) {
        // Half the width above the bottom edge, since a line on the edge itself would lose its
        // lower half to the /BBox.
        content += "0 " + PdfNumber::text(bw / 2, 2, PdfNumber::Zeros::Kept) + " m " +
                   lookNumbers({width, bw / 2}) + " l S\n";
    } else {
        // A stroke is centred on its path, so the rectangle is drawn half a border inside: 100
        // wide with a border of 2 runs from 1 to 99 and its stroke covers 0 to 100.
        content += lookNumbers({bw / 2, bw / 2, width - bw, height - bw}) + " re S\n";
    }
    if (def.borderStyle == QLatin1String("B") || def.borderStyle == QLatin1String("I")) {
        content += lookBevel(def, width, height, bw);
    }
    return content;
}

QByteArray QpdfTools::textStream(const FormFonts& fonts, const FieldDef& def, const QStringList& lines,
                                 double width, double height, double fontSize, int alignment)
{
    const LookFont font = lookFontFor(fonts, lines);
    const double inset = lookBorderWidth(def);
    if (alignment < 0) {
        alignment = def.alignment;
    }
    // The clip is set inside q and Q and ends with this text. It cuts off lines that are too long
    // or fall below the box, as the loop below doesn't check for either.
    QByteArray content = "/Tx BMC\nq\n" + lookNumbers({inset, inset, width - 2 * inset, height - 2 * inset}) +
                         " re W n\nBT\n" + font.name + ' ' + PdfNumber::text(fontSize, 2, PdfNumber::Zeros::Kept) +
                         " Tf\n" + colorOperator(lookTextColor(def), "rg");
    const double padding = inset + 2;
    // Text from the top starts 0.9 of the size below the padding: at size 10, without a border, a
    // box 50 high has baselines 39, 27.5 and so on. A single line takes its height as 0.72 of the
    // size, which gives 6.4 in a box 20 high.
    double baseline = lines.size() > 1 || def.multiline ? height - padding - 0.9 * fontSize
                                                        : (height - 0.72 * fontSize) / 2;
    for (const QString& line : lines) {
        // An estimate, so centred and right-aligned text is only roughly placed. Five characters
        // at size 10 count as 26 wide; in a box 100 wide without a border they start at 37 when
        // centred and at 72 when aligned right.
        const double lineWidth = double(line.toUcs4().size()) * lookCharWidth * fontSize;
        const double x = alignment == 1   ? (width - lineWidth) / 2
                         : alignment == 2 ? width - padding - lineWidth
                                          : padding;
        // Tm sets the position afresh instead of moving from the last one, so the lines don't
        // depend on each other. An empty line still lowers the baseline and so keeps its space.
        content += "1 0 0 1 " + lookNumbers({x, baseline}) + " Tm " + font.operand(line) + " Tj\n";
        baseline -= 1.15 * fontSize;
    }
    return content + "ET\nQ\nEMC\n";
}

QPDFObjectHandle QpdfTools::widgetAppearance(QPDF& qpdf, const FormFonts& fonts, const FieldDef& def,
                                             const QString& onState, const QString& shown)
{
    const double width = def.rect.width();
    const double height = def.rect.height();
    QByteArray content;
    // Check boxes and radio buttons return at once because their appearance is a dictionary of two
    // finished form XObjects; the other kinds only build content, which is wrapped below. shown
    // matters to lists and to the default case alone: a push button draws its caption and a
    // signature field just its ground and border.
    switch (def.kind) {
    case FieldKind::CheckBox:
    case FieldKind::Radio:
        return lookButtonStates(qpdf, fonts, def, onState, width, height);
    case FieldKind::PushButton:
        content = lookPushButton(fonts, def, width, height);
        break;
    case FieldKind::List:
        content = lookListBox(fonts, def, width, height, shown);
        break;
    case FieldKind::Signature:
        content = borderStream(def, width, height, false);
        break;
    default:
        content = lookText(fonts, def, width, height, shown);
        break;
    }
    return formXObject(qpdf, fonts, width, height, content);
}
