/*
 * Drives printing without a printer: the print dialog by itself, the window's print command, the
 * scripted steps and the program's command line. Before the first test, initTestCase points CUPS
 * at a socket that isn't there and writes the shared documents; init then gives each test a new
 * window with the five-page document open. Prints go into PDF files, through printInto or through
 * the window, and are read back with qpdf and the poppler tools. Several tests skip their
 * remaining checks where the poppler tools are missing.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "ChildRun.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfReadBack.h"
#include "PrintDialog.h"
#include "PrintPreview.h"
#include "PrintQueue.h"
#include "QpdfProgram.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <csignal>
#include <memory>

#include <sys/resource.h>

#include <cups/cups.h>

namespace {

// One page with a date field that refuses text that is no date.
QByteArray printDateForm()
{
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    // AFDate_KeystrokeEx is what turns the typed text down. The doubled backslash leaves one in
    // the PDF, where it escapes a parenthesis inside the /JS string, itself delimited by
    // parentheses.
    page.annots = {TestPdf::Annot{
        QStringLiteral("Widget"), QRectF(72, 700, 200, 20), 4,
        "/FT /Tx /T (Date1) /AA << /K << /S /JavaScript /JS (AFDate_KeystrokeEx\\(\"m/d/yyyy\"\\);) >> >>"}};
    document.pages = {page};
    return TestPdf::build(document);
}

// A picture of a written PDF as pdfimages lists it.
struct PrintedPicture
{
    int page = 0; // 1-based
    QSize pixels;
    QSizeF ppi;   // pixels per inch of the page, across and down
};

// Runs pdfimages -list and turns its table into values. Rows of another type than image, such as
// the soft masks listed as smask, are left out. When the tool prints nothing the list is empty
// too, the same answer as for a file without pictures.
QList<PrintedPicture> printedPictures(const QString& path)
{
    QList<PrintedPicture> pictures;
    const QStringList lines = PdfReadBack::run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first two lines are the headings and the rule beneath them; mid(2) of a shorter list is
    // simply empty.
    for (const QString& line : lines.mid(2)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // Split at spaces, field 0 is the page, 2 the type, 3 and 4 the width and height, 12 and
        // 13 the two resolutions; the object column takes up two fields, number and generation.
        // The size check keeps at(13) inside the row.
        if (fields.size() > 13 && fields.at(2) == QLatin1String("image")) {
            pictures.append({fields.at(0).toInt(), QSize(fields.at(3).toInt(), fields.at(4).toInt()),
                             QSizeF(fields.at(12).toDouble(), fields.at(13).toDouble())});
        }
    }
    return pictures;
}

} // namespace

// The print dialog over an open document, the print command and the
// scripted print steps, printing into PDF files only.
class PrintCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so that the test mode ends before the folder it was made with is
    // removed.
    std::unique_ptr<TestModeScope> m_testRun;
    // five.pdf and form.pdf are written once and shared by the tests, so a test must leave them as
    // they are.
    QString m_five;
    QString m_form;
    std::unique_ptr<MainWindow> m_window;

    // Makes a dialog for the tab that is current at the time of the call; a test that opens
    // another file needs a new dialog to print it. The dialog isn't shown, so tests work on its
    // controls directly.
    std::unique_ptr<PrintDialog> dialog(int currentPage = 0)
    {
        const DocumentTab* tab = m_window->currentTab();
        return std::make_unique<PrintDialog>(tab->engine, tab->doc, currentPage);
    }

    // Prints the dialog's choice into a PDF file at that resolution.
    bool printInto(PrintDialog* dialog, const QString& path, int dpi, QString* error)
    {
        // Resolution and paper are set rather than left to defaults, so that pixel counts and
        // sheet sizes don't depend on the computer. HighResolution only gives a starting value,
        // which setResolution replaces.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setResolution(dpi);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return dialog->print(&printer, error);
    }

private slots:
    // A print service that can't be reached refuses the job with a sentence,
    // at once, rather than leaving the window waiting.
    void anUnreachablePrintServiceRefusesTheJob()
    {
        // cupsSetServer holds for the calling thread. The nullptr below brings the default back,
        // and does so ahead of the checks, because a failing QVERIFY returns from the test at
        // once.
        cupsSetServer(qPrintable(m_dir.filePath("no-cups.sock")));
        QElapsedTimer took;
        took.start();
        QString error;
        PrintQueue::Job job;
        job.printer = QStringLiteral("Nowhere");
        // No test writes job.pdf, yet the sentence expected is about the service: the absent file
        // must not be what gets reported.
        const bool submitted = PrintQueue::submit(job, m_dir.filePath("job.pdf"), &error);
        cupsSetServer(nullptr);
        QVERIFY(!submitted);
        QCOMPARE(error, QStringLiteral("The printer did not take the job (the print service could not be reached)."));
        // Ten seconds is far more than a missing socket needs; the limit just has to tell a
        // refusal from a long wait.
        QVERIFY(took.elapsed() < 10000);
    }

    // Qt Test runs this before the first test function, whatever its place in the class, and runs
    // none of them if a check here fails.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        // The print service is asked on a thread of its own, which takes
        // the server from here when it starts: one that isn't there.
        qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath("no-cups.sock")));
        m_five = TestPdf::write(m_dir.filePath("five.pdf"), TestPdf::pages(5));
        m_form = TestPdf::write(m_dir.filePath("form.pdf"), printDateForm());
    }
    void cleanupTestCase() { m_testRun.reset(); }

    // A new window keeps the tabs and choices of one test out of the next. If the file doesn't
    // open, Qt Test leaves the test function out instead of running it on an empty window.
    void init()
    {
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_five));
    }
    void cleanup() { m_window.reset(); }

    void theDialogNamesItsSheets()
    {
        auto d = dialog();
        QCOMPARE(d->allButton->text(), QStringLiteral("All (5 pages)"));
        QCOMPARE(d->sheetLabel->text(), QStringLiteral("Sheet 1   \u00B7   sheet 1 of 5"));
        d->setCurrentSheet(2);
        // Choosing a booklet shows its note and starts again at the first sheet.
        d->sizingBox->setCurrentIndex(4);
        QCOMPARE(d->sizingStack->currentIndex(), 2);
        // Five pages are filled up to eight, the next multiple of four. That is two leaves printed
        // on both sides, so four sheets: Front 1, Back 1, Front 2, Back 2.
        QCOMPARE(d->sheetLabel->text(), QStringLiteral("Front 1   \u00B7   sheet 1 of 4"));
        // Previous on the first sheet and next on the last stay where they are.
        auto* previous = d->findChild<QToolButton*>(QStringLiteral("previousSheet"));
        auto* next = d->findChild<QToolButton*>(QStringLiteral("nextSheet"));
        previous->click();
        QCOMPARE(d->currentSheet(), 0);
        // currentSheet() counts from 0, so three clicks reach the last sheet, 3, and the other two
        // must do nothing.
        for (int i = 0; i < 5; ++i) {
            next->click();
        }
        QCOMPARE(d->currentSheet(), 3);
        QCOMPARE(d->sheetLabel->text(), QStringLiteral("Back 2   \u00B7   sheet 4 of 4"));
        QCOMPARE(d->sheetCount(), 4);
    }

    void typingChecksPagesButSettingDoesNot()
    {
        auto d = dialog();
        // options.pages keeps its default, so giving ranges alone doesn't select the range button,
        // and 99, far beyond the five pages, brings up no hint.
        PrintDialog::Options options;
        options.ranges = QStringLiteral("99");
        d->setOptions(options);
        QVERIFY(d->allButton->isChecked());
        QVERIFY(d->hintLabel->text().isEmpty());
        // Cleared so that the typed text stands by itself, whatever setOptions left in the field.
        d->pageEdit->clear();
        // keyClicks sends key events as a user's typing does, and this is what moves the choice to
        // the range button. Page 9 doesn't exist, so the hint appears and the sheet label empties;
        // once 2-3 stands in its place, the hint goes and two sheets are counted.
        QTest::keyClicks(d->pageEdit, QStringLiteral("9"));
        QVERIFY(d->rangeButton->isChecked());
        QCOMPARE(d->hintLabel->text(), QStringLiteral("Type page numbers or ranges such as 1-3, 5, 8-"));
        QVERIFY(d->sheetLabel->text().isEmpty());
        QTest::keyClick(d->pageEdit, Qt::Key_Backspace);
        QTest::keyClicks(d->pageEdit, QStringLiteral("2-3"));
        QVERIFY(d->hintLabel->text().isEmpty());
        QCOMPARE(d->sheetCount(), 2);
    }

    void optionsGoThroughTheControls()
    {
        auto d = dialog(3);
        // A fresh dialog's poster scale is its own.
        QCOMPARE(d->options().tileScale, 200);
        PrintDialog::Options options = PrintDialog::parseOptions(QStringLiteral(
            "pages=current&sizing=multiple&per=9&orient=landscape&comments=stamps&poster=5000"));
        options.copies = 3;
        d->setOptions(options);
        // Each choice has passed through a control and comes back as a number: current as 1,
        // multiple as 3, landscape as 2. The poster scale of 5000 comes back as 2000, the most
        // that is taken.
        const PrintDialog::Options read = d->options();
        QCOMPARE(read.pages, 1);
        QCOMPARE(read.sizing, 3);
        QCOMPARE(read.perSheet, 9);
        QCOMPARE(read.orientation, 2);
        QVERIFY(read.markups && read.stampsOnly && !read.fieldsOnly);
        QCOMPARE(read.tileScale, 2000);
        QCOMPARE(read.copies, 3);
        // A count the box does not offer keeps its item.
        options.perSheet = 5;
        d->setOptions(options);
        QCOMPARE(d->options().perSheet, 9);
        // stampsOnly is still set from the string above. With both set, fieldsOnly wins, and
        // markups reads back as false although it was true going in.
        options.fieldsOnly = true;
        d->setOptions(options);
        QCOMPARE(d->commentsBox->currentIndex(), 3);
        QVERIFY(!d->options().markups);
    }

    void previewPicturesAreReusedWhileWideEnough()
    {
        auto d = dialog();
        // At a scale of 1.0 the 612-point page is 612 pixels wide. Equal cache keys below mean
        // that the very same picture was handed back, with nothing rendered.
        const QImage first = d->previewImage(0, 1.0);
        QCOMPARE(first.width(), 612);
        // A narrower preview keeps the picture; a much wider one renders again.
        QCOMPARE(d->previewImage(0, 0.8).cacheKey(), first.cacheKey());
        // 1.5 asks for 612 * 1.5 = 918 pixels. The picture at hand has 612, two thirds of that,
        // which is too few; further down, 918 of 1224 is three quarters and enough. The limit lies
        // somewhere between the two.
        const QImage wider = d->previewImage(0, 1.5);
        QVERIFY(wider.cacheKey() != first.cacheKey());
        QCOMPARE(wider.width(), 918);
        // Held to 2.0, the need is 1224 pixels: 918 is wide enough.
        QCOMPARE(d->previewImage(0, 9.0).cacheKey(), wider.cacheKey());
        // Another comments choice drops the pictures.
        d->commentsBox->setCurrentIndex(1);
        // Had the old pictures been kept, the one of 918 pixels would have come back again, as it
        // did above. 5.0 is held to 2.0 as well, so the next call finds a picture of exactly the
        // width it needs.
        const QImage largest = d->previewImage(0, 9.0);
        QCOMPARE(largest.width(), 1224);
        QCOMPARE(d->previewImage(0, 5.0).cacheKey(), largest.cacheKey());
    }

    void thePreviewDrawsTheSheet()
    {
        auto d = dialog();
        d->resize(900, 620);
        const QImage shot = d->grab().toImage();
        QVERIFY(!shot.isNull());
        // The page's picture fills the sheet: "Page 1" in black somewhere.
        const QRectF sheet = d->preview->printableRect().translated(d->preview->mapTo(d.get(), QPoint()));
        bool dark = false;
        // grab() gives device pixels while the rectangle is in the dialog's own coordinates, so
        // its edges are scaled: at a ratio of 2, y = 100 is row 200 of the picture.
        const qreal ratio = shot.devicePixelRatio();
        // Both loops test !dark, so the search ends at the first pixel darker than middle gray.
        // Bare white paper would leave dark false.
        for (int y = int(sheet.top() * ratio); y < int(sheet.bottom() * ratio) && !dark; ++y) {
            for (int x = int(sheet.left() * ratio); x < int(sheet.right() * ratio) && !dark; ++x) {
                dark = qGray(shot.pixel(x, y)) < 128;
            }
        }
        QVERIFY(dark);
    }

    void printedPicturesStopAt300Dpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("pictureDpi");
        // Above 300 dpi the picture stays at 300 and is enlarged as it is drawn, twofold at 600;
        // below that it takes the printer's own resolution.
        QTest::newRow("600 dpi: drawn twice as large") << 600 << 300;
        QTest::newRow("150 dpi: as the printer") << 150 << 150;
    }
    void printedPicturesStopAt300Dpi()
    {
        QFETCH(int, dpi);
        QFETCH(int, pictureDpi);
        auto d = dialog();
        // Left on, this puts the pages themselves on the sheets of a PDF file, and pdfimages would
        // find no picture to measure.
        d->placesPagesInFiles = false;
        d->setOptions(PrintDialog::parseOptions(QStringLiteral("pages=1&sizing=actual")));
        const QString path = m_dir.filePath(QStringLiteral("dpi%1.pdf").arg(dpi));
        QVERIFY(printInto(d.get(), path, dpi, nullptr));
        const auto pictures = printedPictures(path);
        QCOMPARE(pictures.size(), 1);
        // The resolution is worked out from the pixels and the size they are drawn at, so it can
        // be a fraction off; rounding takes that up.
        QCOMPARE(qRound(pictures.first().ppi.width()), pictureDpi);
        QCOMPARE(qRound(pictures.first().ppi.height()), pictureDpi);
    }

    // Each tile of a poster is a picture of its own part of the page at the
    // print resolution, not the whole page cut down to fit a size cap.
    void posterTilesArePicturedAtFullResolution()
    {
        // One short line leaves the page nearly white, so its pictures compress well even at full
        // resolution, which the size check below counts on.
        TestPdf::Page line;
        line.lines = {QStringLiteral("A poster of one line of text")};
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath("line.pdf"), TestPdf::build({line}))));
        const QString path = m_dir.filePath(QStringLiteral("poster.pdf"));
        auto d = dialog();
        d->placesPagesInFiles = false;
        d->setOptions(PrintDialog::parseOptions(QStringLiteral("sizing=poster&poster=400&pages=current")));
        QVERIFY(printInto(d.get(), path, 300, nullptr));
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        QCOMPARE(QpdfProgram::check(path), QString());
        // 25 tiles of up to 2330 x 3359 pixels come to some 196 million pixels, so the file can
        // stay below 8 MiB only if the pictures are compressed.
        QVERIFY(QFileInfo(path).size() < 8 * 1024 * 1024);
        // On A4 less 18-point margins, at 300 dpi at most.
        const QSizeF area = QPageSize(QPageSize::A4).size(QPageSize::Point) - QSizeF(36, 36);
        // The area is 559 x 806 points: 559 * 300 / 72 = 2329.2 and 806 * 300 / 72 = 3358.3,
        // rounded up to 2330 x 3359 pixels.
        const QSize most(int(std::ceil(area.width() * 300 / 72)), int(std::ceil(area.height() * 300 / 72)));
        const QList<PrintedPicture> pictures = printedPictures(path);
        QCOMPARE(pictures.size(), 25);
        for (const PrintedPicture& picture : pictures) {
            QVERIFY2(picture.pixels.width() <= most.width() && picture.pixels.height() <= most.height(),
                     qPrintable(QStringLiteral("%1 x %2").arg(picture.pixels.width()).arg(picture.pixels.height())));
            // This check tells real tiles from a page cut down to size: a picture of the whole
            // page held to one tile's pixels would fall far below 290 once enlarged four times.
            // The ten below 300 leave room for rounding.
            QVERIFY(picture.ppi.width() >= 290 && picture.ppi.height() >= 290);
        }
    }

    void printRunsRefuseWhatTheyCannotPrint()
    {
        auto d = dialog();
        // One page that doesn't exist refuses the whole list; page 1 isn't printed by itself.
        d->setOptions(PrintDialog::parseOptions(QStringLiteral("pages=1,9")));
        const QString path = m_dir.filePath(QStringLiteral("refused.pdf"));
        QString error;
        QVERIFY(!printInto(d.get(), path, 300, &error));
        QCOMPARE(error, QStringLiteral("No pages to print."));
        QVERIFY(!QFile::exists(path));

        // A 14,400-point page at 2000 % would take some 200,000 sheets.
        QVERIFY(m_window->openFile(
            TestPdf::write(m_dir.filePath("huge.pdf"), TestPdf::pages(1, {14400, 14400}))));
        // The dialog made earlier still belongs to the five-page document, so the huge page needs
        // one of its own.
        d = dialog();
        // 14,400 points at 2000 % are 288,000 each way. On tiles of 559 x 806 points that is 516
        // across and 358 down, 184,728 sheets before any overlap. The check below asks for more
        // than 100,000, so the layout may change a little without breaking it.
        d->setOptions(PrintDialog::parseOptions(QStringLiteral("sizing=poster&poster=2000")));
        // A poster over the limit counts as no sheets in the dialog; the number and the reason
        // come from print().
        QCOMPARE(d->sheetCount(), 0);
        QVERIFY(d->sheetLabel->text().isEmpty());
        QVERIFY(!printInto(d.get(), path, 300, &error));
        static const QRegularExpression refusal(QStringLiteral(
            "^The poster would take ([0-9]+) sheets; at most 10000 can be printed at once\\.$"));
        const QRegularExpressionMatch match = refusal.match(error);
        QVERIFY2(match.hasMatch(), qPrintable(error));
        QVERIFY(match.captured(1).toLongLong() > 100000);
        QVERIFY(!QFile::exists(path));
    }

    void cancellingTheRunLeavesNoJob()
    {
        auto d = dialog();
        d->placesPagesInFiles = false;
        const QString path = m_dir.filePath(QStringLiteral("cancelled.pdf"));
        // A timer of 0 ms fires as soon as events are handled, which happens inside print(), once
        // its progress dialog is there as a child of this one. With d as its context, the call is
        // dropped if the dialog goes first.
        QTimer::singleShot(0, d.get(), [&d] {
            if (auto* progress = d->findChild<QProgressDialog*>()) {
                progress->cancel();
            }
        });
        QString error = QStringLiteral("untouched");
        QVERIFY(!printInto(d.get(), path, 150, &error));
        // False with the error left alone means cancelled rather than failed: the caller has no
        // sentence to show.
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(!QFile::exists(path));
    }

    void thePrintCommandRunsTheDialog()
    {
        // Cancel prints nothing; an empty page list is refused in a box.
        ModalAnswers answers({ModalAnswers::cancel(),
                              [](QWidget* w) {
                                  auto* d = qobject_cast<PrintDialog*>(w);
                                  // The page field is still empty, so choosing the range leaves
                                  // nothing to print. The 1 passed to done() is QDialog::Accepted,
                                  // so the command goes on to print and meets the refusal.
                                  d->rangeButton->setChecked(true);
                                  d->done(1);
                              },
                              ModalAnswers::press(QStringLiteral("OK"))});
        // The answers are used in order, one for each modal window: the first command meets
        // Cancel, the second the choice of an empty range and then the box that refuses it.
        m_window->printDocument();
        m_window->printDocument();
        QCOMPARE(answers.seen, QStringList({QStringLiteral("Print"), QStringLiteral("Print"),
                                            QStringLiteral("Print|No pages to print.")}));
    }

    // With the print service out of reach the system lists no printer: the
    // list holds only the PDF file, chosen, and the dialog says why.
    void withoutPrintersThePdfFileIsChosen()
    {
        auto d = dialog();
        QCOMPARE(d->printerBox->count(), 1);
        QCOMPARE(d->printerName(), PrintDialog::pdfFileTarget);
        QVERIFY(d->printsToPdfFile());
        // The dialog isn't shown, so isVisible() would be false in either case; isHidden() tells
        // whether the label itself was hidden.
        QVERIFY(!d->noPrinterLabel->isHidden());
        QCOMPARE(d->noPrinterLabel->text(), QStringLiteral("No printer is installed. The pages go into a PDF file."));
        // The preview lays out on the paper the file gets.
        const QSizeF paper = PrintDialog::pdfFilePaper().size(QPageSize::Point);
        // true asks for the landscape area, which is the sheet turned, less 18 points at each
        // edge. Paper of 595 x 842 points would give 842 - 36 = 806 by 595 - 36 = 559.
        QCOMPARE(d->printableSize(true), paper.transposed() - QSizeF(36, 36));
        QCOMPARE(d->preview->paperSize, paper.transposed());
    }

    void printingIntoAPdfFileAsksForItsName_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("sheets");
        QTest::addColumn<bool>("landscape");
        // Five pages at two to a sheet need three sheets, the last one half empty, and two upright
        // pages side by side turn the paper to landscape.
        QTest::newRow("two up") << "sizing=multiple&per=2" << true << 3 << true;
        QTest::newRow("one page a sheet") << "pages=2-3" << true << 2 << false;
        // For this row just the absence of the file counts: the test returns before sheets and
        // landscape are compared with anything.
        QTest::newRow("no name given: nothing printed") << "sizing=multiple&per=2" << false << 0 << true;
    }
    void printingIntoAPdfFileAsksForItsName()
    {
        QFETCH(QString, options);
        QFETCH(bool, named);
        QFETCH(int, sheets);
        QFETCH(bool, landscape);
        const QString path = m_dir.filePath(QStringLiteral("printed.pdf"));
        // The rows share one name, and a file left by an earlier row would pass for this one's.
        QFile::remove(path);
        // nextPath answers the question for a file name, and an empty one stands for no name
        // given. The command must use it up, or it would answer a later question; the isEmpty()
        // check below sees to that.
        m_window->nextPath = named ? path : QString();
        ModalAnswers answers({[options](QWidget* w) {
            auto* d = qobject_cast<PrintDialog*>(w);
            QVERIFY(d->printsToPdfFile());
            d->setOptions(PrintDialog::parseOptions(options));
            d->done(1);
        }});
        // The dialog runs modally inside this call, so the answer above has done its work by the
        // time it returns.
        m_window->printDocument();
        QCOMPARE(answers.seen, QStringList{QStringLiteral("Print")});
        QVERIFY(m_window->nextPath.isEmpty());
        QCOMPARE(QFile::exists(path), named);
        if (!named) {
            return;
        }
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        QSize paper = PrintDialog::pdfFilePaper().sizePoints();
        if (landscape) {
            paper.transpose();
        }
        const QString size = QStringLiteral("%1 x %2").arg(paper.width()).arg(paper.height());
        // QStringList(sheets, size) repeats the size once for each sheet, so the number of sheets
        // and their sizes are checked together.
        QCOMPARE(PdfReadBack::pageSizes(path), QStringList(sheets, size));
    }

    void summarizingInsteadStartsTheSummary()
    {
        // The button is clicked with no done() after it, so it has to close the dialog itself, or
        // printDocument() would not return. The open document has no comments, which is why the
        // summary ends in a note.
        ModalAnswers answers(
            {[](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("summarizeComments"))->click(); }});
        CapturedOutput out(stdout);
        m_window->printDocument();
        QCOMPARE(answers.seen, QStringList{QStringLiteral("Print")});
        QCOMPARE(out.ownLines(), QByteArray("NOTE<<This document has no comments to summarize.>>\n"));
    }

    void aRefusingFieldEditorShowsNoDialog()
    {
        QVERIFY(m_window->openFile(m_form));
        QVERIFY(m_window->runTestStep(QStringLiteral("fieldclick:Date1")));
        // The text stays in the open editor, where the form's date script won't accept it; the
        // print command has to settle that edit before it shows its dialog.
        QVERIFY(m_window->runTestStep(QStringLiteral("type:next week")));
        // Two answers are ready, so that a message from the editor and a print dialog that came
        // after all would both be closed, and the test would fail at its check instead of waiting.
        ModalAnswers answers({ModalAnswers::cancel(), ModalAnswers::cancel()});
        m_window->printDocument();
        // Whatever the editor said about the value, no print dialog came.
        QVERIFY(!answers.seen.contains(QStringLiteral("Print")));
    }

    void printStepsReportTheSheets_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QStringList>("texts"); // of each sheet, the pages on it joined by ","
        const QString landscape = QStringLiteral("842 x 595");
        const QString portrait = QStringLiteral("595 x 842");
        QTest::newRow("two per sheet")
            << QStringList() << "sizing=multiple&per=2&pages=2-5" << QByteArray("PRINTED<<2 sheets, ok=1>>\n")
            << QStringList{landscape, landscape} << QStringList{"Page 2,Page 3", "Page 4,Page 5"};
        // The labels step gives page 2 a roman label, and II has to find the page by it, while 3
        // finds the third page: two sheets.
        QTest::newRow("a list of labels")
            << QStringList{"labels:1,2,r,,1"} << "pages=II-3" << QByteArray("PRINTED<<2 sheets, ok=1>>\n")
            << QStringList{portrait, portrait} << QStringList{"Page 2", "Page 3"};
        QTest::newRow("a poster of one page")
            << QStringList() << "sizing=poster&poster=100&pages=2"
            << QByteArray("PRINTED<<4 sheets, ok=1>>\n") << QStringList{portrait, portrait}
            << QStringList{"Page 2", ""};
        // Page 8 doesn't exist, so the step fails but still prints its line, with ok=0. The empty
        // lists are what reading back a file that was never made gives.
        QTest::newRow("nothing to print")
            << QStringList() << "pages=8" << QByteArray("PRINTED<<0 sheets, ok=0>>\n") << QStringList()
            << QStringList();
    }
    void printStepsReportTheSheets()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, options);
        QFETCH(QStringList, sizes);
        QFETCH(QStringList, texts);
        for (const QString& step : before) {
            QVERIFY(m_window->runTestStep(step));
        }
        const QString path = m_dir.filePath(QStringLiteral("step.pdf"));
        // Without this, the row that prints nothing would read back the file of the row before it.
        QFile::remove(path);
        CapturedOutput out(stdout);
        // Rows that list sheet sizes expect the step to succeed; the one without expects it to
        // fail.
        QCOMPARE(m_window->runTestStep(QStringLiteral("print:%1|%2").arg(options, path)), !sizes.isEmpty());
        // QTEST compares with the row's own column of that name, which is why line isn't fetched
        // above.
        QTEST(out.ownLines(), "line");
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        QCOMPARE(PdfReadBack::pageSizes(path), sizes);
        // The pages themselves are on the sheets: their text, no pictures.
        QVERIFY(printedPictures(path).isEmpty());
        const QStringList shown = PdfReadBack::pageTexts(path);
        QCOMPARE(shown.size(), texts.size());
        for (int sheet = 0; sheet < texts.size(); ++sheet) {
            // An empty entry splits into no texts, so the second poster sheet is counted and
            // measured but its words aren't checked. contains() allows for other pages on the same
            // sheet.
            for (const QString& text : texts.at(sheet).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                QVERIFY2(shown.at(sheet).contains(text), qPrintable(shown.at(sheet)));
            }
        }
    }

    // Into a PDF file the pages themselves go on the sheets, whatever the
    // layout: every word of the document stays text in its font, and the
    // file stays about the document's size.
    void aPdfFileKeepsTheDocument_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("sheets");
        QTest::newRow("one per sheet") << "sizing=fit" << 5;
        // Five pages make three sheets at two each. As a booklet they are filled up to eight, two
        // on each side of a leaf, which makes four.
        QTest::newRow("two per sheet") << "sizing=multiple&per=2" << 3;
        QTest::newRow("booklet") << "sizing=booklet" << 4;
        QTest::newRow("poster") << "sizing=poster&poster=100&pages=3" << 2;
    }
    void aPdfFileKeepsTheDocument()
    {
        QFETCH(QString, options);
        QFETCH(int, sheets);
        const QString source = TestPdf::write(m_dir.filePath("text.pdf"), TestPdf::textPages(5));
        QVERIFY(m_window->openFile(source));
        auto d = dialog();
        d->setOptions(PrintDialog::parseOptions(options));
        const QString path = m_dir.filePath(QStringLiteral("kept.pdf"));
        QString error;
        QVERIFY2(printInto(d.get(), path, 300, &error), qPrintable(error));
        QCOMPARE(QpdfProgram::check(path), QString());
        QVERIFY2(QFileInfo(path).size() <= 2 * QFileInfo(source).size(),
                 qPrintable(QStringLiteral("%1 for %2").arg(QFileInfo(path).size()).arg(QFileInfo(source).size())));
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        QCOMPARE(PdfReadBack::pageSizes(path).size(), sheets);
        QVERIFY(printedPictures(path).isEmpty());
        // Finding the font again shows that the words are still drawn as text; letters turned into
        // outlines would need no font.
        QVERIFY(PdfReadBack::run(QStringLiteral("pdffonts"), {path}).contains(QLatin1String("Helvetica")));
        // Every line of the pages printed (the poster's page 3 lies on its
        // first tile whole).
        const QString printed = PdfReadBack::pageTexts(path).join(QLatin1Char('|'));
        const QStringList pages = PdfReadBack::pageTexts(source);
        QCOMPARE(pages.size(), 5);
        // The list counts from 0, so mid(2, 1) is page 3, the one page the poster row prints.
        const QStringList wanted = options.contains(QLatin1String("poster")) ? pages.mid(2, 1) : pages;
        for (const QString& page : wanted) {
            // Each page's lines come separated by '|'. They are looked up one at a time, because
            // pages that share a sheet can have their lines mixed when the sheet is read back.
            for (const QString& line : page.split(QLatin1Char('|'))) {
                QVERIFY2(printed.contains(line), qPrintable(line));
            }
        }
    }

    // A print never replaces what a save would not: the target is refused
    // before anything is printed and stays byte for byte; and a print whose
    // writes the disk cut short fails its read-back and leaves no file.
    void printsThatCannotBeWrittenLeaveEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("target"); // {dir} the test folder
        QTest::addColumn<QString>("note");
        // /dev/full can be opened, but writes to it fail for lack of space. The note expected here
        // speaks of the kind of file instead, so the refusal doesn't wait for a write to fail.
        QTest::newRow("a device that is always full")
            << "/dev/full" << "full isn't a regular file, so Quorvale won't replace it.";
        QTest::newRow("the open document")
            << "{dir}/five.pdf" << "five.pdf is open in Quorvale, so the print isn't written over it; choose another "
                                   "name.";
        // The link has a name of its own, so comparing the two paths as text wouldn't show that it
        // leads to the open document. The note uses the link's name, the one that was asked for.
        QTest::newRow("a link to the open document")
            << "{dir}/to-five.pdf" << "to-five.pdf is open in Quorvale, so the print isn't written over it; choose "
                                      "another name.";
        // A target that begins with printer= names a printer instead of a path, so this row puts
        // no file at risk.
        QTest::newRow("a printer that isn't installed")
            << "printer=Nowhere" << "The printer could not be started: it isn't installed on this computer.";
        QTest::newRow("a disk that fills after 1 KB")
            << "{dir}/cut.pdf" << "The print couldn't be written completely (is the disk full?), so nothing was "
                                  "printed.";
    }
    void printsThatCannotBeWrittenLeaveEverythingAsItWas()
    {
        QFETCH(QString, target);
        QFETCH(QString, note);
        const bool cut = target.endsWith(QLatin1String("cut.pdf"));
        // The limit on file sizes is the process's own: that row runs in a
        // child of its own, which takes the write errors instead of the signal.
        if (cut && !ChildRun::inChild()) {
            // The child runs this same row again and gets past this branch, since inChild() is
            // true there. The parent just passes its outcome on: an empty string means that the
            // row held.
            const QString failure = ChildRun::runCurrentRow("PrintCommandsTest");
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            return;
        }
        // Made before the folder is first listed, so that it belongs to the state compared at the
        // end. In later rows the link is already there, and this call changes nothing.
        QFile::link(m_five, m_dir.filePath("to-five.pdf"));
        target.replace(QStringLiteral("{dir}"), m_dir.path());
        // The documents and anything a print leaves beside them.
        const auto files = [this] {
            return QDir(m_dir.path()).entryList({"*.pdf", ".~*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        const QStringList before = files();
        QFile five(m_five);
        QVERIFY(five.open(QIODevice::ReadOnly));
        const QByteArray document = five.readAll();
        five.close();
        if (cut) {
            // Soft and hard limit are both 1024 bytes, and an unprivileged process can't raise the
            // hard one again, hence the child. With SIGXFSZ ignored, a write beyond the limit
            // returns an error instead of ending the process, much as on a full disk.
            const rlimit limit{1024, 1024};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            std::signal(SIGXFSZ, SIG_IGN);
        }
        CapturedOutput out(stdout);
        // Empty options print the whole document, one page to a sheet. The line therefore says
        // five sheets even though ok is 0: it counts the sheets of the run asked for, not those
        // written.
        const MainWindow::StepResult printed = m_window->runStep(QStringLiteral("print:|%1").arg(target));
        QCOMPARE(out.ownLines(), QByteArray("PRINTED<<5 sheets, ok=0>>\n"));
        QCOMPARE(printed.outcome, MainWindow::StepResult::failed);
        QCOMPARE(printed.sentence, note);
        QVERIFY(five.open(QIODevice::ReadOnly));
        // This matters for the link too, since writing through it would have changed this
        // document. The listing that follows then shows that neither a partial print nor a
        // temporary file stayed behind.
        QCOMPARE(five.readAll(), document);
        QCOMPARE(files(), before);
    }

    void aPrintIntoAFileReadsBack()
    {
        const QString path = m_dir.filePath(QStringLiteral("plain.pdf"));
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep(QStringLiteral("print:sizing=multiple&per=2|%1").arg(path)));
        QCOMPARE(out.ownLines(), QByteArray("PRINTED<<3 sheets, ok=1>>\n"));
        QCOMPARE(QpdfProgram::check(path), QString());
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        QCOMPARE(PdfReadBack::pageSizes(path).size(), 3);
    }

    void printStepsCheckTheirFields_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("home");
        QTest::newRow("print without a target") << "print:pages=1" << false;
        QTest::newRow("print with three fields") << "print:pages=1|a.pdf|x" << false;
        // The fields are in order here, so the missing document is what has to make the step fail;
        // the test closes the one tab first. The printshot row for the Home tab works the same
        // way.
        QTest::newRow("print on the Home tab") << "print:pages=1|a.pdf" << true;
        QTest::newRow("printshot without a picture") << "printshot:sizing=booklet" << false;
        QTest::newRow("printshot on the Home tab") << "printshot:|shot.png" << true;
    }
    void printStepsCheckTheirFields()
    {
        QFETCH(QString, step);
        QFETCH(bool, home);
        if (home) {
            QVERIFY(m_window->runTestStep(QStringLiteral("closetab")));
        }
        CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep(step));
        // A step refused for its form prints nothing at all, unlike one that finds no pages to
        // print, which still reports 0 sheets with ok=0.
        QCOMPARE(out.ownLines(), QByteArray());
    }

    void theProgramPrintsFromItsCommandLine()
    {
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        const QString a = m_dir.filePath("cl-a.pdf");
        const QString b = m_dir.filePath("cl-b.pdf");
        const QString shot = m_dir.filePath("cl-shot.png");
        QProcessEnvironment env = ProgramRun::environment(m_dir.path());
        QProcess process;
        process.setProcessEnvironment(env);
        // The steps run in the order given, on one document, so the labels are there for the
        // second print and not yet for the first. The poster goes over cl-b.pdf, which the print
        // before it wrote: a file that isn't open may be replaced, and the step still reports
        // ok=1.
        process.start(BuildTree::program(),
                      {"--screenshot", m_five, m_dir.filePath("cl.png"),
                       "print:sizing=multiple&per=2&pages=2-5|" + a, "labels:1,2,r,,1",
                       "print:pages=II-3|" + b, "print:sizing=poster&poster=100&pages=2|" + b,
                       "printshot:sizing=booklet|" + shot + "|2"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QByteArrayList printed;
        // Other lines the program writes are passed over; the results are compared in the order of
        // the steps.
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("PRINTED")) {
                printed.append(line);
            }
        }
        QCOMPARE(printed, QByteArrayList({"PRINTED<<2 sheets, ok=1>>", "PRINTED<<2 sheets, ok=1>>",
                                          "PRINTED<<4 sheets, ok=1>>"}));
        QCOMPARE(PdfReadBack::pageSizes(a), QStringList({"842 x 595", "842 x 595"}));
        // The pages themselves, two on each sheet.
        QVERIFY(printedPictures(a).isEmpty());
        const QStringList sheets = PdfReadBack::pageTexts(a);
        QCOMPARE(sheets.size(), 2);
        QVERIFY(sheets.at(0).contains("Page 2") && sheets.at(0).contains("Page 3"));
        QVERIFY(sheets.at(1).contains("Page 4") && sheets.at(1).contains("Page 5"));
        QVERIFY(!QImage(shot).isNull());
    }

    void printShotWritesAPictureOfTheDialog()
    {
        const QString path = m_dir.filePath(QStringLiteral("shot.png"));
        // The last field names a printer that doesn't exist; the step must still succeed and write
        // its picture.
        QVERIFY(
            m_window->runTestStep(QStringLiteral("printshot:sizing=booklet|%1|2|no such printer").arg(path)));
        const QImage shot(path);
        QVERIFY(!shot.isNull());
        QVERIFY(shot.width() >= 900);
        // The dialog went with the picture.
        QVERIFY(!m_window->findChild<PrintDialog*>());
    }
};

// The .moc include that follows is needed because this Q_OBJECT class is defined in a .cpp file;
// the generated code has to come after the full class definition.
QUORVALE_TEST(PrintCommandsTest)
#include "PrintCommandsTest.moc"
