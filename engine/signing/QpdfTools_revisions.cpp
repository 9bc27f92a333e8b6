// QpdfTools: summaries of a document's revisions and what changed between two of them.
#include "signing/QpdfToolsSignatures.h"

#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"
#include "signing/QpdfToolsSigning.h"

#include <QCryptographicHash>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// A value as the comparison sees it: numbers by value (a save that writes
// 612 for 612.000000 changes nothing), strings by their bytes, an indirect
// object by its reference.
QByteArray revisionsText(QPDFObjectHandle object)
{
    return QpdfTools::objectFingerprint(object, 1);
}

// The digest of what a page shows: its content streams as stored, then its
// media box (inherited) and its own /Rotate.
QByteArray revisionsPageDigest(QPDFPageObjectHelper page)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    const std::vector<QPDFObjectHandle> streams =
        contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
    for (QPDFObjectHandle stream : streams) {
        if (stream.isStream()) {
            const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize())));
        }
    }
    hash.addData(revisionsText(page.getAttribute("/MediaBox", false)));
    hash.addData(revisionsText(page.getObjectHandle().getKey("/Rotate")));
    return hash.result();
}

// One descriptor per annotation of the page that isn't a widget, sorted.
QStringList revisionsAnnotations(QPDFPageObjectHelper page)
{
    QStringList descriptors;
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (!annots.isArray()) {
        return descriptors;
    }
    for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
        if (!annot.isDictionary()) {
            continue;
        }
        QPDFObjectHandle subtype = annot.getKey("/Subtype");
        if (subtype.isName() && subtype.getName() == "/Widget") {
            continue;
        }
        descriptors.append(QString::fromUtf8(revisionsText(subtype) + revisionsText(annot.getKey("/Rect")) +
                                             revisionsText(annot.getKey("/Contents")) +
                                             revisionsText(annot.getKey("/NM"))));
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

// The 1-based numbers of the pages whose digests differ, joined by ", ".
QString revisionsChangedPages(const QpdfTools::RevisionState& before, const QpdfTools::RevisionState& after)
{
    QStringList numbers;
    for (int i = 0; i < after.pageCount; ++i) {
        if (before.pageDigests.at(i) != after.pageDigests.at(i)) {
            numbers.append(QString::number(i + 1));
        }
    }
    return numbers.join(QStringLiteral(", "));
}

bool revisionsFieldsFilled(const QpdfTools::RevisionState& before, const QpdfTools::RevisionState& after)
{
    for (auto it = after.fieldValues.cbegin(); it != after.fieldValues.cend(); ++it) {
        const auto earlier = before.fieldValues.constFind(it.key());
        if (earlier != before.fieldValues.cend() && earlier.value() != it.value()) {
            return true;
        }
    }
    return false;
}

bool revisionsFieldsAddedOrRemoved(const QpdfTools::RevisionState& before, const QpdfTools::RevisionState& after)
{
    const auto missingFrom = [](const QHash<QString, QByteArray>& from, const QHash<QString, QByteArray>& in) {
        return std::any_of(from.keyBegin(), from.keyEnd(), [&in](const QString& name) { return !in.contains(name); });
    };
    return missingFrom(after.fieldValues, before.fieldValues) || missingFrom(before.fieldValues, after.fieldValues);
}

// Where the cross-reference table puts object og: its offset, or its object
// stream, its index there and where that stream is; empty when it has no
// place.
QByteArray revisionsPlace(const std::map<QPDFObjGen, QPDFXRefEntry>& table, QPDFObjGen og)
{
    const auto entry = table.find(og);
    if (entry == table.end()) {
        return {};
    }
    const QByteArray object = QByteArray::number(og.getObj()) + ' ' + QByteArray::number(og.getGen());
    if (entry->second.getType() == 1) {
        return object + " @" + QByteArray::number(entry->second.getOffset());
    }
    if (entry->second.getType() == 2) {
        const int stream = entry->second.getObjStreamNumber();
        const QByteArray streamPlace = revisionsPlace(table, QPDFObjGen(stream, 0));
        return streamPlace.isEmpty() ? QByteArray()
                                     : object + " in " + streamPlace + " #" +
                                           QByteArray::number(entry->second.getObjStreamIndex());
    }
    return {};
}

// The field's value, inherited from its parents when it has none, without
// reading the object it refers to; null when there is none.
QPDFObjectHandle revisionsValue(QPDFObjectHandle field)
{
    QPDFObjectHandle node = field;
    // The depth at which a loop of parents is given up.
    for (int depth = 0; depth < 64 && node.isDictionary(); ++depth) {
        const std::map<std::string, QPDFObjectHandle> entries = node.getDictAsMap();
        const auto value = entries.find("/V");
        if (value != entries.end()) {
            return value->second;
        }
        const auto parent = entries.find("/Parent");
        if (parent == entries.end()) {
            break;
        }
        node = parent->second;
    }
    return QPDFObjectHandle::newNull();
}

// Whether a signature field's value is a dictionary (it holds a signature);
// an indirect value is looked up in reads before it is read.
bool revisionsSigned(QPDFFormFieldObjectHelper& field, QPDF& qpdf, QpdfTools::RevisionReads* reads,
                     const std::map<QPDFObjGen, QPDFXRefEntry>* table)
{
    QPDFObjectHandle value = revisionsValue(field.getObjectHandle());
    if (!reads || !table || !value.isIndirect()) {
        return value.isDictionary();
    }
    const QByteArray place = revisionsPlace(*table, value.getObjGen());
    if (place.isEmpty()) {
        return value.isDictionary();
    }
    const auto known = reads->dictionaries.constFind(place);
    if (known != reads->dictionaries.cend()) {
        return *known;
    }
    const bool dictionary = qpdf.getObject(value.getObjGen()).isDictionary();
    reads->dictionaries.insert(place, dictionary);
    return dictionary;
}

} // namespace

QpdfTools::RevisionState QpdfTools::revisionState(const QByteArray& pdf, const QByteArray& password,
                                                  RevisionReads* reads)
{
    QPDF qpdf;
    openPdf(qpdf, pdf, password);
    RevisionState state;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        state.pageDigests.append(revisionsPageDigest(page));
        state.pageAnnotations.append(revisionsAnnotations(page));
    }
    state.pageCount = int(state.pageDigests.size());
    QPDFAcroFormDocumentHelper form(qpdf);
    if (!form.hasAcroForm()) {
        return state;
    }
    std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> table;
    for (QPDFFormFieldObjectHelper& field : terminalFields(form)) {
        const QString name = QString::fromStdString(field.getFullyQualifiedName());
        if (field.getFieldType() == "/Sig") {
            if (reads && !table) {
                table = qpdf.getXRefTable();
            }
            if (revisionsSigned(field, qpdf, reads, table ? &*table : nullptr)) {
                state.signedFields.insert(name);
            }
        } else {
            state.fieldValues.insert(name, revisionsText(field.getValue()));
        }
    }
    return state;
}

int QpdfTools::judgeChanges(const RevisionState& signedRevision, const RevisionState& whole, int certification,
                            QStringList* sentences)
{
    // What the signer allowed: a certified document's level, else everything
    // but changes to the pages themselves.
    const int allowed = certification != 0 ? certification : 3;
    bool forbidden = false;
    const auto add = [sentences, &forbidden](const QString& sentence, bool notAllowed) {
        sentences->append(sentence);
        forbidden = forbidden || notAllowed;
    };
    const qsizetype before = sentences->size();
    if (whole.pageCount != signedRevision.pageCount) {
        add(QStringLiteral("Pages were added or removed."), true);
    } else {
        const QString pages = revisionsChangedPages(signedRevision, whole);
        if (!pages.isEmpty()) {
            add(QStringLiteral("The content of page %1 was changed.").arg(pages), true);
        }
        if (whole.pageAnnotations != signedRevision.pageAnnotations) {
            add(QStringLiteral("Comments were added, changed or removed."), allowed == 1 || allowed == 2);
        }
    }
    if (revisionsFieldsFilled(signedRevision, whole)) {
        add(QStringLiteral("Form fields were filled in."), allowed == 1);
    }
    if (revisionsFieldsAddedOrRemoved(signedRevision, whole)) {
        add(QStringLiteral("Form fields were added or removed."), certification != 0);
    }
    const qsizetype newSignatures = std::count_if(whole.signedFields.cbegin(), whole.signedFields.cend(),
                                                  [&signedRevision](const QString& name) {
                                                      return !signedRevision.signedFields.contains(name);
                                                  });
    if (newSignatures == 1) {
        add(QStringLiteral("The document was signed again."), allowed == 1);
    } else if (newSignatures > 1) {
        add(QStringLiteral("The document was signed %1 more times.").arg(newSignatures), allowed == 1);
    }
    if (sentences->size() == before) {
        add(QStringLiteral("The file was saved again with no visible changes."), false);
    }
    return forbidden || allowed == 1 ? 2 : 1;
}
