#include "BuildTree.h"
#include "ProgramRun.h"
#include "TestRegistry.h"

#include "TestPdf.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The white runs at least 100 pixels long on row y: the pages crossing it.
QList<std::pair<int, int>> screenshotPageRuns(const QImage& image, int y)
{
    QList<std::pair<int, int>> runs;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool white = x < image.width() && image.pixel(x, y) == qRgb(255, 255, 255);
        if (white && start < 0) {
            start = x;
        } else if (!white && start >= 0) {
            if (x - start >= 100) {
                runs.append({start, x - start});
            }
            start = -1;
        }
    }
    return runs;
}

// Dark pixels (text) in rect of the picture.
int screenshotDarkPixels(const QImage& image, const QRect& rect)
{
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 100) {
                ++dark;
            }
        }
    }
    return dark;
}

} // namespace

// The page view inside the program, driven by the steps of a screenshot run.
class DocumentViewScreenshotTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The program's surroundings inside the test's folder.
    QProcessEnvironment screenshotEnvironment()
    {
        QDir().mkpath(m_dir.filePath("tmp"));
        QDir().mkpath(m_dir.filePath("runtime"));
        QFile::setPermissions(m_dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = ProgramRun::environment(m_dir.filePath("tmp"));
        env.insert("LOCALAPPDATA", m_dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        return env;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // One run: the first page, End, the two-page layout, a zoom step out. The
    // Layers panel is shown first: the Pages panel's thumbnails are white
    // pages too.
    void aScreenshotRunShowsThePagesAndKeysChangeThem()
    {
        const QString document = TestPdf::write(m_dir.filePath("twenty.pdf"), TestPdf::pages(20));
        const QString first = m_dir.filePath("first.png");
        const QString last = m_dir.filePath("last.png");
        const QString twoUp = m_dir.filePath("two-up.png");
        const QString zoomedOut = m_dir.filePath("zoomed-out.png");
        QProcess process;
        process.setProcessEnvironment(screenshotEnvironment());
        process.start(BuildTree::program(),
                      {"--screenshot", document, zoomedOut, "layers", "wait:300", "shotnow:" + first,
                       "key:End",
                       "wait:300", "shotnow:" + last, "key:Ctrl+Alt+4", "wait:300", "shotnow:" + twoUp,
                       "key:Ctrl+-"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);

        const QImage top(first);
        const QImage end(last);
        QVERIFY(!top.isNull() && !end.isNull());
        const int y = top.height() / 2;
        const QList<std::pair<int, int>> pages = screenshotPageRuns(top, y);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(screenshotPageRuns(end, y), pages);

        // "Page 1" near the top of the first page shown.
        const int left = pages.first().first;
        int pageTop = 0;
        while (pageTop < y && top.pixel(left + 5, pageTop) != qRgb(255, 255, 255)) {
            ++pageTop;
        }
        const QRect firstLine(left, pageTop, pages.first().second / 2, 200);
        const int one = screenshotDarkPixels(top, firstLine);
        QVERIFY2(one > 50, qPrintable(QString::number(one)));
        // After End the last page's bottom edge shows, with the margin below
        // it where the first page ran on to the bottom of the view.
        const auto lowestWhite = [x = left + 5](const QImage& image) {
            int row = image.height() - 1;
            while (row > 0 && image.pixel(x, row) != qRgb(255, 255, 255)) {
                --row;
            }
            return row;
        };
        QVERIFY2(lowestWhite(end) < lowestWhite(top) - 12,
                 qPrintable(QStringLiteral("%1 %2").arg(lowestWhite(end)).arg(lowestWhite(top))));
        QVERIFY(lowestWhite(end) > y);

        // Two pages side by side, narrower, then both smaller by a zoom step.
        const QList<std::pair<int, int>> pair = screenshotPageRuns(QImage(twoUp), y);
        QCOMPARE(pair.size(), 2);
        // Equal pages, each placed at its own fraction of a pixel.
        QVERIFY(std::abs(pair.at(0).second - pair.at(1).second) <= 1);
        QVERIFY(pair.at(0).second < pages.first().second);
        const QList<std::pair<int, int>> smaller = screenshotPageRuns(QImage(zoomedOut), y);
        QCOMPARE(smaller.size(), 2);
        QVERIFY2(std::abs(smaller.at(0).second - pair.at(0).second * 0.8) <= 2,
                 qPrintable(QStringLiteral("%1 %2").arg(smaller.at(0).second).arg(pair.at(0).second)));
    }

    // The page texts, then select all, copy and the clipboard, all from
    // outside. Lines and pages are joined by the platform's line end alone.
    void aScreenshotRunReadsAndCopiesThePagesText()
    {
        QList<TestPdf::Page> pages;
        for (int page = 1; page <= 3; ++page) {
            pages.append(TestPdf::Page{{612, 792}, {QStringLiteral("Hello page %1").arg(page), "Bye"}});
        }
        const QString document = TestPdf::write(m_dir.filePath("hello.pdf"), TestPdf::build(pages));
        QProcess process;
        process.setProcessEnvironment(screenshotEnvironment());
        process.start(BuildTree::program(),
                      {"--screenshot", document, m_dir.filePath("hello.png"), "pagetext", "edit.selectAll",
                       "edit.copy", "clip"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains("PAGES<<3: Hello page 1 Bye | Hello page 2 Bye | Hello page 3 Bye>>\n"),
                 out.constData());
        QVERIFY2(out.contains("CLIPBOARD<<Hello page 1\nBye\nHello page 2\nBye\nHello page 3\nBye>>\n"),
                 out.constData());
        QVERIFY(!out.contains('\r'));
    }

    // A wide page (2000 x 1200 points) fits the viewport's width at about half
    // a pixel a point, whatever the window's panels take: the word
    // "Quorvale" at 200 points across the top left, a large square comment
    // below it and a hidden one at the top right, each large enough to be hit
    // at a fixed pixel over that whole range of scales.
    QString writeWidePage()
    {
        TestPdf::Page page;
        page.size = QSizeF(2000, 1200);
        page.content = "BT /F1 200 Tf 40 900 Td (Quorvale) Tj ET\n";
        page.annots = {TestPdf::Annot{"Square", QRectF(100, 50, 1800, 650), 4, "/NM (cm)"},
                       TestPdf::Annot{"Square", QRectF(1200, 800, 700, 250), 2, "/NM (hd)"}};
        return TestPdf::write(m_dir.filePath("wide.pdf"), TestPdf::build({page}));
    }

    int runSteps(const QString& document, const QStringList& steps, QByteArray* out, QByteArray* err)
    {
        QProcess process;
        process.setProcessEnvironment(screenshotEnvironment());
        process.start(BuildTree::program(),
                      QStringList{"--screenshot", document, m_dir.filePath("wide.png")} + steps);
        if (!process.waitForFinished(60000)) {
            return -1;
        }
        *out = process.readAllStandardOutput();
        *err = process.readAllStandardError();
        return process.exitCode();
    }

    // A double-click selects the word, which copies; a clicked comment's
    // handle is dragged.
    void aScreenshotRunSelectsAWordAndDragsACommentsHandle()
    {
        const QString document = writeWidePage();
        QByteArray out;
        QByteArray err;
        QCOMPARE(runSteps(document,
                          {"wait:200", "dblclick:316,156", "edit.copy", "clip", "click:316,516", "handle:4,30,0"},
                          &out, &err),
                 0);
        QVERIFY2(out.contains("CLIPBOARD<<Quorvale>>\n"), out.constData());
    }

    void aHandleStepWithoutASelectedCommentEndsTheRun_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("nothing selected") << QStringList{"wait:200", "handle:4,30,0"};
        QTest::newRow("a hidden comment clicked") << QStringList{"wait:200", "click:816,156", "handle:4,30,0"};
    }
    void aHandleStepWithoutASelectedCommentEndsTheRun()
    {
        QFETCH(QStringList, steps);
        const QString document = writeWidePage();
        QByteArray out;
        QByteArray err;
        QCOMPARE(runSteps(document, steps, &out, &err), 4);
        QVERIFY2(err.contains("step failed: handle:4,30,0: No comment with a handle 4 is selected."), err.constData());
    }
};

QUORVALE_TEST(DocumentViewScreenshotTest)
#include "DocumentViewScreenshotTest.moc"
