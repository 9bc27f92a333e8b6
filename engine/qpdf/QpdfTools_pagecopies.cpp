// QpdfTools: a page object the page tree lists twice, given a copy for each place.
#include "qpdf/QpdfToolsPages.h"

#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

// Levels of /Pages nodes followed and annotations copied per page: beyond
// them the document stays as it is.
constexpr int copiesMaxDepth = 64;
constexpr int copiesMaxAnnots = 20000;
// Bytes of a page object looked at before qpdf is asked to read it.
constexpr qint64 copiesPeekBytes = 4096;

// Where a page object stands in the tree: the /Kids array and the index.
struct CopiesPlace
{
    QPDFObjectHandle kids;
    QPDFObjectHandle holder; // the indirect object the array belongs to
    int index = 0;
};

// Every place of a leaf page after the first it was met at, in tree order.
// Intermediate nodes met again are not followed twice. With plainLeaf set,
// a kid it answers for is a page without being read. Answers the pages below
// node as PDFium counts them (a kid that isn't a dictionary stands for one);
// *countsHold, when given, goes false at a node whose /Count says otherwise
// or whose pages can't be counted so (met again, too deep, a kid not written
// as an object of its own or with /Kids that aren't a list).
long long copiesWalk(QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& nodes, std::set<QPDFObjGen>& pages,
                     std::vector<CopiesPlace>& again, const std::function<bool(QPDFObjGen)>& plainLeaf = {},
                     bool* countsHold = nullptr)
{
    bool counted = true;
    long long below = 0;
    const auto done = [&] {
        if (countsHold && (!counted || !node.getKey("/Count").isInteger() ||
                           node.getKey("/Count").getIntValue() != below)) {
            *countsHold = false;
        }
        return below;
    };
    if (depth > copiesMaxDepth || !node.isDictionary() || !nodes.insert(node.getObjGen()).second) {
        if (countsHold) {
            *countsHold = false;
        }
        return 0;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) {
        counted = false;
        return done();
    }
    const int count = kids.getArrayNItems();
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle kid = kids.getArrayItem(i);
        if (!kid.isIndirect()) {
            counted = false;
            continue;
        }
        const bool leaf = plainLeaf && plainLeaf(kid.getObjGen());
        if (!leaf && !kid.isDictionary()) {
            ++below;
            continue;
        }
        if (!leaf && kid.getKey("/Kids").isArray()) {
            below += copiesWalk(kid, depth + 1, nodes, pages, again, plainLeaf, countsHold);
            continue;
        }
        counted = counted && (leaf || !kid.hasKey("/Kids"));
        ++below;
        if (!pages.insert(kid.getObjGen()).second) {
            again.push_back({kids, kids.isIndirect() ? kids : node, i});
        }
    }
    return done();
}

// Whether bytes, read at an object's offset, are that object written as a
// dictionary that can't be a node of the page tree: no /Kids up to its
// "endobj", and nothing that could hide one from a plain search (a name
// spelled with # escapes, a string or a comment that could hold "endobj").
bool copiesPlainLeafBytes(QPDFObjGen id, QByteArrayView bytes)
{
    const QByteArray head = QByteArray::number(id.getObj()) + ' ' + QByteArray::number(id.getGen());
    if (!bytes.startsWith(head)) {
        return false;
    }
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; };
    qsizetype at = head.size();
    const qsizetype afterNumbers = at;
    while (at < bytes.size() && isSpace(bytes[at])) {
        ++at;
    }
    if (at == afterNumbers || !bytes.sliced(at).startsWith("obj")) {
        return false;
    }
    at += 3;
    while (at < bytes.size() && isSpace(bytes[at])) {
        ++at;
    }
    if (!bytes.sliced(at).startsWith("<<")) {
        return false;
    }
    const qsizetype end = bytes.indexOf(QByteArrayView("endobj"), at);
    if (end < 0) {
        return false;
    }
    const QByteArrayView body = bytes.sliced(at, end - at);
    for (const char c : {'#', '(', '%'}) {
        if (body.contains(c)) {
            return false;
        }
    }
    return !body.contains(QByteArrayView("/Kids")) && !body.contains(QByteArrayView("stream"));
}

// A copy of annot for copy, the annotations of the page's copy, by the
// original's object.
QPDFObjectHandle copiesAnnot(QpdfTools::NewObjects& made, QPDFObjectHandle annot, QPDFObjectHandle page)
{
    QPDFObjectHandle copy = annot.shallowCopy();
    copy.replaceKey("/P", page);
    return annot.isIndirect() ? made.make(copy) : copy;
}

// Points the references among the copies at the copies.
void copiesRelink(QPDFObjectHandle copy, const std::map<QPDFObjGen, QPDFObjectHandle>& copies)
{
    for (const char* key : {"/Popup", "/Parent", "/IRT"}) {
        QPDFObjectHandle target = copy.getKey(key);
        if (target.isIndirect()) {
            const auto found = copies.find(target.getObjGen());
            if (found != copies.end()) {
                copy.replaceKey(key, found->second);
            }
        }
    }
}

// The page's copy gets copies of the page's annotations; changed collects
// what the update has to hold.
void copiesAnnots(QpdfTools::NewObjects& made, QPDFObjectHandle page, QPDFObjectHandle copy,
                  std::vector<QPDFObjectHandle>& changed)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) {
        return;
    }
    std::map<QPDFObjGen, QPDFObjectHandle> copies;
    std::vector<QPDFObjectHandle> list;
    const int count = std::min(annots.getArrayNItems(), copiesMaxAnnots);
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle annot = annots.getArrayItem(i);
        if (!annot.isDictionary()) {
            continue;
        }
        const bool widget = annot.getKey("/Subtype").isNameAndEquals("/Widget");
        QPDFObjectHandle field = annot.getKey("/Parent");
        if (widget && !(field.isDictionary() && field.getKey("/Kids").isArray())) {
            // A field of its own: a second one of its name would be another field.
            continue;
        }
        QPDFObjectHandle annotCopy = copiesAnnot(made, annot, copy);
        if (annot.isIndirect()) {
            copies.emplace(annot.getObjGen(), annotCopy);
        }
        if (widget && annotCopy.isIndirect()) {
            QPDFObjectHandle kids = field.getKey("/Kids");
            kids.appendItem(annotCopy);
            changed.push_back(kids.isIndirect() ? kids : field);
        }
        list.push_back(annotCopy);
    }
    for (QPDFObjectHandle& annotCopy : list) {
        copiesRelink(annotCopy, copies);
    }
    copy.replaceKey("/Annots", QPDFObjectHandle::newArray(list));
}

// The places to give copies, in tree order.
std::vector<CopiesPlace> copiesPlaces(QPDF& qpdf)
{
    std::set<QPDFObjGen> nodes;
    std::set<QPDFObjGen> pages;
    std::vector<CopiesPlace> again;
    copiesWalk(qpdf.getRoot().getKey("/Pages"), 0, nodes, pages, again);
    return again;
}

} // namespace

bool QpdfTools::listsAPageTwice(QPDF& qpdf, const SourceBytes& source, bool* countsHold)
{
    if (countsHold) {
        *countsHold = true;
    }
    if (!source) {
        std::set<QPDFObjGen> nodes;
        std::set<QPDFObjGen> pages;
        std::vector<CopiesPlace> again;
        copiesWalk(qpdf.getRoot().getKey("/Pages"), 0, nodes, pages, again, {}, countsHold);
        return !again.empty();
    }
    // Pages written plainly in the file are known by their bytes; qpdf reads
    // only the tree's nodes and what the bytes don't settle.
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = qpdf.getXRefTable();
    const auto plainLeaf = [&](QPDFObjGen id) {
        const auto entry = xref.find(id);
        return entry != xref.end() && entry->second.getType() == 1 &&
               copiesPlainLeafBytes(id, source(entry->second.getOffset(), copiesPeekBytes));
    };
    std::set<QPDFObjGen> nodes;
    std::set<QPDFObjGen> pages;
    std::vector<CopiesPlace> again;
    copiesWalk(qpdf.getRoot().getKey("/Pages"), 0, nodes, pages, again, plainLeaf, countsHold);
    return !again.empty();
}

QByteArray QpdfTools::copyPagesListedTwice(const QByteArray& pdf, const QByteArray& password, QString* error)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        const std::vector<CopiesPlace> again = copiesPlaces(qpdf);
        if (again.empty() || qpdf.isEncrypted() || qpdf.anyWarnings()) {
            return {};
        }
        NewObjects made(qpdf);
        std::vector<QPDFObjectHandle> changed;
        for (CopiesPlace place : again) {
            QPDFObjectHandle page = place.kids.getArrayItem(place.index);
            QPDFObjectHandle copy = made.make(page.shallowCopy());
            copiesAnnots(made, page, copy, changed);
            place.kids.setArrayItem(place.index, copy);
            changed.push_back(place.holder);
        }
        changed.insert(changed.end(), made.made().cbegin(), made.made().cend());
        const QByteArray out = writeUpdate(qpdf, pdf, changed);
        // Only an update keeps the file's bytes at the start.
        return out.startsWith(pdf) && out.size() > pdf.size() ? out : QByteArray();
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("page copies"), e);
    }
    return {};
}
