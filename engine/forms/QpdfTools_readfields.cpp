// QpdfTools: reading the field definitions of a page's widgets.
#include "forms/QpdfToolsForms.h"

#include "forms/FieldScripts.h"
#include "forms/FormField.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Field flags.
// Annotation flags.
constexpr int readHidden = 2;
// The Print bit counts only in combination with Hidden; readDefinition works noPrint out from
// both.
constexpr int readPrint = 4;


// The patterns of the default appearance string: font size, fill colour and
// grey level, unsigned numbers only. Compiled once, on first use.
struct ReadDaPatterns
{
    // Each pattern is searched for anywhere in the string and only its first match is used, so in
    // a string with two Tf operators the first one sets the size.
    QRegularExpression size;
    QRegularExpression rgb;
    // The word boundary keeps "0.5 gs" from matching, and "1 0 0 rg" can't match because an r
    // stands between the last number and the g.
    QRegularExpression grey;
};

const ReadDaPatterns& readDaPatterns()
{
    static const ReadDaPatterns patterns = [] {
        ReadDaPatterns made{QRegularExpression(QStringLiteral("([0-9.]+)\\s+Tf")),
                            QRegularExpression(QStringLiteral("([0-9.]+)\\s+([0-9.]+)\\s+([0-9.]+)\\s+rg")),
                            QRegularExpression(QStringLiteral("([0-9.]+)\\s+g\\b"))};
        // optimize() compiles a pattern at once instead of during the first matches, so the cost
        // falls in this one-time initialisation, which C++ runs once even when several threads
        // arrive together.
        made.size.optimize();
        made.rgb.optimize();
        made.grey.optimize();
        return made;
    }();
    return patterns;
}

// A captured unsigned number; false when it does not read.
bool readNumber(const QRegularExpressionMatch& match, int group, double* out)
{
    bool ok = false;
    const double value = match.captured(group).toDouble(&ok);
    // The patterns take any run of digits and dots, so "1.2.3" or a lone dot gets this far and is
    // refused here. The output is left untouched then, and the caller's default stands.
    if (!ok || !std::isfinite(value)) {
        return false;
    }
    *out = value;
    return true;
}

float readComponent(double value)
{
    // Operands beyond the range are pulled to its ends: "255 0 0 rg" reads as full red, with
    // components 1, 0 and 0.
    return float(std::clamp(value, 0.0, 1.0));
}

QString readNameText(QPDFObjectHandle name)
{
    return QpdfTools::nameText(name);
}

// /V and /DV: a name without its slash, a string's text, else nothing.
QString readValueText(QPDFObjectHandle value)
{
    if (value.isName()) {
        return readNameText(value);
    }
    return value.isString() ? QpdfTools::textValue(value) : QString();
}

// The type is tested before the button flags. A type other than the three named here counts as a
// button, so an unknown one with no flags set becomes a check box. PushButton wins when the Radio
// flag is set as well.
int readKind(const QString& type, quint32 flags)
{
    if (type == QLatin1String("/Tx")) {
        return FieldKind::Text;
    }
    if (type == QLatin1String("/Ch")) {
        return (flags & FieldFlag::Combo) ? 4 : 5;
    }
    if (type == QLatin1String("/Sig")) {
        return 7;
    }
    if (flags & FieldFlag::PushButton) {
        return FieldKind::PushButton;
    }
    return (flags & FieldFlag::Radio) ? FieldKind::Radio : FieldKind::CheckBox;
}

// The flags are copied whatever the kind is, so a check box can come out with comb or multiline
// set. Look at def.kind before relying on one of them.
void readFlags(FieldDef& def, quint32 flags)
{
    def.readOnly = flags & FieldFlag::ReadOnly;
    def.required = flags & FieldFlag::Required;
    def.multiline = flags & FieldFlag::Multiline;
    def.password = flags & FieldFlag::Password;
    def.doNotSpellCheck = flags & FieldFlag::DoNotSpellCheck;
    def.doNotScroll = flags & FieldFlag::DoNotScroll;
    def.comb = flags & FieldFlag::Comb;
    def.edit = flags & FieldFlag::Edit;
    def.sort = flags & FieldFlag::Sort;
    def.multiSelect = flags & FieldFlag::MultiSelect;
}

// The value of special is settled in steps: the kind key first, then a barcode key replaces it,
// later an icon-only push button replaces either, and "date" is given only when it is still empty.
void readPrivateKeys(FieldDef& def, QPDFObjectHandle widget)
{
    def.special = readNameText(widget.getKey("/QuorvaleKind"));
    if (widget.hasKey("/QuorvaleBarcode")) {
        def.special = QStringLiteral("barcode");
        def.barcodeType = QpdfTools::textValue(widget.getKey("/QuorvaleBarcode"));
        def.barcodeFields = QpdfTools::textValue(widget.getKey("/QuorvaleBarcodeFields"))
                                .split(FieldScripts::arraySeparator, Qt::SkipEmptyParts);
        def.barcodeSeparator = QpdfTools::textValue(widget.getKey("/QuorvaleBarcodeSep"));
    }
}

// The rectangle may name any two opposite corners, so they are sorted: [100 80 20 50] becomes x 20
// to 100 and y 50 to 80. The values stay in PDF space, where y grows upwards, so top() of the
// QRectF is the lower edge on the page. A malformed array leaves def.rect as it was.
void readRect(FieldDef& def, QPDFObjectHandle rect)
{
    if (!rect.isArray() || rect.getArrayNItems() != 4) {
        return;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = rect.getArrayItem(i);
        if (!item.isNumber()) {
            return;
        }
        v[i] = item.getNumericValue();
    }
    def.rect = QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                      QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

// Font size and text colour from the default appearance string.
void readAppearanceString(FieldDef& def, const QString& da)
{
    // "/Helv 12 Tf 0 0 1 rg" gives size 12 and blue. Whatever the string doesn't name keeps the
    // value that FieldDef starts with.
    double number = 0;
    const QRegularExpressionMatch size = readDaPatterns().size.match(da);
    if (size.hasMatch() && readNumber(size, 1, &number)) {
        def.fontSize = number;
    }
    const QRegularExpressionMatch rgb = readDaPatterns().rgb.match(da);
    double r = 0;
    double g = 0;
    double b = 0;
    if (rgb.hasMatch()) {
        if (readNumber(rgb, 1, &r) && readNumber(rgb, 2, &g) && readNumber(rgb, 3, &b)) {
            def.textColor = QColor::fromRgbF(readComponent(r), readComponent(g), readComponent(b));
        }
        // Once an rg operator is found the grey level is not tried, even when the numbers of the
        // rg couldn't be read.
        return;
    }
    const QRegularExpressionMatch grey = readDaPatterns().grey.match(da);
    if (grey.hasMatch() && readNumber(grey, 1, &number)) {
        def.textColor = QColor::fromRgbF(readComponent(number), readComponent(number), readComponent(number));
    }
}

// Needs def.kind, which decides what the /CA text means: the label of a push button, or the glyph
// that a check box or radio button shows.
void readAppearanceCharacteristics(FieldDef& def, QPDFObjectHandle mk)
{
    if (!mk.isDictionary()) {
        return;
    }
    def.borderColor = QpdfTools::colorFromArray(mk.getKey("/BC"));
    def.fillColor = QpdfTools::colorFromArray(mk.getKey("/BG"));
    const QString caption = QpdfTools::textValue(mk.getKey("/CA"));
    if (def.kind == FieldKind::PushButton) {
        def.caption = caption;
    } else if (def.kind == FieldKind::CheckBox || def.kind == FieldKind::Radio) {
        const QHash<QString, QString>& glyphs = QpdfTools::checkGlyphs();
        for (auto it = glyphs.cbegin(); it != glyphs.cend(); ++it) {
            if (it.value() == caption) {
                def.checkStyle = it.key();
                break;
            }
        }
    }
    QPDFObjectHandle position = mk.getKey("/TP");
    // A /TP of 1 means that the button shows its icon without the caption.
    if (def.kind == FieldKind::PushButton && position.isInteger() && position.getIntValue() == 1) {
        def.special = QStringLiteral("image");
    }
}

// Has to run after readAppearanceCharacteristics: a width of zero or less clears the border colour
// set there, and in the other order the colour would come back.
void readBorder(FieldDef& def, QPDFObjectHandle bs)
{
    if (bs.isDictionary()) {
        QPDFObjectHandle width = bs.getKey("/W");
        if (width.isNumber() && std::isfinite(width.getNumericValue())) {
            def.borderWidth = width.getNumericValue();
        }
        QPDFObjectHandle style = bs.getKey("/S");
        if (style.isName()) {
            def.borderStyle = readNameText(style);
        }
    }
    if (def.borderWidth <= 0) {
        def.borderColor = QColor();
    }
}

// Both lists grow together, so index i names the same choice in each. The pair [(us) (United
// States)] exports "us" and shows "United States"; a plain string serves as both.
void readChoiceOptions(FieldDef& def, QPDFObjectHandle opt)
{
    if (!opt.isArray()) {
        return;
    }
    for (QPDFObjectHandle item : opt.aitems()) {
        if (item.isArray() && item.getArrayNItems() >= 2) {
            def.exportValues.append(QpdfTools::textValue(item.getArrayItem(0)));
            def.options.append(QpdfTools::textValue(item.getArrayItem(1)));
        } else {
            const QString text = QpdfTools::textValue(item);
            def.exportValues.append(text);
            def.options.append(text);
        }
    }
}

// The last state of the normal appearance other than /Off, in byte order.
void readOnState(FieldDef& def, QPDFObjectHandle ap)
{
    QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
    if (!normal.isDictionary()) {
        return;
    }
    const std::set<std::string> keys = normal.getKeys();
    // The set is sorted, so walking it from the end gives the last name: of /1, /Off and /Yes it
    // takes "Yes", with the slash cut off.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        if (*it != "/Off") {
            def.onState = QpdfTools::nameBytesText(QByteArray::fromStdString(it->substr(1)));
            return;
        }
    }
}

// /AA is read from the node directly, without the search through parent fields that /FT or /V get.
void readScripts(FieldDef& def, QPDFObjectHandle node)
{
    QPDFObjectHandle aa = node.getKey("/AA");
    def.keystrokeScript = QpdfTools::actionScript(aa, "/K");
    def.formatScript = QpdfTools::actionScript(aa, "/F");
    def.validateScript = QpdfTools::actionScript(aa, "/V");
    def.calculateScript = QpdfTools::actionScript(aa, "/C");
}

// One definition from the widget and its field node.
FieldDef readDefinition(QPDF& qpdf, QPDFObjectHandle widget, int page, int index)
{
    FieldDef def;
    def.page = page;
    def.widget = index;
    // Field keys such as /FT, /V and /DA come from the node and may be inherited from its parents;
    // /Rect, /F, /MK, /BS, /AP and /A are read from the widget itself.
    QPDFObjectHandle node = QpdfTools::fieldNode(widget);
    QPDFFormFieldObjectHelper field(node);
    def.name = QString::fromStdString(field.getFullyQualifiedName());
    QPDFObjectHandle ff = field.getInheritableFieldValue("/Ff");
    const quint32 flags = ff.isInteger() ? quint32(ff.getIntValue()) : 0;
    // The kind comes early because the appearance, default state, action and date steps below
    // depend on it.
    def.kind = readKind(QpdfTools::nameValue(field.getInheritableFieldValue("/FT")), flags);
    readPrivateKeys(def, widget);
    readRect(def, widget.getKey("/Rect"));
    def.tooltip = QpdfTools::textValue(field.getInheritableFieldValue("/TU"));
    readFlags(def, flags);

    QPDFObjectHandle annotFlags = widget.getKey("/F");
    const int shown = annotFlags.isInteger() ? annotFlags.getIntValueAsInt() : 0;
    def.hidden = shown & readHidden;
    // Only a widget with neither bit set counts as noPrint: /F 4 gives neither property, /F 0 or
    // no /F gives noPrint, and /F 2 gives hidden alone.
    def.noPrint = !(shown & (readHidden | readPrint));

    QPDFObjectHandle da = field.getInheritableFieldValue("/DA");
    // A field without its own or an inherited /DA uses the default of the whole form.
    if (!da.isString()) {
        QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
        da = form.isDictionary() ? form.getKey("/DA") : QPDFObjectHandle::newNull();
    }
    readAppearanceString(def, QpdfTools::textValue(da));
    readAppearanceCharacteristics(def, widget.getKey("/MK"));
    readBorder(def, widget.getKey("/BS"));

    QPDFObjectHandle quadding = field.getInheritableFieldValue("/Q");
    def.alignment = quadding.isInteger() ? quadding.getIntValueAsInt() : 0;
    QPDFObjectHandle maxLen = field.getInheritableFieldValue("/MaxLen");
    def.maxLen = maxLen.isInteger() ? maxLen.getIntValueAsInt() : 0;
    readChoiceOptions(def, field.getInheritableFieldValue("/Opt"));
    def.value = readValueText(field.getInheritableFieldValue("/V"));
    def.defaultValue = readValueText(field.getInheritableFieldValue("/DV"));

    if (def.kind == FieldKind::CheckBox || def.kind == FieldKind::Radio) {
        readOnState(def, widget.getKey("/AP"));
        // Needs defaultValue and onState read first. Without the empty test, a button with neither
        // a /DV nor an on state would compare equal and count as checked.
        def.checkedByDefault = !def.defaultValue.isEmpty() && def.defaultValue == def.onState;
    }
    if (def.kind == FieldKind::PushButton) {
        QPDFObjectHandle action = widget.getKey("/A");
        if (action.isDictionary() && QpdfTools::nameValue(action.getKey("/S")) == QLatin1String("/ResetForm")) {
            def.buttonAction = QStringLiteral("reset");
        }
    }
    readScripts(def, node);
    // Runs after readScripts because a date field is recognised by its format script, one that
    // calls a function whose name starts with AFDate.
    if (def.special.isEmpty() && def.kind == FieldKind::Text &&
        FieldScripts::parseCall(def.formatScript).name.startsWith(QLatin1String("AFDate"))) {
        def.special = QStringLiteral("date");
    }
    return def;
}

} // namespace

// The page and index are only stored in the result, not used to find the widget, so flattenPage
// can pass 0 for both.
FieldDef QpdfTools::readFieldDef(QPDF& qpdf, QPDFObjectHandle widget, int page, int index)
{
    return readDefinition(qpdf, widget, page, index);
}

QColor QpdfTools::colorFromArray(QPDFObjectHandle array)
{
    if (!array.isArray()) {
        return {};
    }
    const int count = array.getArrayNItems();
    // One component is grey, three are RGB and four are CMYK. Any other count, the empty array
    // included, gives an invalid QColor, which stands for no colour.
    if (count != 1 && count != 3 && count != 4) {
        return {};
    }
    double c[4] = {};
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        // An entry that isn't a number, or isn't finite, counts as 0 and doesn't spoil the rest of
        // the colour.
        const double value = item.isNumber() ? item.getNumericValue() : 0.0;
        c[i] = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    }
    if (count == 1) {
        return QColor::fromRgbF(float(c[0]), float(c[0]), float(c[0]));
    }
    if (count == 3) {
        return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
    }
    // Black scales down what each ink leaves: [0 1 1 0.5] gives k = 0.5 and so the RGB 0.5, 0, 0.
    const double k = 1.0 - c[3];
    return QColor::fromRgbF(float((1.0 - c[0]) * k), float((1.0 - c[1]) * k), float((1.0 - c[2]) * k));
}

bool QpdfTools::readFieldDefs(const QByteArray& pdf, const QByteArray& password, int page, QList<FieldDef>& defs,
                              QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        const std::vector<QPDFObjectHandle> pages = allPages(qpdf);
        // A page out of range returns false without setting error; only exceptions go through
        // reportFailure.
        if (page < 0 || qsizetype(page) >= qsizetype(pages.size())) {
            return false;
        }
        // Definitions are appended to defs, which isn't cleared first, so an exception midway can
        // leave some of the page's fields in it.
        readPageFieldDefs(qpdf, pages.at(size_t(page)), page, defs);
        return true;
    } catch (const std::exception& e) {
        return reportFailure(error, QStringLiteral("read fields"), e);
    }
}

void QpdfTools::readPageFieldDefs(QPDF& qpdf, QPDFObjectHandle pageDict, int page, QList<FieldDef>& defs)
{
    QPDFObjectHandle annots = pageDict.getKey("/Annots");
    if (!annots.isArray()) {
        return;
    }
    int index = 0;
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (annot.isDictionary() && nameValue(annot.getKey("/Subtype")) == QLatin1String("/Widget")) {
            defs.append(readDefinition(qpdf, annot, page, index));
        }
        // Counts every entry of /Annots, not just widgets, so def.widget is a position in that
        // array: a widget after one link gets 1.
        ++index;
    }
}
