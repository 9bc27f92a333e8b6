#include "TestRegistry.h"

#include "ProgramSources.h"
#include "save/SafeWrite.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>

namespace {

// A file's bare last part taken from its path, which is empty for a folder
// written with a "/" at its end, the root and an empty path.
const QRegularExpression shownBareName(QStringLiteral(R"(QFileInfo\(((?:[^()]|\([^()]*\))*)\)\.fileName\(\))"));

// The places that take a bare last part for something else than a sentence:
// "file: expression", and what it is for.
const QHash<QString, const char*> shownKept = {
    {"comments/CommentCommands_files.cpp: QFileInfo(target).fileName()", "a check that a name is there"},
    {"comments/CommentCommands_files.cpp: QFileInfo(tab->path).fileName()",
     "the document's name written into the comment file"},
    {"convert/Convert_pages.cpp: QFileInfo(source).fileName()", "the new document's title"},
    {"convert/ConvertCommands_export.cpp: QFileInfo(path).fileName()", "a test line"},
    {"editing/EditingCommands_pagemarks.cpp: QFileInfo(tab->path).fileName()",
     "the file name a header or footer prints"},
    {"engine/PdfEngine_open.cpp: QFileInfo(record.ownTempFile).fileName()", "a check of a temporary file's name"},
    {"engine/save/PdfEngine_save.cpp: QFileInfo(path).fileName()", "a check of a temporary file's name"},
    {"engine/save/SafeWrite_temps.cpp: QFileInfo(path).fileName()", "a check of a temporary file's name"},
    {"engine/save/SafeWrite.cpp: QFileInfo(path).fileName()", "a check that a name is there"},
    {"engine/save/SafeWrite.h: QFileInfo(trimmed).fileName()", "the shown name itself"},
};

} // namespace

// How sentences name a file by its path, and that every one of them does so
// through SafeWrite::shownName.
class ShownNameTest : public QObject
{
    Q_OBJECT

private slots:
    void everyPathHasAName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a file in a folder") << "/docs/report.pdf" << "report.pdf";
        QTest::newRow("a file alone") << "report.pdf" << "report.pdf";
        QTest::newRow("a folder with a slash at its end") << "/docs/old/" << "old/";
        QTest::newRow("a folder with two") << "/docs//" << "docs/";
        QTest::newRow("the root") << "/" << "/";
        QTest::newRow("no path") << "" << "(no name)";
    }
    void everyPathHasAName()
    {
        QFETCH(QString, path);
        QTEST(SafeWrite::shownName(path), "shown");
    }

    // No sentence names a file by the bare last part of its path, which
    // reads "Couldn't open ." for a path without one: names come from
    // SafeWrite::shownName, or the place is listed with what it is for. A
    // new one fails here with its file and line.
    void noSentenceNamesAFileByItsBareLastPart()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                QStringList names;
                for (auto it = shownBareName.globalMatch(line); it.hasNext();) {
                    names.append(it.next().captured());
                }
                return names;
            },
            shownKept.keys());
        QVERIFY2(found.unexplained.isEmpty(), qPrintable(found.unexplained.join(QLatin1Char('\n'))));
        // An entry whose place is gone is dropped.
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(ShownNameTest)
#include "ShownNameTest.moc"
