#pragma once

#include <QDialog>

// The terms of use and the privacy policy, compiled into the program
// (":/legal/TERMS.md", ":/legal/PRIVACY.md") and shown as HTML in two tabs.
//
// In accept mode it is the terms check of the first start: "I agree" accepts
// the dialog, "Quit" (and the close box) rejects it; otherwise it only has a
// Close button. tab 0 shows the terms first, 1 the privacy policy. Run with
// exec() by its caller.
class LegalDialog : public QDialog
{
    Q_OBJECT

public:
    LegalDialog(bool acceptMode, int tab, QWidget* parent);

    // The terms version the start-up check stores once the user agreed;
    // raising it shows the texts once more at the next start.
    static constexpr int termsVersion = 6;
};
