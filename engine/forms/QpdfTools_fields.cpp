// QpdfTools: the helpers every field transform shares, and normalising formatted field values when saving.
#include "forms/QpdfToolsForms.h"

#include "forms/FieldScripts.h"
#include "forms/QpdfToolsDesign.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/Pipeline.hh>

#include <set>
#include <stdexcept>

namespace {

// Steps up a /Parent chain: deeper chains are damaged or made to loop.
constexpr int fieldsMaxClimb = 32;

// A script kept in a stream is read up to this size; a longer one (no form
// script is anywhere near it) reads as no script rather than filling memory
// with what a small compressed stream can inflate to.
constexpr qint64 fieldsMaxScriptBytes = 4 * 1024 * 1024;

// Keeps what flows through it and stops the stream by throwing once it
// passes the script limit.
class FieldsScriptSink : public Pipeline
{
public:
    explicit FieldsScriptSink(QByteArray* out) : Pipeline("field script", nullptr), m_out(out) {}

    void write(unsigned char const* data, size_t len) override
    {
        if (qint64(len) > fieldsMaxScriptBytes - qint64(m_out->size())) {
            m_tooLarge = true;
            throw std::length_error("the script is larger than the limit");
        }
        m_out->append(reinterpret_cast<const char*>(data), qsizetype(len));
    }
    void finish() override {}

    bool isTooLarge() const { return m_tooLarge; }

private:
    QByteArray* m_out;
    bool m_tooLarge = false;
};

// The keystroke checks whose stored values saving brings into their plain
// form; a mask check (AFSpecial_KeystrokeEx) keeps what it was given.
bool fieldsNormalizes(const QString& keystroke)
{
    const QString name = FieldScripts::parseCall(keystroke).name;
    return name == QLatin1String("AFNumber_Keystroke") || name == QLatin1String("AFPercent_Keystroke") ||
           name == QLatin1String("AFSpecial_Keystroke");
}

// The /JS string of the field's keystroke action; empty when it has none or
// keeps its script in a stream.
QString fieldsKeystrokeString(QPDFObjectHandle node)
{
    QPDFObjectHandle aa = node.getKey("/AA");
    QPDFObjectHandle action = aa.isDictionary() ? aa.getKey("/K") : QPDFObjectHandle::newNull();
    QPDFObjectHandle script = action.isDictionary() ? action.getKey("/JS") : QPDFObjectHandle::newNull();
    return script.isString() ? QpdfTools::textValue(script) : QString();
}

// Rewrites the field node's own string /V into the form its keystroke check
// stores; true when it changed.
bool fieldsNormalizeNode(QPDFObjectHandle node)
{
    const QString keystroke = fieldsKeystrokeString(node);
    QPDFObjectHandle value = node.getKey("/V");
    if (!value.isString() || !fieldsNormalizes(keystroke)) {
        return false;
    }
    const QString text = QpdfTools::textValue(value);
    QString normalized;
    QString error;
    if (!FieldScripts::checkKeystroke(keystroke, QString(), text, &normalized, &error) || normalized == text) {
        return false;
    }
    node.replaceKey("/V", QpdfTools::textString(normalized));
    return true;
}

} // namespace

QPDFObjectHandle QpdfTools::fieldNode(QPDFObjectHandle widget)
{
    QPDFObjectHandle node = widget;
    for (int climb = 0; climb < fieldsMaxClimb && node.isDictionary() && !node.hasKey("/T"); ++climb) {
        QPDFObjectHandle parent = node.getKey("/Parent");
        if (!parent.isDictionary()) {
            break;
        }
        node = parent;
    }
    return node;
}

QPDFObjectHandle QpdfTools::textString(const QString& text)
{
    return QPDFObjectHandle::newString(encodeText(text).toStdString());
}

QString QpdfTools::actionScript(QPDFObjectHandle aa, const char* trigger)
{
    if (!aa.isDictionary()) {
        return {};
    }
    QPDFObjectHandle action = aa.getKey(trigger);
    if (!action.isDictionary()) {
        return {};
    }
    QPDFObjectHandle script = action.getKey("/JS");
    if (script.isString()) {
        return textValue(script);
    }
    if (script.isStream()) {
        QByteArray data;
        FieldsScriptSink sink(&data);
        if (!script.pipeStreamData(&sink, 0, qpdf_dl_generalized, true) || sink.isTooLarge()) {
            return {};
        }
        return QString::fromLatin1(data);
    }
    return {};
}

QPDFObjectHandle QpdfTools::javaScriptAction(const QString& script)
{
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/JavaScript"));
    action.replaceKey("/JS", textString(script));
    return action;
}

const QHash<QString, QString>& QpdfTools::checkGlyphs()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("check"), QStringLiteral("4")},   {QStringLiteral("circle"), QStringLiteral("l")},
        {QStringLiteral("cross"), QStringLiteral("8")},   {QStringLiteral("diamond"), QStringLiteral("u")},
        {QStringLiteral("square"), QStringLiteral("n")},  {QStringLiteral("star"), QStringLiteral("H")},
    };
    return table;
}

QString QpdfTools::checkGlyph(const QHash<QString, QString>& table, const QString& style, const QString& fallback)
{
    return table.value(style, fallback);
}

QByteArray QpdfTools::literalString(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '(';
    // By character, so that one outside the Basic Multilingual Plane (two
    // UTF-16 units) becomes one question mark.
    for (char32_t code : QStringView(text).toUcs4()) {
        if (code < 0x20 || code > 0xFF) {
            out += '?';
            continue;
        }
        if (code == '(' || code == ')' || code == '\\') {
            out += '\\';
        }
        out += char(code);
    }
    out += ')';
    return out;
}

QByteArray QpdfTools::colorOperator(const QColor& color, const char* op)
{
    const QColor rgb = color.toRgb();
    return PdfNumber::text(rgb.redF(), 2, PdfNumber::Zeros::Kept) + ' ' +
           PdfNumber::text(rgb.greenF(), 2, PdfNumber::Zeros::Kept) + ' ' +
           PdfNumber::text(rgb.blueF(), 2, PdfNumber::Zeros::Kept) + ' ' + op + '\n';
}

bool QpdfTools::reportFailure(QString* error, const QString& label, const std::exception& e)
{
    transformFailed(error, label, e);
    return false;
}

std::vector<QPDFFormFieldObjectHelper> QpdfTools::terminalFields(QPDFAcroFormDocumentHelper& form)
{
    std::vector<QPDFFormFieldObjectHelper> named;
    std::set<QPDFObjGen> kept;
    for (QPDFFormFieldObjectHelper& terminal : form.getFormFields()) {
        QPDFObjectHandle node = fieldNode(terminal.getObjectHandle());
        // Direct objects share the identity 0 0; each of them is a node of its own.
        if (node.isIndirect() && !kept.insert(node.getObjGen()).second) {
            continue;
        }
        named.emplace_back(node);
    }
    return named;
}

bool QpdfTools::normalizeFieldValues(QPDF& qpdf)
{
    QPDFAcroFormDocumentHelper form(qpdf);
    if (!form.hasAcroForm()) {
        return false;
    }
    bool changed = false;
    for (QPDFFormFieldObjectHelper& field : terminalFields(form)) {
        changed = fieldsNormalizeNode(field.getObjectHandle()) || changed;
    }
    return changed;
}
