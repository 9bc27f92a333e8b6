// QpdfTools: reading the layer (optional-content) tree and rewriting the default visibility.
#include "layers/QpdfToolsLayers.h"

#include "qpdf/QpdfTools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <stdexcept>

namespace {

// Limits on what is read of a document's layers: a hostile file can make each
// of these lists as long as the file allows, and /Order arrays can refer to one
// another (even to themselves) so that a small file describes a tree of
// astronomical size. Real documents stay far below every one of them.
constexpr int layersMaxGroups = 10000;
constexpr int layersMaxItems = 100000;   // read of any one array
constexpr int layersMaxDepth = 32;       // /Order nesting, the top level being 0
constexpr int layersMaxNodes = 100000;   // nodes of the whole tree
constexpr int layersMaxVisits = 1000000; // /Order items looked at in all

// What is left of the whole tree's allowance while /Order is walked.
struct LayersBudget
{
    int nodes = layersMaxNodes;
    int visits = layersMaxVisits;
};

QString layersLabel(QPDFObjectHandle array)
{
    if (array.getArrayNItems() == 0) {
        return {};
    }
    QPDFObjectHandle first = array.getArrayItem(0);
    return first.isString() ? QpdfTools::textValue(first) : QString();
}

void layersWalkOrder(QPDFObjectHandle order, const std::map<QPDFObjGen, int>& index,
                     const QList<QpdfTools::Layer>& flat, QList<QpdfTools::Layer>* out, int depth,
                     LayersBudget& budget)
{
    if (!order.isArray() || depth > layersMaxDepth) {
        return;
    }
    const int count = std::min(order.getArrayNItems(), layersMaxItems);
    for (int i = 0; i < count && budget.visits > 0 && budget.nodes > 0; ++i) {
        --budget.visits;
        QPDFObjectHandle item = order.getArrayItem(i);
        if (item.isArray()) {
            const QString label = layersLabel(item);
            QList<QpdfTools::Layer> children;
            layersWalkOrder(item, index, flat, &children, depth + 1, budget);
            if (!label.isEmpty()) {
                --budget.nodes;
                QpdfTools::Layer heading;
                heading.id = -1;
                heading.name = label;
                heading.on = true;
                heading.locked = false;
                heading.children = std::move(children);
                out->append(std::move(heading));
            } else if (!out->isEmpty()) {
                // An unlabelled array after a group holds that group's sub-layers.
                out->last().children.append(children);
            } else {
                out->append(children);
            }
        } else if (item.isDictionary()) {
            const auto known = index.find(item.getObjGen());
            if (known != index.end()) {
                --budget.nodes;
                out->append(flat.at(known->second));
            }
        }
    }
}

// Opens a document with open and reads its layers; a qpdf failure is reported
// under label.
template <typename Open>
bool layersRead(const QString& label, QList<QpdfTools::Layer>* layers, QString* error, Open&& open)
{
    QList<QpdfTools::Layer> local;
    QList<QpdfTools::Layer>& out = layers ? *layers : local;
    out.clear();
    try {
        QPDF qpdf;
        open(qpdf);
        return QpdfTools::readLayers(qpdf, &out);
    } catch (const std::exception& e) {
        return QpdfTools::writeLog(error, label, e);
    } catch (...) {
        return QpdfTools::writeLog(error, label, std::runtime_error("unknown exception"));
    }
}

// The groups that /D leaves hidden: those in /OFF, and when /BaseState is
// /OFF also every group not in /ON.
struct LayersState
{
    std::set<QPDFObjGen> off;
    std::set<QPDFObjGen> on;
    std::set<QPDFObjGen> locked;
    bool baseOff = false;

    explicit LayersState(QPDFObjectHandle config)
    {
        if (!config.isDictionary()) {
            return;
        }
        off = QpdfTools::objectIdSet(config.getKey("/OFF"));
        on = QpdfTools::objectIdSet(config.getKey("/ON"));
        locked = QpdfTools::objectIdSet(config.getKey("/Locked"));
        baseOff = QpdfTools::nameValue(config.getKey("/BaseState")) == QLatin1String("/OFF");
    }

    bool isOn(const QPDFObjGen& id) const { return off.count(id) == 0 && !(baseOff && on.count(id) == 0); }
};

} // namespace

bool QpdfTools::readLayersFromBytes(const QByteArray& pdf, const QByteArray& password, QList<Layer>* layers,
                                    QString* error)
{
    return layersRead(QStringLiteral("layers"), layers, error,
                      [&](QPDF& qpdf) { openPdf(qpdf, pdf, password); });
}

bool QpdfTools::readLayersFromFile(const QString& path, const QByteArray& password, QList<Layer>* layers,
                                   QString* error)
{
    return layersRead(QStringLiteral("layers of %1").arg(path), layers, error,
                      [&](QPDF& qpdf) { openPdfFile(qpdf, path, password); });
}

bool QpdfTools::readLayers(QPDF& qpdf, QList<Layer>* layers)
{
    layers->clear();
    QPDFObjectHandle properties = qpdf.getRoot().getKey("/OCProperties");
    if (!properties.isDictionary()) {
        return true;
    }
    QPDFObjectHandle groups = properties.getKey("/OCGs");
    QPDFObjectHandle config = properties.getKey("/D");
    if (!groups.isArray()) {
        return true;
    }
    LayersState state(config);
    std::map<QPDFObjGen, int> index;
    QList<Layer> flat;
    const int count = std::min(groups.getArrayNItems(), layersMaxGroups);
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle group = groups.getArrayItem(i);
        const QPDFObjGen id = group.getObjGen();
        if (!state.isOn(id)) {
            state.off.insert(id);
        }
        index[id] = i;
        flat.append(layerFromGroup(i, group, state.off, state.locked));
    }
    if (config.isDictionary()) {
        LayersBudget budget;
        layersWalkOrder(config.getKey("/Order"), index, flat, layers, 0, budget);
    }
    if (layers->isEmpty()) {
        *layers = flat;
    }
    return true;
}

QpdfTools::Layer QpdfTools::layerFromGroup(int index, QPDFObjectHandle group, const std::set<QPDFObjGen>& off,
                                           const std::set<QPDFObjGen>& locked)
{
    Layer layer;
    layer.id = index;
    if (group.isDictionary()) {
        layer.name = textValue(group.getKey("/Name"));
    }
    if (layer.name.isEmpty()) {
        layer.name = QStringLiteral("Layer %1").arg(index + 1);
    }
    const QPDFObjGen id = group.getObjGen();
    layer.on = off.count(id) == 0;
    layer.locked = locked.count(id) != 0;
    return layer;
}

void QpdfTools::layersFromOrder(QPDFObjectHandle order, const std::map<QPDFObjGen, int>& index,
                                const QList<Layer>& flat, QList<Layer>* out, int depth)
{
    LayersBudget budget;
    layersWalkOrder(order, index, flat, out, depth, budget);
}

std::set<QPDFObjGen> QpdfTools::objectIdSet(QPDFObjectHandle array)
{
    std::set<QPDFObjGen> ids;
    if (!array.isArray()) {
        return ids;
    }
    const int count = std::min(array.getArrayNItems(), layersMaxItems);
    for (int i = 0; i < count; ++i) {
        ids.insert(array.getArrayItem(i).getObjGen());
    }
    return ids;
}

QByteArray QpdfTools::setLayerVisibility(const QByteArray& pdf, const QByteArray& password,
                                         const QList<bool>& visibility, QString* error, bool* lockedRefused)
{
    if (lockedRefused) {
        *lockedRefused = false;
    }
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle properties = qpdf.getRoot().getKey("/OCProperties");
        if (!properties.isDictionary()) {
            return {};
        }
        QPDFObjectHandle groups = properties.getKey("/OCGs");
        if (!groups.isArray()) {
            return {};
        }
        QPDFObjectHandle config = properties.getKey("/D");
        if (!config.isDictionary()) {
            config = QPDFObjectHandle::newDictionary();
            properties.replaceKey("/D", config);
        }
        const LayersState state(config);
        QPDFObjectHandle shown = QPDFObjectHandle::newArray();
        QPDFObjectHandle hidden = QPDFObjectHandle::newArray();
        const int count = groups.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle group = groups.getArrayItem(i);
            const QPDFObjGen id = group.getObjGen();
            bool on = i >= visibility.size() || visibility.at(i);
            if (state.locked.count(id) != 0) {
                // The document fixes these; asking to switch one refuses the whole
                // change, and those the list does not name stay as they are.
                const bool current = state.isOn(id);
                if (i < visibility.size() && on != current) {
                    if (lockedRefused) {
                        *lockedRefused = true;
                    }
                    return {};
                }
                on = current;
            }
            (on ? shown : hidden).appendItem(group);
        }
        config.replaceKey("/BaseState", QPDFObjectHandle::newName("/ON"));
        config.replaceKey("/ON", shown);
        config.replaceKey("/OFF", hidden);
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        writeLog(error, QStringLiteral("layer visibility"), e);
        return {};
    } catch (...) {
        writeLog(error, QStringLiteral("layer visibility"), std::runtime_error("unknown exception"));
        return {};
    }
}
