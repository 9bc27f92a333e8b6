#include "RenderTest.h"

#include "PdfEngine.h"

#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <cstdio>

namespace {
// How long the test waits for the first page before it gives up.
constexpr int renderTestTimeoutMs = 30000;
} // namespace

int renderTest(const QString& documentPath, const QString& picturePath)
{
    // Destroyed on every return, which closes the document on the engine thread.
    PdfEngine engine;
    const DocInfo info = engine.open(documentPath, {});
    if (info.docId == 0) {
        std::fprintf(stderr, "open failed: %s\n", info.error.toLocal8Bit().constData());
        return 2;
    }
    std::printf("pages: %d, bookmarks: %d\n", int(info.pageSizes.size()), int(info.outline.size()));
    std::fflush(stdout);

    QImage image;
    QEventLoop loop;
    // Only one request is made, so any picture is the one asked for.
    QObject::connect(&engine, &PdfEngine::rendered, &loop,
                     [&image, &loop](int, int, double, int, quintptr, qulonglong, const QImage& picture) {
                         image = picture;
                         loop.quit();
                     });
    QTimer::singleShot(renderTestTimeoutMs, &loop, &QEventLoop::quit);
    engine.requestRender(info.docId, 0, 2.0, 0, 1, 1, 0);
    loop.exec();

    if (image.isNull() || !image.save(picturePath)) {
        std::fprintf(stderr, "render failed\n");
        return 3;
    }
    std::printf("rendered %dx%d -> %s\n", image.width(), image.height(),
                picturePath.toLocal8Bit().constData());
    std::fflush(stdout);
    return 0;
}
