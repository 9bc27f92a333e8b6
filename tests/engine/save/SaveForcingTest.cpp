#include "TestRegistry.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "SpoiltFile.h"
#include "TestEngine.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "labels/PageLabels.h"
#include "links/OutlineItem.h"
#include "marks/PageMarks.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// The steps of writing a document file, as the engine tells them, in order.
struct ForcingStep
{
    QByteArray step;
    QString path;
};

QMutex forcingLock;
QList<ForcingStep> forcingSteps;

void forcingRecord(const char* step, const QString& path)
{
    const QMutexLocker locker(&forcingLock);
    forcingSteps.append({QByteArray(step), QFileInfo(path).absoluteFilePath()});
}

// Records the steps while it lives.
class ForcingWatch
{
public:
    ForcingWatch()
    {
        const QMutexLocker locker(&forcingLock);
        forcingSteps.clear();
        PdfEngine::setSaveStepHook(&forcingRecord);
    }
    ~ForcingWatch() { PdfEngine::setSaveStepHook(nullptr); }
    ForcingWatch(const ForcingWatch&) = delete;
    ForcingWatch& operator=(const ForcingWatch&) = delete;

    QList<ForcingStep> steps() const
    {
        const QMutexLocker locker(&forcingLock);
        return forcingSteps;
    }
};

// The steps as "step path-name" lines, for messages.
QString forcingText(const QList<ForcingStep>& steps)
{
    QStringList lines;
    for (const ForcingStep& s : steps) {
        lines.append(QString::fromLatin1(s.step) + QLatin1Char(' ') + QFileInfo(s.path).fileName());
    }
    return lines.join(QStringLiteral(", "));
}

// Once armed, the first temporary file of a save that has passed its first
// reading is made into words that are no document, as a disk that lost what
// it was given would leave it.
std::atomic<bool> spoilArmed{false};

void spoilAfterFirstReading(const char* step, const QString& path)
{
    if (std::strcmp(step, "checked") == 0 && path.endsWith(QLatin1String(".tmp")) && spoilArmed.exchange(false)) {
        SpoiltFile::replace(path);
    }
}

class SpoilWatch
{
public:
    SpoilWatch()
    {
        spoilArmed = true;
        PdfEngine::setSaveStepHook(&spoilAfterFirstReading);
    }
    ~SpoilWatch()
    {
        PdfEngine::setSaveStepHook(nullptr);
        spoilArmed = false;
    }
    SpoilWatch(const SpoilWatch&) = delete;
    SpoilWatch& operator=(const SpoilWatch&) = delete;
};

} // namespace

// Every route of a save writes its file without waiting for the disk and
// forces it there once, when it takes the target's place: the target never
// names a file only partly on the disk, whichever way the file was made.
class SaveForcingTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void theFileIsOnTheDiskBeforeItTakesTheTargetsPlace_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("saveAs");
        // A change of the renderer's, appended to the document's file.
        QTest::newRow("page turned, in place") << QStringLiteral("turn") << false;
        QTest::newRow("page turned, to another file") << QStringLiteral("turn") << true;
        // A whole-document edit: the document is held in memory.
        QTest::newRow("bookmarks, in place") << QStringLiteral("bookmarks") << false;
        QTest::newRow("bookmarks, to another file") << QStringLiteral("bookmarks") << true;
        // The fix-up's output takes the place of the file written first.
        QTest::newRow("labels written by the fix-up") << QStringLiteral("labels") << false;
        // A file another component wrote.
        QTest::newRow("a finished file installed") << QStringLiteral("install") << false;
    }

    void theFileIsOnTheDiskBeforeItTakesTheTargetsPlace()
    {
        QFETCH(QString, route);
        QFETCH(bool, saveAs);
        const QString own = TestPdf::write(m_dir->filePath(QStringLiteral("own.pdf")), TestPdf::pages(3));
        const QString target =
            QFileInfo(saveAs ? m_dir->filePath(QStringLiteral("other.pdf")) : own).absoluteFilePath();
        TestEngine engine;
        const int docId = engine.open(own, {}).docId;
        QVERIFY(docId != 0);
        if (route == QLatin1String("turn")) {
            QVERIFY(engine.rotatePages(docId, {0}, 1).ok);
        } else if (route == QLatin1String("bookmarks")) {
            OutlineItem item;
            item.title = QStringLiteral("First");
            item.page = 0;
            QVERIFY(engine.setOutline(docId, {item}).ok);
        } else if (route == QLatin1String("labels")) {
            QVERIFY(engine.onEngine<bool>([&] {
                OpenDocument* doc = engine.findDocument(docId);
                doc->labelsLoaded = true;
                doc->labelRanges = {LabelRange{0, 'A', QString(), 1}};
                doc->labelsChanged = true;
                return true;
            }));
        }

        PdfEngine::EditResult result;
        QList<ForcingStep> steps;
        {
            const ForcingWatch watch;
            if (route == QLatin1String("install")) {
                const QString made =
                    TestPdf::write(PdfEngine::tempFileFor(own), TestPdf::pages(3, QSizeF(300, 400)));
                result = engine.installFile(docId, made, own);
            } else {
                result = engine.save(docId, target, !saveAs);
            }
            steps = watch.steps();
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.info.pageSizes.size(), 3);

        const auto replaced = std::find_if(steps.cbegin(), steps.cend(), [&](const ForcingStep& s) {
            return s.step == "replaced" && s.path == target;
        });
        QVERIFY2(replaced != steps.cend(), qPrintable(forcingText(steps)));
        const qsizetype at = replaced - steps.cbegin();
        // Forced, then moved: nothing is written to it in between.
        QVERIFY2(at >= 2 && steps.at(at - 1).step == "replacing" && steps.at(at - 2).step == "forced" &&
                     steps.at(at - 2).path == steps.at(at - 1).path,
                 qPrintable(forcingText(steps)));
        if (route == QLatin1String("labels")) {
            const auto fixedUp = [](const ForcingStep& s) { return s.step == "fixed-up"; };
            QVERIFY2(std::any_of(steps.cbegin(), steps.cend(), fixedUp), qPrintable(forcingText(steps)));
        }
    }

    void aFileWrittenWholeIsReadBackByBothLibrariesBeforeItTakesTheTargetsPlace_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("saveAs");
        // The document held in memory after a whole-document edit.
        QTest::newRow("header added, in place") << QStringLiteral("header") << false;
        QTest::newRow("header added, to another file") << QStringLiteral("header") << true;
        // A document the renderer made, written by it.
        QTest::newRow("a new document") << QStringLiteral("new") << true;
    }

    // Whatever reading a step leaves for later, the file is read back as it
    // stands when it is to take the target's place: one spoilt after its
    // first reading is refused, and the target is left as it was.
    void aFileWrittenWholeIsReadBackByBothLibrariesBeforeItTakesTheTargetsPlace()
    {
        QFETCH(QString, route);
        QFETCH(bool, saveAs);
        const QString own = TestPdf::write(m_dir->filePath(QStringLiteral("own.pdf")), TestPdf::pages(3));
        const QByteArray ownBytes = TestFiles::bytes(own);
        const QString other = m_dir->filePath(QStringLiteral("other.pdf"));
        TestEngine engine;
        int docId = 0;
        if (route == QLatin1String("new")) {
            docId = engine.createDocument();
            QVERIFY(docId != 0);
            QVERIFY(engine.insertBlankPage(docId, 0, QSizeF(612, 792)).ok);
        } else {
            docId = engine.open(own, {}).docId;
            QVERIFY(docId != 0);
            PageMarks::Options header;
            header.headers[1] = QStringLiteral("Quarterly report");
            QVERIFY(engine.applyPageMarks(docId, header, {}).ok);
        }

        PdfEngine::EditResult result;
        {
            const SpoilWatch spoil;
            result = engine.save(docId, saveAs ? other : own, !saveAs);
        }
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("The saved file did not open again (PDFium error 3)."));
        QCOMPARE(TestFiles::bytes(own), ownBytes);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("own.pdf")});
    }
};

QUORVALE_TEST(SaveForcingTest)
#include "SaveForcingTest.moc"
