#pragma once

#include "OfficePackageReader.h"
#include "OfficeWriter.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

// Small inputs of the Office writer tests, made in memory.
namespace OfficeFixtures {

// A Helvetica block in black; several lines are 1.2 x size apart.
TextBlock block(const QString& text, const QRectF& bounds, double size = 10, int lines = 1);

// A page of the given size and blocks, numbered number.
OfficeExport::Page page(QSizeF size, const QList<TextBlock>& blocks = {}, int number = 1);

// A white picture with a blue rectangle in its middle: a drawing, stored as PNG.
QImage drawing(QSize size);
// A picture of coloured noise: a photograph to the writers, stored as JPEG
// at any size.
QImage photo(QSize size);
// The picture as a file of the format ("PNG", "JPEG").
QByteArray encoded(const QImage& picture, const char* format);

// "BT /F<font> <size> Tf <x> <y> Td (<text>) Tj ET" in page space.
QByteArray text(double x, double y, const QByteArray& text, int font = 1, double size = 12);

// Writes an OpenDocument text of one paragraph to path (a file LibreOffice
// takes); false when it can't.
bool writeOdt(const QString& path);

// A descriptor open for writing on path, made or emptied by the test (the
// writers are handed the checked writer's new file); closed with the object,
// -1 when path cannot be made. Writers keep a copy of it.
class FileForWriting
{
public:
    explicit FileForWriting(const QString& path);
    ~FileForWriting();
    FileForWriting(const FileForWriting&) = delete;
    FileForWriting& operator=(const FileForWriting&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Packages a writer writes into a folder of their own, each read back.
class WrittenPackage
{
public:
    // Opens a new package "<n>.<suffix>" with the title "Test", adds the pages
    // and finishes it; false as soon as the writer fails (entries stay empty).
    bool write(OfficeExport::Writer& writer, const QList<OfficeExport::Page>& pages, const QString& suffix);
    // The text of the named part of the last package written.
    QString part(const QString& name) const;
    QString folder() const { return m_dir.path(); }

    QString path;
    QList<OfficePackageReader::Entry> entries;

private:
    QTemporaryDir m_dir;
    int m_files = 0;
};

} // namespace OfficeFixtures
