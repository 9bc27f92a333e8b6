#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <set>

class QPDF;
class QPDFObjGen;
class QPDFObjectHandle;

// A document's layer (optional-content) tree, read and shown or hidden
// through qpdf. See qpdf/QpdfTools.h for the rules every qpdf routine keeps.
namespace QpdfTools {

// One node of a document's layer (optional-content) tree.
struct Layer
{
    qint32 id = -1;       // index of the group in /OCGs; -1 for a heading that is no group
    QString name;         // the group's /Name, or "Layer <id + 1>"; a heading's label
    bool on = true;       // shown under the default configuration (headings: true)
    bool locked = false;  // listed in /D /Locked (headings: false)
    QList<Layer> children;
};

// The layer tree of document bytes (an in-memory file named "document") or of
// a file, as readLayers gives it. False on a qpdf failure, logged as "layers" or
// "layers of <path>" and put into *error; what was read before stays in *layers.
bool readLayersFromBytes(const QByteArray& pdf, const QByteArray& password, QList<Layer>* layers,
                         QString* error);
bool readLayersFromFile(const QString& path, const QByteArray& password, QList<Layer>* layers,
                        QString* error);

// The tree of /OCProperties: /D /Order's nesting when it names known groups,
// else every group of /OCGs in order, flat; empty without layers. At most
// 10,000 groups are read, 100,000 items of each array, /Order to depth 32 and
// 100,000 nodes in all. Always true.
bool readLayers(QPDF& qpdf, QList<Layer>* layers);

// The node of group index i: its name, on unless in off, locked when in locked.
Layer layerFromGroup(int index, QPDFObjectHandle group, const std::set<QPDFObjGen>& off,
                     const std::set<QPDFObjGen>& locked);

// Appends the nodes of one /Order array to *out: groups known to index (as
// copies of their flat entries), labelled arrays as headings, and an unlabelled
// array as the children of the node before it (or at this level when there is
// none). Arrays deeper than 32 and items past 100,000 are not read.
void layersFromOrder(QPDFObjectHandle order, const std::map<QPDFObjGen, int>& index, const QList<Layer>& flat,
                     QList<Layer>* out, int depth);

// The object identities of the first 100,000 items of an array; empty for
// anything but an array. Direct objects all share the identity 0 0.
std::set<QPDFObjGen> objectIdSet(QPDFObjectHandle array);

// The document rewritten so that its default configuration shows exactly the
// groups whose visibility entry is true (groups past the list's end: shown,
// locked ones: as they were), with /BaseState /ON and /ON and /OFF listing
// every group. Empty on failure: *error says why (logged as "layer
// visibility"); empty with *error empty when the document has no layers, or,
// with *lockedRefused set, when the list would change a locked group.
QByteArray setLayerVisibility(const QByteArray& pdf, const QByteArray& password, const QList<bool>& visibility,
                              QString* error, bool* lockedRefused = nullptr);

} // namespace QpdfTools
