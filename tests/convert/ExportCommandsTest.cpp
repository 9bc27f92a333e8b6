/*
 * Checks compression and export by driving a real main window through scripted steps, then
 * comparing what it prints, the files it leaves and the texts it builds. A typical test writes a
 * small PDF into one temporary folder, opens it in the window, queues the answers a dialog would
 * give with a "next..." step and then runs the command step. Printed lines such as NOTE, EXPORTED,
 * COMPRESSED and OFFICE are captured from standard output. The dialogs and message builders are
 * also tested on their own, without a document. The folder is shared by the whole run, while the
 * window is new for each test.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "CompressDialog.h"
#include "ExportImagesDialog.h"
#include "ExportOfficeDialog.h"
#include "ExportTexts.h"
#include "MainWindow.h"
#include "QpdfProgram.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "content/CompressOptions.h"
#include "save/SafeWrite.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <sys/stat.h>

#include <memory>

namespace {

// A small JPEG of a colour gradient.
QByteArray jpegBytes()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The factors keep each channel within a byte: x * 4 reaches 252 at x = 63 and y * 5
            // reaches 235 at y = 47.
            picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix to take it from. Size, colours and
    // quality are fixed, and storedPicturesAreSavedOnceAsTheyAre counts on a second call giving
    // the same bytes.
    picture.save(&buffer, "JPEG", 80);
    return bytes;
}

// pages pages, each showing the same stored JPEG.
QByteArray jpegDocument(int pages)
{
    TestPdf::Document document;
    // Width and Height must agree with the picture drawn in jpegBytes(), since the JPEG goes in as
    // the stream of this object.
    document.objects << "<< /Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 /Filter /DCTDecode >>";
    document.streamData.insert(0, jpegBytes());
    for (int i = 0; i < pages; ++i) {
        TestPdf::Page page;
        // The matrix draws the picture 200 by 150 points with its lower left corner at (72, 500).
        // That keeps the 4:3 shape of 64 by 48 pixels and works out at about 23 pixels per inch
        // (64 / (200 / 72)).
        page.content = "q 200 0 0 150 72 500 cm /Im0 Do Q\n";
        // Each page refers to the same object, so a document of several pages still stores one
        // picture. The stored-pictures test depends on this sharing.
        page.resources = "<< /XObject << /Im0 @0 >> >>";
        document.pages << page;
    }
    return TestPdf::build(document);
}

// Counts TIFF directories, one for each page of a multi-page file. A file that can't be opened
// gives -1, so a failed comparison tells a missing file from a wrong page count.
int tiffPages(const QString& path)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff) {
        return -1;
    }
    const int count = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return count;
}

} // namespace

class ExportCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built from m_dir and declared after it: members are destroyed in reverse order, so the scope
    // ends before the folder is removed even if cleanupTestCase() didn't run.
    std::unique_ptr<TestModeScope> m_testMode;
    // Made in init() and dropped in cleanup(), so open tabs, queued answers and a running job
    // don't pass from one test to the next.
    std::unique_ptr<MainWindow> m_window;

    // Several tests use the same name, such as d.pdf, with different page counts. Write the input
    // in the test that opens it instead of relying on an earlier one.
    QString write(const QString& name, const QByteArray& pdf) { return TestPdf::write(m_dir.filePath(name), pdf); }
    // Only joins the path and creates nothing on disk. Tests that check that no folder or file was
    // made depend on that.
    QString folder(const QString& name) { return m_dir.filePath(name); }
    // Runs the steps in order under one capture and returns what they printed. A failed step gives
    // a warning and the rest still run, so it is up to the caller's checks on the output to fail
    // the test.
    QByteArray run(const QStringList& steps)
    {
        CapturedOutput out(stdout);
        for (const QString& step : steps) {
            if (!m_window->runTestStep(step)) {
                qWarning("step failed: %s", qPrintable(step));
            }
        }
        return out.text();
    }

private slots:
    // Qt Test calls this once before the first test, so the test mode is in place before init()
    // makes the first window.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testMode.reset(); }
    // Qt Test calls init() and cleanup() around each data row too, not just around each test
    // function.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // ---- Texts ----

    void sizesAreShownInKilobytesOrMegabytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing is at least 1 KB") << qint64(0) << "1 KB";
        QTest::newRow("whole kilobytes") << qint64(2048) << "2 KB";
        // 1048575 / 1024 is 1023.999, and the expected text is 1023: kilobytes are cut, not
        // rounded, so "1024 KB" doesn't appear just below a megabyte.
        QTest::newRow("just under a megabyte") << qint64(1048575) << "1023 KB";
        QTest::newRow("one decimal from a megabyte") << qint64(1572864) << "1.5 MB";
    }
    void sizesAreShownInKilobytesOrMegabytes()
    {
        QFETCH(qint64, bytes);
        QTEST(sizeText(bytes), "text");
    }

    void compressMessageListsWhatWasDone_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<int>("shrunk");
        QTest::addColumn<int>("fonts");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("message");
        QTest::newRow("half the size, details in order")
            << qint64(409600) << qint64(204800) << 1 << 2 << false
            << "Compressed copy saved: 200 KB instead of 400 KB (50% smaller).\n\n"
               "1 picture made smaller (300 KB to 100 KB); 2 fonts reduced to the letters used.";
        // The growth is measured against the old size: (11674 - 10240) / 10240 is 14%. 11674 bytes
        // are 11.4 KB, shown as 11 because the whole kilobytes already differ.
        QTest::newRow("a larger copy says how much larger")
            << qint64(10240) << qint64(11674) << 0 << 0 << false
            << "Compressed copy saved: 11 KB instead of 10 KB (14% larger).";
        // In megabytes the sizes are 1.240 and 1.190. Both read 1.2 with one decimal, so a second
        // one is added to tell them apart.
        QTest::newRow("sizes alike in one decimal get more")
            << qint64(1300234) << qint64(1248225) << 0 << 0 << false
            << "Compressed copy saved: 1.19 MB instead of 1.24 MB (4% smaller).";
        // 1331200 bytes are 1.2695 MB and 1331000 are 1.2693 MB, both 1.27 with two decimals. The
        // third decimal separates them as 1.270 and 1.269, while the 200 bytes saved still round
        // to 0%.
        QTest::newRow("at most three decimals") << qint64(1331200) << qint64(1331000) << 0 << 0 << false
                                                << "Compressed copy saved: 1.269 MB instead of 1.270 MB (0% smaller).";
        // 10300 bytes are 10.06 KB and 10250 are 10.01 KB. Both would be cut to 10, so one rounded
        // decimal is shown: 10.1 and 10.0.
        QTest::newRow("kilobytes alike get a decimal") << qint64(10300) << qint64(10250) << 0 << 0 << false
                                                       << "Compressed copy saved: 10.0 KB instead of 10.1 KB (0% smaller).";
        // 900 / 1024 is 0.88 and 780 / 1024 is 0.76, shown as 0.9 and 0.8. The "at least 1 KB"
        // rule of sizeText() would have made both read 1 KB.
        QTest::newRow("sizes under a kilobyte read as they are")
            << qint64(900) << qint64(780) << 0 << 0 << false
            << "Compressed copy saved: 0.8 KB instead of 0.9 KB (13% smaller).";
        // Equal sizes can't be told apart by more decimals, so they stay in whole kilobytes.
        QTest::newRow("already compact") << qint64(10240) << qint64(10240) << 0 << 0 << true
                                         << "Compressed copy saved: 10 KB instead of 10 KB (0% smaller).\n\n"
                                            "the file was already compact, so the copy is the same.";
    }
    void compressMessageListsWhatWasDone()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        CompressReport report;
        report.newSize = after;
        QFETCH(int, shrunk);
        report.picturesShrunk = shrunk;
        // The picture sizes are set for every row, even where no picture was shrunk. Those rows
        // expect no picture clause, so the count decides whether the clause appears, not the byte
        // totals.
        report.pictureBytesBefore = 300 * 1024;
        report.pictureBytesAfter = 100 * 1024;
        QFETCH(int, fonts);
        report.fontsSubset = fonts;
        QFETCH(bool, compact);
        if (compact) {
            // The report carries a short note, and the message is expected to turn it into a full
            // sentence for the reader.
            report.notes << QStringLiteral("already compact");
        }
        QTEST(ExportTexts::compressMessage(before, QString(), report), "message");
    }

    // ---- Dialogs ----

    void compressDialogPresetsAndCustom()
    {
        CompressDialog dialog(false);
        auto* level = dialog.findChild<QComboBox*>(QStringLiteral("CompressLevel"));
        QVERIFY(level);
        QCOMPARE(level->currentIndex(), 1);
        QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("CompressSigned")));
        const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
        // Group boxes and spin boxes are found by their position among the dialog's children.
        // Adding or moving one in the dialog can make these indexes point at another control.
        auto* pictures = dialog.findChildren<QGroupBox*>().at(0);
        QVERIFY(!pictures->isEnabled());
        // Balanced recompresses scanned pages; Custom leaves that to the boxes.
        QVERIFY(dialog.options().recompressScans);

        // Going through the first preset before Custom gives known values to carry over: 96 ppi, a
        // threshold of 144 (one and a half times the target) and quality 60.
        level->setCurrentIndex(0);
        level->setCurrentIndex(3); // Custom keeps what the preset showed
        QVERIFY(pictures->isEnabled());
        CompressOptions options = dialog.options();
        QCOMPARE(options.targetPpi, 96.0);
        QCOMPARE(options.thresholdPpi, 144.0);
        QCOMPARE(options.jpegQuality, 60);
        QVERIFY(options.convertLossless && options.recompressJpeg);
        QVERIFY(!options.recompressScans);

        // A threshold below the target gives the target.
        const QList<QDoubleSpinBox*> ppi = dialog.findChildren<QDoubleSpinBox*>();
        // The first box holds the target resolution and the second the threshold, so 300 and 100
        // ask for a threshold below the target.
        ppi.at(0)->setValue(300);
        ppi.at(1)->setValue(100);
        QCOMPARE(dialog.options().thresholdPpi, 300.0);

        // A preset overwrites every box, the clean-up boxes included.
        for (QCheckBox* box : boxes) {
            // Flipping moves every box away from the state it was left in. A box that the next
            // preset failed to set would keep the flipped state, which the checks below can then
            // notice.
            box->setChecked(!box->isChecked());
        }
        // The preset must also replace the 300 and 100 typed above: the threshold is expected at
        // 450, not at the raised 300.
        level->setCurrentIndex(2);
        options = dialog.options();
        QCOMPARE(options.targetPpi, 300.0);
        QCOMPARE(options.thresholdPpi, 450.0);
        QVERIFY(options.subsetFonts && options.removeThumbnailsAndPieceInfo && options.objectStreams);
        QVERIFY(!options.removeXmpMetadata && !options.fastWebView && !options.convertLossless);
        QVERIFY(!pictures->isEnabled());

        CompressDialog signedDialog(true);
        QVERIFY(signedDialog.findChild<QLabel*>(QStringLiteral("CompressSigned")));
    }

    void pictureDialogFollowsModeAndFormat()
    {
        // Starts in JPEG, where the quality box applies and the single-TIFF box doesn't. Switching
        // to TIFF swaps the two, and switching to stored pictures turns both off and enables the
        // second spin box instead.
        ExportImagesDialog::Options initial;
        initial.format = QStringLiteral("jpg");
        initial.dpi = 97; // not listed: the first item
        ExportImagesDialog dialog(initial, 9);
        const QList<QRadioButton*> modes = dialog.findChildren<QRadioButton*>();
        auto* format = dialog.findChild<QComboBox*>(QStringLiteral("ExportFormat"));
        const QList<QSpinBox*> spins = dialog.findChildren<QSpinBox*>();
        QSpinBox* quality = spins.at(0);
        auto* oneTiff = dialog.findChild<QCheckBox*>();
        QVERIFY(quality->isEnabled());
        QVERIFY(!oneTiff->isEnabled());
        QCOMPARE(dialog.options().dpi, 72.0);
        format->setCurrentIndex(2);
        QVERIFY(!quality->isEnabled());
        QVERIFY(oneTiff->isEnabled());
        modes.at(1)->setChecked(true);
        QVERIFY(!quality->isEnabled());
        QVERIFY(!oneTiff->isEnabled());
        QVERIFY(spins.at(1)->isEnabled());
        // A disabled control still reports its value: in stored-pictures mode the options keep the
        // TIFF format and the single-file choice made before.
        const ExportImagesDialog::Options options = dialog.options();
        QVERIFY(options.storedPictures);
        QCOMPARE(options.format, QStringLiteral("tif"));
        QVERIFY(options.oneTiff);
    }

    void officeDialogFollowsTarget_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("pages");
        QTest::addColumn<bool>("worksheet");
        QTest::addColumn<bool>("drawings");
        QTest::addColumn<bool>("dpi");
        // The first value is the target's index, and the flags say which controls that target
        // offers. Page choice and resolution are checked as enabled or disabled, the worksheet and
        // drawing boxes as shown or hidden.
        QTest::newRow("word") << 0 << true << false << true << false;
        QTest::newRow("excel") << 1 << true << true << false << false;
        QTest::newRow("powerpoint") << 2 << true << false << false << true;
        QTest::newRow("pictures") << 3 << false << false << false << false;
        QTest::newRow("above the range is pictures") << 9 << false << false << false << false;
    }
    void officeDialogFollowsTarget()
    {
        QFETCH(int, target);
        ExportOfficeDialog::Options initial;
        initial.target = target;
        ExportOfficeDialog dialog(initial, 4);
        // The dialog has to be shown first, because isVisible() is false for a child of a hidden
        // window. Without it the rows that expect a visible box would fail.
        dialog.show();
        const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
        const QList<QComboBox*> lists = dialog.findChildren<QComboBox*>();
        QTEST(dialog.findChild<QLineEdit*>()->isEnabled(), "pages");
        QTEST(lists.at(0)->isEnabled(), "pages");
        QTEST(boxes.at(0)->isVisible(), "worksheet");
        QTEST(boxes.at(1)->isVisible(), "drawings");
        QTEST(lists.at(1)->isEnabled(), "dpi");
        // An index past the end is brought back into range: 9 becomes 3, which is the pictures
        // target.
        QCOMPARE(dialog.options().target, std::clamp(target, 0, 3));
        // The resolution stays at its default of 150 even for targets whose resolution list is
        // disabled.
        QCOMPARE(dialog.options().pictureDpi, 150.0);
    }

    // ---- Compress a copy ----

    void compressWritesACopyAndReportsTheSizes()
    {
        const QString doc = write("c-in.pdf", jpegDocument(2));
        QVERIFY(m_window->openFile(doc));
        const QString target = folder("c");
        // The path is given without a suffix on purpose: the command is expected to add .pdf,
        // which is why the check at the end opens target + ".pdf".
        const QByteArray out = run({"nextcompress:1", "nextpath:" + target, "file.compress"});
        QVERIFY2(out.contains("NOTE<<Compressed copy saved: "), out.constData());
        // The first field is the size of the input in bytes, so it is compared with the file on
        // disk and not with a fixed number.
        QVERIFY2(out.contains(QStringLiteral("COMPRESSED<<%1|").arg(QFileInfo(doc).size()).toUtf8()),
                 out.constData());
        QVERIFY(out.contains("|images=0|kept="));
        QVERIFY(out.contains("|fonts=0|extras=0>>"));
        QCOMPARE(QpdfProgram::check(target + ".pdf"), QString());
    }

    // A document that nothing changed is compressed from its file: a copy
    // that would come out larger is the file's own bytes. Only a copy made
    // larger on purpose (Fast Web View) is larger, and says so.
    void aCopyIsLargerOnlyWhenAskedToBe_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("spec");
        QTest::addColumn<bool>("same");
        QTest::addColumn<QString>("message");
        QTest::newRow("a compact file")
            << true << "1" << true
            << "^Compressed copy saved: 1 KB instead of 1 KB \\(0% smaller\\)\\.\n\n"
               "the file was already compact, so the copy is the same\\.$";
        // Sizes that differ read differently.
        QTest::newRow("a file that packs smaller")
            << false << "1" << false
            << "^Compressed copy saved: ([\\d.]+) KB instead of (?!\\1 KB)[\\d.]+ KB \\([1-9]\\d*% smaller\\)\\.$";
        // In the pattern, \1 stands for the first size, and the lookahead rejects a second size
        // that reads the same, such as "2 KB instead of 2 KB". [1-9]\d* likewise rejects a change
        // of 0%. The "|web" after the level asks for Fast Web View.
        QTest::newRow("Fast Web View")
            << true << "1|web" << false
            << "^Compressed copy saved: ([\\d.]+) KB instead of (?!\\1 KB)[\\d.]+ KB \\([1-9]\\d*% larger\\)\\.$";
    }
    void aCopyIsLargerOnlyWhenAskedToBe()
    {
        QFETCH(bool, compact);
        QFETCH(QString, spec);
        QFETCH(bool, same);
        QFETCH(QString, message);
        TestPdf::Page line;
        line.lines = {QStringLiteral("One line of Helvetica")};
        const QByteArray pdf = TestPdf::build({line});
        const QString doc = write("small.pdf", compact ? TestPdf::withObjectStreams(pdf) : pdf);
        QVERIFY(m_window->openFile(doc));
        const QString target = folder("small-copy.pdf");
        // The rows share one target name in one folder, so the copy of the row before must go
        // first. Otherwise a command that wrote nothing could be judged by an old file.
        QFile::remove(target);
        const QByteArray out = run({"nextcompress:" + spec, "nextpath:" + target, "file.compress"});
        // A note can hold a blank line, as the "already compact" one does, so the dot must match
        // line breaks. The lazy group stops at the first ">>" that ends a line.
        const QRegularExpressionMatch note =
            QRegularExpression(QStringLiteral("NOTE<<(.*?)>>\\n"), QRegularExpression::DotMatchesEverythingOption)
                .match(QString::fromUtf8(out));
        QVERIFY2(note.hasMatch(), out.constData());
        QVERIFY2(QRegularExpression(message).match(note.captured(1)).hasMatch(), qPrintable(note.captured(1)));
        // Compares whole files, so "the same" means byte for byte. The other rows must differ from
        // their source.
        QCOMPARE(SafeWrite::readWhole(target) == SafeWrite::readWhole(doc), same);
        QCOMPARE(QpdfProgram::check(target), QString());
    }

    void compressRefusesAFileThatIsOpen_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("hardLink");
        QTest::newRow("the current tab's file") << true << false;
        QTest::newRow("another tab's file") << false << false;
        QTest::newRow("a hard link to a tab's file") << false << true;
    }
    void compressRefusesAFileThatIsOpen()
    {
        QFETCH(bool, current);
        QFETCH(bool, hardLink);
        const QString first = write("open-1.pdf", TestPdf::pages(1));
        const QString second = write("open-2.pdf", TestPdf::pages(2));
        // The order matters: the file opened last is in the current tab, so "first" is the current
        // document and "second" sits in the other tab.
        QVERIFY(m_window->openFile(second));
        QVERIFY(m_window->openFile(first));
        QString target = current ? first : second;
        if (hardLink) {
            // A hard link has another path but is the same file on disk. Comparing paths alone
            // would miss it, and writing through it could change the open document.
            const QString link = folder("link.pdf");
            // ::link() fails if the name already exists, so a link left in the folder has to be
            // removed.
            QFile::remove(link);
            QCOMPARE(::link(QFile::encodeName(second).constData(), QFile::encodeName(link).constData()), 0);
            target = link;
        }
        const QByteArray before = SafeWrite::readWhole(target);
        QVERIFY(m_window->runTestStep("nextcompress:0"));
        QVERIFY(m_window->runTestStep("nextpath:" + target));
        // Uses runStep() in place of run() because the refusal is checked as the sentence in the
        // step's result, not as printed output.
        QCOMPARE(m_window->runStep("file.compress").sentence,
                 QStringLiteral("Choose another name: the compressed copy can't replace the file that is open."));
        QCOMPARE(SafeWrite::readWhole(target), before);
    }

    // ---- Export as pictures ----

    void pagesAreExportedAsPictures()
    {
        QVERIFY(m_window->openFile(write("d.pdf", TestPdf::pages(12))));
        const QString out = folder("png");
        // The fields are split by bars. An empty first field exports drawn pages, where "pictures"
        // would take the stored ones; then come the format, the resolution and, in the fifth
        // field, the page range. The folder is last.
        const QByteArray lines = run({"nextexport:|png|72||2-3|0|1|32|" + out, "file.export"});
        // Page numbers are padded to the width of the document's page count: with 12 pages, page 2
        // becomes "02", while a one-page document gives "page 1".
        QVERIFY2(lines.endsWith("EXPORTED<<d - page 02.png>>\nEXPORTED<<d - page 03.png>>\n"), lines.constData());
        const QImage picture(out + "/d - page 02.png");
        // At 72 dpi a point is one pixel, so a Letter page gives 612 by 792. The same resolution
        // in dots per metre is 72 / 0.0254 = 2834.6, stored as 2835.
        QCOMPARE(picture.size(), QSize(612, 792));
        QCOMPARE(picture.dotsPerMeterX(), 2835);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 2);
    }

    void storedPicturesAreSavedOnceAsTheyAre()
    {
        QVERIFY(m_window->openFile(write("j.pdf", jpegDocument(2))));
        const QString out = folder("stored");
        const QByteArray lines = run({"nextexport:pictures||||||||" + out, "file.export"});
        // Both pages show the one stored picture, so a single file is expected, named after the
        // first page that uses it.
        QVERIFY2(lines.endsWith("NOTE<<Exported 1 file to " + QDir::toNativeSeparators(out).toUtf8() +
                                 ".>>\nEXPORTED<<j - page 1 - picture 1.jpg>>\n"),
                 lines.constData());
        QFile file(out + "/j - page 1 - picture 1.jpg");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Equal bytes show that the stored JPEG was copied out as it is. Decoding and saving it
        // again would not be expected to give the same bytes.
        QCOMPARE(file.readAll(), jpegBytes());
    }

    void storedPicturesBelowTheSizeAreLeftOut()
    {
        QVERIFY(m_window->openFile(write("small.pdf", jpegDocument(1))));
        // The eighth field is the smallest size to export. The picture's longer side is 64 pixels,
        // one short of 65, so nothing is left and the note is the whole output.
        const QByteArray lines = run({"nextexport:pictures|||||||65|" + folder("none"), "file.export"});
        QCOMPARE(lines, QByteArray("NOTE<<This document has no pictures of that size on those pages.>>\n"));
    }

    void allPagesGoIntoOneTiff()
    {
        QVERIFY(m_window->openFile(write("d.pdf", TestPdf::pages(3))));
        const QString out = folder("tif");
        const QByteArray lines = run({"nextexport:|tif|72||||1||" + out, "file.export"});
        QVERIFY2(lines.endsWith("EXPORTED<<d.tif>>\n"), lines.constData());
        QCOMPARE(tiffPages(out + "/d.tif"), 3);
        // Hidden files are counted too, so a temporary file left beside the TIFF would fail the
        // test.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A picture file goes where the checked writer puts it: a link leads to
    // its file, which is replaced whole while the link stays; a link to a
    // pipe, or one that leads nowhere, is refused and nothing is written.
    void picturesAreWrittenThroughTheCheckedWriter_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("leadsTo"); // "file", "pipe" or "nowhere"
        QTest::newRow("PNG through a link to a file") << "png" << "file";
        QTest::newRow("JPEG through a link to a file") << "jpg" << "file";
        QTest::newRow("PNG through a link to a pipe") << "png" << "pipe";
        QTest::newRow("JPEG through a link that leads nowhere") << "jpg" << "nowhere";
    }
    void picturesAreWrittenThroughTheCheckedWriter()
    {
        QFETCH(QString, format);
        QFETCH(QString, leadsTo);
        QVERIFY(m_window->openFile(write("e.pdf", TestPdf::pages(1))));
        // Each row gets a folder of its own, so the links and pipes of one row can't meet those of
        // another.
        const QString out = folder("linked-" + format + "-" + leadsTo);
        QVERIFY(QDir().mkpath(out));
        const QString aim = out + "/aim";
        if (leadsTo == "file") {
            QVERIFY(SafeWrite::writeWhole(aim, "old").ok());
        } else if (leadsTo == "pipe") {
            // Opening a pipe for writing normally waits until something reads from it. The export
            // must therefore notice the pipe without such an open, or the test would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(aim).constData(), 0600), 0);
        }
        const QString link = out + "/e - page 1." + format;
        // The link takes the exact name the export will choose for page 1, so the writer meets it
        // at its destination. For "nowhere" the aim hasn't been created and the link dangles.
        QVERIFY(QFile::link(aim, link));
        const QByteArray lines = run({"nextexport:|" + format + "|72||||1||" + out, "file.export"});
        QVERIFY(QFileInfo(link).isSymLink());
        if (leadsTo == "file") {
            QVERIFY2(lines.endsWith("EXPORTED<<e - page 1." + format.toUtf8() + ">>\n"), lines.constData());
            // Reads the aim itself, not the link, to show that "old" was replaced by the picture
            // in the file the link leads to.
            QCOMPARE(QImage(aim).size(), QSize(612, 792));
        } else {
            QVERIFY2(lines.startsWith("NOTE<<Nothing was exported. "), lines.constData());
            QVERIFY(!lines.contains("EXPORTED"));
            // The pipe must still be there after the refusal, and the missing file must not have
            // been created through the dangling link.
            QCOMPARE(QFileInfo(aim).exists(), leadsTo == "pipe");
        }
    }

    void aTiffThatCannotBePutInPlaceLeavesWhatWasThere()
    {
        // A folder stands where the TIFF would go: it is refused before a
        // page is drawn.
        QVERIFY(m_window->openFile(write("d.pdf", TestPdf::pages(2))));
        const QString out = folder("old-tif");
        QVERIFY(QDir().mkpath(out + "/d.tif"));
        // A file inside the folder shows that its contents survive, not just the folder's name.
        QFile old(out + "/d.tif/kept");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the earlier export");
        old.close();
        const QByteArray lines = run({"nextexport:|tif|72||||1||" + out, "file.export"});
        QCOMPARE(lines, QByteArray("NOTE<<Nothing was exported. d.tif isn't a regular file, so Quorvale won't "
                                   "replace it.>>\n"));
        QVERIFY(!lines.contains("EXPORTED"));
        QCOMPARE(SafeWrite::readWhole(old.fileName()), QByteArray("the earlier export"));
        // The folder must hold d.tif and nothing else. Hidden entries are listed as well, so a
        // half-written TIFF would show.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"d.tif"});
    }

    void pagesOutsideTheDocumentMakeNoFolder()
    {
        QVERIFY(m_window->openFile(write("d.pdf", TestPdf::pages(3))));
        const QString out = folder("never");
        // Pages 7 to 9 lie wholly outside a document of 3. The range must be refused before the
        // output folder is made, or the check for it below fails.
        const QByteArray lines = run({"nextexport:|png|72||7-9|0|1|32|" + out, "file.export"});
        QCOMPARE(lines, QByteArray("NOTE<<Those pages aren't in this document (it has 3).>>\n"));
        QVERIFY(!QFileInfo::exists(out));
    }

    // ---- Export to Office ----

    void excelExportReportsCellsAndNumbers()
    {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Item 12"), QStringLiteral("Total 40")};
        QVERIFY(m_window->openFile(write("o.pdf", TestPdf::build({page, page, page}))));
        const QString target = folder("o.xlsx");
        // The export goes on after file.exportOffice returns, so officewait has to come before the
        // workbook and the OFFICE line can be checked.
        const QByteArray out =
            run({"nextoffice:excel|||1|150|" + target, "file.exportOffice", "officewait:120000"});
        QVERIFY2(out.contains("NOTE<<Exported 3 pages to Excel: "), out.constData());
        QVERIFY2(out.contains("OFFICE<<ok=1|cancelled=0|pages=3|paragraphs=0|pictures=0|cells="), out.constData());
        QVERIFY(QFileInfo(target).size() > 0);
        // No ".part" file may remain beside the finished workbook, and the window must have let go
        // of its job, or the next export would be refused as already running.
        QVERIFY(!QFileInfo::exists(target + ".part"));
        QVERIFY(!m_window->officeJob);
    }

    void aRunningExportRefusesASecondAndStops()
    {
        // Forty pages give the job enough work to be still running when the second export and the
        // stop arrive. With a very short document it could finish first and the expected notes
        // would not appear.
        QVERIFY(m_window->openFile(write("long.pdf", TestPdf::textPages(40))));
        const QString target = folder("long.docx");
        // The second file.exportOffice must be refused without disturbing the first. After
        // officestop, officewait lets the job finish stopping, so its result is printed before the
        // capture ends.
        const QByteArray out = run({"nextoffice:word||||150|" + target, "file.exportOffice", "file.exportOffice",
                                    "officestop", "officewait"});
        QVERIFY2(out.contains("NOTE<<An export is running: wait until it is done, or stop it (bottom right).>>"),
                 out.constData());
        QVERIFY2(out.contains("NOTE<<Stopped. Nothing was saved.>>\nOFFICE<<ok=0|cancelled=1|"), out.constData());
        QVERIFY(!QFileInfo::exists(target));
    }

    void closingTheTabStopsItsExport()
    {
        QVERIFY(m_window->openFile(write("closed.pdf", TestPdf::textPages(40))));
        const QString target = folder("closed.docx");
        // Captures by hand because closeTab() has to be called between two steps, which run()
        // doesn't allow.
        CapturedOutput out(stdout);
        QVERIFY(m_window->runTestStep("nextoffice:word||||150|" + target));
        QVERIFY(m_window->runTestStep("file.exportOffice"));
        // The document just opened is at index 1. Closing it must cancel the job, and officewait
        // then still has a result to report.
        m_window->closeTab(1);
        QVERIFY(m_window->runTestStep("officewait"));
        const QByteArray text = out.text();
        QVERIFY2(text.contains("OFFICE<<ok=0|cancelled=1|"), text.constData());
        QVERIFY(!QFileInfo::exists(target));
    }

    void officeStepsWithoutAnExport_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        // Stopping or waiting with no job counts as success, so a script can use these steps
        // without knowing whether an export is still running.
        QTest::newRow("stop") << "officestop" << true;
        QTest::newRow("wait of 0") << "officewait:0" << true;
        QTest::newRow("wait") << "officewait" << true;
        // Step names are matched with their case. An unknown step returns false and, as the last
        // check shows, must not leave a queued answer behind.
        QTest::newRow("spec in other case is no step") << "Nextoffice:x" << false;
    }
    void officeStepsWithoutAnExport()
    {
        QFETCH(QString, step);
        QTEST(m_window->runTestStep(step), "result");
        QVERIFY(m_window->nextOfficeSpec.isEmpty());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file
// and not in a header.
QUORVALE_TEST(ExportCommandsTest)
#include "ExportCommandsTest.moc"
