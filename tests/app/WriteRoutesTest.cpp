#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "save/SafeWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Every route that writes a file the user names, against every kind of
// target: the file a tab has open (by its name, a link or a hard link), a
// read-only file, a pipe, a device, a link that leads nowhere, a folder and a
// name ending in "/" are refused with the writer's sentence, leaving the
// folder and the open document as they were; a plain name is written, a link
// to a plain file keeps being a link and its file gets the contents, and a
// file of the user's beside the target is left alone.
namespace {

// What is at each name of a folder: kind, permission bits, size, a link's
// target and a file's digest.
QMap<QString, QString> writeRoutesFolder(const QString& folder)
{
    QMap<QString, QString> state;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                     QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        struct stat st
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            continue;
        }
        QString line = QStringLiteral("%1 %2 %3").arg(st.st_mode, 0, 8).arg(st.st_size).arg(st.st_nlink);
        if (S_ISLNK(st.st_mode)) {
            line += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISREG(st.st_mode)) {
            line += QLatin1Char(' ') +
                    QString::fromLatin1(QCryptographicHash::hash(SafeWrite::readWhole(path), QCryptographicHash::Sha1).toHex());
        }
        state.insert(name, line);
    }
    return state;
}

} // namespace

class WriteRoutesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    int m_runs = 0;

    QByteArray run(const QStringList& steps)
    {
        CapturedOutput out(stdout);
        for (const QString& step : steps) {
            m_window->runTestStep(step);
        }
        return out.text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void everyRouteRefusesWhatItMustNotReplace_data()
    {
        // %1 is the target, %2 the open document.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("name"); // the file the route writes, in the test's folder
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence"); // a pattern of the note; empty when written

        const QList<std::tuple<const char*, QStringList, QString>> routes = {
            {"Word", {"nextoffice:word||||72|%1", "file.exportOffice", "officewait"}, "out.docx"},
            {"Excel", {"nextoffice:excel||||72|%1", "file.exportOffice", "officewait"}, "out.xlsx"},
            {"PowerPoint", {"nextoffice:powerpoint||||72|%1", "file.exportOffice", "officewait"}, "out.pptx"},
            {"attachment", {"nextpath:%1", "attach:save|0"}, "out.txt"},
            {"comments", {"exportcmt:xfdf|%1"}, "out.xfdf"},
            {"Bates", {"nextpaths:%2", R"(batesfiles:{"batesPrefix":"ABC"})"}, "doc_Bates.pdf"},
        };
        // Bates numbering names a listed source it would write over as skipped.
        const QString open = QStringLiteral("is open in Quorvale|doc.pdf was skipped\\.");
        const QString special = QStringLiteral("isn't a regular file, so Quorvale won't replace it");
        const QList<std::pair<const char*, QString>> targets = {
            {"the open file", open},
            {"a link to the open file", open},
            {"a hard link to the open file", open},
            {"a read-only file", QStringLiteral("or it is read-only")},
            {"a pipe", special},
            {"a device", special},
            {"a link that leads nowhere", QStringLiteral("Couldn't write in")},
            {"a folder", special},
            {"a name ending in /", special},
            {"a new name", QString()},
            {"a link to a file", QString()},
            {"a file of the user's beside it", QString()},
        };
        for (const auto& [route, steps, name] : routes) {
            for (const auto& [kind, sentence] : targets) {
                // Bates numbering replaces an existing output only when the
                // user says so, which a test run never does.
                if (QLatin1String(route) == QLatin1String("Bates") && QLatin1String(kind) == QLatin1String("a link to a file")) {
                    continue;
                }
                QTest::addRow("%s onto %s", route, kind) << steps << name << QString::fromLatin1(kind) << sentence;
            }
        }
    }
    void everyRouteRefusesWhatItMustNotReplace()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, sentence);

        const QDir folder(m_dir.filePath(QStringLiteral("run-%1").arg(++m_runs)));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString document = TestPdf::write(folder.filePath("doc.pdf"), TestPdf::sharedNameAttachments(1, 8, 4));
        QString target = folder.filePath(name);
        const QByteArray native = QFile::encodeName(target);
        const QByteArray old("the user's own");
        QString written = target; // the file that gets the contents when the write is done
        if (kind == QLatin1String("the open file") && !name.endsWith(QLatin1String(".pdf"))) {
            // The open document's own name, as the user may type it.
            target = document;
            written = document;
        } else if (kind == QLatin1String("the open file")) {
            TestPdf::write(target, TestPdf::pages(1));
            QVERIFY(m_window->openFile(target));
        } else if (kind == QLatin1String("a link to the open file")) {
            QCOMPARE(::symlink("doc.pdf", native.constData()), 0);
        } else if (kind == QLatin1String("a hard link to the open file")) {
            QCOMPARE(::link(QFile::encodeName(document).constData(), native.constData()), 0);
        } else if (kind == QLatin1String("a read-only file")) {
            TestPdf::write(target, old);
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        } else if (kind == QLatin1String("a pipe")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("a device")) {
            // The null device's numbers, made in the test's own folder.
            if (::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                QSKIP("device nodes can't be made here");
            }
        } else if (kind == QLatin1String("a link that leads nowhere")) {
            QCOMPARE(::symlink("gone.pdf", native.constData()), 0);
        } else if (kind == QLatin1String("a folder")) {
            QVERIFY(folder.mkpath(name));
        } else if (kind == QLatin1String("a name ending in /")) {
            QVERIFY(folder.mkpath(name));
            target += QLatin1Char('/');
        } else if (kind == QLatin1String("a link to a file")) {
            written = folder.filePath(QStringLiteral("real-") + name);
            TestPdf::write(written, old);
            QCOMPARE(::symlink(QFile::encodeName(QFileInfo(written).fileName()).constData(), native.constData()), 0);
        } else if (kind == QLatin1String("a file of the user's beside it")) {
            TestPdf::write(target + QStringLiteral(".part"), old);
        }
        QVERIFY(m_window->openFile(document));
        const QByteArray documentBefore = SafeWrite::readWhole(document);
        QMap<QString, QString> before = writeRoutesFolder(folder.path());

        QStringList filled;
        for (const QString& step : std::as_const(steps)) {
            filled.append(QString(step).replace(QLatin1String("%1"), target).replace(QLatin1String("%2"), document));
        }
        const QByteArray out = run(filled);

        QCOMPARE(SafeWrite::readWhole(document), documentBefore);
        QMap<QString, QString> after = writeRoutesFolder(folder.path());
        if (!sentence.isEmpty()) {
            QVERIFY2(QString::fromUtf8(out).contains(QRegularExpression(sentence)), out.constData());
            QCOMPARE(after, before);
            return;
        }
        QVERIFY2(QFileInfo(written).size() > 0 && SafeWrite::readWhole(written) != old, out.constData());
        if (kind == QLatin1String("a link to a file")) {
            QVERIFY(QFileInfo(target).isSymLink());
            QCOMPARE(after.value(name), before.value(name));
        }
        // Nothing but the written file changed: no temporary file is left.
        after.remove(QFileInfo(written).fileName());
        before.remove(QFileInfo(written).fileName());
        QCOMPARE(after, before);
    }

    // A save killed part-way leaves its temporary file beside the document;
    // the next start removes it from the folders of the recent files.
    void theNextStartRemovesWhatAKilledSaveLeft()
    {
        const QDir folder(m_dir.filePath(QStringLiteral("killed")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString document = TestPdf::write(folder.filePath("big.pdf"), TestPdf::pages(1));
        QVERIFY(m_window->openFile(document));
        m_window.reset();
        const QString left = SafeWrite::tempFileFor(document);
        QFile file(left);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("half a save") == 11);
        file.close();
        m_window = std::make_unique<MainWindow>();
        m_window->removeAbandonedSaves();
        QTRY_VERIFY(!QFileInfo::exists(left));
        QVERIFY(QFileInfo::exists(document));
    }
};

QUORVALE_TEST(WriteRoutesTest)
#include "WriteRoutesTest.moc"
