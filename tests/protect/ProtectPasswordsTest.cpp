/*
 * Drives a MainWindow through scripted steps that set, use and remove PDF passwords, and compares
 * the outcome with qpdf and poppler. Passwords are tested in both directions: the window protects
 * a plain one-page file that qpdf then checks and decrypts, and qpdf encrypts the same file for
 * the window to open. Many rows sit around two rules, the 127-byte cut and Unicode composition.
 * Setup points the temporary and application-data folders into m_dir, and each row gets a fresh
 * window.
 */
#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "MainWindow.h"
#include "PdfReadBack.h"
#include "QpdfProgram.h"
#include "TestPdf.h"
#include "WindowSteps.h"
#include "program/App.h"
#include "security/PdfPassword.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Runs qpdf with the arguments; its exit code, or -1 when it did not finish.
int passwordsQpdf(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    // A failed start, a run past 30 seconds and a crash all end here, so -1 can't be mistaken for
    // an exit code that qpdf chose.
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    // Error text is appended to the normal output, so a caller can look for a warning without
    // knowing which stream it came on.
    if (output) {
        *output = qpdf.readAllStandardOutput() + qpdf.readAllStandardError();
    }
    return qpdf.exitCode();
}

} // namespace

// Passwords as a user types them into the program, checked against the
// other readers: what the program writes opens in qpdf and poppler with the
// same password, and files qpdf wrote open in the program.
class ProtectPasswordsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // TMPDIR as it was before initTestCase changed it, for cleanupTestCase to put back.
    QByteArray m_oldTmp;
    std::unique_ptr<MainWindow> m_window;
    QString m_plain;

    // The page's text as poppler reads it after qpdf took the password off
    // with the password as a user types it into qpdf; empty when qpdf refused.
    QString decryptedText(const QString& path, const QString& typedIntoQpdf)
    {
        const QString plain = path + QStringLiteral(".plain.pdf");
        // The name depends only on the input path, so the copy from an earlier call for the same
        // file would still lie there.
        QFile::remove(plain);
        if (passwordsQpdf({QStringLiteral("--password=") + typedIntoQpdf, QStringLiteral("--decrypt"), path, plain}) !=
            0) {
            return {};
        }
        // value(0) gives an empty string when no page was read, where at(0) would go out of range.
        return PdfReadBack::pageTexts(plain).value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // QSKIP inside initTestCase leaves out the class's test functions too, not just the rest
        // of this one.
        if (!PdfReadBack::available()) {
            QSKIP("poppler-utils is not installed (scripts/setup.sh installs it)");
        }
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        qputenv("LOCALAPPDATA", QFile::encodeName(m_dir.filePath("appdata")));
        App::setTestMode(true);
        m_plain = TestPdf::write(m_dir.filePath("plain.pdf"), TestPdf::pages(1));
    }
    void cleanupTestCase()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
        qunsetenv("LOCALAPPDATA");
    }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup()
    {
        // The password variable is cleared along with the window, so the next row can't open a
        // file with this row's password.
        m_window.reset();
        qunsetenv("QUORVALE_TEST_PASSWORD");
    }

    void openPasswordsWorkEverywhereAsTyped_data()
    {
        // Bytes count towards the 127 that AES-256 passwords keep, not characters. An e-acute
        // takes two, so 64 of them make 128 and the cut falls inside the last one. Decomposed it
        // takes three, 192 in all, and must be composed before the cut to give the same result.
        QTest::addColumn<QString>("typed");
        const QString composed = QString::fromUtf8("\xC3\xA9");
        QTest::newRow("127 ASCII bytes") << QString(127, 'p');
        QTest::newRow("128 ASCII bytes") << QString(128, 'p');
        QTest::newRow("64 e-acute, 128 bytes") << composed.repeated(64);
        QTest::newRow("decomposed e-acute") << QString::fromUtf8("cafe\xCC\x81-open");
        QTest::newRow("64 decomposed e-acute") << QString::fromUtf8("e\xCC\x81").repeated(64);
    }
    void openPasswordsWorkEverywhereAsTyped()
    {
        QFETCH(QString, typed);
        // What a user types into qpdf: the same characters, composed.
        const QString intoQpdf = typed.normalized(QString::NormalizationForm_KC);
        const QString inPlace = m_dir.filePath(QStringLiteral("in-place-%1.pdf").arg(QTest::currentDataTag()));
        const QString savedAs = m_dir.filePath(QStringLiteral("saved-as-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(m_window->openFile(m_plain));
        // The bar ends the open password; nothing follows it, which leaves the permissions
        // password empty.
        QCOMPARE(windowSteps(*m_window, {"protect.password:" + typed + "|", "protect.info"}),
                 QByteArray("NOTE<<Password security applied>>\nSECURITY<<encrypted=1|cert=0|method=AES-256|owner=1|"
                            "open=1|print=2|changes=4|copy=1|access=1|recipients=0|perms=fffffffc>>\n"));
        // The qpdf steps open the document with the password it now has.
        // No metadata, but the password's update is an earlier version.
        QCOMPARE(windowSteps(*m_window, {"redact.box:0|72,72,40,20", "redact.marks", "sanitize:metadata"}),
                 QByteArray("NOTE<<Marked for redaction>>\nMARKS<<1>>\nNOTE<<Hidden information removed>>\n"
                            "SANITIZE<<Earlier versions of the document and unused objects (the file is written "
                            "anew)>>\n"));
        QVERIFY(windowSteps(*m_window, {"saveas:" + inPlace}).startsWith("NOTE<<Saved"));
        // The second box is marked after the first save, so "save" has to write it into the
        // in-place file before "saveas" makes the other one. Both files thus hold two marks, which
        // the loop below counts.
        QVERIFY(windowSteps(*m_window, {"redact.box:0|72,120,40,20", "save", "saveas:" + savedAs})
                    .contains("NOTE<<Saved"));
        QVERIFY(windowSteps(*m_window, {"closetab"}).isEmpty());

        for (const QString& path : {inPlace, savedAs}) {
            QByteArray checked;
            QCOMPARE(passwordsQpdf({QStringLiteral("--password=") + intoQpdf, QStringLiteral("--check"), path},
                                   &checked),
                     0);
            QVERIFY2(!checked.contains("WARNING"), checked.constData());
            QCOMPARE(decryptedText(path, intoQpdf), QStringLiteral("Page 1"));
            // The password is handed over as typed, not composed, so for the decomposed rows the
            // window has to compose it by itself to open the file.
            qputenv("QUORVALE_TEST_PASSWORD", typed.toUtf8());
            QVERIFY(m_window->openFile(path));
            QCOMPARE(windowSteps(*m_window, {"redact.marks", "protect.remove:" + typed, "protect.info"}),
                     QByteArray("MARKS<<2>>\nNOTE<<Security removed>>\nSECURITY<<encrypted=0|cert=0|method=|owner=1|"
                                "open=0|print=2|changes=4|copy=1|access=1|recipients=0|perms=ffffffff>>\n"));
            QVERIFY(windowSteps(*m_window, {"save", "closetab"}).startsWith("NOTE<<Saved"));
        }
    }

    void passwordsTheProfileRefusesAreNotApplied_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("note");
        const QString prohibited = QStringLiteral("NOTE<<A password can't contain control, formatting or "
                                                  "private-use characters (here U+%1).>>\n");
        // The NUL stands between "ab" and "cd", so a password cut short at it would be a plain
        // "ab" and pass instead of being refused.
        QTest::newRow("a NUL in the open password")
            << QStringLiteral("protect.password:ab") + QChar(0) + QStringLiteral("cd|") << prohibited.arg("0000");
        QTest::newRow("a tab in the permissions password")
            << QStringLiteral("protect.password:|a\tb") << prohibited.arg("0009");
        // Two Hebrew letters followed by two Latin ones. The literal is split because "\x9C"
        // directly followed by "ab" would be read as one longer hex escape.
        QTest::newRow("right-to-left beside left-to-right")
            << QString::fromUtf8("protect.password:\xD7\xA9\xD7\x9C" "ab|")
            << QStringLiteral("NOTE<<A password with right-to-left letters must begin and end with one, and can't "
                              "also hold left-to-right letters.>>\n");
    }
    void passwordsTheProfileRefusesAreNotApplied()
    {
        QFETCH(QString, step);
        QFETCH(QString, note);
        QVERIFY(m_window->openFile(m_plain));
        CapturedOutput out(stdout);
        QVERIFY(!m_window->runTestStep(step));
        QCOMPARE(QString::fromUtf8(out.ownLines()), note);
        // The first 21 characters end just after "encrypted=0"; the fields behind them don't
        // matter here.
        QCOMPARE(windowSteps(*m_window, {"protect.info"}).left(21), QByteArray("SECURITY<<encrypted=0"));
    }

    void filesQpdfWroteOpenWithTheLongPassword_data()
    {
        QTest::addColumn<QString>("written"); // the user password qpdf wrote
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("opens");
        // The first two rows need the 128 typed letters to work both cut to 127 and whole. The
        // third shows that 127 letters aren't enough for a file written with 128.
        QTest::newRow("written with the cut, 128 letters typed") << QString(127, 'p') << QString(128, 'p') << true;
        QTest::newRow("written with all 128 bytes, 128 letters typed") << QString(128, 'p') << QString(128, 'p')
                                                                        << true;
        QTest::newRow("written with all 128 bytes, 127 letters typed") << QString(128, 'p') << QString(127, 'p')
                                                                        << false;
        QTest::newRow("written composed, typed decomposed")
            << QString::fromUtf8("caf\xC3\xA9") << QString::fromUtf8("cafe\xCC\x81") << true;
    }
    void filesQpdfWroteOpenWithTheLongPassword()
    {
        QFETCH(QString, written);
        QFETCH(QString, typed);
        QFETCH(bool, opens);
        const QString path = m_dir.filePath(QStringLiteral("qpdf-%1.pdf").arg(QTest::currentDataTag()));
        QFile::remove(path);
        // The user password comes first and the owner password "own" second. No row types "own",
        // so a file opens only through its user password.
        QCOMPARE(passwordsQpdf({"--encrypt", written, "own", "256", "--", m_plain, path}), 0);
        qputenv("QUORVALE_TEST_PASSWORD", typed.toUtf8());
        CapturedOutput err(stderr);
        QCOMPARE(m_window->openFile(path), opens);
    }
};

// Q_OBJECT in a .cpp file needs moc's output included after the class.
QUORVALE_TEST(ProtectPasswordsTest)
#include "ProtectPasswordsTest.moc"
