#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "DocumentTab.h"
#include "JobProgress.h"
#include "MainWindow.h"
#include "PagesFixture.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <memory>

using PagesFixture::pageTexts;

namespace {

// Calls its function when it gets an event: the time an event posted to the
// window's thread waits.
class SourcesEventProbe : public QObject
{
public:
    explicit SourcesEventProbe(std::function<void()> got) : m_got(std::move(got)) {}
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            m_got();
            return true;
        }
        return QObject::event(event);
    }

private:
    std::function<void()> m_got;
};

const QStringList readsTarget{"Page 1", "Page 2", "Page 3"};
const QStringList readsSource{"Far 1", "Far 2"};

} // namespace

// The files whose pages Insert pages from file, Replace pages and Combine
// files take are read beside the window. A file PDFium must read end to end
// (a document followed by zeros) shows how far the reading has come with
// Stop in the status bar; an event posted meanwhile is handled at once; Stop
// ends the command with a note and the documents as they were.
class PageSourcesReadTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;
    QString m_target;
    QString m_padded;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_target = TestPdf::write(m_dir.filePath("target.pdf"), TestPdf::pages(3));
        m_padded = TestPdf::write(m_dir.filePath("padded.pdf"),
                                  TestPdf::build({TestPdf::Page{{612, 792}, {"Far 1"}},
                                                  TestPdf::Page{{612, 792}, {"Far 2"}}}));
        QFile file(m_padded);
        // Sparse: the zeros take no room on the disk.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(qint64(256) << 20));
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->openProgressDelayMs = 0;
    }
    void cleanup() { m_window.reset(); }

    // Each route reads the file once to ask whether its pages may be taken,
    // then again to take them; a stop in either reading changes nothing. The
    // asking may end before any stop can come (it need not read the zeros):
    // Stop is pressed in each reading as it shows, and the note of the one
    // it ended may come (Combine asks about each of its files).
    void readingASourceLeavesTheWindowAnswering_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QList<QByteArray>>("notes"); // one of them, when stopped
        const QByteArray notTaken("NOTE<<Stopped: the pages of padded.pdf weren't taken.>>\n");
        QTest::newRow("insert") << "insert" << false << QStringList{"Page 1", "Far 1", "Far 2", "Page 2", "Page 3"}
                                << QList<QByteArray>();
        QTest::newRow("insert stopped") << "insert" << true << readsTarget
                                        << QList<QByteArray>{notTaken, "NOTE<<Stopped: no pages were inserted.>>\n"};
        QTest::newRow("replace") << "replace" << false << QStringList{"Page 1", "Far 1", "Far 2", "Page 3"}
                                 << QList<QByteArray>();
        QTest::newRow("replace stopped") << "replace" << true << readsTarget
                                         << QList<QByteArray>{notTaken, "NOTE<<Stopped: no pages were replaced.>>\n"};
        QTest::newRow("combine") << "combine" << false << readsSource + readsTarget << QList<QByteArray>();
        QTest::newRow("combine stopped") << "combine" << true << readsTarget
                                         << QList<QByteArray>{notTaken,
                                                              "NOTE<<Stopped: the pages of target.pdf weren't taken.>>\n",
                                                              "NOTE<<Stopped: nothing was combined.>>\n"};
    }
    void readingASourceLeavesTheWindowAnswering()
    {
        QFETCH(QString, route);
        QFETCH(bool, stop);
        QFETCH(QStringList, pages);
        QFETCH(QList<QByteArray>, notes);
        QVERIFY(m_window->openFile(m_target));
        DocumentTab* tab = m_window->currentTab();
        QTabWidget* tabs = PagesFixture::tabs(*m_window);

        // Once a reading's row shows, an event goes to the window and the
        // time until it is handled is taken; in the stopped rows, Stop is
        // pressed in each reading as its row shows.
        QElapsedTimer clock;
        qint64 posted = -1;
        qint64 handled = -1;
        bool stopped = false;
        bool progressed = false;
        QPointer<JobProgress> seen;
        SourcesEventProbe probe([&] { handled = clock.elapsed(); });
        QTimer watch;
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* row = m_window->findChild<JobProgress*>("pageSourceProgress");
            if (!row || row->isHidden()) {
                return;
            }
            progressed = progressed || row->findChild<QProgressBar*>()->value() > 0;
            if (posted < 0) {
                clock.start();
                posted = 0;
                QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
            }
            if (stop && row != seen) {
                seen = row;
                stopped = true;
                QTest::mouseClick(row->stopButton(), Qt::LeftButton);
            }
        });
        watch.start();
        CapturedOutput out(stdout);
        if (route == "insert") {
            m_window->nextPaths = {m_padded};
            m_window->insertPagesFromFile(1);
        } else if (route == "replace") {
            m_window->nextPaths = {m_padded};
            m_window->replacePages({1});
        } else {
            m_window->nextPaths = {m_padded, m_target};
            m_window->combineFiles();
        }
        watch.stop();
        QVERIFY2(posted == 0, "no reading showed its row");
        // Read to its end, the file shows how far the reading has come.
        QVERIFY2(stop || progressed, "the reading showed no progress");
        QVERIFY(handled >= 0);
        QVERIFY2(handled < 100, qPrintable(QString::number(handled)));
        QCOMPARE(stopped, stop);
        QVERIFY(!m_window->findChild<JobProgress*>("pageSourceProgress"));
        const QByteArray printed = out.ownLines();
        if (stop) {
            QVERIFY2(notes.contains(printed), printed.constData());
        }
        const bool combined = route == "combine" && !stop;
        QCOMPARE(tabs->count(), combined ? 3 : 2);
        QCOMPARE(pageTexts(combined ? m_window->currentTab() : tab), pages);
        QCOMPARE(tab->undoStack->count(), stop || combined ? 0 : 1);
    }
};

QUORVALE_TEST(PageSourcesReadTest)
#include "PageSourcesReadTest.moc"
