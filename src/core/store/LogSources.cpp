#include "core/store/LogSources.h"

#include "core/base/ByteBuffer.h"
#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "core/store/FileText.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Bytes read between two looks at the progress, the cancel flag and the memory.
constexpr qint64 ReadStep = 16 * 1024 * 1024;
// Bytes of a plain file read at once: small enough that they are still in the cache when cut.
constexpr qint64 Piece = 256 * 1024;
// Files from this size on are read and cut in two halves at once where there are two cores.
constexpr qint64 SplitFrom = 8 * 1024 * 1024;
// What has to stay available for the window and the rest of the system when content grows.
constexpr qint64 MemoryFloor = 128 * 1024 * 1024;

std::mutex memorySourceMutex;
std::function<qint64()> memorySource;

QString causeText(const QString &cause)
{
    qsizetype end = cause.size();
    while (end > 0 && (cause.at(end - 1).isSpace() || cause.at(end - 1) == u'.'))
        --end;
    return cause.left(end);
}

Failure cannotOpen(const QString &path, const QString &cause)
{
    return Failure(Texts::CannotOpenFile.arg(QFileInfo(path).absoluteFilePath(), causeText(cause)));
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
    // Hands the descriptor to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Opens a regular file for reading, with the same failures as a single load.
int openRegularFile(const QString &path, qint64 &size)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw cannotOpen(path, errnoText(errno));
    FileHandle guard(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw cannotOpen(path, errnoText(errno));
    if (S_ISDIR(info.st_mode))
        throw cannotOpen(path, errnoText(EISDIR));
    if (!S_ISREG(info.st_mode))
        throw cannotOpen(path, Texts::NotARegularFile);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = info.st_size;
    return guard.release();
}

// Whether the first bytes are those of a gzip, bzip2, xz or zip file. The marks are checked in
// full, so that a text that merely starts with "BZh" is read as text.
bool looksCompressed(int fd)
{
    unsigned char head[10] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got >= 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 8)
        return true;
    if (got >= 10 && std::memcmp(head, "BZh", 3) == 0 && head[3] >= '1' && head[3] <= '9'
        && (std::memcmp(head + 4, "1AY&SY", 6) == 0 || std::memcmp(head + 4, "\x17rE8P\x90", 6) == 0))
        return true;
    if (got >= 6 && std::memcmp(head, "\xFD" "7zXZ\0", 6) == 0)
        return true;
    return got >= 4 && head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

class ArchiveReader
{
public:
    ArchiveReader(int fd) : m_archive(archive_read_new())
    {
        if (!m_archive)
            throw std::bad_alloc();
        ::lseek(fd, 0, SEEK_SET);
        archive_read_support_filter_gzip(m_archive);
        archive_read_support_filter_bzip2(m_archive);
        archive_read_support_filter_xz(m_archive);
        archive_read_support_format_zip(m_archive);
        archive_read_support_format_tar(m_archive);
        archive_read_support_format_raw(m_archive);
        if (archive_read_open_fd(m_archive, fd, 1024 * 1024) != ARCHIVE_OK)
            fail();
    }
    ~ArchiveReader() { archive_read_free(m_archive); }
    ArchiveReader(const ArchiveReader &) = delete;
    ArchiveReader &operator=(const ArchiveReader &) = delete;

    archive *get() const { return m_archive; }

    // The next entry, or null at the end.
    archive_entry *next()
    {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(m_archive, &entry);
        if (status == ARCHIVE_EOF)
            return nullptr;
        if (status < ARCHIVE_WARN)
            fail();
        return entry;
    }

    [[noreturn]] void fail() const
    {
        const char *text = archive_error_string(m_archive);
        if (archive_errno(m_archive) == ENOMEM)
            throw outOfMemoryFailure();
        throw Failure(text && *text ? causeText(QString::fromUtf8(text)) : Texts::DamagedArchive);
    }

private:
    archive *m_archive;
};

QString entryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *native = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(native);
    return {};
}

bool isFileEntry(archive_entry *entry)
{
    return archive_entry_filetype(entry) == AE_IFREG || archive_entry_filetype(entry) == 0;
}

// Stops a load whose cancel flag is set.
void checkCancel(const std::atomic<bool> *cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Failure(Texts::LoadCancelled);
}

// The failure of a file in a set, or in an archive, which says which file failed.
Failure namingFile(const QString &name, const Failure &failure)
{
    return Failure(Texts::CannotReadFile.arg(name, causeText(failure.message())));
}

// Indexes plain log files whose bytes are their text as they stand (UTF-8 with or without the
// mark, or ASCII in any code page) and keeps them open: the text stays on disk. Reads each file
// once in big pieces, cuts the lines as decodeLogText would and takes a hash of every block.
class Indexer
{
public:
    Indexer(LoadProgress *progress, const std::atomic<bool> *cancel, QByteArrayView ansiCodePage)
        : m_progress(progress), m_cancel(cancel), m_utf8CodePage(isUtf8CodePage(ansiCodePage))
    {
        m_starts.reserve(64 * 1024);
    }
    ~Indexer()
    {
        for (const IndexedFile &file : m_files)
            ::close(file.fd);
    }
    Indexer(const Indexer &) = delete;
    Indexer &operator=(const Indexer &) = delete;

    // Adds the file at `path`; false when its text must be decoded, so that it has to be read into
    // memory. Fails as a load into memory fails; `wrap` names the file in the message.
    bool addFile(const QString &path, bool wrap)
    {
        // A file that does not open says so by itself, as in a load into memory.
        qint64 size = 0;
        FileHandle handle(openRegularFile(path, size));
        try {
            return addOpen(handle, path, size);
        } catch (const Failure &failure) {
            throw wrap ? namingFile(QFileInfo(path).absoluteFilePath(), failure) : failure;
        } catch (const std::bad_alloc &) {
            throw wrap ? namingFile(QFileInfo(path).absoluteFilePath(), outOfMemoryFailure()) : outOfMemoryFailure();
        }
    }

    // The text of the files added; the indexer is empty afterwards.
    LogText take()
    {
        auto file = std::make_shared<const FileText>(std::move(m_files));
        m_files.clear();
        return LogText(std::move(file), std::move(m_starts), m_encoding, std::move(m_fieldLines));
    }

private:
    static constexpr qint64 Piece = 256 * 1024; // a multiple of FileText::HashBlock
    static constexpr qint64 Carry = 16;              // room for the bytes a piece leaves to the next

public:
    // As addFile, for a file open at `handle` of `size` bytes; takes the descriptor when it adds.
    bool addOpen(FileHandle &handle, const QString &path, qint64 size)
    {
        if (looksCompressed(handle.fd()))
            return false;
        unsigned char head[3] = {};
        const ssize_t headBytes = ::pread(handle.fd(), head, sizeof head, 0);
        const bool mark = headBytes == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
        if (headBytes >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
            return false; // UTF-16 is decoded
        // Without the mark, bytes in a code page other than UTF-8 are their text only as ASCII.
        LineCutter cutter(mark || m_utf8CodePage ? LineCutter::Check::Utf8 : LineCutter::Check::Ascii, m_starts,
                          m_fieldLines);

        IndexedFile file;
        file.path = path;
        file.textBegin = m_textEnd;
        file.fileOffset = mark ? 3 : 0;
        if (m_files.empty())
            m_encoding = mark ? TextEncoding::Utf8Mark : TextEncoding::AnsiCodePage;
        cutter.start(file.textBegin);
        file.blockHashes.reserve(size_t(size / FileText::HashBlock + 1));

        // One thread and pieces small enough to stay in the processor's cache while they are read,
        // hashed and cut: on two cores, reading ahead on another thread measured slower, as every
        // byte then went through memory twice more.
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[size_t(Carry + std::min(Piece, size))]);
        unsigned char *const piece = buffer.get() + Carry;
        qint64 at = 0;     // file offset of the piece
        qint64 carry = 0;  // bytes before the piece, left over from the one before
        for (;;) {
            checkCancel(m_cancel);
            const qint64 want = std::min(Piece, size - at);
            qint64 got = 0;
            while (got < want) {
                const ssize_t n = ::pread(handle.fd(), piece + got, size_t(want - got), at + got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw cannotOpen(path, errnoText(errno));
                if (n == 0)
                    break; // the file became shorter while we read it
                got += n;
            }
            for (qint64 block = 0; block < got; block += FileText::HashBlock)
                file.blockHashes.push_back(
                        blockHash(reinterpret_cast<const char *>(piece) + block, std::min(FileText::HashBlock, got - block)));
            const bool last = got < Piece || at + got >= size;
            const qint64 from = at == 0 ? Carry + file.fileOffset : Carry - carry;
            const qint64 end = Carry + got;
            // Offset in the text of buffer byte k: the file's offset less the mark, from textBegin.
            const qint64 delta = file.textBegin + at - Carry - file.fileOffset;
            const qint64 stop = from < end ? cutter.cut(buffer.get(), from, last ? end : std::max(from, end - 8), end, delta)
                                           : from;
            at += got;
            report(at);
            if (cutter.failed()) {
                if (!mark)
                    return false; // bytes to decode: the load reads them into memory
                throw Failure(Texts::NoUnicodeMapping);
            }
            // Past a NUL nothing is text; with the mark the rest must still be valid UTF-8.
            if (last || (cutter.ended() && !mark))
                break;
            carry = end - stop;
            std::memmove(buffer.get() + Carry - carry, buffer.get() + stop, size_t(carry));
        }
        file.sizeAtLoad = at;
        cutter.finish(file.textBegin + std::max<qint64>(at - file.fileOffset, 0));
        file.textEnd = cutter.textEnd();
        m_textEnd = file.textEnd;
        m_doneBefore += size;
        file.fd = handle.release();
        m_files.push_back(std::move(file));
        return true;
    }

private:
    void report(qint64 doneOfFile)
    {
        if (m_progress)
            m_progress->done.store(m_doneBefore + doneOfFile, std::memory_order_relaxed);
    }

    LoadProgress *m_progress;
    const std::atomic<bool> *m_cancel;
    bool m_utf8CodePage;
    ByteBuffer m_starts;
    std::vector<qint64> m_fieldLines;
    std::vector<IndexedFile> m_files;
    TextEncoding m_encoding = TextEncoding::AnsiCodePage;
    qint64 m_textEnd = 0;
    qint64 m_doneBefore = 0;
};

// The memory that the program may use: the physical memory, or less where a limit says so.
qint64 usableMemory()
{
    qint64 usable = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usable = std::min(usable, qint64(limit.rlim_cur));
    if (FILE *max = std::fopen("/sys/fs/cgroup/memory.max", "re")) {
        long long bytes = 0;
        if (std::fscanf(max, "%lld", &bytes) == 1 && bytes > 0)
            usable = std::min(usable, qint64(bytes));
        std::fclose(max);
    }
    return usable;
}

// Joins the files of a load into one text with one line index.
class Joiner
{
public:
    Joiner(LoadProgress *progress, const std::atomic<bool> *cancel, QByteArrayView ansiCodePage)
        : m_progress(progress), m_cancel(cancel), m_ansiCodePage(ansiCodePage)
    {
    }

    // Adds the logs of the file at `path`; `wrap` puts the file's name into the message of a failure.
    void addFile(const QString &path, bool wrap)
    {
        qint64 size = 0;
        const FileHandle file(openRegularFile(path, size));
        const bool compressed = looksCompressed(file.fd());
        // An archive's files have names of their own, so its failures always say which one failed.
        wrap = wrap || compressed;
        try {
            if (compressed)
                addArchive(file.fd(), path, size);
            else
                addPlain(file.fd(), path, size);
        } catch (const Failure &failure) {
            throw wrap ? namingFile(m_failingName, failure) : failure;
        } catch (const std::bad_alloc &) {
            throw wrap ? namingFile(m_failingName, outOfMemoryFailure()) : outOfMemoryFailure();
        }
        m_doneBefore += size;
        report(0);
    }

    // Makes room for `bytes` of text at once: growing piece by piece could move the buffer, and a
    // moved buffer loses the huge pages that make filling it fast.
    void reserve(qint64 bytes, qint64 files)
    {
        m_text.reserve(bytes);
        // What each file's decoding asks for, summed: it never has to move the index.
        m_starts.reserve(size_t(bytes / 128 + 16 * files + 1));
        adviseHugePages(m_starts.data(), qint64(m_starts.capacity() * sizeof(qint64)));
    }

    // Reads the first files of `paths`, a set in name order whose text the reserved buffer holds,
    // as one file of the same bytes is read: in two halves on two threads, the second starting at
    // the first line past the middle of all their bytes, whichever file that lies in. A set read
    // file by file, each in halves, paid a thread, a second index and a wait at every file, and
    // measured half as slow again as one file. Returns how many files it added: the rest, from any
    // that is not plain UTF-8, does not open, ends early or fails, go through addFile as before.
    qsizetype addSet(const QStringList &paths)
    {
        if (paths.size() < 2 || m_text.size() != 0 || std::thread::hardware_concurrency() < 2)
            return 0;
        std::deque<FileHandle> handles;
        std::vector<SetFile> files;
        qint64 total = 0; // bytes of text
        for (const QString &path : paths) {
            qint64 size = 0;
            try {
                handles.emplace_back(openRegularFile(path, size));
            } catch (const Failure &) {
                return 0;
            }
            const int fd = handles.back().fd();
            if (looksCompressed(fd))
                return 0;
            unsigned char head[3] = {};
            const ssize_t headBytes = ::pread(fd, head, sizeof head, 0);
            const bool mark = headBytes == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
            if ((headBytes >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
                || (!mark && !isUtf8CodePage(m_ansiCodePage)))
                return 0;
            const qint64 skip = mark ? 3 : 0;
            files.push_back({ path, fd, size, skip, total, total + std::max<qint64>(size - skip, 0) });
            total = files.back().end;
        }
        if (total < SplitFrom || m_text.capacity() < total)
            return 0;
        try {
            checkMemory(total);
        } catch (const Failure &) {
            return 0;
        }
        // The file that holds the middle, and the piece end in it where the second half starts.
        const qint64 half = total / 2;
        size_t split = 0;
        while (files[split].end <= half)
            ++split;
        const SetFile &at = files[split];
        const qint64 middle = std::max(at.skip, (half - at.begin + at.skip) / Piece * Piece);

        m_text.resize(total);
        m_fileDone.store(0, std::memory_order_relaxed);
        char *const text = m_text.data();
        SetTail tail;
        auto publish = [&tail](qint64 start, qint64 seen) { tail.point.publish(start, seen); };
        auto readTail = [&] {
            try {
                readSetTail(files, split, middle, total, tail, publish);
            } catch (...) {
                publish(-1, -1); // what failed is read again alone, and fails there if it still does
            }
        };
        std::thread worker;
        try {
            worker = std::thread(readTail);
        } catch (const std::system_error &) {
            return 0;
        }
        HalfJoin join { worker, tail.point.stop };

        // What is added stops before file `next`, whose text starts at its planned place.
        auto added = [&](size_t next) {
            join.now();
            const qint64 end = next < files.size() ? files[next].begin : total;
            m_text.resize(end);
            for (size_t i = 0; i < next; ++i)
                m_doneBefore += files[i].size;
            m_fileDone.store(0, std::memory_order_relaxed);
            if (next > 0 && m_first)
                m_encoding = files[0].skip ? TextEncoding::Utf8Mark : TextEncoding::AnsiCodePage;
            m_first = m_first && next == 0;
            return qsizetype(next);
        };
        try {
            for (size_t i = 0; i < split; ++i) {
                const SetFile &file = files[i];
                m_failingName = QFileInfo(file.path).absoluteFilePath();
                const size_t indexedBefore = m_starts.size();
                const size_t fieldLinesBefore = m_fieldLines.size();
                if (!readWholeSetFile(file, m_starts, m_fieldLines, nullptr)) {
                    join.stopNow();
                    m_starts.resize(indexedBefore);
                    m_fieldLines.resize(fieldLinesBefore);
                    return added(i);
                }
            }
            m_failingName = QFileInfo(at.path).absoluteFilePath();
            const size_t indexedBefore = m_starts.size();
            const size_t fieldLinesBefore = m_fieldLines.size();
            m_fileDone.fetch_add(at.skip, std::memory_order_relaxed);
            AppendedCut cut(m_text, at.begin, at.end - at.begin, m_starts, m_fieldLines);
            const qint64 delta = at.begin - at.skip;
            const qint64 readTo = readPart(at.fd, at.path, text + at.begin, at.skip, middle, [&](qint64 offset) {
                cut.cut(delta + offset - 8, delta + offset);
            });
            tail.point.wait();
            if (tail.point.split >= 0 && readTo == middle)
                cut.cut(tail.point.split, tail.point.seen);
            join.now();
            if (readTo < middle || !tail.splitOk || cut.failed() || cut.nul() >= 0) {
                m_starts.resize(indexedBefore);
                m_fieldLines.resize(fieldLinesBefore);
                return added(split);
            }
            // The split file's lines from the second half on; none when no line starts there.
            if (m_starts.back() == tail.starts.front())
                appendTail(tail, 1, tail.splitStarts, 0, tail.splitFieldLines, qint64(m_starts.size()) - 1);
            cut.finish(at.end);
            Q_ASSERT(m_starts.back() == tail.starts[tail.splitStarts - 1]);
            if (!tail.after.empty())
                appendTail(tail, tail.splitStarts, tail.after.back().first, tail.splitFieldLines,
                           tail.after.back().second, qint64(m_starts.size()) - qint64(tail.splitStarts));
            return added(split + 1 + tail.after.size());
        } catch (const Failure &failure) {
            throw namingFile(m_failingName, failure);
        } catch (const std::bad_alloc &) {
            throw namingFile(m_failingName, outOfMemoryFailure());
        }
    }

    // The joined text; the joiner is empty afterwards.
    LogText take()
    {
        m_text.shrinkToFit();
        return LogText(std::move(m_text), std::move(m_starts), m_encoding, std::move(m_fieldLines));
    }

private:
    void addPlain(int fd, const QString &path, qint64 size)
    {
        m_failingName = QFileInfo(path).absoluteFilePath();
        const qint64 begin = m_text.size();
        checkMemory(size);
        m_fileDone.store(0, std::memory_order_relaxed);
        unsigned char head[3] = {};
        const ssize_t headBytes = ::pread(fd, head, sizeof head, 0);
        const bool mark = headBytes == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
        const bool utf16 = headBytes >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF));
        if (utf16 || (!mark && !isUtf8CodePage(m_ansiCodePage))) {
            // Text that is converted gets a buffer of its own anyway: read it whole, then decode.
            m_text.resize(begin + size);
            m_text.resize(begin + readPart(fd, path, m_text.data() + begin, 0, size, [](qint64) { }));
            decode(begin);
            return;
        }
        // UTF-8 as it stands: read straight into the buffer that the text keeps (the mark left out),
        // each piece cut into lines right after it is read, while it is still in the processor's cache.
        const qint64 skip = mark ? 3 : 0;
        m_fileDone.store(skip, std::memory_order_relaxed);
        const qint64 bytes = std::max<qint64>(size - skip, 0);
        m_text.resize(begin + bytes);
        const size_t indexedBefore = m_starts.size();
        const size_t fieldLinesBefore = m_fieldLines.size();
        std::optional<AppendedCut> cut;
        cut.emplace(m_text, begin, bytes, m_starts, m_fieldLines);
        qint64 end = -1;     // the end of the file's bytes in the text
        qint64 textEnd = -1; // a NUL that the second half found
        bool failed = false;
        if (bytes >= SplitFrom && std::thread::hardware_concurrency() >= 2)
            end = cutInHalves(fd, path, skip, size, begin, *cut, failed, textEnd);
        if (end < 0) {
            // One pass; also after a file that became shorter while two threads read it.
            m_starts.resize(indexedBefore);
            m_fieldLines.resize(fieldLinesBefore);
            cut.emplace(m_text, begin, bytes, m_starts, m_fieldLines);
            textEnd = -1;
            char *const into = m_text.data() + begin;
            end = begin - skip + readPart(fd, path, into, skip, size, [&](qint64 offset) {
                cut->cut(begin - skip + offset - 8, begin - skip + offset);
            });
            cut->cut(end, end);
            failed = cut->failed();
        }
        m_text.resize(end);
        if (failed) {
            if (mark)
                throw Failure(Texts::NoUnicodeMapping);
            // Not UTF-8 after all: decoded as a whole, as is the rare case.
            m_starts.resize(indexedBefore);
            m_fieldLines.resize(fieldLinesBefore);
            decode(begin);
            return;
        }
        m_text.resize(cut->finish(textEnd >= 0 ? textEnd : end));
        if (m_first)
            m_encoding = mark ? TextEncoding::Utf8Mark : TextEncoding::AnsiCodePage;
        m_first = false;
    }

    // A file of a set read as one text: where its text goes if it is read whole.
    struct SetFile
    {
        QString path;
        int fd;
        qint64 size;  // at the open
        qint64 skip;  // the mark's bytes
        qint64 begin; // its text's place
        qint64 end;
    };

    // Where the second half's first line starts, handed from its thread to the first half's, whose
    // cut ends there; and the flag that stops the second half early.
    struct SplitPoint
    {
        std::atomic<bool> stop { false };
        std::mutex mutex;
        std::condition_variable ready;
        bool published = false;
        qint64 split = -1; // where the first line starts (text offset); -1 when the half failed
        qint64 seen = -1;  // the end of the bytes read then

        // The first call counts.
        void publish(qint64 start, qint64 end)
        {
            const std::lock_guard lock(mutex);
            if (published)
                return;
            published = true;
            split = start;
            seen = end;
            ready.notify_one();
        }
        void wait()
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [this] { return published; });
        }
    };

    // The first line start behind the middle of what two threads read: after a LF, which is never
    // part of a character nor the first byte of a CR LF. Looks in the bytes read up to `end`, and on
    // from there at the next call; -1 while there is none yet.
    struct LineStartSearch
    {
        const char *text;
        qint64 from;
        qint64 before(qint64 end)
        {
            const void *lf = std::memchr(text + from, '\n', size_t(end - from));
            if (!lf)
                return -1;
            from = static_cast<const char *>(lf) - text;
            return from + 1;
        }
    };

    // The second half's thread ends before the first half's leaves, whatever stops it.
    struct HalfJoin
    {
        std::thread &thread;
        std::atomic<bool> &stop;
        void now()
        {
            if (thread.joinable())
                thread.join();
        }
        void stopNow()
        {
            stop.store(true, std::memory_order_relaxed);
            now();
        }
        ~HalfJoin() { stopNow(); }
    };

    // What the thread that reads the second half of a set hands over.
    struct SetTail
    {
        std::vector<qint64> starts;     // from the line that starts the half on
        std::vector<qint64> fieldLines; // as indexes into `starts`
        bool splitOk = false;           // whether the rest of the split file is read and cut
        size_t splitStarts = 0;         // the sizes of both once it is, its end the last start
        size_t splitFieldLines = 0;
        std::vector<std::pair<size_t, size_t>> after; // the same after each later file taken whole
        SplitPoint point;
    };

    // Reads and cuts a file of a set whole into its place. False when it ended early, is not valid
    // UTF-8 or holds a NUL: it is then read again alone, as ever, and the text behind it moves.
    bool readWholeSetFile(const SetFile &file, std::vector<qint64> &starts, std::vector<qint64> &fieldLines,
                          const std::atomic<bool> *stop)
    {
        m_fileDone.fetch_add(file.skip, std::memory_order_relaxed);
        AppendedCut cut(m_text, file.begin, file.end - file.begin, starts, fieldLines);
        const qint64 delta = file.begin - file.skip;
        const qint64 readTo = readPart(file.fd, file.path, m_text.data() + file.begin, file.skip, file.size, [&](qint64 offset) {
            if (stop && stop->load(std::memory_order_relaxed))
                throw Stopped();
            cut.cut(delta + offset - 8, delta + offset);
        });
        cut.cut(delta + readTo, delta + readTo);
        if (readTo < file.size || cut.failed() || cut.nul() >= 0)
            return false;
        cut.finish(file.end);
        return true;
    }

    // On the second thread: the split file from `middle` on, then the files behind it whole, until
    // one is not as planned. Hands over where its lines start once it knows.
    template<typename PublishFn>
    void readSetTail(const std::vector<SetFile> &files, size_t split, qint64 middle, qint64 total, SetTail &tail,
                     PublishFn &&publish)
    {
        const SetFile &at = files[split];
        char *const text = m_text.data();
        const qint64 delta = at.begin - at.skip;
        LineStartSearch search { text, delta + middle };
        auto splitBefore = [&search](qint64 end) { return search.before(end); };
        std::optional<AppendedCut> cut;
        auto startCut = [&](qint64 start, qint64 end) {
            publish(start, end);
            tail.starts.push_back(start);
            // Room for the index of all the files behind too.
            cut.emplace(m_text, start, total - start, tail.starts, tail.fieldLines);
        };
        const qint64 readTo = readPart(at.fd, at.path, text + delta + middle, middle, at.size, [&](qint64 offset) {
            if (tail.point.stop.load(std::memory_order_relaxed))
                throw Stopped();
            const qint64 end = delta + offset;
            if (!cut) {
                const qint64 start = splitBefore(end);
                // The first half's cut looks 8 bytes behind the line start.
                if (start < 0 || start + 8 > end)
                    return;
                startCut(start, end);
            }
            cut->cut(end - 8, end);
        });
        const qint64 end = delta + readTo;
        if (!cut) {
            const qint64 start = splitBefore(end);
            if (start >= 0) {
                startCut(start, end);
            } else {
                // No line starts in the rest of the file: the half starts with the next file.
                publish(end, end);
                tail.starts.reserve(size_t((total - end) / 128 + 16 * files.size() + 1));
                adviseHugePages(tail.starts.data(), qint64(tail.starts.capacity() * sizeof(qint64)));
                tail.starts.push_back(end);
            }
        }
        if (cut)
            cut->cut(end, end);
        if (readTo < at.size || (cut && (cut->failed() || cut->nul() >= 0)))
            return;
        if (tail.starts.back() != end)
            tail.starts.push_back(end);
        tail.splitStarts = tail.starts.size();
        tail.splitFieldLines = tail.fieldLines.size();
        tail.splitOk = true;
        for (size_t i = split + 1; i < files.size(); ++i) {
            if (!readWholeSetFile(files[i], tail.starts, tail.fieldLines, &tail.point.stop))
                return;
            tail.after.emplace_back(tail.starts.size(), tail.fieldLines.size());
        }
    }

    // Appends the second half's line starts from..to and field lines fieldFrom..fieldTo, its index
    // i being the log's base + i.
    void appendTail(SetTail &tail, size_t from, size_t to, size_t fieldFrom, size_t fieldTo, qint64 base)
    {
        for (size_t i = fieldFrom; i < fieldTo; ++i)
            m_fieldLines.push_back(base + tail.fieldLines[i]);
        // In steps, each giving its pages back once copied, so that the index is never there twice.
        constexpr size_t Step = 256 * 1024;
        qint64 *const starts = tail.starts.data();
        for (size_t i = from; i < to; i += Step) {
            const size_t n = std::min(Step, to - i);
            m_starts.insert(m_starts.end(), starts + i, starts + i + n);
            releasePages(starts + i, qint64(n * sizeof(qint64)));
        }
    }

    // What the thread that reads the second half of a file hands over.
    struct SecondHalf
    {
        std::vector<qint64> starts;     // from the line that starts the half on
        std::vector<qint64> fieldLines; // as indexes into `starts`
        std::optional<AppendedCut> cut;
        qint64 readTo = 0; // the file offset that its read reached
        std::exception_ptr error;
        SplitPoint point;
    };
    struct Stopped
    {
    };

    // Reads and cuts a UTF-8 file of `size` bytes whose text (from file offset `skip`) goes to
    // `begin` on two threads: this one the first half, another one the second from the first line
    // that starts in it on, which it hands over to this one's cut. Returns the end of the file's
    // bytes in the text; -1 when the file became shorter meanwhile, to be read again in one pass.
    qint64 cutInHalves(int fd, const QString &path, qint64 skip, qint64 size, qint64 begin, AppendedCut &cut, bool &failed,
                       qint64 &textEnd)
    {
        const qint64 middle = std::max(skip, (skip + size) / 2 / Piece * Piece);
        const qint64 delta = begin - skip; // the text offset of file offset 0
        char *const text = m_text.data();
        SecondHalf second;
        auto publish = [&second](qint64 split, qint64 seen) { second.point.publish(split, seen); };
        auto readSecond = [&] {
            try {
                LineStartSearch search { text, delta + middle };
                auto splitBefore = [&search](qint64 end) { return search.before(end); };
                auto startCut = [&](qint64 split, qint64 end) {
                    publish(split, end);
                    second.starts.push_back(split);
                    second.cut.emplace(m_text, split, size - middle, second.starts, second.fieldLines);
                };
                second.readTo = readPart(fd, path, text + delta + middle, middle, size, [&](qint64 offset) {
                    if (second.point.stop.load(std::memory_order_relaxed))
                        throw Stopped();
                    const qint64 end = delta + offset;
                    if (!second.cut) {
                        const qint64 split = splitBefore(end);
                        // The first half's cut looks 8 bytes behind the line start.
                        if (split < 0 || split + 8 > end)
                            return;
                        startCut(split, end);
                    }
                    second.cut->cut(end - 8, end);
                });
                const qint64 end = delta + second.readTo;
                if (!second.cut) {
                    const qint64 split = splitBefore(end);
                    if (split < 0) {
                        publish(end, end);
                        return;
                    }
                    startCut(split, end);
                }
                second.cut->cut(end, end);
            } catch (...) {
                second.error = std::current_exception();
                publish(-1, -1);
            }
        };
        std::thread worker;
        try {
            worker = std::thread(readSecond);
        } catch (const std::system_error &) {
            return -1; // no thread to be had: one pass
        }
        HalfJoin join { worker, second.point.stop };

        const qint64 readTo = readPart(fd, path, text + begin, skip, middle, [&](qint64 offset) {
            cut.cut(delta + offset - 8, delta + offset);
        });
        second.point.wait();
        if (second.point.split >= 0 && readTo == middle)
            cut.cut(second.point.split, second.point.seen);
        // Once the thread has ended, every byte and line start of its half is ours.
        join.now();
        if (second.error)
            std::rethrow_exception(second.error);
        if (readTo < middle || second.readTo < size)
            return -1;
        failed = cut.failed() || (second.cut && second.cut->failed());
        // Behind a NUL nothing is text: the second half's lines count only when the first has none.
        if (!failed && second.cut && cut.nul() < 0) {
            Q_ASSERT(m_starts.back() == second.starts.front());
            const qint64 base = qint64(m_starts.size()) - 1;
            for (const qint64 line : second.fieldLines)
                m_fieldLines.push_back(base + line);
            // In steps, each giving its pages back once copied, so that the index is never there twice.
            constexpr size_t Step = 256 * 1024;
            const qint64 *const from = second.starts.data();
            for (size_t i = 1; i < second.starts.size(); i += Step) {
                const size_t n = std::min(Step, second.starts.size() - i);
                m_starts.insert(m_starts.end(), from + i, from + i + n);
                releasePages(const_cast<qint64 *>(from + i), qint64(n * sizeof(qint64)));
            }
            textEnd = second.cut->nul();
        }
        return delta + size;
    }

    // Reads the file's bytes from..to into `into`, which stands for offset `from`, in pieces that
    // stay in the cache and end at multiples of Piece, and calls piece(offset) with the offset read
    // to after each. Returns where the read ended: before `to` when the file became shorter while
    // it was read; a file that grew is read as it was at the open. Any thread may call it.
    template<typename PieceFn>
    qint64 readPart(int fd, const QString &path, char *into, qint64 from, qint64 to, PieceFn &&piece)
    {
        qint64 done = from;
        while (done < to) {
            checkCancel(m_cancel);
            const qint64 step = std::min(to - done, Piece - done % Piece);
            const ssize_t got = ::pread(fd, into + (done - from), size_t(step), done);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw cannotOpen(path, errnoText(errno));
            }
            if (got == 0)
                break;
            done += got;
            report(m_fileDone.fetch_add(got, std::memory_order_relaxed) + got);
            piece(done);
        }
        return done;
    }

    void addArchive(int fd, const QString &path, qint64 size)
    {
        const QString archivePath = QFileInfo(path).absoluteFilePath();
        m_failingName = archivePath;
        // First the names, then the files in name order. A zip's names come from its directory at the
        // end, so the first pass costs little; a compressed single file is read at once.
        std::vector<std::pair<QString, qint64>> files;
        {
            ArchiveReader reader(fd);
            qint64 index = 0;
            while (archive_entry *entry = reader.next()) {
                if (archive_format(reader.get()) == ARCHIVE_FORMAT_RAW) {
                    m_failingName = archivePath;
                    readEntry(reader, size);
                    return;
                }
                if (isFileEntry(entry))
                    files.emplace_back(entryName(entry), index);
                ++index;
                checkCancel(m_cancel);
            }
        }
        if (files.empty())
            throw Failure(Texts::ArchiveHoldsNoFile);
        std::stable_sort(files.begin(), files.end(),
                         [](const auto &a, const auto &b) { return naturalLess(a.first, b.first); });

        // Reads the wanted entries in turn, starting the archive again whenever the next one lies behind.
        size_t wanted = 0;
        while (wanted < files.size()) {
            ArchiveReader reader(fd);
            qint64 index = 0;
            while (wanted < files.size()) {
                archive_entry *entry = reader.next();
                if (!entry)
                    throw Failure(Texts::DamagedArchive);
                if (index == files[wanted].second) {
                    m_failingName = archivePath + u'/' + files[wanted].first;
                    readEntry(reader, size);
                    ++wanted;
                    if (wanted < files.size() && files[wanted].second <= index)
                        break;
                }
                ++index;
            }
        }
    }

    void readEntry(ArchiveReader &reader, qint64 archiveSize)
    {
        const qint64 begin = m_text.size();
        for (;;) {
            checkCancel(m_cancel);
            checkMemory(ReadStep);
            const qint64 at = m_text.size();
            m_text.resize(at + ReadStep);
            const la_ssize_t got = archive_read_data(reader.get(), m_text.data() + at, size_t(ReadStep));
            if (got < 0) {
                m_text.resize(at);
                reader.fail();
            }
            m_text.resize(at + got);
            if (got == 0)
                break;
            report(std::min<qint64>(archive_filter_bytes(reader.get(), -1), archiveSize));
        }
        decode(begin);
    }

    void decode(qint64 begin)
    {
        const TextEncoding encoding = decodeAppendedFile(m_text, begin, m_ansiCodePage, m_starts, m_fieldLines);
        if (m_first)
            m_encoding = encoding;
        m_first = false;
    }

    // Content about to grow by `bytes`: fails before the system would have to end the program.
    void checkMemory(qint64 bytes) const
    {
        const qint64 available = availableMemoryBytes();
        if (available >= 0 && available - bytes < MemoryFloor)
            throw outOfMemoryFailure();
    }

    // Any thread may report: the figure only grows.
    void report(qint64 doneOfFile)
    {
        if (!m_progress)
            return;
        const qint64 done = m_doneBefore + doneOfFile;
        qint64 shown = m_progress->done.load(std::memory_order_relaxed);
        while (done > shown && !m_progress->done.compare_exchange_weak(shown, done, std::memory_order_relaxed)) {
        }
    }

    LoadProgress *m_progress;
    const std::atomic<bool> *m_cancel;
    QByteArrayView m_ansiCodePage;
    ByteBuffer m_text;
    std::vector<qint64> m_starts { 0 };
    std::vector<qint64> m_fieldLines;
    TextEncoding m_encoding = TextEncoding::AnsiCodePage;
    bool m_first = true;
    qint64 m_doneBefore = 0;
    std::atomic<qint64> m_fileDone { 0 }; // bytes of the file read so far, by either thread
    QString m_failingName;
};

qint64 systemAvailableMemory()
{
    FILE *info = std::fopen("/proc/meminfo", "re");
    if (!info)
        return -1;
    char line[256];
    qint64 kib = -1;
    while (std::fgets(line, sizeof line, info)) {
        if (std::strncmp(line, "MemAvailable:", 13) == 0) {
            kib = std::atoll(line + 13);
            break;
        }
    }
    std::fclose(info);
    return kib < 0 ? -1 : kib * 1024;
}

} // namespace

bool naturalLess(const QString &a, const QString &b)
{
    auto compare = [](const QString &x, const QString &y, bool foldCase) {
        qsizetype i = 0, j = 0;
        while (i < x.size() && j < y.size()) {
            if (x.at(i).isDigit() && y.at(j).isDigit()) {
                qsizetype ei = i, ej = j;
                while (ei < x.size() && x.at(ei).isDigit())
                    ++ei;
                while (ej < y.size() && y.at(ej).isDigit())
                    ++ej;
                // Leading zeros say nothing of the value; the longer run of significant digits is larger.
                qsizetype si = i, sj = j;
                while (si + 1 < ei && x.at(si) == u'0')
                    ++si;
                while (sj + 1 < ej && y.at(sj) == u'0')
                    ++sj;
                if (ei - si != ej - sj)
                    return ei - si < ej - sj ? -1 : 1;
                if (const int c = QStringView(x).sliced(si, ei - si).compare(QStringView(y).sliced(sj, ej - sj)))
                    return c;
                i = ei;
                j = ej;
                continue;
            }
            const QChar cx = foldCase ? x.at(i).toCaseFolded() : x.at(i);
            const QChar cy = foldCase ? y.at(j).toCaseFolded() : y.at(j);
            if (cx != cy)
                return cx < cy ? -1 : 1;
            ++i;
            ++j;
        }
        if (i < x.size())
            return 1;
        return j < y.size() ? -1 : 0;
    };
    if (const int c = compare(a, b, true))
        return c < 0;
    if (const int c = compare(a, b, false))
        return c < 0;
    return a < b;
}

QStringList inNameOrder(QStringList paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        const QString nameA = QFileInfo(a).fileName();
        const QString nameB = QFileInfo(b).fileName();
        if (naturalLess(nameA, nameB))
            return true;
        if (naturalLess(nameB, nameA))
            return false;
        return naturalLess(a, b);
    });
    return paths;
}

LoadResult loadLogFiles(const QStringList &paths, LoadProgress *progress, const std::atomic<bool> *cancel,
                        QByteArrayView ansiCodePage)
{
    try {
        // A log released just before is still being given back: the memory it frees counts here.
        waitForReleasedBuffers();
        const QStringList ordered = inNameOrder(paths);
        qint64 total = 0;
        for (const QString &path : ordered)
            total += std::max<qint64>(QFileInfo(path).size(), 0);
        if (progress) {
            progress->total.store(total);
            progress->done.store(0);
        }
        // A single plain file fails with the messages of a single load; in a set the file is named.
        const bool wrap = ordered.size() > 1;
        if (keepsLogsOnDisk(total)) {
            Indexer indexer(progress, cancel, ansiCodePage);
            bool onDisk = true;
            for (const QString &path : ordered) {
                if (!indexer.addFile(path, wrap)) {
                    onDisk = false; // some file's text has to be decoded: all are read into memory
                    break;
                }
            }
            if (onDisk)
                return { std::make_shared<const LogStore>(indexer.take(), ordered.value(0)), {} };
            if (progress)
                progress->done.store(0);
        }
        Joiner joiner(progress, cancel, ansiCodePage);
        qsizetype added = 0;
        if (ordered.size() > 1 && availableMemoryBytes() - total >= MemoryFloor) {
            joiner.reserve(total, ordered.size());
            added = joiner.addSet(ordered);
        }
        for (qsizetype i = added; i < ordered.size(); ++i)
            joiner.addFile(ordered.at(i), wrap);
        LogText text = joiner.take();
        return { std::make_shared<const LogStore>(std::move(text), ordered.value(0)), {} };
    } catch (const Failure &failure) {
        return { nullptr, failure.message() };
    } catch (const std::bad_alloc &) {
        return { nullptr, outOfMemoryFailure().message() };
    }
}

qint64 availableMemoryBytes()
{
    {
        const std::lock_guard lock(memorySourceMutex);
        if (memorySource)
            return memorySource();
    }
    return systemAvailableMemory();
}

void setAvailableMemorySource(std::function<qint64()> source)
{
    const std::lock_guard lock(memorySourceMutex);
    memorySource = std::move(source);
}

std::optional<LoadResult> indexLogBytes(std::string_view bytes, QByteArrayView ansiCodePage, const QString &fileName)
{
    try {
        FileHandle handle(::memfd_create("ostrevan-log", MFD_CLOEXEC));
        if (handle.fd() < 0)
            return std::nullopt;
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(handle.fd(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            done += size_t(n);
        }
        Indexer indexer(nullptr, nullptr, ansiCodePage);
        if (!indexer.addOpen(handle, fileName, qint64(bytes.size())))
            return std::nullopt;
        return LoadResult { std::make_shared<const LogStore>(indexer.take(), fileName), {} };
    } catch (const Failure &failure) {
        return LoadResult { nullptr, failure.message() };
    } catch (const std::bad_alloc &) {
        return LoadResult { nullptr, outOfMemoryFailure().message() };
    }
}

bool logsStayOnDisk(qint64 bytes, qint64 usableMemory, qint64 availableMemory)
{
    return (usableMemory > 0 && bytes > usableMemory / 4) || (availableMemory >= 0 && bytes > availableMemory);
}

bool keepsLogsOnDisk(qint64 bytes)
{
    const QByteArray forced = qgetenv("OSTREVAN_STORE_FORM");
    if (forced == "index")
        return true;
    if (forced == "memory")
        return false;
    return logsStayOnDisk(bytes, usableMemory(), availableMemoryBytes());
}

namespace {

// A store of one file's bytes held in memory.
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

} // namespace

LoadResult loadLogFile(const QString &path, QByteArrayView ansiCodePage)
{
    // One file is a set of one: the same reading, the same checks and the same messages.
    return loadLogFiles({ path }, nullptr, nullptr, ansiCodePage);
}

LoadResult loadLogBytes(std::string_view bytes, QByteArrayView ansiCodePage, const QString &fileName)
{
    try {
        if (keepsLogsOnDisk(qint64(bytes.size()))) {
            if (std::optional<LoadResult> onDisk = indexLogBytes(bytes, ansiCodePage, fileName))
                return std::move(*onDisk);
        }
        return buildStore(ByteBuffer::fromBytes(bytes), ansiCodePage, fileName);
    } catch (const Failure &failure) {
        return { nullptr, failure.message() };
    }
}
