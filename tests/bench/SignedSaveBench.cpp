// Saving a signed 100 MB document in place after one change (an annotation's
// flags), which appends only the changed objects, beside the qpdf program
// rewriting the same file whole. Each is run three times; the medians and
// their ratio are shown.

#include "BenchTools.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "WinCrypto.h"
#include "signing/QpdfToolsSign.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 100;
constexpr qint64 benchNoisePerPage = 1024 * 1024;
constexpr int benchRuns = 3;

// Pictures stored compressed, as in real documents; noise does not shrink,
// so the file stays near 100 MB. The first page carries a comment to change.
QByteArray benchDocument()
{
    TestPdf::Document document;
    document.pages = TestPdf::noisePages(benchPages, benchNoisePerPage);
    document.pages[0].annots = {TestPdf::Annot{QStringLiteral("Square"), QRectF(100, 500, 80, 40), 4, {}}};
    return TestPdf::build(document);
}

// The document signed with a digital ID made for the benchmark.
QByteArray benchSigned(const QByteArray& pdf)
{
    QString reference;
    QString error;
    if (!WinCrypto::createDigitalId(QStringLiteral("Bench"), {}, {}, QStringLiteral("bench-id"), &reference, &error)) {
        std::fprintf(stderr, "digital ID: %s\n", qPrintable(error));
        return {};
    }
    QpdfTools::SignRequest request;
    request.rect = QRectF(50, 50, 150, 50);
    QpdfTools::PreparedSignature prepared;
    std::shared_ptr<WinCrypto::Signer> signer;
    QByteArray der;
    if (!QpdfTools::prepareSignature(pdf, request, &prepared, &error) ||
        !(signer = WinCrypto::openSigner(reference, QStringLiteral("bench-id"), &error)) ||
        (der = WinCrypto::sign(*signer, prepared.signedBytes(), {}, nullptr, &error)).isEmpty() ||
        !prepared.insertSignature(der, &error)) {
        std::fprintf(stderr, "signing: %s\n", qPrintable(error));
        return {};
    }
    return prepared.bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    const QByteArray signedBytes = benchSigned(benchDocument());
    if (signedBytes.isEmpty()) {
        return 1;
    }
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("signed.pdf")), signedBytes);
    std::printf("document: %d pages, %.1f MB, signed\n", benchPages, signedBytes.size() / 1e6);

    TestEngine engine;
    const int docId = engine.open(path, {}).docId;
    if (docId == 0) {
        std::fprintf(stderr, "the signed document did not open\n");
        return 1;
    }
    int run = 0;
    const double save = BenchTools::measure("incremental save after one change", benchRuns, [&] {
        if (!engine.setFirstAnnotFlags(docId, 4 | (++run % 2 == 0 ? 0 : 2))) {
            return false;
        }
        const PdfEngine::EditResult result = engine.save(docId, path, true);
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.message));
        }
        return result.ok;
    });
    const qint64 appended = QFileInfo(path).size() - signedBytes.size();
    std::printf("appended by %d saves: %lld bytes\n", benchRuns, static_cast<long long>(appended));

    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty()) {
        std::fprintf(stderr, "qpdf isn't installed\n");
        return 1;
    }
    const QString rewritten = dir.filePath(QStringLiteral("rewritten.pdf"));
    const double whole = BenchTools::measure("qpdf rewriting the file whole", benchRuns, [&] {
        QFile::remove(rewritten);
        QProcess process;
        process.start(qpdf, {path, rewritten});
        return process.waitForFinished(BenchTools::peerWaitMs) && process.exitStatus() == QProcess::NormalExit &&
               (process.exitCode() == 0 || process.exitCode() == 3);
    });
    if (save > 0 && whole > 0) {
        std::printf("save / qpdf rewrite: %.3f\n", save / whole);
    }
    return 0;
}
