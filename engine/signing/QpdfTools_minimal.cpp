// QpdfTools: the minimal incremental update that keeps a signed file's bytes.
#include "signing/QpdfToolsUpdate.h"

#include "program/AppData.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsSave.h"

#include <QCryptographicHash>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {

constexpr int minimalMaxDepth = 64;

QByteArray minimalHexDigest(const std::shared_ptr<Buffer>& data)
{
    const auto* bytes = reinterpret_cast<const char*>(data ? data->getBuffer() : nullptr);
    const qsizetype size = data ? qsizetype(data->getSize()) : 0;
    return QCryptographicHash::hash(QByteArrayView(bytes, size), QCryptographicHash::Sha256).toHex();
}

QByteArray minimalDictionaryBody(QPDFObjectHandle dictionary, int depth, bool skipStreamKeys)
{
    QByteArray text("<<");
    for (const std::string& key : dictionary.getKeys()) {
        if (skipStreamKeys && (key == "/Length" || key == "/Filter" || key == "/DecodeParms")) {
            continue;
        }
        QPDFObjectHandle value = dictionary.getKey(key);
        if (value.isNull()) {
            continue;
        }
        text.append(QByteArray::fromStdString(key) + ' ' + QpdfTools::objectFingerprint(value, depth + 1) + ' ');
    }
    text.append(">>");
    return text;
}

// Where an object of a file lies: its own bytes at an offset, or a place in an
// object stream. Equal places in two files that share those bytes mean equal
// objects, without reading them.
struct MinimalPlace
{
    int type = 0;
    qint64 offsetOrStream = 0;
    int index = 0;
    bool operator==(const MinimalPlace&) const = default;
};

MinimalPlace minimalPlaceOf(const std::map<QPDFObjGen, QPDFXRefEntry>& xref, QPDFObjGen og)
{
    const auto it = xref.find(og);
    if (it == xref.end()) {
        return {};
    }
    const QPDFXRefEntry& entry = it->second;
    if (entry.getType() == 1) {
        return {1, entry.getOffset(), 0};
    }
    if (entry.getType() == 2) {
        return {2, entry.getObjStreamNumber(), entry.getObjStreamIndex()};
    }
    return {};
}

// Whether both files keep the object in bytes the saved file took over
// unchanged from the file on disk. A stream whose /Length is a reference
// could still read another length, so it is compared in full.
bool minimalSameBytes(const std::map<QPDFObjGen, QPDFXRefEntry>& diskXref,
                      const std::map<QPDFObjGen, QPDFXRefEntry>& savedXref, QPDFObjGen og, qint64 sharedBytes,
                      QPDFObjectHandle saved)
{
    MinimalPlace place = minimalPlaceOf(savedXref, og);
    if (place.type == 0 || !(place == minimalPlaceOf(diskXref, og))) {
        return false;
    }
    if (place.type == 2) {
        const QPDFObjGen stream(int(place.offsetOrStream), 0);
        place = minimalPlaceOf(savedXref, stream);
        if (place.type != 1 || !(place == minimalPlaceOf(diskXref, stream))) {
            return false;
        }
    }
    if (place.offsetOrStream >= sharedBytes) {
        return false;
    }
    return !saved.isStream() || !saved.getDict().getKey("/Length").isIndirect();
}

// Objects that only the file's own structure uses: cross-reference and object
// streams. An update never writes them again.
bool minimalIsStructure(QPDFObjectHandle object)
{
    if (!object.isStream()) {
        return false;
    }
    QPDFObjectHandle type = object.getDict().getKey("/Type");
    return type.isName() && (type.getName() == "/XRef" || type.getName() == "/ObjStm");
}

// Every indirect object that the objects lead to, themselves included,
// following references through dictionaries, arrays and stream dictionaries.
std::set<QPDFObjGen> minimalReachable(std::vector<QPDFObjectHandle> pending)
{
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second) {
            continue;
        }
        if (object.isStream()) {
            pending.push_back(object.getDict());
        } else if (object.isArray()) {
            for (QPDFObjectHandle item : object.aitems()) {
                pending.push_back(item);
            }
        } else if (object.isDictionary()) {
            for (const auto& [key, value] : object.ditems()) {
                pending.push_back(value);
            }
        }
    }
    return seen;
}

// The objects that only appearances the renderer drew (and that were dropped)
// lead to: what it made for them, which the document no longer uses.
std::set<QPDFObjGen> minimalRendererLeftovers(QPDF& qpdf, const std::vector<QPDFObjectHandle>& dropped)
{
    if (dropped.empty()) {
        return {};
    }
    std::set<QPDFObjGen> leftovers = minimalReachable(dropped);
    for (const QPDFObjGen& used : minimalReachable({qpdf.getTrailer()})) {
        leftovers.erase(used);
    }
    return leftovers;
}

} // namespace

QByteArray QpdfTools::objectFingerprint(QPDFObjectHandle object, int depth)
{
    if (depth > minimalMaxDepth) {
        return QByteArrayLiteral("...");
    }
    if (depth > 0 && object.isIndirect()) {
        return QByteArray::number(object.getObjectID()) + ' ' + QByteArray::number(object.getGeneration()) + " R";
    }
    if (object.isInteger()) {
        return QByteArray::number(double(object.getIntValue()), 'g', 10);
    }
    if (object.isReal()) {
        return QByteArray::number(object.getNumericValue(), 'g', 10);
    }
    if (object.isArray()) {
        QByteArray text("[");
        for (QPDFObjectHandle item : object.getArrayAsVector()) {
            text.append(objectFingerprint(item, depth + 1) + ' ');
        }
        text.append(']');
        return text;
    }
    if (object.isStream()) {
        QPDFObjectHandle dictionary = object.getDict();
        QByteArray text = minimalDictionaryBody(dictionary, depth, true) + "stream:";
        try {
            text.append(minimalHexDigest(object.getStreamData(qpdf_dl_generalized)));
        } catch (const std::exception&) {
            text.append("raw" + minimalHexDigest(object.getRawStreamData()) +
                        objectFingerprint(dictionary.getKey("/Filter"), depth + 1) +
                        objectFingerprint(dictionary.getKey("/DecodeParms"), depth + 1));
        }
        return text;
    }
    if (object.isDictionary()) {
        return minimalDictionaryBody(object, depth, false);
    }
    if (object.isString()) {
        return '(' + QByteArray::fromStdString(object.getStringValue()).toHex() + ')';
    }
    return QByteArray::fromStdString(object.unparse());
}

bool QpdfTools::minimalUpdate(const QByteArray& original, const QByteArray& saved, const QByteArray& password,
                              QByteArray* out, QString* error)
{
    QByteArray tail;
    if (!minimalUpdateTail(original, saved, password, &tail, error)) {
        return false;
    }
    *out = original + tail;
    return true;
}

bool QpdfTools::minimalUpdateTail(const QByteArray& original, const QByteArray& saved, const QByteArray& password,
                                  QByteArray* tail, QString* error, const QSet<QString>& keepAppearances)
{
    try {
        QPDF disk;
        openPdf(disk, original, password);
        QPDF fresh;
        openPdf(fresh, saved, password);
        if (disk.isEncrypted() || fresh.isEncrypted()) {
            *error = QStringLiteral("encrypted");
            return false;
        }
        const qint64 previous = findStartXref(original);
        if (previous < 0) {
            *error = QStringLiteral("no startxref");
            return false;
        }
        // What the renderer made while the document was shown is no change:
        // both sides lose it before they are compared, and an object that only
        // it still refers to (an appearance it drew) is not written.
        std::vector<QPDFObjectHandle> dropped;
        dropRendererAppearances(fresh, keepAppearances, &dropped);
        dropRendererAppearances(disk, keepAppearances);
        restoreNamedResources(fresh, disk);
        const std::set<QPDFObjGen> leftovers = minimalRendererLeftovers(fresh, dropped);

        // A save that appended to the file keeps its bytes as a prefix: objects
        // that both files find at the same place there are the same.
        const qint64 sharedBytes =
            saved.size() >= original.size() &&
                    std::memcmp(saved.constData(), original.constData(), size_t(original.size())) == 0
                ? original.size()
                : 0;
        const std::map<QPDFObjGen, QPDFXRefEntry> diskXref = disk.getXRefTable();
        const std::map<QPDFObjGen, QPDFXRefEntry> savedXref = fresh.getXRefTable();
        std::set<int> diskObjectStreams;
        for (const auto& [og, entry] : diskXref) {
            if (entry.getType() == 2) {
                diskObjectStreams.insert(entry.getObjStreamNumber());
            }
        }

        std::vector<QPDFObjectHandle> objects = fresh.getAllObjects();
        std::sort(objects.begin(), objects.end(),
                  [](QPDFObjectHandle a, QPDFObjectHandle b) { return a.getObjGen() < b.getObjGen(); });

        QByteArray update = lineEndAfter(original);
        XrefTable table;
        UpdateWriter writer(table, update, original.size());
        int highest = 0;
        for (QPDFObjectHandle object : objects) {
            const QPDFObjGen og = object.getObjGen();
            if (leftovers.count(og) != 0) {
                // Only a dropped appearance used it: not part of the document,
                // nor of its /Size.
                continue;
            }
            highest = std::max(highest, og.getObj());
            if (diskObjectStreams.count(og.getObj()) != 0 || object.isNull() || minimalIsStructure(object)) {
                continue;
            }
            if (sharedBytes > 0 && minimalSameBytes(diskXref, savedXref, og, sharedBytes, object)) {
                continue;
            }
            QPDFObjectHandle before = disk.getObject(og.getObj(), og.getGen());
            if (!before.isNull() && objectFingerprint(before, 0) == objectFingerprint(object, 0)) {
                continue;
            }
            appendObject(writer, update, object);
        }
        if (table.empty()) {
            tail->clear();
            return true;
        }

        QPDFObjectHandle trailer = fresh.getTrailer();
        QByteArray keys = " /Root " + QByteArray::fromStdString(trailer.getKey("/Root").unparse());
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (info.isIndirect()) {
            keys.append(" /Info " + QByteArray::fromStdString(info.unparse()));
        }
        QPDFObjectHandle id = trailer.getKey("/ID");
        if (id.isArray()) {
            keys.append(" /ID " + QByteArray::fromStdString(id.unparseResolved()));
        }
        keys.append(" /Prev " + QByteArray::number(previous));

        QPDFObjectHandle diskSize = disk.getTrailer().getKey("/Size");
        const qint64 floor = diskSize.isInteger() ? diskSize.getIntValue() : 0;
        const int size = int(std::clamp<qint64>(std::max<qint64>(floor, qint64(highest) + 1), 0, std::numeric_limits<int>::max() - 1));
        appendXref(update, std::move(table), size, keys, isXrefStream(original, previous) ? size : -1,
                   original.size());
        *tail = std::move(update);
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        AppData::appendLog(QStringLiteral("signing.log"), QStringLiteral("minimal update failed: %1").arg(*error));
        return false;
    }
}
