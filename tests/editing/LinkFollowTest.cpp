/*
 * Checks how a link in a PDF is turned into a decision, and which note goes with a host name that
 * could pass for another. The decision rows fill a LinkInfo, pass it to LinkFollow::decide
 * together with the path of the document holding the link, and compare the returned step, display
 * time and whichever field that step uses. The fixture writes its files once into a temporary
 * folder shared by the rows. The host rows need no files: they parse an address and compare the
 * text returned by asciiHostNote.
 */
#include "TestRegistry.h"

#include "LinkFollow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using LinkFollow::Step;

class LinkFollowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Stops the run with qFatal when the file can't be written, since QVERIFY returns without a
    // value and so can't be used in a function that returns a string. The file is closed when it
    // goes out of scope.
    QString touch(const QString& name)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot write %s", qPrintable(name));
        }
        file.write("%PDF-1.4\n");
        return file.fileName();
    }

private slots:
    // Puts a folder and a pipe with PDF names beside the ordinary files. Opening a pipe for
    // reading normally waits for a writer, so a decision that opened its target could hang on that
    // row instead of failing.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        touch(QStringLiteral("appendix.PDF"));
        touch(QStringLiteral("notes.txt"));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.pdf")));
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe.pdf"))).constData(), 0600), 0);
    }

    // Actions 1, 2 and 3 stand for a page, an address and a file; 0 and 7 both end in the general
    // refusal. Only refusals have a display time here: 5000 for the scheme, 6000 for the file type
    // and 4000 for the action.
    void decidesEachKindOfLink_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("targetPage");
        QTest::addColumn<QString>("target"); // uri or file
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("text"); // the note, the address or the path ({dir} the test folder)
        QTest::addColumn<int>("msecs");
        const int nothing = int(Step::nothing);
        const int goTo = int(Step::goToPage);
        const int web = int(Step::askWeb);
        const int file = int(Step::openFile);
        const int refuse = int(Step::refuse);
        QTest::newRow("a page of this document") << 1 << 3 << "" << goTo << "" << 0;
        QTest::newRow("a go-to without a page does nothing") << 1 << -1 << "" << nothing << "" << 0;
        QTest::newRow("https") << 2 << -1 << "https://example.org/a%20b" << web << "https://example.org/a%20b" << 0;
        QTest::newRow("a scheme in capitals") << 2 << -1 << "HTTP://example.org/" << web << "http://example.org/"
                                              << 0;
        QTest::newRow("mail keeps its fields")
            << 2 << -1 << "mailto:ann@example.org?subject=Hi&CC=bo@example.org&body=x"
            << web << "mailto:ann@example.org?subject=Hi&CC=bo@example.org&body=x" << 0;
        // The second name is written %61ttachment, where %61 is an encoded "a". Dropping it takes
        // a comparison of decoded names, while the subject between the two has to survive.
        QTest::newRow("mail drops attachments")
            << 2 << -1 << "mailto:ann@example.org?attach=/home/ann/.ssh/id_rsa&subject=Hi&%61ttachment=x" << web
            << "mailto:ann@example.org?subject=Hi" << 0;
        QTest::newRow("ftp is refused naming the stored address")
            << 2 << -1 << "ftp://example.org/x" << refuse
            << "Quorvale doesn't open this kind of link: ftp://example.org/x" << 5000;
        QTest::newRow("a script is refused") << 2 << -1 << "javascript:alert(1)" << refuse
                                             << "Quorvale doesn't open this kind of link: javascript:alert(1)" << 5000;
        // The ending is matched whatever its case, the relative name is resolved against the
        // document's folder, and page 2 travels along with the path.
        QTest::newRow("a relative PDF next to the document")
            << 3 << 2 << "appendix.PDF" << file << "{dir}/appendix.PDF" << 0;
        QTest::newRow("a text file, named alone")
            << 3 << -1 << "sub/missing.txt" << refuse
            << "For your safety Quorvale only opens other PDF files from links (this one is missing.txt)." << 6000;
        // The path "/" has no last part to show, so the note falls back to the whole path.
        QTest::newRow("the root, named by its path")
            << 3 << -1 << "/" << refuse
            << "For your safety Quorvale only opens other PDF files from links (this one is /)." << 6000;
        // Decided from the link alone: the user is asked first, and the open
        // that follows says what is wrong with the file.
        QTest::newRow("a missing PDF asks first") << 3 << -1 << "gone.pdf" << file << "{dir}/gone.pdf" << 0;
        QTest::newRow("a folder asks first") << 3 << -1 << "folder.pdf" << file << "{dir}/folder.pdf" << 0;
        QTest::newRow("a pipe asks first") << 3 << -1 << "pipe.pdf" << file << "{dir}/pipe.pdf" << 0;
        QTest::newRow("a PDF on a path no one can reach asks first")
            << 3 << -1 << "/net/nowhere/share/report.pdf" << file << "/net/nowhere/share/report.pdf" << 0;
        const QString script = "This link does something Quorvale doesn't do (for example, run a script).";
        QTest::newRow("no action") << 0 << -1 << "" << refuse << script << 4000;
        QTest::newRow("an action the engine does not map") << 7 << -1 << "" << refuse << script << 4000;
    }
    void decidesEachKindOfLink()
    {
        QFETCH(int, action);
        QFETCH(int, targetPage);
        QFETCH(QString, target);
        QFETCH(QString, text);
        LinkInfo link;
        link.action = action;
        link.targetPage = targetPage;
        link.targetTop = 40;
        // Only the field belonging to the action is filled: action 2 reads the uri, the others get
        // the target as a file, which is empty in the page rows.
        if (action == 2) {
            link.uri = target;
        } else {
            link.file = target;
        }
        // The temporary folder's name is known only at run time, so the rows carry a placeholder.
        // That is also why text is fetched and compared by hand while step and msecs go through
        // QTEST.
        text.replace(QStringLiteral("{dir}"), m_dir.path());
        const LinkFollow::Decision d = LinkFollow::decide(link, m_dir.filePath(QStringLiteral("doc.pdf")));
        QTEST(int(d.step), "step");
        QTEST(d.msecs, "msecs");
        // A decision fills different fields for different steps, so only those that belong to the
        // expected step are compared.
        switch (d.step) {
        case Step::refuse:
            QCOMPARE(d.note, text);
            break;
        case Step::askWeb:
            QCOMPARE(d.url.toString(QUrl::FullyEncoded), text);
            break;
        case Step::openFile:
            QCOMPARE(d.path, QDir::toNativeSeparators(text));
            QCOMPARE(d.page, targetPage);
            break;
        case Step::goToPage:
            QCOMPARE(d.page, targetPage);
            QCOMPARE(d.top, 40.0);
            break;
        case Step::nothing:
            break;
        }
    }

    void hostsThatLookLikeOthersShowTheirAsciiForm_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("note");
        // This row and the next name one host in two spellings and must give the same note. The
        // bytes D0 B0 are UTF-8 for the Cyrillic letter U+0430, which encodes to xn--pple-43d.com.
        QTest::newRow("a Cyrillic a in an ASCII-looking host")
            << "https://xn--pple-43d.com/login" << " (host xn--pple-43d.com)";
        QTest::newRow("the same host typed in Unicode")
            << QString::fromUtf8("https://\xD0\xB0pple.com/login") << " (host xn--pple-43d.com)";
        QTest::newRow("an ASCII host") << "https://apple.com/login" << "";
        QTest::newRow("a mail address without a host") << "mailto:ann@example.org" << "";
        QTest::newRow("an IP address") << "http://192.0.2.1/" << "";
    }
    void hostsThatLookLikeOthersShowTheirAsciiForm()
    {
        QFETCH(QString, address);
        QTEST(LinkFollow::asciiHostNote(QUrl(address, QUrl::TolerantMode)), "note");
    }
};

QUORVALE_TEST(LinkFollowTest)
#include "LinkFollowTest.moc"
