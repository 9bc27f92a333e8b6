#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// A written PDF as poppler's tools read it: the text of each page and the
// size of each page. For tests of generated documents; the tools come with
// poppler-utils (scripts/setup.sh).
namespace PdfReadBack {

// Both tools are installed.
inline bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// What the tool prints; empty when it is missing or fails.
inline QString run(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of each page, its non-blank lines simplified and joined by "|".
inline QStringList pageTexts(const QString& path)
{
    QStringList pages = run(QStringLiteral("pdftotext"),
                            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty()) {
        pages.removeLast();
    }
    for (QString& page : pages) {
        QStringList lines;
        for (const QString& line : page.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty()) {
                lines.append(line.simplified());
            }
        }
        page = lines.join(QLatin1Char('|'));
    }
    return pages;
}

// "W x H" in points of each page.
inline QStringList pageSizes(const QString& path)
{
    static const QRegularExpression size(QStringLiteral("^Page +\\d+ size: +(\\S+) x (\\S+) pts"),
                                         QRegularExpression::MultilineOption);
    QStringList sizes;
    auto it = size.globalMatch(
        run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("100000"), path}));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        sizes.append(match.captured(1) + QStringLiteral(" x ") + match.captured(2));
    }
    return sizes;
}

} // namespace PdfReadBack
