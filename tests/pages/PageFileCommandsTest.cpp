/*
 * Drives the commands that combine, extract and split PDF files through a real main window, then
 * reads the resulting tabs and files back to check pages, names, notes and form fields. The source
 * files are written once into a temporary folder and shared, while every test run gets a fresh
 * window. A command gets its answers in one of two ways. In test mode they are set beforehand in
 * nextPath or nextPaths, directly or by a test step, and the notes are read from standard output.
 * With test mode switched off for the one call, the real dialogs open and a ModalAnswers list
 * answers them in order.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CombineFilesDialog.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "ExtractPagesDialog.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PagesFixture.h"
#include "PdfReadBack.h"
#include "QpdfProgram.h"
#include "SplitDocumentDialog.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"
#include "WidgetKey.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

using PagesFixture::fileTexts;
using PagesFixture::pageTexts;

namespace {

// Pages whose text is prefix and the 1-based page number.
QByteArray fileCommandsPages(const QString& prefix, int count)
{
    QList<TestPdf::Page> pages;
    for (int i = 0; i < count; ++i) {
        // Page texts count from 1 while the commands take page indexes from 0, so deletePages({1})
        // removes the page that reads "B 2".
        pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("%1 %2").arg(prefix).arg(i + 1)}});
    }
    return TestPdf::build(pages);
}

// The texts fileCommandsPages gives to pages from to to, both included: ("Page", 4, 5) yields
// "Page 4" and "Page 5". The list is empty when from is greater than to.
QStringList fileCommandsNumbered(const QString& prefix, int from, int to)
{
    QStringList texts;
    for (int i = from; i <= to; ++i) {
        texts.append(QStringLiteral("%1 %2").arg(prefix).arg(i));
    }
    return texts;
}

// A file dialog answered with folder, as the folder chooser returns it.
ModalAnswers::Answer fileCommandsChooseFolder(const QString& folder)
{
    // The folder is captured by value because the answer runs later, when the dialog is up, and
    // the caller's string may be gone by then.
    return [folder](QWidget* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            files->setDirectory(folder);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(files, "accept");
        }
    };
}

// Accepts a dialog with the values it opened with, so the test sees what its defaults do. A widget
// that is no QDialog is left as it is.
ModalAnswers::Answer fileCommandsAccept()
{
    return [](QWidget* dialog) {
        if (auto* box = qobject_cast<QDialog*>(dialog)) {
            box->accept();
        }
    };
}

// What qpdf says of the file: its page count and how many pictures its
// objects hold, as "pages 1, pictures 0"; empty when qpdf cannot read it.
QString fileCommandsQpdfCounts(const QString& path)
{
    QProcess pages;
    // Both qpdf runs are started before either is waited for, so they work side by side.
    pages.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path});
    QProcess qdf;
    // The second run writes the whole file uncompressed and without object streams to standard
    // output. Only then does each picture's dictionary stand there as plain text that can be
    // counted.
    qdf.start(QStringLiteral("qpdf"),
              {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, QStringLiteral("-")});
    // Either run failing to start, taking longer than 30 seconds or ending with a code other than
    // 0 gives the empty string. That matches no expected "pages …" text, so the calling test
    // fails.
    if (!pages.waitForFinished(30000) || !qdf.waitForFinished(30000) || pages.exitCode() != 0 ||
        qdf.exitCode() != 0) {
        return {};
    }
    return QStringLiteral("pages %1, pictures %2")
        .arg(pages.readAllStandardOutput().trimmed().toInt())
        .arg(qdf.readAllStandardOutput().count("/Subtype /Image"));
}

// Two pages with a form: a text field "name" and a check box "agree" on
// page 1, and a radio group "choice" with one button on each page.
QByteArray fileCommandsForm()
{
    // The numbers 3, 4 and 5 stand for the three field objects appended below, in that order:
    // name, agree, choice. The widgets name their field by the same numbers, so an object added
    // before these three would shift them and tie the widgets to the wrong fields.
    TestPdf::Document document = TestPdf::formDocument("/Fields [@3 @4 @5]");
    const int states = TestPdf::addButtonStates(document);
    // agree and choice are both button fields. The /Ff flags on choice are what makes it a radio
    // group instead of a check box.
    document.objects << QStringLiteral("<< /FT /Tx /T (name) /DA (/Helv 12 Tf 0 g) >>")
                     << QStringLiteral("<< /FT /Btn /T (agree) /V /Off >>")
                     << QStringLiteral("<< /FT /Btn /Ff 49152 /T (choice) /V /Off >>");
    TestPdf::Page first{{612, 792}, {QStringLiteral("Form 1")}};
    // The order matters: combiningKeepsFormsAndBookmarks picks widgets by their place on the page,
    // where 0 is the text field, 1 the check box and 2 the first radio button.
    first.annots = {
        {"Widget", QRectF(100, 600, 200, 20), 4, "", {}, 3},
        {"Widget", QRectF(100, 550, 20, 20), 4, TestPdf::buttonEntries("", "Yes", "Off", states), {}, 4},
        {"Widget", QRectF(100, 500, 20, 20), 4, TestPdf::buttonEntries("", "one", "Off", states), {}, 5},
    };
    TestPdf::Page second{{612, 792}, {QStringLiteral("Form 2")}};
    // This button hangs on field 5 like the third widget of page 1 but has its own state "two", so
    // one group spans both pages.
    second.annots = {
        {"Widget", QRectF(100, 500, 20, 20), 4, TestPdf::buttonEntries("", "two", "Off", states), {}, 5}};
    document.pages = {first, second};
    return TestPdf::build(document);
}

// Every field of the file's form as qpdf's JSON lists it: its full name, the
// 1-based page of its widget and its value, as "name p1 (text)".
QStringList fileCommandsFields(const QString& path)
{
    QProcess qpdf;
    // Only the form part of the JSON is asked for, which keeps the output small.
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=acroform"), path});
    // A failure is returned as an entry of the list, not as an empty list, so a failed comparison
    // shows that qpdf was the cause and a file without fields can't be mistaken for it.
    if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0) {
        return {QStringLiteral("(qpdf failed)")};
    }
    QStringList fields;
    const QJsonArray listed =
        QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("acroform").toObject().value("fields").toArray();
    // qpdf lists a field once for each widget. The radio group with a button on two pages
    // therefore appears twice, with the same value and different pages.
    for (const QJsonValue& field : listed) {
        const QJsonObject f = field.toObject();
        // Text strings come as "u:" and the text.
        QString value = f.value("value").toVariant().toString();
        // Names such as /Yes and /Off have no such prefix and keep their slash, which tells a
        // button state from typed text. A field without a value ends in a bare blank, as in "name
        // p8 ".
        if (value.startsWith("u:")) {
            value.remove(0, 2);
        }
        fields.append(QStringLiteral("%1 p%2 %3")
                          .arg(f.value("fullname").toString().remove(QRegularExpression("^u:")))
                          .arg(f.value("pageposfrom1").toInt())
                          .arg(value));
    }
    return fields;
}

// The outline as titles and 1-based pages, children indented by two blanks.
void fileCommandsOutline(const QList<OutlineItem>& items, const QString& indent, QStringList* lines)
{
    // Goes depth first, so the children follow their parent directly and the lines read from top
    // to bottom like the outline. The engine's page indexes count from 0, hence the + 1.
    for (const OutlineItem& item : items) {
        lines->append(QStringLiteral("%1%2 p%3").arg(indent, item.title).arg(item.page + 1));
        fileCommandsOutline(item.children, indent + "  ", lines);
    }
}

} // namespace

// Combine files, extract pages and split a document: the new files and
// documents they make, and where they may write.
class PageFileCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lives from initTestCase to cleanupTestCase. It is made from m_dir, so it is declared after
    // it and ends before the folder is removed.
    std::unique_ptr<TestModeScope> m_testRun;
    // Paths of the source files, which initTestCase writes once for the whole run. Tests may
    // change a document in its tab but must not save over these files, or the tests after them
    // would start from other pages.
    QString m_a;
    QString m_b;
    QString m_bad;
    QString m_locked;
    QString m_report;
    QString m_eleven;
    QString m_twelve;
    QString m_outlined;
    QString m_form;
    // Counts up over the whole run and is never reset, so the rows of one data-driven test get
    // different folders: out1, out2 and so on.
    int m_folders = 0;
    // Made anew by init and destroyed by cleanup around each test and each data row. Tab counts,
    // document numbers and prepared answers therefore never carry over to the next one.
    std::unique_ptr<MainWindow> m_window;

    // Gives the tab that the opened file has become, or null when openFile reports failure. A
    // fresh window already holds one tab, so one opened file makes two.
    DocumentTab* open(const QString& path)
    {
        return m_window->openFile(path) ? m_window->currentTab() : nullptr;
    }
    // A new empty folder for one test's files.
    QString newFolder()
    {
        const QString path = m_dir.filePath(QStringLiteral("out%1").arg(++m_folders));
        QDir().mkpath(path);
        return path;
    }
    static QStringList filesIn(const QString& folder)
    {
        // Hidden and system files are listed as well, so a leftover temporary file would fail the
        // comparison. Subfolders are not listed; the names come sorted, which is why the expected
        // lists are in that order.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_a = TestPdf::write(m_dir.filePath("a.pdf"), fileCommandsPages("A", 2));
        m_b = TestPdf::write(m_dir.filePath("b.pdf"), fileCommandsPages("B", 3));
        // The first 300 bytes of a two-page file: it starts like a PDF but ends long before it is
        // complete, so it can't be added.
        m_bad = TestPdf::write(m_dir.filePath("bad.pdf"), fileCommandsPages("C", 2).left(300));
        // The user password is set as well as the owner's, so the file can't even be opened
        // without one.
        m_locked = TestPdf::write(m_dir.filePath("locked.pdf"),
                                  TestPdf::encrypt(fileCommandsPages("L", 1), "user", "owner"));
        // The three lengths are chosen for their edges: 10 pages divide evenly by five, 11 leave
        // one page over, and 12 single-page parts need two-digit numbers.
        m_report = TestPdf::write(m_dir.filePath("report.pdf"), fileCommandsPages("Page", 10));
        m_eleven = TestPdf::write(m_dir.filePath("eleven.pdf"), fileCommandsPages("Page", 11));
        m_twelve = TestPdf::write(m_dir.filePath("twelve.pdf"), fileCommandsPages("Page", 12));
        TestPdf::Document outlined;
        for (int i = 0; i < 7; ++i) {
            outlined.pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("Page %1").arg(i + 1)}});
        }
        // Bookmark pages count from 0, so these lead to pages 4, 4, 6 and 7. Two of them share a
        // page, one is nested and none starts on page 1, which covers the special cases of
        // splitting by bookmarks.
        outlined.outline = {TestPdf::Bookmark{"Part one", 3}, TestPdf::Bookmark{"Same page", 3},
                            TestPdf::Bookmark{"Part two", 5, false, false, {TestPdf::Bookmark{"Inner", 6}}}};
        m_outlined = TestPdf::write(m_dir.filePath("outlined.pdf"), TestPdf::build(outlined));
        m_form = TestPdf::write(m_dir.filePath("form.pdf"), fileCommandsForm());
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // Combine files.

    void combiningJoinsTheFilesInOrderIntoANewTab()
    {
        QTabWidget* tabs = PagesFixture::tabs(*m_window);
        CapturedOutput out(stdout);
        // The step takes several paths parted by semicolons and leaves them for the combine step
        // that follows, so it has to come first.
        QVERIFY(m_window->runTestStep("nextpaths:" + m_a + ";" + m_b));
        QVERIFY(m_window->runTestStep("file.combine"));
        QCOMPARE(out.text(), QByteArray("NOTE<<Combined 2 files into 5 pages. Save it with Ctrl+S.>>\n"));
        DocumentTab* tab = m_window->currentTab();
        QVERIFY(tab);
        // The start tab and the new document: the files that were combined get no tabs of their
        // own.
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tab->title(), QStringLiteral("Combined 1"));
        // A combined document belongs to no file yet. It has no path, counts as modified so that
        // it will be saved, and is not in Protected View.
        QVERIFY(tab->path.isEmpty());
        QVERIFY(tab->isModified());
        QVERIFY(!tab->isProtected);
        const QStringList joined = fileCommandsNumbered("A", 1, 2) + fileCommandsNumbered("B", 1, 3);
        QCOMPARE(pageTexts(tab), joined);
        // Saved, the file holds the same pages in the same order.
        const QString saved = m_dir.filePath("combined.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + saved));
        QCOMPARE(fileTexts(tab->engine, saved), joined);

        // The next new document takes the next number.
        m_window->nextPaths = {m_b};
        // One file is enough to combine, and the note then says "1 file" in the singular. The new
        // capture holds the output of the second call alone.
        CapturedOutput one(stdout);
        m_window->combineFiles();
        QCOMPARE(one.text(), QByteArray("NOTE<<Combined 1 file into 3 pages. Save it with Ctrl+S.>>\n"));
        QCOMPARE(m_window->currentTab()->title(), QStringLiteral("Combined 2"));
        // Saving the first combined document did not free its number. Combined documents count in
        // untitledCount, and newDocumentCount stays untouched by them.
        QCOMPARE(m_window->untitledCount, 2);
        QCOMPARE(m_window->newDocumentCount, 0);
    }

    // A file with bookmarks, one with a form, a plain one and the form again:
    // the combined document is one form, every field fillable, and one
    // outline with each file's bookmarks under its name.
    void combiningKeepsFormsAndBookmarks()
    {
        // The files have 7, 2, 2 and 2 pages, 13 together. They start at pages 1, 8, 10 and 12,
        // and every page number expected below follows from that.
        m_window->nextPaths = {m_outlined, m_form, m_a, m_form};
        CapturedOutput out(stdout);
        m_window->combineFiles();
        QCOMPARE(out.text(), QByteArray("NOTE<<Combined 4 files into 13 pages. Save it with Ctrl+S. Form fields "
                                        "renamed because an earlier file has the same name: name \xe2\x86\x92 "
                                        "name_4, agree \xe2\x86\x92 agree_4, choice \xe2\x86\x92 choice_4.>>\n"));
        DocumentTab* tab = m_window->currentTab();
        PdfEngine* engine = tab->engine;
        // The calls below count pages from 0 over the whole document: the first form has pages 7
        // and 8, the second 11 and 12. The last number given to widgetKey is the widget's place on
        // its page.
        const int docId = tab->doc.docId;
        // Filled through the form-fill environment as a user would: the text
        // of the second copy, the second copy's radio button on its last page.
        QVERIFY(engine->setFieldText(docId, 11, widgetKey(*engine, docId, 11, 0), QStringLiteral("Filled"), false).ok);
        QVERIFY(engine->setFieldChecked(docId, 12, widgetKey(*engine, docId, 12, 0), true).ok);
        // The check box of the first copy. The read-back must show agree on and agree_4 still off,
        // which proves that the two copies no longer share a field.
        QVERIFY(engine->setFieldChecked(docId, 7, widgetKey(*engine, docId, 7, 1), true).ok);

        const QString saved = m_dir.filePath("combined form.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + saved));
        // An empty string is the good result here: qpdf had nothing to report.
        QCOMPARE(QpdfProgram::check(saved), QString());
        QVERIFY(PdfReadBack::run("pdfinfo", {saved}).contains(QRegularExpression("Form: +AcroForm")));
        // The fields of the second copy carry _4, the place of their file in the list. Both lines
        // of choice_4 say /two although one button was pressed, because the value belongs to the
        // group.
        QCOMPARE(fileCommandsFields(saved), QStringList({"name p8 ", "agree p8 /Yes", "choice p8 /Off",
                                                         "choice p9 /Off", "name_4 p12 Filled", "agree_4 p12 /Off",
                                                         "choice_4 p12 /two", "choice_4 p13 /two"}));
        // The saved file is opened beside the tab's document under an id of its own; 0 would mean
        // it did not open. No tab looks after it, so the test closes it itself.
        const int reopened = engine->open(saved, {}).docId;
        QVERIFY(reopened != 0);
        QStringList outline;
        fileCommandsOutline(engine->info(reopened).outline, QString(), &outline);
        engine->close(reopened);
        // Each file gets a top entry with its name without ".pdf", even a.pdf, which has no
        // bookmarks. Its own bookmarks move one level down, and "Inner" keeps its place under
        // "Part two".
        QCOMPARE(outline, QStringList({"outlined p1", "  Part one p4", "  Same page p4", "  Part two p6",
                                       "    Inner p7", "form p8", "a p10", "form p12"}));
    }

    void combiningStopsAtAFileThatCannotBeAdded_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QByteArray>("note");
        // The note is compared only up to the colon, since the reason after it comes from reading
        // the file. Counting the line breaks makes sure that nothing else was printed.
        QTest::newRow("a damaged file in the middle")
            << QStringList{m_a, m_bad, m_b} << QByteArray("NOTE<<Couldn't add bad.pdf: ");
        QTest::newRow("a file that needs a password")
            << QStringList{m_a, m_locked} << QByteArray("NOTE<<locked.pdf needs its password, so it wasn't added.>>\n");
    }
    void combiningStopsAtAFileThatCannotBeAdded()
    {
        QFETCH(QStringList, files);
        QFETCH(QByteArray, note);
        PdfEngine* engine = PagesFixture::engine(*m_window);
        // Counted before the command so that a document left open by the failed attempt shows up.
        // The comparison at the end waits, because closing may finish after combineFiles has
        // returned.
        const int documents = engine->openDocumentCount();
        m_window->nextPaths = files;
        CapturedOutput out(stdout);
        m_window->combineFiles();
        const QByteArray printed = out.text();
        QVERIFY2(printed.startsWith(note) && printed.count('\n') == 1, printed.constData());
        QCOMPARE(PagesFixture::tabs(*m_window)->count(), 1);
        // A failed attempt uses up no number, so the next combined document is still "Combined 1".
        QCOMPARE(m_window->untitledCount, 0);
        // The new document with the files added before is closed again.
        QTRY_COMPARE(engine->openDocumentCount(), documents);
    }

    // A listed file open in a tab with changes not saved yet: the tab's
    // version (test mode takes it), or, as the user chooses, the saved file.
    void combiningTakesAChangedDocumentAsItsTabShowsIt_data()
    {
        QTest::addColumn<QString>("answer"); // empty: test mode; else the button pressed
        QTest::addColumn<QStringList>("texts"); // of the new tab; empty: none is made
        const QStringList shown{"B 1", "B 3", "A 1", "A 2"};
        QTest::newRow("test mode: the open version") << "" << shown;
        QTest::newRow("the open version") << "Open version" << shown;
        QTest::newRow("the saved file")
            << "Saved file" << fileCommandsNumbered("B", 1, 3) + fileCommandsNumbered("A", 1, 2);
        QTest::newRow("cancelled") << "Cancel" << QStringList{};
    }
    void combiningTakesAChangedDocumentAsItsTabShowsIt()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, texts);
        DocumentTab* source = open(m_b);
        // Removes "B 2" in the tab only. The file still has three pages, so the page texts tell
        // which version was combined.
        m_window->deletePages({1});
        QVERIFY(source->isModified());
        if (answer.isEmpty()) {
            m_window->nextPaths = {m_b, m_a};
            m_window->combineFiles();
        } else {
            // One answer for each dialog in turn. The dialog already lists b.pdf, the current
            // document, so only a.pdf is added here; the second answer presses a button in the
            // question that follows.
            ModalAnswers answers({[this](QWidget* dialog) {
                                      if (auto* combine = qobject_cast<CombineFilesDialog*>(dialog)) {
                                          combine->addFile("a.pdf", m_a);
                                          combine->accept();
                                      }
                                  },
                                  ModalAnswers::press(answer)});
            // Test mode is off for exactly this one call, because otherwise no dialog would open.
            // No check stands between the two switches: a failed one returns at once and would
            // leave test mode off for the tests after it.
            App::setTestMode(false);
            m_window->combineFiles();
            App::setTestMode(true);
            // A dialog is recorded by its title, a message box by its title, a bar and its text.
            QCOMPARE(answers.seen,
                     QStringList({"Combine files", "Combine files|b.pdf has changes that are not saved yet.\n\n"
                                                   "Combine the version open in Quorvale, or the file as it is "
                                                   "saved?"}));
        }
        if (texts.isEmpty()) {
            // After Cancel there are the start tab and b.pdf and nothing more, and the user is
            // still where they were.
            QCOMPARE(PagesFixture::tabs(*m_window)->count(), 2);
            QCOMPARE(m_window->currentTab(), source);
        } else {
            QCOMPARE(PagesFixture::tabs(*m_window)->count(), 3);
            QCOMPARE(pageTexts(m_window->currentTab()), texts);
        }
        // The tab it came from is as it was.
        QCOMPARE(pageTexts(source), QStringList({"B 1", "B 3"}));
        QVERIFY(source->isModified());
    }

    void aChangedDocumentListedTwiceIsAskedAboutOnce()
    {
        DocumentTab* source = open(m_b);
        m_window->deletePages({1});
        ModalAnswers answers({[this](QWidget* dialog) {
                                  if (auto* combine = qobject_cast<CombineFilesDialog*>(dialog)) {
                                      combine->addFile("a.pdf", m_a);
                                      // The same file spelled another way: filePath joins the
                                      // parts without tidying them, so "./" stays in the path.
                                      // Comparing plain strings would miss that this is the
                                      // document open in the tab.
                                      combine->addFile("b.pdf", QDir(m_dir.path()).filePath("./b.pdf"));
                                      combine->accept();
                                  }
                              },
                              ModalAnswers::press("Open version")});
        App::setTestMode(false);
        m_window->combineFiles();
        App::setTestMode(true);
        // The file list and one question. The single answer then holds for both places of b.pdf in
        // the list, so the pages expected below have "B 1" and "B 3" twice.
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(pageTexts(m_window->currentTab()), QStringList({"B 1", "B 3", "A 1", "A 2", "B 1", "B 3"}));
        QVERIFY(m_window->currentTab() != source);
    }

    void combiningNoFilesDoesNothing()
    {
        CapturedOutput out(stdout);
        // nextPaths was never set, so the command gets no files, as if nothing had been chosen. It
        // ends without a note and without a new tab.
        m_window->combineFiles();
        QCOMPARE(out.text(), QByteArray());
        QCOMPARE(PagesFixture::tabs(*m_window)->count(), 1);
    }

    void combineDialogArrangesTheFiles()
    {
        int asked = 0;
        // The function takes the place of the file chooser and counts how often it is asked. The
        // paths need not exist, since the dialog is only arranged and never combines anything.
        CombineFilesDialog dialog([&] {
            ++asked;
            return QStringList{"/x/one.pdf", "/y/two.pdf"};
        });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Combine files"));
        QCOMPARE(dialog.size(), QSize(560, 420));
        auto* combine = dialog.findChild<QPushButton*>("Primary");
        QVERIFY(combine);
        QCOMPARE(combine->text(), QStringLiteral("Combine"));
        QCOMPARE(dialog.findChild<QDialogButtonBox*>()->buttonRole(combine), QDialogButtonBox::AcceptRole);
        QCOMPARE(dialog.list->dragDropMode(), QAbstractItemView::InternalMove);
        auto* add = dialog.findChild<QPushButton*>("addFiles");
        QCOMPARE(add->text(), QStringLiteral("Add files…"));
        QVERIFY(!add->icon().isNull());

        dialog.addFile("first.pdf", "/z/first.pdf");
        add->click();
        QCOMPARE(asked, 1);
        // Chosen files go below those already listed, in the order the chooser gave them. The rows
        // show the bare file name, with the full path as tool tip.
        QCOMPARE(dialog.paths(), QStringList({"/z/first.pdf", "/x/one.pdf", "/y/two.pdf"}));
        QCOMPARE(dialog.list->item(1)->text(), QStringLiteral("one.pdf"));
        QCOMPARE(dialog.list->item(1)->toolTip(), QStringLiteral("/x/one.pdf"));

        const auto click = [&](const char* name) { dialog.findChild<QPushButton*>(name)->click(); };
        // Row 2 is two.pdf. After each move the selection goes with the file, so clicking again
        // moves the same file on: from row 2 to 1, then to 0.
        dialog.list->setCurrentRow(2);
        click("moveUp");
        QCOMPARE(dialog.paths(), QStringList({"/z/first.pdf", "/y/two.pdf", "/x/one.pdf"}));
        QCOMPARE(dialog.list->currentRow(), 1);
        click("moveUp");
        click("moveUp"); // already at the top
        QCOMPARE(dialog.paths(), QStringList({"/y/two.pdf", "/z/first.pdf", "/x/one.pdf"}));
        // Row 2 is now one.pdf. Moving it down changes nothing and keeps it selected, so Remove
        // takes away that file.
        dialog.list->setCurrentRow(2);
        click("moveDown"); // already at the bottom
        click("removeFile");
        QCOMPARE(dialog.paths(), QStringList({"/y/two.pdf", "/z/first.pdf"}));
    }

    void combineDialogStartsWithTheSavedDocument_data()
    {
        QTest::addColumn<bool>("unsavedCurrent");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a saved document first") << false << QStringList{m_a};
        QTest::newRow("an unsaved document: empty") << true << QStringList{};
    }
    void combineDialogStartsWithTheSavedDocument()
    {
        QFETCH(bool, unsavedCurrent);
        open(m_a);
        // Combining first makes an unsaved document the current one. Although a.pdf is still open
        // in another tab, the dialog must start empty: only the current tab is offered, and only
        // if it has a file.
        if (unsavedCurrent) {
            m_window->nextPaths = {m_b};
            m_window->combineFiles();
        }
        QStringList rows;
        // Reads the rows while the dialog is open and then rejects it, so nothing is combined.
        ModalAnswers answers({[&](QWidget* dialog) {
            if (auto* combine = qobject_cast<CombineFilesDialog*>(dialog)) {
                rows = combine->paths();
                combine->reject();
            }
        }});
        App::setTestMode(false);
        m_window->combineFiles();
        App::setTestMode(true);
        QCOMPARE(answers.seen, QStringList({"Combine files"}));
        QTEST(rows, "rows");
    }

    // Extract pages.

    void extractionWritesOneFileOrOneFilePerPage_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("answer"); // "DIR" stands for the folder of the test
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<QStringList>>("texts");
        QTest::addColumn<QString>("note");
        // The prepared answer is the path to write to. "[separate]" and "[delete]" in it stand for
        // the two check boxes and are recognised before or after the path, as the last row shows.
        QTest::newRow("one file") << QList<int>{0, 2} << "DIR/out.pdf" << QStringList{"out.pdf"}
                                  << QList<QStringList>{{"Page 1", "Page 3"}}
                                  << "Extracted 2 pages to DIR/out.pdf";
        QTest::newRow("each page separately")
            << QList<int>{0, 2} << "[separate]DIR" << QStringList{"report page 1.pdf", "report page 3.pdf"}
            << QList<QStringList>{{"Page 1"}, {"Page 3"}} << "Extracted 2 pages to 2 files in DIR";
        // The width comes from the highest page extracted, not from the length of the document:
        // with page 10 in the set, page 3 becomes "03", while pages 1 and 3 of the same ten-page
        // file above stay at one digit.
        QTest::newRow("pages numbered to the width of the last")
            << QList<int>{2, 9} << "[separate]DIR" << QStringList{"report page 03.pdf", "report page 10.pdf"}
            << QList<QStringList>{{"Page 3"}, {"Page 10"}} << "Extracted 2 pages to 2 files in DIR";
        // With a single file the note names the file itself instead of a count and the folder.
        QTest::newRow("one page separately")
            << QList<int>{9} << "DIR[separate]" << QStringList{"report page 10.pdf"}
            << QList<QStringList>{{"Page 10"}} << "Extracted 1 page to DIR/report page 10.pdf";
    }
    void extractionWritesOneFileOrOneFilePerPage()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QString, answer);
        QFETCH(QStringList, files);
        QFETCH(QList<QStringList>, texts);
        QFETCH(QString, note);
        const QString folder = newFolder();
        DocumentTab* tab = open(m_report);
        m_window->nextPath = answer.replace("DIR", folder);
        CapturedOutput out(stdout);
        m_window->extractPages(pages);
        QCOMPARE(out.text(), "NOTE<<" + note.replace("DIR", folder).toUtf8() + ">>\n");
        QCOMPARE(filesIn(folder), files);
        for (qsizetype i = 0; i < files.size(); ++i) {
            QCOMPARE(fileTexts(tab->engine, QDir(folder).filePath(files.at(i))), texts.at(i));
        }
        // Extracting only copies: the document keeps its ten pages and there is nothing to undo.
        QCOMPARE(tab->doc.pageSizes.size(), 10);
        QCOMPARE(tab->undoStack->count(), 0);
    }

    void extractionThenDeletionIsUndoable_data()
    {
        QTest::addColumn<bool>("protectedView");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("deleted afterwards") << false << QStringList{"Page 3"};
        QTest::newRow("Protected View: written, not deleted") << true << fileCommandsNumbered("Page", 1, 3);
    }
    void extractionThenDeletionIsUndoable()
    {
        QFETCH(bool, protectedView);
        const QString folder = newFolder();
        // This test uses a file of its own inside the output folder. The file list then also shows
        // that deleting the pages afterwards changes the tab and not three.pdf on disk.
        const QString three = TestPdf::write(QDir(folder).filePath("three.pdf"), fileCommandsPages("Page", 3));
        DocumentTab* tab = open(three);
        tab->isProtected = protectedView;
        m_window->nextPath = "[separate][delete]" + folder;
        CapturedOutput out(stdout);
        m_window->extractPages({0, 1});
        // Two notes, one for each half of the command. Protected View stops only the deletion, and
        // by then the files have been written.
        QCOMPARE(out.text(), QStringLiteral("NOTE<<Extracted 2 pages to 2 files in %1>>\n").arg(folder).toUtf8() +
                                 (protectedView ? "NOTE<<This file is in Protected View. Choose Enable editing "
                                                  "first.>>\n"
                                                : "NOTE<<Delete 2 pages>>\n"));
        QCOMPARE(filesIn(folder), QStringList({"three page 1.pdf", "three page 2.pdf", "three.pdf"}));
        QTEST(pageTexts(tab), "texts");
        // One undo brings both pages back, so they were deleted as a single step. In Protected
        // View the stack is empty, and undoing does nothing.
        tab->undoStack->undo();
        QCOMPARE(pageTexts(tab), fileCommandsNumbered("Page", 1, 3));
    }

    void extractionSuggestsANameInTheDocumentsFolder_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("name");
        // Neighbouring pages are drawn together: indexes 0, 1, 2 and 5 become "1-3, 6". The
        // dialog's text and the suggested name use the same form.
        QTest::newRow("several pages") << QList<int>{0, 1, 2, 5} << "Extract pages 1-3, 6 as a new PDF."
                                       << "report (pages 1-3, 6).pdf";
        QTest::newRow("one page") << QList<int>{9} << "Extract page 10 as a new PDF."
                                  << "report (page 10).pdf";
    }
    void extractionSuggestsANameInTheDocumentsFolder()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QString, name);
        open(m_report);
        QString what;
        QString suggested;
        // The first answer reads the text before it accepts the dialog. The second notes the
        // suggested path and then cancels, so no file is written into the shared folder.
        ModalAnswers answers({[&](QWidget* dialog) {
                                  what = dialog->findChild<QLabel*>("extractWhat")->text();
                                  fileCommandsAccept()(dialog);
                              },
                              [&](QWidget* dialog) {
                                  if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                                      suggested = files->selectedFiles().value(0);
                                  }
                                  ModalAnswers::cancel()(dialog);
                              }});
        App::setTestMode(false);
        m_window->extractPages(pages);
        App::setTestMode(true);
        QCOMPARE(answers.seen, QStringList({"Extract pages", "Save extracted pages"}));
        QTEST(what, "what");
        QCOMPARE(suggested, m_dir.filePath(name));
    }

    // Pages whose document gives them all one resource dictionary take along
    // only the pictures they draw: page 1 draws text, page 2 one picture,
    // page 3 two.
    void newFilesCarryOnlyThePicturesTheirPagesDraw_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("counts");
        // The counts tell whether a new file drags along pictures it doesn't draw: copying the
        // shared dictionary whole would put the same number into every file.
        QTest::newRow("extract page 1")
            << "extract" << QStringList{"one.pdf"} << QStringList{"pages 1, pictures 0"};
        QTest::newRow("split one page a file")
            << "split" << QStringList{"shared part 1.pdf", "shared part 2.pdf", "shared part 3.pdf"}
            << QStringList{"pages 1, pictures 0", "pages 1, pictures 1", "pages 1, pictures 2"};
    }
    void newFilesCarryOnlyThePicturesTheirPagesDraw()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, files);
        QFETCH(QStringList, counts);
        const QString folder = newFolder();
        // Written beside the output folder and not into it, so that filesIn lists the new files
        // alone.
        const QString shared = TestPdf::write(m_dir.filePath("shared.pdf"), TestPdf::sharedResourcePages());
        open(shared);
        CapturedOutput out(stdout);
        if (step == QLatin1String("extract")) {
            m_window->nextPath = QDir(folder).filePath("one.pdf");
            m_window->extractPages({0});
        } else {
            // What stands before the bar says how to split, here one page a file, and the rest is
            // the folder.
            QVERIFY(m_window->runTestStep("nextpath:1|" + folder));
            QVERIFY(m_window->runTestStep("pages.split"));
        }
        QCOMPARE(filesIn(folder), files);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString file = QDir(folder).filePath(files.at(i));
            QCOMPARE(fileCommandsQpdfCounts(file), counts.at(i));
            QCOMPARE(QpdfProgram::check(file), QString());
        }
    }

    void extractDialogStartsWithBothChoicesOff()
    {
        // Index 1 is page 2 for the user. The dialog is built directly and never shown, which is
        // enough to see its texts and starting state.
        ExtractPagesDialog one({1});
        QCOMPARE(one.findChild<QLabel*>("extractWhat")->text(), QStringLiteral("Extract page 2 as a new PDF."));
        QCOMPARE(one.separate->text(), QStringLiteral("Extract each page as a separate file"));
        QCOMPARE(one.deleteAfter->text(), QStringLiteral("Delete the pages from this document after extracting"));
        QVERIFY(!one.eachSeparately());
        QVERIFY(!one.deleteAfterwards());
    }

    // Split a document.

    void splittingWritesThePartsIntoTheFolder_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("protectedView");
        QTest::addColumn<QList<QStringList>>("parts");
        const auto pages = [](int from, int to) { return fileCommandsNumbered("Page", from, to); };
        QTest::newRow("ten pages by five") << m_report << "5" << false
                                           << QList<QStringList>{pages(1, 5), pages(6, 10)};
        QTest::newRow("eleven pages by five")
            << m_eleven << "5" << false << QList<QStringList>{pages(1, 5), pages(6, 10), pages(11, 11)};
        // Parts begin at the pages of the top-level bookmarks, 4 and 6. Pages 1 to 3 before the
        // first one become a part of their own, the second bookmark on page 4 makes no empty part,
        // and the nested one on page 7 doesn't split.
        QTest::newRow("by top-level bookmarks")
            << m_outlined << "bookmarks" << false << QList<QStringList>{pages(1, 3), pages(4, 5), pages(6, 7)};
        QTest::newRow("a count that is no number is one page a file")
            << m_a << "x" << false << QList<QStringList>{{"A 1"}, {"A 2"}};
        // Splitting leaves the document unchanged, so Protected View does not stand in its way.
        QTest::newRow("in Protected View") << m_report << "5" << true
                                           << QList<QStringList>{pages(1, 5), pages(6, 10)};
        QList<QStringList> twelve;
        for (int i = 1; i <= 12; ++i) {
            twelve.append(pages(i, i));
        }
        QTest::newRow("twelve parts are numbered 01 to 12") << m_twelve << "1" << false << twelve;
        // More pages a file than the document has gives one part with all of them, and it is still
        // called "part 1".
        QTest::newRow("one part") << m_a << "5" << false << QList<QStringList>{{"A 1", "A 2"}};
    }
    void splittingWritesThePartsIntoTheFolder()
    {
        QFETCH(QString, document);
        QFETCH(QString, how);
        QFETCH(bool, protectedView);
        QFETCH(QList<QStringList>, parts);
        const QString folder = newFolder();
        DocumentTab* tab = open(document);
        tab->isProtected = protectedView;
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("nextpath:" + how + "|" + folder));
        QVERIFY(m_window->runTestStep("pages.split"));
        QCOMPARE(out.text(), QStringLiteral("NOTE<<Split into %1 %2 in %3>>\n")
                                 .arg(parts.size())
                                 .arg(parts.size() == 1 ? "file" : "files", folder)
                                 .toUtf8());
        const QString base = QFileInfo(document).completeBaseName();
        QStringList expected;
        // Up to nine parts have one digit and more have two, so that the files sort in page order
        // by name. Two digits are enough for the twelve parts of the longest row.
        const int digits = parts.size() > 9 ? 2 : 1;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // The number is filled up with zeros to that width: part 3 of 12 is "part 03", part 3
            // of 3 is "part 3".
            expected.append(QStringLiteral("%1 part %2.pdf").arg(base).arg(i + 1, digits, 10, QLatin1Char('0')));
        }
        QCOMPARE(filesIn(folder), expected);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString file = QDir(folder).filePath(expected.at(i));
            QCOMPARE(fileTexts(tab->engine, file), parts.at(i));
            QCOMPARE(QpdfProgram::check(file), QString());
        }
        QCOMPARE(tab->undoStack->count(), 0);
    }

    void splittingNeverReplacesAFileUnasked_data()
    {
        QTest::addColumn<QString>("answer"); // empty: test mode, which asks nobody
        QTest::addColumn<bool>("replaced");
        QTest::newRow("test mode: nothing written") << "" << false;
        QTest::newRow("No: nothing written") << "No" << false;
        QTest::newRow("Yes: replaced") << "Yes" << true;
    }
    void splittingNeverReplacesAFileUnasked()
    {
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        const QString folder = newFolder();
        const QString existing = QDir(folder).filePath("report part 1.pdf");
        // The text is no PDF, so reading the file afterwards tells beyond doubt whether it was
        // replaced.
        TestPdf::write(existing, "keep me");
        DocumentTab* tab = open(m_report);
        CapturedOutput out(stdout);
        std::unique_ptr<ModalAnswers> answers;
        if (answer.isEmpty()) {
            m_window->nextPath = "5|" + folder;
            m_window->splitDocument();
            QCOMPARE(out.text(), "NOTE<<" + existing.toUtf8() + " already exists: nothing was written.>>\n");
        } else {
            // The split dialog is accepted as it opens. For ten pages it proposes five a file, so
            // the real dialogs lead to the same two parts as "5|" does in test mode.
            answers = std::make_unique<ModalAnswers>(QList<ModalAnswers::Answer>{
                fileCommandsAccept(), fileCommandsChooseFolder(folder), ModalAnswers::press(answer)});
            App::setTestMode(false);
            m_window->splitDocument();
            App::setTestMode(true);
            QCOMPARE(answers->seen,
                     QStringList({"Split document", "Folder for the new files",
                                  "Split document|report part 1.pdf already exists in " + folder +
                                      ".\n\nReplace it?"}));
        }
        if (replaced) {
            QCOMPARE(fileTexts(tab->engine, existing), fileCommandsNumbered("Page", 1, 5));
            QCOMPARE(filesIn(folder), QStringList({"report part 1.pdf", "report part 2.pdf"}));
        } else {
            QFile kept(existing);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("keep me"));
            // Part 2 was not in the way of anything, yet it is missing too: existing files are
            // looked for before the first part is written, so a refusal leaves no half-finished
            // set behind.
            QCOMPARE(filesIn(folder), QStringList({"report part 1.pdf"}));
        }
    }

    void titlesFromOtherProgramsWriteOnlyInsideTheFolder()
    {
        // The output folder lies two levels below top, so a name starting with "../../" that was
        // used as it is would land in top, inside the area the test looks at.
        const QString top = newFolder();
        const QString folder = top + "/deep/inner";
        QVERIFY(QDir().mkpath(folder));
        m_window->nextPaths = {m_a};
        m_window->combineFiles();
        DocumentTab* tab = m_window->currentTab();
        // A combined document has no file whose name the parts could take, so they are named after
        // this title. The folders in front of "x" are dropped and the control character becomes
        // "_", which gives "x_".
        tab->displayName = QStringLiteral("../../x\x01");
        m_window->nextPath = "1|" + folder;
        m_window->splitDocument();
        QCOMPARE(filesIn(folder), QStringList({"x_ part 1.pdf", "x_ part 2.pdf"}));
        // Both folders above the output are checked, hidden entries included: each may hold
        // nothing but the next folder down.
        QCOMPARE(QDir(top).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"deep"}));
        QCOMPARE(QDir(top + "/deep").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({"inner"}));
    }

    // The organiser covers the page view: what the commands say there goes
    // to the status bar, where it can be read.
    void notesFromTheOrganizerShowInTheStatusBar_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("note"); // "DIR" stands for the folder of the test
        QTest::newRow("extract") << "extract" << "Extracted 1 page to DIR/one.pdf";
        QTest::newRow("split") << "split" << "Split into 2 files in DIR";
    }
    void notesFromTheOrganizerShowInTheStatusBar()
    {
        QFETCH(QString, command);
        QFETCH(QString, note);
        const QString folder = newFolder();
        DocumentTab* tab = open(m_report);
        m_window->setOrganizeMode(true);
        QVERIFY(tab->isOrganizing());
        if (command == "extract") {
            m_window->nextPath = QDir(folder).filePath("one.pdf");
            m_window->extractPages({0});
        } else {
            m_window->nextPath = "5|" + folder;
            m_window->splitDocument();
        }
        // The status bar is asked directly instead of standard output, since the place where the
        // note appears is what matters here.
        QCOMPARE(m_window->statusBar()->currentMessage(), note.replace("DIR", folder));
    }

    void aFailedWriteStopsAndIsReported()
    {
        open(m_report);
        // The folder is deliberately never created, so writing the first part already fails.
        const QString missing = m_dir.filePath("no such folder");
        m_window->nextPath = "5|" + missing;
        CapturedOutput out(stdout);
        m_window->splitDocument();
        const QByteArray printed = out.text();
        // The split would make two files. A single line of output shows that the command stopped
        // at the first failure instead of reporting each part. The reason after the colon is left
        // open.
        QVERIFY2(printed.startsWith("NOTE<<Split didn't work: ") && printed.count('\n') == 1, printed.constData());
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Half the document rounded up: the proposal always makes two parts.
    void splitDialogProposesHalfTheDocument_data()
    {
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<bool>("hasOutline");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        // A single page can't be halved, so 1 is both the proposal and the maximum. The other rows
        // follow from rounding up: 3 pages give 2, 11 give 6 and 55 give 28.
        QTest::newRow("one page") << 1 << false << 1 << 1;
        QTest::newRow("two pages") << 2 << false << 2 << 1;
        QTest::newRow("three pages") << 3 << true << 3 << 2;
        QTest::newRow("ten pages") << 10 << false << 10 << 5;
        QTest::newRow("eleven pages: 6 + 5") << 11 << false << 11 << 6;
        QTest::newRow("55 pages: 28 + 27") << 55 << false << 55 << 28;
    }
    void splitDialogProposesHalfTheDocument()
    {
        QFETCH(int, pageCount);
        QFETCH(bool, hasOutline);
        SplitDocumentDialog dialog(pageCount, hasOutline);
        QCOMPARE(dialog.perFile->minimum(), 1);
        QTEST(dialog.perFile->maximum(), "maximum");
        QTEST(dialog.pagesPerFile(), "value");
        // Splitting by count is preselected even in the row with an outline. Without one,
        // splitting by bookmarks can't be chosen at all.
        QVERIFY(dialog.byCount->isChecked());
        QCOMPARE(dialog.byOutline->isEnabled(), hasOutline);
        QVERIFY(!dialog.byBookmarks());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated meta-object code has to be
// included here at the end. Without it the test slots could not be found by name and the program
// would not link.
QUORVALE_TEST(PageFileCommandsTest)
#include "PageFileCommandsTest.moc"
