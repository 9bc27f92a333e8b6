// Fetching a 256 MiB release from an HTTP server on the loopback interface
// (or, with "local", copying it from a local feed folder): download to disk,
// SHA-256 and unpacking, through the update checker, with the elapsed time,
// the peak memory of the process and the longest pause of its event loop (a
// 10 ms timer's longest gap between download and its answer). Beside it the
// same digest by "openssl dgst -sha256" of the same archive. The server runs
// as a second process of this program, so that its buffers do not count.
//
//   bench_update_download [MiB] [local]

#include "BenchTools.h"
#include "TestModules.h"
#include "UpdateChecker.h"
#include "UpdateFixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <zip.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

extern char** environ;

namespace {

// Writes the release archive: one setup package of noise, stored as it is,
// so that its size is the archive's. Streams; returns its SHA-256.
QByteArray benchWriteArchive(const QString& path, qint64 bytes)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    if (!zip || zipOpenNewFileInZip64(zip, "Quorvale-Setup-9.0.0.deb", &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                      0, 1) != ZIP_OK) {
        return {};
    }
    std::mt19937_64 noise(42);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes; done += chunk.size()) {
        auto* words = reinterpret_cast<quint64*>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 8; ++i) {
            words[i] = noise();
        }
        zipWriteInFileInZip(zip, chunk.constData(), unsigned(chunk.size()));
    }
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

// "--serve <archive>": serves it as /Quorvale-9.0.0.zip and prints the port.
int benchServe(QCoreApplication& app, const QString& archive)
{
    TestHttpServer server;
    TestHttpServer::Answer answer;
    answer.file = archive;
    server.answer("/Quorvale-9.0.0.zip", answer);
    if (!server.start()) {
        return 1;
    }
    std::printf("%d\n", server.base().port());
    std::fflush(stdout);
    return app.exec();
}

// Runs a program, its output dropped, and waits for it; its wall time. (Its
// peak memory can't be taken from here: a child started from this process
// starts with this process's peak.)
bool benchMeasure(const QStringList& command, double* seconds)
{
    QList<QByteArray> bytes;
    for (const QString& part : command) {
        bytes.append(part.toLocal8Bit());
    }
    QList<char*> argv;
    for (QByteArray& part : bytes) {
        argv.append(part.data());
    }
    argv.append(nullptr);
    QElapsedTimer clock;
    clock.start();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv.first(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *seconds = clock.nsecsElapsed() / 1e9;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        return benchServe(app, QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        const qint64 bytes = QByteArray(argv[3]).toLongLong() << 20;
        std::printf("%s\n", benchWriteArchive(QString::fromLocal8Bit(argv[2]), bytes).constData());
        return 0;
    }
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const bool local = argc > 2 && std::strcmp(argv[2], "local") == 0;

    QTemporaryDir dir;
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.filePath("data")));
    QDir().mkpath(dir.filePath("tmp"));
    const QString archive = dir.filePath("Quorvale-9.0.0.zip");
    // The archive is made by a child, so that its buffers do not count either.
    QProcess maker;
    maker.start(QCoreApplication::applicationFilePath(), {"--make", archive, QString::number(mib)});
    maker.waitForFinished(BenchTools::peerWaitMs);
    const QByteArray digest = maker.readAllStandardOutput().trimmed();

    QProcess server;
    if (local) {
        Update::setFeedOverride(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')), {});
    } else {
        server.start(QCoreApplication::applicationFilePath(), {"--serve", archive});
        if (!server.waitForReadyRead(10000)) {
            std::fprintf(stderr, "the server did not start\n");
            return 1;
        }
        const int port = server.readLine().trimmed().toInt();
        Update::setFeedOverride(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), {});
    }

    Update::Release release;
    release.version = "9.0.0";
    release.file = "Quorvale-9.0.0.zip";
    release.size = QFileInfo(archive).size();
    release.sha256 = digest;

    TestModules::useBuildModules();
    Update::Checker checker(nullptr);
    QString outcome;
    QObject::connect(&checker, &Update::Checker::downloaded, &app, [&](const QString& path) {
        outcome = "downloaded " + QFileInfo(path).fileName();
        app.quit();
    });
    QObject::connect(&checker, &Update::Checker::downloadFailed, &app, [&](const QString& message) {
        outcome = "failed: " + message;
        app.quit();
    });
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    // The window's view of it: how long the event loop went without a turn.
    qint64 lastTick = 0;
    qint64 longestPause = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.elapsed();
        longestPause = std::max(longestPause, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticks.start();
    checker.download(release);
    if (outcome.isEmpty()) {
        app.exec();
    }
    ticks.stop();
    longestPause = std::max(longestPause, clock.elapsed() - lastTick);
    const double seconds = clock.nsecsElapsed() / 1e9;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    if (!local) {
        server.kill();
        server.waitForFinished();
    }

    std::printf("release archive: %lld MiB from a %s feed, %s\n", mib, local ? "local" : "loopback HTTP",
                outcome.toLocal8Bit().constData());
    std::printf("download + SHA-256 + unzip: %.2f s, peak memory of the process %ld MiB (%ld MiB before)\n",
                seconds, self.ru_maxrss / 1024, before.ru_maxrss / 1024);
    std::printf("longest pause of the event loop: %lld ms\n", static_cast<long long>(longestPause));
    double digestSeconds = 0;
    if (benchMeasure({"openssl", "dgst", "-sha256", archive}, &digestSeconds)) {
        std::printf("openssl dgst -sha256 of the same archive: %.2f s\n", digestSeconds);
    }
    return outcome.startsWith("downloaded") ? 0 : 1;
}
