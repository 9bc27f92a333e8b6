/*
 * Makes test PDFs and font files in memory, from bytes to bytes. Most functions that take a PDF
 * parse it with QPDF, change its objects and return what TestPdf::written gives, so their results
 * can be fed into one another. withWholeFont instead has PDFium write text on the engine's thread,
 * and simpleTrueTypePage builds its page through TestPdf::build. The font functions write tables
 * and directories by hand through two big-endian helpers, and withFsType walks the same layout
 * that fontFile writes.
 */
#include "ContentFixtures.h"

#include "TestEngine.h"
#include "TestPdf.h"
#include "content/FontLookup.h"
#include "content/QpdfToolsContent.h"
#include "pdfium/Pdfium.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"

#include <QFile>
#include <QRawFont>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

// High byte first, the order font files use for their numbers: 0x0409 becomes the bytes 04 09.
void fixturesAppend16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void fixturesAppend32(QByteArray& out, quint32 value)
{
    fixturesAppend16(out, quint16(value >> 16));
    fixturesAppend16(out, quint16(value & 0xFFFF));
}

// Collects what PDFium writes; the writer is the struct's first member, so
// PDFium's pointer to it is one to the whole struct.
struct FixturesWriter
{
    FPDF_FILEWRITE writer;
    QByteArray bytes;
};

// PDFium calls this once per block while saving, so the blocks are appended in turn. A result of 0
// would tell it that the write failed and end the save.
int fixturesWriteBlock(FPDF_FILEWRITE* self, const void* data, unsigned long size)
{
    reinterpret_cast<FixturesWriter*>(self)->bytes.append(static_cast<const char*>(data), qsizetype(size));
    return 1;
}

// The fixture's text lines written in the font; false when PDFium refuses a step.
bool fixturesWriteTexts(FPDF_DOCUMENT doc, FPDF_FONT font, const QList<ContentFixtures::FontText>& texts)
{
    for (const ContentFixtures::FontText& text : texts) {
        // The page is loaded anew for each text, so its content has to be generated before the
        // next round; two texts may name the same page.
        PdfiumPage page(FPDF_LoadPage(doc, text.page));
        FPDF_PAGEOBJECT object = page ? FPDFPageObj_CreateTextObj(doc, font, float(text.size)) : nullptr;
        if (!object) {
            return false;
        }
        // The text object already has its font size, so the matrix scales by 1 and only moves the
        // text to its origin.
        const FS_MATRIX matrix{1, 0, 0, 1, float(text.origin.x()), float(text.origin.y())};
        if (!FPDFText_SetText(object, reinterpret_cast<FPDF_WIDESTRING>(text.text.utf16())) ||
            !FPDFPageObj_SetMatrix(object, &matrix) || !FPDFPage_InsertObject(page.get(), object)) {
            FPDFPageObj_Destroy(object);
            return false;
        }
        // Writes the inserted object into the page's content stream; without it the saved file
        // would lack the text. The object belongs to the page by now, so a failure here returns
        // without destroying it.
        if (!FPDFPage_GenerateContent(page.get())) {
            return false;
        }
    }
    return true;
}

// Gives the UTF-16 code units as four digits each, the form a ToUnicode map wants: U+05D0 becomes
// 05D0, and a character above U+FFFF becomes its two surrogates, eight digits.
QString fixturesHex(const QString& text)
{
    QString hex;
    for (QChar c : text) {
        hex += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    }
    return hex;
}

} // namespace

// The keys of codes must lie in 0 to 0xFF, since the map declares a one-byte code space. Code 0x41
// with U+05D0 gives the line "<41> <05D0>". The glyphs drawn stay those of Helvetica; only the
// text read from them changes.
QByteArray ContentFixtures::withMappedFont(const QByteArray& pdf, const QMap<int, QString>& codes)
{
    QPDF in;
    // QPDF reads from this buffer without copying it, so pdf has to stay alive and unchanged until
    // the result is written.
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QString cmap = QStringLiteral("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                  "/CMapName /Fixture def /CMapType 2 def\n"
                                  "1 begincodespacerange <00> <FF> endcodespacerange\n");
    cmap += QStringLiteral("%1 beginbfchar\n").arg(codes.size());
    for (auto it = codes.cbegin(); it != codes.cend(); ++it) {
        cmap +=
            QStringLiteral("<%1> <%2>\n").arg(it.key(), 2, 16, QLatin1Char('0')).arg(fixturesHex(it.value()));
    }
    cmap += QStringLiteral("endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n");
    QPDFObjectHandle toUnicode = QPDFObjectHandle::newStream(&in, cmap.toStdString());
    // Made indirect so that all pages refer to one font object.
    QPDFObjectHandle font = in.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    font.replaceKey("/ToUnicode", toUnicode);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(in).getAllPages()) {
        // The page must already have /Resources with a /Font dictionary, as neither is created
        // here. An existing /F3 is replaced.
        page.getObjectHandle().getKey("/Resources").getKey("/Font").replaceKey("/F3", font);
    }
    return TestPdf::written(in);
}

QByteArray ContentFixtures::withPicture(const QByteArray& pdf, int page, QSize pixels, QRectF placement)
{
    // RGB888 takes withImage down its RGB branch, so the picture is stored with three bytes per
    // pixel even though it is all black.
    QImage black(pixels, QImage::Format_RGB888);
    black.fill(Qt::black);
    return withImage(pdf, page, black, placement);
}

QByteArray ContentFixtures::fontFile(const QList<QPair<QByteArray, QByteArray>>& tables)
{
    QByteArray out;
    // The directory takes 12 bytes plus 16 per table, and the first table follows at once. The
    // three zeros after the table count fill the header's search fields.
    fixturesAppend32(out, 0x00010000);
    fixturesAppend16(out, quint16(tables.size()));
    fixturesAppend16(out, 0);
    fixturesAppend16(out, 0);
    fixturesAppend16(out, 0);
    quint32 offset = quint32(12 + 16 * tables.size());
    for (const auto& [tag, bytes] : tables) {
        // Each record must be exactly 16 bytes, so the tag is cut or padded with spaces to four.
        // The zero after it stands in the checksum field.
        out.append(tag.left(4).leftJustified(4, ' '));
        fixturesAppend32(out, 0);
        fixturesAppend32(out, offset);
        fixturesAppend32(out, quint32(bytes.size()));
        // Tables lie end to end without padding. With two tables of 10 and 20 bytes the offsets
        // are 44 and 54, and the file has 74 bytes.
        offset += quint32(bytes.size());
    }
    for (const auto& table : tables) {
        out.append(table.second);
    }
    return out;
}

QByteArray ContentFixtures::os2Table(quint16 fsType)
{
    // Eight zero bytes put fsType at offset 8 of the table, where withFsType also writes it.
    QByteArray out(8, '\0');
    fixturesAppend16(out, fsType);
    return out;
}

QByteArray ContentFixtures::nameTable(const QList<QPair<quint16, QByteArray>>& postScriptNames)
{
    QByteArray records;
    QByteArray strings;
    // Platform 3 records get encoding 1 and language 0x0409 (Windows, Unicode, US English), the
    // others zeros. The name bytes are stored as given, so the caller supplies them in the
    // encoding of their platform.
    for (const auto& [platform, bytes] : postScriptNames) {
        fixturesAppend16(records, platform);
        fixturesAppend16(records, platform == 3 ? 1 : 0);
        fixturesAppend16(records, platform == 3 ? 0x0409 : 0);
        fixturesAppend16(records, 6);
        fixturesAppend16(records, quint16(bytes.size()));
        // Counted from the start of the string area, so it must be taken before this name is
        // appended.
        fixturesAppend16(records, quint16(strings.size()));
        strings.append(bytes);
    }
    QByteArray out;
    fixturesAppend16(out, 0);
    fixturesAppend16(out, quint16(postScriptNames.size()));
    // The string area starts after the 6-byte header and the 12-byte records. For two names of 5
    // and 7 bytes it starts at 30, and the second name's own offset is 5.
    fixturesAppend16(out, quint16(6 + records.size()));
    return out + records + strings;
}

// An empty result means that the font file could not be opened or that PDFium refused a step.
QByteArray ContentFixtures::withWholeFont(TestEngine& engine, const QByteArray& pdf, const QList<FontText>& texts,
                                          const QString& fontFile)
{
    QFile file(fontFile.isEmpty() ? installedFontFile(QStringLiteral("Arial")) : fontFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray program = file.readAll();
    return engine.onEngine<QByteArray>([&] {
        PdfiumDocument doc(FPDF_LoadMemDocument64(pdf.constData(), static_cast<unsigned long>(pdf.size()), nullptr));
        if (!doc) {
            return QByteArray();
        }
        // The last argument asks for a CID font, which makes PDFium write a composite font instead
        // of a simple one.
        FPDF_FONT font = FPDFText_LoadFont(doc.get(), reinterpret_cast<const unsigned char*>(program.constData()),
                                           static_cast<unsigned int>(program.size()), FPDF_FONT_TRUETYPE, 1);
        if (!font) {
            return QByteArray();
        }
        const bool written = fixturesWriteTexts(doc.get(), font, texts);
        // Closed before the result is checked, so that the handle is released on failure too. The
        // document keeps the font that its text uses.
        FPDFFont_Close(font);
        FixturesWriter writer{{1, &fixturesWriteBlock}, {}};
        // Writes the document out in full instead of appending an update to the original bytes.
        if (!written || !FPDF_SaveAsCopy(doc.get(), &writer.writer, FPDF_NO_INCREMENTAL)) {
            return QByteArray();
        }
        return writer.bytes;
    });
}

QByteArray ContentFixtures::subsetAll(const QByteArray& pdf)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QpdfTools::subsetFonts(in, {QStringLiteral("*")}, nullptr);
    return TestPdf::written(in);
}

QByteArray ContentFixtures::withCompositeFontsNamed(const QByteArray& pdf, const QByteArray& name)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    const QPDFObjectHandle named = QPDFObjectHandle::newName("/" + name.toStdString());
    // Goes through the indirect objects, so a composite font is found whether or not a page uses
    // it.
    for (QPDFObjectHandle object : in.getAllObjects()) {
        if (!object.isDictionary() || !object.getKey("/Subtype").isNameAndEquals("/Type0")) {
            continue;
        }
        object.replaceKey("/BaseFont", named);
        // A Type0 font has exactly one descendant. The handles refer to the document's own
        // objects, so replacing keys through them changes the document.
        QPDFObjectHandle descendant = object.getKey("/DescendantFonts").getArrayItem(0);
        descendant.replaceKey("/BaseFont", named);
        descendant.getKey("/FontDescriptor").replaceKey("/FontName", named);
    }
    return TestPdf::written(in);
}

QByteArray ContentFixtures::simpleTrueTypePage(const QByteArray& name, const QByteArray& text)
{
    TestPdf::Document document;
    const int font = addSimpleTrueType(document, name);
    if (font < 0) {
        return {};
    }
    TestPdf::Page page;
    page.resources = QStringLiteral("<< /Font << /TT1 @%1 >> >>").arg(font);
    // The text goes into a PDF literal string as it stands, so backslashes and unbalanced
    // parentheses have to come escaped.
    page.content = "BT /TT1 12 Tf 72 700 Td (" + text + ") Tj ET\n";
    document.pages = {page};
    return TestPdf::build(document);
}

int ContentFixtures::addSimpleTrueType(TestPdf::Document& document, const QByteArray& name)
{
    QFile file(installedFontFile(QStringLiteral("Arial")));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray program = file.readAll();
    // Widths of the codes 32 to 126 in thousandths of the size.
    const QRawFont raw(program, 1000);
    // At a pixel size of 1000 an advance in pixels is already the width in thousandths that
    // /Widths needs.
    QByteArray widths;
    // In this range a WinAnsi code equals its Unicode value, so the code itself can be looked up
    // as a character. The 95 entries match /FirstChar 32 to /LastChar 126.
    for (char16_t c = 32; c <= 126; ++c) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(c)));
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        widths += QByteArray::number(advances.isEmpty() ? 0 : qRound(advances.first().x())) + ' ';
    }
    // The three objects refer to each other by index, so their order matters. In a document with 4
    // objects the program becomes 4, the descriptor 5 and the font 6, which is the index returned.
    const int first = int(document.objects.size());
    document.objects << QStringLiteral("<< /Length1 %1 >>").arg(program.size())
                     << QStringLiteral("<< /Type /FontDescriptor /FontName /%1 /Flags 32 /FontBBox [-544 -303 1302 980] "
                                       "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 "
                                       "/FontFile2 @%2 >>")
                            .arg(QString::fromLatin1(name))
                            .arg(first)
                     << QStringLiteral("<< /Type /Font /Subtype /TrueType /BaseFont /%1 /FirstChar 32 /LastChar 126 "
                                       "/Widths [%2] /FontDescriptor @%3 /Encoding /WinAnsiEncoding >>")
                            .arg(QString::fromLatin1(name), QString::fromLatin1(widths))
                            .arg(first + 1);
    // Ties the font program to the object at first, the one that /FontFile2 points to.
    document.streamData.insert(first, program);
    return first + 2;
}

QString ContentFixtures::installedFontFile(const QString& family)
{
    return findInstalledFont(FontStyle{family, false, false}, nullptr);
}

QByteArray ContentFixtures::withFsType(const QByteArray& fontFile, quint16 fsType)
{
    QByteArray out = fontFile;
    // The uchar casts keep bytes from 0x80 up from turning negative before they are shifted.
    const int tables = (uchar(out.at(4)) << 8) | uchar(out.at(5));
    for (int i = 0; i < tables; ++i) {
        const int record = 12 + 16 * i;
        if (out.mid(record, 4) == "OS/2") {
            // The table's offset is at byte 8 of its record. In a file with OS/2 as its only table
            // it is 12 + 16 = 28, so bytes 36 and 37 are set. A font without that table comes back
            // unchanged.
            const int offset = (uchar(out.at(record + 8)) << 24) | (uchar(out.at(record + 9)) << 16) |
                               (uchar(out.at(record + 10)) << 8) | uchar(out.at(record + 11));
            out[offset + 8] = char(fsType >> 8);
            out[offset + 9] = char(fsType & 0xFF);
        }
    }
    return out;
}

QByteArray ContentFixtures::withImage(const QByteArray& pdf, int page, const QImage& picture, QRectF placement)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    // The samples row by row, as a PDF picture keeps them: 1-bit grey (1 is
    // white) for black-and-white pictures, 8-bit grey or RGB otherwise.
    QByteArray raw;
    int bits = 8;
    QByteArray colorSpace = "/DeviceRGB";
    if (picture.format() == QImage::Format_Mono || picture.format() == QImage::Format_MonoLSB) {
        bits = 1;
        colorSpace = "/DeviceGray";
        // Going through grey applies the picture's colour table, so it doesn't matter which of its
        // two indexes is white, nor in which order it packs its bits.
        const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        // Rows start on a byte boundary: 10 pixels take 2 bytes.
        const qsizetype rowBytes = (grey.width() + 7) / 8;
        raw.fill('\0', rowBytes * grey.height());
        for (int y = 0; y < grey.height(); ++y) {
            for (int x = 0; x < grey.width(); ++x) {
                if (grey.constScanLine(y)[x] >= 128) {
                    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the second byte
                    // of the row.
                    raw[y * rowBytes + x / 8] = char(raw.at(y * rowBytes + x / 8) | (0x80 >> (x % 8)));
                }
            }
        }
    } else {
        const bool grey = picture.format() == QImage::Format_Grayscale8;
        colorSpace = grey ? "/DeviceGray" : "/DeviceRGB";
        const QImage samples = picture.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        const qsizetype rowBytes = qsizetype(samples.width()) * (grey ? 1 : 3);
        raw.reserve(rowBytes * samples.height());
        for (int y = 0; y < samples.height(); ++y) {
            // Copied by row because QImage pads its scan lines to four bytes: a row of 5 RGB
            // pixels has 15 bytes of samples but takes 16 in memory.
            raw.append(reinterpret_cast<const char*>(samples.constScanLine(y)), rowBytes);
        }
    }
    // zlib data without Qt's four-byte length prefix: a Flate stream as it is
    // stored, which the writer keeps as it is.
    const QByteArray flate = qCompress(raw, 1).mid(4);
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&in, flate.toStdString());
    stream.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(picture.width()) + " /Height " +
        std::to_string(picture.height()) + " /ColorSpace " + colorSpace.toStdString() + " /BitsPerComponent " +
        std::to_string(bits) + " /Filter /FlateDecode >>"));
    // replaceDict put a new dictionary in place of the stream's own, so the length is set again
    // here. It counts the compressed bytes, not the samples.
    stream.getDict().replaceKey("/Length", QPDFObjectHandle::newInteger(flate.size()));
    // Pages count from 0; at() throws for a page that the document doesn't have.
    QPDFPageObjectHelper target = QPDFPageDocumentHelper(in).getAllPages().at(size_t(page));
    QPDFObjectHandle resources = target.getObjectHandle().getKey("/Resources");
    if (!resources.getKey("/XObject").isDictionary()) {
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    }
    // Numbered by the entries already there: the first picture on a page without any is /Scan0,
    // the next /Scan1.
    const std::string name = "/Scan" + std::to_string(resources.getKey("/XObject").getKeys().size());
    resources.getKey("/XObject").replaceKey(name, stream);
    // An image fills the unit square, which the matrix stretches and moves. A placement of 200 by
    // 100 at (50, 60) gives "q 200 0 0 100 50 60 cm", with y as the lower edge. The q and Q keep
    // the matrix from the content that follows.
    const QString draw = QStringLiteral("q %1 0 0 %2 %3 %4 cm %5 Do Q\n")
                             .arg(placement.width())
                             .arg(placement.height())
                             .arg(placement.x())
                             .arg(placement.y())
                             .arg(QString::fromStdString(name));
    // The true puts the stream before the page's existing content, so the picture lies beneath it,
    // and beneath pictures added by earlier calls.
    target.addPageContents(QPDFObjectHandle::newStream(&in, draw.toStdString()), true);
    return TestPdf::written(in);
}
