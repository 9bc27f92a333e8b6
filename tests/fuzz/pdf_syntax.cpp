// The readers of PDF's own syntax that work without qpdf: the value parser of
// the comment files (numbers, names with # escapes, literal and hex strings,
// arrays, dictionaries, references), the text of strings as comments show
// it, Windows-1252 text, numbers written back as PDF writes them, and the
// keys of objects as files store them (with object streams' member lists).
// Covers: engine/annotations/FdfParser.cpp engine/syntax/PdfNumber.cpp engine/syntax/StoredObject.cpp engine/syntax/Windows1252.cpp
#include "FuzzSupport.h"

#include "annotations/FdfParser.h"
#include "syntax/PdfNumber.h"
#include "syntax/StoredObject.h"
#include "syntax/Windows1252.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void parseValues(const QByteArray& data)
{
    CommentFiles::FdfParser parser(data);
    while (!parser.atEnd()) {
        const qsizetype before = parser.position();
        const CommentFiles::FdfValue value = parser.parseValue();
        CommentFiles::fdfTextValue(value);
        CommentFiles::fdfNumbers(value);
        CommentFiles::fdfColorValue(value);
        if (parser.position() == before) {
            parser.token(); // a delimiter no value starts with
            if (parser.position() == before) {
                break;
            }
        }
    }
}

// Every byte decodes with its control character and encodes back to itself.
void roundTrip1252(const QByteArray& data)
{
    const QString text = Windows1252::decode(data, Windows1252::Undefined::ControlCharacter);
    QByteArray again;
    if (!Windows1252::encode(text, again, Windows1252::Undefined::ControlCharacter) || again != data) {
        fail("Windows-1252 text doesn't encode back to its bytes");
    }
    Windows1252::decode(data, Windows1252::Undefined::Refused);
}

// A number written as PDF writes it reads back as a number: itself, or the
// end of PDF's range of reals for one beyond it.
void writeNumbers(const QByteArray& data)
{
    const double largest = double(std::numeric_limits<float>::max());
    for (qsizetype at = 0; at + qsizetype(sizeof(double)) <= data.size(); at += sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data.constData() + at, sizeof value);
        const int digits = int(static_cast<unsigned char>(data.at(at)) % 12);
        bool ok = false;
        const double back = PdfNumber::text(value, digits).toDouble(&ok);
        const double expected = std::clamp(value, -largest, largest);
        if (!ok || (std::isfinite(value) &&
                    std::fabs(back - expected) > std::pow(10.0, -digits) * (1 + std::fabs(expected) * 1e-12))) {
            fail("a number written doesn't read back as itself");
        }
        PdfNumber::shortest(float(value)).toFloat(&ok);
        if (!ok) {
            fail("a float written doesn't read back");
        }
    }
}

// An object's key reads the same object under any header that names it, and
// the members of an object stream lie within its data, in order.
void storedObjects(const QByteArray& data)
{
    const std::optional<QByteArray> key = StoredObject::key(data, 1, 0);
    if (key && StoredObject::key("1 0 obj " + data.mid(data.indexOf("obj") + 3), 1, 0) != key) {
        fail("an object's key depends on its header's spacing");
    }
    StoredObject::valueKey(data);
    const qint64 count = data.isEmpty() ? 0 : static_cast<unsigned char>(data.at(0)) % 16;
    const qint64 first = data.size() < 2 ? 0 : static_cast<unsigned char>(data.at(1));
    if (const auto members = StoredObject::streamMembers(data, count, first)) {
        qsizetype from = first;
        for (const StoredObject::Member& member : *members) {
            if (member.from < from || member.end < member.from || member.end > data.size()) {
                fail("an object stream's member lies outside its data or out of order");
            }
            from = member.from + 1;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    parseValues(bytes);
    roundTrip1252(bytes);
    writeNumbers(bytes);
    storedObjects(bytes);
    return 0;
}
