// Preparing a large form: one text field added (as drawing it with the text
// tool does) to a form of 1,000 pages with a field on each, through the
// engine's field edit, beside the qpdf program rewriting the same file.
// Prints medians of several runs.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "forms/QpdfToolsDesign.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 1000;
constexpr int benchRuns = 5;

// One text field near the top of every page, in page space.
QList<FieldDef> benchPageFields()
{
    QList<FieldDef> defs;
    for (int p = 0; p < benchPages; ++p) {
        FieldDef def;
        def.page = p;
        def.name = QStringLiteral("Text%1").arg(p + 1);
        def.borderColor = QColor(64, 64, 64);
        def.rect = QRectF(72, 700, 200, 20);
        defs.append(def);
    }
    return defs;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    const QByteArray form =
        QpdfTools::addFields(TestPdf::pages(benchPages), {}, benchPageFields(), nullptr, &error);
    if (form.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString formPath = TestPdf::write(dir.filePath(QStringLiteral("form.pdf")), form);
    std::printf("form: %d pages, one field each, %.1f MB\n", benchPages, form.size() / 1e6);

    FieldDef added;
    added.page = benchPages / 2;
    added.name = QStringLiteral("Added1");
    added.borderColor = QColor(64, 64, 64);
    added.rect = QRectF(72, 72, 150, 20);
    const double adding = [&] {
        PdfEngine engine;
        return BenchTools::measureTimed("engine, adding one field", benchRuns, [&] {
            const int docId = engine.open(formPath, {}).docId;
            if (docId == 0) {
                return -1.0;
            }
            QElapsedTimer timer;
            timer.start();
            const PdfEngine::EditResult result = engine.addFields(docId, {added});
            const double seconds = timer.nsecsElapsed() / 1e9;
            if (!result.ok) {
                std::fprintf(stderr, "%s\n", qPrintable(result.message));
            }
            engine.close(docId);
            return result.ok ? seconds : -1.0;
        });
    }();
    const QString out = dir.filePath(QStringLiteral("qpdf.pdf"));
    const double rewrite = BenchTools::measureTimed("qpdf program, rewriting the file", benchRuns, [&] {
        int exitCode = 0;
        const double ms = BenchTools::qpdfRewriteMs(formPath, out, &exitCode);
        return exitCode == 0 ? ms / 1000 : -1.0;
    });
    if (adding > 0 && rewrite > 0) {
        std::printf("\nratio to the qpdf program: %.2f\n", adding / rewrite);
    }
    return 0;
}
