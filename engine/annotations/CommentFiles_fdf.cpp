// CommentFiles: the FDF writer, and the reader's mapping of annotation dictionaries to records.
#include "annotations/CommentFiles.h"

#include "annotations/AnnotFormat.h"
#include "annotations/FdfParser.h"
#include "syntax/PdfNumber.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cmath>

namespace CommentFiles {

namespace {

const QString fdfNotComments = QStringLiteral("This is not an FDF comment file.");

// Appearance data read from a file: below 8 MiB.
constexpr qsizetype fdfMaxAppearanceBytes = 8388608;

// A text as a UTF-16 hexadecimal string with the byte-order mark, whatever
// its characters.
QByteArray fdfText(const QString& text)
{
    // The buffer is sized in advance: "<", "FEFF" and ">" take 6 bytes and each UTF-16 unit takes
    // 4, so "A" fills exactly 10 bytes as <FEFF0041>. The loops below must write precisely that
    // many, because the array starts uninitialised.
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(6 + text.size() * 4, Qt::Uninitialized);
    char* p = out.data();
    for (const char c : {'<', 'F', 'E', 'F', 'F'}) {
        *p++ = c;
    }
    // Units are written high digit first, which matches the FEFF mark; a character outside the
    // basic plane goes out as its two surrogates, 8 digits.
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4) {
            *p++ = digits[(unit >> shift) & 0xf];
        }
    }
    *p = '>';
    return out;
}

// A PDF name object from the UTF-8 bytes of text. Bytes outside 0x21 to 0x7E and the characters
// that would end the name or start an escape become "#" and two hexadecimal digits, so "My Icon"
// gives /My#20Icon.
QByteArray fdfName(const QString& text)
{
    static const QByteArray escaped("#()<>[]{}/%");
    QByteArray out("/");
    for (const char c : text.toUtf8()) {
        const uchar u = uchar(c);
        if (u < 0x21 || u > 0x7e || escaped.contains(c)) {
            // The padding matters for bytes below 0x10: a tab must read #09, since an escape holds
            // exactly two digits.
            out += '#' + QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray fdfArray(const QList<double>& numbers)
{
    return '[' + numberList(numbers, QLatin1Char(' ')).toLatin1() + ']';
}

// Red, green and blue as fractions from 0 to 1. Alpha has no place in this array; fdfAnnotation
// writes it separately as /CA.
QByteArray fdfColour(const QColor& colour)
{
    return fdfArray({colour.redF(), colour.greenF(), colour.blueF()});
}

// The generation is 0 to match the "0 obj" headers that writeFdf and fdfAppendStream give their
// objects.
QByteArray fdfReference(int number)
{
    return QByteArray::number(number) + " 0 R";
}

// Appends a stream object to streams.
void fdfAppendStream(QByteArray* streams, int number, const QByteArray& keys, const QByteArray& data)
{
    *streams += QByteArray::number(number) + " 0 obj\n<<" + keys + " /Length " + QByteArray::number(data.size()) +
                ">>\nstream\n" + data + "\nendstream\nendobj\n";
}

// The annotation dictionary of record; takes the numbers of its streams from
// *nextNumber and appends the streams to streams.
QByteArray fdfAnnotation(const ExportRecord& record, const QHash<QString, int>& numberByName, int* nextNumber,
                         QByteArray* streams)
{
    const AnnotSpec& spec = record.spec;
    // A subtype outside the kinds table is still written, as a Text annotation, so the object
    // number reserved for the record in /Annots is never left without an object.
    const Kind* kind = kindBySubtype(spec.subtype);
    QByteArray out = "<</Type/Annot/Subtype/" + (kind ? QByteArray(kind->pdfName.data(), kind->pdfName.size()) : QByteArray("Text"));
    // The appearance's bounding box is the annotation's rectangle.
    const QByteArray rect = fdfArray(QList<double>(record.pageRect.begin(), record.pageRect.end()));
    out += "/Page " + QByteArray::number(spec.page);
    out += "/Rect" + rect;
    if (spec.color.isValid()) {
        out += "/C" + fdfColour(spec.color);
    }
    if (spec.interiorColor.isValid()) {
        out += "/IC" + fdfColour(spec.interiorColor);
    }
    // Opacity is written only when it differs from opaque: alpha 128 goes out as 128/255, about
    // 0.5, and fdfRecord puts /CA back into the colour's alpha. Without a valid colour there is no
    // alpha to carry.
    if (spec.color.isValid() && spec.color.alpha() < 255) {
        out += "/CA " + PdfNumber::string(spec.color.alphaF(), 2).toLatin1();
    }
    out += "/BS<</W " + PdfNumber::string(spec.borderWidth, 2).toLatin1() + ">>/F " +
           QByteArray::number(spec.flags);
    const std::pair<const char*, const QString*> texts[] = {
        {"/NM", &spec.name},          {"/T", &spec.author},
        {"/Subj", &spec.subject},     {"/Contents", &spec.contents},
        {"/M", &spec.modified},       {"/CreationDate", &spec.creationDate},
        {"/DA", &spec.defaultAppearance}, {"/State", &spec.state},
        {"/StateModel", &spec.stateModel},
    };
    // Empty texts are left out entirely, so the dictionary holds no empty strings.
    for (const auto& [key, text] : texts) {
        if (!text->isEmpty()) {
            out += key + fdfText(*text);
        }
    }
    if (!spec.iconName.isEmpty()) {
        out += "/Name" + fdfName(spec.iconName);
    }
    if (!record.quadPoints.isEmpty()) {
        out += "/QuadPoints" + fdfArray(record.quadPoints);
    }
    // A line needs both ends, which is four numbers; points beyond the second are dropped.
    // Polygons and polylines use /Vertices below, and fdfRecord reads either key into the same
    // field.
    if (spec.subtype == FPDF_ANNOT_LINE && record.vertices.size() >= 4) {
        out += "/L" + fdfArray(record.vertices.mid(0, 4));
    }
    if ((spec.subtype == FPDF_ANNOT_POLYGON || spec.subtype == FPDF_ANNOT_POLYLINE) && !record.vertices.isEmpty()) {
        out += "/Vertices" + fdfArray(record.vertices);
    }
    // Only grouping is written, because a reply without /RT is an ordinary reply by PDF's default.
    if (spec.replyType == QLatin1String("Group")) {
        out += "/RT/Group";
    }
    if (!record.inkList.isEmpty()) {
        out += "/InkList[";
        for (const QList<double>& stroke : record.inkList) {
            out += fdfArray(stroke);
        }
        out += ']';
    }
    // A reply names its target by reference only: a target outside the file
    // is named by nothing a reader could take for another comment.
    if (!spec.inReplyTo.isEmpty()) {
        if (const auto target = numberByName.constFind(spec.inReplyTo); target != numberByName.constEnd()) {
            out += "/IRT " + fdfReference(*target);
        }
    }
    // The number is taken from the counter shared by all records, so stream numbers stay unique
    // across the file. The /BBox repeats /Rect because fdfAppearance accepts a stream only when
    // the two agree.
    if (!record.appearance.isEmpty()) {
        const int number = (*nextNumber)++;
        fdfAppendStream(streams, number, "/Type/XObject/Subtype/Form/BBox" + rect, record.appearance.toLatin1());
        out += "/AP<</N " + fdfReference(number) + ">>";
    }
    // An attachment with a name but no data still gets its stream, with length 0. The name goes
    // under both /F and /UF, of which fdfReadAttachment tries /UF first.
    if (spec.subtype == FPDF_ANNOT_FILEATTACHMENT && !spec.fileName.isEmpty()) {
        const int number = (*nextNumber)++;
        fdfAppendStream(streams, number, "/Type/EmbeddedFile", spec.fileData);
        out += "/FS<</Type/Filespec/F" + fdfText(spec.fileName) + "/UF" + fdfText(spec.fileName) + "/EF<</F " +
               fdfReference(number) + ">>>>";
    }
    out += ">>";
    return out;
}

// The appearance of an annotation dictionary: the data of the stream that
// /AP /N refers to, when that stream is drawn in page space over the
// annotation's rectangle and needs nothing the file does not hold.
QString fdfAppearance(const FdfFile& file, const FdfValue& annot, const QList<double>& pageRect)
{
    // /N is deliberately left unresolved: its object number is the key to the decoded data in
    // file.streams, so an /N that is not a reference yields no appearance.
    const FdfValue normal = file.resolve(annot.get("AP")).get("N");
    if (normal.kind != FdfValue::Kind::Reference || pageRect.size() != 4) {
        return {};
    }
    const FdfValue form = file.resolve(normal);
    const QList<double> box = fdfNumbers(file.resolve(form.get("BBox")));
    // A /Matrix would move the drawing away from page space, and a non-empty /Resources would name
    // things that are not carried along; either one rejects the appearance.
    if (box.size() != 4 || !form.get("Matrix").isNull() || !file.resolve(form.get("Resources")).entries.isEmpty()) {
        return {};
    }
    for (int i = 0; i < 4; ++i) {
        // Each side may differ by less than one point, so 100.4 against 100 passes and 101 against
        // 100 does not. The negated form also rejects a NaN difference, which a plain ">= 1" test
        // would let through.
        if (!(std::abs(box.at(i) - pageRect.at(i)) < 1)) {
            return {};
        }
    }
    const QByteArray data = file.streams.value(normal.objectNumber);
    if (data.isEmpty() || data.size() >= fdfMaxAppearanceBytes) {
        return {};
    }
    return QString::fromLatin1(data);
}

// Fills the file name and data of an attachment. The name comes from /UF, then /F, then the fixed
// word "attachment", so it is never empty; the data is found by the object number of /EF /F and is
// left untouched when that is not a reference.
void fdfReadAttachment(const FdfFile& file, const FdfValue& annot, AnnotSpec* spec)
{
    const FdfValue fileSpec = file.resolve(annot.get("FS"));
    spec->fileName = fdfTextValue(fileSpec.get("UF"));
    if (spec->fileName.isEmpty()) {
        spec->fileName = fdfTextValue(fileSpec.get("F"));
    }
    const FdfValue embedded = file.resolve(fileSpec.get("EF")).get("F");
    if (embedded.kind == FdfValue::Kind::Reference) {
        spec->fileData = file.streams.value(embedded.objectNumber);
    }
    if (spec->fileName.isEmpty()) {
        spec->fileName = QStringLiteral("attachment");
    }
}

// The number cut towards zero, so 2.9 gives 2 and -2.9 gives -2. The range is tested before the
// cast because converting a double outside int's range is undefined; such a value, or NaN, gives
// 0.
int fdfWholeNumber(const FdfValue& value)
{
    const double whole = std::trunc(value.number);
    return whole >= double(INT_MIN) && whole <= double(INT_MAX) ? int(whole) : 0;
}

// The record of one annotation dictionary of /Annots; false when its subtype
// is not a kind that comment files carry.
bool fdfRecord(const FdfFile& file, const FdfValue& annot, const QString& name,
               const QHash<int, QString>& nameByNumber, ImportRecord* record)
{
    const Kind* kind = kindByName(QString::fromLatin1(annot.get("Subtype").bytes), KindColumn::PdfName);
    if (!kind) {
        return false;
    }
    AnnotSpec& spec = record->spec;
    spec.subtype = kind->subtype;
    // The spelling comes from the kinds table rather than the file, since the match above ignores
    // case.
    spec.ownType = kind->pdfName;
    spec.name = name;
    spec.page = fdfWholeNumber(annot.get("Page"));
    const std::pair<const char*, QString*> texts[] = {
        {"Contents", &spec.contents},         {"T", &spec.author},
        {"Subj", &spec.subject},              {"M", &spec.modified},
        {"CreationDate", &spec.creationDate}, {"DA", &spec.defaultAppearance},
        {"State", &spec.state},               {"StateModel", &spec.stateModel},
    };
    for (const auto& [key, text] : texts) {
        *text = fdfTextValue(annot.get(key));
    }
    spec.iconName = QString::fromLatin1(annot.get("Name").bytes);
    spec.color = fdfColorValue(file.resolve(annot.get("C")));
    spec.interiorColor = fdfColorValue(file.resolve(annot.get("IC")));
    // The opacity travels as the colour's alpha.
    const FdfValue& opacity = annot.get("CA");
    // An opacity beyond 0 to 1 is pulled to the nearer end, so 1.5 reads as opaque. Without a
    // valid colour it is ignored.
    if (spec.color.isValid() && opacity.kind == FdfValue::Kind::Number) {
        spec.color.setAlphaF(float(std::clamp(opacity.number, 0.0, 1.0)));
    }
    const FdfValue& flags = annot.get("F");
    // An /F that is not a number gives 4, the record's default; a number outside int's range gives
    // 0 instead.
    spec.flags = flags.kind == FdfValue::Kind::Number ? fdfWholeNumber(flags) : 4;
    const FdfValue width = file.resolve(annot.get("BS")).get("W");
    const FdfValue& border = annot.get("Border");
    // /BS /W wins over the older /Border, whose third item is the width: [0 0 2] gives 2. With
    // neither, the default of 1 stays. The value is not limited here; importSpec does that.
    if (width.kind == FdfValue::Kind::Number) {
        spec.borderWidth = width.number;
    } else if (border.kind == FdfValue::Kind::Array && border.items.size() >= 3) {
        spec.borderWidth = border.items.at(2).number;
    }
    // The count of numbers is not checked at this point, so a rectangle may hold fewer or more
    // than four; users of pageRect must test its size first.
    record->pageRect = fdfNumbers(file.resolve(annot.get("Rect")));
    record->quadPoints = fdfNumbers(file.resolve(annot.get("QuadPoints")));
    record->vertices = fdfNumbers(file.resolve(annot.get("Vertices")));
    if (record->vertices.isEmpty()) {
        record->vertices = fdfNumbers(file.resolve(annot.get("L")));
    }
    const FdfValue strokes = file.resolve(annot.get("InkList"));
    for (const FdfValue& stroke : strokes.items) {
        const FdfValue numbers = file.resolve(stroke);
        // Two numbers make a point, so a stroke of exactly maxStrokePoints still passes. The test
        // comes before the conversion, and one long stroke discards those already read; the record
        // itself is returned with tooLong set, which leaves the decision to the import.
        if (numbers.items.size() > 2 * maxStrokePoints) {
            record->tooLong = true;
            record->inkList.clear();
            break;
        }
        record->inkList.append(fdfNumbers(numbers));
    }
    const FdfValue& target = annot.get("IRT");
    // A reference counts only when it points to an object listed in /Annots. Otherwise the text of
    // /QuorvaleIRT, if there is one, is taken as the target's name.
    const auto targetName = target.kind == FdfValue::Kind::Reference ? nameByNumber.constFind(target.objectNumber)
                                                                      : nameByNumber.constEnd();
    spec.inReplyTo = targetName != nameByNumber.constEnd() ? *targetName : fdfTextValue(annot.get("QuorvaleIRT"));
    if (annot.get("RT").bytes == "Group") {
        spec.replyType = QStringLiteral("Group");
    }
    // This must follow the reading of /Rect, which the appearance's bounding box is compared with.
    record->appearance = fdfAppearance(file, annot, record->pageRect);
    if (spec.subtype == FPDF_ANNOT_FILEATTACHMENT) {
        fdfReadAttachment(file, annot, &spec);
    }
    return true;
}

} // namespace

QByteArray writeFdf(const QList<ExportRecord>& records, const QString& pdfFileName)
{
    // Numbers are assigned before anything is written, so a reply can refer to a record later in
    // the list. When two records share a name, the later one becomes the target.
    QHash<QString, int> numberByName;
    for (qsizetype i = 0; i < records.size(); ++i) {
        numberByName.insert(records.at(i).spec.name, int(2 + i));
    }
    QByteArray head = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<</FDF<</F" + fdfText(pdfFileName) + "/Annots[";
    for (qsizetype i = 0; i < records.size(); ++i) {
        head += fdfReference(int(2 + i)) + ' ';
    }
    head += "]>>>>\nendobj\n";
    QByteArray annots;
    QByteArray streams;
    // Streams are numbered after the last record: three records take objects 2, 3 and 4, so the
    // first stream is object 5.
    int nextNumber = int(2 + records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        annots += QByteArray::number(2 + i) + " 0 obj\n" +
                  fdfAnnotation(records.at(i), numberByName, &nextNumber, &streams) + "\nendobj\n";
    }
    // Objects come in rising number order. There is no cross-reference table, which FDF leaves
    // optional.
    return head + annots + streams + "trailer\n<</Root 1 0 R>>\n%%EOF\n";
}

QList<ImportRecord> readFdf(const QByteArray& data, QString* error)
{
    // One budget covers the whole reading: parseFdf draws on it first, and the names and records
    // below use what is left.
    qint64 budget = readBudget(data.size());
    const FdfFile file = parseFdf(data, &budget);
    FdfValue fdf;
    // The dictionary is found by looking for an object with an /FDF entry, not through the
    // trailer's /Root; the search ends at the first hit.
    for (auto it = file.objects.constBegin(); it != file.objects.constEnd() && fdf.isNull(); ++it) {
        fdf = file.object(it.key()).get("FDF");
    }
    if (fdf.isNull()) {
        if (error) {
            *error = fdfNotComments;
        }
        return {};
    }
    const FdfValue annots = file.resolve(file.resolve(fdf).get("Annots"));
    // The names are collected in a pass of their own, so that /IRT can point to an annotation
    // later in the array. One without /NM is called after its object number, such as "fdf-12", and
    // so can still be a reply's target. An object listed twice is named and charged once.
    QHash<int, QString> nameByNumber;
    for (const FdfValue& item : annots.items) {
        if (item.kind == FdfValue::Kind::Reference && !nameByNumber.contains(item.objectNumber)) {
            const QString name = fdfTextValue(file.resolve(item).get("NM"));
            nameByNumber.insert(item.objectNumber,
                                name.isEmpty() ? QStringLiteral("fdf-%1").arg(item.objectNumber) : name);
            budget -= 2 * nameByNumber.value(item.objectNumber).size();
        }
    }
    QList<ImportRecord> records;
    for (const FdfValue& item : annots.items) {
        if (records.size() >= maxRecords || budget < 0) {
            break;
        }
        // A dictionary written directly in the array has no object number, so no /IRT can point to
        // it; its name is its own /NM, possibly empty.
        const QString name = item.kind == FdfValue::Kind::Reference ? nameByNumber.value(item.objectNumber)
                                                                     : fdfTextValue(item.get("NM"));
        ImportRecord record;
        // An entry of another kind is skipped and does not count towards maxRecords.
        if (fdfRecord(file, file.resolve(item), name, nameByNumber, &record)) {
            // The attached file is a decoded stream, charged already.
            budget -= recordBytes(record) - record.spec.fileData.size();
            // The record that overdraws the budget is dropped, while those before it are returned
            // and *error stays untouched.
            if (budget < 0) {
                break;
            }
            records.append(record);
        }
    }
    return records;
}

} // namespace CommentFiles
