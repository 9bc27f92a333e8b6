// QpdfTools: links and named destinations of pages copied into another document.
#include "qpdf/QpdfToolsDestinations.h"

#include "qpdf/QpdfTools.h"
#include "qpdf/QpdfToolsPages.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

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

// The page an explicit destination ([page /XYZ left top zoom] and the like)
// is on, by its object; none when dest is no such destination.
std::optional<QPDFObjGen> destinationsPageOf(QPDFObjectHandle dest)
{
    if (!dest.isArray() || dest.getArrayNItems() == 0) {
        return std::nullopt;
    }
    QPDFObjectHandle page = dest.getArrayItem(0);
    return page.isIndirect() ? std::optional<QPDFObjGen>(page.getObjGen()) : std::nullopt;
}

// The page the value of a named destination (an explicit one, or a
// dictionary with one under /D) is on; none when it is on no page.
std::optional<QPDFObjGen> destinationsNamedPageOf(QPDFObjectHandle value)
{
    return destinationsPageOf(value.isDictionary() ? value.getKey("/D") : value);
}

// An explicit destination leading to the copy of its page; null when its
// page is none of pages.
QPDFObjectHandle destinationsExplicit(QPDFObjectHandle dest, const QpdfTools::PageCopies& pages)
{
    const std::optional<QPDFObjGen> on = destinationsPageOf(dest);
    const auto found = on ? pages.find(*on) : pages.end();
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

// Where an explicit destination of a source leads in the document made from
// it; null when its page didn't come along.
using DestinationLead = std::function<QPDFObjectHandle(QPDFObjectHandle)>;

// The value of a named destination (an explicit one, or a dictionary with
// one under /D) led by lead; null when it leads nowhere.
QPDFObjectHandle destinationsNamedValue(QPDFObjectHandle value, const DestinationLead& lead)
{
    if (value.isDictionary()) {
        QPDFObjectHandle dest = lead(value.getKey("/D"));
        if (dest.isNull()) {
            return dest;
        }
        QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
        out.replaceKey("/D", dest);
        return out;
    }
    return lead(value);
}

// A link's destination in the document its page was copied into: an
// explicit one leads to the copied page, a named one follows its name's
// renaming (null when the name didn't come along); keep (the copy as it was
// made) otherwise.
QPDFObjectHandle destinationsLinkDest(QPDFObjectHandle dest, const QpdfTools::PageCopies& pages,
                                      const QpdfTools::DestinationRenames& renames, QPDFObjectHandle keep)
{
    if (dest.isArray()) {
        QPDFObjectHandle explicitDest = destinationsExplicit(dest, pages);
        return explicitDest.isNull() ? keep : explicitDest;
    }
    if (dest.isName()) {
        const auto found = renames.names.find(dest.getName());
        return found == renames.names.end() ? QPDFObjectHandle::newNull()
                                            : QPDFObjectHandle::newName(found->second);
    }
    if (dest.isString()) {
        const auto found = renames.strings.find(dest.getStringValue());
        return found == renames.strings.end() ? QPDFObjectHandle::newNull()
                                              : QPDFObjectHandle::newString(found->second);
    }
    return keep;
}

// The named destinations doc holds, as they stand: the catalog's /Dests and
// its name tree's. A tree that does not read gives what was read of it; the
// rest is noted in the log under the document's number.
QpdfTools::NamedDestinations destinationsRead(QPDF& doc, int number)
{
    QpdfTools::NamedDestinations read;
    QPDFObjectHandle root = doc.getRoot();
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
        for (const auto& [key, value] : dests.ditems()) {
            read.names.emplace(key, value);
        }
    }
    QPDFObjectHandle dictionary = root.getKey("/Names");
    QPDFObjectHandle tree = dictionary.isDictionary() ? dictionary.getKey("/Dests") : QPDFObjectHandle::newNull();
    if (tree.isDictionary()) {
        try {
            for (const auto& [key, value] : QPDFNameTreeObjectHelper(tree, doc)) {
                read.strings.emplace(key, value);
            }
        } catch (const std::exception& e) {
            QpdfTools::writeLog(nullptr, QStringLiteral("named destinations of document %1").arg(number), e);
        }
    }
    return read;
}


// The named destination key of own (a source's names or strings, its value
// value) added to taken when it leads somewhere by lead; a name taken already
// holds is renamed as takeNamedDestinations says, avoiding own's other names.
void destinationsTakeOne(const std::string& key, QPDFObjectHandle value,
                         const std::map<std::string, QPDFObjectHandle>& own, const DestinationLead& lead, int number,
                         std::map<std::string, QPDFObjectHandle>& taken, std::map<std::string, std::string>& renamed)
{
    QPDFObjectHandle dest = destinationsNamedValue(value, lead);
    if (dest.isNull()) {
        return;
    }
    std::string target = key;
    for (int n = 1; taken.count(target) != 0 || (target != key && own.count(target) != 0); ++n) {
        target = key + "_" + std::to_string(number) + (n > 1 ? "_" + std::to_string(n) : "");
    }
    renamed.emplace(key, target);
    taken.emplace(target, dest);
}

// The named destinations read (of a source, destinationsRead) that lead
// somewhere by lead, added to into; a name into already holds is renamed as
// takeNamedDestinations says.
void destinationsTake(const QpdfTools::NamedDestinations& read, const DestinationLead& lead, int number,
                      QpdfTools::NamedDestinations& into, QpdfTools::DestinationRenames& renames)
{
    for (const auto& [key, value] : read.names) {
        destinationsTakeOne(key, value, read.names, lead, number, into.names, renames.names);
    }
    for (const auto& [key, value] : read.strings) {
        destinationsTakeOne(key, value, read.strings, lead, number, into.strings, renames.strings);
    }
}

// The keys of own whose destination is on a page, by page.
std::map<QPDFObjGen, std::vector<std::string>> destinationsKeysByPage(
    const std::map<std::string, QPDFObjectHandle>& own)
{
    std::map<QPDFObjGen, std::vector<std::string>> byPage;
    for (const auto& [key, value] : own) {
        if (const std::optional<QPDFObjGen> page = destinationsNamedPageOf(value)) {
            byPage[*page].push_back(key);
        }
    }
    return byPage;
}

// The names of own on the copied pages taken as destinationsTake would: in
// the order of their keys, which is own's, so that renaming comes out alike.
// The names on other pages lead nowhere, and destinationsTake passes over
// them without a trace.
void destinationsTakeOnPages(const std::map<std::string, QPDFObjectHandle>& own,
                             const std::map<QPDFObjGen, std::vector<std::string>>& byPage,
                             const QpdfTools::PageCopies& pages, int number,
                             std::map<std::string, QPDFObjectHandle>& taken,
                             std::map<std::string, std::string>& renamed)
{
    std::vector<std::string> keys;
    for (const auto& [page, copy] : pages) {
        const auto found = byPage.find(page);
        if (found != byPage.end()) {
            keys.insert(keys.end(), found->second.cbegin(), found->second.cend());
        }
    }
    std::sort(keys.begin(), keys.end());
    const DestinationLead lead = [&pages](QPDFObjectHandle dest) { return destinationsExplicit(dest, pages); };
    for (const std::string& key : keys) {
        destinationsTakeOne(key, own.at(key), own, lead, number, taken, renamed);
    }
}

// Name trees more than this deep are not walked further.
constexpr int destinationsMaxDepth = 64;

// Where a change to object is written: itself when indirect, else owner.
void destinationsTouch(std::vector<QPDFObjectHandle>* changed, QPDFObjectHandle object, QPDFObjectHandle owner)
{
    if (changed) {
        changed->push_back(object.isIndirect() ? object : owner);
    }
}

// Puts key into the leaf below node whose range it falls in (the last leaf
// when it falls past every range), in order, and widens each /Limits on the
// way that it falls outside of; owner is the indirect object a direct node is
// written in. Nodes past the walk's depth take the key themselves.
void destinationsTreeInsert(QPDFObjectHandle node, QPDFObjectHandle owner, const std::string& key,
                            QPDFObjectHandle value, std::vector<QPDFObjectHandle>* changed, int depth)
{
    if (node.isIndirect()) {
        owner = node;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray() && kids.getArrayNItems() > 0 && depth < destinationsMaxDepth) {
        int chosen = kids.getArrayNItems() - 1;
        for (int i = 0; i < kids.getArrayNItems(); ++i) {
            QPDFObjectHandle kid = kids.getArrayItem(i);
            QPDFObjectHandle limits = kid.isDictionary() ? kid.getKey("/Limits") : QPDFObjectHandle::newNull();
            if (limits.isArray() && limits.getArrayNItems() == 2 && limits.getArrayItem(1).isString() &&
                key <= limits.getArrayItem(1).getStringValue()) {
                chosen = i;
                break;
            }
        }
        QPDFObjectHandle kid = kids.getArrayItem(chosen);
        if (kid.isDictionary()) {
            destinationsTreeInsert(kid, kids.isIndirect() ? kids : owner, key, value, changed, depth + 1);
        }
    } else {
        QPDFObjectHandle pairs = node.getKey("/Names");
        if (!pairs.isArray()) {
            pairs = QPDFObjectHandle::newArray();
            node.replaceKey("/Names", pairs);
        }
        int at = 0;
        while (at + 1 < pairs.getArrayNItems() && pairs.getArrayItem(at).isString() &&
               pairs.getArrayItem(at).getStringValue() < key) {
            at += 2;
        }
        pairs.insertItem(at, QPDFObjectHandle::newString(key));
        pairs.insertItem(at + 1, value);
        destinationsTouch(changed, pairs, owner);
    }
    QPDFObjectHandle limits = node.getKey("/Limits");
    if (limits.isArray() && limits.getArrayNItems() == 2 && limits.getArrayItem(0).isString() &&
        limits.getArrayItem(1).isString()) {
        if (key < limits.getArrayItem(0).getStringValue()) {
            limits.setArrayItem(0, QPDFObjectHandle::newString(key));
            destinationsTouch(changed, limits, owner);
        } else if (key > limits.getArrayItem(1).getStringValue()) {
            limits.setArrayItem(1, QPDFObjectHandle::newString(key));
            destinationsTouch(changed, limits, owner);
        }
    }
}

// The names into holds that before did not: the ones a merge added.
std::map<std::string, QPDFObjectHandle> destinationsAdded(const std::map<std::string, QPDFObjectHandle>& into,
                                                          const std::map<std::string, QPDFObjectHandle>& before)
{
    std::map<std::string, QPDFObjectHandle> added;
    for (const auto& [key, value] : into) {
        if (before.count(key) == 0) {
            added.emplace(key, value);
        }
    }
    return added;
}

// Adds names to doc's named destinations in place: /Dests for names, the
// name tree for strings, each made when missing. Nothing else of the catalog
// changes, so that taking the names out again (removePages) gives back the
// catalog as it was.
void destinationsAddNames(QPDF& doc, QpdfTools::NewObjects& made, const QpdfTools::NamedDestinations& added,
                          std::vector<QPDFObjectHandle>* changed)
{
    QPDFObjectHandle root = doc.getRoot();
    if (!added.names.empty()) {
        QPDFObjectHandle dests = root.getKey("/Dests");
        if (!dests.isDictionary()) {
            dests = made.make(QPDFObjectHandle::newDictionary());
            root.replaceKey("/Dests", dests);
            destinationsTouch(changed, root, root);
        }
        for (const auto& [key, value] : added.names) {
            dests.replaceKey(key, value);
        }
        destinationsTouch(changed, dests, root);
    }
    if (added.strings.empty()) {
        return;
    }
    QPDFObjectHandle dictionary = root.getKey("/Names");
    if (!dictionary.isDictionary()) {
        dictionary = QPDFObjectHandle::newDictionary();
        root.replaceKey("/Names", dictionary);
        destinationsTouch(changed, root, root);
    }
    QPDFObjectHandle tree = dictionary.getKey("/Dests");
    if (!tree.isDictionary()) {
        tree = made.make(QPDFObjectHandle::parse("<< /Names [ ] >>"));
        dictionary.replaceKey("/Dests", tree);
        destinationsTouch(changed, dictionary, root);
    }
    for (const auto& [key, value] : added.strings) {
        destinationsTreeInsert(tree, dictionary.isIndirect() ? dictionary : root, key, value, changed, 0);
    }
}

} // namespace

// A name taken already is renamed as a combined document's form fields are.
void QpdfTools::takeNamedDestinations(QPDF& from, const PageCopies& pages, int number, NamedDestinations& combined,
                                      DestinationRenames* renames)
{
    DestinationRenames unused;
    destinationsTake(destinationsRead(from, number),
                     [&pages](QPDFObjectHandle dest) { return destinationsExplicit(dest, pages); }, number, combined,
                     renames ? *renames : unused);
}

QpdfTools::NamedDestinations QpdfTools::readNamedDestinations(QPDF& doc, int number)
{
    return destinationsRead(doc, number);
}

QpdfTools::NamedDestinationsByPage QpdfTools::namedDestinationsByPage(NamedDestinations read)
{
    NamedDestinationsByPage byPage;
    byPage.read = std::move(read);
    byPage.names = destinationsKeysByPage(byPage.read.names);
    byPage.strings = destinationsKeysByPage(byPage.read.strings);
    return byPage;
}

void QpdfTools::takeNamedDestinations(const NamedDestinationsByPage& from, const PageCopies& pages, int number,
                                      NamedDestinations& combined, DestinationRenames* renames)
{
    DestinationRenames unused;
    DestinationRenames& renamed = renames ? *renames : unused;
    destinationsTakeOnPages(from.read.names, from.names, pages, number, combined.names, renamed.names);
    destinationsTakeOnPages(from.read.strings, from.strings, pages, number, combined.strings, renamed.strings);
}

// An annotation's copy is matched with its original by its place in the
// page's /Annots.
void QpdfTools::carryLinks(const std::vector<QPDFObjectHandle>& sourcePages, const PageCopies& copies,
                           const DestinationRenames& renames, std::vector<QPDFObjectHandle>* changed)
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
            const QPDFObjectHandle owner = to.isIndirect() ? to : copied;
            if (original.hasKey("/Dest")) {
                annot.replaceKey("/Dest",
                                 destinationsLinkDest(original.getKey("/Dest"), copies, renames, annot.getKey("/Dest")));
                destinationsTouch(changed, annot, owner);
            }
            QPDFObjectHandle action = original.getKey("/A");
            QPDFObjectHandle goTo = annot.getKey("/A");
            if (action.isDictionary() && goTo.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo") &&
                action.hasKey("/D")) {
                goTo.replaceKey("/D", destinationsLinkDest(action.getKey("/D"), copies, renames, goTo.getKey("/D")));
                destinationsTouch(changed, goTo, annot.isIndirect() ? annot : owner);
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


// The copies are matched with their originals by their places; a page copied
// twice leads the links to it to its first copy.
QByteArray QpdfTools::linkCopiedPages(const QByteArray& pdf, const QByteArray& password, const QByteArray& source,
                                      const QByteArray& sourcePassword, const QList<int>& sourcePages, int at,
                                      QString* error)
{
    try {
        QPDF doc;
        openPdf(doc, pdf, password);
        QPDF from;
        openPdf(from, source, sourcePassword);
        const std::vector<QPDFObjectHandle> pages = doc.getAllPages();
        const std::vector<QPDFObjectHandle> originals = from.getAllPages();
        if (at < 0 || size_t(at) + size_t(sourcePages.size()) > pages.size()) {
            throw std::runtime_error("the document has " + std::to_string(pages.size()) + " pages, not " +
                                     std::to_string(at) + " and the copies");
        }
        PageCopies copies;
        std::vector<QPDFObjectHandle> copied;
        std::set<QPDFObjGen> made;
        for (qsizetype i = 0; i < sourcePages.size(); ++i) {
            const int page = sourcePages.at(i);
            if (page < 0 || size_t(page) >= originals.size()) {
                throw std::runtime_error("no page " + std::to_string(page + 1) + " in the source");
            }
            QPDFObjectHandle copy = pages.at(size_t(at) + size_t(i));
            made.insert(copy.getObjGen());
            if (copies.emplace(originals.at(size_t(page)).getObjGen(), copy).second) {
                copied.push_back(originals.at(size_t(page)));
            }
        }
        NamedDestinations names = destinationsRead(doc, 1);
        const NamedDestinations before = names;
        DestinationRenames renames;
        takeNamedDestinations(from, copies, 2, names, &renames);
        NewObjects objects(doc);
        std::vector<QPDFObjectHandle> changed;
        destinationsAddNames(doc, objects,
                             {destinationsAdded(names.names, before.names),
                              destinationsAdded(names.strings, before.strings)},
                             &changed);
        carryLinks(copied, copies, renames, &changed);
        removeLinksLeadingNowhere(doc, &changed, &made);
        changed.insert(changed.end(), objects.made().cbegin(), objects.made().cend());
        return writeUpdate(doc, pdf, changed);
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("links of inserted pages"), e);
    }
    return {};
}

namespace {

// A source page as another page shows it: that page, and the map of the
// source page's space onto its space (X = a x + c y + e, Y = b x + d y + f).
struct PlacedPage
{
    QPDFObjectHandle shownOn;
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // The source page's lower left corner, for a coordinate given alone.
    double x0 = 0, y0 = 0;

    // Whether a source x stays an x (the page is shown upright or upside
    // down, not turned a quarter).
    bool upright() const { return b == 0 && c == 0; }
    std::pair<double, double> place(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
};

// The page box's corners, lowest first, of a box the page's /CropBox (else
// its /MediaBox) gives.
std::array<double, 4> destinationsBox(QPDFObjectHandle box)
{
    const QPDFObjectHandle::Rectangle r = box.isRectangle() ? box.getArrayAsRectangle()
                                                            : QPDFObjectHandle::Rectangle(0, 0, 612, 792);
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// The view points of the source page (from the top left of the page as
// shown, after its rotation) are placed by at in view points of shownOn,
// which is shown upright.
PlacedPage destinationsPlacedPage(QPDFObjectHandle source, QPDFObjectHandle shownOn,
                                  const QpdfTools::PagePlacement& at)
{
    QPDFPageObjectHelper page(source);
    const auto [x0, y0, x1, y1] = destinationsBox(page.getCropBox());
    const std::array<double, 4> shown = destinationsBox(QPDFPageObjectHelper(shownOn).getMediaBox());
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const long long turns = rotate.isInteger() ? ((rotate.getIntValue() / 90) % 4 + 4) % 4 : 0;
    const double s = at.scale;
    // View points (vx, vy) of the shown page are (shown[0] + vx, shown[3] - vy) in its space.
    const double ex = at.dx + shown[0];
    const double fy = shown[3] - at.dy;
    PlacedPage placed;
    switch (turns) {
    case 1: // vx = y - y0, vy = x - x0
        placed = {shownOn, 0, -s, s, 0, ex - s * y0, fy + s * x0, x0, y0};
        break;
    case 2: // vx = x1 - x, vy = y - y0
        placed = {shownOn, -s, 0, 0, -s, ex + s * x1, fy + s * y0, x0, y0};
        break;
    case 3: // vx = y1 - y, vy = x1 - x
        placed = {shownOn, 0, s, -s, 0, ex + s * y1, fy - s * x1, x0, y0};
        break;
    default: // vx = x - x0, vy = y1 - y
        placed = {shownOn, s, 0, 0, s, ex - s * x0, fy - s * y1, x0, y0};
        break;
    }
    return placed;
}

QPDFObjectHandle destinationsNumber(std::optional<double> value)
{
    return value ? QPDFObjectHandle::newReal(*value, 2) : QPDFObjectHandle::newNull();
}

// An explicit destination of a source leading to where its page is shown,
// its place on the page moved as the page is (a coordinate that turns into
// the other one with the page is left to the reader); null when its page
// isn't shown.
QPDFObjectHandle destinationsPlaced(QPDFObjectHandle dest, const std::map<QPDFObjGen, PlacedPage>& placed)
{
    if (!dest.isArray() || dest.getArrayNItems() == 0 || !dest.getArrayItem(0).isIndirect()) {
        return QPDFObjectHandle::newNull();
    }
    const auto found = placed.find(dest.getArrayItem(0).getObjGen());
    if (found == placed.end()) {
        return QPDFObjectHandle::newNull();
    }
    const PlacedPage& at = found->second;
    const auto number = [&dest](int i) {
        QPDFObjectHandle item = i < dest.getArrayNItems() ? dest.getArrayItem(i) : QPDFObjectHandle::newNull();
        return item.isNumber() ? std::optional<double>(item.getNumericValue()) : std::nullopt;
    };
    QPDFObjectHandle kind = dest.getArrayNItems() > 1 ? dest.getArrayItem(1) : QPDFObjectHandle::newNull();
    const std::string name = kind.isName() ? kind.getName() : std::string();
    QPDFObjectHandle out = QPDFObjectHandle::newArray({at.shownOn, QPDFObjectHandle::newName("/Fit")});
    const auto alongX = [&at](std::optional<double> x) {
        return x && at.upright() ? std::optional<double>(at.place(*x, at.y0).first) : std::nullopt;
    };
    const auto alongY = [&at](std::optional<double> y) {
        return y && at.upright() ? std::optional<double>(at.place(at.x0, *y).second) : std::nullopt;
    };
    if (name == "/XYZ") {
        const std::optional<double> left = number(2);
        const std::optional<double> top = number(3);
        std::optional<double> x = alongX(left);
        std::optional<double> y = alongY(top);
        if (left && top) {
            std::tie(x, y) = at.place(*left, *top);
        }
        out.setArrayItem(1, kind);
        out.appendItem(destinationsNumber(x));
        out.appendItem(destinationsNumber(y));
        out.appendItem(dest.getArrayNItems() > 4 ? destinationsScalar(dest.getArrayItem(4))
                                                 : QPDFObjectHandle::newNull());
    } else if (name == "/FitH" || name == "/FitBH" || name == "/FitV" || name == "/FitBV") {
        const bool horizontal = name == "/FitH" || name == "/FitBH";
        out.setArrayItem(1, kind);
        out.appendItem(destinationsNumber(horizontal ? alongY(number(2)) : alongX(number(2))));
    } else if (name == "/FitR" && number(2) && number(3) && number(4) && number(5)) {
        const auto [ax, ay] = at.place(*number(2), *number(3));
        const auto [bx, by] = at.place(*number(4), *number(5));
        out.setArrayItem(1, kind);
        for (double value : {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)}) {
            out.appendItem(QPDFObjectHandle::newReal(value, 2));
        }
    } else if (name == "/FitB") {
        out.setArrayItem(1, kind);
    }
    return out;
}

// A link of a shown page made again on the page showing it, over the place
// it had; null when it leads nowhere there (its target page isn't shown,
// its name didn't come along) or is no go-to or web link.
QPDFObjectHandle destinationsPlacedLink(QPDF& out, QPDFObjectHandle link, const PlacedPage& at,
                                        const std::map<QPDFObjGen, PlacedPage>& placed,
                                        const QpdfTools::DestinationRenames& renames)
{
    QPDFObjectHandle rect = link.getKey("/Rect");
    if (!rect.isRectangle()) {
        return QPDFObjectHandle::newNull();
    }
    const QPDFObjectHandle::Rectangle r = rect.getArrayAsRectangle();
    const auto [ax, ay] = at.place(r.llx, r.lly);
    const auto [bx, by] = at.place(r.urx, r.ury);
    const auto lead = [&](QPDFObjectHandle dest) {
        if (dest.isArray()) {
            return destinationsPlaced(dest, placed);
        }
        return destinationsLinkDest(dest, {}, renames, QPDFObjectHandle::newNull());
    };
    QPDFObjectHandle made = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Border [ 0 0 0 ] /F 4 >>");
    made.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                 std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by))));
    QPDFObjectHandle action = link.getKey("/A");
    QPDFObjectHandle kind = action.isDictionary() ? action.getKey("/S") : QPDFObjectHandle::newNull();
    if (link.hasKey("/Dest") || kind.isNameAndEquals("/GoTo")) {
        QPDFObjectHandle dest = lead(link.hasKey("/Dest") ? link.getKey("/Dest") : action.getKey("/D"));
        if (dest.isNull()) {
            return dest;
        }
        made.replaceKey("/Dest", dest);
    } else if (kind.isNameAndEquals("/URI") && action.getKey("/URI").isString()) {
        QPDFObjectHandle web = QPDFObjectHandle::parse("<< /S /URI >>");
        web.replaceKey("/URI", QPDFObjectHandle::newString(action.getKey("/URI").getStringValue()));
        made.replaceKey("/A", web);
    } else {
        return QPDFObjectHandle::newNull();
    }
    made.replaceKey("/P", at.shownOn);
    return out.makeIndirectObject(made);
}

} // namespace

QByteArray QpdfTools::placeLinks(const QByteArray& pdf, const std::vector<PlacedSource>& sources, QString* error)
{
    try {
        QPDF out;
        openPdf(out, pdf, {});
        const std::vector<QPDFObjectHandle> shown = out.getAllPages();
        NamedDestinations names = destinationsRead(out, 0);
        for (size_t n = 0; n < sources.size(); ++n) {
            const PlacedSource& source = sources.at(n);
            if (source.pdf.isEmpty() || source.pages.empty()) {
                continue;
            }
            QPDF from;
            openPdf(from, source.pdf, source.password);
            const std::vector<QPDFObjectHandle> pages = from.getAllPages();
            std::map<QPDFObjGen, PlacedPage> placed;
            for (const auto& [index, at] : source.pages) {
                if (index >= 0 && size_t(index) < pages.size() && at.page >= 0 && size_t(at.page) < shown.size()) {
                    placed.emplace(pages.at(size_t(index)).getObjGen(),
                                   destinationsPlacedPage(pages.at(size_t(index)), shown.at(size_t(at.page)), at));
                }
            }
            DestinationRenames renames;
            destinationsTake(destinationsRead(from, int(n) + 1),
                             [&placed](QPDFObjectHandle dest) { return destinationsPlaced(dest, placed); }, int(n) + 1,
                             names, renames);
            for (const auto& [page, at] : placed) {
                QPDFObjectHandle annots = from.getObject(page).getKey("/Annots");
                for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                    QPDFObjectHandle annot = annots.getArrayItem(i);
                    if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Link")) {
                        continue;
                    }
                    QPDFObjectHandle made = destinationsPlacedLink(out, annot, at, placed, renames);
                    if (made.isNull()) {
                        continue;
                    }
                    QPDFObjectHandle shownOn = at.shownOn;
                    if (!shownOn.getKey("/Annots").isArray()) {
                        shownOn.replaceKey("/Annots", QPDFObjectHandle::newArray());
                    }
                    shownOn.getKey("/Annots").appendItem(made);
                }
            }
        }
        writeNamedDestinations(out, names);
        return writePdf(out);
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("links of compared pages"), e);
    }
    return {};
}
