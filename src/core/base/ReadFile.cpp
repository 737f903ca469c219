#include "core/base/ReadFile.h"

#include "core/base/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReadFile::ReadFile(const QString &path, qint64 maxBytes) : m_limit(maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        m_errno = errno;
        m_error = errnoText(m_errno);
        return;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        m_errno = errno;
        m_error = errnoText(m_errno);
        ::close(fd);
        return;
    }
    if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
        m_errno = S_ISDIR(info.st_mode) ? EISDIR : 0;
        m_error = S_ISDIR(info.st_mode) ? errnoText(EISDIR) : Texts::NotARegularFile;
        m_status = Status::NotRegular;
        ::close(fd);
        return;
    }
    m_size = info.st_size;
    if (maxBytes >= 0 && m_size > maxBytes) {
        m_status = Status::TooLarge;
        ::close(fd);
        return;
    }
    // A regular file never blocks; plain reads from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_status = Status::Open;
}

ReadFile::~ReadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 ReadFile::read(char *buffer, qint64 length)
{
    if (m_fd < 0)
        return -1;
    if (m_limit >= 0)
        length = std::min(length, m_limit + 1 - m_read);
    if (length <= 0)
        return 0;
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, size_t(length));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            m_errno = errno;
            m_error = errnoText(m_errno);
            return -1;
        }
        m_read += count;
        return count;
    }
}

int ReadFile::release()
{
    return std::exchange(m_fd, -1);
}

std::optional<QByteArray> readWholeFile(const QString &path, qint64 maxBytes, ReadFile::Status *status, QString *error)
{
    ReadFile file(path, maxBytes);
    const auto fail = [&](ReadFile::Status why) -> std::optional<QByteArray> {
        if (status)
            *status = why;
        if (error)
            *error = file.errorString();
        return std::nullopt;
    };
    if (!file.isOpen())
        return fail(file.status());
    QByteArray bytes;
    // Its size at the open, and one more byte to see whether it grew past the limit since.
    bytes.resize(qsizetype(file.size()) + 1);
    qint64 filled = 0;
    for (;;) {
        if (filled == qint64(bytes.size())) {
            if (maxBytes >= 0 && filled > maxBytes)
                return fail(ReadFile::Status::TooLarge);
            bytes.resize(qsizetype(filled + std::max<qint64>(filled, 4096)));
        }
        const qint64 count = file.read(bytes.data() + filled, qint64(bytes.size()) - filled);
        if (count < 0)
            return fail(ReadFile::Status::CannotOpen);
        if (count == 0)
            break;
        filled += count;
    }
    if (maxBytes >= 0 && filled > maxBytes)
        return fail(ReadFile::Status::TooLarge);
    bytes.resize(qsizetype(filled));
    if (status)
        *status = ReadFile::Status::Open;
    return bytes;
}

JsonListRead readJsonList(const QString &path, qint64 maxBytes, const QString &key)
{
    JsonListRead read;
    ReadFile::Status status = ReadFile::Status::CannotOpen;
    QString why;
    const std::optional<QByteArray> bytes = readWholeFile(path, maxBytes, &status, &why);
    if (!bytes) {
        if (status == ReadFile::Status::CannotOpen && !QFileInfo::exists(path))
            return read;
        read.damage = status == ReadFile::Status::TooLarge ? QStringLiteral("larger than %1 bytes").arg(maxBytes) : why;
        return read;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        read.damage = error.errorString();
        return read;
    }
    const QJsonValue list = document.object().value(key);
    if (!document.isObject() || !list.isArray()) {
        read.damage = QStringLiteral("no \"%1\" list").arg(key);
        return read;
    }
    read.list = list.toArray();
    return read;
}

std::optional<QStringList> jsonTexts(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringList();
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        texts.append(item.toString());
    }
    return texts;
}

bool writeJsonList(const QString &path, const QString &key, const QJsonArray &list, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const auto failed = [&] {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    file.write(QJsonDocument(QJsonObject { { key, list } }).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return failed();
    return true;
}
