#pragma once

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// One file behind a text that stays on disk: where its text lies among the offsets of the joined
// text, and where that is in the file.
struct IndexedFile
{
    QString path;
    int fd = -1;             // open for as long as the text lives; the text closes it
    qint64 textBegin = 0;    // offset in the joined text of the file's first byte of text
    qint64 textEnd = 0;      // end of the file's text: its first NUL, else its end at the load
    qint64 fileOffset = 0;   // where textBegin lies in the file (3 behind a UTF-8 mark)
    qint64 sizeAtLoad = 0;
    std::vector<quint64> blockHashes; // one per FileText::HashBlock bytes of the file, from its start
};

// Bytes of a text read from its files. Bytes that could not be read as they were at the load (the
// file was truncated or rewritten, or the disk failed) are NUL and listed in `damaged`.
struct ReadBytes
{
    std::shared_ptr<char[]> storage; // may go back to its text's pool of buffers when released
    const char *data = nullptr;                     // the first byte asked for
    std::vector<std::pair<qint64, qint64>> damaged; // ranges begin..end in text offsets, in order
};

// The text of logs that is kept on disk, read with pread and never mapped: a file that another
// program truncates would end a reader of a mapping with SIGBUS. Every block of HashBlock bytes
// is checked against its hash from the load, so a file changed underneath never passes for its
// old self. Thread-safe: scans on several threads read at once.
class FileText
{
public:
    static constexpr qint64 HashBlock = 64 * 1024;

    explicit FileText(std::vector<IndexedFile> files);
    ~FileText();
    FileText(const FileText &) = delete;
    FileText &operator=(const FileText &) = delete;

    // Bytes begin..end of the joined text; throws std::bad_alloc.
    ReadBytes read(qint64 begin, qint64 end) const;
    // As read, taking the bytes from a read ahead when one was started for exactly this range.
    ReadBytes take(qint64 begin, qint64 end) const;
    // Starts reading bytes begin..end on a thread of its own, for a take() to come.
    void readAhead(qint64 begin, qint64 end) const;

    // Whether some read found the files changed or unreadable since the load.
    bool changed() const { return m_changed.load(std::memory_order_acquire); }
    // Called once when a read first finds the files changed, on whichever thread read (a scan's
    // read-ahead thread too); at once when that has already happened.
    void setChangeHandler(std::function<void()> handler) const;

    const std::vector<IndexedFile> &files() const { return m_files; }

private:
    ReadBytes readFromFile(const IndexedFile &file, qint64 begin, qint64 end,
                           std::vector<std::pair<qint64, qint64>> &damaged) const;
    void noticeChange() const;
    // A buffer of at least `size` bytes: a big one from the pool when one fits, else a new one.
    std::shared_ptr<char[]> buffer(qint64 size) const;

    std::vector<IndexedFile> m_files;
    mutable std::atomic<bool> m_changed { false };
    mutable std::mutex m_handlerMutex;
    mutable std::function<void()> m_onChange;
    mutable std::mutex m_aheadMutex;
    struct Ahead
    {
        qint64 begin;
        qint64 end;
        std::future<ReadBytes> bytes;
    };
    mutable std::deque<Ahead> m_ahead;
    struct Pool;
    std::shared_ptr<Pool> m_pool;
};

// A 64-bit hash of a block of a file, as FileText checks it.
quint64 blockHash(const char *data, qint64 size);
