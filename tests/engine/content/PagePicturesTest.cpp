/*
 * Checks how pictures are added to a page, replaced, saved to a file and listed, using a shared
 * TestEngine and small PDFs with grey pictures whose samples are known. Picture files are written
 * to the temporary folder, read back as bytes and handed to the engine; the result is judged by
 * object bounds, rendered pixels or the returned file data. On the red test page the background
 * fill is object 0, so the first picture of the content is object 1 and an added one comes after
 * it. Failing edits must leave content, undo token and snapshots as they were.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "TestPdf.h"
#include "content/PagePictures.h"
#include "save/SafeWrite.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A grey picture of the size, its samples counting up.
QString picturesGray(QSize size)
{
    // This is only the dictionary; the samples go into streamData under the same index as the
    // object.
    return QStringLiteral("<< /Type /XObject /Subtype /Image /Width %1 /Height %2 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 >>")
        .arg(size.width())
        .arg(size.height());
}

QByteArray picturesSamples(QSize size)
{
    // Grey at 8 bits takes one byte per pixel with no padding between rows. The cast comes before
    // the multiplication, so the product is worked out in qsizetype and not in int.
    QByteArray samples(qsizetype(size.width()) * size.height(), Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // Values run from 0 to 250 and start again: sample 250 is 250 and sample 251 is 0. A 4 x 2
        // picture therefore holds 0 to 7 in reading order.
        samples[i] = char(i % 251);
    }
    return samples;
}

// A page on red that shows picture 0 (4 x 2 grey) at the content's places,
// and a filled square after whatever the content draws.
QByteArray picturesPage(const QByteArray& content, int rotate = 0)
{
    TestPdf::Document document;
    document.objects = {picturesGray({4, 2})};
    document.streamData = {{0, picturesSamples({4, 2})}};
    TestPdf::Page page;
    page.rotate = rotate;
    // The red fill goes first, under the content, and covers the whole page. It also takes index
    // 0, which the indexes used in the tests rely on.
    page.content = "1 0 0 rg 0 0 800 800 re f\n" + content;
    page.resources = QStringLiteral("<< /XObject << /Im0 @0 >> >>");
    document.pages = {page};
    return TestPdf::build(document);
}

// A document whose page shows the pictures of the given sizes side by side.
QByteArray picturesOfSizes(const QList<QSize>& sizes)
{
    TestPdf::Document document;
    TestPdf::Page page;
    QStringList names;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        document.objects.append(picturesGray(sizes.at(i)));
        // The key must be the position of the dictionary appended just above, or a picture would
        // get samples of another size.
        document.streamData.insert(int(i), picturesSamples(sizes.at(i)));
        names.append(QStringLiteral("/P%1 @%1").arg(i));
        // Each picture is drawn 20 points square whatever its pixel size, and a step of 30 leaves
        // a gap of 10. Only the pixel size can thus make a difference to the listing.
        page.content += QStringLiteral("q 20 0 0 20 %1 100 cm /P%2 Do Q\n").arg(30 * i).arg(i).toLatin1();
    }
    page.resources = QStringLiteral("<< /XObject << %1 >> >>").arg(names.join(QLatin1Char(' ')));
    document.pages = {page};
    return TestPdf::build(document);
}

// A picture 50 x 30 points at (10, 10) inside depth nested form groups, the
// outermost placed at (100, 100) with the matrix scale.
QByteArray picturesNested(int depth, double scale = 1)
{
    TestPdf::Document document;
    document.objects = {picturesGray({16, 16})};
    document.streamData = {{0, picturesSamples({16, 16})}};
    // Slot 0 stays the picture and slots 1 to depth become the forms, 1 being the outermost. The
    // list is sized first because the loop fills it from the end.
    document.objects.resize(depth + 1);
    for (int level = depth; level >= 1; --level) {
        // Object `level` draws object `level + 1`, the innermost the picture.
        const bool innermost = level == depth;
        const QString draw = innermost ? QStringLiteral("q 50 0 0 30 10 10 cm /X Do Q")
                                       : QStringLiteral("/X Do");
        // Only the outermost form is scaled. At depth 1 the same form is outermost and innermost,
        // so it has the matrix and draws the picture itself.
        const QString matrix =
            level == 1 ? QStringLiteral("/Matrix [%1 0 0 %1 0 0]").arg(scale) : QString();
        document.objects[level] = QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 600 600] %1 "
                                                 "/Resources << /XObject << /X @%2 >> >> >>stream\n%3\nendstream")
                                      .arg(matrix)
                                      .arg(innermost ? 0 : level + 1)
                                      .arg(draw);
    }
    TestPdf::Page page;
    // This places the outermost form, so the offset of 100 is added after the form's own matrix
    // and isn't scaled by it.
    page.content = "q 1 0 0 1 100 100 cm /F Do Q\n";
    page.resources = QStringLiteral("<< /XObject << /F @1 >> >>");
    document.pages = {page};
    return TestPdf::build(document);
}

} // namespace

class PagePicturesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by all tests; documents are told apart by the id that openFixture returns. It is
    // destroyed before m_dir, being declared after it.
    TestEngine m_engine;

    QString pictureFile(const QString& name, const QImage& image, const char* format)
    {
        const QString path = m_dir.filePath(name);
        // A picture that can't be saved gives an empty path, which then reaches the test in place
        // of a file name.
        if (!image.save(path, format, 90)) {
            return {};
        }
        return path;
    }

    // Top half red, bottom half blue.
    QString twoColourPng(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // With an odd height the middle row stays blue: of 5 rows, 2 are red.
        for (int y = 0; y < size.height() / 2; ++y) {
            for (int x = 0; x < size.width(); ++x) {
                image.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
        // The size is part of the name, so pictures of different sizes don't overwrite each other
        // in the shared folder.
        return pictureFile(QStringLiteral("two-%1x%2.png").arg(size.width()).arg(size.height()), image, "PNG");
    }

    // Renders page 0 at scale 1.0, so a pixel position is the same as a view point. Every call
    // renders the whole page again and so sees the latest edit.
    QRgb pixel(int id, QPoint at)
    {
        return m_engine.renderForPrint(id, 0, 1.0, false, false, false, false).pixel(at);
    }

private slots:
    void aJpegFileGoesInUnchanged()
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(qRgb(20, 140, 220));
        const QString path = pictureFile(QStringLiteral("photo.jpg"), image, "JPG");
        const QByteArray bytes = SafeWrite::readWhole(path);

        const int id = m_engine.openFixture(m_dir, picturesPage("q 100 0 0 50 72 600 cm /Im0 Do Q\n"));
        // The fill is object 0 and the content's picture object 1, so the new picture must come
        // back as 2, the last of three objects.
        const PdfEngine::EditResult result = m_engine.addImage(id, 0, bytes, path, QRectF(100, 100, 80, 40));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.added, 2);
        QCOMPARE(result.changedPages, QList<int>{0});
        QVERIFY(result.undoToken > 0);

        const QList<PageObject> objects = m_engine.pageObjects(id, 0);
        QCOMPARE(objects.size(), 3);
        QVERIFY(objects.last().jpeg);
        QCOMPARE(objects.last().pixelSize, QSize(40, 20));
        QString suffix;
        // JPEG loses detail each time it is encoded, so equal bytes show that the file was stored
        // as it is and not decoded and written again.
        QCOMPARE(m_engine.imageFile(id, 0, result.added, &suffix), bytes);
        QCOMPARE(suffix, QStringLiteral("jpg"));
        m_engine.close(id);
    }

    void pixelsKeepTheirTransparency_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QRgb>("leftHalf"); // what shows where the picture is transparent (or green)
        QTest::newRow("transparent left half shows the page") << true << qRgb(255, 0, 0);
        QTest::newRow("an opaque picture covers it") << false << qRgb(0, 255, 0);
    }
    void pixelsKeepTheirTransparency()
    {
        QFETCH(bool, alpha);
        QFETCH(QRgb, leftHalf);
        QImage image(20, 20, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // The left half is either fully transparent or opaque green, the right half opaque
                // blue in both rows.
                image.setPixel(x, y, x < 10 ? (alpha ? qRgba(0, 0, 0, 0) : qRgb(0, 255, 0)) : qRgb(0, 0, 255));
            }
        }
        const QString path = pictureFile(alpha ? QStringLiteral("alpha.png") : QStringLiteral("opaque.png"), image, "PNG");
        const int id = m_engine.openFixture(m_dir, picturesPage({}));
        // 20 pixels are spread over 200 points, so the halves meet at x = 200. The pixels checked
        // at x = 150 and 250 lie in the middle of each half, away from blending at the border.
        const PdfEngine::EditResult result =
            m_engine.addImage(id, 0, SafeWrite::readWhole(path), path, QRectF(100, 100, 200, 200));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(pixel(id, {150, 200}), leftHalf);
        QCOMPARE(pixel(id, {250, 200}), qRgb(0, 0, 255));
        m_engine.close(id);
    }

    void aNewPictureStandsUprightOnATurnedPage()
    {
        const int id = m_engine.openFixture(m_dir, picturesPage({}, 90));
        const PdfEngine::EditResult result =
            m_engine.addImage(id, 0, SafeWrite::readWhole(twoColourPng({40, 40})), {}, QRectF(100, 100, 100, 100));
        QVERIFY2(result.ok, qPrintable(result.message));
        // The picture covers y 100 to 200, and its colours meet at y = 150. Had it turned with the
        // page, that border would run down x = 150 instead and the two pixels wouldn't show red
        // above blue.
        QCOMPARE(pixel(id, {150, 120}), qRgb(255, 0, 0));
        QCOMPARE(pixel(id, {150, 180}), qRgb(0, 0, 255));
        const QRectF bounds = m_engine.pageObjects(id, 0).last().bounds;
        QVERIFY2(std::abs(bounds.left() - 100) < 0.1 && std::abs(bounds.width() - 100) < 0.1 &&
                     std::abs(bounds.top() - 100) < 0.1 && std::abs(bounds.height() - 100) < 0.1,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height())));
        m_engine.close(id);
    }

    // The picture is scaled by the smaller of the two ratios of frame to pixels. For 40 x 20 in a
    // 100-point square these are 2.5 and 5, giving 100 x 50; half of the 50 points left over moves
    // the top from 592 to 617.
    void aReplacedPictureFitsItsOldFrame_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QRectF>("bounds");
        // The old frame: 100 points square at view (100, 592).
        QTest::newRow("2 : 1 keeps the width, halves the height, centred") << QSize(40, 20) << QRectF(100, 617, 100, 50);
        // Here the ratios are 5 and 2.5, so the picture is 50 x 100 and its left edge moves from
        // 100 to 125.
        QTest::newRow("1 : 2 halves the width, centred") << QSize(20, 40) << QRectF(125, 592, 50, 100);
        QTest::newRow("square fills the frame") << QSize(30, 30) << QRectF(100, 592, 100, 100);
    }
    void aReplacedPictureFitsItsOldFrame()
    {
        QFETCH(QSize, pixels);
        QFETCH(QRectF, bounds);
        const int id = m_engine.openFixture(m_dir, picturesPage("q 100 0 0 100 100 100 cm /Im0 Do Q\n"));
        const QByteArray content = m_engine.content(id);
        const PdfEngine::EditResult result =
            m_engine.replaceImage(id, 0, 1, SafeWrite::readWhole(twoColourPng(pixels)), {});
        QVERIFY2(result.ok, qPrintable(result.message));
        // The new picture is looked up under the old index: replacing must keep the object's place
        // in the painting order.
        const PageObject replaced = m_engine.pageObjects(id, 0).at(1);
        QCOMPARE(replaced.pixelSize, pixels);
        const QRectF got = replaced.bounds;
        QVERIFY2(std::abs(got.left() - bounds.left()) < 0.1 && std::abs(got.top() - bounds.top()) < 0.1 &&
                     std::abs(got.width() - bounds.width()) < 0.1 && std::abs(got.height() - bounds.height()) < 0.1,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));

        QVERIFY(m_engine.restoreSnapshot(id, result.undoToken).ok);
        QCOMPARE(m_engine.content(id), content);
        m_engine.close(id);
    }

    void theFitIsWorkedOutInThePicturesOwnFrame_data()
    {
        QTest::addColumn<QTransform>("old");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QTransform>("fitted");
        // The second side is (0, 0), so the frame has no shape to compare with the picture's, and
        // the matrix comes back as it was.
        QTest::newRow("a frame with a zero side keeps its matrix")
            << QTransform(100, 0, 0, 0, 100, 100) << QSize(40, 20) << QTransform(100, 0, 0, 0, 100, 100);
        // The frame's width runs along (0, 100) and its height along (-100, 0). Halving the height
        // gives (-50, 0), and half of what is left over, (-25, 0), moves the origin from 300 to
        // 275.
        QTest::newRow("2 : 1 in a turned square frame is centred along the frame's own height")
            << QTransform(0, 100, -100, 0, 300, 100) << QSize(40, 20) << QTransform(0, 100, -50, 0, 275, 100);
        // At a height of 100 the picture is 50 wide; of the 150 points left over, half goes before
        // it, so it starts at 75.
        QTest::newRow("1 : 2 in a 200 x 100 frame keeps its height")
            << QTransform(200, 0, 0, 100, 0, 0) << QSize(20, 40) << QTransform(50, 0, 0, 100, 75, 0);
    }
    void theFitIsWorkedOutInThePicturesOwnFrame()
    {
        QFETCH(QTransform, old);
        QFETCH(QSize, pixels);
        QFETCH(QTransform, fitted);
        QCOMPARE(PagePictures::fittedMatrix(old, pixels), fitted);
    }

    void failedPictureEditsLeaveTheDocumentAlone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("replaced"); // -1: add instead
        QTest::addColumn<QString>("message");
        // The message starts with a space because the file name in front of it is empty.
        QTest::newRow("add: no bytes") << QString() << -1 << QStringLiteral(" isn't a picture Quorvale can read.");
        QTest::newRow("add: a file that is no picture")
            << QStringLiteral("notes.txt") << -1 << QStringLiteral("%1 isn't a picture Quorvale can read.");
        QTest::newRow("replace: a file that is no picture")
            << QStringLiteral("notes.txt") << 1 << QStringLiteral("%1 isn't a picture Quorvale can read.");
        // Index 0 is the red fill, an object that exists but is no picture.
        QTest::newRow("replace: an index that is no picture")
            << QStringLiteral("two") << 0 << QStringLiteral("That isn't a picture any more; select it again.");
        // The page holds objects 0 and 1, so 2 is the first index past the end.
        QTest::newRow("replace: an index past the objects")
            << QStringLiteral("two") << 2 << QStringLiteral("That isn't a picture any more; select it again.");
    }
    void failedPictureEditsLeaveTheDocumentAlone()
    {
        QFETCH(QString, file);
        QFETCH(int, replaced);
        QFETCH(QString, message);
        // The names in the rows are only markers; the files are made here, and the path written
        // takes the place of %1 in the expected message.
        if (file == QLatin1String("notes.txt")) {
            file = TestPdf::write(m_dir.filePath(file), "not a picture at all\n");
            message = message.arg(file);
        } else if (file == QLatin1String("two")) {
            file = twoColourPng({8, 8});
        }
        const int id = m_engine.openFixture(m_dir, picturesPage("q 100 0 0 100 100 100 cm /Im0 Do Q\n"));
        const QByteArray content = m_engine.content(id);
        const QByteArray bytes = file.isEmpty() ? QByteArray() : SafeWrite::readWhole(file);
        // A negative index chooses adding. The bytes are empty when the row names no file.
        const PdfEngine::EditResult result = replaced < 0
                                                 ? m_engine.addImage(id, 0, bytes, file, QRectF(10, 10, 50, 50))
                                                 : m_engine.replaceImage(id, 0, replaced, bytes, file);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(result.added, 0);
        QCOMPARE(m_engine.snapshotCount(id), 0);
        QCOMPARE(m_engine.content(id), content);
        m_engine.close(id);
    }

    void savingAPictureGivesPngForOtherData()
    {
        const int id = m_engine.openFixture(m_dir, picturesPage("q 100 0 0 100 100 100 cm /Im0 Do Q\n"));
        // Given a value beforehand to show that a call that returns no data doesn't write to the
        // suffix.
        QString suffix = QStringLiteral("untouched");
        QCOMPARE(m_engine.imageFile(id, 0, 0, &suffix), QByteArray());
        QCOMPARE(m_engine.imageFile(id, 0, 2, &suffix), QByteArray());
        QCOMPARE(suffix, QStringLiteral("untouched"));
        const QByteArray png = m_engine.imageFile(id, 0, 1, &suffix);
        QCOMPARE(suffix, QStringLiteral("png"));
        const QImage image = QImage::fromData(png, "PNG");
        QCOMPARE(image.size(), QSize(4, 2));
        // The second sample was stored as 1, so the grey must come back as exactly 1, not merely
        // as something dark.
        QCOMPARE(qGray(image.pixel(1, 0)), 1);
        m_engine.close(id);
    }

    void listingLeavesOutPicturesSmallerBothWays()
    {
        // With a limit of 16 a picture is left out only if both sides are below it. 10 x 10 and 15
        // x 15 go; 10 x 400 stays for its height, and 16 x 2 because 16 itself isn't below the
        // limit.
        const int id = m_engine.openFixture(m_dir, picturesOfSizes({{10, 10}, {15, 15}, {10, 400}, {16, 2}}));
        QList<QSize> sizes;
        for (const PdfEngine::Picture& picture : m_engine.pagePictures(id, 0, 16)) {
            sizes.append(picture.pixelSize);
            QCOMPARE(picture.suffix, QStringLiteral("png"));
            QCOMPARE(QImage::fromData(picture.data).size(), picture.pixelSize);
        }
        QCOMPARE(sizes, (QList<QSize>{{10, 400}, {16, 2}}));
        // A limit of 0 leaves out nothing, so all four are listed.
        QCOMPARE(m_engine.pagePictures(id, 0, 0).size(), 4);
        QVERIFY(m_engine.pagePictures(id, 3, 0).isEmpty());
        m_engine.close(id);
    }

    void picturesInsideFormGroupsAreFoundEightLevelsDeep_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("found");
        QTest::newRow("one form") << 1 << 1;
        QTest::newRow("eight nested forms") << 8 << 1;
        // The search stops after eight levels, so a picture in the ninth form isn't found; the row
        // above sits right at the limit.
        QTest::newRow("nine nested forms") << 9 << 0;
    }
    void picturesInsideFormGroupsAreFoundEightLevelsDeep()
    {
        QFETCH(int, depth);
        QFETCH(int, found);
        const int id = m_engine.openFixture(m_dir, picturesNested(depth));
        // Both listings are checked, since they must agree on how deep they look.
        QCOMPARE(m_engine.pagePictures(id, 0, 0).size(), found);
        QCOMPARE(m_engine.placedPictures(id, 0, 0).size(), found);
        m_engine.close(id);
    }

    void placedPicturesGoThroughTheFormMatrix_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("rect");
        // The picture is 50 x 30 at (10, 10) in the form; the form sits at (100, 100).
        QTest::newRow("form at its own size") << 1.0 << QRectF(110, 652, 50, 30);
        // Scaled by 2, the picture is 100 x 60 at (20, 20) in the form and at (120, 120) on the
        // page. It reaches up to y 180, so its view top is 792 - 180 = 612.
        QTest::newRow("form scaled by 2 doubles the rectangle") << 2.0 << QRectF(120, 612, 100, 60);
    }
    void placedPicturesGoThroughTheFormMatrix()
    {
        QFETCH(double, scale);
        QFETCH(QRectF, rect);
        const int id = m_engine.openFixture(m_dir, picturesNested(1, scale));
        // The picture is 16 x 16, just large enough for the limit of 16.
        const QList<PdfEngine::PlacedPicture> placed = m_engine.placedPictures(id, 0, 16);
        QCOMPARE(placed.size(), 1);
        const QRectF got = placed.first().rect;
        QVERIFY2(std::abs(got.left() - rect.left()) < 0.1 && std::abs(got.top() - rect.top()) < 0.1 &&
                     std::abs(got.width() - rect.width()) < 0.1 && std::abs(got.height() - rect.height()) < 0.1,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
        QCOMPARE(placed.first().pixelSize, QSize(16, 16));
        QCOMPARE(placed.first().suffix, QStringLiteral("png"));
        m_engine.close(id);
    }
};

// As the class is defined in a source file, its moc output is included after it.
QUORVALE_TEST(PagePicturesTest)
#include "PagePicturesTest.moc"
