// Security: encrypting and decrypting a whole document with a known file key.
#include "Security.h"

#include "qpdf/QpdfTools.h"

#include <QRegularExpression>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <cstring>
#include <map>
#include <vector>

namespace {

// The key and its replacement are both eight bytes long, so maskEncryptKey can overwrite one with
// the other without shifting any offset in the file.
const QByteArray cryptEncryptKey = QByteArrayLiteral("/Encrypt");
const char* const cryptMaskedKey = "/QvCrypt";

// Strings and streams that may stay undecryptable: damaged files and other
// writers leave a few, which stay as they were.
constexpr int cryptToleratedFailures = 20;
// Bounds the recursion of cryptStrings through containers nested directly in each other; the
// outermost one counts as depth 0.
constexpr int cryptMaxDepth = 200;

const QString cryptObjectStreamFailed = QStringLiteral("An object stream didn't decrypt: the key isn't right.");
const QString cryptDidNotDecrypt =
    QStringLiteral("The document didn't decrypt (%1 parts didn't). The key may be wrong.");

// A caller that doesn't want the sentence may pass a null error.
void cryptFail(QString* error, const QString& sentence)
{
    if (error) {
        *error = sentence;
    }
}

// The length is passed explicitly because PDF strings, and ciphertext above all, may hold zero
// bytes. cryptString does the same in the other direction.
QByteArray cryptBytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QPDFObjectHandle cryptString(const QByteArray& bytes)
{
    return QPDFObjectHandle::newString(std::string(bytes.constData(), size_t(bytes.size())));
}

// A single value, or the first item of an array of them.
QPDFObjectHandle cryptFirst(QPDFObjectHandle value)
{
    if (!value.isArray()) {
        return value;
    }
    // An empty array gives the null object, which then fails the callers' name and dictionary
    // tests just as a missing key does.
    return value.getArrayNItems() > 0 ? value.getArrayItem(0) : QPDFObjectHandle::newNull();
}

// The name is given with its leading slash, as qpdf returns it. The type is tested first because
// getName is meant for names alone.
bool cryptIsName(QPDFObjectHandle value, const char* name)
{
    return value.isName() && value.getName() == name;
}

// The strings of the cross-reference stream's dictionary are never encrypted
// (its /ID among them), and neither is its data.
bool cryptIsXRefStream(QPDFObjectHandle object)
{
    return object.isStream() && cryptIsName(object.getDict().getKey("/Type"), "/XRef");
}

// Names the streams whose data cryptAll leaves alone in both directions. Object streams are among
// them because decryptObjectStreams has already handled them when decrypting, and because
// writeWithEncryptDictionary has the writer make none when encrypting.
bool cryptKeepsStreamData(QPDFObjectHandle stream, const Security::PubSecState& state)
{
    QPDFObjectHandle type = stream.getDict().getKey("/Type");
    return cryptIsName(type, "/XRef") || cryptIsName(type, "/ObjStm") ||
           (!state.encryptMetadata && Security::isMetadataStream(stream)) || Security::isIdentityCrypt(stream);
}

std::shared_ptr<Buffer> cryptBuffer(const QByteArray& bytes)
{
    auto buffer = std::make_shared<Buffer>(size_t(bytes.size()));
    // The copy is skipped for empty data, where there may be no valid pointer to hand to memcpy.
    if (!bytes.isEmpty()) {
        std::memcpy(buffer->getBuffer(), bytes.constData(), size_t(bytes.size()));
    }
    return buffer;
}

// Replaces the stream's data, its /Filter and /DecodeParms kept as they are.
void cryptReplaceData(QPDFObjectHandle stream, const QByteArray& data)
{
    stream.replaceStreamData(cryptBuffer(data), QPDFObjectHandle(), QPDFObjectHandle());
}

// Returns the bytes with their filters still applied. PDF encrypts after filtering, so compressed
// data must go through the cipher compressed. The result is a deep copy and doesn't depend on
// qpdf's buffer.
QByteArray cryptRawData(QPDFObjectHandle stream)
{
    const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    return QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize()));
}

// qpdf's writer drops every /Crypt filter, which would leave a stream that is
// stored plain looking encrypted to every reader. While it writes, the filter
// of each /Identity stream carries a stand-in name of the same length, which
// the written bytes then get back: offsets stay valid.
const char* const cryptCryptFilter = "/Crypt";
const char* const cryptCryptStandIn = "/QvCpt";

// Expects a stream whose first filter is the one to rename, and doesn't check it. Handles share
// the object they refer to, so changing the array item changes the stream's own dictionary.
void cryptRenameIdentityFilter(QPDFObjectHandle stream, const char* name)
{
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray()) {
        filter.setArrayItem(0, QPDFObjectHandle::newName(name));
    } else {
        dict.replaceKey("/Filter", QPDFObjectHandle::newName(name));
    }
}

// Has to run before the writer does. The returned list is needed for the way back, because
// isIdentityCrypt no longer recognises a stream once its filter is renamed.
std::vector<QPDFObjectHandle> cryptHideIdentityFilters(QPDF& pdf)
{
    std::vector<QPDFObjectHandle> streams;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (Security::isIdentityCrypt(object)) {
            cryptRenameIdentityFilter(object, cryptCryptStandIn);
            streams.push_back(object);
        }
    }
    return streams;
}

// Gives the streams their /Crypt filter back, in the document and in the
// dictionaries of out that the writer placed.
void cryptRestoreIdentityFilters(const std::vector<QPDFObjectHandle>& streams, QPDFWriter& writer,
                                 QByteArray* out)
{
    // The writer renumbers objects, so each stream's place in the output is looked up under its
    // new number.
    const std::map<QPDFObjGen, QPDFXRefEntry> written = writer.getWrittenXRefTable();
    for (QPDFObjectHandle stream : streams) {
        cryptRenameIdentityFilter(stream, cryptCryptFilter);
        const auto entry = written.find(writer.getRenumberedObjGen(stream.getObjGen()));
        // A type 1 entry is an object stored at a byte offset of its own; without one there is no
        // place in out to patch. The document's own filter has been given back by then.
        if (entry == written.end() || entry->second.getType() != 1) {
            continue;
        }
        const qsizetype start = qsizetype(entry->second.getOffset());
        // The first "stream" after the object's start bounds the search, so the stream's data
        // isn't touched. If there is none, end is -1 and the loop doesn't run.
        const qsizetype end = out->indexOf("stream", start);
        for (qsizetype at = out->indexOf(cryptCryptStandIn, start); at >= 0 && at < end;
             at = out->indexOf(cryptCryptStandIn, at + 1)) {
            std::memcpy(out->data() + at, cryptCryptFilter, std::strlen(cryptCryptFilter));
        }
    }
}

} // namespace

// With the key renamed, qpdf finds no /Encrypt in the trailer and loads the document as if it were
// plain. Its strings and streams then come out as stored, ready to be decrypted here. The caller's
// bytes stay unchanged, as a copy is edited.
QByteArray Security::maskEncryptKey(const QByteArray& pdf)
{
    QByteArray masked = pdf;
    const qsizetype length = cryptEncryptKey.size();
    for (qsizetype at = masked.indexOf(cryptEncryptKey); at >= 0; at = masked.indexOf(cryptEncryptKey, at + length)) {
        const qsizetype next = at + length;
        bool key = next == masked.size();
        if (!key) {
            const char c = masked.at(next);
            // The name has to end here: "/Encrypt 12 0 R" and "/Encrypt<<" are masked, while
            // "/EncryptMetadata" goes on with a letter and is left alone.
            key = c == ' ' || c == '\t' || c == '\r' || c == '\n' || (c >= '0' && c <= '9') || c == '<';
        }
        if (key) {
            std::memcpy(masked.data() + at, cryptMaskedKey, size_t(length));
        }
    }
    return masked;
}

// Expects a document loaded from masked bytes. For a dictionary written directly in the trailer,
// *id becomes the empty id 0 0, which matches no object in cryptAll; it needs no skipping there,
// since the trailer isn't one of the objects visited.
QPDFObjectHandle Security::findEncryptDictionary(QPDF& pdf, QPDFObjGen* id)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle value = trailer.getKey(cryptMaskedKey);
    *id = value.isIndirect() ? value.getObjGen() : QPDFObjGen();
    return value;
}

// Type 2 entries are objects held in an object stream. That stream is encrypted as a whole, so the
// strings inside have no encryption of their own and must not be decrypted again.
std::set<QPDFObjGen> Security::compressedObjects(QPDF& pdf)
{
    std::set<QPDFObjGen> compressed;
    for (const auto& [id, entry] : pdf.getXRefTable()) {
        if (entry.getType() == 2) {
            compressed.insert(id);
        }
    }
    return compressed;
}

// AES-256 uses the file key for every object. Otherwise each object gets its own key: the MD5 of
// the file key, three bytes of the object number and two of the generation, low byte first, and
// the AES salt. Object 300 0 adds 2C 01 00 00 00 before the salt.
QByteArray Security::objectKey(const PubSecState& state, const QPDFObjGen& id)
{
    if (state.aes256) {
        return state.fileKey;
    }
    const int number = id.getObj();
    const int generation = id.getGen();
    QByteArray material = state.fileKey;
    material.append(char(number & 0xFF));
    material.append(char((number >> 8) & 0xFF));
    material.append(char((number >> 16) & 0xFF));
    material.append(char(generation & 0xFF));
    material.append(char((generation >> 8) & 0xFF));
    material.append("sAlT", 4);
    return md5(material).left(16);
}

bool Security::isMetadataStream(QPDFObjectHandle stream)
{
    return stream.isStream() && cryptIsName(stream.getDict().getKey("/Type"), "/Metadata");
}

// Only the first filter is examined. A /Crypt filter without parameters, or with parameters that
// carry no /Name, counts as /Identity, which is PDF's default; a stream naming another crypt
// filter returns false.
bool Security::isIdentityCrypt(QPDFObjectHandle stream)
{
    if (!stream.isStream()) {
        return false;
    }
    QPDFObjectHandle dict = stream.getDict();
    if (!cryptIsName(cryptFirst(dict.getKey("/Filter")), "/Crypt")) {
        return false;
    }
    QPDFObjectHandle parms = cryptFirst(dict.getKey("/DecodeParms"));
    if (!parms.isDictionary()) {
        return true;
    }
    QPDFObjectHandle name = parms.getKey("/Name");
    return !name.isName() || name.getName() == "/Identity";
}

// Recognised by its keys rather than by /Type, which signature dictionaries may leave out.
bool Security::isSignatureDictionary(QPDFObjectHandle dict)
{
    return dict.isDictionary() && dict.hasKey("/ByteRange") && dict.hasKey("/Contents");
}

// Changes the strings of a container in place, passing each through closure. A lone string or
// other simple value is left alone, so cryptAll has to deal with top-level strings itself.
void Security::cryptStrings(QPDFObjectHandle object, const std::function<QByteArray(const QByteArray&)>& closure,
                            int depth)
{
    if (depth > cryptMaxDepth) {
        return;
    }
    if (object.isArray()) {
        const int count = object.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle item = object.getArrayItem(i);
            // An indirect item is an object in its own right, which cryptAll visits under its own
            // key. Following it here would process it twice, and with the wrong key for AES-128.
            if (item.isIndirect()) {
                continue;
            }
            if (item.isString()) {
                object.setArrayItem(i, cryptString(closure(cryptBytes(item.getStringValue()))));
            } else if (item.isArray() || item.isDictionary()) {
                cryptStrings(item, closure, depth + 1);
            }
        }
    } else if (object.isDictionary()) {
        const bool signature = isSignatureDictionary(object);
        for (const std::string& key : object.getKeys()) {
            QPDFObjectHandle value = object.getKey(key);
            if (value.isIndirect()) {
                continue;
            }
            if (value.isString()) {
                // The signature value in /Contents is stored unencrypted, so it must pass through
                // unchanged; the dictionary's other strings are processed.
                if (!(signature && key == "/Contents")) {
                    object.replaceKey(key, cryptString(closure(cryptBytes(value.getStringValue()))));
                }
            } else if (value.isArray() || value.isDictionary()) {
                cryptStrings(value, closure, depth + 1);
            }
        }
    }
}

// Runs every object through the cipher in place. When encrypting it returns true unless something
// throws; when decrypting, the count of failed parts decides.
bool Security::cryptAll(QPDF& pdf, const PubSecState& state, bool encrypt, const QPDFObjGen& skip,
                        const std::set<QPDFObjGen>& compressed, QString* error)
{
    int tried = 0;
    int failures = 0;
    // Set anew for each object in the loop below; the closures capture it by reference and so use
    // the current object's key.
    QByteArray key;
    // Decrypting: a part that does not decrypt stays as it was and is counted.
    auto crypt = [&](const QByteArray& data) -> QByteArray {
        if (encrypt) {
            return aesEncrypt(key, data);
        }
        ++tried;
        bool ok = false;
        QByteArray plain = aesDecrypt(key, data, &ok);
        if (!ok) {
            ++failures;
            return data;
        }
        return plain;
    };
    const std::function<QByteArray(const QByteArray&)> stringClosure = [&](const QByteArray& text) {
        // An empty string can't be AES ciphertext, which begins with an initialization vector.
        // When decrypting it is passed through without counting as a try or a failure.
        return !encrypt && text.isEmpty() ? text : crypt(text);
    };

    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        const QPDFObjGen id = object.getObjGen();
        if (id == skip) {
            continue;
        }
        key = objectKey(state, id);
        if (compressed.count(id) == 0) {
            if (object.isString()) {
                // A string that is an object of its own has no container to change it in, so the
                // object itself is replaced under the same id.
                pdf.replaceObject(id, cryptString(stringClosure(cryptBytes(object.getStringValue()))));
            } else if (object.isStream()) {
                if (!cryptIsXRefStream(object)) {
                    cryptStrings(object.getDict(), stringClosure, 0);
                }
            } else {
                cryptStrings(object, stringClosure, 0);
            }
        }
        if (object.isStream() && !cryptKeepsStreamData(object, state)) {
            const int failuresBefore = failures;
            const QByteArray data = cryptRawData(object);
            QByteArray changed = crypt(data);
            // After a failure the stream isn't replaced at all and keeps its original data source.
            if (failures == failuresBefore) {
                cryptReplaceData(object, changed);
            }
        }
    }

    // Every part failing means the key is wrong, however few the parts.
    if (!encrypt && (failures > cryptToleratedFailures || (failures > 0 && failures == tried))) {
        // With 500 parts tried, 20 failures are accepted and 21 are not; a single part that fails
        // is enough when it is the only one. A document with nothing to decrypt succeeds.
        cryptFail(error, cryptDidNotDecrypt.arg(failures));
        return false;
    }
    return true;
}

// Must run before the objects inside are read, because qpdf parses them from the stream's data.
// Nothing is tolerated here: one stream that fails would take all its objects with it.
bool Security::decryptObjectStreams(QPDF& pdf, const PubSecState& state, QString* error)
{
    // Many entries point to the same stream; the set makes sure each is decrypted once, as a
    // second pass would ruin it.
    std::set<int> streams;
    for (const auto& [id, entry] : pdf.getXRefTable()) {
        if (entry.getType() == 2) {
            streams.insert(entry.getObjStreamNumber());
        }
    }
    for (const int number : streams) {
        // Object streams have generation 0 by definition.
        QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
        if (!stream.isStream()) {
            continue;
        }
        bool ok = false;
        const QByteArray plain = aesDecrypt(objectKey(state, stream.getObjGen()), cryptRawData(stream), &ok);
        if (!ok) {
            cryptFail(error, cryptObjectStreamFailed);
            return false;
        }
        cryptReplaceData(stream, plain);
    }
    return true;
}

QByteArray Security::decryptLoaded(QPDF& pdf, const PubSecState& state, QString* error)
{
    QPDFObjGen id;
    findEncryptDictionary(pdf, &id);
    const std::set<QPDFObjGen> compressed = compressedObjects(pdf);
    // The order matters: cryptAll lists all objects, which requires object streams that qpdf can
    // already parse.
    if (!decryptObjectStreams(pdf, state, error) || !cryptAll(pdf, state, false, id, compressed, error)) {
        return {};
    }
    // Without this the result would still carry the masked key and, through it, the old encryption
    // dictionary.
    pdf.getTrailer().removeKey(cryptMaskedKey);
    const QpdfTools::NameGuard names(pdf);
    QPDFWriter writer(pdf);
    writer.setPreserveEncryption(false);
    return writeToMemory(writer);
}

QByteArray Security::decryptAll(const QByteArray& pdf, const PubSecState& state, QString* error)
{
    try {
        // qpdf reads the masked bytes in place: they live until it is done.
        const QByteArray masked = maskEncryptKey(pdf);
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, masked, {});
        return decryptLoaded(qpdf, state, error);
    } catch (const std::exception& e) {
        cryptFail(error, failureSentence(e));
        return {};
    }
}

QByteArray Security::encryptAll(const QByteArray& plainPdf, const PubSecState& state, QString* error)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, plainPdf, {});
        if (qpdf.isEncrypted()) {
            cryptFail(error, QStringLiteral("The document is still encrypted."));
            return {};
        }
        qpdf.getTrailer().removeKey(cryptMaskedKey);
        // No object counts as compressed here, even if it came from an object stream: the writer
        // stores each one separately, so its strings need their own encryption. There is no
        // dictionary to skip either, since it is added after writing.
        cryptAll(qpdf, state, true, QPDFObjGen(), {}, error);
        return writeWithEncryptDictionary(qpdf, state.encryptDictionary, error);
    } catch (const std::exception& e) {
        cryptFail(error, failureSentence(e));
        return {};
    }
}

// Writes the already encrypted objects with qpdf and then splices the encryption dictionary into
// the finished bytes. The writer doesn't see the dictionary, so it goes out exactly as given. This
// relies on a single classic cross-reference table, and each step checks for the shape it needs.
QByteArray Security::writeWithEncryptDictionary(QPDF& pdf, const QByteArray& dict, QString* error)
{
    const QpdfTools::NameGuard names(pdf);
    QPDFWriter writer(pdf);
    writer.setObjectStreamMode(qpdf_o_disable);
    // The streams hold ciphertext by now; decoding or recompressing them would destroy it.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setLinearization(false);
    writer.setPreserveEncryption(false);
    const std::vector<QPDFObjectHandle> identity = cryptHideIdentityFilters(pdf);
    QByteArray out = writeToMemory(writer);
    // Needs the same writer after it has written, since that holds the new object numbers and
    // offsets.
    cryptRestoreIdentityFilters(identity, writer, &out);

    const qsizetype startxref = out.lastIndexOf("startxref");
    if (startxref < 0) {
        cryptFail(error, QStringLiteral("Unexpected output (no startxref)."));
        return {};
    }
    // Skips the nine letters of "startxref" and reads the number on the line after it.
    const QByteArray after = out.mid(startxref + 9, 30).trimmed();
    const qsizetype lineEnd = after.indexOf('\n');
    bool number = false;
    const qint64 table = after.left(lineEnd < 0 ? after.size() : lineEnd).trimmed().toLongLong(&number);
    if (!number || table < 0 || table + 4 > out.size() || out.mid(table, 4) != "xref") {
        cryptFail(error, QStringLiteral("Unexpected output (no cross-reference table)."));
        return {};
    }
    static const QRegularExpression header(QStringLiteral("^xref\\s+0\\s+(\\d+)\\s*\\n"));
    const QRegularExpressionMatch match = header.match(QString::fromLatin1(out.mid(table, 40)));
    if (!match.hasMatch()) {
        cryptFail(error, QStringLiteral("Unexpected output (cross-reference table)."));
        return {};
    }
    // The table counts entry 0 too, so the highest object number is one less and this count is the
    // next free number. With a count of 12, the dictionary becomes object 12 0.
    const qint64 size = match.captured(1).toLongLong();
    const qsizetype entriesStart = table + match.capturedLength(0);
    const qsizetype trailerStart = out.indexOf("trailer", entriesStart);
    if (trailerStart < 0) {
        cryptFail(error, QStringLiteral("Unexpected output (no trailer)."));
        return {};
    }
    QByteArray entries = out.mid(entriesStart, trailerStart - entriesStart);
    QByteArray trailer = out.mid(trailerStart, startxref - trailerStart);

    // The dictionary takes the place where the old table began.
    const QByteArray object = QByteArray::number(size) + " 0 obj\n" + dict + "\nendobj\n";
    // Each entry must be exactly 20 bytes: ten digits of offset, five of generation, the letter,
    // the separators and a two-byte line end. A table at 5000 gives "0000005000 00000 n ".
    entries += QByteArray::number(table).rightJustified(10, '0') + " 00000 n \n";
    const qsizetype open = trailer.indexOf("<<");
    if (open < 0) {
        cryptFail(error, QStringLiteral("Unexpected output (trailer)."));
        return {};
    }
    trailer.insert(open + 2, " /Encrypt " + QByteArray::number(size) + " 0 R");
    static const QRegularExpression sizeEntry(QStringLiteral("/Size\\s+\\d+"));
    // Latin-1 maps each byte to one character and back, so other bytes of the trailer survive the
    // detour through QString. The new object raises a /Size of 12 to 13.
    trailer = QString::fromLatin1(trailer).replace(sizeEntry, QStringLiteral("/Size %1").arg(size + 1)).toLatin1();

    // All that precedes the old table stays byte for byte, which keeps the existing entries'
    // offsets valid. Only the table moves, so startxref gets its new position.
    QByteArray result = out.left(table);
    result += object;
    const qsizetype tableAt = result.size();
    result += "xref\n0 " + QByteArray::number(size + 1) + "\n";
    result += entries;
    result += trailer;
    result += "startxref\n" + QByteArray::number(tableAt) + "\n%%EOF\n";
    return result;
}
