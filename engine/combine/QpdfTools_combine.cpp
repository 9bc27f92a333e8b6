// QpdfTools: joining whole documents, with their forms and outlines, into one.
#include "combine/QpdfToolsCombine.h"

#include "links/OutlineItem.h"
#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsDestinations.h"
#include "qpdf/QpdfToolsPages.h"
#include "save/QpdfToolsUpdate.h"

#include <QHash>
#include <QSet>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <map>
#include <set>

namespace {

// The field tree is walked as deep as PDFium reads it, and no further than
// this many fields in all: a hostile tree cannot hold the engine.
constexpr int combineMaxFieldDepth = 32;
constexpr int combineMaxFieldVisits = 300000;

using CombinePageMap = std::map<QPDFObjGen, QPDFObjectHandle>;

// The combined form as it grows, source by source.
struct CombineForm
{
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    std::set<QPDFObjGen> listed;
    QSet<QString> topNames;
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle appearance = QPDFObjectHandle::newNull(); // /DA, from the first source that has one
    QPDFObjectHandle alignment = QPDFObjectHandle::newNull();  // /Q, likewise
    QPDFObjectHandle calculation = QPDFObjectHandle::newArray();
    bool needAppearances = false;
    long long sigFlags = 0;
    bool any = false;
};

// Copies object from its own document into out. qpdf copies only indirect
// objects; a direct one is made indirect in its document first.
QPDFObjectHandle combineCopy(QPDF& out, QPDF& from, QPDFObjectHandle object)
{
    if (!object.isIndirect()) {
        object = from.makeIndirectObject(object);
    }
    return out.copyForeignObject(object);
}

// The names in a default appearance string (a content-stream fragment such
// as "/Helv 12 Tf 0 g") that renamed lists, replaced; everything else as it
// was.
QByteArray combineRenameInAppearance(const QByteArray& appearance, const QHash<QByteArray, QByteArray>& renamed)
{
    static const QByteArray ends = QByteArrayLiteral(" \t\r\n\f()<>[]{}/%");
    QByteArray out;
    qsizetype i = 0;
    while (i < appearance.size()) {
        if (appearance.at(i) != '/') {
            out.append(appearance.at(i++));
            continue;
        }
        qsizetype end = i + 1;
        while (end < appearance.size() && !ends.contains(appearance.at(end)) && appearance.at(end) != '\0') {
            ++end;
        }
        const QByteArray name = appearance.mid(i, end - i);
        out.append(renamed.value(name, name));
        i = end;
    }
    return out;
}

// Calls visit on every field and widget of the tree below form's /Fields,
// each once.
template <typename Visit>
void combineWalkFields(QPDFObjectHandle form, Visit visit)
{
    std::set<QPDFObjGen> seen;
    int visits = 0;
    std::vector<std::pair<QPDFObjectHandle, int>> todo;
    for (QPDFObjectHandle field : form.getKey("/Fields").aitems()) {
        todo.emplace_back(field, 1);
    }
    while (!todo.empty() && visits < combineMaxFieldVisits) {
        auto [node, depth] = todo.back();
        todo.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            continue;
        }
        ++visits;
        visit(node);
        if (depth < combineMaxFieldDepth && node.getKey("/Kids").isArray()) {
            for (QPDFObjectHandle kid : node.getKey("/Kids").aitems()) {
                todo.emplace_back(kid, depth + 1);
            }
        }
    }
}

// Adds the resources of the source's form to the combined ones. A name the
// combined resources use for something else is given a new one, which
// renamed records ("/F1" → "/F1_2") for the fields' appearances.
void combineResources(QPDF& out, QPDF& from, QPDFObjectHandle sourceResources, CombineForm& form, int number,
                      QHash<QByteArray, QByteArray>* renamed)
{
    if (!sourceResources.isDictionary()) {
        return;
    }
    for (auto& [category, entries] : sourceResources.ditems()) {
        if (!entries.isDictionary()) {
            continue;
        }
        QPDFObjectHandle combined = form.resources.getKey(category);
        if (!combined.isDictionary()) {
            combined = QPDFObjectHandle::newDictionary();
            form.resources.replaceKey(category, combined);
        }
        for (auto& [name, value] : entries.ditems()) {
            std::string target = name;
            if (combined.hasKey(name)) {
                if (QpdfTools::sameObject(combined.getKey(name), value)) {
                    continue;
                }
                for (int n = 1; combined.hasKey(target) || entries.hasKey(target); ++n) {
                    target = name + "_" + std::to_string(number) + (n > 1 ? "_" + std::to_string(n) : "");
                }
                renamed->insert(QByteArray::fromStdString(name), QByteArray::fromStdString(target));
            }
            combined.replaceKey(target, combineCopy(out, from, value));
        }
    }
}

// Prepares the source's fields for the combined form (in the source, before
// its pages are copied): resources renamed in the default appearances, the
// inherited appearance and alignment made the fields' own where the combined
// form's differ, and top-level names that are taken renamed.
void combinePrepareFields(QPDF& out, QPDF& from, QPDFObjectHandle sourceForm, CombineForm& form, int number,
                          QpdfTools::CombineReport* report)
{
    QHash<QByteArray, QByteArray> renamed;
    combineResources(out, from, sourceForm.getKey("/DR"), form, number, &renamed);
    if (!renamed.isEmpty()) {
        const auto rename = [&renamed](QPDFObjectHandle node) {
            if (node.getKey("/DA").isString()) {
                const QByteArray da = QByteArray::fromStdString(node.getKey("/DA").getStringValue());
                node.replaceKey("/DA", QPDFObjectHandle::newString(
                                           combineRenameInAppearance(da, renamed).toStdString()));
            }
        };
        rename(sourceForm);
        combineWalkFields(sourceForm, rename);
    }

    std::vector<QPDFObjectHandle> top = sourceForm.getKey("/Fields").getArrayAsVector();
    const std::pair<const char*, QPDFObjectHandle*> inherited[] = {{"/DA", &form.appearance},
                                                                   {"/Q", &form.alignment}};
    for (const auto& [key, combined] : inherited) {
        QPDFObjectHandle own = sourceForm.getKey(key);
        if (own.isNull()) {
            continue;
        }
        if (combined->isNull()) {
            *combined = own.isString() ? QPDFObjectHandle::newString(own.getStringValue())
                                       : QPDFObjectHandle::newInteger(own.getIntValue());
            continue;
        }
        if (QpdfTools::sameObject(*combined, own)) {
            continue;
        }
        for (QPDFObjectHandle field : top) {
            if (field.isDictionary() && !field.hasKey(key)) {
                field.replaceKey(key, own.shallowCopy());
            }
        }
    }

    QSet<QString> names;
    for (QPDFObjectHandle field : top) {
        if (!field.isDictionary() || !field.getKey("/T").isString()) {
            continue;
        }
        const QString name = QpdfTools::textValue(field.getKey("/T"));
        QString now = name;
        if (form.topNames.contains(name)) {
            now = QStringLiteral("%1_%2").arg(name).arg(number);
            for (int n = 2; form.topNames.contains(now) || names.contains(now); ++n) {
                now = QStringLiteral("%1_%2_%3").arg(name).arg(number).arg(n);
            }
            field.replaceKey("/T", QPDFObjectHandle::newString(QpdfTools::encodeText(now).toStdString()));
            report->renamedFields.append(QStringLiteral("%1 \u2192 %2").arg(name, now));
        }
        names.insert(now);
    }
    form.topNames.unite(names);
}

// Adds the source's top-level fields and form entries to the combined form;
// after its pages were copied, so that the fields' widgets are the copies on
// those pages.
void combineAddFields(QPDF& out, QPDF& from, QPDFObjectHandle sourceForm, CombineForm& form)
{
    for (QPDFObjectHandle field : sourceForm.getKey("/Fields").aitems()) {
        if (!field.isDictionary()) {
            continue;
        }
        QPDFObjectHandle copy = combineCopy(out, from, field);
        if (form.listed.insert(copy.getObjGen()).second) {
            form.fields.appendItem(copy);
        }
    }
    for (QPDFObjectHandle field : sourceForm.getKey("/CO").aitems()) {
        if (field.isDictionary()) {
            form.calculation.appendItem(combineCopy(out, from, field));
        }
    }
    QPDFObjectHandle need = sourceForm.getKey("/NeedAppearances");
    form.needAppearances = form.needAppearances || (need.isBool() && need.getBoolValue());
    if (sourceForm.getKey("/SigFlags").isInteger()) {
        form.sigFlags |= sourceForm.getKey("/SigFlags").getIntValue();
    }
    form.any = true;
}

void combineWriteForm(QPDF& out, CombineForm& form, QpdfTools::CombineReport* report)
{
    if (!form.any) {
        return;
    }
    QPDFObjectHandle acroForm = QPDFObjectHandle::newDictionary();
    acroForm.replaceKey("/Fields", form.fields);
    if (!form.resources.getKeys().empty()) {
        acroForm.replaceKey("/DR", form.resources);
    }
    if (!form.appearance.isNull()) {
        acroForm.replaceKey("/DA", form.appearance);
    }
    if (!form.alignment.isNull()) {
        acroForm.replaceKey("/Q", form.alignment);
    }
    if (form.needAppearances) {
        acroForm.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    }
    if (form.sigFlags != 0) {
        acroForm.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(form.sigFlags));
    }
    if (form.calculation.getArrayNItems() > 0) {
        acroForm.replaceKey("/CO", form.calculation);
    }
    out.getRoot().replaceKey("/AcroForm", out.makeIndirectObject(acroForm));
    report->fields = form.fields.getArrayNItems();
}

// The outline of the combined document, built level by level: each item a
// new dictionary of out, linked to its parent and siblings.
class CombineOutline
{
public:
    explicit CombineOutline(QPDF& out) : m_out(out) {}

    // A bookmark per source with the source's own below it.
    void addSource(QPDF& from, const QString& title, QPDFObjectHandle firstPage, const CombinePageMap& pages)
    {
        QPDFObjectHandle item = newItem(QpdfTools::encodeText(title), m_root);
        item.replaceKey("/Dest", destination(firstPage, {}));
        m_budget = OutlineItem::maxItems;
        QPDFOutlineDocumentHelper outline(from);
        const int shown = addLevel(outline.getTopLevelOutlines(), item, 2, pages);
        if (shown > 0) {
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(shown));
        }
        m_top.push_back(item);
    }

    // Links the top level into the document's /Outlines.
    void write(QpdfTools::CombineReport* report)
    {
        if (m_top.empty()) {
            return;
        }
        link(m_top, m_root);
        int shown = 0;
        for (QPDFObjectHandle item : m_top) {
            shown += 1 + std::max(0, int(item.getKey("/Count").isInteger() ? item.getKey("/Count").getIntValue() : 0));
        }
        m_root.replaceKey("/Count", QPDFObjectHandle::newInteger(shown));
        m_out.getRoot().replaceKey("/Outlines", m_root);
        report->bookmarks = m_made;
    }

private:
    QPDFObjectHandle newItem(const QByteArray& title, QPDFObjectHandle parent)
    {
        ++m_made;
        QPDFObjectHandle item = m_out.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newString(title.toStdString()));
        item.replaceKey("/Parent", parent);
        return item;
    }

    // [page /XYZ left top zoom] and the like, with the copied page; the rest
    // of the source's destination taken over item by item.
    static QPDFObjectHandle destination(QPDFObjectHandle page, std::vector<QPDFObjectHandle> rest)
    {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        array.appendItem(page);
        if (rest.empty() || !rest.front().isName()) {
            array.appendItem(QPDFObjectHandle::newName("/Fit"));
            return array;
        }
        array.appendItem(QPDFObjectHandle::newName(rest.front().getName()));
        for (size_t i = 1; i < rest.size() && i < 5; ++i) {
            QPDFObjectHandle value = rest.at(i);
            array.appendItem(value.isNumber() ? QpdfTools::realNumber(value.getNumericValue(), 3)
                                              : QPDFObjectHandle::newNull());
        }
        return array;
    }

    // Copies the items of a source's level below parent; answers how many of
    // them and their open descendants show while parent is open.
    int addLevel(std::vector<QPDFOutlineObjectHelper> level, QPDFObjectHandle parent, int depth,
                 const CombinePageMap& pages)
    {
        std::vector<QPDFObjectHandle> made;
        int shown = 0;
        for (QPDFOutlineObjectHelper& source : level) {
            if (m_budget <= 0) {
                break;
            }
            --m_budget;
            QPDFObjectHandle from = source.getObjectHandle();
            QPDFObjectHandle title = from.getKey("/Title");
            QPDFObjectHandle item =
                newItem(title.isString() ? QByteArray::fromStdString(title.getStringValue()) : QByteArray(), parent);
            takeTarget(source, item, pages);
            takeStyle(from, item);
            int below = 0;
            if (depth < OutlineItem::maxLevels) {
                below = addLevel(source.getKids(), item, depth + 1, pages);
            }
            if (below > 0) {
                const bool open = source.getCount() > 0;
                item.replaceKey("/Count", QPDFObjectHandle::newInteger(open ? below : -below));
                shown += open ? below : 0;
            }
            ++shown;
            made.push_back(item);
        }
        link(made, parent);
        return shown;
    }

    // The item's destination page in the combined document, or its web link.
    static void takeTarget(QPDFOutlineObjectHelper& source, QPDFObjectHandle item, const CombinePageMap& pages)
    {
        QPDFObjectHandle dest = source.getDest();
        if (dest.isArray() && dest.getArrayNItems() > 0) {
            QPDFObjectHandle page = dest.getArrayItem(0);
            const auto found = page.isIndirect() ? pages.find(page.getObjGen()) : pages.end();
            if (found != pages.end()) {
                std::vector<QPDFObjectHandle> rest = dest.getArrayAsVector();
                rest.erase(rest.begin());
                item.replaceKey("/Dest", destination(found->second, rest));
            }
            return;
        }
        QPDFObjectHandle action = source.getObjectHandle().getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/URI") &&
            action.getKey("/URI").isString()) {
            QPDFObjectHandle uri = QPDFObjectHandle::newDictionary();
            uri.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            uri.replaceKey("/URI", QPDFObjectHandle::newString(action.getKey("/URI").getStringValue()));
            item.replaceKey("/A", uri);
        }
    }

    // Colour and bold or italic.
    static void takeStyle(QPDFObjectHandle from, QPDFObjectHandle item)
    {
        const QList<double> colour = QpdfTools::numbersOf(from.getKey("/C"));
        if (colour.size() == 3) {
            item.replaceKey("/C", QpdfTools::realArray(colour));
        }
        if (from.getKey("/F").isInteger()) {
            item.replaceKey("/F", QPDFObjectHandle::newInteger(from.getKey("/F").getIntValue() & 3));
        }
    }

    // Chains siblings with /Prev and /Next and hangs them from parent.
    static void link(std::vector<QPDFObjectHandle> items, QPDFObjectHandle parent)
    {
        if (items.empty()) {
            return;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                items.at(i).replaceKey("/Prev", items.at(i - 1));
            }
            if (i + 1 < items.size()) {
                items.at(i).replaceKey("/Next", items.at(i + 1));
            }
        }
        parent.replaceKey("/First", items.front());
        parent.replaceKey("/Last", items.back());
    }

    QPDF& m_out;
    QPDFObjectHandle m_root =
        m_out.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    std::vector<QPDFObjectHandle> m_top;
    int m_budget = 0;
    int m_made = 0;
};

} // namespace

QByteArray QpdfTools::combinePdfs(const std::vector<QPDF*>& sources, const QStringList& titles,
                                  CombineReport* report)
{
    CombineReport local;
    CombineReport* out = report ? report : &local;
    *out = CombineReport();
    QPDF combined;
    combined.emptyPDF();
    QPDFPageDocumentHelper combinedPages(combined);
    CombineForm form;
    CombineOutline outline(combined);
    QpdfTools::NamedDestinations names;
    for (size_t i = 0; i < sources.size(); ++i) {
        QPDF& from = *sources.at(i);
        const int number = int(i) + 1;
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(from).getAllPages();
        if (pages.empty()) {
            continue;
        }
        QPDFObjectHandle sourceForm = from.getRoot().getKey("/AcroForm");
        const bool hasForm = sourceForm.isDictionary() && sourceForm.getKey("/Fields").isArray();
        if (hasForm) {
            combinePrepareFields(combined, from, sourceForm, form, number, out);
        }
        CombinePageMap copies;
        for (const QPDFPageObjectHelper& page : pages) {
            QPDFObjectHandle copy = combined.copyForeignObject(page.getObjectHandle());
            combinedPages.addPage(QPDFPageObjectHelper(copy), false);
            copies.emplace(page.getObjectHandle().getObjGen(), copy);
        }
        QpdfTools::DestinationRenames renames;
        takeNamedDestinations(from, copies, number, names, &renames);
        std::vector<QPDFObjectHandle> pageObjects;
        for (const QPDFPageObjectHelper& page : pages) {
            pageObjects.push_back(page.getObjectHandle());
        }
        carryLinks(pageObjects, copies, renames);
        if (hasForm) {
            combineAddFields(combined, from, sourceForm, form);
        }
        outline.addSource(from, titles.value(qsizetype(i)), copies.at(pages.front().getObjectHandle().getObjGen()),
                          copies);
    }
    combineWriteForm(combined, form, out);
    writeNamedDestinations(combined, names);
    // A link that led nowhere in its file (a page or name it lacks) would
    // lead nowhere here, or to another file's page of that name.
    removeLinksLeadingNowhere(combined);
    outline.write(out);
    return writePdf(combined);
}
