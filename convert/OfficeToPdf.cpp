// OfficeToPdf: the Office conversion child and the parent's clean-up of it.
#include "OfficeToPdf.h"

#include "Convert.h"
#include "OfficeFormat.h"
#include "ProcessGroup.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString childUsage = QStringLiteral("usage: quorvale --office-to-pdf <word|excel|powerpoint> <in> <out>");
const QString childName = QStringLiteral("LibreOffice");
const QString childNoFile = QStringLiteral("%1 said it saved the PDF, but there is no file.");
const QString childNotSaved = QStringLiteral("%1 couldn't save the PDF.");
const QString childNotOpened =
    QStringLiteral("%1 couldn't open the file (it may be damaged, protected by a password, or %1 can't run here).");
const QString childFolderPrefix = QStringLiteral("office-to-pdf-");
const QString childOverInput = QStringLiteral("%1 can't save the PDF over the file it converts.");

// The programs LibreOffice runs as: its launcher and its office process.
const QStringList childLibreOfficePrograms = {QStringLiteral("oosplash"), QStringLiteral("soffice.bin"),
                                              QStringLiteral("soffice")};

// One setting of a profile.
QByteArray childSetting(const char* path, const char* name, const QByteArray& value)
{
    return QByteArray("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>" +
           value + "</value></prop></item>\n";
}

// Our profiles: macros never run, whatever a document holds, and a document
// reaches nothing outside itself. Links to pictures and other content are
// not followed (every document counts as coming from an untrusted place),
// linked sections and fields are never refreshed, and should anything still
// ask the network, it goes through a proxy at a loopback port where nothing
// listens.
QByteArray childProfileSettings()
{
    const QByteArray closedPort = QByteArray::number(OfficeToPdf::closedProxyPort);
    QByteArray settings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                          "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    const char* scripting = "/org.openoffice.Office.Common/Security/Scripting";
    settings += childSetting(scripting, "DisableMacrosExecution", "true");
    settings += childSetting(scripting, "MacroSecurityLevel", "3");
    settings += childSetting(scripting, "BlockUntrustedRefererLinks", "true");
    settings += childSetting("/org.openoffice.Office.Writer/Content/Update", "Link", "2");
    settings += childSetting("/org.openoffice.Office.Calc/Content/Update", "Link", "1");
    const char* proxy = "/org.openoffice.Inet/Settings";
    settings += childSetting(proxy, "ooInetProxyType", "1");
    for (const char* kind : {"HTTP", "HTTPS", "FTP"}) {
        settings += childSetting(proxy, QByteArray("ooInet") .append(kind).append("ProxyName").constData(), "127.0.0.1");
        settings += childSetting(proxy, QByteArray("ooInet").append(kind).append("ProxyPort").constData(), closedPort);
    }
    settings += childSetting(proxy, "ooInetNoProxy", "");
    return settings + "</oor:items>\n";
}

// LibreOffice's PDF export filter for each kind.
QString childFilter(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("pdf:writer_pdf_Export");
    case 1:
        return QStringLiteral("pdf:calc_pdf_Export");
    case 2:
        return QStringLiteral("pdf:impress_pdf_Export");
    default:
        return {};
    }
}

// The file name of the program process pid runs; empty when it cannot be
// read (gone, or another user's).
QString childExeOf(quint32 pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

bool childIsOwnProcess(const QString& procEntry)
{
    struct stat st {};
    return ::stat(QFile::encodeName(procEntry).constData(), &st) == 0 && st.st_uid == ::getuid();
}

QStringList childCommandLine(quint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList arguments;
    for (const QByteArray& argument : file.readAll().split('\0')) {
        arguments.append(QFile::decodeName(argument));
    }
    return arguments;
}

// Kills the process and, when it leads a group other than ours, its group.
bool childKill(quint32 pid)
{
    const pid_t group = ::getpgid(pid_t(pid));
    const bool killed = ::kill(pid_t(pid), SIGKILL) == 0;
    if (group > 0 && group != ::getpgrp()) {
        ProcessGroup::kill(group);
    }
    return killed;
}

bool childWriteFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// Puts LibreOffice's PDF at output; false with the sentence when there is
// none (LibreOffice ends well even when it could not open the file).
bool childMoveResult(const QString& made, const QString& output, QString* error)
{
    if (!Convert::isPdfFile(made)) {
        *error = childNotOpened.arg(childName);
        return false;
    }
    QFile::remove(output);
    if (!QFile::rename(made, output)) {
        *error = childNotSaved.arg(childName);
        return false;
    }
    if (!QFileInfo::exists(output)) {
        *error = childNoFile.arg(childName);
        return false;
    }
    return true;
}

// Runs LibreOffice with the arguments to its end, recording its process
// group in "<output>.pid" meanwhile (after delayMs, in test runs); false with
// the sentence when it did not start. *signalled says whether it died by a
// signal.
bool childRunOffice(const QString& program, const QStringList& arguments, const QString& output, int delayMs,
                    QString* error, bool* signalled)
{
    QProcess office;
    // What LibreOffice says goes on to this child's own standard error,
    // which the program reads with a bounded tail; none of it is kept here.
    office.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ProcessGroup::start(office, program, arguments);
    if (!office.waitForStarted(30000)) {
        *error = OfficeToPdf::notStartedSentence.arg(childName, office.errorString());
        return false;
    }
    const qint64 group = office.processId();
    if (delayMs > 0) {
        QThread::msleep(ulong(delayMs));
    }
    childWriteFile(output + QStringLiteral(".pid"), QByteArray::number(group) + '\n',
                   QIODevice::WriteOnly | QIODevice::Truncate);
    office.waitForFinished(-1);
    // Whatever the office process left running goes with its group.
    ProcessGroup::kill(group);
    *signalled = ProcessGroup::endedBySignal(office);
    return true;
}

} // namespace

int OfficeToPdf::run(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QFile::decodeName(argv[i]));
    }
    int kind = -1;
    if (arguments.size() < 5 || !parseKind(arguments.at(2), &kind)) {
        return writeError(QString(), childUsage);
    }
    int delayMs = 0;
    if (arguments.size() > 5 && arguments.at(5).startsWith(OfficeToPdf::testDelayOption)) {
        delayMs = arguments.at(5).mid(OfficeToPdf::testDelayOption.size()).toInt();
    }
    const QString errorPath = arguments.at(4) + QStringLiteral(".error.txt");
    QFile::remove(errorPath);
    QString error;
    if (!convert(kind, arguments.at(3), arguments.at(4), &error, delayMs)) {
        return writeError(errorPath, error);
    }
    return 0;
}

bool OfficeToPdf::parseKind(const QString& arg, int* kind)
{
    for (int k = 0; k < 3; ++k) {
        if (arg == kindArgument(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

int OfficeToPdf::writeError(const QString& errorPath, const QString& message)
{
    const QByteArray text = message.toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (!errorPath.isEmpty()) {
        childWriteFile(errorPath, text, QIODevice::WriteOnly | QIODevice::Truncate);
    }
    return 1;
}

bool OfficeToPdf::convert(int kind, const QString& in, const QString& out, QString* error, int delayMs)
{
    const QString input = QDir::toNativeSeparators(QFileInfo(in).absoluteFilePath());
    const QString output = QDir::toNativeSeparators(QFileInfo(out).absoluteFilePath());
    // The output must never take the input's place, whatever names it (a
    // link or a hard link to it): the PDF would destroy the document.
    if (input == output || SafeWrite::sameFile(input, output)) {
        *error = childOverInput.arg(childName);
        return false;
    }
    const SafeWrite::Outcome source = SafeWrite::checkRegularFile(input);
    if (source.refusal == SafeWrite::Refusal::notRegular) {
        *error = SafeWrite::readRefusedText(source, input);
        return false;
    }
    const QString program = Convert::findLibreOffice();
    if (program.isEmpty()) {
        *error = OfficeToPdf::notInstalledSentence.arg(childName);
        return false;
    }
    // LibreOffice reads a file it doesn't recognise as text and "converts" it:
    // only a document of the kind asked for is handed over, with the filter
    // that reads it.
    const QString importFilter = OfficeFormat::importFilter(input, kind);
    if (importFilter.isEmpty()) {
        *error = childNotOpened.arg(childName);
        return false;
    }
    removeEndedChildFolders();
    QString reason;
    const QString temp = AppData::tempFolder(&reason);
    if (temp.isEmpty()) {
        *error = OfficeToPdf::notStartedSentence.arg(childName, reason);
        return false;
    }
    // One folder per child, named after it, so that a parent that had to kill
    // the child can tell it is left over (removeEndedChildFolders).
    const QString work = temp + QLatin1Char('/') + childFolderPrefix + QString::number(::getpid());
    QDir(work).removeRecursively();
    const QString outDir = work + QStringLiteral("/out");
    const QString made = outDir + QLatin1Char('/') + QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
    for (int attempt = 1; attempt <= libreOfficeRuns; ++attempt) {
        // A new empty profile for every run.
        const QString profile = work + QStringLiteral("/profile-%1").arg(attempt);
        if (!QDir().mkpath(outDir) || !prepareProfile(profile)) {
            QDir(work).removeRecursively();
            *error =
                OfficeToPdf::notStartedSentence.arg(childName, QStringLiteral("its profile couldn't be written"));
            return false;
        }
        bool signalled = false;
        const bool started = childRunOffice(
            program, convertArguments(profile, importFilter, childFilter(kind), outDir, input), output, delayMs,
            error, &signalled);
        QDir(profile).removeRecursively();
        if (!started) {
            QDir(work).removeRecursively();
            return false;
        }
        if (!signalled || Convert::isPdfFile(made) || attempt == libreOfficeRuns) {
            break;
        }
        logRunAgain(input, QStringLiteral("%1 stopped unexpectedly.").arg(childName));
    }
    const bool ok = childMoveResult(made, output, error);
    QDir(work).removeRecursively();
    return ok;
}

QString OfficeToPdf::appName(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Microsoft Word");
    case 1:
        return QStringLiteral("Microsoft Excel");
    case 2:
        return QStringLiteral("Microsoft PowerPoint");
    default:
        return {};
    }
}

QString OfficeToPdf::kindArgument(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("word");
    case 1:
        return QStringLiteral("excel");
    case 2:
        return QStringLiteral("powerpoint");
    default:
        return {};
    }
}

QString OfficeToPdf::exeName(int kind)
{
    return kind >= 0 && kind <= 2 ? QStringLiteral("soffice.bin") : QString();
}

bool OfficeToPdf::isInstalled(int /*kind*/)
{
    return false;
}

QSet<quint32> OfficeToPdf::processIdsOf(const QString& exeName)
{
    QSet<quint32> ids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const quint32 pid = entry.toUInt(&number);
        if (number && pid > 0 && childIsOwnProcess(QStringLiteral("/proc/") + entry) &&
            childExeOf(pid).compare(exeName, Qt::CaseInsensitive) == 0) {
            ids.insert(pid);
        }
    }
    return ids;
}

QSet<quint32> OfficeToPdf::officeProcessIds()
{
    return processIdsOf(exeName(0));
}

void OfficeToPdf::killStrayProcesses(const QSet<quint32>& before, int waitMs)
{
    const QString temp = AppData::tempFolder();
    if (temp.isEmpty()) {
        return;
    }
    // A child's LibreOffice runs with a profile in the child's folder inside
    // our private temp folder; the user's own LibreOffice never does, nor do
    // the creation runs, which stop their own.
    const QString ours = QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(temp + QLatin1Char('/') + childFolderPrefix).toString();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int killed = 0;
        const QSet<quint32> candidates = officeProcessIds() - before;
        for (const quint32 pid : candidates) {
            const QStringList arguments = childCommandLine(pid);
            const bool isOurs = std::any_of(arguments.cbegin(), arguments.cend(),
                                            [&ours](const QString& argument) { return argument.startsWith(ours); });
            if (isOurs && childKill(pid)) {
                ++killed;
            }
        }
        if (killed > 0 || clock.elapsed() >= waitMs) {
            return;
        }
        QThread::msleep(250);
    }
}

bool OfficeToPdf::killRecordedProcess(const QString& outPath)
{
    QFile file(outPath + QStringLiteral(".pid"));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    bool killed = false;
    for (const QByteArray& line : bytes.split('\n')) {
        bool number = false;
        const quint32 pid = line.trimmed().toUInt(&number);
        // A recorded id that now names another program (ended, and the id
        // reused) is left alone.
        if (!number || pid == 0 || !childLibreOfficePrograms.contains(childExeOf(pid))) {
            continue;
        }
        if (childKill(pid)) {
            killed = true;
        }
    }
    return killed;
}

void OfficeToPdf::logRunAgain(const QString& input, const QString& error)
{
    AppData::appendLog(QStringLiteral("create.log"),
                       QStringLiteral("LibreOffice died without a PDF of %1 (%2); running it once more with a new "
                                      "profile")
                           .arg(input, error));
}

bool OfficeToPdf::prepareProfile(const QString& folder)
{
    const QString user = folder + QStringLiteral("/user");
    return QDir().mkpath(user) && childWriteFile(user + QStringLiteral("/registrymodifications.xcu"),
                                                 childProfileSettings(), QIODevice::WriteOnly | QIODevice::NewOnly);
}

QStringList OfficeToPdf::convertArguments(const QString& profile, const QString& importFilter,
                                          const QString& filter, const QString& outDir, const QString& input)
{
    return {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
            QStringLiteral("--headless"),
            QStringLiteral("--norestore"),
            QStringLiteral("--nologo"),
            QStringLiteral("--nodefault"),
            QStringLiteral("--nolockcheck"),
            QStringLiteral("--infilter=") + importFilter,
            QStringLiteral("--convert-to"),
            filter,
            QStringLiteral("--outdir"),
            QDir::toNativeSeparators(outDir),
            input};
}

void OfficeToPdf::removeEndedChildFolders()
{
    const QString temp = AppData::tempFolder();
    if (temp.isEmpty()) {
        return;
    }
    const QStringList folders =
        QDir(temp).entryList({childFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        bool number = false;
        const pid_t pid = pid_t(folder.mid(childFolderPrefix.size()).toInt(&number));
        if (number && pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            QDir(temp + QLatin1Char('/') + folder).removeRecursively();
        }
    }
}
