// QpdfTools: the subset tags of simple fonts, as the document's font dictionaries give them.
#include "content/QpdfToolsContent.h"

#include "qpdf/QpdfTools.h"

#include "content/FontNames.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>

namespace {

// A tag is six letters and a plus sign.
constexpr size_t fontNamesTagLength = 7;

bool fontNamesIsSimple(QPDFObjectHandle font)
{
    const QString subtype = QpdfTools::nameValue(font.getKey("/Subtype"));
    return subtype == QLatin1String("/TrueType") || subtype == QLatin1String("/Type1") ||
           subtype == QLatin1String("/MMType1");
}

// The embedded program of a font descriptor; a null object when there is none.
QPDFObjectHandle fontNamesProgram(QPDFObjectHandle descriptor)
{
    if (!descriptor.isDictionary()) {
        return QPDFObjectHandle::newNull();
    }
    for (const char* key : {"/FontFile2", "/FontFile", "/FontFile3"}) {
        QPDFObjectHandle program = descriptor.getKey(key);
        if (program.isStream()) {
            return program;
        }
    }
    return QPDFObjectHandle::newNull();
}

void fontNamesAdd(QPDFObjectHandle font, QHash<QString, QString>& names)
{
    if (!font.isDictionary() || !fontNamesIsSimple(font) || !font.getKey("/BaseFont").isName()) {
        return;
    }
    const std::string name = font.getKey("/BaseFont").getName().substr(1);
    if (name.size() <= fontNamesTagLength || name.at(fontNamesTagLength - 1) != '+') {
        return;
    }
    QPDFObjectHandle program = fontNamesProgram(font.getKey("/FontDescriptor"));
    if (program.isNull()) {
        return;
    }
    const qint64 length = qint64(program.getStreamData(qpdf_dl_generalized)->getSize());
    const QByteArray bytes = QByteArray::fromStdString(name);
    const QByteArray untagged = bytes.mid(fontNamesTagLength);
    // Names are bytes; readers decode them either way.
    for (const QString& text : {QString::fromUtf8(untagged), QString::fromLatin1(untagged)}) {
        const QString key = FontNames::key(text, length);
        if (!names.contains(key)) {
            names.insert(key, text == QString::fromLatin1(untagged) ? QString::fromLatin1(bytes)
                                                                     : QString::fromUtf8(bytes));
        }
    }
}

} // namespace

QHash<QString, QString> QpdfTools::subsetFontNames(QPDF& qpdf)
{
    QHash<QString, QString> names;
    std::set<QPDFObjGen> seen;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        QPDFObjectHandle resources = QpdfTools::pageResources(page.getObjectHandle());
        QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
        if (!fonts.isInitialized() || !fonts.isDictionary()) {
            continue;
        }
        for (const std::string& key : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(key);
            if (font.isIndirect() && !seen.insert(font.getObjGen()).second) {
                continue;
            }
            fontNamesAdd(font, names);
        }
    }
    return names;
}
