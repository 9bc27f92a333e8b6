/*
 * Runs children that write about 100 MB, or tens of thousands of lines, and measures that this
 * process keeps just the end of it. The same shell script is run as a plain tool, as LibreOffice
 * through a file conversion, and as LibreOffice below the program's own Office child. Each run has
 * to fail with a short sentence, stay under a memory bound and leave log lines of bounded length.
 * The second test looks at ChildOutputTail directly, with one line that is too long to show whole.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "OfficeFixtures.h"

#include "ChildOutputTail.h"
#include "Convert.h"
#include "PeakMemory.h"
#include "TestLog.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A stand-in for LibreOffice, "soffice" in folder, that runs script and so
// ends.
bool childOutputStandIn(const QString& folder, const QByteArray& script)
{
    // The write counts as good when the byte count matches, so a script cut short by a full disk
    // fails here and not as an odd result later.
    const QByteArray text = "#!/bin/sh\n" + script + "\n";
    QFile file(folder + "/soffice");
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
           file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// A child that writes without end (a converter's warnings, a crash dump)
// costs this process no more than the last few kilobytes of it: the sentence
// is one short line, the log line bounded, whichever way the child was run.
class ChildOutputTest : public QObject
{
    Q_OBJECT

private slots:
    // Four floods by three routes make twelve rows. What a row expects depends on words in the
    // flood's name, so renaming a flood can change its sentence.
    void aFloodingChildCostsOnlyItsLastWords_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("sentence"); // empty: only its length is looked at
        // tr turns the zero bytes into letters and writes no line break, so this is a single line
        // of 100,000,000 characters.
        const QByteArray hundredMb = "head -c 100000000 /dev/zero | tr '\\0' x";
        // In the second flood the bare echo ends the long line first, so that the last word stands
        // on a line of its own. The fourth writes nothing to standard error, which leaves the exit
        // code as the only thing to tell.
        const QList<QPair<QByteArray, QByteArray>> floods{
            {"100 MB in one line on standard error", hundredMb + " >&2; exit 1"},
            {"100 MB, then a last line", hundredMb + " >&2; echo >&2; echo 'the last word' >&2; exit 1"},
            {"30,000 warning lines", "seq 30000 | sed 's/^/warning: font substituted on page /' >&2; exit 1"},
            {"100 MB on standard output", hundredMb + "; exit 1"},
        };
        for (const auto& [name, script] : floods) {
            const QString last = name.contains("last line") ? "the last word"
                                 : name.contains("warning") ? "warning: font substituted on page 30000"
                                                            : QString();
            QTest::addRow("a tool, %s", name.constData())
                << "tool" << script
                << (name.contains("standard output") ? "Tool reported an error (exit code 1)." : last);
            QTest::addRow("LibreOffice, %s", name.constData())
                << "LibreOffice" << script
                << (name.contains("standard output") ? "LibreOffice reported an error (exit code 1)." : last);
            // No exact sentence is compared for this route, so its rows check the length, the
            // memory and the log.
            QTest::addRow("the Office child, %s", name.constData()) << "Office child" << script << QString();
        }
    }
    void aFloodingChildCostsOnlyItsLastWords()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, script);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(childOutputStandIn(bin, script));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        // The checks below return from the function when they fail, and the guard puts the old
        // path back on each way out.
        const auto oldPath = qScopeGuard([path] { qputenv("PATH", path); });
        const QString source = dir.filePath("minutes.odt");
        QVERIFY(OfficeFixtures::writeOdt(source));
        const QString work = dir.filePath("work");
        QVERIFY(QDir().mkpath(work));
        const QString out = dir.filePath("out.pdf");

        // The order matters: the size now, then the peak set back, then the run. The difference
        // afterwards is what this run added, not a peak left by an earlier test.
        const qint64 before = PeakMemory::statusKiB("VmRSS:");
        QVERIFY(PeakMemory::reset());
        QString said;
        // Starts as true, so a route that failed to set it would fail the check further down.
        bool made = true;
        if (route == QLatin1String("tool")) {
            made = Convert::runProcess(bin + "/soffice", {}, 60, {}, "Tool", &said, nullptr, nullptr);
        } else if (route == QLatin1String("LibreOffice")) {
            made = Convert::convertFile(source, Convert::OpenDocumentFile, Convert::Options(), out, work, {}, &said,
                                        nullptr);
        } else {
            made = Convert::runOfficeChild(BuildTree::program(), source, out, 60, {},
                                           QStringLiteral("LibreOffice"), &said);
        }
        const qint64 grown = PeakMemory::peakKiB() - before;

        QVERIFY(!made);
        // 300 characters is far below any of the floods, so no large part of the output can have
        // slipped into the sentence.
        QVERIFY2(!said.isEmpty() && said.size() < 300, qPrintable(said.left(400)));
        if (!sentence.isEmpty()) {
            QCOMPARE(said, sentence);
        }
        // The bound is based on 48 MiB, while the large flood is about 95 MiB even at one byte per
        // character, so output held whole would show.
        QVERIFY2(grown < PeakMemory::boundKiB(48 * 1024), qPrintable(QString::number(grown)));
        for (const QString& line : TestLog::lines(Convert::logName)) {
            QVERIFY2(line.size() < 2 * ChildOutputTail::keptBytes, qPrintable(line.left(200)));
        }
    }

    void aLongLastLineKeepsItsEnd()
    {
        QProcess process;
        // printf pads the 7 with zeros to 500 digits, which makes a line of 508 characters with
        // its ending. The empty line after it must not be taken for the last line.
        process.start("sh", {"-c", "printf 'first\\n%0500d the end\\n\\n' 7 >&2"});
        ChildOutputTail tail;
        QVERIFY(tail.waitForFinished(process, 30000));
        const QString line = tail.lastLine();
        // The ellipsis counts towards the length: the line is cut at its front to make room for
        // it, and the end, where the message usually is, stays.
        QCOMPARE(line.size(), ChildOutputTail::lineChars);
        QVERIFY(line.startsWith(QStringLiteral("…")));
        QVERIFY(line.endsWith(QStringLiteral("0007 the end")));
        // The log text joins the lines with a bar and keeps the first line as well, which
        // lastLine() leaves out.
        QVERIFY(tail.logText().startsWith("first | 0000"));
    }
};

QUORVALE_TEST(ChildOutputTest)
#include "ChildOutputTest.moc"
