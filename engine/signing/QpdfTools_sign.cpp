// QpdfTools: the signature field, the signature dictionary and its placeholder.
#include "signing/QpdfToolsSign.h"

#include "program/AppData.h"
#include "program/AppVersion.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "signing/QpdfToolsSigning.h"

#include <QRandomGenerator>
#include <QSet>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <cstring>

namespace {

// Room for 24,576 bytes of DER, as hex digits.
constexpr int signHexDigits = 49152;
// The width of the /ByteRange line without its newline. The fixed text "/ByteRange [0 ", two
// spaces and the bracket take 17 characters, which leaves 45 digits for the three numbers.
constexpr int signByteRangeSlot = 62;
// Bounds the climb through /Parent, so that a tree whose parents form a loop can't hang the
// search.
constexpr int signMaxFieldDepth = 32;

// /F: Print and Locked set; Invisible, Hidden and NoView cleared.
constexpr int signFlagsSet = 4 | 128;
constexpr int signFlagsCleared = 1 | 2 | 32;

// Everything prepare works with while it builds the update.
struct SignWork
{
    // Declared first and so destroyed last: the handles below refer to objects that belong to this
    // document.
    QPDF qpdf;
    QpdfTools::SignRequest request;
    QPDFObjectHandle root;
    // Keyed by object number and generation, so an object recorded several times is written once,
    // with all the changes made to it by then.
    std::map<QPDFObjGen, QPDFObjectHandle> changed;
    QPDFObjectHandle signature;   // SIG, written by hand
    QPDFObjectHandle appearance;  // AP
    QPDFObjectHandle newWidget;   // W, only for a new field
    QPDFObjectHandle page;        // the field's page; null when its widget lies on none
    QString fieldName;

    // A direct object has no number of its own and is ignored here, so the caller must record the
    // indirect object that contains it.
    void record(QPDFObjectHandle object)
    {
        if (object.isIndirect()) {
            changed[object.getObjGen()] = object;
        }
    }
};

double signNumber(QPDFObjectHandle object)
{
    return object.isNumber() ? object.getNumericValue() : 0.0;
}

// Turns position and size into two corners: x 100, y 50, width 200, height 40 becomes [100 50 300
// 90]. A rectangle without area becomes four zeros, the form of an invisible signature.
QPDFObjectHandle signRectArray(const QRectF& rect)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    if (rect.width() <= 0 || rect.height() <= 0) {
        for (int i = 0; i < 4; ++i) {
            array.appendItem(QPDFObjectHandle::newInteger(0));
        }
        return array;
    }
    array.appendItem(QpdfTools::realNumber(rect.x(), 2));
    array.appendItem(QpdfTools::realNumber(rect.y(), 2));
    array.appendItem(QpdfTools::realNumber(rect.x() + rect.width(), 2));
    array.appendItem(QpdfTools::realNumber(rect.y() + rect.height(), 2));
    return array;
}

// Builds field and widget as one merged dictionary, then hooks it into the page's /Annots and the
// form's /Fields. What had to change for that goes into work.changed; the widget itself stays in
// work.newWidget and is written separately.
bool signAddField(SignWork& work, const QSet<QString>& names, QpdfTools::ObjectReserver& reserver,
                  QString* error)
{
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(work.qpdf).getAllPages();
    if (work.request.page < 0 || size_t(work.request.page) >= pages.size()) {
        *error = QStringLiteral("That page isn't in the document.");
        return false;
    }
    // Takes the lowest free number: with Signature1 and Signature3 in use the new field becomes
    // Signature2. The names are finite, so the loop ends.
    for (int i = 1;; ++i) {
        const QString name = QStringLiteral("Signature%1").arg(i);
        if (!names.contains(name)) {
            work.fieldName = name;
            break;
        }
    }
    work.newWidget = reserver.reserve();
    work.page = pages.at(size_t(work.request.page)).getObjectHandle();

    QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", work.appearance);
    QPDFObjectHandle field = QPDFObjectHandle::newDictionary();
    field.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    field.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    field.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
    field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(work.fieldName.toStdString()));
    // Only a reference to the reserved number; the dictionary behind it is written later by
    // signAppendDictionary.
    field.replaceKey("/V", work.signature);
    // The same bits as signFlagsSet, 4 + 128.
    field.replaceKey("/F", QPDFObjectHandle::newInteger(132));
    field.replaceKey("/Rect", signRectArray(work.request.rect));
    field.replaceKey("/P", work.page);
    field.replaceKey("/AP", appearances);
    // The dictionary is stored under the reserved number and the handle fetched again, so that
    // what is appended to /Annots and /Fields below is an indirect reference to it.
    work.qpdf.replaceObject(work.newWidget.getObjGen(), field);
    work.newWidget = work.qpdf.getObject(work.newWidget.getObjectID(), work.newWidget.getGeneration());

    // An indirect array can be rewritten alone, which leaves the page object untouched. A direct
    // or missing one lives inside the page, so the page has to be written again.
    QPDFObjectHandle annots = work.page.getKey("/Annots");
    if (annots.isArray() && annots.isIndirect()) {
        annots.appendItem(work.newWidget);
        work.record(annots);
    } else {
        if (!annots.isArray()) {
            work.page.replaceKey("/Annots", QPDFObjectHandle::newArray());
        }
        work.page.getKey("/Annots").appendItem(work.newWidget);
        work.record(work.page);
    }

    QPDFObjectHandle form = work.root.getKey("/AcroForm");
    if (!form.isDictionary()) {
        work.root.replaceKey("/AcroForm", QPDFObjectHandle::parse("<< /Fields [ ] >>"));
        work.record(work.root);
        form = work.root.getKey("/AcroForm");
    }
    if (!form.getKey("/Fields").isArray()) {
        form.replaceKey("/Fields", QPDFObjectHandle::newArray());
    }
    QPDFObjectHandle fields = form.getKey("/Fields");
    fields.appendItem(work.newWidget);
    // The innermost indirect object around the array is the one to rewrite. A /Fields array
    // directly in an /AcroForm directly in the catalog, as for a form just created, means the
    // catalog itself.
    work.record(fields.isIndirect() ? fields : form.isIndirect() ? form : work.root);
    return true;
}

// The widget of an existing field to draw in: the last one on the requested
// page, else the first one on any page, else the first one when it is an
// indirect object (then it lies on no page).
QPDFObjectHandle signChooseWidget(SignWork& work, QPDFAcroFormDocumentHelper& form,
                                  QPDFFormFieldObjectHelper field)
{
    const std::map<QPDFObjGen, int> pages = QpdfTools::annotationPages(work.qpdf);
    const std::vector<QPDFAnnotationObjectHelper> widgets = form.getAnnotationsForField(field);
    QPDFObjectHandle chosen;
    int chosenPage = -1;
    for (QPDFAnnotationObjectHelper widget : widgets) {
        QPDFObjectHandle handle = widget.getObjectHandle();
        if (!handle.isIndirect()) {
            continue;
        }
        const auto it = pages.find(handle.getObjGen());
        if (it == pages.end()) {
            continue;
        }
        // The first widget found on a page is taken provisionally, and each one on the requested
        // page replaces it. With page 2 requested and widgets on pages 0, 2, 2 and 4, the choice
        // goes from the first to the second to the third and stays there.
        if (chosenPage < 0 || it->second == work.request.page) {
            chosen = handle;
            chosenPage = it->second;
        }
    }
    // No widget lies on a page, so work.page stays null and the appearance is drawn without
    // rotation. The handle returned may be uninitialized, which signFillField refuses.
    if (chosenPage < 0) {
        if (!widgets.empty() && widgets.front().getObjectHandle().isIndirect()) {
            chosen = widgets.front().getObjectHandle();
        }
        return chosen;
    }
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(work.qpdf).getAllPages();
    work.page = all.at(size_t(chosenPage)).getObjectHandle();
    return chosen;
}

// The node of the field tree that carries the field's own name: the object
// itself, or the nearest parent with /T (a widget kid has none).
QPDFObjectHandle signNamedNode(QPDFObjectHandle object)
{
    // Stops at the first object with /T, at the top of the tree or at the depth limit, so the
    // object returned may still have no name.
    for (int depth = 0;
         depth < signMaxFieldDepth && !object.hasKey("/T") && object.getKey("/Parent").isDictionary(); ++depth) {
        object = object.getKey("/Parent");
    }
    return object;
}

// The widget the user clicked: entry request.widget of request.page's
// /Annots, when it is a widget (of whatever field; the caller checks which).
// The page it is on becomes the page signed on.
QPDFObjectHandle signClickedWidget(SignWork& work)
{
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(work.qpdf).getAllPages();
    // Nothing in work has been touched yet when this or a later check returns an empty handle; the
    // caller then reports the field as not found.
    if (work.request.page < 0 || size_t(work.request.page) >= all.size()) {
        return {};
    }
    QPDFObjectHandle page = all.at(size_t(work.request.page)).getObjectHandle();
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray() || work.request.widget >= annots.getArrayNItems()) {
        return {};
    }
    QPDFObjectHandle widget = annots.getArrayItem(work.request.widget);
    if (!widget.isDictionary() || !widget.getKey("/Subtype").isNameAndEquals("/Widget")) {
        return {};
    }
    work.page = page;
    return widget;
}

// Finds the field by click or by name, refuses it if it is ambiguous or signed, then points it at
// the new signature and its widget at the new appearance. Both checks come before the first change
// to the document.
bool signFillField(SignWork& work, QString* error)
{
    QPDFAcroFormDocumentHelper form(work.qpdf);
    std::optional<QPDFFormFieldObjectHelper> found;
    QPDFObjectHandle clicked;
    // A click settles which field is meant even when several share a name.
    if (work.request.widget >= 0) {
        clicked = signClickedWidget(work);
        if (clicked.isInitialized()) {
            found = QPDFFormFieldObjectHelper(clicked);
        }
    } else {
        // Fields, not their widgets: one field may show on several pages.
        std::set<QPDFObjGen> named;
        for (QPDFFormFieldObjectHelper field : form.getFormFields()) {
            if (QString::fromStdString(field.getFullyQualifiedName()) == work.request.fieldName) {
                found = field;
                // Widget kids of one field climb to the same named node and count once, so a field
                // shown on three pages gives a set of one. Two separate fields with the same name
                // give two and are refused.
                named.insert(signNamedNode(field.getObjectHandle()).getObjGen());
            }
        }
        if (named.size() > 1) {
            *error = QStringLiteral("%1 fields are named \"%2\": choose the one to sign by clicking it.")
                         .arg(named.size())
                         .arg(work.request.fieldName);
            return false;
        }
    }
    // The name is compared for a clicked widget too, so an index that now points at another
    // field's widget is refused and not signed.
    if (!found || found->getFieldType() != "/Sig" ||
        QString::fromStdString(found->getFullyQualifiedName()) != work.request.fieldName) {
        *error = QStringLiteral("The signature field \"%1\" wasn't found.").arg(work.request.fieldName);
        return false;
    }
    if (found->getValue().isDictionary()) {
        *error = QStringLiteral("The field \"%1\" is already signed.").arg(work.request.fieldName);
        return false;
    }
    QPDFObjectHandle widget = clicked.isInitialized() ? clicked : signChooseWidget(work, form, *found);
    QPDFObjectHandle fieldObject = signNamedNode(found->getObjectHandle());
    // An incremental update replaces whole numbered objects, so both the widget and the named node
    // need a number under which they can be written again.
    if (!widget.isInitialized() || !widget.isIndirect() || !fieldObject.isIndirect()) {
        *error = QStringLiteral("This signature field can't be signed (its widget isn't stored the usual way).");
        return false;
    }
    work.fieldName = work.request.fieldName;
    // The value belongs to the field and not to one of its widgets, so it goes on the node with
    // the name. When field and widget are one object, both changes land in it and it is written
    // once.
    fieldObject.replaceKey("/V", work.signature);
    work.record(fieldObject);

    QPDFObjectHandle rect = widget.getKey("/Rect");
    if (rect.isArray() && rect.getArrayNItems() == 4) {
        // The corners may be stored in any order: [300 90 100 50] gives x from 100 to 300 and y
        // from 50 to 90. The result replaces the requested rectangle, because signPrepare sizes
        // the appearance from it. Without four entries in /Rect the requested one stays.
        const double x1 = signNumber(rect.getArrayItem(0));
        const double y1 = signNumber(rect.getArrayItem(1));
        const double x2 = signNumber(rect.getArrayItem(2));
        const double y2 = signNumber(rect.getArrayItem(3));
        work.request.rect = QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2)));
    }
    QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", work.appearance);
    widget.replaceKey("/AP", appearances);
    QPDFObjectHandle flags = widget.getKey("/F");
    const long long old = flags.isInteger() ? flags.getIntValue() : 0;
    // Bits outside both masks are kept: 70 (64 + 4 + 2) loses the 2 and gains 128, which gives
    // 196.
    widget.replaceKey("/F", QPDFObjectHandle::newInteger((old & ~qint64(signFlagsCleared)) | signFlagsSet));
    work.record(widget);
    return true;
}

QByteArray signPdfString(const QString& text)
{
    return QByteArray::fromStdString(QPDFObjectHandle::newString(text.toStdString()).unparse());
}

// The signature dictionary, byte for byte; returns the offset of its
// /ByteRange line and sets the placeholder's bounds.
qint64 signAppendDictionary(SignWork& work, QpdfTools::UpdateWriter& writer, QByteArray& out,
                            QpdfTools::PreparedSignature* prepared)
{
    // Written by hand and not through appendObject, since the offsets of /ByteRange and /Contents
    // must be known exactly and their room must have a fixed size.
    writer.beginObject(work.signature.getObjectID(), 0);
    out.append("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached\n");
    const qint64 byteRange = out.size();
    out.append("/ByteRange [0 0000000000 0000000000 0000000000]");
    // The line so far is 47 characters, so 15 spaces fill the slot; the newline comes after it and
    // is never overwritten.
    out.append(QByteArray(signByteRangeSlot - int(out.size() - byteRange), ' ') + '\n');
    out.append("/Contents ");
    // The bounds include the angle brackets, so they lie 49154 bytes apart. They stay valid
    // because later steps only append, or replace bytes by just as many.
    prepared->contentsStart = out.size();
    out.append('<' + QByteArray(signHexDigits, '0') + '>');
    prepared->contentsEnd = out.size();
    out.append('\n');
    const QDateTime time = work.request.time.isValid() ? work.request.time : QDateTime::currentDateTime();
    out.append("/M " + signPdfString(QpdfTools::pdfDate(time)) + '\n');
    QpdfTools::appendTextEntry(out, "/Name", work.request.name);
    QpdfTools::appendTextEntry(out, "/Reason", work.request.reason);
    QpdfTools::appendTextEntry(out, "/Location", work.request.location);
    QpdfTools::appendTextEntry(out, "/ContactInfo", work.request.contactInfo);
    out.append("/Prop_Build << /App << /Name /Quorvale /REx " + signPdfString(AppVersion::appVersionText()) +
               " >> >>\n");
    // 0 means a plain signature without certification. Any other level is brought into 1..3, so 5
    // is written as 3.
    if (work.request.docMdpP != 0) {
        out.append("/Reference [ << /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
                   "/TransformParams /P " +
                   QByteArray::number(std::clamp(work.request.docMdpP, 1, 3)) + " /V /1.2 >> >> ]\n");
    }
    out.append(">>\nendobj\n");
    return byteRange;
}

// The keys of the new trailer, which has to repeat the catalog and the document information, since
// readers start from the newest trailer. previous is the offset of the section that this one
// continues.
QByteArray signTrailerKeys(SignWork& work, qint64 previous)
{
    QPDFObjectHandle trailer = work.qpdf.getTrailer();
    QByteArray keys = " /Root " + QByteArray::fromStdString(work.root.unparse());
    QPDFObjectHandle info = trailer.getKey("/Info");
    // A direct /Info has no reference that could be repeated, so the key is left out.
    if (info.isIndirect()) {
        keys.append(" /Info " + QByteArray::fromStdString(info.unparse()));
    }
    std::array<quint32, 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QByteArray fresh(reinterpret_cast<const char*>(random.data()), 16);
    // The first half of /ID names the document across its updates and is kept when there is one;
    // the second half is new for each update. Without a usable old value both halves are the same
    // 16 random bytes.
    QByteArray first = fresh;
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (id.isArray() && id.getArrayNItems() >= 1 && id.getArrayItem(0).isString()) {
        const std::string bytes = id.getArrayItem(0).getStringValue();
        if (!bytes.empty()) {
            first = QByteArray::fromStdString(bytes);
        }
    }
    keys.append(" /ID [<" + first.toHex() + "> <" + fresh.toHex() + ">]");
    keys.append(" /Prev " + QByteArray::number(previous));
    return keys;
}

// Runs all checks on the document as it was opened, then changes it in memory, then appends the
// changed objects to the original bytes, and fills in /ByteRange last. *out is set only on
// success.
bool signPrepare(const QByteArray& pdf, const QpdfTools::SignRequest& request, QpdfTools::PreparedSignature* out,
                 QString* error)
{
    SignWork work;
    work.request = request;
    QpdfTools::openPdf(work.qpdf, pdf, {});
    if (work.qpdf.isEncrypted()) {
        *error = QpdfTools::signEncryptedText();
        return false;
    }
    // qpdf repairs damage only in memory, whereas the update is appended to the bytes as they are
    // and would build on the damaged structure.
    if (work.qpdf.anyWarnings()) {
        *error = QStringLiteral("This file has errors in its structure. Save a copy with Save As first, then sign "
                                "the copy.");
        return false;
    }
    const qint64 previous = QpdfTools::findStartXref(pdf);
    if (previous < 0 || previous >= pdf.size()) {
        *error = QStringLiteral("This file's cross-reference table wasn't found.");
        return false;
    }
    // The appended section takes the form of the newest existing one, a table or a stream.
    const bool xrefStream = QpdfTools::isXrefStream(pdf, previous);
    QPDFObjectHandle size = work.qpdf.getTrailer().getKey("/Size");
    // A missing or odd /Size gives 0, and the upper limit keeps the value within int with some
    // numbers to spare.
    const int floor = size.isInteger() ? int(std::clamp<long long>(size.getIntValue(), 0, 0x7FFFFFF0)) : 0;
    work.root = work.qpdf.getRoot();
    QPDFObjectHandle perms = work.root.getKey("/Perms");
    const int certified = perms.isDictionary() ? QpdfTools::docMdpPermission(perms.getKey("/DocMDP")) : 0;

    // One pass gathers the names that a new field must avoid and notes whether any signature field
    // already has a value.
    QSet<QString> names;
    bool signedAlready = false;
    QPDFAcroFormDocumentHelper form(work.qpdf);
    for (QPDFFormFieldObjectHelper field : form.getFormFields()) {
        names.insert(QString::fromStdString(field.getFullyQualifiedName()));
        if (field.getFieldType() == "/Sig" && field.getValue().isDictionary()) {
            signedAlready = true;
        }
    }
    if (certified == 1) {
        *error = QStringLiteral("This document is certified with no changes allowed, so it can't be signed again.");
        return false;
    }
    // A certification has to be the first signature, so either a signed field or an existing
    // DocMDP entry rules it out; an ordinary signature is still possible.
    if (request.docMdpP != 0 && (signedAlready || certified != 0)) {
        *error = QStringLiteral("Only a document that isn't signed yet can be certified. You can still sign it.");
        return false;
    }

    // These two numbers are reserved before the field is touched, because /V and /AP refer to them
    // while the objects themselves are written only later.
    QpdfTools::ObjectReserver reserver(work.qpdf, floor);
    work.signature = reserver.reserve();
    work.appearance = reserver.reserve();
    const bool made = request.fieldName.isEmpty() ? signAddField(work, names, reserver, error)
                                                  : signFillField(work, error);
    if (!made) {
        return false;
    }

    // Read again from the catalog, as signAddField may just have created the form. If the flags
    // are already 3, nothing is recorded and the form isn't rewritten for their sake.
    QPDFObjectHandle acroForm = work.root.getKey("/AcroForm");
    QPDFObjectHandle sigFlags = acroForm.isDictionary() ? acroForm.getKey("/SigFlags") : QPDFObjectHandle();
    if (acroForm.isDictionary() && !(sigFlags.isInteger() && sigFlags.getIntValue() == 3)) {
        acroForm.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(3));
        work.record(acroForm.isIndirect() ? acroForm : work.root);
    }
    if (request.docMdpP != 0) {
        if (!work.root.getKey("/Perms").isDictionary()) {
            work.root.replaceKey("/Perms", QPDFObjectHandle::newDictionary());
        }
        // Fetched after the dictionary is sure to exist, so that the change lands in the catalog's
        // own copy. A direct /Perms is written as part of the catalog.
        QPDFObjectHandle permissions = work.root.getKey("/Perms");
        permissions.replaceKey("/DocMDP", work.signature);
        work.record(permissions.isIndirect() ? permissions : work.root);
    }

    QpdfTools::PreparedSignature prepared;
    QByteArray bytes = QpdfTools::startUpdate(pdf);
    QpdfTools::XrefTable table;
    QpdfTools::UpdateWriter writer(table, bytes);
    // From here on, changes to the objects in the map would no longer reach the output, so all
    // edits have to be finished.
    for (const auto& [og, object] : work.changed) {
        QpdfTools::appendObject(writer, bytes, object);
    }
    if (work.newWidget.isInitialized()) {
        QpdfTools::appendObject(writer, bytes, work.newWidget);
    }
    const qint64 byteRange = signAppendDictionary(work, writer, bytes, &prepared);
    const QRectF rect = work.request.rect;
    QpdfTools::appendSignatureAppearance(writer, bytes, reserver, work.appearance, rect.width(), rect.height(),
                                         work.page, request.appearance);
    const QByteArray keys = signTrailerKeys(work, previous);
    // An xref stream is an object itself and needs a number, reserved after those of the images.
    // -1 stands for a classic table.
    const int streamNumber = xrefStream ? reserver.reserve().getObjectID() : -1;
    // The table is moved away here, so no further object may be begun with the writer.
    QpdfTools::appendXref(bytes, std::move(table), floor, keys, streamNumber);

    // Computed once the length is final. With the placeholder from 100000 to 149154 in a file of
    // 160000 bytes it reads [0 100000 149154 10846].
    const QByteArray range = "/ByteRange [0 " + QByteArray::number(prepared.contentsStart) + ' ' +
                             QByteArray::number(prepared.contentsEnd) + ' ' +
                             QByteArray::number(bytes.size() - prepared.contentsEnd) + ']';
    if (range.size() > signByteRangeSlot) {
        *error = QStringLiteral("The file is too large to sign.");
        return false;
    }
    // Padded to exactly the slot's width, so no offset moves. This line lies inside the first
    // signed range, so it must be final before signedBytes is taken.
    bytes.replace(byteRange, signByteRangeSlot, range.leftJustified(signByteRangeSlot, ' '));
    prepared.bytes = std::move(bytes);
    prepared.fieldName = work.fieldName;
    *out = std::move(prepared);
    return true;
}

} // namespace

bool QpdfTools::prepareSignature(const QByteArray& pdf, const SignRequest& request, PreparedSignature* out,
                                 QString* error)
{
    // QPDFExc derives from std::exception, so its handler has to come first for the password case
    // to be told apart.
    try {
        return signPrepare(pdf, request, out, error);
    } catch (const QPDFExc& e) {
        // A file with an open password doesn't even open without it: it is
        // refused as encrypted, like one that opens without a password.
        const QString sentence = QpdfFailure::logged(QStringLiteral("signing.log"), QStringLiteral("prepare failed"),
                                                     e, QStringLiteral("the document wasn't signed"));
        *error = e.getErrorCode() == qpdf_e_password ? QpdfTools::signEncryptedText() : sentence;
        return false;
    } catch (const std::exception& e) {
        *error = QpdfFailure::logged(QStringLiteral("signing.log"), QStringLiteral("prepare failed"), e,
                                     QStringLiteral("the document wasn't signed"));
        return false;
    }
}

QList<QByteArray> QpdfTools::PreparedSignature::signedBytes() const
{
    // All bytes but the placeholder with its brackets, in order; together the two parts are what
    // /ByteRange describes.
    return {bytes.left(contentsStart), bytes.mid(contentsEnd)};
}

bool QpdfTools::PreparedSignature::insertSignature(const QByteArray& der, QString* error)
{
    const QByteArray hex = der.toHex().toUpper();
    // Without the two brackets 49152 digits remain, enough for 24576 bytes of DER.
    const qint64 room = contentsEnd - contentsStart - 2;
    if (contentsStart < 0 || contentsEnd > bytes.size() || room < 0 || hex.size() > room) {
        *error = QStringLiteral("The signature is larger than the room kept for it (%1 bytes).").arg(der.size());
        return false;
    }
    // Only as many digits as the signature has are replaced, so the length stays the same and the
    // zeros behind it remain as padding. The signed bytes aren't touched, so the signature still
    // matches them.
    bytes.replace(contentsStart + 1, hex.size(), hex);
    return true;
}

QString QpdfTools::signEncryptedText()
{
    return QStringLiteral("This document is password-protected (encrypted); Quorvale can't sign encrypted files yet.");
}

// Local time followed by its offset from UTC: 330 minutes gives +05'30' and -210 gives -03'30'. An
// offset of zero is written as Z.
QString QpdfTools::pdfDate(const QDateTime& time)
{
    QString text = QStringLiteral("D:") + time.toString(QStringLiteral("yyyyMMddHHmmss"));
    const int minutes = time.offsetFromUtc() / 60;
    if (minutes == 0) {
        return text + QLatin1Char('Z');
    }
    // Split without the sign, since division and remainder of a negative number would both come
    // out negative and spoil the two-digit fields.
    const int whole = std::abs(minutes);
    return text + QStringLiteral("%1%2'%3'")
                      .arg(minutes < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                      .arg(whole / 60, 2, 10, QLatin1Char('0'))
                      .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void QpdfTools::appendTextEntry(QByteArray& out, const QByteArray& key, const QString& value)
{
    const QString trimmed = value.trimmed();
    // An entry that is empty or only white space is left out altogether and not written as an
    // empty string.
    if (trimmed.isEmpty()) {
        return;
    }
    out.append(key + ' ' +
               QByteArray::fromStdString(QPDFObjectHandle::newUnicodeString(trimmed.toStdString()).unparse()) +
               '\n');
}

// The first DocMDP reference decides, with its level brought into 1..3. 0 means that the object
// certifies nothing, which callers use as the test for certification.
int QpdfTools::docMdpPermission(QPDFObjectHandle signature)
{
    if (!signature.isDictionary()) {
        return 0;
    }
    QPDFObjectHandle references = signature.getKey("/Reference");
    if (!references.isArray()) {
        return 0;
    }
    for (QPDFObjectHandle item : references.getArrayAsVector()) {
        QPDFObjectHandle method = item.isDictionary() ? item.getKey("/TransformMethod") : QPDFObjectHandle();
        if (!method.isInitialized() || !method.isName() || method.getName() != "/DocMDP") {
            continue;
        }
        QPDFObjectHandle params = item.getKey("/TransformParams");
        QPDFObjectHandle level = params.isDictionary() ? params.getKey("/P") : QPDFObjectHandle();
        if (level.isInitialized() && level.isInteger()) {
            return int(std::clamp<long long>(level.getIntValue(), 1, 3));
        }
        // A DocMDP entry without a usable /P counts as level 2, the default in PDF.
        return 2;
    }
    return 0;
}

// Maps each annotation to the zero-based index of its page. Direct annotations have no number to
// look up and are left out.
std::map<QPDFObjGen, int> QpdfTools::annotationPages(QPDF& qpdf)
{
    std::map<QPDFObjGen, int> pages;
    int index = 0;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
                if (annot.isIndirect()) {
                    // An annotation listed on several pages ends up with the last of them.
                    pages[annot.getObjGen()] = index;
                }
            }
        }
        // Counted for pages without annotations too, so the index matches the order of
        // getAllPages, which signChooseWidget uses to find the page again.
        ++index;
    }
    return pages;
}
