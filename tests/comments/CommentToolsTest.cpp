/*
 * Drives the main window's comment tools with page coordinates and prepared answers, then checks
 * three things: the annotations the engine lists, the undo stack and the notes printed to standard
 * output. One PDF is written for the whole run, and init() opens it in a new window before every
 * test and every data row, so counts start from zero. Helpers read annotations straight from the
 * engine, while marks are placed and erased through the window so that they become undo commands.
 * The last test runs the built program as a separate process and checks the same behaviour through
 * its output.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentInputs.h"
#include "DocumentTab.h"
#include "annotations/Eraser.h"
#include "MainWindow.h"
#include "Marks.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <memory>
#include <tuple>

#include <sys/stat.h>

namespace {

using ToolMarks = QMap<int, QList<QRectF>>;

// What a test compares of a listed annotation.
using ToolsListed = std::tuple<QString, int, QString, QRectF>;

} // namespace

// The comment tools of the main window on a three-page document of 300 x 200
// point pages, in test mode: prompts take nextText, notes come out on
// standard output.
class CommentToolsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lives from initTestCase() to cleanupTestCase(), so it spans every window the tests create.
    // It is built from m_dir and is reset explicitly before that folder goes away.
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_doc;
    std::unique_ptr<MainWindow> m_window;
    // Borrowed from m_window and valid only between init() and cleanup(). The helpers below
    // dereference it without a check.
    DocumentTab* m_tab = nullptr;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }
    // Asks the engine anew on each call, so a result taken before an undo or redo is a snapshot
    // and doesn't follow later changes. Pages count from 0.
    QList<AnnotInfo> annots(int page = 0) const { return engine()->annotations(docId(), page); }
    QList<ToolsListed> listed(int page = 0) const
    {
        QList<ToolsListed> rows;
        for (const AnnotInfo& a : annots(page)) {
            rows.append({a.name, a.subtype, a.subject, a.rect});
        }
        return rows;
    }
    // The ink strokes the document holds for the named mark; the mark is
    // taken out and put back to read them.
    QList<QPolygonF> strokesOf(const QString& name) const
    {
        // Works on the engine directly, past the undo stack, so tests can read strokes between
        // undo and redo without adding a command. Although const, it does change the document: the
        // mark's place in the page list shifts. An empty result means the removal failed or the
        // mark has no strokes.
        const EditResult out = engine()->removeAnnot(docId(), 0, name);
        if (!out.ok || out.removed.isEmpty()) {
            return {};
        }
        engine()->addAnnot(docId(), out.removed.first());
        return out.removed.first().inkStrokes;
    }
    // Sorted by name: taking a mark out and putting it back moves it to the
    // end of its page's list.
    QList<ToolsListed> sortedListed() const
    {
        QList<ToolsListed> rows = listed();
        // Names are unique per mark, so comparing the first tuple field alone gives a fixed order.
        // Two snapshots are then equal exactly when the same marks have the same subtype, subject
        // and rectangle.
        std::sort(rows.begin(), rows.end(),
                  [](const ToolsListed& a, const ToolsListed& b) { return std::get<0>(a) < std::get<0>(b); });
        return rows;
    }
    // Brings expected names into the order names() returns. Mark names are generated, so a test
    // can't know beforehand which of two sorts first.
    static QStringList sortedNames(QStringList list)
    {
        list.sort();
        return list;
    }
    QStringList names() const
    {
        QStringList names;
        for (const AnnotInfo& a : annots()) {
            names.append(a.name);
        }
        names.sort();
        return names;
    }
    // Draws one stroke on page 0 as its own undo command and returns the new mark's name, or an
    // empty string if the window refuses it.
    QString pencil(const QPolygonF& stroke)
    {
        if (!m_window->addMarks(m_tab, "comment", {Marks::pencil(0, stroke, m_window->markStyle(DocumentView::pencil))},
                                "Draw with pencil")) {
            return {};
        }
        // A new mark goes to the end of its page's list, so the last entry is the one just added.
        return annots().last().name;
    }

private slots:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip all the test functions, so none of them runs
        // without a usable folder.
        QVERIFY(m_dir.isValid());
        // Test mode has to be on before init() creates the first window, since the tests count on
        // prompts being answered without a dialog.
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_doc = TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::pages(3, {300, 200}));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        // A new window brings an empty undo stack and no leftover nextText or nextPaths, which
        // lets tests compare against absolute counts such as 1 instead of differences.
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_doc));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }
    void cleanup()
    {
        // Cleared before the window goes, so the borrowed pointer never outlives the tab it points
        // to.
        m_tab = nullptr;
        m_window.reset();
    }

    // The gesture column picks the window method that the tool is passed to, and the label is
    // expected both as the undo text and inside the printed note. Several tools share a subtype:
    // line, arrow, polygon, cloud and pencil all give 15, so only the subject tells them apart.
    void eachToolPlacesItsMarkAsOneCommand_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("subtype");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("label");
        QTest::newRow("sticky note") << int(DocumentView::note) << "point" << 1 << "Sticky Note"
                                     << "Add sticky note";
        QTest::newRow("insert text") << int(DocumentView::insertText) << "point" << 1 << "Inserted Text"
                                     << "Insert text";
        QTest::newRow("stamp") << int(DocumentView::stamp) << "point" << 13 << "Stamp" << "Add stamp APPROVED";
        QTest::newRow("attach file") << int(DocumentView::attachFile) << "point" << 17 << "File Attachment"
                                     << "Attach small.txt";
        QTest::newRow("text box") << int(DocumentView::textBox) << "rect" << 3 << "Text Box" << "Add text box";
        QTest::newRow("rectangle") << int(DocumentView::rectangle) << "rect" << 5 << "Rectangle" << "Add rectangle";
        QTest::newRow("oval") << int(DocumentView::oval) << "rect" << 6 << "Oval" << "Add oval";
        QTest::newRow("callout") << int(DocumentView::callout) << "line" << 3 << "Callout" << "Add callout";
        QTest::newRow("line") << int(DocumentView::line) << "line" << 15 << "Line" << "Add line";
        QTest::newRow("arrow") << int(DocumentView::arrow) << "line" << 15 << "Arrow" << "Add arrow";
        QTest::newRow("polygon") << int(DocumentView::polygon) << "path" << 15 << "Polygon" << "Add polygon";
        QTest::newRow("cloud") << int(DocumentView::cloud) << "path" << 15 << "Cloud" << "Add cloud";
        QTest::newRow("pencil") << int(DocumentView::pencil) << "path" << 15 << "Pencil" << "Draw with pencil";
        QTest::newRow("highlight") << int(DocumentView::highlight) << "text" << 9 << "Highlight"
                                   << "Highlight text";
        QTest::newRow("underline") << int(DocumentView::underline) << "text" << 10 << "Underline"
                                   << "Underline text";
        QTest::newRow("strike-out") << int(DocumentView::strikeout) << "text" << 12 << "Strikethrough"
                                    << "Strike through text";
    }
    void eachToolPlacesItsMarkAsOneCommand()
    {
        QFETCH(int, tool);
        QFETCH(QString, gesture);
        QFETCH(int, subtype);
        QFETCH(QString, subject);
        QFETCH(QString, label);
        const auto t = DocumentView::Tool(tool);
        // Prepared for every row, though only some tools ask for a file or a text. The file's name
        // matters: it reappears in the label "Attach small.txt".
        QFile small(m_dir.filePath("small.txt"));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("attached");
        small.close();
        m_window->nextPaths = {small.fileName()};
        m_window->nextText = QStringLiteral("Some words");

        // Capturing starts just before the mark is placed, so the comparison below covers the
        // whole output of that one call.
        CapturedOutput out(stdout);
        if (gesture == "point") {
            m_window->placePointMark(t, 0, {100, 50}, 12);
        } else if (gesture == "rect") {
            m_window->placeBoxMark(t, 0, {40, 40, 100, 60});
        } else if (gesture == "line") {
            m_window->placeLineMark(t, 0, {40, 40}, {140, 120});
        } else if (gesture == "path") {
            m_window->placePathMark(t, 0, {{40, 40}, {140, 40}, {90, 120}});
        } else {
            m_window->markText(t, {{0, {QRectF(40, 40, 120, 14)}}}, {});
        }
        QCOMPARE(out.text(), "NOTE<<" + label.toUtf8() + ">>\n");
        // One gesture has to be one command, so that a single undo takes the mark away completely,
        // as the end of the test checks.
        QCOMPARE(m_tab->undoStack->count(), 1);
        QCOMPARE(m_tab->undoStack->undoText(), label);
        const QList<AnnotInfo> placed = annots();
        QCOMPARE(placed.size(), 1);
        QCOMPARE(placed.first().subtype, subtype);
        QCOMPARE(placed.first().subject, subject);
        QVERIFY(placed.first().name.startsWith("quorvale-"));
        m_tab->undoStack->undo();
        QVERIFY(annots().isEmpty());
    }

    // Each placing method gets a tool that belongs to another feature or marks nothing. It has to
    // return without adding a command or an annotation.
    void otherToolsAreLeftToTheirOwnHandlers()
    {
        m_window->placePointMark(DocumentView::fillCheck, 0, {100, 50}, 12);
        m_window->placeBoxMark(DocumentView::fieldText, 0, {40, 40, 100, 60});
        m_window->placeLineMark(DocumentView::measureDistance, 0, {40, 40}, {140, 120});
        m_window->placePathMark(DocumentView::measureArea, 0, {{40, 40}, {140, 40}, {90, 120}});
        m_window->markText(DocumentView::select, {{0, {QRectF(40, 40, 120, 14)}}}, {});
        QCOMPARE(m_tab->undoStack->count(), 0);
        QVERIFY(annots().isEmpty());
    }

    // Blank text is judged per tool: a sticky note may be empty, while inserted text, text boxes
    // and callouts need at least one character that isn't white space. The check must not trim
    // what is stored: "  lead" keeps both blanks and " two\nlines" its first one.
    void promptedTextsAreKeptAsTyped_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("added");
        QTest::newRow("an empty sticky note is added") << int(DocumentView::note) << "" << true;
        QTest::newRow("empty inserted text adds nothing") << int(DocumentView::insertText) << "" << false;
        QTest::newRow("a text box of three blanks adds nothing") << int(DocumentView::textBox) << "   " << false;
        QTest::newRow("a text box keeps its leading blanks") << int(DocumentView::textBox) << "  lead" << true;
        QTest::newRow("a callout of blanks adds nothing") << int(DocumentView::callout) << " \n " << false;
        QTest::newRow("a callout keeps its text") << int(DocumentView::callout) << " two\nlines" << true;
    }
    void promptedTextsAreKeptAsTyped()
    {
        QFETCH(int, tool);
        QFETCH(QString, answer);
        QFETCH(bool, added);
        const auto t = DocumentView::Tool(tool);
        m_window->nextText = answer;
        if (t == DocumentView::textBox) {
            m_window->placeBoxMark(t, 0, {40, 40, 100, 60});
        } else if (t == DocumentView::callout) {
            m_window->placeLineMark(t, 0, {40, 40}, {140, 120});
        } else {
            m_window->placePointMark(t, 0, {100, 50}, 12);
        }
        // The prepared answer is used up even when nothing is added, so a rejected text can't leak
        // into the next prompt.
        QVERIFY(m_window->nextText.isEmpty());
        QCOMPARE(m_tab->undoStack->count(), added ? 1 : 0);
        if (added) {
            // value(0) gives a default entry if the list is empty, so a missing mark shows up as a
            // failed comparison rather than a crash. For the empty note, the undo count above is
            // what proves that it was added.
            QCOMPARE(annots().value(0).contents, answer);
        }
    }

    void attachmentsUpTo200MiB_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        // The limit is inclusive: 200 x 1024 x 1024 = 209,715,200 bytes are read, and 209,715,201
        // are refused.
        QTest::newRow("exactly 200 MiB") << qint64(209'715'200) << true;
        QTest::newRow("one byte more") << qint64(209'715'201) << false;
        QTest::newRow("empty") << qint64(0) << true;
    }
    void attachmentsUpTo200MiB()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        // Sparse: no disk is used for the zeros.
        QFile file(m_dir.filePath("sized.bin"));
        // All rows reuse one file name; Truncate drops the previous row's content before the new
        // size is set.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(size));
        file.close();
        QByteArray data;
        QCOMPARE(CommentInputs::readAttachment(file.fileName(), &data), read);
        // A refused file leaves the array empty, so no partial content reaches the caller. The
        // empty file also gives size 0 but returns true, so only the return value separates the
        // two cases.
        QCOMPARE(data.size(), read ? size : 0);
    }

    void anAttachmentThatCannotBeReadGivesTheNote_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("larger than 200 MiB") << "large";
        QTest::newRow("a FIFO, at once") << "fifo";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("gone") << "gone";
    }
    void anAttachmentThatCannotBeReadGivesTheNote()
    {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath("input-" + kind);
        if (kind == "large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // One byte past the shared limit constant, so this row stays just over it if the
            // constant changes. The message expected below spells out 200 MiB and would need
            // changing too.
            QVERIFY(file.resize(CommentInputs::attachmentLimit + 1));
        } else if (kind == "fifo") {
            // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would
            // hang the test. The path has to be recognised as a pipe before that happens.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "folder") {
            QVERIFY(QDir(m_dir.path()).mkdir("input-folder"));
        }
        m_window->nextPaths = {path};
        CapturedOutput out(stdout);
        m_window->placePointMark(DocumentView::attachFile, 0, {100, 50}, 0);
        // In the reader's words: a pipe or a folder is said to be one, a
        // larger file names the limit.
        const QByteArray name = "input-" + kind.toUtf8();
        // Three wordings cover the four kinds: pipe and folder share one, and the missing file and
        // the oversized one have their own. For "gone" nothing was created above, so the path
        // simply doesn't exist.
        const QByteArray note = kind == "fifo" || kind == "folder"
                                    ? name + " isn't a regular file, so Quorvale won't read it."
                                : kind == "gone" ? "Couldn't find " + name + "."
                                                 : name + " is larger than 200 MiB, so Quorvale won't read it.";
        QCOMPARE(out.text(), "NOTE<<" + note + ">>\n");
        QCOMPARE(m_tab->undoStack->count(), 0);
        // remove() takes the file or the FIFO and rmdir() the folder. Whichever doesn't fit the
        // current kind just returns false, which is ignored.
        QFile::remove(path);
        QDir(m_dir.path()).rmdir("input-folder");
    }

    // nextPaths stays empty here, which counts as a cancelled file choice: no command and, unlike
    // an unreadable file, no note either.
    void noChosenFileAttachesNothing()
    {
        CapturedOutput out(stdout);
        m_window->placePointMark(DocumentView::attachFile, 0, {100, 50}, 0);
        QCOMPARE(out.text(), QByteArray());
        QCOMPARE(m_tab->undoStack->count(), 0);
    }

    void aHighlightOverTwoPagesIsOneCommand()
    {
        // The first number in each pair is the page. The two line boxes on page 1 become one
        // annotation, not two, and the pages needn't be given in order.
        m_window->markText(DocumentView::highlight,
                           {{2, {QRectF(20, 20, 100, 12)}}, {1, {QRectF(20, 150, 100, 12), QRectF(20, 164, 60, 12)}}},
                           {});
        QCOMPARE(m_tab->undoStack->count(), 1);
        QCOMPARE(annots(1).size(), 1);
        QCOMPARE(annots(2).size(), 1);
        QCOMPARE(annots(1).first().subtype, 9);
        m_tab->undoStack->undo();
        QVERIFY(annots(1).isEmpty());
        QVERIFY(annots(2).isEmpty());

        // The last argument is the comment text. When it isn't empty, it becomes the mark's
        // contents and the undo label gains "with a note".
        m_window->markText(DocumentView::highlight, {{0, {QRectF(20, 20, 100, 12)}}}, "A note");
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Highlight text with a note"));
        QCOMPARE(annots().first().contents, QStringLiteral("A note"));
    }

    void replacedTextGroupsItsStrikeOutsUnderTheCaret()
    {
        m_window->nextText = QStringLiteral("new words");
        m_window->markText(DocumentView::replaceText,
                           {{1, {QRectF(20, 150, 100, 12)}}, {2, {QRectF(20, 20, 100, 12), QRectF(20, 34, 60, 10)}}},
                           {});
        QCOMPARE(m_tab->undoStack->count(), 1);
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Replace text"));
        // The caret goes on the last marked page and is listed before that page's strike-out, so
        // the order is caret, then strike. Page 1 holds only a strike-out.
        const QList<AnnotInfo> last = annots(2);
        QCOMPARE(last.size(), 2);
        const AnnotInfo caret = last.first();
        QCOMPARE(caret.subject, QStringLiteral("Replace Text"));
        QCOMPARE(caret.contents, QStringLiteral("new words"));
        QVERIFY(caret.name.startsWith("quorvale-"));
        // The prefix "quorvale-" has 9 characters and 36 more follow, the same shape the pattern
        // in fromOutsideOnABlankPage() expects.
        QCOMPARE(caret.name.size(), 9 + 36);
        // At the right end of the last line box.
        QVERIFY2(caret.rect.contains(QPointF(80, 44)) || qAbs(caret.rect.center().x() - 80) < 6,
                 qPrintable(QStringLiteral("%1,%2").arg(caret.rect.x()).arg(caret.rect.y())));
        // Both strike-outs refer to the caret by name, even the one on another page, and repeat
        // its text. A reader can thus treat caret and strike-outs as one replacement.
        for (const AnnotInfo& strike : {annots(1).value(0), last.at(1)}) {
            QCOMPARE(strike.subtype, 12);
            QCOMPARE(strike.inReplyTo, caret.name);
            QCOMPARE(strike.replyType, QStringLiteral("Group"));
            QCOMPARE(strike.contents, QStringLiteral("new words"));
        }
        m_tab->undoStack->undo();
        QVERIFY(annots(1).isEmpty());
        QVERIFY(annots(2).isEmpty());
    }

    // Opacity is held between 0.05 and 1: 0.01 comes out as 0.05 and 3.0 as 1.0, while 0.25 passes
    // through unchanged.
    void markStyleTakesOpacityWidthAndAuthor_data()
    {
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("alpha");
        QTest::newRow("opaque") << 1.0 << 1.0;
        QTest::newRow("25 %") << 0.25 << 0.25;
        QTest::newRow("1 % is kept to 5 %") << 0.01 << 0.05;
        QTest::newRow("above 1") << 3.0 << 1.0;
    }
    void markStyleTakesOpacityWidthAndAuthor()
    {
        QFETCH(double, opacity);
        QFETCH(double, alpha);
        m_window->commentOpacity = opacity;
        m_window->lineWidth = 4;
        const MarkStyle style = m_window->markStyle(DocumentView::underline);
        // QColor keeps its channels as integers, so a fraction such as 0.25 may come back slightly
        // off; hence the tolerance.
        QVERIFY2(qAbs(style.color.alphaF() - alpha) < 1e-3, qPrintable(QString::number(style.color.alphaF())));
        // rgb() reports the colour as opaque whatever its alpha, so this checks the hue alone and
        // holds for every opacity row.
        QCOMPARE(style.color.rgb(), QColor(30, 142, 74).rgb());
        QCOMPARE(style.width, 4.0);
        QCOMPARE(m_window->markStyle(DocumentView::hand).color.rgb(), QColor(217, 48, 37).rgb());
    }

    void anEmptyAuthorSettingGivesTheUserName()
    {
        const QByteArray old = qgetenv("USERNAME");
        qputenv("USERNAME", "from-the-environment");
        Prefs::setValue(Prefs::commenting::author, QString());
        // The style is worked out at the time of the call: both the setting and the environment
        // changed after init() created the window, and still take effect. A name in the setting
        // wins over USERNAME.
        QCOMPARE(m_window->markStyle(DocumentView::note).author, QStringLiteral("from-the-environment"));
        Prefs::setValue(Prefs::commenting::author, QStringLiteral("Named Reviewer"));
        QCOMPARE(m_window->markStyle(DocumentView::note).author, QStringLiteral("Named Reviewer"));
        qputenv("USERNAME", old);
    }

    void theEraserCutsPencilMarksAndUndoesExactly()
    {
        // Strokes as the pencil draws them: points about 1 point apart.
        const QString cut = pencil(Eraser::densified({{20, 100}, {200, 100}}));
        const QString gone = pencil(Eraser::densified({{240, 20}, {244, 20}}));
        QVERIFY(!cut.isEmpty());
        QVERIFY(!gone.isEmpty());
        const QList<QPolygonF> strokesBefore = strokesOf(cut);
        const QList<ToolsListed> before = sortedListed();

        // A stroke across the middle of one mark.
        const QPolygonF across{{110, 60}, {110, 140}};
        m_window->erasePencil(m_tab, 0, across, Eraser::toolReach);
        // Two pencil commands plus one for the erasing.
        QCOMPARE(m_tab->undoStack->count(), 3);
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Erase"));
        QCOMPARE(names(), sortedNames({cut, gone}));
        // Cutting at x = 110 leaves a left and a right piece. They stay in one mark under its old
        // name, so the list of names is unchanged while the stroke count goes from 1 to 2.
        QCOMPARE(strokesOf(cut).size(), 2);
        const QList<ToolsListed> erased = sortedListed();

        // Covering the other's only stroke removes it.
        m_window->erasePencil(m_tab, 0, {{242, 20}}, Eraser::toolReach);
        QCOMPARE(names(), QStringList{cut});
        m_tab->undoStack->undo();
        QCOMPARE(names(), sortedNames({cut, gone}));

        // The first undo brought back the removed mark; this one rejoins the cut stroke. The
        // strokes must equal those read before erasing, so the old ones are restored rather than
        // the pieces joined up.
        m_tab->undoStack->undo();
        QCOMPARE(sortedListed(), before);
        QCOMPARE(strokesOf(cut), strokesBefore);
        m_tab->undoStack->redo();
        QCOMPARE(sortedListed(), erased);
        // Works out the expected pieces separately from the window. The eraser path is densified
        // first because its two corners, at y = 60 and 140, are both 40 points from the pencil
        // line; erasePencil() gets the raw path and has to give the same result.
        AnnotSpec original;
        original.inkStrokes = strokesBefore;
        QCOMPARE(strokesOf(cut),
                 Eraser::remainder(original, Eraser::densified(across), Eraser::toolReach)->inkStrokes);
    }

    void anEraserThatTouchesNoPencilOnlySaysSo()
    {
        m_window->markText(DocumentView::highlight, {{0, {QRectF(20, 20, 100, 12)}}}, {});
        // Created after the highlight is placed, so that the highlight's own note isn't part of
        // the captured text.
        CapturedOutput out(stdout);
        // Runs along y = 26, through the middle of the highlight's box from y = 20 to 32, so a
        // mark is really hit, just not a pencil mark. The command count stays at the highlight's
        // 1.
        m_window->erasePencil(m_tab, 0, {{20, 26}, {120, 26}}, Eraser::toolReach);
        QCOMPARE(out.text(), QByteArray("NOTE<<The eraser only erases pencil marks; none were touched.>>\n"));
        QCOMPARE(m_tab->undoStack->count(), 1);
    }

    void quickActionsMarkTheSelection()
    {
        DocumentView* view = m_window->currentView();
        view->selectAll();
        QVERIFY(!view->selectionLines().isEmpty());

        // Outside test mode the note is asked for; cancelling keeps the selection.
        App::setTestMode(false);
        {
            // The scope ends the prepared answers before test mode comes back on. The list in seen
            // proves that exactly one prompt was shown.
            ModalAnswers answers({ModalAnswers::cancel()});
            m_window->runQuickAction("note");
            QCOMPARE(answers.seen, QStringList{"Note|Comment on the selected text:"});
        }
        App::setTestMode(true);
        QVERIFY(!view->selectionLines().isEmpty());
        QCOMPARE(m_tab->undoStack->count(), 0);

        m_window->runQuickAction("underline");
        // A successful action uses up the selection, unlike the cancelled note above. The marks on
        // pages 0 and 2 show that selectAll() reaches across pages, yet it remains one command.
        QVERIFY(view->selectionLines().isEmpty());
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Underline text"));
        QCOMPARE(annots(0).value(0).subtype, 10);
        QCOMPARE(annots(2).value(0).subtype, 10);
        // Nothing selected now: nothing to mark.
        m_window->runQuickAction("highlight");
        QCOMPARE(m_tab->undoStack->count(), 1);
    }

    void fromOutsideOnABlankPage()
    {
        TestPdf::Page blank;
        blank.size = QSizeF(300, 200);
        const QString input = TestPdf::write(m_dir.filePath("blank.pdf"), TestPdf::build({blank}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process only, so whatever it keeps under that folder lands in the
        // temporary directory.
        env.insert("LOCALAPPDATA", m_dir.filePath("outside"));
        QProcess process;
        process.setProcessEnvironment(env);
        // The eraser's stroke touches no pencil mark, so that step fails and
        // the run ends there instead of waiting to take its picture; the
        // step after it is never reached.
        process.start(BuildTree::program(),
                      {"--screenshot", input, m_dir.filePath("outside.png"), "mark.note", "nexttext:Hi",
                       "click:650,116", "annotlist:0", "edit.undo", "annotlist:0", "edit.redo", "annotlist:0",
                       "stamp:approved", "click:650,150", "erase:0|0,50;300,50", "nostep"});
        QVERIFY(process.waitForFinished(60000));
        const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
        // Six printed lines plus the empty piece that split() leaves after the final line break.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), QByteArray("NOTE<<Add sticky note>>"));
        // The x position is left open, while the y position, the size and the text are fixed. The
        // 1 is the subtype that the sticky note row above expects too.
        const QRegularExpression note(R"(^ANNOT<<(quorvale-[-0-9a-f]{36})\|1\|[0-9.]+,50\.0,20\.0,20\.0\|Hi>>$)");
        const QRegularExpressionMatch placed = note.match(QString::fromUtf8(lines.at(1)));
        QVERIFY2(placed.hasMatch(), lines.at(1).constData());
        // Undone: nothing listed; redone: the same name again.
        QCOMPARE(lines.at(2), lines.at(1));
        QCOMPARE(lines.at(3), QByteArray("NOTE<<Stamp: APPROVED. Click on the page to place it.>>"));
        QCOMPARE(lines.at(4), QByteArray("NOTE<<Add stamp APPROVED>>"));
        QCOMPARE(lines.at(5), QByteArray("NOTE<<The eraser only erases pencil marks; none were touched.>>"));
        // Only the end of the error output is compared, so earlier messages from the program don't
        // matter. The failing step is repeated with its reason, the same sentence as the note on
        // standard output.
        QVERIFY(process.readAllStandardError().endsWith(
            "step failed: erase:0|0,50;300,50: The eraser only erases pencil marks; none were touched.\n"));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the generated moc code has to be
// included after it, where the full class is known.
QUORVALE_TEST(CommentToolsTest)
#include "CommentToolsTest.moc"
