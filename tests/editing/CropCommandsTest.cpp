/*
 * Tests cropping by running scripted text steps in a real MainWindow and comparing the lines they
 * print. A nextcrop step stores the answer that the next crop takes instead of asking in a dialog,
 * pages.crop or cropdrag then uses it, and pageboxes prints the resulting page size in points.
 * Fixture PDFs and the test mode are set up once for the class, while each test gets its own
 * window. Other tests look beyond the printed lines, at the saved file, the engine's snapshots and
 * a picture of the dialog.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"

#include "DocumentTab.h"
#include "WindowSteps.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "PdfReadBack.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

class CropCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made from m_dir and kept for the whole run of the class. It is reset in cleanupTestCase,
    // while that folder still exists.
    std::unique_ptr<TestModeScope> m_testMode;
    // Maps a fixture's name to its path. The files are written once and shared by all tests, so a
    // test that saves has to save under another name.
    QHash<QString, QString> m_files;
    std::unique_ptr<MainWindow> m_window;

    // What the steps printed, a step that failed as "FAILED<<sentence>>" where
    // it failed; the steps after it still run.
    QByteArray run(const QStringList& steps)
    {
        CapturedOutput out(stdout);
        for (const QString& step : steps) {
            const MainWindow::StepResult result = m_window->runStep(step);
            if (result.outcome != MainWindow::StepResult::done) {
                // Goes out through the captured output like the steps' own lines, so a failure
                // stands in order between the lines of the steps around it.
                MainWindow::printTestLine("FAILED<<" + result.sentence.toUtf8() + ">>");
            }
        }
        return out.ownLines();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        const auto pages = [](int count) {
            QList<TestPdf::Page> list;
            for (int i = 0; i < count; ++i) {
                TestPdf::Page page;
                page.lines = {QStringLiteral("Page %1").arg(i + 1)};
                list.append(page);
            }
            return list;
        };
        m_files.insert("three", TestPdf::write(m_dir.filePath("three.pdf"), TestPdf::build(pages(3))));
        m_files.insert("six", TestPdf::write(m_dir.filePath("six.pdf"), TestPdf::build(pages(6))));
        // A 12-point square in the middle of page 1; page 2 is blank.
        TestPdf::Page marked;
        // The square's corner at 300, 390 and its side of 12 put its centre at 306, 396, the
        // middle of a page of 612 by 792 points.
        marked.content = "0 0 0 rg 300 390 12 12 re f\n";
        m_files.insert("marked", TestPdf::write(m_dir.filePath("marked.pdf"),
                                                TestPdf::build({marked, TestPdf::Page{}})));
        m_files.insert("blank",
                       TestPdf::write(m_dir.filePath("blank.pdf"), TestPdf::build({TestPdf::Page{}})));
    }
    void cleanupTestCase() { m_testMode.reset(); }
    // A new window for each data row keeps open tabs, undo history and answers that no crop took
    // from reaching the next row.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void scriptedCropsReportTheirPages_data()
    {
        QTest::addColumn<QString>("fixture");
        // The fields of nextcrop are pages, which of them (0 all, 2 the even ones), margins in
        // points, and optionally reset or white. The first and third margins come off the width.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("output");
        // 36 points off each side take 72 from both measures: 612 by 792 becomes 540 by 720. Page
        // 3 lies outside the range and keeps its size.
        QTest::newRow("half an inch off two pages, undone")
            << "three"
            << QStringList{"nextcrop:1-2|0|36,36,36,36",
                           "pages.crop",
                           "pageboxes:1",
                           "pageboxes:3",
                           "edit.undo",
                           "pageboxes:1"}
            << QByteArray("NOTE<<Crop pages>>\nPAGESIZE<<1|540.0x720.0>>\nPAGESIZE<<3|612.0x792.0>>\n"
                          "PAGESIZE<<1|612.0x792.0>>\n");
        // No second answer is given before the redo, so the redone crop has to work from what the
        // command itself kept.
        QTest::newRow("redone after an undo")
            << "three"
            << QStringList{"nextcrop:2|0|36,36,36,36", "pages.crop", "edit.undo", "edit.redo", "pageboxes:2"}
            << QByteArray("NOTE<<Crop pages>>\nPAGESIZE<<2|540.0x720.0>>\n");
        // Margins count from the page as it is now, not from its full size: 612 less 72 is 540,
        // and less another 36 is 504. The height stays at 720.
        QTest::newRow("cropping a cropped page crops it further")
            << "three"
            << QStringList{"nextcrop:1|0|36,36,36,36", "pages.crop", "nextcrop:1|0|36,0,0,0", "pages.crop",
                           "pageboxes:1"}
            << QByteArray("NOTE<<Crop pages>>\nNOTE<<Crop pages>>\nPAGESIZE<<1|504.0x720.0>>\n");
        // 612 less twice 303 leaves a strip 6 points wide, which already counts as nothing. The
        // sentence appears twice because it is shown as a note and also fails the step.
        QTest::newRow("margins that leave nothing crop nothing")
            << "three" << QStringList{"nextcrop:1|0|303,0,303,0", "pages.crop", "pageboxes:1"}
            << QByteArray("NOTE<<The margins leave nothing of page 1. Nothing was cropped.>>\n"
                          "FAILED<<The margins leave nothing of page 1. Nothing was cropped.>>\n"
                          "PAGESIZE<<1|612.0x792.0>>\n");
        QTest::newRow("pages that aren't there")
            << "three" << QStringList{"nextcrop:7|0|36,36,36,36", "pages.crop"}
            << QByteArray("NOTE<<Those pages aren't in this document (it has 3).>>\n"
                          "FAILED<<Those pages aren't in this document (it has 3).>>\n");
        // "2-" runs to the last page, here 6, and the 2 after it picks pages 2, 4 and 6 from that
        // range.
        QTest::newRow("even pages of an open range")
            << "six"
            << QStringList{"nextcrop:2-|2|36,36,36,36",
                           "pages.crop",
                           "pageboxes:1",
                           "pageboxes:2",
                           "pageboxes:3",
                           "pageboxes:4",
                           "pageboxes:5",
                           "pageboxes:6"}
            << QByteArray("NOTE<<Crop pages>>\nPAGESIZE<<1|612.0x792.0>>\nPAGESIZE<<2|540.0x720.0>>\n"
                          "PAGESIZE<<3|612.0x792.0>>\nPAGESIZE<<4|540.0x720.0>>\nPAGESIZE<<5|612.0x792.0>>\n"
                          "PAGESIZE<<6|540.0x720.0>>\n");
        // The margins field is missing, and the answer then works like a cancelled dialog: no
        // crop, no note and no failed step.
        QTest::newRow("an answer of two fields crops nothing")
            << "three" << QStringList{"nextcrop:1-2|0", "pages.crop", "pageboxes:1"}
            << QByteArray("PAGESIZE<<1|612.0x792.0>>\n");
        QTest::newRow("without an answer nothing is cropped")
            << "three" << QStringList{"pages.crop"} << QByteArray();
        // The empty margins field is filled from the drawn box. Its last two numbers are width and
        // height: 72 points off each side leave 468 by 648.
        QTest::newRow("a drawn box gives the margins")
            << "three" << QStringList{"nextcrop:1|0|", "cropdrag:1|72,72,468,648", "pageboxes:1"}
            << QByteArray("NOTE<<Crop pages>>\nPAGESIZE<<1|468.0x648.0>>\n");
        // The first drag uses the answer up. The second finds none, so page 2 keeps its full size
        // and nothing more is printed.
        QTest::newRow("the answer is taken once")
            << "three"
            << QStringList{"nextcrop:1|0|", "cropdrag:1|72,72,468,648", "cropdrag:2|72,72,468,648",
                           "pageboxes:2"}
            << QByteArray("NOTE<<Crop pages>>\nPAGESIZE<<2|612.0x792.0>>\n");
        // The reset covers page 1 only, so page 2 still shows the cropped size from the first
        // step.
        QTest::newRow("removing the cropping")
            << "three" << QStringList{"nextcrop:1-3|0|36,36,36,36",
                                      "pages.crop",
                                      "nextcrop:1|0||reset",
                                      "pages.crop",
                                      "pageboxes:1",
                                      "pageboxes:2"}
            << QByteArray("NOTE<<Crop pages>>\nNOTE<<Remove cropping>>\nPAGESIZE<<1|612.0x792.0>>\n"
                          "PAGESIZE<<2|540.0x720.0>>\n");
        // The mark is 12 points wide and high, and 2 points are kept on each side: 12 + 2 + 2 =
        // 16. The blank page has no mark to measure, so it is left alone and named in a note.
        QTest::newRow("white margins: the mark and 2 points, blank pages named")
            << "marked" << QStringList{"nextcrop:1-2|0||white", "pages.crop", "pageboxes:1", "pageboxes:2"}
            << QByteArray("NOTE<<Crop pages>>\nNOTE<<Cropped. Blank pages were left as they are: 2.>>\n"
                          "PAGESIZE<<1|16.0x16.0>>\nPAGESIZE<<2|612.0x792.0>>\n");
        // One blank page among others earns only a note, but with no page left to crop the step
        // itself fails.
        QTest::newRow("white margins of blank pages only")
            << "blank" << QStringList{"nextcrop:|0||white", "pages.crop"}
            << QByteArray("NOTE<<Nothing to crop: the pages are blank.>>\n"
                          "FAILED<<Nothing to crop: the pages are blank.>>\n");
    }
    void scriptedCropsReportTheirPages()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, steps);
        QVERIFY(m_window->openFile(m_files.value(fixture)));
        QTEST(run(steps), "output");
    }

    void stepsWithoutADocumentFail_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("page boxes") << "pageboxes:1";
        QTest::newRow("a drawn crop box") << "cropdrag:1|0,0,100,100";
    }
    void stepsWithoutADocumentFail()
    {
        QFETCH(QString, step);
        QCOMPARE(run({step}), QByteArray("FAILED<<No document is open.>>\n"));
    }

    void aScriptedCropCanPictureTheDialogFirst()
    {
        QVERIFY(m_window->openFile(m_files.value("three")));
        const QString shot = m_dir.filePath("crop.png");
        // No nextcrop comes first, so the dialog is pictured and then left without an answer. That
        // is why the page keeps its full size.
        QCOMPARE(run({"cropshot:" + shot, "cropdrag:1|100,100,400,600", "pageboxes:1"}),
                 QByteArray("PAGESIZE<<1|612.0x792.0>>\n"));
        QVERIFY(!QImage(shot).isNull());
        // The path is taken with the dialog.
        QVERIFY(m_window->nextCropShot.isEmpty());
    }

    void theCropBoxIsWrittenIntoTheFile()
    {
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils are not installed");
        }
        QVERIFY(m_window->openFile(m_files.value("three")));
        const QString saved = m_dir.filePath("cropped.pdf");
        // Saving under a new name leaves the shared fixture as it was for the other tests.
        run({"nextcrop:1|0|72,72,72,72", "pages.crop", "saveas:" + saved});
        const QString boxes = PdfReadBack::run("pdfinfo", {"-box", "-f", "1", "-l", "1", saved});
        // pdfinfo gives the box by its corners, not by its size: 72 points off each side of 612 by
        // 792 put the upper right corner at 540, 720.
        QVERIFY2(boxes.contains(QRegularExpression("CropBox:\\s+72.00\\s+72.00\\s+540.00\\s+720.00")),
                 qPrintable(boxes));
    }

    void aCropLetsGoOfItsSnapshotWithItsCommand()
    {
        QVERIFY(m_window->openFile(m_files.value("three")));
        DocumentTab* tab = m_window->currentTab();
        const int docId = tab->doc.docId;
        run({"nextcrop:1|0|36,36,36,36", "pages.crop"});
        // The crop command keeps one copy in the engine so that it can be undone.
        QCOMPARE(tab->engine->snapshotCount(docId), 1);
        // Clearing the stack deletes the command, and the copy has to go with it. Otherwise copies
        // would pile up for as long as the document stays open.
        tab->undoStack->clear();
        QCOMPARE(tab->engine->snapshotCount(docId), 0);
        // Undone and then dropped: the undo used the copy up.
        run({"nextcrop:1|0|36,36,36,36", "pages.crop", "edit.undo"});
        // The undone crop is still on the stack as a command that could be redone, so this deletes
        // it too, after its copy is gone.
        tab->undoStack->clear();
        QCOMPARE(tab->engine->snapshotCount(docId), 0);
    }

    void protectedViewCropsNothing()
    {
        QVERIFY(m_window->openFile(m_files.value("three")));
        // Set directly on the tab, as the fixture itself opens ready for editing. The crop is
        // refused with a note and a failed step, while pageboxes, which only reads, still answers.
        m_window->currentTab()->isProtected = true;
        QCOMPARE(run({"nextcrop:1|0|36,36,36,36", "pages.crop", "pageboxes:1"}),
                 QByteArray("NOTE<<This file is in Protected View. Choose Enable editing first.>>\n"
                            "FAILED<<This file is in Protected View. Choose Enable editing first.>>\n"
                            "PAGESIZE<<1|612.0x792.0>>\n"));
    }
};

QUORVALE_TEST(CropCommandsTest)
#include "CropCommandsTest.moc"
