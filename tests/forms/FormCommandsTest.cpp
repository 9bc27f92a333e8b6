#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "FormReads.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "SumFormFixture.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "WidgetKey.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <future>
#include <memory>

namespace {

// A form of three text fields: a and b, and total, their read-only sum.
QByteArray commandsSumForm()
{
    return sumFormFixture("a", "b", "total", "/V (2)", "/V (3)", "/Ff 1 /V (5)");
}

// A field of a form built by commandsPagedForm: its dictionary, the pages
// that show a widget of it and the widgets' own entries. Without a dictionary
// the widget is the field, on its one page.
struct PagedField
{
    QString field;
    QList<int> pages;
    QString widget = {};
};

// The calculation entries of a text field that sums these fields.
QString commandsSumOf(const QStringList& names)
{
    QStringList operands;
    for (const QString& name : names) {
        operands.append(QStringLiteral("\"%1\"").arg(name));
    }
    return QStringLiteral("/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(%1\\)\\);) "
                          ">> >>")
        .arg(operands.join(QStringLiteral(", ")));
}

// A form of pages pages and these fields. Fields with a dictionary are the
// form's list (object 1 on, the form's font being object 0), their widgets
// kids; the fields that are their widget are listed only when none has.
QByteArray commandsPagedForm(int pages, const QList<PagedField>& fields)
{
    QStringList listed;
    for (const PagedField& field : fields) {
        if (!field.field.isEmpty()) {
            listed.append(QStringLiteral("@%1").arg(listed.size() + 1));
        }
    }
    TestPdf::Document document = TestPdf::formDocument(
        listed.isEmpty() ? QString() : QStringLiteral("/Fields [%1]").arg(listed.join(QLatin1Char(' '))));
    document.pages.resize(pages);
    for (const PagedField& field : fields) {
        if (!field.field.isEmpty()) {
            document.objects.append(field.field);
        }
        for (const int page : field.pages) {
            QList<TestPdf::Annot>& annots = document.pages[page].annots;
            TestPdf::Annot widget{QStringLiteral("Widget"), {72, 700.0 - 30 * annots.size(), 200, 20}, 4,
                                  field.widget};
            if (!field.field.isEmpty()) {
                widget.parent = int(document.objects.size()) - 1;
            }
            annots.append(widget);
        }
    }
    return TestPdf::build(document);
}

} // namespace

Q_DECLARE_METATYPE(PagedField)

// The form edit runners in a window, in test mode, on a small form whose
// total is calculated.
class FormCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_form;
    std::unique_ptr<MainWindow> m_window;
    DocumentTab* m_tab = nullptr;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }

    QString value(const QString& name) const
    {
        for (const FormField& field : engine()->formFields(docId(), 0)) {
            if (field.name == name) {
                return field.value;
            }
        }
        return "(none)";
    }

    FormCommands::EditFn fill(const QString& text) const
    {
        PdfEngine* e = engine();
        const int id = docId();
        return [e, id, text] { return e->setFieldText(id, 0, widgetKey(*e, id, 0, 0), text, false); };
    }

    FormCommands::EditFn clear() const
    {
        PdfEngine* e = engine();
        const int id = docId();
        return [e, id] { return e->clearForm(id); };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_form = TestPdf::write(m_dir.filePath("sum.pdf"), commandsSumForm());
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_form));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
        // The form is read beside the window once the tab is made.
        FormReads::waitFor(m_tab, 30000);
        QVERIFY(!FormReads::pending(m_tab));
    }
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
    }

    void everyStepOfAFillIsFollowedByTheCalculation()
    {
        // The form bar would give the view its form flag back.
        m_tab->activeView->setHasForm(false);
        CapturedOutput out(stdout);
        QVERIFY(m_window->formEdit(m_tab, "fillsign", "Fill in field", fill("10"), fill("2"), fill("10")));
        QCOMPARE(out.text(), QByteArray("NOTE<<Fill in field>>\n"));
        QCOMPARE(value("total"), QStringLiteral("13"));
        m_tab->undoStack->undo();
        QCOMPARE(value("a"), QStringLiteral("2"));
        QCOMPARE(value("total"), QStringLiteral("5"));
        // A note the Comments panel has not seen shows once the redo
        // installs page 0 again.
        m_window->showPanel(3);
        m_window->waitForComments();
        AnnotSpec note;
        note.subtype = AnnotSubtype::Text;
        note.rect = QRectF(10, 10, 18, 18);
        QVERIFY(m_tab->engine->addAnnot(m_tab->doc.docId, note).ok);
        QVERIFY(m_window->commentsPanel->lines().isEmpty());
        m_tab->undoStack->redo();
        QCOMPARE(value("total"), QStringLiteral("13"));
        QCOMPARE(m_window->commentsPanel->lines().size(), 2);
        // A fill keeps no snapshot: the form bar is left alone.
        QCoreApplication::processEvents();
        QVERIFY(!m_tab->activeView->hasForm());
    }

    // The passes after a fill see every change they make, wherever its pages:
    // fields on pages far apart, a calculation using one made after it, a
    // field shown on two pages and a barcode encoding a calculated field.
    // The first page's first field is filled with 1000.
    void passesSeeEveryFieldTheyChange_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QList<PagedField>>("fields");
        QTest::addColumn<QByteArray>("password"); // empty: not encrypted
        QTest::addColumn<QStringList>("values");  // "page name value"
        QList<PagedField> every;
        QStringList names;
        for (int page = 0; page < 149; ++page) {
            names.append(QStringLiteral("f%1").arg(page));
            every.append({QStringLiteral("<< /T (f%1) /FT /Tx /V (%2) >>").arg(page).arg(page + 1), {page}});
        }
        every.append({"<< /T (total) /FT /Tx /V (0) " + commandsSumOf(names) + " >>", {149}});
        QTest::newRow("a field on every page") << 150 << every << QByteArray() << QStringList{"149 total 12174"};
        const QList<PagedField> chain = {
            {"<< /T (a) /FT /Tx /V (2) >>", {0}},
            {"<< /T (total) /FT /Tx " + commandsSumOf({"sub", "a"}) + " >>", {10}},
            {"<< /T (sub) /FT /Tx " + commandsSumOf({"a", "b"}) + " >>", {120, 30}},
            {"<< /T (b) /FT /Tx /V (3) >>", {199}},
        };
        const QStringList chained{"10 total 2003", "30 sub 1003", "120 sub 1003"};
        QTest::newRow("a chain over pages far apart") << 200 << chain << QByteArray() << chained;
        QTest::newRow("a password-protected form") << 200 << chain << QByteArray("secret") << chained;
        const QList<PagedField> coded = {
            {{}, {0}, "/FT /Tx /T (a) /V (2)"},
            {{}, {60}, "/FT /Tx /T (code) /QuorvaleBarcode (QRCode) /QuorvaleBarcodeFields <FEFF0074006F00740061006C>"},
            {{}, {150}, "/FT /Tx /T (total) " + commandsSumOf({"sub", "a"})},
            {{}, {190}, "/FT /Tx /T (sub) " + commandsSumOf({"a"})},
        };
        QTest::newRow("a barcode of a calculated field")
            << 200 << coded << QByteArray() << QStringList{"150 total 2000", "190 sub 1000", "60 code 2000"};
    }
    void passesSeeEveryFieldTheyChange()
    {
        QFETCH(int, pages);
        QFETCH(QList<PagedField>, fields);
        QFETCH(QByteArray, password);
        QFETCH(QStringList, values);
        QByteArray pdf = commandsPagedForm(pages, fields);
        if (!password.isEmpty()) {
            pdf = TestPdf::encrypt(pdf, QString::fromLatin1(password), QStringLiteral("owner"));
        }
        const QByteArray passwordBefore = qgetenv("QUORVALE_TEST_PASSWORD");
        qputenv("QUORVALE_TEST_PASSWORD", password);
        const bool opened = m_window->openFile(TestPdf::write(m_dir.filePath("paged.pdf"), pdf));
        qputenv("QUORVALE_TEST_PASSWORD", passwordBefore);
        QVERIFY(opened);
        DocumentTab* tab = m_window->currentTab();
        PdfEngine* e = tab->engine;
        const int id = tab->doc.docId;
        QCOMPARE(tab->doc.pageSizes.size(), pages);
        const auto fill = [e, id] { return e->setFieldText(id, 0, widgetKey(*e, id, 0, 0), "1000", false); };
        QVERIFY(m_window->formEdit(tab, "fillsign", "Fill in field", fill, fill, fill));
        QStringList found;
        for (const QString& expected : values) {
            const int page = expected.section(QLatin1Char(' '), 0, 0).toInt();
            const QString name = expected.section(QLatin1Char(' '), 1, 1);
            QString value = QStringLiteral("(none)");
            for (const FormField& field : e->formFields(id, page)) {
                if (field.name == name) {
                    value = field.value;
                }
            }
            found.append(QStringLiteral("%1 %2 %3").arg(page).arg(name, value));
        }
        QCOMPARE(found, values);
    }

    void aFailedFillRunsNoPass()
    {
        // The total is read-only to fills; the pass alone may write it.
        PdfEngine* e = engine();
        const int id = docId();
        auto fillTotal = [e, id] { return e->setFieldText(id, 0, widgetKey(*e, id, 0, 2), "99", false); };
        CapturedOutput out(stdout);
        QVERIFY(!m_window->formEdit(m_tab, "fillsign", "Fill in field", fillTotal, fillTotal, fillTotal));
        QVERIFY(out.text().startsWith("NOTE<<Fill in field didn't work: "));
        QCOMPARE(value("total"), QStringLiteral("5"));
        QCOMPARE(m_tab->undoStack->count(), 0);
    }

    void aBuiltChangeUndoesAndRedoesAgainAndAgain()
    {
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        QCOMPARE(value("a"), QString());
        // The pass wrote the sum of the two cleared fields.
        QCOMPARE(value("total"), QStringLiteral("0"));
        for (int round = 0; round < 2; ++round) {
            m_tab->undoStack->undo();
            QCOMPARE(value("a"), QStringLiteral("2"));
            QCOMPARE(value("total"), QStringLiteral("5"));
            QCOMPARE(engine()->snapshotCount(docId()), 0);
            m_tab->undoStack->redo();
            QCOMPARE(value("a"), QString());
            QCOMPARE(engine()->snapshotCount(docId()), 1);
        }
    }

    void undoAfterAFailedRedoSaysTheVersionIsGone()
    {
        auto fails = std::make_shared<bool>(false);
        PdfEngine* e = engine();
        const int id = docId();
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", [e, id, fails] {
            if (*fails) {
                EditResult failed;
                failed.message = "The form could not be cleared.";
                return failed;
            }
            return e->clearForm(id);
        }));
        m_tab->undoStack->undo();
        *fails = true;
        CapturedOutput out(stdout);
        m_tab->undoStack->redo();
        m_tab->undoStack->undo();
        QCOMPARE(out.text(), QByteArray("NOTE<<Redo Clear form didn't work: The form could not be cleared.>>\n"
                                        "NOTE<<Undo Clear form didn't work: The earlier version is gone.>>\n"));
    }

    void snapshotsGoWithTheirCommand()
    {
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        // A redo whose earlier snapshot is still there (an undo that could
        // not restore it) keeps only its own.
        const_cast<QUndoCommand*>(m_tab->undoStack->command(0))->redo();
        QCOMPARE(engine()->snapshotCount(docId()), 1);
        m_tab->undoStack->clear();
        QCOMPARE(engine()->snapshotCount(docId()), 0);

        // A change that kept a snapshot and then failed gives it back at once.
        PdfEngine* e = engine();
        const int id = docId();
        CapturedOutput out(stdout);
        QVERIFY(!m_window->formBuild(m_tab, "fillsign", "Clear form", [e, id] {
            EditResult failed;
            failed.undoToken = e->snapshot(id);
            failed.message = "Halfway.";
            return failed;
        }));
        QCOMPARE(engine()->snapshotCount(docId()), 0);
    }

    void aSnapshotRefreshesTheFormBarAfterThePush()
    {
        DocumentView* view = m_tab->activeView;
        QVERIFY(view->hasForm());
        view->setHasForm(false);
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        QVERIFY(!view->hasForm());
        QCOMPARE(m_tab->undoStack->count(), 1);
        QTRY_VERIFY(view->hasForm());
        view->setHasForm(false);
        m_tab->undoStack->undo();
        QTRY_VERIFY(view->hasForm());
    }

    void aClosedTabGetsNoFormBarRefresh()
    {
        QVERIFY(m_window->formBuild(m_tab, "fillsign", "Clear form", clear()));
        delete m_tab;
        m_tab = nullptr;
        // The refresh finds the tab gone and touches nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_window->currentTab(), nullptr);
    }

    // A click on a field as the form opens, before its form is read beside
    // the window: it waits, the window answering, until the form shows, and
    // then reaches the field.
    void aClickAsTheFormOpensReachesItsField()
    {
        const QString path = TestPdf::write(m_dir.filePath(QStringLiteral("opening.pdf")),
                                            commandsPagedForm(1, {{QString(), {0}, "/FT /Tx /T (name)"}}));
        m_window->resize(1000, 800);
        m_window->show();
        // Reads beside the window are answered in turn: the form's waits
        // behind this one until it is let go.
        std::promise<void> held;
        bool letGo = false;
        const auto release = [&held, &letGo] {
            if (!std::exchange(letGo, true)) {
                held.set_value();
            }
        };
        const auto atEnd = qScopeGuard(release);
        m_tab->engine->ask(
            m_window.get(), [until = held.get_future().share()](PdfEngine&) { return (until.wait(), 0); }, [](int) {});
        QVERIFY(m_window->openFile(path));
        DocumentTab* tab = m_window->currentTab();
        QVERIFY(tab && tab != m_tab);
        DocumentView* view = tab->activeView;
        QTest::qWait(50); // laid out, as the user sees it
        QVERIFY(FormReads::pending(tab));
        QVERIFY(!view->hasForm());
        // The widget's middle, in the view's page points.
        const QPoint at = DocumentView::roundedPos(view->pageTransform(0).map(QPointF(172, 792 - 710)) +
                                                   view->contentOrigin());
        bool answered = false;
        QTimer meanwhile;
        meanwhile.setSingleShot(true);
        connect(&meanwhile, &QTimer::timeout, [&] {
            answered = true;
            release();
        });
        meanwhile.start(20);
        QVERIFY(m_window->sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton));
        QVERIFY(answered);
        QVERIFY(view->hasForm());
        QVERIFY(view->fieldEditing());
    }

    void refusedTabsRunNothing()
    {
        m_tab->isProtected = true;
        bool ran = false;
        QVERIFY(!m_window->formBuild(m_tab, "fillsign", "Clear form", [&ran] {
            ran = true;
            return EditResult{};
        }));
        QVERIFY(!ran);
        QCOMPARE(m_tab->undoStack->count(), 0);
    }
};

QUORVALE_TEST(FormCommandsTest)
#include "FormCommandsTest.moc"
