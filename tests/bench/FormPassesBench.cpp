// What the form passes add to one fill: a 500-page form of 5,000 text fields,
// without calculations and with 50 of its fields summing two others. Prints
// the median of several runs of a bare fill, and of a fill followed by the
// recalculation and barcode passes as the form runners run them.

#include "BenchTools.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "WidgetKey.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int passesPages = 500;
constexpr int passesFieldsPerPage = 10;
constexpr int passesRuns = 5;

// Field 9 of each of the first sums pages adds fields 0 and 1 of its page.
QByteArray passesForm(int sums)
{
    TestPdf::Document document = TestPdf::formDocument();
    for (int p = 0; p < passesPages; ++p) {
        TestPdf::Page page;
        for (int f = 0; f < passesFieldsPerPage; ++f) {
            QString entries = QStringLiteral("/FT /Tx /T (p%1f%2) /V (%2) /DA (/Helv 10 Tf 0 g)").arg(p).arg(f);
            if (f == passesFieldsPerPage - 1 && p < sums) {
                entries = QStringLiteral("/FT /Tx /T (p%1f9) /V (1) /DA (/Helv 10 Tf 0 g) /AA << /C << /S "
                                         "/JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array "
                                         "\\(\"p%1f0\", \"p%1f1\"\\)\\);) >> >>")
                              .arg(p);
            }
            page.annots.append(
                TestPdf::Annot{QStringLiteral("Widget"), {72, 700.0 - f * 50, 300, 20}, 4, entries});
        }
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

void passesMeasure(MainWindow& window, const QString& path, const char* name)
{
    if (!window.openFile(path)) {
        std::printf("%s: does not open\n", name);
        return;
    }
    DocumentTab* tab = window.currentTab();
    PdfEngine* engine = tab->engine;
    const int docId = tab->doc.docId;
    int run = 0;
    const QByteArray plainLabel = QByteArray(name) + ": fill";
    BenchTools::measure(plainLabel.constData(), passesRuns, [&] {
        return engine->setFieldText(docId, 0, widgetKey(*engine, docId, 0, 0), QString::number(++run), false).ok;
    });
    const QByteArray passesLabel = QByteArray(name) + ": fill and passes";
    BenchTools::measure(passesLabel.constData(), passesRuns, [&] {
        const bool filled = engine->setFieldText(docId, 0, widgetKey(*engine, docId, 0, 0), QString::number(++run), false).ok;
        window.recalculateFields(docId, passesPages);
        window.refreshBarcodes(docId, passesPages);
        return filled;
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestModeScope testRun(dir);
    const QString plain = TestPdf::write(dir.filePath("plain.pdf"), passesForm(0));
    const QString sums = TestPdf::write(dir.filePath("sums.pdf"), passesForm(50));
    MainWindow window;
    passesMeasure(window, plain, "no sums");
    passesMeasure(window, sums, "50 sums");
    return 0;
}
