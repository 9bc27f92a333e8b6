// Validating a 50-page document that carries 20 signatures, each added in an
// update of its own (so 19 of them get the analysis of what changed after
// them), beside the pdfsig program checking the same file. Each is run five
// times; the medians and their ratio are shown.
//
// Then a 49 MB file with 1,500 damaged signatures whose signed ranges all end
// at one offset: the whole validation, and the longest the event loop went
// without handling a timer of 10 ms while the window's validation
// (SignatureCheck) ran beside it, beside pdfsig on the same file.

#include "BenchTools.h"
#include "BackgroundJob.h"
#include "SignatureReport.h"
#include "TestCertificates.h"
#include "TestPdf.h"
#include "WinCrypto.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 50;
constexpr int benchSignatures = 20;
constexpr int benchRuns = 5;
constexpr int benchManySignatures = 1500;
constexpr qint64 benchManyFillerBytes = 49LL * 1000 * 1000;
constexpr int benchTickMs = 10;

// The document signed benchSignatures times, one signature per update.
QByteArray benchSignedDocument()
{
    QString reference;
    QString error;
    if (!WinCrypto::createDigitalId(QStringLiteral("Bench"), {}, {}, QStringLiteral("bench-id"), &reference, &error)) {
        std::fprintf(stderr, "digital ID: %s\n", qPrintable(error));
        return {};
    }
    QByteArray pdf = TestPdf::textPages(benchPages);
    for (int i = 0; i < benchSignatures && !pdf.isEmpty(); ++i) {
        QpdfTools::SignRequest request;
        request.page = i % benchPages;
        request.rect = QRectF(50 + 120 * (i % 4), 50, 100, 40);
        request.reason = QStringLiteral("Signature %1").arg(i + 1);
        pdf = TestCertificates::signPdf(pdf, request, reference, QStringLiteral("bench-id")).bytes;
    }
    return pdf;
}

// Runs one SignatureCheck of path to its end; the longest gap between two
// ticks of the event loop meanwhile, in ms (-1 when the check failed).
qint64 benchLongestPause(const QString& path, int expected)
{
    const SignatureSource source{path, {}, {}};
    BackgroundJob check([source](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
        return std::any(buildSignatureReports(source, {&stop, progress}, nullptr).size());
    });
    bool done = false;
    QObject::connect(&check, &BackgroundJob::finished, &check, [&done] { done = true; });
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start(benchTickMs);
    check.start();
    BenchTools::waitFor([&done] { return done; });
    std::printf("  the check took %lld ms\n", static_cast<long long>(clock.elapsed()));
    const auto* reports = std::any_cast<qsizetype>(&check.outcome());
    return reports && *reports == expected ? longest : -1;
}

void benchManyDamaged(const QTemporaryDir& dir)
{
    const QByteArray bytes = TestPdf::damagedSignatures(benchManySignatures, benchManyFillerBytes);
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("damaged.pdf")), bytes);
    std::printf("document: %.1f MB, %d damaged signatures ending at one offset\n", bytes.size() / 1e6,
                benchManySignatures);
    const double ours = BenchTools::measure("validating every signature", benchRuns, [&] {
        QString error;
        return buildSignatureReports(path, {}, &error).size() == benchManySignatures;
    });
    const qint64 pause = benchLongestPause(path, benchManySignatures);
    std::printf("longest pause of the event loop during a check (ticks every %d ms): %lld ms\n", benchTickMs,
                static_cast<long long>(pause));
    const QString pdfsig = QStandardPaths::findExecutable(QStringLiteral("pdfsig"));
    if (pdfsig.isEmpty()) {
        return;
    }
    const double theirs = BenchTools::measure("pdfsig on the same file", benchRuns, [&] {
        QProcess process;
        process.start(pdfsig, {path});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitStatus() == QProcess::NormalExit;
    });
    if (ours > 0 && theirs > 0) {
        std::printf("validation / pdfsig: %.2f\n", ours / theirs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    const QByteArray signedBytes = benchSignedDocument();
    if (signedBytes.isEmpty()) {
        return 1;
    }
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("signed.pdf")), signedBytes);
    std::printf("document: %d pages, %.1f MB, %d signatures in successive updates\n", benchPages,
                signedBytes.size() / 1e6, benchSignatures);

    BenchTools::measure("reading signatures and their changes", benchRuns, [&] {
        QString error;
        return QpdfTools::readSignatures(signedBytes, {}, &error).size() == benchSignatures;
    });
    const double ours = BenchTools::measure("validating every signature", benchRuns, [&] {
        QString error;
        const QList<SignatureReport> reports = buildSignatureReports(path, {}, &error);
        int intact = 0;
        for (const SignatureReport& report : reports) {
            intact += report.verification.signatureValid ? 1 : 0;
        }
        if (intact != benchSignatures) {
            std::fprintf(stderr, "%d of %lld signatures intact %s\n", intact, static_cast<long long>(reports.size()),
                         qPrintable(error));
        }
        return intact == benchSignatures;
    });

    const QString pdfsig = QStandardPaths::findExecutable(QStringLiteral("pdfsig"));
    if (pdfsig.isEmpty()) {
        std::fprintf(stderr, "pdfsig isn't installed\n");
        return 1;
    }
    const double theirs = BenchTools::measure("pdfsig on the same file", benchRuns, [&] {
        QProcess process;
        process.start(pdfsig, {path});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitStatus() == QProcess::NormalExit &&
               process.readAllStandardOutput().count("Signature is Valid.") == benchSignatures;
    });
    if (ours > 0 && theirs > 0) {
        std::printf("validation / pdfsig: %.2f\n", ours / theirs);
    }
    benchManyDamaged(dir);
    return 0;
}
