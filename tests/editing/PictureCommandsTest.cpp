/*
 * Drives the picture commands (add, replace, save) through a real MainWindow and checks the notes
 * they give, the page's object list and the files written. The fixtures are written once to a
 * temporary folder and filed under short keys, which the data rows use in place of paths. Each row
 * then gets a new window, opens a PDF and runs commands as text steps, with objects selected by
 * their position on the page. A "nextpath:" step has to come before the command whose file prompt
 * it answers.
 */
#include "TestRegistry.h"

#include "ContentFixtures.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "WindowSteps.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "save/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <sys/stat.h>

#include <memory>

class PictureCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so even without the cleanup slots the window goes
    // first, then the test mode, and the folder they use last.
    std::unique_ptr<TestModeScope> m_testMode;
    // Key to full path. An unknown key gives an empty path from value() and no error, so a new row
    // must use a key that initTestCase() inserts.
    QHash<QString, QString> m_files;
    std::unique_ptr<MainWindow> m_window;

    QByteArray run(const QStringList& steps) { return windowSteps(*m_window, steps); }

    // The OBJ lines of the page's pictures.
    QByteArray pictureLines()
    {
        QByteArray lines;
        // The listing holds every kind of object on page 1; paths and lines of text are dropped
        // here. split() takes the line ends away, so they are put back to match the lines in the
        // data rows.
        for (const QByteArray& line : run({"objects:1"}).split('\n')) {
            if (line.contains("|kind=1|")) {
                lines += line + '\n';
            }
        }
        return lines;
    }

    // Writes a one-coloured picture and returns its path. The format comes from the argument, not
    // from the suffix, and a file already there is overwritten, which
    // aRedoPutsInThePictureReadFirst() relies on.
    QString picture(const QString& name, QSize size, const char* format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(name);
        image.save(path, format);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        TestPdf::Page letter;
        letter.lines = {QStringLiteral("A page to put pictures on")};
        m_files.insert("letter", TestPdf::write(m_dir.filePath("letter.pdf"), TestPdf::build({letter})));
        TestPdf::Page turned = letter;
        // Shown on its side, the page is 792 points wide and 612 high, so a picture placed by the
        // unturned size would be off centre.
        turned.rotate = 90;
        m_files.insert("turned", TestPdf::write(m_dir.filePath("turned.pdf"), TestPdf::build({turned})));
        // Two pictures of 8 x 4 pixels in 100 x 50 boxes (items 0 and 1) and a square (item 2).
        TestPdf::Page objects;
        objects.content = "0 0 1 rg 100 600 40 40 re f\n";
        QImage grey(8, 4, QImage::Format_Grayscale8);
        grey.fill(128);
        QByteArray pdf =
            ContentFixtures::withImage(TestPdf::build({objects}), 0, grey, QRectF(200, 100, 100, 50));
        // The picture put in last is item 0: aReplacedPictureFitsTheOldBox() selects 0 and expects
        // the result inside this box at x 20. Swapping the two boxes would break that.
        pdf = ContentFixtures::withImage(pdf, 0, grey, QRectF(20, 100, 100, 50));
        m_files.insert("pictures", TestPdf::write(m_dir.filePath("pictures.pdf"), pdf));

        m_files.insert("p96", picture("p96.png", QSize(96, 96), "PNG"));
        m_files.insert("wide", picture("wide.png", QSize(96, 48), "PNG"));
        m_files.insert("big", picture("big.png", QSize(1600, 1200), "PNG"));
        m_files.insert("jpeg", picture("photo.jpg", QSize(40, 30), "JPEG"));
        QFile text(m_dir.filePath("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Not a picture.\n");
        m_files.insert("text", text.fileName());
        // The suffix is a picture's, so the name doesn't give the FIFO away. Opening one for
        // reading normally blocks until a writer comes, and none does here: a command that tried
        // to read it would hang.
        const QString fifo = m_dir.filePath("picture.png");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        m_files.insert("fifo", fifo);
        // Only the path is filed; gone.png is not created.
        m_files.insert("missing", m_dir.filePath("gone.png"));
        // D serves twice: as a folder given in place of a picture, and as the place
        // aPictureIsSavedAsStored() writes to.
        QVERIFY(QDir(m_dir.path()).mkdir("D"));
        m_files.insert("folder", m_dir.filePath("D"));
        // Sparse: its size is refused before a byte is read.
        QFile huge(m_dir.filePath("huge.png"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(SafeWrite::maxPictureFileBytes + 1));
        m_files.insert("huge", huge.fileName());
    }
    void cleanupTestCase() { m_testMode.reset(); }
    // Runs before each data row too, so no tool, selection or undo stack carries over from one row
    // to the next.
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void anAddedPictureIsCentredAndSelected_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("line");
        // At 0.75 points a pixel, 96 pixels make 72 points. On a page of 612 x 792 the centred box
        // starts at (612 - 72) / 2 = 270 and (792 - 72) / 2 = 360. The picture is object 1 because
        // the page's line of text comes before it.
        QTest::newRow("96 x 96 pixels at 72 x 72 points, not enlarged")
            << "letter"
            << "p96" << QByteArray("OBJ<<1|kind=1|parts=1|rect=270.0,360.0,72.0,72.0|px=96x96|jpeg=0>>\n");
        // Unshrunk it would be 1200 points wide. The width becomes 0.6 x 612 = 367.2, the height
        // keeps the 4:3 shape at 275.4, and the top is (792 - 275.4) / 2 = 258.3.
        QTest::newRow("1600 x 1200 pixels shrunk to 0.6 of the width")
            << "letter"
            << "big"
            << QByteArray("OBJ<<1|kind=1|parts=1|rect=122.4,258.3,367.2,275.4|px=1600x1200|jpeg=0>>\n");
        QTest::newRow("a JPEG file stays JPEG")
            << "letter"
            << "jpeg"
            << QByteArray("OBJ<<1|kind=1|parts=1|rect=291.0,384.8,30.0,22.5|px=40x30|"
                          "jpeg=1>>\n");
        // The page as shown is 792 x 612, so the 72 x 36 box starts at (792 - 72) / 2 = 360 and
        // (612 - 36) / 2 = 288.
        QTest::newRow("a page turned on its side: centred and upright as shown")
            << "turned"
            << "wide" << QByteArray("OBJ<<1|kind=1|parts=1|rect=360.0,288.0,72.0,36.0|px=96x48|jpeg=0>>\n");
    }
    void anAddedPictureIsCentredAndSelected()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, file);
        QVERIFY(m_window->openFile(m_files.value(fixture)));
        QCOMPARE(run({"nextpath:" + m_files.value(file), "obj.addImage"}), QByteArray("NOTE<<Add image>>\n"));
        QTEST(pictureLines(), "line");
        // Adding also switches to the object tool and selects just the new picture.
        // aPictureIsSavedAsStored() depends on this, as it saves without a selection step.
        QCOMPARE(m_window->currentTool, int(DocumentView::editObjects));
        const QList<DocumentView::ObjectItem> selected = m_window->currentView()->selectedObjects();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().kind, 1);
        m_window->currentTab()->undoStack->undo();
        QCOMPARE(pictureLines(), QByteArray());
    }

    // The file is read once: a redo puts in the picture read then, whatever
    // the file holds since.
    void aRedoPutsInThePictureReadFirst_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("add") << "obj.addImage";
        QTest::newRow("replace") << "obj.replace";
    }
    void aRedoPutsInThePictureReadFirst()
    {
        QFETCH(QString, command);
        const QString file = picture("redo.png", QSize(48, 24), "PNG");
        QVERIFY(m_window->openFile(m_files.value("pictures")));
        // Only the replace row needs the selection. The fixture's own pictures are 8 x 4 pixels,
        // so px=48x24 can come from the new file alone.
        run({"objselect:1|0", "nextpath:" + file, command});
        const QByteArray done = pictureLines();
        QVERIFY2(done.contains("px=48x24"), done.constData());
        QUndoStack* undo = m_window->currentTab()->undoStack;
        undo->undo();
        QVERIFY(!pictureLines().contains("px=48x24"));
        // Same path, other size: a redo that read the file again would list px=10x10.
        picture("redo.png", QSize(10, 10), "PNG");
        undo->redo();
        QCOMPARE(pictureLines(), done);
    }

    void filesThatAreNoPicturesAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("output");
        const QByteArray refusal("NOTE<<%1 isn't a picture Quorvale can read.>>\n");
        QTest::newRow("add: a text file") << "obj.addImage"
                                          << "text" << QByteArray(refusal).replace("%1", "notes.txt");
        const QByteArray pipe("NOTE<<picture.png isn't a regular file, so Quorvale won't read it.>>\n");
        QTest::newRow("add: a FIFO is not read") << "obj.addImage" << "fifo" << pipe;
        QTest::newRow("add: a missing file") << "obj.addImage"
                                             << "missing" << QByteArray("NOTE<<Couldn't find gone.png.>>\n");
        QTest::newRow("add: a folder") << "obj.addImage"
                                       << "folder" << QByteArray("NOTE<<D isn't a regular file, so Quorvale won't read it.>>\n");
        QTest::newRow("add: too large")
            << "obj.addImage"
            << "huge" << QByteArray("NOTE<<huge.png is larger than 256 MiB, so Quorvale won't read it.>>\n");
        QTest::newRow("replace: a FIFO is not read") << "obj.replace" << "fifo" << pipe;
        QTest::newRow("replace: too large")
            << "obj.replace"
            << "huge" << QByteArray("NOTE<<huge.png is larger than 256 MiB, so Quorvale won't read it.>>\n");
        // The engine reads the file and names it in full (@ stands for its path).
        QTest::newRow("replace: the engine's refusal of a text file")
            << "obj.replace"
            << "text"
            << QByteArray("NOTE<<Replace image didn't work: @ isn't a picture Quorvale can read.>>\n");
    }
    void filesThatAreNoPicturesAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QVERIFY(m_window->openFile(m_files.value("pictures")));
        run({"objselect:1|0"});
        QFETCH(QByteArray, output);
        // Rows without an @ pass through the replacement unchanged.
        QCOMPARE(run({"nextpath:" + m_files.value(file), command}),
                 output.replace('@', m_files.value(file).toUtf8()));
        // A refused command must leave no undo step behind.
        QCOMPARE(m_window->currentTab()->undoStack->count(), 0);
    }

    void replacingAndSavingTakeOnePicture_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("output");
        const QByteArray replace("NOTE<<Select one picture to replace.>>\n");
        QTest::newRow("replace with a path selected") << "2"
                                                      << "obj.replace" << replace;
        QTest::newRow("replace with two pictures") << "0,1"
                                                   << "obj.replace" << replace;
        QTest::newRow("save with a path selected")
            << "2"
            << "obj.saveImage" << QByteArray("NOTE<<Select one picture to save.>>\n");
        QTest::newRow("save with nothing selected")
            << ""
            << "obj.saveImage"
            << QByteArray("NOTE<<Select a picture or object first (Edit a PDF > Edit images & objects).>>\n");
    }
    void replacingAndSavingTakeOnePicture()
    {
        QFETCH(QString, selection);
        QFETCH(QString, command);
        QVERIFY(m_window->openFile(m_files.value("pictures")));
        m_window->runTestStep("objselect:1|" + selection);
        m_window->updateActions();
        QTEST(run({"nextpath:" + m_files.value("p96"), command}), "output");
        // Nobody was asked for a file.
        QCOMPARE(m_window->nextPath, m_files.value("p96"));
    }

    void theQueuedPathsAnswerThePromptsFirst()
    {
        m_window->nextPaths = {"a.png", "b.png"};
        m_window->nextPath = "c.png";
        QStringList answers;
        // Four prompts for three answers: nextPaths goes first and in order, then nextPath, and
        // the last prompt gets an empty string because both are used up.
        for (int i = 0; i < 4; ++i) {
            answers.append(m_window->pickPictureFile("Add image"));
        }
        QCOMPARE(answers, QStringList({"a.png", "b.png", "c.png", ""}));
    }

    void aReplacedPictureFitsTheOldBox()
    {
        QVERIFY(m_window->openFile(m_files.value("pictures")));
        QCOMPARE(run({"objselect:1|0", "nextpath:" + m_files.value("p96"), "obj.replace"}),
                 QByteArray("NOTE<<Replace image>>\n"));
        // The old box is 100 x 50 with its top edge at 150, which is 792 - 150 = 642 from the top
        // of the page. A square fits in it as 50 x 50, centred at 20 + (100 - 50) / 2 = 45.
        QVERIFY2(pictureLines().startsWith("OBJ<<0|kind=1|parts=0|rect=45.0,642.0,50.0,50.0|px=96x96|"),
                 pictureLines().constData());
    }

    void aPictureIsSavedAsStored_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");  // in the test folder
        QTest::addColumn<QString>("written"); // empty: nothing
        QTest::addColumn<QString>("note");
        QTest::newRow("a lossless picture as PNG, the suffix added")
            << "p96"
            << "D/out"
            << "D/out.png"
            << "Saved the picture as %1 (PNG, as stored in the PDF: lossless).";
        QTest::newRow("a JPEG picture as its own bytes")
            << "jpeg"
            << "D/photo"
            << "D/photo.jpg"
            << "Saved the picture as %1 (JPG, as stored in the PDF).";
        // The typed name doesn't convert anything: out.bmp still holds PNG data.
        QTest::newRow("a typed suffix stays")
            << "p96"
            << "D/out.bmp"
            << "D/out.bmp"
            << "Saved the picture as %1 (PNG, as stored in the PDF: lossless).";
        QTest::newRow("a folder that isn't there") << "p96"
                                                   << "nowhere/out.png"
                                                   << ""
                                                   << "Couldn't save out.png. Couldn't write in %1 (No such file or "
                                                      "directory).";
    }
    void aPictureIsSavedAsStored()
    {
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(QString, written);
        QFETCH(QString, note);
        QVERIFY(m_window->openFile(m_files.value("letter")));
        run({"nextpath:" + m_files.value(file), "obj.addImage"});
        const QString path = m_dir.filePath(target);
        // A refusal names the folder it couldn't write in.
        const QString shown = written.isEmpty() ? QFileInfo(path).absolutePath() : m_dir.filePath(written);
        QCOMPARE(run({"nextpath:" + path, "obj.saveImage"}), "NOTE<<" + note.arg(shown).toUtf8() + ">>\n");
        if (written.isEmpty()) {
            return;
        }
        QFile saved(shown);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        if (file == "jpeg") {
            QFile original(m_files.value(file));
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(bytes, original.readAll());
        } else {
            // With the format given, fromData() tries PNG alone, so this checks the contents
            // whatever the suffix says.
            QCOMPARE(QImage::fromData(bytes, "PNG").size(), QSize(96, 96));
        }
        QFile::remove(shown);
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QUORVALE_TEST(PictureCommandsTest)
#include "PictureCommandsTest.moc"
