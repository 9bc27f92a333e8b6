/*
 * Runs the window's redaction and sanitizing commands and checks the printed notes, the undo
 * stack, the engine's annotations and the bytes of saved files. Tests reach the window in several
 * ways: step strings, direct calls, triggered actions, signals emitted on the view, and dialogs
 * answered by ModalAnswers. They share one bookmarked four-page file made in initTestCase, while
 * init gives each test or data row its own window. Test mode stays on except where real message
 * boxes are wanted, and has to be switched back afterwards.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FindRedactDialog.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "program/App.h"
#include "WindowSteps.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

// The window's redaction and hidden-information commands as scripted runs and
// users drive them: marks of every kind, applying them, the words kept per
// tab, sanitizing, and the Protect and Redact bars with their actions.
class ProtectRedactionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // TMPDIR from before initTestCase, restored in cleanupTestCase.
    QByteArray m_oldTmp;
    // Made anew in init and destroyed in cleanup, so tabs, undo steps and remembered words don't
    // pass from one test or row to the next.
    std::unique_ptr<MainWindow> m_window;
    // Four pages, each with a word of its own, and two bookmarks.
    QString m_bookmarked;

    // Runs the steps, each of which must succeed, and returns what they printed.
    QByteArray run(const QStringList& steps)
    {
        return windowSteps(*m_window, steps);
    }
    // Saves the current tab under the name in m_dir and returns the file's bytes, or nothing when
    // the step or the reading fails. The file stays there, so a test can also hand its path to
    // another program.
    QByteArray saved(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        if (!m_window->runTestStep("saveas:" + path)) {
            return {};
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Null when the window has no toolbar of that object name.
    QToolBar* bar(const char* name) const { return m_window->findChild<QToolBar*>(QLatin1String(name)); }
    // The id must be one the window knows, as the action is used without a null check.
    bool checked(const char* id) const { return m_window->action(QLatin1String(id))->isChecked(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        App::setTestMode(true);
        TestPdf::Document document;
        // One word per page lets a test tell from the text alone which pages were touched: Alpha
        // is on page 1 and Delta on page 4.
        for (const char* word : {"Alpha", "Bravo", "Charlie", "Delta"}) {
            TestPdf::Page page;
            page.lines = {QStringLiteral("%1 words on this page").arg(QLatin1String(word))};
            document.pages.append(page);
        }
        // Bookmark targets count from zero, so "End" points to the fourth page.
        document.outline = {{QStringLiteral("Start"), 0}, {QStringLiteral("End"), 3}};
        m_bookmarked = TestPdf::write(m_dir.filePath("bookmarked.pdf"), TestPdf::build(document));
    }
    void cleanupTestCase()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }
    void init()
    {
        // Set again for each test because one of them switches test mode off for a while.
        App::setTestMode(true);
        m_window = std::make_unique<MainWindow>();
    }
    void cleanup()
    {
        // Comes before the window is destroyed, so that closing happens in test mode whatever the
        // test left behind.
        App::setTestMode(true);
        m_window.reset();
    }

    void parseRedactPagesReadsPageLists_data()
    {
        // The text counts pages from 1 and the result from 0. Pages outside the document are
        // dropped without spoiling the rest: "1-3, 5" of 4 pages gives 0, 1, 2.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("range and a page past the end") << "1-3, 5" << 4 << QList<int>{0, 1, 2};
        QTest::newRow("each page once, in written order") << "2, 2-3" << 4 << QList<int>{1, 2};
        QTest::newRow("a reversed range is its first page") << "3-1" << 4 << QList<int>{2};
        QTest::newRow("open start") << "-3" << 4 << QList<int>{0, 1, 2};
        // Unlike an open start, which begins at page 1, an open end doesn't run on to the last
        // page: "5-" of 6 pages gives index 4 alone.
        QTest::newRow("open end") << "5-" << 6 << QList<int>{4};
        QTest::newRow("zero") << "0" << 4 << QList<int>{};
        QTest::newRow("letters") << "abc" << 4 << QList<int>{};
        QTest::newRow("past the end") << "9" << 4 << QList<int>{};
        // The result keeps the written order and isn't sorted, so page 4 comes first as index 3.
        QTest::newRow("blanks and empty parts") << " 4 ,, 1 - 2 " << 4 << QList<int>{3, 0, 1};
    }
    void parseRedactPagesReadsPageLists()
    {
        QFETCH(QString, text);
        QFETCH(int, pageCount);
        QFETCH(QList<int>, pages);
        QCOMPARE(parseRedactPages(text, pageCount), pages);
    }

    void pagesAreMarkedAndAppliedForGood()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        // With no marks the step fails and adds nothing to the undo stack, which is why the count
        // further down is 2, for marking and applying.
        QCOMPARE(m_window->runStep("redact.apply").sentence,
                 QStringLiteral("Redactions applied didn't work: There are no redaction marks to apply."));
        QCOMPARE(m_window->runStep("redact.pages:0").sentence, QStringLiteral("No pages chosen."));
        // Page 5 doesn't exist in the four-page file and is left out quietly, so three marks are
        // made, one on each of pages 1 to 3.
        QCOMPARE(run({"redact.pages:1-3, 5", "redact.marks"}),
                 QByteArray("NOTE<<3 pages marked for redaction>>\nMARKS<<3>>\n"));

        const QByteArray applied = run({"redact.apply", "redact.marks"});
        QVERIFY2(applied.startsWith("NOTE<<Redactions applied>>\nREDACT<<marks=3|pages=3|glyphs="), applied);
        QVERIFY2(applied.endsWith(">>\nMARKS<<0>>\n"), applied);
        const QByteArray redact = applied.split('\n').at(1);
        QCOMPARE(redact.count('|'), 11);
        QVERIFY(redact.contains("|groups=") && redact.contains("|scrubbed=") && redact.contains("|notes="));

        // One undo step each: back to the marks, and forward again.
        QCOMPARE(m_window->currentTab()->undoStack->count(), 2);
        // Undoing the applied redaction restores the three marks, not the state before marking,
        // since marking is a step of its own.
        QVERIFY(run({"edit.undo", "redact.marks"}).endsWith("MARKS<<3>>\n"));
        QVERIFY(run({"edit.redo", "redact.marks"}).endsWith("MARKS<<0>>\n"));

        // The search for pdftotext comes this late so that the checks above also run where it
        // isn't installed.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty()) {
            QSKIP("pdftotext is not installed (scripts/setup.sh installs poppler-utils)");
        }
        QVERIFY(!saved("applied.pdf").isEmpty());
        QProcess process;
        // "-" makes pdftotext write to its standard output instead of a file.
        process.start(pdftotext, {m_dir.filePath("applied.pdf"), QStringLiteral("-")});
        QVERIFY(process.waitForFinished(30000));
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        // Delta's page had no mark. Finding its words shows that the text was really extracted,
        // without which the missing words below would prove nothing.
        QVERIFY2(text.contains(QLatin1String("Delta words")), qPrintable(text));
        for (const char* gone : {"Alpha", "Bravo", "Charlie"}) {
            QVERIFY2(!text.contains(QLatin1String(gone)), qPrintable(text));
        }
    }

    void hiddenInformationIsSurveyedAndRemoved()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        // The survey only lists what could be removed; the bookmarks are still there for the steps
        // that follow.
        QCOMPARE(run({"sanitize.survey"}),
                 QByteArray("SURVEY<<Bookmarks; Earlier versions of the document and unused objects (the file is "
                            "written anew)>>\n"));
        // Nothing chosen to remove: the step fails and the document stays.
        {
            // The block ends the capture before run() is used again below.
            CapturedOutput out(stdout);
            QVERIFY(!m_window->runTestStep("sanitize:"));
            QCOMPARE(out.ownLines(),
                     QByteArray("NOTE<<Hidden information removed didn't work: Couldn't remove hidden information. "
                                "Nothing hidden was found.>>\n"));
        }
        // An empty undo text shows that the failed step left no undo step behind.
        QVERIFY(m_window->currentTab()->undoStack->undoText().isEmpty());
        // The saved bytes are searched for the catalog's key as plain text. Finding it here and
        // again after the undo shows that its absence in between means removed bookmarks, not a
        // key that can't be seen.
        QVERIFY(saved("kept.pdf").contains("/Outlines"));
        // The kind is named twice but reported once.
        QCOMPARE(run({"sanitize:bookmarks,bookmarks"}),
                 QByteArray("NOTE<<Hidden information removed>>\nSANITIZE<<Bookmarks>>\n"));
        QVERIFY(!saved("sanitized.pdf").contains("/Outlines"));
        QCOMPARE(m_window->currentTab()->undoStack->undoText(), QStringLiteral("Hidden information removed"));
        QVERIFY(m_window->runTestStep("edit.undo"));
        QVERIFY(saved("restored.pdf").contains("/Outlines"));
    }

    // Applied as a user does, answering the boxes: the removal of hidden
    // information is offered, naming it, only when the document still holds
    // some; taking the offer opens its dialog.
    void theOfferAfterRedactingNamesWhatIsLeft_data()
    {
        QTest::addColumn<bool>("bookmarks");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("last");   // the report box's last line
        QTest::addColumn<QStringList>("then"); // the boxes after the report
        // The names in brackets come from what the document still holds, here only the bookmarks.
        const QString offer = QStringLiteral("Save the document to make it final. Do you also want to remove the "
                                             "hidden information it still holds (Bookmarks)?");
        // "Yes" takes the offer, so a third box follows the report; the other two rows end with
        // the report.
        QTest::newRow("bookmarks left, offer taken")
            << true << "Yes" << offer << QStringList{"Remove Hidden Information"};
        QTest::newRow("bookmarks left, offer declined") << true << "No" << offer << QStringList{};
        // Without an offer the report has just an OK button, so the answer differs too.
        QTest::newRow("nothing hidden left")
            << false << "OK" << "Save the document to make it final." << QStringList{};
    }
    void theOfferAfterRedactingNamesWhatIsLeft()
    {
        QFETCH(bool, bookmarks);
        QFETCH(QString, answer);
        QFETCH(QString, last);
        QFETCH(QStringList, then);
        TestPdf::Page page;
        page.lines = {QStringLiteral("Nothing here is secret")};
        const QString plain = TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::build({page}));
        QVERIFY(m_window->openFile(bookmarks ? m_bookmarked : plain));
        QVERIFY(m_window->runTestStep("redact.pages:1"));
        // Only outside test mode does the command show its boxes. The mark is made before this,
        // and the mode is switched back before any check can leave the function early.
        App::setTestMode(false);
        // The answers are used in order: confirm applying, answer the report, cancel the removal
        // dialog. The last one is left over in rows where no dialog opens.
        ModalAnswers answers({ModalAnswers::press("OK"), ModalAnswers::press(answer), ModalAnswers::cancel()});
        m_window->applyRedactionsUi();
        App::setTestMode(true);
        // Two boxes come up in each row, the question and the report, and the dialog makes it
        // three when the offer is taken.
        QCOMPARE(answers.seen.size(), 2 + then.size());
        QVERIFY(answers.seen.at(0).startsWith(QLatin1String("Apply redactions|Everything under the redaction")));
        // A seen box is recorded as its title, a bar and its text, so the title is part of the
        // report's first line.
        const QStringList report = answers.seen.at(1).split(QLatin1Char('\n'));
        QCOMPARE(report.first(), QStringLiteral("Redactions applied|1 mark on 1 page applied."));
        QCOMPARE(report.last(), last);
        QCOMPARE(answers.seen.mid(2), then);
        // The removal dialog was cancelled or never opened, so applying is still the latest undo
        // step.
        QCOMPARE(m_window->currentTab()->undoStack->undoText(), QStringLiteral("Redactions applied"));
    }

    void editsGiveTheirSnapshotsBack()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        DocumentTab* tab = m_window->currentTab();
        const int docId = tab->doc.docId;
        // Nothing is marked yet, so applying fails, and it must not leave a snapshot in the
        // engine.
        QVERIFY(!m_window->runTestStep("redact.apply"));
        QCOMPARE(tab->engine->snapshotCount(docId), 0);
        QVERIFY(m_window->runTestStep("redact.pages:2"));
        QVERIFY(m_window->runTestStep("redact.apply"));
        QVERIFY(m_window->runTestStep("sanitize:all"));
        // Marking, applying and sanitizing hold one snapshot each. Undoing one gives its snapshot
        // back, leaving 2, and clearing the stack destroys the commands and must release the rest.
        // A count that stays up would mean document copies kept for nothing.
        QCOMPARE(tab->engine->snapshotCount(docId), 3);
        QVERIFY(m_window->runTestStep("edit.undo"));
        QCOMPARE(tab->engine->snapshotCount(docId), 2);
        tab->undoStack->clear();
        QCOMPARE(tab->engine->snapshotCount(docId), 0);
    }

    void marksTakeTheLookOfTheirTime_data()
    {
        // Each row gives a look step and what the saved mark must hold: /IC for the fill and
        // /OverlayText for the text, both as qpdf writes them out.
        QTest::addColumn<QString>("look");
        QTest::addColumn<QByteArray>("fill");
        QTest::addColumn<QByteArray>("overlay");
        QTest::newRow("no fill, with a text") << "redact.look:none|Withheld" << QByteArray("[ ]")
                                              << QByteArray("(Withheld)");
        // An empty look still sets one: no fill, written as an empty array, and no overlay text
        // key at all.
        QTest::newRow("nothing after the colon") << "redact.look:" << QByteArray("[ ]") << QByteArray();
        // #ff0000 becomes the components 1 0 0. The brackets in "(b)(6)" come back with
        // backslashes because a PDF string is itself enclosed in brackets.
        QTest::newRow("a colour by name") << "redact.look:#ff0000|(b)(6)|#000000|9|1" << QByteArray("[ 1 0 0 ]")
                                          << QByteArray("(\\(b\\)\\(6\\))");
    }
    void marksTakeTheLookOfTheirTime()
    {
        QFETCH(QString, look);
        QFETCH(QByteArray, fill);
        QFETCH(QByteArray, overlay);
        QVERIFY(m_window->openFile(m_bookmarked));
        // The look has to be set before the box, since a mark takes the look in force when it is
        // made. Setting it prints nothing, hence only two lines. The box's page counts from zero,
        // so 1 is the second page, unlike the page lists of "redact.pages".
        QCOMPARE(run({look, "redact.box:1|72,72,100,20", "redact.marks"}),
                 QByteArray("NOTE<<Marked for redaction>>\nMARKS<<1>>\n"));
        // Reads the mark back from the saved file instead of asking the window, so the written
        // keys themselves are checked.
        TestQpdf read(saved("marked.pdf"));
        QPDFObjectHandle annot = read.annot(1, 0);
        QCOMPARE(QByteArray::fromStdString(annot.getKey("/Subtype").unparse()), QByteArray("/Redact"));
        QCOMPARE(QByteArray::fromStdString(annot.getKey("/IC").unparse()), fill);
        if (overlay.isEmpty()) {
            QVERIFY(!annot.hasKey("/OverlayText"));
        } else {
            QCOMPARE(QByteArray::fromStdString(annot.getKey("/OverlayText").unparse()), overlay);
        }
    }

    void aBoxOffTheDocumentFails()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        CapturedOutput out(stdout);
        // Index 9 is page 10 in the message. runStep hands the sentence back in its result and
        // prints nothing, which the empty capture confirms.
        const MainWindow::StepResult result = m_window->runStep("redact.box:9|72,72,100,20");
        QCOMPARE(result.outcome, MainWindow::StepResult::failed);
        QCOMPARE(result.sentence, QStringLiteral("Page 10 isn't in this document (it has %1).")
                                      .arg(m_window->currentTab()->doc.pageSizes.size()));
        QCOMPARE(out.text(), QByteArray());
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
    }

    void theViewsGesturesMarkOnlyWithTheRedactionTool()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        DocumentView* view = m_window->currentView();
        QUndoStack* undo = m_window->currentTab()->undoStack;
        // Signals are emitted directly, standing in for a mouse drag. With the select tool the
        // window must ignore them.
        emit view->rectMarked(DocumentView::select, 0, QRectF(10, 10, 50, 50));
        QCOMPARE(undo->count(), 0);
        // Rectangles are grouped by page index: one line on the third page, two on the first.
        const QMap<int, QList<QRectF>> lines = {{2, {QRectF(72, 60, 100, 14)}},
                                                {0, {QRectF(72, 60, 40, 14), QRectF(72, 74, 40, 14)}}};
        emit view->textMarked(DocumentView::redact, lines);
        // Marking text across two pages is a single undo step.
        QCOMPARE(undo->count(), 1);
        QCOMPARE(undo->undoText(), QStringLiteral("Text marked for redaction"));
        emit view->rectMarked(DocumentView::redact, 3, QRectF(10, 10, 50, 50));
        QCOMPARE(undo->undoText(), QStringLiteral("Marked for redaction"));
        // Two marks come from the text, one per page, and one from the box. The two lines on the
        // first page share a mark, as the count of its annotations shows.
        QCOMPARE(run({"redact.marks"}), QByteArray("MARKS<<3>>\n"));
        const QList<AnnotInfo> first = m_window->currentTab()->engine->annotations(m_window->currentTab()->doc.docId, 0);
        QCOMPARE(first.size(), 1);
        // Signed as the comments are, so that the comments list names who marked.
        const QString author = m_window->markStyle(DocumentView::note).author;
        QVERIFY(!author.isEmpty());
        QCOMPARE(first.first().author, author);
    }

    void theGateComesAfterAnEmptyPageList()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        // The open password is left empty and only the permissions password is set, so the file
        // later opens without one but restricted.
        QVERIFY(m_window->runTestStep("protect.password:|perm-9|2|1|1|1"));
        const QString restricted = m_dir.filePath("restricted.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + restricted));
        // The tab that set the password is closed and the file opened again, so that the steps
        // meet the document as a reader without the permissions password does.
        QVERIFY(m_window->runTestStep("closetab"));
        QVERIFY(m_window->openFile(restricted));
        // An empty page list is reported before the permission is looked at, so the sentence is
        // about the pages, not the security.
        QCOMPARE(m_window->runStep("redact.pages:0").sentence, QStringLiteral("No pages chosen."));
        const QByteArray gate("NOTE<<This document's security doesn't allow changing it. Choose Protect a PDF > "
                              "Enter permissions password to unlock it.>>\n");
        // The refused marking fails; the steps after it are refused as well.
        {
            CapturedOutput out(stdout);
            QVERIFY(!m_window->runTestStep("redact.pages:1"));
            QCOMPARE(out.ownLines(), gate);
        }
        // Counting marks changes nothing and is allowed. "protect.hidden" prints the refusal but
        // goes through run(), so the step itself doesn't count as failed, unlike "redact.pages"
        // and "redact.apply".
        QCOMPARE(run({"redact.marks", "protect.hidden"}), "MARKS<<0>>\n" + gate);
        {
            CapturedOutput out(stdout);
            QVERIFY(!m_window->runTestStep("redact.apply"));
            QCOMPARE(out.ownLines(), gate);
        }
    }

    void findAndRedactMarksOnlyTheCheckedHits()
    {
        TestPdf::Page page;
        page.lines = {QStringLiteral("write to ana@example.org"), QStringLiteral("or to bo@example.net")};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("mail.pdf"), TestPdf::build({page}))));
        DocumentTab* tab = m_window->currentTab();
        // The function runs while the dialog is open inside findAndRedact() and plays the user:
        // choose the mode, tick a pattern, search, untick a hit, mark.
        ModalAnswers answers({[](QWidget* widget) {
            auto* dialog = qobject_cast<FindRedactDialog*>(widget);
            dialog->findChild<QComboBox*>("mode")->setCurrentIndex(2);
            dialog->findChild<QCheckBox*>("pattern1")->setChecked(true);
            // The spy has to be connected before the search starts. wait() then runs the event
            // loop until the search reports its end, for at most 30 seconds.
            QSignalSpy ended(dialog, &FindRedactDialog::searchEnded);
            dialog->search();
            QVERIFY(ended.wait(30000));
            dialog->findChild<QTreeWidget*>("results")->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
            dialog->findChild<QPushButton*>("mark")->click();
        }});
        CapturedOutput captured(stdout);
        m_window->findAndRedact();
        const QByteArray out = captured.text();
        QCOMPARE(answers.seen, QStringList{QStringLiteral("Find Text & Redact")});
        QVERIFY2(out.endsWith("NOTE<<1 found and marked for redaction>>\n"), out);
        QCOMPARE(run({"redact.marks"}), QByteArray("MARKS<<1>>\n"));
        // Only the address that was marked is remembered, not the one unticked.
        QCOMPARE(m_window->redactTerms.value(tab), QStringList{QStringLiteral("bo@example.net")});
        const QList<AnnotInfo> annots = tab->engine->annotations(tab->doc.docId, 0);
        // The mark's note carries the pattern's name, not the address found, which would otherwise
        // stay readable in it.
        QCOMPARE(annots.value(0).contents, QStringLiteral("Email addresses"));
    }

    void foundWordsAreKeptPerTabAndGoWithIt()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        DocumentTab* tab = m_window->currentTab();
        // The search ignores case, but the words are reported and remembered as the document
        // spells them: "bravo" gives "Bravo". Pages count from 1 here.
        QCOMPARE(run({"redact.find:phrases|bravo;delta"}),
                 QByteArray("FOUND<<2|p2:Bravo;p4:Delta>>\nNOTE<<2 found and marked for redaction>>\n"));
        QCOMPARE(m_window->redactTerms.value(tab), (QStringList{QStringLiteral("Bravo"), QStringLiteral("Delta")}));
        // Nothing found marks nothing, remembers nothing and says so.
        QCOMPARE(run({"redact.find:phrases|zulu"}), QByteArray("FOUND<<0|>>\nNOTE<<Nothing was marked.>>\n"));
        // The two earlier words are still there: a search without hits doesn't clear the list
        // either.
        QCOMPARE(m_window->redactTerms.value(tab).size(), 2);
        // A phrase too long to look for is refused with its limit.
        CapturedOutput refused(stdout);
        // 100000 characters are far above the limit of 1000, so the step must fail before any
        // search.
        QVERIFY(!m_window->runTestStep("redact.find:phrases|" + QString(100000, 'x')));
        QCOMPARE(refused.ownLines(), QByteArray("NOTE<<A phrase to find can be at most 1000 characters long.>>\n"));
        // Without hits nothing is remembered either.
        m_window->markHits(tab, {}, {QStringLiteral("ignored")});
        QVERIFY(!m_window->redactTerms.value(tab).contains(QStringLiteral("ignored")));

        QVERIFY(!saved("found.pdf").isEmpty());
        QVERIFY(m_window->runTestStep("closetab"));
        // The words are stored under the tab's pointer. An entry left behind could be picked up by
        // a later tab that gets the same address.
        QVERIFY(m_window->redactTerms.isEmpty());
        // The same file opened again starts with no words, as they belong to the tab and not to
        // the file.
        QVERIFY(m_window->openFile(m_bookmarked));
        QVERIFY(m_window->redactTerms.value(m_window->currentTab()).isEmpty());
    }

    void aPictureOfThePropertiesDialog()
    {
        const QString picture = m_dir.filePath("redact.png");
        // The step draws the dialog into the file; loading it only shows that a readable picture
        // was written, not what is on it.
        QVERIFY(m_window->runTestStep("protectshot:redact|" + picture));
        QVERIFY(!QImage(picture).isNull());
    }

    void actionsNeedADocument()
    {
        // These actions depend on whether a document is open, not on its state: "protect.remove"
        // and "protect.unlock" are enabled below although the file has no password.
        const char* ids[] = {"protect.toolbar", "protect.password", "protect.certificate", "protect.remove",
                             "protect.unlock", "protect.properties", "protect.sanitize", "protect.hidden",
                             "redact.toolbar", "redact.mark", "redact.pages", "redact.find",
                             "redact.properties", "redact.apply"};
        for (const char* id : ids) {
            QAction* a = m_window->action(QLatin1String(id));
            // The id is given as the failure message, so a missing or wrongly enabled action is
            // named.
            QVERIFY2(a && !a->isEnabled(), id);
        }
        // In an action's text a single ampersand marks a shortcut key, so a visible one is written
        // twice.
        QCOMPARE(m_window->action("redact.mark")->text(), QStringLiteral("Redact text && images"));
        QCOMPARE(m_window->action("redact.find")->text(), QStringLiteral("Find text && redact\u2026"));
        QVERIFY(m_window->openFile(m_bookmarked));
        for (const char* id : ids) {
            QVERIFY2(m_window->action(QLatin1String(id))->isEnabled(), id);
        }
    }

    void barsExcludeEachOther()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        QToolBar* protect = bar("ProtectBar");
        QToolBar* redact = bar("RedactBar");
        // isHidden() tells whether the bar itself is hidden; isVisible() would also be false for a
        // shown bar in a window that isn't on screen.
        QVERIFY(protect && redact && protect->isHidden() && redact->isHidden());

        m_window->action("protect.toolbar")->trigger();
        QVERIFY(!protect->isHidden() && checked("protect.toolbar"));
        m_window->action("protect.toolbar")->trigger();
        QVERIFY(protect->isHidden() && !checked("protect.toolbar"));

        // Opened by a direct call this time, so the next trigger has a bar to push out.
        m_window->showProtectBar(true);
        m_window->action("redact.toolbar")->trigger();
        QVERIFY(protect->isHidden() && !redact->isHidden());
        QVERIFY(!checked("protect.toolbar") && checked("redact.toolbar"));
        // The tool is kept both in the window and in the view, and both must follow the bar.
        QCOMPARE(m_window->currentTool, int(DocumentView::redact));
        QCOMPARE(m_window->currentView()->tool, DocumentView::redact);
        m_window->action("protect.toolbar")->trigger();
        QVERIFY(redact->isHidden() && !protect->isHidden());
        // Leaving the Redact bar for the Protect bar also gives up the redaction tool, so a later
        // drag doesn't mark anything.
        QCOMPARE(m_window->currentTool, int(DocumentView::select));

        // Another tool chosen meanwhile stays when the bar goes.
        m_window->showRedactBar(true);
        // Closing the bar returns to select only if the redaction tool is still chosen; highlight,
        // picked in between, must survive.
        m_window->setTool(DocumentView::highlight);
        m_window->showRedactBar(false);
        QCOMPARE(m_window->currentTool, int(DocumentView::highlight));

        // "redact.mark" shows the bar, hiding the Comment bar, and takes the tool.
        m_window->showCommentBar(true);
        const QByteArray note = run({"redact.mark"});
        QCOMPARE(note, QByteArray("NOTE<<Drag over text to mark it, or drag a box over anything (pictures too).>>\n"));
        QVERIFY(!redact->isHidden() && m_window->commentBar->isHidden());
        QCOMPARE(m_window->currentTool, int(DocumentView::redact));

        // The Close action gives the tool back.
        QAction* close = redact->findChild<QAction*>("RedactBarClose");
        QVERIFY(close);
        QCOMPARE(close->toolTip(), QStringLiteral("Close Redact a PDF"));
        // Closing by the bar's own action must also untick the "redact.toolbar" action, or its
        // next click would try to hide a hidden bar.
        close->trigger();
        QVERIFY(redact->isHidden() && !checked("redact.toolbar"));
        QCOMPARE(m_window->currentTool, int(DocumentView::select));
    }

    void allToolsReachTheBars()
    {
        QVERIFY(m_window->openFile(m_bookmarked));
        // openTool takes the short tool names and must follow the same rule that one bar replaces
        // the other.
        m_window->openTool(QStringLiteral("redact"));
        QVERIFY(!bar("RedactBar")->isHidden());
        m_window->openTool(QStringLiteral("protect"));
        QVERIFY(!bar("ProtectBar")->isHidden() && bar("RedactBar")->isHidden());
    }
};

// Comes after the class, as does the .moc include that Q_OBJECT in a .cpp file needs.
QUORVALE_TEST(ProtectRedactionTest)
#include "ProtectRedactionTest.moc"
