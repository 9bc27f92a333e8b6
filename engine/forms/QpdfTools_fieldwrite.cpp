// QpdfTools: writing field definitions: field and widget entries, adding fields and changing them.
#include "forms/QpdfToolsDesign.h"

#include "FiniteRect.h"
#include "forms/AppearanceFonts.h"
#include "forms/Barcode.h"
#include "forms/FieldScripts.h"
#include "forms/FormField.h"
#include "forms/QpdfToolsForms.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <QHash>

#include <cmath>
#include <set>

namespace {


// Field flags.
// Annotation flags.
constexpr int writeHidden = 2;
constexpr int writePrint = 4;

// Push buttons are left out although they share the field type /Btn: they have no on state, so the
// code for /AS, /V and /DV must not treat them like these two.
bool writeIsButton(const FieldDef& def)
{
    return def.kind == FieldKind::CheckBox || def.kind == FieldKind::Radio;
}

QPDFObjectHandle writeName(const QString& name)
{
    return QpdfTools::nameFromText(name);
}

// [left bottom right top].
QPDFObjectHandle writeRectArray(const QRectF& rect)
{
    // The rectangle is in page space, where y grows upwards, so QRectF's top() is the lower edge.
    // A rectangle at x 100, y 700, 150 wide and 20 high gives [100 700 250 720].
    return QPDFObjectHandle::newArray(
        {QpdfTools::realNumber(rect.left(), 3), QpdfTools::realNumber(rect.top(), 3),
         QpdfTools::realNumber(rect.right(), 3), QpdfTools::realNumber(rect.bottom(), 3)});
}

QPDFObjectHandle writeColorArray(const QColor& color)
{
    // The conversion comes first so that a colour given in another model, such as HSV, also yields
    // RGB parts. An array of three numbers is read as RGB in /MK, so pure red is [1 0 0].
    const QColor rgb = color.toRgb();
    return QPDFObjectHandle::newArray({QpdfTools::realNumber(rgb.redF(), 3),
                                       QpdfTools::realNumber(rgb.greenF(), 3),
                                       QpdfTools::realNumber(rgb.blueF(), 3)});
}

QPDFObjectHandle writeFieldType(int kind)
{
    // Check boxes, radio buttons and push buttons all reach the default branch and become /Btn.
    // Only the flags from writeFlags tell them apart, so the two functions must agree. Combo boxes
    // and lists share /Ch in the same way.
    switch (kind) {
    case FieldKind::Text:
        return writeName(QStringLiteral("Tx"));
    case FieldKind::Combo:
    case FieldKind::List:
        return writeName(QStringLiteral("Ch"));
    case FieldKind::Signature:
        return writeName(QStringLiteral("Sig"));
    default:
        return writeName(QStringLiteral("Btn"));
    }
}

// Builds /Ff from nothing, so a flag the definition doesn't carry is cleared on update. Check
// boxes and signatures get no more than the two common flags.
int writeFlags(const FieldDef& def)
{
    int flags = (def.readOnly ? FieldFlag::ReadOnly : 0) | (def.required ? FieldFlag::Required : 0);
    switch (def.kind) {
    case FieldKind::PushButton:
        flags |= FieldFlag::PushButton;
        break;
    case FieldKind::Radio:
        // NoToggleToOff keeps a click on the chosen button from clearing the whole group.
        flags |= (FieldFlag::Radio | FieldFlag::NoToggleToOff);
        break;
    case FieldKind::Combo:
        flags |= FieldFlag::Combo | (def.edit ? FieldFlag::Edit : 0) | (def.sort ? FieldFlag::Sort : 0);
        break;
    case FieldKind::List:
        flags |= (def.sort ? FieldFlag::Sort : 0) | (def.multiSelect ? FieldFlag::MultiSelect : 0);
        break;
    case FieldKind::Text:
        // Comb needs a length, because the field's width is divided into /MaxLen equal cells; with
        // maxLen 0 the flag is left out even when comb is set.
        flags |= (def.multiline ? FieldFlag::Multiline : 0) | (def.password ? FieldFlag::Password : 0) |
                 (def.doNotSpellCheck ? FieldFlag::DoNotSpellCheck : 0) | (def.doNotScroll ? FieldFlag::DoNotScroll : 0) |
                 (def.comb && def.maxLen > 0 ? FieldFlag::Comb : 0);
        break;
    default:
        break;
    }
    return flags;
}

// Builds the /DA string: font, size, then fill colour. The font names in it are looked up in the
// form's default resources, so /Helv and /ZaDb must exist there. An invalid text colour falls back
// to black.
QByteArray writeDefaultAppearance(const FieldDef& def)
{
    const QColor color = (def.textColor.isValid() ? def.textColor : QColor(Qt::black)).toRgb();
    const QByteArray rgb = PdfNumber::text(color.redF(), 2, PdfNumber::Zeros::Kept) + ' ' +
                           PdfNumber::text(color.greenF(), 2, PdfNumber::Zeros::Kept) + ' ' +
                           PdfNumber::text(color.blueF(), 2, PdfNumber::Zeros::Kept) + " rg";
    // Check marks are characters of the ZapfDingbats font, so these two kinds ignore the text font
    // and fontSize. Size 0 means the size is fitted to the field.
    if (writeIsButton(def)) {
        return "/ZaDb 0 Tf " + rgb;
    }
    // A size of zero or below is written as 0, which asks for automatic sizing.
    return "/Helv " + PdfNumber::text(def.fontSize > 0 ? def.fontSize : 0.0, 2, PdfNumber::Zeros::Kept) +
           " Tf " + rgb;
}

QPDFObjectHandle writeOptions(const FieldDef& def)
{
    QPDFObjectHandle options = QPDFObjectHandle::newArray();
    for (qsizetype i = 0; i < def.options.size(); ++i) {
        const QString& shown = def.options.at(i);
        // value(i) gives an empty string past the end, so exportValues may be shorter than
        // options.
        const QString exported = def.exportValues.value(i);
        // Options "Red" and "Blue" with the export values "r" and "" become [[(r) (Red)] (Blue)]:
        // a pair is written only when the export value adds something to the shown text.
        if (!exported.isEmpty() && exported != shown) {
            options.appendItem(
                QPDFObjectHandle::newArray({QpdfTools::textString(exported), QpdfTools::textString(shown)}));
        } else {
            options.appendItem(QpdfTools::textString(shown));
        }
    }
    return options;
}

// Removing the key on empty text matters for updates, where the dictionary may still hold the
// entry from before.
void writeTextOrRemove(QPDFObjectHandle dict, const char* key, const QString& text)
{
    if (text.isEmpty()) {
        dict.removeKey(key);
    } else {
        dict.replaceKey(key, QpdfTools::textString(text));
    }
}

QPDFObjectHandle writeScripts(const FieldDef& def)
{
    QPDFObjectHandle aa = QPDFObjectHandle::newDictionary();
    // The PDF triggers are /K for keystroke, /F for format, /V for validate and /C for calculate.
    // The table holds pointers into def, so it must not outlive the call.
    const std::pair<const char*, const QString*> scripts[] = {{"/K", &def.keystrokeScript},
                                                              {"/F", &def.formatScript},
                                                              {"/V", &def.validateScript},
                                                              {"/C", &def.calculateScript}};
    for (const auto& [trigger, script] : scripts) {
        if (!script->isEmpty()) {
            aa.replaceKey(trigger, QpdfTools::javaScriptAction(*script));
        }
    }
    // With four empty scripts this is an empty dictionary, which writeFieldEntries takes as the
    // sign to remove /AA.
    return aa;
}

// Builds /MK afresh for one widget. An invalid colour means no entry at all, which is how a border
// or background is switched off.
QPDFObjectHandle writeCharacteristics(const FieldDef& def)
{
    QPDFObjectHandle mk = QPDFObjectHandle::newDictionary();
    if (def.borderColor.isValid()) {
        mk.replaceKey("/BC", writeColorArray(def.borderColor));
    }
    if (def.fillColor.isValid()) {
        mk.replaceKey("/BG", writeColorArray(def.fillColor));
    }
    if (writeIsButton(def)) {
        // The caption of a check box or radio button is the glyph's character code in
        // ZapfDingbats: "star" gives "H", and a style missing from the table gives "4", the check
        // mark.
        mk.replaceKey("/CA", QpdfTools::textString(QpdfTools::checkGlyph(
                                 QpdfTools::checkGlyphs(), def.checkStyle, QStringLiteral("4"))));
    } else if (def.kind == FieldKind::PushButton && !def.caption.isEmpty()) {
        mk.replaceKey("/CA", QpdfTools::textString(def.caption));
    }
    if (def.special == QLatin1String("image")) {
        // Text position 1 shows the icon without a caption.
        mk.replaceKey("/TP", QPDFObjectHandle::newInteger(1));
    }
    return mk;
}

// Keeps the program's own keys in step with def.special. Each branch that doesn't write a key
// removes it, so a widget that was a barcode before an update doesn't keep its barcode settings.
void writePrivateKeys(QPDFObjectHandle widget, const FieldDef& def)
{
    if (def.special == QLatin1String("image") || def.special == QLatin1String("date") ||
        def.special == QLatin1String("barcode")) {
        widget.replaceKey("/QuorvaleKind", writeName(def.special));
    } else {
        widget.removeKey("/QuorvaleKind");
    }
    if (def.special == QLatin1String("barcode")) {
        widget.replaceKey("/QuorvaleBarcode", QpdfTools::textString(def.barcodeType));
        // The field names are stored as one string joined by the shared separator, so whoever
        // reads the key has to split it by the same one.
        widget.replaceKey("/QuorvaleBarcodeFields",
                          QpdfTools::textString(def.barcodeFields.join(FieldScripts::arraySeparator)));
        widget.replaceKey("/QuorvaleBarcodeSep", QpdfTools::textString(def.barcodeSeparator));
    } else {
        widget.removeKey("/QuorvaleBarcode");
        widget.removeKey("/QuorvaleBarcodeFields");
        widget.removeKey("/QuorvaleBarcodeSep");
    }
}

// The state a check box or radio button widget shows: empty when off (its
// /AS is /Off), else the on state; a widget without /AS counts as on.
QString writeShownState(QPDFObjectHandle widget, const QString& onState)
{
    // The name is compared with its slash, as nameValue returns it; nameText, used for /DV further
    // down, is compared without one.
    return QpdfTools::nameValue(widget.getKey("/AS")) == QLatin1String("/Off") ? QString() : onState;
}

// /V of a check box: its on state, or /Off.
QPDFObjectHandle writeCheckValue(const QString& value, const QString& onState)
{
    // The value only decides between on and off; what gets written is the on state's name. Any
    // non-empty value with the on state "Yes" gives /Yes.
    return writeName(value.isEmpty() ? QStringLiteral("Off") : onState);
}

// Levels of the field tree looked through for names; real trees are a few
// levels deep, and a loop must end.
constexpr int writeMaxLevels = 32;

const QString writeNameTaken = QStringLiteral(
    "Another field is already called \u201c%1\u201d. Fields with the same name always share one value, so "
    "choose a different name.");
const QString writeUnderField =
    QStringLiteral("\u201c%1\u201d can't go under \u201c%2\u201d, which is a field of its own.");
const QString writeEmptyPart = QStringLiteral("\u201c%1\u201d isn't a field name: a part of it is empty.");
const QString writeNoPlace = QStringLiteral("\u201c%1\u201d has no place on the page: its rectangle isn't a size.");

// The named nodes of the form's field tree by full name (the partial names
// from the top joined by "."), the first of each name in tree order. Fields
// the transform adds are added to it as they are made.
class WriteFieldNames
{
public:
    // The seen set is needed only for this walk. Later changes to the tree don't reach the table
    // by themselves, so code that makes a named node must call add().
    WriteFieldNames(QPDFObjectHandle fields)
    {
        std::set<QPDFObjGen> seen;
        collect(fields, QString(), 0, seen);
    }

    // The node of that full name; a null object when there is none.
    QPDFObjectHandle node(const QString& name) const
    {
        return m_nodes.value(name, QPDFObjectHandle::newNull());
    }

    void add(const QString& name, QPDFObjectHandle node)
    {
        // The first node keeps the name. Without this test, insert() would replace it with a later
        // duplicate.
        if (!m_nodes.contains(name)) {
            m_nodes.insert(name, node);
        }
    }

private:
    void collect(QPDFObjectHandle list, const QString& prefix, int level, std::set<QPDFObjGen>& seen)
    {
        // Ends the descent at a missing or damaged /Kids as well as at the depth limit. The top
        // list is level 0.
        if (!list.isArray() || level > writeMaxLevels) {
            return;
        }
        for (QPDFObjectHandle node : list.aitems()) {
            // A node met again (a loop, a kid listed twice) was looked at.
            if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
                continue;
            }
            // A node without /T, such as a plain widget of a field, isn't recorded but hands its
            // parent's name on to its kids. A node "city" below "address" is recorded as
            // "address.city".
            QString name = prefix;
            if (node.getKey("/T").isString()) {
                const QString part = QpdfTools::textValue(node.getKey("/T"));
                name = prefix.isEmpty() ? part : prefix + QLatin1Char('.') + part;
                add(name, node);
            }
            collect(node.getKey("/Kids"), name, level + 1, seen);
        }
    }

    QHash<QString, QPDFObjectHandle> m_nodes;
};

// Whether a node may hold fields below it: it is no widget, and whatever it
// holds already are fields (named kids), not widgets.
bool writeHoldsFields(QPDFObjectHandle node)
{
    // Field and widget may be one dictionary; such a node is a finished field, and fields can't be
    // hung below it.
    if (QpdfTools::nameValue(node.getKey("/Subtype")) == QLatin1String("/Widget")) {
        return false;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) {
        return false;
    }
    // An empty /Kids passes, as it must: writeFindPlace makes parents with an empty array and may
    // meet them again before a field has been attached.
    for (QPDFObjectHandle kid : kids.aitems()) {
        if (!kid.isDictionary() || !kid.hasKey("/T")) {
            return false;
        }
    }
    return true;
}

// Where a new field of that full name goes in the field tree. A name with
// periods puts the field under the field its earlier parts name (made, with
// its own parents, when missing); the field itself takes only the last part
// as its /T. A field that exists already is found (existing set), except for
// a name that no radio group holds, which is refused like a parent that
// cannot hold fields. The refusal's sentence, or empty.
struct WritePlace
{
    // Each definition needs a fresh WritePlace, because writeFindPlace reads parent to tell
    // whether it is still at the top of the tree.
    QPDFObjectHandle parent = QPDFObjectHandle::newNull(); // null: the top of the tree
    // Left empty when an existing group is found, since that group already has its /T.
    QString partial;
    QPDFObjectHandle existing = QPDFObjectHandle::newNull();
};

// Returns the refusal to show, or an empty string with place filled in. It may already have added
// parents to the tree before it refuses, so the caller must drop the document on a refusal instead
// of saving it.
QString writeFindPlace(QPDF& qpdf, WriteFieldNames& names, QPDFObjectHandle fields, const FieldDef& def,
                       WritePlace* place)
{
    const QStringList parts = def.name.split(QLatin1Char('.'));
    // Splitting "a..b", ".a" or "a." yields an empty part, which could not serve as a partial
    // name.
    if (parts.contains(QString())) {
        return writeEmptyPart.arg(def.name);
    }
    QPDFObjectHandle existing = names.node(def.name);
    if (!existing.isNull()) {
        // The table also holds parents, so adding "address" is refused when "address.city" exists.
        // Only a radio button whose name belongs to a radio field gets past this, to join that
        // group.
        if (def.kind != FieldKind::Radio || !QPDFFormFieldObjectHelper(existing).isRadioButton()) {
            return writeNameTaken.arg(def.name);
        }
        place->existing = existing;
        return {};
    }
    QString path;
    // Walks every part but the last. For "a.b.c" the path is "a", then "a.b", and "c" is left over
    // as the partial name. A name without periods skips the loop and keeps the null parent.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path = i == 0 ? parts.at(i) : path + QLatin1Char('.') + parts.at(i);
        QPDFObjectHandle node = names.node(path);
        if (node.isNull()) {
            // The parent has to be indirect because its kids point back to it through /Parent. It
            // gets no /FT, as it only groups names.
            node = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            node.replaceKey("/T", QpdfTools::textString(parts.at(i)));
            node.replaceKey("/Kids", QPDFObjectHandle::newArray());
            if (place->parent.isNull()) {
                fields.appendItem(node);
            } else {
                node.replaceKey("/Parent", place->parent);
                place->parent.getKey("/Kids").appendItem(node);
            }
            // Recorded at once, so a later definition in the same call, say "a.b.d" after "a.b.c",
            // reuses this node instead of making a twin.
            names.add(path, node);
        } else if (!writeHoldsFields(node)) {
            // Both texts are filled in by one arg() call, so a "%2" inside the field name isn't
            // taken for a placeholder.
            return writeUnderField.arg(def.name, path);
        }
        place->parent = node;
    }
    place->partial = parts.constLast();
    return {};
}

// Puts a new field node in its place: below its parent, or in /Fields.
void writeAttach(QPDFObjectHandle field, const WritePlace& place, QPDFObjectHandle fields)
{
    // Only the last part of the name goes into /T; the parents supply the rest. The link is made
    // in both directions, because the full name is found by climbing /Parent and the tree is
    // walked through /Kids.
    field.replaceKey("/T", QpdfTools::textString(place.partial));
    QPDFObjectHandle parent = place.parent;
    if (parent.isNull()) {
        fields.appendItem(field);
    } else {
        field.replaceKey("/Parent", parent);
        parent.getKey("/Kids").appendItem(field);
    }
}

// Adds one radio button widget to the group of its name, which is made when
// there is none.
void writeAddRadio(QPDF& qpdf, const QpdfTools::FormFonts& fonts, QPDFObjectHandle widget,
                   QPDFObjectHandle page, const FieldDef& def, const WritePlace& place, QPDFObjectHandle fields,
                   WriteFieldNames& names)
{
    const QString onState = QpdfTools::onStateName(def);
    QPDFObjectHandle group = place.existing;
    // The group's shared entries come from the first button's definition; buttons that join later
    // don't change them. Adding the group to names lets the next button of the same call find it.
    if (!group.isDictionary()) {
        group = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        group.replaceKey("/Kids", QPDFObjectHandle::newArray());
        // writeFieldEntries doesn't write /V for radio buttons, so a new group starts out as off
        // here.
        group.replaceKey("/V", writeName(QStringLiteral("Off")));
        QpdfTools::writeFieldEntries(group, def);
        writeAttach(group, place, fields);
        names.add(def.name, group);
    }
    if (!group.getKey("/Kids").isArray()) {
        group.replaceKey("/Kids", QPDFObjectHandle::newArray());
    }
    group.getKey("/Kids").appendItem(widget);
    // The widget has no /T of its own; this link is how fieldNode gets from the button to its
    // group.
    widget.replaceKey("/Parent", group);

    FieldDef look = def;
    if (def.checkedByDefault) {
        group.replaceKey("/V", writeName(onState));
        group.replaceKey("/DV", writeName(onState));
        // For a radio button writeWidget decides /AS from the value alone and doesn't look at
        // checkedByDefault, so a default button must carry its on state as the value to be drawn
        // on.
        look.value = onState;
    } else if (def.value == onState) {
        // A button drawn on is the group's value.
        group.replaceKey("/V", writeName(onState));
    }
    QpdfTools::writeWidget(qpdf, fonts, widget, page, look, onState);
}

// Adds every other kind: one dictionary that is field and widget at once.
void writeAddField(QPDF& qpdf, const QpdfTools::FormFonts& fonts, QPDFObjectHandle widget,
                   QPDFObjectHandle page, const FieldDef& def, const WritePlace& place, QPDFObjectHandle fields,
                   WriteFieldNames& names)
{
    const QString onState = QpdfTools::onStateName(def);
    // Field entries and widget entries go into the same dictionary, and writeAttach later adds /T
    // and /Parent to it. No separate field node is made.
    QpdfTools::writeFieldEntries(widget, def);
    if (def.kind == FieldKind::CheckBox) {
        // The value agrees with the state the box is drawn in.
        const bool on = def.checkedByDefault || def.value == onState;
        widget.replaceKey("/V", writeCheckValue(on ? onState : QString(), onState));
        // A new widget has no /DV, so there is nothing to remove when the box isn't on by default.
        if (def.checkedByDefault) {
            widget.replaceKey("/DV", writeName(onState));
        }
    }
    QpdfTools::writeWidget(qpdf, fonts, widget, page, def, onState);
    writeAttach(widget, place, fields);
    names.add(def.name, widget);
    if (!def.calculateScript.isEmpty()) {
        // Fields added in one call are calculated in the order of their definitions, since each is
        // put at the end of /CO.
        QpdfTools::setCalculationOrder(qpdf, widget, true);
    }
}

// The default state of a check box or radio button as the definition has it:
// /DV names the on state when it is on by default; otherwise a /DV naming
// this widget's on state goes (another button of a group may be the default).
void writeButtonDefault(QPDFObjectHandle field, const FieldDef& def, const QString& onState)
{
    // In a group whose /DV is /B, updating button A as not default leaves /DV alone, while doing
    // so for button B removes it. A check box has no other buttons to respect, so its /DV goes in
    // any case.
    if (def.checkedByDefault) {
        field.replaceKey("/DV", writeName(onState));
    } else if (def.kind == FieldKind::CheckBox ||
               QpdfTools::nameText(field.getKey("/DV")) == onState) {
        field.removeKey("/DV");
    }
}

// Rewrites the field of one widget from the definition.
void writeUpdate(QPDF& qpdf, const QpdfTools::FormFonts& fonts, QPDFObjectHandle widget,
                 QPDFObjectHandle page, const FieldDef& def)
{
    // For a field that is its own widget this is the widget itself; for a kid without a name it is
    // the nearest named node above. Field entries go to this node and the looks go to the widget.
    QPDFObjectHandle field = QpdfTools::fieldNode(widget);
    const QString current = QString::fromStdString(QPDFFormFieldObjectHelper(field).getFullyQualifiedName());
    if (!def.name.isEmpty() && def.name != current) {
        // From "address.city" this takes "address.", so the new name "address.town" gives the /T
        // "town". Without a period lastIndexOf returns -1, the prefix is empty and the whole name
        // is used. The field keeps its place in the tree.
        const QString parent = current.left(current.lastIndexOf(QLatin1Char('.')) + 1);
        field.replaceKey("/T", QpdfTools::textString(def.name.startsWith(parent) ? def.name.mid(parent.size())
                                                                                 : def.name));
    }

    const QString onState = QpdfTools::onStateName(def);
    FieldDef look = def;
    if (writeIsButton(def)) {
        // The state the widget shows stays, unless the button is now on by
        // default, which turns it on as adding does.
        look.value = def.checkedByDefault ? onState : writeShownState(widget, onState);
        // A check box owns its /V and gets it in both states. A radio button writes the group's /V
        // only when it is on, because off says nothing about the other buttons.
        if (def.kind == FieldKind::CheckBox) {
            field.replaceKey("/V", writeCheckValue(look.value, onState));
        } else if (!look.value.isEmpty()) {
            field.replaceKey("/V", writeName(onState));
        }
    }

    // The entries leave a check box's or radio button's /V alone: the value
    // set above stays, and a radio group keeps the value of its other kids.
    QpdfTools::writeFieldEntries(field, look);
    if (writeIsButton(def)) {
        writeButtonDefault(field, def, onState);
    }
    // Takes look, not def, so that /AS and the drawing follow the state chosen above.
    QpdfTools::writeWidget(qpdf, fonts, widget, page, look, onState);
    // Called without a script too, so that a field whose calculation was removed also leaves /CO.
    QpdfTools::setCalculationOrder(qpdf, field, !def.calculateScript.isEmpty());
}

// The widget an update names: element def.widget of the page's /Annots when
// that is a widget; a null object otherwise.
QPDFObjectHandle writeUpdatedWidget(const std::vector<QPDFObjectHandle>& pages, const FieldDef& def)
{
    // def.page and def.widget are indexes from 0. An index out of range or an element that isn't a
    // widget gives null, which updateFields skips.
    if (def.page < 0 || qsizetype(def.page) >= qsizetype(pages.size()) || def.widget < 0) {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle page = pages.at(size_t(def.page));
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray() || def.widget >= annots.getArrayNItems()) {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle widget = annots.getArrayItem(def.widget);
    if (!widget.isDictionary() ||
        QpdfTools::nameValue(widget.getKey("/Subtype")) != QLatin1String("/Widget")) {
        return QPDFObjectHandle::newNull();
    }
    return widget;
}

// /NeedAppearances asks viewers to rebuild the looks of the fields. It goes once the widgets have
// their own /AP, so that those drawings are the ones shown.
void writeDropNeedAppearances(QPDF& qpdf)
{
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary()) {
        form.removeKey("/NeedAppearances");
    }
}

} // namespace

QPDFObjectHandle QpdfTools::normalAppearance(QPDF& qpdf, const FormFonts& fonts, const FieldDef& def,
                                             const QString& onState)
{
    // A barcode is drawn from the value at the size of the rectangle and bypasses the text and
    // button drawing; a format script has no effect on it.
    if (def.special == QLatin1String("barcode")) {
        const QString drawing =
            Barcode::appearance(def.barcodeType, def.value, def.rect.width(), def.rect.height(), nullptr);
        return formXObject(qpdf, fonts, def.rect.width(), def.rect.height(), drawing.toLatin1());
    }
    QString shown = def.value;
    if (def.kind == FieldKind::Text && !def.formatScript.isEmpty()) {
        // Formatting changes only what is drawn; /V keeps the plain value written by
        // writeFieldEntries.
        shown = FieldScripts::formatValue(def.formatScript, def.value);
    }
    return widgetAppearance(qpdf, fonts, def, onState, shown);
}

QString QpdfTools::onStateName(const FieldDef& def)
{
    // Every caller takes the on state from here, so /AS, /V, /DV and the appearance agree on "Yes"
    // when the definition names none.
    return def.onState.isEmpty() ? QStringLiteral("Yes") : def.onState;
}

// Writes what belongs to the field and not to one widget. It serves new and existing dictionaries
// alike, so entries that don't suit the kind are removed and not just left out. /T isn't touched:
// writeAttach and writeUpdate set it.
void QpdfTools::writeFieldEntries(QPDFObjectHandle field, const FieldDef& def)
{
    field.replaceKey("/FT", writeFieldType(def.kind));
    field.replaceKey("/Ff", QPDFObjectHandle::newInteger(writeFlags(def)));
    writeTextOrRemove(field, "/TU", def.tooltip);
    field.replaceKey("/DA", QPDFObjectHandle::newString(writeDefaultAppearance(def).toStdString()));
    if (def.kind == FieldKind::Combo || def.kind == FieldKind::Text) {
        field.replaceKey("/Q", QPDFObjectHandle::newInteger(def.alignment));
    } else {
        field.removeKey("/Q");
    }
    if (def.kind == FieldKind::Text && def.maxLen > 0) {
        field.replaceKey("/MaxLen", QPDFObjectHandle::newInteger(def.maxLen));
    } else {
        field.removeKey("/MaxLen");
    }
    const bool choice = def.kind == FieldKind::Combo || def.kind == FieldKind::List;
    if (choice) {
        field.replaceKey("/Opt", writeOptions(def));
    }
    // Buttons and signatures keep the /V and /DV they have; for buttons the callers write both.
    if (choice || def.kind == FieldKind::Text) {
        writeTextOrRemove(field, "/V", def.value);
        writeTextOrRemove(field, "/DV", def.defaultValue);
    }
    QPDFObjectHandle scripts = writeScripts(def);
    if (scripts.getKeys().empty()) {
        field.removeKey("/AA");
    } else {
        field.replaceKey("/AA", scripts);
    }
}

// Writes one widget's entries, replacing /MK, /BS and /AP as a whole. Field entries are left to
// writeFieldEntries, and listing the widget in the page's /Annots is left to addFields.
void QpdfTools::writeWidget(QPDF& qpdf, const FormFonts& fonts, QPDFObjectHandle widget,
                            QPDFObjectHandle page, const FieldDef& def, const QString& onState)
{
    widget.replaceKey("/Type", writeName(QStringLiteral("Annot")));
    widget.replaceKey("/Subtype", writeName(QStringLiteral("Widget")));
    widget.replaceKey("/Rect", writeRectArray(def.rect));
    widget.replaceKey("/P", page);
    // hidden wins over noPrint: hidden gives 2, noPrint alone gives 0, which shows on screen but
    // doesn't print, and otherwise 4 is written.
    widget.replaceKey("/F", QPDFObjectHandle::newInteger(def.hidden    ? writeHidden
                                                         : def.noPrint ? 0
                                                                       : writePrint));
    widget.replaceKey("/MK", writeCharacteristics(def));
    QPDFObjectHandle border = QPDFObjectHandle::newDictionary();
    // Without a border colour the width is 0 whatever borderWidth says, so that viewers don't
    // reserve or draw a border that isn't there.
    border.replaceKey("/W", QpdfTools::realNumber(def.borderColor.isValid() ? def.borderWidth : 0.0, 3));
    border.replaceKey("/S", writeName(def.borderStyle));
    widget.replaceKey("/BS", border);
    writePrivateKeys(widget, def);
    QPDFObjectHandle looks = QPDFObjectHandle::newDictionary();
    // The new dictionary holds only the normal look, so old rollover or pressed looks don't
    // outlive the change.
    looks.replaceKey("/N", normalAppearance(qpdf, fonts, def, onState));
    widget.replaceKey("/AP", looks);
    if (def.kind == FieldKind::CheckBox) {
        // /AS picks which look of /N is shown, so this test has to match the one for /V in
        // writeAddField.
        const bool on = def.checkedByDefault || def.value == onState;
        widget.replaceKey("/AS", writeName(on ? onState : QStringLiteral("Off")));
    } else if (def.kind == FieldKind::Radio) {
        widget.replaceKey("/AS", writeName(def.value == onState ? onState : QStringLiteral("Off")));
    }
    // Other kinds leave /A alone. A push button whose action isn't "reset" loses the action it
    // had.
    if (def.kind == FieldKind::PushButton) {
        if (def.buttonAction == QLatin1String("reset")) {
            widget.replaceKey("/A", QPDFObjectHandle::parse("<< /S /ResetForm >>"));
        } else {
            widget.removeKey("/A");
        }
    }
}

// Rebuilds /CO without the field, then appends it when include is set. The field is thus listed at
// most once and comes last: including 6 in [5 6 7] gives [5 7 6]. Without an /AcroForm nothing
// happens.
void QpdfTools::setCalculationOrder(QPDF& qpdf, QPDFObjectHandle field, bool include)
{
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (!form.isDictionary()) {
        return;
    }
    QPDFObjectHandle old = form.getKey("/CO");
    QPDFObjectHandle order = QPDFObjectHandle::newArray();
    if (old.isArray()) {
        for (QPDFObjectHandle item : old.aitems()) {
            // Only indirect objects can be matched by identity. Direct ones all report 0 0, so
            // comparing them would drop unrelated entries.
            if (!(field.isIndirect() && item.isIndirect() && item.getObjGen() == field.getObjGen())) {
                order.appendItem(item);
            }
        }
    }
    if (include) {
        order.appendItem(field);
    }
    // An empty order is removed, not stored as an empty array.
    if (order.getArrayNItems() == 0) {
        form.removeKey("/CO");
    } else {
        form.replaceKey("/CO", order);
    }
}

// Returns the new PDF, or an empty array when nothing was added, a definition was refused or an
// exception was caught. refusal is set for a refused definition and error for an exception; names
// receives the full name of each field added.
QByteArray QpdfTools::addFields(const QByteArray& pdf, const QByteArray& password,
                                const QList<FieldDef>& defs, QStringList* names, QString* error, QString* refusal)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        AppearanceFonts textFonts(qpdf);
        FormFonts fonts = ensureFormResources(qpdf);
        fonts.text = &textFonts;
        // Read after ensureFormResources. The handle refers to the array inside the document, so
        // appending to it changes the form itself.
        QPDFObjectHandle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
        WriteFieldNames fieldNames(fields);
        const std::vector<QPDFObjectHandle> pages = allPages(qpdf);
        int added = 0;
        for (const FieldDef& def : defs) {
            // Such a definition is skipped without a message and is missing from names; the others
            // still go in.
            if (def.page < 0 || qsizetype(def.page) >= qsizetype(pages.size()) || def.name.isEmpty()) {
                continue;
            }
            WritePlace place;
            QString refused = writeFindPlace(qpdf, fieldNames, fields, def, &place);
            // Checked before the widget is made, and only once the name has passed, so a name
            // problem is the one reported first.
            if (refused.isEmpty() && !FiniteRect::isFiniteRect(def.rect)) {
                refused = writeNoPlace.arg(def.name);
            }
            if (!refused.isEmpty()) {
                // Nothing of the call is written.
                if (refusal) {
                    *refusal = refused;
                }
                if (names) {
                    names->clear();
                }
                return {};
            }
            QPDFObjectHandle page = pages.at(size_t(def.page));
            // The widget must be indirect, because the page's /Annots and the field tree both
            // refer to the same object.
            QPDFObjectHandle widget = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            if (def.kind == FieldKind::Radio) {
                writeAddRadio(qpdf, fonts, widget, page, def, place, fields, fieldNames);
            } else {
                writeAddField(qpdf, fonts, widget, page, def, place, fields, fieldNames);
            }
            annotsArray(page).appendItem(widget);
            if (names) {
                names->append(def.name);
            }
            ++added;
        }
        if (added == 0) {
            // Neither error nor refusal is set here, so an empty result alone doesn't mean that
            // something failed.
            return {};
        }
        // These steps run once, after the last widget is drawn, and finish() comes before the
        // document is written.
        writeDropNeedAppearances(qpdf);
        textFonts.finish();
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        reportFailure(error, QStringLiteral("add fields"), e);
        return {};
    }
}

// Finds each widget by page and position in /Annots. Updating doesn't add or remove annotations,
// so the positions stay valid through the whole list. Returns an empty array when no definition
// matched a widget or an exception was caught; only the latter is reported.
QByteArray QpdfTools::updateFields(const QByteArray& pdf, const QByteArray& password,
                                   const QList<FieldDef>& defs, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        AppearanceFonts textFonts(qpdf);
        FormFonts fonts = ensureFormResources(qpdf);
        fonts.text = &textFonts;
        const std::vector<QPDFObjectHandle> pages = allPages(qpdf);
        int updated = 0;
        for (const FieldDef& def : defs) {
            QPDFObjectHandle widget = writeUpdatedWidget(pages, def);
            if (widget.isNull()) {
                continue;
            }
            writeUpdate(qpdf, fonts, widget, pages.at(size_t(def.page)), def);
            ++updated;
        }
        if (updated == 0) {
            return {};
        }
        writeDropNeedAppearances(qpdf);
        textFonts.finish();
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        reportFailure(error, QStringLiteral("update fields"), e);
        return {};
    }
}
