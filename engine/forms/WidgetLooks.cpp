// WidgetLooks: widgets' normal appearances made by the program's own writer.
#include "forms/WidgetLooks.h"

#include "forms/FormField.h"
#include "qpdf/QpdfTools.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

namespace {

// The state a check box or radio button shows: its /AS, or without one its
// value; empty for off.
QString looksShownState(QPDFObjectHandle widget, const FieldDef& def, const QString& onState)
{
    QPDFObjectHandle state = widget.getKey("/AS");
    const QString shown = state.isName() ? QpdfTools::nameText(state) : def.value;
    return shown == onState ? onState : QString();
}

// A button's on state: the one its appearance names, else its /AS or its
// value when they name one, else "Yes".
QString looksOnState(QPDFObjectHandle widget, const FieldDef& def)
{
    QPDFObjectHandle ap = widget.getKey("/AP");
    QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
    if (normal.isDictionary() && !def.onState.isEmpty() &&
        normal.hasKey(QpdfTools::nameFromText(def.onState).getName())) {
        return def.onState;
    }
    for (const QString& candidate : {QpdfTools::nameText(widget.getKey("/AS")), def.value}) {
        if (!candidate.isEmpty() && candidate != QLatin1String("Off")) {
            return candidate;
        }
    }
    return QStringLiteral("Yes");
}

} // namespace

WidgetLooks::WidgetLooks(QPDF& qpdf) : m_qpdf(qpdf), m_text(qpdf)
{
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    QPDFObjectHandle need = form.isDictionary() ? form.getKey("/NeedAppearances") : QPDFObjectHandle::newNull();
    m_needAppearances = need.isBool() && need.getBoolValue();
}

bool WidgetLooks::isButton(const FieldDef& def)
{
    return def.kind == FieldKind::CheckBox || def.kind == FieldKind::Radio;
}

const QpdfTools::FormFonts& WidgetLooks::formFonts()
{
    if (!m_fontsReady) {
        m_fonts = QpdfTools::ensureFormResources(m_qpdf);
        m_fonts.text = &m_text;
        m_fontsReady = true;
    }
    return m_fonts;
}

bool WidgetLooks::make(QPDFObjectHandle widget, const FieldDef& def)
{
    FieldDef look = def;
    const QString onState = isButton(def) ? looksOnState(widget, def) : QpdfTools::onStateName(def);
    if (isButton(def)) {
        look.onState = onState;
        look.value = looksShownState(widget, def, onState);
        // A radio button that names no mark of its own shows a dot.
        QPDFObjectHandle characteristics = widget.getKey("/MK");
        if (def.kind == FieldKind::Radio &&
            !(characteristics.isDictionary() && characteristics.getKey("/CA").isString())) {
            look.checkStyle = QStringLiteral("circle");
        }
    }
    const QpdfTools::FormFonts& fonts = formFonts();
    m_text.clearMissing();
    QPDFObjectHandle normal = QpdfTools::normalAppearance(m_qpdf, fonts, look, onState);
    if (m_text.missing()) {
        return false;
    }
    if (normal.isStream() && normal.getRawStreamData()->getSize() == 0) {
        widget.removeKey("/AP");
        return true;
    }
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", normal);
    widget.replaceKey("/AP", ap);
    if (isButton(def)) {
        widget.replaceKey("/AS", QpdfTools::nameFromText(look.value.isEmpty() ? QStringLiteral("Off") : onState));
    }
    return true;
}
