/*
 * Makes input for tests of text recognition: known lines are drawn as grey pictures and the
 * pictures are laid over whole PDF pages, like scans. The same dpi belongs in printed() and
 * scanDocument(), since it turns points into pixels in one and pixels into points in the other.
 * Apart from that, DataFolder changes TESSDATA_PREFIX for as long as the object lives.
 */
#include "OcrFixtures.h"

#include "ContentFixtures.h"
#include "TestPdf.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

QStringList OcrFixtures::sampleLines(int count)
{
    static const QStringList text = {
        QStringLiteral("Scanned pages become searchable after recognition"),
        QStringLiteral("The quick brown fox jumps over the lazy dog"),
        QStringLiteral("Invoices and letters arrive on paper every morning"),
        QStringLiteral("Each word is laid invisibly over the picture"),
        QStringLiteral("Searching and copying work while the page looks unchanged"),
        QStringLiteral("Seven clerks filed the reports before lunch"),
        QStringLiteral("The library keeps old newspapers in its basement"),
        QStringLiteral("Careful readers notice every missing letter"),
        QStringLiteral("Printed forms travel between offices by post"),
        QStringLiteral("Another paragraph follows the first one closely"),
        QStringLiteral("Numbers such as 2024 and 4711 appear as well"),
        QStringLiteral("The last line of the page ends the sample text"),
    };
    // A count above twelve gives all twelve lines.
    return text.mid(0, count);
}

// The point, in pixels, where printed() starts its first line before any turn: one inch from the
// left, and one inch plus the font's ascent from the top. Font and size must be set as in
// printed(), or the two no longer agree.
QPointF OcrFixtures::firstBaseline(double dpi, double sizePt)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(int(std::lround(sizePt * dpi / 72.0)));
    return QPointF(dpi, dpi + QFontMetricsF(font).ascent());
}

QImage OcrFixtures::printed(QSize pixels, double dpi, const QStringList& lines, double sizePt, double turn)
{
    QImage canvas(pixels, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Liberation Sans"));
    // A point is 1/72 inch, so 12 pt at 300 dpi makes 50 pixels. Setting pixels keeps the text
    // independent of the resolution QImage assumes.
    font.setPixelSize(int(std::lround(sizePt * dpi / 72.0)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QPointF centre(pixels.width() / 2.0, pixels.height() / 2.0);
    // Moves the origin to the centre, turns, and moves it back, so the page turns about its
    // middle; positive degrees turn clockwise.
    painter.translate(centre);
    painter.rotate(turn);
    painter.translate(-centre);
    QPointF baseline = firstBaseline(dpi, sizePt);
    for (const QString& line : lines) {
        painter.drawText(baseline, line);
        baseline.ry() += 1.6 * font.pixelSize();
    }
    painter.end();
    QImage grey = canvas.convertToFormat(QImage::Format_Grayscale8);
    // An inch is 0.0254 m: 300 dpi becomes 11811 dots per metre.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    grey.setDotsPerMeterX(dotsPerMeter);
    grey.setDotsPerMeterY(dotsPerMeter);
    return grey;
}

QByteArray OcrFixtures::scanDocument(const QList<QImage>& pictures, double dpi)
{
    QList<TestPdf::Page> pages;
    for (const QImage& picture : pictures) {
        // At 300 dpi a picture of 2550 x 3300 pixels gets a page of 612 x 792 points.
        pages.append(TestPdf::Page{QSizeF(picture.width() * 72.0 / dpi, picture.height() * 72.0 / dpi)});
    }
    QByteArray pdf = TestPdf::build(pages);
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const QSizeF size = pages.at(i).size;
        pdf = ContentFixtures::withImage(pdf, int(i), pictures.at(i), QRectF(QPointF(0, 0), size));
    }
    return pdf;
}

// Both members are read before the body changes the variable. An empty folder removes it.
OcrFixtures::DataFolder::DataFolder(const QString& folder)
    : m_had(qEnvironmentVariableIsSet("TESSDATA_PREFIX")), m_old(qgetenv("TESSDATA_PREFIX"))
{
    if (folder.isEmpty()) {
        qunsetenv("TESSDATA_PREFIX");
    } else {
        qputenv("TESSDATA_PREFIX", QFile::encodeName(folder));
    }
}

// m_had tells a variable that was unset from one that was set but empty. Nested objects must end
// in reverse order to bring back the first value.
OcrFixtures::DataFolder::~DataFolder()
{
    if (m_had) {
        qputenv("TESSDATA_PREFIX", m_old);
    } else {
        qunsetenv("TESSDATA_PREFIX");
    }
}
