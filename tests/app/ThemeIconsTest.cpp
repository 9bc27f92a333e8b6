/*
 * Checks the theme's pictures by drawing them and reading the pixels back: named SVG icons, the
 * style's dialog button icons and the application's icon file. Small helpers reduce a pixmap to
 * one answer, such as its highest alpha or whether its opaque pixels have a given colour, and
 * another builds icon files byte by byte for the reader. Theme and icon cache are shared by the
 * whole process, so tests that depend on a colour first apply a theme and clear the cache.
 */
#include "TestRegistry.h"

#include "Theme.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStyle>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace {

QApplication* iconsTestApp()
{
    return static_cast<QApplication*>(QCoreApplication::instance());
}

// True when something opaque is drawn and every opaque pixel has the colour;
// where strokes overlap, compositing may be off by one or two in a channel.
bool iconsTestDrawnIn(const QPixmap& pixmap, const QColor& colour)
{
    // ARGB32 holds colours that are not multiplied by alpha, so the channels read below can be
    // compared with the wanted colour directly.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            // Smoothed edges are partly transparent and say little about the ink, so only full
            // alpha counts.
            if (qAlpha(p) != 255) {
                continue;
            }
            ++opaque;
            if (!near(qRed(p), colour.red()) || !near(qGreen(p), colour.green()) ||
                !near(qBlue(p), colour.blue())) {
                return false;
            }
        }
    }
    // A blank picture has no wrong pixel either; without this count it would pass.
    return opaque > 0;
}

// Tells how strongly a picture is drawn at its strongest point: 255 where a pixel is fully opaque,
// 0 for a blank or null pixmap.
int iconsTestMaxAlpha(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            most = std::max(most, qAlpha(line[x]));
        }
    }
    return most;
}

// WCAG's contrast ratio of two colours.
double iconsTestContrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB encoding of a channel given as 0 to 1, since luminance is a sum of
        // linear light.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. Black on white
    // gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of the most opaque pixel of the picture.
QColor iconsTestInk(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The first pixel with the highest alpha wins. In a blank picture none is above 0, and
            // the result is then opaque black, as fromRgb ignores alpha.
            if (qAlpha(image.pixel(x, y)) > qAlpha(ink)) {
                ink = image.pixel(x, y);
            }
        }
    }
    return QColor::fromRgb(ink);
}

// The widths of square sizes; a size that is not square shows up as -1.
QList<int> iconsTestWidths(const QList<QSize>& sizes)
{
    QList<int> widths;
    for (const QSize& size : sizes) {
        widths << (size.width() == size.height() ? size.width() : -1);
    }
    // Sorted, so that the comparison doesn't depend on the order in which an icon lists its sizes.
    std::sort(widths.begin(), widths.end());
    return widths;
}

// One directory entry for iconsTestIco, with the image bytes it should point at. The declared size
// is kept apart from the image, so that a row can claim more bytes than there are.
struct IcoEntry
{
    int width;      // as stored: 0 stands for 256
    quint32 size;   // as declared
    quint32 offset; // as declared; 0 places it after the directory
    QByteArray image;
};

// An icon file with the given directory; declaredCount may claim more entries
// than the directory holds.
QByteArray iconsTestIco(const QList<IcoEntry>& entries, int declaredCount = -1, quint16 type = 1)
{
    // The header is six bytes: two zero bytes, the type and the entry count, both little-endian.
    QByteArray ico(6, '\0');
    qToLittleEndian<quint16>(type, ico.data() + 2);
    qToLittleEndian<quint16>(quint16(declaredCount < 0 ? entries.size() : declaredCount), ico.data() + 4);
    // Images follow the whole directory. With two entries the first starts at 6 + 2 * 16 = 38, and
    // if it is 40 bytes long the second starts at 78.
    quint32 next = quint32(6 + 16 * entries.size());
    QByteArray images;
    for (const IcoEntry& e : entries) {
        QByteArray entry(16, '\0');
        entry[0] = char(e.width);
        // The same byte is stored as the height, so each entry describes a square.
        entry[1] = char(e.width);
        qToLittleEndian<quint32>(e.size, entry.data() + 8);
        qToLittleEndian<quint32>(e.offset ? e.offset : next, entry.data() + 12);
        ico += entry;
        // An entry with an offset of its own adds no image bytes and doesn't move the next image.
        if (!e.offset) {
            next += quint32(e.image.size());
            images += e.image;
        }
    }
    return ico + images;
}

} // namespace

class ThemeIconsTest : public QObject
{
    Q_OBJECT

    static void useTheme(int mode)
    {
        // Applying comes first: an icon cached under the old theme would keep its colour, so the
        // cache is emptied once the new colour is in force.
        Theme::apply(iconsTestApp(), mode, 100, false);
        Theme::clearIconCache();
    }

private slots:
    // The theme belongs to the application and outlasts this class, so the light theme of a last
    // row must not stay behind.
    void cleanupTestCase() { useTheme(Theme::Dark); }

    void iconNamesAreSortedAndComplete()
    {
        // The count is fixed on purpose: a new icon has to be entered here, and one that gets lost
        // is noticed.
        const QStringList names = Theme::iconNames();
        QCOMPARE(names.size(), 132);
        QVERIFY(std::is_sorted(names.begin(), names.end()));
        QVERIFY(names.indexOf("actualSize") < names.indexOf("addImage"));
        static const QRegularExpression lowerCamel("^[a-z][A-Za-z]*$");
        for (const QString& name : names) {
            QVERIFY2(lowerCamel.match(name).hasMatch(), qPrintable(name));
        }
    }

    void everyIconIsDrawnInTheIconColour_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        // Each name is tried in both themes, so 132 names make 264 rows.
        for (const QString& name : Theme::iconNames()) {
            QTest::addRow("dark %s", qPrintable(name)) << int(Theme::Dark) << name;
            QTest::addRow("light %s", qPrintable(name)) << int(Theme::Light) << name;
        }
    }

    void everyIconIsDrawnInTheIconColour()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        useTheme(mode);
        const QColor colour = Theme::iconColor();

        const QByteArray svg = Theme::iconSvg(name);
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
        // The colour is written into the SVG text itself as #rrggbb, which is why a change of
        // theme needs new SVG and not merely a new pixmap.
        QVERIFY(svg.contains("stroke=\"" + colour.name().toLatin1() + "\""));

        const QIcon icon = Theme::icon(name);
        QVERIFY(!icon.isNull());
        // These lists are exact: normal icons come in seven sizes, disabled ones in four. The
        // pixmaps asked for below, 64 and 48, are the largest of each list.
        QCOMPARE(iconsTestWidths(icon.availableSizes(QIcon::Normal, QIcon::Off)),
                 QList<int>({16, 20, 24, 32, 40, 48, 64}));
        QCOMPARE(iconsTestWidths(icon.availableSizes(QIcon::Disabled, QIcon::Off)),
                 QList<int>({16, 24, 32, 48}));

        QVERIFY(iconsTestDrawnIn(icon.pixmap(64, QIcon::Normal, QIcon::Off), colour));
        // The disabled variant is the same drawing at about a third of its opacity.
        const int faded = iconsTestMaxAlpha(icon.pixmap(48, QIcon::Disabled, QIcon::Off));
        // 90 of 255 is about 35 percent. The lower bound rules out a disabled icon that is not
        // drawn at all.
        QVERIFY2(faded > 0 && faded <= 90, qPrintable(QString::number(faded)));
    }

    // Icons a window already shows follow a change of theme: every named
    // icon on a button, an action or a tab is drawn again in the new colour,
    // which stands out from the tables' backgrounds (4.5:1 at least).
    void shownIconsFollowTheTheme_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("dark to light") << int(Theme::Dark) << int(Theme::Light);
        QTest::newRow("light to dark") << int(Theme::Light) << int(Theme::Dark);
    }
    void shownIconsFollowTheTheme()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        useTheme(from);
        auto bar = std::make_unique<QToolBar>();
        QAction* close = bar->addAction(Theme::icon("close"), "Close");
        auto* filter = new QToolButton(bar.get());
        filter->setIcon(Theme::icon("filter"));
        // Both icons were handed out under the old theme, so the widgets hold drawings in the old
        // colour until refreshShownIcons replaces them.
        useTheme(to);
        Theme::refreshShownIcons();
        const Theme::Colors& table = to == Theme::Light ? Theme::lightColors() : Theme::darkColors();
        // The icons are fetched from the widgets again, because a QIcon taken before the refresh
        // would be a separate value and would not show the change.
        for (const QIcon& icon : {close->icon(), filter->icon()}) {
            const QPixmap drawn = icon.pixmap(24);
            QVERIFY(iconsTestDrawnIn(drawn, Theme::iconColor()));
            for (const QColor& background : {table.window, table.panel, table.raised}) {
                // The ink is the most opaque pixel, so smoothed edges, which are fainter, don't
                // lower the ratio.
                const double contrast = iconsTestContrast(iconsTestInk(drawn), background);
                QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
            }
        }
    }

    // A tool bar asks for its icons at every paint: each size and mode is
    // drawn once and handed out again after, the same pixels.
    void anIconIsDrawnOncePerSizeAndMode()
    {
        const QIcon icon = Theme::icon("rotateCw");
        const QPixmap normal = icon.pixmap(24);
        // Equal cache keys mean the very same pixel data, not just an equal picture, so this fails
        // if the icon is drawn a second time.
        QCOMPARE(icon.pixmap(24).cacheKey(), normal.cacheKey());
        QVERIFY(icon.pixmap(32).cacheKey() != normal.cacheKey());
        const QPixmap disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled);
        QVERIFY(disabled.cacheKey() != normal.cacheKey());
        QCOMPARE(icon.pixmap(QSize(24, 24), QIcon::Disabled).cacheKey(), disabled.cacheKey());
    }

    // Icons are drawn at the screen's own pixels: sharp at scale 2.
    void iconsAreSharpAtEveryScale()
    {
        const QPixmap twice = Theme::icon("checkMark").pixmap(QSize(16, 16), 2.0);
        // The pixmap's size is in device pixels: 16 at scale 2 makes 32.
        QCOMPARE(twice.size(), QSize(32, 32));
        QCOMPARE(twice.devicePixelRatio(), 2.0);
        // A one-pixel-wide stroke at scale 1 is two pixels wide at scale 2:
        // a drawing made at 32 pixels, not 16 stretched, has fully opaque
        // pixels along it.
        QVERIFY(iconsTestMaxAlpha(twice) == 255);
    }

    // Dialogs' buttons show the theme's drawings: in the icon colour of
    // either theme and sharp at scale 2, where Fusion's own pictures are
    // fixed-size bitmaps in colours of their own.
    void dialogButtonsShowTheThemesDrawings_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("pixmap");
        const QList<std::pair<const char*, QStyle::StandardPixmap>> buttons = {
            {"OK", QStyle::SP_DialogOkButton}, {"Apply", QStyle::SP_DialogApplyButton},
            {"Cancel", QStyle::SP_DialogCancelButton}, {"Close", QStyle::SP_DialogCloseButton},
            {"Yes", QStyle::SP_DialogYesButton}, {"No", QStyle::SP_DialogNoButton}};
        for (const auto& [name, pixmap] : buttons) {
            // The pixmap number is stored as an int, so the test data needs no metatype for the
            // style's enum; the test casts it back.
            QTest::addRow("dark %s", name) << int(Theme::Dark) << int(pixmap);
            QTest::addRow("light %s", name) << int(Theme::Light) << int(pixmap);
        }
    }
    void dialogButtonsShowTheThemesDrawings()
    {
        QFETCH(int, mode);
        QFETCH(int, pixmap);
        useTheme(mode);
        // Asked of the application's style, the way a dialog's button box gets its pictures, and
        // not of Theme directly.
        const QIcon icon = QApplication::style()->standardIcon(QStyle::StandardPixmap(pixmap));
        const QPixmap twice = icon.pixmap(QSize(16, 16), 2.0);
        QCOMPARE(twice.size(), QSize(32, 32));
        QVERIFY(iconsTestDrawnIn(twice, Theme::iconColor()));
        QCOMPARE(iconsTestMaxAlpha(twice), 255);
    }

    void unknownNameGivesNullIconEveryTime()
    {
        QVERIFY(Theme::iconSvg("noSuchIcon").isEmpty());
        QVERIFY(Theme::icon("noSuchIcon").isNull());
        // Asked a second time because the first miss must not leave something in the cache that is
        // then handed out as an icon.
        QVERIFY(Theme::icon("noSuchIcon").isNull());
        // Names are case-sensitive: "open" is an icon, "Open" is not.
        QVERIFY(Theme::icon("Open").isNull());
    }

    // Shows the contract between apply and clearIconCache: apply changes the colours but leaves
    // cached icons as they are, so code that changes the theme must clear the cache to get new
    // drawings.
    void cachedIconsKeepTheirColourUntilCleared()
    {
        useTheme(Theme::Dark);
        const QColor dark(0xD8DCDEu);
        const QColor light(0x333A3Eu);
        QVERIFY(iconsTestDrawnIn(Theme::icon("open").pixmap(64), dark));

        Theme::apply(iconsTestApp(), Theme::Light, 100, false);
        // The theme is light by now, yet the cached drawing still has the dark theme's icon
        // colour.
        QVERIFY(iconsTestDrawnIn(Theme::icon("open").pixmap(64), dark));
        Theme::clearIconCache();
        QVERIFY(iconsTestDrawnIn(Theme::icon("open").pixmap(64), light));
    }

    void renderSvgDrawsAtTheAskedSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("icon size") << 20;
        QTest::newRow("large") << 256;
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -4;
    }

    void renderSvgDrawsAtTheAskedSize()
    {
        QFETCH(int, size);
        const QPixmap pixmap = Theme::renderSvg(Theme::iconSvg("home"), size);
        if (size <= 0) {
            // A size of zero or less gives a null pixmap, so callers have to expect one.
            QVERIFY(pixmap.isNull());
            return;
        }
        QCOMPARE(pixmap.size(), QSize(size, size));
        QVERIFY(pixmap.hasAlphaChannel());
        // The corner lies outside the drawing and must stay fully transparent, or the icon would
        // show a box around it.
        QCOMPARE(pixmap.toImage().pixelColor(0, 0).alpha(), 0);
    }

    void appIconResourceHoldsEachSizeAsPng()
    {
        // Without an argument the reader takes the icon built into the program; the rows further
        // down hand it bytes of their own.
        const QList<Theme::IcoImage> images = Theme::readIcoImages();
        QList<int> widths;
        for (const Theme::IcoImage& image : images) {
            widths << image.width;
            QImage decoded;
            // Naming the format keeps Qt from accepting an image stored in some other one.
            QVERIFY(decoded.loadFromData(image.image, "PNG"));
            QCOMPARE(decoded.size(), QSize(image.width, image.width));
            QVERIFY(decoded.hasAlphaChannel());
        }
        // The list is compared unsorted, so the reader itself must return the images from narrow
        // to wide.
        QCOMPARE(widths, QList<int>({16, 24, 32, 48, 64, 128, 256}));

        const QIcon icon = Theme::appIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(iconsTestWidths(icon.availableSizes()), widths);
        // The sizes the window heading and the About dialog ask for.
        QCOMPARE(icon.pixmap(64).size(), QSize(64, 64));
        // 96 is not among the stored widths, so this one has to be scaled from another image.
        QCOMPARE(icon.pixmap(96).size(), QSize(96, 96));
    }

    void readIcoImagesSkipsWhatLiesOutside_data()
    {
        const QByteArray a(40, 'a');
        const QByteArray b(10, 'b');
        QTest::addColumn<QByteArray>("ico");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("sizes");
        // The file lists 48 before 16. The byte counts 10 and 40 show that each image moved along
        // with its width.
        QTest::newRow("two images, sorted by width")
            << iconsTestIco({{48, 40, 0, a}, {16, 10, 0, b}}) << QList<int>{16, 48} << QList<int>{10, 40};
        // The stored 0 must be turned into 256 before sorting, or this image would come first.
        QTest::newRow("width 0 means 256")
            << iconsTestIco({{0, 40, 0, a}, {32, 10, 0, b}}) << QList<int>{32, 256} << QList<int>{10, 40};
        // The file has 6 + 16 + 10 = 32 bytes. A second entry would run from 22 to 38, past the
        // end, so reading stops after the first in spite of the count of 3.
        QTest::newRow("count beyond the directory")
            << iconsTestIco({{16, 10, 0, b}}, 3) << QList<int>{16} << QList<int>{10};
        // The second image starts at 38 + 10 = 48 and claims 50 bytes, to 98, but the file ends at
        // 88. Only that entry is dropped.
        QTest::newRow("image past the end")
            << iconsTestIco({{16, 10, 0, b}, {32, 50, 0, a}}) << QList<int>{16} << QList<int>{10};
        // 0xFFFFFFF0 + 0x20 is 0x100000010, which in 32 bits wraps to 16 and would seem to lie
        // inside the file. The end must be worked out in a wider type.
        QTest::newRow("size and offset beyond 32 bits")
            << iconsTestIco({{16, 0xFFFFFFF0u, 0x20u, {}}, {32, 10, 0, b}}) << QList<int>{32}
            << QList<int>{10};
        // Type 2 marks a cursor file, which has the same layout, so the type has to be checked.
        QTest::newRow("cursor file") << iconsTestIco({{16, 10, 0, b}}, -1, 2) << QList<int>{} << QList<int>{};
        // One byte short of the six-byte header, so not even the count can be read in full.
        QTest::newRow("five bytes") << QByteArray("\0\0\1\0\1", 5) << QList<int>{} << QList<int>{};
        QTest::newRow("empty") << QByteArray() << QList<int>{} << QList<int>{};
    }

    void readIcoImagesSkipsWhatLiesOutside()
    {
        QFETCH(QByteArray, ico);
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, sizes);
        QList<int> gotWidths;
        QList<int> gotSizes;
        for (const Theme::IcoImage& image : Theme::readIcoImages(ico)) {
            gotWidths << image.width;
            gotSizes << int(image.image.size());
        }
        QCOMPARE(gotWidths, widths);
        QCOMPARE(gotSizes, sizes);
    }

    void exportIconCopiesTheResourceOverAnOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/quorvale.ico";
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Other content is already there, so the export must replace the file and not merely
        // create it.
        old.write("old bytes");
        old.close();

        QVERIFY(Theme::exportIcon(path));
        QFile resource(":/app/quorvale.ico");
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QFile exported(path);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll(), resource.readAll());

        // The folder doesn't exist; the export reports failure and doesn't create it.
        QVERIFY(!Theme::exportIcon(dir.path() + "/missing/quorvale.ico"));
    }

    void exportIconPngWritesTheAskedSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("written");
        QTest::newRow("an image of the file") << 48 << true;
        // The icon file holds 64 and 128 but not 100, and nothing above 256, so this row and the
        // next need scaling.
        QTest::newRow("between images") << 100 << true;
        QTest::newRow("above the largest image") << 300 << true;
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("negative") << -16 << false;
    }

    void exportIconPngWritesTheAskedSize()
    {
        QFETCH(int, size);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.path() + "/icon.png";
        QCOMPARE(Theme::exportIconPng(path, size), written);
        // A refused size must leave no file behind, not even an empty one.
        QCOMPARE(QFile::exists(path), written);
        if (written) {
            QImage image;
            QVERIFY(image.load(path, "PNG"));
            QCOMPARE(image.size(), QSize(size, size));
        }
    }

    void exportIconPngFailsOnAnUnwritablePath()
    {
        QTemporaryDir dir;
        QVERIFY(!Theme::exportIconPng(dir.path() + "/missing/icon.png", 32));
    }
};

QUORVALE_TEST(ThemeIconsTest)
#include "ThemeIconsTest.moc"
