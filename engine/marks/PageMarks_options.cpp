// PageMarks: the options record with its stored JSON form, Bates texts and page ranges.
#include "marks/PageMarks.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The integer of a JSON value that is a whole number within int; fallback
// otherwise.
int optionsInt(const QJsonValue& value, int fallback)
{
    // A missing key, null or quoted number such as "3" is no double here, so it takes the
    // fallback; text is never converted.
    if (!value.isDouble()) {
        return fallback;
    }
    const double number = value.toDouble();
    // The checks come before the cast because converting a double outside int's range is
    // undefined. 3.0 passes as 3, while 2.5 takes the fallback rather than becoming 2.
    if (!std::isfinite(number) || number != std::trunc(number) ||
        number < double(std::numeric_limits<int>::min()) ||
        number > double(std::numeric_limits<int>::max())) {
        return fallback;
    }
    return int(number);
}

// Only the JSON type is checked, not the range. The drawing code clamps scale where it uses it.
double optionsNumber(const QJsonValue& value, double fallback)
{
    return value.isDouble() ? value.toDouble() : fallback;
}

// A stored empty string is still a string and is kept; the fallback stands in only for a missing
// key or another type.
QString optionsText(const QJsonValue& value, const QString& fallback = {})
{
    return value.isString() ? value.toString() : fallback;
}

// Only a real JSON true counts; 1 and "true" read as false, and so does a missing key.
bool optionsBool(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

// A number truncated towards zero into 64 bits; values beyond the range take
// its ends instead of overflowing.
qint64 optionsInt64(const QJsonValue& value, qint64 fallback)
{
    if (!value.isDouble()) {
        return fallback;
    }
    const double number = std::trunc(value.toDouble());
    if (std::isnan(number)) {
        return fallback;
    }
    // 2^63 is exactly representable; everything at or above it is out of range.
    constexpr double limit = 9223372036854775808.0;
    // The test includes equality because 2^63 itself is one more than the largest qint64, and
    // casting it would be undefined.
    if (number >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    // Strictly less here, since -2^63 is the lowest qint64 and casts exactly.
    if (number < -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return qint64(number);
}

// The fallback covers a missing or non-text value only. Text that names no colour gives an invalid
// QColor, which colorOperator later draws as black.
QColor optionsColor(const QJsonValue& value, const QString& fallback)
{
    return QColor::fromString(optionsText(value, fallback));
}

PageMarks::Kind optionsKind(const QJsonValue& value)
{
    const QString name = optionsText(value);
    if (name == QLatin1String("Watermark")) {
        return PageMarks::Watermark;
    }
    if (name == QLatin1String("Background")) {
        return PageMarks::Background;
    }
    if (name == QLatin1String("Bates")) {
        return PageMarks::Bates;
    }
    // Header is also the answer for a missing or unknown name. The names compared above must stay
    // equal to those kindName writes, letter case included.
    return PageMarks::Header;
}

// Index 0 to 2 is the left, centre and right box, the order drawBoxes lays them out in. These keys
// are part of the stored form: renaming one makes settings already stored lose that text on
// reading.
const char* const optionsHeaderKeys[3] = {"h0", "h1", "h2"};
const char* const optionsFooterKeys[3] = {"f0", "f1", "f2"};

// One part of a range text read as a number; false when it is not a decimal
// integer.
bool rangeNumber(const QString& text, qint64* value)
{
    // Numbers too large for 64 bits fail just as letters do, and value then becomes 0, so the
    // result must be checked before value is used. Base 10 is fixed, so "010" is ten.
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok, 10);
    return ok;
}

} // namespace

// The name serves twice: as the "kind" in the JSON and, with a slash in front, as the name by
// which a mark is recognised in a document. Changing one would leave existing marks of that kind
// unfound.
QString PageMarks::kindName(Kind kind)
{
    switch (kind) {
    case Watermark:
        return QStringLiteral("Watermark");
    case Background:
        return QStringLiteral("Background");
    case Bates:
        return QStringLiteral("Bates");
    default:
        return QStringLiteral("Header");
    }
}

// Writes every setting under the key fromJson looks up, so a key added or renamed here needs the
// same change there. Numbers go out as they are, without clamping.
QJsonObject PageMarks::Options::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("kind"), kindName(kind));
    json.insert(QLatin1String("pages"), pages);
    json.insert(QLatin1String("subset"), subset);
    json.insert(QLatin1String("font"), font);
    json.insert(QLatin1String("size"), size);
    // An invalid colour is written as black, which is how it draws.
    json.insert(QLatin1String("color"), color.name(QColor::HexRgb));
    for (int i = 0; i < 3; ++i) {
        json.insert(QLatin1String(optionsHeaderKeys[i]), headers.at(size_t(i)));
        json.insert(QLatin1String(optionsFooterKeys[i]), footers.at(size_t(i)));
    }
    json.insert(QLatin1String("firstNumber"), firstNumber);
    json.insert(QLatin1String("dateFormat"), dateFormat);
    json.insert(QLatin1String("mt"), marginTop);
    json.insert(QLatin1String("mb"), marginBottom);
    json.insert(QLatin1String("ml"), marginLeft);
    json.insert(QLatin1String("mr"), marginRight);
    json.insert(QLatin1String("batesPrefix"), batesPrefix);
    json.insert(QLatin1String("batesSuffix"), batesSuffix);
    json.insert(QLatin1String("batesDigits"), batesDigits);
    // A double holds whole numbers exactly up to 2^53, so a larger start may come back rounded:
    // 9007199254740993 returns as 9007199254740992.
    json.insert(QLatin1String("batesStart"), double(batesStart));
    json.insert(QLatin1String("batesBox"), batesBox);
    json.insert(QLatin1String("useImage"), useImage);
    json.insert(QLatin1String("text"), text);
    // Only the last part of the path goes into the document, so the user's folders are not stored
    // with it: "C:\pics\logo.png" becomes "logo.png".
    json.insert(QLatin1String("imagePath"), pictureFileName(imagePath));
    json.insert(QLatin1String("scale"), scale);
    json.insert(QLatin1String("rotation"), rotation);
    json.insert(QLatin1String("opacity"), opacity);
    json.insert(QLatin1String("behind"), behind);
    json.insert(QLatin1String("vAlign"), vAlign);
    json.insert(QLatin1String("hAlign"), hAlign);
    json.insert(QLatin1String("offsetX"), offsetX);
    json.insert(QLatin1String("offsetY"), offsetY);
    // HexRgb leaves out the alpha channel, so a see-through fill is read back opaque; transparency
    // is carried by opacity alone.
    json.insert(QLatin1String("fill"), fill.name(QColor::HexRgb));
    return json;
}

// Starts from a default record and hands each default on as the fallback, so an empty object still
// gives a usable record. Each field is read on its own: one malformed value does not spoil the
// others.
PageMarks::Options PageMarks::Options::fromJson(const QJsonObject& json)
{
    Options o;
    o.kind = optionsKind(json.value(QLatin1String("kind")));
    // Missing pages become empty text, which parsePageRange takes as all pages.
    o.pages = optionsText(json.value(QLatin1String("pages")));
    o.subset = optionsInt(json.value(QLatin1String("subset")), o.subset);
    o.font = optionsText(json.value(QLatin1String("font")), o.font);
    o.size = optionsNumber(json.value(QLatin1String("size")), o.size);
    o.color = optionsColor(json.value(QLatin1String("color")), QStringLiteral("#000000"));
    for (int i = 0; i < 3; ++i) {
        o.headers.at(size_t(i)) = optionsText(json.value(QLatin1String(optionsHeaderKeys[i])));
        o.footers.at(size_t(i)) = optionsText(json.value(QLatin1String(optionsFooterKeys[i])));
    }
    o.firstNumber = optionsInt(json.value(QLatin1String("firstNumber")), o.firstNumber);
    o.dateFormat = optionsText(json.value(QLatin1String("dateFormat")), o.dateFormat);
    o.marginTop = optionsNumber(json.value(QLatin1String("mt")), o.marginTop);
    o.marginBottom = optionsNumber(json.value(QLatin1String("mb")), o.marginBottom);
    o.marginLeft = optionsNumber(json.value(QLatin1String("ml")), o.marginLeft);
    o.marginRight = optionsNumber(json.value(QLatin1String("mr")), o.marginRight);
    o.batesPrefix = optionsText(json.value(QLatin1String("batesPrefix")));
    o.batesSuffix = optionsText(json.value(QLatin1String("batesSuffix")));
    o.batesDigits = optionsInt(json.value(QLatin1String("batesDigits")), o.batesDigits);
    o.batesStart = optionsInt64(json.value(QLatin1String("batesStart")), o.batesStart);
    o.batesBox = optionsInt(json.value(QLatin1String("batesBox")), o.batesBox);
    o.useImage = optionsBool(json.value(QLatin1String("useImage")));
    o.text = optionsText(json.value(QLatin1String("text")));
    // Cut down again on reading, so that settings holding a full path also yield a bare file name.
    o.imagePath = pictureFileName(optionsText(json.value(QLatin1String("imagePath"))));
    o.scale = optionsNumber(json.value(QLatin1String("scale")), o.scale);
    o.rotation = optionsNumber(json.value(QLatin1String("rotation")), o.rotation);
    o.opacity = optionsNumber(json.value(QLatin1String("opacity")), o.opacity);
    o.behind = optionsBool(json.value(QLatin1String("behind")));
    o.vAlign = optionsInt(json.value(QLatin1String("vAlign")), o.vAlign);
    o.hAlign = optionsInt(json.value(QLatin1String("hAlign")), o.hAlign);
    o.offsetX = optionsNumber(json.value(QLatin1String("offsetX")), o.offsetX);
    o.offsetY = optionsNumber(json.value(QLatin1String("offsetY")), o.offsetY);
    // The default fill comes from a fresh record and is passed as its name, because optionsColor
    // parses the fallback in the same way as stored text.
    o.fill = optionsColor(json.value(QLatin1String("fill")), Options().fill.name(QColor::HexRgb));
    return o;
}

QString PageMarks::pictureFileName(const QString& path)
{
    // Both separators count on every platform. With neither, both searches give -1 and the whole
    // text is returned; a path ending in a separator gives empty text.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Pads with zeros and never cuts: with prefix "A" and 6 digits, 42 becomes "A000042", while
// 1234567 keeps all seven digits.
QString PageMarks::batesText(const Options& options, qint64 number)
{
    const int digits = std::clamp(options.batesDigits, 1, 15);
    // The magnitude as unsigned, so that the lowest 64-bit number has one too.
    const quint64 magnitude = number < 0 ? quint64(0) - quint64(number) : quint64(number);
    QString digitsText = QString::number(magnitude).rightJustified(digits, QLatin1Char('0'));
    // The sign is added after the padding, so it stands in front of the zeros and is not counted
    // as a digit: -7 with 3 digits gives "-007", not "0-7".
    if (number < 0) {
        digitsText.prepend(QLatin1Char('-'));
    }
    return options.batesPrefix + digitsText + options.batesSuffix;
}

// The text counts pages from 1, the result from 0. Pages are first ticked in a list of flags and
// then collected, so the result is ascending and free of duplicates: "3,1-2,2" gives 0, 1, 2.
QList<int> PageMarks::parsePageRange(const QString& text, int subset, int pageCount, bool* ok)
{
    // A negative page count is treated as an empty document, since the list of flags cannot have a
    // negative size.
    const int count = std::max(pageCount, 0);
    QList<bool> chosen(count, false);
    bool understood = true;
    if (text.trimmed().isEmpty()) {
        chosen.fill(true);
    } else {
        // A part of blanks is kept, so that it fails below; only empty parts go.
        const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& raw : parts) {
            const QString part = raw.trimmed();
            // Only the first hyphen splits, so "1-2-3" leaves "2-3" as the end, which is no number
            // and fails. A leading hyphen is an open start, not a minus sign.
            const qsizetype hyphen = part.indexOf(QLatin1Char('-'));
            qint64 first = 0;
            qint64 last = 0;
            bool good = true;
            if (hyphen < 0) {
                good = rangeNumber(part, &first);
                last = first;
            } else {
                const QString before = part.left(hyphen).trimmed();
                const QString after = part.mid(hyphen + 1).trimmed();
                // Open ends reach to the first or last page: in a document of 5 pages "-3" is 1 to
                // 3, "4-" is 4 to 5, and "-" alone is all of them.
                first = 1;
                last = count;
                if (!before.isEmpty()) {
                    good = rangeNumber(before, &first);
                }
                if (good && !after.isEmpty()) {
                    good = rangeNumber(after, &last);
                }
            }
            // A bad part is skipped while the others still count, but ok ends up false. With 5
            // pages, "9-" fails here because its end is 5, whereas "9" alone passes and chooses
            // nothing.
            if (!good || first < 1 || last < first) {
                understood = false;
                continue;
            }
            // A range wholly past the last page chooses nothing without failing.
            for (qint64 page = first; page <= std::min<qint64>(last, count); ++page) {
                // The index stays in range because first is at least 1 and the loop stops at
                // count, so "1-9000000000" costs no more than the document has pages.
                chosen[qsizetype(page - 1)] = true;
            }
        }
    }

    // The subset filters what the text chose: 1 keeps odd page numbers, 2 even ones, any other
    // value both. "1-4" with subset 2 gives the indexes 1 and 3.
    QList<int> pages;
    for (int i = 0; i < count; ++i) {
        // Odd page numbers are the even indexes.
        if (chosen.at(i) && (subset != 1 || i % 2 == 0) && (subset != 2 || i % 2 == 1)) {
            pages.append(i);
        }
    }
    // Choosing nothing counts as failure too, as with "3" and subset 2. The pages found are
    // returned even when ok is false, so callers must look at ok.
    if (ok) {
        *ok = understood && !pages.isEmpty();
    }
    return pages;
}
