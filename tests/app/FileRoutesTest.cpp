#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "save/SafeWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Every route that reads or writes a file the user names. Writers, against
// every kind of target: the file a tab has open (by its name, a link or a hard link), a
// read-only file, a pipe, a device, a link that leads nowhere, a folder and a
// name ending in "/" are refused with the writer's sentence, leaving the
// folder and the open document as they were; a plain name is written, a link
// to a plain file keeps being a link and its file gets the contents, and a
// file of the user's beside the target is left alone. Readers, against what
// is not a file to read: each says so in the reader's own words.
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

// Makes what kind names at path: "a pipe", "a device" (the null device's
// numbers, in the test's own folder), "a folder", or "a name ending in /" (a
// folder, with the "/" added to *path). False when it can't be made here (a
// device without the right to make one).
bool fileRoutesMakeSpecial(const QString& kind, QString* path)
{
    const QByteArray native = QFile::encodeName(*path);
    if (kind == QLatin1String("a pipe")) {
        return ::mkfifo(native.constData(), 0600) == 0;
    }
    if (kind == QLatin1String("a device")) {
        return ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    }
    if (!QDir().mkpath(*path)) {
        return false;
    }
    if (kind == QLatin1String("a name ending in /")) {
        *path += QLatin1Char('/');
    }
    return true;
}

} // namespace

class FileRoutesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    int m_runs = 0;
    QString m_picture;

    // What the steps said: their notes and printed lines, then each failed
    // step's own reason.
    QByteArray run(const QStringList& steps)
    {
        CapturedOutput out(stdout);
        CapturedOutput err(stderr);
        QString reasons;
        for (const QString& step : steps) {
            const QString reason = m_window->runStep(step).sentence;
            if (!reason.isEmpty()) {
                reasons += reason + QLatin1Char('\n');
            }
        }
        return out.text() + err.text() + reasons.toUtf8();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        m_picture = m_dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(picture.save(m_picture, "PNG"));
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void everyRouteRefusesWhatItMustNotReplace_data()
    {
        // %1 is the target, %2 the open document, %3 another document, %d
        // the test's folder, %p a picture outside it.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("name"); // the file the route writes, in the test's folder
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentence"); // a pattern of the note; empty when written

        // How a route is given its file.
        enum class Naming
        {
            chosen,    // the user names the file
            made,      // the command names it in the folder the user chose
            madeAsked, // made, and one that exists is replaced only when the user says so
        };
        struct Route
        {
            const char* name;
            QStringList steps;
            QString file;
            Naming naming;
        };
        const QList<Route> routes = {
            {"Word", {"nextoffice:word||||72|%1", "file.exportOffice", "officewait"}, "out.docx", Naming::chosen},
            {"Excel", {"nextoffice:excel||||72|%1", "file.exportOffice", "officewait"}, "out.xlsx", Naming::chosen},
            {"PowerPoint",
             {"nextoffice:powerpoint||||72|%1", "file.exportOffice", "officewait"},
             "out.pptx",
             Naming::chosen},
            {"attachment", {"nextpath:%1", "attach:save|0"}, "out.txt", Naming::chosen},
            {"comments", {"exportcmt:xfdf|%1"}, "out.xfdf", Naming::chosen},
            {"Bates", {"nextpaths:%2", R"(batesfiles:{"batesPrefix":"ABC"})"}, "doc_Bates.pdf", Naming::madeAsked},
            // Save As of another tab: the open document is in a tab of its own.
            {"Save As", {"nextpaths:%3", "file.open", "nextpath:%1", "file.saveAs"}, "out.pdf", Naming::chosen},
            // New documents without a file are saved under a name asked for.
            {"a summary", {"markrect:0|72,72,50,50", "summarize:", "nextpath:%1", "file.save"}, "out.pdf",
             Naming::chosen},
            {"a comparison report", {"compare:%2|%3", "nextpath:%1", "file.save"}, "out.pdf", Naming::chosen},
            {"extracted pages", {"nextpath:%1", "pages.extract"}, "out.pdf", Naming::chosen},
            {"split parts", {"nextpath:1|%d", "pages.split"}, "doc part 1.pdf", Naming::madeAsked},
            {"a print", {"print:|%1"}, "out.pdf", Naming::chosen},
            {"pictures", {"nextexport:|png|72||||||%d", "file.export"}, "doc - page 1.png", Naming::made},
            // A picture added to the page, selected, saved as a file.
            {"a picture of the page", {"nextpath:%p", "obj.addImage", "nextpath:%1", "obj.saveImage"}, "out.png",
             Naming::chosen},
            {"one TIFF", {"nextexport:|tif|72||||1||%d", "file.export"}, "doc.tif", Naming::made},
            {"a TIFF per page", {"nextexport:|tif|72||||0||%d", "file.export"}, "doc - page 1.tif", Naming::made},
        };
        // Bates numbering names a listed source it would write over as skipped.
        const QString open = QStringLiteral("is open in Quorvale|is open in another tab|doc.pdf was skipped\\.");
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
        for (const Route& route : routes) {
            for (const auto& [kind, sentence] : targets) {
                const QLatin1String target(kind);
                // A name the command makes is never the open document's
                // own, nor ends in "/".
                if (route.naming != Naming::chosen &&
                    (target == QLatin1String("the open file") || target == QLatin1String("a name ending in /"))) {
                    continue;
                }
                // An existing output is replaced only when the user says so,
                // which a test run never does.
                if (route.naming == Naming::madeAsked && target == QLatin1String("a link to a file")) {
                    continue;
                }
                QTest::addRow("%s onto %s", route.name, kind)
                    << route.steps << route.file << QString::fromLatin1(kind) << sentence;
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
        const QString other = TestPdf::write(folder.filePath("src.pdf"), TestPdf::pages(1));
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
        } else if (kind == QLatin1String("a pipe") || kind == QLatin1String("a device") ||
                   kind == QLatin1String("a folder") || kind == QLatin1String("a name ending in /")) {
            if (!fileRoutesMakeSpecial(kind, &target)) {
                QSKIP("device nodes can't be made here");
            }
        } else if (kind == QLatin1String("a link that leads nowhere")) {
            QCOMPARE(::symlink("gone.pdf", native.constData()), 0);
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
            filled.append(QString(step)
                              .replace(QLatin1String("%1"), target)
                              .replace(QLatin1String("%2"), document)
                              .replace(QLatin1String("%3"), other)
                              .replace(QLatin1String("%d"), folder.path())
                              .replace(QLatin1String("%p"), m_picture));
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

    // Every route that reads a file the user names, against what is not a
    // file to read: a pipe (which would hold the window until some writer
    // came), a device, a folder and a name ending in "/". Each says so in the
    // reader's own sentence, naming the file, and the open document is left
    // as it was.
    void everyRouteSaysWhyItWontRead_data()
    {
        // %1 is the file read, %2 the open document.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("kind");
        const QList<std::pair<const char*, QStringList>> routes = {
            {"Open", {"nextpaths:%1", "file.open"}},
            {"Insert", {"nextpaths:%1", "pages.insertFile"}},
            {"Replace", {"nextpaths:%1", "pages.replace"}},
            {"Combine", {"nextpaths:%2;%1", "file.combine"}},
            {"comment import", {"importcmt:%1"}},
            {"a recipient's certificate", {"protect.certificate:%1|2|4|1"}},
            {"Compare", {"compare:%1|@tab"}},
            {"attach as a comment", {"mark.attachFile", "nextpaths:%1", "click:200,200"}},
        };
        for (const auto& [route, steps] : routes) {
            for (const char* kind : {"a pipe", "a device", "a folder", "a name ending in /"}) {
                QTest::addRow("%s of %s", route, kind) << steps << QString::fromLatin1(kind);
            }
        }
    }
    void everyRouteSaysWhyItWontRead()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, kind);
        const QDir folder(m_dir.filePath(QStringLiteral("run-%1").arg(++m_runs)));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString document = TestPdf::write(folder.filePath("doc.pdf"), TestPdf::pages(2));
        QString path = folder.filePath(QStringLiteral("z.pdf"));
        if (!fileRoutesMakeSpecial(kind, &path)) {
            QSKIP("device nodes can't be made here");
        }
        QVERIFY(m_window->openFile(document));
        DocumentTab* tab = m_window->currentTab();
        QVERIFY(tab);
        const int pages = int(tab->doc.pageSizes.size());

        QStringList filled;
        for (const QString& step : std::as_const(steps)) {
            filled.append(QString(step).replace(QLatin1String("%1"), path).replace(QLatin1String("%2"), document));
        }
        const QString said = QString::fromUtf8(run(filled));
        // A name ending in "/" may be named with it.
        QVERIFY2(said.contains(QRegularExpression(QStringLiteral("z\\.pdf/? isn't a regular file, so Quorvale won't read it\\."))),
                 qPrintable(said));
        QCOMPARE(m_window->currentTab(), tab);
        QCOMPARE(int(tab->doc.pageSizes.size()), pages);
        QVERIFY(!tab->isModified());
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

QUORVALE_TEST(FileRoutesTest)
#include "FileRoutesTest.moc"
