/*
 * Runs the signature commands on a real MainWindow with PDFs signed by the openssl command, and
 * checks what the reports, the banner, the signatures panel and the signed versions then hold. One
 * signed file and one with a later comment are made once for the class; tests write them out anew
 * as files in the shared temporary folder. Every test gets a fresh window and an empty list of
 * trusted certificates, so a signature starts out with its signer unknown. Most tests open a file,
 * wait for its entry in signatureReports, run steps by name and then read the report text the
 * program wrote. Checks may run beside the window, so results that arrive later are waited for
 * with the QTRY macros.
 */
#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "SignCommands.h"
#include "SignaturesPanel.h"
#include "TestCertificates.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"
#include "signing/QpdfToolsSign.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

// Lets QList<SignatureReport> travel through a QVariant, which QTest::addColumn and QFETCH need
// for the banner's data table.
Q_DECLARE_METATYPE(SignatureReport)

namespace {

// Enough signatures that checking them takes a while, few enough for every
// test run.
constexpr int signTestManySignatures = 1500;

// A report as a check would leave it, with only the fields the banner test varies. In the tests
// below status 0 is valid, 1 an unknown signer, 2 invalid and 3 an empty field; a docMdpP above 0
// marks a certifying signature.
SignatureReport signTestReport(int status, int docMdpP = 0, const QString& name = QStringLiteral("Ann"))
{
    SignatureReport report;
    report.status = status;
    report.info.docMdpP = docMdpP;
    report.displayName = name;
    return report;
}

} // namespace

class SignCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_window, so that the window is destroyed first even when cleanup() didn't
    // run: members go in reverse order.
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    QByteArray m_signed;   // one page signed by "Q: Signer" with the openssl command
    QByteArray m_commented; // the same with a comment saved after signing
    int m_files = 0;

    QTabWidget* tabs() const { return m_window->findChild<QTabWidget*>(QStringLiteral("tabs")); }

    // Writes bytes into the test folder and returns the path for opening. Without a name the
    // counter gives sign-1.pdf, sign-2.pdf and so on, so the unnamed files of different tests
    // don't overwrite each other. A name may hold a folder, such as "one/Contract.pdf", which is
    // made first.
    QString write(const QByteArray& bytes, const QString& name = {})
    {
        const QString file = name.isEmpty() ? QStringLiteral("sign-%1.pdf").arg(++m_files) : name;
        QDir(m_dir.path()).mkpath(QFileInfo(m_dir.filePath(file)).path());
        return TestPdf::write(m_dir.filePath(file), bytes);
    }

    // pdf with a new signature made by the openssl command for a self-signed
    // certificate of commonName; empty when openssl isn't there.
    QByteArray opensslSigned(const QByteArray& pdf, const QString& commonName)
    {
        // Signing takes two stages: prepareSignature builds the new PDF and knows which of its
        // bytes are to be signed, openssl signs just those bytes, and insertSignature puts the
        // result into the prepared file.
        QpdfTools::SignRequest request;
        request.rect = QRectF(50, 50, 150, 50);
        QpdfTools::PreparedSignature prepared;
        QString error;
        if (!QpdfTools::prepareSignature(pdf, request, &prepared, &error)) {
            qWarning() << error;
            return {};
        }
        // The same four files are used by each call, so every call replaces the key and
        // certificate of the one before. Two files signed for the same name therefore carry
        // different certificates.
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        const QString certificate = m_dir.filePath(QStringLiteral("certificate.pem"));
        const QString ranges = m_dir.filePath(QStringLiteral("ranges.bin"));
        const QString signature = m_dir.filePath(QStringLiteral("signature.der"));
        // "-nodes" leaves the key unencrypted, so that the signing command below doesn't ask for a
        // passphrase. A slash in commonName would begin another part of the subject, as openssl
        // splits "-subj" at slashes.
        const TestCertificates::Tool made = TestCertificates::runTool(
            QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
             "/CN=" + commonName, "-days", "30", "-keyout", key, "-out", certificate});
        if (made.exitCode != 0) {
            return {};
        }
        // Without "-nodetach" openssl makes a signature that doesn't contain the signed data, and
        // "-binary" keeps it from converting line ends. Both matter: the signature has to match
        // exactly these bytes, which stay in the PDF.
        TestPdf::write(ranges, prepared.signedBytes().join());
        const TestCertificates::Tool signedRanges = TestCertificates::runTool(
            QStringLiteral("openssl"), {"cms", "-sign", "-binary", "-in", ranges, "-signer", certificate, "-inkey",
                                        key, "-outform", "DER", "-out", signature});
        // insertSignature runs only when openssl succeeded. The warning prints both texts because
        // either step may be the one that failed.
        if (signedRanges.exitCode != 0 || !prepared.insertSignature(TestFiles::bytes(signature), &error)) {
            qWarning() << signedRanges.output << error;
            return {};
        }
        return prepared.bytes;
    }

    // Opens path and returns its tab once the signature entry for it exists, or null when opening
    // fails or no entry comes within ten seconds. The entry is what counts, not its size: it comes
    // with an empty list too, as when validating on open is turned off.
    DocumentTab* open(const QString& path)
    {
        if (!m_window->openFile(path)) {
            return nullptr;
        }
        DocumentTab* tab = m_window->currentTab();
        // Validation runs on the next turn of the event loop.
        return QTest::qWaitFor([&] { return m_window->signatureReports.contains(tab); }, 10000) ? tab : nullptr;
    }

    // Has the program write its signature report to a file and returns the bytes. An empty report
    // is a right answer for a document without signatures, so pass ok where it has to be told from
    // a step that failed.
    QByteArray report(bool* ok = nullptr)
    {
        const QString path = m_dir.filePath(QStringLiteral("report.txt"));
        const bool written = m_window->runTestStep(QStringLiteral("sigreport:") + path);
        if (ok) {
            *ok = written;
        }
        return TestFiles::bytes(path);
    }

    // The banner's label is found by way of its button, as the first label under the button's
    // parent. No button, no label and a label without text all give an empty string, which the
    // tests read as no banner.
    QString bannerText(DocumentTab* tab) const
    {
        auto* button = tab->findChild<QPushButton*>(QStringLiteral("SignaturePanelButton"));
        auto* label = button ? button->parentWidget()->findChild<QLabel*>() : nullptr;
        return label ? label->text() : QString();
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, since each test needs the window set up
        // around files that only openssl can sign here.
        if (TestCertificates::runTool(QStringLiteral("openssl"), {QStringLiteral("version")}).exitCode != 0) {
            QSKIP("the openssl command isn't installed");
        }
        // Kept in memory before the comment is saved over the same file further down, so it
        // remains the exact signed revision that later tests compare with.
        m_signed = opensslSigned(TestPdf::build({TestPdf::Page{.lines = {"Signed page"}}}), QStringLiteral("Q: Signer"));
        QVERIFY(!m_signed.isEmpty());
        const QString path = write(m_signed);
        TestEngine engine;
        const int docId = engine.open(path, {}).docId;
        QVERIFY(docId != 0);
        AnnotSpec note;
        note.subtype = 1;
        note.rect = QRectF(300, 100, 20, 20);
        note.contents = QStringLiteral("Looks good");
        note.color = Qt::yellow;
        QVERIFY(engine.addAnnot(docId, note).ok);
        // The save has to leave the signed revision whole inside the longer file: tests below cut
        // it out of m_commented and expect m_signed byte for byte.
        QVERIFY(engine.save(docId, path, true).ok);
        m_commented = TestFiles::bytes(path);
    }

    void init()
    {
        // Test mode comes before the settings and the window, so that both are used under it.
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        Prefs::setValue(Prefs::signatures::validateOnOpen, true);
        // A certificate still trusted from an earlier test would turn status 1 into 0 and upset
        // the tests that expect an unknown signer.
        Prefs::setValue(Prefs::signatures::trustedCertificates, QStringList());
        m_window = std::make_unique<MainWindow>();
    }

    void cleanup()
    {
        // The reverse of init(): the window goes while test mode is still on, and the trust list
        // is emptied before that mode ends.
        m_window.reset();
        Prefs::setValue(Prefs::signatures::trustedCertificates, QStringList());
        m_testMode.reset();
    }

    void bannerSumsTheSignaturesUp_data()
    {
        QTest::addColumn<QList<SignatureReport>>("reports");
        QTest::addColumn<QString>("text");
        // The banner's severity: 0 for nothing wrong, 1 for a signer who is unknown, 2 for an
        // invalid signature. The worst report decides, so statuses 1 and 2 together give 2.
        QTest::addColumn<int>("kind");
        const QString one = QStringLiteral("<b>Signed and the signature is valid.</b>");
        const QString all = QStringLiteral("<b>Signed and all signatures are valid.</b>");
        const QString problems = QStringLiteral("<b>At least one signature has problems:</b> the signer's identity "
                                                "is unknown or couldn't be checked.");
        const QString invalid = QStringLiteral("<b>At least one signature is invalid.</b>");
        QTest::newRow("no reports") << QList<SignatureReport>() << QString() << 0;
        QTest::newRow("empty fields only") << QList{signTestReport(3), signTestReport(3)} << QString() << 0;
        // The empty field isn't counted: one valid signature and one empty field read as "the
        // signature is valid", not as "all signatures".
        QTest::newRow("one valid") << QList{signTestReport(0), signTestReport(3)} << one << 0;
        QTest::newRow("two valid") << QList{signTestReport(0), signTestReport(0)} << all << 0;
        QTest::newRow("one unknown") << QList{signTestReport(0), signTestReport(1)} << problems << 1;
        QTest::newRow("one invalid") << QList{signTestReport(1), signTestReport(2)} << invalid << 2;
        // The banner is rich text, so the certifier's name has to be escaped: "Cert & <Co>" must
        // show as written and not act as markup.
        QTest::newRow("certified and approved")
            << QList{signTestReport(0, 2, "Cert & <Co>"), signTestReport(0)}
            << "Certified by Cert &amp; &lt;Co&gt;. " + all << 0;
        // Of three reports with a docMdpP, the third is an empty field and drops out, and "Second"
        // comes after "First", so "Second" is named. Its status of 1 sets the text and the kind.
        QTest::newRow("last certifier named")
            << QList{signTestReport(0, 1, "First"), signTestReport(1, 2, "Second"), signTestReport(3, 2, "Empty")}
            << "Certified by Second. " + problems << 1;
    }

    void bannerSumsTheSignaturesUp()
    {
        QFETCH(QList<SignatureReport>, reports);
        QFETCH(QString, text);
        QFETCH(int, kind);
        // Starts at a value that no row expects, so a call that left it unset would fail even
        // where kind is 0.
        int got = -1;
        QCOMPARE(SignCommands::signatureBannerText(reports, &got), text);
        QCOMPARE(got, kind);
    }

    void openingValidatesUnlessTurnedOff_data()
    {
        QTest::addColumn<bool>("onOpen");
        QTest::newRow("validate on open") << true;
        QTest::newRow("not on open") << false;
    }

    void openingValidatesUnlessTurnedOff()
    {
        QFETCH(bool, onOpen);
        Prefs::setValue(Prefs::signatures::validateOnOpen, onOpen);
        DocumentTab* tab = open(write(m_signed));
        QVERIFY(tab);
        // open() has already made sure that the tab has an entry, so a size of 0 here means an
        // entry with an empty list and not a missing one.
        QCOMPARE(m_window->signatureReports.value(tab).size(), onOpen ? 1 : 0);
        QCOMPARE(m_window->signaturesPanel->tree->topLevelItemCount(), onOpen ? 1 : 0);
        QCOMPARE(m_window->signaturesPanel->validateButton->isEnabled(), onOpen);
        QCOMPARE(bannerText(tab).isEmpty(), !onOpen);
        if (!onOpen) {
            QCOMPARE(m_window->signaturesPanel->emptyLabel->text(), QStringLiteral("This document has no signatures."));
        }

        // A forced run validates whatever the setting says.
        QVERIFY(m_window->runTestStep(QStringLiteral("validate")));
        // By now both rows are in the same state: one report, whether it is the second check of
        // this tab or the first.
        QCOMPARE(m_window->signatureReports.value(tab).size(), 1);
        QCOMPARE(m_window->signaturesPanel->tree->topLevelItem(0)->text(0), QStringLiteral("Signed by Q: Signer"));
        // The certificate is self-signed and nobody trusts it yet, so intact bytes still give a
        // problem with the identity rather than a valid signature.
        QVERIFY(bannerText(tab).contains(QStringLiteral("At least one signature has problems")));
        auto* button = tab->findChild<QPushButton*>(QStringLiteral("SignaturePanelButton"));
        // Another call chooses the panel first, so that what the stack shows afterwards comes from
        // the click on the banner's button.
        m_window->showPanel(0);
        button->click();
        QCOMPARE(m_window->panelStack->currentWidget(), m_window->signaturesPanel);
    }

    void reportsOfFilesSignedElsewhere_data()
    {
        QTest::addColumn<bool>("altered");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("line");
        QTest::newRow("as signed") << false << "== Signature1 | Validity unknown | Q: Signer"
                                   << "   The signed bytes are as they were signed.";
        QTest::newRow("one byte changed") << true << "== Signature1 | Invalid | Q: Signer"
                                          << "   The document has been altered or corrupted since it was signed.";
    }

    void reportsOfFilesSignedElsewhere()
    {
        QFETCH(bool, altered);
        QFETCH(QString, heading);
        QFETCH(QString, line);
        QByteArray bytes = m_signed;
        if (altered) {
            // A byte of the binary comment under the header: the file still
            // reads, its signed range no longer matches.
            const qsizetype at = bytes.indexOf('\n') + 2;
            // One past the line break is the percent sign that keeps the line a comment, so the
            // byte after it is changed. With a header such as %PDF-1.7 the break is at 8, the sign
            // at 9 and the changed byte at 10. Flipping the lowest bit is sure to give a different
            // value.
            bytes[at] = char(bytes.at(at) ^ 1);
        }
        QVERIFY(open(write(bytes)));
        bool ok = false;
        const QStringList lines = QString::fromUtf8(report(&ok)).split(QLatin1Char('\n'));
        QVERIFY(ok);
        // value(0) gives an empty string for an empty list, so a missing report fails the
        // comparison instead of stopping the run.
        QCOMPARE(lines.value(0), heading);
        // Looks for a whole line of the list, spaces in front included, and prints the complete
        // report when it isn't there.
        QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void reportOfUnsignedAndEmptyFields()
    {
        QVERIFY(open(write(TestPdf::build({TestPdf::Page{}}))));
        QVERIFY(m_window->runTestStep(QStringLiteral("validate")));
        bool ok = false;
        // No signatures and no fields: the step succeeds and writes nothing, which is why ok is
        // checked as well.
        QCOMPARE(report(&ok), QByteArray());
        QVERIFY(ok);

        TestPdf::Page page;
        // A signature field with a name but no value. With no signer to name, the report shows the
        // field's name in both places.
        page.annots = {TestPdf::Annot{QStringLiteral("Widget"), QRectF(50, 50, 150, 50), 4,
                                      QStringLiteral("/FT /Sig /T (Approver)")}};
        QVERIFY(open(write(TestPdf::build({page}))));
        QVERIFY(m_window->runTestStep(QStringLiteral("validate")));
        QCOMPARE(report(), QByteArray("== Approver | Not signed | Approver\n"
                                      "   An empty signature field, waiting to be signed.\n"));
        QVERIFY(bannerText(m_window->currentTab()).isEmpty());

        // A report that can't be written, here because its folder doesn't exist, makes the step
        // fail. A step's name has to match whole: "validatex" is not taken for "validate".
        QVERIFY(!m_window->runTestStep(QStringLiteral("sigreport:") + m_dir.filePath("missing/folder/r.txt")));
        QVERIFY(!m_window->runTestStep(QStringLiteral("validatex")));
    }

    void stoppingTrustInThePreferencesValidatesAgain_data()
    {
        QTest::addColumn<QString>("button"); // how the preferences end after "Stop trusting"
        // Status 1 means the trust is gone, 0 that it was kept. What Apply has stored outlives the
        // Cancel after it, while Cancel alone drops the change made in the dialog.
        QTest::addColumn<int>("status");
        QTest::newRow("OK") << "ok" << 1;
        QTest::newRow("Apply, then Cancel") << "apply" << 1;
        QTest::newRow("Cancel") << "cancel" << 0;
    }
    void stoppingTrustInThePreferencesValidatesAgain()
    {
        QFETCH(QString, button);
        DocumentTab* tab = open(write(m_commented));
        QVERIFY(tab);
        QVERIFY(m_window->runTestStep(QStringLiteral("trustcert:0")));
        // Read straight after the step, without waiting: the step has to return only when the new
        // check has ended.
        QCOMPARE(m_window->signatureReports.value(tab).value(0).status, 0);
        // Set up before showPreferences, because the dialog is modal: the function runs inside
        // that call and has to close the dialog for it to return.
        const ModalAnswers answers({[&button](QWidget* dialog) {
            auto* trusted = dialog->findChild<QListWidget*>("TrustedCertificates");
            trusted->setCurrentRow(0);
            dialog->findChild<QPushButton*>("stopTrusting")->click();
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (button == "apply") {
                buttons->button(QDialogButtonBox::Apply)->click();
            }
            // Both "apply" and "cancel" end here with Cancel; they differ only in the click on
            // Apply before it.
            buttons->button(button == "ok" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        }});
        m_window->showPreferences(QStringLiteral("sig"));
        QCOMPARE(answers.seen, QStringList{"Preferences"});
        // Closing the preferences may have started a check beside the window. Its result is read
        // only when no check is left; after a plain Cancel there may be none to wait for.
        QTRY_VERIFY(m_window->signatureChecks.isEmpty());
        const SignatureReport report = m_window->signatureReports.value(tab).value(0);
        QTEST(report.status, "status");
        // This self-signed certificate can be valid only through the user's choice, so the flag
        // has to go with the status in every row.
        QCOMPARE(report.trustedByUser, report.status == 0);
        QCOMPARE(m_window->signaturesPanel->tree->topLevelItemCount(), 1);
    }

    void trustingValidatesEveryTab()
    {
        DocumentTab* first = open(write(m_commented));
        DocumentTab* second = open(write(m_commented));
        QVERIFY(first && second && first != second);
        QCOMPARE(m_window->signatureReports.value(first).value(0).status, 1);
        QVERIFY(report().contains("   Changed after signing, in allowed ways: Comments were added, changed or removed.\n"));

        // Already trusted in upper case: not added again.
        const QString key = signatureTrustKey(m_window->signatureReports.value(second).value(0).verification.signerCertificate);
        // In place before the steps, so that the note printed to standard output is caught.
        CapturedOutput output(stdout);
        QVERIFY(m_window->runTestStep(QStringLiteral("trustcert:0")));
        QVERIFY(m_window->runTestStep(QStringLiteral("trustcert:0")));
        QVERIFY(output.text().contains("NOTE<<You trust Q: Signer's certificate now.>>\n"));
        // The step ran twice for the same certificate, and the list still has to hold its key
        // once.
        QCOMPARE(Prefs::value(Prefs::signatures::trustedCertificates).toStringList(), QStringList{key});
        // The step ran with the second tab in front. The first was signed with the same
        // certificate, so its report has to change too, without being shown.
        for (DocumentTab* tab : {first, second}) {
            const SignatureReport trusted = m_window->signatureReports.value(tab).value(0);
            QCOMPARE(trusted.status, 0);
            QVERIFY(trusted.trustedByUser);
        }
        const QByteArray text = report();
        QVERIFY(text.startsWith("== Signature1 | Valid | Q: Signer\n"));
        QVERIFY(text.contains("   Identity: trusted because you chose to trust this certificate.\n"));

        Prefs::setValue(Prefs::signatures::trustedCertificates, QStringList{key.toUpper()});
        QVERIFY(m_window->runTestStep(QStringLiteral("trustcert:0")));
        // The stored key differs from the computed one only in case. It has to be recognised,
        // which leaves a single entry in its old spelling.
        QCOMPARE(Prefs::value(Prefs::signatures::trustedCertificates).toStringList(), QStringList{key.toUpper()});
        // A place the list lacks is refused and trusts nothing more.
        QCOMPARE(m_window->runStep(QStringLiteral("trustcert:7")).sentence,
                 QStringLiteral("There's no signature 7 in the list (it has 1)."));
        QCOMPARE(Prefs::value(Prefs::signatures::trustedCertificates).toStringList(), QStringList{key.toUpper()});

        m_window->closeTab(tabs()->indexOf(first));
        // The entries are keyed by tab pointer, so a closed tab's entry must go with it, while the
        // other tab keeps its own.
        QVERIFY(!m_window->signatureReports.contains(first));
        QVERIFY(m_window->signatureReports.contains(second));
        tabs()->setCurrentIndex(0);
        // The tab at index 0 holds no document, so the panel has to drop the other tab's
        // signatures and say so.
        QCOMPARE(m_window->signaturesPanel->emptyLabel->text(), QStringLiteral("No document open."));
        QCOMPARE(m_window->signaturesPanel->tree->topLevelItemCount(), 0);
    }

    void savingValidatesAgain()
    {
        DocumentTab* tab = open(write(m_signed));
        QVERIFY(tab);
        // A status that no check of this intact file would give. When it turns back to 1, the save
        // must have led to a new check.
        m_window->signatureReports[tab].first().status = 2;
        QVERIFY(m_window->saveTab(tab, false));
        QTRY_COMPARE(m_window->signatureReports.value(tab).value(0).status, 1);
    }

    // A file with many damaged signatures is checked beside the window: an
    // event posted meanwhile is handled at once, the status bar shows the
    // progress, and a newer check, a Stop or closing the tab each end it
    // safely.
    void validationRunsBesideTheWindow_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("runs to its end") << "end";
        QTest::newRow("stopped") << "stop";
        QTest::newRow("superseded by a newer check") << "again";
        QTest::newRow("tab closed meanwhile") << "close";
    }
    void validationRunsBesideTheWindow()
    {
        QFETCH(QString, ending);
        // Off, so that the check started below is the only one and open() returns quickly with an
        // empty entry.
        Prefs::setValue(Prefs::signatures::validateOnOpen, false);
        DocumentTab* tab = open(write(TestPdf::damagedSignatures(signTestManySignatures, 2 << 20)));
        QVERIFY(tab);
        // What an earlier check found stays until a newer one has ended.
        m_window->signatureReports[tab] = {signTestReport(0)};
        m_window->validateSignatures(tab, true);
        QVERIFY(m_window->signatureCheckRuns(tab));
        // One report put there by hand against 1500 from the check: the size alone tells the old
        // result from the new one. It also shows that validateSignatures returned before the check
        // was through.
        QCOMPARE(m_window->signatureReports.value(tab).size(), 1);
        auto* row = m_window->findChild<JobProgress*>(QStringLiteral("signatureCheck"));
        QVERIFY(row);

        QElapsedTimer clock;
        clock.start();
        // Stays at -1 until the timer has fired.
        qint64 answeredMs = -1;
        bool checkRan = false;
        // A timer of 0 ms fires as soon as the event loop turns. If the check held the window's
        // thread, it would fire only afterwards. Whether the check still runs is noted inside the
        // callback, because it might end before the test looks.
        QTimer::singleShot(0, m_window.get(), [&] {
            answeredMs = clock.elapsed();
            checkRan = m_window->signatureCheckRuns(tab);
        });
        QTRY_VERIFY(answeredMs >= 0);
        QVERIFY2(answeredMs < 100, qPrintable(QString::number(answeredMs)));
        QVERIFY(checkRan);

        // Begins before the ending is chosen, so that the note printed after a Stop is caught.
        CapturedOutput output(stdout);
        if (ending == QLatin1String("stop")) {
            row->stopButton()->click();
        } else if (ending == QLatin1String("again")) {
            m_window->validateSignatures(tab, true);
        } else if (ending == QLatin1String("close")) {
            m_window->closeTab(tabs()->indexOf(tab));
            // The closed tab must not be used any more; the close case returns before anything
            // below reads the pointer.
            tab = nullptr;
        }
        // Waits for each way of ending, a superseded check and one whose tab is gone included:
        // none may leave an entry behind. The progress row may go a little later, so it is waited
        // for by itself.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->signatureChecks.isEmpty(), 60000);
        QTRY_VERIFY(!m_window->findChild<JobProgress*>(QStringLiteral("signatureCheck")));
        if (ending == QLatin1String("close")) {
            // What remains is the tab without a document.
            QCOMPARE(tabs()->count(), 1);
            return;
        }
        if (ending == QLatin1String("stop")) {
            QVERIFY(output.text().contains("NOTE<<Stopped: the signatures weren't checked, and nothing shown about "
                                           "them changed.>>"));
            // Still the one valid report put there by hand: a stopped check hands over nothing,
            // not even the part it had done.
            QCOMPARE(m_window->signatureReports.value(tab).size(), 1);
            QCOMPARE(m_window->signatureReports.value(tab).first().status, 0);
            return;
        }
        const QList<SignatureReport> reports = m_window->signatureReports.value(tab);
        // Holds for a check that ran through and for one replaced by a second: 1500 reports, not
        // twice as many and not the one from before.
        QCOMPARE(reports.size(), signTestManySignatures);
        QCOMPARE(reports.first().summary, QStringLiteral("The signature can't be read: it is damaged."));
        QCOMPARE(m_window->signaturesPanel->tree->topLevelItemCount(), signTestManySignatures);
        QVERIFY(bannerText(tab).contains(QStringLiteral("At least one signature is invalid.")));
    }

    void signedVersionIsTheSignedRevision()
    {
        const QString path = write(m_commented, QStringLiteral("one/Contract.pdf"));
        QVERIFY(open(path));
        // Counted with the contract open and before its signed version, so that count - 1 can
        // serve below as the index of the contract's tab.
        const int count = tabs()->count();
        QVERIFY(m_window->runTestStep(QStringLiteral("signedversion:0")));
        DocumentTab* version = m_window->currentTab();
        QCOMPARE(tabs()->count(), count + 1);
        const QString folder = AppData::tempFolder() + QStringLiteral("/Quorvale signed versions/");
        // The colon of "Q: Signer" can't stand in a file name on every system, so an underscore
        // takes its place.
        QCOMPARE(version->path, folder + QStringLiteral("Contract (as signed by Q_ Signer).pdf"));
        QCOMPARE(TestFiles::bytes(version->path), m_signed);
        // The new tab is checked like any opened file, and report() is about the current tab, so
        // its entry has to be there first. In the cut file the signature covers everything, as the
        // comment came later.
        QTRY_VERIFY(m_window->signatureReports.contains(version));
        QVERIFY(report().contains("   Signed revision: the whole file as it is now.\n"));

        // The same version again: its tab, no second one.
        tabs()->setCurrentIndex(count - 1);
        QVERIFY(m_window->runTestStep(QStringLiteral("signedversion:0")));
        QCOMPARE(tabs()->count(), count + 1);
        QCOMPARE(m_window->currentTab(), version);

        // Another file of that name: its version does not replace the open one.
        const QString other = write(opensslSigned(TestPdf::build({TestPdf::Page{.lines = {"Other"}}}),
                                                  QStringLiteral("Q: Signer")),
                                    QStringLiteral("two/Contract.pdf"));
        QVERIFY(open(other));
        QVERIFY(m_window->runTestStep(QStringLiteral("signedversion:0")));
        // The name is taken by a version with other contents, so the new one gets a number before
        // its extension, and the first file keeps its bytes.
        QCOMPARE(m_window->currentTab()->path, folder + QStringLiteral("Contract (as signed by Q_ Signer) 2.pdf"));
        QCOMPARE(TestFiles::bytes(version->path), m_signed);
    }

    // The version shown is cut from the bytes that were validated, whatever
    // the file holds by the time it is asked for.
    void aSignedVersionIsCutFromTheValidatedBytes()
    {
        const QString path = write(m_commented, QStringLiteral("three/Contract.pdf"));
        QVERIFY(open(path));
        // A byte of the binary comment under the header, inside the signed range.
        QByteArray changed = m_commented;
        const qsizetype at = changed.indexOf('\n') + 2;
        changed[at] = char(changed.at(at) ^ 1);
        // Changes the file on disk after it was validated. A version cut from the disk would now
        // differ from m_signed in this one byte.
        QVERIFY(SafeWrite::writeWhole(path, changed).ok());
        QVERIFY(m_window->runTestStep(QStringLiteral("signedversion:0")));
        QCOMPARE(TestFiles::bytes(m_window->currentTab()->path), m_signed);
    }

    void signedVersionNames_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("name");
        QTest::newRow("separators") << "Contract" << "A/B: C" << "Contract (as signed by A_B_ C).pdf";
        // One underscore for each character: the six of the signer's name give six underscores,
        // and they aren't merged.
        QTest::newRow("every unsafe character") << "a\\b" << "*?\"<>|" << "a_b (as signed by ______).pdf";
        // Percent signs in the names are plain text. Filling the names into a pattern one after
        // another with QString::arg would take them for place holders.
        QTest::newRow("place holders kept") << "x%2" << "%1" << "x%2 (as signed by %1).pdf";
        // 223 bytes are left for the two names: 255, less 20 for the fixed
        // text and 12 for the number of a later version.
        const QString e = QStringLiteral("\u00e9");
        // Each é takes 2 bytes in UTF-8. "Contract" uses 8 of the 223, which leaves 215: room for
        // 107 of them, with one byte over.
        QTest::newRow("a long signer gives way")
            << "Contract" << e.repeated(300) << "Contract (as signed by " + e.repeated(107) + ").pdf";
        // The signer needs just 1 byte, so the document's name gets the other 222 rather than
        // half.
        QTest::newRow("a long document name with a short signer")
            << QString(300, 'a') << "Q" << QString(222, 'a') + " (as signed by Q).pdf";
        // Half of 223, rounded down, is 111 for the signer; the document's name gets the remaining
        // 112.
        QTest::newRow("both long: the signer down to half")
            << QString(300, 'b') << QString(300, 'c')
            << QString(112, 'b') + " (as signed by " + QString(111, 'c') + ").pdf";
        const QString face = QStringLiteral("\U0001F600");
        // The emoji takes 4 bytes in UTF-8 and two units in a QString. After "C" 222 bytes are
        // left: 55 emoji fill 220, and the last 2 bytes stay unused rather than hold half a
        // character.
        QTest::newRow("cut between characters, never inside one")
            << "C" << face.repeated(100) << "C (as signed by " + face.repeated(55) + ").pdf";
    }

    void signedVersionNames()
    {
        QFETCH(QString, base);
        QFETCH(QString, signer);
        QFETCH(QString, name);
        const QString got = SignCommands::signedVersionName(base, signer);
        QCOMPARE(got, name);
        // Counts bytes as stored on disk, not characters, and adds the 12 kept for a number. The
        // long signer gives 8 + 214 + 20 = 242, or 254 with the number.
        QVERIFY(QFile::encodeName(got).size() + 12 <= 255);
    }

    void scriptedRunFromOutside()
    {
        const QString input = write(m_commented);
        const QString first = m_dir.filePath(QStringLiteral("first.txt"));
        const QString second = m_dir.filePath(QStringLiteral("second.txt"));
        // The program started below gets an environment of its own in a subfolder, so that it
        // doesn't share settings with this test's process.
        QProcessEnvironment env = ProgramRun::environment(m_dir.filePath(QStringLiteral("outside")));
        env.insert("LOCALAPPDATA", m_dir.filePath(QStringLiteral("outside/data")));
        QDir(m_dir.path()).mkpath(QStringLiteral("outside"));
        QProcess process;
        process.setProcessEnvironment(env);
        // The steps run in the order given: one report before the certificate is trusted and one
        // after it, each in its own file. The unknown step comes last, so that it can't keep the
        // others from running.
        process.start(BuildTree::program(),
                      {"--screenshot", input, m_dir.filePath("outside.png"), "validate", "sigreport:" + first,
                       "trustcert:0", "sigreport:" + second, "validatex"});
        QVERIFY(process.waitForFinished(60000));
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains("NOTE<<You trust Q: Signer's certificate now.>>"), out.constData());
        // The message has to be the last thing on standard error, which shows that the steps
        // before it printed no complaint after it.
        QVERIFY(process.readAllStandardError().endsWith("unknown step: validatex\n"));
        QVERIFY(TestFiles::bytes(first).startsWith("== Signature1 | Validity unknown | Q: Signer\n"));
        QVERIFY(TestFiles::bytes(second).startsWith("== Signature1 | Valid | Q: Signer\n"));
    }
};

QUORVALE_TEST(SignCommandsTest)
#include "SignCommandsTest.moc"
