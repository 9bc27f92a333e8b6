// WinImaging: picture files through Qt's image readers, libtiff and libheif.
#include "WinImaging.h"

#include "program/FeatureLibrary.h"
#include "save/SafeWrite.h"

#include <QFile>
#include <QImageReader>
#include <QList>

#include <libheif/heif.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace {

const QString imagingNoCodec = QStringLiteral(
    "The installed picture readers can't read this kind of picture (no codec for it is installed).");
const QString imagingUnreadable =
    QStringLiteral("The installed picture readers couldn't read the picture (%1).");
const QString imagingNoPictures = QStringLiteral("The file has no pictures.");
const QString imagingFrameUnreadable = QStringLiteral("Picture %1 of the file couldn't be read (%2).");
const QString imagingTooLarge = QStringLiteral("Picture %1 is too large (%2 x %3 pixels).");
const QString imagingNoMemory = QStringLiteral("Not enough memory for picture %1.");
const QString imagingDecodeFailed = QStringLiteral("Picture %1 couldn't be read (%2).");

void imagingSay(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

bool imagingFits(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width * height <= WinImaging::maxPixels;
}

// One open picture file behind one of the installed readers. A decoder is
// used for one call: select one picture, then decode it.
class ImagingDecoder
{
public:
    virtual ~ImagingDecoder() = default;
    virtual int count() = 0;
    // Moves to picture frame (below count); false with the reader's reason.
    virtual bool select(int frame, QString* reason) = 0;
    // The size the file states for the selected picture; width and height
    // below 0 when the reader can tell it only by decoding.
    virtual QSize statedSize() = 0;
    // The selected picture as the reader gives it. Null on failure, with the
    // reader's reason, or no reason when the picture could not be allocated.
    virtual QImage decode(QString* reason) = 0;
    // The resolution the file gives for the decoded picture, in dots per
    // inch; false when it gives none.
    virtual bool resolution(const QImage& decoded, double* x, double* y) = 0;
};

// libheif and libtiff are opened on the first picture file that needs them;
// their functions by the names of their headers.
struct ImagingHeifCalls
{
    decltype(&::heif_context_alloc) heif_context_alloc = nullptr;
    decltype(&::heif_context_free) heif_context_free = nullptr;
    decltype(&::heif_context_read_from_file) heif_context_read_from_file = nullptr;
    decltype(&::heif_context_get_number_of_top_level_images) heif_context_get_number_of_top_level_images = nullptr;
    decltype(&::heif_context_get_list_of_top_level_image_IDs) heif_context_get_list_of_top_level_image_IDs = nullptr;
    decltype(&::heif_context_get_image_handle) heif_context_get_image_handle = nullptr;
    decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr;
    decltype(&::heif_image_handle_get_height) heif_image_handle_get_height = nullptr;
    decltype(&::heif_image_handle_has_alpha_channel) heif_image_handle_has_alpha_channel = nullptr;
    decltype(&::heif_decode_image) heif_decode_image = nullptr;
    decltype(&::heif_image_release) heif_image_release = nullptr;
    decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly = nullptr;
    decltype(&::heif_image_get_width) heif_image_get_width = nullptr;
    decltype(&::heif_image_get_height) heif_image_get_height = nullptr;
    decltype(&::heif_image_handle_release) heif_image_handle_release = nullptr;
    decltype(&::heif_check_filetype) heif_check_filetype = nullptr;
};

struct ImagingTiffCalls
{
    decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
    decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFOpenExt) TIFFOpenExt = nullptr;
    decltype(&::TIFFClose) TIFFClose = nullptr;
    decltype(&::TIFFSetDirectory) TIFFSetDirectory = nullptr;
    decltype(&::TIFFGetField) TIFFGetField = nullptr;
    decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted = nullptr;
};

const FeatureCalls<ImagingHeifCalls>& imagingHeifLibrary()
{
    static const FeatureCalls<ImagingHeifCalls> library(
        QStringLiteral("Reading HEIF pictures"), "libheif.so.1", QStringLiteral("libheif1"),
        [](FeatureLibrary& heif, ImagingHeifCalls& bound) {
            heif.bind(&bound.heif_context_alloc, "heif_context_alloc");
            heif.bind(&bound.heif_context_free, "heif_context_free");
            heif.bind(&bound.heif_context_read_from_file, "heif_context_read_from_file");
            heif.bind(&bound.heif_context_get_number_of_top_level_images, "heif_context_get_number_of_top_level_images");
            heif.bind(&bound.heif_context_get_list_of_top_level_image_IDs, "heif_context_get_list_of_top_level_image_IDs");
            heif.bind(&bound.heif_context_get_image_handle, "heif_context_get_image_handle");
            heif.bind(&bound.heif_image_handle_get_width, "heif_image_handle_get_width");
            heif.bind(&bound.heif_image_handle_get_height, "heif_image_handle_get_height");
            heif.bind(&bound.heif_image_handle_has_alpha_channel, "heif_image_handle_has_alpha_channel");
            heif.bind(&bound.heif_decode_image, "heif_decode_image");
            heif.bind(&bound.heif_image_release, "heif_image_release");
            heif.bind(&bound.heif_image_get_plane_readonly, "heif_image_get_plane_readonly");
            heif.bind(&bound.heif_image_get_width, "heif_image_get_width");
            heif.bind(&bound.heif_image_get_height, "heif_image_get_height");
            heif.bind(&bound.heif_image_handle_release, "heif_image_handle_release");
            heif.bind(&bound.heif_check_filetype, "heif_check_filetype");
        });
    return library;
}

const ImagingHeifCalls& imagingHeif()
{
    return imagingHeifLibrary().calls();
}

// Whether libheif is there, with the sentence that says it isn't.
bool imagingHeifReady(QString* error)
{
    return imagingHeifLibrary().isReady(error);
}

const FeatureCalls<ImagingTiffCalls>& imagingTiffLibrary()
{
    static const FeatureCalls<ImagingTiffCalls> library(
        QStringLiteral("Reading the resolution of TIFF pictures"), "libtiff.so.6", QStringLiteral("libtiff6"),
        [](FeatureLibrary& tiff, ImagingTiffCalls& bound) {
            tiff.bind(&bound.TIFFOpenOptionsAlloc, "TIFFOpenOptionsAlloc");
            tiff.bind(&bound.TIFFOpenOptionsFree, "TIFFOpenOptionsFree");
            tiff.bind(&bound.TIFFOpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
            tiff.bind(&bound.TIFFOpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
            tiff.bind(&bound.TIFFOpenExt, "TIFFOpenExt");
            tiff.bind(&bound.TIFFClose, "TIFFClose");
            tiff.bind(&bound.TIFFSetDirectory, "TIFFSetDirectory");
            tiff.bind(&bound.TIFFGetField, "TIFFGetField");
            tiff.bind(&bound.TIFFGetFieldDefaulted, "TIFFGetFieldDefaulted");
        });
    return library;
}

const ImagingTiffCalls& imagingTiff()
{
    return imagingTiffLibrary().calls();
}

int imagingTiffQuiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The resolution tags of TIFF directory frame, in dots per inch. Qt reports
// its own default where a file has none; only libtiff tells the two apart.
bool imagingTiffResolution(const QString& path, int frame, double* x, double* y)
{
    // Without libtiff the picture keeps the size of its pixels at the
    // readers' default resolution.
    const ImagingTiffCalls& tiffCalls = imagingTiff();
    if (!imagingTiffLibrary().isReady(nullptr)) {
        return false;
    }
    std::unique_ptr<TIFFOpenOptions, decltype(ImagingTiffCalls::TIFFOpenOptionsFree)> options(
        tiffCalls.TIFFOpenOptionsAlloc(), tiffCalls.TIFFOpenOptionsFree);
    if (!options) {
        return false;
    }
    tiffCalls.TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &imagingTiffQuiet, nullptr);
    tiffCalls.TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &imagingTiffQuiet, nullptr);
    std::unique_ptr<TIFF, decltype(ImagingTiffCalls::TIFFClose)> tiff(
        tiffCalls.TIFFOpenExt(QFile::encodeName(path).constData(), "r", options.get()), tiffCalls.TIFFClose);
    if (!tiff || !tiffCalls.TIFFSetDirectory(tiff.get(), tdir_t(frame))) {
        return false;
    }
    float resolutionX = 0;
    float resolutionY = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!tiffCalls.TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &resolutionX) ||
        !tiffCalls.TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &resolutionY)) {
        return false;
    }
    tiffCalls.TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // Unit "none" gives only the aspect ratio of the pixels, no resolution.
    const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
    if (!(perInch > 0) || !(resolutionX > 0) || !(resolutionY > 0) || !std::isfinite(resolutionX) ||
        !std::isfinite(resolutionY)) {
        return false;
    }
    *x = resolutionX * perInch;
    *y = resolutionY * perInch;
    return true;
}

class ImagingQtDecoder : public ImagingDecoder
{
public:
    explicit ImagingQtDecoder(const QString& path) : m_path(path), m_reader(path)
    {
        m_reader.setAllocationLimit(WinImaging::maxAllocationMiB);
    }

    bool open(QString* error)
    {
        if (m_reader.canRead()) {
            m_tiff = m_reader.format() == "tiff";
            return true;
        }
        // The readers decide by the file's content: none taking it is a
        // kind of picture no reader is installed for.
        imagingSay(error, m_reader.error() == QImageReader::UnsupportedFormatError
                              ? imagingNoCodec
                              : imagingUnreadable.arg(m_reader.errorString()));
        return false;
    }

    int count() override
    {
        // A reader that can read a file but not count its pictures reads one.
        const int count = m_reader.imageCount();
        return count > 0 ? count : 1;
    }

    bool select(int frame, QString* reason) override
    {
        m_frame = frame;
        if (frame == 0 || m_reader.jumpToImage(frame)) {
            return true;
        }
        // Readers of animations only go forward, one decoded picture at a time.
        for (int i = 0; i < frame; ++i) {
            QImage skipped;
            if (!m_reader.read(&skipped)) {
                *reason = m_reader.errorString();
                return false;
            }
        }
        return true;
    }

    QSize statedSize() override { return m_reader.size(); }

    QImage decode(QString* reason) override
    {
        QImage image;
        if (!m_reader.read(&image)) {
            *reason = m_reader.errorString();
        }
        return image;
    }

    bool resolution(const QImage& decoded, double* x, double* y) override
    {
        if (m_tiff) {
            return imagingTiffResolution(m_path, m_frame, x, y);
        }
        // The other readers leave a new picture's default where the file
        // states nothing.
        const QImage fresh(1, 1, QImage::Format_Mono);
        if (decoded.dotsPerMeterX() == fresh.dotsPerMeterX() &&
            decoded.dotsPerMeterY() == fresh.dotsPerMeterY()) {
            return false;
        }
        *x = decoded.dotsPerMeterX() * 0.0254;
        *y = decoded.dotsPerMeterY() * 0.0254;
        return *x > 0 && *y > 0;
    }

private:
    QString m_path;
    QImageReader m_reader;
    int m_frame = 0;
    bool m_tiff = false;
};

// HEIC and HEIF files (and AVIF, which libheif reads as well). Their
// containers state no resolution.
class ImagingHeifDecoder : public ImagingDecoder
{
public:
    ImagingHeifDecoder() : m_context(imagingHeif().heif_context_alloc()) {}
    ~ImagingHeifDecoder() override
    {
        releaseHandle();
        if (m_context) {
            imagingHeif().heif_context_free(m_context);
        }
    }
    ImagingHeifDecoder(const ImagingHeifDecoder&) = delete;
    ImagingHeifDecoder& operator=(const ImagingHeifDecoder&) = delete;

    bool open(const QString& path, QString* error)
    {
        if (!m_context) {
            imagingSay(error, imagingUnreadable.arg(QStringLiteral("out of memory")));
            return false;
        }
        const heif_error opened =
            imagingHeif().heif_context_read_from_file(m_context, QFile::encodeName(path).constData(), nullptr);
        if (opened.code != heif_error_Ok) {
            imagingSay(error, imagingUnreadable.arg(QString::fromUtf8(opened.message)));
            return false;
        }
        const int count = imagingHeif().heif_context_get_number_of_top_level_images(m_context);
        if (count > 0) {
            m_ids.resize(count);
            m_ids.resize(imagingHeif().heif_context_get_list_of_top_level_image_IDs(m_context, m_ids.data(), count));
        }
        return true;
    }

    int count() override { return int(m_ids.size()); }

    bool select(int frame, QString* reason) override
    {
        releaseHandle();
        const heif_error got = imagingHeif().heif_context_get_image_handle(m_context, m_ids.at(frame), &m_handle);
        if (got.code != heif_error_Ok) {
            m_handle = nullptr;
            *reason = QString::fromUtf8(got.message);
            return false;
        }
        return true;
    }

    QSize statedSize() override
    {
        return QSize(imagingHeif().heif_image_handle_get_width(m_handle), imagingHeif().heif_image_handle_get_height(m_handle));
    }

    QImage decode(QString* reason) override
    {
        const bool alpha = imagingHeif().heif_image_handle_has_alpha_channel(m_handle) != 0;
        heif_image* decoded = nullptr;
        const heif_error made =
            imagingHeif().heif_decode_image(m_handle, &decoded, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
        if (made.code != heif_error_Ok || !decoded) {
            *reason = QString::fromUtf8(made.message);
            return {};
        }
        std::unique_ptr<heif_image, decltype(ImagingHeifCalls::heif_image_release)> owned(decoded, imagingHeif().heif_image_release);
        int stride = 0;
        const uint8_t* plane = imagingHeif().heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        const int width = imagingHeif().heif_image_get_width(decoded, heif_channel_interleaved);
        const int height = imagingHeif().heif_image_get_height(decoded, heif_channel_interleaved);
        if (!plane || width <= 0 || height <= 0) {
            *reason = QStringLiteral("no pixels");
            return {};
        }
        QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (image.isNull()) {
            return {};
        }
        const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
        for (int y = 0; y < height; ++y) {
            std::memcpy(image.scanLine(y), plane + qsizetype(y) * stride, rowBytes);
        }
        return image;
    }

    bool resolution(const QImage&, double*, double*) override { return false; }

private:
    void releaseHandle()
    {
        if (m_handle) {
            imagingHeif().heif_image_handle_release(m_handle);
            m_handle = nullptr;
        }
    }

    heif_context* m_context = nullptr;
    heif_image_handle* m_handle = nullptr;
    QList<heif_item_id> m_ids;
};

// Whether the first 12 bytes of a file open an ISO media file of one of the
// HEIF and AVIF brands.
bool imagingIsHeifBrand(const QByteArray& head)
{
    static const QList<QByteArray> brands{"heic", "heix", "hevc", "hevx", "heim", "heis",
                                          "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
    return head.mid(4, 4) == "ftyp" && brands.contains(head.mid(8, 4));
}

// The file behind the reader that takes it: libheif for what its first bytes
// name as HEIF, Qt's readers for everything else.
std::unique_ptr<ImagingDecoder> imagingOpen(const QString& path, QString* error)
{
    // Only a regular file is opened, without waiting: each reader below opens
    // the path again, and a pipe or a device would hold it.
    const SafeWrite::Outcome looked = SafeWrite::checkRegularFile(path);
    if (looked.refusal == SafeWrite::Refusal::notRegular) {
        imagingSay(error, SafeWrite::readRefusedText(looked, path));
        return nullptr;
    }
    QFile file;
    const QByteArray head = SafeWrite::openRegularFile(path, &file) ? file.read(12) : QByteArray();
    file.close();
    QString heifMissing;
    if (head.size() == 12 && !imagingHeifReady(&heifMissing)) {
        // Without libheif only the brand of the file's first box tells a
        // HEIF picture, which then can't be read.
        if (imagingIsHeifBrand(head)) {
            imagingSay(error, heifMissing);
            return nullptr;
        }
    } else if (head.size() == 12) {
        const heif_filetype_result kind = imagingHeif().heif_check_filetype(
            reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
        if (kind == heif_filetype_yes_unsupported) {
            imagingSay(error, imagingNoCodec);
            return nullptr;
        }
        if (kind == heif_filetype_yes_supported) {
            auto heif = std::make_unique<ImagingHeifDecoder>();
            if (!heif->open(path, error)) {
                return nullptr;
            }
            return heif;
        }
    }
    auto qt = std::make_unique<ImagingQtDecoder>(path);
    if (!qt->open(error)) {
        return nullptr;
    }
    return qt;
}

// Grey sources: grey formats, and paletted ones whose colours are all grey
// (1-bit black and white among them).
bool imagingIsGrey(const QImage& image)
{
    const QImage::Format format = image.format();
    if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16) {
        return true;
    }
    if (format != QImage::Format_Mono && format != QImage::Format_MonoLSB &&
        format != QImage::Format_Indexed8) {
        return false;
    }
    const QList<QRgb> colors = image.colorTable();
    return !colors.isEmpty() &&
           std::all_of(colors.cbegin(), colors.cend(), [](QRgb c) { return qAlpha(c) == 255 && qIsGray(c); });
}

// Turns the decoded picture into one of the three formats handed out: grey
// sources in 8-bit grey, sources with transparency in ARGB32, all others in
// RGB32 with every alpha byte 0xFF. In place wherever Qt can convert so, so
// that a large picture is not held twice. False when the conversion couldn't
// be allocated.
bool imagingToPageFormat(QImage& image)
{
    if (imagingIsGrey(image)) {
        image.convertTo(QImage::Format_Grayscale8);
        return !image.isNull();
    }
    if (image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_ARGB32);
        return !image.isNull();
    }
    image.convertTo(QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] |= 0xFF000000u;
        }
    }
    return true;
}

bool imagingRead(const QString& path, unsigned frame, WinImaging::Frame* out, QString* error)
{
    const std::unique_ptr<ImagingDecoder> decoder = imagingOpen(path, error);
    if (!decoder) {
        return false;
    }
    const QString number = QString::number(qulonglong(frame) + 1);
    const int count = decoder->count();
    QString reason;
    if (qint64(frame) >= count) {
        imagingSay(error, imagingFrameUnreadable.arg(number, QStringLiteral("the file has %1").arg(count)));
        return false;
    }
    if (!decoder->select(int(frame), &reason)) {
        imagingSay(error, imagingFrameUnreadable.arg(number, reason));
        return false;
    }
    if (!WinImaging::checkSize(decoder->statedSize(), frame, error)) {
        return false;
    }
    QImage decoded = decoder->decode(&reason);
    if (decoded.isNull()) {
        imagingSay(error,
                   reason.isEmpty() ? imagingNoMemory.arg(number) : imagingDecodeFailed.arg(number, reason));
        return false;
    }
    if (!WinImaging::checkSize(decoded.size(), frame, error)) {
        return false;
    }
    double x = 0;
    double y = 0;
    const bool hasResolution = decoder->resolution(decoded, &x, &y);
    if (!imagingToPageFormat(decoded)) {
        imagingSay(error, imagingNoMemory.arg(number));
        return false;
    }
    if (hasResolution) {
        out->dpiX = x;
        out->dpiY = y;
    }
    out->image = std::move(decoded);
    return true;
}

} // namespace

int WinImaging::frameCount(const QString& path, QString* error)
{
    try {
        const std::unique_ptr<ImagingDecoder> decoder = imagingOpen(path, error);
        if (!decoder) {
            return 0;
        }
        const int count = decoder->count();
        if (count <= 0) {
            imagingSay(error, imagingNoPictures);
            return 0;
        }
        return count;
    } catch (const std::bad_alloc&) {
        imagingSay(error, imagingUnreadable.arg(QStringLiteral("out of memory")));
        return 0;
    } catch (...) {
        imagingSay(error, imagingUnreadable.arg(QStringLiteral("an unexpected error")));
        return 0;
    }
}

bool WinImaging::readFrame(const QString& path, unsigned frame, Frame* out, QString* error)
{
    try {
        return imagingRead(path, frame, out, error);
    } catch (const std::bad_alloc&) {
        imagingSay(error, imagingNoMemory.arg(qulonglong(frame) + 1));
        return false;
    } catch (...) {
        imagingSay(error, imagingUnreadable.arg(QStringLiteral("an unexpected error")));
        return false;
    }
}

bool WinImaging::checkSize(QSize stated, unsigned frame, QString* error)
{
    if (stated.width() < 0 || stated.height() < 0 || imagingFits(stated.width(), stated.height())) {
        return true;
    }
    imagingSay(error, imagingTooLarge.arg(qulonglong(frame) + 1).arg(stated.width()).arg(stated.height()));
    return false;
}

QString WinImaging::hresultText(quint32 code)
{
    return QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
}
