// Encrypting a 100 MB document for certificate recipients and decrypting it
// again with its file key (no envelopes: the key is made here), beside the qpdf
// program putting AES-256 password security on the same file. Each is run
// three times; the medians and their ratio are shown.

#include "BenchTools.h"
#include "TestPdf.h"
#include "security/Security.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 100;
// One mebibyte for each of the 100 pages gives 104,857,600 bytes of noise, which the 1e6 divisor
// used in the printed sizes shows as about 104.9 MB.
constexpr qint64 benchNoisePerPage = 1024 * 1024;
constexpr int benchRuns = 3;

// Pictures stored compressed, as in real documents; noise does not shrink,
// so the file stays near 100 MB.
QByteArray benchDocument()
{
    TestPdf::Document document;
    document.pages = TestPdf::noisePages(benchPages, benchNoisePerPage);
    document.info.insert(QStringLiteral("Title"), QStringLiteral("Benchmark"));
    return TestPdf::build(document);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray plain = benchDocument();
    // The engine works on the bytes in memory, while qpdf needs a file, so the same bytes are also
    // written out.
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("big.pdf")), plain);
    std::printf("document: %d pages, %.1f MB\n", benchPages, plain.size() / 1e6);

    Security::PubSecState state;
    // AESV3, named in the dictionary below, takes a 256-bit key, hence 32 bytes. The one state
    // serves both calls in every run, so decryption has the key that encryption used.
    state.fileKey = Security::randomBytes(32);
    state.encryptDictionary = "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 5 /CF << /DefaultCryptFilter "
                              "<< /CFM /AESV3 /Recipients [<00>] >> >> >>";

    QList<double> encrypting;
    QList<double> decrypting;
    QList<double> both;
    QElapsedTimer timer;
    for (int run = 0; run < benchRuns; ++run) {
        QString error;
        timer.start();
        const QByteArray encrypted = Security::encryptAll(plain, state, &error);
        const double encrypt = timer.nsecsElapsed() / 1e9;
        timer.start();
        // A failed encryption skips decryption and leaves this empty too, so the single check
        // below catches either failure and error still holds the first message.
        const QByteArray decrypted = encrypted.isEmpty() ? QByteArray() : Security::decryptAll(encrypted, state, &error);
        const double decrypt = timer.nsecsElapsed() / 1e9;
        if (decrypted.isEmpty()) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("run %d: encryptAll %7.3f s (%.1f MB), decryptAll %7.3f s (%.1f MB)\n", run + 1, encrypt,
                    encrypted.size() / 1e6, decrypt, decrypted.size() / 1e6);
        encrypting.append(encrypt);
        decrypting.append(decrypt);
        // Summed run by run, because the median of sums can differ from the sum of medians:
        // encrypting 1, 2, 9 and decrypting 5, 1, 2 give sums 6, 3, 11 with median 6, but medians
        // 2 + 2 = 4.
        both.append(encrypt + decrypt);
    }

    QList<double> qpdfRuns;
    for (int run = 0; run < benchRuns; ++run) {
        const QString out = dir.filePath(QStringLiteral("qpdf-%1.pdf").arg(run));
        QProcess qpdf;
        // Started before the process, so qpdf's figure includes its launch and its file reading
        // and writing, which the in-memory engine figures do not.
        timer.start();
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                            QStringLiteral("256"), QStringLiteral("--"), path, out});
        qpdf.waitForFinished(BenchTools::peerWaitMs);
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("run %d: qpdf --encrypt (AES-256) %7.3f s, exit %d, %.1f MB\n", run + 1, seconds,
                    qpdf.exitCode(), QFileInfo(out).size() / 1e6);
        qpdfRuns.append(seconds);
    }

    const double ours = BenchTools::median(both);
    const double theirs = BenchTools::median(qpdfRuns);
    // A ratio above 1 means that encrypting plus decrypting took longer than qpdf's encryption
    // alone: 3.0 s against 2.0 s prints 1.50.
    std::printf("\nmedians: encryptAll %.3f s, decryptAll %.3f s, together %.3f s; qpdf --encrypt %.3f s; "
                "ratio %.2f\n",
                BenchTools::median(encrypting), BenchTools::median(decrypting), ours, theirs, ours / theirs);
    return 0;
}
