// QpdfTools: the minimal incremental update that keeps a signed file's bytes.
#include "save/QpdfToolsUpdate.h"

#include "program/AppData.h"
#include "content/QpdfToolsContent.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsSave.h"
#include "security/Security.h"
#include "syntax/StoredObject.h"

#include <QCryptographicHash>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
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

// Whether two streams are the same without decoding them: the same
// dictionary and the same stored bytes (which then decode alike).
bool minimalSameStoredStream(QPDFObjectHandle a, QPDFObjectHandle b)
{
    if (!a.isStream() || !b.isStream() ||
        minimalDictionaryBody(a.getDict(), 0, false) != minimalDictionaryBody(b.getDict(), 0, false)) {
        return false;
    }
    const std::shared_ptr<Buffer> first = a.getRawStreamData();
    const std::shared_ptr<Buffer> second = b.getRawStreamData();
    // An empty stream's buffer may be a null pointer, which memcmp must not see.
    return first && second && first->getSize() == second->getSize() &&
           (first->getSize() == 0 || std::memcmp(first->getBuffer(), second->getBuffer(), first->getSize()) == 0);
}

// Whether saved is old, a stream, with only its filters dropped: the renderer
// writes some streams (XML metadata among them) with their stored bytes as
// they were but without the /Filter that decodes them.
bool minimalLostFilterOnly(QPDFObjectHandle old, QPDFObjectHandle saved)
{
    if (!old.isStream() || !saved.isStream() || saved.getDict().hasKey("/Filter") ||
        !old.getDict().hasKey("/Filter") ||
        minimalDictionaryBody(old.getDict(), 0, true) != minimalDictionaryBody(saved.getDict(), 0, true)) {
        return false;
    }
    const std::shared_ptr<Buffer> first = old.getRawStreamData();
    const std::shared_ptr<Buffer> second = saved.getRawStreamData();
    return first && second && first->getSize() == second->getSize() &&
           (first->getSize() == 0 || std::memcmp(first->getBuffer(), second->getBuffer(), first->getSize()) == 0);
}

// Compares the data piped through it with the bytes it was given, without
// keeping any of it.
class MinimalCompare final : public Pipeline
{
public:
    MinimalCompare(const unsigned char* data, size_t size) : Pipeline("compare", nullptr), m_data(data), m_size(size)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        if (!m_same) {
            return;
        }
        if (len > m_size - m_at || (len > 0 && std::memcmp(m_data + m_at, data, len) != 0)) {
            m_same = false;
            return;
        }
        m_at += len;
    }
    void finish() override {}
    // Whether everything piped was the bytes, all of them.
    bool same() const { return m_same && m_at == m_size; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_same = true;
};

// Where an object of a file lies: its own bytes at an offset, or a place in an
// object stream.
struct MinimalPlace
{
    int type = 0;
    qint64 offsetOrStream = 0;
    int index = 0;
    bool operator==(const MinimalPlace&) const = default;
};

MinimalPlace minimalPlaceOf(const QPDFXRefEntry* entry)
{
    if (entry && entry->getType() == 1) {
        return {1, entry->getOffset(), 0};
    }
    if (entry && entry->getType() == 2) {
        return {2, entry->getObjStreamNumber(), entry->getObjStreamIndex()};
    }
    return {};
}

MinimalPlace minimalPlaceOf(const std::map<QPDFObjGen, QPDFXRefEntry>& xref, QPDFObjGen og)
{
    const auto it = xref.find(og);
    return minimalPlaceOf(it == xref.end() ? nullptr : &it->second);
}

// Whether both files keep the object at the same place (disk and saved are
// its entries, disk null when the file on disk has none) within the bytes
// the saved file took over unchanged from the file on disk: then it is the
// same.
bool minimalSameBytes(const std::map<QPDFObjGen, QPDFXRefEntry>& diskXref,
                      const std::map<QPDFObjGen, QPDFXRefEntry>& savedXref, const QPDFXRefEntry* disk,
                      const QPDFXRefEntry& saved, qint64 sharedBytes)
{
    MinimalPlace place = minimalPlaceOf(&saved);
    if (place.type == 0 || !(place == minimalPlaceOf(disk))) {
        return false;
    }
    if (place.type == 2) {
        const QPDFObjGen stream(int(place.offsetOrStream), 0);
        place = minimalPlaceOf(savedXref, stream);
        if (place.type != 1 || !(place == minimalPlaceOf(diskXref, stream))) {
            return false;
        }
    }
    return place.offsetOrStream < sharedBytes;
}

// Runs first on a thread of its own and second on this one, and returns
// when both are done; each must touch only what is its own (one file's QPDF
// and reader), as qpdf's objects of different files may be used at once. An
// exception either threw is thrown again here. Without a thread to be had,
// the two run in turn.
void minimalSideBySide(const std::function<void()>& first, const std::function<void()>& second)
{
    std::exception_ptr firstFailed;
    std::exception_ptr secondFailed;
    const auto runFirst = [&first, &firstFailed] {
        try {
            first();
        } catch (...) {
            firstFailed = std::current_exception();
        }
    };
    {
        // Joined on the way out of this block.
        std::jthread helper;
        try {
            helper = std::jthread(runFirst);
        } catch (const std::system_error&) {
            runFirst();
        }
        try {
            second();
        } catch (...) {
            secondFailed = std::current_exception();
        }
    }
    if (firstFailed) {
        std::rethrow_exception(firstFailed);
    }
    if (secondFailed) {
        std::rethrow_exception(secondFailed);
    }
}

// Objects stored larger than this are compared as qpdf reads them.
constexpr qint64 minimalMaxStoredBytes = qint64(1) << 28;

// The objects of one file as it stores them, read as bytes through its
// cross-reference table: an object's bytes run from its offset to the next
// object's (the last to the end of the file), and a member of an object
// stream is read from the stream's data, decoded once.
class MinimalStored
{
public:
    MinimalStored(QPDF& qpdf, const std::map<QPDFObjGen, QPDFXRefEntry>& xref, QpdfTools::ByteReader read)
        : m_qpdf(qpdf), m_read(std::move(read))
    {
        for (const auto& [og, entry] : xref) {
            if (entry.getType() == 1) {
                m_offsets.push_back(entry.getOffset());
            }
        }
        std::sort(m_offsets.begin(), m_offsets.end());
    }

    // The key (see StoredObject) of the object stored as entry says, or none.
    std::optional<QByteArray> key(QPDFObjGen og, const QPDFXRefEntry& entry)
    {
        if (entry.getType() == 2) {
            return memberKey(og, entry.getObjStreamNumber(), entry.getObjStreamIndex());
        }
        if (entry.getType() != 1) {
            return std::nullopt;
        }
        const qint64 offset = entry.getOffset();
        const auto next = std::upper_bound(m_offsets.begin(), m_offsets.end(), offset);
        const qint64 length = next == m_offsets.end() ? minimalMaxStoredBytes : *next - offset;
        if (offset < 0 || length > minimalMaxStoredBytes) {
            return std::nullopt;
        }
        return StoredObject::key(m_read(offset, length), og.getObj(), og.getGen());
    }

private:
    struct Stream
    {
        QByteArray data;
        std::vector<StoredObject::Member> members;
    };

    std::optional<QByteArray> memberKey(QPDFObjGen og, int number, int index)
    {
        auto it = m_streams.find(number);
        if (it == m_streams.end()) {
            it = m_streams.emplace(number, decoded(number)).first;
        }
        const std::optional<Stream>& stream = it->second;
        if (og.getGen() != 0 || !stream || index < 0 || size_t(index) >= stream->members.size() ||
            stream->members.at(size_t(index)).number != og.getObj()) {
            return std::nullopt;
        }
        const StoredObject::Member& member = stream->members.at(size_t(index));
        return StoredObject::valueKey(QByteArrayView(stream->data).sliced(member.from, member.end - member.from));
    }

    std::optional<Stream> decoded(int number)
    {
        try {
            QPDFObjectHandle stream = m_qpdf.getObject(number, 0);
            if (!stream.isStream()) {
                return std::nullopt;
            }
            QPDFObjectHandle dictionary = stream.getDict();
            QPDFObjectHandle count = dictionary.getKey("/N");
            QPDFObjectHandle first = dictionary.getKey("/First");
            if (!count.isInteger() || !first.isInteger()) {
                return std::nullopt;
            }
            const std::shared_ptr<Buffer> buffer = stream.getStreamData(qpdf_dl_generalized);
            Stream out;
            if (buffer && buffer->getSize() > 0) {
                out.data = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
            }
            std::optional<std::vector<StoredObject::Member>> members =
                StoredObject::streamMembers(out.data, count.getIntValue(), first.getIntValue());
            if (!members) {
                return std::nullopt;
            }
            out.members = std::move(*members);
            return out;
        } catch (const std::exception&) {
            // A stream that does not decode holds nothing read this way.
            return std::nullopt;
        }
    }

    QPDF& m_qpdf;
    QpdfTools::ByteReader m_read;
    std::vector<qint64> m_offsets;
    std::map<int, std::optional<Stream>> m_streams;
};

// The objects of the saved file that may differ from the file on disk: all
// but those both keep at the same place in the sharedBytes the saved file
// took over unchanged (which are all of them when it shares none), and those
// whose stored bytes read alike in both. A stream whose /Length is a changed
// object reads differently, but then that object is among these and is
// written too.
std::vector<QPDFObjectHandle> minimalCandidates(QPDF& disk, QPDF& fresh, qint64 sharedBytes,
                                                const QpdfTools::UpdateReaders& readers)
{
    const std::map<QPDFObjGen, QPDFXRefEntry> diskXref = disk.getXRefTable();
    const std::map<QPDFObjGen, QPDFXRefEntry> savedXref = fresh.getXRefTable();
    // Walking both tables side by side rather than qpdf's list of all
    // objects, which reads every one of them first.
    struct Looked
    {
        QPDFObjGen og;
        const QPDFXRefEntry* saved;
        const QPDFXRefEntry* disk; // null when the file on disk has no such object
    };
    std::vector<Looked> looked;
    auto onDisk = diskXref.begin();
    for (const auto& [og, entry] : savedXref) {
        while (onDisk != diskXref.end() && onDisk->first < og) {
            ++onDisk;
        }
        const QPDFXRefEntry* was = onDisk != diskXref.end() && onDisk->first == og ? &onDisk->second : nullptr;
        if (sharedBytes <= 0 || !minimalSameBytes(diskXref, savedXref, was, entry, sharedBytes)) {
            looked.push_back(Looked{og, &entry, was});
        }
    }
    std::vector<std::optional<QByteArray>> before(looked.size());
    std::vector<std::optional<QByteArray>> now(looked.size());
    if (readers.original && readers.saved) {
        // Each file's keys are read by a thread of their own, which alone
        // uses that file's QPDF (for its object streams) and reader.
        const auto keys = [&looked](QPDF& qpdf, const std::map<QPDFObjGen, QPDFXRefEntry>& xref, bool saved,
                                    const QpdfTools::ByteReader& read, std::vector<std::optional<QByteArray>>& out) {
            MinimalStored stored(qpdf, xref, read);
            for (size_t i = 0; i < looked.size(); ++i) {
                if (looked[i].disk) {
                    out[i] = stored.key(looked[i].og, saved ? *looked[i].saved : *looked[i].disk);
                }
            }
        };
        minimalSideBySide([&] { keys(disk, diskXref, false, readers.original, before); },
                          [&] { keys(fresh, savedXref, true, readers.saved, now); });
    }
    std::vector<QPDFObjectHandle> candidates;
    for (size_t i = 0; i < looked.size(); ++i) {
        if (!now[i] || now[i] != before[i]) {
            candidates.push_back(fresh.getObject(looked[i].og));
        }
    }
    return candidates;
}

// The references of value (into its direct dictionaries and arrays, a
// stream's dictionary too) to an object numbered in generations name the
// generation given there: that object of fresh.
void minimalRenameGenerations(QPDF& fresh, QPDFObjectHandle value, const std::map<int, int>& generations, int depth)
{
    if (depth > minimalMaxDepth) {
        return;
    }
    const auto renamed = [&](QPDFObjectHandle item) -> std::optional<QPDFObjectHandle> {
        if (!item.isIndirect()) {
            minimalRenameGenerations(fresh, item, generations, depth + 1);
            return std::nullopt;
        }
        const auto it = generations.find(item.getObjectID());
        if (it == generations.end() || item.getGeneration() != 0) {
            return std::nullopt;
        }
        return fresh.getObject(it->first, it->second);
    };
    if (value.isStream()) {
        minimalRenameGenerations(fresh, value.getDict(), generations, depth + 1);
    } else if (value.isArray()) {
        for (int i = 0; i < value.getArrayNItems(); ++i) {
            if (const std::optional<QPDFObjectHandle> item = renamed(value.getArrayItem(i))) {
                value.setArrayItem(i, *item);
            }
        }
    } else if (value.isDictionary()) {
        // Every key: one whose object fresh doesn't hold reads as null, and
        // getKeys would leave it out.
        std::vector<std::pair<std::string, QPDFObjectHandle>> items;
        for (const auto& item : value.ditems()) {
            items.push_back(item);
        }
        for (const auto& [key, item] : items) {
            if (const std::optional<QPDFObjectHandle> to = renamed(item)) {
                value.replaceKey(key, *to);
            }
        }
    }
}

// The renderer writes every object as generation 0: one the file keeps under
// another generation ("4 2 obj") comes back as "4 0 obj" and every reference
// to it as "4 0 R". The numbers of such objects, with the file's generations.
// Each is known to fresh under generation 0 before fresh reads its objects,
// so that a reference to one it did not write again stays a reference.
std::map<int, int> minimalLostGenerations(QPDF& disk, QPDF& fresh)
{
    const std::map<QPDFObjGen, QPDFXRefEntry> diskXref = disk.getXRefTable();
    const std::map<QPDFObjGen, QPDFXRefEntry> savedXref = fresh.getXRefTable();
    std::map<int, int> generations;
    for (const auto& [og, entry] : diskXref) {
        const QPDFObjGen zero(og.getObj(), 0);
        if (og.getGen() != 0 && diskXref.count(zero) == 0) {
            generations[og.getObj()] = og.getGen();
            if (savedXref.count(zero) == 0) {
                // A stand-in that never reads as null: a null value's key
                // would leave its dictionary as it is read.
                fresh.replaceObject(zero, QPDFObjectHandle::newDictionary());
            }
        }
    }
    return generations;
}

// Each object of fresh that lost its generation (see minimalLostGenerations)
// takes back the file's: it holds what fresh holds under 0 (among the
// candidates in its place), and the candidates and the trailer name it so.
// An object that changed only so is then the file's, and one that changed is
// written under the file's numbers.
void minimalRestoreGenerations(QPDF& fresh, const std::map<int, int>& generations,
                               std::vector<QPDFObjectHandle>& candidates)
{
    if (generations.empty()) {
        return;
    }
    const std::map<QPDFObjGen, QPDFXRefEntry> savedXref = fresh.getXRefTable();
    for (const auto& [number, generation] : generations) {
        const QPDFObjGen kept(number, generation);
        if (savedXref.count(QPDFObjGen(number, 0)) == 0) {
            continue; // only references to it name generation 0
        }
        if (savedXref.count(kept) == 0) {
            fresh.replaceObject(kept, QPDFObjectHandle::newNull());
        }
        fresh.swapObjects(QPDFObjGen(number, 0), kept);
    }
    for (QPDFObjectHandle& object : candidates) {
        const auto it = generations.find(object.getObjectID());
        if (it != generations.end() && object.getGeneration() == 0) {
            object = fresh.getObject(it->first, it->second);
        }
    }
    for (QPDFObjectHandle& object : candidates) {
        minimalRenameGenerations(fresh, object, generations, 0);
    }
    minimalRenameGenerations(fresh, fresh.getTrailer(), generations, 0);
}

// Cuts the fonts named down as the save's fix-up would (see subsetFonts), in
// fresh as it stands after the renderer's changes were taken back; each
// program cut is stored compressed, and what the cut changed is written
// whether or not it was to be.
void minimalSubsetFonts(QPDF& fresh, const QStringList& fonts, std::vector<QPDFObjectHandle>& written)
{
    std::vector<QPDFObjectHandle> changed;
    if (fonts.isEmpty() || QpdfTools::subsetFonts(fresh, fonts, nullptr, &changed) == 0) {
        return;
    }
    std::set<QPDFObjGen> listed;
    for (const QPDFObjectHandle& object : written) {
        listed.insert(object.getObjGen());
    }
    for (QPDFObjectHandle object : changed) {
        if (!object.isIndirect() || !listed.insert(object.getObjGen()).second) {
            continue;
        }
        written.push_back(object);
    }
    for (QPDFObjectHandle object : changed) {
        if (!object.isStream() || object.getDict().hasKey("/Filter")) {
            continue;
        }
        const std::shared_ptr<Buffer> data = object.getRawStreamData();
        const QByteArray plain = data && data->getSize() > 0
                                     ? QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()))
                                     : QByteArray();
        const QByteArray packed = QpdfTools::flateCompress(plain);
        if (!packed.isEmpty()) {
            object.replaceStreamData(packed.toStdString(), QPDFObjectHandle::newName("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
        }
    }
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

bool minimalIsPicture(QPDFObjectHandle object)
{
    QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
    return subtype.isName() && subtype.getName() == "/Image";
}

// Whether a candidate may be a page's content (a stream, or an array of
// them) or its resources (a dictionary without /Type, and without the
// /Title of a bookmark) that changed: one that reads as the file on disk
// has it (a stream the renderer merely compressed) changed nothing.
bool minimalMayBePagePart(QPDF& disk, QPDFObjectHandle object)
{
    // A picture names no resources: its change leaves every name alone.
    const bool part = object.isStream() ? !minimalIsStructure(object) && !minimalIsPicture(object)
                                        : object.isArray() || (object.isDictionary() && !object.hasKey("/Type") &&
                                                               !object.hasKey("/Title"));
    if (!part) {
        return false;
    }
    QPDFObjectHandle old = disk.getObject(object.getObjGen());
    return old.isNull() || !(minimalSameStoredStream(old, object) || minimalLostFilterOnly(old, object) ||
                             QpdfTools::sameObject(old, object));
}

// The saved file's pages whose content or resources may have changed: the
// page itself, its resources or its content among the candidates. The page
// tree, which reads every page, is walked only when a candidate may be a
// changed part of a page; otherwise they are the pages among the candidates.
std::vector<QPDFObjectHandle> minimalChangedPages(QPDF& disk, QPDF& fresh,
                                                  const std::vector<QPDFObjectHandle>& changed,
                                                  const std::set<QPDFObjGen>& candidates)
{
    const auto mayBePart = [&disk](QPDFObjectHandle object) { return minimalMayBePagePart(disk, object); };
    if (std::none_of(changed.begin(), changed.end(), mayBePart)) {
        std::vector<QPDFObjectHandle> pages;
        for (QPDFObjectHandle object : changed) {
            QPDFObjectHandle type = object.isDictionary() ? object.getKey("/Type") : QPDFObjectHandle::newNull();
            if (type.isName() && type.getName() == "/Page") {
                pages.push_back(object);
            }
        }
        return pages;
    }
    const auto among = [&](QPDFObjectHandle object) {
        return object.isIndirect() && candidates.count(object.getObjGen()) != 0;
    };
    std::vector<QPDFObjectHandle> pages;
    try {
        for (QPDFObjectHandle page : fresh.getAllPages()) {
            bool changed = among(page) || among(page.getKey("/Resources"));
            QPDFObjectHandle contents = page.getKey("/Contents");
            changed = changed || among(contents);
            if (!changed && contents.isArray()) {
                for (QPDFObjectHandle part : contents.aitems()) {
                    changed = changed || among(part);
                }
            }
            if (changed) {
                pages.push_back(page);
            }
        }
    } catch (const std::exception&) {
        // A page tree that does not read has no pages to give anything back.
        return {};
    }
    return pages;
}


// Every object of within that the objects lead to, following references
// through dictionaries, arrays and stream dictionaries but into no indirect
// object outside within (the objects themselves are looked into).
std::set<QPDFObjGen> minimalReachableWithin(const std::vector<QPDFObjectHandle>& from,
                                            const std::set<QPDFObjGen>& within)
{
    std::set<QPDFObjGen> seen;
    std::vector<std::pair<QPDFObjectHandle, bool>> pending; // object, is a starting point
    for (const QPDFObjectHandle& object : from) {
        pending.emplace_back(object, true);
    }
    while (!pending.empty()) {
        auto [object, start] = pending.back();
        pending.pop_back();
        if (!start && object.isIndirect() &&
            (within.count(object.getObjGen()) == 0 || !seen.insert(object.getObjGen()).second)) {
            continue;
        }
        if (object.isStream()) {
            pending.emplace_back(object.getDict(), true);
        } else if (object.isArray()) {
            for (QPDFObjectHandle item : object.aitems()) {
                pending.emplace_back(item, false);
            }
        } else if (object.isDictionary()) {
            for (const auto& [key, value] : object.ditems()) {
                pending.emplace_back(value, false);
            }
        }
    }
    return seen;
}

// The new objects among written (those the original does not hold) that
// the trailer and the written objects the original holds lead to, through
// written objects only. An object of the original that was not written is
// as it was there, so it leads to no new object.
std::set<QPDFObjGen> minimalReachedNew(QPDF& disk, QPDF& fresh, const std::vector<QPDFObjectHandle>& written)
{
    std::set<QPDFObjGen> fresher;
    std::vector<QPDFObjectHandle> roots{fresh.getTrailer()};
    for (const QPDFObjectHandle& object : written) {
        if (disk.getObject(object.getObjGen()).isNull()) {
            fresher.insert(object.getObjGen());
        } else {
            roots.push_back(object);
        }
    }
    return minimalReachableWithin(roots, fresher);
}

// A real as the renderer holds it: a 32-bit float, so that a number it
// wrote again with fewer digits (595.303937007874 as 595.30396) reads as the
// file's. An integral value reads as the integer (5.0 as 5); one beyond a
// float's range keeps its own digits.
QByteArray minimalRealText(double value)
{
    const float rounded = float(value);
    if (!std::isfinite(value) || !std::isfinite(rounded)) {
        return QByteArray::number(value, 'g', 17);
    }
    const double held = double(rounded);
    if (held == std::trunc(held) && std::fabs(held) < 9.0e15) {
        return QByteArray::number(qlonglong(held));
    }
    return QByteArray::number(held, 'g', 9);
}


bool minimalIsAes(QPDF::encryption_method_e method)
{
    return method == QPDF::e_aes || method == QPDF::e_aesv3;
}

// data encrypted as the file encrypts its object og's parts with method.
QByteArray minimalCrypt(const QpdfTools::UpdateSecurity& security, QPDFObjGen og, QPDF::encryption_method_e method,
                        const QByteArray& data)
{
    const bool aes = minimalIsAes(method);
    const QByteArray key = QByteArray::fromStdString(QPDF::compute_data_key(
        security.key, og.getObj(), og.getGen(), aes, security.version, security.revision));
    if (aes) {
        return Security::aesEncrypt(key, data);
    }
    const std::shared_ptr<QPDFCryptoImpl> rc4 = QPDFCryptoProvider::getImpl();
    rc4->RC4_init(reinterpret_cast<const unsigned char*>(key.constData()), int(key.size()));
    QByteArray out(data.size(), '\0');
    if (!data.isEmpty()) {
        rc4->RC4_process(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
                         reinterpret_cast<unsigned char*>(out.data()));
    }
    rc4->RC4_finalize();
    return out;
}

} // namespace

QpdfTools::UpdateSecurity QpdfTools::updateSecurityOf(QPDF& disk)
{
    UpdateSecurity security;
    int permissions = 0;
    QPDF::encryption_method_e files = QPDF::e_none;
    if (!disk.isEncrypted(security.revision, permissions, security.version, security.streams, security.strings,
                          files)) {
        return security;
    }
    security.on = true;
    security.key = disk.getEncryptionKey();
    security.dictionary = disk.getTrailer().getKey("/Encrypt");
    QPDFObjectHandle metadata = security.dictionary.getKey("/EncryptMetadata");
    security.metadata = !(metadata.isBool() && !metadata.getBoolValue());
    return security;
}

QPDFObjectHandle QpdfTools::encryptedForUpdate(QPDF& fresh, const UpdateSecurity& security, QPDFObjectHandle object)
{
    const QPDFObjGen og = object.getObjGen();
    if (security.strings != QPDF::e_none) {
        // Its direct parts become its own first: an edit may have put one
        // value into two objects, which are encrypted with keys of their own.
        if (object.isStream()) {
            object.replaceDict(QPDFObjectHandle::parse(&fresh, object.getDict().unparse()));
        } else if (object.isDictionary() || object.isArray()) {
            fresh.replaceObject(og, QPDFObjectHandle::parse(&fresh, object.unparseResolved()));
            object = fresh.getObject(og);
        }
        const std::function<QByteArray(const QByteArray&)> crypt = [&](const QByteArray& text) {
            return minimalCrypt(security, og, security.strings, text);
        };
        if (object.isString()) {
            fresh.replaceObject(og, QPDFObjectHandle::newString(
                                        crypt(QByteArray::fromStdString(object.getStringValue())).toStdString()));
            return fresh.getObject(og);
        }
        Security::cryptStrings(object.isStream() ? object.getDict() : object, crypt, 0);
    }
    if (object.isStream() && security.streams != QPDF::e_none && !Security::isIdentityCrypt(object) &&
        !(Security::isMetadataStream(object) && !security.metadata)) {
        const std::shared_ptr<Buffer> raw = object.getRawStreamData();
        const QByteArray data = raw && raw->getSize() > 0
                                    ? QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()))
                                    : QByteArray();
        const QByteArray encrypted = minimalCrypt(security, og, security.streams, data);
        QPDFObjectHandle dictionary = object.getDict();
        object.replaceStreamData(encrypted.toStdString(), dictionary.getKey("/Filter"), dictionary.getKey("/DecodeParms"));
    }
    return object;
}


bool QpdfTools::sameObject(QPDFObjectHandle a, QPDFObjectHandle b)
{
    if (!a.isStream() || !b.isStream()) {
        return objectFingerprint(a, 0) == objectFingerprint(b, 0);
    }
    if (minimalDictionaryBody(a.getDict(), 0, true) != minimalDictionaryBody(b.getDict(), 0, true)) {
        return false;
    }
    // The decoded data compared as it stands, b's as it is decoded: a hash of
    // each side costs far more on streams of many megabytes.
    std::shared_ptr<Buffer> first;
    try {
        first = a.getStreamData(qpdf_dl_generalized);
    } catch (const std::exception&) {
        // What does not decode is compared as the fingerprint has it.
        return objectFingerprint(a, 0) == objectFingerprint(b, 0);
    }
    MinimalCompare compare(first ? first->getBuffer() : nullptr, first ? first->getSize() : 0);
    bool decoded = false;
    bool piped = false;
    try {
        piped = b.pipeStreamData(&compare, &decoded, 0, qpdf_dl_generalized, true);
    } catch (const std::exception&) {
        piped = false;
    }
    if (!piped || !decoded) {
        return objectFingerprint(a, 0) == objectFingerprint(b, 0);
    }
    return compare.same();
}

QByteArray QpdfTools::objectFingerprint(QPDFObjectHandle object, int depth)
{
    if (depth > minimalMaxDepth) {
        return QByteArrayLiteral("...");
    }
    if (depth > 0 && object.isIndirect()) {
        return QByteArray::number(object.getObjectID()) + ' ' + QByteArray::number(object.getGeneration()) + " R";
    }
    if (object.isInteger()) {
        return QByteArray::number(qlonglong(object.getIntValue()));
    }
    if (object.isReal()) {
        return minimalRealText(object.getNumericValue());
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

QpdfTools::ByteReader QpdfTools::bytesReader(const QByteArray& bytes)
{
    return [&bytes](qint64 offset, qint64 length) {
        if (offset < 0 || offset >= bytes.size() || length <= 0) {
            return QByteArray();
        }
        const qint64 size = std::min<qint64>(length, bytes.size() - offset);
        return QByteArray::fromRawData(bytes.constData() + offset, qsizetype(size));
    };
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
    // A save that appended to the file keeps its bytes as a prefix: objects
    // it stores there are the file's own.
    const bool appended =
        saved.size() >= original.size() &&
        (saved.constData() == original.constData() ||
         std::memcmp(saved.constData(), original.constData(), size_t(original.size())) == 0);
    return minimalUpdateTail(original, saved, appended ? original.size() : 0, password, tail, error,
                             UpdateRules{true, keepAppearances, {}});
}

bool QpdfTools::minimalUpdateTail(const QByteArray& original, const QByteArray& saved, qint64 sharedBytes,
                                  const QByteArray& password, QByteArray* tail, QString* error,
                                  const UpdateRules& rules)
{
    const qint64 startXref = findStartXref(original);
    const UpdateBase base{startXref, isXrefStream(original, startXref), lineEndAfter(original), original.size()};
    return minimalUpdateTail([&](QPDF& qpdf) { openPdf(qpdf, original, password); },
                             [&](QPDF& qpdf) { openPdf(qpdf, saved, password); }, base, sharedBytes, tail, error,
                             rules, UpdateReaders{bytesReader(original), bytesReader(saved)});
}

bool QpdfTools::minimalUpdateTail(const std::function<void(QPDF&)>& openOriginal,
                                  const std::function<void(QPDF&)>& openSaved, const UpdateBase& base,
                                  qint64 sharedBytes, QByteArray* tail, QString* error, const UpdateRules& rules,
                                  const UpdateReaders& readers)
{
    try {
        // Both files are read at once, each by a thread of its own.
        QPDF disk;
        QPDF fresh;
        minimalSideBySide([&] { openOriginal(disk); }, [&] { openSaved(fresh); });
        // Encrypted files are compared as read with their key; an update
        // of one is only made when nothing is to be written.
        const bool encrypted = disk.isEncrypted() || fresh.isEncrypted();
        const qint64 previous = base.startXref;
        if (previous < 0) {
            *error = QStringLiteral("no startxref");
            return false;
        }
        // Bytes that read only by repairs have no sound section to point back
        // to, unless the caller found one.
        if (disk.anyWarnings() && !base.afterRepairs) {
            *error = QStringLiteral("repaired");
            return false;
        }
        QPDFObjectHandle diskSize = disk.getTrailer().getKey("/Size");
        const qint64 floor = diskSize.isInteger() ? diskSize.getIntValue() : 0;

        // Objects the saved file keeps in the bytes it shares with the file on
        // disk are the same; only the others are looked at.
        const std::map<int, int> generations = minimalLostGenerations(disk, fresh);
        std::vector<QPDFObjectHandle> candidates = minimalCandidates(disk, fresh, sharedBytes, readers);
        minimalRestoreGenerations(fresh, generations, candidates);
        std::set<QPDFObjGen> candidateSet;
        for (const QPDFObjectHandle& object : candidates) {
            candidateSet.insert(object.getObjGen());
        }
        if (rules.takeBack) {
            // What the renderer made while the document was shown is no
            // change: both sides lose its own entries, and what it changed in
            // the document goes back to what was read.
            std::vector<QPDFObjectHandle> before;
            for (const QPDFObjectHandle& object : candidates) {
                before.push_back(disk.getObject(object.getObjGen()));
            }
            dropRendererAppearances(before, rules.keep);
            takeBackRendererChanges(fresh, disk, candidates, rules.keep);
            std::vector<QPDFObjectHandle> restored;
            const std::vector<QPDFObjectHandle> pages = minimalChangedPages(disk, fresh, candidates, candidateSet);
            if (restoreNamedResources(fresh, disk, pages, &restored) > 0) {
                const std::map<QPDFObjGen, QPDFXRefEntry> savedXref = fresh.getXRefTable();
                for (QPDFObjectHandle object : fresh.getAllObjects()) {
                    if (savedXref.count(object.getObjGen()) == 0) {
                        restored.push_back(object); // copied in by the step above
                    }
                }
            }
            for (const QPDFObjectHandle& object : restored) {
                if (object.isIndirect() && candidateSet.insert(object.getObjGen()).second) {
                    candidates.push_back(object);
                }
            }
        }

        std::set<int> diskObjectStreams;
        for (const auto& [og, entry] : disk.getXRefTable()) {
            if (entry.getType() == 2) {
                diskObjectStreams.insert(entry.getObjStreamNumber());
            }
        }
        std::sort(candidates.begin(), candidates.end(),
                  [](QPDFObjectHandle a, QPDFObjectHandle b) { return a.getObjGen() < b.getObjGen(); });
        std::vector<QPDFObjectHandle> written;
        for (QPDFObjectHandle object : candidates) {
            const QPDFObjGen og = object.getObjGen();
            if (diskObjectStreams.count(og.getObj()) != 0 || object.isNull() || minimalIsStructure(object)) {
                continue;
            }
            QPDFObjectHandle old = disk.getObject(og.getObj(), og.getGen());
            if (!old.isNull() && (minimalSameStoredStream(old, object) || minimalLostFilterOnly(old, object) ||
                                  sameObject(old, object))) {
                continue;
            }
            written.push_back(object);
        }
        minimalSubsetFonts(fresh, rules.subsetFonts, written);
        // What nothing in the document leads to (an annotation an undone edit
        // made, an appearance taken back) is not part of it.
        const std::set<QPDFObjGen> reached = minimalReachedNew(disk, fresh, written);

        // An update of an encrypted file is encrypted with its key.
        UpdateSecurity security = encrypted ? updateSecurityOf(disk) : UpdateSecurity();
        if (encrypted && (!security.on || !security.dictionary.isIndirect() || fresh.isEncrypted() != disk.isEncrypted())) {
            *error = QStringLiteral("encrypted");
            return false;
        }
        QByteArray update = base.lineEnd;
        XrefTable table;
        UpdateWriter writer(table, update, base.size);
        // The numbers written, and the original's, are all the update's
        // /Size covers: a reader warns about a larger one.
        int highest = 0;
        for (QPDFObjectHandle object : written) {
            const QPDFObjGen og = object.getObjGen();
            if (disk.getObject(og).isNull() && reached.count(og) == 0) {
                continue;
            }
            highest = std::max(highest, og.getObj());
            appendObject(writer, update, security.on ? encryptedForUpdate(fresh, security, object) : object);
        }
        if (table.empty()) {
            tail->clear();
            return true;
        }

        QByteArray keys = updateTrailerKeys(fresh.getTrailer(), previous);
        if (security.on) {
            keys.append(" /Encrypt " + QByteArray::fromStdString(security.dictionary.unparse()));
        }
        const int size = int(std::clamp<qint64>(std::max<qint64>(floor, qint64(highest) + 1), 0, std::numeric_limits<int>::max() - 1));
        appendXref(update, std::move(table), size, keys, base.xrefStream ? size : -1, base.size);
        *tail = std::move(update);
        return true;
    } catch (const std::exception& e) {
        *error = QpdfFailure::logged(QStringLiteral("signing.log"), QStringLiteral("minimal update failed"), e,
                                     QStringLiteral("the changes couldn't be added to the file"));
        return false;
    }
}
