// The zip container of the Office packages, on minizip.
#include "OfficeZipWriter.h"

#include <QDateTime>
#include <QDir>

#include <zip.h>

#include <algorithm>

namespace OfficeExport {

namespace {

// zipWriteInFileInZip takes an unsigned length; larger data goes in slices.
constexpr qint64 zipSliceBytes = qint64(1) << 30;

tm_zip zipTimeOf(const QDateTime& local)
{
    const QDate date = local.date();
    const QTime time = local.time();
    tm_zip stamp{};
    stamp.tm_sec = uInt(time.second());
    stamp.tm_min = uInt(time.minute());
    stamp.tm_hour = uInt(time.hour());
    stamp.tm_mday = uInt(date.day());
    stamp.tm_mon = uInt(date.month() - 1);
    stamp.tm_year = uInt(date.year());
    return stamp;
}

} // namespace

ZipWriter::~ZipWriter()
{
    if (m_handle) {
        zipClose(static_cast<zipFile>(m_handle), nullptr);
    }
}

bool ZipWriter::needsZip64(qint64 size)
{
    return size >= qint64(0xFFFFFFFF);
}

QString ZipWriter::notCreatedText(const QString& path)
{
    return QStringLiteral("The file %1 couldn't be created.").arg(QDir::toNativeSeparators(path));
}

bool ZipWriter::open(const QString& path)
{
    if (m_handle) {
        zipClose(static_cast<zipFile>(m_handle), nullptr);
        m_handle = nullptr;
    }
    const QByteArray name = path.toUtf8();
    m_handle = zipOpen64(name.constData(), APPEND_STATUS_CREATE);
    if (!m_handle) {
        error = notCreatedText(path);
        return false;
    }
    return true;
}

bool ZipWriter::add(const QString& name, const QByteArray& data, bool compress)
{
    if (!m_handle) {
        return false;
    }
    zipFile zip = static_cast<zipFile>(m_handle);
    zip_fileinfo info{};
    info.tmz_date = zipTimeOf(QDateTime::currentDateTime());
    info.dosDate = 0;
    info.internal_fa = 0;
    info.external_fa = 0;

    const QByteArray entryName = name.toUtf8();
    const int method = compress ? Z_DEFLATED : 0;
    const int level = compress ? 6 : 0;
    const bool opened = zipOpenNewFileInZip3_64(zip, entryName.constData(), &info, nullptr, 0, nullptr, 0,
                                                nullptr, method, level, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                                nullptr, 0, needsZip64(data.size()) ? 1 : 0) == ZIP_OK;
    bool written = opened;
    if (opened) {
        for (qint64 at = 0; written && at < data.size(); at += zipSliceBytes) {
            const qint64 slice = std::min<qint64>(zipSliceBytes, data.size() - at);
            written = zipWriteInFileInZip(zip, data.constData() + at, unsigned(slice)) == ZIP_OK;
        }
    }
    const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
    if (!opened || !written || !closed) {
        error = QStringLiteral("Writing %1 into the file failed.").arg(name);
        return false;
    }
    return true;
}

bool ZipWriter::close()
{
    if (!m_handle) {
        return false;
    }
    const int result = zipClose(static_cast<zipFile>(m_handle), nullptr);
    m_handle = nullptr;
    if (result != ZIP_OK) {
        error = QStringLiteral("The file couldn't be finished.");
        return false;
    }
    return true;
}

} // namespace OfficeExport
