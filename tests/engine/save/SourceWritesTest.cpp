/*
 * Scans source text line by line with a table of regular expressions and holds the hits against a
 * fixed list of files in both directions: an unlisted file with a hit fails, and so does a listed
 * file without one. The scan takes a path and a text, so the same code runs on short samples,
 * which prove the patterns, and on the real sources. ProgramSources supplies those as a map from
 * relative path to text, and its problems are checked first, because files absent from the map
 * would let the search pass. The tests share only constant tables, so none relies on another's
 * result.
 */
#include "TestRegistry.h"

#include "ProgramSources.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Reads the program's sources (not the tests) and fails, naming file and
// line, on every write, rename or removal of a file outside the checked
// writer (engine/save/SafeWrite*). The files below write only into the
// program's own folders (data, cache, runtime, work and temporary folders)
// or only through a descriptor the checked writer made; each says why. A new
// route that writes a user's file is found here until it goes through the
// checked writer.
namespace {

// One exempt file. The exemption covers the whole file, not a single line or kind of write, so a
// further write added to a listed file is not reported.
struct SourceWritesAllowance
{
    // Compared as an exact string with the keys of ProgramSources::files(), so it has to be
    // spelled as they are: relative, with forward slashes and the same case.
    const char* file;
    const char* reason;
};

// Read by two tests: nothingWritesOutsideTheCheckedWriter skips these files, and
// everyAllowedFileStillWrites demands at least one finding in each. Moving or renaming a listed
// file therefore means changing its entry too.
const SourceWritesAllowance sourceWritesAllowed[] = {
    {"app/Attachments.cpp", "opened attachments are written into the private attachment folder, 0600, exclusively"},
    {"app/MainWindow.cpp", "removes the attachment copies a scripted run made in the private temp folder"},
    {"app/Prefs.cpp", "resets the program's own data folder"},
    {"app/RenderTest.cpp", "the command-line render test writes its picture where its caller says; no document"},
    {"app/Theme_icons.cpp", "the program's icon in its own data folder"},
    {"convert/Convert_processes.cpp", "converters and their profiles live in the create job's own work folder"},
    {"convert/CreateJob.cpp", "removes the parts it converted in its own work folder"},
    {"convert/ProcessGroup.cpp", "a child's own id maps in /proc, written by the child itself; no file of the user's"},
    {"convert/OfficeToPdf.cpp", "the conversion child writes into the work folder its parent made"},
    {"convert/OfficeZipWriter.cpp", "writes only through a copy of a descriptor that SafeWrite made"},
    {"convert/TiffWriter.cpp", "writes only into the descriptor of SafeWrite::beginReplacement"},
    {"engine/PdfEngine_open.cpp", "removes the temporary file the engine made for a document it closes"},
    {"engine/program/AppData.cpp", "logs and settings in the program's own data folder"},
    {"engine/save/PdfEngine_save.cpp", "the document save: its own temporary files beside a target that "
                                       "SafeWrite::prepareTarget passed, renamed over it through SafeWrite"},
    {"engine/save/PdfEngine_pages.cpp", "files of pages: their own temporary files beside targets that "
                                        "SafeWrite::prepareTarget passed, renamed over them through SafeWrite"},
    {"engine/save/PdfEngine_update.cpp", "removes the temporary file of a save that failed"},
    {"engine/save/SaveScratch.h", "removes the temporary files a save or a write of pages made itself"},
    {"engine/save/QpdfTools_fixup.cpp", "qpdf writes through a copy of the save's own descriptor"},
    {"engine/save/SaveJobs_calls.cpp", "renames a save's checked temporary file over its target through "
                                       "SafeWrite::replace"},
    {"pages/PageCommands_print.cpp", "the printer's name of a print to a file is swapped for the checked "
                                     "writer's new file before a page is printed (PrintDialog::print)"},
    {"pages/PrintDialog.cpp", "prints into the new file of SafeWrite::beginReplacement, then finishes it"},
    {"signatures/SignCommands_bar.cpp", "saved signature pictures in the program's own data folder"},
    {"signatures/WinCrypto_ids.cpp", "digital ID files in the program's own data folder"},
    {"system/CrashHandler.cpp", "crash reports in the program's own crash folder"},
    {"system/CrashHandler_symbols.cpp", "appends to the crash report it made"},
    {"system/CupsSpooler.cpp", "the print queue's own spool and backend files"},
    {"system/HandoffListener.cpp", "its socket in the runtime folder"},
    {"system/PdfPrinter_agent.cpp", "the printer agent's spool and lock files in the runtime folder"},
    {"system/UpdateArchive.cpp", "unpacks an update into the program's own update folder"},
    {"system/UpdateChecker.cpp", "downloads into the program's own update folder"},
    {"system/printer/PrinterPaths.cpp", "the printer agent's socket in the runtime folder"},
};

// A kind of write and the expression that finds it in one line of code.
struct SourceWritesPattern
{
    // Appears in the failure message and also selects the exceptions in sourceWritesFound, which
    // compares it with two literal names. Renaming "open for writing" or "QPdfWriter on another
    // device" here alone would turn their exceptions off.
    const char* name;
    QRegularExpression pattern;
};

// The expressions are told apart by small details. "rename" needs "::", "." or "->" before the
// word, so a plain rename(form) is no hit. The fopen one wants w, a or + right after a quote, so
// "wb" hits and "rb" does not. The two QPdfWriter ones split on the first argument: writer(path)
// is a name, writer(&file) a device.
const QList<SourceWritesPattern>& sourceWritesPatterns()
{
    // Built on the first call and kept, so the expressions are not made anew for each line
    // scanned. In "open for writing" and "QPdfWriter on another device", group 1 must remain the
    // object's name, since sourceWritesFound looks it up among the buffers and checked devices.
    static const QList<SourceWritesPattern> patterns = {
        {"QSaveFile", QRegularExpression(R"(\bQSaveFile\b)")},
        {"open for writing", QRegularExpression(R"((\w+)\s*(\.|->)\s*open\s*\([^;]*\b(WriteOnly|ReadWrite|Append|Truncate)\b)")},
        {"QFile rename, remove or copy", QRegularExpression(R"(\bQFile::(rename|remove|copy|link|moveToTrash)\s*\()")},
        {"std::ofstream", QRegularExpression(R"(\bofstream\b)")},
        {"fopen for writing", QRegularExpression(R"(\bf(d)?open(64)?\s*\([^;]*"[wa+])")},
        {"rename", QRegularExpression(R"((::|std::|\.|->)\s*rename(at2?)?\s*\()")},
        {"unlink", QRegularExpression(R"(\bunlink(at)?\s*\()")},
        {"SafeWrite::replace", QRegularExpression(R"(\bSafeWrite::replace\s*\()")},
        {"open with a write flag", QRegularExpression(R"(\bopen(at)?\s*\([^;]*\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b)")},
        {"zip archive by name", QRegularExpression(R"(\bzipOpen(64|2|2_64|3)?\s*\()")},
        {"printer output file", QRegularExpression(R"(\bsetOutputFileName\s*\()")},
        {"QPdfWriter by name", QRegularExpression(R"(\bQPdfWriter\s+\w+\s*[({]\s*[^&)\s])")},
        // Its own device hides a failed write (a full disk) once it is closed.
        {"QPdfWriter on another device", QRegularExpression(R"(\bQPdfWriter\s+\w+\s*[({]\s*&\s*(\w+))")},
    };
    return patterns;
}

// The line without its comment; empty for a comment line.
QString sourceWritesCode(const QString& line)
{
    const QString trimmed = line.trimmed();
    // The line is already trimmed, so an indented comment is recognised too. The "*" stands for
    // the inner lines of a block comment.
    if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(QLatin1Char('*')) ||
        trimmed.startsWith(QLatin1String("/*"))) {
        return {};
    }
    const qsizetype comment = trimmed.indexOf(QLatin1String(" //"));
    return comment < 0 ? trimmed : trimmed.left(comment);
}

// "file:line: what: code" for every write found in text, which is the file
// relative; QBuffer objects of the file write into memory and are left out,
// as are PDF writers on the checked writer's device.
QStringList sourceWritesFound(const QString& relative, const QString& text)
{
    static const QRegularExpression buffers(R"(\bQBuffer\s+(\w+))");
    static const QRegularExpression checked(R"(\bSafeWriteDevice\s+(\w+))");
    // Names are gathered from the whole text before any line is judged, because a declaration
    // usually stands on another line than the open or the PDF writer that uses it.
    QSet<QString> inMemory;
    for (const QRegularExpressionMatch& match : buffers.globalMatch(text)) {
        inMemory.insert(match.captured(1));
    }
    // Kept apart from the buffers because it excuses less: a name in here clears a PDF writer on
    // that device, but not an open for writing on it.
    QSet<QString> checkedDevices;
    for (const QRegularExpressionMatch& match : checked.globalMatch(text)) {
        checkedDevices.insert(match.captured(1));
    }
    QStringList found;
    // Empty lines are kept by the split, so i + 1 is the true line number in the file.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString code = sourceWritesCode(lines.at(i));
        if (code.isEmpty()) {
            continue;
        }
        // Every pattern is tried, so one line can give several findings: QFile::rename(a, b)
        // matches both the QFile pattern and "rename".
        for (const SourceWritesPattern& pattern : sourceWritesPatterns()) {
            const QRegularExpressionMatch match = pattern.pattern.match(code);
            // Skips a pattern without a match and the two kinds of harmless match. For "QBuffer
            // buffer(&bytes);" followed by "buffer.open(QIODevice::WriteOnly);", group 1 is
            // "buffer", which is in inMemory, so nothing is reported. With a QFile of that name
            // instead, the second line would be.
            if (!match.hasMatch() ||
                (QLatin1String(pattern.name) == QLatin1String("open for writing") &&
                 inMemory.contains(match.captured(1))) ||
                (QLatin1String(pattern.name) == QLatin1String("QPdfWriter on another device") &&
                 (checkedDevices.contains(match.captured(1)) || inMemory.contains(match.captured(1))))) {
                continue;
            }
            // The name and the code go in through one arg call, which fills %3 and %4 in a single
            // pass; a "%1" within the quoted code is thus left as it is.
            found.append(QStringLiteral("%1:%2: %3: %4").arg(relative).arg(i + 1).arg(QLatin1String(pattern.name), code));
        }
    }
    return found;
}

} // namespace

// The slots fall into two halves: samples that show what the patterns catch and let through, then
// the real sources checked against the list.
class SourceWritesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and runs none of them if it fails, so no result
    // rests on sources that were read with problems.
    void initTestCase()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
    }

    // Rows for the test of the same name without "_data". Samples that need a declaration hold two
    // lines, since the exceptions depend on names declared elsewhere in the text. A new pattern or
    // exception should get a row that hits and one that does not.
    void thePatternsFindWhatTheyAreFor_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("found");
        QTest::newRow("a file opened to write") << "QFile out(path);\nout.open(QIODevice::WriteOnly);" << true;
        QTest::newRow("a file opened to append") << "file->open(QIODevice::Append)" << true;
        QTest::newRow("a buffer opened to write") << "QBuffer buffer(&bytes);\nbuffer.open(QIODevice::WriteOnly);"
                                                  << false;
        QTest::newRow("a file opened to read") << "file.open(QIODevice::ReadOnly)" << false;
        QTest::newRow("a save file") << "QSaveFile file(path);" << true;
        QTest::newRow("a removal") << "QFile::remove(path);" << true;
        QTest::newRow("a rename") << "QFile::rename(a, b)" << true;
        QTest::newRow("the system's rename") << "::rename(a, b)" << true;
        // Has no "::", "." or "->" before the name, which is all that separates it from the row
        // above.
        QTest::newRow("a function of the program named so") << "rename(form);" << false;
        QTest::newRow("a stream") << "std::ofstream out(name);" << true;
        QTest::newRow("fopen to write") << "FILE* f = fopen(name, \"wb\");" << true;
        QTest::newRow("fopen to read") << "FILE* f = fopen(name, \"rb\");" << false;
        QTest::newRow("a descriptor to write") << "int fd = ::open(name, O_WRONLY | O_CREAT, 0600);" << true;
        QTest::newRow("a descriptor to read") << "int fd = ::open(name, O_RDONLY);" << false;
        QTest::newRow("the checked writer's rename") << "SafeWrite::replace(a, b, &error);" << true;
        QTest::newRow("a printer's file") << "printer.setOutputFileName(target);" << true;
        QTest::newRow("a PDF writer by name") << "QPdfWriter writer(path);" << true;
        QTest::newRow("a PDF writer on a file of its own") << "QFile file(path);\nQPdfWriter writer(&file);" << true;
        // Differs from the row before only in the type of file: SafeWriteDevice puts "file" into
        // checkedDevices, which clears the writer in the second line.
        QTest::newRow("a PDF writer on the checked device")
            << "SafeWriteDevice file(path);\nQPdfWriter writer(&file);" << false;
        QTest::newRow("a PDF writer in memory") << "QBuffer buffer(&bytes);\nQPdfWriter writer(&buffer);" << false;
        QTest::newRow("a comment") << "// QFile::remove(path);" << false;
    }
    void thePatternsFindWhatTheyAreFor()
    {
        QFETCH(QString, code);
        QFETCH(bool, found);
        // Compares only whether anything was found, not which pattern found it or how often, so a
        // sample hit by two patterns still counts as true.
        QCOMPARE(!sourceWritesFound(QStringLiteral("x.cpp"), code).isEmpty(), found);
    }

    void nothingWritesOutsideTheCheckedWriter()
    {
        QSet<QString> allowed;
        for (const SourceWritesAllowance& allowance : sourceWritesAllowed) {
            allowed.insert(QLatin1String(allowance.file));
        }
        QStringList outside;
        const QMap<QString, QString>& sources = ProgramSources::read().files();
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            // The prefix takes in the checked writer's header and all its parts, such as
            // SafeWrite_temps.cpp, without entries of their own.
            if (allowed.contains(it.key()) || it.key().startsWith(QLatin1String("engine/save/SafeWrite"))) {
                continue;
            }
            outside += sourceWritesFound(it.key(), it.value());
        }
        // Findings from all files are gathered before the check, so one run names them all. The
        // order is that of text, where "x.cpp:10:" comes before "x.cpp:9:".
        outside.sort();
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("writes outside SafeWrite:\n") +
                                               outside.join(QLatin1Char('\n'))));
    }

    // A file on the list that no longer writes anything comes off it, so
    // that the list says where the program writes.
    void everyAllowedFileStillWrites()
    {
        QStringList stale;
        for (const SourceWritesAllowance& allowance : sourceWritesAllowed) {
            const QString file = QLatin1String(allowance.file);
            const QString text = ProgramSources::read().text(file);
            // An entry is stale if its text is empty or if the scan finds nothing. The scan
            // applies the same exceptions as above, so a file left with only QBuffer writes has to
            // come off the list as well.
            if (text.isEmpty() || sourceWritesFound(file, text).isEmpty()) {
                stale.append(file);
            }
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1Char(' '))));
    }
};

// The .moc include has to follow the class, because the class with Q_OBJECT is defined in this
// .cpp and its generated code needs the full definition.
QUORVALE_TEST(SourceWritesTest)
#include "SourceWritesTest.moc"
