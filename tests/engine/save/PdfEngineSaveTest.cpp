/*
 * Saves edited documents through the engine into a temporary folder and checks what is left on
 * disk, what the open document then holds, and what a later open reads back. A typical test builds
 * a small PDF, opens it, makes one edit, saves, and then compares bytes, folder contents, the
 * document's path and the edit itself. Failures are provoked with the immutable attribute, a
 * read-only mode, a file size limit, a missing folder or a shortened file, and a failed save must
 * keep the target's bytes. Two guards make files immutable, one of them at the moment of the
 * replace through the engine's save step hook. That hook guard keeps its state in statics, so one
 * instance at a time may be armed.
 */
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "SaveFaults.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestLog.h"
#include "TestPdf.h"
#include "pdfium/PdfiumHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstring>
#include <optional>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two ranges: lowercase roman from page index 0 and decimal from index 2. The second has no start
// value, so it begins again at 1, and three pages read i, ii, 1 rather than i, ii, 3. A save that
// lost the second range would show in the last label.
const QString saveTestLabels = QStringLiteral("<< /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>");

// Three pages labelled i, ii, 1; page 1 carries a square annotation whose
// flags the tests change as their edit.
QByteArray labelledDocument(const QStringList& rawAnnots = {}, qint64 noiseBytes = 0)
{
    TestPdf::Document document;
    for (int i = 0; i < 3; ++i) {
        TestPdf::Page page;
        page.lines = {QStringLiteral("Page %1").arg(i + 1)};
        // The amount is per page: a caller asking for 4096 gets it on three pages, so the document
        // grows by about three times that.
        page.noiseBytes = noiseBytes;
        document.pages.append(page);
    }
    // Just the first page gets the annotation, so the edit touches one page and the other two come
    // through the save as they were.
    document.pages[0].annots.append(TestPdf::Annot{QStringLiteral("Square"), QRectF(100, 100, 50, 50)});
    document.pages[0].rawAnnots = rawAnnots;
    document.extraCatalog = saveTestLabels;
    // Streams are compressed when no noise is asked for and left raw otherwise, so a test that
    // wants a file of some size is not at the mercy of the compressor.
    document.compressStreams = noiseBytes == 0;
    return TestPdf::build(document);
}

const QStringList saveTestLabelTexts{QStringLiteral("i"), QStringLiteral("ii"), QStringLiteral("1")};

// A placeholder line that the fix-up turns into a Line annotation.
const QString saveTestPlaceholder =
    QStringLiteral("<< /Type /Annot /Subtype /Ink /Rect [0 0 50 50] /NM (quorvale-line) "
                   "/QuorvaleType (Line) /Subj (Line) /InkList [[10 10 30 30]] >>");

// A signature field; made gives it a signature value with contents.
TestPdf::Annot saveTestSignatureField(int index, bool made)
{
    // Both forms carry a /V dictionary with a /ByteRange; they differ in /Contents alone. Index 0
    // with made set gives a field named sig0 with the contents <3082010a>, and without it the
    // contents are <>. The presence of /V is therefore not enough to tell a signed field from an
    // unsigned one.
    return TestPdf::Annot{QStringLiteral("Widget"), QRectF(10, 10, 10, 10), 4,
                          QStringLiteral("/FT /Sig /T (sig%1) /V << /Type /Sig /Filter /Adobe.PPKLite "
                                         "/SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <%2> >>")
                              .arg(index)
                              .arg(made ? QStringLiteral("3082010a") : QString())};
}

// The immutable attribute: even root cannot rename over, delete or write a
// file that carries it, or add names to a folder that does. Cleared again
// when the guard goes, so the test's folder can be removed.
class Immutable
{
public:
    // The result of setting the attribute is kept rather than asserted: it needs a privilege and a
    // file system that supports it, and tests ask isOn() to skip themselves where it is refused.
    explicit Immutable(const QString& path) : m_path(path) { m_on = set(true); }
    ~Immutable()
    {
        // Clears the attribute if this guard managed to set it. After a refused attempt there is
        // nothing to undo.
        if (m_on) {
            set(false);
        }
    }
    bool isOn() const { return m_on; }

private:
    // Reads the current flags, changes the one bit and writes the rest back, so other attributes
    // of the file survive. A descriptor opened for reading is enough for both requests, which
    // matters because an immutable file can't be opened for writing when the bit has to be cleared
    // again.
    bool set(bool on)
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // The && keeps the write from running after a failed read; otherwise the flags would be
        // written from the initial 0 and wipe the file's other attributes.
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    // Set and clear each open the file by this path, so the file has to stay under its name while
    // the guard lives. That holds here because the attribute itself forbids renaming it.
    QString m_path;
    bool m_on = false;
};

// Makes target immutable at the moment the save is about to move its finished
// file over it: another program taking the file between the checks and the
// replace. Inactive for an empty target.
class SaveLockAtReplace
{
public:
    // An empty target installs no hook, so a test can create the guard in each of its rows and arm
    // it in some.
    explicit SaveLockAtReplace(const QString& target)
    {
        if (!target.isEmpty()) {
            s_target = target;
            PdfEngine::setSaveStepHook(&SaveLockAtReplace::step);
        }
    }
    ~SaveLockAtReplace()
    {
        // The hook goes first, so that no save step can set the attribute again. Resetting the
        // lock then clears the attribute on the file, and the path is emptied last, which also
        // makes isArmed() false for the next guard.
        PdfEngine::setSaveStepHook(nullptr);
        s_lock.reset();
        s_target.clear();
    }
    bool isArmed() const { return !s_target.isEmpty(); }
    // True once the hook has run at the replace and the attribute took. An engaged s_lock alone is
    // not enough, since the guard inside it may have been refused.
    bool locked() const { return s_lock && s_lock->isOn(); }

private:
    static void step(const char* step, const QString& path)
    {
        // The step name is compared by its text, not by its pointer. The .tmp ending limits the
        // trigger to the engine's temporary file, and the test on s_lock makes the first matching
        // step the one that counts: a second attempt within the same save neither builds another
        // guard nor clears the first.
        if (std::strcmp(step, "replacing") == 0 && path.endsWith(QLatin1String(".tmp")) && !s_lock) {
            s_lock.emplace(s_target);
        }
    }

    // Static because the hook is a plain function pointer without a context argument, so step()
    // has no instance from which it could read the target.
    static inline QString s_target;
    static inline std::optional<Immutable> s_lock;
};

// Matches a finished temporary file under any target name. The pattern is anchored at both ends,
// so a side file with a further ending, such as .tmp.qpdf, does not match.
const QRegularExpression saveTestTempName(QStringLiteral(R"(^\.~.*\.quorvale-[0-9a-f]{8}\.tmp$)"));

} // namespace

// Qt Test runs each private slot as a test; one with a partner ending in _data runs once for each
// row the partner adds, and QFETCH reads the row's columns by name. Rows share nothing on disk,
// because init() and cleanup() run around each of them.
class PdfEngineSaveTest : public QObject
{
    Q_OBJECT

private:
    // A new folder for each test row, removed with its contents in cleanup(), also after a check
    // has returned early. Engines and guards are locals of the tests, so they are gone by then and
    // no immutable file blocks the removal.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString folder() const { return m_dir->path(); }
    // The name is relative to the test's folder and may lead into a subfolder, as store/real.pdf
    // does; that test creates the subfolder first.
    QString fixture(const QString& name, const QByteArray& bytes)
    {
        return TestPdf::write(m_dir->filePath(name), bytes);
    }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void tempNamesLieNextToTheTargetAndDifferOnlyInTheirDigits()
    {
        // The name has two dots on purpose: only the last ending may go, so report.v2.pdf becomes
        // .~report.v2.quorvale- followed by eight hex digits and .tmp.
        const QString target = folder() + QStringLiteral("/report.v2.pdf");
        const QString first = PdfEngine::tempFileFor(target);
        const QString second = PdfEngine::tempFileFor(target);
        const QRegularExpression form(QStringLiteral(R"(^\.~report\.v2\.quorvale-[0-9a-f]{8}\.tmp$)"));
        // The temporary file has to be in the target's own folder, since a rename replaces a file
        // in one step only within one file system.
        QCOMPARE(QFileInfo(first).absolutePath(), folder());
        QVERIFY2(form.match(QFileInfo(first).fileName()).hasMatch(), qPrintable(first));
        QVERIFY2(form.match(QFileInfo(second).fileName()).hasMatch(), qPrintable(second));
        // Two calls for the same target must not agree, or two saves of it could write into one
        // temporary file.
        QVERIFY(first != second);
    }

    void longFileNamesCanBeSavedInPlace_data()
    {
        QTest::addColumn<QString>("name");
        // The name is 240 bytes and fits a folder, but its longest side name would not: 2 for the
        // prefix, 236 for the stem, 10 for .quorvale-, 8 digits, 4 for .tmp and 5 for .qpdf make
        // 265, above 255. The stem has to be shortened.
        QTest::newRow("long latin name") << QString(236, QLatin1Char('a')) + ".pdf";
        QTest::newRow("longest name the folder takes") << QString(247, QLatin1Char('b')) + ".v2.pdf";
        // Each of these letters takes 3 bytes in UTF-8, so 80 of them are 240 bytes. A limit
        // counted in characters would see 84 for the whole name, leave it alone and overrun the
        // 255 bytes.
        QTest::newRow("non-latin name of 80 letters") << QString(80, QChar(0x6587)) + ".pdf";
        // Each letter takes 4 bytes in UTF-8 and two UTF-16 units in a QString, so 60 of them are
        // 240 bytes and 120 units. A cut at an odd number of units would leave half a letter.
        QTest::newRow("letters outside the basic plane")
            << QStringLiteral("\U0001F600").repeated(60) + ".pdf";
    }

    void longFileNamesCanBeSavedInPlace()
    {
        QFETCH(QString, name);
        const QString own = fixture(name, labelledDocument());
        const QString temp = QFileInfo(PdfEngine::tempFileFor(own)).fileName();
        // The save's longest side file adds ".qpdf"; each name holds at most 255 bytes.
        QVERIFY2(QFile::encodeName(temp + ".qpdf").size() <= 255, qPrintable(temp));
        // Shortening may eat into the target's stem alone. The prefix, the mark and the ending
        // have to survive, because leftovers are recognised by them.
        QVERIFY(temp.startsWith(".~") && temp.endsWith(".tmp") && temp.contains(".quorvale-"));
        // Cut at a whole character: no half of a surrogate pair is left.
        QCOMPARE(QString::fromUtf8(temp.toUtf8()), temp);

        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(docId != 0);
        QVERIFY(engine.setFirstAnnotFlags(docId, 6));
        const PdfEngine::EditResult result = engine.save(docId, own, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(TestFiles::entries(folder()), QStringList{name});
        // Asks through another open of the file rather than through docId, so that the answer
        // comes from what was written and not from the edited document already in memory.
        QCOMPARE(engine.firstAnnotFlags(engine.open(own, {}).docId), 6);
    }

    void savedEditReplacesTargetAndLeavesNothingElse_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("allowIncremental");
        QTest::addColumn<bool>("appended");

        // The document's file with its change appended, under any name.
        QTest::newRow("save in place, incremental") << false << true << true << true;
        QTest::newRow("save in place, not asked to append") << false << true << false << true;
        QTest::newRow("save as a new file") << true << false << false << true;
        QTest::newRow("save as over another file") << true << true << false << true;
    }

    // Follows one edit through four places: the result and the open document, the folder's
    // contents, the target's bytes and attributes, and a later open of the target. When saving as,
    // it also checks that the source file was not touched.
    void savedEditReplacesTargetAndLeavesNothingElse()
    {
        QFETCH(bool, saveAs);
        QFETCH(bool, targetExists);
        QFETCH(bool, allowIncremental);
        QFETCH(bool, appended);

        const QByteArray original = labelledDocument();
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        ::chmod(QFile::encodeName(own).constData(), 0640);
        const QString target = saveAs ? m_dir->filePath(QStringLiteral("copy.pdf")) : own;
        if (saveAs && targetExists) {
            fixture(QStringLiteral("copy.pdf"), TestPdf::pages(5));
            ::chmod(QFile::encodeName(target).constData(), 0604);
        }
        // Root can hand a file to anyone: the replacement must keep it theirs.
        const bool root = ::geteuid() == 0;
        // In the rows that save in place the target is the document's own file, so it is handed
        // over here before the engine opens it. Without root this step is left out and the later
        // checks expect the test's own user and group.
        if (root && targetExists) {
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 4321, 4322), 0);
        }
        TestEngine engine;
        const DocInfo opened = engine.open(own, {});
        QVERIFY(opened.docId != 0);
        QVERIFY(engine.setFirstAnnotFlags(opened.docId, 6));

        // The umask belongs to the whole process. It is fixed at 022 so that the mode of a new
        // file can be predicted, and put back before the first check, because a failing check
        // returns at once and would leave it changed for later tests.
        const mode_t oldMask = ::umask(022);
        const PdfEngine::EditResult result = engine.save(opened.docId, target, allowIncremental);
        ::umask(oldMask);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.info.docId, opened.docId);
        QCOMPARE(result.info.pageSizes.size(), 3);
        QCOMPARE(result.info.pageLabels, saveTestLabelTexts);
        QCOMPARE(engine.path(opened.docId), target);
        QCOMPARE(engine.firstAnnotFlags(opened.docId), 6);

        // Both names are expected after saving as; mid(1) drops copy.pdf from the list for a save
        // in place. A leftover temporary file would lengthen the actual list and fail here.
        QCOMPARE(TestFiles::entries(folder()), (QStringList{"copy.pdf", "own.pdf"}).mid(saveAs ? 0 : 1));
        if (saveAs) {
            QCOMPARE(TestFiles::bytes(own), original);
        }
        QCOMPARE(TestFiles::bytes(target).startsWith(original), appended);
        QCOMPARE(QpdfProgram::check(target), QString());
        // A replaced file keeps its permission bits, owner and group; a new
        // one gets the usual bits, 0666 less the umask.
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The three modes differ, so a wrong one tells where it came from: 0640 from the own file,
        // 0604 from the file that was replaced, and 0666 less 022, which is 0644, for a new file.
        QCOMPARE(int(st.st_mode & 0777), !saveAs ? 0640 : targetExists ? 0604 : 0644);
        QCOMPARE(st.st_uid, root && targetExists ? uid_t(4321) : ::geteuid());
        QCOMPARE(st.st_gid, root && targetExists ? gid_t(4322) : ::getegid());

        // Reads the target anew, since the checks on opened.docId would also pass if the labels or
        // the flags had stayed in memory and never reached the file.
        const DocInfo reread = engine.open(target, {});
        QCOMPARE(reread.pageSizes.size(), 3);
        QCOMPARE(reread.pageLabels, saveTestLabelTexts);
        QCOMPARE(engine.firstAnnotFlags(reread.docId), 6);
    }

    // Each incremental save appends to the file as it stands: every earlier
    // revision's bytes stay a prefix of the next, for a file ending in a
    // cross-reference table and one ending in a stream, and one whose last
    // table starts far (80 KB) before its end.
    void incrementalSavesKeepEveryEarlierRevision_data()
    {
        QTest::addColumn<bool>("objectStreams");
        QTest::addColumn<int>("extraObjects");
        QTest::newRow("cross-reference table") << false << 0;
        QTest::newRow("cross-reference stream") << true << 0;
        QTest::newRow("long cross-reference table") << false << 4000;
    }

    void incrementalSavesKeepEveryEarlierRevision()
    {
        QFETCH(bool, objectStreams);
        QFETCH(int, extraObjects);
        QByteArray original = objectStreams ? TestPdf::withObjectStreams(labelledDocument({}, 4096))
                                            : labelledDocument({}, 4096);
        // The extra objects are numbered 100 to 4099 in one run. At 20 bytes an entry their table
        // takes about 80,000 bytes, more than the 65,536 asked for below; that check is on the
        // fixture, so that the row can't quietly stop testing a far table start.
        if (extraObjects > 0) {
            QMap<int, QByteArray> objects;
            for (int i = 0; i < extraObjects; ++i) {
                objects.insert(100 + i, QByteArray("<< /N ") + QByteArray::number(i) + " >>");
            }
            original = TestPdf::withUpdate(original, objects);
            QVERIFY(original.size() - original.lastIndexOf("\nxref") > 64 * 1024);
        }
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QByteArray before = original;
        // Both rounds use the same open document, without closing it between them. The second save
        // therefore has to append to what the first one wrote, and before moves on to that file,
        // so the second round covers the first update's bytes as well as the original's.
        for (int flags : {6, 4}) {
            QVERIFY(engine.setFirstAnnotFlags(docId, flags));
            const PdfEngine::EditResult result = engine.save(docId, own, true);
            QVERIFY2(result.ok, qPrintable(result.message));
            const QByteArray saved = TestFiles::bytes(own);
            QVERIFY(saved.size() > before.size());
            QVERIFY(saved.startsWith(before));
            QCOMPARE(QpdfProgram::check(own), QString());
            QCOMPARE(engine.firstAnnotFlags(engine.open(own, {}).docId), flags);
            QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
            before = saved;
        }
        // A matching prefix doesn't tell which way the save went, so the log is asked too: neither
        // round may have given up the minimal update.
        QVERIFY(!TestLog::text(QStringLiteral("signing.log")).contains("minimal update not used"));
    }

    void savingIntoMissingFolderWritesNothing_data()
    {
        QTest::addColumn<bool>("incremental");
        QTest::newRow("save as") << false;
        QTest::newRow("incremental, retried whole") << true;
    }

    void savingIntoMissingFolderWritesNothing()
    {
        QFETCH(bool, incremental);
        const QByteArray original = labelledDocument();
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        const QString missing = m_dir->filePath(QStringLiteral("missing"));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(engine.setFirstAnnotFlags(docId, 6));

        const PdfEngine::EditResult result = engine.save(docId, missing + "/copy.pdf", incremental);
        QVERIFY(!result.ok);
        // The message names the folder, not copy.pdf, and is the same in both rows: the retry of
        // an incremental save must not change what the user is told.
        QCOMPARE(result.message,
                 QStringLiteral("Couldn't write in %1 (No such file or directory).").arg(missing));
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
        QCOMPARE(TestFiles::bytes(own), original);
        // A failed Save As must not move the document to the new path. It stays on own.pdf with
        // its edit in memory, so the user can save it elsewhere.
        QCOMPARE(engine.path(docId), own);
        QCOMPARE(engine.firstAnnotFlags(docId), 6);
    }

    void failedReplaceKeepsTargetAndCleansUp_data()
    {
        // The setup text selects how the target is made to resist, and the test compares it word
        // for word. The message serves twice: as the expected text and, by its ending, to tell
        // whether the document must have moved to its temporary file.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("message");

        // Refused before anything is written: the document stays as it was.
        QTest::newRow("own file immutable")
            << "immutable target" << true << "Another program is using own.pdf, or it is read-only.";
        QTest::newRow("other file immutable")
            << "immutable target" << false << "Another program is using copy.pdf, or it is read-only.";
        QTest::newRow("own file marked read-only")
            << "read-only target" << true << "Another program is using own.pdf, or it is read-only.";
        QTest::newRow("other file marked read-only")
            << "read-only target" << false << "Another program is using copy.pdf, or it is read-only.";
        // Taken by another program between the check and the replace.
        QTest::newRow("own file locked during the save")
            << "locked while saving" << true
            << "Another program is using own.pdf, or it is read-only. Your changes are kept; try Save As.";
        QTest::newRow("other file locked during the save")
            << "locked while saving" << false << "Another program is using copy.pdf, or it is read-only.";
        QTest::newRow("target is a folder")
            << "folder target" << false << "copy.pdf isn't a regular file, so Quorvale won't replace it.";
    }

    // Prepares a target that can't be replaced, saves onto it and checks that the target, the
    // source and the edit are unharmed. It then separates two outcomes: normally the document
    // stays on its own file and nothing is added to the folder, but after a lock during a save in
    // place it lives on in the temporary file until it is closed.
    void failedReplaceKeepsTargetAndCleansUp()
    {
        QFETCH(QString, setup);
        QFETCH(bool, inPlace);
        QFETCH(QString, message);

        const QByteArray original = labelledDocument();
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        const QString target = inPlace ? own : m_dir->filePath(QStringLiteral("copy.pdf"));
        QByteArray targetBytes = original;
        if (setup == QLatin1String("folder target")) {
            QVERIFY(QDir(folder()).mkdir(QStringLiteral("copy.pdf")));
        } else if (!inPlace) {
            targetBytes = TestPdf::pages(2);
            fixture(QStringLiteral("copy.pdf"), targetBytes);
        }
        // The mode alone wouldn't stop a replace, because a rename needs write permission on the
        // folder and not on the file. The refusal expected here has to come from a check the
        // engine makes itself.
        if (setup == QLatin1String("read-only target")) {
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0444), 0);
        }
        // Taken after the target has been prepared, so that the folder's contents at the end can
        // be compared with exactly this list.
        const QStringList before = TestFiles::entries(folder());

        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(engine.setFirstAnnotFlags(docId, 6));
        {
            // The guards live in this inner block, so the attribute is cleared before the checks
            // below and before the folder is removed. The skips inside it return through the same
            // destructors.
            std::optional<Immutable> locked;
            if (setup == QLatin1String("immutable target")) {
                locked.emplace(target);
                if (!locked->isOn()) {
                    QSKIP("this system does not let the test make a file immutable");
                }
            }
            SaveLockAtReplace lockAtReplace(setup == QLatin1String("locked while saving") ? target : QString());
            const PdfEngine::EditResult result = engine.save(docId, target, inPlace);
            // The row is judged only if the lock took hold. Where it can't be set, the save has
            // nothing in its way and may succeed, which would say nothing about a failed replace.
            if (lockAtReplace.isArmed() && !lockAtReplace.locked()) {
                QSKIP("this system does not let the test make a file immutable");
            }
            QVERIFY(!result.ok);
            QCOMPARE(result.message, message);
        }
        if (setup != QLatin1String("folder target")) {
            QCOMPARE(TestFiles::bytes(target), targetBytes);
        }
        QCOMPARE(TestFiles::bytes(own), original);
        QCOMPARE(engine.firstAnnotFlags(docId), 6);

        const QStringList after = TestFiles::entries(folder());
        // This ending is expected for the own file locked during the save. The folder then holds
        // one name more than before, two instead of one, and the extra one is the file the open
        // document now reads from, so it must not be deleted while the document is open.
        if (message.endsWith(QLatin1String("try Save As."))) {
            // The document goes on from its temporary file, which closing removes.
            QCOMPARE(after.size(), before.size() + 1);
            const QString temp = engine.path(docId);
            QVERIFY2(saveTestTempName.match(QFileInfo(temp).fileName()).hasMatch(), qPrintable(temp));
            QVERIFY(after.contains(QFileInfo(temp).fileName()));
            engine.close(docId);
            QCOMPARE(engine.openDocumentCount(), 0);
        } else {
            QCOMPARE(engine.path(docId), own);
        }
        // Holds for both branches: either nothing was added, or closing the document has just
        // removed its temporary file.
        QCOMPARE(TestFiles::entries(folder()), before);
    }

    void nextSaveAfterFailedReplaceMovesOffTheTemporaryFile()
    {
        const QByteArray original = labelledDocument();
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(engine.setFirstAnnotFlags(docId, 6));
        {
            SaveLockAtReplace lockAtReplace(own);
            // The result is stored and judged after the skip below. Where the attribute can't be
            // set, this save succeeds, and checking it at once would report a failure instead of a
            // skip.
            const bool saved = engine.save(docId, own, true).ok;
            if (!lockAtReplace.locked()) {
                QSKIP("this system does not let the test make a file immutable");
            }
            QVERIFY(!saved);
        }
        // The two entries are own.pdf and the temporary file the document now reads from; the next
        // save has to bring them down to one.
        QCOMPARE(TestFiles::entries(folder()).size(), 2);

        // The guard is gone, so own.pdf can be replaced again. The document has to return to that
        // path with its edit, and its former temporary file has to disappear without the document
        // being closed.
        const PdfEngine::EditResult result = engine.save(docId, own, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(engine.path(docId), own);
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
        QCOMPARE(QpdfProgram::check(own), QString());
        QCOMPARE(engine.firstAnnotFlags(docId), 6);
    }

    // A link to a file in another folder: saving through it, in place or by
    // Save As, replaces the file it leads to and leaves the link a link.
    void savingThroughALinkReplacesItsFile_data()
    {
        QTest::addColumn<bool>("openedThroughLink");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("save in place through the link") << true << true;
        QTest::newRow("save as onto a link") << false << false;
    }

    void savingThroughALinkReplacesItsFile()
    {
        QFETCH(bool, openedThroughLink);
        QFETCH(bool, inPlace);
        QVERIFY(QDir(folder()).mkdir(QStringLiteral("store")));
        const QString real = fixture(QStringLiteral("store/real.pdf"), labelledDocument());
        const QString link = m_dir->filePath(QStringLiteral("link.pdf"));
        // The link's text is relative and is resolved against the folder of the link, not against
        // the working directory of the test.
        QVERIFY(QFile::link(QStringLiteral("store/real.pdf"), link));
        const QString other = fixture(QStringLiteral("other.pdf"), labelledDocument());

        TestEngine engine;
        const int docId = engine.open(openedThroughLink ? link : other, {}).docId;
        QVERIFY(docId != 0);
        QVERIFY(engine.setFirstAnnotFlags(docId, 6));
        const PdfEngine::EditResult result = engine.save(docId, link, inPlace);
        QVERIFY2(result.ok, qPrintable(result.message));

        // symLinkTarget() gives an absolute path although the link was made with a relative one,
        // so it can be compared with real. If the save had replaced the link itself, the result
        // would be empty.
        QCOMPARE(QFile::symLinkTarget(link), real);
        // The listing asks for hidden files as well, so a temporary file beside the link would
        // show. The store folder isn't listed because directories are not asked for; its contents
        // are checked separately, next to the file that was replaced.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 (QStringList{"link.pdf", "other.pdf"}));
        QCOMPARE(TestFiles::entries(m_dir->filePath(QStringLiteral("store"))), QStringList{"real.pdf"});
        QCOMPARE(QpdfProgram::check(real), QString());
        QCOMPARE(engine.firstAnnotFlags(engine.open(real, {}).docId), 6);
    }

    void danglingLinkIsRefused()
    {
        const QByteArray original = labelledDocument();
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        const QString link = m_dir->filePath(QStringLiteral("link.pdf"));
        QVERIFY(QFile::link(QStringLiteral("gone/real.pdf"), link));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        const PdfEngine::EditResult result = engine.save(docId, link, false);
        QVERIFY(!result.ok);
        // The message names the folder that holds the link, not the missing folder gone to which
        // the link leads.
        QCOMPARE(result.message,
                 QStringLiteral("Couldn't write in %1 (No such file or directory).").arg(folder()));
        // The dangling link is still expected in the list, and the next check finds its
        // destination unchanged: the refused save neither removes the link nor puts a file in its
        // place.
        QCOMPARE(TestFiles::entries(folder()), (QStringList{"link.pdf", "own.pdf"}));
        QCOMPARE(QFile::symLinkTarget(link), m_dir->filePath(QStringLiteral("gone/real.pdf")));
        QCOMPARE(TestFiles::bytes(own), original);
    }

    void fullDiskRefusesDataAndKeepsTarget_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("save in place") << true;
        QTest::newRow("save as") << false;
    }

    void fullDiskRefusesDataAndKeepsTarget()
    {
        QFETCH(bool, inPlace);
        // Three pages with 65,536 bytes of noise each ask for 196,608 bytes in all, so a third of
        // the file is far too little for a whole copy, and the write fails part of the way through
        // rather than at the start.
        const QByteArray original = labelledDocument({}, 64 * 1024);
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        const QString target = inPlace ? own : m_dir->filePath(QStringLiteral("copy.pdf"));
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(engine.setFirstAnnotFlags(docId, 6));
        {
            // Room for less than a third of the document.
            FileSizeCap cap(rlim_t(original.size() / 3));
            // Without the limit the save would succeed, so the test first makes sure that it is in
            // force. The inner block ends it before the files are read and compared.
            QVERIFY(cap.isOn());
            const PdfEngine::EditResult result = engine.save(docId, target, inPlace);
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("The disk refused the data (is it full?)."));
        }
        QCOMPARE(TestFiles::bytes(own), original);
        // By the time the write fails, part of the temporary file may already be on disk. It has
        // to be gone, and in the Save As row no partial copy.pdf may appear.
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
        QCOMPARE(engine.path(docId), own);
        QCOMPARE(engine.firstAnnotFlags(docId), 6);
    }

    // The first three columns describe the file and the save; fixedUp is the expected outcome. A
    // signed row expects no fix-up whether it is saved in place or under another name.
    void fixUpRunsUnlessAnIncrementalSaveIsSigned_data()
    {
        QTest::addColumn<int>("signatureFields");
        QTest::addColumn<bool>("lastSigned");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("fixedUp");

        QTest::newRow("unsigned, in place") << 0 << false << true << true;
        QTest::newRow("signed, in place") << 1 << true << true << false;
        // A signed document keeps its bytes under any name.
        QTest::newRow("signed, saved as") << 1 << true << false << false;
        QTest::newRow("only field 1001 signed, in place") << 1001 << true << true << true;
    }

    void fixUpRunsUnlessAnIncrementalSaveIsSigned()
    {
        QFETCH(int, signatureFields);
        QFETCH(bool, lastSigned);
        QFETCH(bool, inPlace);
        QFETCH(bool, fixedUp);

        TestPdf::Document document;
        TestPdf::Page page;
        page.lines = {QStringLiteral("Page 1")};
        page.rawAnnots = {saveTestPlaceholder};
        for (int i = 0; i < signatureFields; ++i) {
            // Only the last field can get contents. With 1001 fields the indexes 0 to 999 stay
            // unsigned and index 1000 carries the value; with one field, index 0 is the last and
            // carries it.
            page.annots.append(saveTestSignatureField(i, lastSigned && i == signatureFields - 1));
        }
        document.pages = {page};
        const QString own = fixture(QStringLiteral("signed.pdf"), TestPdf::build(document));
        const QString target = inPlace ? own : own + QStringLiteral(".copy.pdf");

        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        // The rotation gives the save a change to write that has nothing to do with the
        // placeholder or the signature.
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        const PdfEngine::EditResult result = engine.save(docId, target, inPlace);
        QVERIFY2(result.ok, qPrintable(result.message));

        const QByteArray saved = TestFiles::bytes(target);
        // The key belongs to the placeholder, and the fix-up drops it when it makes a real Line
        // annotation. Finding it in the saved bytes therefore means that the fix-up did not run;
        // the log has to agree and give the signature as its reason.
        QCOMPARE(saved.contains("/QuorvaleType"), !fixedUp);
        QCOMPARE(TestLog::text(QStringLiteral("qpdf.log"))
                     .contains(QStringLiteral("fix-up skipped for %1: the file is signed").arg(target)),
                 !fixedUp);
        // Every save of a document read from its file goes through the
        // minimal update: a signed file keeps its bytes before it.
        QVERIFY(!TestLog::text(QStringLiteral("signing.log")).contains("minimal update not used"));
        if (!fixedUp) {
            // Builds the document a second time instead of keeping the first bytes, which relies
            // on build() giving identical output for the same description.
            QVERIFY(saved.startsWith(TestPdf::build(document)));
        }
        QCOMPARE(TestFiles::entries(folder()).size(), inPlace ? 1 : 2);
    }

    void incrementalSaveGivesAChangedPageItsNamesBack_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("kept as an update") << false;
        QTest::newRow("written whole by the fix-up for another reason") << true;
    }

    // PDFium writes a page it changed with only the resource names its own
    // objects use: the incremental save's update gives back one that the kept
    // content still names (a font set for no text), so that the file stays
    // an update and needs no rewrite for it. The fix-up, writing the file
    // whole for something else (here the labels), keeps them.
    void incrementalSaveGivesAChangedPageItsNamesBack()
    {
        QFETCH(bool, rewritten);
        TestPdf::Document document;
        TestPdf::Page page;
        page.lines = {QStringLiteral("Text")};
        // The content selects the font F2 but draws no text with it, so no text object on the page
        // uses the font while the content still names it.
        page.content = "BT /F2 12 Tf ET\n";
        document.pages = {page, page};
        const QByteArray original = TestPdf::build(document);
        const QString own = fixture(QStringLiteral("names.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        // Edits the first page through PDFium directly. FPDFPage_GenerateContent is needed for the
        // new text to get into the page's content stream, and inserting the object hands its
        // ownership to the page. The && chain stops at the first failure and makes the whole edit
        // report false.
        QVERIFY(engine.onRecord<bool>(docId, [](OpenDocument& doc) {
            PdfiumPage loaded = loadPdfiumPage(doc.doc, 0);
            FPDF_PAGEOBJECT text = FPDFPageObj_NewTextObj(doc.doc, "Times-Roman", 12);
            FPDFText_SetText(text, reinterpret_cast<FPDF_WIDESTRING>(u"Added"));
            return loaded && FPDFPage_InsertObject(loaded.get(), text) && FPDFPage_GenerateContent(loaded.get());
        }));
        if (rewritten) {
            QVERIFY(engine.onRecord<bool>(docId, [](OpenDocument& doc) {
                doc.labelsLoaded = true;
                // One range over the whole document, in capital letters and without a prefix: the
                // two pages become A and B. Setting labelsChanged is what gives the fix-up its own
                // reason to write the file whole.
                doc.labelRanges = {LabelRange{0, 'A', QString(), 1}};
                doc.labelsChanged = true;
                return true;
            }));
        }

        const PdfEngine::EditResult result = engine.save(docId, own, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        if (rewritten) {
            QCOMPARE(result.info.pageLabels, (QStringList{"A", "B"}));
        }
        const QByteArray saved = TestFiles::bytes(own);
        // The two rows are told apart here: an update keeps the original bytes in front, and a
        // whole write doesn't. What follows must hold for both.
        QCOMPARE(saved.startsWith(original), !rewritten);
        QPDF qpdf;
        // QPDF reads from this buffer without copying it, so saved has to outlive qpdf; it is
        // declared first and therefore destroyed last.
        qpdf.processMemoryFile("saved", saved.constData(), size_t(saved.size()));
        for (QPDFPageObjectHelper& written : QPDFPageDocumentHelper(qpdf).getAllPages()) {
            // getAttribute also looks in the parent nodes of the page tree, so inherited resources
            // count. The loop includes the second page, which was not edited and must have kept
            // its font too.
            QVERIFY(written.getAttribute("/Resources", false).getKey("/Font").hasKey("/F2"));
        }
    }

    void changedLabelsAreWrittenByTheFixUp()
    {
        const QString own = fixture(QStringLiteral("own.pdf"), labelledDocument());
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(engine.onEngine<bool>([&] {
            // The record is looked up again inside each callback by its id, so no pointer to it is
            // kept across the save.
            OpenDocument* doc = engine.findDocument(docId);
            doc->labelsLoaded = true;
            doc->labelRanges = {LabelRange{0, 'A', QString(), 1}};
            doc->labelsChanged = true;
            return true;
        }));

        const PdfEngine::EditResult result = engine.save(docId, own, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        const QStringList letters{"A", "B", "C"};
        QCOMPARE(result.info.pageLabels, letters);
        // The save has to clear this mark once the labels are in the file. If it stayed set, the
        // next save would again take the labels as changed.
        QVERIFY(!engine.onEngine<bool>([&] { return engine.findDocument(docId)->labelsChanged; }));
        QCOMPARE(engine.open(own, {}).pageLabels, letters);
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
    }

    // The written file must open again from its own dictionary, not only
    // with the key the engine holds: a dictionary that no later open can read
    // fails the save.
    void certificateSecuredDocumentIsNotWrittenWithoutItsRecipients()
    {
        const QByteArray original = labelledDocument();
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(engine.onEngine<bool>([&] {
            OpenDocument* doc = engine.findDocument(docId);
            // Makes an ordinary document look certificate-secured with a key in hand. The
            // dictionary names its handler and nothing more: it has no recipients, no sub-filter
            // and no version, so the key in memory could encrypt a file that nobody could open
            // later.
            doc->security.fileKey = QByteArray(32, 'k');
            doc->security.encryptDictionary = "<< /Filter /Adobe.PubSec >>";
            return true;
        }));

        const PdfEngine::EditResult result = engine.save(docId, own, true);
        QVERIFY(!result.ok);
        // The empty place before the comma and the version 0 come from the entries the dictionary
        // lacks. The message thus reports what was found along with what the engine can read.
        QCOMPARE(result.message,
                 QStringLiteral("The document couldn't be encrypted for its recipients again: This certificate "
                                "security (, version 0) isn't one Quorvale reads; it reads AES (adbe.pkcs7.s5)."));
        QCOMPARE(TestFiles::bytes(own), original);
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
    }

    // A deleted page's picture does not stay behind in the saved file, not
    // even in the old part of a file saved in place; after that save, saving
    // again is incremental once more. Bookmarks set afterwards hold the
    // document in memory as its file with updates after it: the page the
    // updates took out of the page tree is found there too, and a document
    // that lost no page keeps its file's bytes.
    void deletedPagesLeaveNothingInTheSavedFile_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("bookmarks");
        QTest::newRow("in place") << true << true << false;
        QTest::newRow("to another file") << false << true << false;
        QTest::newRow("bookmarks after, in place") << true << true << true;
        QTest::newRow("bookmarks after, to another file") << false << true << true;
        QTest::newRow("bookmarks alone, in place") << true << false << true;
        QTest::newRow("bookmarks alone, to another file") << false << false << true;
    }
    void deletedPagesLeaveNothingInTheSavedFile()
    {
        QFETCH(bool, inPlace);
        QFETCH(bool, deleted);
        QFETCH(bool, bookmarks);
        const QString own = fixture(QStringLiteral("own.pdf"), labelledDocument({}, 20000));
        const QString target = inPlace ? own : m_dir->filePath(QStringLiteral("other.pdf"));
        // Counts images among the objects the file itself lists, not by walking the pages. A
        // picture that no page uses any more is therefore still counted, which is the leftover
        // this test looks for.
        const auto pictures = [](const QString& path) {
            QPDF read;
            const QByteArray bytes = TestFiles::bytes(path);
            read.processMemoryFile("read", bytes.constData(), size_t(bytes.size()));
            int count = 0;
            for (QPDFObjectHandle object : read.getAllObjects()) {
                // Each comparison adds 0 or 1. isStream() has to come first, because getDict() is
                // meant for streams and the list holds objects of other kinds as well.
                count += object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
            }
            return count;
        };
        // Checks the fixture: each page's noise is stored as an image, so three pages give three.
        // Without this the later count of two would prove nothing.
        QCOMPARE(pictures(own), 3);
        const QByteArray original = TestFiles::bytes(own);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        // Written as "not wanted, or it worked", so that a row without a deletion skips the call
        // and still passes. The bookmark step below does the same.
        QVERIFY(!deleted || engine.deletePages(docId, {1}).ok);
        OutlineItem item;
        item.title = QStringLiteral("First");
        item.page = 0;
        QVERIFY(!bookmarks || engine.setOutline(docId, {item}).ok);
        const PdfEngine::EditResult result = engine.save(docId, target, inPlace);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(QpdfProgram::check(target), QString());
        QCOMPARE(result.info.outline.size(), qsizetype(bookmarks ? 1 : 0));
        // With no page deleted there is nothing to leave out: the three pictures stay, and the
        // file's own bytes stay in front even in a copy under another name. The checks below are
        // for rows that lost a page.
        if (!deleted) {
            QCOMPARE(pictures(target), 3);
            QVERIFY(TestFiles::bytes(target).startsWith(original));
            return;
        }
        QCOMPARE(pictures(target), 2);
        QVERIFY(TestLog::text(QStringLiteral("qpdf.log")).contains(QStringLiteral(", unused objects left out")));

        // Gives the second save a change to write. The first save has made target the document's
        // own path, so this one is a save in place in the Save As rows too, and it has to append
        // instead of writing the file whole again.
        QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        const QByteArray before = TestFiles::bytes(target);
        QVERIFY(engine.save(docId, target, true).ok);
        QVERIFY(TestFiles::bytes(target).startsWith(before));
    }

    // A document an edit holds in memory as its file with updates after it
    // is saved as that file with one update: whatever the updates touched
    // (the outline alone, a page, one update or two), the saved file reads
    // back cleanly with every page, the edit in it, and the fix-up still
    // finds a placeholder the file's own bytes carry.
    void heldUpdatesSaveAsOneCheckedUpdate_data()
    {
        QTest::addColumn<int>("renames");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("one bookmark update") << 1 << false << false;
        QTest::newRow("two bookmark updates") << 2 << false << false;
        QTest::newRow("a bookmark and a page's link") << 1 << true << false;
        QTest::newRow("a bookmark over a file with a placeholder") << 1 << false << true;
    }
    void heldUpdatesSaveAsOneCheckedUpdate()
    {
        QFETCH(int, renames);
        QFETCH(bool, link);
        QFETCH(bool, placeholder);
        const QByteArray original =
            labelledDocument(placeholder ? QStringList{saveTestPlaceholder} : QStringList());
        const QString own = fixture(QStringLiteral("held.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        OutlineItem item;
        item.page = 2;
        // setOutline replaces the whole outline, so two rounds leave one bookmark, Title 2, and
        // not two. The item keeps its last title, with which the reopened file is compared at the
        // end.
        for (int i = 0; i < renames; ++i) {
            item.title = QStringLiteral("Title %1").arg(i + 1);
            QVERIFY(engine.setOutline(docId, {item}).ok);
        }
        if (link) {
            LinkInfo added;
            added.page = 1;
            added.rect = QRectF(50, 80, 120, 30);
            added.action = 2;
            added.uri = QStringLiteral("https://example.com/");
            QVERIFY(engine.addLink(docId, added).ok);
        }
        // Makes sure the edits have put the document into the state under test, its file's bytes
        // with updates after them. Otherwise the save could pass by another route.
        QVERIFY(engine.onRecord<bool>(docId, [&original](OpenDocument& doc) {
            return doc.heldInMemory && doc.bytes.startsWith(original);
        }));

        const PdfEngine::EditResult result = engine.save(docId, own, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        const QByteArray saved = TestFiles::bytes(own);
        // The fix-up writes a file whose placeholder it turned whole.
        QCOMPARE(saved.startsWith(original), !placeholder);
        QCOMPARE(QpdfProgram::check(own), QString());
        // Complements the check by the qpdf program with a strict read that expects three pages;
        // an empty string means that no problem was found.
        QCOMPARE(QpdfTools::strictReadProblem(saved, {}, 3), QString());
        QVERIFY(!saved.contains("/QuorvaleType"));
        // A second engine has no record of the first one's document, so the outline and the links
        // it reports must come from the saved file.
        TestEngine reader;
        const DocInfo reopened = reader.open(own, {});
        QCOMPARE(reopened.pageSizes.size(), qsizetype(3));
        QCOMPARE(reopened.outline.size(), qsizetype(1));
        QCOMPARE(reopened.outline.constFirst().title, item.title);
        QCOMPARE(reopened.outline.constFirst().page, 2);
        QCOMPARE(reader.links(reopened.docId, 1).size(), qsizetype(link ? 1 : 0));
    }

    void installFileChecksBeforeItReplaces()
    {
        const QByteArray original = TestPdf::pages(3);
        const QString own = fixture(QStringLiteral("own.pdf"), original);
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;

        // Takes the place of a finished file that something else has written under a temporary
        // name. It has two pages where the open document has three, so it must be refused; it must
        // also be removed, as the folder check below shows.
        const QString wrong = TestPdf::write(PdfEngine::tempFileFor(own), TestPdf::pages(2));
        PdfEngine::EditResult result = engine.installFile(docId, wrong, own);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("The saved file has 2 pages instead of 3."));
        QCOMPARE(TestFiles::bytes(own), original);
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});

        // The page count is right this time, and the unusual page size makes the new content
        // recognisable: the document must report 300 by 400 after the install, which the old pages
        // would not.
        const QByteArray signedBytes = TestPdf::pages(3, QSizeF(300, 400));
        const QString good = TestPdf::write(PdfEngine::tempFileFor(own), signedBytes);
        result = engine.installFile(docId, good, own);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.info.pageSizes.value(0), QSizeF(300, 400));
        // The file is expected byte for byte. Anything rewritten on the way in would break a
        // signature that covers those bytes.
        QCOMPARE(TestFiles::bytes(own), signedBytes);
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
    }

    void incrementalSaveOfACutFile_data()
    {
        QTest::addColumn<bool>("isSigned");
        QTest::newRow("unsigned") << false;
        QTest::newRow("signed") << true;
    }

    // The file loses its tail after opening: the bytes an incremental save
    // appends to are gone. What PDFium had not read yet may be gone with
    // them, so no document is saved from it, signed or not: the save says
    // why and leaves the file as it is.
    void incrementalSaveOfACutFile()
    {
        QFETCH(bool, isSigned);
        TestPdf::Document document;
        TestPdf::Page page;
        page.lines = {QStringLiteral("Page 1")};
        page.annots = {TestPdf::Annot{QStringLiteral("Square"), QRectF(100, 100, 50, 50)}};
        if (isSigned) {
            page.annots.append(saveTestSignatureField(0, true));
        }
        document.pages = {page};
        const QByteArray original = TestPdf::build(document);
        // The padding is a long comment line after the end of the PDF, 4001 bytes with its line
        // break, so the file opens normally and has a tail that can be cut off later.
        const QString own = fixture(QStringLiteral("own.pdf"), original + QByteArray(4000, '%') + '\n');
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(engine.setFirstAnnotFlags(docId, 6));
        // Cuts off exactly the padding. What is left is a complete PDF, so the refusal can't come
        // from a damaged file; the engine has to notice that the file is no longer as it was when
        // opened.
        QVERIFY(QFile::resize(own, original.size()));

        const PdfEngine::EditResult result = engine.save(docId, own, true);
        QCOMPARE(TestFiles::entries(folder()), QStringList{"own.pdf"});
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("own.pdf was changed by another program after Quorvale opened it, "
                                                "so the pages it hadn't read yet are gone. Nothing was saved."));
        // The shortened file has to stay as the other program left it: the save neither restores
        // the lost tail nor appends to what remains.
        QCOMPARE(TestFiles::bytes(own), original);
    }

    void unknownDocumentGivesTheDefaultResult()
    {
        TestEngine engine;
        const QString target = m_dir->filePath(QStringLiteral("x.pdf"));
        // No document has been opened in this engine, so 7 is an unknown id. The empty message
        // sets this result apart from a save that was tried and failed, where the tests above
        // expect a text for the user.
        for (const PdfEngine::EditResult& result :
             {engine.save(7, target, true), engine.writePages(7, {0}, target),
              engine.installFile(7, target, target)}) {
            QVERIFY(!result.ok);
            QVERIFY(result.message.isEmpty());
        }
        // The id has to be checked before any file is created; the folder started out empty and
        // must still be so after three calls that name a target.
        QVERIFY(TestFiles::entries(folder()).isEmpty());
    }
};

// The include that follows has to stay at the end of the file: a class with Q_OBJECT declared in a
// .cpp needs its generated code compiled in the same unit, after the class definition.
QUORVALE_TEST(PdfEngineSaveTest)
#include "PdfEngineSaveTest.moc"
