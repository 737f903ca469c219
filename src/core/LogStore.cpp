#include "LogStore.h"

#include "Failure.h"
#include "LogRules.h"
#include "Texts.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The system's text for a cause, without the blanks and full stops at its end.
QString causeText(const QString &cause)
{
    qsizetype end = cause.size();
    while (end > 0 && (cause.at(end - 1).isSpace() || cause.at(end - 1) == u'.'))
        --end;
    return cause.left(end);
}

Failure cannotOpen(const QString &path, const QString &cause)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    return Failure(Texts::CannotOpenFile.arg(fullPath, causeText(cause)));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) { }
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// All bytes of the file as it stands now. Only regular files are read: a device or a pipe could
// feed bytes without end, and a folder has none.
ByteBuffer readWholeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    FileHandle file(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd() < 0)
        throw cannotOpen(path, errnoText(errno));
    struct stat info;
    if (::fstat(file.fd(), &info) != 0)
        throw cannotOpen(path, errnoText(errno));
    if (S_ISDIR(info.st_mode))
        throw cannotOpen(path, errnoText(EISDIR));
    if (!S_ISREG(info.st_mode))
        throw cannotOpen(path, Texts::NotARegularFile);
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);

    const qint64 size = info.st_size;
    ByteBuffer buffer(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(file.fd(), buffer.data() + done, size_t(std::min<qint64>(size - done, 1 << 30)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw cannotOpen(path, errnoText(errno));
        }
        if (got == 0)
            break; // the file became shorter while we read it
        done += got;
    }
    buffer.resize(done);
    return buffer;
}

LoadResult buildStore(ByteBuffer raw, QByteArrayView ansiCodePage, const QString &fileName)
{
    try {
        LogText text = decodeLogText(std::move(raw), ansiCodePage);
        return { std::make_shared<const LogStore>(std::move(text), fileName), {} };
    } catch (const Failure &failure) {
        return { nullptr, failure.message() };
    } catch (const std::bad_alloc &) {
        return { nullptr, outOfMemoryFailure().message() };
    }
}

constexpr std::string_view HeaderBlank = "\n\n\n\n";

} // namespace

QStringList fieldNamesOf(std::string_view fieldLine)
{
    QStringList names;
    int index = 0;
    Vantrel::forEachPiece(fieldLine, std::string_view(" "), [&](std::string_view piece) {
        if (index >= 1 && index <= LogStore::MaxFieldNames && !piece.empty())
            names.append(textOfUtf8(piece));
        ++index;
    });
    return names;
}

LogStore::LogStore(LogText text, QString fileName) : m_text(std::move(text)), m_fileName(std::move(fileName))
{
    if (m_text.lineCount() > FieldLine)
        m_fieldNames = fieldNamesOf(m_text.line(FieldLine));
    // Removing the fourth header line of a shorter file fails at index 0, as the list would.
    if (m_text.lineCount() < HeaderLines)
        throw listIndexFailure(0);
}

LogStore::LogStore(LogText text, QStringList fieldNames, QString fileName)
    : m_text(std::move(text)), m_fieldNames(std::move(fieldNames)), m_fileName(std::move(fileName))
{
    if (m_text.lineCount() < HeaderLines)
        throw listIndexFailure(0);
}

LogStorePtr copyLines(const LogStore &from, qint64 count, const std::function<qint64(qint64)> &lineOf)
{
    try {
        qint64 bytes = qint64(HeaderBlank.size());
        for (qint64 i = 0; i < count; ++i)
            bytes += qint64(from.line(lineOf(i)).size()) + 1;
        ByteBuffer text(0);
        text.reserve(bytes);
        std::vector<qint64> starts;
        starts.reserve(size_t(count + LogStore::HeaderLines + 1));
        // Four empty header lines stand where the store expects its header.
        for (int i = 0; i < LogStore::HeaderLines; ++i)
            starts.push_back(i);
        text.append(HeaderBlank);
        for (qint64 i = 0; i < count; ++i) {
            starts.push_back(text.size());
            text.append(from.line(lineOf(i)));
            text.append("\n");
        }
        starts.push_back(text.size());
        return std::make_shared<const LogStore>(LogText(std::move(text), std::move(starts), from.encoding()),
                                                from.fieldNames(), from.fileName());
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFailure();
    }
}

QString LogStore::lineText(qint64 index) const
{
    if (index < 0 || index >= lineCount())
        throw listIndexFailure(index);
    return textOfUtf8(line(index));
}

LoadResult loadLogFile(const QString &path, QByteArrayView ansiCodePage)
{
    try {
        return buildStore(readWholeFile(path), ansiCodePage, path);
    } catch (const Failure &failure) {
        return { nullptr, failure.message() };
    } catch (const std::bad_alloc &) {
        return { nullptr, outOfMemoryFailure().message() };
    }
}

LoadResult loadLogBytes(std::string_view bytes, QByteArrayView ansiCodePage, const QString &fileName)
{
    try {
        return buildStore(ByteBuffer::fromBytes(bytes), ansiCodePage, fileName);
    } catch (const Failure &failure) {
        return { nullptr, failure.message() };
    }
}
