/*
 * Searches the program's sources line by line for code that starts a thread and holds the files
 * with a hit against a fixed list. The comparison goes both ways: a file with a hit must be
 * listed, and a listed file must have a hit. initTestCase first makes sure that the sources could
 * be read, and a table of sample lines tests the pattern apart from the real files.
 */
#include "TestRegistry.h"

#include "ProgramSources.h"

#include <QHash>
#include <QRegularExpression>
#include <QTest>

// Reads the program's sources (not the tests) and fails, naming file and
// line, on every thread started in a file not listed below. A thread that
// works beside the window must end before what it uses goes: the engine, a
// tab, the window. Each listed file says how its threads end; a new one is
// found here until it says so too (a job beside the window is best made a
// BackgroundJob, which the window stops and waits for at its end).
namespace {

// The checks use file alone; reason is there for whoever reads or extends the list.
struct SourceThreadsAllowance
{
    // Has to equal the path under which ProgramSources keeps the file, letter for letter. With a
    // different spelling the file counts as unlisted and the entry as stale.
    const char* file;
    const char* reason;
};

// An entry covers its whole file. A further thread in a listed file raises no failure, so its
// ending has to be added to the reason by hand.
const SourceThreadsAllowance sourceThreadsAllowed[] = {
    {"app/BackgroundJob.cpp", "a job beside the window: at its end the window raises every job's stop, stops "
                              "the engine (which then answers every call still waiting) and waits for each job"},
    {"app/WindowWait.cpp", "joined in the frame that started it, before the wait returns"},
    {"app/ServiceThread.cpp", "an outside service's thread (printing, the session bus) for the life of the "
                              "process, never joined: a service that doesn't answer may hold it; callers wait "
                              "with a limit, and a process ending while it is on a question skips the statics"},
    {"app/SpeechThread.cpp", "the speech service's thread, quit and waited for by its owner's destructor"},
    {"app/MainWindow_open.cpp", "removes abandoned temporary files of the writer; uses neither engine nor window"},
    {"editing/BatesFiles.cpp", "a numbered file's writing beside the numbering of the next, joined before the "
                               "next file's lines are made and before the run returns"},
    {"convert/ConvertCommands_ocr.cpp", "recognition: its stop raised before the engine stops at the window's end, "
                                        "then joined (stopJobs)"},
    {"convert/CreateJob.cpp", "its stop raised before the engine stops at the window's end, then joined"},
    {"convert/OfficeJob.cpp", "its stop raised before the engine stops at the window's end, then joined; pages "
                              "read after the engine stopped are never written"},
    {"engine/PdfEngine.cpp", "the engine thread: stop waits for it within a limit, then leaves it, and the "
                             "program ends at once without the statics it may still use"},
    {"engine/qpdf/FlateParallel.cpp", "helpers joined before the function returns"},
    {"engine/marks/PictureReading.cpp", "a picture file read beside the page marks drawn over it, joined when its "
                                        "object goes"},
    {"engine/signing/QpdfTools_signatures.cpp", "helpers joined before the function returns"},
    {"engine/save/PdfEngine_save.cpp", "a save's answer beside it, joined when its object goes"},
    {"engine/save/PdfEngine_pages.cpp", "the split's side line: closed and joined by its destructor before the "
                                        "set of files ends"},
    {"engine/save/SafeWrite.cpp", "helpers forcing files to the disk, joined before the function returns"},
    {"engine/save/PdfEngine_update.cpp", "joining threads of the save, ended before the function returns"},
    {"engine/save/QpdfTools_minimal.cpp", "a joining thread, ended before the function returns"},
    {"engine/security/RedactionJobs.cpp", "a joining thread, ended before the function returns"},
    {"signatures/SignatureReport.cpp", "a joining thread of the check, ended before the function returns"},
    {"modules/CertStoreModule.cpp", "a certificate store's thread for the life of the process, never joined: a "
                                    "token that doesn't answer may hold it; callers wait with a limit"},
    {"signatures/IdListing.cpp", "a listing of the IDs, ending within the stores' limit; it deletes itself"},
    {"signatures/SignCommands_signing.cpp", "waited for in the frame that started it"},
    {"system/UpdateChecker.cpp", "stopped and joined by its owner before it goes"},
};

// The expression is built at the first call and then shared, as it is matched against every line
// that isn't a comment.
const QRegularExpression& sourceThreadsPattern()
{
    // A type name counts only where an object is made: followed by a bracket, by a name and a
    // bracket, or standing after "=". So "std::thread worker(" matches and "std::thread m_thread;"
    // doesn't. A vector of threads counts where it is declared, since its elements can be added
    // without naming the type again. The two literals form one expression, and the bar ending the
    // first keeps their alternatives apart.
    static const QRegularExpression pattern(
        R"(\bstd::j?thread\s*(\(|\{|\w+\s*[({])|=\s*std::j?thread\b|\bQThread::create\s*\(|\bnew\s+QThread\b|)"
        R"(\bQThreadPool\b|\bQtConcurrent::|\bstd::async\s*\(|\bpthread_create\s*\(|\bstd::vector<\s*std::j?thread\s*>)");
    return pattern;
}

// "file:line: code" for every thread started in text, which is the file
// relative; comment lines are left out.
QStringList sourceThreadsFound(const QString& relative, const QString& text)
{
    QStringList found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString code = lines.at(i).trimmed();
        // Catches comment lines that begin with two slashes and the starred lines of a block
        // comment. A comment behind code on the same line is matched along with that code.
        if (code.startsWith(QLatin1String("//")) || code.startsWith(QLatin1Char('*'))) {
            continue;
        }
        if (sourceThreadsPattern().match(code).hasMatch()) {
            // Line numbers start at 1, the index at 0. The line is given trimmed.
            found.append(QStringLiteral("%1:%2: %3").arg(relative).arg(i + 1).arg(code));
        }
    }
    return found;
}

} // namespace

class SourceThreadsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other tests and skips them if it fails, so unreadable sources
    // are reported as such and not as a list full of stale entries.
    void initTestCase()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
    }

    void thePatternFindsWhatItIsFor_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("found");
        QTest::newRow("a thread member set") << "m_thread = std::thread([this] { run(); });" << true;
        QTest::newRow("a thread made in place") << "std::thread worker([&] { work(); });" << true;
        // No variable is named here; the bracket directly after the type is enough for a match.
        QTest::newRow("a thread let go") << "std::thread([this] { loop(); }).detach();" << true;
        QTest::newRow("joining threads in a list") << "std::vector<std::jthread> helpers;" << true;
        QTest::newRow("a joining thread made in place") << "std::jthread helper([&] { part(); });" << true;
        QTest::newRow("a toolkit thread") << "QThread* t = QThread::create([] {});" << true;
        QTest::newRow("a toolkit thread object") << "m_thread(new QThread)" << true;
        QTest::newRow("the pool") << "QThreadPool::globalInstance()->start(task);" << true;
        QTest::newRow("concurrent") << "QtConcurrent::run(work);" << true;
        QTest::newRow("async") << "auto f = std::async(std::launch::async, work);" << true;
        // Only declares a member, which holds no running thread until one is assigned to it; that
        // assignment is what the first row matches.
        QTest::newRow("a thread member declared") << "std::thread m_thread;" << false;
        // A detach() alone is no sign of a thread, as containers have a function of that name too.
        QTest::newRow("a list made its own") << "analysed.detach();" << false;
        QTest::newRow("a comment") << "// std::thread([] {}) would do" << false;
    }
    void thePatternFindsWhatItIsFor()
    {
        QFETCH(QString, code);
        // The file name is arbitrary, as it only goes into the message; what is compared is
        // whether the one line gave a hit.
        QTEST(!sourceThreadsFound(QStringLiteral("x.cpp"), code).isEmpty(), "found");
    }

    void everyThreadSaysHowItEnds()
    {
        // Maps each listed file to whether a thread start was found in it; every entry begins as
        // false.
        QHash<QString, bool> used;
        for (const SourceThreadsAllowance& allowed : sourceThreadsAllowed) {
            used.insert(QString::fromLatin1(allowed.file), false);
        }
        QStringList unlisted;
        const QMap<QString, QString>& sources = ProgramSources::read().files();
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            const QStringList found = sourceThreadsFound(it.key(), it.value());
            if (found.isEmpty()) {
                continue;
            }
            if (used.contains(it.key())) {
                used[it.key()] = true;
            } else {
                // Adds one entry per line with a hit, so the failure message names every place and
                // not just the file.
                unlisted += found;
            }
        }
        unlisted.sort();
        // Fails before the stale entries are looked at. A listed file that is renamed is therefore
        // reported first as unlisted under its new name and, once that is added, as stale under
        // the old one.
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted.join(QLatin1Char('\n'))));
        // A listed file that starts no thread any more leaves the list.
        QStringList stale;
        for (auto it = used.cbegin(); it != used.cend(); ++it) {
            if (!it.value()) {
                stale.append(it.key());
            }
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1Char(' '))));
    }
};

QUORVALE_TEST(SourceThreadsTest)
#include "SourceThreadsTest.moc"
