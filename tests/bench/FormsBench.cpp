// The forms engine on generated documents: field detection on a Letter page
// that carries 300 answer rules with their labels, and reading the widgets of
// every page of a 500-page form (ten text fields a page). Prints the median
// of several runs. With a path as its argument it also writes the page with
// the rules there, so that other tools can be timed on the same page.

#include "BenchTools.h"
#include "PdfEngine.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchRules = 300;
constexpr int benchFormPages = 500;
constexpr int benchFieldsPerPage = 10;
constexpr int benchRuns = 9;

// Eight columns of answer rules 40 points long, 20 points apart, each with
// a label on its left.
QByteArray benchRulesPage()
{
    TestPdf::Page page;
    QByteArray content;
    for (int i = 0; i < benchRules; ++i) {
        const int column = i % 8;
        const int row = i / 8;
        const double x = 8 + column * 75;
        const double y = 770 - row * 20;
        content +=
            QStringLiteral("BT /F1 6 Tf %1 %2 Td (Item %3:) Tj ET\n").arg(x).arg(y + 1).arg(i + 1).toLatin1();
        content += QStringLiteral("%1 %2 40 1 re f\n").arg(x + 30).arg(y).toLatin1();
    }
    page.content = content;
    return TestPdf::build({page});
}

QByteArray benchForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    for (int p = 0; p < benchFormPages; ++p) {
        TestPdf::Page page;
        for (int f = 0; f < benchFieldsPerPage; ++f) {
            page.annots.append(TestPdf::Annot{
                QStringLiteral("Widget"),
                {72, 700.0 - f * 50, 300, 20},
                4,
                QStringLiteral("/FT /Tx /T (p%1f%2) /V (value %2) /DA (/Helv 10 Tf 0 g)").arg(p).arg(f)});
        }
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

template <typename Fn> double benchMedianMs(Fn&& fn)
{
    QList<double> times;
    for (int run = 0; run < benchRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    return BenchTools::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray rules = benchRulesPage();
    if (argc > 1) {
        TestPdf::write(QString::fromLocal8Bit(argv[1]), rules);
    }
    PdfEngine engine;
    const int page = engine.open(TestPdf::write(dir.filePath("rules.pdf"), rules), {}).docId;
    const int form = engine.open(TestPdf::write(dir.filePath("form.pdf"), benchForm()), {}).docId;
    if (page == 0 || form == 0) {
        std::fprintf(stderr, "the generated documents did not open\n");
        return 1;
    }

    qsizetype proposals = 0;
    const double detect = benchMedianMs([&] { proposals = engine.detectFields(page, 0).size(); });
    std::printf("detectFields, Letter page with %d rules: median %.1f ms (%lld proposals)\n", benchRules,
                detect, static_cast<long long>(proposals));

    qsizetype fields = 0;
    const double read = benchMedianMs([&] {
        fields = 0;
        for (int p = 0; p < benchFormPages; ++p) {
            fields += engine.formFields(form, p).size();
        }
    });
    std::printf("formFields over %d pages: median %.1f ms, %.3f ms a page (%lld fields)\n", benchFormPages,
                read, read / benchFormPages, static_cast<long long>(fields));
    return 0;
}
