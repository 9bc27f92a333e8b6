#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "EnvironmentScope.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "PagesFixture.h"
#include "PdfReadBack.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "program/App.h"

#include <QFileDialog>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

using PagesFixture::fileTexts;
using PagesFixture::pageTexts;

namespace {

const QStringList sourcesTarget{"Page 1", "Page 2", "Page 3"};
const QStringList sourcesSecret{"Secret 1", "Secret 2"};

// The file "from" written to "to" by qpdf with AES-256 security, the open
// password user (empty: none), the permissions password "owner" and the
// restrictions; false when qpdf failed.
bool sourcesEncrypt(const QString& from, const QString& to, const QString& user, const QStringList& restrictions)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), QStringList{QStringLiteral("--encrypt"), user, QStringLiteral("owner"),
                                                   QStringLiteral("256")} +
                                           restrictions + QStringList{QStringLiteral("--"), from, to});
    return qpdf.waitForFinished(30000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

QByteArray sourcesRefusal(const QString& name)
{
    return "NOTE<<" + name.toUtf8() + " doesn't allow copying its pages. Enter its permissions password to use them.>>\n";
}

} // namespace

// Pages taken out of another file (Insert pages from file, Replace pages,
// Combine files) need that file's permission to copy and to assemble, or its
// permissions password: a restricted source is refused with its sentence
// before anything is imported, so that no route gives a document less
// restricted than a file it took pages from. Sources are made by qpdf.
class PageSourcesGateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;
    QString m_target;

    QString sourcePath(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".pdf")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_target = TestPdf::write(m_dir.filePath("target.pdf"), TestPdf::pages(3));
        const QString secret = TestPdf::write(
            sourcePath("plain"), TestPdf::build({TestPdf::Page{{612, 792}, {"Secret 1"}},
                                             TestPdf::Page{{612, 792}, {"Secret 2"}}}));
        const QList<std::pair<QString, QStringList>> restricted{
            {"noextract", {"--extract=n"}},
            {"noassemble", {"--assemble=n"}},
            {"nomodify", {"--modify=none"}},
            // Restrictions that leave copying and assembling alone.
            {"noprint", {"--print=none", "--annotate=n"}},
            {"locked", {"--modify=none", "--print=none", "--extract=n", "--annotate=n", "--assemble=n"}},
        };
        for (const auto& [name, restrictions] : restricted) {
            QVERIFY(sourcesEncrypt(secret, sourcePath(name), QString(), restrictions));
        }
        QVERIFY(sourcesEncrypt(secret, sourcePath("locked12"), "u",
                               {"--modify=none", "--print=none", "--extract=n", "--annotate=n", "--assemble=n"}));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    // Every route over every source, in test mode: the permissions password
    // comes from the same variable as Protect > Enter permissions password's.
    void restrictedSourcesAreRefusedBeforeAnythingIsImported_data()
    {
        QTest::addColumn<QString>("route"); // insert, replace, combine first, middle, last
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("permissionsPassword");
        QTest::addColumn<bool>("taken");
        const QStringList routes{"insert", "replace", "combine first", "combine middle", "combine last"};
        for (const QString& route : routes) {
            const auto row = [&route](const QString& source, const char* how) -> QTestData& {
                return QTest::addRow("%s: %s %s", qPrintable(route), qPrintable(source), how) << route << source;
            };
            row("plain", "") << QByteArray() << true;
            row("noprint", "") << QByteArray() << true;
            row("noextract", "") << QByteArray() << false;
            row("noassemble", "") << QByteArray() << false;
            row("nomodify", "") << QByteArray() << false;
            row("locked", "") << QByteArray() << false;
            row("locked", "with a wrong permissions password") << QByteArray("guess") << false;
            row("locked", "with its permissions password") << QByteArray("owner") << true;
            row("noextract", "with its permissions password") << QByteArray("owner") << true;
        }
    }
    void restrictedSourcesAreRefusedBeforeAnythingIsImported()
    {
        QFETCH(QString, route);
        QFETCH(QString, source);
        QFETCH(QByteArray, permissionsPassword);
        QFETCH(bool, taken);
        const EnvironmentScope answer("QUORVALE_TEST_PERMISSIONS_PASSWORD", permissionsPassword);
        QVERIFY(m_window->openFile(m_target));
        DocumentTab* tab = m_window->currentTab();
        QTabWidget* tabs = PagesFixture::tabs(*m_window);
        const QString path = sourcePath(source);
        CapturedOutput out(stdout);
        QStringList expected;
        if (route == "insert") {
            m_window->nextPaths = {path};
            m_window->insertPagesFromFile(1);
            expected = QStringList{"Page 1"} + sourcesSecret + QStringList{"Page 2", "Page 3"};
        } else if (route == "replace") {
            m_window->nextPaths = {path};
            m_window->replacePages({1});
            expected = QStringList{"Page 1"} + sourcesSecret + QStringList{"Page 3"};
        } else {
            const QString other = m_dir.filePath("target.pdf");
            m_window->nextPaths = route.endsWith("first")    ? QStringList{path, other}
                                  : route.endsWith("middle") ? QStringList{other, path, other}
                                                             : QStringList{other, path};
            m_window->combineFiles();
            expected = route.endsWith("first")    ? sourcesSecret + sourcesTarget
                       : route.endsWith("middle") ? sourcesTarget + sourcesSecret + sourcesTarget
                                                  : sourcesTarget + sourcesSecret;
        }
        const QByteArray printed = out.ownLines();
        const bool combining = route.startsWith("combine");
        if (!taken) {
            QCOMPARE(printed, sourcesRefusal(source + ".pdf"));
            QCOMPARE(pageTexts(tab), sourcesTarget);
            QCOMPARE(tab->undoStack->count(), 0);
            QVERIFY(!tab->isModified());
            QCOMPARE(tabs->count(), 2);
            QCOMPARE(m_window->untitledCount, 0);
            return;
        }
        QVERIFY2(!printed.contains("doesn't allow"), printed.constData());
        DocumentTab* result = combining ? m_window->currentTab() : tab;
        QVERIFY(result && (!combining || result != tab));
        QCOMPARE(pageTexts(result), expected);
        // Saved, the pages taken carry no security the source didn't let go.
        const QString saved = m_dir.filePath("result.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + saved));
        QCOMPARE(fileTexts(result->engine, saved), expected);
        QVERIFY(!PdfReadBack::run("pdfinfo", {saved}).contains("Encrypted: yes"));
    }

    // A source that needs its open password: test mode's prompt answers
    // nothing, and the route says so instead of ending without a word.
    void aSourceWithoutItsOpenPasswordIsSaid_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("note");
        QTest::newRow("insert") << "insert"
                                << QByteArray("NOTE<<locked12.pdf needs its password, so no pages were inserted.>>\n");
        QTest::newRow("replace") << "replace"
                                 << QByteArray("NOTE<<locked12.pdf needs its password, so no pages were replaced.>>\n");
        QTest::newRow("combine") << "combine"
                                 << QByteArray("NOTE<<locked12.pdf needs its password, so it wasn't added.>>\n");
    }
    void aSourceWithoutItsOpenPasswordIsSaid()
    {
        QFETCH(QString, route);
        QVERIFY(m_window->openFile(m_target));
        DocumentTab* tab = m_window->currentTab();
        m_window->nextPaths = {sourcePath("locked12")};
        CapturedOutput out(stdout);
        if (route == "insert") {
            m_window->insertPagesFromFile(0);
        } else if (route == "replace") {
            m_window->replacePages({0});
        } else {
            m_window->combineFiles();
        }
        QTEST(out.ownLines(), "note");
        QCOMPARE(pageTexts(tab), sourcesTarget);
        QCOMPARE(tab->undoStack->count(), 0);
        QCOMPARE(PagesFixture::tabs(*m_window)->count(), 2);
    }

    // As a user meets it: the open password, then the permissions password,
    // asked as Protect > Enter permissions password asks it; a wrong one is
    // asked again, a cancelled one refuses. Nothing is imported before.
    void theWindowAsksForBothPasswords_data()
    {
        QTest::addColumn<QStringList>("typed"); // "-" cancels
        QTest::addColumn<bool>("taken");
        QTest::newRow("both given") << QStringList{"u", "owner"} << true;
        QTest::newRow("a wrong permissions password, then the right one") << QStringList{"u", "guess", "owner"}
                                                                           << true;
        QTest::newRow("the permissions password cancelled") << QStringList{"u", "-"} << false;
        // The permissions password opens the file on its own.
        QTest::newRow("the permissions password as the open password") << QStringList{"owner"} << true;
    }
    void theWindowAsksForBothPasswords()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, taken);
        QVERIFY(m_window->openFile(m_target));
        DocumentTab* tab = m_window->currentTab();
        const QString path = sourcePath("locked12");
        QList<ModalAnswers::Answer> replies{[path](QWidget* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                files->selectFile(path);
                QMetaObject::invokeMethod(files, "accept");
            }
        }};
        QStringList seen{"Insert pages from file", "Password required|locked12.pdf is protected. Enter its password:"};
        for (qsizetype i = 0; i < typed.size(); ++i) {
            replies.append(typed.at(i) == "-" ? ModalAnswers::cancel() : ModalAnswers::type(typed.at(i)));
            if (i == 1) {
                seen.append("Permissions password|locked12.pdf doesn't allow copying its pages. Enter its "
                            "permissions password to use them:");
            } else if (i == 2) {
                seen.append("Permissions password|That isn't the permissions password of locked12.pdf. Enter it "
                            "again:");
            }
        }
        ModalAnswers answers(replies);
        App::setTestMode(false);
        m_window->insertPagesFromFile(3);
        App::setTestMode(true);
        QCOMPARE(answers.seen, seen);
        QCOMPARE(pageTexts(tab), taken ? sourcesTarget + sourcesSecret : sourcesTarget);
        QCOMPARE(tab->undoStack->count(), taken ? 1 : 0);
    }

    // An open document combined as it stands keeps its pages in as well,
    // until its permissions password unlocks it.
    void anOpenSourceIsUnlockedWithItsPermissionsPassword_data()
    {
        QTest::addColumn<QByteArray>("permissionsPassword");
        QTest::addColumn<bool>("taken");
        QTest::newRow("not given") << QByteArray() << false;
        QTest::newRow("given") << QByteArray("owner") << true;
    }
    void anOpenSourceIsUnlockedWithItsPermissionsPassword()
    {
        QFETCH(QByteArray, permissionsPassword);
        QFETCH(bool, taken);
        // Assembling is allowed in it, copying isn't.
        const QString path = sourcePath("noextract");
        QVERIFY(m_window->openFile(path));
        DocumentTab* locked = m_window->currentTab();
        // A change not saved yet: the tab's version is combined.
        m_window->insertBlankPage(2);
        QVERIFY(locked->isModified());
        const EnvironmentScope answer("QUORVALE_TEST_PERMISSIONS_PASSWORD", permissionsPassword);
        m_window->nextPaths = {path};
        CapturedOutput out(stdout);
        m_window->combineFiles();
        const QByteArray printed = out.ownLines();
        if (!taken) {
            QCOMPARE(printed, sourcesRefusal("noextract.pdf"));
            QCOMPARE(m_window->currentTab(), locked);
            return;
        }
        QVERIFY(m_window->currentTab() != locked);
        QCOMPARE(pageTexts(m_window->currentTab()), sourcesSecret + QStringList{QString()});
    }
};

QUORVALE_TEST(PageSourcesGateTest)
#include "PageSourcesGateTest.moc"
