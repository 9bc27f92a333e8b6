/*
 * Drives the Comment bar through actions, menu entries and text steps such as color:pink, then
 * reads the result back from the window, the view, the preferences and standard output. The checks
 * look for agreement between places that hold the same choice: the colour map by tool, the
 * button's swatch, the view's mark colour and the current stamp. Each test gets a new window on
 * the same one-page file, while the temporary folder and test mode last for the whole class. A
 * CapturedOutput has to exist before the action whose notes it is to catch.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "QuickBar.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// The colour in the middle of an icon.
QColor barSwatchColour(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

// Finds an entry by its exact label, the first one if labels repeat, and gives null when there is
// none. Several tests trigger the result directly, so a label renamed in the menu has to be
// renamed in them too.
QAction* barEntry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

QStringList barTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions()) {
        texts.append(a->isSeparator() ? QStringLiteral("|") : a->text());
    }
    return texts;
}

} // namespace

// The Comment bar and the comment tool steps, on a main window with one
// document in test mode.
class CommentBarTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_doc;
    std::unique_ptr<MainWindow> m_window;

    // Null both when the stamp menu has no such entry and when the entry opens no submenu. The
    // lookup is repeated at each call, so it also finds a submenu that was rebuilt after a stamp
    // was added.
    QMenu* submenu(const QString& title) const
    {
        QAction* entry = barEntry(m_window->stampMenu, title);
        return entry ? entry->menu() : nullptr;
    }
    QString picture(const QString& name)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_doc = TestPdf::write(m_dir.filePath("one.pdf"), TestPdf::pages(1, {300, 200}));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    // The custom stamps live in the preferences, which outlast a window, so the list is emptied
    // before the new window is made. Otherwise stamps stored by one test could reach another that
    // expects the (none yet) entry.
    void init()
    {
        Prefs::setValue(Prefs::commenting::customStamps, QStringList());
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_doc));
    }
    void cleanup() { m_window.reset(); }

    void theBarOffersTheToolsInOrder()
    {
        QToolBar* bar = m_window->commentBar;
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QStringLiteral("CommentBar"));
        QVERIFY(bar->isHidden());
        QVERIFY(!bar->isMovable());
        // An item is named by the first rule that fits: a separator mark, the tool button's own
        // name, another widget's name or else its class, and last the action's name. The class
        // name covers the two nameless widgets, which therefore stand as QLabel at the start and
        // QWidget before CommentClose in the expected list.
        QStringList items;
        for (QAction* a : bar->actions()) {
            QWidget* widget = bar->widgetForAction(a);
            if (a->isSeparator()) {
                items.append("|");
            } else if (qobject_cast<QToolButton*>(widget) && !widget->objectName().isEmpty()) {
                items.append(widget->objectName());
            } else if (widget && !qobject_cast<QToolButton*>(widget)) {
                items.append(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName());
            } else {
                items.append(a->objectName());
            }
        }
        const QStringList expected{
            "QLabel",          "tool.select",     "tool.hand",      "|",           "mark.note",
            "mark.highlight",  "mark.underline",  "mark.strikeout", "mark.insertText", "mark.replaceText",
            "mark.textBox",    "mark.callout",    "|",              "mark.rectangle", "mark.oval",
            "mark.line",       "mark.arrow",      "mark.polygon",   "mark.cloud",  "mark.pencil",
            "mark.eraser",     "|",               "CommentStamp",   "mark.attachFile", "|",
            "CommentColor",    "CommentWidth",    "CommentOpacity", "QWidget",     "CommentClose"};
        QCOMPARE(items, expected);
        // The stamp button does two things: its face triggers mark.stamp as the default action,
        // and its arrow opens the menu. The colour button opens its menu on any press.
        auto* stamp = bar->findChild<QToolButton*>("CommentStamp");
        QCOMPARE(stamp->defaultAction(), m_window->action("mark.stamp"));
        QCOMPARE(stamp->popupMode(), QToolButton::MenuButtonPopup);
        QCOMPARE(m_window->colorButton->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(m_window->colorButton->toolTip(), QStringLiteral("Color of the current tool"));
        QCOMPARE(barTexts(m_window->colorButton->menu()),
                 (QStringList{"Yellow", "Green", "Leaf", "Blue", "Light blue", "Red", "Pink", "Orange", "Purple",
                              "Black", "|", QString::fromUtf8("Other color\u2026")}));
    }

    void widthAndOpacityBoxesSetTheStyle()
    {
        auto* widths = m_window->commentBar->findChild<QComboBox*>("CommentWidth");
        auto* opacities = m_window->commentBar->findChild<QComboBox*>("CommentOpacity");
        QStringList texts;
        for (int i = 0; i < widths->count(); ++i) {
            texts.append(widths->itemText(i));
        }
        QCOMPARE(texts, (QStringList{"0.5 pt", "1 pt", "2 pt", "3 pt", "4 pt", "6 pt", "8 pt"}));
        QCOMPARE(widths->currentText(), QStringLiteral("2 pt"));
        QCOMPARE(opacities->currentText(), QStringLiteral("100%"));
        widths->setCurrentIndex(0);
        QCOMPARE(m_window->lineWidth, 0.5);
        opacities->setCurrentIndex(3);
        QCOMPARE(opacities->currentText(), QStringLiteral("25%"));
        QCOMPARE(m_window->commentOpacity, 0.25);
        // QColor keeps alpha in 16 bits, so 0.25 comes back as 16384 / 65535, about 0.250004, and
        // needs a tolerance.
        QVERIFY(qAbs(m_window->markStyle(DocumentView::rectangle).color.alphaF() - 0.25) < 1e-3);
    }

    // Colours are kept apart for each tool. The rectangle's colour is read before Pink is given to
    // the pencil, so a change that leaks into another tool shows, and switching to the rectangle
    // has to bring its own colour back to the swatch and the view.
    void aPaletteColourIsTheCurrentToolsOnly()
    {
        m_window->action("mark.pencil")->trigger();
        QVERIFY(!m_window->commentBar->isHidden());
        const QColor rectangle = m_window->toolColors.value(DocumentView::rectangle);
        barEntry(m_window->colorButton->menu(), "Pink")->trigger();
        QCOMPARE(m_window->toolColors.value(DocumentView::pencil), QColor(240, 124, 184));
        QCOMPARE(m_window->toolColors.value(DocumentView::rectangle), rectangle);
        QCOMPARE(barSwatchColour(m_window->colorButton->icon()), QColor(240, 124, 184));
        QCOMPARE(m_window->currentView()->markColor, QColor(240, 124, 184));

        m_window->action("mark.rectangle")->trigger();
        QCOMPARE(barSwatchColour(m_window->colorButton->icon()), rectangle);
        QCOMPARE(m_window->currentView()->markColor, rectangle);
    }

    void cancellingOtherColourKeepsTheColour()
    {
        m_window->action("mark.pencil")->trigger();
        const QColor pencil = m_window->toolColors.value(DocumentView::pencil);
        // Test mode is switched off so that the entry opens a modal dialog, which the queued
        // cancel answers. The count of one seen dialog proves that it did open, so the colour was
        // not kept merely because nothing happened. The inner block ends the answering before test
        // mode comes back.
        App::setTestMode(false);
        {
            ModalAnswers answers({ModalAnswers::cancel()});
            barEntry(m_window->colorButton->menu(), QString::fromUtf8("Other color\u2026"))->trigger();
            QCOMPARE(answers.seen.size(), 1);
        }
        App::setTestMode(true);
        QCOMPARE(m_window->toolColors.value(DocumentView::pencil), pencil);
        QCOMPARE(barSwatchColour(m_window->colorButton->icon()), pencil);
    }

    void theStampMenuListsStampsAndCustomPictures()
    {
        QCOMPARE(barTexts(m_window->stampMenu),
                 (QStringList{"Standard business", "Dynamic (name, date and time)", "Custom", "|",
                              QString::fromUtf8("Create custom stamp from a picture\u2026")}));
        QCOMPARE(submenu("Standard business")->actions().first()->text(), QStringLiteral("APPROVED"));
        QCOMPARE(submenu("Dynamic (name, date and time)")->actions().size(), 5);
        QMenu* custom = submenu("Custom");
        QCOMPARE(barTexts(custom), QStringList{"(none yet)"});
        QVERIFY(!custom->actions().first()->isEnabled());
    }

    // Feeds in four paths: first, second, a file that is no picture, and first again. The stored
    // list has to end as first, second: the repeat makes no second entry and stands ahead, and the
    // unreadable file leaves no trace. The menu shows file names without folder or extension, and
    // the repeated stamp ends up as the current one.
    void aRepeatedCustomStampMovesUp()
    {
        const QString first = picture("first.png");
        const QString second = picture("second one.png");
        // The extension is a picture's but the content is plain text, so the file has to be turned
        // down by what is in it, not by its name.
        QFile notAPicture(m_dir.filePath("broken.png"));
        QVERIFY(notAPicture.open(QIODevice::WriteOnly));
        notAPicture.write("not a picture");
        notAPicture.close();
        for (const QString& path : {first, second, notAPicture.fileName(), first}) {
            m_window->nextPath = path;
            m_window->createCustomStamp();
        }
        QCOMPARE(Prefs::value(Prefs::commenting::customStamps).toStringList(), (QStringList{first, second}));
        QCOMPARE(barTexts(submenu("Custom")), (QStringList{"first", "second one"}));
        QCOMPARE(m_window->currentStamp.id, "custom:" + first);
        QCOMPARE(m_window->currentStamp.picture, first);
        QCOMPARE(m_window->currentTool, int(DocumentView::stamp));
        QVERIFY(!m_window->commentBar->isHidden());
    }

    void armingAStampShowsTheBarAndSaysSo()
    {
        CapturedOutput out(stdout);
        submenu("Standard business")->actions().first()->trigger();
        QCOMPARE(out.text(), QByteArray("NOTE<<Stamp: APPROVED. Click on the page to place it.>>\n"));
        QVERIFY(!m_window->commentBar->isHidden());
        QVERIFY(m_window->action("comment.toolbar")->isChecked());
        QCOMPARE(m_window->currentTool, int(DocumentView::stamp));
        QCOMPARE(m_window->panelStack->currentIndex(), 3);
        QVERIFY(!m_window->panelStack->isHidden());
    }

    // What closing does depends on the tool in hand: the arrow is a comment tool and gives way to
    // select, while the hand has nothing to do with the bar and stays.
    void closingTheBarLeavesACommentTool_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("after");
        QTest::newRow("a comment tool") << "mark.arrow" << int(DocumentView::select);
        QTest::newRow("the hand") << "tool.hand" << int(DocumentView::hand);
    }
    void closingTheBarLeavesACommentTool()
    {
        QFETCH(QString, tool);
        QFETCH(int, after);
        m_window->action("comment.toolbar")->trigger();
        QVERIFY(!m_window->commentBar->isHidden());
        m_window->action(tool)->trigger();
        m_window->commentBar->findChild<QAction*>("CommentClose")->trigger();
        QVERIFY(m_window->commentBar->isHidden());
        QVERIFY(!m_window->action("comment.toolbar")->isChecked());
        QCOMPARE(m_window->currentTool, after);
    }

    // A row gives the step, whether runTestStep() accepts it and exactly what it prints. The quick
    // rows rely on the quick bar being hidden in a new window: asking for its state succeeds and
    // prints hidden, while pressing one of its buttons fails and prints not shown.
    void toolSteps_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("a colour") << "color:#00ff00" << true << QByteArray();
        QTest::newRow("a named colour") << "color:pink" << true << QByteArray();
        QTest::newRow("no colour") << "color:nonsense" << false << QByteArray();
        QTest::newRow("a dynamic stamp") << "stamp:dynReviewed" << true
                                          << QByteArray("NOTE<<Stamp: REVIEWED. Click on the page to place it.>>\n");
        QTest::newRow("no such stamp") << "stamp:nope" << false << QByteArray();
        QTest::newRow("a quick action without the bar") << "quick:highlight" << false
                                                         << QByteArray("quick bar: not shown\n");
        QTest::newRow("the quick bar") << "quickshown" << true << QByteArray("quick bar: hidden\n");
    }
    void toolSteps()
    {
        QFETCH(QString, step);
        QFETCH(bool, ok);
        QFETCH(QByteArray, printed);
        // A colour step acts on the current tool, so a known one is set first. The copy of the
        // colours gives a refused step something to be compared with.
        m_window->setTool(DocumentView::line);
        const QHash<int, QColor> colours = m_window->toolColors;
        CapturedOutput out(stdout);
        QCOMPARE(m_window->runTestStep(step), ok);
        QCOMPARE(out.text(), printed);
        // Cutting the six characters of color: leaves the value, so color:pink means the named
        // colour (255, 192, 203) and not the palette's Pink (240, 124, 184). A refused value has
        // to leave the line's colour as it was, and the view must match the map either way.
        if (step.startsWith("color:")) {
            QCOMPARE(m_window->toolColors.value(DocumentView::line),
                     ok ? QColor::fromString(step.mid(6)) : colours.value(DocumentView::line));
            QCOMPARE(m_window->currentView()->markColor, m_window->toolColors.value(DocumentView::line));
        }
    }

    void aCustomStampStepArmsThePicture()
    {
        const QString path = picture("mine.png");
        QVERIFY(m_window->runTestStep("stamp:custom:" + path));
        QCOMPARE(m_window->currentStamp.picture, path);
        QVERIFY(!m_window->runTestStep("stamp:custom:" + m_dir.filePath("missing.png")));
    }

    // The page's text is selected first so that the strikeout has something to mark. Pressing the
    // button adds one annotation and hides the bar. The expected output has one line for each of
    // the three accepted steps, which also shows that the unknown word printed nothing.
    void quickStepsActOnTheShownBar()
    {
        DocumentView* view = m_window->currentView();
        view->selectAll();
        m_window->quickBar->showAt(QPoint(200, 200));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("quickshown"));
        // A word the bar has no button for marks nothing.
        QVERIFY(!m_window->runTestStep("quick:sideways"));
        QVERIFY(m_window->runTestStep("quick:strikeout"));
        QVERIFY(m_window->runTestStep("quickshown"));
        QCOMPARE(out.text(), QByteArray("quick bar: shown\nNOTE<<Strike through text>>\nquick bar: hidden\n"));
        QCOMPARE(m_window->currentTab()->engine->annotations(m_window->currentTab()->doc.docId, 0).size(), 1);
    }

    // The page index stands before the upright bar. For the rectangle the numbers after it are
    // left, top, width and height, given without the line's thickness: 10, 20, 100, 50 is stored
    // as 9, 19, 102, 52. The opacity set by the first step has to outlast both marks.
    void markStepsAddWithTheToolStyles()
    {
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("opacity:0.5"));
        QVERIFY(m_window->runTestStep("markrect:0|10,20,100,50"));
        QVERIFY(m_window->runTestStep("markline:0|10,150,200,150"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Add rectangle>>\nNOTE<<Add line>>\n"));
        DocumentTab* tab = m_window->currentTab();
        const QList<AnnotInfo> marks = tab->engine->annotations(tab->doc.docId, 0);
        QCOMPARE(marks.size(), 2);
        QCOMPARE(marks.at(0).subject, QStringLiteral("Rectangle"));
        // Grown by half the 2-point line.
        QCOMPARE(marks.at(0).rect, QRectF(9, 19, 102, 52));
        QCOMPARE(marks.at(1).subject, QStringLiteral("Line"));
        QCOMPARE(m_window->commentOpacity, 0.5);
    }
};

// The class with Q_OBJECT is declared in a source file, so the moc output has to be included after
// it.
QUORVALE_TEST(CommentBarTest)
#include "CommentBarTest.moc"
