#include "core/store/LogSources.h"

#include "core/base/ByteBuffer.h"
#include "core/base/Failure.h"
#include "core/base/ReadFile.h"
#include "core/base/Texts.h"
#include "core/store/FileText.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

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
// Files from this size on are read and cut in parts at once where there are two cores or more.
constexpr qint64 SplitFrom = 8 * 1024 * 1024;
// The least bytes of a part, and the most parts: more threads than that stopped paying.
constexpr qint64 PartBytes = 4 * 1024 * 1024;
constexpr int MaxParts = 8;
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
    ReadFile file(path);
    if (!file.isOpen())
        throw cannotOpen(path, file.errorString());
    size = file.size();
    return file.release();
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

// How many parts `bytes` of text are read in at once: one per core, up to MaxParts, and none
// smaller than PartBytes. OSTREVAN_LOAD_PARTS forces a number, for tests.
int partsFor(qint64 bytes)
{
    const int forced = qEnvironmentVariableIntValue("OSTREVAN_LOAD_PARTS");
    if (forced > 0)
        return forced;
    // The cores this process may run on, not all the machine has: a container or taskset
    // may give it fewer.
    const int cores = QThread::idealThreadCount();
    if (bytes < SplitFrom || cores < 2)
        return 1;
    return int(std::clamp<qint64>(bytes / PartBytes, 2, std::min(cores, MaxParts)));
}

// Indexes plain log files whose bytes are their text as they stand (UTF-8 with or without the
// mark, or ASCII in any code page) and keeps them open: the text stays on disk. Reads each file
// once in big pieces (a big file in shares on threads of their own, as a load into memory reads
// its parts), cuts the lines as decodeLogText would and takes a hash of every block.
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
        const LineCutter::Check check = mark || m_utf8CodePage ? LineCutter::Check::Utf8 : LineCutter::Check::Ascii;

        IndexedFile file;
        file.path = path;
        file.textBegin = m_textEnd;
        file.fileOffset = mark ? 3 : 0;
        if (m_files.empty())
            m_encoding = mark ? TextEncoding::Utf8Mark : TextEncoding::AnsiCodePage;
        if (const int count = partsFor(size); count >= 2) {
            const Outcome outcome = addInShares(handle.fd(), path, check, mark, file, size, count);
            if (outcome == Outcome::Decode)
                return false;
            if (outcome == Outcome::Added) {
                m_textEnd = file.textEnd;
                m_doneBefore += size;
                file.fd = handle.release();
                m_files.push_back(std::move(file));
                return true;
            }
        }
        LineCutter cutter(check, m_starts, m_fieldLines);
        cutter.start(file.textBegin);
        file.blockHashes.reserve(size_t(size / FileText::HashBlock + 1));

        // One pass, pieces small enough to stay in the processor's cache while they are read,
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
    enum class Outcome { Added, Decode, Again };

    // One share of a file indexed on a thread of its own: it hashes the blocks of file offsets
    // lo..hi and cuts the lines from the first that starts behind a LF in there, through the first
    // LF from hi on (where the next share's first line starts) or to the end of the file.
    struct Share
    {
        qint64 lo = 0;
        qint64 hi = 0;
        ByteBuffer starts;              // text offsets; the first share's go straight to the index
        std::vector<qint64> fieldLines; // as indexes into `starts`
        std::vector<quint64> hashes;    // of the blocks lo..hi
        std::vector<quint64> beyond;    // of the blocks from hi on that its last line reached into
        std::unique_ptr<unsigned char[]> buffer;
        bool cutting = false;           // whether a line starts in lo..hi (the first share's always)
        bool toEnd = false;             // whether its cut reached the end of the file
        // What ends the file's index here; the first share that found one decides.
        bool nul = false;
        bool failed = false;
        bool shorter = false;           // the file became shorter while it was read
        std::exception_ptr error;
        bool stopped() const { return nul || failed || shorter || error; }
    };
    struct Stopped
    {
    };

    // Indexes the file in `count` shares at once, the first on this thread, and joins their
    // indexes and hashes, which are what one pass gives. Again when one pass has to tell what the
    // file holds: a NUL, a file that became shorter or changed while it was read, no thread.
    Outcome addInShares(int fd, const QString &path, LineCutter::Check check, bool mark, IndexedFile &file,
                        qint64 size, int count)
    {
        std::deque<Share> shares;
        shares.resize(size_t(count));
        qint64 lo = 0;
        for (int p = 0; p < count; ++p) {
            const qint64 hi = p + 1 == count ? size : std::max(lo, size * (p + 1) / count / Piece * Piece);
            Share &share = shares[size_t(p)];
            share.lo = lo;
            share.hi = hi;
            lo = hi;
            // Taken here: a thread's first malloc makes it an arena, 64 MiB of address space each,
            // which a process under a limit of its address space cannot spare.
            share.buffer.reset(new unsigned char[size_t(Carry + Piece)]);
            share.hashes.reserve(size_t((hi - share.lo) / FileText::HashBlock + 1));
            share.beyond.reserve(64);
            share.fieldLines.reserve(64);
        }
        const qint64 startsBefore = m_starts.size();
        const size_t fieldLinesBefore = m_fieldLines.size();
        m_fileDone.store(0, std::memory_order_relaxed);
        std::atomic<int> firstStop { count }; // shares behind the first that stopped need not go on
        auto run = [&](int p) {
            Share &share = shares[size_t(p)];
            try {
                indexShare(fd, path, check, file, size, share, p, firstStop);
            } catch (const Stopped &) {
                return;
            } catch (...) {
                share.error = std::current_exception();
            }
            if (share.stopped()) {
                int seen = firstStop.load(std::memory_order_relaxed);
                while (p < seen && !firstStop.compare_exchange_weak(seen, p, std::memory_order_relaxed)) {
                }
            }
        };
        {
            std::vector<std::thread> threads;
            struct Joined
            {
                std::vector<std::thread> &threads;
                ~Joined()
                {
                    for (std::thread &thread : threads)
                        thread.join();
                }
            } joined { threads };
            threads.reserve(size_t(count - 1));
            bool started = true;
            try {
                for (int p = 1; p < count; ++p)
                    threads.emplace_back(run, p);
            } catch (const std::system_error &) {
                firstStop.store(-1, std::memory_order_relaxed);
                started = false;
            }
            if (started)
                run(0);
        }
        auto again = [&] {
            m_starts.resize(startsBefore);
            m_fieldLines.resize(fieldLinesBefore);
            return Outcome::Again;
        };
        if (firstStop.load(std::memory_order_relaxed) < 0)
            return again();
        for (const Share &share : shares) {
            if (!share.stopped())
                continue;
            if (share.error)
                std::rethrow_exception(share.error);
            if (!share.failed)
                return again(); // behind a NUL (and with the mark, after it) one pass decides
            if (!mark)
                return Outcome::Decode;
            throw Failure(Texts::NoUnicodeMapping);
        }

        std::vector<quint64> &hashes = file.blockHashes;
        hashes.reserve(size_t(size / FileText::HashBlock + 1));
        for (const Share &share : shares)
            hashes.insert(hashes.end(), share.hashes.begin(), share.hashes.end());
        if (hashes.size() != size_t((size + FileText::HashBlock - 1) / FileText::HashBlock)) {
            hashes.clear();
            return again();
        }
        // The bytes of a line across a share's end were read twice: the same both times, or the
        // file is being written to.
        for (const Share &share : shares) {
            const size_t first = size_t(share.hi / FileText::HashBlock);
            for (size_t i = 0; i < share.beyond.size(); ++i) {
                if (first + i >= hashes.size() || hashes[first + i] != share.beyond[i]) {
                    hashes.clear();
                    return again();
                }
            }
        }
        bool toEnd = shares.front().toEnd;
        for (size_t p = 1; p < shares.size(); ++p) {
            Share &share = shares[p];
            if (!share.cutting)
                continue;
            const auto *starts = reinterpret_cast<const qint64 *>(share.starts.data());
            const qint64 entries = share.starts.size() / qint64(sizeof(qint64));
            qint64 last = -1;
            std::memcpy(&last, m_starts.data() + m_starts.size() - qint64(sizeof last), sizeof last);
            if (toEnd || last != starts[0]) {
                hashes.clear();
                return again();
            }
            const qint64 base = m_starts.size() / qint64(sizeof(qint64)) - 1;
            for (const qint64 line : share.fieldLines)
                m_fieldLines.push_back(base + line);
            m_starts.reserve(m_starts.size() + (entries - 1) * qint64(sizeof(qint64)));
            m_starts.append(std::string_view(reinterpret_cast<const char *>(starts + 1), size_t(entries - 1) * sizeof(qint64)));
            share.starts = ByteBuffer();
            toEnd = share.toEnd;
        }
        if (!toEnd) {
            hashes.clear();
            return again();
        }
        file.sizeAtLoad = size;
        file.textEnd = file.textBegin + std::max<qint64>(size - file.fileOffset, 0);
        return Outcome::Added;
    }

    // Reads, hashes and cuts share `p` as the one pass does, piece by piece.
    void indexShare(int fd, const QString &path, LineCutter::Check check, const IndexedFile &file, qint64 size,
                    Share &share, int p, const std::atomic<int> &firstStop)
    {
        LineCutter cutter(check, p == 0 ? m_starts : share.starts, p == 0 ? m_fieldLines : share.fieldLines);
        const qint64 toText = file.textBegin - file.fileOffset; // the text offset of file offset 0
        if (p == 0) {
            cutter.start(file.textBegin);
            share.cutting = true;
        }
        const std::unique_ptr<unsigned char[]> &buffer = share.buffer;
        unsigned char *const piece = buffer.get() + Carry;
        qint64 at = share.lo; // file offset of the piece
        qint64 carry = 0;
        for (;;) {
            checkCancel(m_cancel);
            if (firstStop.load(std::memory_order_relaxed) < p)
                throw Stopped();
            if (!share.cutting && at >= share.hi)
                return; // no line starts here: the share before cuts through it
            const qint64 want = std::min(Piece, size - at);
            qint64 got = 0;
            while (got < want) {
                const ssize_t n = ::pread(fd, piece + got, size_t(want - got), at + got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw cannotOpen(path, errnoText(errno));
                if (n == 0)
                    break;
                got += n;
            }
            if (got < want) {
                share.shorter = true;
                return;
            }
            const bool inShare = at < share.hi;
            std::vector<quint64> &hashes = inShare ? share.hashes : share.beyond;
            for (qint64 block = 0; block < got; block += FileText::HashBlock)
                hashes.push_back(blockHash(reinterpret_cast<const char *>(piece) + block, std::min(FileText::HashBlock, got - block)));
            if (inShare)
                report(m_fileDone.fetch_add(got, std::memory_order_relaxed) + got);
            const bool last = at + got >= size;
            const qint64 end = Carry + got;
            qint64 from = Carry - carry;
            if (!share.cutting) {
                // The share's first line starts behind its first LF, which is never part of a
                // character nor the first byte of a CR LF.
                const void *lf = std::memchr(piece, '\n', size_t(got));
                if (!lf) {
                    at += got;
                    continue;
                }
                from = static_cast<const unsigned char *>(lf) - buffer.get() + 1;
                cutter.start(toText + at - Carry + from);
                share.cutting = true;
            } else if (at == 0) {
                from = Carry + file.fileOffset;
            }
            // Behind the share the cut ends at the first LF: the next share's first line is its own.
            qint64 limit = last ? end : end - 8;
            bool ends = false;
            if (!inShare) {
                if (const void *lf = std::memchr(piece, '\n', size_t(got))) {
                    limit = static_cast<const unsigned char *>(lf) - buffer.get() + 1;
                    ends = true;
                }
            }
            const qint64 delta = toText + at - Carry;
            // A first line whose first bytes are not all here yet waits for them.
            const qint64 stop = limit > from || last || ends
                    ? cutter.cut(buffer.get(), from, limit, ends ? limit : end, delta)
                    : from;
            if (cutter.ended()) {
                share.nul = true;
                return;
            }
            if (cutter.failed()) {
                share.failed = true;
                return;
            }
            if (ends)
                return;
            at += got;
            if (last) {
                cutter.finish(toText + size);
                share.toEnd = true;
                return;
            }
            carry = end - stop;
            std::memmove(buffer.get() + Carry - carry, buffer.get() + stop, size_t(carry));
        }
    }

    // Any thread may report: the figure only grows, also when one pass reads a file again.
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
    bool m_utf8CodePage;
    ByteBuffer m_starts;
    std::vector<qint64> m_fieldLines;
    std::vector<IndexedFile> m_files;
    TextEncoding m_encoding = TextEncoding::AnsiCodePage;
    qint64 m_textEnd = 0;
    qint64 m_doneBefore = 0;
    std::atomic<qint64> m_fileDone { 0 }; // bytes of the file's shares read so far, by any thread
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
        reserveHugePages(m_starts, size_t(bytes / 128 + 16 * files + 1));
    }

    // Reads the first files of `paths`, a set in name order whose text the reserved buffer holds,
    // as one file of the same bytes is read: in parts on threads of their own, each but the first
    // starting at the first line past its share of all their bytes, whichever file that lies in. A
    // set read file by file, each in parts, paid threads, more indexes and a wait at every file, and
    // measured half as slow again as one file. Returns how many files it added: the rest, from any
    // that is not plain UTF-8, does not open, ends early or fails, go through addFile as before.
    qsizetype addSet(const QStringList &paths)
    {
        if (paths.size() < 2 || m_text.size() != 0)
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
        const int count = partsFor(total);
        if (total < SplitFrom || count < 2 || m_text.capacity() < total)
            return 0;
        try {
            checkMemory(total);
        } catch (const Failure &) {
            return 0;
        }
        m_text.resize(total);
        m_fileDone.store(0, std::memory_order_relaxed);

        // What is added stops before file `next`, whose text starts at its planned place.
        auto added = [&](size_t next) {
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
            std::deque<Part> parts;
            if (!readInParts(files, count, false, parts))
                return added(0);
            bool failed = false;
            return added(joinParts(files, parts, false, failed));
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
        const qint64 bytes = std::max<qint64>(size - skip, 0);
        m_text.resize(begin + bytes);
        const size_t indexedBefore = m_starts.size();
        const size_t fieldLinesBefore = m_fieldLines.size();
        bool failed = false;
        bool joined = false; // whether the parts' index is in
        const int count = bytes > 0 ? partsFor(bytes) : 1;
        if (count >= 2) {
            const std::vector<SetFile> file { { path, fd, size, skip, begin, begin + bytes } };
            std::deque<Part> parts;
            joined = readInParts(file, count, true, parts) && joinParts(file, parts, true, failed) == 1;
        }
        if (!joined && !failed) {
            // One pass; also after a file that became shorter while the parts were read.
            m_fileDone.store(skip, std::memory_order_relaxed);
            m_starts.resize(indexedBefore);
            m_fieldLines.resize(fieldLinesBefore);
            AppendedCut cut(m_text, begin, bytes, m_starts, m_fieldLines);
            char *const into = m_text.data() + begin;
            const qint64 end = begin - skip + readPart(fd, path, into, skip, size, [&](qint64 offset) {
                cut.cut(begin - skip + offset - 8, begin - skip + offset);
            });
            cut.cut(end, end);
            m_text.resize(end);
            failed = cut.failed();
            if (!failed)
                m_text.resize(cut.finish(end));
        }
        if (failed) {
            if (mark)
                throw Failure(Texts::NoUnicodeMapping);
            // Not UTF-8 after all: decoded as a whole, as is the rare case.
            m_starts.resize(indexedBefore);
            m_fieldLines.resize(fieldLinesBefore);
            decode(begin);
            return;
        }
        if (m_first)
            m_encoding = mark ? TextEncoding::Utf8Mark : TextEncoding::AnsiCodePage;
        m_first = false;
    }

    // A file read in parts (alone, or one of a set read as one text): where its text goes if it is
    // read whole.
    struct SetFile
    {
        QString path;
        int fd;
        qint64 size;  // at the open
        qint64 skip;  // the mark's bytes
        qint64 begin; // its text's place
        qint64 end;
    };

    // Where a part's first line starts, handed from its thread to the part before's, whose cut ends
    // there.
    struct SplitPoint
    {
        std::mutex mutex;
        std::condition_variable ready;
        bool published = false;
        qint64 split = -1; // where the first line starts (text offset); -1 when the part failed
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

    // What a part read and cut of one file.
    struct Segment
    {
        size_t file = 0;
        size_t startsFrom = 0; // its first line start in the part's index, the last one of the cut before
        size_t startsTo = 0;
        size_t fieldFrom = 0;
        size_t fieldTo = 0;
        bool cut = false;    // whether it holds lines: a part without a line start hands on the next's
        bool whole = false;  // the whole file, its end in the index
        bool read = false;   // every byte of it read, and its cut reached the next part's first line
        bool failed = false; // some byte is not UTF-8
        qint64 nul = -1;
    };

    // One thread's share of a read in parts: text offsets from..to of the files that lie there.
    struct Part
    {
        qint64 from = 0;
        qint64 to = 0;
        std::vector<qint64> starts;     // the first part's go straight to the joiner's index
        std::vector<qint64> fieldLines; // as indexes into `starts`
        std::vector<Segment> segments;
        // The file being read, where its index starts: one that a failure or a stop cut short is not read.
        Segment reading;
        SplitPoint point;
        std::exception_ptr error;
    };
    struct Stopped
    {
    };

    // The parts' threads end before the parts do, whatever stops them.
    struct PartThreads
    {
        std::vector<std::thread> threads;
        std::atomic<bool> stop { false };
        void join()
        {
            for (std::thread &thread : threads) {
                if (thread.joinable())
                    thread.join();
            }
        }
        ~PartThreads()
        {
            stop.store(true, std::memory_order_relaxed);
            join();
        }
    };

    // Reads and cuts the text of `files` (text offsets from the first's begin to the last's end) in
    // `count` parts at once, the first on this thread into the joiner's index, each of the others
    // on a thread of its own from the first line that starts in it on, which it hands to the part
    // before. Part boundaries lie at piece ends of a file. False when no thread could be had.
    bool readInParts(const std::vector<SetFile> &files, int count, bool single, std::deque<Part> &parts)
    {
        const qint64 begin = files.front().begin;
        const qint64 total = files.back().end - begin;
        std::vector<qint64> bounds { begin };
        size_t f = 0;
        for (int i = 1; i < count; ++i) {
            const qint64 target = begin + total * i / count;
            while (files[f].end <= target)
                ++f;
            const SetFile &file = files[f];
            const qint64 at = file.begin - file.skip + std::max(file.skip, (target - file.begin + file.skip) / Piece * Piece);
            if (at > bounds.back())
                bounds.push_back(at);
        }
        bounds.push_back(files.back().end);
        parts.resize(bounds.size() - 1);
        for (size_t p = 0; p < parts.size(); ++p) {
            parts[p].from = bounds[p];
            parts[p].to = bounds[p + 1];
        }
        // Room for every line start at once, so that no index moves; the parts' room is given back
        // as they are joined.
        reserveIndex(m_starts, m_starts.size() + size_t(total / 128 + 16 * files.size() + 1));
        for (size_t p = 1; p < parts.size(); ++p)
            parts[p].starts.reserve(size_t((parts[p].to - parts[p].from) / 128 + 16 * files.size() + 1));

        PartThreads threads;
        threads.threads.reserve(parts.size() - 1);
        try {
            for (size_t p = 1; p < parts.size(); ++p) {
                threads.threads.emplace_back([this, &files, &parts, p, single, &threads] {
                    Part &part = parts[p];
                    try {
                        readInPart(files, parts, p, single, threads.stop);
                    } catch (const Stopped &) {
                        part.segments.push_back(part.reading);
                    } catch (...) {
                        part.error = std::current_exception();
                        part.segments.push_back(part.reading);
                    }
                    part.point.publish(-1, -1);
                });
            }
        } catch (const std::system_error &) {
            // The parts that run wait for the first line of those that never start.
            for (size_t p = threads.threads.size() + 1; p < parts.size(); ++p)
                parts[p].point.publish(-1, -1);
            return false;
        }
        try {
            readInPart(files, parts, 0, single, threads.stop);
        } catch (const Stopped &) {
            parts[0].segments.push_back(parts[0].reading);
        }
        // Once the threads have ended, every byte and line start of their parts is ours.
        threads.join();
        return true;
    }

    static void reserveIndex(std::vector<qint64> &starts, size_t entries)
    {
        // Tens of megabytes filled at once: in 4 KiB pages their first touch cost a tenth of the load.
        if (starts.capacity() < entries)
            reserveHugePages(starts, entries);
    }

    // Reads and cuts part `p`, file by file: from the first line that starts in it (or the first
    // byte of a file that starts in it) to the first line of the part behind, which it waits for
    // when its bytes end inside a file. A part without a line start in a file that goes on behind
    // it hands on the next part's. Stops at a file that is not as planned.
    void readInPart(const std::vector<SetFile> &files, std::deque<Part> &parts, size_t p, bool single,
                    std::atomic<bool> &stop)
    {
        Part &part = parts[p];
        std::vector<qint64> &starts = p == 0 ? m_starts : part.starts;
        std::vector<qint64> &fieldLines = p == 0 ? m_fieldLines : part.fieldLines;
        char *const text = m_text.data();
        size_t f = 0;
        while (files[f].end <= part.from)
            ++f;
        for (; f < files.size() && files[f].begin < part.to; ++f) {
            const SetFile &file = files[f];
            part.reading = { .file = f, .startsFrom = starts.empty() ? 0 : starts.size() - 1, .fieldFrom = fieldLines.size() };
            if (p == 0)
                m_failingName = QFileInfo(file.path).absoluteFilePath();
            const qint64 from = std::max(file.begin, part.from);
            const qint64 to = std::min(file.end, part.to);
            const qint64 delta = file.begin - file.skip; // the text offset of file offset 0
            Segment segment;
            segment.file = f;
            std::optional<AppendedCut> cut;
            auto startCut = [&](qint64 start) {
                if (starts.empty() || starts.back() != start)
                    starts.push_back(start);
                segment.startsFrom = starts.size() - 1;
                segment.fieldFrom = fieldLines.size();
                cut.emplace(m_text, start, to - start, starts, fieldLines);
            };
            LineStartSearch search { text, from };
            if (from == file.begin) {
                m_fileDone.fetch_add(file.skip, std::memory_order_relaxed);
                startCut(from);
            }
            const qint64 readTo = delta + readPart(file.fd, file.path, text + from, from - delta, to - delta, [&](qint64 offset) {
                if (stop.load(std::memory_order_relaxed))
                    throw Stopped();
                const qint64 end = delta + offset;
                if (!cut) {
                    const qint64 start = search.before(end);
                    // The part before's cut looks 8 bytes behind the line start.
                    if (start < 0 || start + 8 > end)
                        return;
                    part.point.publish(start, end);
                    startCut(start);
                }
                cut->cut(end - 8, end);
            });
            segment.read = readTo == to;
            if (!cut && to == file.end) {
                const qint64 start = search.before(readTo);
                if (start >= 0) {
                    part.point.publish(start, readTo);
                    startCut(start);
                } else {
                    // No line starts in the rest of the file: the part before's cut takes it all.
                    part.point.publish(readTo, readTo);
                }
            }
            if (to < file.end) {
                // The file goes on in the next part: this cut ends at its first line.
                SplitPoint &next = parts[p + 1].point;
                next.wait();
                if (!cut)
                    part.point.publish(next.split, next.seen);
                else if (next.split >= 0 && segment.read)
                    cut->cut(next.split, next.seen);
                else
                    segment.read = false;
            } else if (cut) {
                cut->cut(readTo, readTo);
            }
            if (cut) {
                segment.cut = true;
                segment.failed = cut->failed();
                segment.nul = cut->nul();
                if (from == file.begin && to == file.end && segment.read && !segment.failed && segment.nul < 0) {
                    cut->finish(file.end);
                    segment.whole = true;
                }
                segment.startsTo = starts.size();
                segment.fieldTo = fieldLines.size();
            }
            part.segments.push_back(segment);
            // A file read alone is read again in one pass when it ends early; with it a set's files
            // from the one that is not as planned on are read alone.
            if (!segment.read || (!single && (segment.failed || segment.nul >= 0))) {
                if (p == 0 || single)
                    stop.store(true, std::memory_order_relaxed);
                break;
            }
        }
    }

    // Joins the index of what the parts cut, file by file, to the first part's, up to the first
    // file that is not as planned: one that ends early, in a set also one that holds a NUL or bytes
    // that are not UTF-8. Behind a NUL of a file read alone nothing is text. `failed` tells that
    // some byte is not UTF-8, when nothing is joined. Returns how many files are in.
    size_t joinParts(const std::vector<SetFile> &files, std::deque<Part> &parts, bool single, bool &failed)
    {
        if (single) {
            for (const Part &part : parts) {
                if (part.error)
                    std::rethrow_exception(part.error);
            }
        }
        std::vector<std::pair<size_t, const Segment *>> order; // by text offset
        for (size_t p = 0; p < parts.size(); ++p) {
            for (const Segment &segment : parts[p].segments)
                order.emplace_back(p, &segment);
        }
        if (single) {
            for (const auto &[p, segment] : order) {
                if (!segment->read)
                    return 0;
                failed = failed || segment->failed;
            }
            if (failed)
                return 0;
        }
        size_t at = 0;
        for (size_t f = 0; f < files.size(); ++f) {
            const SetFile &file = files[f];
            // The first part's index holds its files already.
            const bool inFirst = at < order.size() && order[at].first == 0 && order[at].second->file == f;
            const size_t firstLine = inFirst ? order[at].second->startsFrom : m_starts.size() - 1;
            const size_t fieldLinesBefore = inFirst ? order[at].second->fieldFrom : m_fieldLines.size();
            Q_ASSERT(m_starts[firstLine] == file.begin);
            bool ok = true;
            bool whole = false;
            qint64 nul = -1;
            for (; at < order.size() && order[at].second->file == f; ++at) {
                const auto &[p, segment] = order[at];
                ok = ok && segment->read && !segment->failed && (single || segment->nul < 0);
                if (!ok || !segment->cut || nul >= 0)
                    continue;
                whole = segment->whole;
                nul = segment->nul;
                if (p > 0)
                    appendSegment(parts[p], *segment);
            }
            if (!ok) {
                m_starts.resize(firstLine + 1);
                m_fieldLines.resize(fieldLinesBefore);
                return f;
            }
            if (!whole) {
                // The first line was looked at only now that its bytes are all here.
                const qint64 textEnd = nul >= 0 ? nul : file.end;
                if (startsFieldLine(reinterpret_cast<const unsigned char *>(m_text.data()), file.begin, textEnd))
                    m_fieldLines.insert(m_fieldLines.begin() + qsizetype(fieldLinesBefore), qint64(firstLine));
                if (m_starts.back() != textEnd)
                    m_starts.push_back(textEnd);
                if (single)
                    m_text.resize(textEnd);
            }
        }
        return files.size();
    }

    // Appends a segment's line starts behind its first (the last one there) and its field lines.
    void appendSegment(Part &part, const Segment &segment)
    {
        Q_ASSERT(m_starts.back() == part.starts[segment.startsFrom]);
        const qint64 base = qint64(m_starts.size()) - 1 - qint64(segment.startsFrom);
        for (size_t i = segment.fieldFrom; i < segment.fieldTo; ++i)
            m_fieldLines.push_back(base + part.fieldLines[i]);
        // In steps, each giving its pages back once copied, so that the index is never there twice.
        constexpr size_t Step = 256 * 1024;
        qint64 *const starts = part.starts.data();
        for (size_t i = segment.startsFrom + 1; i < segment.startsTo; i += Step) {
            const size_t n = std::min(Step, segment.startsTo - i);
            m_starts.insert(m_starts.end(), starts + i, starts + i + n);
            releasePages(starts + i, qint64(n * sizeof(qint64)));
        }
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
    std::atomic<qint64> m_fileDone { 0 }; // bytes of the file read so far, by any thread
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
                        QByteArrayView ansiCodePage, LoadForm form)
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
        if (keepsLogsOnDisk(total, form)) {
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

bool keepsLogsOnDisk(qint64 bytes, LoadForm form)
{
    const QByteArray forced = qgetenv("OSTREVAN_STORE_FORM");
    if (forced == "index")
        return true;
    if (forced == "memory")
        return false;
    return form == LoadForm::OnDisk || logsStayOnDisk(bytes, usableMemory(), availableMemoryBytes());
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
