/*
 * Keeps the look of new redaction marks in the settings and supplies the codes that can be used as
 * overlay text. load() and save() share six keys under "redact/", so a key renamed in one must be
 * renamed in the other. The code lists are fixed in the program and don't touch the settings.
 */
#include "RedactLook.h"

#include "Prefs.h"

#include <QSettings>

// Each key has its own fallback, so a partly stored look still loads. The fallbacks repeat the
// field defaults in RedactLook; change both together.
RedactLook RedactLook::load()
{
    RedactLook look;
    const QSettings settings;
    // The fallback applies only to a missing key, which keeps "never saved" (black) apart from a
    // stored empty string (no fill).
    const QString fill = settings.value(QStringLiteral("redact/fill"), QStringLiteral("#000000")).toString();
    look.fill = fill.isEmpty() ? QColor() : QColor::fromString(fill);
    look.overlayText = settings.value(QStringLiteral("redact/overlayText")).toString();
    look.textColor =
        QColor::fromString(settings.value(QStringLiteral("redact/textColor"), QStringLiteral("#ffffff")).toString());
    look.fontSize = settings.value(QStringLiteral("redact/fontSize"), 0.0).toDouble();
    look.repeat = settings.value(QStringLiteral("redact/repeat"), false).toBool();
    // Text that isn't a number reads as 0, left. The range isn't limited here;
    // RedactPropertiesDialog clamps it.
    look.alignment = settings.value(QStringLiteral("redact/align"), 1).toInt();
    return look;
}

void RedactLook::save() const
{
    Prefs::setValues({
        {QStringLiteral("redact/fill"), fill.isValid() ? fill.name() : QString()},
        {QStringLiteral("redact/overlayText"), overlayText},
        {QStringLiteral("redact/textColor"), textColor.name()},
        {QStringLiteral("redact/fontSize"), fontSize},
        {QStringLiteral("redact/repeat"), repeat},
        {QStringLiteral("redact/align"), alignment},
    });
}

// Names are matched exactly, case included, and must equal the entries of the dialog's code set
// box.
QStringList redactionCodes(const QString& codeSet)
{
    if (codeSet == QLatin1String("U.S. FOIA")) {
        return {QStringLiteral("(b)(1)(A)"), QStringLiteral("(b)(1)(B)"), QStringLiteral("(b)(2)"),
                QStringLiteral("(b)(3)(A)"), QStringLiteral("(b)(3)(B)"), QStringLiteral("(b)(4)"),
                QStringLiteral("(b)(5)"),    QStringLiteral("(b)(6)"),    QStringLiteral("(b)(7)(A)"),
                QStringLiteral("(b)(7)(B)"), QStringLiteral("(b)(7)(C)"), QStringLiteral("(b)(7)(D)"),
                QStringLiteral("(b)(7)(E)"), QStringLiteral("(b)(7)(F)"), QStringLiteral("(b)(8)"),
                QStringLiteral("(b)(9)")};
    }
    if (codeSet == QLatin1String("U.S. Privacy Act")) {
        return {QStringLiteral("(d)(5)"), QStringLiteral("(j)(1)"), QStringLiteral("(j)(2)"),
                QStringLiteral("(k)(1)"), QStringLiteral("(k)(2)"), QStringLiteral("(k)(3)"),
                QStringLiteral("(k)(4)"), QStringLiteral("(k)(5)"), QStringLiteral("(k)(6)"),
                QStringLiteral("(k)(7)")};
    }
    return {};
}
