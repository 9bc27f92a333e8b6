// PageMarks: a page's mark space and content list, and drawing a mark on chosen pages.
#include "marks/PageMarksDraw.h"
#include "marks/PictureReading.h"

#include "links/QpdfToolsLinks.h"
#include "program/AppData.h"
#include "program/Counted.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <QHash>
#include <QJsonDocument>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

const QString applyLog = QStringLiteral("qpdf.log");
const QString applyNoPages = QStringLiteral("Those pages aren't in the document.");
const QString applyStopped = QStringLiteral("Stopped.");
const QString applyNoPicture = QStringLiteral("This document's mark holds no picture: choose one.");
const QString applyBatesTooFar =
    QStringLiteral("Bates numbers from %1 on %2 would pass the largest number there is.");

// The longest side a PDF page can have: lengths of a mark are kept within it
// either way, so that every number the mark writes is one a page can show.
constexpr double applyMaxLength = 14400;

// Parent links followed when looking for an inherited key; real page trees are
// a few levels deep, and a loop must end.
constexpr int applyMaxInheritance = 64;

// The key of the page or of its nearest ancestor that has it; null when none
// does.
QPDFObjectHandle applyInherited(QPDFObjectHandle page, const char* key)
{
    QPDFObjectHandle node = page;
    for (int level = 0; level < applyMaxInheritance && node.isDictionary(); ++level) {
        QPDFObjectHandle value = node.getKey(key);
        if (!value.isNull()) {
            return value;
        }
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

bool applyIsFourItems(QPDFObjectHandle box)
{
    return box.isArray() && box.getArrayNItems() == 4;
}

// The stream dictionary's /QuorvalePageMark name; empty for anything else.
QString applyMarkName(QPDFObjectHandle item)
{
    return item.isStream() ? QpdfTools::nameValue(item.getDict().getKey("/QuorvalePageMark")) : QString();
}

// data as the writer stores a stream it compresses: one zlib stream at the
// library's default level; empty when zlib fails.
std::string applyDeflated(const std::string& data)
{
    uLongf length = compressBound(uLong(data.size()));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        return {};
    }
    out.resize(length);
    return out;
}

// A new opening ("q") or closing ("Q") wrap stream. Every wrap holds one of
// two short texts: each is compressed once, as the writer would compress it,
// and stored so, instead of the writer compressing every wrap anew.
QPDFObjectHandle applyWrap(QPDF& qpdf, bool opening)
{
    static const std::string openingData = applyDeflated("q\n");
    static const std::string closingData = applyDeflated("\nQ\n");
    const std::string& deflated = opening ? openingData : closingData;
    const std::string plain = opening ? "q\n" : "\nQ\n";
    QPDFObjectHandle wrap = QPDFObjectHandle::newStream(&qpdf, deflated.empty() ? plain : deflated);
    QPDFObjectHandle dict = wrap.getDict();
    if (!deflated.empty()) {
        dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    }
    dict.replaceKey("/QuorvalePageMark", QPDFObjectHandle::newName("/Wrap"));
    return wrap;
}

// The sub-dictionary key of resources, made a dictionary when it is missing or
// something else. An existing one is changed in place; a direct one belongs to
// these resources alone, since they are the page's own copy.
QPDFObjectHandle applySubDictionary(QPDFObjectHandle resources, const char* key)
{
    QPDFObjectHandle sub = resources.getKey(key);
    if (!sub.isDictionary()) {
        sub = QPDFObjectHandle::newDictionary();
        resources.replaceKey(key, sub);
    }
    return sub;
}

// What every page of one run shares.
struct ApplyRun
{
    PageMarks::Options options;
    QString kindName; // "/Header"
    QString fileName;
    QByteArray subtype;        // the artifact subtype, "/BatesN" for Bates
    QPDFObjectHandle settings; // the options JSON as a text string
    bool behind = false;
    std::optional<PageMarks::Picture> picture;
    QPDFObjectHandle pictureObject;
    QHash<QString, QPDFObjectHandle> fonts; // font dictionaries by base-font name
    qint64 bates = 0;                       // the running Bates number
    PageMarks::MeasuredLines measured;      // a line on every page is measured once
    QByteArray lastMark;                    // the operators of the page before
    std::string lastMarkStored;             // and as they are stored, compressed
};

// A length of the options kept to what a page can show; fallback when it is
// no number at all.
double applyLength(double value, double fallback, double least)
{
    return std::isfinite(value) ? std::clamp(value, least, applyMaxLength) : fallback;
}

// The options with sizes, margins, offsets and the other numbers drawn with
// kept within ranges a page can show; they are stored with the mark that way.
PageMarks::Options applyShowable(PageMarks::Options options)
{
    const PageMarks::Options defaults;
    options.size = applyLength(options.size, defaults.size, 0);
    options.marginTop = applyLength(options.marginTop, defaults.marginTop, -applyMaxLength);
    options.marginBottom = applyLength(options.marginBottom, defaults.marginBottom, -applyMaxLength);
    options.marginLeft = applyLength(options.marginLeft, defaults.marginLeft, -applyMaxLength);
    options.marginRight = applyLength(options.marginRight, defaults.marginRight, -applyMaxLength);
    options.offsetX = applyLength(options.offsetX, defaults.offsetX, -applyMaxLength);
    options.offsetY = applyLength(options.offsetY, defaults.offsetY, -applyMaxLength);
    options.scale = applyLength(options.scale, defaults.scale, -applyMaxLength);
    options.rotation = std::isfinite(options.rotation) ? options.rotation : defaults.rotation;
    options.opacity = std::isfinite(options.opacity) ? std::clamp(options.opacity, 0.0, 1.0) : defaults.opacity;
    return options;
}

// The operators of the run's kind on page index of count.
void applyDraw(ApplyRun& run, PageMarks::MarkCanvas& canvas, int index, int count, QSizeF size)
{
    const PageMarks::Options& o = run.options;
    const QSize picture = run.picture ? run.picture->size : QSize();
    switch (o.kind) {
    case PageMarks::Watermark:
        PageMarks::drawWatermark(canvas, o, picture, size);
        break;
    case PageMarks::Background:
        PageMarks::drawBackground(canvas, o, picture, size);
        break;
    case PageMarks::Bates:
        PageMarks::drawBates(canvas, o, run.bates, size);
        ++run.bates;
        break;
    default:
        PageMarks::drawHeader(canvas, o, index, count, run.fileName, size);
        break;
    }
}

// Draws the run's mark on one chosen page: the mark stream, its resources and
// the page's new content list.
void applyToPage(QPDF& qpdf, ApplyRun& run, QPDFObjectHandle page, int index, int count,
                 PageMarks::Result& result)
{
    const PageMarks::PageFrame frame = PageMarks::pageFrame(page);
    PageMarks::MarkCanvas canvas;
    canvas.measured = &run.measured;
    applyDraw(run, canvas, index, count, frame.size);

    const QByteArray data = "q\n/Artifact << /Type /Pagination /Subtype " + run.subtype + " >> BDC\n" +
                            frame.matrix + canvas.ops + "EMC\nQ\n";

    QPDFObjectHandle resources = QpdfTools::ownPageResources(page);
    if (!canvas.fonts.isEmpty()) {
        QPDFObjectHandle fonts = applySubDictionary(resources, "/Font");
        for (const QString& name : canvas.fonts) {
            QPDFObjectHandle& font = run.fonts[name];
            if (!font.isInitialized()) {
                font = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
                    QStringLiteral(
                        "<< /Type /Font /Subtype /Type1 /BaseFont /%1 /Encoding /WinAnsiEncoding >>")
                        .arg(name)
                        .toStdString()));
            }
            fonts.replaceKey('/' + PageMarks::fontResourceName(name).toStdString(), font);
        }
    }
    const PageMarks::Kind kind = run.options.kind;
    if ((kind == PageMarks::Watermark || kind == PageMarks::Background) &&
        PageMarks::isTransparent(run.options)) {
        const QByteArray opacity = PdfNumber::text(run.options.opacity, 4);
        applySubDictionary(resources, "/ExtGState")
            .replaceKey(
                '/' + PageMarks::graphicsStateName(run.options.opacity).toStdString(),
                QPDFObjectHandle::parse(
                    ("<< /Type /ExtGState /ca " + opacity + " /CA " + opacity + " >>").toStdString()));
    }
    if (run.pictureObject.isInitialized()) {
        applySubDictionary(resources, "/XObject")
            .replaceKey('/' + PageMarks::pictureName(kind).toStdString(), run.pictureObject);
    }

    // Pages of one size often get the same operators: compressed once, as
    // the writer would compress them, and stored so on each of those pages.
    if (data != run.lastMark) {
        run.lastMark = data;
        run.lastMarkStored = applyDeflated(data.toStdString());
    }
    QPDFObjectHandle mark = QPDFObjectHandle::newStream(
        &qpdf, run.lastMarkStored.empty() ? data.toStdString() : run.lastMarkStored);
    QPDFObjectHandle dict = mark.getDict();
    if (!run.lastMarkStored.empty()) {
        dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    }
    dict.replaceKey("/QuorvalePageMark", QPDFObjectHandle::newName(run.kindName.toStdString()));
    dict.replaceKey("/QuorvaleMarkLayer", QPDFObjectHandle::newName(run.behind ? "/Behind" : "/Front"));
    dict.replaceKey("/QuorvaleMarkSettings", run.settings);
    PageMarks::rebuildContents(qpdf, page, run.kindName, mark, run.behind);

    ++result.pages;
    if (canvas.runsOff) {
        result.runsOff.append(index);
    }
    for (const QString& line : std::as_const(canvas.missing)) {
        if (!result.missing.contains(line)) {
            result.missing.append(line);
        }
    }
}

// The picture the document's mark of kind shows: the image XObject its
// first marked page names under the kind's picture name; null when there is
// none.
QPDFObjectHandle applyHeldPicture(const std::vector<QPDFObjectHandle>& pages, const QString& kindName,
                                  PageMarks::Kind kind)
{
    const std::string name = '/' + PageMarks::pictureName(kind).toStdString();
    for (const QPDFObjectHandle& page : pages) {
        std::vector<QPDFObjectHandle> items = PageMarks::contentItems(page);
        if (std::none_of(items.begin(), items.end(),
                         [&kindName](QPDFObjectHandle item) { return PageMarks::isMark(item, kindName); })) {
            continue;
        }
        QPDFObjectHandle resources = applyInherited(page, "/Resources");
        QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : resources;
        QPDFObjectHandle image = xobjects.isDictionary() ? xobjects.getKey(name) : xobjects;
        return image.isStream() ? image : QPDFObjectHandle::newNull();
    }
    return QPDFObjectHandle::newNull();
}

// The picture of a watermark or background into run: the file the user chose,
// being read by reading (its data comes later, see applyPictureData), or else
// the one the document's mark already holds, reused as it is (the stored name
// is never opened). False with the sentence in *error.
bool applyPicture(QPDF& qpdf, const std::vector<QPDFObjectHandle>& pages, ApplyRun& run,
                  PictureReading* reading, QString* error)
{
    const PageMarks::Options& o = run.options;
    if (reading) {
        QSize size;
        bool masked = false;
        if (!reading->decoded(&size, &masked, error)) {
            return false;
        }
        run.pictureObject = PageMarks::pictureObject(qpdf, size, masked);
        run.picture = PageMarks::Picture{size, {}, {}};
        run.options.imagePath = PageMarks::pictureFileName(o.pictureFile);
        return true;
    }
    QPDFObjectHandle held = applyHeldPicture(pages, run.kindName, o.kind);
    QPDFObjectHandle dict = held.isStream() ? held.getDict() : QPDFObjectHandle::newNull();
    QPDFObjectHandle width = dict.isDictionary() ? dict.getKey("/Width") : dict;
    QPDFObjectHandle height = dict.isDictionary() ? dict.getKey("/Height") : dict;
    if (!width.isInteger() || !height.isInteger() || width.getIntValue() < 1 || height.getIntValue() < 1 ||
        width.getIntValue() > std::numeric_limits<int>::max() ||
        height.getIntValue() > std::numeric_limits<int>::max()) {
        *error = applyNoPicture;
        return false;
    }
    run.pictureObject = held;
    run.picture = PageMarks::Picture{QSize(int(width.getIntValue()), int(height.getIntValue())), {}, {}};
    return true;
}

// The compressed channels of the picture file being read into the picture
// object applyPicture made for it. False with the sentence in *error.
bool applyPictureData(const ApplyRun& run, PictureReading& reading, QString* error)
{
    PageMarks::Picture picture;
    if (!reading.finished(&picture, error)) {
        return false;
    }
    PageMarks::setPictureData(run.pictureObject, picture);
    return true;
}

// A failure of the library: the user's sentence, the library's text in the
// log, and no bytes.
void applyFailed(PageMarks::Result& result, const std::exception& e)
{
    result.error = QpdfFailure::sentence(e, QStringLiteral("nothing was added"));
    result.pdf.clear();
    AppData::appendLog(applyLog, QStringLiteral("page marks failed: %1").arg(QpdfFailure::logText(e)));
}

} // namespace

PageMarks::PageFrame PageMarks::pageFrame(QPDFObjectHandle page)
{
    QPDFObjectHandle box = applyInherited(page, "/CropBox");
    if (!applyIsFourItems(box)) {
        box = applyInherited(page, "/MediaBox");
    }
    double v[4] = {0, 0, 612, 792};
    if (box.isArray()) {
        const int n = std::min(box.getArrayNItems(), 4);
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle item = box.getArrayItem(i);
            if (item.isNumber() && std::isfinite(item.getNumericValue())) {
                v[i] = item.getNumericValue();
            }
        }
    }
    const double x0 = std::min(v[0], v[2]);
    const double x1 = std::max(v[0], v[2]);
    const double y0 = std::min(v[1], v[3]);
    const double y1 = std::max(v[1], v[3]);

    int rotation = 0;
    QPDFObjectHandle rotate = applyInherited(page, "/Rotate");
    if (rotate.isInteger()) {
        rotation = int(((rotate.getIntValue() % 360) + 360) % 360) / 90 * 90;
    }

    PageFrame frame;
    const QByteArray nx0 = PdfNumber::text(x0, 4);
    const QByteArray nx1 = PdfNumber::text(x1, 4);
    const QByteArray ny0 = PdfNumber::text(y0, 4);
    const QByteArray ny1 = PdfNumber::text(y1, 4);
    switch (rotation) {
    case 90:
        frame.size = QSizeF(y1 - y0, x1 - x0);
        frame.matrix = "0 1 1 0 " + nx0 + ' ' + ny0 + " cm\n";
        break;
    case 180:
        frame.size = QSizeF(x1 - x0, y1 - y0);
        frame.matrix = "-1 0 0 1 " + nx1 + ' ' + ny0 + " cm\n";
        break;
    case 270:
        frame.size = QSizeF(y1 - y0, x1 - x0);
        frame.matrix = "0 -1 -1 0 " + nx1 + ' ' + ny1 + " cm\n";
        break;
    default:
        frame.size = QSizeF(x1 - x0, y1 - y0);
        frame.matrix = "1 0 0 -1 " + nx0 + ' ' + ny1 + " cm\n";
        break;
    }
    return frame;
}

std::vector<QPDFObjectHandle> PageMarks::contentItems(QPDFObjectHandle page)
{
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) {
        return {contents};
    }
    if (contents.isArray()) {
        return contents.getArrayAsVector();
    }
    return {};
}

bool PageMarks::isMark(QPDFObjectHandle item, const QString& kindName)
{
    const QString name = applyMarkName(item);
    if (name.isEmpty()) {
        return false;
    }
    return kindName.isEmpty() ? name != QLatin1String("/Wrap") : name == kindName;
}

void PageMarks::rebuildContents(QPDF& qpdf, QPDFObjectHandle page, const QString& kindName,
                                QPDFObjectHandle newMark, bool behind)
{
    std::vector<QPDFObjectHandle> behindMarks;
    std::vector<QPDFObjectHandle> content;
    std::vector<QPDFObjectHandle> frontMarks;
    for (QPDFObjectHandle item : contentItems(page)) {
        const QString name = applyMarkName(item);
        if (name.isEmpty()) {
            content.push_back(item);
        } else if (name == QLatin1String("/Wrap") || (!kindName.isEmpty() && name == kindName)) {
            continue;
        } else if (QpdfTools::nameValue(item.getDict().getKey("/QuorvaleMarkLayer")) ==
                   QLatin1String("/Behind")) {
            behindMarks.push_back(item);
        } else {
            frontMarks.push_back(item);
        }
    }
    if (newMark.isInitialized()) {
        (behind ? behindMarks : frontMarks).push_back(newMark);
    }

    std::vector<QPDFObjectHandle> list;
    const bool wrapped = !behindMarks.empty() || !frontMarks.empty();
    if (wrapped) {
        list.push_back(applyWrap(qpdf, true));
    }
    list.insert(list.end(), behindMarks.begin(), behindMarks.end());
    list.insert(list.end(), content.begin(), content.end());
    if (wrapped) {
        list.push_back(applyWrap(qpdf, false));
    }
    list.insert(list.end(), frontMarks.begin(), frontMarks.end());
    page.replaceKey("/Contents", list.size() == 1 ? list.front() : QPDFObjectHandle::newArray(list));
}

PageMarks::Result PageMarks::apply(const QByteArray& pdf, const QByteArray& password, const Options& options,
                                   const QString& fileName, const std::function<bool()>& goOn)
{
    Result result;
    result.nextNumber = options.batesStart;
    try {
        // A picture file is read (and its channels compressed, which takes
        // the longest) beside the reading and drawing of the pages.
        std::optional<PictureReading> reading;
        if ((options.kind == Watermark || options.kind == Background) && options.useImage &&
            !options.pictureFile.isEmpty()) {
            reading.emplace(options.pictureFile);
        }
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        const std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
        const int count = int(std::min<size_t>(pages.size(), size_t(std::numeric_limits<int>::max())));

        bool ok = false;
        const QList<int> chosen = parsePageRange(options.pages, options.subset, count, &ok);
        if (!ok) {
            result.error = applyNoPages;
            return result;
        }

        // A run of Bates numbers ends at the largest number: the number after
        // the last one used is handed on (to the next file), and none repeats.
        if (options.kind == Bates && options.batesStart > std::numeric_limits<qint64>::max() - chosen.size()) {
            result.error =
                applyBatesTooFar.arg(options.batesStart).arg(Counted::text(chosen.size(), "page", "pages"));
            return result;
        }

        ApplyRun run;
        run.options = applyShowable(options);
        // Only the standard fonts are drawn: the name goes into the file as it is.
        run.options.font = standardFont(options.font);
        run.kindName = QLatin1Char('/') + kindName(options.kind);
        run.fileName = fileName;
        run.subtype = options.kind == Bates ? QByteArrayLiteral("/BatesN") : run.kindName.toLatin1();
        run.behind = options.kind == Background || (options.kind == Watermark && options.behind);
        run.bates = options.batesStart;
        if ((options.kind == Watermark || options.kind == Background) && options.useImage &&
            !applyPicture(qpdf, pages, run, reading ? &*reading : nullptr, &result.error)) {
            return result;
        }
        const QByteArray json = QJsonDocument(run.options.toJson()).toJson(QJsonDocument::Compact);
        run.settings =
            QPDFObjectHandle::newString(QpdfTools::encodeText(QString::fromUtf8(json)).toStdString());

        QList<bool> isChosen(count, false);
        for (int i : chosen) {
            isChosen[i] = true;
        }
        const auto stopped = [&goOn, &result] {
            result.stopped = goOn && !goOn();
            if (result.stopped) {
                result.error = applyStopped;
            }
            return result.stopped;
        };
        for (int i = 0; i < count; ++i) {
            if (stopped()) {
                return result;
            }
            if (!isChosen.at(i)) {
                // A page no longer chosen loses the kind's earlier mark.
                rebuildContents(qpdf, pages.at(size_t(i)), run.kindName, QPDFObjectHandle(), false);
                continue;
            }
            applyToPage(qpdf, run, pages.at(size_t(i)), i, count, result);
        }
        if (stopped()) {
            return result;
        }
        if (reading && !applyPictureData(run, *reading, &result.error)) {
            // Nothing was written: no page received the mark.
            Result failed;
            failed.nextNumber = options.batesStart;
            failed.error = result.error;
            return failed;
        }
        result.nextNumber = run.bates;
        result.pdf = QpdfTools::writePdf(qpdf);
    } catch (const std::exception& e) {
        applyFailed(result, e);
    } catch (...) {
        applyFailed(result, std::runtime_error("unknown exception"));
    }
    return result;
}
