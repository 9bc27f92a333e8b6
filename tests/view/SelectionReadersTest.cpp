#include "TestRegistry.h"

#include "ProgramSources.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>

// Reads the program's sources (not the tests) and fails, naming file and
// line, on every call of the view's readers of the selection's text that
// isn't listed below. selectedText and selectionLines read every selected
// page, with a blocking engine call for each one not at hand: over a long
// selection they hold the window for as long as the engine takes. Each
// listed call says why it can't.
namespace {

const QRegularExpression selectionReader(
    QStringLiteral(R"((?<![\w:])(selectedText|selectionLines|selectedTextStart|withSelectionLines)\s*\()"));

const QHash<QString, const char*> selectionReadersKept = {
    {"view/DocumentView.h: selectedText", "the declaration"},
    {"view/DocumentView.h: selectionLines", "the declaration"},
    {"view/DocumentView.h: selectedTextStart", "the declaration"},
    {"view/DocumentView.h: withSelectionLines", "the declaration"},
    {"editing/EditingCommands_outline.cpp: selectedTextStart",
     "a bookmark's title is the first 80 characters: the pages up to them, at most a copy's worth not at hand"},
    {"app/MainWindow_find.cpp: selectedTextStart",
     "a query is taken up to 80 characters: the pages up to 81, at most a copy's worth not at hand"},
    {"view/DocumentView_tools.cpp: withSelectionLines",
     "marking with a text tool: a long selection's pages are read in the background"},
    {"comments/CommentCommands_tools.cpp: withSelectionLines",
     "marking from the selection's bar: a long selection's pages are read in the background"},
};

} // namespace

class SelectionReadersTest : public QObject
{
    Q_OBJECT

private slots:
    void noCallReadsALongSelectionWhileTheWindowWaits()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                QStringList names;
                for (auto it = selectionReader.globalMatch(line); it.hasNext();) {
                    names.append(it.next().captured(1));
                }
                return names;
            },
            selectionReadersKept.keys());
        QVERIFY2(found.unexplained.isEmpty(), qPrintable(found.unexplained.join(QLatin1Char('\n'))));
        // An entry whose place is gone is dropped.
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(SelectionReadersTest)
#include "SelectionReadersTest.moc"
