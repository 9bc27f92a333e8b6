#include "TestRegistry.h"

#include "ProgramSources.h"
#include "program/Counted.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// A string literal of one line, and in it a count written before a noun in
// the plural ("%1 pages"), which reads "1 pages" when the count is one, or
// before a noun that leaves it open ("%1 page(s)").
const QRegularExpression countedLiteral(QStringLiteral("\"(?:[^\"\\\\\\n]|\\\\.)*\""));
const QRegularExpression countedPlural(QStringLiteral("%\\d ([a-z]+(s\\b|\\(s\\)))"));

// Words after a count that are no nouns in the plural: a name or a file
// followed by its verb ("%1 is", "%1 has"), or an extension (".%1 files").
const QSet<QString> countedVerbs = {"as",    "becomes", "comes", "contains", "does",  "has",  "holds", "is",
                                    "needs", "reads",   "stays", "trusts",   "uses",  "vs",   "was"};

// The sentences that keep a plural after a count, and why it is never one:
// "file: word", the word as it follows the count.
const QHash<QString, const char*> countedKept = {
    {"app/DesktopHandlers.cpp: files", "an extension, no count (\".%1 files\")"},
    {"app/DialogTexts.cpp: pages", "a single page has a sentence of its own"},
    {"app/DocPropertiesDialog.cpp: bytes", "a file's size"},
    {"app/DocPropertiesDialog.cpp: pages", "more pages than the ones scanned, so at least two"},
    {"app/DesktopBus.cpp: ms", "a line of the log"},
    {"app/DesktopServiceProbe.cpp: ms", "a line of the log"},
    {"app/DesktopToolRun.cpp: ms", "a limit in the log"},
    {"app/MainWindow_updates.cpp: minutes", "a line of the log"},
    {"app/SpeechThread.cpp: seconds", "a limit of several seconds"},
    {"convert/BrowserPipeReader.cpp: bytes", "a limit of many bytes"},
    {"convert/ChildOutputTail.cpp: bytes", "a length of a cut output"},
    {"convert/ConvertCommands_create.cpp: ms", "a limit of a test step"},
    {"convert/ConvertCommands_export.cpp: ms", "a limit of a test step"},
    {"convert/Convert_processes.cpp: minutes", "a limit of several minutes"},
    {"convert/Convert_processes.cpp: seconds", "a limit of several seconds"},
    {"convert/WinImaging.cpp: pixels", "a picture's size"},
    {"editing/EditingCommands_steps.cpp: bookmarks", "said only of two or more"},
    {"engine/PdfEngine.cpp: ms", "a line of the log"},
    {"engine/content/QpdfTools_compress.cpp: bytes", "a line of the log"},
    {"engine/content/QpdfTools_compress.cpp: pictures", "a line of the log"},
    {"engine/content/QpdfTools_compress.cpp: fonts", "a line of the log"},
    {"engine/content/QpdfTools_fonts.cpp: glyphs", "a line of the log"},
    {"engine/links/QpdfTools_outline.cpp: levels", "a limit of many levels"},
    {"engine/save/QpdfTools_fixup.cpp: marks", "a line of the log"},
    {"engine/save/QpdfTools_fixup.cpp: links", "a line of the log"},
    {"engine/security/Redactor_find.cpp: characters", "a limit of many characters"},
    {"engine/security/Security_crypt.cpp: parts", "said only past many failed parts"},
    {"engine/signing/QpdfTools_sign.cpp: bytes", "a size of many bytes"},
    {"engine/signing/QpdfTools_sign.cpp: fields", "said only of two or more"},
    {"engine/text/PageTextChildren.cpp: ms", "a line of the log"},
    {"engine/text/PageTextChildren.cpp: pages", "a line of the log"},
    {"pages/PageCommands_files.cpp: files", "a single file has a sentence of its own"},
    {"pages/PageCommands_print.cpp: sheets", "a test line"},
    {"pages/PrintDialog.cpp: sheets", "said only of more sheets than the most"},
    {"pages/PrintService.cpp: ms", "a line of the log"},
    {"protect/PasswordSecurityDialog.cpp: bytes", "a limit of many bytes"},
    {"protect/PasswordSecurityDialog.cpp: characters", "a limit of many characters"},
    {"protect/ProtectCommands.cpp: decimals", "a limit of several decimals"},
    {"protect/ProtectCommands_compare.cpp: changes", "one change has a sentence of its own"},
    {"system/CoreTestSteps_pictures.cpp: icons", "a test line"},
    {"system/PdfPrinter.h: documents", "a limit of many documents"},
    {"system/PdfPrinter_agent.cpp: jobs", "a line of the log"},
    {"system/StepArguments.cpp: points", "a test step's arguments"},
    {"system/StepSentences.cpp: fields", "a test step's arguments"},
    {"system/StepSentences.cpp: numbers", "a test step's arguments"},
    {"view/DocumentView_text.cpp: characters", "one character has a sentence of its own"},
};

} // namespace

class CountedTest : public QObject
{
    Q_OBJECT

private slots:
    void theNounAgreesWithTheCount_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 pages";
        QTest::newRow("one") << qint64(1) << "1 page";
        QTest::newRow("two") << qint64(2) << "2 pages";
        QTest::newRow("eleven") << qint64(11) << "11 pages";
        QTest::newRow("one less than none") << qint64(-1) << "-1 pages";
        QTest::newRow("beyond 32 bits") << (qint64(1) << 32) << "4294967296 pages";
    }
    void theNounAgreesWithTheCount()
    {
        QFETCH(qint64, count);
        QTEST(Counted::text(count, "page", "pages"), "text");
        QCOMPARE(Counted::noun(count, "page", "pages"), QString(count == 1 ? "page" : "pages"));
    }

    // No sentence puts a count before a noun in the plural by hand, where it
    // would read "1 pages": counts come with their nouns from Counted, or the
    // sentence is listed with the reason its count is never one. A new one
    // fails here with its file and line.
    void noSentenceWritesAPluralAfterACountByHand()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings found = sources.find(
            [](const QString& line) {
                QStringList words;
                for (auto literal = countedLiteral.globalMatch(line); literal.hasNext();) {
                    for (auto it = countedPlural.globalMatch(literal.next().captured()); it.hasNext();) {
                        const QString word = it.next().captured(1);
                        if (!countedVerbs.contains(word)) {
                            words.append(word);
                        }
                    }
                }
                return words;
            },
            countedKept.keys());
        QVERIFY2(found.unexplained.isEmpty(), qPrintable(found.unexplained.join(QLatin1Char('\n'))));
        // An entry whose sentence is gone is dropped.
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(CountedTest)
#include "CountedTest.moc"
