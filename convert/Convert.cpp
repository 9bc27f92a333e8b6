#include "Convert.h"

#include <QFileInfo>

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

bool Convert::isWebAddress(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

Convert::Kind Convert::kindOf(const QString& pathOrAddress)
{
    if (isWebAddress(pathOrAddress)) {
        return WebPage;
    }
    const QString suffix = QFileInfo(pathOrAddress).suffix().toLower();
    if (suffix == QLatin1String("pdf")) {
        return Pdf;
    }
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

const QStringList& Convert::openDocumentExtensions()
{
    static const QStringList list = convertList({"odt", "ods", "odp", "odg", "fodt", "fods", "fodp", "fodg"});
    return list;
}
