// Form filling in the page over one page of 1,000 text fields: the first
// fetch of the page's widgets (fieldsOn), one paint of the view with the form
// overlay (100 of them), and a Tab walk through all 1,000 widgets, each opening its editor.

#include "BenchTools.h"
#include "DocumentView.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int benchFields = 1000;
constexpr int benchRuns = 5;
constexpr int benchPaints = 100;

} // namespace

int main(int argc, char** argv)
{
    BenchTools::preferOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TestEngine engine;
    const DocInfo doc = BenchTools::openGenerated(engine, dir.filePath("fields.pdf"), TestPdf::manyFields(benchFields));
    if (doc.docId == 0) {
        return 1;
    }
    DocumentView view(&engine, doc);
    view.resize(900, 1000);
    view.show();
    view.setHasForm(true);

    BenchTools::measure("fieldsOn, first fetch", benchRuns, [&view] {
        view.clearFields();
        return view.fieldsOn(0).size() == benchFields;
    });
    BenchTools::measure("100 paints with the form overlay", benchRuns, [&view] {
        for (int paint = 0; paint < benchPaints; ++paint) {
            if (view.viewport()->grab().isNull()) {
                return false;
            }
        }
        return true;
    });
    BenchTools::measure("Tab walk over every widget", benchRuns, [&view] {
        if (!view.focusField(0, 0)) {
            return false;
        }
        for (int step = 0; step < benchFields; ++step) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(view.fieldEditor(), &tab);
        }
        // Around once: back where the walk began.
        return view.focusedFieldIndex == 0;
    });
    view.cancelFieldEdit();
    return 0;
}
