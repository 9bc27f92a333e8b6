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

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void aScreenshotRunShowsThePagesAndKeysMoveThem()
    {
        const QString document = TestPdf::write(m_dir.filePath("twenty.pdf"), TestPdf::pages(20));
        const QString first = m_dir.filePath("first.png");
        const QString last = m_dir.filePath("last.png");
        QDir().mkpath(m_dir.filePath("tmp"));
        QDir().mkpath(m_dir.filePath("runtime"));
        QFile::setPermissions(m_dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "qt.*=false;default.warning=false");
        env.insert("TMPDIR", m_dir.filePath("tmp"));
        env.insert("LOCALAPPDATA", m_dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUORVALE_EXECUTABLE),
                      {"--screenshot", document, last, "wait:300", "shotnow:" + first, "key:End"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);

        const QImage top(first);
        const QImage end(last);
        QVERIFY(!top.isNull() && !end.isNull());
        const int y = top.height() / 2;
        const QList<std::pair<int, int>> pages = screenshotPageRuns(top, y);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(screenshotPageRuns(end, y), pages);

        // "Page 1" on the first page shown, "Page 20" after End: the same line
        // of text near the page's top, two glyphs longer.
        const int left = pages.first().first;
        int pageTop = 0;
        while (pageTop < y && top.pixel(left + 5, pageTop) != qRgb(255, 255, 255)) {
            ++pageTop;
        }
        const QRect firstLine(left, pageTop, pages.first().second / 2, 200);
        const int one = screenshotDarkPixels(top, firstLine);
        const int twenty = screenshotDarkPixels(end, firstLine);
        QVERIFY2(one > 50, qPrintable(QString::number(one)));
        QVERIFY2(twenty > one * 5 / 4, qPrintable(QStringLiteral("%1 %2").arg(one).arg(twenty)));
    }
};

QUORVALE_TEST(DocumentViewScreenshotTest)
#include "DocumentViewScreenshotTest.moc"
