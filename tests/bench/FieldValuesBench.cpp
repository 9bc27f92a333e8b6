// Saving a generated form of 5,000 number fields (50 pages of 100), each
// holding a grouped value such as "1,234.50" under a number keystroke
// check, through the engine's whole save: the fix-up pass rewrites every
// value into its plain form. Timed as well: a second save of the saved
// document (every value checked, none left to rewrite), the normalisation
// alone on the document qpdf has read, and the qpdf program rewriting the
// same file. Prints medians of several runs; with a path as its argument it
// also writes the form there, so that other tools can be timed on it.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"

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

// Opens path, saves it whole to out and closes it: the seconds of the save,
// or -1 when the document did not open or save.
double benchSaveOnce(PdfEngine& engine, const QString& path, const QString& out)
{
    QFile::remove(out);
    const int docId = engine.open(path, {}).docId;
    if (docId == 0) {
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    const bool saved = engine.save(docId, out, false).ok;
    const double seconds = timer.nsecsElapsed() / 1e9;
    engine.close(docId);
    return saved ? seconds : -1;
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
        first = BenchTools::measureTimed("engine save, values rewritten", benchRuns,
                                         [&] { return benchSaveOnce(engine, path, saved); });
        second = BenchTools::measureTimed("engine save, values already plain", benchRuns,
                                          [&] { return benchSaveOnce(engine, saved, again); });
    }

    // The document is read by qpdf first, as in the fix-up; only the
    // normalisation itself is timed.
    const double normalise = BenchTools::measureTimed("normalisation alone", benchRuns, [&form] {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, form, {});
        QElapsedTimer timer;
        timer.start();
        return QpdfTools::normalizeFieldValues(qpdf) ? timer.nsecsElapsed() / 1e9 : -1.0;
    });

    const QString qpdfOut = dir.filePath(QStringLiteral("qpdf.pdf"));
    const double qpdfSeconds = BenchTools::measureTimed("qpdf program, rewrite", benchRuns, [&] {
        int exitCode = 0;
        const double ms = BenchTools::qpdfRewriteMs(path, qpdfOut, &exitCode);
        return exitCode == 0 ? ms / 1000 : -1.0;
    });
    if (qpdfSeconds > 0) {
        std::printf("\nratios to qpdf: rewriting save %.2f, plain save %.2f, normalisation %.2f\n",
                    first / qpdfSeconds, second / qpdfSeconds, normalise / qpdfSeconds);
    }
    return 0;
}
