/*
 * Starts real programs through ProcessGroup and judges them from outside, by their liveness, exit
 * status and output. The id QProcess gives after waitForStarted doubles as the group id for kill
 * and isAlive; it has to be read before waitForFinished, since QProcess reports 0 once the program
 * has ended.
 */
#include "ProcessGroup.h"

#include "TestRegistry.h"

#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class ProcessGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void killEndsTheWholeGroupBeforeReturning()
    {
        // The shell's own child stays behind when only the shell is killed.
        QProcess shell;
        // The trailing wait keeps the shell around as a parent, so the group holds three
        // processes: the shell and two sleeps.
        ProcessGroup::start(shell, QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("sleep 30 & sleep 30; wait")});
        QVERIFY(shell.waitForStarted());
        const qint64 group = shell.processId();
        QVERIFY(ProcessGroup::isAlive(group));
        ProcessGroup::kill(group);
        // Nothing waits between the two calls, so kill itself must outlast the dying group.
        QVERIFY(!ProcessGroup::isAlive(group));
        QVERIFY(shell.waitForFinished(5000));
        QCOMPARE(shell.exitStatus(), QProcess::CrashExit);
    }

    void killOfNoGroupOrAGoneOneReturns()
    {
        // To the POSIX kill call 0 means the caller's own group and -1 every process it may
        // signal, so passing these on could hit the test run itself.
        ProcessGroup::kill(0);
        ProcessGroup::kill(-1);
        QProcess done;
        ProcessGroup::start(done, QStringLiteral("/bin/true"), {});
        QVERIFY(done.waitForStarted());
        const qint64 gone = done.processId();
        QVERIFY(done.waitForFinished(5000));
        ProcessGroup::kill(gone);
        QVERIFY(!ProcessGroup::isAlive(gone));
    }

    // The program reads on its descriptor 3 what this process writes, and
    // writes on its 4 what this process reads; once it ended, nothing of the
    // pipes is left open elsewhere, so this side sees their ends.
    void descriptorsReachTheProgramAsThreeAndFour()
    {
        int toProgram[2];
        int fromProgram[2];
        QVERIFY(::pipe2(toProgram, O_CLOEXEC) == 0 && ::pipe2(fromProgram, O_CLOEXEC) == 0);
        QProcess shell;
        // List order sets the numbers: the first entry becomes 3, the second 4. The parent's
        // copies are closed afterwards, because a write end still open here would keep the read
        // loop from ever seeing the end.
        QVERIFY(ProcessGroup::start(shell, QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), QStringLiteral("read line <&3; echo \"got $line\" >&4")},
                                    {toProgram[0], fromProgram[1]}));
        ::close(toProgram[0]);
        ::close(fromProgram[1]);
        QVERIFY(shell.waitForStarted());
        QCOMPARE(::write(toProgram[1], "hello\n", 6), ssize_t(6));
        ::close(toProgram[1]);
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        QByteArray answer;
        char buffer[64];
        pollfd ready = {fromProgram[0], POLLIN, 0};
        bool ended = false;
        // The first read yields the 10 bytes, the next returns 0. Were a write end still open
        // somewhere, poll would time out and ended stay false.
        while (!ended && ::poll(&ready, 1, 5000) > 0) {
            const ssize_t got = ::read(fromProgram[0], buffer, sizeof buffer);
            ended = got <= 0;
            answer.append(buffer, std::max<ssize_t>(got, 0));
        }
        ::close(fromProgram[0]);
        QCOMPARE(answer, QByteArray("got hello\n"));
        QVERIFY(ended);
    }
};

QUORVALE_TEST(ProcessGroupTest)
#include "ProcessGroupTest.moc"
