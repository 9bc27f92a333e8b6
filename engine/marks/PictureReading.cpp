// PictureReading: a watermark's or background's picture file read beside its caller.
#include "marks/PictureReading.h"

#include "program/AppData.h"
#include "qpdf/FlateParallel.h"
#include "save/SafeWrite.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>

#include <exception>
#include <system_error>

namespace {

const QString readingUnreadable = QStringLiteral("The picture couldn't be read.");
const QString readingLog = QStringLiteral("qpdf.log");

// The picture read last, known by the digest of its file's bytes: applying
// the same picture again (another document, the same mark updated) costs no
// decoding and no compressing. One entry, shared by every thread.
struct ReadingLast
{
    std::mutex lock;
    QByteArray digest;
    PageMarks::Picture picture;
};

ReadingLast& readingLast()
{
    static ReadingLast last;
    return last;
}

bool readingLastRead(const QByteArray& digest, PageMarks::Picture* out)
{
    ReadingLast& last = readingLast();
    std::scoped_lock locked(last.lock);
    if (last.digest != digest) {
        return false;
    }
    *out = last.picture;
    return true;
}

void readingKeep(const QByteArray& digest, const PageMarks::Picture& picture)
{
    ReadingLast& last = readingLast();
    std::scoped_lock locked(last.lock);
    last.digest = digest;
    last.picture = picture;
}

// The picture in bytes, decoded. A JPEG larger than the embedded size is
// decoded straight to that size (its decoder scales while it decodes, with the
// same smooth filtering), never at its full size first.
QImage readingDecoded(QByteArray& bytes)
{
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    constexpr int side = PageMarks::maxPictureSide;
    if (reader.format() == "jpeg" && full.isValid() && (full.width() > side || full.height() > side)) {
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio));
    }
    return reader.read();
}

// The picture's red, green and blue bytes and, when some pixel is not
// opaque, its alpha bytes (else empty), not yet compressed.
struct ReadingChannels
{
    QByteArray rgb;
    QByteArray alpha;
};

// The channels of image, 32-bit ARGB, or 32-bit RGB (the same words, every
// pixel opaque).
ReadingChannels readingChannels(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    const qsizetype pixels = qsizetype(width) * height;
    const bool mayShowThrough = image.hasAlphaChannel();
    ReadingChannels channels;
    channels.rgb = QByteArray(pixels * 3, Qt::Uninitialized);
    channels.alpha = QByteArray(mayShowThrough ? pixels : 0, Qt::Uninitialized);
    bool opaque = true;
    char* colour = channels.rgb.data();
    char* cover = channels.alpha.data();
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            *colour++ = char(qRed(pixel));
            *colour++ = char(qGreen(pixel));
            *colour++ = char(qBlue(pixel));
        }
        for (int x = 0; mayShowThrough && x < width; ++x) {
            *cover++ = char(qAlpha(line[x]));
            opaque = opaque && qAlpha(line[x]) == 255;
        }
    }
    if (opaque) {
        channels.alpha.clear();
    }
    return channels;
}

} // namespace

PictureReading::PictureReading(const QString& path) : m_path(path)
{
    try {
        m_thread = std::jthread([this] { read(); });
    } catch (const std::system_error&) {
        read();
    }
}

PictureReading::~PictureReading()
{
    m_dropped = true;
}

bool PictureReading::decoded(QSize* size, bool* masked, QString* error)
{
    if (!waitFor(Stage::Decoded, error)) {
        return false;
    }
    *size = m_size;
    *masked = m_masked;
    return true;
}

bool PictureReading::finished(PageMarks::Picture* out, QString* error)
{
    if (!waitFor(Stage::Finished, error)) {
        return false;
    }
    *out = m_picture;
    return true;
}

bool PictureReading::waitFor(Stage stage, QString* error)
{
    std::unique_lock locked(m_lock);
    m_changed.wait(locked, [this, stage] { return m_stage >= stage; });
    if (!m_error.isEmpty()) {
        *error = m_error;
        return false;
    }
    return true;
}

void PictureReading::reach(Stage stage)
{
    {
        std::scoped_lock locked(m_lock);
        m_stage = stage;
    }
    m_changed.notify_all();
}

void PictureReading::read()
{
    QString error;
    try {
        error = readPicture();
    } catch (const std::exception& e) {
        AppData::appendLog(readingLog,
                           QStringLiteral("picture %1 not read: %2").arg(m_path, QString::fromUtf8(e.what())));
        error = readingUnreadable;
    }
    {
        std::scoped_lock locked(m_lock);
        m_error = error;
        m_stage = Stage::Finished;
    }
    m_changed.notify_all();
}

QString PictureReading::readPicture()
{
    QByteArray bytes;
    const SafeWrite::Outcome outcome = SafeWrite::readFile(m_path, SafeWrite::maxPictureFileBytes, &bytes);
    if (!outcome.ok()) {
        return SafeWrite::readFailedText(outcome, m_path, SafeWrite::maxPictureFileBytes);
    }
    // Known by what the file holds, never by its name: a file changed since
    // is read again.
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (readingLastRead(digest, &m_picture)) {
        m_masked = !m_picture.alpha.isEmpty();
        m_size = m_picture.size;
        return {};
    }
    ReadingChannels channels;
    {
        QImage image = readingDecoded(bytes);
        bytes.clear();
        if (image.isNull() || image.width() < 1 || image.height() < 1) {
            return readingUnreadable;
        }
        constexpr int side = PageMarks::maxPictureSide;
        if (image.width() > side || image.height() > side) {
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // A picture without alpha (a JPEG's) is read as 32-bit RGB: its words
        // are already those of 32-bit ARGB.
        if (image.format() != QImage::Format_RGB32) {
            image = image.convertToFormat(QImage::Format_ARGB32);
        }
        if (image.isNull()) {
            return readingUnreadable;
        }
        m_size = image.size();
        channels = readingChannels(image);
    }
    m_masked = !channels.alpha.isEmpty();
    reach(Stage::Decoded);
    if (m_dropped) {
        return readingUnreadable; // nobody waits for it
    }
    m_picture.size = m_size;
    m_picture.rgb = FlateParallel::compress(channels.rgb);
    channels.rgb.clear();
    m_picture.alpha = m_masked ? FlateParallel::compress(channels.alpha) : QByteArray();
    if (m_picture.rgb.isEmpty() || m_masked == m_picture.alpha.isEmpty()) {
        return readingUnreadable;
    }
    readingKeep(digest, m_picture);
    return {};
}
