// Shell: the text of the program's desktop entry. Kept apart from the rest of
// the shell integration, with nothing but Qt Core beneath it, so that the
// install step writes the installed entry with this very code.

#include "ShellIntegration.h"

#include <QFileInfo>

QString Shell::desktopEntryText(const QString& execProgram)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvale\n"
                          "Comment=Free PDF program by Tollervane\n"
                          "Exec=%1 -- %F\n"
                          "Icon=quorvale\n"
                          "Terminal=false\n"
                          "MimeType=application/pdf;\n"
                          "Categories=Office;Viewer;\n")
        .arg(execProgram);
}

QString Shell::execProgram(const QString& programPath, const QString& foundOnPath)
{
    const QString self = QFileInfo(programPath).canonicalFilePath();
    if (!foundOnPath.isEmpty() && !self.isEmpty() && QFileInfo(foundOnPath).canonicalFilePath() == self) {
        return QStringLiteral("quorvale");
    }
    const QString path = QFileInfo(programPath).absoluteFilePath();
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@=%");
    bool needsQuotes = false;
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control) {
            return {};
        }
        needsQuotes = needsQuotes || (c.unicode() < 128 && !plain.contains(c));
    }
    // Inside quotes a backslash escapes ", `, $ and itself; then the value's
    // own escapes double every backslash, and a % is written twice.
    QString text = path;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needsQuotes) {
        return text;
    }
    QString quoted;
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
