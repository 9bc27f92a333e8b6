// QpdfTools: the qpdf pass over a file PDFium has just saved, and its annotation edits.
#include "save/QpdfToolsSave.h"

#include "content/QpdfToolsContent.h"
#include "forms/QpdfToolsForms.h"
#include "labels/QpdfToolsLabels.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsSource.h"
#include "qpdf/WatchedInputSource.h"
#include "save/QpdfToolsAppended.h"

#include "program/AppData.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <unistd.h>

// PDFium makes only some annotation subtypes, so the annotations component
// writes lines, arrows, polygons, polylines and clouds as Ink annotations and
// carets as Text annotations, marked with /QuorvaleType (or recognised by a
// "quorvale-" name and their /Subj). Replies name their target
// by /NM in /QuorvaleIRT, because PDFium cannot store a reference. This pass
// turns both into standard PDF before the saved file is checked and moved into
// place.

namespace {

// Items of one array read as numbers at most; a stroke of a drawn mark is far
// shorter, and a hostile array must not turn into a huge list.
constexpr int fixUpMaxArrayItems = 200000;

const QString fixUpQpdfLog = QStringLiteral("qpdf.log");

struct FixUpCounts
{
    int marks = 0;
    int links = 0;
};

// Where an annotation stands: its page's /Annots and its index there.
struct FixUpPlace
{
    QPDFObjectHandle list;
    int index = 0;
    int page = 0;
};

struct FixUpAnnots
{
    std::vector<QPDFObjectHandle> visit; // every annotation dictionary, pages in order
    std::vector<int> pageOf;             // the page of each of visit
    // By /NM, the first annotation of that name on a page, and the first of
    // the document (pages in order).
    QHash<QPair<int, QString>, FixUpPlace> onPage;
    QHash<QString, FixUpPlace> anywhere;
};

FixUpAnnots fixUpCollect(std::vector<QPDFPageObjectHelper>& pages)
{
    FixUpAnnots annots;
    for (size_t p = 0; p < pages.size(); ++p) {
        QPDFObjectHandle list = pages.at(p).getObjectHandle().getKey("/Annots");
        if (!list.isArray()) {
            continue;
        }
        const int count = list.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle annot = list.getArrayItem(i);
            if (!annot.isDictionary()) {
                continue;
            }
            annots.visit.push_back(annot);
            annots.pageOf.push_back(int(p));
            QPDFObjectHandle name = annot.getKey("/NM");
            if (name.isString()) {
                const QString text = QpdfTools::textValue(name);
                const FixUpPlace place{list, i, int(p)};
                annots.onPage.insert({int(p), text}, annots.onPage.value({int(p), text}, place));
                annots.anywhere.insert(text, annots.anywhere.value(text, place));
            }
        }
    }
    return annots;
}

// Sets /IRT (and /RT /Group for a grouped reply) from the reply's own keys when
// the target it names exists and is another annotation: the one of that name
// on the reply's own page, else the first in the document. A target written
// inside its page's /Annots becomes an object of its own, as only such an
// object can be pointed at. The private keys go in any case: a reply whose
// target is missing, or is itself, stays a plain comment. True when the
// annotation changed.
bool fixUpLinkReply(QPDF& qpdf, QPDFObjectHandle annot, int page, const FixUpAnnots& annots)
{
    if (!annot.hasKey("/QuorvaleIRT") && !annot.hasKey("/QuorvaleRT")) {
        return false;
    }
    const QString target = QpdfTools::textValue(annot.getKey("/QuorvaleIRT"));
    const auto local = annots.onPage.constFind({page, target});
    const auto anywhere = annots.anywhere.constFind(target);
    const FixUpPlace* found = target.isEmpty()                         ? nullptr
                              : local != annots.onPage.constEnd()    ? &*local
                              : anywhere != annots.anywhere.constEnd() ? &*anywhere
                                                                       : nullptr;
    QPDFObjectHandle list = found ? found->list : QPDFObjectHandle();
    QPDFObjectHandle parent = found ? list.getArrayItem(found->index) : QPDFObjectHandle();
    if (!found || !parent.isDictionary() || parent.isSameObjectAs(annot)) {
        annot.removeKey("/QuorvaleIRT");
        annot.removeKey("/QuorvaleRT");
        return true;
    }
    if (!parent.isIndirect()) {
        parent = qpdf.makeIndirectObject(parent);
        list.setArrayItem(found->index, parent);
    }
    annot.replaceKey("/IRT", parent);
    if (QpdfTools::textValue(annot.getKey("/QuorvaleRT")) == QLatin1String("Group")) {
        annot.replaceKey("/RT", QPDFObjectHandle::newName("/Group"));
    }
    annot.removeKey("/QuorvaleIRT");
    annot.removeKey("/QuorvaleRT");
    return true;
}

// Whether object is shaped as an annotation: a dictionary with a subtype.
bool fixUpIsAnnotation(QPDFObjectHandle object)
{
    return object.isDictionary() && object.getKey("/Subtype").isName();
}

// Whether the annotation is a reply the fix-up links to its target.
bool fixUpIsReply(QPDFObjectHandle annot)
{
    return annot.hasKey("/QuorvaleIRT") || annot.hasKey("/QuorvaleRT");
}

// The annotations among written, the objects an update writes, each once:
// those among them, the items of lists among them and of the pages' lists
// among them. None when one of them is a reply: its target is looked for
// among all the document's annotations.
std::optional<FixUpAnnots> fixUpCollectWritten(QPDF& qpdf, const std::vector<QPDFObjGen>& written)
{
    FixUpAnnots annots;
    std::set<QPDFObjGen> seen;
    bool reply = false;
    const auto visit = [&](QPDFObjectHandle annot) {
        if (!fixUpIsAnnotation(annot) || (annot.isIndirect() && !seen.insert(annot.getObjGen()).second)) {
            return;
        }
        reply = reply || fixUpIsReply(annot);
        annots.visit.push_back(annot);
        annots.pageOf.push_back(-1);
    };
    const auto visitList = [&](QPDFObjectHandle list) {
        if (list.isArray()) {
            for (QPDFObjectHandle item : list.aitems()) {
                visit(item);
            }
        }
    };
    for (const QPDFObjGen& og : written) {
        QPDFObjectHandle object = qpdf.getObject(og);
        if (object.isArray()) {
            visitList(object);
        } else if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) {
            visitList(object.getKey("/Annots"));
        } else {
            visit(object);
        }
    }
    if (reply) {
        return std::nullopt;
    }
    return annots;
}

FixUpCounts fixUpAnnotations(QPDF& qpdf, const FixUpAnnots& annots, bool* changed)
{
    FixUpCounts counts;
    for (size_t i = 0; i < annots.visit.size(); ++i) {
        QPDFObjectHandle annot = annots.visit.at(i);
        const QString type = QpdfTools::realAnnotType(annot);
        if (!type.isEmpty() && QpdfTools::giveRealType(annot, type)) {
            ++counts.marks;
        }
        // The marker means something only to this pass; it never stays in a
        // saved file, also when the mark keeps its Ink form for want of points.
        if (annot.hasKey("/QuorvaleType")) {
            annot.removeKey("/QuorvaleType");
            *changed = true;
        }
        if (fixUpLinkReply(qpdf, annot, annots.pageOf.at(i), annots)) {
            ++counts.links;
        }
    }
    if (counts.marks > 0 || counts.links > 0) {
        *changed = true;
    }
    return counts;
}

// One look over the opened document, making every change the fix-up makes;
// true when the document is to be written. With mayDefer, the renderer's
// additions are left alone while nothing else asks for the file to be
// written and they are no reason of their own (*deferred is then set): the
// document is then not written, so they would go nowhere anyway.
bool fixUpLook(QPDF& qpdf, const std::optional<QList<LabelRange>>& labels, const QStringList& fonts,
               const QpdfTools::SaveFixUps& extras, bool mayDefer, FixUpCounts* counts, bool* deferred)
{
    bool changed = false;
    *deferred = false;
    // A file whose update points back to the section it was read from: the
    // objects the update writes are all that can differ from those bytes.
    std::optional<std::vector<QPDFObjGen>> written;
    if (extras.sharedBytes > 0 && extras.sharedXref >= 0) {
        QPDFObjectHandle back = qpdf.getTrailer().getKey("/Prev");
        if (back.isInteger() && back.getIntValue() == extras.sharedXref) {
            written = QpdfTools::appendedObjects(qpdf, extras.sharedBytes);
        }
    }
    std::optional<FixUpAnnots> annots;
    if (written && extras.sharedClean && !labels) {
        annots = fixUpCollectWritten(qpdf, *written);
    }
    if (!annots) {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        annots = fixUpCollect(pages);
        if (labels) {
            QpdfTools::writePageLabels(qpdf, *labels, int(pages.size()));
            changed = true;
        }
    }
    *counts = fixUpAnnotations(qpdf, *annots, &changed);
    if (QpdfTools::normalizeFieldValues(qpdf)) {
        changed = true;
    }
    QString fontReport;
    if (QpdfTools::subsetFonts(qpdf, fonts, &fontReport) > 0) {
        changed = true;
    }
    // qpdf's writer leaves out what nothing refers to any more.
    if (extras.compact) {
        changed = true;
    }
    // A file that is written anyway never takes the renderer's additions
    // along; one that is not is rewritten for them only when asked.
    if (extras.keepAppearances) {
        if (mayDefer && !changed && !extras.rendererAlone) {
            *deferred = true;
        } else if (QpdfTools::dropRendererAppearances(qpdf, *extras.keepAppearances) > 0 && extras.rendererAlone) {
            changed = true;
        }
    }
    if (extras.openSource && !extras.namesGivenBack) {
        QPDF source;
        extras.openSource(source);
        // Held as read, a file that shares its start with the source has lost
        // names only on pages whose resources are not all in that start.
        const bool asRead = !changed && (*deferred || !extras.keepAppearances);
        int restored = 0;
        if (asRead && extras.sharedBytes > 0) {
            std::optional<std::vector<QPDFObjectHandle>> pages;
            if (written) {
                pages = QpdfTools::pagesWithNewResources(qpdf, *written);
            }
            if (!pages) {
                pages = QpdfTools::pagesWithNewResources(qpdf, source, extras.sharedBytes);
            }
            restored = QpdfTools::restoreNamedResources(qpdf, source, *pages);
        } else {
            restored = QpdfTools::restoreNamedResources(qpdf, source);
        }
        if (restored > 0 || QpdfTools::restoreDocumentInfo(qpdf, source)) {
            changed = true;
        }
    }
    return changed;
}

// The fix-up's body; write puts the changed document wherever the caller
// wants it.
bool fixUpRun(const QString& inputPath, const QByteArray& password,
              const std::optional<QList<LabelRange>>& labels, bool* changedOut, QString* error,
              const QStringList& fonts, const QpdfTools::SaveFixUps& extras,
              const std::function<void(QPDF&)>& write)
{
    bool changedLocal = false;
    bool& changed = changedOut ? *changedOut : changedLocal;
    changed = false;
    const QString label = QStringLiteral("fix-up of %1").arg(inputPath);
    try {
        FixUpCounts counts;
        bool deferred = false;
        auto qpdf = std::make_unique<QPDF>();
        QpdfTools::openPdfSource(*qpdf, WatchedInputSource::ofFile(inputPath), password);
        changed = fixUpLook(*qpdf, labels, fonts, extras, true, &counts, &deferred);
        if (changed && deferred) {
            // The file is written after all (for names given back): the look
            // is made again, the renderer's additions out first, as always.
            qpdf = std::make_unique<QPDF>();
            QpdfTools::openPdfSource(*qpdf, WatchedInputSource::ofFile(inputPath), password);
            changed = fixUpLook(*qpdf, labels, fonts, extras, false, &counts, &deferred);
        }
        if (changed) {
            const QpdfTools::NameGuard names(*qpdf);
            write(*qpdf);
            AppData::appendLog(fixUpQpdfLog,
                               QStringLiteral("fix-up: %1 marks given their real type, %2 links made%3%4")
                                   .arg(counts.marks)
                                   .arg(counts.links)
                                   .arg(labels ? QStringLiteral(", page labels written") : QString(),
                                        extras.compact ? QStringLiteral(", unused objects left out") : QString()));
        }
        return true;
    } catch (const std::exception& e) {
        changed = false;
        return QpdfTools::writeLog(error, label, e);
    } catch (...) {
        changed = false;
        return QpdfTools::writeLog(error, label, std::runtime_error("unknown exception"));
    }
}

} // namespace

bool QpdfTools::fixUpAfterSave(const QString& inputPath, const QString& outputPath,
                               const QByteArray& password, const std::optional<QList<LabelRange>>& labels,
                               bool* changed, QString* error, const QStringList& fonts,
                               const SaveFixUps& extras)
{
    return fixUpRun(inputPath, password, labels, changed, error, fonts, extras, [&](QPDF& qpdf) {
        const std::scoped_lock lock(QpdfTools::writeLock());
        // The writer keeps the name's pointer (for its messages) until it
        // is done: the bytes must outlive it.
        const QByteArray outputName = QFile::encodeName(outputPath);
        QPDFWriter writer(qpdf, outputName.constData());
        writer.write();
    });
}

bool QpdfTools::fixUpAfterSave(const QString& inputPath, int outputFd, const QByteArray& password,
                               const std::optional<QList<LabelRange>>& labels, bool* changed, QString* error,
                               const QStringList& fonts, const SaveFixUps& extras)
{
    return fixUpRun(inputPath, password, labels, changed, error, fonts, extras, [&](QPDF& qpdf) {
        // A stream of its own over a copy of the descriptor: closing it leaves
        // the caller's descriptor open for the sync that follows.
        const int copy = ::dup(outputFd);
        FILE* stream = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
        if (!stream) {
            if (copy >= 0) {
                ::close(copy);
            }
            throw std::runtime_error("the output file could not be written");
        }
        try {
            const std::scoped_lock lock(QpdfTools::writeLock());
            QPDFWriter writer(qpdf, "fix-up output", stream, false);
            writer.write();
        } catch (...) {
            std::fclose(stream);
            throw;
        }
        if (std::fclose(stream) != 0) {
            throw std::runtime_error("the output file could not be written");
        }
    });
}

bool QpdfTools::restoreDocumentInfo(QPDF& saved, QPDF& source)
{
    QPDFObjectHandle info = source.getTrailer().getKey("/Info");
    if (saved.getTrailer().getKey("/Info").isDictionary() || !info.isDictionary()) {
        return false;
    }
    saved.getTrailer().replaceKey("/Info", saved.copyForeignObject(info.isIndirect() ? info : source.makeIndirectObject(info)));
    return true;
}

bool QpdfTools::hasFixUpMarks(QPDF& qpdf)
{
    try {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            QPDFObjectHandle list = page.getObjectHandle().getKey("/Annots");
            if (!list.isArray()) {
                continue;
            }
            for (QPDFObjectHandle annot : list.aitems()) {
                if (annot.isDictionary() && (annot.hasKey("/QuorvaleType") || fixUpIsReply(annot) ||
                                             !realAnnotType(annot).isEmpty())) {
                    return true;
                }
            }
        }
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

QString QpdfTools::realAnnotType(QPDFObjectHandle annotation)
{
    const QString marked = textValue(annotation.getKey("/QuorvaleType"));
    if (!marked.isEmpty()) {
        return marked;
    }
    if (!textValue(annotation.getKey("/NM")).startsWith(QLatin1String("quorvale-"))) {
        return {};
    }
    const QString subtype = nameValue(annotation.getKey("/Subtype"));
    const QString subject = textValue(annotation.getKey("/Subj"));
    if (subtype == QLatin1String("/Ink")) {
        if (subject == QLatin1String("Line") || subject == QLatin1String("Arrow")) {
            return QStringLiteral("Line");
        }
        if (subject == QLatin1String("Polygon") || subject == QLatin1String("Cloud")) {
            return QStringLiteral("Polygon");
        }
    } else if (subtype == QLatin1String("/Text") && subject == QLatin1String("Inserted Text")) {
        return QStringLiteral("Caret");
    }
    return {};
}

bool QpdfTools::giveRealType(QPDFObjectHandle annotation, const QString& type)
{
    const QString subject = textValue(annotation.getKey("/Subj"));
    if (type == QLatin1String("Line")) {
        const QList<double> points = firstInkStroke(annotation);
        if (points.size() < 4) {
            return false;
        }
        const qsizetype n = points.size();
        annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Line"));
        annotation.replaceKey("/L",
                              realArray({points.at(0), points.at(1), points.at(n - 2), points.at(n - 1)}));
        if (subject == QLatin1String("Arrow")) {
            annotation.replaceKey("/LE", QPDFObjectHandle::parse("[/None /OpenArrow]"));
        }
        annotation.removeKey("/InkList");
        return true;
    }
    if (type == QLatin1String("Polygon") || type == QLatin1String("PolyLine")) {
        const bool polygon = type == QLatin1String("Polygon");
        QList<double> points = firstInkStroke(annotation);
        const qsizetype n = points.size();
        if (polygon && n >= 4 && points.at(n - 2) == points.at(0) && points.at(n - 1) == points.at(1)) {
            points.resize(n - 2);
        }
        if (points.size() < (polygon ? 6 : 4)) {
            return false;
        }
        annotation.replaceKey("/Subtype", QPDFObjectHandle::newName(polygon ? "/Polygon" : "/PolyLine"));
        annotation.replaceKey("/Vertices", realArray(points));
        if (polygon && subject == QLatin1String("Cloud")) {
            annotation.replaceKey("/BE", QPDFObjectHandle::parse("<< /S /C /I 1 >>"));
        }
        annotation.removeKey("/InkList");
        return true;
    }
    if (type == QLatin1String("Caret")) {
        annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Caret"));
        annotation.removeKey("/Name");
        annotation.replaceKey("/Sy", QPDFObjectHandle::newName("/None"));
        return true;
    }
    return false;
}

QList<double> QpdfTools::firstInkStroke(QPDFObjectHandle annotation)
{
    QPDFObjectHandle ink = annotation.getKey("/InkList");
    if (!ink.isArray() || ink.getArrayNItems() < 1) {
        return {};
    }
    return numbersOf(ink.getArrayItem(0));
}

QList<double> QpdfTools::numbersOf(QPDFObjectHandle array)
{
    if (!array.isArray()) {
        return {};
    }
    const int count = std::min(array.getArrayNItems(), fixUpMaxArrayItems);
    QList<double> numbers;
    numbers.reserve(count);
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber()) {
            continue;
        }
        // A real with hundreds of digits reads as infinity, which no writer can
        // put back into a file.
        const double value = item.getNumericValue();
        if (std::isfinite(value)) {
            numbers.append(value);
        }
    }
    return numbers;
}

QPDFObjectHandle QpdfTools::realArray(const QList<double>& numbers)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (double value : numbers) {
        array.appendItem(realNumber(value, 3));
    }
    return array;
}
