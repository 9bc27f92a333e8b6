#include "TestRegistry.h"

#include "qpdf/FlateParallel.h"
#include "save/QpdfToolsUpdate.h"

#include <QRandomGenerator>
#include <QTest>

#include <zlib.h>

namespace {

// The data of a zlib stream, or empty when it doesn't decode as one whole
// stream with its checksum.
QByteArray flateInflated(const QByteArray& stream, qsizetype expected)
{
    QByteArray out(std::max<qsizetype>(expected, 1), Qt::Uninitialized);
    uLongf length = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size())) != Z_OK) {
        return {};
    }
    out.truncate(qsizetype(length));
    return out;
}

// data as zlib's own one-pass stream at the highest level.
QByteArray flateOnePass(const QByteArray& data)
{
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    out.truncate(qsizetype(length));
    return out;
}

// Rows of pixels that change a little from row to row, as a photograph's do.
QByteArray flateSmoothPixels(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        data[i] = char((i % 3000) / 12 + (i / 9000) % 7);
    }
    return data;
}

} // namespace

class FlateParallelTest : public QObject
{
    Q_OBJECT

private slots:
    void piecesJoinIntoOneStream_data()
    {
        QTest::addColumn<QByteArray>("data");
        constexpr qsizetype piece = FlateParallel::pieceBytes;
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("less than two pieces") << flateSmoothPixels(piece + 5);
        QTest::newRow("exactly two pieces") << flateSmoothPixels(2 * piece);
        QTest::newRow("a short last piece") << flateSmoothPixels(5 * piece + 1);
        QByteArray noise(3 * piece + 77, Qt::Uninitialized);
        QRandomGenerator random(7);
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        QTest::newRow("incompressible") << noise;
        // A match that reaches back across a piece's start.
        QByteArray repeated = flateSmoothPixels(piece - 100);
        repeated += repeated.left(20000) + flateSmoothPixels(piece + 3);
        QTest::newRow("repeats across a piece's start") << repeated;
    }

    void piecesJoinIntoOneStream()
    {
        QFETCH(QByteArray, data);
        const QByteArray stream = FlateParallel::compress(data);
        // The header of zlib's own stream at the highest level: a Flate filter
        // reads it as any other.
        QCOMPARE(stream.left(2), QByteArray("\x78\xda"));
        QCOMPARE(flateInflated(stream, data.size()), data);
        // Priming each piece with what comes before it keeps the stream about
        // as small as one made in one pass.
        const QByteArray onePass = flateOnePass(data);
        QVERIFY2(stream.size() <= onePass.size() + onePass.size() / 100 + 64,
                 qPrintable(QStringLiteral("%1 against %2 bytes").arg(stream.size()).arg(onePass.size())));
        // Every stream the engine compresses for a PDF (signature pictures
        // among them) is made the same way.
        QCOMPARE(QpdfTools::flateCompress(data), stream);
    }
};

QUORVALE_TEST(FlateParallelTest)
#include "FlateParallelTest.moc"
