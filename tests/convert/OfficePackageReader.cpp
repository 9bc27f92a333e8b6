// Reading Office packages back in the tests.
#include "OfficePackageReader.h"

#include "OfficeToPdf.h"
#include "ProcessGroup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <unzip.h>

namespace OfficePackageReader {

// An entry that cannot be opened, or that yields fewer bytes than its header promises, clears the
// whole list, so a test comparing names or counts fails at once instead of passing on the entries
// before the bad one.
QList<Entry> read(const QString& path)
{
    QList<Entry> entries;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip) {
        return entries;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // minizip adds no terminator when a name fills the buffer. Zeroing the buffer and offering
        // one byte less keeps the name terminated; a name longer than 1023 bytes is cut.
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            entries.clear();
            break;
        }
        Entry entry;
        entry.name = QString::fromUtf8(name);
        entry.method = int(info.compression_method);
        entry.flags = int(info.flag);
        entry.data.resize(qsizetype(info.uncompressed_size));
        // An empty entry skips the read and counts as 0 bytes, which matches its size below. On
        // failure unzReadCurrentFile returns a negative code, which can never equal a size, so one
        // comparison catches both errors and short reads.
        const int got = entry.data.isEmpty()
                            ? 0
                            : unzReadCurrentFile(zip, entry.data.data(), unsigned(entry.data.size()));
        // Closed before the size check, so that the break below leaves no entry open inside the
        // archive.
        unzCloseCurrentFile(zip);
        if (got != entry.data.size()) {
            entries.clear();
            break;
        }
        entries.append(entry);
    }
    // Both breaks end up here too, so an archive that was opened is closed on every path.
    unzClose(zip);
    return entries;
}

QStringList names(const QList<Entry>& entries)
{
    QStringList list;
    for (const Entry& entry : entries) {
        list.append(entry.name);
    }
    return list;
}

// The first entry of that name wins. An entry without data and a missing entry give the same
// result; names() tells them apart.
QByteArray part(const QList<Entry>& entries, const QString& name)
{
    for (const Entry& entry : entries) {
        if (entry.name == name) {
            return entry.data;
        }
    }
    return {};
}

QString xmlError(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    // atEnd() also turns true at the first error, so the loop ends on malformed input and
    // hasError() then separates the two cases.
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return reader.hasError() ? reader.errorString() : QString();
}

QStringList zipinfoListing(const QString& path, bool* available)
{
    QProcess zipinfo;
    zipinfo.start(QStringLiteral("zipinfo"), {path});
    *available = zipinfo.waitForStarted();
    QStringList listed;
    // A zipinfo that starts but does not finish within the default wait returns an empty list with
    // *available still true.
    if (!*available || !zipinfo.waitForFinished()) {
        return listed;
    }
    static const QRegularExpression method(QStringLiteral("^(stor|def.)$"));
    for (const QString& line : QString::fromUtf8(zipinfo.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // simplified() folds the padding between columns, so an entry line splits into nine fields
        // with the method at 5 and the name at 8. The heading and the totals line do not fit this
        // pattern and drop out.
        if (fields.size() == 9 && method.match(fields.at(5)).hasMatch()) {
            listed.append(fields.at(5) + QLatin1Char(' ') + fields.at(8));
        }
    }
    return listed;
}

// A program that ends with a non-zero code still fills *output before false is returned, so a test
// can show what it complained about. After a failed start or a timeout *output is left untouched.
bool run(const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to go, so that the QProcess is not destroyed while its
        // program still runs.
        process.waitForFinished();
        return false;
    }
    if (output) {
        *output = process.readAll();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool hasLibreOffice()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

QString convertWithLibreOffice(const QString& file, const QString& format, const QString& workDir,
                               QByteArray* output)
{
    const QString outDir = QDir(workDir).filePath(QStringLiteral("lo-out"));
    // completeBaseName() drops only the last suffix: "a.b.docx" converted to "pdf" is expected as
    // lo-out/a.b.pdf.
    const QString converted =
        outDir + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QLatin1Char('.') + format;
    // As the program does: a run that dies by a signal without a file goes
    // once more, with a new empty profile.
    for (int attempt = 1; attempt <= OfficeToPdf::libreOfficeRuns; ++attempt) {
        // The attempt number is part of the name, so the second run starts in lo-profile-2 and
        // sees nothing the first one left in lo-profile-1.
        const QString profile = QDir(workDir).filePath(QStringLiteral("lo-profile-%1").arg(attempt));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("soffice"),
                      {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                       QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                       format, QStringLiteral("--outdir"), outDir, file});
        // A failed start or a timeout ends the whole conversion; only a death by signal is tried
        // again.
        if (!process.waitForStarted() || !process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        if (output) {
            *output = process.readAll();
        }
        // Exit code 0 is not enough: without the expected file the result is still empty.
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
            return QFileInfo::exists(converted) ? converted : QString();
        }
        // An ordinary error exit is final, and so is a signal after the file appeared, since that
        // file may be incomplete.
        if (!ProcessGroup::endedBySignal(process) || QFileInfo::exists(converted)) {
            return {};
        }
    }
    return {};
}

// The "-" sends the text to standard output, where run() collects it. run() merges the channels,
// so warnings from pdftotext become part of the text as well.
QString pdfText(const QString& pdf)
{
    QByteArray text;
    return run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &text) ? QString::fromUtf8(text)
                                                                               : QString();
}

} // namespace OfficePackageReader
