// The update checker: one check of the feed, and the download of a release.

#include "UpdateChecker.h"

#include "UpdateArchive.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>

#include <sys/stat.h>

#include <atomic>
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
// What the worker reads, hashes or copies between two looks at its stop.
constexpr qint64 checkerPieceBytes = 4 * 1024 * 1024;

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

// What the steps of a download after the transfer come to: the setup
// package's path, or the sentence for the user.
struct CheckerOutcome
{
    QString setup;
    QString failure;
};

// The SHA-256 of the whole file in lower-case hexadecimal and its size;
// false when it cannot be read or *stop was set.
bool checkerDigest(QFile& file, const std::atomic<bool>& stop, QByteArray* hex, qint64* size)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(checkerPieceBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        if (stop.load()) {
            return false;
        }
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        hash.addData(QByteArrayView(buffer.constData(), got));
        total += got;
    }
    *size = total;
    *hex = hash.result().toHex();
    return true;
}

// Copies a local archive, at most limit bytes of it (more can only fail the
// size check), into a new file of mode 0600. Only a regular file is read, and
// opened without waiting for a writer; false when *stop was set.
bool checkerCopyLocal(const QString& from, const QString& to, qint64 limit, const std::atomic<bool>& stop)
{
    QFile source;
    QFile target(to);
    if (!SafeWrite::openRegularFile(from, &source) ||
        !target.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    QByteArray buffer(checkerPieceBytes, Qt::Uninitialized);
    qint64 copied = 0;
    while (copied < limit) {
        if (stop.load()) {
            return false;
        }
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

// The steps after the transfer, on the worker: the copy of a local archive
// (copyFrom not empty), the size and SHA-256 against the signed release, the
// unpacking and the setup package. A stop ends them within one piece.
CheckerOutcome checkerFinish(const Update::Release& release, const QString& folder, const QString& archivePath,
                             const QString& copyFrom, const std::atomic<bool>& stop)
{
    CheckerOutcome outcome;
    if (!copyFrom.isEmpty() && !checkerCopyLocal(copyFrom, archivePath, release.size + 1, stop)) {
        outcome.failure = QStringLiteral("The update couldn't be downloaded. Please try again.");
        return outcome;
    }
    QFile archive(archivePath);
    QByteArray digest;
    qint64 size = 0;
    if (!archive.open(QIODevice::ReadOnly) || !checkerDigest(archive, stop, &digest, &size)) {
        outcome.failure = QStringLiteral("The downloaded update couldn't be read. Please try again.");
        return outcome;
    }
    archive.close();
    if (size != release.size || digest != release.sha256) {
        archive.remove();
        outcome.failure = QStringLiteral("The downloaded update didn't match the signed release, so it was deleted "
                                         "and nothing was installed.");
        return outcome;
    }
    if (!UpdateArchive::extract(archivePath, folder, UpdateArchive::maxUnpackedBytes, &stop)) {
        outcome.failure = QStringLiteral("The update couldn't be unpacked. Please try again.");
        return outcome;
    }
    // The package sits at the top of the archive; it is handed to the user's
    // package manager, never started here.
    const QStringList setups = QDir(folder).entryList({QStringLiteral("Quorvale-Setup-*.deb")},
                                                      QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    if (setups.isEmpty()) {
        outcome.failure = QStringLiteral("The update doesn't contain a setup program, so nothing was installed.");
        return outcome;
    }
    outcome.setup = folder + QLatin1Char('/') + setups.first();
    return outcome;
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

Checker::~Checker()
{
    stopWorker();
}

void Checker::stopWorker()
{
    m_stopWorker.store(true);
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_stopWorker.store(false);
}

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
        QByteArray bytes;
        const SafeWrite::Outcome read = SafeWrite::readFile(path, maxFeedFileBytes, &bytes);
        if (read.refusal == SafeWrite::Refusal::missing) {
            *status = 1;
            *error = QStringLiteral("not found: %1").arg(path);
            return {};
        }
        if (!read.ok()) {
            *status = 2;
            *error = QStringLiteral("could not read %1").arg(path);
            return {};
        }
        return bytes;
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
    // A download still being checked gives way to this one.
    stopWorker();
    ++m_generation;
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
        finishDownload(job, job->source.toLocalFile());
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

void Checker::finishDownload(const std::shared_ptr<Download>& job, const QString& copyFrom)
{
    // Copying, hashing and unpacking hundreds of megabytes take seconds: they
    // run on a worker, which hands its outcome back through the event loop.
    const int generation = m_generation;
    stopWorker();
    m_worker = std::thread([this, release = job->release, folder = job->folder, archive = job->archive, copyFrom,
                            generation] {
        const CheckerOutcome outcome = checkerFinish(release, folder, archive, copyFrom, m_stopWorker);
        QMetaObject::invokeMethod(
            this, [this, outcome, generation] { workerFinished(generation, outcome.setup, outcome.failure); },
            Qt::QueuedConnection);
    });
}

void Checker::workerFinished(int generation, const QString& setup, const QString& failure)
{
    // An outcome of a download that a later one replaced says nothing.
    if (generation != m_generation) {
        return;
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    if (!failure.isEmpty()) {
        failDownload(failure);
        return;
    }
    m_downloading = false;
    emit downloaded(setup);
}

void Checker::failDownload(const QString& message)
{
    m_downloading = false;
    emit downloadFailed(message);
}

} // namespace Update
