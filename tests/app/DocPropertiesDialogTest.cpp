/*
 * Builds small PDFs in a temporary folder, opens them in one shared PdfEngine and reads the
 * dialog's texts back out of its widgets by object name. The description and security rows are
 * compared as soon as the constructor returns, while the fonts arrive later through the event
 * loop, so the tests wait for them or hand a font list to onFonts themselves. Some tests pass a
 * made-up DocInfo whose document the engine hasn't open, which separates what comes from the
 * DocInfo from what comes from the engine. The ids of opened documents are collected in m_open and
 * closed before the engine is destroyed.
 */
#include "TestRegistry.h"

#include "DocPropertiesDialog.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "TestPdf.h"

#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <thread>

namespace {

// Label -> value of every row of a tab.
QMap<QString, QString> propertiesRows(const DocPropertiesDialog& dialog, const char* tab)
{
    QMap<QString, QString> rows;
    // Needs a tab widget of that name laid out by a QFormLayout, with a QLabel in both columns of
    // every row; a row spanning both columns would have no label item to read.
    auto* form = qobject_cast<QFormLayout*>(dialog.findChild<QWidget*>(tab)->layout());
    for (int row = 0; row < form->rowCount(); ++row) {
        const auto text = [form, row](QFormLayout::ItemRole role) {
            return qobject_cast<QLabel*>(form->itemAt(row, role)->widget())->text();
        };
        // The label text is the key, so a repeated label would replace the earlier row and make
        // the map smaller than the form.
        rows.insert(text(QFormLayout::LabelRole), text(QFormLayout::FieldRole));
    }
    return rows;
}

QString fontsStatus(const DocPropertiesDialog& dialog)
{
    return dialog.findChild<QLabel*>("fontsStatus")->text();
}

// "name|embedded" of each row of the fonts list, in list order.
QStringList fontRows(const DocPropertiesDialog& dialog)
{
    QStringList rows;
    auto* list = dialog.findChild<QTreeWidget*>("fontList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // Joining the two columns lets one list comparison check names, embedding and order
        // together.
        rows.append(list->topLevelItem(i)->text(0) + '|' + list->topLevelItem(i)->text(1));
    }
    return rows;
}

const QString dash = QStringLiteral("\u2014");

} // namespace

// The document properties dialog against documents the engine has open.
class DocPropertiesDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PdfEngine> m_engine;
    // Documents stay open from the test that opened them until cleanupTestCase, so each test
    // writes under a file name of its own.
    QList<int> m_open;

    DocInfo open(const QString& name, const QByteArray& bytes)
    {
        const DocInfo info = m_engine->open(TestPdf::write(m_dir.filePath(name), bytes), {});
        m_open.append(info.docId);
        return info;
    }
    DocInfo openFile(const QString& path)
    {
        const DocInfo info = m_engine->open(path, {});
        m_open.append(info.docId);
        return info;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<PdfEngine>();
    }
    void cleanupTestCase()
    {
        // Closing needs the engine, so it comes before the reset.
        for (int docId : std::as_const(m_open)) {
            m_engine->close(docId);
        }
        m_engine.reset();
    }

    void theDescriptionShowsTheDocumentsFacts()
    {
        TestPdf::Document document;
        document.pages = {TestPdf::Page{{612, 792}}, TestPdf::Page{{595, 842}}};
        // Each entry probes a different rule: blanks around a text, a text of blanks only, a date
        // with just a year and a date down to the day. Subject is left out to cover a missing key.
        document.info = {{"Title", "Report"},
                         {"Author", " Ann "},
                         {"Keywords", "  "},
                         {"CreationDate", "D:2024"},
                         {"ModDate", "D:20240315"}};
        document.version = "2.0";
        const QByteArray bytes = TestPdf::build(document);
        const DocInfo info = open("described.pdf", bytes);
        const DocPropertiesDialog dialog(m_engine.get(), info, 1, nullptr);
        const QMap<QString, QString> rows = propertiesRows(dialog, "description");
        const QLocale locale;
        QCOMPARE(rows.value("File:"), "described.pdf");
        QCOMPARE(rows.value("Title:"), "Report");
        // Texts are shown as they came, unless they are blank.
        QCOMPARE(rows.value("Author:"), " Ann ");
        QCOMPARE(rows.value("Keywords:"), dash);
        QCOMPARE(rows.value("Subject:"), dash);
        // A date of only a year is expected back as the raw string, while one with year, month and
        // day becomes a local date at midnight in the locale's long format.
        QCOMPARE(rows.value("Created:"), "D:2024");
        QCOMPARE(rows.value("Modified:"),
                 locale.toString(QDateTime(QDate(2024, 3, 15), QTime(0, 0)), QLocale::LongFormat));
        QCOMPARE(rows.value("PDF version:"), "2.0");
        QCOMPARE(rows.value("Location:"), QDir::toNativeSeparators(m_dir.path()));
        // The expected size is formatted here with the default locale, so the test depends neither
        // on the machine's language nor on how many bytes TestPdf writes.
        QCOMPARE(rows.value("File size:"),
                 QStringLiteral("%1 (%2 bytes)")
                     .arg(locale.formattedDataSize(bytes.size(), 2, QLocale::DataSizeIecFormat),
                          locale.toString(bytes.size())));
        // Page index 1 is the 595 by 842 point page: 595 / 72 = 8.26 in and 842 / 72 = 11.69 in,
        // or 209.9 and 297.0 mm before rounding.
        QCOMPARE(rows.value("Page size:"), "8.26 \u00D7 11.69 in  (210 \u00D7 297 mm)");
        QCOMPARE(rows.value("Number of pages:"), "2");
        QCOMPARE(rows.value("Tagged PDF:"), "No");
    }

    void thePageSizeIsTheGivenPagesOrTheFirst_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("hasPages");
        QTest::addColumn<QString>("size");
        QTest::newRow("the given page") << 1 << true << "8.26 \u00D7 11.69 in  (210 \u00D7 297 mm)";
        // Only indexes 0 and 1 exist, so 5 falls back to index 0: 612 / 72 = 8.50 in and 792 / 72
        // = 11.00 in.
        QTest::newRow("a page past the end: the first")
            << 5 << true << "8.50 \u00D7 11.00 in  (216 \u00D7 279 mm)";
        QTest::newRow("no page") << 0 << false << dash;
    }
    void thePageSizeIsTheGivenPagesOrTheFirst()
    {
        QFETCH(int, page);
        QFETCH(bool, hasPages);
        // The engine needs not have the document: the sizes are the DocInfo's.
        DocInfo info;
        info.docId = 4242;
        info.path = m_dir.filePath("none.pdf");
        if (hasPages) {
            info.pageSizes = {{612, 792}, {595, 842}};
        }
        const DocPropertiesDialog dialog(m_engine.get(), info, page, nullptr);
        const QMap<QString, QString> rows = propertiesRows(dialog, "description");
        QTEST(rows.value("Page size:"), "size");
        // Facts of a document that is not open are the defaults: no version.
        QCOMPARE(rows.value("PDF version:"), dash);
    }

    void aDocumentWithoutInformationShowsDashes()
    {
        const DocInfo info = open("plain.pdf", TestPdf::pages(1));
        const DocPropertiesDialog dialog(m_engine.get(), info, 0, nullptr);
        const QMap<QString, QString> rows = propertiesRows(dialog, "description");
        for (const char* label : {"Title:", "Author:", "Subject:", "Keywords:", "Created:", "Modified:",
                                  "Application:", "PDF producer:"}) {
            QCOMPARE(rows.value(label), dash);
        }
    }

    void securityShowsWhatIsAllowed()
    {
        const QString plain = TestPdf::write(m_dir.filePath("open.pdf"), TestPdf::pages(1));
        const QString noPrint = m_dir.filePath("noprint.pdf");
        // The check ends the test here if the restricted copy can't be made, so no dialog is built
        // on a missing file.
        QVERIFY(QpdfProgram::restrict(plain, noPrint, {"--print=none"}));

        // From here on this local hides the member function open(), which is why files are opened
        // with openFile.
        const DocPropertiesDialog open(m_engine.get(), openFile(plain), 0, nullptr);
        QMap<QString, QString> rows = propertiesRows(open, "security");
        // Taking the method row out leaves only the eight permission rows, so the loop can expect
        // one value for all of them.
        QCOMPARE(rows.take("Security method:"), "No security");
        QCOMPARE(rows.size(), 8);
        for (const QString& value : std::as_const(rows)) {
            QCOMPARE(value, "Allowed");
        }

        const DocPropertiesDialog secured(m_engine.get(), openFile(noPrint), 0, nullptr);
        rows = propertiesRows(secured, "security");
        QCOMPARE(rows.value("Security method:"), "Password security (standard handler, revision 6)");
        // The one restriction turns off both printing rows and leaves copying allowed, which shows
        // that permissions are reported one by one.
        QCOMPARE(rows.value("Printing:"), "Not allowed");
        QCOMPARE(rows.value("High-quality printing:"), "Not allowed");
        QCOMPARE(rows.value("Copying content:"), "Allowed");
    }

    void theFontsArriveFromTheEngine()
    {
        DocPropertiesDialog dialog(m_engine.get(), open("fonts.pdf", TestPdf::pages(2)), 0, nullptr);
        dialog.showTab(2);
        QCOMPARE(dialog.findChild<QTabWidget*>("propertyTabs")->currentIndex(), 2);
        // Read before this test returns to the event loop, so the dialog must still say that it is
        // looking; QTRY_COMPARE then processes events until the answer is in.
        QCOMPARE(fontsStatus(dialog), "Looking for fonts\u2026");
        QTRY_COMPARE(fontsStatus(dialog), "1 font used in this document");
        QCOMPARE(fontRows(dialog), QStringList{"Helvetica|Not embedded"});
    }

    void fontsAreNamedSortedAndCounted_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("scanned");
        QTest::addColumn<QString>("status");
        // The status compares the pages scanned with the length of pageSizes: 500 of 800 names
        // both numbers, while 20 of 20 speaks of the whole document.
        QTest::newRow("more pages than scanned") << 800 << 500 << "4 fonts on the first 500 of 800 pages";
        QTest::newRow("every page scanned") << 20 << 20 << "4 fonts used in this document";
    }
    void fontsAreNamedSortedAndCounted()
    {
        QFETCH(int, pages);
        QFETCH(int, scanned);
        DocInfo info;
        info.docId = 4242;
        info.pageSizes = QList<QSizeF>(pages, QSizeF(612, 792));
        DocPropertiesDialog dialog(m_engine.get(), info, 0, nullptr);
        // The engine's own answer for a document it doesn't have comes first.
        QTRY_VERIFY(fontsStatus(dialog) != "Looking for fonts\u2026");
        // A subset font's name starts with six capital letters and a plus sign. "ABCDEF+Zapf"
        // loses that prefix and is listed as "Zapf", while "Arial+Bold" keeps its plus because
        // "Arial" is no such prefix. Sorting goes by the shown name, so "QWERTY+Arial" comes first
        // as "Arial".
        const QList<FontInfo> fonts = {
            {"Times", false}, {"ABCDEF+Zapf", true}, {"Arial+Bold", true}, {"QWERTY+Arial", true}};
        // The dialog's address marks who asked for the fonts; with the matching document id the
        // list counts as this dialog's answer and replaces the earlier one.
        dialog.onFonts(4242, quintptr(&dialog), fonts, scanned);
        QTEST(fontsStatus(dialog), "status");
        QCOMPARE(fontRows(dialog), QStringList({"Arial|Embedded subset", "Arial+Bold|Embedded",
                                                "Times|Not embedded", "Zapf|Embedded subset"}));
    }

    void fontsOfAnotherDialogOrDocumentAreIgnored()
    {
        DocInfo info;
        info.docId = 4242;
        info.pageSizes = {{612, 792}};
        DocPropertiesDialog dialog(m_engine.get(), info, 0, nullptr);
        // Waits out the engine's own answer, so that a later change of the status could only come
        // from the two calls below.
        QTRY_VERIFY(fontsStatus(dialog) != "Looking for fonts\u2026");
        const QString status = fontsStatus(dialog);
        // The first call has the right document but another requester, the second the right
        // requester but another document; either mismatch alone must be enough to drop the list.
        dialog.onFonts(4242, quintptr(&dialog) + 1, {{"Times", false}}, 1);
        dialog.onFonts(4243, quintptr(&dialog), {{"Times", false}}, 1);
        QCOMPARE(fontsStatus(dialog), status);
        QVERIFY(fontRows(dialog).isEmpty());
    }

    // The engine is held right after the dialog's blocking call, so that its
    // fonts request waits in the queue when the dialog goes.
    void closingAtOnceLeavesNoFontsRequest()
    {
        const DocInfo info = open("closed.pdf", TestPdf::pages(1));
        PdfEngine* engine = m_engine.get();
        // If a check fails and the test returns early, the promise's destructor also makes the
        // future ready, so the held job ends in that case too.
        std::promise<void> release;
        // A shared future can be copied into both jobs, and the copies keep its state alive after
        // the promise is gone.
        auto released = release.get_future().share();
        EngineJob watch;
        watch.priority = INT_MIN;
        watch.work = [engine, released] {
            // Waits for the dialog's blocking call, then holds the engine
            // right behind it (equal priorities run in turn).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (engine->queuedJobCount() == 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            EngineJob hold;
            hold.priority = INT_MIN;
            hold.work = [released] { released.wait(); };
            engine->enqueue(std::move(hold));
        };
        engine->enqueue(std::move(watch));
        auto dialog = std::make_unique<DocPropertiesDialog>(engine, info, 0, nullptr);
        // The one job counted is the fonts request: the blocking call has been answered, and the
        // holding job is running rather than queued.
        QTRY_COMPARE(engine->queuedJobCount(), 1);
        dialog.reset();
        // The engine is still held, so the request can't have run; a count of 0 means that
        // destroying the dialog took it off the queue.
        QCOMPARE(engine->queuedJobCount(), 0);
        // Frees the engine, which later tests and cleanupTestCase need.
        release.set_value();
    }
};

QUORVALE_TEST(DocPropertiesDialogTest)
#include "DocPropertiesDialogTest.moc"
