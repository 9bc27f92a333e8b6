// Convert: source kinds, their suffixes and names, papers and the PDF check.
#include "Convert.h"

#include "save/SafeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

QStringList convertList(std::initializer_list<const char*> suffixes)
{
    QStringList list;
    for (const char* suffix : suffixes) {
        list.append(QLatin1String(suffix));
    }
    return list;
}

} // namespace

// Only these two schemes count, in either case and at the very start of the text; anything else,
// even with a leading space, is treated as a path.
bool Convert::isWebAddress(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Goes by the name alone; the file is not opened and need not exist.
Convert::Kind Convert::kindOf(const QString& pathOrAddress)
{
    // Tested before the suffix, so that an address ending in .pdf is a web page and not a local
    // PDF.
    if (isWebAddress(pathOrAddress)) {
        return WebPage;
    }
    // Only the part after the last dot counts, in lower case like the lists: "Report.v2.DOCX"
    // gives "docx".
    const QString suffix = QFileInfo(pathOrAddress).suffix().toLower();
    if (suffix == QLatin1String("pdf")) {
        return Pdf;
    }
    // The pairs hold references, so no list is copied; this relies on the functions returning
    // static lists. No suffix is in two lists now; if one were, the earlier row would win.
    const std::pair<const QStringList&, Kind> lists[] = {
        {pictureExtensions(), Picture},
        {textExtensions(), TextFile},
        {webExtensions(), HtmlFile},
        {wordExtensions(), WordDocument},
        {excelExtensions(), ExcelWorkbook},
        {powerPointExtensions(), PowerPointPresentation},
        {openDocumentExtensions(), OpenDocumentFile},
    };
    for (const auto& [list, kind] : lists) {
        if (list.contains(suffix)) {
            return kind;
        }
    }
    return Unknown;
}

QString Convert::kindName(Kind kind)
{
    switch (kind) {
    case Pdf:
        return QStringLiteral("PDF");
    case Picture:
        return QStringLiteral("Picture");
    case TextFile:
        return QStringLiteral("Text file");
    case HtmlFile:
        return QStringLiteral("HTML file");
    case WebPage:
        return QStringLiteral("Web page");
    case WordDocument:
        return QStringLiteral("Word document");
    case ExcelWorkbook:
        return QStringLiteral("Excel workbook");
    case PowerPointPresentation:
        return QStringLiteral("PowerPoint presentation");
    case OpenDocumentFile:
        return QStringLiteral("OpenDocument file");
    case Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

QString Convert::sourceName(const QString& pathOrAddress)
{
    return isWebAddress(pathOrAddress) ? pathOrAddress : SafeWrite::shownName(pathOrAddress);
}

QString Convert::leftOutText(const QStringList& lines)
{
    return lines.isEmpty() ? QString() : QStringLiteral("Left out:\n") + lines.join(QLatin1Char('\n'));
}

// Turns "jpg" and "png" into "*.jpg *.png", the form a file dialog's filter expects between its
// brackets.
QString Convert::filterPatterns(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns.append(QStringLiteral("*.") + extension);
    }
    return patterns.join(QLatin1Char(' '));
}

QString Convert::openFilter()
{
    const QStringList office =
        wordExtensions() + excelExtensions() + powerPointExtensions() + openDocumentExtensions();
    const QStringList all = pictureExtensions() + textExtensions() + webExtensions() + office +
                            QStringList{QStringLiteral("pdf")};
    // All five texts go into one arg() call, which fills the places in a single pass, in the order
    // %1 to %5. The ";;" separates the entries.
    return QStringLiteral("All supported files (%1);;Pictures (%2);;Office files (%3);;Web pages (%4);;"
                          "Text files (%5);;PDF files (*.pdf);;All files (*)")
        .arg(filterPatterns(all), filterPatterns(pictureExtensions()), filterPatterns(office),
             filterPatterns(webExtensions()), filterPatterns(textExtensions()));
}

// Gives 0 for odt, 1 for ods and 2 for odp. The comparison is case-sensitive, so the suffix must
// come in lower case. For others, among them odg and the flat fodt, it returns false and leaves
// *officeKind untouched.
bool Convert::officeKindOf(const QString& suffix, int* officeKind)
{
    const char* suffixes[] = {"odt", "ods", "odp"};
    for (int kind = 0; kind < 3; ++kind) {
        if (suffix == QLatin1String(suffixes[kind])) {
            *officeKind = kind;
            return true;
        }
    }
    return false;
}

// Portrait sizes in points, 72 to the inch: Letter is 8.5 x 11 inches, so 612 x 792; A4 is 210 x
// 297 mm, and 210 / 25.4 * 72 gives 595.276. Only the US measurement system selects Letter; the UK
// imperial one gets A4.
QSizeF Convert::defaultPaper()
{
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QSizeF(612, 792)
                                                                               : QSizeF(595.276, 841.89);
}

// Ignores case; an empty or unlisted name falls back to the system's default paper instead of
// failing.
QSizeF Convert::paperFromName(const QString& name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("letter")) {
        return {612, 792};
    }
    if (lower == QLatin1String("legal")) {
        return {612, 1008};
    }
    if (lower == QLatin1String("a4")) {
        return {595.276, 841.89};
    }
    return defaultPaper();
}

// A cheap check of size and signature, not of the structure. The signature must be the very first
// bytes, and a file of 64 bytes or fewer, or one that can't be opened, gives false.
bool Convert::isPdfFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() > 64 && file.read(5) == "%PDF-";
}

// Built on the first call and kept until the program ends, as in the list functions below, so
// callers may hold the reference. Entries must be lower case without a dot, because kindOf()
// compares them with a lowered suffix.
const QStringList& Convert::pictureExtensions()
{
    static const QStringList list = convertList({"jpg", "jpeg", "jpe", "jfif", "png", "bmp", "dib", "gif",
                                                 "tif", "tiff", "webp", "heic", "heif", "jxr", "wdp", "ico"});
    return list;
}

const QStringList& Convert::textExtensions()
{
    static const QStringList list =
        convertList({"txt", "text", "log", "csv", "tsv",  "md",  "markdown", "ini", "cfg", "conf", "json",
                     "xml", "yaml", "yml", "c",   "cc",   "cpp", "cxx",      "h",   "hpp", "cs",   "java",
                     "js",  "ts",   "py",  "ps1", "psm1", "bat", "cmd",      "sh",  "sql", "css"});
    return list;
}

// svg stands here and not among the pictures, so kindOf() reports it as an HTML file.
const QStringList& Convert::webExtensions()
{
    static const QStringList list = convertList({"htm", "html", "xhtml", "shtml", "mht", "mhtml", "svg"});
    return list;
}

const QStringList& Convert::wordExtensions()
{
    static const QStringList list = convertList({"doc", "docx", "docm", "dot", "dotx", "dotm", "rtf"});
    return list;
}

const QStringList& Convert::excelExtensions()
{
    static const QStringList list = convertList({"xls", "xlsx", "xlsm", "xlsb", "xlt", "xltx", "xltm"});
    return list;
}

const QStringList& Convert::powerPointExtensions()
{
    static const QStringList list =
        convertList({"ppt", "pptx", "pptm", "pps", "ppsx", "ppsm", "pot", "potx", "potm"});
    return list;
}

// Wider than what officeKindOf() accepts, which is only the first three.
const QStringList& Convert::openDocumentExtensions()
{
    static const QStringList list = convertList({"odt", "ods", "odp", "odg", "fodt", "fods", "fodp", "fodg"});
    return list;
}
