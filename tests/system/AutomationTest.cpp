#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "EditCommand.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "ProgramRun.h"
#include "Prefs.h"
#include "TestPdf.h"
#include "Theme.h"
#include "program/App.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace {

// Records the mouse or key events that reach a widget, as text.
class AutomationEventLog : public QObject
{
public:
    QStringList events;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QString kind = event->type() == QEvent::MouseButtonPress     ? "press"
                                 : event->type() == QEvent::MouseMove          ? "move"
                                 : event->type() == QEvent::MouseButtonRelease ? "release"
                                                                               : "dblclick";
            const QPoint at = mouse->position().toPoint();
            events.append(QStringLiteral("%1 %2,%3 %4")
                              .arg(kind)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(mouse->buttons() == Qt::LeftButton ? "L" : "-"));
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            events.append(QStringLiteral("%1 %2")
                              .arg(event->type() == QEvent::KeyPress ? "keypress" : "keyrelease")
                              .arg(QKeySequence(key->keyCombination()).toString()));
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

EditCommand* automationCommand()
{
    return new EditCommand(
        "Rotate", [] { return PdfEngine::EditResult{}; }, [] { return PdfEngine::EditResult{}; }, {});
}

} // namespace

class AutomationTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_doc;
    QByteArray m_oldTmp;
    std::unique_ptr<MainWindow> m_window;

    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>("tabs"); }

    // Runs the program in its screenshot mode on document with these steps,
    // with data, settings and temporary files in a folder of its own.
    ProgramRun::Result screenshotRun(const QString& document, const QStringList& steps) const
    {
        const QTemporaryDir folder(m_dir.filePath("run-XXXXXX"));
        const QString base = folder.path();
        QDir().mkpath(base + "/tmp");
        QProcessEnvironment env = ProgramRun::environment(base + "/tmp");
        env.insert("LOCALAPPDATA", base + "/data");
        env.insert("XDG_CONFIG_HOME", base + "/config");
        env.insert("XDG_RUNTIME_DIR", base + "/tmp");
        return ProgramRun::run(QStringLiteral(QUORVALE_EXECUTABLE),
                               QStringList{"--screenshot", document, base + "/shot.png"} + steps, env);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Test mode keeps its data in the temp folder: keep it inside ours.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        App::setTestMode(true);
        m_doc = TestPdf::write(m_dir.filePath("three-pages.pdf"), TestPdf::pages(3));
    }
    void cleanupTestCase()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void parseIntListReadsEveryPart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("plain") << "1,2,3" << QList<int>{1, 2, 3};
        QTest::newRow("blanks, words and empty parts") << " 4 , x,,-5" << QList<int>{4, 0, 0, -5};
        QTest::newRow("empty text is one empty part") << "" << QList<int>{0};
    }
    void parseIntListReadsEveryPart()
    {
        QFETCH(QString, text);
        QTEST(MainWindow::parseIntList(text), "numbers");
    }

    void stepResultsOnTheHomeTab_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::newRow("closetab closes nothing") << "closetab" << true;
        QTest::newRow("click needs a page view") << "click:10,10" << false;
        QTest::newRow("dblclick needs a page view") << "dblclick:10,10" << false;
        QTest::newRow("drag needs a page view") << "drag:1,1,5,5" << false;
        QTest::newRow("handle needs a page view") << "handle:4,1,1" << false;
        QTest::newRow("stroke needs a page view") << "stroke:1,1;5,5" << false;
        QTest::newRow("size with capital X") << "size:800X600" << false;
        QTest::newRow("size with one part") << "size:800" << false;
        QTest::newRow("set without =") << "set:general/theme" << false;
        QTest::newRow("key without a sequence") << "key:" << false;
        QTest::newRow("save without a document tab") << "save" << true;
        QTest::newRow("saveas without a document tab") << "saveas:/tmp/never-written.pdf" << true;
        QTest::newRow("unknown word") << "bogus" << false;
        QTest::newRow("unregistered action id") << "view.noSuchAction" << false;
        QTest::newRow("action id") << "tab.home" << true;
        QTest::newRow("short wait") << "wait:1" << true;
        QTest::newRow("reopen needs a document tab") << "reopen" << false;
        QTest::newRow("attach with one field") << "attach:open" << false;
        QTest::newRow("attach with three fields") << "attach:open|0|x" << false;
        QTest::newRow("attach without a document does nothing") << "attach:save|0" << true;
        QTest::newRow("annots needs a document tab") << "annots" << false;
        QTest::newRow("pagetext needs a page view") << "pagetext" << false;
        QTest::newRow("annotlist needs a document tab") << "annotlist:0" << false;
        QTest::newRow("orgselect needs a document tab") << "orgselect:1" << false;
        QTest::newRow("orgmove needs a document tab") << "orgmove:0" << false;
        QTest::newRow("labels needs a document tab") << "labels:1,1,D,,1" << false;
        QTest::newRow("labelsprint needs a document tab") << "labelsprint" << false;
        QTest::newRow("cmtdelete without a selection") << "cmtdelete" << false;
        QTest::newRow("cmtselect from 1") << "cmtselect:0" << false;
        QTest::newRow("cmtfilter of an unknown kind") << "cmtfilter:size=9" << false;
        QTest::newRow("cmtfilter clear") << "cmtfilter:clear" << true;
        QTest::newRow("color that is no colour") << "color:#12345" << false;
        QTest::newRow("stamp of an unknown id") << "stamp:NoSuchStamp" << false;
        QTest::newRow("quick while the quick bar is hidden") << "quick:copy" << false;
        QTest::newRow("clipimage of a missing picture") << "clipimage:/nonexistent/picture.png" << false;
        QTest::newRow("print without a view") << "print:|out.pdf" << false;
        QTest::newRow("printshot without a view") << "printshot:|out.png" << false;
        QTest::newRow("props without a view") << "props:out.png" << false;
    }
    void stepResultsOnTheHomeTab()
    {
        QFETCH(QString, step);
        QTEST(m_window->runTestStep(step), "result");
        QCOMPARE(tabs()->count(), 1);
    }

    void modifiedPrintsWhetherTheCurrentTabHasChanges()
    {
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("modified"));
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->runTestStep("modified"));
        m_window->currentTab()->undoStack->push(automationCommand());
        QVERIFY(m_window->runTestStep("modified"));
        QCOMPARE(out.text(), QByteArray("MODIFIED<<0>>\nMODIFIED<<0>>\nMODIFIED<<1>>\n"));
    }

    // A modal dialog that a step opens and no step answers is cancelled as a
    // person would: Escape, which a message box answers with its escape
    // button; the run says which dialog it was and the step goes on.
    void dialogsThatNoStepAnswersAreCancelled_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes or no") << 0 << int(QMessageBox::No);
        QTest::newRow("save, discard or cancel") << 1 << int(QMessageBox::Cancel);
        QTest::newRow("a dialog of its own") << 2 << int(QDialog::Rejected);
    }
    void dialogsThatNoStepAnswersAreCancelled()
    {
        QFETCH(int, kind);
        QVERIFY(m_window->openFile(m_doc));
        int answer = -1;
        bool nestedAnswered = false;
        m_window->addToolAction("test.dialog", "Dialog", [&] {
            if (kind == 2) {
                QDialog dialog(m_window.get());
                dialog.setWindowTitle("Own dialog \u00E9");
                answer = dialog.exec();
                return;
            }
            const auto buttons = kind == 0 ? QMessageBox::Yes | QMessageBox::No
                                           : QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
            QMessageBox box(QMessageBox::Question, "Own dialog \u00E9", "Go on?", buttons, m_window.get());
            answer = box.exec();
            // A dialog opened while the step is still running is dismissed too.
            nestedAnswered = QMessageBox::question(m_window.get(), "Second", "Sure?") == QMessageBox::No;
        });
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("test.dialog"));
        QTEST(answer, "answer");
        const QByteArray title = QStringLiteral("Own dialog \u00E9").toUtf8();
        QList<QByteArray> dismissed = out.text().split('\n');
        dismissed.removeIf([](const QByteArray& line) { return !line.startsWith("DISMISSED<<"); });
        QList<QByteArray> expected{"DISMISSED<<" + title + ">>"};
        if (kind != 2) {
            expected.append("DISMISSED<<Second>>");
        }
        QCOMPARE(dismissed, expected);
        QCOMPARE(nestedAnswered, kind != 2);
        // Outside a step nothing is dismissed.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void annotsListsTheCommentsOfEveryPage()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("annots"));
        // Whether a comment has an appearance depends on whether the page was
        // drawn yet: PDFium makes the missing ones when it draws.
        const QString text = QString::fromLocal8Bit(out.text()).replace(QRegularExpression("ap=[01]"), "ap=?");
        QCOMPARE(text, QStringLiteral("annot: p1 type=5 subj=\"Rectangle\" ap=? author=\"Ann\" text=\"Box\" "
                                      "rect=100,92,100,100\n"
                                      "annot: p1 type=1 subj=\"\" ap=? author=\"Bo\" text=\"Note %1\" "
                                      "rect=50,72,20,20\n"
                                      "annot: p1 type=1 subj=\"\" ap=? author=\"Cy\" text=\"Agreed|with this\" "
                                      "rect=80,72,20,20\n"
                                      "annot: p1 type=4 subj=\"\" ap=? author=\"\" text=\"\" rect=0,292,300,100\n"
                                      "annots: 4\n")
                           .arg(QString(35, QLatin1Char('x'))));
    }

    void pagetextPrintsTheFirstSixtyPagesCut()
    {
        QList<TestPdf::Page> pages;
        for (int page = 1; page <= 61; ++page) {
            pages.append(
                TestPdf::Page{{612, 792}, {QStringLiteral("Page %1 has a line long enough to be cut off").arg(page)}});
        }
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("sixty-one.pdf"), TestPdf::build(pages))));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("pagetext"));
        const QString line = QString::fromUtf8(out.text());
        // 34 characters, then trimmed: page 60's cut ends in a blank.
        QVERIFY2(line.startsWith(QStringLiteral("PAGES<<61: Page 1 has a line long enough to b | Page 2 has")),
                 qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral(" | Page 60 has a line long enough to>>\n")), qPrintable(line));
        QCOMPARE(line.count(QStringLiteral(" | ")), 59);
    }

    void clipsetAndClipGoThroughTheClipboard()
    {
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep(QStringLiteral("clipset:caf\u00e9 | 1")));
        QVERIFY(m_window->runTestStep("clip"));
        QCOMPARE(out.text(), QStringLiteral("CLIPBOARD<<caf\u00e9 | 1>>\n").toUtf8());
    }

    void scriptedAnswersAreStored()
    {
        QVERIFY(m_window->runTestStep("nexttext:first line\\nsecond\\tline"));
        QCOMPARE(m_window->nextText, QStringLiteral("first line\nsecond\\tline"));
        QVERIFY(m_window->runTestStep("nextpath:/docs/out file.pdf"));
        QCOMPARE(m_window->nextPath, QStringLiteral("/docs/out file.pdf"));
        QVERIFY(m_window->runTestStep("nextpaths:/a.pdf;/b.pdf"));
        QVERIFY(m_window->runTestStep("nextpaths:/c.pdf;;/d.pdf;"));
        QCOMPARE(m_window->nextPaths, QStringList({"/c.pdf", "/d.pdf"}));
    }

    void setWritesTheValueAndAppliesPreferences()
    {
        QVERIFY(m_window->runTestStep("set:general/sample=b=c"));
        QCOMPARE(QSettings().value(Prefs::storedKey("general/sample")).toString(), QStringLiteral("b=c"));
        QVERIFY(m_window->runTestStep("set:pageDisplay/sample=d"));
        QCOMPARE(QSettings().value("pageDisplay/sample").toString(), QStringLiteral("d"));
        QVERIFY(m_window->runTestStep("set:general/theme=light"));
        QCOMPARE(Theme::iconColor(), QColor("#333A3E"));
        QVERIFY(m_window->runTestStep("set:general/theme=dark"));
        QCOMPARE(Theme::iconColor(), QColor("#D8DCDE"));
        QSettings().remove(Prefs::storedKey("general/sample"));
        QSettings().remove("pageDisplay/sample");
        QSettings().remove(Prefs::storedKey("general/theme"));
    }

    void iconsPrintsHowManyIconsWereDrawn()
    {
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("icons"));
        QCOMPARE(out.text(),
                 QStringLiteral("ICONS<<%1 icons, 0 failed>>\n").arg(Theme::iconNames().size()).toUtf8());
    }

    void pageboxGoesToTheTypedPage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");
        QTest::newRow("a page number") << "2" << 1;
        QTest::newRow("beyond the last page") << "9" << 0;
        QTest::newRow("a word") << "abc" << 0;
    }
    void pageboxGoesToTheTypedPage()
    {
        QFETCH(QString, text);
        QFETCH(int, page);
        QVERIFY(m_window->runTestStep("pagebox:" + text));
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->runTestStep("pagebox:" + text));
        QCOMPARE(m_window->currentView()->currentPage, page);
        // The field shows the page the view is on, whatever was typed.
        QCOMPARE(m_window->pageField->text(), QString::number(page + 1));
    }

    void sizeResizesTheWindow()
    {
        QVERIFY(m_window->runTestStep("size:800x600"));
        QCOMPARE(m_window->size(), QSize(800, 600));
    }

    void actionIdsRunAsSteps()
    {
        QVERIFY(m_window->openFile(m_doc));
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(m_window->runTestStep("tab.home"));
        QCOMPARE(tabs()->currentIndex(), 0);
    }

    void keyStepTriggersTheEnabledActionWithThatShortcut()
    {
        QVERIFY(m_window->openFile(m_doc));
        QVERIFY(m_window->runTestStep("key:Ctrl+Shift+Tab"));
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(m_window->runTestStep("key:Ctrl+Tab"));
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(m_window->runTestStep("key:Ctrl+W"));
        QCOMPARE(tabs()->count(), 1);
    }

    void keyStepWithoutAnActionGoesToTheFocusWidget()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QVERIFY(m_window->openFile(m_doc));
        DocumentView* view = m_window->currentView();
        QTRY_COMPARE(QApplication::focusWidget(), view);
        AutomationEventLog log;
        view->installEventFilter(&log);
        QVERIFY(m_window->runTestStep("key:F9"));
        QCOMPARE(log.events, QStringList({"keypress F9", "keyrelease F9"}));
    }

    void mouseStepsSendTheirEventsToTheViewport_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("drag in eight steps")
            << "drag:10,10,90,50" << true
            << QStringList{"press 10,10 L", "move 20,15 L",   "move 30,20 L", "move 40,25 L",
                           "move 50,30 L",  "move 60,35 L",   "move 70,40 L", "move 80,45 L",
                           "move 90,50 L",  "release 90,50 -"};
        QTest::newRow("drag truncates towards zero")
            << "drag:10,10,0,7" << true
            << QStringList{"press 10,10 L", "move 9,10 L", "move 8,10 L", "move 7,9 L", "move 5,9 L",
                           "move 4,9 L",    "move 3,8 L",  "move 2,8 L",  "move 0,7 L", "release 0,7 -"};
        QTest::newRow("drag with three numbers") << "drag:1,2,3" << false << QStringList{};
        QTest::newRow("click") << "click:120,300" << true
                               << QStringList{"press 120,300 L", "release 120,300 -"};
        QTest::newRow("click with three numbers") << "click:1,2,3" << false << QStringList{};
        QTest::newRow("double click")
            << "dblclick:5,6" << true << QStringList{"press 5,6 L", "release 5,6 -", "dblclick 5,6 L"};
        QTest::newRow("stroke skips empty points")
            << "stroke:0,0;;10,10;20,5" << true
            << QStringList{"press 0,0 L", "move 10,10 L", "move 20,5 L", "release 20,5 -"};
        QTest::newRow("stroke with an empty point between two")
            << "stroke:0,0;;10,10" << true << QStringList{"press 0,0 L", "move 10,10 L", "release 10,10 -"};
        QTest::newRow("stroke of one point") << "stroke:0,0" << false << QStringList{};
        QTest::newRow("stroke stops at a bad point")
            << "stroke:4,4;7;9,9" << false << QStringList{"press 4,4 L"};
    }
    void mouseStepsSendTheirEventsToTheViewport()
    {
        QFETCH(QString, step);
        QVERIFY(m_window->openFile(m_doc));
        AutomationEventLog log;
        m_window->currentView()->viewport()->installEventFilter(&log);
        QTEST(m_window->runTestStep(step), "result");
        QTEST(log.events, "events");
    }

    void handleStepDragsAHandleOfTheSelectedComment_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<QPoint>>("offsets"); // press, eight moves, release; from the handle
        QTest::newRow("eight moves, halves away from zero")
            << "sq" << "handle:4,3,-5" << true
            << QList<QPoint>{{0, 0},  {0, -1}, {1, -1}, {1, -2}, {2, -3},
                             {2, -3}, {2, -4}, {3, -4}, {3, -5}, {3, -5}};
        QTest::newRow("nothing selected") << "" << "handle:4,3,-5" << false << QList<QPoint>{};
        QTest::newRow("no such handle") << "sq" << "handle:8,3,-5" << false << QList<QPoint>{};
        QTest::newRow("two numbers") << "sq" << "handle:4,3" << false << QList<QPoint>{};
    }
    void handleStepDragsAHandleOfTheSelectedComment()
    {
        QFETCH(QString, selected);
        QFETCH(QString, step);
        QFETCH(QList<QPoint>, offsets);
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        DocumentView* view = m_window->currentView();
        view->selectAnnot(0, selected);
        const QPoint handle = view->selectedHandlePos(4);
        QStringList events;
        for (int i = 0; i < offsets.size(); ++i) {
            const QPoint at = handle + offsets.at(i);
            const QString kind = i == 0 ? "press" : i + 1 == offsets.size() ? "release" : "move";
            events.append(QStringLiteral("%1 %2,%3 %4")
                              .arg(kind)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(kind == QLatin1String("release") ? "-" : "L"));
        }
        AutomationEventLog log;
        view->viewport()->installEventFilter(&log);
        QTEST(m_window->runTestStep(step), "result");
        QCOMPARE(log.events, events);
    }

    void closetabClosesTheCurrentDocument()
    {
        QVERIFY(m_window->openFile(m_doc));
        PdfEngine* engine = m_window->findChild<PdfEngine*>();
        QCOMPARE(engine->openDocumentCount(), 1);
        QVERIFY(m_window->runTestStep("closetab"));
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(engine->openDocumentCount(), 0);
    }

    void closetabKeepsAChangedDocumentOpenInTestRuns()
    {
        QVERIFY(m_window->openFile(m_doc));
        m_window->currentTab()->undoStack->push(automationCommand());
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("closetab"));
        QCOMPARE(
            out.text(),
            QByteArray("NOTE<<Unsaved changes in three-pages.pdf: asked Save / Don't Save / Cancel>>\n"));
        QCOMPARE(tabs()->count(), 2);
    }

    void reopenOpensTheFileAgainAtTheLastPage()
    {
        QVERIFY(m_window->openFile(m_doc));
        m_window->currentView()->goToPage(2);
        QVERIFY(m_window->runTestStep("reopen"));
        QCOMPARE(tabs()->count(), 2);
        QCOMPARE(m_window->currentTab()->path, m_doc);
        QCOMPARE(m_window->currentView()->currentPage, 2);

        // A file that is gone cannot come back.
        const QString gone = m_dir.filePath("gone.pdf");
        QVERIFY(QFile::copy(m_doc, gone));
        QVERIFY(m_window->openFile(gone));
        QVERIFY(QFile::remove(gone));
        CapturedOutput err(stderr);
        QVERIFY(!m_window->runTestStep("reopen"));
        QVERIFY(err.text().startsWith("couldn't open " + QFile::encodeName(gone) + ": "));
    }

    // Test runs keep a changed tab open: opening its file again would only
    // go back to that tab.
    void reopenFailsWhileTheChangedTabStaysOpen()
    {
        QVERIFY(m_window->openFile(m_doc));
        DocumentTab* tab = m_window->currentTab();
        tab->undoStack->push(automationCommand());
        const CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep("reopen"));
        QCOMPARE(tabs()->count(), 2);
        QCOMPARE(m_window->currentTab(), tab);
        QVERIFY(tab->isModified());
    }

    void clipimagePutsThePictureOnTheClipboard()
    {
        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(QColor(10, 120, 200));
        const QString path = m_dir.filePath("clip.png");
        QVERIFY(picture.save(path));
        QVERIFY(m_window->runTestStep("clipimage:" + path));
        const QImage onClipboard = QGuiApplication::clipboard()->image();
        QCOMPARE(onClipboard.size(), QSize(7, 5));
        QCOMPARE(onClipboard.pixelColor(3, 2), QColor(10, 120, 200));
        // A file that is no picture changes nothing.
        QVERIFY(!m_window->runTestStep("clipimage:" + m_doc));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(7, 5));
    }

    // The layer, comment and label steps of the comment area's handler.
    void layerRefusalIsPrintedAndTheStepSucceeds()
    {
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("layer:Hidden=Notes=on"));
        QCOMPARE(out.text(), QByteArray("LAYER Hidden=Notes=on refused (locked or not found)\n"));
    }

    void commentStepsKeepTheRestOfTheirArgument()
    {
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("comments.pdf"), TestPdf::commentsPage())));
        QVERIFY(m_window->runTestStep("comments"));
        // A filter hides the comments of its value, which keeps a further
        // "=": no author is called Ann=x.
        QVERIFY(m_window->runTestStep("cmtfilter:author=Ann=x"));
        CapturedOutput unfiltered(stdout);
        QVERIFY(m_window->runTestStep("cmtlist"));
        QVERIFY2(unfiltered.text().contains("Ann"), unfiltered.text().constData());
        QVERIFY(m_window->runTestStep("cmtfilter:author=Ann"));
        CapturedOutput filtered(stdout);
        QVERIFY(m_window->runTestStep("cmtlist"));
        QVERIFY2(!filtered.text().contains("Ann"), filtered.text().constData());
        // The export path is everything after the first "|".
        const QString target = m_dir.filePath("a|b.xfdf");
        QVERIFY(m_window->runTestStep("exportcmt:xfdf|" + target));
        QVERIFY(QFile::exists(target));
    }

    void labelStepsLabelAndPrintThePages()
    {
        QVERIFY(m_window->openFile(m_doc));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("labelsprint"));
        QVERIFY(m_window->runTestStep("labels:1,2,r,,1"));
        QVERIFY(!m_window->runTestStep("labels:1,2,r,"));
        QVERIFY(m_window->runTestStep("labelsprint"));
        QCOMPARE(out.text(), QByteArray("LABELS<<(none)>>\nNOTE<<Label pages 1-2>>\nLABELS<<i ii 3>>\n"));
    }

    void openCommandTakesTheQueuedFiles()
    {
        const QString second = m_dir.filePath("second.pdf");
        QFile::remove(second);
        QVERIFY(QFile::copy(m_doc, second));
        QVERIFY(m_window->runTestStep("nextpaths:" + m_doc + ";" + second));
        QVERIFY(m_window->runTestStep("file.open"));
        QCOMPARE(tabs()->count(), 3);
        QVERIFY(m_window->nextPaths.isEmpty());
        // Nothing queued: nothing asked, nothing opened.
        QVERIFY(m_window->runTestStep("file.open"));
        QCOMPARE(tabs()->count(), 3);
    }

    void waitLetsTheEventLoopRun()
    {
        bool fired = false;
        QTimer::singleShot(5, m_window.get(), [&fired] { fired = true; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_window->runTestStep("wait:60"));
        QVERIFY(clock.elapsed() >= 60);
        QVERIFY(fired);
    }

    void shotnowSavesAPictureOfTheWindow()
    {
        // Wider than the side panels and the tool catalogue need together.
        m_window->resize(1280, 480);
        const QString picture = m_dir.filePath("now.png");
        QVERIFY(m_window->runTestStep("shotnow:" + picture));
        QCOMPARE(QImage(picture).size(), QSize(1280, 480));
        QVERIFY(!m_window->runTestStep("shotnow:" + m_dir.filePath("missing/now.png")));
    }

    // Whole runs of the program: a failed step ends the run at once with
    // exit code 4; the others print their lines and end with 0.
    void screenshotRunsOfTheWholeVocabulary_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArrayList>("lines"); // the lines that begin so, in this order
        QTest::addColumn<QByteArray>("error");
        const QString picture = m_dir.filePath("red.png");
        QTest::newRow("a picture from the clipboard becomes a document")
            << "one" << QStringList{"clipimage:" + picture, "file.createClipboard", "createwait"} << 0
            << QByteArrayList{"CREATE<<pages=1|made=1|failed=0|cancelled=0|direct=0|programs=Quorvale>>"}
            << QByteArray();
        QTest::newRow("a picture that does not load")
            << "one" << QStringList{"clipimage:" + m_dir.filePath("missing.png")} << 4 << QByteArrayList{}
            << "unknown step: clipimage:" + QFile::encodeName(m_dir.filePath("missing.png")) + "\n";
        QTest::newRow("reopen of a changed document") << "one" << QStringList{"pages.rotateCw", "reopen"} << 4
                                                      << QByteArrayList{} << QByteArray("unknown step: reopen\n");
        QTest::newRow("reopen of an unchanged document")
            << "one" << QStringList{"reopen", "modified"} << 0 << QByteArrayList{"MODIFIED<<0>>"} << QByteArray();
        QTest::newRow("each area, the dispatcher and an action")
            << "one"
            << QStringList{"nextcompress:1", "nextoffice:excel", "nextcreate:paper=a4", "ocrlangs",
                           "labelsprint",    "modified",         "edit.undo"}
            << 0 << QByteArrayList{"OCRLANGS<<", "LABELS<<(none)>>", "MODIFIED<<0>>"} << QByteArray();
        QString texts;
        for (int page = 1; page <= 60; ++page) {
            texts += QStringLiteral("Hello page %1").arg(page) + (page < 60 ? " | " : ">>");
        }
        QTest::newRow("the texts of the first sixty pages")
            << "hundred" << QStringList{"pagetext"} << 0 << QByteArrayList{"PAGES<<100: " + texts.toUtf8()}
            << QByteArray();
    }
    void screenshotRunsOfTheWholeVocabulary()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, steps);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, error);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(m_dir.filePath("red.png")));
        QString path = m_dir.filePath("one.pdf");
        if (document == QLatin1String("hundred")) {
            QList<TestPdf::Page> pages;
            for (int page = 1; page <= 100; ++page) {
                pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("Hello page %1").arg(page)}});
            }
            path = TestPdf::write(m_dir.filePath("hundred.pdf"), TestPdf::build(pages));
        } else {
            TestPdf::write(path, TestPdf::pages(1));
        }
        const ProgramRun::Result run = screenshotRun(path, steps);
        QVERIFY2(run.exitCode >= 0, "the run did not end");
        QByteArrayList printed = run.out.split('\n');
        printed.removeIf([&lines](const QByteArray& line) {
            return std::none_of(lines.begin(), lines.end(),
                                [&line](const QByteArray& start) { return line.startsWith(start); });
        });
        QCOMPARE(printed.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(printed.at(i).startsWith(lines.at(i)), printed.at(i).constData());
        }
        if (!error.isEmpty()) {
            QVERIFY2(run.err.endsWith(error), run.err.constData());
        }
        QTEST(run.exitCode, "exitCode");
    }

    void grabAndCloseSavesTheWindowAndDeletesIt()
    {
        QPointer<QDialog> dialog = new QDialog;
        dialog->resize(200, 100);
        const QString picture = m_dir.filePath("dialog.png");
        QVERIFY(m_window->grabAndClose(dialog, picture));
        QVERIFY(dialog.isNull());
        QCOMPARE(QImage(picture).size(), QSize(200, 100));
    }
};

QUORVALE_TEST(AutomationTest)
#include "AutomationTest.moc"
