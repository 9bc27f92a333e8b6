// Convert: the outside programs that make PDFs (Chromium, LibreOffice and the Office child).
#include "Convert.h"

#include "BrowserPipeClient.h"
#include "ChildOutputTail.h"
#include "OfficeFormat.h"
#include "OfficeToPdf.h"
#include "ProcessGroup.h"
#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace {

const QString procSeconds = QStringLiteral("%1 took longer than %2 seconds and was ended.");
const QString procMinutes = QStringLiteral("%1 took longer than %2 minutes and was ended.");
const QString procExitCode = QStringLiteral("%1 reported an error (exit code %2).");
const QString procUnknownKind = QStringLiteral("Quorvale can't make a PDF from this kind of file.");
const QString procNoBrowser = QStringLiteral("Web pages are made into PDFs with Chromium, which isn't installed.");
const QString procNoLibreOffice = QStringLiteral("LibreOffice isn't installed.");
const QString procNoOffice = QStringLiteral("Office files are made into PDFs with LibreOffice, which isn't installed.");
const QString procFileUnopened = QStringLiteral("The file couldn't be opened.");
const QString procNoCopy = QStringLiteral("A copy without scripts couldn't be made.");
const QString procPageNotLoaded =
    QStringLiteral("Chromium couldn't load the page (check the address and the internet connection).");
const QString procFileNotPrinted = QStringLiteral("Chromium couldn't print the file.");
const QString procLibreFailed =
    QStringLiteral("LibreOffice couldn't convert the file (it may be damaged or protected by a password).");
const QString procNotMoved = QStringLiteral("The converted file couldn't be moved.");
const QString procNoOfficeProgram = QStringLiteral("No Office program for this file.");
const QString procNoPdf = QStringLiteral("%1 didn't make a PDF.");
const QString procPageTooLarge =
    QStringLiteral("The web page is over 64 MB; Quorvale makes PDFs from web pages up to that size.");

const QString procQuorvale = QStringLiteral("Quorvale");
const QString procBrowser = QStringLiteral("Chromium");
const QString procLibreOffice = QStringLiteral("LibreOffice");

constexpr int procStartMs = 30000;
constexpr int procPollMs = 200;
constexpr int procKillMs = 5000;
constexpr int procStrayMs = 8000;
constexpr int procBrowserMaxSeconds = 180;

// Folder numbers of the runs of this process, so that runs on different
// threads never share one.
std::atomic<int> procBrowserRuns{0};
std::atomic<int> procLibreRuns{0};

// The first program of the list that exists: a name looked up on the search
// path, else a fixed path.
QString procFind(const QString& onPath, const QString& fixed)
{
    const QString found = QStandardPaths::findExecutable(onPath);
    if (!found.isEmpty()) {
        return found;
    }
    return QFileInfo(fixed).isExecutable() ? fixed : QString();
}

// The Office kind of a source (0 Word, 1 Excel, 2 PowerPoint); false when no
// Office program opens it.
bool procOfficeKind(Convert::Kind kind, const QString& source, int* officeKind)
{
    switch (kind) {
    case Convert::WordDocument:
        *officeKind = 0;
        return true;
    case Convert::ExcelWorkbook:
        *officeKind = 1;
        return true;
    case Convert::PowerPointPresentation:
        *officeKind = 2;
        return true;
    case Convert::OpenDocumentFile:
        return Convert::officeKindOf(QFileInfo(source).suffix().toLower(), officeKind);
    default:
        return false;
    }
}

QString procNative(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The content security policy of a local page's copy: the files of folder
// (and below it) and data: URLs for pictures, style sheets, fonts and media;
// no frames, plug-ins, fetches or connections of any kind. Scripts, when
// allowed, only from the page itself and the folder. The folder's path is
// percent-encoded, so that no character of it can end a source or a
// directive.
QByteArray procPagePolicy(const QString& folder, Convert::PageScripts scripts)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    // "file://*" with the path: any file URL under the folder, whatever its
    // (empty) host. 'self' would match every local file.
    const QByteArray local = "file://*" + QUrl::toPercentEncoding(path, "/") + " data:";
    const QByteArray script = scripts == Convert::PageScripts::Allowed
                                  ? "script-src file://*" + QUrl::toPercentEncoding(path, "/") +
                                        " 'unsafe-inline' 'unsafe-eval'"
                                  : QByteArray("script-src 'none'");
    return "default-src 'none'; " + script + "; object-src 'none'; img-src " + local + "; style-src " + local +
           " 'unsafe-inline'; font-src " + local + "; media-src " + local;
}

// Where the policy and the base element go into a page: right after a
// leading doctype (comments, processing instructions and blanks before it
// skipped), else at the very start after a UTF-8 byte-order mark. Both are
// inside the head the parser makes, whatever the page holds before its own
// head element, and the page keeps its standards mode.
qsizetype procPolicyPosition(const QByteArray& content)
{
    const QByteArray head = content.left(65536).toLower();
    const qsizetype start = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype i = start;
    for (;;) {
        while (i < head.size() && QByteArray(" \t\r\n\f").contains(head.at(i))) {
            ++i;
        }
        const QByteArray rest = head.mid(i, 9);
        qsizetype end = -1;
        if (rest.startsWith("<!--")) {
            end = head.indexOf("-->", i + 4);
            end = end < 0 ? -1 : end + 3;
        } else if (rest.startsWith("<?")) {
            end = head.indexOf('>', i);
            end = end < 0 ? -1 : end + 1;
        } else if (rest == "<!doctype") {
            const qsizetype close = head.indexOf('>', i);
            return close < 0 ? start : close + 1;
        }
        if (end < 0) {
            return start;
        }
        i = end;
    }
}

// The page as the browser would read it (a byte-order mark, else the
// charset its bytes declare, else windows-1252), in UTF-8 behind a
// byte-order mark, which the browser obeys over any declaration; the page's
// own charset declarations go, so that nothing reads the copy in another
// encoding, where the inserted elements could hide inside its characters.
QByteArray procAsMarkedUtf8(const QByteArray& content)
{
    QStringDecoder decoder = QStringDecoder::decoderForHtml(content);
    if (!decoder.isValid()) {
        decoder = QStringDecoder("windows-1252");
    }
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringConverter::Latin1);
    }
    QString text = decoder(content);
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    static const QRegularExpression declaration(QStringLiteral("<meta\\b[^>]*\\bcharset\\b[^>]*>"),
                                                QRegularExpression::CaseInsensitiveOption);
    text.remove(declaration);
    return "\xEF\xBB\xBF" + text.toUtf8();
}

// Blocks scripts in the browser profile: web addresses and web archives have
// no copy to carry a policy, and a command-line switch that turns scripts off
// also stops headless printing; the profile's content setting does neither.
bool procBlockScripts(const QString& profile)
{
    const QByteArray preferences = "{\"profile\":{\"default_content_setting_values\":{\"javascript\":2}}}\n";
    QFile file(profile + QStringLiteral("/Default/Preferences"));
    return QDir().mkpath(profile + QStringLiteral("/Default")) && file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           file.write(preferences) == preferences.size();
}

bool procBrowserRun(const QString& source, Convert::Kind kind, const Convert::Options& options,
                    const QString& outPdf, const QString& workFolder,
                    const std::function<bool()>& stopRequested, QString* error)
{
    const QString profile = workFolder + QStringLiteral("/chromium-%1").arg(++procBrowserRuns);
    const bool web = kind == Convert::WebPage;
    BrowserPipeClient::Page page;
    page.url = source;
    page.scripts = web ? options.webScripts : options.fileScripts;
    page.paper =
        options.paper.isValid() && !options.paper.isEmpty() ? options.paper : Convert::defaultPaper();
    if (!web) {
        // A local page is printed from a copy that keeps it to its own folder,
        // with or without its scripts.
        const QString copy = Convert::pageCopy(
            source, workFolder, page.scripts ? Convert::PageScripts::Allowed : Convert::PageScripts::Blocked,
            error);
        if (copy.isEmpty()) {
            return false;
        }
        page.url = QUrl::fromLocalFile(copy).toString();
        // The browser itself keeps the page to its folder: its frames,
        // navigations, objects and style sheets included.
        const QString folder = QFileInfo(source).absolutePath();
        page.allowRequest = [folder, copy](const QString& url) { return Convert::localPageAllows(folder, copy, url); };
    }
    QStringList arguments = {QStringLiteral("--headless"),
                             QStringLiteral("--disable-gpu"),
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--no-default-browser-check"),
                             QStringLiteral("--disable-extensions"),
                             QStringLiteral("--disable-sync"),
                             QStringLiteral("--user-data-dir=") + procNative(profile)};
    // A local page reaches no network at all: every host name and address
    // fails to resolve, also where a page's script asks for one. A web
    // address loads what it names.
    if (!web) {
        arguments.append(QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND"));
    }
    // Chromium refuses to run as root with its sandbox.
    if (::geteuid() == 0) {
        arguments.append(QStringLiteral("--no-sandbox"));
    }
    if (!page.scripts && !procBlockScripts(profile)) {
        *error = OfficeToPdf::notStartedSentence.arg(procBrowser,
                                                     QStringLiteral("its profile couldn't be written"));
        return false;
    }
    const QString failed = web ? procPageNotLoaded : procFileNotPrinted;
    QByteArray pdf;
    BrowserPipeClient browser(procBrowser, std::min(options.timeout, procBrowserMaxSeconds), stopRequested);
    const bool printed = browser.print(Convert::findEdge(), arguments, page, failed, &pdf, error);
    QDir(profile).removeRecursively();
    if (!printed) {
        return false;
    }
    const SafeWrite::Outcome written = SafeWrite::writeWhole(outPdf, pdf);
    if (!written.ok()) {
        *error = SafeWrite::targetRefusedText(written, outPdf);
        AppData::appendLog(Convert::logName, QStringLiteral("%1: %2").arg(outPdf, *error));
        return false;
    }
    if (!Convert::isPdfFile(outPdf)) {
        *error = failed;
        AppData::appendLog(Convert::logName,
                           QStringLiteral("%1 printing %2: what it gave is no PDF").arg(procBrowser, page.url));
        return false;
    }
    return true;
}

// The family of documents a LibreOffice source belongs to by its kind and
// suffix (OfficeFormat's families: 0 text, 1 spreadsheet, 2 presentation,
// 3 drawing); -1 for none.
int procLibreFamily(Convert::Kind kind, const QString& source)
{
    int officeKind = -1;
    if (procOfficeKind(kind, source, &officeKind)) {
        return officeKind;
    }
    const QString suffix = QFileInfo(source).suffix().toLower();
    const QStringList flat = {QStringLiteral("fodt"), QStringLiteral("fods"), QStringLiteral("fodp"),
                              QStringLiteral("fodg")};
    if (kind == Convert::OpenDocumentFile && flat.contains(suffix)) {
        return int(flat.indexOf(suffix));
    }
    return kind == Convert::OpenDocumentFile && suffix == QLatin1String("odg") ? 3 : -1;
}

bool procLibreRun(const QString& source, Convert::Kind kind, const Convert::Options& options,
                  const QString& outPdf, const QString& workFolder, const std::function<bool()>& stopRequested,
                  QString* error)
{
    // Checked by content before LibreOffice runs: given no filter it would
    // take any file for plain text.
    const QString importFilter = OfficeFormat::importFilter(source, procLibreFamily(kind, source));
    if (importFilter.isEmpty()) {
        *error = procLibreFailed;
        return false;
    }
    const int run = ++procLibreRuns;
    const QString outDir = workFolder + QStringLiteral("/lo-%1").arg(run);
    const QString made = outDir + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".pdf");
    if (!QDir().mkpath(outDir)) {
        *error = OfficeToPdf::notStartedSentence.arg(procLibreOffice, QStringLiteral("its folder couldn't be made"));
        return false;
    }
    bool ran = false;
    for (int attempt = 1; attempt <= OfficeToPdf::libreOfficeRuns; ++attempt) {
        // A profile of its own, new for every run: runs that share one hand
        // their work to the running office and end at once without a file.
        const QString profile = workFolder + QStringLiteral("/lo-profile-%1-%2").arg(run).arg(attempt);
        if (!OfficeToPdf::prepareProfile(profile)) {
            *error = OfficeToPdf::notStartedSentence.arg(procLibreOffice,
                                                         QStringLiteral("its profile couldn't be written"));
            return false;
        }
        const QStringList arguments = OfficeToPdf::convertArguments(
            profile, importFilter, QStringLiteral("pdf"), outDir, procNative(QFileInfo(source).absoluteFilePath()));
        bool ended = false;
        bool signalled = false;
        ran = Convert::runProcess(Convert::findLibreOffice(), arguments, options.timeout, stopRequested,
                                  procLibreOffice, error, nullptr, &ended, &signalled, OfficeToPdf::confinement());
        QDir(profile).removeRecursively();
        if (ran || ended || !signalled || Convert::isPdfFile(made) || attempt == OfficeToPdf::libreOfficeRuns) {
            break;
        }
        OfficeToPdf::logRunAgain(source, *error);
    }
    if (!ran) {
        return false;
    }
    if (!Convert::isPdfFile(made)) {
        *error = procLibreFailed;
        return false;
    }
    QFile::remove(outPdf);
    if (!QFile::rename(made, outPdf)) {
        *error = procNotMoved;
        return false;
    }
    QDir(outDir).removeRecursively();
    return true;
}

} // namespace

bool Convert::runProcess(const QString& program, const QStringList& arguments, int seconds,
                         const std::function<bool()>& stopRequested, const QString& name, QString* error,
                         QByteArray* standardError, bool* ended, bool* signalled,
                         const ProcessGroup::Confinement& confinement)
{
    if (ended) {
        *ended = false;
    }
    if (signalled) {
        *signalled = false;
    }
    QProcess process;
    ProcessGroup::start(process, program, arguments, QIODevice::ReadWrite, confinement);
    if (!process.waitForStarted(procStartMs)) {
        *error = OfficeToPdf::notStartedSentence.arg(name, process.errorString());
        return false;
    }
    const qint64 group = process.processId();
    // Whatever ends the run, nothing of the group outlives it.
    const auto endGroup = [&process, group] {
        ProcessGroup::kill(group);
        process.waitForFinished(procKillMs);
    };
    QElapsedTimer clock;
    clock.start();
    // Its output is read as it comes and only its last bytes are kept.
    ChildOutputTail tail;
    bool finished = tail.waitForFinished(process, procPollMs);
    while (!finished && process.state() != QProcess::NotRunning) {
        if (stopRequested && stopRequested()) {
            if (ended) {
                *ended = true;
            }
            endGroup();
            *error = Convert::stoppedSentence;
            return false;
        }
        if (clock.elapsed() > qint64(seconds) * 1000) {
            if (ended) {
                *ended = true;
            }
            endGroup();
            *error = timeLimitSentence(name, seconds);
            return false;
        }
        finished = tail.waitForFinished(process, procPollMs);
    }
    ProcessGroup::kill(group);
    tail.take(process);
    if (standardError) {
        *standardError = tail.bytes();
    }
    if (signalled) {
        *signalled = ProcessGroup::endedBySignal(process);
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        *error = Convert::crashedSentence.arg(name);
        return false;
    }
    if (process.exitCode() != 0) {
        // The child's own last word, one line; all it said goes to the log,
        // its last bytes only.
        const QString line = tail.lastLine();
        *error = line.isEmpty() ? procExitCode.arg(name).arg(process.exitCode()) : line;
        if (!tail.bytes().trimmed().isEmpty()) {
            AppData::appendLog(Convert::logName, QStringLiteral("%1 ended with code %2: %3")
                                                     .arg(name)
                                                     .arg(process.exitCode())
                                                     .arg(tail.logText()));
        }
        return false;
    }
    return true;
}

QString Convert::timeLimitSentence(const QString& name, int seconds)
{
    return seconds >= 120 ? procMinutes.arg(name).arg(seconds / 60) : procSeconds.arg(name).arg(seconds);
}

QString Convert::findEdge()
{
    return procFind(QStringLiteral("chromium"), QStringLiteral("/usr/bin/chromium"));
}

QString Convert::findLibreOffice()
{
    return procFind(QStringLiteral("soffice"), QStringLiteral("/usr/lib/libreoffice/program/soffice"));
}

QString Convert::checkConverter(Kind kind, const QString& source, const Options& options, QString* why)
{
    const auto none = [why](const QString& sentence) {
        if (why) {
            *why = sentence;
        }
        return QString();
    };
    switch (kind) {
    case Pdf:
    case Picture:
    case TextFile:
        return procQuorvale;
    case HtmlFile:
    case WebPage:
        return findEdge().isEmpty() ? none(procNoBrowser) : procBrowser;
    case WordDocument:
    case ExcelWorkbook:
    case PowerPointPresentation:
    case OpenDocumentFile:
        break;
    default:
        return none(procUnknownKind);
    }
    int officeKind = -1;
    const bool officeReady = procOfficeKind(kind, source, &officeKind) && OfficeToPdf::isInstalled(officeKind);
    const bool libreReady = !findLibreOffice().isEmpty();
    if (options.office == 2) {
        return libreReady ? procLibreOffice : none(procNoLibreOffice);
    }
    // Microsoft Office is never offered here (it can't run on this system):
    // a choice of it, stored earlier, reads as automatic.
    if (kind == OpenDocumentFile && libreReady) {
        return procLibreOffice;
    }
    if (officeReady) {
        return OfficeToPdf::appName(officeKind);
    }
    return libreReady ? procLibreOffice : none(procNoOffice);
}

bool Convert::convertFile(const QString& source, Kind kind, const Options& options, const QString& outPdf,
                          const QString& workFolder, const std::function<bool()>& stopRequested, QString* error,
                          QString* converterUsed)
{
    QString why;
    const QString name = checkConverter(kind, source, options, &why);
    if (name.isEmpty()) {
        *error = why;
        return false;
    }
    if (converterUsed) {
        *converterUsed = name;
    }
    QFile::remove(outPdf);
    if (kind == TextFile) {
        return textToPdf(source, outPdf, options, error, stopRequested);
    }
    if (kind == HtmlFile || kind == WebPage) {
        return procBrowserRun(source, kind, options, outPdf, workFolder, stopRequested, error);
    }
    if (name == procLibreOffice) {
        return procLibreRun(source, kind, options, outPdf, workFolder, stopRequested, error);
    }
    return runOfficeChild(QCoreApplication::applicationFilePath(), source, outPdf, options.timeout, stopRequested,
                          name, error);
}

bool Convert::runOfficeChild(const QString& program, const QString& source, const QString& outPdf, int seconds,
                             const std::function<bool()>& stopRequested, const QString& name, QString* error)
{
    int officeKind = -1;
    if (!procOfficeKind(kindOf(source), source, &officeKind)) {
        *error = procNoOfficeProgram;
        return false;
    }
    QStringList arguments = {QStringLiteral("--office-to-pdf"), OfficeToPdf::kindArgument(officeKind),
                             procNative(QFileInfo(source).absoluteFilePath()), procNative(outPdf)};
    const QByteArray delay = qgetenv("QUORVALE_TEST_OFFICE_DELAY");
    if (App::testMode() && !delay.isEmpty()) {
        arguments.append(OfficeToPdf::testDelayOption + QString::fromLocal8Bit(delay));
    }
    const QString errorPath = outPdf + QStringLiteral(".error.txt");
    QFile::remove(errorPath);
    const QSet<quint32> before = OfficeToPdf::officeProcessIds();
    bool ended = false;
    const bool ok = runProcess(program, arguments, seconds, stopRequested, name, error, nullptr, &ended, nullptr,
                               OfficeToPdf::confinement());
    if (ended && !OfficeToPdf::killRecordedProcess(outPdf)) {
        OfficeToPdf::killStrayProcesses(before, procStrayMs);
    }
    QFile::remove(outPdf + QStringLiteral(".pid"));
    if (ok) {
        if (isPdfFile(outPdf)) {
            return true;
        }
        *error = procNoPdf.arg(name);
        return false;
    }
    QFile file(errorPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(file.readAll()).trimmed();
        if (!text.isEmpty()) {
            *error = QStringLiteral("%1: %2").arg(name, text);
        }
        file.close();
    }
    QFile::remove(errorPath);
    return false;
}

bool Convert::localPageAllows(const QString& folder, const QString& copy, const QString& url)
{
    const QUrl address(url);
    if (address.scheme() == QLatin1String("data")) {
        return true;
    }
    if (!address.isLocalFile() || !(address.host().isEmpty() || address.host() == QLatin1String("localhost"))) {
        return false;
    }
    // Where the file really is, links followed; a file that isn't there
    // can't be loaded, from inside or out.
    const QString path = QFileInfo(address.path(QUrl::FullyDecoded)).canonicalFilePath();
    if (path.isEmpty()) {
        return false;
    }
    if (!copy.isEmpty() && path == QFileInfo(copy).canonicalFilePath()) {
        return true;
    }
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && (path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')));
}

QString Convert::scriptFreeCopy(const QString& source, const QString& workFolder, QString* error)
{
    return pageCopy(source, workFolder, PageScripts::Blocked, error);
}

QString Convert::pageCopy(const QString& source, const QString& workFolder, PageScripts scripts, QString* error)
{
    const QFileInfo info(source);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml")) {
        return info.absoluteFilePath();
    }
    const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                            procPagePolicy(info.absolutePath(), scripts) + "\"/>";
    QByteArray content;
    if (suffix == QLatin1String("svg")) {
        content = "<!doctype html><html><head><meta charset=\"utf-8\">" + meta +
                  "<style>html,body{margin:0}img{display:block;max-width:100%}</style></head><body><img src=\"" +
                  QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded() + "\"></body></html>";
    } else {
        const QByteArray base = "<base href=\"" +
                                QUrl::fromLocalFile(info.absolutePath() + QLatin1Char('/')).toEncoded() + "\"/>";
        const SafeWrite::Outcome read = SafeWrite::readFile(source, maxTextBytes, &content);
        if (!read.ok()) {
            *error = read.refusal == SafeWrite::Refusal::tooLarge     ? procPageTooLarge
                     : read.refusal == SafeWrite::Refusal::notRegular ? SafeWrite::readRefusedText(read, source)
                                                                      : procFileUnopened;
            return {};
        }
        content = procAsMarkedUtf8(content);
        content.insert(procPolicyPosition(content), meta + base);
    }
    const QString copy = workFolder + QStringLiteral("/inert-") + info.completeBaseName() + QStringLiteral(".html");
    QFile::remove(copy);
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(content) != content.size()) {
        *error = procNoCopy;
        return {};
    }
    return copy;
}
