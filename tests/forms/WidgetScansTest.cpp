#include "TestRegistry.h"

#include "ProgramSources.h"

#include <QRegularExpression>
#include <QTest>

// Reads the program's sources (not the engine's) and fails, naming file and
// line, on every call that asks the engine which pages hold form widgets
// while the window waits. After every change of a document the engine finds
// that out again by loading each page: on a long document that holds the
// window for as long, so the window asks beside itself (WindowWait, on the
// same line) or through a job. The places below ask otherwise, each saying
// why the window doesn't wait on a whole scan there.
namespace {

struct WidgetScanPlace
{
    const char* place; // "file: call"
    const char* reason;
};

const WidgetScanPlace widgetScansKept[] = {
    {"forms/FormCommands_runners.cpp: widgetPages",
     "the form passes' reading runs inside the edit runners beside the window; the form bar's state through "
     "WindowWait after a change, and asked beside the window (PdfEngine::ask) for a tab being made"},
    {"forms/FormCommands_runners.cpp: hasFormFields",
     "the passes after a change run inside the edit runner beside the window; the form bar's state as above"},
    {"forms/FormCommands_prepare.cpp: widgetPages",
     "a new radio button: the names of every field were read just before beside the window, which leaves the "
     "pages known for the same state of the document"},
    {"view/DocumentView_fields.cpp: widgetPages",
     "the pages Tab walks over, read through the view's reads: beside the window while a key is handled, asked "
     "for (PdfEngine::ask) anywhere the view must not wait"},
};

} // namespace

class WidgetScansTest : public QObject
{
    Q_OBJECT

private slots:
    void theWindowDoesNotWaitOnAWidgetScan()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        static const QRegularExpression call(QStringLiteral(R"(\b(widgetPages|hasFormFields)\s*\()"));
        QStringList kept;
        for (const WidgetScanPlace& place : widgetScansKept) {
            kept.append(QLatin1String(place.place));
        }
        // The engine's own files answer these calls; the rest ask them.
        const ProgramSources::Findings findings = sources.find(
            [](const QString& line) {
                QStringList found;
                if (line.contains(QLatin1String("WindowWait::"))) {
                    return found;
                }
                auto each = call.globalMatch(line);
                while (each.hasNext()) {
                    found.append(each.next().captured(1));
                }
                return found;
            },
            kept);
        QStringList unexplained;
        for (const QString& line : findings.unexplained) {
            if (!line.startsWith(QLatin1String("engine/"))) {
                unexplained.append(line);
            }
        }
        QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(QLatin1Char('\n'))));
        QVERIFY2(findings.stale.isEmpty(), qPrintable(findings.stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(WidgetScansTest)
#include "WidgetScansTest.moc"
