/*
 * Builds small PDF fixtures for tests and reads a page's text back as lines. Tests pass the bytes
 * of a fixture to open, which writes them through write and opens the file; textLines then reads
 * what the engine sees there.
 */
#include "PageFixtures.h"

#include "PdfEngine.h"

#include <QTemporaryDir>

#include <atomic>
#include <map>

QList<TestPdf::Page> PageFixtures::numberedPages(int count)
{
    QList<TestPdf::Page> pages;
    for (int i = 0; i < count; ++i) {
        TestPdf::Page page;
        page.size = QSizeF(100 + 10 * i, 300);
        page.lines = {QStringLiteral("P%1").arg(i + 1)};
        pages.append(page);
    }
    return pages;
}

QList<PageFixtures::TextLine> PageFixtures::textLines(PdfEngine& engine, int docId, int page)
{
    const PageTextPtr text = engine.pageText(docId, page);
    std::map<int, TextLine> rows;
    if (!text) {
        return {};
    }
    for (qsizetype i = 0; i < text->codes.size(); ++i) {
        const QRectF box = text->boxes.at(i);
        if (box.isNull()) {
            continue;
        }
        // Rounding the middle gives characters of one line the same key: 99.8 and 100.3 both go to
        // row 100.
        const int middle = qRound(box.center().y());
        TextLine& line = rows[middle];
        // The first character with a box, in text order, sets the row's left edge; later ones only
        // add text.
        if (line.text.isEmpty()) {
            line.middle = middle;
            line.left = box.left();
        }
        line.text += QChar(char16_t(text->codes.at(i)));
    }
    QList<TextLine> out;
    // The map is sorted by key, so the smallest y, the top line, comes first.
    for (const auto& row : rows) {
        out.append(row.second);
    }
    return out;
}

QImage PageFixtures::filledPicture(QSize size, QColor color)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(color);
    return picture;
}

QString PageFixtures::write(const QTemporaryDir& dir, const QByteArray& bytes)
{
    // Shared by all calls, so two fixtures in the same folder never overwrite each other.
    static std::atomic<int> written = 0;
    return TestPdf::write(dir.filePath(QStringLiteral("f%1.pdf").arg(++written)), bytes);
}

int PageFixtures::open(PdfEngine& engine, const QTemporaryDir& dir, const QByteArray& bytes,
                       const QByteArray& password)
{
    const int id = engine.open(write(dir, bytes), password).docId;
    if (id == 0) {
        qFatal("fixture did not open");
    }
    return id;
}
