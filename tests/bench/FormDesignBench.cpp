// Designing a large form: 1,000 fields (20 pages of 50: text fields with
// values, every fifth a check box) added in one engine call, then the whole
// form flattened through the engine. Timed as well: the adding transform alone
// on the document's bytes, and the qpdf program generating appearances and
// flattening the same form. Prints medians of several runs; with a path as
// its argument it also writes the form there, so that other tools can be
// timed on it.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "forms/QpdfToolsDesign.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchPages = 20;
constexpr int benchFieldsPerPage = 50;
constexpr int benchRuns = 7;

// The fields in view points: two columns of 25 on each page.
QList<FieldDef> benchFields()
{
    QList<FieldDef> defs;
    for (int p = 0; p < benchPages; ++p) {
        for (int f = 0; f < benchFieldsPerPage; ++f) {
            FieldDef def;
            def.page = p;
            def.name = QStringLiteral("p%1.f%2").arg(p).arg(f);
            def.borderColor = Qt::black;
            const double x = 40 + (f % 2) * 280;
            const double y = 30 + (f / 2) * 29;
            if (f % 5 == 4) {
                def.kind = 2;
                def.rect = QRectF(x, y, 20, 20);
                def.checkedByDefault = f % 2 == 0;
            } else {
                def.rect = QRectF(x, y, 250, 22);
                def.value = QStringLiteral("Value %1 of page %2").arg(f).arg(p + 1);
            }
            defs.append(def);
        }
    }
    return defs;
}

// Opens path, runs edit on it and closes it: the seconds of the edit, or -1
// when the document did not open or the edit failed.
double benchEditOnce(PdfEngine& engine, const QString& path,
                     const std::function<PdfEngine::EditResult(int)>& edit)
{
    const int docId = engine.open(path, {}).docId;
    if (docId == 0) {
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    const PdfEngine::EditResult result = edit(docId);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(result.message));
    }
    engine.close(docId);
    return result.ok ? seconds : -1;
}

double benchQpdfFlattenOnce(const QString& path, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--generate-appearances"),
                                        QStringLiteral("--flatten-annotations=all"), path, out});
    qpdf.waitForFinished(BenchTools::peerWaitMs);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray blank = TestPdf::pages(benchPages);
    const QString blankPath = TestPdf::write(dir.filePath(QStringLiteral("blank.pdf")), blank);
    const QList<FieldDef> fields = benchFields();

    // The same fields in page space for the transform alone (the pages carry
    // no rotation or crop, so a view point's y is the height minus page y).
    QList<FieldDef> inPageSpace = fields;
    for (FieldDef& def : inPageSpace) {
        def.rect = QRectF(def.rect.left(), 792 - def.rect.bottom(), def.rect.width(), def.rect.height());
    }
    QByteArray form;
    QString error;
    const double alone = BenchTools::measure("adding transform alone", benchRuns, [&] {
        form = QpdfTools::addFields(blank, {}, inPageSpace, nullptr, &error);
        return !form.isEmpty();
    });
    if (alone < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString formPath = TestPdf::write(dir.filePath(QStringLiteral("form.pdf")), form);
    if (argc > 1) {
        TestPdf::write(QString::fromLocal8Bit(argv[1]), form);
    }
    std::printf("form: %d fields on %d pages, %.1f MB\n", int(fields.size()), benchPages, form.size() / 1e6);

    double adding = 0;
    double flattening = 0;
    {
        PdfEngine engine;
        adding = BenchTools::measureTimed("engine, adding 1,000 fields", benchRuns, [&] {
            return benchEditOnce(engine, blankPath,
                                 [&](int docId) { return engine.addFields(docId, fields); });
        });
        flattening = BenchTools::measureTimed("engine, flattening them", benchRuns, [&] {
            return benchEditOnce(engine, formPath,
                                 [&](int docId) { return engine.flattenForm(docId, QString()); });
        });
    }

    const QString qpdfOut = dir.filePath(QStringLiteral("qpdf.pdf"));
    const double qpdfSeconds =
        BenchTools::measureTimed("qpdf program, appearances + flatten", benchRuns,
                                 [&] { return benchQpdfFlattenOnce(formPath, qpdfOut); });
    if (qpdfSeconds > 0 && adding > 0 && flattening > 0) {
        std::printf("\nratios to the qpdf program: adding %.2f, flattening %.2f, adding alone %.2f\n",
                    adding / qpdfSeconds, flattening / qpdfSeconds, alone / qpdfSeconds);
    }
    return 0;
}
