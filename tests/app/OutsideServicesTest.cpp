#include "TestRegistry.h"

#include "ProgramSources.h"

#include <QList>
#include <QRegularExpression>
#include <QTest>

#include <utility>

// Reads the program's sources (not the tests) and fails, naming file and
// line, on every call to an outside service that may not answer (the
// session bus, a security token, a host name lookup, the clipboard's owner)
// or wait on a process or socket with no limit, made outside the homes
// listed below. Each home says how the window is kept from waiting on it
// without a limit; a new call is found here until it takes one of those
// routes or says so too. The print service's calls have their own guard
// (PrintServiceTest), threads theirs (SourceThreadsTest).
namespace {

struct OutsideServiceKind
{
    const char* name;
    const char* pattern;
};

const OutsideServiceKind outsideServiceKinds[] = {
    {"session bus", R"(\bQDBusConnection::(sessionBus|systemBus|connectToBus|connectToPeer)\b|)"
                    R"(\bQDBus(Abstract)?Interface\b|\bQDBusConnectionInterface\b|\bQDBusServiceWatcher\b)"},
    {"wait without a limit",
     R"(\bwaitFor(Finished|Started|ReadyRead|BytesWritten|Connected|Disconnected|NewConnection|Encrypted)\s*)"
     R"(\(\s*(-1\s*)?\))"},
    {"clipboard read", R"(\b(clipboard\(\)|clipboard)\s*->\s*(mimeData|text|image|pixmap)\s*\()"},
    {"host name lookup", R"(\bQHostInfo::(fromName|lookupHost)\b|\bgetaddrinfo\s*\(|\bgethostbyname\w*\s*\()"},
    {"security token", R"(\b(PK11|SECMOD)_\w+\s*\(|\bNSS_(Init|Initialize|InitContext)\w*\s*\()"},
};

struct OutsideServiceHome
{
    const char* place; // "file: kind"
    const char* reason;
};

const OutsideServiceHome outsideServiceHomes[] = {
    {"app/DesktopBus.cpp: session bus", "the bus's own thread; askers wait with a limit and a bus left on a question "
                                        "isn't asked again (a bus silent at the start is set aside before the "
                                        "toolkit connects to it: SessionBusProbe)"},
    {"convert/OfficeToPdf.cpp: wait without a limit", "the Office child process waiting for LibreOffice; the "
                                                       "window's job waits for that child with a limit and stops "
                                                       "its group"},
    {"convert/ConvertCommands_create.cpp: clipboard read",
     "Create from the clipboard, on the user's command: the clipboard is the window thread's alone, and the "
     "toolkit waits for its owner at most its own limit per request"},
    {"pages/PageCommands_runner.cpp: clipboard read",
     "a page from the clipboard, on the user's command, as Create from the clipboard"},
    {"system/CoreTestSteps.cpp: clipboard read", "a scripted test step's look at what was copied"},
    {"modules/CertStoreModule.cpp: security token", "each store's own thread; callers wait with a limit and a "
                                                     "token that didn't answer isn't waited for again"},
};

// The kinds of call on line, by name.
QStringList outsideServicesOn(const QString& line)
{
    static const QList<std::pair<QString, QRegularExpression>> patterns = [] {
        QList<std::pair<QString, QRegularExpression>> made;
        for (const OutsideServiceKind& kind : outsideServiceKinds) {
            made.append({QString::fromLatin1(kind.name), QRegularExpression(QString::fromLatin1(kind.pattern))});
        }
        return made;
    }();
    QStringList found;
    for (const auto& [name, pattern] : patterns) {
        if (pattern.match(line).hasMatch()) {
            found.append(name);
        }
    }
    return found;
}

} // namespace

class OutsideServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void thePatternsFindWhatTheyAreFor_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("kind"); // empty: none
        QTest::newRow("the session bus") << "QDBusConnection bus = QDBusConnection::sessionBus();" << "session bus";
        QTest::newRow("a bus of its own") << "QDBusConnection::connectToBus(address, name);" << "session bus";
        QTest::newRow("an interface") << "QDBusInterface portal(service, path);" << "session bus";
        QTest::newRow("a call on a connection handed over") << "bus.call(message, QDBus::Block, 300);" << "";
        QTest::newRow("a process without a limit") << "process.waitForFinished();" << "wait without a limit";
        QTest::newRow("a process, no limit said") << "office.waitForFinished(-1);" << "wait without a limit";
        QTest::newRow("a socket") << "socket->waitForConnected();" << "wait without a limit";
        QTest::newRow("a process with a limit") << "process.waitForFinished(procKillMs);" << "";
        QTest::newRow("a wait of our own") << "waitForComments();" << "";
        QTest::newRow("the clipboard's data") << "QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);"
                                              << "clipboard read";
        QTest::newRow("the clipboard's picture") << "const QImage p = clipboard->image(QClipboard::Clipboard);"
                                                 << "clipboard read";
        QTest::newRow("a copy to the clipboard") << "QGuiApplication::clipboard()->setText(text);" << "";
        QTest::newRow("a host name") << "const QHostInfo info = QHostInfo::fromName(host);" << "host name lookup";
        QTest::newRow("a token's slots") << "PK11SlotList* slots = PK11_GetAllTokens(CKM_INVALID_MECHANISM, 0, 0, 0);"
                                         << "security token";
    }
    void thePatternsFindWhatTheyAreFor()
    {
        QFETCH(QString, code);
        QFETCH(QString, kind);
        QCOMPARE(outsideServicesOn(code), kind.isEmpty() ? QStringList() : QStringList{kind});
    }

    void everyCallHasAHomeThatKeepsTheLimit()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        QStringList kept;
        for (const OutsideServiceHome& home : outsideServiceHomes) {
            kept.append(QString::fromLatin1(home.place));
        }
        const ProgramSources::Findings found = sources.find(outsideServicesOn, kept);
        QVERIFY2(found.unexplained.isEmpty(), qPrintable(found.unexplained.join(QLatin1Char('\n'))));
        // A home that makes no such call any more leaves the list.
        QVERIFY2(found.stale.isEmpty(), qPrintable(found.stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(OutsideServicesTest)
#include "OutsideServicesTest.moc"
