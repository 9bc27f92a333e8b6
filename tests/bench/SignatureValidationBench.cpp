// Validating a 50-page document that carries 20 signatures, each added in an
// update of its own (so 19 of them get the analysis of what changed after
// them), beside the pdfsig program checking the same file. Each is run five
// times; the medians and their ratio are shown.

#include "BenchTools.h"
#include "SignatureReport.h"
#include "TestCertificates.h"
#include "TestPdf.h"
#include "WinCrypto.h"

#include <QCoreApplication>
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
    return 0;
}
