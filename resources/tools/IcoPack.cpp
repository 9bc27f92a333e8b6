// Build tool: renders an SVG drawing at the sizes of an icon file and writes
// an ICO whose images are PNGs, largest detail first drawn at each size rather
// than scaled from one bitmap.
//
// Usage: quorvale_icopack <drawing.svg> <out.ico> [png-folder]
// With a folder it also writes each size there as quorvale-<size>.png, the
// icons an installation puts into the desktop's icon theme.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr int icoPackSizes[] = {16, 24, 32, 48, 64, 128, 256};

void icoPackAppend16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void icoPackAppend32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

QByteArray icoPackPng(QSvgRenderer& renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s drawing.svg out.ico [png-folder]\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: not a drawing this tool can read\n", argv[1]);
        return 1;
    }

    QList<QByteArray> pngs;
    for (const int size : icoPackSizes) {
        pngs.append(icoPackPng(renderer, size));
        if (pngs.last().isEmpty()) {
            std::fprintf(stderr, "could not encode the %d pixel image\n", size);
            return 1;
        }
    }

    // Header: reserved, type 1 (icon), count; then one 16-byte entry per image.
    QByteArray ico;
    icoPackAppend16(ico, 0);
    icoPackAppend16(ico, 1);
    icoPackAppend16(ico, quint16(pngs.size()));
    quint32 offset = quint32(6 + 16 * pngs.size());
    for (int i = 0; i < pngs.size(); ++i) {
        const int size = icoPackSizes[i];
        ico.append(char(size >= 256 ? 0 : size)); // width, 0 meaning 256
        ico.append(char(size >= 256 ? 0 : size)); // height
        ico.append(char(0));                      // no palette
        ico.append(char(0));                      // reserved
        icoPackAppend16(ico, 1);                  // colour planes
        icoPackAppend16(ico, 32);                 // bits per pixel
        icoPackAppend32(ico, quint32(pngs.at(i).size()));
        icoPackAppend32(ico, offset);
        offset += quint32(pngs.at(i).size());
    }
    for (const QByteArray& png : pngs) {
        ico.append(png);
    }

    for (int i = 0; argc == 4 && i < pngs.size(); ++i) {
        const QString name = QStringLiteral("%1/quorvale-%2.png").arg(QString::fromLocal8Bit(argv[3])).arg(icoPackSizes[i]);
        QFile png(name);
        if (!png.open(QIODevice::WriteOnly | QIODevice::Truncate) || png.write(pngs.at(i)) != pngs.at(i).size()) {
            std::fprintf(stderr, "%s: could not be written\n", qPrintable(name));
            return 1;
        }
    }

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "%s: could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}
