/*
 * Tests QpdfTools::prepareSignature, which appends a signature field and a signature dictionary to
 * a PDF as an incremental update and leaves a block of zeros where the signature goes. The caller
 * is then meant to take signedBytes(), the parts before and after that block, sign them, and pass
 * the result to insertSignature(), which writes it as hex digits into the block without moving a
 * byte. The tests build small PDFs in memory, prepare them, and check both the raw bytes and the
 * document reopened with qpdf. No real signature is made: filler bytes stand in for it, so
 * certificates and cryptography play no part here.
 */
#include "TestRegistry.h"

#include "TestLog.h"
#include "TestPdf.h"
#include "TestQpdf.h"
#include "program/AppData.h"
#include "program/AppVersion.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"
#include "signing/QpdfToolsSign.h"
#include "signing/QpdfToolsSigning.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <memory>

namespace {

// The default rectangle has its corner at 100,100 and is 150 by 50, which comes out as /Rect [100
// 100 250 150]. The time is fixed and in UTC, so the written /M can be compared as text.
QpdfTools::SignRequest signRequest(QRectF rect = QRectF(100, 100, 150, 50))
{
    QpdfTools::SignRequest request;
    request.rect = rect;
    request.name = QStringLiteral("Ann Example");
    request.time = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return request;
}

// A page with signature widgets named names; signedName's field carries a value.
QByteArray signFieldsDocument(const QStringList& names, const QString& signedName = {})
{
    TestPdf::Page page;
    for (const QString& name : names) {
        QString extra = QStringLiteral("/FT /Sig /T (%1)").arg(name);
        if (name == signedName) {
            // A /V dictionary is what makes the field count as signed. Its one-byte /Contents is
            // no valid signature and needn't be, since preparation is expected to refuse on the
            // presence of the value.
            extra += QStringLiteral(" /V << /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>");
        }
        page.annots.append(TestPdf::Annot{QStringLiteral("Widget"), QRectF(20, 20, 40, 20), 4, extra});
    }
    return TestPdf::build({page});
}

// Two signature fields of one name, as two copies of one form combined give:
// the first signed, the second empty.
QByteArray signTwinFields()
{
    TestPdf::Page page;
    page.annots = {
        TestPdf::Annot{"Widget", QRectF(20, 20, 40, 20), 4,
                       "/FT /Sig /T (Sig) /V << /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>"},
        TestPdf::Annot{"Widget", QRectF(20, 100, 40, 20), 4, "/FT /Sig /T (Sig)"},
    };
    return TestPdf::build({page});
}

// A document certified at level p by an earlier signature.
QByteArray signCertifiedDocument(int p)
{
    TestPdf::Document document;
    document.pages = {TestPdf::Page{}};
    document.objects = {QStringLiteral("<< /Type /Sig /Reference [ << /Type /SigRef /TransformMethod /DocMDP "
                                       "/TransformParams << /P %1 >> >> ] >>")
                            .arg(p)};
    // The certification is reachable through the catalog's /Perms alone; no form field carries it.
    // The tests that use this document therefore depend on /Perms being read.
    document.extraCatalog = QStringLiteral("<< /Perms << /DocMDP @0 >> >>");
    return TestPdf::build(document);
}

// The document with its page tree root (or its first page) rotated.
QByteArray signRotated(const QByteArray& pdf, int rotate, bool onTheTree)
{
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, {});
    // /Rotate is inherited in the page tree, so a value on the root applies to a page that has
    // none of its own. Setting it there tests that the lookup goes up the tree.
    QPDFObjectHandle target = onTheTree ? qpdf.getRoot().getKey("/Pages")
                                        : QPDFPageDocumentHelper(qpdf).getAllPages().at(0).getObjectHandle();
    target.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    return TestPdf::written(qpdf);
}

struct SignOpened
{
    // Held by pointer so that the struct can be returned by value and the QPDF stays at one
    // address.
    std::unique_ptr<QPDF> qpdf = std::make_unique<QPDF>();
    QByteArray bytes; // qpdf reads them in place
};

SignOpened signOpen(const QByteArray& bytes)
{
    SignOpened opened;
    opened.bytes = bytes;
    // Opens the copy kept in the struct, not the argument, which may be a temporary. QByteArray
    // shares its data, so returning the struct leaves the bytes where qpdf reads them.
    QpdfTools::openPdf(*opened.qpdf, opened.bytes, {});
    return opened;
}

// Finds a field by its full name and returns the field's own dictionary. That is also the widget
// when the two are merged, as in the fields looked up here; for a field with separate /Kids it
// would be the parent. Without a match the result is a null object, so a following check on /V or
// /AP fails.
QPDFObjectHandle signWidget(QPDF& qpdf, const QString& name)
{
    for (QPDFFormFieldObjectHelper field : QPDFAcroFormDocumentHelper(qpdf).getFormFields()) {
        if (QString::fromStdString(field.getFullyQualifiedName()) == name) {
            return field.getObjectHandle();
        }
    }
    return QPDFObjectHandle::newNull();
}

QList<qint64> signByteRange(const QByteArray& bytes)
{
    // Allows spaces between the closing bracket and the line end, because the range is padded to a
    // fixed width. The first match in the file is taken, which is enough as the test documents
    // bring no range of their own.
    static const QRegularExpression range(QStringLiteral("/ByteRange \\[(\\d+) (\\d+) (\\d+) (\\d+)\\] *\\n"));
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(bytes));
    QList<qint64> numbers;
    // Group 0 is the whole match, so the numbers are groups 1 to 4. Without a match the loop
    // doesn't run and the list stays empty, which compares unequal to any expected range.
    for (int i = 1; match.hasMatch() && i <= 4; ++i) {
        numbers.append(match.captured(i).toLongLong());
    }
    return numbers;
}



} // namespace

class QpdfSignTest : public QObject
{
    Q_OBJECT

private slots:
    void formLessDocumentGetsItsFirstSignatureField()
    {
        const QByteArray original = TestPdf::pages(1);
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(original, signRequest(), &prepared, &error), qPrintable(error));
        QCOMPARE(prepared.fieldName, QStringLiteral("Signature1"));
        // Two angle brackets around 49152 hex digits, which is room for a signature of 24576
        // bytes.
        QCOMPARE(prepared.contentsEnd - prepared.contentsStart, qint64(49154));
        // The update has to be appended: changing even one earlier byte would break signatures the
        // document already has.
        QVERIFY(prepared.bytes.startsWith(original));
        QVERIFY(prepared.bytes.endsWith("%%EOF\n"));
        QCOMPARE(prepared.bytes.mid(prepared.contentsStart, 49154),
                 '<' + QByteArray(49152, '0') + '>');
        const qint64 length = prepared.bytes.size();
        // Offset and length of the two signed parts. The first runs from 0 up to the opening
        // bracket, the second from just after the closing bracket to the end of the file, so the
        // placeholder, brackets included, is the one part left out.
        QCOMPARE(signByteRange(prepared.bytes),
                 (QList<qint64>{0, prepared.contentsStart, prepared.contentsEnd, length - prepared.contentsEnd}));

        SignOpened opened = signOpen(prepared.bytes);
        QVERIFY(!opened.qpdf->anyWarnings());
        QPDFObjectHandle form = opened.qpdf->getRoot().getKey("/AcroForm");
        // Bit 1 says that signatures exist, bit 2 that the file may only be appended to; together
        // 3.
        QCOMPARE(form.getKey("/SigFlags").getIntValue(), 3);
        QCOMPARE(form.getKey("/Fields").getArrayNItems(), 1);
        QPDFObjectHandle widget = form.getKey("/Fields").getArrayItem(0);
        QCOMPARE(QpdfTools::textValue(widget.getKey("/T")), QStringLiteral("Signature1"));
        // 4 (print) plus 128 (locked).
        QCOMPARE(widget.getKey("/F").getIntValue(), 132);
        QCOMPARE(widget.getKey("/Rect").unparse(), std::string("[ 100 100 250 150 ]"));
        QCOMPARE(widget.getKey("/FT").getName(), std::string("/Sig"));
        QPDFObjectHandle page = QPDFPageDocumentHelper(*opened.qpdf).getAllPages().at(0).getObjectHandle();
        // Page and widget must point at each other by reference. A copy of the dictionary in
        // /Annots would look the same but have another object number.
        QCOMPARE(widget.getKey("/P").getObjGen(), page.getObjGen());
        QCOMPARE(page.getKey("/Annots").getArrayItem(0).getObjGen(), widget.getObjGen());
        QPDFObjectHandle signature = widget.getKey("/V");
        QCOMPARE(signature.getKey("/SubFilter").getName(), std::string("/ETSI.CAdES.detached"));
        QCOMPARE(QpdfTools::textValue(signature.getKey("/Name")), QStringLiteral("Ann Example"));
        // The request didn't ask for certification, so the catalog gets no /Perms.
        QVERIFY(!opened.qpdf->getRoot().hasKey("/Perms"));

        // Changed objects (catalog, page) first, then the widget, the signature
        // and the empty appearance last.
        QPDF before;
        QpdfTools::openPdf(before, original, {});
        // /Size is one more than the highest object number, so this is the first number free for a
        // new object.
        const int floor = int(before.getTrailer().getKey("/Size").getIntValue());
        const int pageNumber = page.getObjectID();
        const int catalog = opened.qpdf->getRoot().getObjectID();
        QList<int> changed{catalog, pageNumber};
        // Changed objects are written by rising number, and which of the two is lower depends on
        // how the test document was built.
        std::sort(changed.begin(), changed.end());
        // Numbers and file order differ: the signature takes floor, the appearance floor + 1 and
        // the widget floor + 2, yet the widget is written first.
        const QList<int> written = changed + QList<int>{floor + 2, floor, floor + 1};
        QCOMPARE(TestPdf::objectsAfter(prepared.bytes, original.size()), written);
        QCOMPARE(widget.getObjectID(), floor + 2);
        QCOMPARE(signature.getObjectID(), floor);
    }

    void newFieldNameSkipsNamesInUse()
    {
        const QByteArray original = signFieldsDocument({QStringLiteral("Signature1"), QStringLiteral("Signature2")});
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(original, signRequest(), &prepared, &error), qPrintable(error));
        QCOMPARE(prepared.fieldName, QStringLiteral("Signature3"));
        SignOpened opened = signOpen(prepared.bytes);
        // The two fields that were there stay listed, and the new one is added to them.
        QCOMPARE(opened.qpdf->getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 3);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("docMdpP");
        QTest::addColumn<QString>("error");

        QByteArray damaged = TestPdf::pages(1);
        // Same length as before, so the offsets in the file stay right and the broken keyword is
        // the sole damage.
        damaged.replace("xref\n", "xrfe\n");
        QByteArray tabbed = TestPdf::pages(1);
        // Again one byte for one. The expected message is about the table not being found, not
        // about a damaged structure, so this row gets past the check that stops the row "damaged".
        tabbed.replace("startxref\n", "startxref\t");
        const QByteArray plain = TestPdf::pages(1);
        const QByteArray fields = signFieldsDocument({QStringLiteral("Open"), QStringLiteral("Done")},
                                                     QStringLiteral("Done"));
        const QString onlyUnsigned =
            QStringLiteral("Only a document that isn't signed yet can be certified. You can still sign it.");

        QTest::newRow("encrypted") << TestPdf::encrypt(plain, "", "owner") << QString() << 0 << 0
                                   << "This document is password-protected (encrypted); Quorvale can't sign encrypted "
                                      "files yet.";
        QTest::newRow("damaged") << damaged << QString() << 0 << 0
                                 << "This file has errors in its structure. Save a copy with Save As first, then sign "
                                    "the copy.";
        QTest::newRow("startxref unreadable") << tabbed << QString() << 0 << 0
                                              << "This file's cross-reference table wasn't found.";
        // Level 1 forbids every change, so even a plain signature, asked for with docMdpP 0, is
        // refused.
        QTest::newRow("certified without changes") << signCertifiedDocument(1) << QString() << 0 << 0
                                                   << "This document is certified with no changes allowed, so it "
                                                      "can't be signed again.";
        // Level 2 would accept another signature, as a later test shows; it is the request for a
        // certification that is refused here.
        QTest::newRow("certifying a certified document") << signCertifiedDocument(2) << QString() << 0 << 1
                                                         << onlyUnsigned;
        QTest::newRow("certifying a signed document") << fields << QString() << 0 << 2 << onlyUnsigned;
        // Pages count from 0, so in a document of one page index 1 is already past the end.
        QTest::newRow("page missing") << plain << QString() << 1 << 0 << "That page isn't in the document.";
        QTest::newRow("field missing") << fields << "Other" << 0 << 0 << "The signature field \"Other\" wasn't found.";
        QTest::newRow("field signed") << fields << "Done" << 0 << 0 << "The field \"Done\" is already signed.";
        // A field of that name exists, but its type is /Tx. It gets the same answer as a missing
        // field, so a name never leads to signing something other than a signature field.
        QTest::newRow("not a field of signatures")
            << TestPdf::build({TestPdf::Page{QSizeF(612, 792), {}, 0, {},
                                             {TestPdf::Annot{"Widget", QRectF(1, 1, 9, 9), 4, "/FT /Tx /T (Text)"}}}})
            << "Text" << 0 << 0 << "The signature field \"Text\" wasn't found.";
    }

    void refusals()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, fieldName);
        QFETCH(int, page);
        QFETCH(int, docMdpP);
        QFETCH(QString, error);
        QpdfTools::SignRequest request = signRequest();
        request.fieldName = fieldName;
        request.page = page;
        request.docMdpP = docMdpP;
        QpdfTools::PreparedSignature prepared;
        QString message;
        QVERIFY(!QpdfTools::prepareSignature(pdf, request, &prepared, &message));
        QCOMPARE(message, error);
    }

    // The field signed is the one clicked; a name that several fields carry
    // picks none.
    void twinFieldsAreSignedByTheWidgetClicked_data()
    {
        QTest::addColumn<int>("widget");
        QTest::addColumn<QString>("error");
        // The number is the widget's index in the page's /Annots: 0 is the signed twin, 1 the
        // empty one. Both share the name "Sig", so the index alone tells them apart.
        QTest::newRow("the empty one clicked") << 1 << QString();
        QTest::newRow("the signed one clicked") << 0 << "The field \"Sig\" is already signed.";
        // -1 means no widget was clicked. With two fields of that name the request is refused,
        // although just one of them is still empty.
        QTest::newRow("named, not clicked")
            << -1 << "2 fields are named \"Sig\": choose the one to sign by clicking it.";
        // The page has two annotations, so index 2 points past them. It must give an error and not
        // fall back to a search by name.
        QTest::newRow("a click past the page's annotations") << 2 << "The signature field \"Sig\" wasn't found.";
    }
    void twinFieldsAreSignedByTheWidgetClicked()
    {
        QFETCH(int, widget);
        QFETCH(QString, error);
        QpdfTools::SignRequest request = signRequest(QRectF());
        // The rectangle is left empty because an existing field already has its place on the page.
        request.fieldName = QStringLiteral("Sig");
        request.widget = widget;
        QpdfTools::PreparedSignature prepared;
        QString message;
        const bool signedIt = QpdfTools::prepareSignature(signTwinFields(), request, &prepared, &message);
        QCOMPARE(message, error);
        // The message is empty exactly when preparation succeeds.
        QCOMPARE(signedIt, error.isEmpty());
        if (!signedIt) {
            return;
        }
        SignOpened opened = signOpen(prepared.bytes);
        QPDFObjectHandle annots =
            QPDFPageDocumentHelper(*opened.qpdf).getAllPages().at(0).getObjectHandle().getKey("/Annots");
        // The twin that was signed before still has its own one-byte value, so the new signature
        // didn't land on the first field that happens to have the name.
        QCOMPARE(annots.getArrayItem(0).getKey("/V").getKey("/Contents").unparse(), std::string("<00>"));
        QPDFObjectHandle clicked = annots.getArrayItem(1);
        QVERIFY(clicked.getKey("/V").isDictionary());
        QCOMPARE(clicked.getKey("/V").getKey("/SubFilter").unparse(), std::string("/ETSI.CAdES.detached"));
    }

    void approvalsAreTakenWhereCertificationAllowsThem_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        // Levels 2 and 3 both permit further signatures. Together with the refusal at level 1
        // above, this covers the three levels there are.
        QTest::newRow("certified at level 2") << signCertifiedDocument(2);
        QTest::newRow("certified at level 3") << signCertifiedDocument(3);
        QTest::newRow("an empty field is no signature")
            << signFieldsDocument({QStringLiteral("Open")});
    }

    void approvalsAreTakenWhereCertificationAllowsThem()
    {
        QFETCH(QByteArray, pdf);
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(pdf, signRequest(), &prepared, &error), qPrintable(error));
    }

    void damagedObjectsEndPreparationWithQpdfsMessage()
    {
        // The log may hold lines from earlier tests, so only those added after this point are
        // looked at.
        const qsizetype before = TestLog::lines(QStringLiteral("signing.log")).size();
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY(!QpdfTools::prepareSignature("not a document at all", signRequest(), &prepared, &error));
        // The user's sentence; qpdf's message only in the log.
        QCOMPARE(error, QStringLiteral("The document is damaged beyond repair, so the document wasn't signed."));
        const QString logged = TestLog::lines(QStringLiteral("signing.log")).mid(before).join(QLatin1Char('\n'));
        // The log has to carry the technical reason. The user's sentence must not show up in it,
        // since that would mean the wrong text was logged.
        QVERIFY2(logged.contains(QStringLiteral("prepare failed: ")) && !logged.contains(error), qPrintable(logged));
    }

    void certificationLevelIsBounded_data()
    {
        QTest::addColumn<int>("docMdpP");
        QTest::addColumn<int>("level");
        // Values outside 1 to 3 are moved to the nearest valid level and not refused: 7 becomes 3
        // and -1 becomes 1. There is no row for 0, which the refusals above use for requests that
        // don't certify.
        QTest::newRow("7") << 7 << 3;
        QTest::newRow("-1") << -1 << 1;
        QTest::newRow("2") << 2 << 2;
    }

    void certificationLevelIsBounded()
    {
        QFETCH(int, docMdpP);
        QFETCH(int, level);
        QpdfTools::SignRequest request = signRequest();
        request.docMdpP = docMdpP;
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(TestPdf::pages(1), request, &prepared, &error), qPrintable(error));
        // Compared as raw text, so spacing, key order and the closing line end are fixed as well
        // as the level.
        QVERIFY(prepared.bytes.contains("/Reference [ << /Type /SigRef /TransformMethod /DocMDP /TransformParams << "
                                        "/Type /TransformParams /P " +
                                        QByteArray::number(level) + " /V /1.2 >> >> ]\n"));
        SignOpened opened = signOpen(prepared.bytes);
        QPDFObjectHandle docMdp = opened.qpdf->getRoot().getKey("/Perms").getKey("/DocMDP");
        QCOMPARE(QpdfTools::docMdpPermission(docMdp), level);
        // /Perms must refer to the very signature object that is the field's value; an equal copy
        // would have a different object number.
        QCOMPARE(docMdp.getObjGen(), signWidget(*opened.qpdf, prepared.fieldName).getKey("/V").getObjGen());
    }

    void docMdpLevelIsRead_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<int>("level");
        // 0 stands for no certification. A value that isn't a dictionary gives the same answer
        // instead of an error.
        QTest::newRow("none") << QByteArray("<< /Type /Sig >>") << 0;
        QTest::newRow("not a dictionary") << QByteArray("[1]") << 0;
        QTest::newRow("level 5") << QByteArray("<< /Reference [ << /TransformMethod /DocMDP /TransformParams << /P 5 >> "
                                               ">> ] >>")
                                 << 3;
        // A DocMDP entry without parameters still certifies; level 2 is the default the PDF
        // standard gives it.
        QTest::newRow("no level") << QByteArray("<< /Reference [ << /TransformMethod /DocMDP >> ] >>") << 2;
        // The list starts with another transform method and a bare number. Both must be skipped,
        // so that the DocMDP entry in third place decides.
        QTest::newRow("first DocMDP decides")
            << QByteArray("<< /Reference [ << /TransformMethod /FieldMDP >> 7 << /TransformMethod /DocMDP "
                          "/TransformParams << /P 1 >> >> ] >>")
            << 1;
    }

    void docMdpLevelIsRead()
    {
        QFETCH(QByteArray, signature);
        QFETCH(int, level);
        QCOMPARE(QpdfTools::docMdpPermission(QPDFObjectHandle::parse(signature.toStdString())), level);
    }

    void existingFieldIsFilledInItsWidget()
    {
        // One field with widgets on page 1, page 2 and page 2 again (the second
        // one hidden): the last one on the requested page is drawn in.
        TestPdf::Document document;
        document.pages = {TestPdf::Page{}, TestPdf::Page{}};
        // /Kids starts out empty, because the widgets become objects only when the document is
        // built. The block below fills it in a second pass.
        document.objects = {QStringLiteral("<< /FT /Sig /T (Approval) /Kids [ ] >>")};
        document.pages[0].rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Widget /Parent @0 /Rect [10 10 60 30] >>")};
        // The first rectangle names its corners in reverse order, which PDF allows. The second
        // widget's flags, 38, are hidden (2), print (4) and not shown on screen (32), and its /AP
        // has a /D entry but no normal appearance.
        document.pages[1].rawAnnots = {
            QStringLiteral("<< /Type /Annot /Subtype /Widget /Parent @0 /Rect [300 250 100 200] /F 2 >>"),
            QStringLiteral("<< /Type /Annot /Subtype /Widget /Parent @0 /Rect [0 0 5 5] /F 38 /AP << /D 1 >> >>")};
        QByteArray pdf = TestPdf::build(document);
        {
            // Hook the widgets to their field.
            QPDF qpdf;
            QpdfTools::openPdf(qpdf, pdf, {});
            QPDFObjectHandle field;
            QPDFObjectHandle kids = QPDFObjectHandle::newArray();
            for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
                for (QPDFObjectHandle annot : page.getObjectHandle().getKey("/Annots").getArrayAsVector()) {
                    kids.appendItem(annot);
                    // Each widget has the same parent, so it doesn't matter that the last one
                    // visited sets this.
                    field = annot.getKey("/Parent");
                }
            }
            field.replaceKey("/Kids", kids);
            QPDFObjectHandle form = QPDFObjectHandle::newDictionary();
            form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
            qpdf.getRoot().replaceKey("/AcroForm", form);
            pdf = TestPdf::written(qpdf);
        }

        QpdfTools::SignRequest request = signRequest(QRectF());
        request.fieldName = QStringLiteral("Approval");
        // Counted from 0, so this is the second page, which has two of the field's three widgets.
        request.page = 1;
        request.appearance = QImage(4, 2, QImage::Format_ARGB32);
        request.appearance.fill(Qt::black);
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(pdf, request, &prepared, &error), qPrintable(error));
        QCOMPARE(prepared.fieldName, QStringLiteral("Approval"));
        SignOpened opened = signOpen(prepared.bytes);
        QVERIFY(!opened.qpdf->anyWarnings());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*opened.qpdf).getAllPages();
        QPDFObjectHandle chosen = pages.at(1).getObjectHandle().getKey("/Annots").getArrayItem(1);
        // From 38 to 132: hidden (2) and not shown (32) are cleared, print (4) stays and locked
        // (128) is added. Otherwise the signature would be drawn into a widget nobody sees.
        QCOMPARE(chosen.getKey("/F").getIntValue(), 132);
        QVERIFY(chosen.getKey("/AP").hasKey("/N"));
        // /AP is replaced as a whole. A leftover /D would keep an old picture beside the new one.
        QVERIFY(!chosen.getKey("/AP").hasKey("/D"));
        QPDFObjectHandle other = pages.at(1).getObjectHandle().getKey("/Annots").getArrayItem(0);
        // The field's other widget on this page keeps its flags and gets no appearance, although
        // it belongs to the field that is now signed.
        QCOMPARE(other.getKey("/F").getIntValue(), 2);
        QVERIFY(!other.hasKey("/AP"));
        // The value goes on the field, which its widgets share, and not on the widget that was
        // drawn in.
        QVERIFY(chosen.getKey("/Parent").getKey("/V").isDictionary());
        QCOMPARE(chosen.getKey("/Rect").unparse(), std::string("[ 0 0 5 5 ]"));
        // The appearance is as large as the chosen widget.
        QCOMPARE(QByteArray::fromStdString(chosen.getKey("/AP").getKey("/N").getDict().getKey("/BBox").unparse()),
                 QByteArray("[ 0 0 5.00 5.00 ]"));
    }

    void hiddenMergedFieldBecomesPrintedAndLocked()
    {
        TestPdf::Page page;
        // Flag 2 hides the widget. Field and widget are one dictionary here, so /F and /V change
        // on the same object, unlike the field with /Kids above. The result 132 is print plus
        // locked, without the hidden bit.
        page.annots = {TestPdf::Annot{"Widget", QRectF(20, 20, 40, 20), 2, "/FT /Sig /T (Hidden)"}};
        QpdfTools::SignRequest request = signRequest();
        request.fieldName = QStringLiteral("Hidden");
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(TestPdf::build({page}), request, &prepared, &error), qPrintable(error));
        SignOpened opened = signOpen(prepared.bytes);
        QPDFObjectHandle widget = signWidget(*opened.qpdf, QStringLiteral("Hidden"));
        QCOMPARE(widget.getKey("/F").getIntValue(), 132);
        QVERIFY(widget.getKey("/V").isDictionary());
    }

    void signatureDictionaryIsWrittenByteForByte()
    {
        QpdfTools::SignRequest request = signRequest(QRectF());
        // Each text here takes a different path. A name of blanks counts as none, so no /Name line
        // appears in the tail below; the reason is trimmed. The ü of the location fits into one
        // byte, FC. The contact's character, U+540D, doesn't, so it is written as UTF-16 hex
        // behind the mark feff.
        request.name = QStringLiteral("   ");
        request.reason = QStringLiteral("  Approved  ");
        request.location = QStringLiteral("Zürich");
        request.contactInfo = QString::fromUtf8("\xe5\x90\x8d");
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(TestPdf::pages(1), request, &prepared, &error), qPrintable(error));
        const QByteArray bytes = prepared.bytes;
        // Searches from the end, since the update comes after everything the document held before.
        const qsizetype start = bytes.lastIndexOf("<< /Type /Sig ");
        const QByteArray head = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached\n";
        QCOMPARE(bytes.mid(start, head.size()), head);
        // The range's numbers depend on where everything ends up, so its line has a fixed 63
        // bytes, padded with spaces before the line end. Filling in longer or shorter numbers then
        // shifts nothing that follows.
        const QByteArray rangeLine = bytes.mid(start + head.size(), 63);
        QVERIFY(rangeLine.startsWith("/ByteRange [0 "));
        QVERIFY(rangeLine.endsWith(" \n") || rangeLine.endsWith("]\n"));
        // The 10 is the length of "/Contents " with its space, so contentsStart is the position of
        // the opening bracket.
        QCOMPARE(prepared.contentsStart, start + head.size() + 63 + 10);
        const QByteArray tail = bytes.mid(prepared.contentsEnd, bytes.indexOf("endobj", prepared.contentsEnd) -
                                                                    prepared.contentsEnd);
        QCOMPARE(tail, "\n/M (D:20240102030405Z)\n/Reason (Approved)\n/Location (Z\xFCrich)\n"
                       "/ContactInfo <feff540d>\n/Prop_Build << /App << /Name /Quorvale /REx (" +
                           AppVersion::appVersionText().toLatin1() + ") >> >>\n>>\n");
        // A plain signature carries no /Reference; that entry belongs to certification.
        QVERIFY(!bytes.contains("/Reference"));
    }

    void pdfDatesCarryTheirOffset_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        const QDate date(2023, 7, 8);
        const QTime time(9, 10, 11);
        QTest::newRow("UTC") << QDateTime(date, time, Qt::UTC) << "D:20230708091011Z";
        // 5 * 3600 + 1800 seconds are 5 hours and 30 minutes. The clock time stays local,
        // 09:10:11, and the offset is put behind it instead of being converted to UTC.
        QTest::newRow("east") << QDateTime(date, time, QTimeZone(5 * 3600 + 1800)) << "D:20230708091011+05'30'";
        QTest::newRow("west") << QDateTime(date, time, QTimeZone(-3 * 3600)) << "D:20230708091011-03'00'";
    }

    void pdfDatesCarryTheirOffset()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(QpdfTools::pdfDate(time), text);
    }

    void signatureFillsThePlaceholderWithoutMovingBytes_data()
    {
        QTest::addColumn<int>("derBytes");
        QTest::addColumn<bool>("fits");
        // Each byte takes two hex digits: 24576 bytes fill the 49152 digits exactly, and one byte
        // more has no room.
        QTest::newRow("small") << 3 << true;
        QTest::newRow("exactly the room") << 24576 << true;
        QTest::newRow("one byte too many") << 24577 << false;
    }

    void signatureFillsThePlaceholderWithoutMovingBytes()
    {
        QFETCH(int, derBytes);
        QFETCH(bool, fits);
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(TestPdf::pages(1), signRequest(), &prepared, &error), qPrintable(error));
        const QList<QByteArray> parts = prepared.signedBytes();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0), prepared.bytes.left(prepared.contentsStart));
        QCOMPARE(parts.at(1), prepared.bytes.mid(prepared.contentsEnd));
        // The two parts and the placeholder with its brackets make up the whole file, so no byte
        // is left unsigned by accident.
        QCOMPARE(parts.at(0).size() + parts.at(1).size() + 49154, prepared.bytes.size());

        const QByteArray before = prepared.bytes;
        // AB has letters as hex digits, so the check further down can tell upper case from lower.
        const QByteArray der(derBytes, char(0xAB));
        QCOMPARE(prepared.insertSignature(der, &error), fits);
        if (!fits) {
            // The number in the message is the size of the signature that was offered, not the
            // room, which is 24576 bytes.
            QCOMPARE(error, QStringLiteral("The signature is larger than the room kept for it (24577 bytes)."));
            // A signature that doesn't fit must leave the file as it was, with no partly filled
            // placeholder.
            QCOMPARE(prepared.bytes, before);
            return;
        }
        QCOMPARE(prepared.bytes.size(), before.size());
        // The 1 skips the opening bracket. With 3 bytes, 6 digits are written and the 49146 behind
        // them stay 0, so the length of the block doesn't depend on the signature.
        QCOMPARE(prepared.bytes.mid(prepared.contentsStart + 1, derBytes * 2), der.toHex().toUpper());
        QCOMPARE(prepared.bytes.mid(prepared.contentsStart + 1 + derBytes * 2, 49152 - derBytes * 2),
                 QByteArray(49152 - derBytes * 2, '0'));
        // The signature is made over these parts before it is inserted. If inserting it changed
        // them, it would no longer match the file it sits in.
        QCOMPARE(prepared.signedBytes(), parts);
    }

    void trailerCarriesTheDocumentsIdentity_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("firstKept");
        QTest::addColumn<QByteArray>("info");

        TestPdf::Document withInfo;
        withInfo.pages = {TestPdf::Page{}};
        withInfo.info.insert(QStringLiteral("Title"), QStringLiteral("Kept"));
        const QByteArray plain = TestPdf::pages(1);
        QByteArray noId = plain;
        const qsizetype idAt = noId.lastIndexOf("/ID [");
        const qsizetype idEnd = noId.indexOf(']', idAt) + 1;
        // Blanks of the same length take the place of the /ID, so nothing behind it moves.
        noId.replace(idAt, idEnd - idAt, QByteArray(idEnd - idAt, ' '));
        QByteArray directInfo = plain;
        // The trailer comes after the cross-reference table, so text added to it shifts neither
        // the objects nor the table, and the offsets in the file stay right.
        directInfo.replace("trailer << ", "trailer << /Info << /Title (Direct) >> ");
        // Makes sure that both edits found their text; a replacement that matched nothing would
        // leave two rows testing the plain document.
        QVERIFY(directInfo.contains("(Direct)") && idAt > 0);

        QTest::newRow("identity kept") << plain << true << QByteArray();
        QTest::newRow("no identity") << noId << false << QByteArray();
        QTest::newRow("indirect information") << TestPdf::build(withInfo) << true << QByteArray(" /Info ");
        // The standard wants /Info to be a reference. A dictionary written straight into the
        // trailer has no object number to refer to, so the new trailer goes without it.
        QTest::newRow("direct information left out") << directInfo << true << QByteArray();
    }

    void trailerCarriesTheDocumentsIdentity()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, firstKept);
        QFETCH(QByteArray, info);
        QPDF before;
        QpdfTools::openPdf(before, pdf, {});
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(pdf, signRequest(), &prepared, &error), qPrintable(error));
        // The last trailer is the one the update added; the document's own is still further up.
        const QByteArray trailer = prepared.bytes.mid(prepared.bytes.lastIndexOf("trailer\n"));
        static const QRegularExpression id(QStringLiteral("/ID \\[<([0-9a-f]{32})> <([0-9a-f]{32})>\\]"));
        const QRegularExpressionMatch match = id.match(QString::fromLatin1(trailer));
        QVERIFY2(match.hasMatch(), trailer.constData());
        if (firstKept) {
            // The first half names the document for good and has to survive; the second names this
            // state of it and must change with the update.
            QCOMPARE(match.captured(1).toLatin1(),
                     QByteArray::fromStdString(before.getTrailer().getKey("/ID").getArrayItem(0).getStringValue())
                         .toHex());
            QVERIFY(match.captured(2) != match.captured(1));
        } else {
            // With no identity to carry on, one new value is used for both halves, as for a
            // document just made.
            QCOMPARE(match.captured(2), match.captured(1));
        }
        QCOMPARE(trailer.contains("/Info"), !info.isEmpty());
        // /Prev leads back to the table of the original file. Without it a reader would find just
        // the objects of the update.
        QVERIFY(trailer.contains(" /Prev " + QByteArray::number(QpdfTools::findStartXref(pdf)) + " >>"));
    }

    void updateKindFollowsTheFile_data()
    {
        QTest::addColumn<bool>("streamKind");
        QTest::newRow("table") << false;
        QTest::newRow("stream") << true;
    }

    void updateKindFollowsTheFile()
    {
        QFETCH(bool, streamKind);
        // Object streams can be listed only by a cross-reference stream, so such a file must get
        // its update in that form, while a file with a table gets a table.
        const QByteArray pdf = streamKind ? TestPdf::withObjectStreams(TestPdf::pages(1)) : TestPdf::pages(1);
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(pdf, signRequest(), &prepared, &error), qPrintable(error));
        QCOMPARE(QpdfTools::isXrefStream(prepared.bytes, QpdfTools::findStartXref(prepared.bytes)), streamKind);
        const qint64 length = prepared.bytes.size();
        QCOMPARE(signByteRange(prepared.bytes),
                 (QList<qint64>{0, prepared.contentsStart, prepared.contentsEnd, length - prepared.contentsEnd}));
        SignOpened opened = signOpen(prepared.bytes);
        QVERIFY(!opened.qpdf->anyWarnings());
        QVERIFY(signWidget(*opened.qpdf, QStringLiteral("Signature1")).getKey("/V").isDictionary());
    }

    void inputWithoutALineEndIsCoveredByTheRange()
    {
        QByteArray pdf = TestPdf::pages(1);
        while (pdf.endsWith('\n') || pdf.endsWith('\r')) {
            pdf.chop(1);
        }
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(pdf, signRequest(), &prepared, &error), qPrintable(error));
        // A line end is put between the old last byte and the first new object. It lies before
        // contentsStart, so it belongs to the first signed part.
        QCOMPARE(prepared.bytes.mid(pdf.size(), 1), QByteArray("\n"));
        // value(3) gives 0 when no range was found, so the comparison fails where at(3) would stop
        // the program.
        QCOMPARE(signByteRange(prepared.bytes).value(3), prepared.bytes.size() - prepared.contentsEnd);
    }

    void pictureTurnsWithThePage_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("onTheTree");
        QTest::addColumn<QByteArray>("matrix");

        // The matrix stretches the unit square that a picture fills to the box of 150 by 50.
        QTest::newRow("upright") << 0 << false << QByteArray("150.00 0 0 50.00 0 0");
        // A point x, y of the unit square goes to 150 - 150y, 50x. The picture's lower edge then
        // runs up the right side of the box, which is at the bottom once the viewer has turned the
        // page by 90 degrees clockwise.
        QTest::newRow("90") << 90 << false << QByteArray("0 50.00 -150.00 0 150.00 0");
        // The same turn as 90, so negative angles have to be brought into the range 0 to 270
        // first.
        QTest::newRow("-270") << -270 << false << QByteArray("0 50.00 -150.00 0 150.00 0");
        QTest::newRow("180") << 180 << false << QByteArray("-150.00 0 0 -50.00 150.00 50.00");
        QTest::newRow("270") << 270 << false << QByteArray("0 -50.00 150.00 0 0 50.00");
        // Not a multiple of 90, which the PDF standard requires, so the picture is placed as on an
        // upright page.
        QTest::newRow("45") << 45 << false << QByteArray("150.00 0 0 50.00 0 0");
        QTest::newRow("90 from the page tree") << 90 << true << QByteArray("0 50.00 -150.00 0 150.00 0");
    }

    void pictureTurnsWithThePage()
    {
        QFETCH(int, rotate);
        QFETCH(bool, onTheTree);
        QFETCH(QByteArray, matrix);
        QpdfTools::SignRequest request = signRequest();
        request.appearance = QImage(2, 1, QImage::Format_ARGB32);
        request.appearance.setPixel(0, 0, qRgba(255, 0, 0, 255));
        request.appearance.setPixel(1, 0, qRgba(0, 0, 255, 128));
        QpdfTools::PreparedSignature prepared;
        QString error;
        const QByteArray pdf = signRotated(TestPdf::pages(1), rotate, onTheTree);
        QVERIFY2(QpdfTools::prepareSignature(pdf, request, &prepared, &error), qPrintable(error));

        SignOpened opened = signOpen(prepared.bytes);
        QPDFObjectHandle appearance =
            signWidget(*opened.qpdf, QStringLiteral("Signature1")).getKey("/AP").getKey("/N");
        QCOMPARE(TestQpdf::streamData(appearance), "q " + matrix + " cm /Im0 Do Q\n");
        QCOMPARE(appearance.getDict().getKey("/BBox").unparse(), std::string("[ 0 0 150.00 50.00 ]"));
        QPDFObjectHandle image = appearance.getDict().getKey("/Resources").getKey("/XObject").getKey("/Im0");
        // The colours of the two pixels, three bytes each, without alpha. The half transparent
        // blue stays at ff and isn't darkened; its alpha of 128 shows up in the mask as 80.
        QCOMPARE(TestQpdf::streamData(image).toHex(), QByteArray("ff00000000ff"));
        QPDFObjectHandle mask = image.getDict().getKey("/SMask");
        QCOMPARE(TestQpdf::streamData(mask).toHex(), QByteArray("ff80"));
        QCOMPARE(mask.getDict().getKey("/ColorSpace").getName(), std::string("/DeviceGray"));
        // The mask, the picture, then the appearance; the cross-reference after.
        const QList<int> order = TestPdf::objectsAfter(prepared.bytes, pdf.size());
        QCOMPARE(order.mid(order.size() - 3),
                 (QList<int>{mask.getObjectID(), image.getObjectID(), appearance.getObjectID()}));
    }

    void invisibleFieldHasAnEmptyAppearance()
    {
        // A field without area gets an appearance, but an empty one. The picture in the request is
        // ignored, as the missing /Image below shows.
        QpdfTools::SignRequest request = signRequest(QRectF(0, 0, 0, 0));
        request.appearance = QImage(2, 2, QImage::Format_RGB32);
        request.appearance.fill(Qt::white);
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(TestPdf::pages(1), request, &prepared, &error), qPrintable(error));
        QVERIFY(prepared.bytes.contains(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 0.00 0.00] /Resources << >> /Length 0 >>\nstream\n\n"
            "endstream\nendobj\n"));
        QVERIFY(!prepared.bytes.contains("/Subtype /Image"));
        SignOpened opened = signOpen(prepared.bytes);
        QCOMPARE(signWidget(*opened.qpdf, QStringLiteral("Signature1")).getKey("/Rect").unparse(),
                 std::string("[ 0 0 0 0 ]"));
    }

    void opaquePictureStillGetsAMask()
    {
        QpdfTools::SignRequest request = signRequest();
        // This format has no alpha channel, so the mask can't be copied from the picture and has
        // to come out as fully opaque: 3 by 2 pixels give six bytes of FF.
        request.appearance = QImage(3, 2, QImage::Format_RGB32);
        request.appearance.fill(Qt::green);
        QpdfTools::PreparedSignature prepared;
        QString error;
        QVERIFY2(QpdfTools::prepareSignature(TestPdf::pages(1), request, &prepared, &error), qPrintable(error));
        SignOpened opened = signOpen(prepared.bytes);
        QPDFObjectHandle image = signWidget(*opened.qpdf, QStringLiteral("Signature1"))
                                     .getKey("/AP")
                                     .getKey("/N")
                                     .getDict()
                                     .getKey("/Resources")
                                     .getKey("/XObject")
                                     .getKey("/Im0");
        QCOMPARE(TestQpdf::streamData(image.getDict().getKey("/SMask")), QByteArray(6, char(0xFF)));
    }
};

QUORVALE_TEST(QpdfSignTest)
#include "QpdfSignTest.moc"
