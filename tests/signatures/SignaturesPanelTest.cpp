/*
 * Feeds hand-made signature reports to a SignaturesPanel and checks what its tree, details text,
 * buttons and signals make of them. No PDF is opened or validated: panelTestReport builds each
 * report, and setSignatures is the way they enter the panel. The tests then read the panel's
 * public widgets directly, with panelTestButtons reducing the button states to a list of captions.
 * Expected captions, colours and markup are spelled out literally, so a change of wording in the
 * panel has to be made here too.
 */
#include "TestRegistry.h"

#include "SignaturesPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

// QTest::addColumn and QFETCH carry values through the meta-type system, so the report type must
// be declared before it can be a column.
Q_DECLARE_METATYPE(SignatureReport)

namespace {

// A report as validation would give it, with only what the panel reads.
SignatureReport panelTestReport(const QString& field, int status, const QString& name = {}, int docMdpP = 0,
                                int page = 0)
{
    SignatureReport report;
    report.info.fieldName = field;
    report.info.page = page;
    report.info.docMdpP = docMdpP;
    report.status = status;
    // Without a name the field name stands in, so the row for the empty field "Approver" expects
    // "Empty signature field: Approver".
    report.displayName = name.isEmpty() ? field : name;
    report.summary = QStringLiteral("Summary of %1").arg(field);
    // Status 3 is the unsigned field. It keeps the default range and certificate, while the other
    // statuses get both, so a test can take one away to see which button depends on it.
    if (status != 3) {
        report.info.signedEnd = 1000;
        report.verification.signerCertificate = QByteArray("DER");
    }
    return report;
}

// Captions come out in the fixed order of the loop, not in layout order, so expected lists must
// use this same order to compare equal.
QStringList panelTestButtons(const SignaturesPanel& panel)
{
    QStringList enabled;
    for (QPushButton* button : {panel.validateButton, panel.signedVersionButton, panel.certificateButton,
                                panel.trustButton}) {
        if (button->isEnabled()) {
            enabled.append(button->text());
        }
    }
    return enabled;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class SignaturesPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyListSaysWhyAndDisablesEverything_data()
    {
        QTest::addColumn<bool>("hasDocument");
        QTest::addColumn<QString>("text");
        QTest::newRow("document without signatures") << true << "This document has no signatures.";
        QTest::newRow("Home tab") << false << "No document open.";
    }

    void emptyListSaysWhyAndDisablesEverything()
    {
        QFETCH(bool, hasDocument);
        QFETCH(QString, text);
        SignaturesPanel panel;
        // The panel is filled first so that the second call has something to clear; starting empty
        // would not show that old details go away.
        panel.setSignatures({panelTestReport("Signature1", 0)}, true);
        // isVisible() is true only when the parents are shown as well, so without this the label
        // check would fail and the two "not visible" checks would prove nothing.
        panel.show();
        panel.setSignatures({}, hasDocument);
        QCOMPARE(panel.emptyLabel->text(), text);
        QVERIFY(panel.emptyLabel->isVisible());
        QVERIFY(!panel.tree->isVisible());
        QVERIFY(!panel.details->isVisible());
        QCOMPARE(panelTestButtons(panel), QStringList());
        QCOMPARE(panel.details->text(), QString());
    }

    void itemsNameTheSignerAndTheField_data()
    {
        QTest::addColumn<SignatureReport>("report");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QStringList>("children");
        // Pages count from 0 in the report and from 1 in the text: page 1 here reads "page 2".
        QTest::newRow("approval")
            << panelTestReport("Signature1", 0, "Ann", 0, 1) << "Signed by Ann" << QColor(46, 158, 91)
            << QStringList{"Valid", "Field Signature1, page 2"};
        // A docMdpP of 2 turns "Signed by" into "Certified by"; the rows with 0 keep "Signed by".
        QTest::newRow("certification") << panelTestReport("Cert", 1, "Bob", 2, 0) << "Certified by Bob"
                                       << QColor(217, 154, 30) << QStringList{"Validity unknown", "Field Cert, page 1"};
        QTest::newRow("invalid") << panelTestReport("S", 2, "Cy", 0, 0) << "Signed by Cy" << QColor(217, 48, 37)
                                 << QStringList{"Invalid", "Field S, page 1"};
        QTest::newRow("empty field") << panelTestReport("Approver", 3) << "Empty signature field: Approver"
                                     << QColor(136, 136, 136) << QStringList{"Not signed", "Field Approver, page 1"};
        // A page of -1 leaves out the whole field line, so the status is the only child.
        QTest::newRow("page unknown") << panelTestReport("Hidden", 0, "Di", 0, -1) << "Signed by Di"
                                      << QColor(46, 158, 91) << QStringList{"Valid"};
    }

    void itemsNameTheSignerAndTheField()
    {
        QFETCH(SignatureReport, report);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(QStringList, children);
        SignaturesPanel panel;
        panel.setSignatures({report}, true);
        QCOMPARE(panel.tree->topLevelItemCount(), 1);
        QTreeWidgetItem* item = panel.tree->topLevelItem(0);
        QCOMPARE(item->text(0), text);
        QCOMPARE(item->toolTip(0), signatureStatusText(report.status));
        QVERIFY(item->isExpanded());
        QStringList texts;
        for (int i = 0; i < item->childCount(); ++i) {
            texts.append(item->child(i)->text(0));
        }
        QCOMPARE(texts, children);
        QCOMPARE(item->child(0)->toolTip(0), report.summary);
        // The centre pixel must have the status colour and the corner must be transparent, which
        // tells a round dot from a filled square.
        const QImage dot = item->icon(0).pixmap(12, 12).toImage();
        QCOMPARE(dot.pixelColor(6, 6), color);
        QCOMPARE(dot.pixelColor(0, 0).alpha(), 0);
        // No item is selected by the test, so setSignatures itself has to fill the details.
        // QColor::name() gives the "#rrggbb" form, for example #d93025 for 217, 48, 37.
        QVERIFY(panel.details->text().contains(QStringLiteral("color:%1").arg(color.name())));
    }

    void buttonsFollowTheCurrentSignature_data()
    {
        QTest::addColumn<SignatureReport>("report");
        QTest::addColumn<QStringList>("enabled");
        const QStringList all{"Validate all", "View signed version", "Certificate details", "Trust certificate…"};
        SignatureReport chainTrusted = panelTestReport("S", 0);
        chainTrusted.verification.chainTrusted = true;
        SignatureReport userTrusted = panelTestReport("S", 0);
        userTrusted.trustedByUser = true;
        SignatureReport noCertificate = panelTestReport("S", 2);
        noCertificate.verification.signerCertificate.clear();
        SignatureReport noRange = panelTestReport("S", 2);
        noRange.info.signedEnd = 0;
        QTest::newRow("signer unknown") << panelTestReport("S", 1) << all;
        QTest::newRow("empty field") << panelTestReport("S", 3) << QStringList{"Validate all"};
        // mid(0, 3) drops the last caption: a signer already trusted, by chain or by the user,
        // leaves nothing to trust.
        QTest::newRow("chain trusted") << chainTrusted << all.mid(0, 3);
        QTest::newRow("trusted by the user") << userTrusted << all.mid(0, 3);
        // Without a certificate both certificate buttons go, leaving the first two captions.
        QTest::newRow("no signer certificate") << noCertificate << all.mid(0, 2);
        QTest::newRow("no signed range") << noRange << QStringList{"Validate all", "Certificate details", "Trust certificate…"};
        SignatureReport staleRange = panelTestReport("S", 2);
        // signedEnd is still 1000 here, so the stale flag alone must disable "View signed
        // version".
        staleRange.info.rangeStale = true;
        QTest::newRow("a range of another file")
            << staleRange << QStringList{"Validate all", "Certificate details", "Trust certificate…"};
    }

    void buttonsFollowTheCurrentSignature()
    {
        QFETCH(SignatureReport, report);
        QFETCH(QStringList, enabled);
        SignaturesPanel panel;
        panel.setSignatures({report}, true);
        QCOMPARE(panelTestButtons(panel), enabled);
    }

    void detailsAreEscapedAndTheTreeIsPlain()
    {
        SignatureReport report = panelTestReport("S", 2, "A <b>& Co");
        report.summary = QStringLiteral("Bytes <changed> & more");
        report.details = {QStringLiteral("Reason: x < y & z")};
        SignaturesPanel panel;
        panel.setSignatures({report}, true);
        QCOMPARE(panel.tree->topLevelItem(0)->text(0), QStringLiteral("Signed by A <b>& Co"));
        // The details label takes markup, so the summary and each detail line must be escaped,
        // whereas the tree shows the name's "<b>&" as typed.
        QCOMPARE(panel.details->text(),
                 QStringLiteral("<p><b style='color:#d93025'>Invalid.</b> Bytes &lt;changed&gt; &amp; more</p>"
                                "<p style='margin-top:4px'>Reason: x &lt; y &amp; z</p>"));
    }

    void signalsCarryTheTopLevelIndex()
    {
        SignaturesPanel panel;
        panel.setSignatures({panelTestReport("A", 1), panelTestReport("B", 1)}, true);
        QSignalSpy certificate(&panel, &SignaturesPanel::certificateRequested);
        QSignalSpy activated(&panel, &SignaturesPanel::signatureActivated);
        QSignalSpy version(&panel, &SignaturesPanel::signedVersionRequested);
        QSignalSpy trust(&panel, &SignaturesPanel::trustRequested);
        QSignalSpy validate(&panel, &SignaturesPanel::validateRequested);

        // A child line is made current, not the signature's own item, so the panel has to climb to
        // the parent to find report 1, "B".
        QTreeWidgetItem* child = panel.tree->topLevelItem(1)->child(1);
        panel.tree->setCurrentItem(child);
        QVERIFY(panel.details->text().contains(QStringLiteral("Summary of B")));
        panel.certificateButton->click();
        panel.signedVersionButton->click();
        panel.trustButton->click();
        panel.validateButton->click();
        emit panel.tree->itemActivated(child, 0);
        // The first value(0) is the first emission, the second its first argument. A signal that
        // never came yields 0 instead of a crash, and so fails against 1.
        QCOMPARE(certificate.value(0).value(0).toInt(), 1);
        QCOMPARE(version.value(0).value(0).toInt(), 1);
        QCOMPARE(trust.value(0).value(0).toInt(), 1);
        QCOMPARE(activated.value(0).value(0).toInt(), 1);
        QCOMPARE(validate.count(), 1);

        // Without a current item nothing is sent.
        panel.tree->setCurrentItem(nullptr);
        QCOMPARE(panelTestButtons(panel), QStringList{"Validate all"});
        // A null item must be tolerated and send nothing, so the count stays at the 1 from the
        // earlier activation.
        emit panel.tree->itemActivated(nullptr, 0);
        QCOMPARE(activated.count(), 1);
    }
};

QUORVALE_TEST(SignaturesPanelTest)
#include "SignaturesPanelTest.moc"
