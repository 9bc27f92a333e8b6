#include "TestRegistry.h"

#include "TestFiles.h"
#include "TestPdf.h"
#include "save/QpdfToolsUpdate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

// Where one run of the child ended, as it said on its way.
struct CrashRun
{
    bool finished = false;  // ran to its end (no kill)
    QString outcome;        // the "done" line's text after the step count
    long steps = 0;         // steps counted by a run that finished
    QList<long> namedSteps; // numbers of the steps that were not blocks
    QByteArray lastMoved;   // sha-256 (hex) of the last file about to be moved over another
};

// Runs the child on the document; with stopAt above 0 kills it with SIGKILL
// once it reports that it waits at that step.
CrashRun crashRunChild(const QString& document, long stopAt)
{
    CrashRun run;
    QProcess child;
    child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/engine_save_child"));
    child.setArguments({document, QString::number(stopAt)});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted(30000)) {
        return run;
    }
    QByteArray pending;
    bool stopped = false;
    while (!stopped) {
        if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
            break; // the child ended (or hung past any sensible time)
        }
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "moving") {
                run.lastMoved = words.value(1);
            } else if (words.value(0) == "step") {
                run.namedSteps.append(words.value(1).toLong());
            } else if (words.value(0) == "stop") {
                stopped = true;
            } else if (words.value(0) == "done") {
                run.finished = true;
                run.steps = words.value(1).toLong();
                run.outcome = QString::fromUtf8(line.mid(line.indexOf(' ', 5) + 1));
            }
        }
    }
    if (stopped) {
        child.kill(); // SIGKILL
    }
    child.waitForFinished(30000);
    return run;
}

QByteArray crashSha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// A save cut off at any moment by SIGKILL leaves the target whole, as the old
// file or the new one, and nothing beside it but the engine's own temporary
// names. The child is stopped at many points spread over the whole save (every
// step that is not a block write, and block writes in between) and killed
// there; each run starts from the old file again.
class PdfEngineSaveCrashTest : public QObject
{
    Q_OBJECT

private slots:
    void killedSaveLeavesOldOrNewFile()
    {
        QTemporaryDir dir;
        // Large enough for many block writes, and written whole (its
        // cross-reference start is off, so it reads only by repairs);
        // encrypted (with no password to open it), so the whole write keeps
        // its security; the placeholder makes the fix-up rewrite the file, so
        // its side file is part of the save.
        TestPdf::Document document;
        document.compressStreams = false;
        for (int i = 0; i < 24; ++i) {
            TestPdf::Page page;
            page.lines = {QStringLiteral("Page %1").arg(i + 1)};
            page.noiseBytes = 160 * 1024;
            document.pages.append(page);
        }
        document.pages[0].rawAnnots = {QStringLiteral(
            "<< /Type /Annot /Subtype /Ink /Rect [0 0 50 50] /NM (quorvale-line) /QuorvaleType (Line) "
            "/Subj (Line) /InkList [[10 10 30 30]] >>")};
        document.extraCatalog = QStringLiteral("<< /PageLabels << /Nums [0 << /S /r >>] >> >>");
        QByteArray old = TestPdf::encrypt(TestPdf::build(document), {}, QStringLiteral("owner"));
        const qint64 start = QpdfTools::findStartXref(old);
        old.replace("startxref\n" + QByteArray::number(start), "startxref\n" + QByteArray::number(start - 7));
        const QString target = TestPdf::write(dir.filePath(QStringLiteral("big.pdf")), old);

        const CrashRun reference = crashRunChild(target, 0);
        QVERIFY2(reference.finished, "the child did not finish its save");
        QCOMPARE(reference.outcome, QStringLiteral("ok"));
        QCOMPARE(crashSha256(TestFiles::bytes(target)), reference.lastMoved);
        QVERIFY(reference.steps > 100);

        // Every named step, and block writes spread evenly in between.
        std::set<long> points(reference.namedSteps.cbegin(), reference.namedSteps.cend());
        const long spread = 56;
        for (long i = 1; i <= spread; ++i) {
            points.insert(std::max(1L, i * reference.steps / spread));
        }
        QVERIFY(points.size() >= 50);

        const QRegularExpression ownName(
            QStringLiteral(R"(^\.~big\.quorvale-[0-9a-f]{8}\.tmp(\.qpdf|\.min)?$)"));
        int oldKept = 0;
        int newKept = 0;
        for (long point : points) {
            TestPdf::write(target, old);
            const CrashRun run = crashRunChild(target, point);
            QVERIFY2(!run.finished, qPrintable(QStringLiteral("step %1 was not reached").arg(point)));

            const QByteArray now = TestFiles::bytes(target);
            if (now == old) {
                ++oldKept;
            } else {
                QVERIFY2(
                    !run.lastMoved.isEmpty() && crashSha256(now) == run.lastMoved,
                    qPrintable(QStringLiteral("killed at step %1: the target is neither file").arg(point)));
                ++newKept;
            }
            for (const QString& name :
                 QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                if (name == QLatin1String("big.pdf")) {
                    continue;
                }
                QVERIFY2(ownName.match(name).hasMatch(),
                         qPrintable(QStringLiteral("killed at step %1: left %2").arg(point).arg(name)));
                QVERIFY(QFile::remove(dir.filePath(name)));
            }
        }
        QVERIFY(oldKept > 0);
        QVERIFY(newKept > 0);
    }
};

QUORVALE_TEST(PdfEngineSaveCrashTest)
#include "PdfEngineSaveCrashTest.moc"
