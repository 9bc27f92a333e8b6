/*
 * Checks the text side of DocumentView by setting its selection, cache and copy state directly and
 * comparing what its methods return, show in the note or put on the clipboard. One engine serves
 * the whole class, while each test builds its own views on it. Some tests fill the page text cache
 * by hand; others open a generated PDF and let the engine read it. The background tests hold the
 * engine with a gate, check the running job, then release it and wait for the end. Tests that open
 * a document destroy the view before closing it.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "EngineAnswers.h"
#include "EngineGate.h"
#include "EngineQueueLog.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace {

using TextPos = DocumentView::TextPos;

// Lays the codes out in one row of boxes 6 wide and 12 high from x 72, so code 2 has its box at x
// 84. White space and control codes get a box too, which keeps codes and boxes the same length.
PageTextPtr textOfCodes(const QList<uint>& codes)
{
    auto page = std::make_shared<PageText>();
    for (int i = 0; i < codes.size(); ++i) {
        page->codes.append(codes.at(i));
        page->boxes.append(QRectF(72 + 6 * i, 72, 6, 12));
    }
    return page;
}

// Gives an empty string when there is no label or it was hidden itself. Asking isHidden rather
// than isVisible matters once the view is hidden: a child that was not hidden itself still gives
// its text then, and the test that hides the view reads the note afterwards.
QString textNote(const DocumentView& view)
{
    return view.noteLabel && !view.noteLabel->isHidden() ? view.noteLabel->text() : QString();
}

} // namespace

// The view's page text: the cache and its answers, folding, positions under
// the pointer, the selection and copying it, also in the background.
class DocumentViewTextTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory, so it is destroyed first should cleanupTestCase not have reset
    // it.
    std::unique_ptr<TestEngine> m_engine;

    std::unique_ptr<DocumentView> view(const DocInfo& doc) { return viewAtPointScale(m_engine.get(), doc); }

    // An open document of count pages, each with three lines of 40 letters.
    DocInfo openLongPages(int count)
    {
        // The page number is padded to two digits, so page 1 reads "page 01" and a search for
        // "page 02" cannot match another page such as 20. The id is stored in the returned info by
        // hand; callers check it against 0 before going on, and close the document themselves.
        QList<TestPdf::Page> pages;
        for (int p = 0; p < count; ++p) {
            TestPdf::Page page;
            for (int line = 0; line < 3; ++line) {
                page.lines.append(QStringLiteral("Line %1 of page %2 with more words to copy")
                                      .arg(line + 1)
                                      .arg(p + 1, 2, 10, QLatin1Char('0')));
            }
            pages.append(page);
        }
        const int docId = m_engine->openFixture(m_dir, TestPdf::build(pages));
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        return doc;
    }

private slots:
    void initTestCase()
    {
        // A failed check returns from the function, so the engine is not created without a
        // directory for the fixtures.
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        // Group separators as the default locale writes them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanupTestCase()
    {
        m_engine.reset();
        // The default locale is global to the process, so it is put back for whatever runs after
        // this class.
        QLocale::setDefault(QLocale::system());
    }

    // A page of -1 marks an unset position. It sorts before page 0 like a plain number, so the
    // last row still gets an ordered pair, and only hasTextSelection tells that nothing is
    // selected.
    void theSelectionIsOrderedByPageThenCharacter_data()
    {
        QTest::addColumn<TextPos>("anchor");
        QTest::addColumn<TextPos>("end");
        QTest::addColumn<TextPos>("from");
        QTest::addColumn<TextPos>("to");
        QTest::addColumn<bool>("selected");
        QTest::newRow("back from page 2 character 10 to page 1 character 5")
            << TextPos{1, 10} << TextPos{0, 5} << TextPos{0, 5} << TextPos{1, 10} << true;
        QTest::newRow("forward on one page") << TextPos{0, 2} << TextPos{0, 7} << TextPos{0, 2} << TextPos{0, 7}
                                             << true;
        QTest::newRow("backward on one page")
            << TextPos{2, 7} << TextPos{2, 2} << TextPos{2, 2} << TextPos{2, 7} << true;
        QTest::newRow("equal ends select nothing")
            << TextPos{1, 4} << TextPos{1, 4} << TextPos{1, 4} << TextPos{1, 4} << false;
        QTest::newRow("an unset end selects nothing")
            << TextPos{-1, 0} << TextPos{1, 4} << TextPos{-1, 0} << TextPos{1, 4} << false;
    }
    void theSelectionIsOrderedByPageThenCharacter()
    {
        QFETCH(TextPos, anchor);
        QFETCH(TextPos, end);
        QFETCH(TextPos, from);
        QFETCH(TextPos, to);
        QFETCH(bool, selected);
        auto v = view(viewTestPages(3));
        v->selAnchor = anchor;
        v->selEnd = end;
        const auto [first, last] = v->normalisedSelection();
        QCOMPARE(first.page, from.page);
        QCOMPARE(first.charIndex, from.charIndex);
        QCOMPARE(last.page, to.page);
        QCOMPARE(last.charIndex, to.charIndex);
        QCOMPARE(v->hasTextSelection(), selected);
    }

    void selectedTextJoinsPagesWithLineBreaks_data()
    {
        // A page marked "-" is left out of the cache, while an empty string is cached as a page
        // with no characters. Both must give no text and no line break. An end of INT_MAX means up
        // to the end of that page.
        QTest::addColumn<QStringList>("pages"); // "-" for a page without text
        QTest::addColumn<TextPos>("anchor");
        QTest::addColumn<TextPos>("end");
        QTest::addColumn<QString>("text");
        const QStringList three{"One", "Two", "Three"};
        QTest::newRow("select all of three pages") << three << TextPos{0, 0} << TextPos{2, INT_MAX}
                                                   << "One\nTwo\nThree";
        QTest::newRow("none after a page ending in a line feed")
            << QStringList{"One\n", "Two", "Three\n"} << TextPos{0, 0} << TextPos{2, INT_MAX}
            << "One\nTwo\nThree\n";
        // The first page already ends in a line feed once its CR LF is folded, so no second break
        // is put before "c". A CR without an LF after it stays as it is.
        QTest::newRow("the page text's CR LF pairs become LF, also between pages")
            << QStringList{"a\r\nb\r\n", "c\rd"} << TextPos{0, 0} << TextPos{1, INT_MAX} << "a\nb\nc\rd";
        // The characters are a, CR, LF, b, so an end of 2 takes "a" and the CR only. The cut pair
        // must still give a line feed, not a stray CR.
        QTest::newRow("a selection ending between CR and LF ends in LF")
            << QStringList{"a\r\nb"} << TextPos{0, 0} << TextPos{0, 2} << "a\n";
        QTest::newRow("one starting between them takes the LF")
            << QStringList{"a\r\nb"} << TextPos{0, 2} << TextPos{0, INT_MAX} << "\nb";
        QTest::newRow("from a character to a character across pages")
            << three << TextPos{0, 1} << TextPos{2, 3} << "ne\nTwo\nThr";
        QTest::newRow("backwards the same") << three << TextPos{2, 3} << TextPos{0, 1} << "ne\nTwo\nThr";
        QTest::newRow("a page without text adds nothing, not even a break")
            << QStringList{"One", "-", "Three"} << TextPos{0, 0} << TextPos{2, INT_MAX} << "One\nThree";
        QTest::newRow("nor does a page without characters")
            << QStringList{"One", "", "Three"} << TextPos{0, 0} << TextPos{2, INT_MAX} << "One\nThree";
        QTest::newRow("an end past the page's characters stops at its end")
            << three << TextPos{1, 1} << TextPos{1, 99} << "wo";
        QTest::newRow("control characters and byte-order marks go, tabs stay")
            << QStringList{QString("a\tb") + QChar(0x7) + QChar(0xFEFF) + "c" + QChar(0xFFFE)}
            << TextPos{0, 0} << TextPos{0, INT_MAX} << "a\tbc";
        // Positions count whole code points, not UTF-16 units: x is 0, the emoji 1 and y 2. From 1
        // to 2 therefore gives both surrogates of the emoji; counting units would cut it in half.
        QTest::newRow("a character beyond the basic plane") << QStringList{QString::fromUcs4(U"x\U0001F600y")}
                                                            << TextPos{0, 1} << TextPos{0, 2}
                                                            << QString::fromUcs4(U"\U0001F600");
        QTest::newRow("nothing selected") << three << TextPos{1, 2} << TextPos{1, 2} << "";
    }
    void selectedTextJoinsPagesWithLineBreaks()
    {
        QFETCH(QStringList, pages);
        QFETCH(TextPos, anchor);
        QFETCH(TextPos, end);
        auto v = view(viewTestPages(int(pages.size())));
        for (int page = 0; page < pages.size(); ++page) {
            if (pages.at(page) != QLatin1String("-")) {
                v->pageTexts.insert(page, viewTestText(pages.at(page)));
            }
        }
        v->selAnchor = anchor;
        v->selEnd = end;
        QTEST(v->selectedText(), "text");
    }

    // Unlike the selected text, which keeps tabs and line breaks, pageText turns each run of white
    // space into one blank. It does not trim: a trailing line feed leaves a blank at the end, as
    // leading white space does at the start. Removed control characters leave no blank behind.
    void pageTextFoldsWhiteSpace_data()
    {
        QTest::addColumn<QList<uint>>("codes");
        QTest::addColumn<QString>("text");
        QTest::newRow("a, tab, tab, b, space, space, c, line feed")
            << QList<uint>{'a', '\t', '\t', 'b', ' ', ' ', 'c', '\n'} << "a b c ";
        QTest::newRow("carriage return and line feed are one blank")
            << QList<uint>{'x', '\r', '\n', 'y'} << "x y";
        QTest::newRow("leading white space is one blank") << QList<uint>{' ', '\t', 'z'} << " z";
        QTest::newRow("control characters and byte-order marks go")
            << QList<uint>{'a', 0x1, 0xFEFF, 'b', 0xFFFE, 0x1F} << "ab";
        QTest::newRow("no characters") << QList<uint>{} << "";
    }
    void pageTextFoldsWhiteSpace()
    {
        QFETCH(QList<uint>, codes);
        auto v = view(viewTestPages(1));
        v->pageTexts.insert(0, textOfCodes(codes));
        QTEST(v->pageText(0), "text");
    }

    // Page 5 lies outside the two pages and must give an empty string like page 1, which is
    // inside. Neither may leave an entry in the cache, where it would pass for a page whose text
    // had been read.
    void pageTextOfAPageWithoutTextIsEmpty()
    {
        auto v = view(viewTestPages(2));
        QCOMPARE(v->pageText(1), QString());
        QCOMPARE(v->pageText(5), QString());
        QVERIFY(v->pageTexts.isEmpty());
    }

    void pageTextFetchesAndCachesTheText()
    {
        const int docId = m_engine->openFixture(m_dir, TestPdf::pages(2));
        DocInfo doc = m_engine->info(docId);
        doc.docId = docId;
        auto v = view(doc);
        QCOMPARE(v->pageText(1).trimmed(), QStringLiteral("Page 2"));
        QVERIFY(v->pageTexts.contains(1));
        // Page 0 may or may not be at hand by now, so either outcome passes. What must hold is
        // that text given out is also in the cache.
        QVERIFY(!v->pageTextData(0, false) || v->pageTexts.contains(0));
        v.reset();
        m_engine->close(docId);
    }

    // The caret goes before or after the nearest letter, depending on which half the point is in:
    // x 73 is left of the middle of H at 75, so 0; x 83 is right of the middle of e at 81, so 2.
    // The index is given even when the point is too far to count as near. The reach is wider
    // sideways than upwards: 10 points to the right is near, 7 points above is not.
    void charAtFindsTheCaretUnderThePointer_data()
    {
        // "Hello" on one line: boxes from x 72 to 102, y 72 to 84; then a line
        // feed and "World" on the next line, y 86 to 98.
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("charIndex");
        QTest::addColumn<bool>("near");
        QTest::newRow("left half of a letter is before it") << QPointF(73, 78) << 0 << true;
        QTest::newRow("right half of a letter is after it") << QPointF(83, 78) << 2 << true;
        QTest::newRow("10 points right of the line's end") << QPointF(112, 78) << 5 << true;
        QTest::newRow("20 points right of the line's end") << QPointF(122, 78) << 5 << false;
        QTest::newRow("5 points above the first line") << QPointF(73, 67) << 0 << true;
        QTest::newRow("7 points above the first line") << QPointF(73, 65) << 0 << false;
        // The line feed takes index 5, so W is 6, o is 7 and r is 8. The r spans x 84 to 90, and
        // 85 lies in its left half, which puts the caret before it. In the row after this one the
        // point is 8 right of both lines and 1 away from each in height; the first line gives 5,
        // where the second would give 11.
        QTest::newRow("on the second line") << QPointF(85, 90) << 8 << true;
        // Right of both lines' ends, as near to one as to the other.
        QTest::newRow("of equally near boxes the first wins") << QPointF(110, 85) << 5 << true;
    }
    void charAtFindsTheCaretUnderThePointer()
    {
        QFETCH(QPointF, point);
        QFETCH(int, charIndex);
        QFETCH(bool, near);
        auto v = view(viewTestPages(2));
        v->pageTexts.insert(0, viewTestText(QStringLiteral("Hello\nWorld")));
        // Starts as the opposite of the expected value, so the test fails if charAt leaves the
        // flag unwritten.
        bool nearText = !near;
        const TextPos pos = v->charAt(viewTestPos(*v, 0, point), &nearText, false);
        QCOMPARE(pos.page, 0);
        QCOMPARE(pos.charIndex, charIndex);
        QCOMPARE(nearText, near);
    }

    // A page without text still gives a valid position, page 0 and character 0, so callers have to
    // look at the flag to tell it from a hit on the first letter. Only a view without pages gives
    // page -1. The flag may be left out by passing null.
    void charAtOnAPageWithoutTextGivesItsStart()
    {
        auto v = view(viewTestPages(2));
        bool nearText = true;
        const TextPos pos = v->charAt(viewTestPos(*v, 0, QPointF(100, 100)), &nearText, false);
        QCOMPARE(pos.page, 0);
        QCOMPARE(pos.charIndex, 0);
        QVERIFY(!nearText);
        // Without rows there is no page at all.
        auto empty = view(viewTestPages(0));
        QCOMPARE(empty->charAt(QPoint(10, 10), nullptr, false).page, -1);
    }

    void selectionLinesGivesEachPagesLineBoxes()
    {
        auto v = view(viewTestPages(3));
        v->pageTexts.insert(0, viewTestText(QStringLiteral("ab\ncd")));
        v->pageTexts.insert(2, viewTestText(QStringLiteral("ef")));
        QVERIFY(v->selectionLines().isEmpty());
        // The anchor lies after the end, so the ends must be put in order first. Page 0 then
        // counts from character 1, giving "b" at x 78 and the whole second line, 12 wide; page 2
        // counts up to character 1, giving the box of "e" alone.
        v->selAnchor = {2, 1};
        v->selEnd = {0, 1};
        const QMap<int, QList<QRectF>> lines = v->selectionLines();
        // Page 1 has no text and is left out.
        QCOMPARE(lines.keys(), (QList<int>{0, 2}));
        QCOMPARE(lines.value(0), (QList<QRectF>{QRectF(78, 72, 6, 12), QRectF(72, 86, 12, 12)}));
        QCOMPARE(lines.value(2), (QList<QRectF>{QRectF(72, 72, 6, 12)}));
    }

    void selectAllAndClearSelectionAnnounceTheChange()
    {
        auto v = view(viewTestPages(3));
        QSignalSpy changed(v.get(), &DocumentView::selectionChanged);
        // Clearing when nothing is selected must stay silent, or listeners would hear of a change
        // that did not happen.
        v->clearSelection();
        QCOMPARE(changed.count(), 0);
        v->selectAll();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toBool(), true);
        QCOMPARE(v->selAnchor.page, 0);
        QCOMPARE(v->selAnchor.charIndex, 0);
        QCOMPARE(v->selEnd.page, 2);
        // The end is INT_MAX rather than a real length, so selecting all does not depend on the
        // last page's text being known.
        QCOMPARE(v->selEnd.charIndex, INT_MAX);
        v->clearSelection();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toBool(), false);
        QCOMPARE(v->selAnchor.page, -1);

        // With no pages there is nothing to select, so selectAll neither announces a change nor
        // leaves a selection behind.
        auto empty = view(viewTestPages(0));
        QSignalSpy none(empty.get(), &DocumentView::selectionChanged);
        empty->selectAll();
        QCOMPARE(none.count(), 0);
        QVERIFY(!empty->hasTextSelection());
    }

    void aShortCopyPutsTheTextOnTheClipboardAtOnce_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("the selected text") << QStringList{"One", "Two"} << true << true << "One\nTwo";
        QTest::newRow("nothing selected leaves the clipboard alone")
            << QStringList{"One", "Two"} << false << false << "before";
        // Both pages are cached without characters, so there is a selection but no text in it. The
        // copy then reports false and must not replace the clipboard with an empty string.
        QTest::newRow("no text selected leaves the clipboard alone")
            << QStringList{"", ""} << true << false << "before";
    }
    void aShortCopyPutsTheTextOnTheClipboardAtOnce()
    {
        QFETCH(QStringList, pages);
        QFETCH(bool, select);
        QFETCH(bool, copied);
        auto v = view(viewTestPages(int(pages.size())));
        for (int page = 0; page < pages.size(); ++page) {
            v->pageTexts.insert(page, viewTestText(pages.at(page)));
        }
        if (select) {
            v->selectAll();
        }
        // The clipboard is shared by all tests, so it gets a known text first; otherwise a row
        // that expects no change could pass or fail on what an earlier test left there.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QCOMPARE(v->copySelection(), copied);
        QVERIFY(!v->copyState.active);
        QTEST(QGuiApplication::clipboard()->text(), "clipboard");
    }

    // 32 pages not at hand are the most that are read while the caller waits; the rows of
    // theStartOfTheSelectedText show the same limit from both sides. The copy is therefore
    // complete when copySelection returns, and no event loop has to run before the clipboard is
    // read.
    void aShortCopyFetchesTheMissingPages()
    {
        const DocInfo doc = openLongPages(32);
        QVERIFY(doc.docId != 0);
        auto v = view(doc);
        v->selectAll();
        QVERIFY(v->copySelection());
        QVERIFY(!v->copyState.active);
        // The blocking read goes through the cache, so each page of the selection is in it
        // afterwards.
        QCOMPARE(v->pageTexts.size(), 32);
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY(text.startsWith(QStringLiteral("Line 1 of page 01")));
        QCOMPARE(text.count(QStringLiteral("Line 1 of page")), 32);
        QVERIFY(text.contains(QStringLiteral("copy\nLine 1 of page 02")));
        v.reset();
        m_engine->close(doc.docId);
    }

    void aLongCopyRunsInTheBackground()
    {
        const DocInfo doc = openLongPages(40);
        QVERIFY(doc.docId != 0);
        QVERIFY(EngineAnswers(*m_engine).settle());
        auto v = view(doc);
        // Requests carry the address of the member that asked as their owner. Naming copyState
        // here limits the log to the copy's requests, apart from those the view makes for its
        // cache under the address of pageTexts.
        EngineQueueLog log(*m_engine, {quintptr(&v->copyState)});
        QStringList order;
        {
            // While the gate stands the engine's answers do not come in, so the total and the 0 %
            // note can be checked without a race. The end of the block releases it, and only after
            // that can the copy finish.
            EngineGate gate(*m_engine);
            v->selectAll();
            QVERIFY(v->copySelection());
            QVERIFY(v->copyState.active);
            QCOMPARE(v->copyState.total, 40);
            QCOMPARE(textNote(*v), QStringLiteral("Copying text\u2026 0%   (Esc to cancel)"));
            QList<EngineQueueLog::Expected> expected;
            for (int page = 0; page < 40; ++page) {
                // The number rises with the page, 300000 for page 0 up to 300039 for page 39, so
                // the pages are expected in reading order.
                expected.append({QStringLiteral("text %1").arg(page), 300000 + page});
            }
            order = log.pin(expected);

            // One page of forty is 2 %; the engine's own answer for it is then refused.
            emit m_engine->textReady(doc.docId, 0, quintptr(&v->copyState), v->textTicket,
                                     viewTestText(QStringLiteral("First page")));
            // One of 40 pages is 2.5 %, which the note shows rounded down to 2. The count must go
            // up by one only for this page; were the engine's later answer for page 0 counted as
            // well, the copy would end one page early.
            QCOMPARE(v->copyState.received, 1);
            QCOMPARE(textNote(*v), QStringLiteral("Copying text\u2026 2%   (Esc to cancel)"));
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        }
        // The answers arrive through the event loop, which this macro keeps running until the copy
        // is over or its time is up.
        QTRY_VERIFY(!v->copyState.active);
        // The log saw the answer sent above first, then the engine's.
        QCOMPARE(log.entries(), QStringList{"text 0"} + order);

        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY(text.startsWith(QStringLiteral("First page\nLine 1 of page 02")));
        // Page 1 has the text sent by hand in place of its own, so only 39 of the 40 pages bring
        // their first line.
        QCOMPARE(text.count(QStringLiteral("Line 1 of page")), 39);
        QVERIFY(text.contains(QStringLiteral("copy\nLine 1 of page 40")));
        // A text of more than 1000 characters makes the number in the note need a group separator,
        // which the check for a comma below relies on.
        QVERIFY(text.size() > 1000);
        QCOMPARE(textNote(*v), QStringLiteral("Copied %1 characters").arg(QLocale().toString(text.size())));
        QVERIFY(textNote(*v).contains(QLatin1Char(',')));
        // The collected page texts must be given up when the copy ends, so that they neither stay
        // in memory nor mix into the next copy.
        QVERIFY(v->copyState.texts.isEmpty());
        v.reset();
        m_engine->close(doc.docId);
    }

    // Pages past the document's end do not load; the engine answers them with
    // no text, and the copy goes on past them to the end.
    void aLongCopyGoesOnPastPagesThatDoNotLoad()
    {
        DocInfo doc = openLongPages(3);
        QVERIFY(doc.docId != 0);
        // The view is told of 40 pages although the file has 3, which makes the copy long enough
        // for the background and leaves 37 pages that cannot be read. If such a page did not count
        // as answered, the copy would never end.
        doc.pageSizes = QList<QSizeF>(40, QSizeF(612, 792));
        auto v = view(doc);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        v->selectAll();
        QVERIFY(v->copySelection());
        QVERIFY(v->copyState.active);
        QTRY_VERIFY(!v->copyState.active);
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY(text.startsWith(QStringLiteral("Line 1 of page 01")));
        // The pages that did not load add nothing, not even a line break.
        QVERIFY2(text.endsWith(QStringLiteral("Line 3 of page 03 with more words to copy\n")),
                 qPrintable(text.right(20)));
        QCOMPARE(text.count(QStringLiteral("Line 1 of page")), 3);
        QCOMPARE(textNote(*v), QStringLiteral("Copied %1 characters").arg(QLocale().toString(text.size())));
        v.reset();
        m_engine->close(doc.docId);
    }

    void escapeStopsACopyThenClearsTheSelection()
    {
        const DocInfo doc = openLongPages(40);
        QVERIFY(doc.docId != 0);
        QVERIFY(EngineAnswers(*m_engine).settle());
        auto v = view(doc);
        QSignalSpy changed(v.get(), &DocumentView::selectionChanged);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        {
            EngineGate gate(*m_engine);
            v->selectAll();
            QVERIFY(v->copySelection());
            // Taken after the copy has queued its requests, so the drop by 40 below shows that
            // Escape withdraws each of them and leaves other queued jobs alone.
            const int queued = m_engine->queuedJobCount();
            QTest::keyClick(v.get(), Qt::Key_Escape);
            QVERIFY(!v->copyState.active);
            QCOMPARE(textNote(*v), QStringLiteral("Copy canceled"));
            QCOMPARE(m_engine->queuedJobCount(), queued - 40);
            // The first Escape only stops the copy and keeps the selection, so the user can copy
            // again; it takes a second one to clear it.
            QVERIFY(v->hasTextSelection());
        }
        // With the gate gone, anything still under way gets its chance to arrive. Without this the
        // clipboard check could pass merely because a late answer had not come yet.
        QVERIFY(EngineAnswers(*m_engine).settle());
        QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        QTest::keyClick(v.get(), Qt::Key_Escape);
        QVERIFY(!v->hasTextSelection());
        // One change comes from selectAll and one from the second Escape; stopping the copy
        // announces none.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toBool(), false);
        v.reset();
        m_engine->close(doc.docId);
    }

    void changedPagesStopARunningCopy()
    {
        auto v = view(viewTestPages(40));
        EngineGate gate(*m_engine);
        v->selectAll();
        QVERIFY(v->copySelection());
        QVERIFY(v->copyState.active);
        // One changed page inside the selection is enough to stop the whole copy, since text
        // already collected may no longer match the document.
        v->pagesChanged({3});
        QVERIFY(!v->copyState.active);
        QCOMPARE(textNote(*v), QStringLiteral("Copy canceled"));
        // Destroys the view while the engine is still held. Left to the end of the function, the
        // gate would go first, as it was declared last.
        v.reset();
    }

    // A long selection's line boxes come once the engine has read its pages,
    // the same as the blocking read gives; a page at hand when the marking
    // began counts even when the cache starts afresh meanwhile.
    void aLongSelectionIsMarkedOnceItsTextHasCome()
    {
        const DocInfo doc = openLongPages(40);
        QVERIFY(doc.docId != 0);
        QVERIFY(EngineAnswers(*m_engine).settle());
        auto v = view(doc);
        // This text differs from what the document has on page 1, so the boxes found at the end
        // show which of the two was used.
        v->pageTexts.insert(0, viewTestText(QStringLiteral("Kept first page")));
        QList<QMap<int, QList<QRectF>>> marked;
        {
            EngineGate gate(*m_engine);
            v->selectAll();
            QVERIFY(v->withSelectionLines(
                [&marked](const QMap<int, QList<QRectF>>& lines) { marked.append(lines); }));
            // Marking runs on the same state as a background copy, so copyState is active here too
            // and only the wording of the note tells them apart. The total is 39, not 40, because
            // page 0 was at hand and needs no request.
            QVERIFY(v->copyState.active);
            QCOMPARE(v->copyState.total, 39);
            QCOMPARE(textNote(*v), QStringLiteral("Reading the selected text\u2026 0%   (Esc to cancel)"));
            QVERIFY(marked.isEmpty());
            // Empties the cache in the middle of the job. The job has to hold page 0's text
            // itself, as no request was made for it and it could not be had from the cache any
            // more.
            v->pageTexts.clear();
        }
        QTRY_VERIFY(!v->copyState.active);
        QCOMPARE(marked.size(), 1);
        const PageTextPtr kept = viewTestText(QStringLiteral("Kept first page"));
        QCOMPARE(marked.first().value(0), DocumentView::lineBoxes(*kept, 0, INT_MAX));
        // The kept text goes back into the cache, or selectionLines would read the document's own
        // page 0 and give other boxes.
        v->pageTexts.insert(0, kept);
        QCOMPARE(marked.first(), v->selectionLines());
        QCOMPARE(marked.first().size(), 40);
        v.reset();
        m_engine->close(doc.docId);
    }

    void aShortSelectionIsMarkedAtOnce()
    {
        auto v = view(viewTestPages(2));
        v->pageTexts.insert(0, viewTestText(QStringLiteral("One")));
        v->pageTexts.insert(1, viewTestText(QStringLiteral("Two")));
        QList<QMap<int, QList<QRectF>>> marked;
        const auto mark = [&marked](const QMap<int, QList<QRectF>>& lines) { marked.append(lines); };
        // Without a selection the call returns false and does not run the callback, so a caller
        // can tell nothing to mark from marking that has begun.
        QVERIFY(!v->withSelectionLines(mark));
        QVERIFY(marked.isEmpty());
        v->selectAll();
        QVERIFY(v->withSelectionLines(mark));
        QVERIFY(!v->copyState.active);
        // With both pages at hand the callback has run exactly once before withSelectionLines
        // returns, with the same boxes the direct call gives.
        QCOMPARE(marked, QList{v->selectionLines()});
        QCOMPARE(marked.first().keys(), (QList<int>{0, 1}));
    }

    // Escape, a change of the document's pages or hiding the view stops the
    // marking of a long selection: nothing is marked.
    void aLongSelectionsMarkingStops_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("escape") << "escape";
        QTest::newRow("changed pages") << "pages";
        QTest::newRow("the view hidden") << "hide";
    }
    void aLongSelectionsMarkingStops()
    {
        QFETCH(QString, stop);
        auto v = view(viewTestPages(40));
        int marks = 0;
        {
            EngineGate gate(*m_engine);
            v->selectAll();
            QVERIFY(v->withSelectionLines([&marks](const QMap<int, QList<QRectF>>&) { ++marks; }));
            QVERIFY(v->copyState.active);
            if (stop == QLatin1String("escape")) {
                QTest::keyClick(v.get(), Qt::Key_Escape);
            } else if (stop == QLatin1String("pages")) {
                v->pagesChanged({3});
            } else {
                // Hiding stops only the marking; a copy goes on when the view is hidden, as the
                // next test checks. Both use copyState, so the view has to tell the two jobs apart
                // here.
                v->hide();
            }
            QVERIFY(!v->copyState.active);
            QCOMPARE(textNote(*v), QStringLiteral("Marking the text canceled"));
        }
        // Late answers are let in before counting, to show that a stopped job no longer calls
        // back.
        QVERIFY(EngineAnswers(*m_engine).settle());
        QCoreApplication::processEvents();
        QCOMPARE(marks, 0);
    }

    // Hiding the view leaves a copy running: it puts the text on the clipboard.
    void aLongCopyGoesOnWhileTheViewIsHidden()
    {
        const DocInfo doc = openLongPages(40);
        QVERIFY(doc.docId != 0);
        auto v = view(doc);
        v->selectAll();
        QVERIFY(v->copySelection());
        v->hide();
        QVERIFY(v->copyState.active);
        QTRY_VERIFY(!v->copyState.active);
        QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("Line 1 of page")), 40);
        v.reset();
        m_engine->close(doc.docId);
    }

    // The start of the selected text reads pages only until it has the
    // characters asked for, and no more pages not at hand than a copy reads
    // while the user waits.
    void theStartOfTheSelectedText_data()
    {
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QStringList>("atHand"); // "page:text"
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("text");
        const QStringList three{"0:Alpha beta", "1:Gamma", "2:Delta"};
        // "Alpha beta" has 9 characters without its blank, one short of 10, so Gamma is read as
        // well. Asking for 9 in the next row stops after the first page. Where the reading stops
        // before the last page, the text ends in a line break.
        QTest::newRow("up to the page that brings enough") << 40 << three << 10 << true << "Alpha beta\nGamma\n";
        QTest::newRow("white space does not count") << 40 << three << 9 << true << "Alpha beta\n";
        QTest::newRow("a short selection whole") << 3 << three << 80 << true << "Alpha beta\nGamma\nDelta";
        QTest::newRow("pages at hand without text are passed")
            << 3 << QStringList{"0:", "1:", "2:Omega"} << 80 << true << "Omega";
        // Page 32 is at hand, which leaves 32 pages to read, just within the limit. The next row
        // has 33 to read and gives no value at all rather than a part of the text.
        QTest::newRow("a few pages not at hand are read") << 33 << QStringList{"32:Omega"} << 80 << true << "Omega";
        QTest::newRow("more pages not at hand than a copy reads at once")
            << 34 << QStringList{"33:Omega"} << 80 << false << "";
    }
    void theStartOfTheSelectedText()
    {
        QFETCH(int, pageCount);
        QFETCH(QStringList, atHand);
        QFETCH(int, characters);
        QFETCH(bool, whole);
        auto v = view(viewTestPages(pageCount));
        // No selection gives an empty string that is a value, unlike the missing value for too
        // many pages to read.
        QCOMPARE(v->selectedTextStart(characters), std::optional<QString>(QString()));
        for (const QString& page : std::as_const(atHand)) {
            const qsizetype colon = page.indexOf(QLatin1Char(':'));
            v->pageTexts.insert(page.left(colon).toInt(), viewTestText(page.mid(colon + 1)));
        }
        v->selectAll();
        const std::optional<QString> start = v->selectedTextStart(characters);
        QCOMPARE(start.has_value(), whole);
        QTEST(start.value_or(QString()), "text");
    }

    void theStartOfALongSelectionReadsItsFirstPagesOnly()
    {
        const DocInfo doc = openLongPages(40);
        QVERIFY(doc.docId != 0);
        auto v = view(doc);
        v->selectAll();
        // Each line has 32 characters without its blanks, so the first page brings 96 and covers
        // the 80 asked for. Nothing past it is needed, although the selection is too long to be
        // read at once.
        const QString start = v->selectedTextStart(80).value_or(QString());
        QVERIFY2(start.startsWith(QStringLiteral("Line 1 of page 01")), qPrintable(start));
        QVERIFY(!start.contains(QStringLiteral("page 02")));
        // Beside the first page only the shown ones may have been read.
        const QList<int> read = v->pageTexts.keys();
        QVERIFY(std::ranges::all_of(read, [](int page) { return page < 2; }));
        v.reset();
        m_engine->close(doc.docId);
    }

    // An answer is kept only if owner and document match and its ticket is not older than the
    // view's. The ticket goes up with setDocInfo, so answers asked for before that are dropped
    // even when the document id is the same.
    void textAnswersAreKeptOnlyForTheirOwnerDocumentAndTicket_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("docOffset");
        QTest::addColumn<int>("ticketOffset");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the cache's own answer") << "cache" << 0 << 0 << true;
        QTest::newRow("a later ticket") << "cache" << 0 << 1 << true;
        QTest::newRow("an older ticket") << "cache" << 0 << -1 << false;
        QTest::newRow("another document") << "cache" << 1 << 0 << false;
        QTest::newRow("another owner") << "other" << 0 << 0 << false;
        QTest::newRow("a copy that is not running") << "copy" << 0 << 0 << false;
    }
    void textAnswersAreKeptOnlyForTheirOwnerDocumentAndTicket()
    {
        QFETCH(QString, owner);
        QFETCH(int, docOffset);
        QFETCH(int, ticketOffset);
        QFETCH(bool, kept);
        auto v = view(viewTestPages(3));
        v->setDocInfo(viewTestPages(3)); // the ticket is now above 1
        // The owner is only compared as an address. The test object's own address stands for a
        // requester the view does not know.
        const quintptr from = owner == QLatin1String("cache")  ? quintptr(&v->pageTexts)
                              : owner == QLatin1String("copy") ? quintptr(&v->copyState)
                                                               : quintptr(this);
        emit m_engine->textReady(v->docId() + docOffset, 1, from, v->textTicket + ticketOffset,
                                 viewTestText(QStringLiteral("x")));
        QCOMPARE(v->pageTexts.contains(1), kept);
        // Holds for each row, also the one addressed to the copy: with no copy running, its answer
        // must not be stored for a later one.
        QVERIFY(v->copyState.texts.isEmpty());
    }

    // The size is looked at before a new page goes in: with 400 pages held, page 400 still fits
    // and makes 401, and the next answer finds more than 400 and empties the cache first. The page
    // just answered must survive that.
    void theCacheStartsAfreshPastFourHundredPages()
    {
        auto v = view(viewTestPages(500));
        const auto answer = [&](int page) {
            emit m_engine->textReady(v->docId(), page, quintptr(&v->pageTexts), v->textTicket,
                                     viewTestText(QStringLiteral("x")));
        };
        for (int page = 0; page <= 400; ++page) {
            answer(page);
        }
        // A request noted as under way has to be forgotten together with the cache; a stale entry
        // could keep page 7 from being asked for again.
        v->textRequested.insert(7);
        QCOMPARE(v->pageTexts.size(), 401);
        answer(401);
        QCOMPARE(v->pageTexts.keys(), QList<int>{401});
        QVERIFY(v->textRequested.isEmpty());
    }
};

// The .moc file is included below because the class is declared in a .cpp file. It holds the
// meta-object through which Qt Test finds the slots, and it has to come after the class.
QUORVALE_TEST(DocumentViewTextTest)
#include "DocumentViewTextTest.moc"
