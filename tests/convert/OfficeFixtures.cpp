// Inputs of the Office writer tests.
#include "OfficeFixtures.h"

#include "OfficeZipWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>

namespace OfficeFixtures {

TextBlock block(const QString& text, const QRectF& bounds, double size, int lines)
{
    TextBlock block;
    block.text = text;
    block.bounds = bounds;
    block.fontName = QStringLiteral("Helvetica");
    block.fontSize = size;
    block.color = QColor(Qt::black);
    block.lines = lines;
    // A single line has no next line to be apart from and gets 0; three lines of size 10 get 12.
    // The bounds aren't worked out from this, so a caller passes a height that suits the lines.
    block.lineSpacing = lines > 1 ? size * 1.2 : 0;
    return block;
}

OfficeExport::Page page(QSizeF size, const QList<TextBlock>& blocks, int number)
{
    OfficeExport::Page page;
    page.number = number;
    page.size = size;
    page.blocks = blocks;
    return page;
}

QImage drawing(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // Starts a quarter in and takes half of each side: in a picture of 200 x 100 the rectangle is
    // 100 x 50 at (50, 25).
    painter.fillRect(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2), QColor(40, 90, 200));
    return picture;
}

QImage photo(QSize size)
{
    // Noise in blocks, so that it survives being scaled down smoothly.
    QImage noise(64, 64, QImage::Format_RGB32);
    // The fixed seed gives the same picture in each run.
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    // Fast scaling copies pixels without blending: at 640 x 640 each noise pixel becomes a
    // hard-edged block of 10 x 10. The aspect ratio is ignored so that the result has exactly the
    // asked size.
    return noise.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Stays empty when Qt has no writer for the format.
QByteArray encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// The text goes into the PDF string as it is, so a caller must already have escaped parentheses
// and backslashes. Numbers carry six significant digits.
QByteArray text(double x, double y, const QByteArray& text, int font, double size)
{
    return "BT /F" + QByteArray::number(font) + " " + QByteArray::number(size) + " Tf " +
           QByteArray::number(x) + " " + QByteArray::number(y) + " Td (" + text + ") Tj ET\n";
}

FileForWriting::FileForWriting(const QString& path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
{
}

FileForWriting::~FileForWriting()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool WrittenPackage::write(OfficeExport::Writer& writer, const QList<OfficeExport::Page>& pages,
                           const QString& suffix)
{
    // The count goes up with each call, failed ones too, so no package overwrites an earlier one:
    // 1.docx, then 2.docx.
    path = m_dir.filePath(QStringLiteral("%1.%2").arg(++m_files).arg(suffix));
    entries.clear();
    // The temporary closes its descriptor as soon as this condition is evaluated; addPage and
    // finish work on the writer's own copy.
    if (!writer.open(FileForWriting(path).fd(), path, QStringLiteral("Test"))) {
        return false;
    }
    for (const OfficeExport::Page& page : pages) {
        if (!writer.addPage(page)) {
            return false;
        }
    }
    if (!writer.finish()) {
        return false;
    }
    entries = OfficePackageReader::read(path);
    return true;
}

QString WrittenPackage::part(const QString& name) const
{
    return QString::fromUtf8(OfficePackageReader::part(entries, name));
}

} // namespace OfficeFixtures

bool OfficeFixtures::writeOdt(const QString& path)
{
    OfficeExport::ZipWriter zip;
    // The mimetype entry comes first and uncompressed, as OpenDocument asks, so that the type can
    // be read at a fixed place. The chain ends at the first step that fails. The descriptor's
    // temporary lives until the whole expression is done, close included.
    return zip.open(FileForWriting(path).fd(), path) && zip.add("mimetype", "application/vnd.oasis.opendocument.text", false) &&
           zip.add("META-INF/manifest.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
                   "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
                   "<manifest:file-entry manifest:full-path=\"/\" "
                   "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
                   "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                   "</manifest:manifest>",
                   true) &&
           zip.add("content.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
                   "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
                   "<office:body><office:text><text:p>Minutes of the orchard meeting</text:p>"
                   "</office:text></office:body></office:document-content>",
                   true) &&
           zip.close();
}
