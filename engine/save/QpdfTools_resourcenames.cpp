// QpdfTools: giving pages back the resource names their content still uses after a save.
#include "save/QpdfToolsSave.h"

#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// When PDFium writes a page's content anew it keeps the streams it did not
// change and drops from the page's resources every name that none of its own
// page objects uses: a name that old content still names without drawing
// anything with it (a font set in a text block that shows no text) is lost,
// and other readers then stumble over the content. The save puts such names
// back from what the document was read from, and nothing else: resources
// that no content names any more (a deleted picture) stay dropped.

namespace {

using ResourceName = std::pair<std::string, std::string>; // category, name

const char* const resourceCategories[] = {"/Font",    "/XObject", "/ExtGState", "/ColorSpace",
                                          "/Pattern", "/Shading", "/Properties"};

// The resource names a content stream uses, by the operators that take them.
class ResourceNameReader : public QPDFObjectHandle::ParserCallbacks
{
public:
    void handleObject(QPDFObjectHandle object) override
    {
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "Tf") {
            take("/Font", 0);
        } else if (op == "Do") {
            take("/XObject", 0);
        } else if (op == "gs") {
            take("/ExtGState", 0);
        } else if (op == "sh") {
            take("/Shading", 0);
        } else if (op == "cs" || op == "CS") {
            take("/ColorSpace", 0);
        } else if (op == "scn" || op == "SCN") {
            take("/Pattern", m_operands.empty() ? 0 : m_operands.size() - 1);
        } else if (op == "BDC" || op == "DP") {
            take("/Properties", 1);
        }
        m_operands.clear();
    }
    void handleEOF() override {}

    const std::set<ResourceName>& used() const { return m_used; }

private:
    void take(const char* category, std::size_t index)
    {
        if (index < m_operands.size() && m_operands.at(index).isName()) {
            m_used.emplace(category, m_operands.at(index).getName());
        }
    }

    std::vector<QPDFObjectHandle> m_operands;
    std::set<ResourceName> m_used;
};

// The names of before's resources that now's lack.
std::vector<ResourceName> resourcesLost(QPDFObjectHandle before, QPDFObjectHandle now)
{
    std::vector<ResourceName> lost;
    for (const char* category : resourceCategories) {
        QPDFObjectHandle had = before.getKey(category);
        if (!had.isDictionary()) {
            continue;
        }
        QPDFObjectHandle has = now.isDictionary() ? now.getKey(category) : QPDFObjectHandle::newNull();
        for (const std::string& name : had.getKeys()) {
            if (!has.isDictionary() || !has.hasKey(name)) {
                lost.emplace_back(category, name);
            }
        }
    }
    return lost;
}

// value, an object of source, as an object of saved: the same object when
// saved still holds it unchanged under its number, else a copy.
QPDFObjectHandle resourcesCopy(QPDF& saved, QPDFObjectHandle value)
{
    if (!value.isIndirect()) {
        return QPDFObjectHandle::parse(&saved, QpdfTools::unparsedForWriting(value).toStdString());
    }
    QPDFObjectHandle same = saved.getObject(value.getObjGen());
    if (!same.isNull() && QpdfTools::sameObject(same, value)) {
        return same;
    }
    return saved.copyForeignObject(value);
}

// Whether an object of saved is, by its cross-reference entries in both
// files, the one source holds under its number within the shared bytes. A
// direct object belongs to the object that holds it.
class SharedObjects
{
public:
    SharedObjects(QPDF& saved, QPDF& source, qint64 sharedBytes)
        : m_saved(saved.getXRefTable()), m_source(source.getXRefTable()), m_shared(sharedBytes)
    {
    }

    bool holds(QPDFObjectHandle object) const
    {
        return !object.isIndirect() || holds(object.getObjGen());
    }

private:
    bool holds(QPDFObjGen og) const
    {
        const auto saved = m_saved.find(og);
        const auto source = m_source.find(og);
        if (saved == m_saved.end() || source == m_source.end()) {
            return false;
        }
        const QPDFXRefEntry& a = saved->second;
        const QPDFXRefEntry& b = source->second;
        if (a.getType() != b.getType()) {
            return false;
        }
        if (a.getType() == 1) {
            return a.getOffset() == b.getOffset() && a.getOffset() >= 0 && a.getOffset() < m_shared;
        }
        // In an object stream: the same place in the same, shared stream.
        return a.getType() == 2 && a.getObjStreamNumber() == b.getObjStreamNumber() &&
               a.getObjStreamIndex() == b.getObjStreamIndex() && holds(QPDFObjGen(a.getObjStreamNumber(), 0));
    }

    std::map<QPDFObjGen, QPDFXRefEntry> m_saved;
    std::map<QPDFObjGen, QPDFXRefEntry> m_source;
    qint64 m_shared;
};

// Whether the resources page has (its own or inherited) are made wholly of
// objects source holds too: then both files give it the same names.
bool resourcesShared(QPDFObjectHandle page, const SharedObjects& shared)
{
    std::set<QPDFObjGen> seen;
    for (QPDFObjectHandle node = page; node.isDictionary(); node = node.getKey("/Parent")) {
        if (!shared.holds(node) || (node.isIndirect() && !seen.insert(node.getObjGen()).second)) {
            return false; // a new dictionary, or a loop: looked at
        }
        QPDFObjectHandle resources = node.getKey("/Resources");
        if (resources.isNull()) {
            continue;
        }
        if (!shared.holds(resources)) {
            return false;
        }
        if (resources.isDictionary()) {
            for (const char* category : resourceCategories) {
                if (!shared.holds(resources.getKey(category))) {
                    return false;
                }
            }
        }
        return true;
    }
    return true;
}

// What an object an update writes may be to the pages' resources.
enum class WrittenRole
{
    page,    // a page: its own names may have changed
    node,    // a node of a page tree, or what can't be told from a
             // dictionary of resources or of one of their categories
    neither, // none of these: no page's names change with it
};

// A dictionary of resources or of a category maps names to objects; one with
// a type, a title (outline items), a subtype (annotations), an action's /S
// or only strings (document information) is neither; an empty one may be.
WrittenRole writtenRole(QPDFObjectHandle object)
{
    if (!object.isDictionary()) {
        return WrittenRole::neither; // streams, arrays, numbers, strings, freed objects
    }
    QPDFObjectHandle type = object.getKey("/Type");
    if (type.isNameAndEquals("/Page")) {
        return WrittenRole::page;
    }
    if (type.isNameAndEquals("/Pages") || object.hasKey("/Kids")) {
        return WrittenRole::node;
    }
    if (type.isName() || object.getKey("/Title").isString() || object.getKey("/Subtype").isName() ||
        object.getKey("/S").isName()) {
        return WrittenRole::neither;
    }
    // An empty one may be resources emptied.
    bool strings = false;
    for (auto [key, value] : object.ditems()) {
        if (!value.isString()) {
            return WrittenRole::node;
        }
        strings = true;
    }
    return strings ? WrittenRole::neither : WrittenRole::node;
}

} // namespace

std::optional<std::vector<QPDFObjectHandle>> QpdfTools::pagesWithNewResources(QPDF& saved,
                                                                              const std::vector<QPDFObjGen>& written)
{
    std::vector<QPDFObjectHandle> pages;
    for (const QPDFObjGen& og : written) {
        QPDFObjectHandle object = saved.getObject(og);
        switch (writtenRole(object)) {
        case WrittenRole::page:
            pages.push_back(object);
            break;
        case WrittenRole::node:
            return std::nullopt;
        case WrittenRole::neither:
            break;
        }
    }
    return pages;
}

std::vector<QPDFObjectHandle> QpdfTools::pagesWithNewResources(QPDF& saved, QPDF& source, qint64 sharedBytes)
{
    std::vector<QPDFObjectHandle> all;
    try {
        all = saved.getAllPages();
    } catch (const std::exception&) {
        // A page tree that does not read has no pages to give anything back.
        return {};
    }
    const SharedObjects shared(saved, source, sharedBytes);
    std::vector<QPDFObjectHandle> pages;
    for (const QPDFObjectHandle& page : all) {
        if (!resourcesShared(page, shared)) {
            pages.push_back(page);
        }
    }
    return pages;
}

int QpdfTools::restoreNamedResources(QPDF& saved, QPDF& source)
{
    std::vector<QPDFObjectHandle> pages;
    try {
        pages = saved.getAllPages();
    } catch (const std::exception&) {
        // A page tree that does not read has no pages to give anything back.
        return 0;
    }
    return restoreNamedResources(saved, source, pages);
}

int QpdfTools::restoreNamedResources(QPDF& saved, QPDF& source, const std::vector<QPDFObjectHandle>& pages,
                                     std::vector<QPDFObjectHandle>* touched)
{
    int restored = 0;
    for (QPDFObjectHandle object : pages) {
        QPDFPageObjectHelper page(object);
        QPDFObjectHandle before = source.getObject(object.getObjGen());
        if (!before.isDictionary() || nameValue(before.getKey("/Type")) != QLatin1String("/Page")) {
            continue;
        }
        QPDFObjectHandle had = QPDFPageObjectHelper(before).getAttribute("/Resources", false);
        if (!had.isDictionary()) {
            continue;
        }
        const std::vector<ResourceName> lost = resourcesLost(had, page.getAttribute("/Resources", false));
        if (lost.empty()) {
            continue;
        }
        ResourceNameReader reader;
        try {
            page.parseContents(&reader);
        } catch (const std::exception&) {
            // Content that does not parse names nothing this pass can tell.
            continue;
        }
        for (const ResourceName& name : lost) {
            if (reader.used().count(name) == 0) {
                continue;
            }
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                object.replaceKey("/Resources", resources);
            }
            QPDFObjectHandle category = resources.getKey(name.first);
            if (!category.isDictionary()) {
                category = QPDFObjectHandle::newDictionary();
                resources.replaceKey(name.first, category);
            }
            category.replaceKey(name.second, resourcesCopy(saved, had.getKey(name.first).getKey(name.second)));
            if (touched) {
                touched->insert(touched->end(), {object, resources, category});
            }
            ++restored;
        }
    }
    return restored;
}
