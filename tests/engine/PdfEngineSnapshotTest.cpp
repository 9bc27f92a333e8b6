/*
 * Tests how an engine keeps and gives back earlier states of an open PDF: numbered snapshots, form
 * transforms that take one on success, page deletions that share the numbering, and reloads from
 * bytes. A test opens a generated document in its own TestEngine, edits it by document id, then
 * checks the results it gets back and the OpenDocument record reached through onRecord. Two free
 * functions serve as transforms, bytes in and bytes out, and two others read the application's log
 * files. The last test runs a long series of edits and undos to check that the engine holds
 * exactly the snapshots an undo stack still refers to.
 */
#include "TestEngine.h"
#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PageFixtures.h"
#include "PdfEngine.h"
#include "TestPdf.h"
#include "program/AppData.h"
#include "qpdf/QpdfTools.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <deque>
#include <stdexcept>

namespace {

// A transform that sets the document's title with qpdf.
QByteArray retitle(const QByteArray& pdf, const QByteArray& password, QString*)
{
    // The whole /Info dictionary is replaced, not just its title, so other document information
    // goes as well. The page count stays the same, which a transform needs for its result to be
    // accepted.
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, password);
    QPDFObjectHandle info = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Changed"));
    qpdf.getTrailer().replaceKey("/Info", info);
    return QpdfTools::writePdf(qpdf);
}

// A transform that drops the last page.
QByteArray dropLastPage(const QByteArray& pdf, const QByteArray& password, QString*)
{
    // The output is a well-formed PDF that differs in its page count alone, so a refusal of it
    // comes from the count and not from a parsing error.
    QPDF qpdf;
    QpdfTools::openPdf(qpdf, pdf, password);
    QPDFPageDocumentHelper pages(qpdf);
    pages.removePage(pages.getAllPages().back());
    return QpdfTools::writePdf(qpdf);
}

// Splits a file in the logs folder at its CRLF line ends. A file that can't be opened gives an
// empty list, so a log not yet written counts as zero lines. Empty parts are skipped, or the line
// end after the last entry would add a line with no text.
QStringList logLines(const QString& name)
{
    QFile file(AppData::subfolder(QStringLiteral("logs")) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The newest line of a log without its time stamp; empty when there is none.
QString lastLogText(const QString& name)
{
    // Everything up to the first space is cut off, so the stamp must contain no space itself:
    // "STAMP add the link: no room" gives "add the link: no room".
    const QStringList lines = logLines(name);
    return lines.isEmpty() ? QString() : lines.constLast().section(QLatin1Char(' '), 1);
}

} // namespace

// Qt Test runs each private slot as a test, and calls a slot ending in _data first to supply the
// rows for the test of the same name. Engines are created per test or row, but the temporary
// directory and the log files are shared between them, so log checks have to compare against an
// earlier count.
class PdfEngineSnapshotTest : public QObject
{
    Q_OBJECT

private:
    // Handed to PageFixtures::open for every document; the directory is removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;

    int open(PdfEngine& engine, const QByteArray& bytes, const QByteArray& password = {})
    {
        return PageFixtures::open(engine, m_dir, bytes, password);
    }

private slots:
    void deletionsSnapshotsAndTransformsShareOneCounter()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(4));
        const int other = open(engine, TestPdf::pages(2));
        // The deletion, the bare snapshot, the transform and the second deletion take 1, 2, 3 and
        // 4. An undo command can therefore be identified by document and token without the two
        // kinds colliding.
        QCOMPARE(engine.deletePages(id, {0}).undoToken, 1);
        QCOMPARE(engine.snapshot(id), 2);
        QCOMPARE(engine.transformForm(id, QStringLiteral("change the title"), retitle).undoToken, 3);
        QCOMPARE(engine.deletePages(id, {0}).undoToken, 4);
        // Every document counts on its own.
        QCOMPARE(engine.snapshot(other), 1);
        // No document has id 99 here. Zero stands for "no token", which works because real tokens
        // start at 1.
        QCOMPARE(engine.snapshot(99), 0);
    }

    void transformIsUndoneByRestoringItsSnapshot()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(3));
        const QByteArray before = engine.content(id);
        // Two calls must give equal content for an untouched document, otherwise the comparison
        // with it after the restore would prove nothing.
        QCOMPARE(engine.content(id), before);

        const PdfEngine::EditResult changed =
            engine.transformForm(id, QStringLiteral("change the title"), retitle);
        QVERIFY2(changed.ok, qPrintable(changed.message));
        QCOMPARE(changed.undoToken, 1);
        QCOMPARE(changed.changedPages, QList<int>({0, 1, 2}));
        QCOMPARE(changed.info.docId, id);
        QCOMPARE(engine.properties(id).title, QStringLiteral("Changed"));
        // After a successful transform the document lives in memory and its reader is gone; a
        // failed one must leave the opposite state.
        QVERIFY(engine.onRecord<bool>(id, [](OpenDocument& doc) { return doc.heldInMemory && !doc.reader; }));
        QCOMPARE(engine.snapshotCount(id), 1);

        const PdfEngine::EditResult restored = engine.restoreSnapshot(id, changed.undoToken);
        QVERIFY2(restored.ok, qPrintable(restored.message));
        // Restoring reports the token it was given and takes no new one. It also uses the snapshot
        // up, so the count drops to 0 and a second restore with the same token is refused.
        QCOMPARE(restored.undoToken, changed.undoToken);
        QCOMPARE(restored.changedPages, QList<int>({0, 1, 2}));
        QCOMPARE(engine.properties(id).title, QString());
        QCOMPARE(engine.content(id), before);
        QCOMPARE(engine.snapshotCount(id), 0);

        const PdfEngine::EditResult again = engine.restoreSnapshot(id, changed.undoToken);
        QVERIFY(!again.ok);
        QCOMPARE(again.message, QStringLiteral("The earlier version is gone."));
        // The refusal still carries the document's info, so a caller can go on with the current
        // state. An unknown document id gets the same message as a spent token.
        QCOMPARE(again.info.docId, id);
        QCOMPARE(engine.restoreSnapshot(42, 1).message, QStringLiteral("The earlier version is gone."));
    }

    void failedTransformsLeaveTheDocumentAsItWas_data()
    {
        // Selects the branch of the switch in the test's transform; 0 has no case of its own and
        // falls to the default.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("log");    // the file that gets a line
        QTest::addColumn<QString>("logged"); // its text; a prefix when it ends in "*"
        QTest::newRow("nothing to do") << 0 << "There was nothing to add the link." << QString() << QString();
        QTest::newRow("a reason") << 1 << "Couldn't add the link."
                                  << "forms.log"
                                  << "add the link: no room";
        QTest::newRow("damaged input, qpdf throws") << 2 << "Couldn't add the link."
                                                    << "forms.log"
                                                    << "add the link: *";
        QTest::newRow("something else thrown") << 3 << "Couldn't add the link."
                                               << "forms.log"
                                               << "add the link: unknown exception";
        QTest::newRow("a page less") << 4 << "The changed document didn't load."
                                     << "forms.log"
                                     << "the changed document didn't load (*";
        QTest::newRow("no PDF") << 5 << "The changed document didn't load."
                                << "forms.log"
                                << "the changed document didn't load (3)";
    }

    void failedTransformsLeaveTheDocumentAsItWas()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, log);
        QFETCH(QString, logged);
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(3));
        const QByteArray before = engine.content(id);
        const int formsLines = int(logLines(QStringLiteral("forms.log")).size());

        // Each kind is one way to fail. An empty result without an error text means nothing to do,
        // an empty result with one is a failure with a reason, and a non-empty result goes on to
        // be loaded and has its pages counted.
        const PdfEngine::Transform transform = [kind](const QByteArray& pdf, const QByteArray& password,
                                                      QString* error) -> QByteArray {
            switch (kind) {
            case 1:
                *error = QStringLiteral("no room");
                return {};
            case 2: {
                // Works on a copy because the input is const. qpdf can rebuild a broken
                // cross-reference table by scanning for objects, so damaging the table alone might
                // still open; with "obj" scrambled too, "endobj" becoming "endjbo", there is
                // nothing to rebuild from.
                QByteArray damaged = pdf;
                damaged.replace("obj", "jbo");
                damaged.replace("xref", "fxer");
                damaged.replace("trailer", "reliart");
                QPDF qpdf;
                QpdfTools::openPdf(qpdf, damaged, password);
                return QpdfTools::writePdf(qpdf);
            }
            case 3:
                // An int is not a std::exception, so it has no what() text to log and must end up
                // as "unknown exception".
                throw 42;
            case 4:
                return dropLastPage(pdf, password, error);
            case 5:
                // Not empty, so it passes for a changed document and fails only when it is loaded.
                return "not a document at all";
            default:
                return {};
            }
        };
        const PdfEngine::EditResult result =
            engine.transformForm(id, QStringLiteral("add the link"), transform);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        QCOMPARE(result.undoToken, 0);
        QCOMPARE(result.info.docId, id);
        QCOMPARE(result.info.pageSizes.size(), 3);
        QCOMPARE(engine.content(id), before);
        QCOMPARE(engine.snapshotCount(id), 0);
        // The failed attempt must not have switched the document to memory or closed its reader.
        QVERIFY(engine.onRecord<bool>(id, [](OpenDocument& doc) { return !doc.heldInMemory && doc.reader; }));
        // No id was used up.
        QCOMPARE(engine.snapshot(id), 1);

        const QStringList lines = logLines(QStringLiteral("forms.log"));
        // Having nothing to do is no failure, so that row expects no new line; the other rows
        // expect exactly one.
        if (log.isEmpty()) {
            QCOMPARE(lines.size(), formsLines);
        } else {
            QCOMPARE(lines.size(), formsLines + 1);
            const QString text = lastLogText(log);
            if (logged.endsWith(QLatin1Char('*'))) {
                // The prefix is compared without its star, and the text must be longer than the
                // pattern with it. For "add the link: *", 15 characters, at least 16 are needed,
                // so a line that stops after the colon fails.
                QVERIFY2(text.startsWith(logged.chopped(1)) && text.size() > logged.size(), qPrintable(text));
            } else {
                QCOMPARE(text, logged);
            }
        }
    }

    void restoringAfterThePageCountChangedKeepsTheSnapshot()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(2));
        const int snapshot = engine.snapshot(id);
        QVERIFY(engine.insertBlankPage(id, 0, {200, 200}).ok);
        // The document now has 3 pages and the snapshot 2, so the restore is refused. The snapshot
        // has to survive this, because it becomes usable again once the count matches.
        const PdfEngine::EditResult refused = engine.restoreSnapshot(id, snapshot);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.message, QStringLiteral("The changed document didn't load."));
        QCOMPARE(engine.info(id).pageSizes.size(), 3);
        QCOMPARE(engine.snapshotCount(id), 1);

        // Deleting one page brings the count back from 3 to 2, so the same token is now accepted.
        // The engine holds two states at this point, the snapshot and the one kept by the
        // deletion; the restore uses up the first and dropDeletedPages releases the second.
        const int deletion = engine.deletePages(id, {0}).undoToken;
        QVERIFY(deletion != 0);
        QVERIFY(engine.restoreSnapshot(id, snapshot).ok);
        // What the deletion keeps for its undo stays until that goes.
        QCOMPARE(engine.snapshotCount(id), 1);
        engine.dropDeletedPages(id, deletion);
        QCOMPARE(engine.snapshotCount(id), 0);
    }

    void restoringPutsBackThePasswordAndSecurityOfTheSnapshot()
    {
        TestEngine engine;
        const QByteArray locked =
            TestPdf::encrypt(TestPdf::pages(2), QStringLiteral("user"), QStringLiteral("owner"));
        const int id = open(engine, locked, "user");
        const int snapshot = engine.snapshot(id);
        QVERIFY(snapshot > 0);

        // As the security edits leave things: the password and security state of
        // the snapshot's time recorded beside it, the document now under others.
        engine.onRecord<bool>(id, [snapshot](OpenDocument& doc) {
            // A wrong password makes the restore fail after the snapshot has been found, which
            // shows that the document's own password and security state change only when the load
            // succeeds.
            doc.snapshotPasswords.insert(snapshot, "wrong");
            doc.password = "now";
            doc.security.certificateName = QStringLiteral("now");
            Security::PubSecState then;
            then.certificateName = QStringLiteral("then");
            doc.snapshotSecurity.insert(snapshot, then);
            return true;
        });
        const PdfEngine::EditResult refused = engine.restoreSnapshot(id, snapshot);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.message, QStringLiteral("The changed document didn't load."));
        QVERIFY(engine.onRecord<bool>(id, [](OpenDocument& doc) {
            return doc.password == "now" && doc.security.certificateName == QLatin1String("now");
        }));
        QCOMPARE(engine.snapshotCount(id), 1);

        engine.onRecord<bool>(id, [snapshot](OpenDocument& doc) {
            // Takes the place of "wrong" under the same token, so the next restore can decrypt the
            // snapshot.
            doc.snapshotPasswords.insert(snapshot, "user");
            return true;
        });
        QVERIFY(engine.restoreSnapshot(id, snapshot).ok);
        QVERIFY(engine.onRecord<bool>(id, [snapshot](OpenDocument& doc) {
            // The recorded values move into the document and their entries go with the snapshot,
            // so nothing is left behind under a spent token.
            return doc.password == "user" && doc.security.certificateName == QLatin1String("then") &&
                   !doc.snapshotPasswords.contains(snapshot) && !doc.snapshotSecurity.contains(snapshot);
        }));
    }

    void droppingIsHarmlessAndForgetsWhatWasKeptWithTheSnapshot()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(2));
        const int first = engine.snapshot(id);
        const int second = engine.snapshot(id);
        engine.onRecord<bool>(id, [first](OpenDocument& doc) {
            doc.snapshotPasswords.insert(first, "secret");
            doc.snapshotSecurity.insert(first, Security::PubSecState{});
            return true;
        });
        // A repeated drop, an unknown token and an unknown document must all do nothing. Of the
        // two snapshots only the first goes, leaving a count of 1.
        engine.dropSnapshot(id, first);
        engine.dropSnapshot(id, first);
        engine.dropSnapshot(id, 1234);
        engine.dropSnapshot(99, first);
        QCOMPARE(engine.snapshotCount(id), 1);
        QVERIFY(engine.onRecord<bool>(id, [first](OpenDocument& doc) {
            return !doc.snapshotPasswords.contains(first) && !doc.snapshotSecurity.contains(first);
        }));
        QCOMPARE(engine.restoreSnapshot(id, first).message, QStringLiteral("The earlier version is gone."));
        QVERIFY(engine.restoreSnapshot(id, second).ok);
        QCOMPARE(engine.snapshotCount(99), 0);
    }

    void reloadingPutsBytesInPlaceOnlyWithTheSamePageCount()
    {
        TestEngine engine;
        const int id = open(engine, TestPdf::pages(2));
        const int other = open(engine, TestPdf::pages(3));
        // Bytes of a valid document with 3 pages, offered below to the one with 2, so only the
        // page count can be the reason for the refusal.
        const QByteArray three = engine.bytes(other);
        const QByteArray two = engine.bytes(id);

        QString error;
        const bool refused = engine.onRecord<bool>(
            id, [&](OpenDocument& doc) { return engine.reloadFromBytes(doc, three, &error); });
        QVERIFY(!refused);
        QCOMPARE(error, QStringLiteral("The changed document didn't load."));
        QVERIFY(engine.onRecord<bool>(id, [](OpenDocument& doc) { return !doc.heldInMemory && doc.reader; }));

        const bool reloaded = engine.onRecord<bool>(id, [&](OpenDocument& doc) {
            // Set beforehand so that the check below can see the reload clear it: what is known
            // about widget pages belongs to the old bytes.
            doc.widgetPagesKnown = true;
            return engine.reloadFromBytes(doc, two, &error);
        });
        QVERIFY(reloaded);
        QVERIFY(engine.onRecord<bool>(id, [&](OpenDocument& doc) {
            // Equal data pointers mean the record shares the buffer it was given instead of
            // holding a deep copy, which matters for the memory large documents take.
            return doc.heldInMemory && !doc.reader && doc.form && !doc.widgetPagesKnown &&
                   doc.bytes.constData() == two.constData();
        }));
        // Reading text from the second page shows that the reloaded document really works, not
        // just that its flags are set.
        QCOMPARE(engine.pageText(id, 1)->codes.size() > 0, true);
    }

    // An undo stack of limited depth over many edits of a large document: the
    // engine keeps exactly the snapshots that are still on the stack.
    void snapshotsLiveOnlyWhileReferenced()
    {
        TestEngine engine;
        TestPdf::Document big;
        big.pages = QList<TestPdf::Page>(3);
        // 20 MiB of random data, which hardly compresses, keeps the document large. The fixed seed
        // gives the same bytes on every run, and filling by 32-bit words covers the whole buffer
        // because its size is a multiple of 4.
        QByteArray noise(20 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        big.attachments.append({QStringLiteral("noise.bin"), {}, noise});
        const int id = open(engine, TestPdf::build(big));
        noise.clear();

        constexpr int depth = 10;
        struct Entry
        {
            // Kept together because tokens of both kinds come from one counter: the flag decides
            // whether the entry is undone and dropped as a snapshot or as a deletion.
            int token = 0;
            bool snapshot = false;
        };
        std::deque<Entry> stack;
        // Appends a command and, past the depth, releases the oldest one in the engine before
        // forgetting it here. With 10 entries an 11th push drops the front; without that call the
        // engine would keep a state nobody can ask for any more.
        auto push = [&](Entry entry) {
            stack.push_back(entry);
            if (stack.size() > depth) {
                if (stack.front().snapshot) {
                    engine.dropSnapshot(id, stack.front().token);
                } else {
                    engine.dropDeletedPages(id, stack.front().token);
                }
                stack.pop_front();
            }
        };
        // A deletion keeps the document from before it as well.
        auto referenced = [&] { return int(stack.size()); };

        // Two transforms, a snapshot and a deletion, then the last three undone:
        // the stack grows by one command a round and keeps its oldest ones
        // only up to its depth.
        for (int edit = 0; edit < 300; ++edit) {
            // A round is four pushes and three undos. The stack goes from 0 to 4 and back to 1,
            // then to 5 and 2, and so on; from the eighth round it moves between 7 and 10 and
            // loses its oldest entry each time.
            switch (edit % 7) {
            case 0:
            case 1: {
                // Returning the input unchanged still counts as a successful edit, so it takes a
                // token and keeps a snapshot.
                const PdfEngine::EditResult result = engine.transformForm(
                    id, QStringLiteral("keep the document"),
                    [](const QByteArray& pdf, const QByteArray&, QString*) { return pdf; });
                QVERIFY(result.ok);
                push({result.undoToken, true});
                break;
            }
            case 2:
                push({engine.snapshot(id), true});
                break;
            case 3: {
                const PdfEngine::EditResult result = engine.deletePages(id, {1});
                QVERIFY(result.ok);
                push({result.undoToken, false});
                break;
            }
            default: {
                // The stack can't be empty here, since four pushes come before the undos of a
                // round. Undoing newest first also matters to the engine: the deletion leaves 2
                // pages, and a snapshot of 3 is accepted only after restorePages has put the page
                // back.
                const Entry top = stack.back();
                stack.pop_back();
                const PdfEngine::EditResult result =
                    top.snapshot ? engine.restoreSnapshot(id, top.token) : engine.restorePages(id, top.token);
                QVERIFY2(result.ok, qPrintable(result.message));
                break;
            }
            }
            // Checked after every single edit, so a leaked or prematurely dropped snapshot shows
            // up at the step that caused it.
            QCOMPARE(engine.snapshotCount(id), referenced());
            QVERIFY(engine.snapshotCount(id) <= depth);
        }
        // The loop ends within a round, with 8 commands still on the stack. Releasing them must
        // bring the engine down to 0, which shows that nothing is kept beyond what the stack
        // refers to.
        for (const Entry& entry : stack) {
            if (entry.snapshot) {
                engine.dropSnapshot(id, entry.token);
            } else {
                engine.dropDeletedPages(id, entry.token);
            }
        }
        QCOMPARE(engine.snapshotCount(id), 0);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it;
// without that the test's meta-object would be missing.
QUORVALE_TEST(PdfEngineSnapshotTest)
#include "PdfEngineSnapshotTest.moc"
