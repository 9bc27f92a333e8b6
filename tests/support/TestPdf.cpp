/*
 * Makes PDF fixtures as bytes in memory. Many start from build(), which turns a described document
 * into a graph of qpdf objects and writes it out; other builders reopen such bytes with qpdf to
 * add structures the description has no room for. A second group joins raw object text and
 * computes the cross-reference offsets itself, both for whole files and for updates appended to
 * existing bytes. Where the writer gets a static ID, equal input gives equal bytes. In a
 * description, @N means the object at index N of its object list, counted from zero.
 */
#include "TestPdf.h"

#include "save/QpdfToolsUpdate.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

#include <cmath>

namespace {

// The text goes out in Latin-1, so a character outside it becomes a question mark. Parentheses and
// backslashes get a backslash before them, since a bare one could end the string early or change
// the next character.
std::string pdfStringLiteral(const QString& text)
{
    std::string out = "(";
    for (char c : text.toLatin1().toStdString()) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + ")";
}

std::string pageContent(const TestPdf::Page& page)
{
    std::string content;
    if (!page.lines.isEmpty()) {
        // The first baseline lies 72 points below the top edge and TL sets the step that T* moves
        // down: on a page 792 high the lines stand at 720, 706, 692 and so on. A fractional height
        // is cut to a whole number first.
        content += "BT /F1 12 Tf 14 TL 72 " + std::to_string(int(page.size.height()) - 72) + " Td\n";
        for (const QString& line : page.lines) {
            content += pdfStringLiteral(line) + " Tj T*\n";
        }
        content += "ET\n";
    }
    // The page's own content follows the closed text object, so it starts outside BT and ET and
    // paints over the lines.
    return content + page.content.toStdString();
}

// Fixed notation with four decimals, because PDF numbers have no exponent form: 0.5 and 10 become
// "0.5000 10.0000".
std::string numbers(std::initializer_list<double> values)
{
    std::string out;
    for (double v : values) {
        out += (out.empty() ? "" : " ") + QString::number(v, 'f', 4).toStdString();
    }
    return out;
}

// The text with every @N replaced by the reference of objects[N].
std::string withReferences(const QString& text, const QList<QPDFObjectHandle>& objects);

// The rectangle is read in PDF coordinates, where y grows upwards, so top() is the lower edge:
// QRectF(10, 40, 50, 20) gives /Rect [10 40 60 60]. The result is an indirect object, so the
// page's /Annots and a field list can name the same annotation instead of each holding a copy.
QPDFObjectHandle annotation(QPDF& pdf, const TestPdf::Annot& annot, QPDFObjectHandle page,
                            const QList<QPDFObjectHandle>& objects)
{
    const QRectF& r = annot.rect;
    QPDFObjectHandle dict = QPDFObjectHandle::parse(
        &pdf, "<< /Type /Annot /Subtype /" + annot.subtype.toStdString() + " /Rect [" +
                  numbers({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}) + "] /F " +
                  std::to_string(annot.flags) + " " + withReferences(annot.extra, objects) + " >>");
    dict.replaceKey("/P", page);
    if (!annot.appearance.isEmpty()) {
        QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, annot.appearance.toStdString());
        // The box starts at the origin and has the size of the rectangle, so appearance content is
        // written in the annotation's own coordinates and is not scaled. replaceDict swaps the
        // whole dictionary; qpdf adds the length when it writes.
        form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [" +
                                                 numbers({0, 0, r.width(), r.height()}) + "] >>"));
        QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", form);
        dict.replaceKey("/AP", ap);
    }
    return pdf.makeIndirectObject(dict);
}

// The index must be that of a page already built, which is why the outline is added after the page
// loop. The three nulls leave the viewer's position and zoom as they are.
QPDFObjectHandle destination(const QList<QPDFObjectHandle>& pages, int page)
{
    return QPDFObjectHandle::newArray({pages.at(page), QPDFObjectHandle::newName("/XYZ"),
                                       QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull(),
                                       QPDFObjectHandle::newNull()});
}

// Builds the bookmarks as children of parent and returns the first and last.
std::pair<QPDFObjectHandle, QPDFObjectHandle> outlineItems(QPDF& pdf, const QList<TestPdf::Bookmark>& items,
                                                           QPDFObjectHandle parent,
                                                           const QList<QPDFObjectHandle>& pages)
{
    // Both handles stay uninitialized for an empty list, so callers check for bookmarks before
    // they use the pair.
    QPDFObjectHandle first;
    QPDFObjectHandle previous;
    for (const TestPdf::Bookmark& item : items) {
        // The node is made indirect before anything points at it: its children's /Parent and its
        // neighbours' /Prev and /Next must be references to this one object.
        QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        node.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(item.title.toStdString()));
        node.replaceKey("/Parent", parent);
        // A negative page gives a bookmark that has a title but leads nowhere. Otherwise the same
        // destination is stored either inside a GoTo action or directly under /Dest, so that tests
        // can cover both ways a reader finds it.
        if (item.page >= 0 && item.viaAction) {
            QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoTo >>");
            action.replaceKey("/D", destination(pages, item.page));
            node.replaceKey("/A", action);
        } else if (item.page >= 0) {
            node.replaceKey("/Dest", destination(pages, item.page));
        }
        if (!item.children.isEmpty()) {
            auto [childFirst, childLast] = outlineItems(pdf, item.children, node, pages);
            node.replaceKey("/First", childFirst);
            node.replaceKey("/Last", childLast);
            const int count = int(item.children.size());
            // The count is that of the direct children, and its sign tells whether they show:
            // three children give 3 when the bookmark is open and -3 when it is closed.
            node.replaceKey("/Count", QPDFObjectHandle::newInteger(item.open ? count : -count));
        }
        // Siblings are linked both ways as the loop goes, so each new node needs just the one
        // before it.
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", node);
            node.replaceKey("/Prev", previous);
        } else {
            first = node;
        }
        previous = node;
    }
    return {first, previous};
}

void addOutline(QPDF& pdf, const TestPdf::Document& document, const QList<QPDFObjectHandle>& pages)
{
    if (document.outline.isEmpty()) {
        return;
    }
    QPDFObjectHandle root = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    auto [first, last] = outlineItems(pdf, document.outline, root, pages);
    root.replaceKey("/First", first);
    root.replaceKey("/Last", last);
    // Makes the top level a ring: a reader that follows /Next until it runs out would never
    // finish. A single bookmark then points to itself.
    if (document.outlineLoops) {
        last.replaceKey("/Next", first);
    }
    pdf.getRoot().replaceKey("/Outlines", root);
}

// Makes the document's /EmbeddedFiles name the given /Filespec dictionaries,
// in order (the keys sort in that order, as a name tree requires).
void attachSpecs(QPDF& pdf, const QList<QPDFObjectHandle>& specs)
{
    QPDFObjectHandle names = QPDFObjectHandle::newArray();
    for (int i = 0; i < specs.size(); ++i) {
        // The keys are padded to five digits because a name tree is sorted as text: "00002" comes
        // before "00010", while a bare "10" would come before "2". The order holds up to 100000
        // entries.
        names.appendItem(
            QPDFObjectHandle::newString(QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')).toStdString()));
        names.appendItem(specs.at(i));
    }
    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Names", names);
    QPDFObjectHandle nameDict = QPDFObjectHandle::newDictionary();
    nameDict.replaceKey("/EmbeddedFiles", pdf.makeIndirectObject(tree));
    // This replaces the catalog's whole /Names dictionary, so other name trees already there are
    // dropped. In build() an extraCatalog with its own /Names replaces this one in turn, as it is
    // merged later.
    pdf.getRoot().replaceKey("/Names", nameDict);
}

void addAttachments(QPDF& pdf, const QList<TestPdf::Attachment>& attachments)
{
    if (attachments.isEmpty()) {
        return;
    }
    QList<QPDFObjectHandle> specs;
    for (int i = 0; i < attachments.size(); ++i) {
        const TestPdf::Attachment& a = attachments.at(i);
        QPDFObjectHandle spec = QPDFObjectHandle::parse("<< /Type /Filespec >>");
        // The UTF-8 text is turned into a PDF text string by qpdf, so names outside Latin-1
        // survive here, unlike in page lines.
        spec.replaceKey("/F", QPDFObjectHandle::newUnicodeString(a.name.toStdString()));
        spec.replaceKey("/UF", QPDFObjectHandle::newUnicodeString(a.name.toStdString()));
        if (!a.description.isEmpty()) {
            spec.replaceKey("/Desc", QPDFObjectHandle::newUnicodeString(a.description.toStdString()));
        }
        // Without a file the specification has a name but no /EF, so it is listed in the name tree
        // with nothing to extract.
        if (a.hasFile) {
            QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, a.data.toStdString());
            file.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
            file.getDict().replaceKey(
                "/Params", QPDFObjectHandle::parse("<< /Size " + std::to_string(a.data.size()) + " >>"));
            QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
            ef.replaceKey("/F", file);
            spec.replaceKey("/EF", ef);
        }
        // The specification goes into the name tree as a reference, not as a direct dictionary as
        // sharedNameAttachments() adds its own.
        specs.append(pdf.makeIndirectObject(spec));
    }
    attachSpecs(pdf, specs);
}

void addInfo(QPDF& pdf, const QMap<QString, QString>& info)
{
    if (info.isEmpty()) {
        return;
    }
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        // Keys are given without their slash: "Title" becomes /Title.
        dict.replaceKey("/" + it.key().toStdString(),
                        QPDFObjectHandle::newUnicodeString(it.value().toStdString()));
    }
    // The information dictionary hangs on the trailer, not on the catalog, so extraCatalog cannot
    // replace it.
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(dict));
}

// The text with every @N replaced by the reference of objects[N].
std::string withReferences(const QString& text, const QList<QPDFObjectHandle>& objects)
{
    // The digits are taken greedily: @12 is object 12, never object 1 followed by a 2. An @ before
    // a digit can't stand for itself, not even inside a string of the fixture.
    static const QRegularExpression reference(QStringLiteral("@(\\d+)"));
    QString out = text;
    QRegularExpressionMatch match;
    qsizetype from = 0;
    while ((match = reference.match(out, from)).hasMatch()) {
        const int n = match.captured(1).toInt();
        // A wrong index ends the test program at once, as the fixture itself is at fault and not
        // the code being tested.
        if (n >= objects.size()) {
            qFatal("fixture refers to object %d, which it does not have", n);
        }
        QPDFObjectHandle object = objects.at(n);
        const QString ref = QString::fromStdString(object.unparse());
        out.replace(match.capturedStart(), match.capturedLength(), ref);
        // The search goes on behind the inserted reference. If object 3 got the number 8, "@3 @4"
        // becomes "8 0 R @4" and the next match starts after the R.
        from = match.capturedStart() + ref.size();
    }
    return out.toStdString();
}

// The handle shares its dictionary with the caller, so the changes show there. A key that exists
// is replaced whole and not merged deeper: page resources with a /Font entry of their own drop /F1
// and /F2.
void mergeInto(QPDFObjectHandle target, QPDFObjectHandle extra)
{
    for (const std::string& key : extra.getKeys()) {
        target.replaceKey(key, extra.getKey(key));
    }
}

// Settings must be made on the writer before this call. The memory output has to be chosen before
// write(), and the buffer can be fetched only after it. The bytes are copied, so the result
// outlives the writer.
QByteArray writeToMemory(QPDFWriter& writer)
{
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

} // namespace

// Shorthand for documents made of pages and catalog entries alone; the work is done by the
// overload below.
QByteArray TestPdf::build(const QList<Page>& pages, const QString& extraCatalog)
{
    Document document;
    document.pages = pages;
    document.extraCatalog = extraCatalog;
    return build(document);
}

// Works in an order that the references depend on: first the numbered objects, which pages and
// annotations may name, then the pages, which the outline points to, then form, outline,
// attachments and information. The extra catalog entries come last, so they win over whatever the
// earlier steps put into the catalog.
QByteArray TestPdf::build(const Document& document)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFObjectHandle courier = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
    // Every object exists before any is filled in, so that they may refer to
    // one another in any direction.
    QList<QPDFObjectHandle> objects;
    for (qsizetype i = 0; i < document.objects.size(); ++i) {
        objects.append(pdf.makeIndirectObject(QPDFObjectHandle::newNull()));
    }
    for (qsizetype i = 0; i < document.objects.size(); ++i) {
        const QString& text = document.objects.at(i);
        // Two ways make an object a stream. With an entry in streamData the whole text is its
        // dictionary and the data comes from there byte for byte. Otherwise "stream" and a line
        // break within the text split it into dictionary and data. Bytes above ASCII belong in
        // streamData, since the text is converted to UTF-8.
        const auto binary = document.streamData.constFind(int(i));
        const qsizetype stream = binary != document.streamData.constEnd() ? text.size()
                                                                           : text.indexOf(QLatin1String("stream\n"));
        if (stream < 0) {
            pdf.replaceObject(objects.at(i).getObjGen(),
                              QPDFObjectHandle::parse(&pdf, withReferences(text, objects)));
        } else {
            // A stream is indirect by nature: it is made anew and takes the
            // reserved number.
            std::string data = binary != document.streamData.constEnd() ? binary->toStdString()
                                                                         : text.mid(stream + 7).toStdString();
            // Cuts the closing keyword with its line break, ten bytes together. After "<<
            // >>stream", a line break, "abc", a line break and "endstream", the data is just
            // "abc". Data from streamData is left alone, even if it ends like this.
            if (binary == document.streamData.constEnd() && data.size() >= 10 &&
                data.compare(data.size() - 10, 10, "\nendstream") == 0) {
                data.resize(data.size() - 10);
            }
            QPDFObjectHandle made = QPDFObjectHandle::newStream(&pdf, data);
            made.replaceDict(QPDFObjectHandle::parse(&pdf, withReferences(text.left(stream), objects)));
            // The stream moves to the reserved number, which earlier objects may already refer to.
            // The null that was there takes the stream's old number, where nothing points to it.
            pdf.swapObjects(objects.at(i).getObjGen(), made.getObjGen());
        }
        // Fetched again by number, so that later steps, such as adding to a field's /Kids, change
        // the object now stored there and not the placeholder.
        objects[i] = pdf.getObjectByObjGen(objects.at(i).getObjGen());
    }
    QPDFPageDocumentHelper helper(pdf);
    QList<QPDFObjectHandle> pageObjects;
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    for (const Page& page : document.pages) {
        QPDFObjectHandle dict = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + std::to_string(page.size.width()) + " " +
            std::to_string(page.size.height()) + "] /Resources << /Font << >> >> >>");
        // getKey gives a handle to the nested dictionary itself, so the fonts land in this page's
        // resources without being set back. The two font objects are shared by the pages.
        dict.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        dict.getKey("/Resources").getKey("/Font").replaceKey("/F2", courier);
        std::string content = pageContent(page);
        if (page.noiseBytes > 0) {
            // One row of the picture is 1024 bytes, one byte per grey pixel, and the size is
            // rounded down to whole rows: 5000 bytes give 4 rows or 4096 bytes. Anything from 1 to
            // 1023 still gives one row.
            const int rows = int(std::max<qint64>(1, page.noiseBytes / 1024));
            QByteArray noise(qsizetype(rows) * 1024, Qt::Uninitialized);
            // The seed is the page's number, so pages get different noise while each run gets the
            // same. Random bytes barely compress, which keeps the file near the size asked for.
            QRandomGenerator generator(quint32(pageObjects.size() + 1));
            // The buffer is a multiple of 1024 bytes long, so filling it in units of four leaves
            // no uninitialized rest.
            generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
            QPDFObjectHandle picture = QPDFObjectHandle::newStream(&pdf, noise.toStdString());
            picture.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Image /Width 1024 /Height " + std::to_string(rows) +
                " /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
            QPDFObjectHandle pictures = QPDFObjectHandle::newDictionary();
            pictures.replaceKey("/Noise", picture);
            dict.getKey("/Resources").replaceKey("/XObject", pictures);
            // The picture is stretched over the page and comes before the other content, so the
            // text stays on top. The q and Q keep its scaling from reaching that content.
            content = "q " + std::to_string(page.size.width()) + " 0 0 " + std::to_string(page.size.height()) +
                      " 0 0 cm /Noise Do Q\n" + content;
        }
        if (!page.resources.isEmpty()) {
            // Entries given here replace those made above: an /XObject entry takes the noise
            // picture's name away.
            mergeInto(dict.getKey("/Resources"),
                      QPDFObjectHandle::parse(&pdf, withReferences(page.resources, objects)));
        }
        dict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        if (page.rotate != 0) {
            dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(page.rotate));
        }
        // The page becomes indirect before its annotations are made, because their /P must refer
        // to it.
        QPDFObjectHandle pageObject = pdf.makeIndirectObject(dict);
        if (!page.annots.isEmpty()) {
            QPDFObjectHandle annots = QPDFObjectHandle::newArray();
            for (const Annot& annot : page.annots) {
                QPDFObjectHandle made = annotation(pdf, annot, pageObject, objects);
                annots.appendItem(made);
                // A widget with a parent is linked both ways with that field and stays out of the
                // collected /Fields. Its parent is not added there either, so a form with such a
                // field names it in the /Fields of its acroForm text. The list of kids is made for
                // the first widget and shared by the following ones.
                if (annot.parent >= 0) {
                    QPDFObjectHandle field = objects.at(annot.parent);
                    made.replaceKey("/Parent", field);
                    if (!field.getKey("/Kids").isArray()) {
                        field.replaceKey("/Kids", QPDFObjectHandle::newArray());
                    }
                    field.getKey("/Kids").appendItem(made);
                } else if (annot.subtype == QLatin1String("Widget")) {
                    fields.appendItem(made);
                }
            }
            pageObject.replaceKey("/Annots", annots);
        }
        if (!page.rawAnnots.isEmpty()) {
            // Raw annotations join the list that the page already has, after the described ones,
            // so their order in the file is known.
            QPDFObjectHandle annots = pageObject.getKey("/Annots");
            if (!annots.isArray()) {
                annots = QPDFObjectHandle::newArray();
                pageObject.replaceKey("/Annots", annots);
            }
            for (const QString& raw : page.rawAnnots) {
                // qpdf parses a lone reference only inside something else.
                QPDFObjectHandle made =
                    QPDFObjectHandle::parse(&pdf, "[" + withReferences(raw, objects) + "]").getArrayItem(0);
                // A reference such as @0 is kept, so the page lists the very object that others
                // may point to. A dictionary written out in place gets an object number of its
                // own.
                annots.appendItem(made.isIndirect() ? made : pdf.makeIndirectObject(made));
            }
        }
        // The false adds the page at the end. The handle is kept as well, since bookmarks find
        // their page by its index in this list.
        helper.addPage(QPDFPageObjectHelper(pageObject), false);
        pageObjects.append(pageObject);
    }
    // A form appears when there is a top-level widget or when form entries are given. A /Fields
    // among those entries replaces the collected list, it does not add to it.
    if (fields.getArrayNItems() > 0 || !document.acroForm.isEmpty()) {
        QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
        form.replaceKey("/Fields", fields);
        if (!document.acroForm.isEmpty()) {
            mergeInto(form, QPDFObjectHandle::parse(&pdf, withReferences(document.acroForm, objects)));
        }
        pdf.getRoot().replaceKey("/AcroForm", form);
    }
    addOutline(pdf, document, pageObjects);
    addAttachments(pdf, document.attachments);
    addInfo(pdf, document.info);
    if (!document.extraCatalog.isEmpty()) {
        mergeInto(pdf.getRoot(),
                  QPDFObjectHandle::parse(&pdf, withReferences(document.extraCatalog, objects)));
    }
    QPDFWriter writer(pdf);
    writer.setStaticID(true);
    writer.setCompressStreams(document.compressStreams);
    if (!document.version.isEmpty()) {
        // The header states this version whatever features the document uses.
        writer.forcePDFVersion(document.version.toStdString());
    }
    return writeToMemory(writer);
}

// Object 0 is the font that the default resources name as @0, so it must stay first. Objects a
// test appends start at index 1. The given entries are placed inside the form dictionary and may
// use @N themselves.
TestPdf::Document TestPdf::formDocument(const QString& formEntries)
{
    Document document;
    document.objects = {
        QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")};
    document.acroForm =
        QStringLiteral("<< /DR << /Font << /Helv @0 >> >> /DA (/Helv 0 Tf 0 g) %1 >>").arg(formEntries);
    return document;
}

int TestPdf::addButtonStates(Document& document)
{
    // The index of the "on" appearance is returned and the "off" one follows directly after it,
    // which buttonEntries() relies on. The "off" stream ends up empty: its data is a line break
    // and "endstream", exactly the ten bytes that build() cuts away.
    const int at = int(document.objects.size());
    document.objects << QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>stream\n"
                                       "0 g 4 4 12 12 re f\nendstream")
                     << QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] >>stream\n\nendstream");
    return at;
}

QString TestPdf::buttonEntries(const QString& entries, const QString& on, const QString& state, int states)
{
    // The parameter states is the index from addButtonStates(). With on "Yes", state "Off" and
    // states 1, the entries say /AS /Off and /N << /Yes @1 /Off @2 >>. The box starts checked when
    // state equals on.
    return QStringLiteral("%1 /AS /%2 /AP << /N << /%3 @%4 /Off @%5 >> >>")
        .arg(entries, state, on)
        .arg(states)
        .arg(states + 1);
}

namespace {

QByteArray encryptWithR6(const QByteArray& pdf, const QString& userPassword, const QString& ownerPassword,
                         bool allowModifyOther)
{
    QPDF in;
    // qpdf reads from these bytes without copying them, so they have to stay alive until the
    // writer is done.
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(in);
    const std::string user = userPassword.toStdString();
    const std::string owner = ownerPassword.toStdString();
    // The flags allow, in this order, accessibility, extraction, assembly, annotating, form
    // filling and other changes, followed by full printing and encrypted metadata. The last change
    // flag is what encrypt() and encryptRestricted() differ in.
    writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, true, true, true, allowModifyOther,
                                     qpdf_r3p_full, true);
    return writeToMemory(writer);
}

} // namespace

QByteArray TestPdf::encrypt(const QByteArray& pdf, const QString& userPassword, const QString& ownerPassword)
{
    return encryptWithR6(pdf, userPassword, ownerPassword, true);
}

QByteArray TestPdf::encryptRestricted(const QByteArray& pdf, const QString& userPassword,
                                      const QString& ownerPassword)
{
    return encryptWithR6(pdf, userPassword, ownerPassword, false);
}

QByteArray TestPdf::encryptLocked(const QByteArray& pdf, const QString& ownerPassword)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(in);
    const std::string owner = ownerPassword.toStdString();
    // The empty user password lets the file open without asking. Besides reading it, accessibility
    // and printing stay allowed, while extraction and the four kinds of change are denied; the
    // owner password lifts that.
    writer.setR6EncryptionParameters("", owner.c_str(), true, false, false, false, false, false, qpdf_r3p_full, true);
    return writeToMemory(writer);
}

QByteArray TestPdf::withEncryptDictionary(const QByteArray& pdf, const QByteArray& dictionary)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle trailer = in.getTrailer();
    // /Size is one more than the highest object number, so it is free to be the number of the new
    // dictionary.
    const long long size = trailer.getKey("/Size").getIntValue();
    const qsizetype mark = pdf.lastIndexOf("startxref");
    // The offset of the newest cross-reference section is the first line after the last
    // "startxref", a word of nine letters. It becomes the /Prev of the appended section.
    const QByteArray previousXref = pdf.mid(mark + 9).trimmed().split('\n').value(0).trimmed();

    // The old bytes stay as they are and nothing gets encrypted; the update merely claims
    // encryption through its trailer. That allows dictionaries that qpdf would not write.
    QByteArray out = pdf;
    if (!out.endsWith('\n')) {
        out += '\n';
    }
    const qsizetype objectAt = out.size();
    out += QByteArray::number(size) + " 0 obj\n" + dictionary + "\nendobj\n";
    const qsizetype xrefAt = out.size();
    // A table entry takes 20 bytes: ten digits of offset, five of generation, the letter n, two
    // spaces and a two-byte line end. Readers find entries by that width, so the padding matters.
    out += "xref\n" + QByteArray::number(size) + " 1\n" +
           QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n\r\n";
    // The new trailer repeats /Root and /ID, because a reader takes both from the newest one and
    // the ID can enter into the key. The size grows by one for the added object.
    out += "trailer\n<< /Size " + QByteArray::number(size + 1) + " /Root " +
           QByteArray::fromStdString(trailer.getKey("/Root").unparse()) + " /ID " +
           QByteArray::fromStdString(trailer.getKey("/ID").unparse()) + " /Encrypt " +
           QByteArray::number(size) + " 0 R /Prev " + previousXref + " >>\nstartxref\n" +
           QByteArray::number(xrefAt) + "\n%%EOF\n";
    return out;
}

QList<TestPdf::Page> TestPdf::noisePages(int count, qint64 noiseBytes)
{
    QList<Page> pages;
    for (int p = 0; p < count; ++p) {
        Page page;
        page.lines = {QStringLiteral("Page %1").arg(p + 1)};
        // build() seeds the noise by page number, so these pages hold different pictures although
        // their settings are equal.
        page.noiseBytes = noiseBytes;
        pages.append(page);
    }
    return pages;
}

QList<int> TestPdf::objectsAfter(const QByteArray& pdf, qint64 offset)
{
    // The search text starts at the offset, so an object that begins exactly there matches without
    // a line break before it. Numbers come in file order, and twice if an object was written
    // twice. Latin-1 keeps one character per byte, so binary streams don't disturb the search.
    static const QRegularExpression header(QStringLiteral("(?:^|\\n)(\\d+) 0 obj\\n"));
    QList<int> numbers;
    for (const QRegularExpressionMatch& match : header.globalMatch(QString::fromLatin1(pdf.mid(offset)))) {
        numbers.append(match.captured(1).toInt());
    }
    return numbers;
}

QByteArray TestPdf::withObjectStreams(const QByteArray& pdf)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(in);
    writer.setStaticID(true);
    // Objects that may be packed move into compressed object streams, so a reader needs a
    // cross-reference stream to find them and objectsAfter() no longer sees them.
    writer.setObjectStreamMode(qpdf_o_generate);
    return writeToMemory(writer);
}

QByteArray TestPdf::withBareNote(const QByteArray& pdf)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle page = in.getAllPages().front();
    // The note takes the first free number. The changed page exists just in this QPDF and serves
    // to produce its new text; the bytes returned come from withUpdate().
    const int note = int(in.getTrailer().getKey("/Size").getIntValue());
    page.replaceKey("/Annots", QPDFObjectHandle::parse(&in, QStringLiteral("[%1 0 R]").arg(note).toStdString()));
    // The page is written again under its old number, with the note as its one annotation. The
    // note has no appearance, name or author. The update uses the same kind of cross-reference
    // section, table or stream, as the newest one in the file.
    return withUpdate(pdf, {{page.getObjectID(), QByteArray::fromStdString(page.unparseResolved())},
                            {note, "<< /Type /Annot /Subtype /Text /Rect [72 700 92 720] /Contents (A note) /F 4 >>"}},
                      QpdfTools::isXrefStream(pdf, QpdfTools::findStartXref(pdf)));
}

// Objects are numbered by their position from 1, and the first must be the catalog, since the
// trailer names 1 0 R. The text goes out as given, without qpdf, so objects that nothing refers to
// are kept as well.
QByteArray TestPdf::fromObjects(const QList<QByteArray>& objects)
{
    QByteArray out("%PDF-1.7\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype table = out.size();
    // Number 0 heads the list of free entries and counts too, so three objects make a table of "0
    // 4" and a /Size of 4.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    for (qsizetype offset : offsets) {
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(table) + "\n%%EOF\n";
    return out;
}

namespace {

QByteArray paintedStream(const QByteArray& dictionary, const QByteArray& data)
{
    // The length is taken from the data, so the two always agree. The line break before
    // "endstream" is not counted in it.
    return "<< /Length " + QByteArray::number(data.size()) + " " + dictionary + " >>\nstream\n" + data +
           "\nendstream";
}

// The page's content, in page points of a page of size.
QByteArray paintedContent(QSizeF size)
{
    const QByteArray w = QByteArray::number(size.width());
    const QByteArray h = QByteArray::number(size.height());
    // The rectangle begins at half the height and is a full page high, so it covers the upper half
    // and runs past the top edge. This line follows the given size, whereas most of what follows
    // has coordinates for a page of 612 by 792.
    QByteArray c = "q 0.2 0.6 0.9 rg 0 " + QByteArray::number(size.height() / 2) + " " + w + " " + h + " re f Q\n";
    c += "BT /F1 11 Tf 30 760 Td (The quick brown fox jumps over the lazy dog 0123456789) Tj ET\n";
    // The sizes grow from 6 to 20.43 points while the baselines fall from 740 to 65.3. The uneven
    // steps put glyphs at fractional positions, where differences in rounding between painters
    // show.
    for (int i = 0; i < 40; ++i) {
        c += QStringLiteral("BT /F1 %1 Tf %2 %3 Td (Line %4 gyqpj) Tj ET\n")
                 .arg(6 + i * 0.37)
                 .arg(20 + i * 3.1)
                 .arg(740 - i * 17.3)
                 .arg(i)
                 .toLatin1();
    }
    c += "q 0.7 0.2 0.1 rg BT /F1 31 Tf 0.9 0.4 -0.4 0.9 320 200 Tm (Turned) Tj ET Q\n";
    c += "BT /F1 9 Tf 7 Tr 40 700 Td (CLIPTEXT) Tj ET 1 1 0 rg 0 650 612 100 re f\n";
    c += "q 0.1 0.5 0.9 rg 0.9 0.1 0.2 RG 1.7 w 100 100 m 200 600 300 -100 400 500 c 500 300 l h B Q\n";
    for (int i = 0; i < 30; ++i) {
        // The ends of a line lie on opposite sides of an ellipse around (306, 396), so the lines
        // cross in the middle of a 612 by 792 page. Their widths go from 0.3 to 1.75 points.
        const double a = i * 0.21;
        c += QStringLiteral("q 0 0 0 RG %1 w %2 %3 m %4 %5 l S Q\n")
                 .arg(0.3 + i * 0.05)
                 .arg(306 + 250 * std::cos(a))
                 .arg(396 + 330 * std::sin(a))
                 .arg(306 - 250 * std::cos(a))
                 .arg(396 - 330 * std::sin(a))
                 .toLatin1();
    }
    c += "q 211.3 0 0 133.7 50.2 320.4 cm /Im1 Do Q\n";
    // This matrix both turns and scales: 80 and 60 are the sides of a right triangle with a
    // hypotenuse of 100, so the picture becomes a turned square with sides of 100 points.
    c += "q 80 60 -60 80 400 50 cm /Im1 Do Q\n";
    c += "q 200 0 0 150 300 500 cm /Im2 Do Q\n";
    // The sh operator fills the current clip, so a rectangle is set as the clip first and Q takes
    // it away again.
    c += "q 350 650 200 120 re W n /Sh1 sh Q\n";
    c += "q 50 40 250 250 re W n /Sh2 sh Q\n";
    // Blend modes and masks are part of the graphics state, so each stands between q and Q to keep
    // it from the drawing after it.
    c += "q /GSd gs 1 0.5 0 rg 50 50 300 300 re f Q\n";
    c += "q /GSs gs 0 1 0 rg 200 200 300 300 re f Q\n";
    c += "q /GSm gs 1 0 0 rg 100 400 400 300 re f Q\n";
    c += "/Fm1 Do\n";
    return c;
}

} // namespace

QByteArray TestPdf::paintedPage(QSizeF size)
{
    QByteArray picture;
    // Three bytes per pixel in 23 rows of 37 make 2553 bytes. Red follows the column, green the
    // row and blue their sum, so a flipped or shifted picture looks different.
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            picture += char(x * 7 % 256);
            picture += char(y * 11 % 256);
            picture += char((x + y) * 5 % 256);
        }
    }
    QByteArray alpha;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // A gradient for the soft mask, wrapping at 256: column 15 of row 2 gives 256 and so
            // 0, a hard edge within the gradient.
            alpha += char((x * 16 + y * 8) % 256);
        }
    }
    const QByteArray box = "[0 0 " + QByteArray::number(size.width()) + " " + QByteArray::number(size.height()) + "]";
    // References are written as fixed numbers that follow from the order of this list: the catalog
    // is 1, the page 3, its content 4. An object put in between would shift those after it, so new
    // ones belong at the end. The second picture reuses the first 768 bytes of the first, read in
    // rows of 16 pixels. None of the annotations has an appearance, so a viewer has to draw them
    // from their entries.
    return fromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [12 0 R 13 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " + box +
            " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R /Im2 7 0 R /Fm1 9 0 R >>"
            " /Shading << /Sh1 10 0 R /Sh2 11 0 R >> /ExtGState << /GSd << /BM /Difference >>"
            " /GSs << /BM /Screen /ca 0.7 >> /GSm << /SMask << /S /Luminosity /G 14 0 R >> >> >> >>"
            " /Annots [12 0 R 13 0 R 15 0 R 16 0 R 17 0 R 18 0 R] >>",
        paintedStream({}, paintedContent(size)),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        paintedStream("/Type /XObject /Subtype /Image /Width 37 /Height 23 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Interpolate true",
                      picture),
        paintedStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /SMask 8 0 R",
                      picture.left(16 * 16 * 3)),
        paintedStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8",
                      alpha),
        paintedStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /K true /I true >>"
                      " /Resources << /ExtGState << /GSh << /ca 0.5 >> >> >>",
                      "q 0.9 0.1 0.9 rg /GSh gs 300 50 200 200 re f 0.1 0.9 0.1 rg 350 100 200 200 re f Q"),
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [350 650 550 770] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>",
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [170 160 10 180 170 120] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [0 1 0] /C1 [1 0 1] /N 1.7 >> /Extend [true true] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello field) /Rect [300 60 500 90] "
        "/DA (/Helv 12 Tf 0 g) /MK << /BG [0.9 0.9 1] /BC [0 0 1] >> /F 4 /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /Off /AS /Off /Rect [300 100 320 120] "
        "/MK << /BG [1 1 1] /BC [0 0 0] /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /F 4 /P 3 0 R >>",
        paintedStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceRGB >>",
                      "0.8 g 0 0 612 792 re f 0 g 150 450 200 150 re f"),
        "<< /Type /Annot /Subtype /Square /Rect [60 600 250 700] /C [1 0 0] /IC [0 1 1] /BS << /W 3 >> /CA 0.6 "
        "/F 4 >>",
        "<< /Type /Annot /Subtype /Highlight /Rect [28 755 300 775] /QuadPoints [30 772 290 772 30 757 290 757] "
        "/C [1 1 0] /F 4 >>",
        "<< /Type /Annot /Subtype /Ink /Rect [100 300 500 700] /InkList [[110 310 200 500 300 350 490 690]] "
        "/C [0 0 1] /BS << /W 4 >> /F 4 >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [50 600 250 650] /Contents (Free text note) "
        "/DA (/Helv 14 Tf 1 0 0 rg) /CA 0.8 /F 4 >>",
    });
}

// Appends an incremental update and leaves the given bytes as a prefix of the result. A key that
// exists in the file overrides that object, a higher one adds an object. The map is sorted, so
// objects and their entries come in order of number.
QByteArray TestPdf::withUpdate(const QByteArray& pdf, const QMap<int, QByteArray>& objects, bool xrefStream)
{
    QPDF in;
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle trailer = in.getTrailer();
    const qsizetype mark = pdf.lastIndexOf("startxref");
    const QByteArray previous = pdf.mid(mark + 9).trimmed().split('\n').value(0).trimmed();
    QByteArray out = pdf;
    if (!out.endsWith('\n') && !out.endsWith('\r')) {
        out += '\n';
    }
    QMap<int, qsizetype> offsets;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        offsets.insert(it.key(), out.size());
        out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
    }
    qint64 size = trailer.getKey("/Size").getIntValue();
    if (!objects.isEmpty()) {
        // A new object may lie beyond the old size: with a /Size of 10 and an object 12 it becomes
        // 13. Rewriting existing objects leaves it unchanged.
        size = std::max<qint64>(size, objects.lastKey() + 1);
    }
    // /Root is carried over, so a changed catalog must keep its number. /Prev leads back to the
    // older section for objects that are not in this update.
    const QByteArray keys = " /Root " + QByteArray::fromStdString(trailer.getKey("/Root").unparse()) + " /Prev " + previous;
    const qsizetype sectionAt = out.size();
    if (!xrefStream) {
        out += "xref\n";
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
            // Each object gets a subsection of its own, "12 1" for object 12, so gaps between the
            // numbers need no filler entries.
            out += QByteArray::number(it.key()) + " 1\n" + QByteArray::number(it.value()).rightJustified(10, '0') +
                   " 00000 n\r\n";
        }
        out += "trailer\n<< /Size " + QByteArray::number(size) + keys + " >>\n";
    } else {
        // The cross-reference stream is an object itself. It takes the next free number and lists
        // its own offset, which is why its /Size below is one larger.
        offsets.insert(int(size), sectionAt);
        QByteArray index;
        QByteArray data;
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it) {
            index += QByteArray::number(it.key()) + " 1 ";
            // An entry has seven bytes to match /W [1 4 2]: the type 1 for a plain object, the
            // offset with its highest byte first, and a generation of zero. Offset 4660,
            // hexadecimal 1234, gives 01 00 00 12 34 00 00.
            data += char(1);
            for (int shift = 24; shift >= 0; shift -= 8) {
                data += char((it.value() >> shift) & 0xFF);
            }
            data += QByteArray(2, '\0');
        }
        out += QByteArray::number(size) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size + 1) +
               " /Index [" + index.trimmed() + "] /W [1 4 2]" + keys + " /Length " + QByteArray::number(data.size()) +
               " >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    // Points at the word "xref" or at the stream object, whichever was written, since both begin
    // at the same recorded position.
    out += "startxref\n" + QByteArray::number(sectionAt) + "\n%%EOF\n";
    return out;
}

QByteArray TestPdf::pages(int count, QSizeF size)
{
    QList<Page> list;
    for (int i = 0; i < count; ++i) {
        Page page;
        page.size = size;
        // The number is the page's only text, so a test can tell pages apart after they were
        // moved.
        page.lines = {QStringLiteral("Page %1").arg(i + 1)};
        list.append(page);
    }
    return build(list);
}

QByteArray TestPdf::textPages(int count)
{
    return build(textPageList(count));
}

QList<TestPdf::Page> TestPdf::textPageList(int count)
{
    QList<Page> pages;
    for (int p = 0; p < count; ++p) {
        Page page;
        // On a page 792 high the 45 baselines run from 720 down to 104, which leaves room for the
        // bar below them.
        for (int line = 0; line < 45; ++line) {
            page.lines.append(QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog.")
                                  .arg(p + 1)
                                  .arg(line + 1));
        }
        // A blue bar from 40 to 60 points above the lower edge, so that the page holds a drawing
        // besides its text.
        page.content = "0.2 0.4 0.8 rg 72 40 468 20 re f\n";
        pages.append(page);
    }
    return pages;
}

QByteArray TestPdf::commentsPage()
{
    Document document;
    Page page;
    page.annots = {{QStringLiteral("Link"), QRectF(10, 10, 50, 20)},
                   {QStringLiteral("Widget"), QRectF(10, 40, 50, 20), 4, QStringLiteral("/FT /Tx /T (field)")}};
    // The note is a numbered object because three places mean the same one: the page's list, the
    // popup's /Parent and the reply's /IRT. It has no /NM, unlike the square, the reply and the
    // line. Its contents are "Note " and 70 letters without a space, a long text that can't be
    // wrapped between words.
    document.objects = {QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [50 700 70 720] /T (Bo) "
                                       "/Contents (Note %1) >>")
                            .arg(QString(70, QLatin1Char('x')))};
    // These follow the link and the widget in /Annots, so the page lists seven annotations: link,
    // widget, square, note, popup, reply and line.
    page.rawAnnots = {
        QStringLiteral("<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /NM (sq) /T (Ann) "
                       "/Subj (Rectangle) /Contents (Box) /C [1 0 0] >>"),
        QStringLiteral("@0"),
        QStringLiteral("<< /Type /Annot /Subtype /Popup /Rect [300 600 400 700] /Parent @0 >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [80 700 100 720] /NM (re) /IRT @0 /T (Cy) "
                       "/Contents (Agreed\nwith this) >>"),
        QStringLiteral("<< /Type /Annot /Subtype /Line /Rect [0 400 300 500] /NM (ln) /L [10 450 290 450] >>")};
    document.pages = {page};
    return build(document);
}

QString TestPdf::write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too. The test program ends here, so callers can use the
    // returned path without checking it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    return path;
}

// Each MiB is compressed once and ended with a full flush, which leaves the
// compressor as it began, so the compressed MiB can be repeated; the checksum
// is that of the whole.
QByteArray TestPdf::zerosFlate(int mib)
{
    const QByteArray chunk(1 << 20, '\0');
    // A MiB of zeros compresses to a small part of this buffer, so one call of deflate per step is
    // enough and there is no loop for more output.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    z_stream z{};
    deflateInit(&z, 9);
    const auto step = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = uInt(buffer.size());
        deflate(&z, flush);
        return buffer.left(buffer.size() - qsizetype(z.avail_out));
    };
    // The two steps have the same input but not the same output: the first also carries the
    // header, which may stand in the stream just once. That is why they are kept apart and why
    // their order matters.
    const QByteArray first = step(chunk, Z_FULL_FLUSH); // with the stream's header
    const QByteArray repeated = step(chunk, Z_FULL_FLUSH);
    // The tail holds the final block and a checksum of the two MiB that were really compressed.
    const QByteArray tail = step(QByteArray(), Z_FINISH);
    deflateEnd(&z);

    // Starts from the checksum of no data and adds that of one MiB mib times, computed from the
    // parts without going over the whole.
    uLong checksum = adler32(0L, Z_NULL, 0);
    const uLong chunkSum = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(chunk.constData()),
                                   uInt(chunk.size()));
    for (int i = 0; i < mib; ++i) {
        checksum = adler32_combine(checksum, chunkSum, z_off_t(chunk.size()));
    }
    QByteArray out = first;
    // Starts at 1 because first already stands for one MiB: for mib 3 the result is first,
    // repeated twice, then the tail. The count must be at least 1.
    for (int i = 1; i < mib; ++i) {
        out += repeated;
    }
    // The tail's own four checksum bytes are cut off and replaced by the sum of the whole, highest
    // byte first as the format wants it. With the old ones a reader would inflate everything and
    // then report an error.
    out += tail.left(tail.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += char((checksum >> shift) & 0xFF);
    }
    return out;
}

namespace {

// Writes pdf without touching its streams: filtered data stays as made.
QByteArray writeStreamsAsTheyAre(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setStaticID(true);
    // Both settings matter: this one keeps plain data uncompressed, the next keeps filtered data
    // from being decoded.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    return writeToMemory(writer);
}

} // namespace

QByteArray TestPdf::sharedNameAttachments(int count, int nameBytes, qint64 declaredSize)
{
    const QByteArray base = build(QList<Page>{Page{}});
    QPDF pdf;
    pdf.processMemoryFile("fixture", base.constData(), size_t(base.size()));
    // The long name exists once as an indirect object, and the specifications refer to it three
    // times each. The file stays small, while a reader that copies names would hold 3 x count x
    // nameBytes: 1000 attachments with a name of 1000000 bytes come to about 3 GB. The ending
    // makes the name four bytes longer than nameBytes.
    QPDFObjectHandle name =
        pdf.makeIndirectObject(QPDFObjectHandle::newString(std::string(size_t(nameBytes), 'n') + ".txt"));
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, std::string("data"));
    // The declared size is independent of the real data, which is four bytes long, so a test can
    // have a reader meet a false one.
    file.getDict().replaceKey("/Params",
                              QPDFObjectHandle::parse("<< /Size " + std::to_string(declaredSize) + " >>"));
    QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
    ef.replaceKey("/F", file);
    QList<QPDFObjectHandle> specs;
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle spec = QPDFObjectHandle::parse("<< /Type /Filespec >>");
        spec.replaceKey("/F", name);
        spec.replaceKey("/UF", name);
        spec.replaceKey("/Desc", name);
        spec.replaceKey("/EF", ef);
        specs.append(spec);
    }
    attachSpecs(pdf, specs);
    return writeStreamsAsTheyAre(pdf);
}

QByteArray TestPdf::sharedResourcePages(int pictureBytes)
{
    QList<Page> pages{Page{}, Page{}, Page{}};
    for (int i = 0; i < 3; ++i) {
        pages[i].lines = {QStringLiteral("Page %1").arg(i + 1)};
    }
    // The first page uses no picture, the second /Im1, the third /Im2 and /Im3, although the
    // resources they share name all three. A page taken out on its own thus needs fewer pictures
    // than its resources list.
    pages[1].content = "q 100 0 0 100 72 300 cm /Im1 Do Q\n";
    pages[2].content = "q 100 0 0 100 72 300 cm /Im2 Do Q q 100 0 0 100 200 300 cm /Im3 Do Q\n";
    const QByteArray base = build(pages);
    QPDF pdf;
    pdf.processMemoryFile("fixture", base.constData(), size_t(base.size()));
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(pdf).getAllPages();
    // The first page's resources are copied and the copy made indirect, so that the three pages
    // can refer to one dictionary. The copy keeps the fonts that the page lines need.
    QPDFObjectHandle shared =
        pdf.makeIndirectObject(all.at(0).getObjectHandle().getKey("/Resources").shallowCopy());
    QPDFObjectHandle pictures = QPDFObjectHandle::newDictionary();
    // Rows are 64 bytes wide and the size is rounded down: 1000 bytes give 15 rows or 960 bytes,
    // and there is at least one row.
    const int rows = std::max(1, pictureBytes / 64);
    for (int i = 1; i <= 3; ++i) {
        // Each picture has its own shade, 40, 80 or 120, so their streams are not equal and can be
        // told apart.
        QByteArray grey(qsizetype(rows) * 64, char(40 * i));
        QPDFObjectHandle picture = QPDFObjectHandle::newStream(&pdf, grey.toStdString());
        picture.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 64 /Height " +
                                                    std::to_string(rows) +
                                                    " /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
        pictures.replaceKey("/Im" + std::to_string(i), picture);
    }
    shared.replaceKey("/XObject", pictures);
    for (QPDFPageObjectHelper& page : all) {
        page.getObjectHandle().replaceKey("/Resources", shared);
    }
    return written(pdf);
}

QByteArray TestPdf::inflatingAttachment(qint64 inflatedBytes, qint64 declaredSize)
{
    const QByteArray base = build(QList<Page>{Page{}});
    QPDF pdf;
    pdf.processMemoryFile("fixture", base.constData(), size_t(base.size()));
    // The shift turns bytes into whole MiB and drops the rest, so the size should be at least one
    // MiB: 5767168 bytes, five and a half, give 5.
    QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, zerosFlate(int(inflatedBytes >> 20)).toStdString());
    // The data is compressed already, so the filter has to be named by hand. The file must then be
    // written with its streams untouched to keep the repeated pieces as they are.
    file.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    file.getDict().replaceKey("/Params",
                              QPDFObjectHandle::parse("<< /Size " + std::to_string(declaredSize) + " >>"));
    QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
    ef.replaceKey("/F", file);
    QPDFObjectHandle spec = QPDFObjectHandle::parse("<< /Type /Filespec /F (zeros.bin) /UF (zeros.bin) >>");
    spec.replaceKey("/EF", ef);
    attachSpecs(pdf, {spec});
    return writeStreamsAsTheyAre(pdf);
}

namespace {

// A widget of a text field on page, with a black box as its appearance.
QPDFObjectHandle fieldWidget(QPDF& pdf, QPDFObjectHandle page, const std::string& name, const std::string& rect)
{
    // The black fills the whole 200 by 100 box, which a viewer fits to /Rect, so the small fields
    // of manyFields() come out fully black as well.
    QPDFObjectHandle appearance = QPDFObjectHandle::newStream(&pdf, std::string("0 g 0 0 200 100 re f"));
    appearance.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    appearance.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    appearance.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 200 100]"));
    // Field and widget are one dictionary. It is indirect, so the page's /Annots and the form's
    // tree name the same object.
    QPDFObjectHandle widget = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /Rect " + rect + " >>"));
    widget.replaceKey("/T", QPDFObjectHandle::newString(name));
    widget.replaceKey("/P", page);
    QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", appearance);
    widget.replaceKey("/AP", ap);
    return widget;
}

} // namespace

QByteArray TestPdf::doubledFieldTree(int depth)
{
    const QByteArray base = build(QList<Page>{Page{{612, 792}, {"Page 1"}}});
    QPDF pdf;
    pdf.processMemoryFile("fixture", base.constData(), size_t(base.size()));
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    QPDFObjectHandle widget = fieldWidget(pdf, page, "leaf", "[100 600 300 700]");
    QPDFObjectHandle below = widget;
    // Each level lists the one below it twice, so the ways to the leaf double while the objects
    // grow by one: depth 3 has four field objects and 8 ways, depth 30 over a billion. A reader
    // has to remember visited fields to finish. With depth 0 the widget itself is the top field.
    for (int level = 1; level <= depth; ++level) {
        QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        field.replaceKey("/T", QPDFObjectHandle::newString("level" + std::to_string(level)));
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        kids.appendItem(below);
        kids.appendItem(below);
        field.replaceKey("/Kids", kids);
        // There is one /Parent however often the kid is listed, so going up from the leaf is a
        // straight path: for depth 3 the full name is level3.level2.level1.leaf.
        below.replaceKey("/Parent", field);
        below = field;
    }
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    annots.appendItem(widget);
    page.replaceKey("/Annots", annots);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    fields.appendItem(below);
    form.replaceKey("/Fields", fields);
    pdf.getRoot().replaceKey("/AcroForm", form);
    return writeStreamsAsTheyAre(pdf);
}

QByteArray TestPdf::manyFields(int count)
{
    const QByteArray base = build(QList<Page>{Page{}});
    QPDF pdf;
    pdf.processMemoryFile("fixture", base.constData(), size_t(base.size()));
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle();
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    QPDFObjectHandle fields = QPDFObjectHandle::newArray();
    for (int i = 0; i < count; ++i) {
        // A grid of 50 columns and 60 rows that fits on a page of 612 by 792. Field 125 is in
        // column 25 and row 2, at (300, 26). From field 3000 on the places repeat, but the names
        // stay distinct.
        const int x = (i % 50) * 12;
        const int y = (i / 50) % 60 * 13;
        QPDFObjectHandle widget = fieldWidget(pdf, page, "f" + std::to_string(i),
                                              "[" + std::to_string(x) + " " + std::to_string(y) + " " +
                                                  std::to_string(x + 10) + " " + std::to_string(y + 10) + "]");
        annots.appendItem(widget);
        fields.appendItem(widget);
    }
    page.replaceKey("/Annots", annots);
    QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", fields);
    pdf.getRoot().replaceKey("/AcroForm", form);
    return writeStreamsAsTheyAre(pdf);
}

QByteArray TestPdf::damagedSignatures(int count, qint64 fillerBytes)
{
    // 1 catalog, 2 pages, 3 the page, 4 the filler; then per signature its
    // field (widget merged) and its value.
    const auto field = [](int i) { return 5 + 2 * i; };
    // Field and value alternate from number 5 on: the first signature has 5 and 6, the second 7
    // and 8. The appends below must keep this order, since fromObjects() numbers by position.
    const auto value = [](int i) { return 6 + 2 * i; };
    const auto ref = [](int number) { return QByteArray::number(number) + " 0 R "; };
    QByteArray fields;
    for (int i = 0; i < count; ++i) {
        fields += ref(field(i));
    }
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + fields + "] >>",
        "<< /Length " + QByteArray::number(fillerBytes) + " >>\nstream\n" + QByteArray(qsizetype(fillerBytes), 'x') +
            "\nendstream"};
    const QByteArray sig = "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached ";
    for (int i = 0; i < count; ++i) {
        // An empty rectangle and the hidden flag keep the signature fields from being painted.
        objects.append("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature " + QByteArray::number(i + 1) +
                       ") /Rect [0 0 0 0] /F 2 /P 3 0 R /V " + ref(value(i)) + ">>");
        // A placeholder range, as the true offsets are not known before the file is laid out.
        objects.append("<< " + sig + "/ByteRange [0 0 0 0] /Contents <00000000> >>");
    }
    const QByteArray base = fromObjects(objects);
    // Each value again in the update, its range around its own hex string in
    // the original file: a gap that holds a signature, but not a valid one.
    QMap<int, QByteArray> update;
    for (int i = 0; i < count; ++i) {
        // The line break before the number keeps 6 from matching the end of 16.
        const qsizetype object = base.indexOf("\n" + QByteArray::number(value(i)) + " 0 obj\n");
        // Ten characters on from the match is the opening bracket itself, and close lies one past
        // the closing one, so the gap takes in both brackets. With the bracket at 700 in a file of
        // 1000 bytes the range is [0 700 710 290]. It ends with the original file, so the update
        // lies outside it, and it spans the filler, which a check of the digest has to read once
        // per signature.
        const qsizetype open = base.indexOf("/Contents <", object) + 10;
        const qsizetype close = base.indexOf('>', open) + 1;
        update.insert(value(i), "<< " + sig + "/ByteRange [0 " + QByteArray::number(open) + " " +
                                    QByteArray::number(close) + " " + QByteArray::number(base.size() - close) +
                                    "] /Contents <00000000> >>");
    }
    return withUpdate(base, update);
}

// Unlike writeStreamsAsTheyAre(), this leaves qpdf's own handling of streams in place, so plain
// content is compressed.
QByteArray TestPdf::written(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setStaticID(true);
    return writeToMemory(writer);
}
