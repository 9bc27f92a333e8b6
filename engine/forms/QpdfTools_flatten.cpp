// QpdfTools: flattening a form's widgets, and the user's text marks, into the page content.
#include "forms/QpdfToolsForms.h"

#include "forms/QpdfToolsDesign.h"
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
#include <optional>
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
int flattenPage(QPDF& qpdf, QPDFPageObjectHelper& page, const QString& subject)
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

} // namespace

namespace QpdfTools {

QByteArray flattenForm(const QByteArray& pdf, const QByteArray& password, const QString& subject,
                       QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFAcroFormDocumentHelper form(qpdf);
        form.generateAppearancesIfNeeded();
        int flattened = 0;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            flattened += flattenPage(qpdf, page, subject);
        }
        if (flattened == 0) {
            return {};
        }
        qpdf.getRoot().removeKey("/AcroForm");
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        writeLog(error, flattenLabel, e);
    }
    return {};
}

} // namespace QpdfTools
