// Saving a generated form of 5,000 number fields (50 pages of 100), each
// holding a grouped value such as "1,234.50" under a number keystroke
// check, through the engine's whole save: the fix-up pass rewrites every
// value into its plain form. Timed as well: a second save of the saved
// document (every value checked, none left to rewrite), the normalisation
// alone on the document read by qpdf, and the qpdf program rewriting the
// same file. Prints medians of several runs; with a path as its argument it
// also writes the form there, so that other tools can be timed on it.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "QpdfTools.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>

#include <cstdio>

namespace {

constexpr int benchPagesOfFields = 50;
constexpr int benchFieldsPerPage = 100;
constexpr int benchRuns = 7;

QByteArray benchForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    const QString keystroke = QStringLiteral(
        "/AA << /K << /S /JavaScript /JS (AFNumber_Keystroke\\(2, 0, 0, 0, \"\", true\\);) >> "
        "/F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> >>");
    for (int p = 0; p < benchPagesOfFields; ++p) {
        TestPdf::Page page;
        for (int f = 0; f < benchFieldsPerPage; ++f) {
            const double x = 20 + (f % 4) * 145;
            const double y = 760 - (f / 4) * 30;
            page.annots.append(TestPdf::Annot{
                QStringLiteral("Widget"),
                {x, y, 140, 20},
                4,
                QStringLiteral("/FT /Tx /T (p%1f%2) /V (%3,%4.50) /DA (/Helv 10 Tf 0 g) %5")
                    .arg(p)
                    .arg(f)
                    .arg(1 + f % 9)
                    .arg(100 + p, 3, 10, QLatin1Char('0'))
                    .arg(keystroke)});
        }
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

// Opens path, saves it whole to out and closes it; only the save is timed.
bool benchSaveOnce(PdfEngine& engine, const QString& path, const QString& out, double* seconds)
{
    const int docId = engine.open(path, {}).docId;
    if (docId == 0) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const bool saved = engine.save(docId, out, false).ok;
    *seconds = timer.nsecsElapsed() / 1e9;
    engine.close(docId);
    return saved;
}

double benchSaves(PdfEngine& engine, const char* label, const QString& path, const QString& out)
{
    QList<double> seconds;
    for (int run = 0; run < benchRuns; ++run) {
        QFile::remove(out);
        double one = 0;
        if (!benchSaveOnce(engine, path, out, &one)) {
            std::fprintf(stderr, "%s failed\n", label);
            return -1;
        }
        seconds.append(one);
    }
    const double median = BenchTools::median(seconds);
    std::printf("%-44s %7.3f s (median of %d)\n", label, median, benchRuns);
    return median;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray form = benchForm();
    const QString path = TestPdf::write(dir.filePath(QStringLiteral("form.pdf")), form);
    if (argc > 1) {
        TestPdf::write(QString::fromLocal8Bit(argv[1]), form);
    }
    std::printf("form: %d fields on %d pages, %.1f MB\n", benchPagesOfFields * benchFieldsPerPage,
                benchPagesOfFields, form.size() / 1e6);

    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    const QString again = dir.filePath(QStringLiteral("again.pdf"));
    double first = 0;
    double second = 0;
    {
        PdfEngine engine;
        first = benchSaves(engine, "engine save, every value rewritten", path, saved);
        second = benchSaves(engine, "engine save, every value already plain", saved, again);
    }

    const double normalise = BenchTools::measure("qpdf reading the form, then normalising", benchRuns, [&form] {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, form, {});
        return QpdfTools::normalizeFieldValues(qpdf);
    });

    QList<double> qpdfMs;
    int exitCode = 0;
    for (int run = 0; run < benchRuns; ++run) {
        qpdfMs.append(BenchTools::qpdfRewriteMs(path, dir.filePath(QStringLiteral("qpdf.pdf")), &exitCode));
    }
    const double qpdfSeconds = BenchTools::median(qpdfMs) / 1000;
    std::printf("%-44s %7.3f s (median of %d, exit %d)\n", "qpdf program, rewrite", qpdfSeconds, benchRuns,
                exitCode);
    if (qpdfSeconds > 0) {
        std::printf("\nratios to qpdf: rewriting save %.2f, plain save %.2f, normalisation %.2f\n",
                    first / qpdfSeconds, second / qpdfSeconds, normalise / qpdfSeconds);
    }
    return 0;
}
