/*
 * Checks what a save leaves on disk by comparing bytes and by reading the result with qpdf and,
 * where installed, pdfsig and pdftoppm. The helpers at the top build PDFs with qpdf, with marks or
 * renderer keys in them, and read back facts such as rotation, object numbers and annotation
 * dictionaries. A typical test writes such a file into its own temporary folder, opens it in an
 * engine, draws or edits it, saves it, and then asks whether the file is unchanged or the original
 * bytes plus one small update. The later tests turn to targets the engine must refuse, and to
 * render requests for documents without pages. Signed fixtures depend on the signer that
 * initTestCase prepares once.
 */
#include "TestRegistry.h"

#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "SaveFaults.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "annotations/AnnotSpec.h"
#include "qpdf/QpdfTools.h"
#include "security/Redactor.h"
#include "save/QpdfToolsUpdate.h"
#include "WidgetKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The first page's /Rotate and whether its first annotation has an
// appearance, as qpdf reads the file.
struct IntegrityPage
{
    // Stands only until the file is read: integrityPageOf puts 0 here when the page has no integer
    // /Rotate.
    int rotate = -1;
    bool noteHasAppearance = false;
};

IntegrityPage integrityPageOf(const QString& path)
{
    IntegrityPage facts;
    QPDF qpdf;
    qpdf.processFile(QFile::encodeName(path).constData());
    QPDFObjectHandle page = qpdf.getAllPages().front();
    QPDFObjectHandle rotate = page.getKey("/Rotate");
    // getKey looks only in the page's own dictionary, so a rotation inherited from a /Pages node
    // would count as 0 here.
    facts.rotate = rotate.isInteger() ? int(rotate.getIntValue()) : 0;
    QPDFObjectHandle annots = page.getKey("/Annots");
    // The checks run left to right: a missing /Annots comes back as null and fails isArray, and
    // the length is tested before item 0 is touched.
    facts.noteHasAppearance = annots.isArray() && annots.getArrayNItems() > 0 &&
                              annots.getArrayItem(0).hasKey("/AP");
    return facts;
}

// Draws the first page as the page view would, so that the renderer makes
// what it makes while drawing.
bool integrityDraw(PdfEngine& engine, int docId)
{
    // The spy is connected before the request, so a page drawn at once is counted too. qWaitFor
    // runs the event loop until the signal arrives, and gives false after ten seconds without one.
    QSignalSpy drawn(&engine, &PdfEngine::rendered);
    engine.requestRender(docId, 0, 1.0, 0, 1, 1, 0);
    return QTest::qWaitFor([&drawn] { return !drawn.isEmpty(); }, 10000);
}

// pdf with one update that gives its first page a mark of the kind named,
// written as another program writes it: without an appearance of its own.
QByteArray integrityWithMark(const QByteArray& pdf, const QString& kind)
{
    // An update replaces whole objects, so everything touched has to be collected in changed: the
    // page from the start, because it gets a new /Annots, the form or catalog where a field is
    // added, and at the end every object that made has created. An object altered but left out of
    // the list would not reach the file.
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    QpdfTools::NewObjects made(qpdf);
    QPDFObjectHandle page = qpdf.getAllPages().front();
    std::vector<QPDFObjectHandle> changed{page};
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    const auto parse = [&qpdf](const QString& text) { return QPDFObjectHandle::parse(&qpdf, text.toStdString()); };
    // Parsed but not passed through made.make, so the dictionary sits in the page's array without
    // an object number. That is the case in which the renderer may turn an annotation into an
    // object of its own.
    if (kind == QLatin1String("link in the page's list")) {
        annots.appendItem(parse("<< /Type /Annot /Subtype /Link /Rect [10 10 100 30] "
                                "/A << /S /URI /URI (https://example.com/) >> >>"));
    } else if (kind == QLatin1String("links sharing a border and an action")) {
        // Both links refer to these same two objects. integrityAnnotations prints such entries as
        // references, so a save that wrote a copy into either link would show up as different
        // text.
        const QPDFObjectHandle border = made.make(parse("[0 0 1]"));
        const QPDFObjectHandle action = made.make(parse("<< /S /URI /URI (https://example.com/) >>"));
        for (const char* rect : {"[10 10 100 30]", "[10 40 100 60]"}) {
            QPDFObjectHandle link = parse(QStringLiteral("<< /Type /Annot /Subtype /Link /Rect %1 /C [0 0 1] >>")
                                              .arg(QLatin1String(rect)));
            link.replaceKey("/Border", border);
            link.replaceKey("/A", action);
            annots.appendItem(link);
        }
    } else if (kind == QLatin1String("typed field") || kind == QLatin1String("field under NeedAppearances")) {
        // One dictionary serves as both the form field and its widget, so the same object goes
        // into the page's /Annots and into the form's /Fields.
        QPDFObjectHandle widget = made.make(parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Typed) "
                                                  "/V (typed) /Rect [50 300 250 330] /F 4 >>"));
        widget.replaceKey("/P", page);
        annots.appendItem(widget);
        QPDFObjectHandle root = qpdf.getRoot();
        QPDFObjectHandle form = root.getKey("/AcroForm");
        // A form the file already has is extended, not replaced, so the fields listed in it stay.
        // Only a file without one gets a new form, and then the catalog changes too, since it has
        // to point to it.
        if (!form.isDictionary()) {
            form = made.make(parse("<< /Fields [] >>"));
            root.replaceKey("/AcroForm", form);
            changed.push_back(root);
        }
        QPDFObjectHandle fields = form.getKey("/Fields");
        fields.appendItem(widget);
        // Picks the nearest enclosing object that has a number of its own. With /Fields written
        // directly inside an indirect form, for example, the form is what must be written again;
        // with the form itself direct, it is the catalog.
        changed.push_back(fields.isIndirect() ? fields : form.isIndirect() ? form : root);
        if (kind == QLatin1String("field under NeedAppearances")) {
            form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
            changed.push_back(form.isIndirect() ? form : root);
        }
    } else {
        // The keys have to match the kinds in drawingChangesNothingASaveWrites_data letter for
        // letter, because value() gives an empty string for a kind it doesn't hold.
        static const QMap<QString, QString> plain{
            {"note", "<< /Type /Annot /Subtype /Text /Rect [0 100 300 120] /Contents (A note) >>"},
            {"free text",
             "<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 60] /Contents (Free) /DA (/Helv 12 Tf 0 g) >>"},
            {"ink", "<< /Type /Annot /Subtype /Ink /Rect [20 20 120 80] /InkList [[30 30 60 70 110 40]] >>"},
            {"square printed as stamps only", "<< /Type /Annot /Subtype /Square /Rect [10 10 100 100] /C [1 0 0] >>"},
        };
        annots.appendItem(made.make(parse(plain.value(kind))));
    }
    // Takes the place of any list the page had, so the mark is at index 0, where the test of typed
    // values looks for its widget.
    page.replaceKey("/Annots", annots);
    changed.insert(changed.end(), made.made().cbegin(), made.made().cend());
    return QpdfTools::writeUpdate(qpdf, pdf, changed);
}

// "Omega" on a page with two notes whose appearances the renderer marked as
// its own when it wrote the file: the first written in the page's list, the
// second an object of its own.
QByteArray integrityRendererKeys()
{
    // Builds the page with both notes first, then changes how the first one is stored, because
    // whether the keys survive a save depends on whether the note is part of the page object or an
    // object of its own.
    TestPdf::Page page;
    page.content = "BT /F1 12 Tf 72 700 Td (Omega) Tj ET\n";
    for (const char* name : {"in-list", "own"}) {
        page.rawAnnots.append(QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [72 600 92 620] /NM (%1) "
                                             "/PDFIUM_HasGeneratedAP true /AP << /N << >> >> >>")
                                  .arg(QLatin1String(name)));
    }
    const QByteArray built = TestPdf::build({page});
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, built, {});
    QPDFObjectHandle first = qpdf.getAllPages().front();
    QPDFObjectHandle annots = first.getKey("/Annots");
    // The shallow copy has the same entries but no object number, so putting it back at index 0
    // writes the first note out inside the list. The second is left as it was built.
    annots.setArrayItem(0, annots.getArrayItem(0).shallowCopy());
    return QpdfTools::writePdf(qpdf);
}

// The object number of the page at index of pdf.
int integrityPageNumber(const QByteArray& pdf, int index)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    // Counts from 0; at() throws std::out_of_range for an index past the last page instead of
    // giving a wrong number.
    return qpdf.getAllPages().at(size_t(index)).getObjectID();
}

// The first page's annotations as qpdf reads pdf, each one's dictionary
// written out: an appearance, a fitted rectangle or a reference where the
// page had the annotation itself all show.
QByteArrayList integrityAnnotations(const QByteArray& pdf)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    QByteArrayList annotations;
    QPDFObjectHandle page = qpdf.getAllPages().front();
    QPDFObjectHandle annots = page.getKey("/Annots");
    // The number in front is 0 for an annotation written directly in the list. One that the
    // renderer made an object of its own would therefore differ here even if its dictionary read
    // the same.
    for (QPDFObjectHandle annot : annots.aitems()) {
        annotations.append(QByteArray::number(annot.getObjectID()) + ' ' +
                           QByteArray::fromStdString(annot.unparseResolved()));
    }
    return annotations;
}

// Whether pdfsig gives every signature of the file this verdict; true when
// pdfsig isn't installed.
bool integritySignaturesAre(const QString& path, const QString& verdict)
{
    const QMap<QString, QString> verdicts = TestCertificates::pdfsigVerdicts(path);
    for (const QString& each : verdicts) {
        if (each != verdict) {
            qWarning() << "pdfsig:" << verdicts;
            return false;
        }
    }
    // An empty map has two readings: the tool isn't there, which passes, or it ran and found no
    // signature, which fails. Running pdfsig without a file tells them apart.
    return !verdicts.isEmpty() || TestCertificates::runTool(QStringLiteral("pdfsig"), {}).ran == false;
}

// The kinds of target that filesOfAnotherKindAreNeverReplaced tries, each made by
// integrityMakeSpecial.
enum class IntegritySpecial
{
    Pipe,
    Socket,
    Device,
    // Here the name itself is a symbolic link, and only what it leads to is a device.
    LinkToDevice,
};

// Makes the special file at path; false when this system does not let the
// test make it (a device needs root).
bool integrityMakeSpecial(const QString& path, IntegritySpecial kind, const QString& folder)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case IntegritySpecial::Pipe:
        return ::mkfifo(native.constData(), 0644) == 0;
    case IntegritySpecial::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The comparison is >= so that one byte stays for the terminating zero already in address.
        // With the 108 bytes sun_path has on Linux, a path of 107 bytes still fits and one of 108
        // makes the test skip.
        if (fd < 0 || size_t(native.size()) >= sizeof(address.sun_path)) {
            return false;
        }
        std::copy(native.cbegin(), native.cend(), address.sun_path);
        // bind creates the entry in the folder, and the entry outlasts the descriptor, so the
        // socket can be closed before the save is tried.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        return bound;
    }
    case IntegritySpecial::Device:
        // mknod fails for a process without the privilege to make devices; the false it leads to
        // becomes a skipped row, not a failed one.
        return ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case IntegritySpecial::LinkToDevice: {
        // The device gets a name of its own in the test's folder and the link takes the target's
        // name. The link is made only once the device exists.
        const QString device = folder + QStringLiteral("/null-device");
        return ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
               QFile::link(device, path);
    }
    }
    // Reached only by a value that is none of the enumerators, since each case above returns.
    return false;
}

} // namespace

// Lets the enum be a column type for addColumn and QFETCH. The macro has to stand at global scope,
// which is why the unnamed namespace is closed before it and opened again after.
Q_DECLARE_METATYPE(IntegritySpecial)

namespace {

mode_t integrityType(const QString& path)
{
    struct stat st
    {
    };
    // lstat doesn't follow links, so a link replaced by a regular file shows as a change of type
    // even if its old destination is untouched. A path that can't be read gives 0, which no
    // existing file has as its type, so a target that vanished is noticed as well.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

// What a save leaves on disk: files every reader opens as they stand, nothing
// the user didn't change, and no file of another kind replaced.
class SaveIntegrityTest : public QObject
{
    Q_OBJECT

private:
    // Made anew by init and dropped by cleanup, which Qt Test runs around every data row. Rows can
    // therefore reuse names such as own.pdf, and removing the folder takes whatever they left with
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The signer shared by all tests; signedPdf needs it to be set.
    QString m_id;

    QString fixture(const QString& name, const QByteArray& bytes)
    {
        return TestPdf::write(m_dir->filePath(name), bytes);
    }

    // pdf signed over the whole file with an invisible field.
    QByteArray signedPdf(const QByteArray& pdf)
    {
        // Callers check the result for being empty before they use it, so a signing that failed
        // stops the test there and not in a later comparison.
        QpdfTools::SignRequest request;
        request.name = QStringLiteral("Signer Example");
        return TestCertificates::signPdf(pdf, request, m_id, QStringLiteral("signing")).bytes;
    }

    // Two pages, signed when asked, with an update after them that gives the
    // first page a mark of the kind named; empty when signing failed.
    QByteArray markedPdf(const QString& kind, bool sign)
    {
        // Signing comes first and the mark second, so the mark lies in an update outside the
        // signed bytes. An empty base is handed back as it is, because there would be no document
        // for qpdf to open.
        const QByteArray base = sign ? signedPdf(TestPdf::pages(2)) : TestPdf::pages(2);
        return base.isEmpty() ? QByteArray() : integrityWithMark(base, kind);
    }

private slots:
    // Qt Test runs no test function when this one fails, so a missing signer gives one clear
    // message instead of a failure in every signed row.
    void initTestCase()
    {
        QString error;
        m_id = TestCertificates::exampleSigner(&error);
        QVERIFY2(!m_id.isEmpty(), qPrintable(error));
    }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    // Every combination is tried: 8 kinds, 3 rotations, 2 signing states and 2 ways of saving make
    // 96 rows. The row name spells out all four, so a failing combination can be run alone.
    void drawingChangesNothingASaveWrites_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("sign");
        QTest::addColumn<bool>("saveAs");
        // The page rotated: none (-1), the other page (1) or the marked one (0).
        const QMap<int, const char*> rotations{{-1, "no change"}, {1, "other page rotated"}, {0, "its page rotated"}};
        for (const char* kind : {"note", "free text", "link in the page's list", "links sharing a border and an action",
                                 "ink", "typed field", "field under NeedAppearances",
                                 "square printed as stamps only"}) {
            for (auto rotate = rotations.cbegin(); rotate != rotations.cend(); ++rotate) {
                for (const bool sign : {false, true}) {
                    for (const bool saveAs : {false, true}) {
                        QTest::addRow("%s, %s, %s, %s", kind, rotate.value(), sign ? "signed" : "unsigned",
                                      saveAs ? "saved as" : "saved")
                            << QString::fromLatin1(kind) << rotate.key() << sign << saveAs;
                    }
                }
            }
        }
    }

    // What the renderer changes while it draws or prints a page (appearances,
    // rectangles fitted to them, a form's defaults, annotations made objects
    // of their own, flags set back) is no change: a document without one is
    // its file's bytes, under any name; a rotated page is all an update holds.
    // Signed files carry the mark in an update after the signed revision.
    void drawingChangesNothingASaveWrites()
    {
        // The drawing has to come before the rotation and the save, since it is what gives the
        // renderer the chance to alter the document in memory. The two branches at the end then
        // ask for either the exact bytes of the original or that original followed by a single
        // page object.
        QFETCH(QString, kind);
        QFETCH(int, rotate);
        QFETCH(bool, sign);
        QFETCH(bool, saveAs);
        const QByteArray original = markedPdf(kind, sign);
        QVERIFY(!original.isEmpty());
        const QString path = fixture(QStringLiteral("drawn.pdf"), original);
        const QString target = saveAs ? m_dir->filePath(QStringLiteral("copy.pdf")) : path;

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        QVERIFY(integrityDraw(engine, docId));
        // This kind needs a print rendering as well as the drawing on screen. The picture only has
        // to exist; the test looks at what the file holds afterwards.
        if (kind == QLatin1String("square printed as stamps only")) {
            QVERIFY(!engine.renderForPrint(docId, 0, 1.0, true, true, false, false).isNull());
        }
        // A rotate of 1 turns the second page while the mark is on the first, so the update must
        // hold the second page alone, although the first was drawn.
        if (rotate >= 0) {
            QVERIFY(engine.rotatePages(docId, {rotate}, 1).ok);
        }
        // The last argument is false when saving under another name, yet the checks below are the
        // same for both targets: the copy too must begin with the original's bytes.
        const PdfEngine::EditResult saved = engine.save(docId, target, !saveAs);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(target);
        if (rotate >= 0) {
            QVERIFY(written.startsWith(original));
            // Exact equality is the point: an appearance, a form or an annotation written along
            // with the page would add its number to the list.
            QCOMPARE(TestPdf::objectsAfter(written, original.size()),
                     QList<int>{integrityPageNumber(original, rotate)});
            QCOMPARE(QpdfProgram::check(target), QString());
            // The marked page's annotations are written as the file has them.
            QCOMPARE(integrityAnnotations(written), integrityAnnotations(original));
        } else {
            QCOMPARE(written, original);
        }
        // The update follows the signed revision, so the signature must still verify; this checks
        // that it is valid, not that it covers the whole file.
        if (sign) {
            QVERIFY(integritySignaturesAre(target, QStringLiteral("Signature is Valid.")));
        }
    }

    // Gives 2 x 2 x 2 = 8 rows.
    void typedValuesAreChangesASaveWrites_data()
    {
        QTest::addColumn<bool>("typedBack");
        QTest::addColumn<bool>("sign");
        QTest::addColumn<bool>("saveAs");
        for (const bool typedBack : {false, true}) {
            for (const bool sign : {false, true}) {
                for (const bool saveAs : {false, true}) {
                    QTest::addRow("%s, %s, %s", typedBack ? "typed back" : "typed", sign ? "signed" : "unsigned",
                                  saveAs ? "saved as" : "saved")
                        << typedBack << sign << saveAs;
                }
            }
        }
    }

    // A value typed into a field is the user's change, though the renderer
    // draws the widget anew: it reaches the file after its bytes, signed or
    // not. Typed back to what the file holds, it is no change at all.
    void typedValuesAreChangesASaveWrites()
    {
        QFETCH(bool, typedBack);
        QFETCH(bool, sign);
        QFETCH(bool, saveAs);
        const QByteArray original = markedPdf(QStringLiteral("typed field"), sign);
        QVERIFY(!original.isEmpty());
        const QString path = fixture(QStringLiteral("form.pdf"), original);
        const QString target = saveAs ? m_dir->filePath(QStringLiteral("copy.pdf")) : path;

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        QVERIFY(integrityDraw(engine, docId));
        const PdfEngine::EditResult typed = engine.setFieldText(docId, 0, widgetKey(engine, docId, 0, 0), QStringLiteral("changed"), false);
        QVERIFY2(typed.ok, qPrintable(typed.message));
        if (typedBack) {
            // The text is the same as the /V that integrityWithMark wrote, so the field is back at
            // the file's value after two edits.
            QVERIFY(engine.setFieldText(docId, 0, widgetKey(engine, docId, 0, 0), QStringLiteral("typed"), false).ok);
        }
        const PdfEngine::EditResult saved = engine.save(docId, target, !saveAs);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(target);
        // No byte may be added here, not even an update that repeats the old value.
        if (typedBack) {
            QCOMPARE(written, original);
            return;
        }
        QVERIFY(written.startsWith(original));
        // startsWith also holds for two equal files, so the size is needed to show that something
        // was appended.
        QVERIFY(written.size() > original.size());
        QCOMPARE(QpdfProgram::check(target), QString());
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, written, {});
        QPDFObjectHandle page = qpdf.getAllPages().front();
        QPDFObjectHandle widget = page.getKey("/Annots").getArrayItem(0);
        QCOMPARE(QpdfTools::textValue(widget.getKey("/V")), QStringLiteral("changed"));
        if (sign) {
            QVERIFY(integritySignaturesAre(target, QStringLiteral("Signature is Valid.")));
        }
    }

    // The rows differ in how the document gets back to its file's state: an opposite edit for the
    // first two, a kept copy put back for the redaction marks.
    void undoneEditsOfASignedFileKeepItsBytes_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("a comment added and undone") << "comment";
        QTest::newRow("a page rotated and turned back") << "rotation";
        QTest::newRow("a redaction mark added and undone") << "mark";
        QTest::newRow("a redaction mark, drawn, added and undone") << "drawn mark";
    }

    // A signed document back at the state of its file, however it got there
    // (an edit's own undo, a copy of the document put back), saves as that
    // file: every signature still covers the whole of it.
    void undoneEditsOfASignedFileKeepItsBytes()
    {
        QFETCH(QString, edit);
        const QByteArray original = signedPdf(TestPdf::pages(1));
        QVERIFY(!original.isEmpty());
        const QString path = fixture(QStringLiteral("signed.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        if (edit == QLatin1String("comment")) {
            AnnotSpec square;
            square.subtype = 5;
            square.rect = QRectF(100, 100, 120, 80);
            square.color = Qt::red;
            const PdfEngine::EditResult added = engine.addAnnot(docId, square);
            QVERIFY2(added.ok, qPrintable(added.message));
            // The comment is taken out by the name the engine gave it; value(0) yields an empty
            // name, not a crash, if none came back.
            QVERIFY(engine.removeAnnot(docId, 0, added.names.value(0)).ok);
        } else if (edit == QLatin1String("rotation")) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
            // A quarter turn forward and one back: the page goes from 0 to 90 and back to 0. Two
            // edits were made, but the saved file must not show either.
            QVERIFY(engine.rotatePages(docId, {0}, -1).ok);
        } else {
            // Drawn before the mark is added, so that what the renderer made is already in the
            // document by the time it is marked and put back.
            if (edit == QLatin1String("drawn mark")) {
                QVERIFY(integrityDraw(engine, docId));
            }
            Redactor::Mark mark;
            mark.rects = {QRectF(60, 60, 200, 40)};
            const PdfEngine::EditResult marked = engine.addRedactMarks(docId, {mark});
            QVERIFY2(marked.ok, qPrintable(marked.message));
            QVERIFY(engine.restoreSnapshot(docId, marked.undoToken).ok);
        }
        const PdfEngine::EditResult saved = engine.save(docId, path, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QCOMPARE(TestFiles::bytes(path), original);
        const TestCertificates::Tool pdfsig = TestCertificates::runTool(QStringLiteral("pdfsig"), {path});
        if (pdfsig.ran) {
            // pdfsig prints this line with a capital T only for a signature that covers the file
            // to its end. With an update appended it says "Not total document signed", which the
            // search doesn't match.
            QVERIFY2(pdfsig.output.contains("Total document signed"), pdfsig.output.constData());
        }
    }

    // Redactions applied and undone leave the marks: the update after the
    // signed bytes holds them and their page, and the signature holds.
    void appliedRedactionsUndoneLeaveTheMarksAlone()
    {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Signed words"), QStringLiteral("Marked words")};
        const QByteArray original = signedPdf(TestPdf::build({page}));
        QVERIFY(!original.isEmpty());
        const QString path = fixture(QStringLiteral("signed.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        Redactor::Mark mark;
        mark.rects = {QRectF(60, 80, 200, 20)};
        const PdfEngine::EditResult marked = engine.addRedactMarks(docId, {mark});
        QVERIFY2(marked.ok, qPrintable(marked.message));
        // The token comes from applying the redactions, not from adding the marks. Restoring it
        // therefore leads back to the marked document, which still differs from the file and has
        // something to save.
        const PdfEngine::EditResult applied = engine.applyRedactions(docId, {});
        QVERIFY2(applied.ok, qPrintable(applied.message));
        QVERIFY(engine.restoreSnapshot(docId, applied.undoToken).ok);
        const PdfEngine::EditResult saved = engine.save(docId, path, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(path);
        QVERIFY(written.startsWith(original));
        QCOMPARE(QpdfProgram::check(path), QString());
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, written, {});
        QPDFObjectHandle first = qpdf.getAllPages().front();
        QPDFObjectHandle annots = first.getKey("/Annots");
        QPDFObjectHandle redact;
        // The list is searched by subtype and not by position, as the signature's own field may be
        // among the page's annotations.
        for (QPDFObjectHandle annot : annots.aitems()) {
            if (annot.getKey("/Subtype").isName() && annot.getKey("/Subtype").getName() == "/Redact") {
                redact = annot;
            }
        }
        // Fails also when no redaction mark was found, because the handle is then still empty.
        QVERIFY(redact.isIndirect());
        // The three objects the update may hold: the page, whose list changed, the mark, and the
        // mark's normal appearance. They are sorted because the lists are compared in order.
        QList<int> expected{integrityPageNumber(original, 0), redact.getObjectID(),
                            redact.getKey("/AP").getKey("/N").getObjectID()};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(TestPdf::objectsAfter(written, original.size()), expected);
        QVERIFY(integritySignaturesAre(path, QStringLiteral("Signature is Valid.")));
    }

    void damagedCrossReferenceIsNotCarriedOn_data()
    {
        QTest::addColumn<bool>("sign");
        QTest::newRow("unsigned") << false;
        QTest::newRow("signed, a later update's end damaged") << true;
    }

    // A file whose last "startxref" leads nowhere: an unsigned one is written
    // whole once it changes, a signed one takes an update that points back to
    // its last sound section; every reader then reads it without a word, save
    // after save.
    void damagedCrossReferenceIsNotCarriedOn()
    {
        QFETCH(bool, sign);
        QByteArray original = TestPdf::pages(2);
        if (sign) {
            original = signedPdf(original);
            QVERIFY(!original.isEmpty());
            // A later update of another program's, ending in a damaged start.
            QPDF qpdf;
            QpdfTools::openPdf(qpdf, original, {});
            // The handle is the document's catalog. It is written again unchanged but for a /Lang
            // entry, which makes a harmless later update whose end can then be damaged.
            QPDFObjectHandle info = qpdf.getRoot();
            original = TestPdf::withUpdate(original, {{info.getObjectID(),
                                                       QByteArray::fromStdString(info.unparseResolved())
                                                           .replace("/Type /Catalog", "/Type /Catalog /Lang (en)")}});
        }
        // Cutting at the last startxref leaves those of earlier sections in place. In the signed
        // row the cut falls in the later update, so the signed bytes stay as they were.
        const qsizetype start = original.lastIndexOf("startxref");
        original = original.left(start) + "startxref\n999999\n%%EOF\n";
        const QString path = fixture(QStringLiteral("damaged.pdf"), original);

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        // The second round starts from what the first save wrote, which shows that the first one
        // left a cross-reference the next save can build on.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
            const PdfEngine::EditResult saved = engine.save(docId, path, true);
            QVERIFY2(saved.ok, qPrintable(saved.message));
            QCOMPARE(QpdfProgram::check(path), QString());
            const TestCertificates::Tool render = TestCertificates::runTool(
                QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("10"), path, m_dir->filePath("page")});
            // Where pdftoppm is installed it must exit with 0 and print nothing, so even a warning
            // about the file's structure fails the test.
            if (render.ran) {
                QCOMPARE(render.output, QByteArray());
                QCOMPARE(render.exitCode, 0);
            }
            const QByteArray written = TestFiles::bytes(path);
            // Tests both directions at once: a signed file must keep its bytes in front, damaged
            // end included, while an unsigned one must not, as it is written whole.
            QCOMPARE(written.startsWith(original), sign);
            if (sign) {
                QVERIFY(integritySignaturesAre(path, QStringLiteral("Signature is Valid.")));
            }
        }
        // Two rounds of one quarter turn: 2 x 90 = 180. Any other value means that a save lost or
        // repeated an edit.
        QCOMPARE(integrityPageOf(path).rotate, 180);
    }

    // An empty edit stands for no change, so those rows expect the original bytes. The rows with
    // renderer keys are not drawn, which leaves the keys in the file as the only trace of the
    // renderer.
    void savesInPlaceReadCleanly_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<bool>("draw");
        QTest::addColumn<QString>("edit"); // none, "rotated" or "text edited"

        const QByteArray streams = TestPdf::withObjectStreams(TestPdf::pages(2));
        const QByteArray note = TestPdf::withBareNote(TestPdf::pages(1));
        const QByteArray keys = integrityRendererKeys();
        const QString rotated = QStringLiteral("rotated");
        QTest::newRow("cross-reference stream, rotated") << streams << false << rotated;
        QTest::newRow("cross-reference stream, unchanged") << streams << true << QString();
        QTest::newRow("note without appearance, drawn, unchanged") << note << true << QString();
        QTest::newRow("note without appearance, drawn, rotated") << note << true << rotated;
        QTest::newRow("note on cross-reference stream, drawn, rotated")
            << TestPdf::withBareNote(streams) << true << rotated;
        QTest::newRow("renderer keys in the file, unchanged") << keys << false << QString();
        QTest::newRow("renderer keys in the file, rotated") << keys << false << rotated;
        // The edit embeds a font that the save cuts down.
        QTest::newRow("renderer keys in the file, text edited")
            << keys << false << QStringLiteral("text edited");
    }

    // A save appends one update that qpdf reads without repairs, holding the
    // user's change and nothing the renderer made; no change, no byte. What
    // the renderer once wrote into the file stays as the file holds it where
    // no edit reaches, and goes from what the update writes again.
    void savesInPlaceReadCleanly()
    {
        QFETCH(QByteArray, original);
        QFETCH(bool, draw);
        QFETCH(QString, edit);
        const QString path = fixture(QStringLiteral("own.pdf"), original);
        // Searches the raw bytes, so it finds a note only where its dictionary stands uncompressed
        // in the file. It has to be worked out before the save writes over path.
        const bool hadNote = integrityPageOf(path).rotate >= 0 && original.contains("/Subtype /Text");

        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        if (draw) {
            QVERIFY(integrityDraw(engine, docId));
        }
        if (edit == QLatin1String("rotated")) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        } else if (edit == QLatin1String("text edited")) {
            // value(0) gives an empty block when the page has no text, and the comparison below
            // then fails instead of an access out of range.
            const TextBlock block = engine.textBlocks(docId, 0).value(0);
            QCOMPARE(block.text, QStringLiteral("Omega"));
            // Only the first letter differs: the Greek capital U+03A9 takes the place of the Latin
            // O.
            const QString omega = QStringLiteral("\u03a9mega");
            const PdfEngine::EditResult edited =
                engine.editTextBlock(docId, 0, block.objects, block.text, omega, nullptr);
            QVERIFY2(edited.ok, qPrintable(edited.message));
        }
        const PdfEngine::EditResult saved = engine.save(docId, path, true);
        QVERIFY2(saved.ok, qPrintable(saved.message));

        const QByteArray written = TestFiles::bytes(path);
        if (edit.isEmpty()) {
            QCOMPARE(written, original);
            return;
        }
        QVERIFY(written.startsWith(original));
        QCOMPARE(QpdfProgram::check(path), QString());
        // Only the bytes after the original are searched, as the original itself may hold such
        // keys and has to keep them.
        QVERIFY(!written.mid(original.size()).contains("PDFIUM_"));
        const IntegrityPage page = integrityPageOf(path);
        QCOMPARE(page.rotate, edit == QLatin1String("rotated") ? 90 : 0);
        if (hadNote) {
            QVERIFY(!page.noteHasAppearance);
        }
        // The two notes must end differently. The first is part of the page object, which the
        // update writes again, so its key goes. The second is an object of its own that no edit
        // reached, so it keeps its key and appearance and its number is absent from the update.
        if (original.contains("PDFIUM_")) {
            QPDF qpdf;
            QpdfTools::openPdf(qpdf, written, {});
            QPDFObjectHandle first = qpdf.getAllPages().front();
            QPDFObjectHandle annots = first.getKey("/Annots");
            QCOMPARE(annots.getArrayNItems(), 2);
            QPDFObjectHandle inList = annots.getArrayItem(0);
            QPDFObjectHandle own = annots.getArrayItem(1);
            QVERIFY(!inList.isIndirect() && !inList.hasKey("/PDFIUM_HasGeneratedAP"));
            QVERIFY(own.isIndirect() && own.hasKey("/PDFIUM_HasGeneratedAP") && own.hasKey("/AP"));
            QVERIFY(!TestPdf::objectsAfter(written, original.size()).contains(own.getObjectID()));
        }
    }

    // The second page is 300 x 400 turned by 90 degrees, so it shows as 400 x 300, written here as
    // card.transposed(). Three more quarter turns make 90 + 270 = 360, and it shows as 300 x 400
    // again.
    void savedDocumentShowsTheSizesOfItsFile_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("allowIncremental");
        QTest::addColumn<QList<QSizeF>>("sizes");

        const QSizeF letter(612, 792);
        const QSizeF card(300, 400);
        const QSizeF strip(200, 100);
        QTest::newRow("as opened, in place") << QString() << true << QList<QSizeF>{letter, card.transposed(), strip};
        QTest::newRow("as opened, written whole") << QString() << false
                                                  << QList<QSizeF>{letter, card.transposed(), strip};
        QTest::newRow("a page turned") << "turn" << true << QList<QSizeF>{letter, card, strip};
        QTest::newRow("a page cropped") << "crop" << true << QList<QSizeF>{letter, card.transposed(), QSizeF(50, 40)};
        QTest::newRow("a page deleted") << "delete" << true << QList<QSizeF>{letter, strip};
        QTest::newRow("a page turned, written whole") << "turn" << false << QList<QSizeF>{letter, card, strip};
    }

    // The sizes a save hands back are those the written file gives when it
    // is opened anew, whatever was done to the pages before.
    void savedDocumentShowsTheSizesOfItsFile()
    {
        QFETCH(QString, edit);
        QFETCH(bool, allowIncremental);
        QFETCH(QList<QSizeF>, sizes);

        QList<TestPdf::Page> pages(3);
        pages[1].size = QSizeF(300, 400);
        pages[1].rotate = 90;
        pages[2].size = QSizeF(200, 100);
        const QString path = fixture(QStringLiteral("own.pdf"), TestPdf::build(pages));
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        PdfEngine::EditResult changed;
        // Preset for the rows without an edit, which would otherwise fail the check below.
        changed.ok = true;
        if (edit == QLatin1String("turn")) {
            changed = engine.rotatePages(docId, {1}, 3);
        } else if (edit == QLatin1String("crop")) {
            // The rectangle is 50 wide and 40 high, and that becomes the third page's expected
            // size; its offset of 10 and 20 doesn't count.
            changed = engine.cropPages(docId, {{2, QRectF(10, 20, 50, 40)}});
        } else if (edit == QLatin1String("delete")) {
            changed = engine.deletePages(docId, {1});
        }
        QVERIFY2(changed.ok, qPrintable(changed.message));

        const PdfEngine::EditResult saved = engine.save(docId, path, allowIncremental);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        // The same sizes are asked for three times: in the save's answer, from the document that
        // stays open, and from the file opened anew. A size kept from before the save would differ
        // in one of them.
        QCOMPARE(saved.info.pageSizes, sizes);
        QCOMPARE(engine.info(docId).pageSizes, sizes);
        QCOMPARE(engine.open(path, {}).pageSizes, sizes);
    }

    // An unsigned file whose update cannot be made to read back cleanly is
    // written whole instead, and that file reads cleanly.
    void uncleanUpdateOfAnUnsignedFileIsWrittenWhole()
    {
        const QByteArray original = TestPdf::withObjectStreams(TestPdf::pages(2));
        const QString path = fixture(QStringLiteral("own.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        PdfEngine::EditResult saved;
        {
            // Lives for this one save only, so that the checks afterwards read and write
            // undisturbed.
            BrokenNextWrite broken;
            saved = engine.save(docId, path, true);
        }
        QVERIFY2(saved.ok, qPrintable(saved.message));
        // A file that began with the original's bytes would be the update; this shows that the
        // engine gave it up. The rotation is checked below because the edit has to survive the
        // change of method.
        QVERIFY(!TestFiles::bytes(path).startsWith(original));
        QCOMPARE(QpdfProgram::check(path), QString());
        QCOMPARE(integrityPageOf(path).rotate, 90);
    }

    void filesOfAnotherKindAreNeverReplaced_data()
    {
        QTest::addColumn<IntegritySpecial>("kind");
        // Opening a pipe for reading normally waits for a writer, so a save that opened its target
        // before looking at its type could hang in this row.
        QTest::newRow("named pipe") << IntegritySpecial::Pipe;
        QTest::newRow("socket") << IntegritySpecial::Socket;
        QTest::newRow("device") << IntegritySpecial::Device;
        QTest::newRow("link to a device") << IntegritySpecial::LinkToDevice;
    }

    void filesOfAnotherKindAreNeverReplaced()
    {
        QFETCH(IntegritySpecial, kind);
        const QString own = fixture(QStringLiteral("own.pdf"), TestPdf::pages(1));
        const QString target = m_dir->filePath(QStringLiteral("special.pdf"));
        if (!integrityMakeSpecial(target, kind, m_dir->path())) {
            QSKIP("this system does not let the test make that kind of file");
        }
        const mode_t before = integrityType(target);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        // Tries both ways of writing to a path, a save under another name and an extract of pages,
        // and expects the same refusal from each. The type is compared after each, so the first
        // can't hide behind the second.
        for (const bool saveAs : {true, false}) {
            const PdfEngine::EditResult result =
                saveAs ? engine.save(docId, target, false) : engine.writePages(docId, {0}, target);
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("special.pdf isn't a regular file, so Quorvale won't replace it."));
            QCOMPARE(integrityType(target), before);
        }
        // QDir::System is what lists pipes, sockets and devices, and Hidden takes in names that
        // begin with a dot. After the filter, only temporary files left by the refused writes
        // would remain.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".tmp"),
                 QStringList());
    }

    void pagesAreNeverWrittenOverAnOpenDocument_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the file itself") << false;
        QTest::newRow("a link to it") << true;
    }

    // The link row gives the engine a name it has not opened, so comparing paths as text would not
    // be enough to notice that the file is in use.
    void pagesAreNeverWrittenOverAnOpenDocument()
    {
        QFETCH(bool, throughLink);
        const QByteArray original = TestPdf::pages(5);
        const QString own = fixture(QStringLiteral("five.pdf"), original);
        QString target = own;
        if (throughLink) {
            target = m_dir->filePath(QStringLiteral("other.pdf"));
            QVERIFY(QFile::link(own, target));
        }
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        const PdfEngine::EditResult result = engine.writePages(docId, {0}, target);
        QVERIFY(!result.ok);
        // The message names the path that was asked for: through the link that is other.pdf, not
        // five.pdf.
        QCOMPARE(result.message, QStringLiteral("%1 is open in Quorvale, so the pages aren't written over it; "
                                                "choose another name.")
                                     .arg(QFileInfo(target).fileName()));
        QCOMPARE(TestFiles::bytes(own), original);
        // Writing page 0 alone would have left one page, so five shows that the open document was
        // untouched too.
        QCOMPARE(engine.info(docId).pageSizes.size(), 5);
    }

    void pageTreesWithoutPagesAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("page");
        QTest::newRow("count 0, no kids")
            << TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})
            << 0;
        // The tree claims one page, but its only child is a node without any. The page seems to
        // exist by the count and fails only when it is loaded.
        QTest::newRow("count 1 over a childless node")
            << TestPdf::fromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Pages /Kids [] /Count 0 >>"})
            << 0;
    }

    // Every render request is answered, a page that does not load with why.
    void pageTreesWithoutPagesAreAnswered()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, page);
        TestEngine engine;
        const int docId = engine.open(fixture(QStringLiteral("tree.pdf"), document), {}).docId;
        // Opening has to succeed even without a usable page; the failure belongs to the render
        // request.
        QVERIFY(docId != 0);
        QSignalSpy failed(&engine, &PdfEngine::renderFailed);
        engine.requestRender(docId, page, 2.0, 0, 7, 3, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 2000);
        // The 7 and the 3 passed to requestRender come back at positions 4 and 5 of the signal, so
        // a caller can match the failure to its request. The message counts pages from 1, so index
        // 0 is "Page 1".
        QCOMPARE(failed.first().at(4).value<quintptr>(), quintptr(7));
        QCOMPARE(failed.first().at(5).value<qulonglong>(), qulonglong(3));
        QCOMPARE(failed.first().at(6).toString(), QStringLiteral("Page 1 couldn't be loaded."));
    }
};

// The class declares Q_OBJECT inside a .cpp file, so the moc output has to be included below,
// after the full definition.
QUORVALE_TEST(SaveIntegrityTest)
#include "SaveIntegrityTest.moc"
