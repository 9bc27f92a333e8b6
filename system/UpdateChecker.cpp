// The update checker: one check of the feed, and the download of a release.

#include "UpdateChecker.h"

#include "UpdateArchive.h"
#include "program/AppData.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>

#include <sys/stat.h>

#include <memory>

namespace {

const QString checkerUnreachable =
    QStringLiteral("Couldn't reach the update server. Check your internet connection and try again.");
const QString checkerUnverified = QStringLiteral("The update information couldn't be verified, so nothing was installed.");

// A feed file that makes no progress for this long fails.
constexpr int checkerFeedTimeoutMs = 20000;
// A download that makes no progress for this long fails as a network error;
// without it a server that stops sending would hold the download for ever.
constexpr int checkerDownloadStallMs = 60000;
constexpr qint64 checkerDownloadBuffer = 4 * 1024 * 1024;

void checkerLog(const QString& line)
{
    AppData::appendLog(QStringLiteral("update.log"), line);
}

// The plain file name resolved against the feed folder.
QUrl checkerFeedFile(const QString& name)
{
    QUrl relative;
    relative.setPath(name);
    return Update::feedUrl().resolved(relative);
}

NetworkModule::Request checkerRequest(const QUrl& url, int timeoutMs)
{
    NetworkModule::Request request;
    request.url = url;
    request.userAgent = Update::userAgent();
    request.stallMs = timeoutMs;
    return request;
}

// Removes every "quorvale-update*" folder in root. Links are removed as
// links, never followed, also inside the folders.
void checkerRemoveWorkFolders(const QString& root)
{
    const QStringList leftovers =
        QDir(root).entryList({QStringLiteral("quorvale-update*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : leftovers) {
        const QString path = root + QLatin1Char('/') + name;
        if (QFileInfo(path).isSymLink()) {
            QFile::remove(path);
        } else {
            QDir(path).removeRecursively();
        }
    }
}

// The SHA-256 of the whole file in lower-case hexadecimal and its size;
// false when it cannot be read.
bool checkerDigest(QFile& file, QByteArray* hex, qint64* size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return false;
    }
    *size = file.pos();
    *hex = hash.result().toHex();
    return true;
}

// Copies a local archive, at most limit bytes of it (more can only fail the
// size check), into a new file of mode 0600.
bool checkerCopyLocal(const QString& from, const QString& to, qint64 limit)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) ||
        !target.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < limit) {
        const qint64 got = source.read(buffer.data(), std::min<qint64>(buffer.size(), limit - copied));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (target.write(buffer.constData(), got) != got) {
            return false;
        }
        copied += got;
    }
    return target.flush();
}

} // namespace

namespace Update {

// What one download keeps until its end; shared by its network callbacks.
struct Checker::Download
{
    Release release;
    QString folder;
    QString archive;
    QUrl source;
    QFile* file = nullptr;
    std::unique_ptr<NetworkModule::Transfer> reply;
    bool writeFailed = false;
    bool tooLong = false;

    // Writes what arrived, but never more than one byte past the signed size:
    // that byte is enough to know the server sent too much. False when the
    // disk refused the bytes.
    bool take(const QByteArray& chunk)
    {
        const qint64 room = std::max<qint64>(0, release.size + 1 - file->pos());
        const QByteArray kept = chunk.left(room);
        if (file->write(kept) != kept.size()) {
            writeFailed = true;
            return false;
        }
        tooLong = file->pos() > release.size;
        return !tooLong;
    }
};

Checker::Checker(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<Update::Release>();
}

Checker::~Checker() = default;

NetworkModule::Session* Checker::network(QString* missing)
{
    if (!m_network) {
        if (NetworkModule::Module* module = NetworkModule::module(missing)) {
            m_network = module->session();
        }
    }
    return m_network.get();
}

QByteArray Checker::fetch(const QUrl& url, int* status, QString* error)
{
    *status = 0;
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        QFile file(path);
        if (!file.exists()) {
            *status = 1;
            *error = QStringLiteral("not found: %1").arg(path);
            return {};
        }
        if (file.size() > maxFeedFileBytes || !file.open(QIODevice::ReadOnly)) {
            *status = 2;
            *error = QStringLiteral("could not read %1").arg(path);
            return {};
        }
        return file.read(maxFeedFileBytes);
    }

    QString missing;
    NetworkModule::Session* session = network(&missing);
    if (!session) {
        *status = 4;
        *error = missing;
        return {};
    }
    // The body is read as it comes and cut at the cap, so that a server that
    // sends without end never fills the memory.
    QByteArray body;
    bool cut = false;
    QEventLoop loop;
    NetworkModule::Transfer* transfer = nullptr;
    const auto take = [&transfer, &body, &cut] {
        body += transfer->read(maxFeedFileBytes - body.size());
        if (transfer->bytesAvailable() > 0 && !cut) {
            cut = true;
            transfer->abort();
        }
    };
    NetworkModule::Events events;
    events.readyRead = take;
    events.finished = [&loop] { loop.quit(); };
    const std::unique_ptr<NetworkModule::Transfer> reply =
        session->get(checkerRequest(url, checkerFeedTimeoutMs), std::move(events));
    transfer = reply.get();
    if (!reply->isFinished()) {
        loop.exec();
    }
    if (cut) {
        // A longer file is cut; its signature then fails.
        return body;
    }
    const int http = reply->httpStatus();
    const int failure = reply->networkError();
    if (failure != 0 || (http != 0 && http != 200)) {
        *error = QStringLiteral("%1: HTTP %2, network error %3 (%4)")
                     .arg(url.toDisplayString())
                     .arg(http)
                     .arg(failure)
                     .arg(reply->errorString());
        if (http == 404 || http == 410 || reply->isContentNotFound()) {
            *status = 1;
        } else {
            *status = http >= 400 ? 3 : 2;
        }
        return {};
    }
    take();
    return body;
}

void Checker::check()
{
    m_checking = true;
    const auto done = qScopeGuard([this] { m_checking = false; });
    int status = 0;
    QString error;
    const QByteArray list = fetch(checkerFeedFile(QStringLiteral("manifest.json")), &status, &error);
    if (status == 1) {
        checkerLog(QStringLiteral("no release published yet (%1)").arg(error));
        emit checked(false, Release());
        return;
    }
    if (status != 0 || list.isEmpty()) {
        checkerLog(QStringLiteral("check failed: %1").arg(error.isEmpty() ? QStringLiteral("empty manifest") : error));
        emit failed(status == 4   ? error
                    : status == 2 ? checkerUnreachable
                                : QStringLiteral("The update server isn't answering properly right now. "
                                                 "Please try again later."));
        return;
    }

    error.clear();
    const QByteArray signature = fetch(checkerFeedFile(QStringLiteral("manifest.sig")), &status, &error);
    if (status != 0 || signature.isEmpty()) {
        checkerLog(
            QStringLiteral("signature fetch failed: %1").arg(error.isEmpty() ? QStringLiteral("empty") : error));
        emit failed(status == 4 ? error : status == 2 ? checkerUnreachable : checkerUnverified);
        return;
    }

    Release release;
    if (!verifyManifest(list, signature, trustedKeys(), &release, &error)) {
        checkerLog(QStringLiteral("manifest rejected: %1").arg(error));
        emit failed(checkerUnverified);
        return;
    }
    checkerLog(QStringLiteral("checked: latest %1, this is %2").arg(release.version, runningVersion()));
    emit checked(isNewer(release.version), release);
}

void Checker::download(const Update::Release& release)
{
    m_downloading = true;
    const QString root = AppData::tempFolder();
    // Only a plain name lands inside the work folder.
    if (root.isEmpty() || release.file.isEmpty() || release.file.contains(QLatin1Char('/')) ||
        release.file == QLatin1String("..") || release.file == QLatin1String(".")) {
        failDownload(QStringLiteral("The update couldn't be saved on this computer."));
        return;
    }
    checkerRemoveWorkFolders(root);

    auto job = std::make_shared<Download>();
    job->release = release;
    job->folder = root + QStringLiteral("/quorvale-update-%1").arg(QDateTime::currentMSecsSinceEpoch());
    ::mkdir(QFile::encodeName(job->folder).constData(), 0700);
    job->archive = job->folder + QLatin1Char('/') + release.file;
    job->source = checkerFeedFile(release.file);

    if (job->source.isLocalFile()) {
        if (!checkerCopyLocal(job->source.toLocalFile(), job->archive, release.size + 1)) {
            failDownload(QStringLiteral("The update couldn't be downloaded. Please try again."));
            return;
        }
        finishDownload(job);
        return;
    }
    startNetworkDownload(job, job->source);
}

void Checker::startNetworkDownload(const std::shared_ptr<Download>& job, const QUrl& source)
{
    QString missing;
    NetworkModule::Session* session = network(&missing);
    if (!session) {
        checkerLog(QStringLiteral("download failed: %1").arg(missing));
        failDownload(missing);
        return;
    }
    job->file = new QFile(job->archive, this);
    if (!job->file->open(QIODevice::WriteOnly | QIODevice::NewOnly,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        delete job->file;
        failDownload(QStringLiteral("The update couldn't be saved on this computer."));
        return;
    }
    NetworkModule::Request request = checkerRequest(source, checkerDownloadStallMs);
    // The network thread reads ahead no further than this: the disk sets the
    // pace, not the memory.
    request.readBufferSize = checkerDownloadBuffer;
    // The archive goes to disk as it arrives and is never held whole; more
    // bytes than the signed size end the transfer at once. The handlers hold
    // the job until the transfer ends (downloadFinished lets it go).
    NetworkModule::Events events;
    events.readyRead = [job] {
        if (!job->take(job->reply->readAll())) {
            job->reply->abort();
        }
    };
    events.progress = [this](qint64 got, qint64 total) { emit progress(got, total); };
    events.finished = [this, job] { downloadFinished(job); };
    job->reply = session->get(request, std::move(events));
}

void Checker::downloadFinished(const std::shared_ptr<Download>& job)
{
    const bool transferred = job->reply->networkError() == 0 && !job->writeFailed && !job->tooLong;
    if (transferred && (!job->take(job->reply->readAll()) || !job->file->flush())) {
        job->writeFailed = job->writeFailed || !job->tooLong;
    }
    job->file->close();
    job->file->deleteLater();
    const std::unique_ptr<NetworkModule::Transfer> reply = std::move(job->reply);
    if (job->writeFailed) {
        failDownload(QStringLiteral("The update couldn't be saved on this computer."));
        return;
    }
    if (job->tooLong || reply->networkError() != 0) {
        // A body longer than the signed size is a broken transfer, whether it
        // was cut off here or had all arrived already.
        const QString reason = job->tooLong ? QStringLiteral("more bytes than the signed size")
                                            : reply->errorString();
        checkerLog(QStringLiteral("download failed: %1 (%2)").arg(job->source.toDisplayString(), reason));
        failDownload(QStringLiteral("The update couldn't be downloaded. Check your internet connection and try again."));
        return;
    }
    finishDownload(job);
}

void Checker::finishDownload(const std::shared_ptr<Download>& job)
{
    QFile archive(job->archive);
    QByteArray digest;
    qint64 size = 0;
    if (!archive.open(QIODevice::ReadOnly) || !checkerDigest(archive, &digest, &size)) {
        failDownload(QStringLiteral("The downloaded update couldn't be read. Please try again."));
        return;
    }
    archive.close();
    if (size != job->release.size || digest != job->release.sha256) {
        archive.remove();
        failDownload(QStringLiteral("The downloaded update didn't match the signed release, so it was deleted and "
                                   "nothing was installed."));
        return;
    }
    if (!UpdateArchive::extract(job->archive, job->folder)) {
        failDownload(QStringLiteral("The update couldn't be unpacked. Please try again."));
        return;
    }
    // The package sits at the top of the archive; it is handed to the user's
    // package manager, never started here.
    const QStringList setups = QDir(job->folder).entryList({QStringLiteral("Quorvale-Setup-*.deb")},
                                                           QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    if (setups.isEmpty()) {
        failDownload(QStringLiteral("The update doesn't contain a setup program, so nothing was installed."));
        return;
    }
    m_downloading = false;
    emit downloaded(job->folder + QLatin1Char('/') + setups.first());
}

void Checker::failDownload(const QString& message)
{
    m_downloading = false;
    emit downloadFailed(message);
}

} // namespace Update
