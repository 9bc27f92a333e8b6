// Convert: text files and pictures made into pages by the program itself.
#include "Convert.h"

#include "WinImaging.h"
#include "content/FontLookup.h"
#include "save/SafeWrite.h"
#include "save/SafeWriteDevice.h"
#include "syntax/Windows1252.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

namespace {

const QString pagesFileUnopened = QStringLiteral("The file couldn't be opened.");
const QString pagesTextTooLarge =
    QStringLiteral("The text file is over 64 MB; Quorvale makes PDFs from text files up to that size.");
// With the system's reason (a full disk, a file-size limit) when it gave one.
const QString pagesPdfUnwritten = QStringLiteral("The PDF couldn't be written.");
const QString pagesPdfUnwrittenBecause = QStringLiteral("The PDF couldn't be written (%1).");
const QString pagesNoFont =
    QStringLiteral("No font is installed to set the text in, so no PDF was made (install fonts-dejavu-core).");
const QString pagesPictureUnopened = QStringLiteral("The picture couldn't be opened.");
const QString pagesPictureUnread = QStringLiteral("The picture couldn't be read (%1).");
const QString pagesPictureTooLarge =
    QStringLiteral("The picture file is over %1 MB; Quorvale makes pages from pictures up to that size.");

constexpr int pagesDpi = 600;
constexpr double pagesMargin = 54;

// The text of a file: by its byte-order mark, else UTF-8, else (invalid
// UTF-8) the Windows code page that text without a mark was written in. The
// system code page here is UTF-8 itself, so it cannot be the fallback. Line
// ends become line feeds; a form feed is only a line end.
QString pagesDecodeText(const QByteArray& bytes)
{
    QString text;
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked);
        text = decoder(bytes);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8(bytes);
        if (utf8.hasError()) {
            text = Windows1252::decode(bytes, Windows1252::Undefined::ControlCharacter);
        }
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\f'), QLatin1Char('\n'));
    return text;
}

void pagesSay(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

quint16 pagesBigEndian16(const QByteArray& data, qsizetype at)
{
    return quint16((quint16(static_cast<unsigned char>(data.at(at))) << 8) |
                   static_cast<unsigned char>(data.at(at + 1)));
}

} // namespace

bool Convert::isReadableSource(const QString& source, QString* reason)
{
    if (isWebAddress(source)) {
        return true;
    }
    const SafeWrite::Outcome looked = SafeWrite::checkRegularFile(source);
    if (looked.refusal == SafeWrite::Refusal::notRegular) {
        *reason = SafeWrite::readRefusedText(looked, source);
        return false;
    }
    return true;
}

bool Convert::textToPdf(const QString& source, const QString& outPdf, const Options& options, QString* error,
                        const std::function<bool()>& stopRequested)
{
    const auto stopped = [&stopRequested, error] {
        if (stopRequested && stopRequested()) {
            *error = stoppedSentence;
            return true;
        }
        return false;
    };
    QString text;
    {
        QByteArray bytes;
        const SafeWrite::Outcome read = SafeWrite::readFile(source, maxTextBytes, &bytes);
        if (!read.ok()) {
            *error = read.refusal == SafeWrite::Refusal::tooLarge     ? pagesTextTooLarge
                     : read.refusal == SafeWrite::Refusal::notRegular ? SafeWrite::readRefusedText(read, source)
                                                                      : pagesFileUnopened;
            return false;
        }
        text = pagesDecodeText(bytes);
    }
    if (stopped()) {
        return false;
    }

    // Written beside its target and put in its place whole: a failed write
    // leaves nothing behind and says why.
    SafeWriteDevice output(outPdf);
    if (!output.begun().ok()) {
        *error = SafeWrite::targetRefusedText(output.begun(), outPdf);
        return false;
    }
    QPdfWriter writer(&output);
    writer.setCreator(QStringLiteral("Quorvale"));
    writer.setTitle(QFileInfo(source).fileName());
    writer.setResolution(pagesDpi);
    const QSizeF paper = options.paper.isValid() && !options.paper.isEmpty() ? options.paper : defaultPaper();
    writer.setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                                     QPageLayout::Portrait,
                                     QMarginsF(pagesMargin, pagesMargin, pagesMargin, pagesMargin),
                                     QPageLayout::Point, QMarginsF(0, 0, 0, 0)));

    // Windows families stand for their installed twins (Consolas is DejaVu
    // Sans Mono), so the default font stays fixed-width.
    QString family = options.textFont.isEmpty() ? QStringLiteral("Consolas") : options.textFont;
    const QString installed = installedFamilyFor(family);
    if (!installed.isEmpty()) {
        family = installed;
    }
    QFont font(family);
    font.setPointSizeF(std::clamp(options.textSize, 4.0, 72.0));
    // Without a font every letter would be drawn as a box and the PDF would
    // hold no text at all.
    if (!anyFontInstalled()) {
        *error = pagesNoFont;
        return false;
    }
    // Latin text is set letter by letter: a ligature ("fi") would be written
    // as a character of its own (U+FB01), which search and copy then miss.
    // Scripts that need shaping keep it.
    font.setStyleStrategy(QFont::PreferNoShaping);

    QTextDocument document;
    // Measured on the writer, at its resolution.
    document.documentLayout()->setPaintDevice(&writer);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * QFontMetricsF(font, &writer).horizontalAdvance(QLatin1Char(' ')));
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    const QRectF paint = writer.pageLayout().paintRectPixels(writer.resolution());
    document.setPageSize(paint.size());

    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = pagesPdfUnwritten;
        return false;
    }
    const double w = paint.width();
    const double h = paint.height();
    // The application's palette is the window theme's (pale text in the dark
    // one); a page takes none of it: black text on white.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    const int pages = std::max(document.pageCount(), 1);
    for (int i = 0; i < pages; ++i) {
        if (stopped()) {
            painter.end();
            return false;
        }
        if (i > 0) {
            writer.newPage();
        }
        painter.save();
        painter.translate(0, -i * h);
        context.clip = QRectF(0, i * h, w, h);
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    if (const int failed = output.finish(); failed != 0) {
        *error = pagesPdfUnwrittenBecause.arg(SafeWrite::errorText(failed));
        return false;
    }
    if (!isPdfFile(outPdf)) {
        *error = pagesPdfUnwritten;
        return false;
    }
    return true;
}

bool Convert::needsWinImaging(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Anything but a regular file goes to WinImaging, which refuses it
    // without opening it: Qt's reader would wait on a pipe.
    return suffix == QLatin1String("tif") || suffix == QLatin1String("tiff") ||
           SafeWrite::checkRegularFile(path).refusal == SafeWrite::Refusal::notRegular ||
           !QImageReader(path).canRead();
}

int Convert::pictureCount(const QString& path, QString* error)
{
    return needsWinImaging(path) ? WinImaging::frameCount(path, error) : 1;
}

bool Convert::readPicture(const QString& path, int frame, PicturePage* out, QString* error)
{
    if (needsWinImaging(path)) {
        return decodePicture(path, frame, out, error);
    }
    QImageReader reader(path);
    // A picture's stated size is checked before anything is read or decoded.
    if (!WinImaging::checkSize(reader.size(), unsigned(std::max(frame, 0)), error)) {
        return false;
    }
    const QByteArray format = reader.format().toLower();
    if (format == "jpeg" || format == "jpg") {
        PicturePage page;
        const SafeWrite::Outcome read =
            SafeWrite::readFile(path, qint64(WinImaging::maxAllocationMiB) << 20, &page.bytes);
        if (!read.ok()) {
            pagesSay(error, read.refusal == SafeWrite::Refusal::tooLarge
                                ? pagesPictureTooLarge.arg(WinImaging::maxAllocationMiB)
                            : read.refusal == SafeWrite::Refusal::notRegular ? SafeWrite::readRefusedText(read, path)
                                                                             : pagesPictureUnopened);
            return false;
        }
        page.size = reader.size();
        page.flags = uint(reader.transformation());
        jfifDensity(page.bytes, &page.dpiX, &page.dpiY);
        if (page.size.isValid()) {
            *out = page;
            return true;
        }
    }
    return decodePicture(path, frame, out, error);
}

bool Convert::decodePicture(const QString& path, int frame, PicturePage* out, QString* error)
{
    PicturePage page;
    if (needsWinImaging(path)) {
        WinImaging::Frame decoded;
        if (!WinImaging::readFrame(path, unsigned(std::max(frame, 0)), &decoded, error)) {
            return false;
        }
        page.image = decoded.image;
        page.dpiX = decoded.dpiX;
        page.dpiY = decoded.dpiY;
    } else {
        QImageReader reader(path);
        reader.setAllocationLimit(WinImaging::maxAllocationMiB);
        reader.setAutoTransform(true);
        if (!WinImaging::checkSize(reader.size(), unsigned(std::max(frame, 0)), error)) {
            return false;
        }
        page.image = reader.read();
        if (page.image.isNull()) {
            pagesSay(error, pagesPictureUnread.arg(reader.errorString()));
            return false;
        }
        if (!WinImaging::checkSize(page.image.size(), unsigned(std::max(frame, 0)), error)) {
            return false;
        }
        page.dpiX = page.image.dotsPerMeterX() * 0.0254;
        page.dpiY = page.image.dotsPerMeterY() * 0.0254;
    }
    page.size = page.image.size();
    page.reduceToGray();
    *out = page;
    return true;
}

void Convert::jfifDensity(const QByteArray& jpeg, double* dpiX, double* dpiY)
{
    *dpiX = 0;
    *dpiY = 0;
    const qsizetype length = jpeg.size();
    if (length < 4 || static_cast<unsigned char>(jpeg.at(0)) != 0xFF ||
        static_cast<unsigned char>(jpeg.at(1)) != 0xD8) {
        return;
    }
    qsizetype c = 2;
    while (c + 4 <= length) {
        const auto marker = static_cast<unsigned char>(jpeg.at(c + 1));
        if (static_cast<unsigned char>(jpeg.at(c)) != 0xFF || marker == 0xD9 || marker == 0xDA) {
            return;
        }
        const qsizetype segment = pagesBigEndian16(jpeg, c + 2);
        if (marker == 0xE0 && segment >= 16 && c + 16 <= length && jpeg.mid(c + 4, 5) == QByteArray("JFIF", 5)) {
            const auto units = static_cast<unsigned char>(jpeg.at(c + 11));
            const double x = pagesBigEndian16(jpeg, c + 12);
            const double y = pagesBigEndian16(jpeg, c + 14);
            if (units == 1) {
                *dpiX = x;
                *dpiY = y;
            } else if (units == 2) {
                *dpiX = x * 2.54;
                *dpiY = y * 2.54;
            }
            return;
        }
        c += segment + 2;
    }
}
