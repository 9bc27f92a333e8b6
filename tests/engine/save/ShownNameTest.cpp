#include "TestRegistry.h"

#include "ProgramSources.h"
#include "save/SafeWrite.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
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
        QStringList unexplained;
        QSet<QString> kept;
        for (auto source = sources.files().cbegin(); source != sources.files().cend(); ++source) {
            const QString& file = source.key();
            const QStringList lines = source.value().split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines.at(i).trimmed().startsWith(QLatin1String("//"))) {
                    continue;
                }
                for (auto it = shownBareName.globalMatch(lines.at(i)); it.hasNext();) {
                    const QString key = file + QStringLiteral(": ") + it.next().captured();
                    if (shownKept.contains(key)) {
                        kept.insert(key);
                    } else {
                        unexplained.append(QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines.at(i).trimmed()));
                    }
                }
            }
        }
        QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(QLatin1Char('\n'))));
        // An entry whose place is gone is dropped.
        QStringList stale;
        for (auto it = shownKept.cbegin(); it != shownKept.cend(); ++it) {
            if (!kept.contains(it.key())) {
                stale.append(it.key());
            }
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(ShownNameTest)
#include "ShownNameTest.moc"
