/*
 * Edits comments through the window's own entry points and the signals of the view and the
 * Comments panel, then reads the outcome back from the engine. The usual round is a change, a look
 * at the undo label and the annotation, an undo, and a comparison with the state before. Other
 * tests cover text typed on the page, which must reach the right field even when the list of
 * annotations shifts, and attachments read while the window keeps answering. Each test opens a new
 * window on a file of comments made by another program.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentFixtures.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FormOverlay.h"
#include "GateCategory.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <memory>

namespace {

// One page (612 x 792) of comments another program made: a square, a stamp,
// a text box and a line; two Fill & Sign texts 20 and 10 points high.
QByteArray editForeignPdf()
{
    TestPdf::Page page;
    page.annots = {
        {"Stamp", QRectF(300, 600, 80, 40), 4, "/NM (st1) /T (Ann)", "1 0 0 RG 2 w 2 2 76 36 re S"},
        {"FreeText", QRectF(300, 500, 120, 30), 4, "/NM (ft1) /Contents (Typed) /DA (/Helv 12 Tf 0 g)",
         "0 0 1 rg 0 0 120 30 re f"},
        {"Line", QRectF(300, 400, 100, 20), 4, "/NM (ln1) /L [300 410 400 410] /C [1 0 0]",
         "1 0 0 RG 0 10 m 100 10 l S"},
    };
    // These rectangles are in PDF coordinates, measured from the bottom of the 792-point page,
    // while the engine reports them from the top. The square's upper edge at 742 becomes 792 - 742
    // = 50, which is why the tests expect it at (20, 50) with size 100 by 50.
    page.rawAnnots = {
        "<< /Type /Annot /Subtype /Square /Rect [20 692 120 742] /NM (sq1) /T (Ann) /C [1 0 0] /Contents (Box) >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [100 300 200 320] /NM (fs20) /Subj (Fill & Sign) "
        "/Contents (Jane) /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [100 200 200 210] /NM (fs10) /Subj (Fill & Sign) "
        "/Contents (x) /DA (/Helv 12 Tf 0 g) >>",
    };
    return TestPdf::build(QList<TestPdf::Page>{page});
}

// One page whose /Annots are a note, then the text fields Alpha, Beta and
// Gamma: the fields stand at places that move when the note goes.
QByteArray editNoteBeforeFieldsPdf(const QStringList& fields)
{
    // The note is entry 0 of the page's list, so Alpha is 1, Beta 2 and Gamma 3. Each field stands
    // 40 points below the one before, so they do not overlap.
    TestPdf::Page page;
    page.annots = {{"Text", QRectF(20, 740, 20, 20), 4, "/NM (note) /Contents (Read me)"}};
    int y = 600;
    for (const QString& name : fields) {
        page.annots.append({"Widget", QRectF(100, y, 200, 20), 4, QStringLiteral("/FT /Tx /T (%1)").arg(name)});
        y -= 40;
    }
    return TestPdf::build(QList<TestPdf::Page>{page});
}

} // namespace

// Editing a comment's text, and moving and resizing comments: every kind
// inside the document and back to the copy from before, in test mode.
class CommentEditTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_foreign;
    std::unique_ptr<MainWindow> m_window;
    DocumentTab* m_tab = nullptr;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }
    DocumentView* view() const { return m_window->currentView(); }

    // The first comment of page 0 with the name; a default one without.
    AnnotInfo annot(const QString& name) const
    {
        for (const AnnotInfo& info : engine()->annotations(docId(), 0)) {
            if (info.name == name) {
                return info;
            }
        }
        return {};
    }
    // annot() stops at the first match and would hide a second comment of the same name, such as
    // an edit or undo that adds without removing.
    int count(const QString& name) const
    {
        int n = 0;
        for (const AnnotInfo& info : engine()->annotations(docId(), 0)) {
            n += info.name == name ? 1 : 0;
        }
        return n;
    }
    // The label of the command an undo would take back next; empty when there is none.
    QString lastLabel() const { return m_tab->undoStack->undoText(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_foreign = TestPdf::write(m_dir.filePath("foreign.pdf"), editForeignPdf());
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = CommentFixtures::shownWindow(1200);
        QVERIFY(m_window->openFile(m_foreign));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
    }

    // The limit between a move and a resize lies between the rows: 0.04 points of difference still
    // counts as a move, 0.06 in width or height as a resize.
    void sizesWithinAHundredthOfAPointAreAMove_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("label");
        QTest::newRow("0.04 wider") << QSizeF(100.04, 50) << "Move comment";
        QTest::newRow("0.06 wider") << QSizeF(100.06, 50) << "Resize comment";
        QTest::newRow("0.06 higher") << QSizeF(100, 50.06) << "Resize comment";
    }

    void sizesWithinAHundredthOfAPointAreAMove()
    {
        QFETCH(QSizeF, size);
        QFETCH(QString, label);
        m_window->transformMark(nullptr, 0, "sq1", QRectF(20, 50, 100, 50), QRectF(QPointF(20, 50), size));
        QCOMPARE(lastLabel(), label);
    }

    void commentsMoveInPlaceAndUndoToTheCopyFromBefore_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("rectangle") << "sq1";
        QTest::newRow("stamp") << "st1";
        QTest::newRow("text box") << "ft1";
        QTest::newRow("line") << "ln1";
    }

    // Runs the same round on four kinds of comment. The snapshot count follows the command: 1
    // while the move stands, 0 after undo, 1 after redo, and 0 once the stack is cleared. Undo is
    // held to the whole rectangle, the move to its top left corner. The moved comment also has to
    // end up selected in the view.
    void commentsMoveInPlaceAndUndoToTheCopyFromBefore()
    {
        QFETCH(QString, name);
        const QRectF from = annot(name).rect;
        // annot() gives an empty default for an unknown name, so this stops the test before it
        // moves nothing.
        QVERIFY(!from.isEmpty());
        const QRectF to = from.translated(15, 20);
        m_window->transformMark(view(), 0, name, from, to);
        QCOMPARE(lastLabel(), QStringLiteral("Move comment"));
        QCOMPARE(annot(name).rect.topLeft(), to.topLeft());
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        int page = -1;
        QCOMPARE(view()->selectedAnnot(&page), name);

        m_tab->undoStack->undo();
        QCOMPARE(annot(name).rect, from);
        QCOMPARE(engine()->snapshotCount(docId()), 0);
        m_tab->undoStack->redo();
        QCOMPARE(annot(name).rect.topLeft(), to.topLeft());
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        // The copy goes with the command.
        m_tab->undoStack->clear();
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    // No comment is called st9, so the move fails. Neither a command nor the snapshot of a move
    // may be left behind.
    void aFailedMoveKeepsNoCopy()
    {
        m_window->transformMark(view(), 0, "st9", QRectF(0, 0, 10, 10), QRectF(5, 0, 10, 10));
        QCOMPARE(m_tab->undoStack->count(), 0);
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    void aResizedTextBoxOfThisProgramIsLaidOutAgain()
    {
        MarkStyle style;
        style.color = QColor(0, 0, 255);
        style.author = "Bo";
        QVERIFY(m_window->addMarks(
            m_tab, "comment", {Marks::textBox(0, QRectF(100, 300, 240, 30), "some words that wrap when narrow", style)},
            "Add text box"));
        const AnnotInfo box = engine()->annotations(docId(), 0).constLast();
        // Asks for a third of the width at the old height. A box laid out by this program wraps
        // its words again and takes the height they need, so the height asked for is not the one
        // that results.
        const QRectF to(box.rect.topLeft(), QSizeF(80, box.rect.height()));
        m_window->transformMark(view(), 0, box.name, box.rect, to);
        QCOMPARE(lastLabel(), QStringLiteral("Resize comment"));
        const AnnotInfo resized = annot(box.name);
        QCOMPARE(resized.rect.width(), 80.0);
        // The words now take several lines, and the box grew down for them.
        QVERIFY2(resized.rect.height() > box.rect.height() + 14, qPrintable(QString::number(resized.rect.height())));
        QCOMPARE(resized.contents, box.contents);
        QCOMPARE(resized.author, QStringLiteral("Bo"));
        QCOMPARE(resized.color, QColor(0, 0, 255));
        m_tab->undoStack->undo();
        QCOMPARE(annot(box.name).rect, box.rect);
    }

    // nextText supplies the new text in test mode, so it has to be set before the edit starts. The
    // request goes in through the panel's signal, which also tests the connection to the window.
    // Undo has to leave one sq1, not the old and the new side by side.
    void aCommentsTextIsEditedWithUndo()
    {
        m_window->nextText = "Bigger box";
        emit m_window->commentsPanel->editRequested(0, "sq1");
        QCOMPARE(lastLabel(), QStringLiteral("Edit comment"));
        QCOMPARE(annot("sq1").contents, QStringLiteral("Bigger box"));
        QCOMPARE(annot("sq1").rect, QRectF(20, 50, 100, 50));
        m_tab->undoStack->undo();
        QCOMPARE(annot("sq1").contents, QStringLiteral("Box"));
        QCOMPARE(count("sq1"), 1);

        // The same text again makes no command.
        m_window->nextText = "Box";
        // The undo above left its command waiting for redo, so the index is 0 while the count is
        // not. A new command would raise the index to 1.
        m_window->editMark(0, "sq1");
        QCOMPARE(m_tab->undoStack->index(), 0);
    }

    // Changing the text builds the box again, so whatever is not carried over would be lost:
    // place, colour, author and creation date are compared with the first version. The 3-point
    // border makes a rectangle that grows or shrinks with an edit easy to notice.
    void aTextBoxOfPathsIsEditedInItsPlace()
    {
        MarkStyle style;
        style.color = QColor(0, 128, 0);
        style.width = 3;
        style.author = "Bo";
        AnnotSpec first = Marks::textBox(0, QRectF(100, 300, 240, 30), "first", style);
        // A fixed date in the past, so one set anew by the edit cannot pass for it.
        first.creationDate = "D:20200101000000Z";
        QVERIFY(m_window->addMarks(m_tab, "comment", {first}, "Add text box"));
        const AnnotInfo box = engine()->annotations(docId(), 0).constLast();
        m_window->nextText = "second";
        m_window->editMark(0, box.name);
        const AnnotInfo edited = annot(box.name);
        QCOMPARE(edited.contents, QStringLiteral("second"));
        // Laid out inside the old border, grown by its old width again.
        QCOMPARE(edited.rect, box.rect);
        QCOMPARE(edited.color, box.color);
        QCOMPARE(edited.author, QStringLiteral("Bo"));
        QCOMPARE(edited.creationDate, QStringLiteral("D:20200101000000Z"));
        m_tab->undoStack->undo();
        QCOMPARE(annot(box.name).contents, QStringLiteral("first"));
    }

    // The expected values come from the rectangles, not from the 12 points in /DA. The top edges
    // are 792 - 320 = 472 and 792 - 210 = 582, and the text starts 1 point in and 1 down. Both
    // font sizes equal three quarters of the height less 2 points: 18 x 0.75 = 13.5 and 8 x 0.75 =
    // 6.
    void fillAndSignTextOpensTheInlineEditor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPointF>("topLeft");
        QTest::addColumn<double>("fontSize");
        QTest::newRow("20 points high") << "fs20" << QPointF(101, 473) << 13.5;
        QTest::newRow("10 points high") << "fs10" << QPointF(101, 583) << 6.0;
    }

    void fillAndSignTextOpensTheInlineEditor()
    {
        QFETCH(QString, name);
        QFETCH(QPointF, topLeft);
        QFETCH(double, fontSize);
        emit view()->annotActivated(0, name);
        auto* editor = qobject_cast<QLineEdit*>(view()->fieldEditor());
        QVERIFY(editor);
        QCOMPARE(editor->text(), annot(name).contents);
        // The spy has to be in place before the commit, which sends the signal. Its arguments 1, 2
        // and 4 are the top left corner, the font size and the comment's name.
        QSignalSpy edited(view(), &DocumentView::fillTextEdited);
        editor->setText("changed");
        QVERIFY(view()->commitFieldEdit());
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.at(0).at(1).toPointF(), topLeft);
        QCOMPARE(edited.at(0).at(2).toDouble(), fontSize);
        QCOMPARE(edited.at(0).at(4).toString(), name);
    }

    // A comment change moves the fields that follow it in the page's list.
    // A field being typed in is committed first on every route that changes
    // the page's annotations, and its text lands in that field by the field's
    // key, even when the note goes behind the editor's back.
    void anOpenFieldKeepsItsTextWhenTheNoteBeforeItGoes_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("beta"); // Beta's value at the end
        const QStringList three{"Alpha", "Beta", "Gamma"};
        const QStringList two{"Alpha", "Beta"};
        QTest::newRow("deleted as a comment, a field after") << three << "comment" << "typed";
        QTest::newRow("deleted as a comment, the last field") << two << "comment" << "typed";
        QTest::newRow("removed under the open editor, a field after") << three << "engine" << "typed";
        QTest::newRow("removed under the open editor, the last field") << two << "engine" << "typed";
        // The typing goes in as a step of its own, which the undo takes back
        // (and not the rectangle drawn before it).
        QTest::newRow("an undo while typing") << three << "undo" << "";
    }
    void anOpenFieldKeepsItsTextWhenTheNoteBeforeItGoes()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, route);
        // Opens as a further tab, so m_tab and docId() still mean the file from init(); the test
        // uses its own tab and view from here on.
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("fields.pdf"), editNoteBeforeFieldsPdf(fields))));
        DocumentTab* tab = m_window->currentTab();
        DocumentView* view = m_window->currentView();
        if (route == QLatin1String("undo")) {
            QVERIFY(m_window->runTestStep("markrect:0|300,300,50,50"));
        }
        // Index 2 is Beta while the note is there. Once the note goes, Beta is at 1, and index 2
        // is Gamma in the file with three fields and past the end in the file with two. Text
        // stored by the old index would land in the wrong field or nowhere.
        QVERIFY(view->focusField(0, 2));
        QCOMPARE(view->formOverlay().editorFieldName(), QStringLiteral("Beta"));
        auto* editor = qobject_cast<QLineEdit*>(view->fieldEditor());
        QVERIFY(editor);
        editor->setText("typed");
        if (route == QLatin1String("comment")) {
            QVERIFY(m_window->removeMarks(tab, GateCategory::comment, {{0, QStringLiteral("note")}},
                                          QStringLiteral("Delete comment")));
        } else if (route == QLatin1String("engine")) {
            // The engine knows nothing of the open editor, so here the list shifts first and the
            // commit comes after it. In the comment route removeMarks() has to commit the text
            // itself.
            QVERIFY(tab->engine->removeAnnot(tab->doc.docId, 0, QStringLiteral("note")).ok);
            QVERIFY(view->commitFieldEdit());
        } else {
            QVERIFY(m_window->runTestStep("edit.undo"));
            // The rectangle from before the typing stays.
            QCOMPARE(tab->engine->annotations(tab->doc.docId, 0).size(), 2);
        }
        QVERIFY(!view->fieldEditing());
        // The values of the whole page are compared, so text that landed in Alpha or Gamma fails
        // the test as surely as text missing from Beta.
        QMap<QString, QString> values;
        for (const FormField& field : tab->engine->formFields(tab->doc.docId, 0)) {
            values.insert(field.name, field.value);
        }
        QMap<QString, QString> expected;
        for (const QString& name : fields) {
            expected.insert(name, QString());
        }
        QFETCH(QString, beta);
        expected.insert("Beta", beta);
        QCOMPARE(values, expected);
    }

    // Opening an attachment does not change the document, so the undo stack has to keep its size.
    // In test mode a note takes the place of the question to the user.
    void anAttachedFileOpensWithoutACommand()
    {
        MarkStyle style;
        QVERIFY(m_window->addMarks(m_tab, "comment",
                                   {Marks::fileAttachment(0, QPointF(400, 400), "notes.txt", "hello", style)},
                                   "Attach notes.txt"));
        const QString name = engine()->annotations(docId(), 0).constLast().name;
        const int commands = m_tab->undoStack->count();
        CapturedOutput out(stdout);
        emit view()->annotActivated(0, name);
        QVERIFY(out.text().contains("NOTE<<Would ask to open notes.txt>>"));
        QCOMPARE(m_tab->undoStack->count(), commands);
    }

    // The comment's file is read beside the window, as the attachments
    // panel's are: the window answers while the engine inflates it, and a
    // stop or the document's closing opens nothing.
    void anAttachedFileIsReadBesideTheWindow_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("read to its end") << "end" << QByteArray("NOTE<<Would ask to open zeros.txt>>\n");
        QTest::newRow("stopped") << "stop" << QByteArray("NOTE<<Stopped: the attachment wasn't opened.>>\n");
        QTest::newRow("document closed meanwhile") << "close" << QByteArray();
    }
    // The emit below returns after the read has ended, yet the window has to handle events
    // meanwhile. A timer set beforehand fires during the read, notes how long it waited and,
    // depending on the row, presses stop or closes the tab. An attachment read on the window
    // thread would hold the timer back until it was over.
    void anAttachedFileIsReadBesideTheWindow()
    {
        QFETCH(QString, ending);
        QFETCH(QByteArray, output);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("slow-attachment.pdf"), CommentFixtures::slowAttachmentPdf())));
        DocumentTab* tab = m_window->currentTab();
        DocumentView* shown = view();
        // What opening posted (the check of signatures on opening) asks the
        // engine, which the read keeps busy: it goes first.
        QCoreApplication::sendPostedEvents();
        QElapsedTimer clock;
        clock.start();
        // Stays at -1 if the timer did not fire before the emit returned, which the first check
        // after it reports.
        qint64 answeredMs = -1;
        bool readRan = false;
        // With a delay of 0 this runs at the first chance the event loop gets, so the time
        // measured is the wait itself. readRan proves that the read was under way at that moment
        // and had not simply finished early.
        QTimer::singleShot(0, m_window.get(), [&] {
            answeredMs = clock.elapsed();
            readRan = m_window->attachmentReadRuns();
            auto* row = m_window->findChild<JobProgress*>("attachmentRead");
            if (ending == QLatin1String("stop") && row) {
                row->stopButton()->click();
            } else if (ending == QLatin1String("close")) {
                // The tab and its view may be gone when the emit returns, so the checks after it
                // ask the window and the captured output alone.
                m_window->closeTab(m_window->findChild<QTabWidget*>("tabs")->indexOf(tab));
            }
        });
        CapturedOutput out(stdout);
        emit shown->annotActivated(0, "bomb");
        QVERIFY2(answeredMs >= 0, out.text().constData());
        QVERIFY2(answeredMs < 100, qPrintable(QString::number(answeredMs)));
        QVERIFY(readRan);
        QVERIFY(!m_window->attachmentReadRuns());
        QCOMPARE(out.text(), output);
    }
};

QUORVALE_TEST(CommentEditTest)
#include "CommentEditTest.moc"
