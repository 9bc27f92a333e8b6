// QpdfTools: links and named destinations of pages copied into another document.
#include "qpdf/QpdfToolsDestinations.h"

#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

namespace {

// A value of a source's destination array in the document it is copied into: names,
// numbers and booleans as they are, anything else null.
QPDFObjectHandle destinationsScalar(QPDFObjectHandle value)
{
    if (value.isName()) {
        return QPDFObjectHandle::newName(value.getName());
    }
    if (value.isInteger()) {
        return QPDFObjectHandle::newInteger(value.getIntValue());
    }
    if (value.isReal()) {
        return QPDFObjectHandle::newReal(value.getRealValue());
    }
    if (value.isBool()) {
        return QPDFObjectHandle::newBool(value.getBoolValue());
    }
    return QPDFObjectHandle::newNull();
}

// An explicit destination ([page /XYZ left top zoom] and the like) leading
// to the copy of its page; null when its page is none of pages.
QPDFObjectHandle destinationsExplicit(QPDFObjectHandle dest, const QpdfTools::PageCopies& pages)
{
    if (!dest.isArray() || dest.getArrayNItems() == 0) {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle page = dest.getArrayItem(0);
    const auto found = page.isIndirect() ? pages.find(page.getObjGen()) : pages.end();
    if (found == pages.end()) {
        return QPDFObjectHandle::newNull();
    }
    QPDFObjectHandle out = QPDFObjectHandle::newArray();
    out.appendItem(found->second);
    for (int i = 1; i < dest.getArrayNItems(); ++i) {
        out.appendItem(destinationsScalar(dest.getArrayItem(i)));
    }
    return out;
}

// The value of a named destination (an explicit one, or a dictionary with
// one under /D) leading to the copied page; null when it leads to none.
QPDFObjectHandle destinationsNamedValue(QPDFObjectHandle value, const QpdfTools::PageCopies& pages)
{
    if (value.isDictionary()) {
        QPDFObjectHandle dest = destinationsExplicit(value.getKey("/D"), pages);
        if (dest.isNull()) {
            return dest;
        }
        QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
        out.replaceKey("/D", dest);
        return out;
    }
    return destinationsExplicit(value, pages);
}

// A link's destination in the document its page was copied into: an
// explicit one leads to the copied page, a named one follows its name's
// renaming; keep (the copy as it was made) otherwise.
QPDFObjectHandle destinationsLinkDest(QPDFObjectHandle dest, const QpdfTools::PageCopies& pages,
                                      const QpdfTools::DestinationRenames& renames, QPDFObjectHandle keep)
{
    if (dest.isArray()) {
        QPDFObjectHandle explicitDest = destinationsExplicit(dest, pages);
        return explicitDest.isNull() ? keep : explicitDest;
    }
    if (dest.isName()) {
        const auto found = renames.names.find(dest.getName());
        return found == renames.names.end() ? keep : QPDFObjectHandle::newName(found->second);
    }
    if (dest.isString()) {
        const auto found = renames.strings.find(dest.getStringValue());
        return found == renames.strings.end() ? keep : QPDFObjectHandle::newString(found->second);
    }
    return keep;
}

} // namespace

// A name taken already is renamed as a combined document's form fields are.
void QpdfTools::takeNamedDestinations(QPDF& from, const PageCopies& pages, int number, NamedDestinations& combined,
                                      DestinationRenames* renames)
{
    DestinationRenames unused;
    if (!renames) {
        renames = &unused;
    }
    std::map<std::string, QPDFObjectHandle> names;
    std::map<std::string, QPDFObjectHandle> strings;
    QPDFObjectHandle root = from.getRoot();
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
        for (const auto& [key, value] : dests.ditems()) {
            names.emplace(key, value);
        }
    }
    QPDFObjectHandle dictionary = root.getKey("/Names");
    QPDFObjectHandle tree = dictionary.isDictionary() ? dictionary.getKey("/Dests") : QPDFObjectHandle::newNull();
    if (tree.isDictionary()) {
        // A tree that does not read gives what was read of it; the rest is
        // noted in the log.
        try {
            for (const auto& [key, value] : QPDFNameTreeObjectHelper(tree, from)) {
                strings.emplace(key, value);
            }
        } catch (const std::exception& e) {
            QpdfTools::writeLog(nullptr, QStringLiteral("named destinations of document %1").arg(number), e);
        }
    }
    const auto merge = [&pages, number](const std::map<std::string, QPDFObjectHandle>& own,
                                        std::map<std::string, QPDFObjectHandle>& into,
                                        std::map<std::string, std::string>& renamed) {
        for (const auto& [key, value] : own) {
            QPDFObjectHandle dest = destinationsNamedValue(value, pages);
            if (dest.isNull()) {
                continue;
            }
            std::string target = key;
            for (int n = 1; into.count(target) != 0 || (target != key && own.count(target) != 0); ++n) {
                target = key + "_" + std::to_string(number) + (n > 1 ? "_" + std::to_string(n) : "");
            }
            if (target != key) {
                renamed.emplace(key, target);
            }
            into.emplace(target, dest);
        }
    };
    merge(names, combined.names, renames->names);
    merge(strings, combined.strings, renames->strings);
}

// An annotation's copy is matched with its original by its place in the
// page's /Annots.
void QpdfTools::carryLinks(const std::vector<QPDFObjectHandle>& sourcePages, const PageCopies& copies,
                           const DestinationRenames& renames)
{
    for (QPDFObjectHandle source : sourcePages) {
        const auto copy = copies.find(source.getObjGen());
        if (copy == copies.end()) {
            continue;
        }
        QPDFObjectHandle copied = copy->second;
        QPDFObjectHandle from = source.getKey("/Annots");
        QPDFObjectHandle to = copied.getKey("/Annots");
        if (!from.isArray() || !to.isArray() || from.getArrayNItems() != to.getArrayNItems()) {
            continue;
        }
        for (int i = 0; i < from.getArrayNItems(); ++i) {
            QPDFObjectHandle original = from.getArrayItem(i);
            QPDFObjectHandle annot = to.getArrayItem(i);
            if (!original.isDictionary() || !annot.isDictionary()) {
                continue;
            }
            if (original.hasKey("/Dest")) {
                annot.replaceKey("/Dest",
                                 destinationsLinkDest(original.getKey("/Dest"), copies, renames, annot.getKey("/Dest")));
            }
            QPDFObjectHandle action = original.getKey("/A");
            QPDFObjectHandle goTo = annot.getKey("/A");
            if (action.isDictionary() && goTo.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo") &&
                action.hasKey("/D")) {
                goTo.replaceKey("/D", destinationsLinkDest(action.getKey("/D"), copies, renames, goTo.getKey("/D")));
            }
        }
    }
}

// The rest of the catalog's /Names (attachments, scripts) stays as it is.
void QpdfTools::writeNamedDestinations(QPDF& out, const NamedDestinations& names)
{
    if (!names.names.empty()) {
        QPDFObjectHandle dests = QPDFObjectHandle::newDictionary();
        for (const auto& [key, value] : names.names) {
            dests.replaceKey(key, value);
        }
        out.getRoot().replaceKey("/Dests", out.makeIndirectObject(dests));
    }
    if (!names.strings.empty()) {
        QPDFObjectHandle pairs = QPDFObjectHandle::newArray();
        for (const auto& [key, value] : names.strings) {
            pairs.appendItem(QPDFObjectHandle::newString(key));
            pairs.appendItem(value);
        }
        QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
        tree.replaceKey("/Names", pairs);
        QPDFObjectHandle dictionary = out.getRoot().getKey("/Names");
        if (!dictionary.isDictionary()) {
            dictionary = QPDFObjectHandle::newDictionary();
            out.getRoot().replaceKey("/Names", dictionary);
        }
        dictionary.replaceKey("/Dests", out.makeIndirectObject(tree));
    }
}

