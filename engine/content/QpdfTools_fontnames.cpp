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

// The fonts a page's resources name, each indirect one once over seen.
void fontNamesOfPage(QPDFObjectHandle page, QHash<QString, QString>& names, std::set<QPDFObjGen>& seen)
{
    QPDFObjectHandle resources = QpdfTools::pageResources(page);
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
    if (!fonts.isInitialized() || !fonts.isDictionary()) {
        return;
    }
    for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        if (font.isIndirect() && !seen.insert(font.getObjGen()).second) {
            continue;
        }
        fontNamesAdd(font, names);
    }
}

// Deeper than this the page tree is not followed.
constexpr int fontNamesMaxDepth = 64;

// A node of the page tree: a dictionary with kids; anything else stands for
// one page, as PDFium counts it.
bool fontNamesIsNode(QPDFObjectHandle kid)
{
    return kid.isDictionary() && kid.hasKey("/Kids");
}

// The pages under a node as its /Count gives them; -1 when it gives none.
long long fontNamesCount(QPDFObjectHandle node)
{
    QPDFObjectHandle count = node.getKey("/Count");
    return count.isInteger() && count.getIntValue() >= 0 ? count.getIntValue() : -1;
}

} // namespace

QHash<QString, QString> QpdfTools::subsetFontNames(QPDF& qpdf)
{
    QHash<QString, QString> names;
    std::set<QPDFObjGen> seen;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        fontNamesOfPage(page.getObjectHandle(), names, seen);
    }
    return names;
}

QPDFObjectHandle QpdfTools::pageInTree(QPDF& qpdf, int index, int pageCount)
{
    QPDFObjectHandle node = qpdf.getRoot().getKey("/Pages");
    if (index < 0 || !fontNamesIsNode(node) || fontNamesCount(node) != pageCount) {
        return QPDFObjectHandle::newNull();
    }
    long long left = index;
    std::set<QPDFObjGen> visited;
    for (int depth = 0; depth < fontNamesMaxDepth; ++depth) {
        if (node.isIndirect() && !visited.insert(node.getObjGen()).second) {
            break;
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            break;
        }
        const int size = kids.getArrayNItems();
        // A node counting as many pages as it has kids holds one page a kid:
        // the kid is found without reading the ones before it.
        QPDFObjectHandle next;
        if (fontNamesCount(node) == size && left < size) {
            QPDFObjectHandle kid = kids.getArrayItem(int(left));
            if (!fontNamesIsNode(kid)) {
                return kid.isDictionary() ? kid : QPDFObjectHandle::newNull();
            }
            if (fontNamesCount(kid) == 1) {
                next = kid;
                left = 0;
            }
        }
        for (int k = 0; !next.isInitialized() && k < size; ++k) {
            QPDFObjectHandle kid = kids.getArrayItem(k);
            const long long pages = fontNamesIsNode(kid) ? fontNamesCount(kid) : 1;
            if (pages < 0) {
                return QPDFObjectHandle::newNull();
            }
            if (left >= pages) {
                left -= pages;
            } else if (fontNamesIsNode(kid)) {
                next = kid;
            } else {
                return kid.isDictionary() ? kid : QPDFObjectHandle::newNull();
            }
        }
        if (!next.isInitialized()) {
            break;
        }
        node = next;
    }
    return QPDFObjectHandle::newNull();
}

bool QpdfTools::addSubsetFontNamesOfPage(QPDF& qpdf, int index, int pageCount, QHash<QString, QString>& names)
{
    QPDFObjectHandle page = pageInTree(qpdf, index, pageCount);
    if (!page.isDictionary()) {
        return false;
    }
    std::set<QPDFObjGen> seen;
    fontNamesOfPage(page, names, seen);
    return true;
}
