// Redactor: the layers a document hides by default, and taking them out of its configuration.
#include "security/RedactorSanitize.h"

#include "security/RedactorFonts.h"

namespace {

// Nested arrays of a configuration are cleaned down to this depth.
constexpr int layersMaxDepth = 32;

// The lists of a configuration that name groups, in the order they are cleaned.
const char* const layersLists[] = {"/Order", "/ON", "/OFF", "/RBGroups", "/Locked"};

// A list the configuration lacks comes back as null, which removeIdsFromArray() ignores.
void layersCleanConfiguration(QPDFObjectHandle config, const std::set<QPDFObjGen>& hidden)
{
    if (!config.isDictionary()) {
        return;
    }
    for (const char* list : layersLists) {
        Redactor::removeIdsFromArray(config.getKey(list), hidden, 0);
    }
}

} // namespace

namespace Redactor {

// A group is hidden when /OFF names it, or when the base state is off and /ON doesn't. /OFF wins
// if both name it. Only the default configuration /D is asked.
std::set<QPDFObjGen> hiddenLayers(QPDF& document)
{
    std::set<QPDFObjGen> hidden;
    QPDFObjectHandle properties = document.getRoot().getKey("/OCProperties");
    if (!properties.isDictionary()) {
        return hidden;
    }
    QPDFObjectHandle config = properties.getKey("/D");
    QPDFObjectHandle groups = properties.getKey("/OCGs");
    if (!config.isDictionary() || !groups.isArray()) {
        return hidden;
    }
    const bool offByDefault = nameOrEmpty(config.getKey("/BaseState")) == "/OFF";
    std::set<QPDFObjGen> on;
    std::set<QPDFObjGen> off;
    addIndirectIds(config.getKey("/ON"), on);
    addIndirectIds(config.getKey("/OFF"), off);
    for (QPDFObjectHandle group : groups.aitems()) {
        // A direct object has no id by which the lists could refer to it.
        if (!group.isIndirect()) {
            continue;
        }
        const QPDFObjGen id = group.getObjGen();
        if (off.count(id) != 0 || (offByDefault && on.count(id) == 0)) {
            hidden.insert(id);
        }
    }
    return hidden;
}

void addIndirectIds(QPDFObjectHandle array, std::set<QPDFObjGen>& ids)
{
    if (!array.isArray()) {
        return;
    }
    for (QPDFObjectHandle item : array.aitems()) {
        if (item.isIndirect()) {
            ids.insert(item.getObjGen());
        }
    }
}

// Edits the array in place and follows nested arrays, as found in /Order and /RBGroups. The depth
// limit also ends arrays that contain themselves through references.
void removeIdsFromArray(QPDFObjectHandle array, const std::set<QPDFObjGen>& ids, int depth)
{
    if (!array.isArray() || depth > layersMaxDepth) {
        return;
    }
    // Runs backwards because erasing moves the later items down; going forwards would skip the one
    // after each erased item.
    for (int i = array.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (item.isIndirect() && ids.count(item.getObjGen()) != 0) {
            array.eraseItem(i);
        } else if (item.isArray()) {
            removeIdsFromArray(item, ids, depth + 1);
        }
    }
}

// The set has to be collected with hiddenLayers() beforehand, since that reads the very lists
// emptied here. The other configurations are cleaned as well, so that none still names a removed
// group.
void removeHiddenLayers(QPDF& document, const std::set<QPDFObjGen>& hidden)
{
    QPDFObjectHandle root = document.getRoot();
    QPDFObjectHandle properties = root.getKey("/OCProperties");
    if (!properties.isDictionary()) {
        return;
    }
    removeIdsFromArray(properties.getKey("/OCGs"), hidden, 0);
    layersCleanConfiguration(properties.getKey("/D"), hidden);
    QPDFObjectHandle configs = properties.getKey("/Configs");
    if (configs.isArray()) {
        for (QPDFObjectHandle config : configs.aitems()) {
            layersCleanConfiguration(config, hidden);
        }
    }
    // Fetched again after the cleaning: once no group is left, the configurations have nothing to
    // control and the whole entry goes.
    QPDFObjectHandle groups = properties.getKey("/OCGs");
    if (!groups.isArray() || groups.getArrayNItems() == 0) {
        root.removeKey("/OCProperties");
    }
}

} // namespace Redactor
