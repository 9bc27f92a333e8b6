// The zip container of the Office packages, on minizip.
#include "OfficeZipWriter.h"

#include <QDateTime>
#include <QDir>

#include <QFile>

#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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

// minizip's open: a stream on the descriptor copy carried in opaque, which
// the stream then owns (closed here when no stream can be made).
voidpf ZCALLBACK zipOpenCopy(voidpf opaque, const void* /*name*/, int /*mode*/)
{
    const int copy = int(reinterpret_cast<intptr_t>(opaque));
    FILE* stream = ::fdopen(copy, "wb");
    if (!stream) {
        ::close(copy);
    }
    return stream;
}

// The failure of a zip step with its cause, when the system gave one (a
// full disk, a file-size limit).
QString zipFailureText(const QString& sentence, int code)
{
    if (code == 0) {
        return sentence;
    }
    QString text = sentence;
    text.chop(1);
    return text + QStringLiteral(" (%1).").arg(qt_error_string(code));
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

bool ZipWriter::open(int fd, const QString& path)
{
    if (m_handle) {
        zipClose(static_cast<zipFile>(m_handle), nullptr);
        m_handle = nullptr;
    }
    // minizip writes through a stream of its own, made on a copy of fd, which
    // its close closes; the caller still holds fd to force it to the disk.
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy >= 0) {
        zlib_filefunc64_def functions{};
        fill_fopen64_filefunc(&functions);
        functions.zopen64_file = zipOpenCopy;
        functions.opaque = reinterpret_cast<voidpf>(intptr_t(copy));
        // The name only reaches zipOpenCopy, which does not use it.
        const QByteArray name = QFile::encodeName(path);
        m_handle = zipOpen2_64(name.constData(), APPEND_STATUS_CREATE, nullptr, &functions);
    }
    // copy is the stream's from here: minizip closes it on every failure.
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
    // What the system said when a write of the step failed, taken at once.
    int code = 0;
    errno = 0;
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
    code = !opened || !written ? errno : 0;
    errno = 0;
    const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
    if (code == 0 && !closed) {
        code = errno;
    }
    if (!opened || !written || !closed) {
        error = zipFailureText(QStringLiteral("Writing %1 into the file failed.").arg(name), code);
        return false;
    }
    return true;
}

bool ZipWriter::close()
{
    if (!m_handle) {
        return false;
    }
    errno = 0;
    const int result = zipClose(static_cast<zipFile>(m_handle), nullptr);
    const int code = errno;
    m_handle = nullptr;
    if (result != ZIP_OK) {
        error = zipFailureText(QStringLiteral("The file couldn't be finished."), code);
        return false;
    }
    return true;
}

} // namespace OfficeExport
