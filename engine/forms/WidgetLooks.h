#pragma once

#include "forms/AppearanceFonts.h"
#include "forms/QpdfToolsDesign.h"

#include <qpdf/QPDFObjectHandle.hh>

struct FieldDef;
class QPDF;

// Makes widgets' normal appearances with the program's own appearance writer,
// as the window shows them: a check box's or radio button's state as shown,
// the /MK border, background and caption, and text in the form's Helvetica or,
// when that can't show it, in an embedded installed font. finish() must be
// called before the document is written. Used by one thread at a time, with
// the QPDF it was made for.
class WidgetLooks
{
public:
    explicit WidgetLooks(QPDF& qpdf);
    WidgetLooks(const WidgetLooks&) = delete;
    WidgetLooks& operator=(const WidgetLooks&) = delete;

    // Whether the form asks viewers to make appearances (/NeedAppearances).
    bool formNeedsAppearances() const { return m_needAppearances; }

    // Makes the widget's look as def (read from the widget) shows it: true
    // when it was made, false when its text has characters that no installed
    // font has (the widget is then left as it is). A look of nothing (an
    // empty field without border or background) leaves the widget without
    // /AP.
    bool make(QPDFObjectHandle widget, const FieldDef& def);

    // Embeds the fonts the looks used.
    void finish() { m_text.finish(); }

    // A check box or radio button.
    static bool isButton(const FieldDef& def);

private:
    const QpdfTools::FormFonts& formFonts();

    QPDF& m_qpdf;
    bool m_needAppearances = false;
    AppearanceFonts m_text;
    QpdfTools::FormFonts m_fonts;
    bool m_fontsReady = false;
};
