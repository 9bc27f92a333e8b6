// Start-up: from starting the process to its first page written, as the
// render test of a one-page and of a 2,000-page text document into a PPM
// picture, beside
// "pdftoppm -r 144 -f 1 -l 1" of the same file (144 dpi is the render test's
// two pixels per point). Both are timed as whole processes started from an
// empty folder, alternately, and each figure is the median of 21 runs. The
// first argument names another build of the program to time instead of this
// one (to compare two builds in one sitting).

#include "BenchTools.h"
#include "TestPdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int benchRuns = 21;

// Seconds from start to end of program with arguments, started in folder;
// negative when it failed or made no picture.
double benchProcessSeconds(const QString& folder, const QProcessEnvironment& env, const QString& program,
                           const QStringList& arguments, const QString& picture)
{
    QFile::remove(picture);
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    const bool ended = process.waitForFinished(60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !QFile::exists(picture)) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return seconds;
}

void benchPrint(const char* label, QList<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-34s %7.3f s median (min %.3f, max %.3f, %d runs)\n", label, BenchTools::median(seconds),
                seconds.first(), seconds.last(), int(seconds.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString program = BenchTools::argumentOr(QStringLiteral(QUORVALE_EXECUTABLE));
    QTemporaryDir dir;
    const QString start = dir.filePath("start");
    QDir().mkpath(start);
    QDir().mkpath(dir.filePath("tmp"));
    const QList<int> pageCounts{1, 2000};

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", dir.filePath("tmp"));
    env.insert("LOCALAPPDATA", dir.filePath("data"));

    const QString ours = dir.filePath("page.ppm");
    const QString theirs = dir.filePath("pdftoppm");
    for (int pages : pageCounts) {
        const QString pdf =
            TestPdf::write(dir.filePath(QStringLiteral("pages-%1.pdf").arg(pages)), TestPdf::textPages(pages));
        // pdftoppm pads the page number to the width of the page count.
        const QString theirsPage =
            theirs + QStringLiteral("-%1.ppm").arg(1, int(QString::number(pages).size()), 10, QLatin1Char('0'));
        QList<double> oursSeconds;
        QList<double> theirsSeconds;
        for (int run = 0; run < benchRuns; ++run) {
            const double a = benchProcessSeconds(start, env, program, {"--render-test", pdf, ours}, ours);
            const double b =
                benchProcessSeconds(start, env, QStringLiteral("pdftoppm"),
                                    {"-r", "144", "-f", "1", "-l", "1", pdf, theirs}, theirsPage);
            if (a < 0 || b < 0) {
                return 1;
            }
            oursSeconds.append(a);
            theirsSeconds.append(b);
        }
        const QByteArray suffix = QStringLiteral(", %1 page%2").arg(pages).arg(pages == 1 ? "" : "s").toUtf8();
        benchPrint(("render test to PPM" + suffix).constData(), oursSeconds);
        benchPrint(("pdftoppm -r 144 -f 1 -l 1" + suffix).constData(), theirsSeconds);
    }
    return 0;
}
