/*
 * Exercises the inline paragraph editor, partly through TextBlockEditor's static helpers for font
 * and line height, partly through a real DocumentView. The view tests put hand-made blocks
 * straight into blockCache, because the engine has no such document open to read them from. An
 * editor is then opened by a click or by editTextBlockForTest, and the tests look at the
 * textEditor widget and spy on textBlockEdited, whose two arguments are the block as it was and
 * the new text. Closing the editor, by key, click, tool change or new document, decides whether
 * that signal comes.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "TestEngine.h"
#include "TextBlockEditor.h"
#include "ViewTestTools.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace {

// The objects list is what tells blocks apart in the checks: it comes back unchanged in the edited
// block. The colour is a red unlike the black used for invisible text, so the two can't be
// confused.
TextBlock blocksTestBlock(QString text, QRectF bounds, QList<int> objects)
{
    TextBlock block;
    block.page = 0;
    block.objects = std::move(objects);
    block.bounds = bounds;
    block.text = std::move(text);
    block.fontName = QStringLiteral("Helvetica");
    block.fontSize = 12;
    block.color = QColor(200, 0, 0);
    return block;
}

} // namespace

// The inline editor over a paragraph: its font, colour and line height, and
// what opening, committing and cancelling it emit.
class TextBlockEditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;

    // Page 0 holds two paragraphs; the tool is editText.
    std::unique_ptr<DocumentView> view()
    {
        // At this scale a page point is one viewport pixel, so sizes given in points can be
        // compared with widget geometry directly.
        auto v = viewAtPointScale(m_engine.get(), viewTestPages(2));
        v->blockCache.insert(0, {blocksTestBlock(QStringLiteral("First paragraph"), QRectF(72, 72, 200, 14), {0, 1}),
                                 blocksTestBlock(QStringLiteral("Second one"), QRectF(72, 120, 200, 14), {2})});
        v->setTool(DocumentView::editText);
        return v;
    }

private slots:
    // One engine serves every test. Each view is local to its test and so is gone before
    // cleanupTestCase resets the engine, which the view's destructor still calls to cancel its
    // requests.
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void cleanupTestCase() { m_engine.reset(); }

    void pdfFontNamesMapToFamiliesAndStyles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        // Six characters and a plus are a subset prefix and go, as does the PSMT ending; the
        // joined words are then parted at their capitals.
        QTest::newRow("subset Times") << "ABCDEF+TimesNewRomanPSMT" << "Times New Roman" << false << false;
        QTest::newRow("bold Arial") << "Arial-BoldMT" << "Arial" << true << false;
        // Helvetica is shown in Arial, and oblique counts as italic.
        QTest::newRow("oblique Helvetica") << "Helvetica-Oblique" << "Arial" << false << true;
        QTest::newRow("Courier New") << "CourierNewPSMT" << "Courier New" << false << false;
        // The ending is the whole name here: dropping it would leave no family at all.
        QTest::newRow("short name keeps MT") << "MT" << "MT" << false << false;
        // The style may follow a comma instead of a hyphen, in any case, and one word can give
        // both bold and italic.
        QTest::newRow("lower-case style") << "Georgia,bolditalic" << "Georgia" << true << true;
        // The plus is the fourth character, so this is no subset prefix and the name stays whole.
        QTest::newRow("plus not seventh") << "ABC+Verdana" << "ABC+Verdana" << false << false;
    }
    void pdfFontNamesMapToFamiliesAndStyles()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QCOMPARE(TextBlockEditor::familyFor(name), family);
        TextBlock block;
        block.fontName = name;
        block.fontSize = 12;
        // The second argument is pixels per point: 12 points x 4/3 make the 16 pixels expected
        // below.
        const QFont font = TextBlockEditor::fontFor(block, 4.0 / 3.0);
        QCOMPARE(font.weight(), bold ? QFont::Bold : QFont::Normal);
        QCOMPARE(font.italic(), italic);
        QCOMPARE(font.pixelSize(), 16);
    }

    void aTinyFontGetsTheSmallestEditorSize()
    {
        TextBlock block;
        block.fontName = QStringLiteral("Helvetica");
        block.fontSize = 4;
        // 4 points x 4/3 would be about 5.3 pixels; the size stops at 6.
        QCOMPARE(TextBlockEditor::fontFor(block, 4.0 / 3.0).pixelSize(), 6);
    }

    void lineHeightComesFromSpacingOrHeight_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("lineHeight");
        // A spacing that is given wins over the height: 40 / 3 would be about 13.3, not 14.
        QTest::newRow("spacing given") << 3 << 14.0 << 40.0 << 14.0;
        QTest::newRow("one line") << 1 << 0.0 << 12.0 << 12.0;
        // With a 10 point font, the first line takes 10 of the 26 and the one step between the
        // lines is the remaining 16; a plain 26 / 2 would give 13.
        QTest::newRow("two lines, 26 high") << 2 << 0.0 << 26.0 << 16.0;
        // (20 - 10) / 2 steps would be 5, less than the font size, so the height stays at 10.
        QTest::newRow("lines tighter than the font") << 3 << 0.0 << 20.0 << 10.0;
    }
    void lineHeightComesFromSpacingOrHeight()
    {
        QFETCH(int, lines);
        QFETCH(double, spacing);
        QFETCH(double, height);
        QFETCH(double, lineHeight);
        TextBlock block;
        block.fontSize = 10;
        block.lines = lines;
        block.lineSpacing = spacing;
        block.bounds = QRectF(0, 0, 100, height);
        QCOMPARE(TextBlockEditor::lineHeight(block), lineHeight);
    }

    void invisibleTextIsEditedInBlack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QColor>("color");
        QTest::newRow("visible") << 0 << QColor(200, 0, 0);
        // Text render mode 3 in PDF neither fills nor strokes, so the block's own colour never
        // shows on the page.
        QTest::newRow("invisible") << 3 << QColor(Qt::black);
    }
    void invisibleTextIsEditedInBlack()
    {
        QFETCH(int, mode);
        QFETCH(QColor, color);
        auto v = view();
        // Changed in the cache before the editor opens, since the colour is taken from the block
        // on opening.
        v->blockCache[0][0].renderMode = mode;
        v->editTextBlockForTest(0, QStringLiteral("First"), QStringLiteral("First paragraph"));
        QVERIFY(v->editingText());
        QCOMPARE(v->textEditor->objectName(), QStringLiteral("TextEditor"));
        QCOMPARE(v->textEditor->palette().color(QPalette::Active, QPalette::Text), color);
        // Qt paints with the Inactive group while the window isn't the active one, so both groups
        // need the colour.
        QCOMPARE(v->textEditor->palette().color(QPalette::Inactive, QPalette::Text), color);
    }

    void aCommitEmitsOnlyChangedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("edits");
        QTest::newRow("unchanged") << "First paragraph" << 0;
        QTest::newRow("one character") << "First paragraphs" << 1;
    }
    void aCommitEmitsOnlyChangedText()
    {
        QFETCH(QString, text);
        QFETCH(int, edits);
        auto v = view();
        QSignalSpy edited(v.get(), &DocumentView::textBlockEdited);
        // The second argument picks the block by a part of its text, here not even its start; the
        // third is what the editor then holds.
        v->editTextBlockForTest(0, QStringLiteral("paragraph"), text);
        v->commitTextEdit();
        QVERIFY(!v->editingText());
        QCOMPARE(edited.count(), edits);
        // With no edit the spy is empty and first() would have nothing to return.
        if (edits) {
            const TextBlock block = edited.first().at(0).value<TextBlock>();
            QCOMPARE(block.objects, (QList<int>{0, 1}));
            // The block travels with its old text, so a receiver can compare it with the new text
            // in the second argument.
            QCOMPARE(block.text, QStringLiteral("First paragraph"));
            QCOMPARE(edited.first().at(1).toString(), text);
        }
    }

    void editorKeysCancelAndCommit()
    {
        auto v = view();
        QSignalSpy edited(v.get(), &DocumentView::textBlockEdited);
        v->editTextBlockForTest(0, QStringLiteral("Second"), QStringLiteral("Changed"));
        // Escape closes the editor and drops the text, although it differs from the block's.
        QTest::keyClick(v->textEditor, Qt::Key_Escape);
        QVERIFY(!v->editingText());
        QCOMPARE(edited.count(), 0);
        v->editTextBlockForTest(0, QStringLiteral("Second"), QStringLiteral("Changed"));
        // Return alone belongs to the text and leaves the editor open; only with Ctrl does it
        // commit.
        QTest::keyClick(v->textEditor, Qt::Key_Return);
        QVERIFY(v->editingText());
        QTest::keyClick(v->textEditor, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!v->editingText());
        QCOMPARE(edited.count(), 1);
        // Plain Enter made a new line in the text.
        QCOMPARE(edited.first().at(1).toString().count(QLatin1Char('\n')), 1);
    }

    void aClickOpensTheBlockAndAClickOffEveryBlockOnlyCommits()
    {
        auto v = view();
        QSignalSpy edited(v.get(), &DocumentView::textBlockEdited);
        // (80, 121) lies in the second block, which spans 72 to 272 across and 120 to 134 down.
        viewTestClick(*v, viewTestPos(*v, 0, {80, 121}));
        QVERIFY(v->editingText());
        QCOMPARE(v->editedBlock.objects, QList<int>{2});
        // Without a change the commit would emit nothing and couldn't be told from a cancel.
        v->textEditor->setPlainText(QStringLiteral("Second two"));
        viewTestClick(*v, viewTestPos(*v, 0, {400, 400}));
        QVERIFY(!v->editingText());
        QCOMPARE(edited.count(), 1);
    }

    void theEditorLiesOverItsBlock()
    {
        auto v = view();
        v->editTextBlockForTest(0, QStringLiteral("First"), QStringLiteral("First paragraph"));
        const QRect r = v->textEditor->geometry();
        const QPoint topLeft = viewTestPos(*v, 0, {72, 72});
        // One point a pixel: 4 pixels out on each side, and at least one line high.
        QCOMPARE(r.left(), topLeft.x() - 4);
        // The block's 200 points plus 4 pixels on each side.
        QCOMPARE(r.width(), 208);
        QVERIFY(r.top() <= topLeft.y() - 4);
        QVERIFY(r.height() >= 14 + 2 + 6);
    }

    // The editor breaks lines only where the edit will (the block's wrap
    // width), never a line the user left as it was, whatever the editor's
    // font makes of its width.
    void linesBreakOnlyWhereTheEditWill_data()
    {
        QTest::addColumn<double>("blockWidth");
        QTest::addColumn<double>("wrapWidth");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("lines");
        const QString line = QStringLiteral("Page one text");
        // Thirteen characters at 24 points don't fit in 60 pixels, yet the line was one line on
        // the page and must stay so.
        QTest::newRow("an untouched line narrower on the page") << 60.0 << 60.0 << line << 1;
        // Longer than the block's present 160 points but within the 500 it may grow to, so the
        // wrap width decides and not the block's width.
        QTest::newRow("typed within the wrap width") << 160.0 << 500.0 << line + " and a bit more" << 1;
        QTest::newRow("typed past the wrap width")
            << 160.0 << 300.0 << line + " and a good deal more of it, on and on" << 2;
        QTest::newRow("a line break typed") << 160.0 << 500.0 << line + "\nand more" << 2;
    }
    void linesBreakOnlyWhereTheEditWill()
    {
        QFETCH(double, blockWidth);
        QFETCH(double, wrapWidth);
        QFETCH(QString, typed);
        auto v = viewAtPointScale(m_engine.get(), viewTestPages(1));
        TextBlock block = blocksTestBlock(QStringLiteral("Page one text"), QRectF(72, 72, blockWidth, 24), {0});
        block.fontSize = 24;
        block.wrapWidth = wrapWidth;
        v->blockCache.insert(0, {block});
        v->setTool(DocumentView::editText);
        v->editTextBlockForTest(0, QStringLiteral("Page"), typed);
        QVERIFY(v->editingText());
        int lines = 0;
        double widest = 0;
        // These are the editor document's paragraphs, not the page's TextBlocks; each one's layout
        // holds the lines it was wrapped into, so the sum counts typed breaks and wraps alike.
        for (QTextBlock b = v->textEditor->document()->begin(); b.isValid(); b = b.next()) {
            for (int i = 0; i < b.layout()->lineCount(); ++i) {
                widest = std::max(widest, b.layout()->lineAt(i).naturalTextWidth());
            }
            lines += b.layout()->lineCount();
        }
        QTEST(lines, "lines");
        // The width limit holds only where wrapping made the second line: the untouched line may
        // be wider than its wrap width, and a typed break says nothing about width.
        if (lines > 1 && !typed.contains('\n')) {
            QVERIFY(widest <= wrapWidth);
        }
        // The whole text lies within the editor's own area.
        QVERIFY(v->textEditor->document()->idealWidth() <= v->textEditor->viewport()->width());
    }

    // The editor first shows the block's lines as the page breaks them,
    // whatever its own font would make of them; a paragraph typed in is laid
    // out again, the others keep their breaks; an unchanged text commits
    // nothing.
    void theEditorShowsThePagesLineBreaks()
    {
        auto v = viewAtPointScale(m_engine.get(), viewTestPages(1));
        const QString first = QStringLiteral("The supplier shall deliver");
        const QString second = QStringLiteral("the goods.");
        const QString other = QStringLiteral("Payment is due in thirty days.");
        TextBlock block = blocksTestBlock(first + ' ' + second + '\n' + other, QRectF(72, 72, 400, 40), {0, 1, 2});
        // The page's break inside a paragraph is a line separator standing where text has a space,
        // so both strings are equally long and positions in them agree.
        block.pageText = first + QChar(QChar::LineSeparator) + second + '\n' + other;
        block.lines = 3;
        // Wide enough for the first paragraph on one line, so a break shown in it can only come
        // from pageText.
        block.wrapWidth = 400;
        v->blockCache.insert(0, {block});
        v->setTool(DocumentView::editText);
        QSignalSpy edited(v.get(), &DocumentView::textBlockEdited);
        viewTestClick(*v, viewTestPos(*v, 0, {80, 80}));
        QVERIFY(v->editingText());
        // Reads the lines as laid out, not the stored text; trimming takes off the space or
        // separator left at a break.
        const auto lines = [&v](int paragraph) {
            QStringList shown;
            const QTextBlock b = v->textEditor->document()->findBlockByNumber(paragraph);
            for (int i = 0; i < b.layout()->lineCount(); ++i) {
                const QTextLine line = b.layout()->lineAt(i);
                shown.append(b.text().mid(line.textStart(), line.textLength()).trimmed());
            }
            return shown;
        };
        QCOMPARE(lines(0), (QStringList{first, second}));
        QCOMPARE(lines(1), QStringList{other});
        // The separator reads back as a space. Otherwise an untouched block would look edited.
        QCOMPARE(TextBlockEditor::typedText(*v->textEditor), block.text);

        // Typing at the end of the first paragraph lays it out as one again.
        QTextCursor cursor(v->textEditor->document()->findBlockByNumber(0));
        cursor.movePosition(QTextCursor::EndOfBlock);
        v->textEditor->setTextCursor(cursor);
        QTest::keyClicks(v->textEditor, "!");
        QCOMPARE(lines(0), QStringList{first + ' ' + second + '!'});
        QCOMPARE(lines(1), QStringList{other});
        // 26 + 10 characters, the space between them and the typed mark: 38. Laying the paragraph
        // out again must not move the cursor from behind the typed letter.
        QCOMPARE(v->textEditor->textCursor().position(), int(first.size() + second.size() + 2));
        // Undo takes the letter back, then the page's own lines.
        QTest::keyClick(v->textEditor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(TextBlockEditor::typedText(*v->textEditor), block.text);
        // Joining the lines is an undo step of its own, so the first undo leaves it and this one
        // brings the page's break back.
        QTest::keyClick(v->textEditor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(lines(0), (QStringList{first, second}));
        QCOMPARE(TextBlockEditor::typedText(*v->textEditor), block.text);
        QTextCursor end(v->textEditor->document()->findBlockByNumber(0));
        end.movePosition(QTextCursor::EndOfBlock);
        v->textEditor->setTextCursor(end);
        QTest::keyClicks(v->textEditor, "!");
        v->commitTextEdit();
        QCOMPARE(edited.count(), 1);
        // The joined paragraph is committed with a plain space at the old break, and only the real
        // paragraph end is a line feed.
        QCOMPARE(edited.first().at(1).toString(), first + ' ' + second + "!\n" + other);
    }

    void aToolChangeCommitsAndANewDocumentStateCancels()
    {
        auto v = view();
        QSignalSpy edited(v.get(), &DocumentView::textBlockEdited);
        v->editTextBlockForTest(0, QStringLiteral("First"), QStringLiteral("x"));
        // Needs a tool other than the current one: setTool returns early for the same tool and
        // would commit nothing.
        v->setTool(DocumentView::select);
        QCOMPARE(edited.count(), 1);
        v->setTool(DocumentView::editText);
        v->editTextBlockForTest(0, QStringLiteral("First"), QStringLiteral("y"));
        // The blocks belong to the old document state, so setDocInfo closes the editor without
        // committing and then empties the cache; the count stays at 1.
        v->setDocInfo(viewTestPages(2));
        QVERIFY(!v->editingText());
        QCOMPARE(edited.count(), 1);
        QVERIFY(v->blockCache.isEmpty());
    }
};

QUORVALE_TEST(TextBlockEditorTest)
#include "TextBlockEditorTest.moc"
