// PageTextWire: the child's job and page records.
#include "PageTextWire.h"

#include <cmath>
#include <cstring>

namespace {

// The values are written in the machine's own byte order, so on a little-endian machine a job
// begins with the bytes Q, P, T, J. The two messages differ in the last letter, so a page record
// handed to decodeJob is refused at its first field.
constexpr quint32 wireJobMagic = 0x4a545051;  // "QPTJ"
constexpr quint32 wirePageMagic = 0x50545051; // "QPTP"
// The readers compare a count or length with its limit before they loop or copy by it, so a
// damaged number ends the read early instead of driving a huge loop.
constexpr int wireMaxPassword = 1 << 16;
constexpr int wireMaxSpans = 1 << 20;
constexpr int wireMaxMarkedPages = 1 << 20;
constexpr int wireMaxMarks = 1 << 16; // rectangles of one page
// Sixteen is a power of two, so going to units and back is exact in doubles: 12.5 points is 200
// units, and 200 / 16.0 is 12.5 again.
constexpr double wireUnitsPerPoint = 16.0; // view points are whole sixteenths
// Box forms: whole sixteenths of a point as 32-bit integers, or doubles.
constexpr quint8 wireBoxSixteenths = 0;
// The box forms share one header field with wireMarkedPage and wireBlocksPage. The field holds one
// of the four values and is compared whole, not bit by bit: 3 means a blocks record, not a marked
// page with double boxes.
constexpr quint8 wireBoxDoubles = 1;
// Set beside the box form in a marked page's record (its words and
// annotation entries instead of text).
constexpr quint32 wireMarkedPage = 2;
// The most annotation entries one marked page's record holds, and the most
// bytes it takes after its header.
constexpr quint32 wireMaxPrints = 1 << 20;
// Decoder::next applies this limit to blocks records as well, since both kinds carry the same
// length field after the header.
constexpr quint32 wireMaxMarkedBytes = 1u << 30;
// Set beside the box form in a record of a page's text blocks instead of text.
constexpr quint32 wireBlocksPage = 3;
// The most stored font names a job holds, and the most objects of one block.
constexpr quint32 wireMaxStoredNames = 1 << 20;
constexpr quint32 wireMaxBlockObjects = 1 << 24;

// Callers name T because it fixes the width on the wire: wirePut<quint8> of a flag adds one byte,
// where a deduced int would add four. T must be plain data, as its bytes are copied as they lie in
// memory.
template<typename T>
void wirePut(QByteArray* out, T value)
{
    out->append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Reads T at *at when it lies within size; moves *at past it.
template<typename T>
bool wireGet(const char* data, qsizetype size, qsizetype* at, T* value)
{
    // Subtracting keeps the test free of overflow, as *at stays within size. When too few bytes
    // are left, neither *at nor *value changes.
    if (size - *at < qsizetype(sizeof(T))) {
        return false;
    }
    // Fields are packed without padding, so after a password of three bytes the next number sits
    // at an odd offset. memcpy reads it there, where a cast pointer would need alignment.
    std::memcpy(value, data + *at, sizeof(T));
    *at += qsizetype(sizeof(T));
    return true;
}

// A string is its count of UTF-16 units and then two bytes a unit, with no terminator: "ab" takes
// 4 + 4 = 8 bytes.
void wirePutString(QByteArray* out, const QString& text)
{
    wirePut<quint32>(out, quint32(text.size()));
    out->append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Reads a string of at most maxChars UTF-16 units when it lies within size.
bool wireGetString(const char* data, qsizetype size, qsizetype* at, QString* text)
{
    quint32 length = 0;
    // The length is bounded before the string is allocated, and widened before it is doubled, so
    // the product can't wrap. A refusal here may leave *at past the length field, so the callers
    // give up the whole message rather than read on.
    if (!wireGet(data, size, at, &length) || length > quint32(PageTextWire::maxChars) ||
        size - *at < qsizetype(length) * 2) {
        return false;
    }
    *text = QString(qsizetype(length), Qt::Uninitialized);
    if (length > 0) {
        std::memcpy(text->data(), data + *at, size_t(length) * 2);
    }
    *at += qsizetype(length) * 2;
    return true;
}

// True when v survives the trip through a 32-bit count of sixteenths. 10.0625 gives 161 and
// passes; 10.1 gives about 161.6 and fails. The bound of 2e9 keeps the later cast to qint32 in
// range, and NaN and infinity fail that comparison too.
bool wireIsSixteenth(double v)
{
    const double units = v * wireUnitsPerPoint;
    return std::abs(units) < 2e9 && std::nearbyint(units) == units;
}

bool wireAllSixteenths(const PageText& text)
{
    // The form is stored once for the page, so a single edge off the grid sends the whole page as
    // doubles.
    for (const QRectF& box : text.boxes) {
        if (!wireIsSixteenth(box.left()) || !wireIsSixteenth(box.top()) || !wireIsSixteenth(box.right()) ||
            !wireIsSixteenth(box.bottom())) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace PageTextWire {

// The fields carry no tags: decodeJob, decodeMarks and decodeBlocks must read the same types in
// the same order. A field added here needs its reader at the same place there.
QByteArray encodeJob(const Job& job)
{
    QByteArray out;
    wirePut<quint32>(&out, wireJobMagic);
    wirePut<quint64>(&out, job.length);
    wirePut<qint32>(&out, qint32(job.fault));
    wirePut<quint32>(&out, quint32(job.password.size()));
    out.append(job.password);
    wirePut<quint32>(&out, quint32(job.spans.size()));
    for (const auto& span : job.spans) {
        wirePut<qint32>(&out, span.first);
        wirePut<qint32>(&out, span.second);
    }
    wirePut<quint8>(&out, job.words ? 1 : 0);
    wirePut<quint32>(&out, quint32(job.marks.size()));
    for (auto it = job.marks.cbegin(); it != job.marks.cend(); ++it) {
        wirePut<qint32>(&out, it.key());
        // A page without an entry in overlayTexts goes out as 0. The loop runs over marks, so an
        // overlay count for a page that has no marks entry is not sent.
        wirePut<qint32>(&out, qint32(job.overlayTexts.value(it.key())));
        wirePut<quint32>(&out, quint32(it.value().size()));
        for (const QRectF& mark : it.value()) {
            // Marks travel as a corner and a size, which is how decodeMarks rebuilds them. The
            // boxes of page text travel as four edges instead, so the two layouts can't be
            // swapped.
            wirePut<double>(&out, mark.left());
            wirePut<double>(&out, mark.top());
            wirePut<double>(&out, mark.width());
            wirePut<double>(&out, mark.height());
        }
    }
    wirePut<quint8>(&out, job.blocks ? 1 : 0);
    wirePut<quint32>(&out, quint32(job.storedNames.size()));
    for (auto it = job.storedNames.cbegin(); it != job.storedNames.cend(); ++it) {
        wirePutString(&out, it.key());
        wirePutString(&out, it.value());
    }
    return out;
}

// The marks of a job (after its spans); false for anything unsound.
static bool decodeMarks(const char* data, qsizetype size, qsizetype* at, Job* job)
{
    // The flag is read as a number and must be 0 or 1, so that a shifted stream is more likely to
    // be noticed than taken as true.
    quint8 words = 0;
    quint32 pages = 0;
    if (!wireGet(data, size, at, &words) || words > 1 || !wireGet(data, size, at, &pages) ||
        pages > quint32(wireMaxMarkedPages)) {
        return false;
    }
    job->words = words == 1;
    job->marks.clear();
    job->overlayTexts.clear();
    for (quint32 i = 0; i < pages; ++i) {
        qint32 page = 0;
        qint32 overlays = 0;
        quint32 count = 0;
        // A page listed twice is refused, because the second insert would silently replace the
        // marks of the first. A count of zero marks is accepted and keeps the page with an empty
        // list.
        if (!wireGet(data, size, at, &page) || !wireGet(data, size, at, &overlays) ||
            !wireGet(data, size, at, &count) || page < 0 || overlays < 0 || count > quint32(wireMaxMarks) ||
            job->marks.contains(page)) {
            return false;
        }
        QList<QRectF> marks;
        for (quint32 k = 0; k < count; ++k) {
            double side[4];
            for (double& v : side) {
                if (!wireGet(data, size, at, &v) || !std::isfinite(v)) {
                    return false;
                }
            }
            marks.append(QRectF(side[0], side[1], side[2], side[3]));
        }
        job->marks.insert(page, marks);
        job->overlayTexts.insert(page, overlays);
    }
    return true;
}

// Whether the job asks for text blocks, and the stored font names they are
// read with (after the marks); false for anything unsound.
static bool decodeBlocks(const char* data, qsizetype size, qsizetype* at, Job* job)
{
    quint8 blocks = 0;
    quint32 names = 0;
    // A page gets one record of one kind, so a job that asks for both words and blocks contradicts
    // itself and is refused. This needs job->words, which is why decodeMarks has to run first.
    if (!wireGet(data, size, at, &blocks) || blocks > 1 || (blocks == 1 && job->words) ||
        !wireGet(data, size, at, &names) || names > wireMaxStoredNames) {
        return false;
    }
    job->blocks = blocks == 1;
    job->storedNames.clear();
    for (quint32 i = 0; i < names; ++i) {
        QString name;
        QString stored;
        if (!wireGetString(data, size, at, &name) || !wireGetString(data, size, at, &stored) ||
            job->storedNames.contains(name)) {
            return false;
        }
        job->storedNames.insert(name, stored);
    }
    return true;
}

// The job is filled while it is read, so after false it may hold some fields of the refused
// message; use it only after true.
bool decodeJob(const QByteArray& bytes, Job* job)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    quint32 magic = 0;
    quint32 passwordSize = 0;
    quint32 spans = 0;
    qint32 fault = 0;
    if (!wireGet(data, size, &at, &magic) || magic != wireJobMagic || !wireGet(data, size, &at, &job->length) ||
        !wireGet(data, size, &at, &fault) || !wireGet(data, size, &at, &passwordSize) ||
        passwordSize > quint32(wireMaxPassword) || size - at < qsizetype(passwordSize)) {
        return false;
    }
    job->fault = fault;
    job->password = bytes.mid(at, passwordSize);
    at += passwordSize;
    if (!wireGet(data, size, &at, &spans) || spans > quint32(wireMaxSpans)) {
        return false;
    }
    job->spans.clear();
    for (quint32 i = 0; i < spans; ++i) {
        qint32 first = 0;
        qint32 count = 0;
        // The last test refuses a span whose end would pass INT_MAX, without computing that end:
        // for first 2147483647 and count 1 it compares with 2147483646 and fails. pagesOf can then
        // add within a span without overflow.
        if (!wireGet(data, size, &at, &first) || !wireGet(data, size, &at, &count) || first < 0 || count <= 0 ||
            first > INT_MAX - count) {
            return false;
        }
        job->spans.append({first, count});
    }
    // The calls stand in wire order and share at, so they can't be reordered. The final comparison
    // refuses a message with bytes left over.
    return decodeMarks(data, size, &at, job) && decodeBlocks(data, size, &at, job) && at == size;
}

// The span (4, 3) gives 4, 5, 6. The span ends are not checked here; decodeJob does that for spans
// that came over the wire.
QList<int> pagesOf(const QList<QPair<int, int>>& spans)
{
    QList<int> pages;
    for (const auto& span : spans) {
        for (int i = 0; i < span.second; ++i) {
            pages.append(span.first + i);
        }
    }
    return pages;
}

// Order and repeats are kept, so pagesOf gives the same list back: 3, 4, 5, 9, 4 becomes (3, 3),
// (9, 1), (4, 1).
QList<QPair<int, int>> spansOf(const QList<int>& pages)
{
    QList<QPair<int, int>> spans;
    for (int page : pages) {
        if (!spans.isEmpty() && spans.last().first + spans.last().second == page) {
            ++spans.last().second;
        } else {
            spans.append({page, 1});
        }
    }
    return spans;
}

// A record is a header of five 4-byte fields, then the codes, then the boxes. Ten characters take
// 20 + 40 + 160 = 220 bytes in sixteenths, or 20 + 40 + 320 = 380 in doubles.
void appendPage(QByteArray* out, int page, const PageText* text, int survivors)
{
    // -1 says the page didn't load, while 0 is a loaded page without characters; the reader turns
    // the first into a null text and the second into an empty one. Text beyond maxChars is cut,
    // since the reader refuses a larger count.
    const qint32 count = text ? qint32(std::min<qsizetype>(text->codes.size(), maxChars)) : -1;
    const quint8 form = text && !wireAllSixteenths(*text) ? wireBoxDoubles : wireBoxSixteenths;
    wirePut<quint32>(out, wirePageMagic);
    wirePut<qint32>(out, page);
    wirePut<qint32>(out, count);
    wirePut<quint32>(out, form);
    // Negative values are folded to -1, the lowest the reader accepts. It also refuses a value
    // above count, so a page that didn't load must come with -1.
    wirePut<qint32>(out, qint32(std::max(survivors, -1)));
    if (!text) {
        return;
    }
    out->append(reinterpret_cast<const char*>(text->codes.constData()), qsizetype(count) * 4);
    for (qint32 i = 0; i < count; ++i) {
        const QRectF& box = text->boxes.at(i);
        if (form == wireBoxSixteenths) {
            // The casts lose nothing, because this form is chosen only after wireIsSixteenth
            // passed for the edges of every box.
            wirePut<qint32>(out, qint32(box.left() * wireUnitsPerPoint));
            wirePut<qint32>(out, qint32(box.top() * wireUnitsPerPoint));
            wirePut<qint32>(out, qint32(box.right() * wireUnitsPerPoint));
            wirePut<qint32>(out, qint32(box.bottom() * wireUnitsPerPoint));
        } else {
            wirePut<double>(out, box.left());
            wirePut<double>(out, box.top());
            wirePut<double>(out, box.right());
            wirePut<double>(out, box.bottom());
        }
    }
}

// The header of a record whose body (after its length) is of the given
// kind; the body's length is written by wireEndBody.
static qsizetype wireBeginBody(QByteArray* out, int page, quint32 kind)
{
    // The count of 0 and the -1 further down are not free: Decoder::next calls a marked or blocks
    // record bad when either differs.
    wirePut<quint32>(out, wirePageMagic);
    wirePut<qint32>(out, page);
    wirePut<qint32>(out, 0);
    wirePut<quint32>(out, kind);
    wirePut<qint32>(out, -1);
    // The body's length first, so that a reader knows when it is all there.
    const qsizetype lengthAt = out->size();
    // A placeholder until wireEndBody. Its place is returned as an offset, because the appends
    // that follow may move the array's storage and leave a pointer dangling.
    wirePut<quint32>(out, 0);
    return lengthAt;
}

static void wireEndBody(QByteArray* out, qsizetype lengthAt)
{
    // The length counts what follows the length field. With the field at 20 and the array now 124
    // bytes long, it is 124 - 20 - 4 = 100.
    const quint32 length = quint32(out->size() - lengthAt - qsizetype(sizeof(quint32)));
    std::memcpy(out->data() + lengthAt, &length, sizeof length);
}

void appendMarkedPage(QByteArray* out, int page, const MarkedPage& marked)
{
    const qsizetype lengthAt = wireBeginBody(out, page, wireMarkedPage);
    wirePut<quint32>(out, quint32(marked.words.size()));
    for (const QString& word : marked.words) {
        wirePutString(out, word);
    }
    wirePut<quint32>(out, quint32(marked.prints.size()));
    for (const AnnotKeys::Print& print : marked.prints) {
        wirePut<qint32>(out, print.subtype);
        // The number of sides is not written; the reader loops over its own print.place, so both
        // ends depend on that type having the same size.
        for (int side : print.place) {
            wirePut<qint32>(out, side);
        }
        wirePutString(out, print.name);
    }
    wireEndBody(out, lengthAt);
}

void appendBlocksPage(QByteArray* out, int page, const QList<TextBlock>& blocks)
{
    const qsizetype lengthAt = wireBeginBody(out, page, wireBlocksPage);
    wirePut<quint32>(out, quint32(blocks.size()));
    for (const TextBlock& block : blocks) {
        // The block's page is not written. The reader sets it from the record's header, so a block
        // of another page would come back under this one.
        wirePut<quint32>(out, quint32(block.objects.size()));
        for (int object : block.objects) {
            wirePut<qint32>(out, object);
        }
        wirePut<double>(out, block.bounds.x());
        wirePut<double>(out, block.bounds.y());
        wirePut<double>(out, block.bounds.width());
        wirePut<double>(out, block.bounds.height());
        wirePutString(out, block.text);
        wirePutString(out, block.pageText);
        wirePutString(out, block.fontName);
        wirePut<double>(out, block.fontSize);
        // Validity needs a flag of its own, since a fully transparent black also has the value 0.
        // Without a colour the value must be 0, which readBlock checks.
        wirePut<quint8>(out, block.color.isValid() ? 1 : 0);
        wirePut<quint32>(out, block.color.isValid() ? block.color.rgba() : 0);
        wirePut<qint32>(out, block.renderMode);
        wirePut<quint8>(out, block.rtl ? 1 : 0);
        wirePut<qint32>(out, block.alignment);
        wirePut<qint32>(out, block.lines);
        wirePut<double>(out, block.lineSpacing);
        wirePut<double>(out, block.wrapWidth);
    }
    wireEndBody(out, lengthAt);
}

// Reads doubles at *at that lie within size and are finite.
static bool wireGetFinite(const char* data, qsizetype size, qsizetype* at, std::initializer_list<double*> values)
{
    // Reading stops at the first value that is missing or not finite, so those before it are
    // already stored; the callers then drop the block.
    for (double* value : values) {
        if (!wireGet(data, size, at, value) || !std::isfinite(*value)) {
            return false;
        }
    }
    return true;
}

// One block of page's record; false when it is unsound. The engine's blocks
// list their objects in ascending order, their bounds normalised, their
// numbers finite and their style as PDFium gives it.
static bool readBlock(const char* data, qsizetype size, qsizetype* at, int page, TextBlock* block)
{
    block->page = page;
    quint32 objects = 0;
    if (!wireGet(data, size, at, &objects) || objects > wireMaxBlockObjects) {
        return false;
    }
    for (quint32 i = 0; i < objects; ++i) {
        qint32 object = 0;
        // Equal neighbours pass, a step back does not: 5, 7, 7 is accepted and 5, 7, 6 refused.
        // The list grows entry by entry, so a false count runs out of bytes instead of reserving
        // memory for itself.
        if (!wireGet(data, size, at, &object) || object < 0 ||
            (!block->objects.isEmpty() && object < block->objects.last())) {
            return false;
        }
        block->objects.append(object);
    }
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    if (!wireGetFinite(data, size, at, {&x, &y, &width, &height}) || width < 0 || height < 0) {
        return false;
    }
    block->bounds = QRectF(x, y, width, height);
    quint8 colored = 0;
    quint32 rgba = 0;
    quint8 rtl = 0;
    // The chain reads in the order appendBlocksPage writes, and each range test directly follows
    // the read it depends on, so moving one part breaks the layout.
    if (!wireGetString(data, size, at, &block->text) || !wireGetString(data, size, at, &block->pageText) ||
        !wireGetString(data, size, at, &block->fontName) || !wireGetFinite(data, size, at, {&block->fontSize}) ||
        !wireGet(data, size, at, &colored) || colored > 1 || !wireGet(data, size, at, &rgba) ||
        (colored == 0 && rgba != 0) || !wireGet(data, size, at, &block->renderMode) ||
        !wireGet(data, size, at, &rtl) || rtl > 1 || !wireGet(data, size, at, &block->alignment) ||
        block->alignment < 0 || block->alignment > 2 || !wireGet(data, size, at, &block->lines) ||
        block->lines < 1 || !wireGetFinite(data, size, at, {&block->lineSpacing, &block->wrapWidth})) {
        return false;
    }
    block->color = colored == 1 ? QColor::fromRgba(rgba) : QColor();
    block->rtl = rtl == 1;
    return true;
}

// A blocks record's body, all of size: false when it is unsound.
static bool readBlocksPage(const char* data, qsizetype size, int page, QList<TextBlock>* blocks)
{
    qsizetype at = 0;
    quint32 count = 0;
    if (!wireGet(data, size, &at, &count) || count > quint32(maxChars)) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        TextBlock block;
        if (!readBlock(data, size, &at, page, &block)) {
            return false;
        }
        blocks->append(std::move(block));
    }
    // Bytes left over mean that the length and the contents disagree, so the record is refused
    // even though its blocks could be read.
    return at == size;
}

// A marked page's record's body, all of size: false when it is unsound.
static bool readMarkedPage(const char* data, qsizetype size, MarkedPage* marked)
{
    // Offsets here start at the body, not at the stream, and size is the body's own length, so a
    // damaged count can't make this read into the next record.
    qsizetype at = 0;
    quint32 words = 0;
    if (!wireGet(data, size, &at, &words) || words > quint32(maxChars)) {
        return false;
    }
    for (quint32 i = 0; i < words; ++i) {
        QString word;
        if (!wireGetString(data, size, &at, &word)) {
            return false;
        }
        marked->words.append(word);
    }
    quint32 prints = 0;
    if (!wireGet(data, size, &at, &prints) || prints > wireMaxPrints) {
        return false;
    }
    for (quint32 i = 0; i < prints; ++i) {
        AnnotKeys::Print print;
        if (!wireGet(data, size, &at, &print.subtype)) {
            return false;
        }
        for (int& side : print.place) {
            if (!wireGet(data, size, &at, &side)) {
                return false;
            }
        }
        if (!wireGetString(data, size, &at, &print.name)) {
            return false;
        }
        marked->prints.append(print);
    }
    return at == size;
}

// Reading goes through the local at, and m_read moves only once a whole record is made. After
// needMore the next call therefore starts at the same header again. One feed may complete several
// records, so call this until it stops returning page.
Decoder::Result Decoder::next(Record* record)
{
    // Records are found only by the length of those before them, so after an unsound one there is
    // no known place to resume.
    if (m_bad) {
        return Result::bad;
    }
    const char* data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype at = m_read;
    quint32 magic = 0;
    qint32 number = 0;
    qint32 count = 0;
    quint32 flags = 0;
    qint32 checked = -1;
    if (!wireGet(data, size, &at, &magic) || !wireGet(data, size, &at, &number) ||
        !wireGet(data, size, &at, &count) || !wireGet(data, size, &at, &flags) ||
        !wireGet(data, size, &at, &checked)) {
        return Result::needMore;
    }
    const bool bodied = flags == wireMarkedPage || flags == wireBlocksPage;
    // The header is judged before its body is awaited, so a senseless count fails at once instead
    // of asking for bytes that may not come. With count 5, survivors may be -1 to 5; with count
    // -1, only -1 passes.
    if (magic != wirePageMagic || number < 0 || count < -1 || count > maxChars ||
        (flags != wireBoxSixteenths && flags != wireBoxDoubles && !bodied) || checked < -1 || checked > count ||
        (bodied && (count != 0 || checked != -1))) {
        m_bad = true;
        return Result::bad;
    }
    Record made;
    made.page = number;
    made.survivors = checked;
    if (bodied) {
        quint32 length = 0;
        if (!wireGet(data, size, &at, &length)) {
            return Result::needMore;
        }
        if (length > wireMaxMarkedBytes) {
            m_bad = true;
            return Result::bad;
        }
        // The body is parsed only when it is all there. That lets the body readers treat running
        // out of bytes as unsound rather than as a reason to wait.
        if (size - at < qsizetype(length)) {
            return Result::needMore;
        }
        bool sound = false;
        if (flags == wireMarkedPage) {
            auto marked = std::make_shared<MarkedPage>();
            sound = readMarkedPage(data + at, qsizetype(length), marked.get());
            made.marked = std::move(marked);
        } else {
            auto blocks = std::make_shared<QList<TextBlock>>();
            sound = readBlocksPage(data + at, qsizetype(length), number, blocks.get());
            made.blocks = std::move(blocks);
        }
        if (!sound) {
            m_bad = true;
            return Result::bad;
        }
        at += qsizetype(length);
    }
    const qsizetype boxBytes = flags == wireBoxDoubles ? 32 : 16;
    // A character takes 4 bytes of code and 16 or 32 of box. At maxChars with doubles that is
    // 2000000 * 36 = 72000000 bytes, the most a text record makes the buffer wait for.
    const qsizetype body = count < 0 || bodied ? 0 : qsizetype(count) * (4 + boxBytes);
    if (size - at < body) {
        return Result::needMore;
    }
    if (count >= 0 && !bodied) {
        auto text = std::make_shared<PageText>();
        text->codes.resize(count);
        if (count > 0) { // an empty list has no storage to copy into
            std::memcpy(text->codes.data(), data + at, size_t(count) * 4);
        }
        at += qsizetype(count) * 4;
        text->boxes.resize(count);
        for (qint32 i = 0; i < count; ++i) {
            double side[4];
            for (double& v : side) {
                if (flags == wireBoxSixteenths) {
                    qint32 units = 0;
                    // The result needs no check: the size test above covers the boxes of the whole
                    // record.
                    wireGet(data, size, &at, &units);
                    v = units / wireUnitsPerPoint;
                } else {
                    wireGet(data, size, &at, &v);
                }
            }
            // The engine's boxes are normalised and finite.
            if (!std::isfinite(side[0]) || !std::isfinite(side[1]) || !std::isfinite(side[2]) ||
                !std::isfinite(side[3]) || side[0] > side[2] || side[1] > side[3]) {
                // Boxes without width or height pass, as the edges may be equal. One box that
                // fails condemns the stream, and the text built so far is dropped with it.
                m_bad = true;
                return Result::bad;
            }
            text->boxes[i] = QRectF(QPointF(side[0], side[1]), QPointF(side[2], side[3]));
        }
        made.text = std::move(text);
    }
    *record = std::move(made);
    m_read = at;
    // Drops what was read once it is most of the buffer.
    if (m_read > (1 << 20) && m_read * 2 > m_buffer.size()) {
        // What is left is shorter than what is dropped, so the shift stays cheap: with 3 MiB read
        // of 4, it moves 1 MiB. m_read must go back to 0 in the same step, or the next call would
        // skip unread records.
        m_buffer.remove(0, m_read);
        m_read = 0;
    }
    return Result::page;
}

} // namespace PageTextWire
