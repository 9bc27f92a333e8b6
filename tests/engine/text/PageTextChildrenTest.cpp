/*
 * Runs the engine with helper processes that read page texts beside it, and holds each result
 * against what the engine makes alone. The engine starts the children for a search, a range of
 * pages or a batch, hands them a job and decodes the records they send back; pages they fail to
 * deliver it makes itself. Children are made to exit, write garbage or stay silent to show that
 * results do not change. Other tests take the job and record formats by themselves, altering
 * single bytes at known offsets. Tests with children end by checking that none is left running.
 */
#include "BuildTree.h"
#include "TestEngine.h"
#include "TestRegistry.h"
#include "TextChildSettings.h"

#include "ContentFixtures.h"
#include "EngineAnswers.h"
#include "TestPdf.h"
#include "security/RedactionCheck.h"
#include "text/PageTextBatch.h"
#include "text/PageTextChild.h"
#include "text/PageTextChildren.h"
#include "text/PageTextWire.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <functional>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace {

// The page-text children of this process that are alive.
QList<pid_t> liveChildren()
{
    // Reads /proc, so it works on Linux. A child that has ended but has not been waited for has an
    // empty command line there and does not count as alive.
    QList<pid_t> found;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // A process may end between the listing and this line, and some entries of /proc are no
        // processes; both are passed over.
        if (!stat.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (name) state ppid ...
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
        // The split at the closing parenthesis skips the process name, which may hold blanks. Of
        // "4242 (name) S 4100 ..." the part after it gives S as field 0 and the parent 4100 as
        // field 1.
        if (fields.value(1) == self.toLatin1() && command.readAll().contains("--page-text")) {
            found.append(entry.toInt());
        }
    }
    return found;
}

// Every page of the document searched for the word as the find bar asks,
// queued all at once (from inside an engine job).
void requestSearch(TestEngine& engine, int docId, int pages, const QString& word)
{
    // Being one job, the loop queues all requests before the engine can take up the first, so the
    // engine sees the whole search waiting. Each request has a number of its own, 900000 + page;
    // the 5 is the value the cancelling test later names.
    engine.onEngine<bool>([&] {
        for (int page = 0; page < pages; ++page) {
            engine.requestFind(docId, page, word, false, false, 900000 + page, 5, 1);
        }
        return true;
    });
}

// The answers of such a search, in order.
QList<EngineAnswers::Find> searchAll(TestEngine& engine, int docId, int pages, const QString& word)
{
    // Has to exist before the first request, so that it is there when answers arrive.
    EngineAnswers answers(engine);
    requestSearch(engine, docId, pages, word);
    // If the answers do not settle the list stays empty, and the callers' checks of its size fail.
    if (!answers.settle()) {
        return {};
    }
    return answers.finds;
}

// Compares position by position, so answers in another order count as different.
bool sameMatches(const QList<EngineAnswers::Find>& a, const QList<EngineAnswers::Find>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).page != b.at(i).page || a.at(i).matches.size() != b.at(i).matches.size()) {
            return false;
        }
        for (qsizetype k = 0; k < a.at(i).matches.size(); ++k) {
            const FindMatch& x = a.at(i).matches.at(k);
            const FindMatch& y = b.at(i).matches.at(k);
            if (x.firstChar != y.firstChar || x.charCount != y.charCount || x.boxes != y.boxes) {
                return false;
            }
        }
    }
    return true;
}

// Equal to the last bit: codes, and each box's four sides.
bool sameText(const PageText& a, const PageText& b)
{
    // The glyph boxes are left out of the comparison; the records' tests below make texts without
    // them.
    if (a.codes != b.codes || a.boxes.size() != b.boxes.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.boxes.size(); ++i) {
        // QRectF's own == allows for small differences. Comparing the sides one by one leaves no
        // such room.
        const QRectF& x = a.boxes.at(i);
        const QRectF& y = b.boxes.at(i);
        if (x.left() != y.left() || x.top() != y.top() || x.right() != y.right() || x.bottom() != y.bottom()) {
            return false;
        }
    }
    return true;
}

// The bytes with the 32-bit word at at set to value.
QByteArray withWord(const QByteArray& bytes, qsizetype at, quint32 value)
{
    // Writing through data() gives the copy bytes of its own, so the record passed in stays as it
    // was. The caller has to keep at + 4 within the size.
    QByteArray changed = bytes;
    std::memcpy(changed.data() + at, &value, 4);
    return changed;
}

quint32 wordAt(const QByteArray& bytes, qsizetype at)
{
    // Copied rather than read through a pointer, because a word inside a record need not be
    // aligned. The byte order is the machine's, the same as in withWord.
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

// Equal to the last bit, field by field.
bool sameBlocks(const QList<TextBlock>& a, const QList<TextBlock>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TextBlock& x = a.at(i);
        const TextBlock& y = b.at(i);
        // Floating-point fields are compared with != and the bounds by their four numbers, so the
        // smallest loss on the way through a record shows.
        if (x.page != y.page || x.objects != y.objects || x.bounds.x() != y.bounds.x() ||
            x.bounds.y() != y.bounds.y() || x.bounds.width() != y.bounds.width() ||
            x.bounds.height() != y.bounds.height() || x.text != y.text || x.pageText != y.pageText ||
            x.fontName != y.fontName || x.fontSize != y.fontSize || x.color != y.color ||
            x.color.isValid() != y.color.isValid() || x.renderMode != y.renderMode || x.rtl != y.rtl ||
            x.alignment != y.alignment || x.lines != y.lines || x.lineSpacing != y.lineSpacing ||
            x.wrapWidth != y.wrapWidth) {
            return false;
        }
    }
    return true;
}

// Two blocks unlike each other in every field.
QList<TextBlock> childBlocks(int page)
{
    // The values are picked to lose something in a careless format: 300/7 has no exact form, 1e-9
    // vanishes in a coarse unit, and U+1D538 takes two UTF-16 units.
    TextBlock first;
    first.page = page;
    // The object numbers may repeat, as the 2 does here, but they may not fall.
    first.objects = {0, 2, 2, 7};
    first.bounds = QRectF(72.125, 91.5, 300.0 / 7, 1e-9);
    first.text = QStringLiteral("Phone: 555\nn\u00e9e \U0001D538");
    first.pageText = QStringLiteral("Phone: 555\u2028n\u00e9e \U0001D538");
    first.fontName = QStringLiteral("ABCDEF+LiberationSans");
    first.fontSize = 11.999999;
    first.color = QColor(10, 20, 30, 128);
    first.renderMode = 3;
    first.lines = 2;
    first.lineSpacing = 14.2;
    first.wrapWidth = 412.75;
    TextBlock second;
    second.page = page;
    // The colour is left invalid and the bounds empty, so a record has to carry the lack of a
    // value as well as a value.
    second.objects = {9};
    second.text = QStringLiteral("\u05D2\u05D1\u05D0");
    second.pageText = second.text;
    second.rtl = true;
    second.alignment = 2;
    second.renderMode = -1;
    return {first, second};
}

QList<TestPdf::Page> childPages(const TestPdf::Page& page, int count)
{
    QList<TestPdf::Page> pages;
    for (int i = 0; i < count; ++i) {
        // A copy per page, so that each gets its own numbered line and not those of the pages
        // before it.
        TestPdf::Page copy = page;
        copy.lines.append(QStringLiteral("page %1 of a search").arg(i + 1));
        pages.append(copy);
    }
    return pages;
}

constexpr int childTestPages = 8;

} // namespace

class PageTextChildrenTest : public QObject
{
    Q_OBJECT

private:
    // Holds the PDFs and scripts of the tests and is removed with the test object. A path in it
    // that is never written serves as the missing program.
    QTemporaryDir m_dir;

private slots:
    void childTextIsTheEnginesOwn_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        const TestPdf::Page plain{{612, 792}, {"Hello world", "a second line"}};
        TestPdf::Page rotated{{400, 700}, {"Turned a quarter"}};
        rotated.rotate = 90;
        TestPdf::Page upside{{595, 842}, {"Turned half way"}};
        upside.rotate = 180;
        TestPdf::Page empty;
        // A drawn line and no text at all, so the page's text is empty.
        empty.content = "0 0 m 100 100 l S\n";
        TestPdf::Page fonts{{612, 792}, {"sans"}};
        // The second string is set at 7.5 points and squeezed to 3 percent of its width, which
        // gives boxes far less than a point wide.
        fonts.content = "BT /F2 10 Tf 72 500 Td (mono spaced) Tj ET BT /F1 7.5 Tf 0.5 0.2 Td 3 Tz (tiny) Tj ET\n";
        QTest::newRow("plain") << TestPdf::build(childPages(plain, childTestPages)) << QByteArray();
        QTest::newRow("rotated") << TestPdf::build(childPages(rotated, childTestPages)) << QByteArray();
        QTest::newRow("upside down") << TestPdf::build(childPages(upside, childTestPages)) << QByteArray();
        QList<TestPdf::Page> blank(childTestPages, empty);
        QTest::newRow("no text") << TestPdf::build(blank) << QByteArray();
        QTest::newRow("several fonts") << TestPdf::build(childPages(fonts, childTestPages)) << QByteArray();
        // The file opens with the user password, so a child has to be told it as well.
        QTest::newRow("password") << TestPdf::encrypt(TestPdf::build(childPages(plain, childTestPages)),
                                                      QStringLiteral("user pass"), QStringLiteral("owner"))
                                  << QByteArray("user pass");
    }

    void childTextIsTheEnginesOwn()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        // Made before the engine, so it is in force when the engine starts its work, and destroyed
        // after it, since locals go in reverse order.
        const TextChildSettings settings(childTestPages, PageTextChild::none);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf, password);
        QVERIFY(id != 0);
        // Made on the engine thread, outside the kept texts.
        const QList<PageTextPtr> own = engine.onEngine<QList<PageTextPtr>>([&] {
            QList<PageTextPtr> texts;
            for (int page = 0; page < childTestPages; ++page) {
                texts.append(TestEngine::textOfPage(engine.documentHandle(id), page));
            }
            return texts;
        });
        // The search makes the engine get the text of all eight pages, from itself or the child. A
        // page without a match still has to answer, which the page without text relies on.
        QCOMPARE(searchAll(engine, id, childTestPages, QStringLiteral("a")).size(), childTestPages);
        const PageTextChildren::Stats stats = engine.textChildStats();
        QCOMPARE(stats.started, 1);
        QCOMPARE(stats.failed, 0);
        // How many pages the child delivers depends on timing; one is enough to show that it took
        // part.
        QVERIFY(stats.pagesTaken >= 1);
        for (int page = 0; page < childTestPages; ++page) {
            // These are the texts the search left behind, so a page read by the child is compared
            // here as the engine keeps it.
            const PageTextPtr kept = engine.pageText(id, page);
            QVERIFY(kept && own.at(page));
            QVERIFY2(sameText(*kept, *own.at(page)), qPrintable(QString::number(page)));
        }
        QVERIFY(liveChildren().isEmpty());
    }

    // A child that fails in any way leaves its pages to the engine: the
    // answers are those the engine gives alone.
    void findIsTheSameWhateverTheChildrenDo_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("started");
        QTest::addColumn<int>("failed");
        const QString program = BuildTree::program();
        QTest::newRow("sound") << int(PageTextChild::none) << program << 1 << 0;
        QTest::newRow("exits") << int(PageTextChild::exitAfterFirstPage) << program << 1 << 1;
        QTest::newRow("garbage") << int(PageTextChild::garbageAfterFirstPage) << program << 1 << 1;
        // The child starts but sends nothing, and the engine has to give it up as failed.
        QTest::newRow("silent") << int(PageTextChild::hangBeforeFirstPage) << program << 1 << 1;
        // A program that cannot be found counts neither as started nor as failed.
        QTest::newRow("no program") << int(PageTextChild::none) << m_dir.filePath(QStringLiteral("missing")) << 0
                                    << 0;
    }

    void findIsTheSameWhateverTheChildrenDo()
    {
        QFETCH(int, fault);
        QFETCH(QString, program);
        QFETCH(int, started);
        QFETCH(int, failed);
        const QByteArray pdf = TestPdf::build(childPages(TestPdf::Page{{612, 792}, {"a lighthouse", "the tide"}}, 12));
        // The run without children has a scope of its own, so its engine is gone before the
        // settings for the second run are made.
        QList<EngineAnswers::Find> alone;
        {
            TestEngine engine;
            const int id = engine.openFixture(m_dir, pdf);
            alone = searchAll(engine, id, 12, QStringLiteral("the"));
            // Without the settings, twelve pages do not make the engine start a child, so this
            // result is the engine's own.
            QCOMPARE(engine.textChildStats().started, 0);
        }
        const TextChildSettings settings(12, fault, program);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf);
        const QList<EngineAnswers::Find> helped = searchAll(engine, id, 12, QStringLiteral("the"));
        QCOMPARE(helped.size(), 12);
        // The size is checked first: two searches that both came back empty would also be equal.
        QVERIFY(sameMatches(helped, alone));
        QCOMPARE(engine.textChildStats().started, started);
        QCOMPARE(engine.textChildStats().failed, failed);
        QVERIFY(liveChildren().isEmpty());
    }

    // Children that fail once are not started again for the document: a
    // search that still has many pages to go goes on without them.
    void failedChildrenAreNotStartedAgain_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("started");
        QTest::newRow("exits") << int(PageTextChild::exitAfterFirstPage) << BuildTree::program() << 1;
        QTest::newRow("garbage") << int(PageTextChild::garbageAfterFirstPage) << BuildTree::program()
                                 << 1;
        QTest::newRow("no program") << int(PageTextChild::none) << m_dir.filePath(QStringLiteral("missing")) << 0;
    }

    void failedChildrenAreNotStartedAgain()
    {
        QFETCH(int, fault);
        QFETCH(QString, program);
        QFETCH(int, started);
        const QByteArray pdf = TestPdf::build(childPages(TestPdf::Page{{612, 792}, {"a lighthouse", "the tide"}}, 24));
        // With 24 pages and a child lost early on, many pages are still to come, which is when a
        // new child would be tempting.
        const TextChildSettings settings(4, fault, program);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf);
        QCOMPARE(searchAll(engine, id, 24, QStringLiteral("the")).size(), 24);
        QCOMPARE(engine.textChildStats().started, started);
        // Each child started has failed too, so one column serves for both; for the missing
        // program both are 0.
        QCOMPARE(engine.textChildStats().failed, started);
        // A second search over the same document is one more occasion to start a child, and the
        // count must not move.
        QCOMPARE(searchAll(engine, id, 24, QStringLiteral("tide")).size(), 24);
        QCOMPARE(engine.textChildStats().started, started);
        QVERIFY(liveChildren().isEmpty());
    }

    void anEditedDocumentHasNoChildren()
    {
        // The same number and eight pages do start a child in childTextIsTheEnginesOwn; here the
        // edit has to prevent it.
        const TextChildSettings settings(8, PageTextChild::none);
        TestEngine engine;
        const int id =
            engine.openFixture(m_dir, TestPdf::build(childPages(TestPdf::Page{{612, 792}, {"Hello"}}, 8)));
        // The file no longer holds the cropped page's boxes.
        QVERIFY(engine.cropPages(id, {{6, QRectF(50, 50, 400, 600)}}).ok);
        // The child would read the file, where page 6 is still uncropped, and bring boxes that no
        // longer fit the page.
        QCOMPARE(searchAll(engine, id, 8, QStringLiteral("hello")).size(), 8);
        QCOMPARE(engine.textChildStats().started, 0);
        const PageTextPtr own =
            engine.onEngine<PageTextPtr>([&] { return TestEngine::textOfPage(engine.documentHandle(id), 6); });
        QVERIFY(sameText(*engine.pageText(id, 6), *own));
        // Pages 5 and 6 begin with the same word in the same place. Cropping 50 off the left moves
        // the origin, so a box at x on page 5 lies at x - 50 on page 6.
        QCOMPARE(engine.pageText(id, 6)->boxes.at(0).left(), engine.pageText(id, 5)->boxes.at(0).left() - 50);
    }

    void cancellingOrClosingEndsTheChildren_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("search cancelled") << false;
        QTest::newRow("document closed") << true;
    }

    void cancellingOrClosingEndsTheChildren()
    {
        QFETCH(bool, close);
        // The child never answers: the engine waits on its page until the
        // search goes.
        const TextChildSettings settings(8, PageTextChild::hangBeforeFirstPage);
        TestEngine engine;
        EngineAnswers answers(engine);
        const int id = engine.openFixture(m_dir, TestPdf::build(childPages(TestPdf::Page{{612, 792}, {"x"}}, 8)));
        requestSearch(engine, id, 8, QStringLiteral("x"));
        // Waits until the child is running. Cancelling earlier would leave no child to end, and
        // the test would show nothing.
        QTRY_VERIFY(!liveChildren().isEmpty());
        if (close) {
            engine.close(id);
        } else {
            // The requests were queued with 5 and 1. The call names the same 5 with a 2 and is
            // expected to end them.
            engine.cancelRequests(5, 2);
        }
        // Well before the child would be cut off for its silence.
        QTRY_VERIFY_WITH_TIMEOUT(liveChildren().isEmpty(), 1500);
        QVERIFY(answers.settle());
        // A child ended on purpose is not a failed one. Counted as failed, it would keep children
        // from the document's next search.
        QCOMPARE(engine.textChildStats().failed, 0);
        // The requests withdrawn give no answer, so fewer than eight arrive.
        QVERIFY(answers.finds.size() < 8);
    }

    // A range of pages read as find-and-redact reads it: every page handed
    // over once, in page order, with the text the engine makes alone,
    // whatever the children do; a page that does not load and a document
    // that is not open answer with no text; a reader that stops gets no more.
    void aRangeIsTheEnginesOwnTextInOrder_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("program");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("stopAfter"); // -1: never
        QTest::addColumn<int>("handed");
        QTest::newRow("whole, children") << int(PageTextChild::none) << true << 0 << 12 << true << -1 << 12;
        QTest::newRow("whole, no children")
            << int(PageTextChild::none) << false << 0 << 12 << true << -1 << 12;
        QTest::newRow("middle") << int(PageTextChild::none) << true << 3 << 7 << true << -1 << 7;
        QTest::newRow("one page") << int(PageTextChild::none) << true << 11 << 1 << true << -1 << 1;
        // Pages 8 to 11 have text and 12 to 15 do not exist; all eight are handed over, the last
        // four with a null text.
        QTest::newRow("past the end") << int(PageTextChild::none) << true << 8 << 8 << true << -1 << 8;
        QTest::newRow("child exits")
            << int(PageTextChild::exitAfterFirstPage) << true << 0 << 12 << true << -1 << 12;
        QTest::newRow("child writes garbage")
            << int(PageTextChild::garbageAfterFirstPage) << true << 0 << 12 << true << -1 << 12;
        // A document that is not open still answers for each page asked, each time without text.
        QTest::newRow("not open") << int(PageTextChild::none) << true << 0 << 12 << false << -1 << 12;
        // The reader says stop while it takes the third page, so that page counts and the fourth
        // never comes.
        QTest::newRow("stopped early") << int(PageTextChild::none) << true << 0 << 12 << true << 3 << 3;
        // The stop flag is set before the call, so not even the first page is handed over.
        QTest::newRow("stopped at once") << int(PageTextChild::none) << true << 0 << 12 << true << 0 << 0;
        QTest::newRow("nothing asked") << int(PageTextChild::none) << true << 0 << 0 << true << -1 << 0;
    }

    void aRangeIsTheEnginesOwnTextInOrder()
    {
        QFETCH(int, fault);
        QFETCH(bool, program);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(bool, open);
        QFETCH(int, stopAfter);
        QFETCH(int, handed);
        constexpr int pages = 12;
        const TextChildSettings settings(4, fault,
                                     program ? BuildTree::program() : QString());
        TestEngine engine;
        const QByteArray pdf =
            TestPdf::build(childPages(TestPdf::Page{{612, 792}, {"a lighthouse", "the tide"}}, pages));
        const int opened = engine.openFixture(m_dir, pdf);
        QVERIFY(opened != 0);
        // An id the engine never gave out, while the document itself stays open for the
        // comparison.
        const int id = open ? opened : opened + 1000;
        const QList<PageTextPtr> own = engine.onEngine<QList<PageTextPtr>>([&] {
            QList<PageTextPtr> texts;
            for (int page = 0; page < pages; ++page) {
                texts.append(TestEngine::textOfPage(engine.documentHandle(opened), page));
            }
            return texts;
        });
        // Set from the start in the row that stops at once; elsewhere the reader stops by its
        // return value.
        std::atomic<bool> stop{stopAfter == 0};
        QList<int> order;
        // Called for each page in turn; returning false ends the reading.
        const int read = engine.readPageTexts(id, first, count, stop, [&](int page, PageTextPtr text) {
            order.append(page);
            const bool expected = open && page < pages;
            // A QVERIFY cannot leave the test from inside the callback, so a wrong text puts a -1
            // into the order, which then fails the comparison below. own.at(page) stays in range:
            // it is reached when a text came and was expected, which means page is below pages.
            if (bool(text) != expected || (text && !sameText(*text, *own.at(page)))) {
                order.append(-1);
            }
            // With stopAfter 3 this gives true, true, false: the size already includes the page
            // just taken.
            return stopAfter < 0 || int(order.size()) < stopAfter;
        });
        QCOMPARE(read, handed);
        QList<int> inOrder;
        for (int i = 0; i < handed; ++i) {
            inOrder.append(first + i);
        }
        // Compares numbers and order at once, so a page left out, given twice or out of turn
        // fails, and so does a -1.
        QCOMPARE(order, inOrder);
        // Nothing withdrawn is left queued, and no child outlives the range.
        QVERIFY(engine.waitUntilIdle(30000));
        QCOMPARE(engine.queuedJobCount(), 0);
        QTRY_VERIFY(liveChildren().isEmpty());
        // Holds for the rows that read the whole open document with a program, including those
        // where the child fails: one is started and not replaced. Shorter ranges are not checked
        // for it.
        if (handed == pages && open && program) {
            QCOMPARE(engine.textChildStats().started, 1);
        }
    }

    // On the engine thread a range would wait for jobs only that thread runs.
    void aRangeIsNotReadOnTheEngineThread()
    {
        TestEngine engine;
        const int id =
            engine.openFixture(m_dir, TestPdf::build(childPages(TestPdf::Page{{612, 792}, {"x"}}, 2)));
        const std::atomic<bool> stop{false};
        // onEngine runs the call on the engine thread, where it has to give up at once with 0
        // pages and nothing queued. Waiting there would never end.
        const int read = engine.onEngine<int>(
            [&] { return engine.readPageTexts(id, 0, 2, stop, [](int, PageTextPtr) { return true; }); });
        QCOMPARE(read, 0);
        QCOMPARE(engine.queuedJobCount(), 0);
    }

    // A child that ends without reading a job too large to sit in the
    // channel's buffer: the hand-over fails, the engine goes on.
    void aChildGoneBeforeItsJobFailsTheStart()
    {
        // Stands in for the child program: it ends with success but reads nothing and writes
        // nothing.
        const QString script = m_dir.filePath(QStringLiteral("ends-at-once.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        // Closing writes out what QFile still buffers. Linux also refuses to run a file that is
        // open for writing.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const TextChildSettings settings(8, PageTextChild::none, script);
        // Its content does not matter, as the child never reads it; start() needs an open file to
        // hand on.
        QFile document(m_dir.filePath(QStringLiteral("any.pdf")));
        QVERIFY(document.open(QIODevice::WriteOnly));
        // Every other page: one run each, megabytes of job.
        QList<int> pages;
        // 200000 pages with a gap after each, so no two join into one run and the job grows with
        // their number.
        for (int page = 0; page < 400000; page += 2) {
            pages.append(page);
        }
        // Used without an engine, so the result of start() itself can be checked.
        PageTextChildren children;
        // One list of pages means one child, so the failure counts once.
        QVERIFY(!children.start(1, document.handle(), PageTextWire::Job(), {pages}));
        QCOMPARE(children.stats().failed, 1);
        QVERIFY(liveChildren().isEmpty());
    }

    // Redaction's records: the count of the check, and a marked page's words
    // and annotation entries, come through as they were written.
    void recordsCarrySurvivorsAndMarkedPages_data()
    {
        // A survivor count of -1 means the page was not checked, while 0 means it was checked and
        // nothing was found. The two must stay apart in a record.
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("survivors");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("entries");
        QTest::newRow("text alone") << true << -1 << false << QStringList() << false;
        QTest::newRow("checked clean") << true << 0 << false << QStringList() << false;
        QTest::newRow("checked with survivors") << true << 2 << false << QStringList() << false;
        QTest::newRow("a page that didn't load") << false << -1 << false << QStringList() << false;
        // The words take in an accent, a character of two UTF-16 units, Hebrew letters and an
        // empty string, which has to come back as a word and not be dropped.
        QTest::newRow("a marked page")
            << true << -1 << true
            << QStringList{QStringLiteral("account 4000-1234"), QStringLiteral("4000-1234"),
                           QStringLiteral("n\u00e9e \U0001D538\u05D0\u05D1"), QString()}
            << true;
        QTest::newRow("a marked page, nothing under its marks") << true << -1 << true << QStringList() << false;
    }
    void recordsCarrySurvivorsAndMarkedPages()
    {
        QFETCH(bool, loaded);
        QFETCH(int, survivors);
        QFETCH(bool, marked);
        QFETCH(QStringList, words);
        QFETCH(bool, entries);
        PageText text;
        // The middle box is a null rectangle, as for a blank, and 3.0625 is 49 sixteenths.
        text.codes = {'a', ' ', 'b'};
        text.boxes = {QRectF(QPointF(1, 2), QPointF(3.0625, 4)), QRectF(), QRectF(5, 6, 7, 8)};
        PageTextWire::MarkedPage page;
        page.words = words;
        if (entries) {
            // One entry has neither name nor numbers of its own, one has a negative first value,
            // and the last goes to both ends of the int range.
            page.prints = {{12, QString(), {}},
                           {-1, QString(), {}},
                           {28, QStringLiteral("n\u00e9 #1"), {-7200, 100, INT_MAX, INT_MIN}}};
        }
        QByteArray bytes;
        if (marked) {
            PageTextWire::appendMarkedPage(&bytes, 3, page);
        } else {
            // A null text pointer writes the record of a page that did not load.
            PageTextWire::appendPage(&bytes, 3, loaded ? &text : nullptr, survivors);
        }
        // A second record follows directly, so the decoder has to find the end of the first by
        // itself.
        PageTextWire::appendPage(&bytes, 4, &text);
        PageTextWire::Decoder decoder;
        // Byte by byte: a record is taken only when all of it is there.
        for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
            decoder.feed(bytes.constData() + i, 1);
        }
        PageTextWire::Record read;
        // All bytes but the last have been fed by now: the first record is complete, the second is
        // one byte short.
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::page);
        QCOMPARE(read.page, 3);
        QCOMPARE(read.survivors, survivors);
        // A record carries a text or a marked page, never both.
        QCOMPARE(bool(read.text), loaded && !marked);
        QCOMPARE(bool(read.marked), marked);
        if (read.text) {
            QVERIFY(sameText(*read.text, text));
        }
        if (marked) {
            QCOMPARE(read.marked->words, page.words);
            QCOMPARE(read.marked->prints, page.prints);
        }
        // The incomplete record must stay buffered, neither refused nor lost, until its last byte
        // comes.
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::needMore);
        decoder.feed(bytes.constData() + bytes.size() - 1, 1);
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::page);
        QCOMPARE(read.page, 4);
        QVERIFY(read.text && !read.marked);
        // Nothing may be left over, or it would be taken for the start of the next record.
        QCOMPARE(decoder.buffered(), 0);
    }

    void unsoundCountsAndMarkedPagesAreRefused()
    {
        PageText text;
        text.codes = {'a', 'b'};
        text.boxes = {QRectF(0, 0, 1, 1), QRectF(1, 0, 1, 1)};
        QByteArray sound;
        // The starting point is valid: one survivor among two characters.
        PageTextWire::appendPage(&sound, 0, &text, 1);
        QByteArray tooManySurvivors = sound;
        const qint32 three = 3;
        // Bytes 16 to 19 of the header hold the survivor count. Three survivors cannot come from a
        // text of two characters.
        std::memcpy(tooManySurvivors.data() + 16, &three, 4);
        QByteArray unknownForm = sound;
        const quint32 six = 6;
        // Bytes 12 to 15 say which form the record has, and 6 is none that the decoder takes.
        std::memcpy(unknownForm.data() + 12, &six, 4);

        PageTextWire::MarkedPage page;
        page.words = {QStringLiteral("4000-1234")};
        page.prints = {{12, QStringLiteral("name"), {1, 2, 3, 4}}};
        QByteArray marked;
        PageTextWire::appendMarkedPage(&marked, 0, page);
        // The header (20 bytes), the body's length, the word count, the
        // first word's length.
        const auto changed = [&marked](qsizetype at, quint32 value) { return withWord(marked, at, value); };
        const quint32 length = wordAt(marked, 20);
        // Bytes 8 to 11 hold the character count, which has to be 0 when the record is a marked
        // page.
        const QByteArray withText = changed(8, 1);
        // A marked page carries -1 as its survivor count; a 0 would claim that it had been
        // checked.
        const QByteArray withSurvivors = changed(16, 0);
        const QByteArray bodyCutShort = changed(20, length - 2);
        // The four added bytes are really there, so the decoder does not wait for more. It has to
        // refuse the body because something is left after the last entry.
        const QByteArray bodyTooLong = changed(20, length + 4) + QByteArray(4, '\0');
        // Has to be refused from the length alone. A decoder that waited for the rest would buffer
        // without end.
        const QByteArray hugeBody = changed(20, 0xffffffffu);
        const QByteArray tooManyWords = changed(24, quint32(PageTextWire::maxChars) + 1);
        // The first word claims more than the whole body holds, so its length has to be checked
        // before it is read.
        const QByteArray wordPastTheBody = changed(28, 1000);
        PageTextWire::Record read;
        for (const QByteArray& bad : {tooManySurvivors, unknownForm, withText, withSurvivors, bodyCutShort,
                                      bodyTooLong, hugeBody, tooManyWords, wordPastTheBody}) {
            PageTextWire::Decoder refusing;
            refusing.feed(bad.constData(), bad.size());
            QCOMPARE(refusing.next(&read), PageTextWire::Decoder::Result::bad);
            // Asked again, the decoder stays at bad. Once a record is unsound there is no telling
            // where the next one starts.
            QCOMPARE(refusing.next(&read), PageTextWire::Decoder::Result::bad);
        }
        // The unchanged records pass, so the refusals above come from the changed bytes and not
        // from the way the records are built.
        for (const QByteArray& good : {sound, marked}) {
            PageTextWire::Decoder reading;
            reading.feed(good.constData(), good.size());
            QCOMPARE(reading.next(&read), PageTextWire::Decoder::Result::page);
        }
    }

    // A page's blocks come through as they were written, each field to the
    // last bit; a page without blocks and one that didn't load too.
    void blocksRecordsComeThroughWhole()
    {
        const QList<TextBlock> blocks = childBlocks(5);
        QByteArray bytes;
        PageTextWire::appendBlocksPage(&bytes, 5, blocks);
        // An empty list and a page that did not load are written differently: the first comes back
        // as blocks without entries, the second with no blocks at all.
        PageTextWire::appendBlocksPage(&bytes, 6, {});
        PageTextWire::appendPage(&bytes, 7, nullptr);
        PageTextWire::Decoder decoder;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            decoder.feed(bytes.constData() + i, 1);
        }
        PageTextWire::Record read;
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::page);
        QCOMPARE(read.page, 5);
        QVERIFY(read.blocks && !read.text && !read.marked);
        QVERIFY(sameBlocks(*read.blocks, blocks));
        // An invalid colour has to stay invalid and not turn into black.
        QVERIFY(!read.blocks->at(1).color.isValid());
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::page);
        QCOMPARE(read.page, 6);
        QVERIFY(read.blocks && read.blocks->isEmpty());
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::page);
        QCOMPARE(read.page, 7);
        QVERIFY(!read.blocks && !read.text);
        // All three records are used up, and an empty buffer asks for more; it is not an error.
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::needMore);
    }

    // Blocks the engine never makes, and bytes that are no blocks record,
    // are refused.
    void unsoundBlocksAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Writes a record from blocks whose first one has been changed. The writer puts down such
        // values as they are, so the refusal has to come from the decoder.
        const auto written = [](const std::function<void(TextBlock&)>& change) {
            QList<TextBlock> blocks = childBlocks(0);
            change(blocks[0]);
            QByteArray bytes;
            PageTextWire::appendBlocksPage(&bytes, 0, blocks);
            return bytes;
        };
        // The rows made from this record change its bytes instead, for faults in its structure
        // that no block could bring about.
        QByteArray sound;
        PageTextWire::appendBlocksPage(&sound, 0, childBlocks(0));
        // The header (20 bytes), the body's length, the block count, the
        // first block's object count and its four objects, its bounds.
        const auto changed = [&sound](qsizetype at, quint32 value) { return withWord(sound, at, value); };
        const quint32 length = wordAt(sound, 20);
        const double nan = std::nan("");
        // The numbers fall from 3 to 1. Equal neighbours are allowed, as in the sound record.
        QTest::newRow("objects out of order") << written([](TextBlock& b) { b.objects = {3, 1}; });
        QTest::newRow("a negative object") << written([](TextBlock& b) { b.objects = {-1, 4}; });
        QTest::newRow("bounds of negative width") << written([](TextBlock& b) { b.bounds = QRectF(5, 5, -1, 2); });
        QTest::newRow("bounds of no number") << written([nan](TextBlock& b) { b.bounds = QRectF(nan, 5, 1, 2); });
        QTest::newRow("a size of no number") << written([nan](TextBlock& b) { b.fontSize = nan; });
        // Infinity is no usable width either, so a check against NaN alone is not enough.
        QTest::newRow("an endless wrap width") << written([](TextBlock& b) { b.wrapWidth = INFINITY; });
        QTest::newRow("line spacing of no number") << written([nan](TextBlock& b) { b.lineSpacing = nan; });
        QTest::newRow("no lines") << written([](TextBlock& b) { b.lines = 0; });
        // 2 is still valid, as the second sound block uses it.
        QTest::newRow("an unknown alignment") << written([](TextBlock& b) { b.alignment = 3; });
        QTest::newRow("with text") << changed(8, 1);
        QTest::newRow("with survivors") << changed(16, 0);
        QTest::newRow("body cut short") << changed(20, length - 2);
        // The added bytes are present, so the decoder meets a surplus and not a record still on
        // its way.
        QTest::newRow("body too long") << changed(20, length + 4) + QByteArray(4, '\0');
        QTest::newRow("too many blocks") << changed(24, quint32(PageTextWire::maxChars) + 1);
        // At byte 28 the first block begins with its object count. The limit on it keeps a false
        // count from claiming memory before the body is checked.
        QTest::newRow("too many objects") << changed(28, (1u << 24) + 1);
        // The first block's colour flag and value lie after its strings.
        const qsizetype strings = 28 + 4 + 16 + 32 + 3 * 4 +
                                  2 * (childBlocks(0)[0].text.size() + childBlocks(0)[0].pageText.size() +
                                       childBlocks(0)[0].fontName.size()) +
                                  8;
        // With these blocks the offset is 210: 28 + 4 + 16 + 32 + 12 = 92 up to the strings'
        // characters, 2 bytes for each of their 17 + 17 + 21 units, and 8 more. A change to the
        // strings in childBlocks moves it along.
        QByteArray flag = sound;
        // The flag says whether the block has a colour, so 0 and 1 are its values.
        flag[strings] = 2;
        QTest::newRow("a colour flag of 2") << flag;
        // The colour is taken away but the strings stay, so the offset still fits. The value
        // beside a flag of 0 is then filled with bytes that mean nothing, which has to be refused
        // as well.
        QByteArray stray = written([](TextBlock& b) { b.color = QColor(); });
        std::memcpy(stray.data() + strings + 1, "\x01\x02\x03\x04", 4);
        QTest::newRow("a value beside no colour") << stray;
        QByteArray rtl = sound;
        // One byte of flag, 4 of colour and 4 more lie before the direction, which puts it at 219.
        rtl[strings + 1 + 4 + 4] = 2;
        QTest::newRow("a direction of 2") << rtl;
    }
    void unsoundBlocksAreRefused()
    {
        QFETCH(QByteArray, bytes);
        PageTextWire::Decoder decoder;
        decoder.feed(bytes.constData(), bytes.size());
        PageTextWire::Record read;
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::bad);
        // As with the other records, a decoder that has refused once goes on refusing.
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::bad);
    }

    void jobsCarryTheMarksOfTheirPages()
    {
        PageTextWire::Job job;
        job.length = 12345;
        job.password = "secret";
        // A span is a first page and a count: pages 0 to 2, and page 7. The marks below lie on
        // pages within them, and page 7 has an entry without any rectangle.
        job.spans = {{0, 3}, {7, 1}};
        job.words = true;
        job.marks = {{1, {QRectF(0.1, 0.2, 30.3, 40.4), QRectF(-5, 700, 1e-3, 12)}}, {7, {}}};
        job.overlayTexts = {{1, 2}, {7, 0}};
        const QByteArray bytes = PageTextWire::encodeJob(job);
        PageTextWire::Job read;
        QVERIFY(PageTextWire::decodeJob(bytes, &read));
        QCOMPARE(read.length, job.length);
        QCOMPARE(read.password, job.password);
        QCOMPARE(read.spans, job.spans);
        QCOMPARE(read.words, true);
        QCOMPARE(read.marks, job.marks);
        QCOMPARE(read.overlayTexts, job.overlayTexts);
        // A job cut short has to be refused whether one byte or a larger part of its last fields
        // is gone.
        for (qsizetype cut : {qsizetype(1), qsizetype(9), qsizetype(17)}) {
            QVERIFY(!PageTextWire::decodeJob(bytes.left(bytes.size() - cut), &read));
        }
        // A byte too many is refused too; a job has to end exactly where its last field does.
        QVERIFY(!PageTextWire::decodeJob(bytes + QByteArray(1, '\0'), &read));

        // A job of text blocks carries the stored font names; it can't ask
        // for marked pages' words too.
        PageTextWire::Job blocks;
        blocks.spans = {{2, 5}};
        blocks.blocks = true;
        blocks.storedNames = {{QStringLiteral("LiberationSans"), QStringLiteral("ABCDEF+LiberationSans")},
                              {QStringLiteral("n\u00e9"), QString()}};
        const QByteArray blockBytes = PageTextWire::encodeJob(blocks);
        // The same variable is read into again. It held words = true from the first job, so the
        // check below also shows that old values do not stay.
        QVERIFY(PageTextWire::decodeJob(blockBytes, &read));
        QCOMPARE(read.blocks, true);
        QCOMPARE(read.words, false);
        QCOMPARE(read.storedNames, blocks.storedNames);
        QVERIFY(!PageTextWire::decodeJob(blockBytes.left(blockBytes.size() - 1), &read));
        // encodeJob writes the contradiction down without objecting; it is decodeJob, on the
        // receiving side, that refuses it.
        blocks.words = true;
        QVERIFY(!PageTextWire::decodeJob(PageTextWire::encodeJob(blocks), &read));
    }

    // One job's pages read with the children beside the engine (the marked
    // pages before applying redactions, the check of the rewritten pages):
    // each page is what the engine makes alone, words, annotation entries and
    // check included, whatever the children do and whichever way they read
    // the document.
    void aBatchIsTheEnginesOwnWhateverTheChildrenDo_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("fromBytes");
        QTest::addColumn<bool>("check");
        // Held as an int because a row's value must have exactly the column's type, and the column
        // is int.
        const int none = PageTextChild::none;
        QTest::newRow("file, marked pages") << none << true << false << false;
        QTest::newRow("bytes, marked pages") << none << true << true << false;
        QTest::newRow("bytes, checked") << none << true << true << true;
        QTest::newRow("file, checked") << none << true << false << true;
        QTest::newRow("no program") << none << false << true << true;
        QTest::newRow("a child exits") << int(PageTextChild::exitAfterFirstPage) << true << true << true;
        QTest::newRow("a child writes garbage") << int(PageTextChild::garbageAfterFirstPage) << true << false
                                                << true;
        QTest::newRow("a child exits, marked pages")
            << int(PageTextChild::exitAfterFirstPage) << true << false << false;
    }
    void aBatchIsTheEnginesOwnWhateverTheChildrenDo()
    {
        QFETCH(int, fault);
        QFETCH(bool, program);
        QFETCH(bool, fromBytes);
        QFETCH(bool, check);
        constexpr int pages = 10;
        TestPdf::Page page{{612, 792}, {"a lighthouse 4000-1234", "the tide"}};
        // Two annotations, one with a name and one without, so each marked page has to come back
        // with two entries.
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /NM (box) >>"),
                          QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [60 60 80 80] >>")};
        const QByteArray pdf = TestPdf::build(childPages(page, pages));
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("batch.pdf")), pdf);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const TextChildSettings settings(2, fault, program ? BuildTree::program() : QString());
        PageTextChildren::setTestLimits(2, 3, fault);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf);
        QVERIFY(id != 0);
        PageTextWire::Job job;
        job.length = quint64(pdf.size());
        // A job either collects the words under the marks or checks for survivors; the column
        // decides which.
        job.words = !check;
        // The first line of every other page when checking, of every page
        // before applying (a page past the end too).
        const QList<int> wanted{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
        for (int page : wanted) {
            // When checking, the marked pages are 0, 2, 4, 6, 8 and 12, and the odd ones go
            // without marks. Inside this loop, page is the number and hides the test page above.
            if (!check || page % 2 == 0) {
                job.marks.insert(page, {QRectF(60, 700, 200, 40)});
                job.overlayTexts.insert(page, 0);
            }
        }
        // Makes one page the engine's way. The batch gets it for the pages the children do not
        // deliver, and the comparison below uses it as the yardstick.
        const auto make = [&engine, id, &job](int page) {
            const QList<QRectF> marks = job.marks.value(page);
            const FPDF_DOCUMENT doc = engine.documentHandle(id);
            PageTextBatch::Page made;
            if (job.words) {
                // A page that does not load gives nothing here, so marked stays null.
                if (auto marked = RedactionCheck::readMarked(doc, page, marks)) {
                    made.marked = std::make_shared<const PageTextWire::MarkedPage>(std::move(*marked));
                }
                return made;
            }
            // A page without marks gets a null pointer and not an empty list, which leaves it
            // unchecked.
            RedactionCheck::PageRead read =
                RedactionCheck::readPage(doc, page, job.marks.contains(page) ? &marks : nullptr, 0);
            // The batch is expected to come without glyph boxes, so the engine's own pages drop
            // them to look the same.
            if (read.text) {
                read.text->glyphBoxes = {};
            }
            return PageTextBatch::Page{std::move(read.text), read.survivors, nullptr, nullptr};
        };
        // The count runs on across batches, so the growth since this point is what tells.
        const qint64 fromChildren = PageTextBatch::pagesFromChildren();
        // Runs on the engine thread, because make uses the document handle there. The children
        // read either the open file or the bytes given.
        const QHash<int, PageTextBatch::Page> batch = engine.onEngine<QHash<int, PageTextBatch::Page>>([&] {
            return fromBytes ? PageTextBatch::readBytes(pdf, job, wanted, make)
                             : PageTextBatch::read(file.handle(), job, wanted, make);
        });
        // Page 12 does not exist but has to be in the answer, which makes eleven entries.
        QCOMPARE(batch.size(), wanted.size());
        int checkedWithSurvivors = 0;
        int withWords = 0;
        for (int page : wanted) {
            const PageTextBatch::Page own = engine.onEngine<PageTextBatch::Page>([&] { return make(page); });
            const PageTextBatch::Page got = batch.value(page);
            // Presence is compared before content, so the pointers followed below are known to be
            // set on both sides.
            QCOMPARE(bool(got.text), bool(own.text));
            QCOMPARE(got.survivors, own.survivors);
            QCOMPARE(bool(got.marked), bool(own.marked));
            checkedWithSurvivors += got.survivors > 0 ? 1 : 0;
            if (own.text) {
                QVERIFY2(sameText(*got.text, *own.text), qPrintable(QString::number(page)));
                QVERIFY(got.text->glyphBoxes.isEmpty());
            }
            if (own.marked) {
                QCOMPARE(got.marked->words, own.marked->words);
                QCOMPARE(got.marked->prints, own.marked->prints);
                QCOMPARE(got.marked->prints.size(), 2);
                withWords += got.marked->words.isEmpty() ? 0 : 1;
            }
        }
        // Of the six marked pages, page 12 does not load, which leaves 5 with survivors. Without
        // this count, two sides that both found nothing would pass as equal.
        QCOMPARE(checkedWithSurvivors, check ? 5 : 0);
        // All ten real pages have words under their marks; page 12 has none.
        QCOMPARE(withWords, check ? 0 : pages);
        // With a failing child it is open how many pages it delivered first, so the count is
        // checked for sound children alone.
        if (program && fault == PageTextChild::none) {
            QVERIFY(PageTextBatch::pagesFromChildren() > fromChildren);
        }
        QVERIFY(liveChildren().isEmpty());
    }

    // The text blocks of a document read in one call, with the children
    // beside the engine, are the engine's own of each page, on pages of every
    // kind the text model reads (columns, headings, lists and labels,
    // colours and invisible text, right-to-left text, a tagged font whose
    // stored name only the document holds, a turned page, a page without
    // text, one past the end), whatever the children do.
    void blocksOfPagesAreTheEnginesOwn_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("program");
        QTest::addColumn<QByteArray>("password");
        const int none = PageTextChild::none;
        QTest::newRow("children") << none << true << QByteArray();
        QTest::newRow("children, password") << none << true << QByteArray("user pass");
        QTest::newRow("no program") << none << false << QByteArray();
        QTest::newRow("a child exits") << int(PageTextChild::exitAfterFirstPage) << true << QByteArray();
        QTest::newRow("a child writes garbage") << int(PageTextChild::garbageAfterFirstPage) << true << QByteArray();
    }
    void blocksOfPagesAreTheEnginesOwn()
    {
        QFETCH(int, fault);
        QFETCH(bool, program);
        QFETCH(QByteArray, password);
        // line(72, 586, "2. Eggs") gives "BT /F1 12 Tf 72 586 Td (2. Eggs) Tj ET". The text goes
        // in unescaped, so a lone parenthesis in it would break the string.
        const auto line = [](double x, double y, const QByteArray& text, const QByteArray& state = "/F1 12 Tf") {
            return "BT " + state + " " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" + text +
                   ") Tj ET\n";
        };
        TestPdf::Document document;
        // The number is used below as the object that each page's /TT1 refers to; a negative one
        // means the font could not be added.
        const int tagged = ContentFixtures::addSimpleTrueType(document, "ABCDEF+LiberationSans");
        QVERIFY(tagged >= 0);
        // Page i takes entry i % 6, so each kind comes twice among the 12 pages. The checks at the
        // end rely on this order: right-to-left text at 2, the tagged font at 3 and the empty page
        // at 5.
        const QList<QByteArray> kinds = {
            line(250, 740, "A centred heading", "/F2 16 Tf") + line(72, 700, "Left column one") +
                line(72, 686, "left column two") + line(340, 700, "Right column one") +
                line(340, 686, "right column two") + line(72, 600, "1. Milk and bread") +
                line(72, 586, "2. Eggs") + line(72, 500, "Phone: 555 1234") + line(72, 486, "Date of birth: 1 May"),
            line(72, 700, "Coloured", "0.2 0.4 0.6 rg /F2 10 Tf") + line(72, 600, "Hidden words", "3 Tr /F1 12 Tf") +
                line(72, 586, "more hidden", "3 Tr /F1 12 Tf") + line(72, 400, "Wide", "/F1 30 Tf 150 Tz"),
            line(72, 700, "Left text") + line(400, 600, "ABC", "/F3 12 Tf") + line(400, 500, "ED", "/F3 12 Tf"),
            line(72, 700, "Tagged font text", "/TT1 12 Tf") + line(72, 686, "second line", "/TT1 12 Tf"),
            QByteArray("BT /F1 12 Tf 0 1 -1 0 100 100 Tm (Turned one) Tj ET\n"
                       "BT /F1 12 Tf 0 1 -1 0 114 100 Tm (Turned two) Tj ET\n"),
            QByteArray()};
        constexpr int pages = 12;
        for (int i = 0; i < pages; ++i) {
            TestPdf::Page page;
            page.content = kinds.at(i % kinds.size());
            // The text matrix of entry 4 turns its text a quarter to the left and the page's
            // rotation turns it back, so it reads upright.
            page.rotate = i % kinds.size() == 4 ? 90 : 0;
            page.resources = QStringLiteral("<< /Font << /TT1 @%1 >> >>").arg(tagged);
            document.pages.append(page);
        }
        // Gives the codes A to E right-to-left characters: three Hebrew letters and two Arabic
        // presentation forms. The two short lines of entry 2 are written with them.
        QByteArray pdf = ContentFixtures::withMappedFont(TestPdf::build(document),
                                                         {{'A', QStringLiteral("\u05D0")},
                                                          {'B', QStringLiteral("\u05D1")},
                                                          {'C', QStringLiteral("\u05D2")},
                                                          {'D', QStringLiteral("\uFE91")},
                                                          {'E', QStringLiteral("\uFEFC")}});
        // Encrypted last, so that the font is mapped while the file is still plain.
        if (!password.isEmpty()) {
            pdf = TestPdf::encrypt(pdf, QString::fromLatin1(password), QStringLiteral("owner"));
        }
        const TextChildSettings settings(2, fault, program ? BuildTree::program() : QString());
        PageTextChildren::setTestLimits(2, 2, fault);
        TestEngine engine;
        const int id = engine.openFixture(m_dir, pdf, password);
        QVERIFY(id != 0);
        QList<int> wanted;
        // Goes one past the last page on purpose: 13 pages are asked for and 12 exist.
        for (int page = 0; page <= pages; ++page) {
            wanted.append(page);
        }
        const qint64 fromChildren = PageTextBatch::pagesFromChildren();
        const QList<QList<TextBlock>> read = engine.textBlocksOfPages(id, wanted);
        QCOMPARE(read.size(), wanted.size());
        if (program && fault == PageTextChild::none) {
            QVERIFY(PageTextBatch::pagesFromChildren() > fromChildren);
        }
        // One page at a time: never children.
        for (int page : wanted) {
            // wanted counts up from 0 without gaps, so the page number is also the position in
            // read.
            const QList<TextBlock> own = engine.textBlocks(id, page);
            QVERIFY2(sameBlocks(read.at(page), own), qPrintable(QString::number(page)));
        }
        // The tag before the plus sign has to survive. Without the stored name from the document,
        // a child would have no way to give it.
        QVERIFY(read.at(3).first().fontName.startsWith(QLatin1String("ABCDEF+")));
        // The first block of page 2 is the plain text on the left; the second is the line of
        // Hebrew letters.
        QVERIFY(read.at(2).at(1).rtl);
        // Page 11 is the empty kind, as 11 % 6 is 5, and page 12 does not exist. Both give an
        // empty list, not a missing one.
        QVERIFY(read.at(pages - 1).isEmpty() && read.at(pages).isEmpty());
        QVERIFY(liveChildren().isEmpty());
    }

    // The records the engine reads: anything unsound is refused.
    void unsoundRecordsAreRefused()
    {
        PageText text;
        text.codes = {'a', 'b'};
        // 3.0625 is 49 sixteenths and comes back exactly; the second box is a null rectangle,
        // which is allowed.
        text.boxes = {QRectF(QPointF(1, 2), QPointF(3.0625, 4)), QRectF()};
        QByteArray sound;
        PageTextWire::appendPage(&sound, 7, &text);
        PageTextWire::Decoder decoder;
        PageTextWire::Record read;
        // One byte short is not an error. The decoder has to wait and then give the page once the
        // byte arrives.
        decoder.feed(sound.constData(), sound.size() - 1);
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::needMore);
        decoder.feed(sound.constData() + sound.size() - 1, 1);
        QCOMPARE(decoder.next(&read), PageTextWire::Decoder::Result::page);
        QCOMPARE(read.page, 7);
        QVERIFY(sameText(*read.text, text));

        QByteArray tooMany = sound;
        const qint32 huge = PageTextWire::maxChars + 1;
        // Bytes 8 to 11 hold the character count. One above the limit has to be refused at once,
        // not waited for.
        std::memcpy(tooMany.data() + 8, &huge, 4);
        QByteArray inverted = sound;
        const qint32 left = 1000 * 16; // past its right side
        // The codes of the two characters take 8 bytes after the 20 of the header, then comes the
        // left side of the first box. 16000 sixteenths lie far past its right side at 49.
        std::memcpy(inverted.data() + 20 + 8, &left, 4);
        // The last case does not begin like a record at all, and has to be refused although more
        // bytes might follow.
        for (const QByteArray& bad : {tooMany, inverted, QByteArray(32, 'Z')}) {
            PageTextWire::Decoder refusing;
            refusing.feed(bad.constData(), bad.size());
            QCOMPARE(refusing.next(&read), PageTextWire::Decoder::Result::bad);
        }
    }
};

QUORVALE_TEST(PageTextChildrenTest)
#include "PageTextChildrenTest.moc"
