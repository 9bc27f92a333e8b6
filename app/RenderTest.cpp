#include "RenderTest.h"

#include "PdfEngine.h"
#include "PpmPicture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// How long the test waits for the first page before it gives up.
constexpr int renderTestTimeoutMs = 30000;

// Formats Qt writes itself, without a plugin.
bool renderTestIsBuiltInFormat(const QString& picturePath)
{
    static const QStringList builtIn{QStringLiteral("png"), QStringLiteral("bmp"), QStringLiteral("ppm"),
                                     QStringLiteral("pgm"), QStringLiteral("pbm"), QStringLiteral("xbm"),
                                     QStringLiteral("xpm")};
    return builtIn.contains(QFileInfo(picturePath).suffix().toLower());
}

bool renderTestIsPpm(const QString& picturePath)
{
    return QFileInfo(picturePath).suffix().toLower() == QLatin1String("ppm");
}

// Writes the picture in the format its suffix names and closes the file;
// true only when every byte reached the file. A PPM of the engine's pictures
// is written directly: the same bytes as Qt's writer, in a few large writes
// rather than one for every four rows. Qt offers the picture plugins every
// format to write, its own ones too, which loads all of them (and their
// libraries) into the process; for a format Qt writes itself the plugin
// folders are set aside. They are not set back: the caller ends the process
// once the picture is written, and setting them back makes Qt read every
// plugin's metadata again.
bool renderTestSave(const QImage& image, const QString& picturePath)
{
    QFile file(picturePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray format = QFileInfo(picturePath).suffix().toLower().toLatin1();
    bool saved = false;
    if (format == "ppm" && PpmPicture::canWrite(image.format())) {
        saved = PpmPicture::write(image, &file);
    } else {
        if (renderTestIsBuiltInFormat(picturePath)) {
            QCoreApplication::setLibraryPaths({});
        }
        saved = image.save(&file, format.constData());
    }
    saved = saved && file.flush();
    file.close();
    if (!saved || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    return true;
}

int renderTestRun(PdfEngine& engine, const QString& documentPath, const QString& picturePath)
{
    const DocInfo info = engine.open(documentPath, {}, true);
    if (info.docId == 0) {
        std::fprintf(stderr, "open failed: %s\n", info.error.toLocal8Bit().constData());
        return 2;
    }
    std::printf("pages: %d, bookmarks: %d\n", int(info.pageSizes.size()), int(info.outline.size()));
    std::fflush(stdout);
    // Test runs can hold the engine in a job that never returns, as a
    // document that hangs the library would.
    if (qEnvironmentVariableIsSet("QUORVALE_TEST_STUCK_JOB")) {
        engine.queueStuckJob(info.docId);
    }

    QImage image;
    QEventLoop loop;
    // Only one request is made, so any picture is the one asked for.
    QObject::connect(&engine, &PdfEngine::rendered, &loop,
                     [&image, &loop](int, int, double, int, quintptr, qulonglong, const QImage& picture) {
                         image = picture;
                         loop.quit();
                     });
    // A page that cannot be drawn is answered too: the test ends at once.
    QObject::connect(&engine, &PdfEngine::renderFailed, &loop, &QEventLoop::quit);
    QTimer::singleShot(renderTestTimeoutMs, &loop, &QEventLoop::quit);
    // A PPM holds three bytes a pixel: its picture is drawn so, the same
    // pixels in a quarter less memory.
    if (renderTestIsPpm(picturePath)) {
        engine.requestRenderBgr888(info.docId, 0, 2.0, 0, 1, 1, 0);
    } else {
        engine.requestRender(info.docId, 0, 2.0, 0, 1, 1, 0);
    }
    loop.exec();

    if (image.isNull() || !renderTestSave(image, picturePath)) {
        std::fprintf(stderr, "render failed\n");
        return 3;
    }
    std::printf("rendered %dx%d -> %s\n", image.width(), image.height(),
                picturePath.toLocal8Bit().constData());
    std::fflush(stdout);
    return 0;
}

} // namespace

int RenderTest::renderTest(const QString& documentPath, const QString& picturePath)
{
    auto engine = std::make_unique<PdfEngine>();
    const int code = renderTestRun(*engine, documentPath, picturePath);
    std::fflush(stderr);
    if (code == 0) {
        // The picture is written and closed and the counts are printed:
        // nothing is left to do on the engine thread, and the caller ends the
        // process at once, so the document is not closed in order first.
        engine.release();
        return code;
    }
    // The document closes on the engine thread, which gets a bounded time: a
    // job stuck in the library must not keep the test from ending with its
    // code. An engine whose thread is still busy is let go, never destroyed
    // (the program entry then ends the process at once).
    if (!engine->stop(PdfEngine::shutdownWaitMs)) {
        engine.release();
    }
    return code;
}
