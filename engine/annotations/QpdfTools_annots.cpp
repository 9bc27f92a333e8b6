// QpdfTools: finding an annotation by name, the opacity graphics state of its appearance, and completing a new one.
#include "annotations/QpdfToolsAnnots.h"

#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfTools.h"
#include "syntax/PdfNumber.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <stdexcept>
#include <string>

namespace {

// The dictionary under key in dict as a shallow copy, or a new one.
QPDFObjectHandle annotsQpdfOwnDictionary(QPDFObjectHandle dict, const char* key)
{
    // A resource dictionary may be shared with other streams, so the caller changes a copy; the
    // copy does nothing until it is put back under its key with replaceKey.
    QPDFObjectHandle value = dict.getKey(key);
    return value.isDictionary() ? value.shallowCopy() : QPDFObjectHandle::newDictionary();
}

} // namespace

QPDFObjectHandle QpdfTools::pageAnnots(QPDF& qpdf, int page)
{
    std::vector<QPDFObjectHandle> pages = allPages(qpdf);
    // The range is tested before at(), so a page outside the document gives null here and not an
    // exception.
    QPDFObjectHandle annots = page >= 0 && size_t(page) < pages.size() ? pages.at(size_t(page)).getKey("/Annots")
                                                                        : QPDFObjectHandle::newNull();
    // The handle refers to the document's own array: completeAnnot's setArrayItem on it changes
    // the page itself.
    return annots.isArray() ? annots : QPDFObjectHandle::newNull();
}

QPDFObjectHandle QpdfTools::namedAnnot(QPDFObjectHandle page, const QString& name)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray() || name.isEmpty()) {
        return QPDFObjectHandle::newNull();
    }
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        // "#3" gives index 3. A name that starts with "#" is settled here: when the rest is no
        // number or lies outside the array the answer is null, and the /NM strings are not
        // searched.
        const int index = name.mid(1).toInt(&ok);
        QPDFObjectHandle annot = ok && index >= 0 && index < annots.getArrayNItems() ? annots.getArrayItem(index)
                                                                                      : QPDFObjectHandle::newNull();
        return annot.isDictionary() ? annot : QPDFObjectHandle::newNull();
    }
    // Several annotations may share a name: the first is the one the page
    // view selects and the engine finds, so it is the one changed.
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (annot.isDictionary() && annot.getKey("/NM").isString() &&
            QpdfTools::textValue(annot.getKey("/NM")) == name) {
            return annot;
        }
    }
    return QPDFObjectHandle::newNull();
}

QByteArray QpdfTools::setAnnotOpacity(const QByteArray& pdf, const QByteArray& password, int page,
                                      const QString& name, double opacity, QString* error)
{
    const QString label = QStringLiteral("annotation opacity");
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        if (page < 0 || size_t(page) >= pages.size()) {
            return {};
        }
        QPDFObjectHandle annot = namedAnnot(pages.at(size_t(page)).getObjectHandle(), name);
        if (!annot.isDictionary()) {
            return {};
        }
        // An /N that is a dictionary of appearance states, as check boxes have, is no stream
        // either and ends here with nothing changed.
        QPDFObjectHandle appearance = annot.getKey("/AP").getKey("/N");
        if (!appearance.isStream()) {
            return {};
        }
        // The operators have to be decoded before text can be put in front of them. A filter qpdf
        // cannot undo at this level throws, and the catch below reports it.
        const std::shared_ptr<Buffer> data = appearance.getStreamData(qpdf_dl_generalized);

        QPDFObjectHandle streamDict = appearance.getDict();
        // Resources and states are both copies, so each has to be replaced in its parent further
        // down. Other entries, such as fonts, come along with the copy.
        QPDFObjectHandle resources = annotsQpdfOwnDictionary(streamDict, "/Resources");
        QPDFObjectHandle states = annotsQpdfOwnDictionary(resources, "/ExtGState");
        const std::string o = PdfNumber::text(opacity, 3, PdfNumber::Zeros::Kept).toStdString();
        // /CA governs strokes and /ca fills; both take the same number so that outlines and
        // interiors fade alike.
        states.replaceKey("/QvCA", QPDFObjectHandle::parse("<< /Type /ExtGState /CA " + o + " /ca " + o + " >>"));
        resources.replaceKey("/ExtGState", states);
        streamDict.replaceKey("/Resources", resources);

        // The state is selected before the first drawing operator, so it applies from the start. A
        // second call puts another such line in front; both select the same /QvCA, which by then
        // holds the new opacity. moveRedraw looks for exactly these bytes, so the two texts must
        // stay equal.
        std::string content = "/QvCA gs\n";
        content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        // The null filter and parameters take the old /Filter and /DecodeParms away. The content
        // is plain now, and a reader would otherwise try to decode it.
        appearance.replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        annot.replaceKey("/CA", realNumber(opacity, 3));
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        writeLog(error, label, e);
    } catch (...) {
        writeLog(error, label, std::runtime_error("unknown exception"));
    }
    return {};
}

QByteArray QpdfTools::completeAnnot(const QByteArray& pdf, const QByteArray& password, int page, int index,
                                    const QString& name, int target, bool group,
                                    const QList<QPair<QString, QString>>& texts, QString* error)
{
    const QString label = QStringLiteral("complete the annotation");
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle annots = pageAnnots(qpdf, page);
        // Without an array the count is 0, so no index passes and the check below refuses the
        // call.
        const int count = annots.isArray() ? annots.getArrayNItems() : 0;
        QPDFObjectHandle annot = index >= 0 && index < count ? annots.getArrayItem(index) : QPDFObjectHandle();
        // Everything is checked before the first change. With 3 entries a target of 2 passes and 3
        // is refused; a negative target means there is no parent to link. The name guards against
        // an index that now belongs to another entry.
        if (!annot.isDictionary() || textValue(annot.getKey("/NM")) != name || target >= count ||
            (target >= 0 && !annots.getArrayItem(target).isDictionary())) {
            throw std::runtime_error("the annotation is not where it was made");
        }
        if (target >= 0) {
            // Only an object of its own can be pointed at.
            QPDFObjectHandle parent = annots.getArrayItem(target);
            if (!parent.isIndirect()) {
                parent = qpdf.makeIndirectObject(parent);
                // The array must hold the same new object that /IRT points at, or the reply would
                // name a parent that is not among the page's annotations.
                annots.setArrayItem(target, parent);
            }
            annot.replaceKey("/IRT", parent);
            // Without group /RT is left as it is; where it is absent, PDF takes /IRT as a plain
            // reply.
            if (group) {
                annot.replaceKey("/RT", QPDFObjectHandle::newName("/Group"));
            }
            annot.removeKey("/QuorvaleIRT");
            annot.removeKey("/QuorvaleRT");
        }
        for (const QPair<QString, QString>& text : texts) {
            // A pair of "Subj" and a text sets /Subj, replacing what was there; if a key comes
            // twice, the last text stays.
            annot.replaceKey("/" + text.first.toStdString(),
                             QPDFObjectHandle::newString(encodeText(text.second).toStdString()));
        }
        return writePdf(qpdf);
    } catch (const std::exception& e) {
        writeLog(error, label, e);
    } catch (...) {
        writeLog(error, label, std::runtime_error("unknown exception"));
    }
    return {};
}
