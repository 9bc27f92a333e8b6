/*
 * Runs Bates numbering over lists of small PDFs made in a temporary folder and checks what it
 * reports and what it leaves on disk. The tests pass paths, mark options, a suffix and a set of
 * callbacks to numberFiles, then compare the outcome's summary or its lists with fixed sentences
 * and read the first number back from the outputs. The rule behind most expectations is that
 * numbers run on from file to file and that a file which isn't written uses none. The last tests
 * cover the suffix check and the naming of outputs, which need no files.
 */
#include "TestRegistry.h"

#include "BatesFiles.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The first number stored with the Bates numbers of the file at path; -1
// when it has none.
qint64 batesTestStart(const QString& path)
{
    PageMarks::Options options;
    // The tests also call this for outputs that must not exist, and count on those giving -1 just
    // like a file without stored numbers.
    return PageMarks::readOptions(SafeWrite::readWhole(path), {}, PageMarks::Bates, &options) ? options.batesStart : -1;
}

// Questions that answer every replace question with answer, recording the
// names asked about.
BatesFiles::Questions batesTestAsking(QStringList* asked, bool answer)
{
    BatesFiles::Questions questions;
    // The callback keeps the pointer, so the caller's list has to outlive the returned questions.
    // The other callbacks stay unset, which numberFiles accepts, as the runs given no questions at
    // all show.
    questions.mayReplace = [asked, answer](const QString& name) {
        asked->append(name);
        return answer;
    };
    return questions;
}

// The document's bytes without the trailer's /ID, which the writer makes
// anew each time.
QByteArray batesTestWithoutId(const QByteArray& pdf)
{
    // Matches an array of two lower-case hex strings, so an ID in another form would stay in and
    // make the comparison fail. Latin-1 maps each byte to one character and back, which keeps
    // binary stream data intact on the way through QString.
    static const QRegularExpression id(QStringLiteral("/ID \\[<[0-9a-f]*><[0-9a-f]*>\\]"));
    return QString::fromLatin1(pdf).remove(id).toLatin1();
}

// Only the kind and the prefix are set. The expected texts, such as ABC000001, therefore also rest
// on the default start of 1 and the default width of six digits.
PageMarks::Options batesTestOptions()
{
    PageMarks::Options options;
    options.kind = PageMarks::Bates;
    options.batesPrefix = QStringLiteral("ABC");
    return options;
}

} // namespace

class BatesFilesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // A file per entry, named a.pdf, b.pdf, ...: a document of that many
    // pages; 0 nothing at all, -1 a named pipe, -2 bytes that are no PDF, -3
    // one page that qpdf secured against changes (no open password), -4 one
    // page secured against printing only.
    QStringList files(const QList<int>& kinds)
    {
        QStringList paths;
        for (int i = 0; i < kinds.size(); ++i) {
            // The name comes from the position in the list, not from the kind: the entry at index
            // 2 is c.pdf even when b.pdf is missing on disk.
            const QString path = m_dir->filePath(QString(QChar('a' + i)) + QStringLiteral(".pdf"));
            const int kind = kinds.at(i);
            if (kind > 0) {
                TestPdf::write(path, TestPdf::pages(kind));
            } else if (kind == -1) {
                // QCOMPARE leaves the enclosing function with a bare return, which wouldn't
                // compile in one that returns a list. Inside the lambda it only leaves the lambda:
                // a failure is recorded, and the loop goes on.
                [&] { QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }();
            } else if (kind == -2) {
                TestPdf::write(path, "no PDF here");
            } else if (kind == -3 || kind == -4) {
                // The unrestricted source lies in the same folder but isn't among the returned
                // paths, so the run under test doesn't see it. Each restricted entry writes it
                // anew.
                const QString plain = TestPdf::write(m_dir->filePath(QStringLiteral("plain.pdf")), TestPdf::pages(1));
                const QStringList restrictions = kind == -3 ? QStringList{"--modify=none", "--annotate=n"}
                                                            : QStringList{"--print=none"};
                [&] { QVERIFY(QpdfProgram::restrict(plain, path, restrictions)); }();
            }
            // The path is returned for kind 0 as well, though nothing was written there; that is
            // how a list gets a missing file.
            paths.append(path);
        }
        return paths;
    }

private slots:
    void init()
    {
        // Runs before every data row. Replacing the pointer deletes the previous folder, so
        // outputs of one row can't turn up as existing files in the next and bring up replace
        // questions.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void numbersContinueFromFileToFile_data()
    {
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QList<qint64>>("starts"); // stored in each output; -1 none written
        QTest::addColumn<QString>("summary");
        // The page counts 2, 5 and 1 give 1 to 2, 3 to 7 and 8 to 8: each start is the previous
        // start plus the previous page count.
        QTest::newRow("three files")
            << QList<int>{2, 5, 1} << QList<qint64>{1, 3, 8}
            << "Numbered:\na_Bates.pdf: ABC000001 to ABC000002\nb_Bates.pdf: ABC000003 to ABC000007\n"
               "c_Bates.pdf: ABC000008 to ABC000008";
        // The missing file takes up no numbers, so c.pdf goes on at 3, right after the two pages
        // of a.pdf.
        QTest::newRow("the second missing")
            << QList<int>{2, 0, 1} << QList<qint64>{1, -1, 3}
            << "Numbered:\na_Bates.pdf: ABC000001 to ABC000002\nc_Bates.pdf: ABC000003 to ABC000003\n\n"
               "b.pdf couldn't be read.";
        // Opening a pipe without a writer would wait for ever.
        QTest::newRow("a named pipe") << QList<int>{-1, 1} << QList<qint64>{-1, 1}
                                      << "Numbered:\nb_Bates.pdf: ABC000001 to ABC000001\n\na.pdf couldn't be read.";
        // Its security is what the window's gate asks about an open document.
        QTest::newRow("a file that allows no changes")
            << QList<int>{-3, 1} << QList<qint64>{-1, 1}
            << "Numbered:\nb_Bates.pdf: ABC000001 to ABC000001\n\n"
               "a.pdf was skipped: its security doesn't allow changing it.";
        // Only a ban on changes holds a file back. This one is numbered like any other and uses
        // number 1, so b.pdf starts at 2.
        QTest::newRow("a file that allows changes but not printing")
            << QList<int>{-4, 1} << QList<qint64>{1, 2}
            << "Numbered:\na_Bates.pdf: ABC000001 to ABC000001\nb_Bates.pdf: ABC000002 to ABC000002";
        // With no output at all the summary opens with a different sentence instead of an empty
        // list under its heading.
        QTest::newRow("nothing numbered")
            << QList<int>{0} << QList<qint64>{-1} << "No file was numbered.\n\na.pdf couldn't be read.";
    }
    void numbersContinueFromFileToFile()
    {
        QFETCH(QList<int>, kinds);
        QFETCH(QList<qint64>, starts);
        const QStringList paths = files(kinds);
        QHash<QString, QByteArray> sources;
        for (const QString& path : paths) {
            // Leaves out missing files and the pipe; reading the pipe here would block the test
            // itself.
            if (QFileInfo(path).isFile()) {
                sources.insert(path, SafeWrite::readWhole(path));
            }
        }
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, batesTestOptions(), QStringLiteral("_Bates"), {});
        QTEST(BatesFiles::summary(outcome), "summary");
        for (int i = 0; i < paths.size(); ++i) {
            // A source that was skipped or couldn't be read must have no numbered output either,
            // so its expected start is -1.
            QCOMPARE(batesTestStart(BatesFiles::outputPath(paths.at(i), QStringLiteral("_Bates"))), starts.at(i));
        }
        // Sources are only read (a pipe is never opened here: nobody writes to it).
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            QCOMPARE(SafeWrite::readWhole(it.key()), it.value());
        }
    }

    // Stop before the second file or while its pages are numbered: what was
    // numbered stays, the rest is untried and named; the run tells its
    // progress by files before each one.
    void aStoppedRunEndsWhereItWasStopped_data()
    {
        QTest::addColumn<int>("filesBeforeStop");
        QTest::addColumn<int>("pageChecksBeforeStop");
        // a (one page) is asked about before its page and before its
        // writing; b (two pages) is stopped after its first page.
        QTest::newRow("between files") << 1 << -1;
        // The checks see the counts 0, 1 and 2 and go on: a's page, a's writing and b's first
        // page. The fourth sees 3 and stops, with b half numbered.
        QTest::newRow("within a file") << -1 << 3;
    }
    void aStoppedRunEndsWhereItWasStopped()
    {
        QFETCH(int, filesBeforeStop);
        QFETCH(int, pageChecksBeforeStop);
        const QStringList paths = files({1, 2, 1});
        BatesFiles::Questions questions;
        QList<std::pair<int, int>> progress;
        questions.proceed = [&progress, filesBeforeStop](int done, int total) {
            progress.append({done, total});
            return filesBeforeStop < 0 || done < filesBeforeStop;
        };
        int pageChecks = 0;
        questions.stopping = [&pageChecks, pageChecksBeforeStop] {
            // The counter is compared before it is raised, so a limit of 3 lets exactly three
            // checks pass. With a limit of -1 the first condition fails and nothing is counted.
            return pageChecksBeforeStop >= 0 && pageChecks++ >= pageChecksBeforeStop;
        };
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, batesTestOptions(), QStringLiteral("_Bates"), questions);
        QCOMPARE(BatesFiles::summary(outcome),
                 QStringLiteral("Numbered:\na_Bates.pdf: ABC000001 to ABC000001\n\n"
                                "Stopped: b.pdf and the files after it weren't numbered."));
        // Both rows give the same progress: b.pdf was announced as {1, 3} whether the run stopped
        // at that question or inside the file. The third file is never announced.
        QCOMPARE(progress, (QList<std::pair<int, int>>{{0, 3}, {1, 3}}));
        // For the stop within b.pdf this also shows that its first, already numbered page left no
        // partial output behind.
        QVERIFY(!QFileInfo::exists(BatesFiles::outputPath(paths.at(1), QStringLiteral("_Bates"))));
        QVERIFY(!QFileInfo::exists(BatesFiles::outputPath(paths.at(2), QStringLiteral("_Bates"))));
    }

    // Each file is read and numbered while the one before is written. Every
    // output is what numbering its source alone from its first number gives;
    // a file whose writing fails uses no numbers, so the next one is numbered
    // again from where that one began.
    void aFileIsNumberedWhileTheOneBeforeIsWritten_data()
    {
        QTest::addColumn<QString>("spoilt"); // the output that becomes a folder once it was asked about
        QTest::addColumn<QList<qint64>>("starts"); // -1 none written
        QTest::addColumn<QString>("summary");
        QTest::newRow("all written") << "" << QList<qint64>{1, 3, 8}
                                     << "Numbered:\na_Bates.pdf: ABC000001 to ABC000002\n"
                                        "b_Bates.pdf: ABC000003 to ABC000007\nc_Bates.pdf: ABC000008 to ABC000008";
        // Had a.pdf been written, b.pdf would begin at 3. Its failure gives 1 and 2 back, so b.pdf
        // takes 1 to 5 and c.pdf 6.
        QTest::newRow("the first not written")
            << "a_Bates.pdf" << QList<qint64>{-1, 1, 6}
            << "Numbered:\nb_Bates.pdf: ABC000001 to ABC000005\nc_Bates.pdf: ABC000006 to ABC000006\n\n"
               "a_Bates.pdf couldn't be written. a_Bates.pdf isn't a regular file, so Quorvale won't replace it.";
        // Numbers 3 to 7 were meant for b.pdf. They are free again, so c.pdf gets 3 and not 8.
        QTest::newRow("the second not written")
            << "b_Bates.pdf" << QList<qint64>{1, -1, 3}
            << "Numbered:\na_Bates.pdf: ABC000001 to ABC000002\nc_Bates.pdf: ABC000003 to ABC000003\n\n"
               "b_Bates.pdf couldn't be written. b_Bates.pdf isn't a regular file, so Quorvale won't replace it.";
        // No file follows the failed one, so nothing has to be numbered again and the first two
        // outputs keep their numbers.
        QTest::newRow("the last not written")
            << "c_Bates.pdf" << QList<qint64>{1, 3, -1}
            << "Numbered:\na_Bates.pdf: ABC000001 to ABC000002\nb_Bates.pdf: ABC000003 to ABC000007\n\n"
               "c_Bates.pdf couldn't be written. c_Bates.pdf isn't a regular file, so Quorvale won't replace it.";
    }
    void aFileIsNumberedWhileTheOneBeforeIsWritten()
    {
        QFETCH(QString, spoilt);
        QFETCH(QList<qint64>, starts);
        const QStringList paths = files({2, 5, 1});
        BatesFiles::Questions questions;
        // Asked just before the writing starts: a folder in the output's
        // place makes that writing fail.
        questions.writeRefusal = [&spoilt](const QString& output) {
            if (QFileInfo(output).fileName() == spoilt) {
                QDir().mkdir(output);
            }
            return QString();
        };
        // Says yes to any replace question, so that a spoilt output is reported as a failed
        // writing and not as a file the user chose to skip.
        questions.mayReplace = [](const QString&) { return true; };
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, batesTestOptions(), QStringLiteral("_Bates"), questions);
        QTEST(BatesFiles::summary(outcome), "summary");
        for (int i = 0; i < paths.size(); ++i) {
            const QString output = BatesFiles::outputPath(paths.at(i), QStringLiteral("_Bates"));
            if (starts.at(i) < 0) {
                // The failed writing must leave the folder in place, neither removed nor replaced
                // by a file.
                QVERIFY(QFileInfo(output).isDir());
                continue;
            }
            PageMarks::Options options = batesTestOptions();
            // The row's start number makes this single run comparable: b.pdf numbered alone from 3
            // has to equal the second output of the whole run.
            options.batesStart = starts.at(i);
            const PageMarks::Result alone =
                PageMarks::apply(SafeWrite::readWhole(paths.at(i)), {}, options, QFileInfo(paths.at(i)).fileName());
            QVERIFY(!alone.pdf.isEmpty());
            // Comparing whole files goes further than the summary. It would catch an output whose
            // pages still carry the numbers from before an earlier file failed, for instance 3 to
            // 7 under a reported 1 to 5.
            QCOMPARE(batesTestWithoutId(SafeWrite::readWhole(output)), batesTestWithoutId(alone.pdf));
        }
    }

    // A listed name that leads to the file the one before is writing is read
    // once that file is there, as when the files are done one by one.
    void aSourceLeadingToTheFileBeingWrittenWaitsForIt()
    {
        QStringList paths = files({2});
        const QString link = m_dir->filePath("link.pdf");
        // The link dangles at this point, as a_Bates.pdf comes into being only during the run.
        // Reading the second entry too early would find no file behind it.
        QVERIFY(QFile::link(BatesFiles::outputPath(paths.first(), QStringLiteral("_Bates")), link));
        paths.append(link);
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, batesTestOptions(), QStringLiteral("_Bates"), {});
        QCOMPARE(BatesFiles::summary(outcome),
                 QStringLiteral("Numbered:\na_Bates.pdf: ABC000001 to ABC000002\n"
                                "link_Bates.pdf: ABC000003 to ABC000004"));
        // The source behind the link already stores a start of 1 from the first numbering. The new
        // copy must store its own start of 3, and it is named after the link, not after the file
        // the link leads to.
        QCOMPARE(batesTestStart(m_dir->filePath("link_Bates.pdf")), 3);
    }

    void aFileThatIsNoPdfSaysWhy()
    {
        const QStringList paths = files({-2, 1});
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, batesTestOptions(), QStringLiteral("_Bates"), {});
        QCOMPARE(outcome.numbered, QStringList{"b_Bates.pdf: ABC000001 to ABC000001"});
        QCOMPARE(outcome.problems.size(), 1);
        QVERIFY2(outcome.problems.first().startsWith("a.pdf: "), qPrintable(outcome.problems.first()));
        // The prefix "a.pdf: " is 7 characters long, so anything beyond that is the reason itself.
        // Its wording is left open.
        QVERIFY(outcome.problems.first().size() > 7);
    }

    void existingFilesAreReplacedOnlyWhenAllowed_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("refused") << false;
        QTest::newRow("allowed") << true;
    }
    void existingFilesAreReplacedOnlyWhenAllowed()
    {
        QFETCH(bool, allowed);
        const QStringList paths = files({2, 1});
        const QString existing = m_dir->filePath("a_Bates.pdf");
        // The existing output isn't a PDF. That must not matter, since the run only decides
        // whether to replace it, and the odd content makes an unwanted change easy to see.
        TestPdf::write(existing, "kept");
        QStringList asked;
        const BatesFiles::Questions questions = batesTestAsking(&asked, allowed);
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, batesTestOptions(), QStringLiteral("_Bates"), questions);
        // Only a name that is already taken is asked about; b_Bates.pdf is free and is written
        // without a question.
        QCOMPARE(asked, QStringList{"a_Bates.pdf"});
        if (allowed) {
            QCOMPARE(batesTestStart(existing), 1);
            // With a_Bates.pdf replaced, its two pages use 1 and 2 and b.pdf goes on at 3.
            QCOMPARE(outcome.numbered.last(), QStringLiteral("b_Bates.pdf: ABC000003 to ABC000003"));
        } else {
            QCOMPARE(SafeWrite::readWhole(existing), QByteArray("kept"));
            // The skipped file used no numbers.
            QCOMPARE(outcome.numbered, QStringList{"b_Bates.pdf: ABC000001 to ABC000001"});
            QCOMPARE(outcome.problems, QStringList{"a.pdf was skipped."});
        }
    }

    void aListedSourceIsNeverWrittenOver()
    {
        QStringList paths = files({1});
        // This file is both the place where a.pdf's copy would go and a source in the same list,
        // so numbering a.pdf would overwrite input that is still to be read.
        const QString numberedBefore = TestPdf::write(m_dir->filePath("a_Bates.pdf"), TestPdf::pages(2));
        const QByteArray before = SafeWrite::readWhole(numberedBefore);
        paths.append(numberedBefore);
        QStringList asked;
        const BatesFiles::Questions questions = batesTestAsking(&asked, true);
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, batesTestOptions(), QStringLiteral("_Bates"), questions);
        QCOMPARE(SafeWrite::readWhole(numberedBefore), before);
        // The callback would have said yes. An empty list shows that a.pdf is skipped without
        // asking, so an answer can't give a listed source away.
        QCOMPARE(asked, QStringList());
        // As a.pdf was skipped, the second file's two pages start at 1. Its own suffix is added
        // once more to the name.
        QCOMPARE(outcome.numbered, QStringList{"a_Bates_Bates.pdf: ABC000001 to ABC000002"});
        QCOMPARE(outcome.problems, QStringList{"a.pdf was skipped."});
    }

    void aFileListedTwiceAsksTheSecondTime()
    {
        const QString path = files({2}).first();
        QStringList asked;
        const BatesFiles::Questions questions = batesTestAsking(&asked, false);
        // The first pass puts a_Bates.pdf in place, and the second pass then meets it as an
        // existing file. The first output has to be there before the second question is due, or
        // nothing would be asked.
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles({path, path}, batesTestOptions(), QStringLiteral("_Bates"), questions);
        QCOMPARE(asked, QStringList{"a_Bates.pdf"});
        QCOMPARE(outcome.numbered, QStringList{"a_Bates.pdf: ABC000001 to ABC000002"});
        QCOMPARE(outcome.problems, QStringList{"a.pdf was skipped."});
    }

    void problemsNameUnsavedTabsAndShapes()
    {
        const QStringList paths = files({1});
        PageMarks::Options options = batesTestOptions();
        // Zhe is a Cyrillic letter that the Courier font lacks, which brings up the second problem
        // below.
        options.batesPrefix = QStringLiteral("\u0416-");
        options.font = QStringLiteral("Courier");
        BatesFiles::Questions questions;
        questions.hasUnsavedChanges = [&](const QString& path) { return path == paths.first(); };
        const BatesFiles::Outcome outcome =
            BatesFiles::numberFiles(paths, options, QStringLiteral("_Bates"), questions);
        // Both problems are notes and not refusals: the file is numbered all the same and stands
        // in both lists.
        QCOMPARE(outcome.numbered, QStringList{"a_Bates.pdf: \u0416-000001 to \u0416-000001"});
        QCOMPARE(outcome.problems,
                 (QStringList{"a.pdf has unsaved changes: its saved version was numbered.",
                              "a.pdf: the Bates text has letters Courier doesn't have; it was drawn as shapes "
                              "(not searchable)."}));
    }

    void suffixesKeepCopiesBesideTheirSources_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("usable");
        QTest::newRow("the default") << "_Bates" << true;
        // Two dots without a slash can't lead to another folder. They only become part of the
        // name, as in a...pdf for a.pdf.
        QTest::newRow("dots") << ".." << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("a parent folder") << "../x" << false;
        QTest::newRow("a folder") << "a/b" << false;
        // Refused although POSIX file systems allow a backslash within a name.
        QTest::newRow("a backslash") << "a\\b" << false;
        QTest::newRow("a control character") << "a\tb" << false;
        QTest::newRow("a line feed") << "a\nb" << false;
    }
    void suffixesKeepCopiesBesideTheirSources()
    {
        QFETCH(QString, suffix);
        QTEST(BatesFiles::isUsableSuffix(suffix), "usable");
    }

    void outputNamesDropOnlyTheLastSuffix()
    {
        // Only the part after the last dot goes, so "Lease.final" stays whole. A name without a
        // dot, as in the next line, keeps all of its text and still gets .pdf.
        QCOMPARE(BatesFiles::outputPath("/d/Lease.final.pdf", "_Bates"), QStringLiteral("/d/Lease.final_Bates.pdf"));
        QCOMPARE(BatesFiles::outputPath("/d/plain", "-n"), QStringLiteral("/d/plain-n.pdf"));
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so moc's output for it has to be included
// here, after the class.
QUORVALE_TEST(BatesFilesTest)
#include "BatesFilesTest.moc"
