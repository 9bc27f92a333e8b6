/*
 * Wraps qpdf for the rest of the program: opening documents, checking how they read back, writing
 * them, and turning names and strings into text and back. The open functions share one preparation
 * step, which has to run before qpdf starts parsing. Writing goes through a process-wide lock and
 * a NameGuard, which rewrites names holding "#" for the time of the write and puts them back when
 * it is destroyed. Text decoding and encoding rest on one PDFDocEncoding table and its reverse.
 * Errors carry an optional leading mark that separates a transform's own sentence from library
 * text.
 */
#include "qpdf/QpdfTools.h"
#include "program/Counted.h"
#include "qpdf/QpdfToolsSource.h"

#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "syntax/PdfNumber.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Leads a transform's own sentence in its error (refuse): a control
// character no sentence and no library text begins with.
const QChar qpdfToolsRefusalMark(0x1F);

// Warnings qpdf may collect while it reads one document. Every warning comes from
// a piece of damaged input, so the list is bounded by the file's size anyway;
// the cap keeps a hostile file from growing it (and the repair work) further.
// qpdf 11.3 has no such cap; newer releases take it through setMaxWarnings.
constexpr std::size_t qpdfToolsMaxWarnings = 1000;

// Settled at compile time from the class itself, so the same source builds against a qpdf with or
// without the call.
template <typename Q>
concept QpdfToolsHasMaxWarnings = requires(Q& q)
{
    q.setMaxWarnings(std::size_t{});
};

// A template, because if constexpr drops the untaken branch unchecked only when it depends on a
// template parameter; in a plain function a missing setMaxWarnings would not compile.
template <typename Q> void qpdfToolsPrepareReader(Q& qpdf)
{
    // Warnings are still collected for getWarnings, which strictReadProblem relies on; they are
    // only not printed.
    qpdf.setSuppressWarnings(true);
    if constexpr (QpdfToolsHasMaxWarnings<Q>) {
        qpdf.setMaxWarnings(qpdfToolsMaxWarnings);
    }
}

// PDFDocEncoding: the code points of the bytes 0x00-0xFF. Bytes it leaves
// undefined decode as U+FFFD, except the control codes below 0x18, which read as
// the same control codes (tab, line feed and carriage return are defined ones).
constexpr char16_t qpdfToolsUndefined = 0xFFFD;

// Starts with each byte standing for the same code point and then overwrites the places where the
// encoding differs, so the loops and single assignments must come after the first loop. Byte 0x41
// stays U+0041, 0x18 becomes U+02D8, 0x80 becomes U+2022 and 0xA0 becomes U+20AC.
constexpr std::array<char16_t, 256> qpdfToolsMakePdfDocTable()
{
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = char16_t(i);
    }
    const char16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) {
        table[0x18 + i] = accents[i];
    }
    table[0x7F] = qpdfToolsUndefined;
    const char16_t high[32] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                               0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                               0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                               0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, qpdfToolsUndefined};
    for (int i = 0; i < 32; ++i) {
        table[0x80 + i] = high[i];
    }
    table[0xA0] = 0x20AC;
    table[0xAD] = qpdfToolsUndefined;
    return table;
}

constexpr std::array<char16_t, 256> qpdfToolsPdfDoc = qpdfToolsMakePdfDocTable();

// The byte of each character PDFDocEncoding can write: every defined code except
// the undefined control codes, so that what is written reads back the same here
// and in other readers.
const QHash<char16_t, char>& qpdfToolsPdfDocCodes()
{
    // Built once, on first use; the language makes the initialisation of a local static
    // thread-safe.
    static const QHash<char16_t, char> codes = [] {
        QHash<char16_t, char> map;
        for (int i = 0; i < 256; ++i) {
            const char16_t c = qpdfToolsPdfDoc[i];
            const bool control = i < 0x18 && i != 0x09 && i != 0x0A && i != 0x0D;
            // Undefined bytes share U+FFFD, so entering them would give that character an
            // arbitrary byte. U+20AC, by contrast, maps back to 0xA0.
            if (c != qpdfToolsUndefined && !control) {
                map.insert(c, char(i));
            }
        }
        return map;
    }();
    return codes;
}

// The bytes read one character each through PDFDocEncoding.
QString qpdfToolsPdfDocText(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Without the cast to uchar, a byte of 0x80 or above could become a negative index where
        // char is signed.
        text[i] = QChar(qpdfToolsPdfDoc[uchar(bytes.at(i))]);
    }
    return text;
}

// Expects a two-byte order mark in front, which the caller has checked, and starts after it. FE FF
// 20 AC gives U+20AC; an odd byte at the end is dropped. Surrogate pairs pass through as two
// units, which is how QString holds them.
QString qpdfToolsUtf16(const QByteArray& bytes, bool bigEndian)
{
    QString text;
    text.reserve((bytes.size() - 2) / 2);
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        const auto hi = uchar(bytes.at(bigEndian ? i : i + 1));
        const auto lo = uchar(bytes.at(bigEndian ? i + 1 : i));
        text.append(QChar(char16_t((hi << 8) | lo)));
    }
    return text;
}

// Whether this qpdf writes a "#" inside a name as it stands.
bool qpdfToolsWritesHashRaw()
{
    // Asks the library itself by writing a sample name, once per process, rather than going by its
    // version number.
    static const bool raw = QPDFObjectHandle::newName("/#").unparse() == "/#";
    return raw;
}

// The name with every "#" after its slash written "#23", for a writer that
// keeps "#" as it stands; none when it holds no "#".
std::optional<QPDFObjectHandle> qpdfToolsEscapedName(const std::string& name)
{
    // The search starts after the slash. "/A#B" becomes "/A#23B", and a "#" already followed by
    // digits is escaped too, so "/A#23B" becomes "/A#2323B".
    if (name.find('#', 1) == std::string::npos) {
        return std::nullopt;
    }
    std::string escaped = name.substr(0, 1);
    for (std::size_t i = 1; i < name.size(); ++i) {
        escaped += name[i] == '#' ? std::string("#23") : std::string(1, name[i]);
    }
    return QPDFObjectHandle::newName(escaped);
}

// Escapes the names of the object's direct parts (dictionary keys and values,
// array items, a stream's dictionary), adding to *restore what puts each one
// back; indirect parts are objects of their own and visited as such.
void qpdfToolsGuardNames(QPDFObjectHandle object, int depth, std::vector<std::function<void()>>* restore)
{
    // Bounds the recursion through direct objects nested in each other; anything deeper keeps its
    // names as they are.
    if (depth > 64) {
        return;
    }
    if (object.isStream()) {
        object = object.getDict();
    }
    // Returns a replacement only for a direct name. A direct container is changed in place through
    // its shared handle, so its parent has nothing to replace.
    const auto escapedPart = [depth, restore](QPDFObjectHandle item) -> std::optional<QPDFObjectHandle> {
        if (item.isIndirect()) {
            return std::nullopt;
        }
        if (item.isName()) {
            return qpdfToolsEscapedName(item.getName());
        }
        qpdfToolsGuardNames(item, depth + 1, restore);
        return std::nullopt;
    };
    if (object.isDictionary()) {
        // getKeys returns a set of its own, so removing and adding keys inside the loop doesn't
        // disturb the iteration.
        for (const std::string& key : object.getKeys()) {
            const QPDFObjectHandle value = object.getKey(key);
            const std::optional<QPDFObjectHandle> escapedValue = escapedPart(value);
            std::optional<QPDFObjectHandle> escapedKey = qpdfToolsEscapedName(key);
            if (!escapedValue && !escapedKey) {
                continue;
            }
            const std::string written = escapedKey ? escapedKey->getName() : key;
            // The removal has to come first: when only the value changes, written equals key, and
            // removing afterwards would delete the entry just put in. The undo step below keeps
            // the same order.
            object.removeKey(key);
            object.replaceKey(written, escapedValue ? *escapedValue : value);
            // The captured handle shares the dictionary with the document, so running this later
            // changes the document's own object, not a copy.
            restore->push_back([object, key, written, value]() mutable {
                object.removeKey(written);
                object.replaceKey(key, value);
            });
        }
    } else if (object.isArray()) {
        const int count = object.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            const QPDFObjectHandle item = object.getArrayItem(i);
            if (std::optional<QPDFObjectHandle> escaped = escapedPart(item)) {
                object.setArrayItem(i, *escaped);
                restore->push_back([object, i, item]() mutable { object.setArrayItem(i, item); });
            }
        }
    }
}

} // namespace

// Marks the sentence so that refusalIn can tell it from a library's text further up. A null error
// is allowed and drops the sentence.
void QpdfTools::refuse(QString* error, const QString& sentence)
{
    if (error) {
        *error = qpdfToolsRefusalMark + sentence;
    }
}

// Empty when the error doesn't carry the mark, so a caller can tell a deliberate refusal from any
// other failure.
QString QpdfTools::refusalIn(const QString& error)
{
    return error.startsWith(qpdfToolsRefusalMark) ? error.mid(1) : QString();
}

// For showing or logging an error of either kind: the mark is removed where there is one, and
// other text passes unchanged.
QString QpdfTools::plainError(const QString& error)
{
    return error.startsWith(qpdfToolsRefusalMark) ? error.mid(1) : error;
}

// qpdf reads the bytes in place and does not copy them, so pdf must stay alive and unchanged for
// as long as qpdf is in use. An empty password is passed as null, meaning none was given.
void QpdfTools::openPdf(QPDF& qpdf, const QByteArray& pdf, const QByteArray& password)
{
    qpdfToolsPrepareReader(qpdf);
    qpdf.processMemoryFile("document", pdf.constData(), std::size_t(pdf.size()),
                           password.isEmpty() ? nullptr : password.constData());
}

void QpdfTools::openPdfFile(QPDF& qpdf, const QString& path, const QByteArray& password)
{
    // Preparation comes before processing because opening can already produce warnings.
    qpdfToolsPrepareReader(qpdf);
    qpdf.processFile(QFile::encodeName(path).constData(),
                     password.isEmpty() ? nullptr : password.constData());
}

void QpdfTools::openPdfSource(QPDF& qpdf, const std::shared_ptr<InputSource>& source, const QByteArray& password)
{
    qpdfToolsPrepareReader(qpdf);
    qpdf.processInputSource(source, password.isEmpty() ? nullptr : password.constData());
}

// Opens the document through the given function and returns the first problem found, or an empty
// string when it reads well. Without repairs any warning is a problem; with them warnings are
// accepted and only an exception or a wrong page count is reported. A negative expectedPages skips
// the count.
QString QpdfTools::strictReadProblem(const std::function<void(QPDF&)>& open, int expectedPages, bool repairs)
{
    try {
        QPDF qpdf;
        // Has to be set before open, which is where qpdf would attempt the repair.
        qpdf.setAttemptRecovery(repairs);
        open(qpdf);
        // Walking the page tree can raise warnings of its own, so the pages are fetched before the
        // warnings are read.
        const qsizetype pages = qsizetype(qpdf.getAllPages().size());
        const std::vector<QPDFExc> warnings = qpdf.getWarnings();
        if (!repairs && !warnings.empty()) {
            return QpdfFailure::logText(warnings.front());
        }
        if (expectedPages >= 0 && pages != expectedPages) {
            return QStringLiteral("%1 instead of %2")
                .arg(Counted::text(pages, "page", "pages"))
                .arg(expectedPages);
        }
        return {};
    } catch (const std::exception& e) {
        // Read-back checks: their callers log the library's text.
        return QpdfFailure::logText(e);
    }
}

QString QpdfTools::strictReadProblem(const QString& path, const QByteArray& password, int expectedPages,
                                     bool repairs)
{
    return strictReadProblem([&](QPDF& qpdf) { openPdfFile(qpdf, path, password); }, expectedPages, repairs);
}

QString QpdfTools::strictReadProblem(const QByteArray& pdf, const QByteArray& password, int expectedPages)
{
    return strictReadProblem([&](QPDF& qpdf) { openPdf(qpdf, pdf, password); }, expectedPages);
}

namespace {

// Depth of the field tree that PDFium reads, and so the walk below.
constexpr int qpdfToolsMaxFieldDepth = 32;

// Counts visits, not distinct fields: a field reached through two parents counts twice, and a loop
// in /Kids keeps counting until the depth or the cap stops it. With a cap of 3 and ten plain
// fields, the loop ends when visits reaches 4.
void qpdfToolsVisitFields(QPDFObjectHandle fields, int depth, qint64 cap, qint64* visits)
{
    if (!fields.isArray() || depth > qpdfToolsMaxFieldDepth) {
        return;
    }
    const int count = fields.getArrayNItems();
    for (int i = 0; i < count && *visits <= cap; ++i) {
        QPDFObjectHandle field = fields.getArrayItem(i);
        if (!field.isDictionary()) {
            continue;
        }
        ++*visits;
        qpdfToolsVisitFields(field.getKey("/Kids"), depth + 1, cap, visits);
    }
}

} // namespace

// A result above cap means the walk was cut short, not that the tree has exactly that many fields.
// A document without an /AcroForm dictionary gives 0.
qint64 QpdfTools::fieldTreeVisits(QPDF& qpdf, qint64 cap)
{
    qint64 visits = 0;
    QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary()) {
        qpdfToolsVisitFields(form.getKey("/Fields"), 0, cap, &visits);
    }
    return std::min(visits, cap + 1);
}

// One lock for the whole process. It isn't recursive, so a caller already holding it must not call
// writePdf, which takes it itself.
std::mutex& QpdfTools::writeLock()
{
    static std::mutex lock;
    return lock;
}

QByteArray QpdfTools::writePdf(QPDF& qpdf)
{
    // Declared first so that it is destroyed last: the escaped names have to stay in place until
    // the writer has finished with the objects.
    const NameGuard names(qpdf);
    const std::scoped_lock lock(writeLock());
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // Copies the bytes out, since the buffer is released on return.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

int QpdfTools::pageRotation(QPDFObjectHandle page)
{
    // getAttribute also looks in the parent nodes of the page tree, as /Rotate can be inherited;
    // false means the value is only read, not copied onto the page.
    QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
    const double degrees = rotate.isNumber() ? rotate.getNumericValue() : 0;
    // Converting an infinity or NaN to an integer is undefined, so such a value counts as no
    // rotation.
    if (!std::isfinite(degrees)) {
        return 0;
    }
    // The remainder is taken before the conversion, so a huge number can't overflow the integer.
    // -90 gives -90, then 270; 450 gives 90. Values between quarter turns are kept, so 45 stays
    // 45.
    const long long whole = static_cast<long long>(std::fmod(std::trunc(degrees), 360.0));
    return int((whole + 360) % 360);
}

// For reading only: the result may be inherited or shared with other pages, so a change to it
// would show there too. Use ownPageResources before changing anything.
QPDFObjectHandle QpdfTools::pageResources(QPDFObjectHandle page)
{
    return QPDFPageObjectHelper(page).getAttribute("/Resources", false);
}

// With true, qpdf puts a shallow copy on the page when the resources are inherited or indirect, so
// adding a key affects this page alone. Indirect dictionaries inside it, such as a shared /Font,
// are still shared.
QPDFObjectHandle QpdfTools::ownPageResources(QPDFObjectHandle page)
{
    QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", true);
    // A missing or malformed /Resources is replaced by an empty dictionary attached to the page,
    // so the caller's additions end up in the document.
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
    }
    return resources;
}

// Keeps the leading slash, which makes it fit for comparing with names such as "/Image"; nameText
// drops it.
QString QpdfTools::nameValue(QPDFObjectHandle object)
{
    if (!object.isName()) {
        return {};
    }
    return QString::fromStdString(object.getName());
}

// A PDF name can't hold a zero byte, so those are removed. The slash is added here, and text must
// come without it.
QPDFObjectHandle QpdfTools::nameFromText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\0', QByteArray());
    return QPDFObjectHandle::newName("/" + bytes.toStdString());
}

QString QpdfTools::nameText(QPDFObjectHandle object)
{
    if (!object.isName()) {
        return {};
    }
    return nameBytesText(QByteArray::fromStdString(object.getName()).mid(1));
}

QString QpdfTools::nameBytesText(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error at once, instead of waiting
    // for more bytes. The bytes C3 A9 read as U+00E9, while a lone 80 is invalid UTF-8 and falls
    // back to PDFDocEncoding's U+2022.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return qpdfToolsPdfDocText(bytes);
}

// Recovers the name's bytes from text in which each byte was read as one character, then decodes
// them again with UTF-8 tried first. U+00C3 U+00A9 becomes the bytes C3 A9 and so U+00E9. One
// character that no single byte can give returns the text unchanged.
QString QpdfTools::nameTextFromPdfium(const QString& pdfiumText)
{
    const QHash<char16_t, char>& codes = qpdfToolsPdfDocCodes();
    QByteArray bytes;
    bytes.reserve(pdfiumText.size());
    for (const QChar c : pdfiumText) {
        const auto code = codes.constFind(c.unicode());
        if (code != codes.constEnd()) {
            bytes.append(*code);
        } else if (c.unicode() < 0x100) {
            bytes.append(char(c.unicode())); // codes PDFDocEncoding leaves undefined
        } else {
            return pdfiumText; // not a name read byte by byte
        }
    }
    return nameBytesText(bytes);
}

QpdfTools::NameGuard::NameGuard(QPDF& qpdf)
{
    // A qpdf that escapes "#" itself needs no help; escaping here as well would write it twice.
    if (!qpdfToolsWritesHashRaw()) {
        return;
    }
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
        if (!object.isName()) {
            qpdfToolsGuardNames(object, 0, &m_restore);
        } else if (std::optional<QPDFObjectHandle> escaped = qpdfToolsEscapedName(object.getName())) {
            // An indirect object that is itself a name has no container to edit, so the object is
            // swapped under its own number. The shallow copy is a direct value that can be put
            // back later, as replaceObject accepts no indirect handle.
            const QPDFObjGen id = object.getObjGen();
            const QPDFObjectHandle original = object.shallowCopy();
            qpdf.replaceObject(id, *escaped);
            // Holds the QPDF by reference, so the guard must be destroyed before the document is.
            m_restore.push_back([&qpdf, id, original] { qpdf.replaceObject(id, original); });
        }
    }
    // The trailer isn't an indirect object, so the loop over all objects doesn't reach it.
    qpdfToolsGuardNames(qpdf.getTrailer(), 0, &m_restore);
}

QpdfTools::NameGuard::NameGuard(QPDFObjectHandle object)
{
    if (qpdfToolsWritesHashRaw()) {
        qpdfToolsGuardNames(object, 0, &m_restore);
    }
}

// Gives the object's own content even when it is indirect, not a reference such as "5 0 R". A bare
// name is escaped directly, since the guard can change only names held in a container.
QByteArray QpdfTools::unparsedForWriting(QPDFObjectHandle object)
{
    if (object.isName()) {
        std::optional<QPDFObjectHandle> escaped =
            qpdfToolsWritesHashRaw() ? qpdfToolsEscapedName(object.getName()) : std::nullopt;
        return QByteArray::fromStdString(escaped ? escaped->unparse() : object.unparseResolved());
    }
    const NameGuard names(object);
    return QByteArray::fromStdString(object.unparseResolved());
}

QpdfTools::NameGuard::~NameGuard()
{
    try {
        // Newest first, as an escaped key may take a name freed earlier. With keys "/A#23B" and
        // "/A#B", the first becomes "/A#2323B", then the second becomes "/A#23B". Undone oldest
        // first, the first would overwrite the second's entry, and the second's undo would then
        // remove it.
        for (auto restore = m_restore.rbegin(); restore != m_restore.rend(); ++restore) {
            (*restore)();
        }
    } catch (...) {
        // Putting a handle back allocates at most a little; a destructor
        // throws nothing whatever happens.
    }
}

// Passes on the raw bytes of the string, since decodeText needs the byte order mark to choose the
// encoding.
QString QpdfTools::textValue(QPDFObjectHandle object)
{
    if (!object.isString()) {
        return {};
    }
    return decodeText(QByteArray::fromStdString(object.getStringValue()));
}

// The mark at the start decides: UTF-16 in either byte order, or UTF-8, whose three mark bytes are
// cut off. Without a mark each byte is read through PDFDocEncoding.
QString QpdfTools::decodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFE\xFF")) {
        return qpdfToolsUtf16(bytes, true);
    }
    if (bytes.startsWith("\xFF\xFE")) {
        return qpdfToolsUtf16(bytes, false);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.mid(3));
    }
    return qpdfToolsPdfDocText(bytes);
}

// Writes one byte per character as long as PDFDocEncoding has them all. The first character it
// lacks discards that result and encodes the whole text as big-endian UTF-16 with its mark: U+20AC
// alone gives A0, while "A" followed by U+03B1 gives FE FF 00 41 03 B1.
QByteArray QpdfTools::encodeText(const QString& text)
{
    const QHash<char16_t, char>& codes = qpdfToolsPdfDocCodes();
    QByteArray pdfDoc;
    pdfDoc.reserve(text.size());
    for (QChar c : text) {
        const auto code = codes.constFind(c.unicode());
        if (code == codes.constEnd()) {
            QByteArray utf16("\xFE\xFF", 2);
            for (QChar u : text) {
                utf16.append(char(u.unicode() >> 8));
                utf16.append(char(u.unicode() & 0xFF));
            }
            return utf16;
        }
        pdfDoc.append(*code);
    }
    return pdfDoc;
}

// Returns false in every case, so a failing step can log, set the error and return in one
// statement. The sentence says nothing was changed, so call it only where that holds.
bool QpdfTools::writeLog(QString* error, const QString& label, const std::exception& e)
{
    const QString sentence =
        QpdfFailure::logged(QStringLiteral("qpdf.log"), label, e, QStringLiteral("nothing was changed"));
    if (error) {
        *error = sentence;
    }
    return false;
}

QPDFObjectHandle QpdfTools::realNumber(double value, int digits)
{
    return QPDFObjectHandle::newReal(PdfNumber::text(value, digits).toStdString());
}

// The data must already be in the form stored names: zlib-compressed for Flate, plain samples
// otherwise, as nothing is compressed here. Samples are 8 bits per component, so a plain 10 by 4
// /DeviceRGB image takes 120 bytes. colorSpace needs its leading slash.
QPDFObjectHandle QpdfTools::imageStream(QPDF& qpdf, QSize size, const char* colorSpace, const QByteArray& data,
                                        ImageData stored)
{
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf);
    image.replaceStreamData(data.toStdString(),
                            stored == ImageData::Flate ? QPDFObjectHandle::newName("/FlateDecode")
                                                       : QPDFObjectHandle::newNull(),
                            QPDFObjectHandle::newNull());
    // This handle shares the stream's dictionary, so the keys set through it become part of the
    // image.
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(size.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(size.height()));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return image;
}
