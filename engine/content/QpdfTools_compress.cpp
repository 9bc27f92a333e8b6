// QpdfTools: the compressed copy (pictures scaled down and stored as JPEG, fonts subset, extras dropped).
#include "content/QpdfToolsContent.h"

#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"

#include "content/CompressOptions.h"
#include "content/PlacementReader.h"
#include "program/AppData.h"
#include "program/FeatureLibrary.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace {

const QString compressLog = QStringLiteral("qpdf.log");
// Pictures narrower or lower than this are never touched.
constexpr int compressMinSide = 16;
// Decoded pictures larger than this are left as they are rather than held in
// memory whole.
constexpr qint64 compressMaxSamples = qint64(256) * 1024 * 1024;
// A new JPEG replaces a picture only when it is at most this part of the
// stored length.
constexpr double compressKeepRatio = 0.9;
// A picture that one placement spreads over at least this part of its page
// is taken for a scanned page.
constexpr double compressScanShare = 0.75;
// The quality range the engine writes JPEG data in.
constexpr int compressMinQuality = 10;
constexpr int compressMaxQuality = 100;
// qpdf's Flate level for the copy, and the library default it goes back to.
constexpr int compressFlateLevel = 9;
constexpr int compressFlateDefault = -1;

// Collects decoded stream data up to an exact length and stops the decoding
// by throwing as soon as more comes, so that a stream which inflates beyond
// what its picture needs is never held.
class CompressSink : public Pipeline
{
public:
    explicit CompressSink(qint64 expected) : Pipeline("picture", nullptr), m_expected(expected)
    {
        m_data.reserve(qsizetype(expected));
    }

    void write(unsigned char const* data, size_t len) override
    {
        if (qint64(len) > m_expected - m_data.size()) {
            throw std::length_error("the picture decodes to more data than its size");
        }
        m_data.append(reinterpret_cast<const char*>(data), qsizetype(len));
    }
    void finish() override {}

    QByteArray take() { return std::move(m_data); }

private:
    qint64 m_expected;
    QByteArray m_data;
};

// Raises qpdf's Flate level for one write and puts the default back when it
// goes, also when the write throws. Held only under QpdfTools::writeLock.
class CompressFlateLevel
{
public:
    CompressFlateLevel() { Pl_Flate::setCompressionLevel(compressFlateLevel); }
    ~CompressFlateLevel() { Pl_Flate::setCompressionLevel(compressFlateDefault); }
    CompressFlateLevel(const CompressFlateLevel&) = delete;
    CompressFlateLevel& operator=(const CompressFlateLevel&) = delete;
};

// A picture's number of colour channels: 1 or 3 for the colour spaces the
// copy re-encodes, 0 for any other.
int compressChannels(QPDFObjectHandle space)
{
    if (space.isName()) {
        const std::string name = space.getName();
        return name == "/DeviceGray" ? 1 : name == "/DeviceRGB" ? 3 : 0;
    }
    if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isName() &&
        space.getArrayItem(0).getName() == "/ICCBased" && space.getArrayItem(1).isStream()) {
        QPDFObjectHandle n = space.getArrayItem(1).getDict().getKey("/N");
        if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) {
            return int(n.getIntValue());
        }
    }
    return 0;
}

// A /Width or /Height truncated to an integer; 0 for anything that is not a
// number or does not fit.
int compressSide(QPDFObjectHandle value)
{
    if (!value.isNumber()) {
        return 0;
    }
    const double side = std::trunc(value.getNumericValue());
    return side >= 1 && side <= 1e6 ? int(side) : 0;
}

bool compressIsNumber(QPDFObjectHandle value, double number)
{
    return value.isNumber() && value.getNumericValue() == number;
}

bool compressIsJpeg(QPDFObjectHandle filter)
{
    if (filter.isArray() && filter.getArrayNItems() == 1) {
        filter = filter.getArrayItem(0);
    }
    return filter.isName() && filter.getName() == "/DCTDecode";
}

// The JPEG library that reads a stored picture's header is opened when a
// copy is first compressed: a program that only shows pages starts without it.
struct CompressJpegCalls
{
    decltype(&::tjInitDecompress) tjInitDecompress = nullptr;
    decltype(&::tjDecompressHeader3) tjDecompressHeader3 = nullptr;
    decltype(&::tjDestroy) tjDestroy = nullptr;
};

// The functions, or null with the reason in the log (once): stored JPEG
// pictures are then kept as they are.
const CompressJpegCalls* compressJpegCalls()
{
    static const FeatureCalls<CompressJpegCalls> library(
        QStringLiteral("Reading stored JPEG pictures"), "libturbojpeg.so.0", QStringLiteral("libturbojpeg0"),
        [](FeatureLibrary& tj, CompressJpegCalls& bound) {
            tj.bind(&bound.tjInitDecompress, "tjInitDecompress");
            tj.bind(&bound.tjDecompressHeader3, "tjDecompressHeader3");
            tj.bind(&bound.tjDestroy, "tjDestroy");
        });
    QString error;
    if (library.isReady(&error)) {
        return &library.calls();
    }
    static std::once_flag said;
    std::call_once(said, [&error] {
        AppData::appendLog(compressLog, QStringLiteral("stored JPEG pictures kept: %1").arg(error));
    });
    return nullptr;
}

// Whether stored JPEG data really is a picture of width x height in the
// given number of channels, read from its header only: a picture whose data
// is another size would be decoded in vain, and a huge one not at all.
bool compressJpegFits(const std::shared_ptr<Buffer>& raw, int width, int height, int channels)
{
    const CompressJpegCalls* tj = compressJpegCalls();
    tjhandle handle = tj ? tj->tjInitDecompress() : nullptr;
    if (!handle) {
        return false;
    }
    int jpegWidth = 0;
    int jpegHeight = 0;
    int subsampling = 0;
    int colorspace = 0;
    const bool read = tj->tjDecompressHeader3(handle, raw->getBuffer(), static_cast<unsigned long>(raw->getSize()),
                                              &jpegWidth, &jpegHeight, &subsampling, &colorspace) == 0;
    tj->tjDestroy(handle);
    const bool gray = colorspace == TJCS_GRAY;
    return read && jpegWidth == width && jpegHeight == height && (channels == 1) == gray &&
           colorspace != TJCS_CMYK && colorspace != TJCS_YCCK;
}

// The decoded samples of the stream, exactly length bytes of them; empty when
// the data decodes to anything else or not at all.
QByteArray compressDecode(QPDFObjectHandle stream, qint64 length)
{
    CompressSink sink(length);
    try {
        if (!stream.pipeStreamData(&sink, 0, qpdf_dl_all, true)) {
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
    QByteArray data = sink.take();
    return data.size() == length ? data : QByteArray();
}

QByteArray compressJpeg(const QImage& image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    if (!writer.write(image)) {
        return {};
    }
    return jpeg;
}

// A side scaled by s (at most 1), halves away from zero, at least 1.
int compressScaled(int side, double s)
{
    return std::max(1, int(std::lround(std::min(s, 1.0) * side)));
}

// Rescales an 8-bit soft mask of the picture's old size to its new one; a
// mask of any other shape stays as it is.
void compressScaleMask(QPDFObjectHandle mask, int width, int height, int newWidth, int newHeight)
{
    if (!mask.isStream()) {
        return;
    }
    QPDFObjectHandle dict = mask.getDict();
    if (compressSide(dict.getKey("/Width")) != width || compressSide(dict.getKey("/Height")) != height ||
        !compressIsNumber(dict.getKey("/BitsPerComponent"), 8)) {
        return;
    }
    const QByteArray samples = compressDecode(mask, qint64(width) * height);
    if (samples.isEmpty()) {
        return;
    }
    const QImage gray(reinterpret_cast<const uchar*>(samples.constData()), width, height, width,
                      QImage::Format_Grayscale8);
    const QImage scaled = gray.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) {
        return;
    }
    std::string rows;
    rows.reserve(std::size_t(newWidth) * std::size_t(newHeight));
    for (int y = 0; y < newHeight; ++y) {
        rows.append(reinterpret_cast<const char*>(scaled.constScanLine(y)), std::size_t(newWidth));
    }
    mask.replaceStreamData(rows, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(newWidth));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(newHeight));
    dict.removeKey("/DecodeParms");
}

// Re-encodes one picture shown as placement says when the options ask for it
// and it qualifies, counting what happened in the report.
void compressPicture(QPDFObjectHandle picture, const Placement& placement, const CompressOptions& options,
                     CompressReport& report)
{
    if (!picture.isStream()) {
        return;
    }
    QPDFObjectHandle dict = picture.getDict();
    QPDFObjectHandle imageMask = dict.getKey("/ImageMask");
    if ((imageMask.isBool() && imageMask.getBoolValue()) || !compressIsNumber(dict.getKey("/BitsPerComponent"), 8) ||
        dict.hasKey("/Decode") || dict.hasKey("/Mask")) {
        return;
    }
    const int channels = compressChannels(dict.getKey("/ColorSpace"));
    const int width = compressSide(dict.getKey("/Width"));
    const int height = compressSide(dict.getKey("/Height"));
    if (channels == 0 || width < compressMinSide || height < compressMinSide) {
        return;
    }
    const qint64 length = qint64(channels) * width * height;
    if (length > compressMaxSamples) {
        return;
    }
    const bool jpeg = compressIsJpeg(dict.getKey("/Filter"));
    const bool scan = options.recompressScans && placement.pageShare >= compressScanShare;
    const double threshold = scan ? options.targetPpi : options.thresholdPpi;
    const double ppi = placement.ppi;
    const double scale = ppi > threshold && options.targetPpi > 0 ? options.targetPpi / ppi : 1.0;
    if (!(scale < 1 || (jpeg ? options.recompressJpeg : options.convertLossless || scan))) {
        return;
    }
    const std::shared_ptr<Buffer> raw = picture.getRawStreamData();
    const qint64 stored = qint64(raw->getSize());
    if (jpeg && !compressJpegFits(raw, width, height, channels)) {
        return;
    }
    const QByteArray samples = compressDecode(picture, length);
    if (samples.isEmpty()) {
        return;
    }
    const QImage view(reinterpret_cast<const uchar*>(samples.constData()), width, height,
                      qsizetype(channels) * width, channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    const int newWidth = compressScaled(width, scale);
    const int newHeight = compressScaled(height, scale);
    const bool resized = newWidth != width || newHeight != height;
    const QImage image =
        resized ? view.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : view.copy();
    const QByteArray encoded =
        compressJpeg(image, std::clamp(options.jpegQuality, compressMinQuality, compressMaxQuality));
    if (encoded.isEmpty() || double(encoded.size()) > compressKeepRatio * double(stored)) {
        ++report.picturesKept;
        return;
    }
    picture.replaceStreamData(encoded.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                              QPDFObjectHandle::newNull());
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(newWidth));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(newHeight));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.removeKey("/DecodeParms");
    if (resized) {
        try {
            compressScaleMask(dict.getKey("/SMask"), width, height, newWidth, newHeight);
        } catch (const std::exception&) {
            // The picture's own replacement stands; the mask stays as it was.
        }
    }
    report.pictureBytesBefore += stored;
    report.pictureBytesAfter += encoded.size();
    ++report.picturesShrunk;
}

// The area of the page's media box in square points; 0 when it has none.
double compressPageArea(QPDFPageObjectHelper& page)
{
    QPDFObjectHandle box = page.getMediaBox(false);
    if (!box.isRectangle()) {
        return 0;
    }
    const QPDFObjectHandle::Rectangle corners = box.getArrayAsRectangle();
    const double area = std::abs((corners.urx - corners.llx) * (corners.ury - corners.lly));
    return std::isfinite(area) ? area : 0;
}

PlacementMap compressPlacements(QPDF& qpdf)
{
    PlacementMap placements;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        int budget = PlacementReader::maxFormVisits;
        try {
            PlacementReader reader(QpdfTools::pageResources(page.getObjectHandle()), QTransform(), placements,
                                   0, budget, compressPageArea(page));
            page.parseContents(&reader);
        } catch (const std::exception&) {
            // What the page placed before the error still counts.
        }
    }
    return placements;
}

int compressRemoveExtras(QPDF& qpdf, const CompressOptions& options)
{
    int removed = 0;
    auto remove = [&removed](QPDFObjectHandle dict, const char* key) {
        if (dict.isDictionary() && dict.hasKey(key)) {
            dict.removeKey(key);
            ++removed;
        }
    };
    QPDFObjectHandle root = qpdf.getRoot();
    if (options.removeThumbnailsAndPieceInfo) {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            remove(page.getObjectHandle(), "/Thumb");
            remove(page.getObjectHandle(), "/PieceInfo");
        }
        remove(root, "/PieceInfo");
    }
    if (options.removeXmpMetadata) {
        remove(root, "/Metadata");
    }
    return removed;
}

QByteArray compressWrite(QPDF& qpdf, const CompressOptions& options)
{
    const QpdfTools::NameGuard names(qpdf);
    const std::scoped_lock lock(QpdfTools::writeLock());
    const CompressFlateLevel level;
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // Streams compressed, general-purpose filters undone and done again: the
    // writer's defaults. Setting the decode level explicitly, even to its
    // default, would make the writer drop an input's encryption.
    writer.setCompressStreams(true);
    writer.setRecompressFlate(true);
    writer.setObjectStreamMode(options.objectStreams ? qpdf_o_generate : qpdf_o_preserve);
    writer.setLinearization(options.fastWebView);
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// Empty, and *stopped set, when watch stopped it.
QByteArray compressRun(const QByteArray& pdf, const QByteArray& password, const CompressOptions& options,
                       CompressReport& report, const JobWatch& watch, bool* stopped)
{
    report.originalSize = pdf.size();
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, password);
    const PlacementMap placements = compressPlacements(qpdf);
    // Each picture, the fonts and the write.
    const int total = int(placements.size()) + 2;
    int done = 0;
    const auto halted = [&] {
        *stopped = watch.stopped();
        return *stopped;
    };
    for (const auto& [id, placement] : placements) {
        if (halted()) {
            return {};
        }
        compressPicture(qpdf.getObjectByObjGen(id), placement, options, report);
        watch.report(++done, total);
    }
    if (halted()) {
        return {};
    }
    if (options.subsetFonts) {
        QString notes;
        report.fontsSubset = QpdfTools::subsetFonts(qpdf, {QStringLiteral("*")}, &notes);
        if (!notes.isEmpty()) {
            report.notes.append(notes);
        }
    }
    report.extrasRemoved = compressRemoveExtras(qpdf, options);
    watch.report(++done, total);
    if (halted()) {
        return {};
    }
    QByteArray copy = compressWrite(qpdf, options);
    watch.report(++done, total);
    report.newSize = copy.size();
    if (report.newSize >= report.originalSize && !options.fastWebView) {
        copy = pdf;
        report.newSize = report.originalSize;
        report.notes.append(QStringLiteral("already compact"));
    }
    AppData::appendLog(compressLog, QStringLiteral("compress: %1 -> %2 bytes, %3 pictures (%4 kept), %5 fonts subset")
                                        .arg(report.originalSize)
                                        .arg(report.newSize)
                                        .arg(report.picturesShrunk)
                                        .arg(report.picturesKept)
                                        .arg(report.fontsSubset));
    return copy;
}

} // namespace

QByteArray QpdfTools::compressPdf(const QByteArray& pdf, const QByteArray& password, const CompressOptions& options,
                                  CompressReport* report, QString* error, const JobWatch& watch, bool* stopped)
{
    CompressReport counted;
    QByteArray copy;
    QString reason;
    QString sentence;
    bool halted = false;
    try {
        copy = compressRun(pdf, password, options, counted, watch, &halted);
    } catch (const std::exception& e) {
        reason = QpdfFailure::logText(e);
        sentence = QpdfFailure::sentence(e, QStringLiteral("nothing was compressed"));
    } catch (...) {
        reason = QStringLiteral("unknown exception");
    }
    if (stopped) {
        *stopped = halted;
    }
    if (halted && reason.isEmpty()) {
        AppData::appendLog(compressLog, QStringLiteral("compress: stopped"));
    } else if (!reason.isEmpty() || copy.isEmpty()) {
        if (reason.isEmpty()) {
            reason = QStringLiteral("nothing was written");
        }
        copy.clear();
        AppData::appendLog(compressLog, QStringLiteral("compress failed: %1").arg(reason));
        if (error) {
            *error = sentence.isEmpty() ? QStringLiteral("The file couldn't be compressed.") : sentence;
        }
    }
    if (report) {
        *report = counted;
    }
    return copy;
}
