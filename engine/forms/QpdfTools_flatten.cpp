// QpdfTools: flattening a form's widgets, and the user's text marks, into the page content.
#include "forms/QpdfToolsForms.h"

#include "forms/FormField.h"
#include "forms/QpdfToolsDesign.h"
#include "forms/WidgetLooks.h"
#include "qpdf/AnnotsWatch.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <QRegularExpression>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

const QString flattenLabel = QStringLiteral("flatten form");

// The Helvetica that text marks are written in when the page has none.
const char* const flattenHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Text marks whose size is past this are drawn from their appearance.
constexpr double flattenMaxTextSize = 500;

// One page being flattened: its resources (its own by now), the name counter
// that both name prefixes share, and the content that draws what was flattened.
struct FlattenPage
{
    QPDFObjectHandle resources;
    QPDFObjectHandle xobjects;
    int rotate = 0;
    int counter = 0;
    std::string content;
};

// The dictionary under key of dict, made the page's own: a new empty one when
// missing, a shallow copy of an indirect one (other pages may use it too).
QPDFObjectHandle flattenOwnDictionary(QPDFObjectHandle dict, const std::string& key)
{
    QPDFObjectHandle entry = dict.getKey(key);
    if (!entry.isDictionary()) {
        entry = QPDFObjectHandle::newDictionary();
        dict.replaceKey(key, entry);
    } else if (entry.isIndirect()) {
        entry = entry.shallowCopy();
        dict.replaceKey(key, entry);
    }
    return entry;
}

FlattenPage flattenStartPage(QPDFPageObjectHelper& page)
{
    FlattenPage state;
    state.rotate = QpdfTools::pageRotation(page.getObjectHandle());
    state.resources = QpdfTools::ownPageResources(page.getObjectHandle());
    state.xobjects = flattenOwnDictionary(state.resources, "/XObject");
    return state;
}

// The name of a Helvetica with WinAnsi encoding in the page's fonts (the last
// in key order), or the one added under a fresh /QvHelv name.
std::string flattenHelveticaName(FlattenPage& state)
{
    QPDFObjectHandle fonts = flattenOwnDictionary(state.resources, "/Font");
    std::string found;
    for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        if (font.isDictionary() && font.getKey("/BaseFont").isNameAndEquals("/Helvetica") &&
            font.getKey("/Encoding").isNameAndEquals("/WinAnsiEncoding")) {
            found = key;
        }
    }
    if (!found.empty()) {
        return found;
    }
    const std::string name = state.resources.getUniqueResourceName("/QvHelv", state.counter);
    fonts.replaceKey(name, QPDFObjectHandle::parse(flattenHelvetica));
    return name;
}

// The font size that a text mark's /DA names: 11 when it names none.
double flattenTextSize(const QString& appearance)
{
    static const QRegularExpression size(QStringLiteral("([\\d.]+)\\s+Tf"));
    const QRegularExpressionMatch match = size.match(appearance);
    return match.hasMatch() ? match.captured(1).toDouble() : 11;
}

// The text is one line of characters that a WinAnsi Helvetica can show.
bool flattenPlainLine(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 0x20 && u <= 0x7e) || (u >= 0xa0 && u <= 0xff))) {
            return false;
        }
    }
    return !text.isEmpty();
}

// A text mark drawn as page text in Helvetica, black, one point inside the
// left and top edges of its rectangle; nothing when it has to be drawn from
// its appearance instead (several lines, characters Helvetica can't show here,
// a size out of range, no proper rectangle).
std::optional<std::string> flattenFreeText(FlattenPage& state, QPDFObjectHandle annot)
{
    const QString text = QpdfTools::textValue(annot.getKey("/Contents"));
    if (!flattenPlainLine(text)) {
        return std::nullopt;
    }
    const double size = flattenTextSize(QpdfTools::textValue(annot.getKey("/DA")));
    if (!(size > 0) || size > flattenMaxTextSize) {
        return std::nullopt;
    }
    QPDFObjectHandle rect = annot.getKey("/Rect");
    if (!rect.isArray() || rect.getArrayNItems() != 4) {
        return std::nullopt;
    }
    double edges[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = rect.getArrayItem(i);
        if (!item.isNumber()) {
            return std::nullopt;
        }
        edges[i] = item.getNumericValue();
    }
    const double x = std::min(edges[0], edges[2]) + 1;
    const double y = std::max(edges[1], edges[3]) - 1 - 1.06 * size;
    const std::string font = flattenHelveticaName(state);
    const QByteArray at =
        PdfNumber::text(x, 2, PdfNumber::Zeros::Kept) + ' ' + PdfNumber::text(y, 2, PdfNumber::Zeros::Kept);
    return "BT " + font + " " + PdfNumber::text(size, 4).toStdString() + " Tf 0 g 1 0 0 1 " + at.toStdString() +
           " Tm " + QpdfTools::literalString(text).toStdString() + " Tj ET\n";
}

// Making the looks of widgets before they are drawn into the page, the
// widgets drawn, and the names of the fields kept because their look couldn't
// be made.
struct FlattenLooks
{
    explicit FlattenLooks(QPDF& qpdf) : writer(qpdf) {}

    WidgetLooks writer;
    std::set<QPDFObjGen> drawn;
    QStringList kept;
};

// Annotation flags Hidden and NoView: drawn nowhere.
constexpr int flattenUnseen = 2 | 32;

// Whether the widget's look is made before it is drawn: when what PDFium
// shows on screen isn't stored. Text and choice fields, check boxes and
// radio buttons show a look made anew when the form asks for appearances,
// any widget one when it has none. Push buttons with a look of their own (a
// picture, say) and signature fields are drawn as stored.
bool flattenNeedsLook(QPDFObjectHandle widget, const FieldDef& def, bool needAppearances)
{
    QPDFObjectHandle ap = widget.getKey("/AP");
    QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
    switch (def.kind) {
    case FieldKind::Signature:
        return false;
    case FieldKind::PushButton:
        return !normal.isStream();
    case FieldKind::CheckBox:
    case FieldKind::Radio: {
        if (normal.isStream()) {
            return false;
        }
        return needAppearances || !normal.isDictionary();
    }
    default:
        return needAppearances || !normal.isStream();
    }
}

// Draws the annotation's normal appearance over the page, under a fresh
// /QvFx name; hidden and invisible annotations, and those without an
// appearance, draw nothing.
void flattenAppearance(FlattenPage& state, QPDFObjectHandle annot)
{
    QPDFAnnotationObjectHelper helper(annot);
    QPDFObjectHandle appearance = helper.getAppearanceStream("/N");
    if (!appearance.isStream()) {
        return;
    }
    const std::string name = state.resources.getUniqueResourceName("/QvFx", state.counter);
    const std::string content = helper.getPageContentForAppearance(name, state.rotate);
    if (content.empty()) {
        return;
    }
    state.xobjects.replaceKey(name, appearance);
    state.content += content;
}

// Flattens the page's widgets and the text marks with subject; answers how
// many annotations left the page.
int flattenPage(QPDF& qpdf, QPDFPageObjectHelper& page, const QString& subject, FlattenLooks& looks)
{
    QPDFObjectHandle dict = page.getObjectHandle();
    QPDFObjectHandle annots = dict.getKey("/Annots");
    if (!annots.isArray()) {
        return 0;
    }
    FlattenPage state = flattenStartPage(page);
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    int flattened = 0;
    for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
        if (!annot.isDictionary()) {
            continue;
        }
        const bool widget = annot.getKey("/Subtype").isNameAndEquals("/Widget");
        const bool mark = !subject.isEmpty() && annot.getKey("/Subj").isString() &&
                          QpdfTools::textValue(annot.getKey("/Subj")) == subject;
        if (!widget && !mark) {
            kept.appendItem(annot);
            continue;
        }
        if (widget) {
            QPDFObjectHandle flags = annot.getKey("/F");
            const bool unseen = flags.isInteger() && (flags.getIntValue() & flattenUnseen) != 0;
            const FieldDef def = QpdfTools::readFieldDef(qpdf, annot, 0, 0);
            if (!unseen && flattenNeedsLook(annot, def, looks.writer.formNeedsAppearances()) &&
                !looks.writer.make(annot, def)) {
                kept.appendItem(annot);
                if (!looks.kept.contains(def.name)) {
                    looks.kept.append(def.name);
                }
                continue;
            }
            if (annot.isIndirect()) {
                looks.drawn.insert(annot.getObjGen());
            }
        }
        ++flattened;
        if (mark && annot.getKey("/Subtype").isNameAndEquals("/FreeText") && state.rotate == 0) {
            if (const std::optional<std::string> text = flattenFreeText(state, annot)) {
                state.content += *text;
                continue;
            }
        }
        flattenAppearance(state, annot);
    }
    if (!state.content.empty()) {
        page.addPageContents(QPDFObjectHandle::newStream(&qpdf, "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(&qpdf, "\nQ\n" + state.content), false);
    }
    dict.replaceKey("/Annots", kept);
    return flattened;
}

// Takes the drawn widgets out of the form, whose kept fields stay.
void flattenPruneForm(QPDF& qpdf, const std::set<QPDFObjGen>& drawn)
{
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    if (!fields.isArray()) {
        return;
    }
    std::map<QPDFObjGen, bool> seen;
    QPDFObjectHandle left = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle field : fields.getArrayAsVector()) {
        if (field.isDictionary() && !QpdfTools::pruneFieldTree(field, drawn, seen)) {
            left.appendItem(field);
        }
    }
    form.replaceKey("/Fields", left);
    QPDFObjectHandle order = form.getKey("/CO");
    if (order.isArray()) {
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle field : order.getArrayAsVector()) {
            const auto it = field.isIndirect() ? seen.find(field.getObjGen()) : seen.end();
            if (it == seen.end() || !it->second) {
                kept.appendItem(field);
            }
        }
        form.replaceKey("/CO", kept);
    }
}

} // namespace

namespace QpdfTools {

QByteArray flattenForm(const QByteArray& pdf, const QByteArray& password, const QString& subject,
                       QString* error, QStringList* kept, QList<QPair<int, int>>* taken)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        const AnnotsWatch watch(qpdf);
        FlattenLooks looks(qpdf);
        int flattened = 0;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            flattened += flattenPage(qpdf, page, subject, looks);
        }
        if (kept) {
            *kept = looks.kept;
        }
        if (flattened == 0) {
            return {};
        }
        looks.writer.finish();
        if (looks.kept.isEmpty()) {
            qpdf.getRoot().removeKey("/AcroForm");
        } else {
            flattenPruneForm(qpdf, looks.drawn);
        }
        QByteArray written = writePdf(qpdf);
        if (taken && !written.isEmpty()) {
            *taken = watch.taken();
        }
        return written;
    } catch (const std::exception& e) {
        writeLog(error, flattenLabel, e);
    }
    return {};
}

QString keptFieldsSentence(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& field : fields) {
        quoted.append(QStringLiteral("\u201c%1\u201d").arg(field));
    }
    return (fields.size() == 1 ? QStringLiteral("The field %1 stays a field: its text has characters that no "
                                                "installed font can show.")
                               : QStringLiteral("The fields %1 stay fields: their text has characters that no "
                                                "installed font can show."))
        .arg(quoted.join(QStringLiteral(", ")));
}

} // namespace QpdfTools
