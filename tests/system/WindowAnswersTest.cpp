#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentsPanel.h"
#include "ContentFixtures.h"
#include "DocumentView.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "ManyComments.h"
#include "PlatformNoiseFilter.h"
#include "Prefs.h"
#include "RenderScheduler.h"
#include "SignDialog.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "WindowAnswerProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The longest the window may leave an event waiting while a command runs.
constexpr double answersWithinMs = 100;
// The lines of the drawing fixture.
constexpr int answersDrawingLines = 400000;

// A document whose pages each draw a large picture stored without
// compression: every step that handles the whole file costs seconds.
QByteArray answersPicturePages()
{
    TestPdf::Document document;
    document.compressStreams = false;
    document.pages = TestPdf::noisePages(12, 3 * 1024 * 1024);
    return TestPdf::build(document);
}

// The pictures' pages with two layers, B hidden.
QByteArray answersLayeredPictures()
{
    TestPdf::Document document;
    document.compressStreams = false;
    document.pages = TestPdf::noisePages(12, 3 * 1024 * 1024);
    document.objects = {QStringLiteral("<< /Type /OCG /Name (A) >>"), QStringLiteral("<< /Type /OCG /Name (B) >>")};
    document.extraCatalog = QStringLiteral("<< /OCProperties << /OCGs [@0 @1] /D << /Order [@0 @1] /OFF [@1] >> >> >>");
    return TestPdf::build(document);
}

// The pictures' pages under a form: a text field "name" holding Ann and a
// button "reset" that clears the form, both on the first page.
QByteArray answersPictureForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    document.compressStreams = false;
    document.pages = TestPdf::noisePages(12, 3 * 1024 * 1024);
    TestPdf::Annot text;
    text.subtype = QStringLiteral("Widget");
    text.rect = QRectF(72, 600, 200, 24);
    text.extra = QStringLiteral("/FT /Tx /T (name) /V (Ann)");
    TestPdf::Annot reset;
    reset.subtype = QStringLiteral("Widget");
    reset.rect = QRectF(72, 500, 80, 24);
    reset.extra = QStringLiteral("/FT /Btn /Ff 65536 /T (reset) /A << /S /ResetForm >>");
    document.pages[0].annots = {text, reset};
    return TestPdf::build(document);
}

// One text field "name" on the first page of many blank ones.
QByteArray answersFormPages(int pages)
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page first;
    TestPdf::Annot widget;
    widget.subtype = QStringLiteral("Widget");
    widget.rect = QRectF(72, 600, 200, 24);
    widget.extra = QStringLiteral("/FT /Tx /T (name) /V (Ann)");
    first.annots = {widget};
    document.pages = {first};
    for (int page = 1; page < pages; ++page) {
        document.pages.append(TestPdf::Page{});
    }
    return TestPdf::build(document);
}

// 3,000 pages of text under a form: a radio group "choice" of two buttons,
// both off, on the first page.
QByteArray answersTextForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    const int states = TestPdf::addButtonStates(document);
    document.objects.append(QStringLiteral("<< /FT /Btn /Ff 49152 /T (choice) /V /Off /Kids [] >>"));
    const int group = int(document.objects.size()) - 1;
    document.pages = TestPdf::textPageList(3000);
    for (const auto& [x, state] : {std::pair{72, "A"}, std::pair{120, "B"}}) {
        TestPdf::Annot button{QStringLiteral("Widget"), QRectF(x, 600, 20, 20), 4,
                              TestPdf::buttonEntries(QString(), state, "Off", states)};
        button.parent = group;
        document.pages[0].annots.append(button);
    }
    return TestPdf::build(document);
}

// One page of a detailed drawing: many short lines, whose points take a
// while to read. The first starts at (20, 770) of the page, the top left,
// and each ends 4 points from the next one's start.
QByteArray answersDrawing()
{
    TestPdf::Document document;
    document.compressStreams = false;
    TestPdf::Page page;
    QByteArray content = "0 0 0 RG 0.2 w\n";
    for (int i = 0; i < answersDrawingLines; ++i) {
        const int x = 20 + (i % 110) * 5;
        const int y = 770 - ((i / 110) % 150) * 5;
        content += QByteArray::number(x) + ' ' + QByteArray::number(y) + " m " + QByteArray::number(x + 1) + ' ' +
                   QByteArray::number(y + 1) + " l\n";
    }
    page.content = content + "S\n";
    document.pages = {page};
    return TestPdf::build(document);
}

// Many pages, each showing its number in one subset font embedded once in
// the file; empty when the font it embeds is not installed.
QByteArray answersEmbeddedFontPages(int pages)
{
    TestPdf::Document document;
    const int font = ContentFixtures::addSimpleTrueType(document, "ABCDEF+LiberationSans");
    if (font < 0) {
        return {};
    }
    const QString resources = QStringLiteral("<< /Font << /TT1 @%1 >> >>").arg(font);
    for (int i = 0; i < pages; ++i) {
        TestPdf::Page page;
        page.resources = resources;
        page.content = "BT /TT1 12 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET\n";
        document.pages.append(page);
    }
    return TestPdf::build(document);
}

} // namespace

// The window answers while a command works through a large document: an
// event posted to it during the command is handled within 100 ms, however
// long the command takes.
class WindowAnswersTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<PlatformNoiseFilter> m_quiet;

    // The fixture of kind, written once into the test's folder.
    QString fixture(const QString& kind)
    {
        const QString path = m_dir.filePath(kind + QStringLiteral(".pdf"));
        if (QFile::exists(path)) {
            return path;
        }
        QByteArray pdf;
        if (kind == QLatin1String("pictures")) {
            pdf = answersPicturePages();
        } else if (kind == QLatin1String("text")) {
            pdf = TestPdf::textPages(600);
        } else if (kind == QLatin1String("long-text")) {
            pdf = TestPdf::textPages(3000);
        } else if (kind == QLatin1String("few-text")) {
            pdf = TestPdf::textPages(30);
        } else if (kind.startsWith(QLatin1String("signed-"))) {
            // Signing replaces the file: each row signs a copy of its own.
            pdf = TestPdf::textPages(3000);
        } else if (kind == QLatin1String("text-form")) {
            pdf = answersTextForm();
        } else if (kind == QLatin1String("drawing")) {
            pdf = answersDrawing();
        } else if (kind == QLatin1String("long") || kind.startsWith(QLatin1String("long-saved"))) {
            pdf = TestPdf::pages(50000);
        } else if (kind.startsWith(QLatin1String("long-fonts"))) {
            pdf = answersEmbeddedFontPages(50000);
            if (pdf.isEmpty()) {
                return {};
            }
        } else if (kind.startsWith(QLatin1String("blank"))) {
            pdf = TestPdf::pages(4000);
        } else if (kind == QLatin1String("layered-pictures")) {
            pdf = answersLayeredPictures();
        } else if (kind == QLatin1String("form-pictures")) {
            pdf = answersPictureForm();
        } else if (kind == QLatin1String("form")) {
            pdf = answersFormPages(4000);
        } else if (kind == QLatin1String("attachment")) {
            // Any bytes will do as the file to attach.
            const QString data = m_dir.filePath(QStringLiteral("attachment.bin"));
            QFile file(data);
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(150 * 1024 * 1024, 'a')) < 0) {
                return {};
            }
            return data;
        }
        return TestPdf::write(path, pdf);
    }

    // Shows window at the tests' size; the path of the fixture of kind.
    QString shownWith(MainWindow& window, const QString& kind)
    {
        window.resize(1000, 800);
        window.show();
        return fixture(kind);
    }

    // Runs steps in window, "@kind" standing for the fixture's path; the
    // failed step, or empty.
    QString runSteps(MainWindow& window, const QStringList& steps)
    {
        static const QRegularExpression named(QStringLiteral("@([a-z-]+)"));
        CapturedOutput out(stdout);
        for (QString step : steps) {
            QRegularExpressionMatch match;
            while ((match = named.match(step)).hasMatch()) {
                step.replace(match.capturedStart(), match.capturedLength(), fixture(match.captured(1)));
            }
            if (!window.runTestStep(step)) {
                return step;
            }
            // What a user's next click would find waiting.
            QCoreApplication::processEvents();
        }
        return {};
    }

    // Opens document in a window, runs the steps before, then checks that the
    // window answers while the command's steps run. With sizesRead the steps
    // wait until every page's size is known: the opening's own reading is
    // then over, and only the command's is watched.
    // With settled, the probe goes on watching after the steps until it
    // holds: what the command left to come in meanwhile.
    void answersDuring(const QString& document, const QStringList& before, const QStringList& command,
                       bool sizesRead = false, const std::function<bool(MainWindow&)>& settled = {})
    {
        MainWindow window;
        const QString path = shownWith(window, document);
        QVERIFY(!path.isEmpty());
        QVERIFY(window.openFile(path));
        if (sizesRead) {
            QVERIFY(window.currentTab());
            QTRY_VERIFY_WITH_TIMEOUT(!window.currentTab()->doc.pageSizesPending, 60000);
        }
        QCOMPARE(runSteps(window, before), QString());
        WindowAnswerProbe probe;
        probe.start();
        const QString failed = runSteps(window, command);
        if (failed.isEmpty() && settled) {
            QTRY_VERIFY_WITH_TIMEOUT(settled(window), 30000);
        }
        probe.stop();
        QCOMPARE(failed, QString());
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
    }

private slots:
    void initTestCase()
    {
        m_quiet = std::make_unique<PlatformNoiseFilter>();
        m_testMode = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase()
    {
        m_testMode.reset();
        m_quiet.reset();
    }

    // The document is opened and the steps before prepare the command; the
    // probe watches the window while the command's steps run.
    void theWindowAnswersDuringTheCommand_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("command");
        QTest::newRow("a sticky note on a large document")
            << "pictures" << QStringList{"mark.note", "nexttext:hello"} << QStringList{"click:300,300"};
        QTest::newRow("saving a large document")
            << "pictures" << QStringList{"markrect:0|72,72,50,50"} << QStringList{"file.save"};
        QTest::newRow("find text and redact on many pages")
            << "text" << QStringList() << QStringList{"redact.find:phrases|zebra"};
        QTest::newRow("Bates numbering of two long files")
            << "text" << QStringList{"nextpaths:@blank-a;@blank-b"}
            << QStringList{R"(batesfiles:{"batesPrefix":"ABC"})"};
        QTest::newRow("summarizing comments")
            << "few-text" << QStringList{"markrect:0|72,72,50,50"} << QStringList{"summarize:"};
        QTest::newRow("summarizing the comments of many pages")
            << "blank" << QStringList{"markrect:0|72,72,50,50"} << QStringList{"summarize:"};
        QTest::newRow("showing a layer of a large document")
            << "layered-pictures" << QStringList{"layers"} << QStringList{"layer:B=on"};
        QTest::newRow("pressing a button of a large document's form")
            << "form-pictures" << QStringList() << QStringList{"fieldclick:reset"};
        QTest::newRow("a field's properties on many pages")
            << "form" << QStringList{"prepare.toolbar", "fieldselect:name"}
            << QStringList{"fieldprops:tooltip=first", "fieldprops:tooltip=second"};
        QTest::newRow("undoing and redoing a field's properties on many pages")
            << "form" << QStringList{"prepare.toolbar", "fieldselect:name", "fieldprops:tooltip=first"}
            << QStringList{"edit.undo", "edit.redo"};
        // The first rotation carries the first edit's own costs.
        QTest::newRow("rotating a page in the organizer of a long document")
            << "long" << QStringList{"pages.organize", "pages.rotateCw"} << QStringList{"pages.rotateCw"};
        QTest::newRow("attaching a large file as a comment")
            << "few-text" << QStringList{"mark.attachFile", "nextpaths:@attachment"} << QStringList{"click:300,300"};
    }
    void theWindowAnswersDuringTheCommand()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, before);
        QFETCH(QStringList, command);
        answersDuring(document, before, command);
    }

    // Every edit of the outline and of links on a long document, its undo
    // and redo, the document just opened (its pages' sizes still being read).
    void theWindowAnswersDuringAnOutlineOrLinkEdit_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("command");
        const QStringList bookmark{"nexttext:Intro", "bookmark.add"};
        const QStringList link{"nextlink:page|2|visible", "linkrect:1|72,72,144,36"};
        QTest::newRow("adding a bookmark") << QStringList{"nexttext:Intro"} << QStringList{"bookmark.add"};
        QTest::newRow("renaming a bookmark") << bookmark + QStringList{"bmselect:Intro"}
                                             << QStringList{"bmrename:Chapter"};
        QTest::newRow("moving a bookmark") << bookmark + QStringList{"nexttext:Later", "bookmark.add", "bmselect:Intro"}
                                           << QStringList{"bmmove:child|Later"};
        QTest::newRow("deleting a bookmark") << bookmark + QStringList{"bmselect:Intro"} << QStringList{"bmdelete"};
        QTest::newRow("undoing and redoing a bookmark") << bookmark << QStringList{"edit.undo", "edit.redo"};
        QTest::newRow("adding a link") << QStringList{"nextlink:page|2|visible"}
                                       << QStringList{"linkrect:1|72,72,144,36"};
        QTest::newRow("changing a link") << link + QStringList{"nextlink:web|https://example.org/x|visible"}
                                         << QStringList{"linkedit:1|0"};
        QTest::newRow("moving a link") << link << QStringList{"linkmove:1|0|100,100,50,20"};
        QTest::newRow("deleting a link") << link << QStringList{"linkdelete:1|0"};
        QTest::newRow("undoing and redoing a link") << link << QStringList{"edit.undo", "edit.redo"};
    }
    void theWindowAnswersDuringAnOutlineOrLinkEdit()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, command);
        answersDuring(QStringLiteral("long-text"), before, command);
    }

    // Commands whose reading grows with the document: the pages or the file
    // are read beside the window, in parts small enough for the window's own
    // calls to come between, or the window's own share stays small.
    void theWindowAnswersOnALargeDocument_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("command");
        // A document without fields is searched for some.
        QTest::newRow("opening Prepare a form") << "long-text" << QStringList() << QStringList{"prepare.toolbar"};
        QStringList every;
        for (int page = 1; page <= 4000; ++page) {
            every.append(QString::number(page));
        }
        QTest::newRow("rotating every page in the organizer")
            << "blank" << QStringList{"pages.organize", "orgselect:" + every.join(QLatin1Char(','))}
            << QStringList{"pages.rotateCw"};
        // Every page's picture in the grid changes size.
        QStringList all;
        for (int page = 1; page <= 50000; ++page) {
            all.append(QString::number(page));
        }
        QTest::newRow("rotating every page of a very long document in the organizer")
            << "long" << QStringList{"pages.organize", "orgselect:" + all.join(QLatin1Char(','))}
            << QStringList{"pages.rotateCw"};
        // The marks are looked for in the whole file, none found.
        QTest::newRow("updating a header") << "pictures" << QStringList() << QStringList{"marks.header.update"};
        QTest::newRow("removing a watermark")
            << "pictures" << QStringList() << QStringList{"marks.watermark.remove"};
        // The paragraphs of the shown pages are read with the names the
        // whole file keeps for its subset fonts.
        QTest::newRow("choosing Edit text") << "long" << QStringList{"edit.toolbar"} << QStringList{"edit.text"};
        QTest::newRow("choosing Edit images & objects")
            << "long" << QStringList{"edit.toolbar"} << QStringList{"edit.objects"};
        // After a change, which pages of a long form hold widgets is looked
        // for again, page by page.
        const QStringList changed{"markrect:0|300,300,50,50"};
        QTest::newRow("opening Prepare a form on a long form") << "text-form" << changed
                                                               << QStringList{"prepare.toolbar"};
        QTest::newRow("choosing a radio button on a long form") << "text-form" << changed
                                                                << QStringList{"fieldclick:choice"};
        // The file is read, prepared, written and opened again, and the form
        // the signature brings looked for on every page.
        const QStringList signer{"timestamp:off", "signid:Ann Signer|||ann-pass", "signwith:last|ann-pass|Author|name|2"};
        QTest::newRow("certifying without a box") << "signed-invisibly" << signer
                                                   << QStringList{"sign.certifyInvisible"};
        QTest::newRow("signing in a box") << "signed-in-a-box" << signer << QStringList{"signbox:2|72,72,200,60"};
    }
    void theWindowAnswersOnALargeDocument()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, before);
        QFETCH(QStringList, command);
        answersDuring(document, before, command, true);
    }

    // A long form opened in a new tab, and a split view of it: the window
    // answers while the form is read, and the bar and every view show the
    // form once it is.
    void theWindowAnswersOnALongFormsNewView_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("opening a long form in a new tab") << false;
        QTest::newRow("a split view of a long form") << true;
    }
    void theWindowAnswersOnALongFormsNewView()
    {
        QFETCH(bool, split);
        MainWindow window;
        const QString path = shownWith(window, QStringLiteral("text-form"));
        QVERIFY(!path.isEmpty());
        const auto formShown = [&window] {
            const DocumentTab* tab = window.currentTab();
            const auto* text = tab && tab->formBar ? tab->formBar->findChild<QLabel*>("FormBarText") : nullptr;
            const QList<DocumentView*> views = tab ? tab->views() : QList<DocumentView*>();
            return text && text->text() == QLatin1String("This document contains interactive form fields.") &&
                   std::all_of(views.cbegin(), views.cend(), [](const DocumentView* v) { return v->hasForm(); });
        };
        if (split) {
            QVERIFY(window.openFile(path));
            QTRY_VERIFY_WITH_TIMEOUT(formShown(), 30000);
        }
        WindowAnswerProbe probe;
        probe.start();
        const bool done = split ? window.runTestStep(QStringLiteral("view.split")) : window.openFile(path);
        QTRY_VERIFY_WITH_TIMEOUT(formShown(), 30000);
        probe.stop();
        QVERIFY(done);
        QCOMPARE(window.currentTab()->views().size(), split ? 2 : 1);
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
    }

    // With an editing tool chosen on a long document, until the view holds
    // the shown page's paragraphs (or objects) again: a save drops what was
    // read of the file but the subset font names of the pages read; pages
    // scrolled to are read as they show.
    void theWindowAnswersWithAnEditingTool_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("objects");
        const QString mark = QStringLiteral("markrect:0|72,72,50,50");
        QTest::newRow("Edit text after saving")
            << "long-saved" << QStringList{"edit.toolbar", "edit.text", mark} << QStringList{"file.save"} << false;
        QTest::newRow("Edit images & objects after saving")
            << "long-saved" << QStringList{"edit.toolbar", "edit.objects", mark} << QStringList{"file.save"} << true;
        // The click reads the paragraphs under it while the engine reads
        // those the view asked for after the save.
        QTest::newRow("a click in Edit text right after saving")
            << "long-saved" << QStringList{"edit.toolbar", "edit.text", mark}
            << QStringList{"file.save", "click:300,300"} << false;
        // The same where the page's text is in a subset font the file
        // embeds: the click's read needs the font's stored name.
        QTest::newRow("a click in Edit text right after saving a document with embedded fonts")
            << "long-fonts-saved" << QStringList{"edit.toolbar", "edit.text", mark}
            << QStringList{"file.save", "click:300,300"} << false;
        // The same on a page gone to after the save: the engine walks the
        // page tree up to it and reads its fonts' names before it answers.
        QTest::newRow("a click in Edit text on a page not read before, right after saving a document with "
                      "embedded fonts")
            << "long-fonts-saved-far" << QStringList{"edit.toolbar", "edit.text", mark}
            << QStringList{"file.save", "nexttext:40000", "nav.goto", "click:300,300"} << false;
        const QStringList scroll{"nav.last", "nav.previous", "nav.first"};
        QTest::newRow("scrolling in Edit text") << "long" << QStringList{"edit.toolbar", "edit.text"} << scroll << false;
        QTest::newRow("scrolling in Edit images & objects")
            << "long" << QStringList{"edit.toolbar", "edit.objects"} << scroll << true;
    }
    void theWindowAnswersWithAnEditingTool()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, before);
        QFETCH(QStringList, command);
        QFETCH(bool, objects);
        answersDuring(document, before, command, true, [objects](MainWindow& window) {
            const DocumentView* view = window.currentView();
            const int page = view ? view->currentPage : -1;
            return view && (objects ? view->objectCache.contains(page) : view->blockCache.contains(page));
        });
    }

    // A command given as soon as the first page of a long document shows,
    // while the engine reads every page's size.
    void theWindowAnswersRightAfterOpening_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("a click on the page") << QStringList{"click:300,300"};
        QTest::newRow("a click with the highlight tool") << QStringList{"mark.highlight", "click:300,300"};
    }
    void theWindowAnswersRightAfterOpening()
    {
        QFETCH(QStringList, command);
        MainWindow window;
        const QString path = shownWith(window, QStringLiteral("long"));
        QVERIFY(!path.isEmpty());
        QVERIFY(window.openFile(path));
        DocumentTab* tab = window.currentTab();
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->view->scheduler().pageImages.contains(0), 60000);
        QVERIFY(tab->doc.pageSizesPending);
        WindowAnswerProbe probe;
        probe.start();
        const QString failed = runSteps(window, command);
        probe.stop();
        QCOMPARE(failed, QString());
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
    }

    // A key in the page view whose work reaches past what the view holds, on
    // a long document just opened: Shift+Tab from a long form's first field
    // goes round every page to the field before it; Delete on a comment looks
    // through every page for the comment's replies. The key does what it says.
    void theWindowAnswersToAKey_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("key");
        QTest::newRow("Shift+Tab round a long form") << "text-form" << QStringList{"fieldclick:choice"} << "Shift+Tab";
        QTest::newRow("Delete on a comment of a long document")
            << "long" << QStringList{"markrect:0|72,72,50,50"} << "Delete";
    }
    void theWindowAnswersToAKey()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, before);
        QFETCH(QString, key);
        MainWindow window;
        const QString path = shownWith(window, document);
        QVERIFY(!path.isEmpty());
        QVERIFY(window.openFile(path));
        QCOMPARE(runSteps(window, before), QString());
        DocumentTab* tab = window.currentTab();
        DocumentView* view = window.currentView();
        QVERIFY(tab && view);
        const bool deleting = key == QLatin1String("Delete");
        if (deleting) {
            // Selected as a click on it selects it.
            const QList<AnnotInfo> marks = view->annotsOn(0);
            QCOMPARE(marks.size(), 1);
            view->selectAnnot(0, marks.constFirst().name);
        } else {
            QCOMPARE(view->focusedFieldIndex, 0);
        }
        const int edits = tab->undoStack->count();
        view->setFocus();
        WindowAnswerProbe probe;
        probe.start();
        const QString failed = runSteps(window, {QStringLiteral("key:") + key});
        probe.stop();
        QCOMPARE(failed, QString());
        if (deleting) {
            QCOMPARE(tab->undoStack->count(), edits + 1);
            QVERIFY(view->annotsOn(0).isEmpty());
        } else {
            // Round to the group's second button, on the same page.
            QCOMPARE(view->focusedFieldPage, 0);
            QCOMPARE(view->focusedFieldIndex, 1);
        }
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
    }

    // The pointer moving over the page while what it is over isn't read yet:
    // the window answers, and once the page is read the move shows it (the
    // I-beam over a paragraph in Edit text; a measured line's end snapped to
    // the drawing). Moves go on every 50 ms until then.
    void theWindowAnswersWhileThePointerMoves_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("command");
        // A save drops what was read of the file but the subset font names
        // of the pages read.
        QTest::newRow("over a paragraph in Edit text after saving")
            << "long-saved-hover" << QStringList{"edit.toolbar", "edit.text", "markrect:0|72,72,50,50"}
            << QStringList{"file.save"};
        QTest::newRow("over a paragraph in Edit text after saving a document with embedded fonts")
            << "long-fonts-saved-hover" << QStringList{"edit.toolbar", "edit.text", "markrect:0|72,72,50,50"}
            << QStringList{"file.save"};
        // A new scale drops the drawing points the first click read.
        QTest::newRow("a measured line following the pointer")
            << "drawing" << QStringList{"measure.toolbar", "click:200,300", "measure.setscale:1|in|10|ft"}
            << QStringList();
    }
    void theWindowAnswersWhileThePointerMoves()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, before);
        QFETCH(QStringList, command);
        MainWindow window;
        const QString path = shownWith(window, document);
        QVERIFY(!path.isEmpty());
        QVERIFY(window.openFile(path));
        QVERIFY(window.currentTab());
        QTRY_VERIFY_WITH_TIMEOUT(!window.currentTab()->doc.pageSizesPending, 60000);
        QCOMPARE(runSteps(window, before), QString());
        DocumentView* view = window.currentView();
        QVERIFY(view);
        const int page = view->currentPage;
        // Where the pointer goes, and what it shows once the page is read.
        QPointF target;
        std::function<bool()> shown;
        if (view->tool == DocumentView::editText) {
            QTRY_VERIFY(view->blockCache.contains(page) && !view->blockCache.value(page).isEmpty());
            target = view->blockCache.value(page).first().bounds.center();
            shown = [view, page] {
                return view->blockCache.contains(page) && view->viewport()->cursor().shape() == Qt::IBeamCursor;
            };
        } else {
            QVERIFY(view->strokeActive);
            // The end of the drawing's first line, in the view's page points.
            target = QPointF(21, 792 - 771);
            shown = [view, target] { return view->strokeCurrent == target; };
        }
        const QPoint at = DocumentView::roundedPos(view->pageTransform(page).map(target) + view->contentOrigin());
        WindowAnswerProbe probe;
        probe.start();
        const QString failed = runSteps(window, command);
        int moves = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                window.sendMouse(QEvent::MouseMove, at + QPoint(moves++ % 2, 0), Qt::NoButton);
                return shown();
            }(),
            30000);
        probe.stop();
        QCOMPARE(failed, QString());
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
    }

    // Every command that takes the text of the selection, on all of a long
    // document's pages, none of them shown before: until its work is done
    // (marks: the edit on the undo stack). A bookmark named after the
    // selection reads only its first pages (DocumentViewTextTest).
    void theWindowAnswersOnALongSelection_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("edits");
        QTest::newRow("a bookmark named after it") << "bookmark.add" << 1;
        QTest::newRow("find seeded from it") << "edit.find" << 0;
        QTest::newRow("highlighting it") << "quick:highlight" << 1;
        QTest::newRow("striking it out") << "quick:strikeout" << 1;
    }
    void theWindowAnswersOnALongSelection()
    {
        QFETCH(QString, command);
        QFETCH(int, edits);
        MainWindow window;
        const QString path = shownWith(window, QStringLiteral("long-text"));
        QVERIFY(!path.isEmpty());
        QVERIFY(window.openFile(path));
        // A drag over the first page's text brings up the selection's bar.
        QCOMPARE(runSteps(window, {"drag:150,120,700,400", "edit.selectAll"}), QString());
        DocumentTab* tab = window.currentTab();
        QVERIFY(tab);
        WindowAnswerProbe probe;
        probe.start();
        const QString failed = runSteps(window, {command});
        QTRY_COMPARE_WITH_TIMEOUT(tab->undoStack->count(), edits, 120000);
        probe.stop();
        QCOMPARE(failed, QString());
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
    }

    // The Comments panel over many comments, shown: each step until the list
    // is laid out and painted again. The threads are built once a listing,
    // and a card's wrapped height is measured once for its text; a note
    // added keeps every other thread's facts and rows.
    void theCommentsPanelAnswersOverManyComments_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("step");
        QTest::newRow("sorting") << 10000 << "sort";
        QTest::newRow("filtering") << 10000 << "filter";
        QTest::newRow("searching") << 10000 << "search";
        QTest::newRow("selecting") << 60000 << "select";
        QTest::newRow("adding a note") << 10000 << "add";
        // The first layout of a listing: only the cards shown are measured.
        // A delete of the selected card: only its page's threads are built
        // again, and the tree isn't laid out to move the selection.
        QTest::newRow("laying out a new listing") << 5000 << "layout";
        QTest::newRow("deleting the selected comment") << 27000 << "delete";
    }
    void theCommentsPanelAnswersOverManyComments()
    {
        QFETCH(int, count);
        QFETCH(QString, step);
        CommentsPanel panel;
        panel.resize(360, 900);
        panel.show();
        panel.setDocumentOpen(true);
        const QMap<int, QList<AnnotInfo>> comments = ManyComments::spread(count, 3000);
        panel.setComments(comments);
        QList<AnnotInfo> added = comments.value(7);
        added.append(ManyComments::note(count, 7));
        // Listed and shown for a while: laid out, the scroll bar in place.
        for (int shown = 0; shown < 3 && step != QLatin1String("layout"); ++shown) {
            QCoreApplication::processEvents();
            panel.repaint();
        }
        // The deleted note: the first of page 7, selected as a click selects it.
        QList<AnnotInfo> lessOne = comments.value(7);
        const QString deleted = lessOne.takeFirst().name;
        if (step == QLatin1String("delete")) {
            panel.selectComment(7, deleted);
            QCOMPARE(panel.selectedComment(nullptr), deleted);
        }
        WindowAnswerProbe probe;
        probe.start();
        if (step == QLatin1String("sort")) {
            panel.setSortOrder(CommentsPanel::Author);
        } else if (step == QLatin1String("filter")) {
            QVERIFY(panel.setFilter(QStringLiteral("author"), QStringLiteral("Reviewer 3"), false));
        } else if (step == QLatin1String("search")) {
            panel.setSearchText(QStringLiteral("figure 12"));
            panel.setSearchText(QStringLiteral("figure"));
        } else if (step == QLatin1String("add")) {
            panel.setPageComments(7, added);
        } else if (step == QLatin1String("delete")) {
            panel.setPageComments(7, lessOne);
        } else if (step == QLatin1String("layout")) {
            // Laid out as the window's next turn would.
        } else {
            QVERIFY(panel.selectCommentAt(count / 2));
        }
        QCoreApplication::processEvents();
        panel.repaint();
        probe.stop();
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
        // The step did what it says.
        const QStringList lines = panel.lines();
        if (step == QLatin1String("sort")) {
            QCOMPARE(lines.value(0), QStringLiteral("[Reviewer 0 (%1)]").arg(count / 10));
        } else if (step == QLatin1String("filter")) {
            QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Reviewer 3")));
        } else if (step == QLatin1String("search")) {
            QCOMPARE(lines.size(), 3000 + count);
        } else if (step == QLatin1String("add")) {
            QCOMPARE(lines.size(), 3000 + count + 1);
            QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("figure %1 ").arg(count)));
        } else if (step == QLatin1String("delete")) {
            QCOMPARE(lines.size(), 3000 + count - 1);
            QVERIFY(panel.selectedComment(nullptr).isEmpty());
        } else if (step == QLatin1String("layout")) {
            QCOMPARE(lines.size(), 3000 + count);
        } else {
            // By page: the ones of each page in turn.
            int page = -1;
            QVERIFY(!panel.selectedComment(&page).isEmpty());
            QCOMPARE(page, (count / 2 - 1) / (count / 3000));
        }
    }

    // Typing a reason or a place redraws the signature's preview from the
    // picture read when the look was chosen, never from its file again.
    void typingInTheSignDialogAnswers()
    {
        QImage picture(4096, 3072, QImage::Format_ARGB32);
        picture.fill(Qt::darkBlue);
        const QString file = m_dir.filePath(QStringLiteral("look.bmp"));
        QVERIFY(picture.save(file, "BMP"));
        Prefs::setValue(Prefs::signatures::picture, file);
        Prefs::setValue(Prefs::signatures::look, QStringLiteral("picture"));
        SignDialog dialog(QSizeF(200, 60), false);
        dialog.show();
        QVERIFY(!dialog.lookPicture().isNull());
        auto* reason = dialog.findChild<QLineEdit*>(QStringLiteral("SignReason"));
        QVERIFY(reason);
        WindowAnswerProbe probe;
        probe.start();
        const QString typed = QStringLiteral("Approved as agreed");
        for (const QChar c : typed) {
            QTest::keyClick(reason, c.toLatin1());
            QCoreApplication::processEvents();
        }
        probe.stop();
        QCOMPARE(reason->text(), typed);
        QVERIFY2(probe.longestMs() < answersWithinMs, qPrintable(QStringLiteral("%1 ms").arg(probe.longestMs())));
    }
};

QUORVALE_TEST(WindowAnswersTest)
#include "WindowAnswersTest.moc"
