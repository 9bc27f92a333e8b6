#include "ProcessGroup.h"

#include "TestRegistry.h"

#include <QProcess>
#include <QTest>

class ProcessGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void killEndsTheWholeGroupBeforeReturning()
    {
        // The shell's own child stays behind when only the shell is killed.
        QProcess shell;
        ProcessGroup::start(shell, QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("sleep 30 & sleep 30; wait")});
        QVERIFY(shell.waitForStarted());
        const qint64 group = shell.processId();
        QVERIFY(ProcessGroup::isAlive(group));
        ProcessGroup::kill(group);
        QVERIFY(!ProcessGroup::isAlive(group));
        QVERIFY(shell.waitForFinished(5000));
        QCOMPARE(shell.exitStatus(), QProcess::CrashExit);
    }

    void killOfNoGroupOrAGoneOneReturns()
    {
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
};

QUORVALE_TEST(ProcessGroupTest)
#include "ProcessGroupTest.moc"
