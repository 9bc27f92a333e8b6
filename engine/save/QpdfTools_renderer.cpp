// QpdfTools: what the renderer changes in a document while showing it, dropped from whole files and taken back from updates.
#include "save/QpdfToolsSave.h"

#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cmath>
#include <string>
#include <vector>

// PDFium changes a document while it loads, draws and prints its pages: it
// draws an appearance for every annotation that has none (marking it with
// its own key /PDFIUM_HasGeneratedAP) and then fits a note's or an ink
// mark's /Rect to what it drew, draws every widget of a form anew, makes an
// annotation written inside a page's /Annots array an object of its own,
// gives the catalog a form dictionary with default resources when a free
// text needs a font, writes /F 0 where flags were set back to none and
// /Rotate 0 where a rotation was set back to what the page inherits, and
// names itself the producer of a document it takes pages into. None of
// it is the user's: an update over the bytes the document was read from
// takes all of it back, so that only the edits' own changes are written.

namespace {

constexpr const char* rendererPrefix = "/PDFIUM_";
// How far up a widget's field tree its value is looked for.
constexpr int rendererMaxFieldDepth = 32;
// How deep into an object's direct dictionaries and arrays its numbers are
// given back their file's text.
constexpr int rendererMaxNumberDepth = 32;

bool rendererIsName(QPDFObjectHandle object, const char* name)
{
    return object.isName() && object.getName() == name;
}

bool rendererIsAnnotation(QPDFObjectHandle dictionary)
{
    return dictionary.isDictionary() &&
           (rendererIsName(dictionary.getKey("/Type"), "/Annot") ||
            (dictionary.getKey("/Subtype").isName() && dictionary.getKey("/Rect").isArray()));
}

// What a widget shows as its value: its own state and the first /V up its
// field tree.
QByteArray rendererFieldValue(QPDFObjectHandle widget)
{
    QByteArray value = QpdfTools::objectFingerprint(widget.getKey("/AS"), 1);
    QPDFObjectHandle node = widget;
    for (int depth = 0; node.isDictionary() && depth < rendererMaxFieldDepth; ++depth) {
        if (node.hasKey("/V")) {
            return value + ' ' + QpdfTools::objectFingerprint(node.getKey("/V"), 1);
        }
        node = node.getKey("/Parent");
    }
    return value;
}

// A number of the source as a value of saved, with its own text.
QPDFObjectHandle rendererNumberCopy(QPDFObjectHandle number)
{
    return number.isInteger() ? QPDFObjectHandle::newInteger(number.getIntValue())
                              : QPDFObjectHandle::newReal(number.getRealValue());
}

// Whether now, a number the renderer wrote, is was, the file's, at the
// renderer's precision though written otherwise.
bool rendererRoundedNumber(QPDFObjectHandle now, QPDFObjectHandle was)
{
    return now.isNumber() && was.isNumber() && !now.isIndirect() && !was.isIndirect() &&
           now.unparse() != was.unparse() &&
           QpdfTools::objectFingerprint(now, 1) == QpdfTools::objectFingerprint(was, 1);
}

// The numbers of now (a dictionary or an array) that the renderer only
// rounded go back to the text was (the same object in the source) has them
// in, through direct dictionaries and arrays of the same shape in both: a
// changed object is written with the file's numbers. True when now changed.
bool rendererKeepFileNumbers(QPDFObjectHandle now, QPDFObjectHandle was, int depth)
{
    if (depth > rendererMaxNumberDepth) {
        return false;
    }
    bool changed = false;
    const auto nested = [&changed, depth](QPDFObjectHandle item, QPDFObjectHandle old) {
        if (!item.isIndirect() && !old.isIndirect() &&
            ((item.isDictionary() && old.isDictionary()) || (item.isArray() && old.isArray()))) {
            changed = rendererKeepFileNumbers(item, old, depth + 1) || changed;
        }
    };
    if (now.isDictionary() && was.isDictionary()) {
        for (const std::string& key : now.getKeys()) {
            QPDFObjectHandle item = now.getKey(key);
            QPDFObjectHandle old = was.getKey(key);
            if (rendererRoundedNumber(item, old)) {
                now.replaceKey(key, rendererNumberCopy(old));
                changed = true;
            } else {
                nested(item, old);
            }
        }
    } else if (now.isArray() && was.isArray() && now.getArrayNItems() == was.getArrayNItems()) {
        const int count = now.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle item = now.getArrayItem(i);
            QPDFObjectHandle old = was.getArrayItem(i);
            if (rendererRoundedNumber(item, old)) {
                now.setArrayItem(i, rendererNumberCopy(old));
                changed = true;
            } else {
                nested(item, old);
            }
        }
    }
    return changed;
}

// A value of the source copied into saved: the same text, its references
// naming saved's objects of the same numbers.
QPDFObjectHandle rendererCopy(QPDF& saved, QPDFObjectHandle value)
{
    return QPDFObjectHandle::parse(&saved, value.unparse());
}

// Sets key of now to what it is in was, or takes it out when was has none.
void rendererPutBack(QPDF& saved, QPDFObjectHandle now, QPDFObjectHandle was, const char* key)
{
    if (was.hasKey(key)) {
        now.replaceKey(key, rendererCopy(saved, was.getKey(key)));
    } else {
        now.removeKey(key);
    }
}

// The renderer's own keys of one dictionary out; true when it had any. An
// appearance it marked as drawn by itself goes with them unless the
// annotation's /NM is in keep; it goes into dropped when given.
bool rendererDropKeys(QPDFObjectHandle dictionary, const QSet<QString>& keep,
                      std::vector<QPDFObjectHandle>* dropped)
{
    if (!dictionary.isDictionary()) {
        return false;
    }
    std::vector<std::string> own;
    for (const std::string& key : dictionary.getKeys()) {
        if (key.rfind(rendererPrefix, 0) == 0) {
            own.push_back(key);
        }
    }
    if (own.empty()) {
        return false;
    }
    QPDFObjectHandle generated = dictionary.getKey("/PDFIUM_HasGeneratedAP");
    if (generated.isBool() && generated.getBoolValue() &&
        !keep.contains(QpdfTools::textValue(dictionary.getKey("/NM"))) && dictionary.hasKey("/AP")) {
        if (dropped) {
            dropped->push_back(dictionary.getKey("/AP"));
        }
        dictionary.removeKey("/AP");
    }
    for (const std::string& key : own) {
        dictionary.removeKey(key);
    }
    return true;
}

// Takes back from now, an annotation, what the renderer changed in was, the
// same annotation in the source. An appearance it drew where there was none
// (or, for a widget whose value stayed, drew anew) goes back to the source's,
// with the rectangle it fitted to the drawing; flags set back to none go
// back to none. True when now changed.
bool rendererTakeBackAnnotation(QPDF& saved, QPDFObjectHandle now, QPDFObjectHandle was,
                                const QSet<QString>& keep)
{
    QPDFObjectHandle marker = now.getKey("/PDFIUM_HasGeneratedAP");
    const bool marked = marker.isBool() && marker.getBoolValue();
    bool changed = rendererDropKeys(now, keep, nullptr);
    if (!rendererIsAnnotation(was)) {
        return changed;
    }
    const bool widget = rendererIsName(now.getKey("/Subtype"), "/Widget");
    const bool kept = keep.contains(QpdfTools::textValue(now.getKey("/NM")));
    const bool valueChanged = widget && rendererFieldValue(now) != rendererFieldValue(was);
    const bool appearanceDiffers =
        QpdfTools::objectFingerprint(now.getKey("/AP"), 1) != QpdfTools::objectFingerprint(was.getKey("/AP"), 1);
    const bool drawn = !kept && !valueChanged &&
                       (marked || (appearanceDiffers && (widget || !was.hasKey("/AP"))));
    if (drawn) {
        if (!was.hasKey("/AP")) {
            rendererPutBack(saved, now, was, "/Rect");
        }
        rendererPutBack(saved, now, was, "/AP");
        changed = true;
    }
    QPDFObjectHandle flags = now.getKey("/F");
    if (!was.hasKey("/F") && flags.isInteger() && flags.getIntValue() == 0) {
        now.removeKey("/F");
        changed = true;
    }
    return changed;
}

// The items of now, an /Annots array, that the renderer made objects of
// their own out of annotations written in was (the source's array) go back
// to being written in the array. True when now changed.
bool rendererTakeBackAnnots(QPDF& saved, QPDF& source, QPDFObjectHandle now, QPDFObjectHandle was,
                            const QSet<QString>& keep)
{
    if (!now.isArray()) {
        return false;
    }
    bool changed = false;
    for (QPDFObjectHandle item : now.aitems()) {
        if (!item.isIndirect()) {
            changed = rendererDropKeys(item, keep, nullptr) || changed;
        }
    }
    if (!was.isArray()) {
        return changed;
    }
    std::vector<QPDFObjectHandle> written;
    for (QPDFObjectHandle item : was.aitems()) {
        if (!item.isIndirect() && item.isDictionary()) {
            written.push_back(item);
        }
    }
    if (written.empty()) {
        return changed;
    }
    const int count = now.getArrayNItems();
    for (int i = 0; i < count && !written.empty(); ++i) {
        QPDFObjectHandle item = now.getArrayItem(i);
        if (!item.isIndirect() || !item.isDictionary() || !source.getObject(item.getObjGen()).isNull()) {
            continue;
        }
        for (auto it = written.begin(); it != written.end(); ++it) {
            QPDFObjectHandle copy = item.shallowCopy();
            rendererTakeBackAnnotation(saved, copy, *it, keep);
            if (QpdfTools::sameObject(copy, *it)) {
                now.setArrayItem(i, rendererCopy(saved, *it));
                written.erase(it);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// A page's rotation set back to what it inherits, and an /Annots array left
// empty where there was none, go; annotations made objects of their own go
// back into the array.
bool rendererTakeBackPage(QPDF& saved, QPDF& source, QPDFObjectHandle now, QPDFObjectHandle was,
                          const QSet<QString>& keep)
{
    bool changed = false;
    QPDFObjectHandle rotate = now.getKey("/Rotate");
    if (!was.hasKey("/Rotate") && rotate.isNumber()) {
        const double degrees = rotate.getNumericValue();
        if (std::isfinite(degrees) && std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0) ==
                                          double(QpdfTools::pageRotation(was))) {
            now.removeKey("/Rotate");
            changed = true;
        }
    }
    QPDFObjectHandle annots = now.getKey("/Annots");
    if (!was.hasKey("/Annots") && annots.isArray() && !annots.isIndirect() && annots.getArrayNItems() == 0) {
        now.removeKey("/Annots");
        changed = true;
    } else if (!annots.isIndirect()) {
        changed = rendererTakeBackAnnots(saved, source, annots, was.getKey("/Annots"), keep) || changed;
    }
    return changed;
}

// The default appearance and resources the renderer gives a form, or a form
// of nothing else it makes, go.
bool rendererTakeBackForm(QPDFObjectHandle now, QPDFObjectHandle was)
{
    bool changed = false;
    for (const char* key : {"/DA", "/DR"}) {
        if (now.hasKey(key) && !was.hasKey(key)) {
            now.removeKey(key);
            changed = true;
        }
    }
    return changed;
}

bool rendererOnlyDefaults(QPDFObjectHandle form)
{
    if (!form.isDictionary()) {
        return false;
    }
    for (const std::string& key : form.getKeys()) {
        QPDFObjectHandle value = form.getKey(key);
        const bool empty = value.isArray() && value.getArrayNItems() == 0;
        if (key != "/DA" && key != "/DR" && !(key == "/Fields" && empty)) {
            return false;
        }
    }
    return true;
}

bool rendererTakeBackCatalog(QPDFObjectHandle now, QPDFObjectHandle was)
{
    QPDFObjectHandle form = now.getKey("/AcroForm");
    if (!was.hasKey("/AcroForm")) {
        if (now.hasKey("/AcroForm") && rendererOnlyDefaults(form)) {
            now.removeKey("/AcroForm");
            return true;
        }
        return false;
    }
    QPDFObjectHandle old = was.getKey("/AcroForm");
    return !form.isIndirect() && !old.isIndirect() && form.isDictionary() && old.isDictionary() &&
           rendererTakeBackForm(form, old);
}

// The renderer signs the document information as its producer when it
// takes pages in from another file: the file's own producer goes back.
bool rendererTakeBackInfo(QPDF& saved, QPDFObjectHandle now, QPDFObjectHandle was)
{
    QPDFObjectHandle producer = now.getKey("/Producer");
    if (!producer.isString() || producer.getUTF8Value() != "PDFium" ||
        (was.getKey("/Producer").isString() && was.getKey("/Producer").getUTF8Value() == "PDFium")) {
        return false;
    }
    rendererPutBack(saved, now, was, "/Producer");
    return true;
}

} // namespace

int QpdfTools::dropRendererAppearances(QPDF& qpdf, const QSet<QString>& keep,
                                       std::vector<QPDFObjectHandle>* dropped)
{
    int changed = 0;
    for (QPDFObjectHandle object : qpdf.getAllObjects()) {
        changed += rendererDropKeys(object.isStream() ? object.getDict() : object, keep, dropped) ? 1 : 0;
    }
    // Annotations written straight into a page's list are no objects of their
    // own. A page tree that does not read has no such list to look at.
    try {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            QPDFObjectHandle list = page.getObjectHandle().getKey("/Annots");
            if (!list.isArray()) {
                continue;
            }
            for (QPDFObjectHandle annot : list.aitems()) {
                if (!annot.isIndirect()) {
                    changed += rendererDropKeys(annot, keep, dropped) ? 1 : 0;
                }
            }
        }
    } catch (const std::exception&) {
        return changed;
    }
    return changed;
}

int QpdfTools::dropRendererAppearances(const std::vector<QPDFObjectHandle>& objects, const QSet<QString>& keep,
                                       std::vector<QPDFObjectHandle>* dropped)
{
    int changed = 0;
    const auto dropDirectItems = [&](QPDFObjectHandle list) {
        if (!list.isArray()) {
            return;
        }
        for (QPDFObjectHandle item : list.aitems()) {
            if (!item.isIndirect()) {
                changed += rendererDropKeys(item, keep, dropped) ? 1 : 0;
            }
        }
    };
    for (QPDFObjectHandle object : objects) {
        if (object.isArray()) {
            dropDirectItems(object);
            continue;
        }
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        changed += rendererDropKeys(dictionary, keep, dropped) ? 1 : 0;
        if (dictionary.isDictionary()) {
            QPDFObjectHandle list = dictionary.getKey("/Annots");
            if (!list.isIndirect()) {
                dropDirectItems(list);
            }
        }
    }
    return changed;
}

int QpdfTools::takeBackRendererChanges(QPDF& saved, QPDF& source, const std::vector<QPDFObjectHandle>& objects,
                                       const QSet<QString>& keep)
{
    QPDFObjectHandle root = saved.getTrailer().getKey("/Root");
    QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
    const QPDFObjGen rootId = root.isIndirect() ? root.getObjGen() : QPDFObjGen();
    const QPDFObjGen formId = form.isIndirect() ? form.getObjGen() : QPDFObjGen();
    QPDFObjectHandle info = saved.getTrailer().getKey("/Info");
    const QPDFObjGen infoId = info.isIndirect() ? info.getObjGen() : QPDFObjGen();
    int changed = 0;
    for (QPDFObjectHandle object : objects) {
        if (!object.isIndirect()) {
            continue;
        }
        QPDFObjectHandle was = source.getObject(object.getObjGen());
        QPDFObjectHandle now = object.isStream() ? object.getDict() : object;
        bool touched = rendererKeepFileNumbers(now, was.isStream() ? was.getDict() : was, 0);
        if (was.isNull()) {
            // A new annotation keeps only the appearances its edit asked for.
            touched = rendererDropKeys(now, keep, nullptr);
        } else if (object.isArray()) {
            touched = rendererTakeBackAnnots(saved, source, object, was, keep) || touched;
        } else if (!now.isDictionary() || !was.isDictionary()) {
            changed += touched ? 1 : 0;
            continue;
        } else if (object.getObjGen() == rootId) {
            touched = rendererTakeBackCatalog(now, was) || touched;
        } else if (object.getObjGen() == formId) {
            touched = rendererTakeBackForm(now, was) || touched;
        } else if (object.getObjGen() == infoId) {
            touched = rendererTakeBackInfo(saved, now, was) || touched;
        } else if (rendererIsName(now.getKey("/Type"), "/Page")) {
            touched = rendererTakeBackPage(saved, source, now, was, keep) || touched;
        } else if (rendererIsAnnotation(now)) {
            touched = rendererTakeBackAnnotation(saved, now, was, keep) || touched;
        } else {
            touched = rendererDropKeys(now, keep, nullptr) || touched;
        }
        changed += touched ? 1 : 0;
    }
    return changed;
}
