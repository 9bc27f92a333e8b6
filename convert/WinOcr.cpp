// WinOcr: recognition languages and word boxes through Tesseract.
#include "WinOcr.h"

#include "program/AppData.h"
#include "program/FeatureLibrary.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPainter>

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/capi.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

const QString ocrNoLanguage =
    QStringLiteral("Tesseract has no OCR language installed (install a tesseract-ocr language package).");
const QString ocrFailed = QStringLiteral("Tesseract failed: %1");
const QString ocrLogFile = QStringLiteral("ocr.log");

// Debian's folder of Tesseract's models.
const char* const ocrDefaultFolder = "/usr/share/tesseract-ocr/5/tessdata";

// The slant search: Leptonica's sweep over +-20 degrees in steps of one
// degree on a copy reduced four times, then a binary search to 0.01 degrees
// on one reduced twice. An answer counts from a confidence of 2 on.
constexpr float ocrSweepRange = 20.0f;
constexpr float ocrSweepStep = 1.0f;
constexpr float ocrSearchStep = 0.01f;
constexpr int ocrSweepReduction = 4;
constexpr int ocrSearchReduction = 2;
constexpr float ocrMinConfidence = 2.0f;

void ocrSay(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

QString ocrDataFolder()
{
    const QByteArray folder = qgetenv("TESSDATA_PREFIX");
    return folder.isEmpty() ? QString::fromLatin1(ocrDefaultFolder) : QFile::decodeName(folder);
}

// The models of the data folder's languages, by name; the orientation and
// equation models recognise no language.
QStringList ocrModels(const QString& folder)
{
    static const QString suffix = QStringLiteral(".traineddata");
    QStringList models;
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*") + suffix}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
        const QString model = file.chopped(suffix.size());
        if (!model.isEmpty() && model != QLatin1String("osd") && model != QLatin1String("equ")) {
            models.append(model);
        }
    }
    return models;
}

// The BCP 47 tag of a model: the two-letter code of an ISO 639-2 language
// where there is one, the two Chinese scripts by name; else the model's name.
QString ocrTagFor(const QString& model)
{
    if (model == QLatin1String("chi_sim")) {
        return QStringLiteral("zh-Hans");
    }
    if (model == QLatin1String("chi_tra")) {
        return QStringLiteral("zh-Hant");
    }
    if (model.size() == 3) {
        const QLocale::Language language = QLocale::codeToLanguage(model, QLocale::ISO639Part2);
        if (language != QLocale::AnyLanguage && language != QLocale::C) {
            const QString code = QLocale::languageToCode(language, QLocale::ISO639Part1);
            if (!code.isEmpty()) {
                return code;
            }
        }
    }
    return model;
}

QString ocrPrimarySubtag(const QString& tag)
{
    return tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
}

// The model for a tag: the one of exactly that tag (or name), else the first
// whose tag the given one narrows ("en-US" -> "en"), else the first of the
// same language ("zh-TW" -> "zh-Hans"); empty when none is installed.
QString ocrModelFor(const QString& tag, const QStringList& models)
{
    if (tag.isEmpty()) {
        return {};
    }
    for (const QString& model : models) {
        if (tag.compare(ocrTagFor(model), Qt::CaseInsensitive) == 0 || tag == model) {
            return model;
        }
    }
    for (const QString& model : models) {
        if (tag.startsWith(ocrTagFor(model) + QLatin1Char('-'), Qt::CaseInsensitive)) {
            return model;
        }
    }
    const QString primary = ocrPrimarySubtag(tag);
    for (const QString& model : models) {
        if (primary.compare(ocrPrimarySubtag(ocrTagFor(model)), Qt::CaseInsensitive) == 0) {
            return model;
        }
    }
    return {};
}

QString ocrDefaultModel(const QStringList& models)
{
    const QStringList wanted = QLocale::system().uiLanguages();
    for (const QString& tag : wanted) {
        const QString model = ocrModelFor(tag, models);
        if (!model.isEmpty()) {
            return model;
        }
    }
    return models.value(0);
}

// Tesseract and Leptonica are opened on the first recognition, and with them
// the OpenMP run-time (which Qt has usually loaded already); their functions
// by the names of their headers.
struct OcrCalls
{
    decltype(&::TessBaseAPICreate) TessBaseAPICreate = nullptr;
    decltype(&::TessBaseAPIDelete) TessBaseAPIDelete = nullptr;
    decltype(&::TessBaseAPIInit2) TessBaseAPIInit2 = nullptr;
    decltype(&::TessBaseAPISetPageSegMode) TessBaseAPISetPageSegMode = nullptr;
    decltype(&::TessBaseAPISetVariable) TessBaseAPISetVariable = nullptr;
    decltype(&::TessBaseAPISetImage) TessBaseAPISetImage = nullptr;
    decltype(&::TessBaseAPISetSourceResolution) TessBaseAPISetSourceResolution = nullptr;
    decltype(&::TessBaseAPIRecognize) TessBaseAPIRecognize = nullptr;
    decltype(&::TessBaseAPIGetIterator) TessBaseAPIGetIterator = nullptr;
    decltype(&::TessBaseAPIGetThresholdedImage) TessBaseAPIGetThresholdedImage = nullptr;
    decltype(&::TessBaseAPIClear) TessBaseAPIClear = nullptr;
    decltype(&::TessResultIteratorDelete) TessResultIteratorDelete = nullptr;
    decltype(&::TessResultIteratorGetPageIteratorConst) TessResultIteratorGetPageIteratorConst = nullptr;
    decltype(&::TessResultIteratorGetUTF8Text) TessResultIteratorGetUTF8Text = nullptr;
    decltype(&::TessResultIteratorNext) TessResultIteratorNext = nullptr;
    decltype(&::TessPageIteratorIsAtBeginningOf) TessPageIteratorIsAtBeginningOf = nullptr;
    decltype(&::TessPageIteratorBoundingBox) TessPageIteratorBoundingBox = nullptr;
    decltype(&::TessDeleteText) TessDeleteText = nullptr;
    decltype(&::pixFindSkewSweepAndSearch) pixFindSkewSweepAndSearch = nullptr;
    decltype(&::pixDestroy) pixDestroy = nullptr;
    decltype(&::omp_set_max_active_levels) omp_set_max_active_levels = nullptr;
};

struct OcrLibraries
{
    FeatureLibrary tesseract{QStringLiteral("Text recognition"), "libtesseract.so.5", QStringLiteral("libtesseract5")};
    FeatureLibrary leptonica{QStringLiteral("Text recognition"), "liblept.so.5", QStringLiteral("liblept5")};
    FeatureLibrary openMp{QStringLiteral("Text recognition"), "libgomp.so.1", QStringLiteral("libgomp1")};
    OcrCalls calls;

    OcrLibraries()
    {
        tesseract.bind(&calls.TessBaseAPICreate, "TessBaseAPICreate");
        tesseract.bind(&calls.TessBaseAPIDelete, "TessBaseAPIDelete");
        tesseract.bind(&calls.TessBaseAPIInit2, "TessBaseAPIInit2");
        tesseract.bind(&calls.TessBaseAPISetPageSegMode, "TessBaseAPISetPageSegMode");
        tesseract.bind(&calls.TessBaseAPISetVariable, "TessBaseAPISetVariable");
        tesseract.bind(&calls.TessBaseAPISetImage, "TessBaseAPISetImage");
        tesseract.bind(&calls.TessBaseAPISetSourceResolution, "TessBaseAPISetSourceResolution");
        tesseract.bind(&calls.TessBaseAPIRecognize, "TessBaseAPIRecognize");
        tesseract.bind(&calls.TessBaseAPIGetIterator, "TessBaseAPIGetIterator");
        tesseract.bind(&calls.TessBaseAPIGetThresholdedImage, "TessBaseAPIGetThresholdedImage");
        tesseract.bind(&calls.TessBaseAPIClear, "TessBaseAPIClear");
        tesseract.bind(&calls.TessResultIteratorDelete, "TessResultIteratorDelete");
        tesseract.bind(&calls.TessResultIteratorGetPageIteratorConst, "TessResultIteratorGetPageIteratorConst");
        tesseract.bind(&calls.TessResultIteratorGetUTF8Text, "TessResultIteratorGetUTF8Text");
        tesseract.bind(&calls.TessResultIteratorNext, "TessResultIteratorNext");
        tesseract.bind(&calls.TessPageIteratorIsAtBeginningOf, "TessPageIteratorIsAtBeginningOf");
        tesseract.bind(&calls.TessPageIteratorBoundingBox, "TessPageIteratorBoundingBox");
        tesseract.bind(&calls.TessDeleteText, "TessDeleteText");
        leptonica.bind(&calls.pixFindSkewSweepAndSearch, "pixFindSkewSweepAndSearch");
        leptonica.bind(&calls.pixDestroy, "pixDestroy");
        openMp.bind(&calls.omp_set_max_active_levels, "omp_set_max_active_levels");
    }
};

OcrLibraries& ocrLibraries()
{
    static OcrLibraries libraries;
    return libraries;
}

const OcrCalls& ocr()
{
    return ocrLibraries().calls;
}

// Whether the recogniser's libraries are there, with the sentence that says
// which one isn't.
bool ocrReady(QString* error)
{
    const OcrLibraries& libraries = ocrLibraries();
    return libraries.tesseract.isReady(error) && libraries.leptonica.isReady(error) &&
           libraries.openMp.isReady(error);
}

// Tesseract's parallel loops would start a team of threads inside every job
// thread, which spin while they wait. One thread per recognition keeps the
// machine responsive. The OpenMP runtime reads OMP_THREAD_LIMIT only when it
// is loaded, before the program runs, and keeps the nesting limit per thread,
// so each thread sets it for itself before it recognises.
void ocrOneThread()
{
    ocr().omp_set_max_active_levels(0);
}

struct OcrEngineDelete
{
    void operator()(TessBaseAPI* engine) const { ocr().TessBaseAPIDelete(engine); }
};

struct OcrIteratorDelete
{
    void operator()(TessResultIterator* it) const { ocr().TessResultIteratorDelete(it); }
};

struct OcrTextDelete
{
    void operator()(char* text) const { ocr().TessDeleteText(text); }
};

using OcrEnginePtr = std::unique_ptr<TessBaseAPI, OcrEngineDelete>;

// The calling thread's recognisers, by data folder and model.
std::map<QString, OcrEnginePtr>& ocrEngines()
{
    thread_local std::map<QString, OcrEnginePtr> engines;
    return engines;
}

// The calling thread's recogniser of the model in the folder, made on first
// use and kept until the thread ends; null when Tesseract cannot load it.
TessBaseAPI* ocrEngine(const QString& folder, const QString& model)
{
    auto& engines = ocrEngines();
    const QString key = folder + QLatin1Char('\n') + model;
    const auto found = engines.find(key);
    if (found != engines.end()) {
        return found->second.get();
    }
    OcrEnginePtr engine(ocr().TessBaseAPICreate());
    if (!engine || ocr().TessBaseAPIInit2(engine.get(), QFile::encodeName(folder).constData(),
                                          model.toUtf8().constData(), tesseract::OEM_DEFAULT) != 0) {
        return nullptr;
    }
    // Whole pages with blocks and columns, as Tesseract's own program reads them.
    ocr().TessBaseAPISetPageSegMode(engine.get(), tesseract::PSM_AUTO);
    ocr().TessBaseAPISetVariable(engine.get(), "debug_file", "/dev/null");
    return engines.emplace(key, std::move(engine)).first->second.get();
}

// The pixels Tesseract reads: 8-bit grey for grey pictures, else 24-bit RGB,
// transparent parts shown on white.
QImage ocrPixels(const QImage& image)
{
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16) {
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_RGB888);
    }
    QImage flat(image.size(), QImage::Format_RGB888);
    if (flat.isNull()) {
        return flat;
    }
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

// The picture's resolution in dots per inch; 0 when it carries only the
// default of a new picture.
double ocrResolution(const QImage& image)
{
    const QImage fresh(1, 1, QImage::Format_Mono);
    if (image.dotsPerMeterX() == fresh.dotsPerMeterX() && image.dotsPerMeterY() == fresh.dotsPerMeterY()) {
        return 0;
    }
    return image.dotsPerMeterY() * 0.0254;
}

// The words of the recognised page, line by line, boxes times factor.
QList<QList<OcrWordBox>> ocrLines(TessBaseAPI* engine, double factor)
{
    QList<QList<OcrWordBox>> lines;
    const std::unique_ptr<TessResultIterator, OcrIteratorDelete> it(ocr().TessBaseAPIGetIterator(engine));
    if (!it) {
        return lines;
    }
    const TessPageIterator* page = ocr().TessResultIteratorGetPageIteratorConst(it.get());
    QList<OcrWordBox> line;
    do {
        if (ocr().TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE) && !line.isEmpty()) {
            lines.append(line);
            line.clear();
        }
        const std::unique_ptr<char, OcrTextDelete> text(
            ocr().TessResultIteratorGetUTF8Text(it.get(), tesseract::RIL_WORD));
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        if (!text || !ocr().TessPageIteratorBoundingBox(page, tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
            continue;
        }
        const QString word = QString::fromUtf8(text.get());
        if (word.trimmed().isEmpty()) {
            continue;
        }
        line.append(OcrWordBox{
            word, QRectF(left * factor, top * factor, (right - left) * factor, (bottom - top) * factor)});
    } while (ocr().TessResultIteratorNext(it.get(), tesseract::RIL_WORD));
    if (!line.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

// The slant of the text on Tesseract's black-and-white copy of the picture.
void ocrAngle(TessBaseAPI* engine, WinOcr::Result* out)
{
    Pix* binary = ocr().TessBaseAPIGetThresholdedImage(engine);
    if (!binary) {
        return;
    }
    l_float32 angle = 0;
    l_float32 confidence = 0;
    const bool found =
        ocr().pixFindSkewSweepAndSearch(binary, &angle, &confidence, ocrSweepReduction, ocrSearchReduction,
                                        ocrSweepRange, ocrSweepStep, ocrSearchStep) == 0;
    ocr().pixDestroy(&binary);
    if (found && confidence >= ocrMinConfidence && std::isfinite(angle)) {
        out->hasAngle = true;
        // Leptonica answers the turn that straightens the text, clockwise
        // positive; the text itself is turned the other way.
        out->textAngle = -double(angle);
    }
}

bool ocrRecognize(const QImage& image, const QString& language, WinOcr::Result* out, QString* error)
{
    const QString folder = ocrDataFolder();
    const QStringList models = ocrModels(folder);
    QString model = ocrModelFor(language, models);
    if (model.isEmpty()) {
        model = ocrDefaultModel(models);
    }
    if (model.isEmpty()) {
        ocrSay(error, ocrNoLanguage);
        return false;
    }
    if (!ocrReady(error)) {
        return false;
    }
    TessBaseAPI* engine = ocrEngine(folder, model);
    if (!engine) {
        AppData::appendLog(ocrLogFile, QStringLiteral("loading %1 from %2 failed").arg(model, folder));
        ocrSay(error,
               ocrFailed.arg(QStringLiteral("the language data \"%1\" couldn't be loaded.").arg(model)));
        return false;
    }
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        ocrSay(error, ocrFailed.arg(QStringLiteral("the picture is empty.")));
        return false;
    }
    const int larger = std::max(image.width(), image.height());
    const double factor =
        larger > WinOcr::maxImageDimension ? double(larger) / WinOcr::maxImageDimension : 1.0;
    QImage pixels = ocrPixels(image);
    if (factor > 1.0 && !pixels.isNull()) {
        pixels = pixels.scaled(WinOcr::maxImageDimension, WinOcr::maxImageDimension, Qt::KeepAspectRatio,
                               Qt::SmoothTransformation);
    }
    if (pixels.isNull()) {
        ocrSay(error, ocrFailed.arg(QStringLiteral("not enough memory for the picture.")));
        return false;
    }
    ocr().TessBaseAPISetImage(engine, pixels.constBits(), pixels.width(), pixels.height(), pixels.depth() / 8,
                              int(pixels.bytesPerLine()));
    const double dpi = ocrResolution(image) / factor;
    if (dpi >= 1) {
        ocr().TessBaseAPISetSourceResolution(engine, int(std::lround(dpi)));
    }
    ocrOneThread();
    if (ocr().TessBaseAPIRecognize(engine, nullptr) != 0) {
        ocr().TessBaseAPIClear(engine);
        ocrSay(error, ocrFailed.arg(QStringLiteral("the recognition didn't finish.")));
        return false;
    }
    out->lines = ocrLines(engine, factor);
    ocrAngle(engine, out);
    out->language = ocrTagFor(model);
    ocr().TessBaseAPIClear(engine);
    return true;
}

} // namespace

QStringList WinOcr::languages()
{
    QStringList tags;
    for (const QString& model : ocrModels(ocrDataFolder())) {
        tags.append(ocrTagFor(model));
    }
    return tags;
}

QString WinOcr::defaultLanguage()
{
    const QString model = ocrDefaultModel(ocrModels(ocrDataFolder()));
    return model.isEmpty() ? QString() : ocrTagFor(model);
}

bool WinOcr::recognize(const QImage& image, const QString& language, Result* out, QString* error)
{
    Result scratch;
    Result* result = out ? out : &scratch;
    *result = Result{};
    QString cause;
    try {
        return ocrRecognize(image, language, result, error);
    } catch (const std::exception& e) {
        cause = QString::fromLocal8Bit(e.what());
    } catch (...) {
        cause = QStringLiteral("an exception");
    }
    AppData::appendLog(ocrLogFile, QStringLiteral("recognize failed: %1").arg(cause));
    *result = Result{};
    // A recogniser that threw may be half-way through; the next call makes a new one.
    ocrEngines().clear();
    ocrSay(error, ocrFailed.arg(QStringLiteral("an internal error stopped the recognition.")));
    return false;
}
