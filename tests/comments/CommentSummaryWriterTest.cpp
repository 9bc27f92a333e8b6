/*
 * Checks the summary PDF by writing real files and reading them back as text and page sizes. The
 * first step opens a three-page fixture in an engine that the later tests share, so it has to run
 * before anything is written. Most tests build a map from page index to comments, pass it through
 * the class's own write helper, and compare the returned sheets, whose text pieces are separated
 * by '|'. The tests for failure and stopping call the summary writer directly, because they need
 * its error text or progress callback, and use a folder of their own so that leftover files show
 * up.
 */
#include "TestRegistry.h"

#include "CommentSummary.h"
#include "PdfReadBack.h"
#include "TestEngine.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

using CommentSummary::Options;

// Page is zero-based: page 0 comes out as "Page 1" in the sheets. The name is what a reply's
// inReplyTo refers to, and subtype 1 is printed as "Sticky Note". Only the vertical place varies,
// so top alone decides where a comment sits on its page.
AnnotInfo writerComment(int page, const QString& name, double top, const QString& contents)
{
    AnnotInfo info;
    info.page = page;
    info.name = name;
    info.subtype = 1;
    info.rect = QRectF(50, top, 20, 20);
    info.author = "Ann";
    info.contents = contents;
    info.modified = "D:20240301100000";
    return info;
}

using Comments = QMap<int, QList<AnnotInfo>>;

} // namespace

// The written summary, read back with pdftotext and pdfinfo: its header,
// sheets and their sizes, where entries go when they do not fit, and what a
// failed write says.
class CommentSummaryWriterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Null until initTestCase has run; write() dereferences it without a check.
    std::unique_ptr<TestEngine> m_engine;
    DocInfo m_three; // three 612 x 792 pages
    // Counts the calls of write() and numbers the files, so data rows that run one after another
    // in m_dir don't overwrite each other's output.
    int m_written = 0;

    // Returns the path whether or not the write succeeded. A caller that needs the result passes
    // ok; the others rely on their checks of the read-back sheets to fail.
    QString write(const Comments& comments, const Options& options, bool* ok = nullptr)
    {
        const QString path = m_dir.filePath(QStringLiteral("summary-%1.pdf").arg(++m_written));
        const bool written = CommentSummary::write(*m_engine, m_three, "report.pdf", comments, options, path);
        if (ok) {
            *ok = written;
        }
        return path;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so without the tools no test reports a
        // false failure.
        if (!PdfReadBack::available()) {
            QSKIP("pdftotext or pdfinfo is not installed (scripts/setup.sh installs poppler-utils)");
        }
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        const int id = m_engine->openFixture(m_dir, TestPdf::pages(3));
        // The fixture's id is nonzero on success; m_three then holds the document info that each
        // summary is written from.
        QVERIFY(id != 0);
        m_three = m_engine->info(id);
    }
    // Releases the engine before m_dir, which the fixture was opened with, is destroyed. This also
    // runs after a skipped start, when m_engine is still null and reset() does nothing.
    void cleanupTestCase() { m_engine.reset(); }

    void theHeaderCountsRootThreads_data()
    {
        QTest::addColumn<Comments>("comments");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("subtitle");

        // The first row holds three comments but expects "1 comment.": the reply belongs to root
        // "a", and flags value 2 marks the other root Hidden, which keeps it out of the count. The
        // rows also differ in layout, so the header is checked in all three.
        AnnotInfo reply = writerComment(0, "r", 10, "reply");
        reply.inReplyTo = "a";
        AnnotInfo hidden = writerComment(0, "h", 10, "hidden");
        hidden.flags = 2;
        QTest::newRow("one root, its reply and a Hidden root")
            << Comments{{0, {writerComment(0, "a", 10, "root"), reply, hidden}}} << 0 << "1 comment.";
        QTest::newRow("two roots on two pages")
            << Comments{{0, {writerComment(0, "a", 10, "one")}}, {2, {writerComment(2, "b", 10, "two")}}} << 1
            << "2 comments.";
        // A page whose only comment is Hidden still gives a written summary, with the plural form
        // for zero.
        QTest::newRow("none") << Comments{{1, {hidden}}} << 2 << "0 comments.";
    }

    void theHeaderCountsRootThreads()
    {
        QFETCH(Comments, comments);
        QFETCH(int, layout);
        QFETCH(QString, subtitle);
        Options options;
        options.layout = layout;
        bool ok = false;
        const QStringList sheets = PdfReadBack::pageTexts(write(comments, options, &ok));
        QVERIFY(ok);
        QVERIFY(!sheets.isEmpty());
        // Compares the start only, since the text after "on " is the date of the run. The '|'
        // stands between the title and the line with the count.
        QVERIFY2(sheets.at(0).startsWith("Summary of comments on report.pdf|" + subtitle +
                                         " Made by Quorvale on "),
                 qPrintable(sheets.at(0)));
    }

    void theLayoutsMakeTheirSheets_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("allPages");
        QTest::addColumn<QStringList>("starts"); // what each sheet begins with, after the header on the first
        QTest::addColumn<QString>("size");

        // The single comment lies on the first of three pages. Asking for all pages therefore adds
        // "Page 2" and "Page 3" in layouts 2 and 1, and nothing in layout 0. Layout 2 puts the
        // comments on a sheet after their page, which makes 2 sheets, or 4 with all pages. Layout
        // 1 turns the sheet to landscape, 792 x 612.
        QTest::newRow("comments only") << 0 << false << QStringList{"Page 1|1. Sticky Note"} << "612 x 792";
        QTest::newRow("comments only ignores all pages")
            << 0 << true << QStringList{"Page 1|1. Sticky Note"} << "612 x 792";
        QTest::newRow("separate pages")
            << 2 << false << QStringList{"Page 1", "Comments on page 1|1. Sticky Note"} << "612 x 792";
        QTest::newRow("separate pages, all pages")
            << 2 << true << QStringList{"Page 1", "Comments on page 1|1. Sticky Note", "Page 2", "Page 3"}
            << "612 x 792";
        QTest::newRow("connector lines") << 1 << false << QStringList{"Page 1|1. Sticky Note"} << "792 x 612";
        QTest::newRow("connector lines, all pages")
            << 1 << true << QStringList{"Page 1|1. Sticky Note", "Page 2", "Page 3"} << "792 x 612";
    }

    void theLayoutsMakeTheirSheets()
    {
        QFETCH(int, layout);
        QFETCH(bool, allPages);
        QFETCH(QStringList, starts);
        QFETCH(QString, size);
        Options options;
        options.layout = layout;
        options.allPages = allPages;
        const QString path = write(Comments{{0, {writerComment(0, "a", 100, "Look at this")}}}, options);
        const QStringList sheets = PdfReadBack::pageTexts(path);
        // Has to come before the loop, which indexes starts by sheet number.
        QCOMPARE(sheets.size(), starts.size());
        for (qsizetype i = 0; i < sheets.size(); ++i) {
            // Only the first sheet carries the header; dropping its first two '|' fields, the
            // title and the count line, leaves the body that starts with "Page 1".
            const QString body = i == 0 ? sheets.at(0).section('|', 2) : sheets.at(i);
            QVERIFY2(body.startsWith(starts.at(i)),
                     qPrintable(QStringLiteral("sheet %1: %2").arg(i + 1).arg(body)));
        }
        // Expects one size repeated for each sheet, so a single sheet of another size fails the
        // row.
        QCOMPARE(PdfReadBack::pageSizes(path), QStringList(starts.size(), size));
    }

    void anEntryShowsItsThread()
    {
        AnnotInfo root = writerComment(0, "a", 100, "Budget looks high");
        // An empty author has to be printed as "(no author)".
        root.author.clear();
        AnnotInfo reply = writerComment(0, "r", 100, "Agreed");
        reply.inReplyTo = "a";
        reply.author = "Eve";
        // An unreadable date on the reply must not keep it from being shown.
        reply.modified = "xx";
        AnnotInfo state = writerComment(0, "s", 100, "Accepted set by Ann");
        // A state is itself a comment that answers the root. It is given after Eve's reply here
        // but expected before it, as a "Status:" line built from its state and author.
        state.inReplyTo = "a";
        state.state = "Accepted";
        state.stateModel = "Review";
        state.author = "Ann";
        Options options;
        options.layout = CommentSummary::CommentsOnly;
        const QStringList sheets =
            PdfReadBack::pageTexts(write(Comments{{0, {root, reply, state}}}, options));
        QCOMPARE(sheets.size(), 1);
        // pdftotext may put the header's date after the blocks under it.
        QVERIFY2(sheets.at(0).section('|', 3).startsWith("1. Sticky Note (no author)"),
                 qPrintable(sheets.at(0)));
        // The leading '|' shows that the root's text starts a piece of its own. The whole run is
        // matched at once, which fixes the order: text, status, reply.
        QVERIFY2(sheets.at(0).contains("|Budget looks high|Status: Accepted (set by Ann)|Eve replied: Agreed"),
                 qPrintable(sheets.at(0)));
    }

    // The summary's letters are the comment's: no ligature characters that a
    // search for "figure" or a copy would trip over.
    void lettersComeOutAsTyped_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::newRow("the comment's text") << false;
        QTest::newRow("a reply's text") << true;
    }
    void lettersComeOutAsTyped()
    {
        QFETCH(bool, reply);
        // The sentence contains the letter pairs and triples that fonts like to join: fi in
        // "figure", ffi in "office", ff in "affairs", fl in "flat".
        const QString typed = QStringLiteral("The figure shows office affairs, flat fluff.");
        // In the reply row the root says something else, so the sentence can be found only if the
        // reply's own text came out right.
        AnnotInfo root = writerComment(0, "a", 100, reply ? QStringLiteral("See below") : typed);
        AnnotInfo answer = writerComment(0, "r", 100, typed);
        answer.inReplyTo = "a";
        Options options;
        options.layout = CommentSummary::CommentsOnly;
        const QString text =
            PdfReadBack::pageTexts(write(Comments{{0, reply ? QList<AnnotInfo>{root, answer} : QList{root}}},
                                         options))
                .join('|');
        QVERIFY2(text.contains(typed), qPrintable(text));
        // U+FB00 to U+FB06 are Unicode's Latin ligature characters, from ff to st.
        for (char16_t ligature = 0xFB00; ligature <= 0xFB06; ++ligature) {
            QVERIFY(!text.contains(QChar(ligature)));
        }
    }

    void entriesThatDoNotFitGoOnTogether()
    {
        // The third entry is taller than the room left beside the picture but
        // not than a sheet; the two short ones after it would fit there.
        const auto lines = [](int count) {
            QStringList text;
            for (int line = 1; line <= count; ++line) {
                text.append(QStringLiteral("line %1").arg(line));
            }
            return text.join('\n');
        };
        // Entries 1 and 2 have 10 lines each, entry 3 has 32, and 4 and 5 have a single word.
        // Their tops run from 100 to 500 in steps of 100, so the order down the page equals the
        // list order.
        QList<AnnotInfo> list;
        for (int i = 0; i < 5; ++i) {
            list.append(writerComment(0, QString::number(i), 100 + 100 * i,
                                      i < 2    ? lines(10)
                                      : i == 2 ? lines(32)
                                               : QStringLiteral("short")));
        }
        Options options; // connector lines
        const QString path = write(Comments{{0, list}}, options);
        const QStringList sheets = PdfReadBack::pageTexts(path);
        QCOMPARE(sheets.size(), 2);
        QVERIFY2(sheets.at(0).contains("1. Sticky Note") && sheets.at(0).contains("2. Sticky Note"),
                 qPrintable(sheets.at(0)));
        // Looking for both the title and the last line of entry 3 shows that it was neither
        // started nor partly drawn on the first sheet.
        QVERIFY2(!sheets.at(0).contains("3. Sticky Note") && !sheets.at(0).contains("line 32"),
                 qPrintable(sheets.at(0)));
        const QString continued = sheets.at(1);
        QVERIFY2(continued.startsWith("Page 1 (continued)|3. Sticky Note"), qPrintable(continued));
        // Entries 4 and 5 must follow entry 3 instead of filling the gap it left; otherwise the
        // numbers would be out of order for a reader.
        QVERIFY(continued.indexOf("line 32") < continued.indexOf("4. Sticky Note"));
        QVERIFY(continued.indexOf("4. Sticky Note") < continued.indexOf("5. Sticky Note"));
        QCOMPARE(PdfReadBack::pageSizes(path), QStringList(2, "792 x 612"));
    }

    void aPageHeadingNeedsFortyPoints_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<QStringList>("sheets");

        // The limit is inclusive: exactly 40 points keep the heading on the sheet, one point less
        // moves it to a new one.
        QTest::newRow("40 points left") << 40.0 << QStringList{"above|Page 1"};
        QTest::newRow("39 points left") << 39.0 << QStringList{"above", "Page 1"};
    }

    void aPageHeadingNeedsFortyPoints()
    {
        QFETCH(double, left);
        QFETCH(QStringList, sheets);
        const QString path = m_dir.filePath(QStringLiteral("heading-%1.pdf").arg(left));
        {
            // The inner block ends the painter first and then the writer, in reverse order of
            // declaration, so the PDF is complete before it is read back.
            QPdfWriter writer(path);
            // At 72 dots per inch one device unit is one point, so the numbers below are points.
            writer.setResolution(72);
            writer.setPageLayout(
                QPageLayout(QPageSize(QSizeF(612, 792), QPageSize::Point, QString(), QPageSize::ExactMatch),
                            QPageLayout::Portrait, QMarginsF()));
            QPainter painter(&writer);
            CommentSummary::PageCursor cursor{&writer, &painter, QSizeF(612, 792), 36};
            // Gives the first sheet some text, so that a page break before the heading shows up as
            // two separate strings.
            cursor.drawBlock("above", 36, 576, CommentSummary::summaryFont(9, false), Qt::black, true);
            // Sets the cursor by hand to leave the wanted room above the 36-point bottom margin: y
            // is 716 for 40 points and 717 for 39.
            cursor.y = 792 - 36 - left;
            CommentSummary::drawPageHeading(cursor, 0);
        }
        QCOMPARE(PdfReadBack::pageTexts(path), sheets);
    }

    // A write that fails says why and leaves no file; a full disk is a
    // file-size limit here (set for this process while the summary is
    // written, its signal ignored as the program ignores it).
    void aFailedWriteSaysSo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("limit"); // bytes; 0: none
        QTest::addColumn<QString>("sentence");

        QTest::newRow("a folder that does not exist")
            << "missing/summary.pdf" << 0 << "Couldn't write the summary file (No such file or directory).";
        QTest::newRow("a full disk") << "summary.pdf" << 2000 << "Couldn't write the summary file (File too large).";
    }

    void aFailedWriteSaysSo()
    {
        QFETCH(QString, name);
        QFETCH(int, limit);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QString error;
        rlimit before{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // SIGXFSZ ends the process by default. Ignored, it lets the write past the limit fail with
        // EFBIG, whose text is "File too large".
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (limit > 0) {
            // Lowers the soft limit only. The hard limit stays at its old value, because an
            // ordinary process could not raise it again afterwards.
            const rlimit tight{rlim_t(limit), before.rlim_max};
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &tight) == 0);
        }
        const bool written = CommentSummary::write(*m_engine, m_three, "report.pdf",
                                                   Comments{{0, {writerComment(0, "a", 100, "x")}}}, Options{},
                                                   path, &error);
        ::setrlimit(RLIMIT_FSIZE, &before);
        // Runs after the limit has been put back, so no write can meet the signal's default action
        // while the limit is tight. Both are restored before the result is checked, since a
        // failing check returns from the test at once.
        std::signal(SIGXFSZ, previous);
        QVERIFY(!written);
        QCOMPARE(error, sentence);
        // Hidden files are listed too, so a leftover with a dot name would also be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Stop while the pages are drawn: no file is left, and the sentence says
    // it was stopped; the writer told its progress before each page.
    void aStoppedSummaryLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("summary.pdf"));
        QString error;
        QList<std::pair<int, int>> progress;
        // Returning false stops the writer. It goes on at (0, 2) and stops at (1, 2), so the first
        // page is let through and the second is not.
        const auto proceed = [&progress](int done, int total) {
            progress.append({done, total});
            return done < 1;
        };
        const bool written = CommentSummary::write(
            *m_engine, m_three, "report.pdf",
            Comments{{0, {writerComment(0, "a", 100, "x")}}, {2, {writerComment(2, "b", 100, "y")}}}, Options{},
            path, &error, proceed);
        QVERIFY(!written);
        QCOMPARE(error, QStringLiteral("Stopped."));
        // The total is 2 although the document has three pages: with these options just the pages
        // with comments count. There is no third call after the refusal.
        QCOMPARE(progress, (QList<std::pair<int, int>>{{0, 2}, {1, 2}}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

// Q_OBJECT in a .cpp file needs the moc output included in that same file, after the class, as the
// next line does.
QUORVALE_TEST(CommentSummaryWriterTest)
#include "CommentSummaryWriterTest.moc"
