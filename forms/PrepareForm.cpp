// The pure rules of Prepare a form: field tools, names, alignment and tab-order sorts.
#include "PrepareForm.h"

#include "FieldChoices.h"
#include "forms/FieldScripts.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// What a field tool makes: the start of its fields' names and their kind number. Several tools can
// share a kind.
struct FieldToolRow
{
    DocumentView::Tool tool;
    const char* base;
    int kind;
};

// Date and Barcode are kind 6 like Text, and Image is kind 1 like Button; what sets them apart is
// the special text that defaultFieldDef gives them.
constexpr FieldToolRow fieldToolRows[] = {
    {DocumentView::fieldText, "Text", 6},           {DocumentView::fieldCheck, "Check Box", 2},
    {DocumentView::fieldRadio, "Group", 3},         {DocumentView::fieldDropdown, "Dropdown", 4},
    {DocumentView::fieldList, "List Box", 5},       {DocumentView::fieldButton, "Button", 1},
    {DocumentView::fieldSignature, "Signature", 7}, {DocumentView::fieldDate, "Date", 6},
    {DocumentView::fieldImage, "Image", 1},         {DocumentView::fieldBarcode, "Barcode", 6},
};

// The tool's row, or null for a tool that makes no field; the callers then fall back to a text
// field.
const FieldToolRow* fieldToolRow(DocumentView::Tool tool)
{
    for (const FieldToolRow& row : fieldToolRows) {
        if (row.tool == tool) {
            return &row;
        }
    }
    return nullptr;
}

const QString prepareDatePattern = QStringLiteral("mm/dd/yyyy");

// Makes def a date field. Both scripts come from one pattern, so what may be typed agrees with
// what is shown. Used for new date fields and for detected ones.
void prepareSetDateScripts(FieldDef& def)
{
    def.special = QStringLiteral("date");
    def.formatScript = FieldScripts::dateFormat(prepareDatePattern);
    def.keystrokeScript = FieldScripts::dateKeystroke(prepareDatePattern);
}

// Moves r so that its centre's x (horizontal) or y becomes at.
void prepareMoveCentre(QRectF& r, bool horizontal, double at)
{
    if (horizontal) {
        // Moving the edge keeps the size: a rect 20 wide centred at 100 gets its left edge at 90.
        r.moveLeft(at - r.width() / 2);
    } else {
        r.moveTop(at - r.height() / 2);
    }
}

// Spaces the centres evenly between the two outermost ones, which stay put. It is the centres that
// end up equally far apart, not the gaps between the rects. Needs at least one rect, as first()
// and last() are read; alignFieldRects calls it with two or more.
void prepareDistribute(QList<QRectF>& rects, bool horizontal)
{
    const auto centre = [horizontal](const QRectF& r) {
        return horizontal ? r.center().x() : r.center().y();
    };
    // Indexes are sorted instead of the rects, so each rect keeps its place in the caller's list.
    QList<int> order(rects.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return centre(rects[a]) < centre(rects[b]); });
    const qsizetype n = order.size();
    const double a = centre(rects[order.first()]);
    const double b = centre(rects[order.last()]);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        // With centres at 0, 10 and 100 the middle one moves to 0 + 1 * 100 / 2 = 50. With two
        // rects the loop doesn't run.
        prepareMoveCentre(rects[order[i]], horizontal, a + double(i) * (b - a) / double(n - 1));
    }
}

} // namespace

// The properties a new field starts with: a thin dark border for every tool, then what the tool
// itself needs. Name and rect are left for the caller to set.
FieldDef defaultFieldDef(DocumentView::Tool tool)
{
    FieldDef def;
    def.borderColor = QColor(64, 64, 64);
    def.borderWidth = 1.0;
    const FieldToolRow* row = fieldToolRow(tool);
    // A tool without a row gives a text field.
    def.kind = row ? row->kind : 6;
    switch (tool) {
    case DocumentView::fieldRadio:
        def.checkStyle = QStringLiteral("circle");
        break;
    case DocumentView::fieldDropdown:
    case DocumentView::fieldList:
        def.options = {QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 3")};
        break;
    case DocumentView::fieldButton:
        def.caption = QStringLiteral("Button");
        break;
    case DocumentView::fieldDate:
        prepareSetDateScripts(def);
        break;
    case DocumentView::fieldImage:
        def.special = QStringLiteral("image");
        def.fillColor = QColor(244, 245, 246);
        break;
    case DocumentView::fieldBarcode:
        def.special = QStringLiteral("barcode");
        // A barcode's value is worked out from other fields, so it isn't for filling in by hand.
        // The invalid colour set below means no border, as "none" does in applyFieldPropsText.
        def.readOnly = true;
        def.borderColor = QColor();
        def.borderWidth = 0;
        break;
    default:
        break;
    }
    return def;
}

QString fieldToolBaseName(DocumentView::Tool tool)
{
    const FieldToolRow* row = fieldToolRow(tool);
    return QLatin1String(row ? row->base : "Text");
}

// The first free number from 1 up, gaps included: with Text1 and Text3 taken, "Text" gives Text2.
// Case counts, so text1 doesn't block Text1. It ends because names is finite.
QString nextFreeFieldName(const QString& base, const QStringList& names)
{
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!names.contains(name, Qt::CaseSensitive)) {
            return name;
        }
    }
}

// Makes a field name out of text found on a page. "Name (first)/No." loses its brackets, has "/"
// and "." turned into spaces and becomes "Name first No". Text made up of such characters alone
// gives an empty name.
QString cleanFieldName(const QString& name)
{
    static const QRegularExpression dropped(QStringLiteral("[()\\[\\]<>{}']"));
    // A dot would place the field below another name, as the calculations read it, and "#" would
    // start a widget number in the test steps.
    static const QRegularExpression spaced(QStringLiteral("[./%#]"));
    QString clean = name;
    clean.remove(dropped).replace(spaced, QStringLiteral(" "));
    // simplified() has to follow the replacing, as it joins the runs of spaces that leaves and
    // trims the ends; the length is cut last, on the tidied text.
    return clean.simplified().left(60);
}

// Returns name itself when free, else the name with a number from 2 up. Each try starts from name
// again, so a third "Date" is "Date 3" and not "Date 2 3".
QString uniqueDetectedName(const QString& name, const QStringList& names)
{
    QString unique = name;
    for (int n = 2; names.contains(unique, Qt::CaseSensitive); ++n) {
        unique = QStringLiteral("%1 %2").arg(name).arg(n);
    }
    return unique;
}

// Turns a detected text field into a signature or date field when its name says so. The name must
// be set before the call, and the rect too, as a signature's is changed.
void applyDetectedKind(FieldDef& def)
{
    // Open at its end, so it finds "Signature" and "Signed by", but not "Design", where no word
    // starts at "sign".
    static const QRegularExpression sign(QStringLiteral("\\bsign"),
                                         QRegularExpression::CaseInsensitiveOption);
    // A whole word: "Date of birth" matches, "Update" and "Dated" don't.
    static const QRegularExpression date(QStringLiteral("\\bdate\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (def.kind != 6) {
        return;
    }
    // Tested before the date, so "Signature date" becomes a signature field.
    if (sign.match(def.name).hasMatch()) {
        def.kind = 7;
        // setTop moves only the top edge: the bottom stays where it was detected and the height
        // becomes 30, so a bottom at 200 gives a top at 170.
        def.rect.setTop(def.rect.bottom() - 30);
    } else if (date.match(def.name).hasMatch()) {
        prepareSetDateScripts(def);
    }
}

// Lines up or resizes rects in place after the first one, or spreads them out for "distH" and
// "distV". An unknown how changes nothing.
void alignFieldRects(QList<QRectF>& rects, const QString& how)
{
    // A single rect has nothing to follow, and prepareDistribute can't take an empty list.
    if (rects.size() < 2) {
        return;
    }
    if (how == QLatin1String("distH") || how == QLatin1String("distV")) {
        prepareDistribute(rects, how == QLatin1String("distH"));
        return;
    }
    // The order of the list matters: whichever rect comes first gives the edge, centre or size for
    // the others.
    const QRectF f = rects.first();
    for (QRectF& r : rects) {
        if (how == QLatin1String("left")) {
            // The move calls shift a rect and keep its size, unlike setLeft and its like, which
            // would stretch it.
            r.moveLeft(f.left());
        } else if (how == QLatin1String("right")) {
            r.moveRight(f.right());
        } else if (how == QLatin1String("top")) {
            r.moveTop(f.top());
        } else if (how == QLatin1String("bottom")) {
            r.moveBottom(f.bottom());
        } else if (how == QLatin1String("hcenter")) {
            // "hcenter" gives the rects a common centre x, "vcenter" a common centre y.
            prepareMoveCentre(r, true, f.center().x());
        } else if (how == QLatin1String("vcenter")) {
            prepareMoveCentre(r, false, f.center().y());
        } else if (how == QLatin1String("width")) {
            // setWidth, setHeight and setSize keep the top left corner, so a rect grows or shrinks
            // to the right and downwards.
            r.setWidth(f.width());
        } else if (how == QLatin1String("height")) {
            r.setHeight(f.height());
        } else if (how == QLatin1String("size")) {
            r.setSize(f.size());
        }
    }
}

// Sorts its own copy by the rects' centres: by rows, top to bottom and then left to right;
// otherwise by columns, left to right and then top to bottom.
QList<FormField> sortedForTabOrder(QList<FormField> fields, bool byRows)
{
    // Centres at most this far apart count as one row or column, so slightly uneven fields keep
    // their reading order.
    constexpr double tolerance = 6.0;
    const auto before = [byRows](const FormField& a, const FormField& b) {
        const QPointF ca = a.rect.center();
        const QPointF cb = b.rect.center();
        const double majorA = byRows ? ca.y() : ca.x();
        const double majorB = byRows ? cb.y() : cb.x();
        // By rows, centres (200, 100) and (50, 104) differ by 4 in y, so they share a row and the
        // one at x = 50 comes first. At y = 107 it would be in the next row and come second.
        if (std::abs(majorA - majorB) > tolerance) {
            return majorA < majorB;
        }
        return byRows ? ca.x() < cb.x() : ca.y() < cb.y();
    };
    // The tolerance makes the comparison intransitive, which the standard
    // sorts do not allow; a plain insertion sort stays within the list.
    for (qsizetype i = 1; i < fields.size(); ++i) {
        // Swaps only while the field is strictly before its neighbour, so fields with the same
        // centre keep the order they came in.
        for (qsizetype j = i; j > 0 && before(fields[j], fields[j - 1]); --j) {
            fields.swapItemsAt(j, j - 1);
        }
    }
    return fields;
}

namespace {

// Text that isn't a colour gives an invalid QColor.
QColor prepareColour(const QString& value)
{
    return QColor::fromString(value);
}

// Sets the format and keystroke scripts from "kind" or "kind:arguments". Both are cleared first,
// so a kind not handled below, such as "none", leaves the field without a format.
void prepareSetFormat(FieldDef& def, const QString& value)
{
    def.formatScript.clear();
    def.keystrokeScript.clear();
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    const QString kind = value.left(colon < 0 ? value.size() : colon);
    const QString rest = colon < 0 ? QString() : value.mid(colon + 1);
    // Empty parts are kept because the arguments go by position: in "number:2,,,EUR" the text must
    // stay the fourth.
    const QStringList args = rest.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // A missing argument reads as empty text, which toInt turns into 0, so "number" alone means no
    // decimals.
    const auto arg = [&args](int i) { return i < args.size() ? args[i] : QString(); };
    if (kind == QLatin1String("number")) {
        const int decimals = arg(0).toInt();
        const int sep = arg(1).toInt();
        const int neg = arg(2).toInt();
        // Only "0" puts the text after the number; a missing fifth argument puts it before.
        const bool before = arg(4) != QLatin1String("0");
        def.formatScript = FieldScripts::numberFormat(decimals, sep, neg, arg(3), before);
        def.keystrokeScript = FieldScripts::numberKeystroke(decimals, sep, neg, arg(3), before);
    } else if (kind == QLatin1String("percent")) {
        def.formatScript = FieldScripts::percentFormat(arg(0).toInt(), arg(1).toInt());
        def.keystrokeScript = FieldScripts::percentKeystroke(arg(0).toInt(), arg(1).toInt());
    } else if (kind == QLatin1String("date")) {
        // The pattern is everything after the colon, not split at commas, so "mmm d, yyyy" arrives
        // whole.
        def.formatScript = FieldScripts::dateFormat(rest);
        def.keystrokeScript = FieldScripts::dateKeystroke(rest);
        def.special = QStringLiteral("date");
    } else if (kind == QLatin1String("special")) {
        def.formatScript = FieldScripts::specialFormat(rest.toInt());
        def.keystrokeScript = FieldScripts::specialKeystroke(rest.toInt());
    } else if (kind == QLatin1String("mask")) {
        // A mask only governs typing; the format script stays empty and the value is shown as
        // entered.
        def.keystrokeScript = FieldScripts::specialKeystrokeEx(rest);
    }
}

// Builds a range check from "word:min,max"; the word itself isn't looked at unless the whole value
// is "none", which gives no script.
QString prepareValidateScript(const QString& value)
{
    if (value == QLatin1String("none")) {
        return {};
    }
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    const QStringList bounds =
        colon < 0 ? QStringList() : value.mid(colon + 1).split(QLatin1Char(','), Qt::KeepEmptyParts);
    // value() gives empty text past the end of the list, so either bound may be missing.
    const QString min = bounds.value(0);
    const QString max = bounds.value(1);
    // The flags say which bounds count: ":,100" passes false with 0 for the minimum and true with
    // 100 for the maximum, so the 0 isn't taken as a limit.
    return FieldScripts::rangeValidate(!min.isEmpty(), min.toDouble(), !max.isEmpty(), max.toDouble());
}

// Builds a calculation from "operation:name|name", or no script for "none". The names are passed
// on untrimmed, so spaces around "|" become part of them.
QString prepareCalcScript(const QString& value)
{
    if (value == QLatin1String("none")) {
        return {};
    }
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    const QString names = colon < 0 ? QString() : value.mid(colon + 1);
    return FieldScripts::simpleCalculate(value.left(colon < 0 ? value.size() : colon),
                                         names.split(QLatin1Char('|'), Qt::KeepEmptyParts));
}

} // namespace

// Applies "key=value;key=value" to def and returns the reason for a refusal, or empty text when it
// was applied. Parts are applied in order, so a repeated key takes its last value.
QString applyFieldPropsText(FieldDef& def, const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Every part is checked before the first one is applied, so a refused text leaves def as it
    // was rather than half changed.
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString refusal = FieldChoices::refusal(part.left(eq < 0 ? part.size() : eq),
                                                      eq < 0 ? QString() : part.mid(eq + 1));
        if (!refusal.isEmpty()) {
            return refusal;
        }
    }
    for (const QString& part : parts) {
        // Only the first "=" divides, so "caption=a=b" sets "a=b". A part without one is a key
        // with an empty value.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString key = part.left(eq < 0 ? part.size() : eq);
        const QString value = eq < 0 ? QString() : part.mid(eq + 1);
        // For the yes or no keys, "1" turns the property on and any other value turns it off.
        const bool flag = value == QLatin1String("1");
        // "none" gives an invalid colour, which stands for no border or no fill. The text colour
        // doesn't use this, as text has to have a colour.
        const auto colourOrNone = [&value] {
            return value == QLatin1String("none") ? QColor() : prepareColour(value);
        };
        if (key == QLatin1String("name")) {
            // As the dialog takes it: trimmed, and left as it was when empty.
            def.name = value.trimmed().isEmpty() ? def.name : value.trimmed();
        } else if (key == QLatin1String("tooltip")) {
            def.tooltip = value;
        } else if (key == QLatin1String("required")) {
            def.required = flag;
        } else if (key == QLatin1String("readonly")) {
            def.readOnly = flag;
        } else if (key == QLatin1String("hidden")) {
            def.hidden = flag;
        } else if (key == QLatin1String("fontsize")) {
            def.fontSize = value.toDouble();
        } else if (key == QLatin1String("textcolor")) {
            def.textColor = prepareColour(value);
        } else if (key == QLatin1String("border")) {
            def.borderColor = colourOrNone();
        } else if (key == QLatin1String("fill")) {
            def.fillColor = colourOrNone();
        } else if (key == QLatin1String("borderwidth")) {
            def.borderWidth = value.toDouble();
        } else if (key == QLatin1String("borderstyle")) {
            def.borderStyle = value;
        } else if (key == QLatin1String("align")) {
            def.alignment = value.toInt();
        } else if (key == QLatin1String("multiline")) {
            def.multiline = flag;
        } else if (key == QLatin1String("maxlen")) {
            def.maxLen = value.toInt();
        } else if (key == QLatin1String("comb")) {
            def.comb = flag;
        } else if (key == QLatin1String("options")) {
            def.options = value.split(QLatin1Char('|'), Qt::KeepEmptyParts);
            // Export values set for the old options wouldn't fit the new list.
            def.exportValues.clear();
        } else if (key == QLatin1String("editable")) {
            def.edit = flag;
        } else if (key == QLatin1String("multiselect")) {
            def.multiSelect = flag;
        } else if (key == QLatin1String("export")) {
            def.onState = value;
        } else if (key == QLatin1String("checkstyle")) {
            def.checkStyle = value;
        } else if (key == QLatin1String("caption")) {
            def.caption = value;
        } else if (key == QLatin1String("action")) {
            def.buttonAction = value;
        } else if (key == QLatin1String("default")) {
            def.defaultValue = value;
        } else if (key == QLatin1String("symbology")) {
            def.barcodeType = value;
        } else if (key == QLatin1String("encode")) {
            // Splitting an empty text would give a list holding one empty name; barcodeData needs
            // a list that is really empty to encode every field.
            def.barcodeFields =
                value.isEmpty() ? QStringList() : value.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        } else if (key == QLatin1String("sep")) {
            // Tab and line break are given by name; other text is taken as it is, so "sep=," joins
            // with commas.
            def.barcodeSeparator = value == QLatin1String("tab")       ? QStringLiteral("\t")
                                   : value == QLatin1String("newline") ? QStringLiteral("\n")
                                                                       : value;
        } else if (key == QLatin1String("format")) {
            // Replaces both the format and the keystroke script, and for a date also marks the
            // field as one.
            prepareSetFormat(def, value);
        } else if (key == QLatin1String("validate")) {
            def.validateScript = prepareValidateScript(value);
        } else if (key == QLatin1String("calc")) {
            def.calculateScript = prepareCalcScript(value);
        }
    }
    return {};
}
