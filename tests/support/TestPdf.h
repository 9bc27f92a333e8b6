#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPDF;

// Builders of small fixture documents, written with qpdf into memory with a
// static document id so that the same call gives the same bytes.
namespace TestPdf {

// An annotation. rect is in page space (x, y its bottom left). appearance,
// when not empty, is the content stream of its normal appearance, a form whose
// own coordinates start at the rectangle's bottom left. Widgets are also
// listed as fields of the document's form.
struct Annot
{
    QString subtype{}; // "Highlight", "Stamp", "Widget", ...
    QRectF rect{};
    int flags = 4;   // /F: 4 prints, 2 hides
    QString extra{}; // more entries in qpdf's object syntax, e.g. "/FT /Tx /T (name)"; @N as in objects
    QByteArray appearance{};
    // A widget that is a kid of the field objects[parent]: it gets /Parent and
    // joins the field's /Kids, and is not listed in the form's /Fields itself.
    int parent = -1;
};

struct Page
{
    QSizeF size{612, 792};
    QStringList lines{};  // drawn in Helvetica 12 from the top left, 14 points apart
    int rotate = 0;       // the page's /Rotate
    QByteArray content{}; // further content-stream operators (fonts /F1 Helvetica, /F2 Courier)
    QList<Annot> annots{};
    QStringList rawAnnots{}; // whole annotation dictionaries in qpdf's object syntax, listed after annots;
                             // @N refers to an object of the document, and "@N" alone lists that object
    QString resources{};     // entries merged into the page's /Resources, e.g. "<< /Properties << /L0 @0 >> >>"
    qint64 noiseBytes = 0;   // a 1024-pixel-wide grey picture of about this many bytes of noise, drawn
                             // behind the text; the same page index gives the same noise
};

// A bookmark of the outline.
struct Bookmark
{
    QString title{};
    int page = -1;          // destination page; -1 for none
    bool viaAction = false; // the destination is in a GoTo action, not the bookmark
    bool open = false;      // shown expanded (positive /Count)
    QList<Bookmark> children{};
};

// A file attached through the document's /EmbeddedFiles.
struct Attachment
{
    QString name;
    QString description;
    QByteArray data;
    bool hasFile = true; // false: a /Filespec dictionary without a file stream
};

// Everything a fixture document can have beyond its pages.
struct Document
{
    QList<Page> pages;
    QList<Bookmark> outline;
    bool outlineLoops = false; // the last top-level bookmark leads on to the first again
    QList<Attachment> attachments;
    QMap<QString, QString> info; // document information entries, "Title" -> text
    QString version;             // forced PDF version, e.g. "1.7"; qpdf's choice when empty
    QString extraCatalog;        // merged into the catalog, in qpdf's object syntax
    // Indirect objects in qpdf's object syntax, made in this order. In these,
    // in extraCatalog, in page resources, in raw annotations, annotation
    // extras and acroForm, @N stands for a reference to object N (any of
    // them). An object that goes on with "stream", a line feed and data (up to
    // an optional line feed and "endstream") is a stream with that dictionary.
    QStringList objects;
    // Entries merged into the form dictionary, which holds /Fields with every
    // widget that has no parent; a /Fields here replaces that list. A form is
    // made when this is set or some page has a widget.
    QString acroForm;
    // The data of objects that are streams, by their index in objects (whose
    // text is then only the stream's dictionary): for data the text form can't
    // carry, such as pictures. Stored as given, filters included.
    QMap<int, QByteArray> streamData;
    bool compressStreams = true; // false: streams are stored as they are (large fixtures build fast)
};

QByteArray build(const Document& document);

// A document with an interactive form whose resources name Helvetica /Helv
// (object 0) and whose default appearance is "/Helv 0 Tf 0 g"; formEntries
// go into the form dictionary too (a /Fields there replaces the list of
// widgets). The caller adds pages and objects from 1 on.
Document formDocument(const QString& formEntries = {});

// Appends to the document's objects the appearance streams of a check box's
// or radio button's on state (a filled square) and off state (nothing), 20
// points square; answers the index of the on state, the off state follows.
int addButtonStates(Document& document);

// A check box or radio widget's entries: entries, then /AS state and an /AP
// whose normal states are on and /Off (names without slashes), drawn by the
// streams that addButtonStates answered states for.
QString buttonEntries(const QString& entries, const QString& on, const QString& state, int states);

// A document with these pages. extraCatalog is merged into the catalog (for
// example "<< /PageLabels ... >>"), in qpdf's object syntax.
QByteArray build(const QList<Page>& pages, const QString& extraCatalog = {});

// count pages of the given size, page i showing "Page i+1".
QByteArray pages(int count, QSizeF size = {612, 792});

// The document encrypted by qpdf's writer with AES-256 under these passwords.
QByteArray encrypt(const QByteArray& pdf, const QString& userPassword, const QString& ownerPassword);

// The same, allowing everything but changes beyond commenting and filling in
// forms: opened with the user password, the document lacks full rights.
QByteArray encryptRestricted(const QByteArray& pdf, const QString& userPassword, const QString& ownerPassword);

// The document encrypted with AES-256 under no user password and this owner
// password, allowing printing alone: it opens without a question and every
// change, copy and export is refused.
QByteArray encryptLocked(const QByteArray& pdf, const QString& ownerPassword);

// The document with an incremental update that puts an /Encrypt entry with
// this dictionary (qpdf's object syntax) into its trailer, for security
// handlers that qpdf's writer does not make.
QByteArray withEncryptDictionary(const QByteArray& pdf, const QByteArray& dictionary);

// count pages showing "Page i+1", each with a picture of about noiseBytes of
// noise: a document of real weight that builds quickly.
QList<Page> noisePages(int count, qint64 noiseBytes);

// The numbers of the objects whose header lines ("N 0 obj") come after offset,
// in file order.
QList<int> objectsAfter(const QByteArray& pdf, qint64 offset);

// The document rewritten with object streams, so that its cross-reference
// section is a stream.
QByteArray withObjectStreams(const QByteArray& pdf);

// The document with one incremental update appended by hand: the objects
// (number -> the text between "N 0 obj" and "endobj", generation 0), a
// cross-reference table (or stream, numbered /Size) and a trailer with /Size,
// /Root and /Prev only.
QByteArray withUpdate(const QByteArray& pdf, const QMap<int, QByteArray>& objects, bool xrefStream = false);

// The document with an update that gives its first page a note (a /Text
// annotation) without an appearance of its own, as readers draw them.
QByteArray withBareNote(const QByteArray& pdf);

// A file of exactly these objects (object i + 1 is objects[i]; the first is
// the catalog), with a cross-reference table and nothing checked: for page
// trees no builder would make.
QByteArray fromObjects(const QList<QByteArray>& objects);

// One page of size points drawing each kind of thing a renderer treats on its
// own: text in a standard font at many sizes, turned and as a clip, stroked
// and filled curves and thin lines at many angles, a stretched, a turned and a
// soft-masked picture, axial and radial shadings, blend modes, a knockout
// group and a luminosity soft mask, a square, highlight, ink and free-text
// comment, and a text field and a check box.
QByteArray paintedPage(QSizeF size);

// count full pages of text (45 lines each) with a coloured bar at the
// bottom: a document that costs what real reading matter costs to draw.
QByteArray textPages(int count);
// The pages of textPages, for a caller to add to.
QList<Page> textPageList(int count);

// One page with, in this order, a link, a widget, a square "sq" (author Ann,
// subject Rectangle, contents "Box"), a note without a name whose contents run
// to 75 characters, its pop-up, a reply "re" to the note ("Agreed", a line
// feed, "with this") and a line "ln".
QByteArray commentsPage();

// One page and count attached files that all share one name (and
// description) of nameBytes bytes, a single indirect text that every /Filespec
// dictionary refers to; each file holds "data" and declares its size as
// declaredSize. The document stays small however long the name.
QByteArray sharedNameAttachments(int count, int nameBytes, qint64 declaredSize);

// Three pages showing "Page 1" to "Page 3" that share one indirect
// /Resources dictionary naming the fonts and three grey pictures /Im1, /Im2
// and /Im3 of about pictureBytes each: page 1 draws text only, page 2 draws
// /Im1, page 3 /Im2 and /Im3.
QByteArray sharedResourcePages(int pictureBytes = 4096);

// A zlib stream of mib MiB of zero bytes (at most 2^31 bytes in all), about a
// thousandth of that long, made quickly however large.
QByteArray zerosFlate(int mib);

// One page and one attached file, "zeros.bin", whose stream inflates to
// inflatedBytes zero bytes (a whole number of MiB, at most 2^31) while its
// Flate data is about a thousandth of that; it declares declaredSize.
QByteArray inflatingAttachment(qint64 inflatedBytes, qint64 declaredSize);

// One page with one text field whose widget (a black box at 100, 600, 200 x
// 100 points in its appearance) hangs at the bottom of a field tree of the
// given depth in which every field names the same child twice in its /Kids:
// walking the tree visits about 2^depth fields although the file holds only
// depth + 3 objects.
QByteArray doubledFieldTree(int depth);

// One page with count text fields side by side in /AcroForm /Fields, each
// with a widget of its own on the page: a large but ordinary form.
QByteArray manyFields(int count);

// One page, a stream of fillerBytes stored as they are (to give the file its
// size), and count signature fields whose signatures are damaged (their
// contents are four zero bytes), all added in one update after the original
// file: every signed range ends where the original file ends, so each has
// changes after it to analyse.
QByteArray damagedSignatures(int count, qint64 fillerBytes);

// Writes bytes to path; fails the calling test when it cannot.
QString write(const QString& path, const QByteArray& bytes);

// A document made or changed with qpdf, written into memory at qpdf's
// defaults with a fixed /ID, so that equal documents give equal bytes.
QByteArray written(QPDF& pdf);

} // namespace TestPdf
