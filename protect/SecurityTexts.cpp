// The texts of the security bar and the security properties.
#include "SecurityTexts.h"
#include "program/Counted.h"

// A set bit allows the action, so only clear bits yield a word: 0x14 allows printing and copying
// and gives "changes", "comments", "filling in forms". With all five bits set the list is empty,
// which securityBarText() takes as nothing to forbid.
QStringList SecurityTexts::securityBarWords(quint32 permissions)
{
    static const struct
    {
        quint32 bit;
        const char* word;
    } barWords[] = {
        {0x4, "printing"}, {0x10, "copying"}, {0x8, "changes"}, {0x20, "comments"}, {0x100, "filling in forms"},
    };
    QStringList words;
    for (const auto& entry : barWords) {
        if ((permissions & entry.bit) == 0) {
            words.append(QString::fromLatin1(entry.word));
        }
    }
    return words;
}

QString SecurityTexts::securityBarText(const QStringList& words, const QString& idName)
{
    if (words.isEmpty() && idName.isEmpty()) {
        return {};
    }
    // The name is escaped because the bar text is HTML; a "<" in it would otherwise be read as
    // markup.
    QString text = idName.isEmpty()
                       ? QStringLiteral("<b>This document is protected.</b> ")
                       : QStringLiteral("<b>This document is encrypted with certificates.</b> Opened with your "
                                        "digital ID %1. ")
                             .arg(idName.toHtmlEscaped());
    if (!words.isEmpty()) {
        // The words go into a literal of their own before being appended, so a "%1" within the
        // name isn't taken for the placeholder. With a name but no words, the text ends after the
        // first part.
        text += QStringLiteral("Its security doesn't allow: %1.").arg(words.join(QLatin1String(", ")));
    }
    return text;
}

QStringList SecurityTexts::securityPropertiesLines(const Security::Info& info, const QString& openedWith)
{
    // Without encryption the remaining fields have nothing to tell, so this one line is the whole
    // answer.
    if (!info.encrypted) {
        return {QStringLiteral("Security method: No security")};
    }
    const QString yes = QStringLiteral("Yes");
    const QString no = QStringLiteral("No");
    QStringList lines;
    lines.append(info.certificate ? QStringLiteral("Security method: Certificate security")
                                  : QStringLiteral("Security method: Password security"));
    lines.append(QStringLiteral("Encryption: %1").arg(info.method));
    // Certificate security is described by its recipients, password security by its two passwords;
    // openedWith is shown only for the former and is ignored for the latter.
    if (info.certificate) {
        lines.append(
            QStringLiteral("Recipients: %1").arg(Counted::text(info.recipients, "envelope", "envelopes")));
        if (!openedWith.isEmpty()) {
            lines.append(QStringLiteral("Opened with your digital ID: %1").arg(openedWith));
        }
    } else {
        lines.append(QStringLiteral("Document open password: %1").arg(info.openPassword ? yes : no));
        // The answer is derived from the permissions: full ones read as No, restricted ones as
        // Yes.
        lines.append(QStringLiteral("Permissions password: %1").arg(info.permissions.isFull() ? no : yes));
    }
    lines.append(QString());
    lines.append(QStringLiteral("For people without the permissions password:"));
    lines.append(info.permissions.describe());
    lines.append(QString());
    // This tells what the current opening grants, whereas the lines above describe the
    // restrictions set in the document.
    lines.append(info.ownerRights ? QStringLiteral("You have full access to this document.")
                                  : QStringLiteral("You opened it with restrictions."));
    return lines;
}
