#include "core/tables/CsvExport.h"

#include "core/base/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view RowEnd = "\r\n";

bool needsQuotes(std::string_view field)
{
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

ExportResult failure(const QString &path, int error)
{
    const QString cause = error == EISDIR ? Texts::IsADirectory : QString::fromLocal8Bit(std::strerror(error));
    return { ExportOutcome::Failed, Texts::CannotWriteFile.arg(QFileInfo(path).absoluteFilePath(), cause) };
}

ExportResult failure(const QString &path, const QString &cause)
{
    return { ExportOutcome::Failed, Texts::CannotWriteFile.arg(QFileInfo(path).absoluteFilePath(), cause) };
}

// Bytes gathered for the next write. Unlike a std::string it grows without zeroing the room that a
// row is then written into, which would cost a pass over twice the file's size.
class OutBuffer
{
public:
    explicit OutBuffer(size_t capacity) : m_data(new char[capacity]), m_capacity(capacity) { }

    // Room for `count` more bytes at the end; `wrote` then says how many were used.
    char *room(size_t count)
    {
        if (m_size + count > m_capacity) {
            const size_t capacity = std::max(m_capacity * 2, m_size + count);
            std::unique_ptr<char[]> grown(new char[capacity]);
            std::memcpy(grown.get(), m_data.get(), m_size);
            m_data = std::move(grown);
            m_capacity = capacity;
        }
        return m_data.get() + m_size;
    }
    void wrote(size_t count) { m_size += count; }
    void append(std::string_view bytes)
    {
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        m_size += bytes.size();
    }
    std::string_view bytes() const { return { m_data.get(), m_size }; }
    size_t size() const { return m_size; }
    void clear() { m_size = 0; }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity;
    size_t m_size = 0;
};

// A new file beside the target, removed again unless it is kept by renaming it over the target.
class TemporaryFile
{
public:
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }

    // Creates the file in `folder` with `mode`; returns the system's error, or 0.
    int create(const QByteArray &folder, const QByteArray &name, mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray path = folder + "/." + name + '.'
                    + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
            m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd >= 0) {
                m_path = path;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // Writes all of `bytes`; returns the system's error, or 0.
    int write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            bytes.remove_prefix(size_t(written));
        }
        return 0;
    }

    // Puts the complete file in place of `target`; returns the system's error, or 0. A file that
    // replaces an existing one reaches the disk first, so that even a crash right after the rename
    // cannot leave less than the old file; a new name has nothing to lose, and skipping that wait
    // halves the time of a large export.
    int commit(const QByteArray &target, const struct stat *existing)
    {
        if (existing && ::fchmod(m_fd, existing->st_mode & 07777) != 0)
            return errno;
        if (existing && ::fsync(m_fd) != 0)
            return errno;
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return errno;
        if (::rename(m_path.constData(), target.constData()) != 0)
            return errno;
        m_path.clear();
        return 0;
    }

private:
    int m_fd = -1;
    QByteArray m_path;
};

[[maybe_unused]] bool isSpecial(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// The widest block of bytes that a row is written in.
constexpr size_t WidestBlock = 32;

// Room that RowWriter::write may need for a line of `size` bytes under `columns` columns: every
// quote doubled, every cell quoted, the commas, and one block past the end that a store may touch.
size_t rowRoom(size_t size, int columns)
{
    return 2 * size + 3 * size_t(columns) + 4 + WidestBlock;
}

// What one block of bytes holds: a bit for each space and for each byte that needs quotes (a
// comma, a quote or a line break), the block's first byte in bit 0.
struct BlockBits
{
    uint32_t spaces;
    uint32_t specials;
};

// Blocks of 16 bytes, which every x86-64 processor handles (elsewhere a plain loop).
struct Blocks16
{
    static constexpr size_t Width = 16;

    // Copies a block from `in` to `out` with spaces turned into commas, and tells what it holds.
    static BlockBits convert(const char *in, char *out)
    {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i isSpace = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')),
                                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
                                             _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        // ' ' ^ ',' flips a space into a comma.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_xor_si128(bytes, _mm_and_si128(isSpace, _mm_set1_epi8(' ' ^ ','))));
        return { uint32_t(_mm_movemask_epi8(isSpace)), uint32_t(_mm_movemask_epi8(special)) };
#else
        BlockBits bits { 0, 0 };
        for (unsigned i = 0; i < Width; ++i) {
            const char c = in[i];
            out[i] = c == ' ' ? ',' : c;
            bits.spaces |= uint32_t(c == ' ') << i;
            bits.specials |= uint32_t(isSpecial(c)) << i;
        }
        return bits;
#endif
    }

    // Copies a block from `in` to `out` with spaces turned into commas.
    static void convertSpaces(const char *in, char *out)
    {
#if defined(__SSE2__)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i isSpace = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_xor_si128(bytes, _mm_and_si128(isSpace, _mm_set1_epi8(' ' ^ ','))));
#else
        for (unsigned i = 0; i < Width; ++i)
            out[i] = in[i] == ' ' ? ',' : in[i];
#endif
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define OSTREVAN_WIDE_BLOCKS 1

// Blocks of 32 bytes, for processors with AVX2: half the steps per row.
struct Blocks32
{
    static constexpr size_t Width = 32;

    [[gnu::target("avx2")]] static BlockBits convert(const char *in, char *out)
    {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i isSpace = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '));
        const __m256i special = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(',')),
                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"'))),
                _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')),
                                _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_xor_si256(bytes, _mm256_and_si256(isSpace, _mm256_set1_epi8(' ' ^ ','))));
        return { uint32_t(_mm256_movemask_epi8(isSpace)), uint32_t(_mm256_movemask_epi8(special)) };
    }

    [[gnu::target("avx2")]] static void convertSpaces(const char *in, char *out)
    {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i isSpace = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_xor_si256(bytes, _mm256_and_si256(isSpace, _mm256_set1_epi8(' ' ^ ','))));
    }
};

bool processorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

// Whether rows may be written in the wider blocks where the processor has them.
std::atomic<bool> wideBlocksAllowed { true };

// The number of bits set, without an instruction that older processors lack.
inline int bitCount(uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return int((bits * 0x0101010101010101u) >> 56);
}

// The first set bit at or after `from` and before `limit` in `words`, or `limit`.
inline size_t nextBit(const uint64_t *words, size_t from, size_t limit)
{
    if (from >= limit)
        return limit;
    size_t w = from / 64;
    uint64_t bits = words[w] & (~uint64_t(0) << (from % 64));
    while (!bits) {
        if (++w * 64 >= limit)
            return limit;
        bits = words[w];
    }
    return std::min(limit, w * 64 + size_t(std::countr_zero(bits)));
}

// Where the field that holds byte `at` starts: after the last space before it, given the spaces' bits.
inline size_t fieldStart(const uint64_t *spaces, size_t at)
{
    size_t w = at / 64;
    uint64_t bits = spaces[w] & ((uint64_t(1) << (at % 64)) - 1);
    while (!bits) {
        if (w == 0)
            return 0;
        bits = spaces[--w];
    }
    return w * 64 + 64 - size_t(std::countl_zero(bits));
}

// Whether a quote is among the bytes that need quotes in from..to of `data`; there are few.
inline bool holdsQuote(const char *data, const uint64_t *specials, size_t from, size_t to)
{
    for (size_t at = nextBit(specials, from, to); at < to; at = nextBit(specials, at + 1, to)) {
        if (data[at] == '"')
            return true;
    }
    return false;
}

// Writes `field` quoted, its quotes doubled; returns the bytes written.
[[gnu::noinline]] size_t writeQuoted(std::string_view field, char *out)
{
    char *at = out;
    *at++ = '"';
    while (!field.empty()) {
        const size_t quote = field.find('"');
        const size_t piece = quote == std::string_view::npos ? field.size() : quote + 1;
        std::memcpy(at, field.data(), piece);
        at += piece;
        if (quote != std::string_view::npos)
            *at++ = '"';
        field.remove_prefix(piece);
    }
    *at++ = '"';
    return size_t(at - out);
}

// RowWriter::write in blocks of Blocks::Width bytes, with room for the bits of the line's bytes
// in `spaces` and `specials` (a word per 64 bytes, and one more).
template<typename Blocks>
size_t writeRowIn(std::string_view line, int fields, int columns, char *out, uint64_t *spaces, uint64_t *specials)
{
    constexpr size_t Width = Blocks::Width;
    const char *data = line.data();
    const size_t size = line.size();
    // Blocks that would reach past the line read a padded copy of its last bytes instead.
    alignas(Width) char tail[2 * Width] = {};
    const size_t base = size >= Width ? size - Width : 0;
    if (size >= Width)
        std::memcpy(tail, data + base, Width);
    else
        std::memcpy(tail, data, size);
    auto block = [&](size_t at) { return at + Width <= size ? data + at : tail + (at - base); };
    // Copies bytes from..to with spaces turned into commas, and up to a block past them.
    auto copyConverted = [&](size_t from, size_t to, char *into) {
        for (size_t at = from; at < to; at += Width)
            Blocks::convertSpaces(block(at), into + (at - from));
        return to - from;
    };

    // Everything as if no field needed quotes, and the bits, 64 bytes a word.
    size_t words = 0;
    for (; words * 64 + 64 <= size; ++words) {
        uint64_t s = 0, q = 0;
        for (size_t k = 0; k < 64; k += Width) {
            const BlockBits bits = Blocks::convert(data + words * 64 + k, out + words * 64 + k);
            s |= uint64_t(bits.spaces) << k;
            q |= uint64_t(bits.specials) << k;
        }
        spaces[words] = s;
        specials[words] = q;
    }
    if (words * 64 < size) {
        uint64_t s = 0, q = 0;
        for (size_t at = words * 64; at < size; at += Width) {
            const BlockBits bits = Blocks::convert(block(at), out + at);
            s |= uint64_t(bits.spaces) << (at % 64);
            q |= uint64_t(bits.specials) << (at % 64);
        }
        // Not the padding past the line's end.
        const uint64_t keep = (uint64_t(1) << (size % 64)) - 1;
        spaces[words] = s & keep;
        specials[words] = q & keep;
        ++words;
    }

    // The row ends at the fields-th space.
    int separators = 0;
    size_t end = size;
    for (size_t w = 0; w < words; ++w) {
        const int count = bitCount(spaces[w]);
        if (separators + count < fields) {
            separators += count;
            continue;
        }
        uint64_t bits = spaces[w];
        for (int n = fields - separators; n > 1; --n)
            bits &= bits - 1;
        end = w * 64 + size_t(std::countr_zero(bits));
        separators = fields;
        break;
    }

    size_t length = end;
    if (size_t special = nextBit(specials, 0, end); special < end) {
        // Each field that needs quotes written quoted, the stretches between them as they are;
        // the bytes before the first such field are right already.
        size_t start = fieldStart(spaces, special);
        length = start;
        while (true) {
            const size_t fieldEnd = nextBit(spaces, special, end);
            if (holdsQuote(data, specials, special, fieldEnd)) {
                length += writeQuoted(std::string_view(data + start, fieldEnd - start), out + length);
            } else {
                out[length++] = '"';
                length += copyConverted(start, fieldEnd, out + length);
                out[length++] = '"';
            }
            if (fieldEnd == end)
                break;
            special = nextBit(specials, fieldEnd + 1, end);
            const size_t stretchEnd = special < end ? fieldStart(spaces, special) : end;
            length += copyConverted(fieldEnd, stretchEnd, out + length);
            if (special == end)
                break;
            start = stretchEnd;
        }
    }
    // A line that ends early leaves its missing cells empty.
    for (int written = size == 0 ? 1 : std::min(separators, fields - 1) + 1; written < columns; ++written)
        out[length++] = ',';
    return length;
}

// Writes rows for an export. Keeps the bits of the line it works on, so that a long line costs
// an allocation only the first time.
class RowWriter
{
public:
    // Writes the row of `line` with `columns` cells into `out` (rowRoom bytes): the first
    // `fields` fields, spaces turned into commas and each field that holds a comma, a quote or a
    // line break quoted, then empty cells up to `columns`. Returns the bytes written.
    //
    // One pass over blocks of bytes writes the row as if no field needed quotes and notes the
    // bits of the spaces and of the bytes that need quotes; most rows are then complete.
    // Otherwise the row is written again from the first field that needs quotes, by those bits.
    size_t write(std::string_view line, int fields, int columns, char *out)
    {
        if (m_spaces.size() < line.size() / 64 + 1) {
            m_spaces.resize(line.size() / 64 + 1);
            m_specials.resize(line.size() / 64 + 1);
        }
#if defined(OSTREVAN_WIDE_BLOCKS)
        if (m_wide)
            return writeWide(line, fields, columns, out, m_spaces.data(), m_specials.data());
#endif
        return writeRowIn<Blocks16>(line, fields, columns, out, m_spaces.data(), m_specials.data());
    }

private:
#if defined(OSTREVAN_WIDE_BLOCKS)
    // The whole of writeRowIn taken into one function built for AVX2.
    [[gnu::target("avx2"), gnu::flatten]] static size_t writeWide(std::string_view line, int fields, int columns,
                                                                  char *out, uint64_t *spaces, uint64_t *specials)
    {
        return writeRowIn<Blocks32>(line, fields, columns, out, spaces, specials);
    }

    const bool m_wide = wideBlocksAllowed.load(std::memory_order_relaxed) && processorHasAvx2();
#endif
    std::vector<uint64_t> m_spaces;
    std::vector<uint64_t> m_specials;
};

} // namespace

void appendCsvField(std::string &out, std::string_view field)
{
    if (!needsQuotes(field)) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

namespace {

// The first bytes of every export: the byte-order mark and the captions' row.
std::string captionsRow(const QStringList &captions)
{
    std::string row(ByteOrderMark);
    for (qsizetype c = 0; c < captions.size(); ++c) {
        if (c > 0)
            row.push_back(',');
        appendCsvField(row, captions[c].toStdString());
    }
    row.append(RowEnd);
    return row;
}

// Writes a file at `path` only once it is complete: checks the target, lets `fill` write the bytes
// into a new file beside it, and renames that over the target unless `fill` gives an outcome of
// its own (a failure or a cancel), which leaves the target as it was.
template<typename Fill>
ExportResult writeAtomically(const QString &path, Fill fill)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty())
        return failure(path, EISDIR);

    // An existing target must be a file that may be written; it keeps its permissions.
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return failure(path, EISDIR);
    if (exists && !S_ISREG(existing.st_mode))
        return failure(path, Texts::NotARegularFile);
    if (exists && ::access(target.constData(), W_OK) != 0)
        return failure(path, errno);

    TemporaryFile file;
    if (const int error = file.create(folder, name, 0666))
        return failure(path, error);
    if (std::optional<ExportResult> ended = fill(file))
        return std::move(*ended);
    if (const int error = file.commit(target, exists ? &existing : nullptr))
        return failure(path, error);
    return { ExportOutcome::Written, {} };
}

} // namespace

namespace {

// Rows formatted and written as one piece of work: consecutive rows, so that the pieces can be
// formatted side by side and written in turn.
constexpr qint64 BatchRows = 4096;
// Bytes that a batch gathers at most before it writes them, once it is its turn: bounds the memory
// where lines are long, while a batch of ordinary lines goes out in one write.
constexpr size_t BatchBytes = 2 * 1024 * 1024;
// Threads that format at most: the writes are one after another, so more gain little.
constexpr unsigned MaxThreads = 4;

// Turns a table's rows into CSV bytes; one per thread, as it keeps a row of its own.
class RowFormatter
{
public:
    explicit RowFormatter(const CsvTable &table)
        : m_table(table),
          m_reader(table.store->reader()),
          m_blocks(*table.store),
          m_columns(int(table.captions.size())),
          // The cells that come from the line; the columns past the field names stay empty.
          m_fields(std::max(1, std::min(m_columns, table.fieldCount)))
    {
    }

    // Appends the row of `line` to `out`, ended by CR LF.
    void append(qint64 line, OutBuffer &out)
    {
        const std::string_view text = m_reader.line(line);
        const auto edited = m_table.editedCaptions.isEmpty() ? m_table.editedCaptions.cend()
                                                             : m_table.editedCaptions.constFind(line);
        const FieldBlock &block = m_blocks.at(line);
        if (&block != m_block) {
            m_block = &block;
            const int leading = block.leadingColumns();
            m_inOrder = leading == int(block.fieldOfColumn.size());
            m_cut = m_inOrder ? m_fields : leading > 0 ? std::min(m_fields, leading) : 0;
        }
        // A line whose fields stand in the columns' order (every line of a log with one field list)
        // is written in one pass over its bytes.
        if (edited == m_table.editedCaptions.cend() && m_columns > 0 && m_cut > 0) {
            char *at = out.room(rowRoom(text.size(), m_columns) + RowEnd.size());
            const size_t length = m_writer.write(text, m_cut, m_columns, at);
            std::memcpy(at + length, RowEnd.data(), RowEnd.size());
            out.wrote(length + RowEnd.size());
            return;
        }
        // Cut the fields in one pass, as the views do, then take each column's from its place.
        m_pieces.clear();
        for (size_t start = 0; !text.empty();) {
            const size_t space = text.find(' ', start);
            m_pieces.push_back(text.substr(start, space == std::string_view::npos ? space : space - start));
            if (space == std::string_view::npos)
                break;
            start = space + 1;
        }
        m_row.clear();
        for (int c = 0; c < m_columns; ++c) {
            if (c > 0)
                m_row.push_back(',');
            const int field = c >= m_fields ? -1 : m_inOrder ? c : block.fieldOf(c);
            const std::string_view value = field >= 0 && size_t(field) < m_pieces.size() ? m_pieces[size_t(field)]
                                                                                         : std::string_view();
            if (c == 0 && edited != m_table.editedCaptions.cend())
                appendCsvField(m_row, edited->toStdString());
            else
                appendCsvField(m_row, value);
        }
        m_row.append(RowEnd);
        out.append(m_row);
    }

private:
    const CsvTable &m_table;
    LineReader m_reader; // a reader of its own: one formatter a thread
    FieldBlockCursor m_blocks;
    const FieldBlock *m_block = nullptr;
    bool m_inOrder = false; // whether m_block logs every column at its own place
    int m_cut = 0;          // the fields that a row of m_block takes in order, or 0 where it reorders
    const int m_columns;
    const int m_fields;
    RowWriter m_writer;
    std::string m_row;
    std::vector<std::string_view> m_pieces;
};

// The rows of a table cut into batches that several threads format at once, each batch's bytes
// written only once every earlier batch is in the file, so the file holds the rows in order.
class ParallelExport
{
public:
    ParallelExport(const CsvTable &table, TemporaryFile &file, const std::atomic<bool> &cancel,
                   std::atomic<qint64> &rowsWritten)
        : m_table(table),
          m_file(file),
          m_cancel(cancel),
          m_rowsWritten(rowsWritten),
          m_rows(qint64(table.lines.size())),
          // Batch 0 carries the captions even when there are no rows.
          m_batches(std::max<qint64>(1, (m_rows + BatchRows - 1) / BatchRows))
    {
    }

    // Formats and writes every row; gives the system's error, or a cancel, or nothing when all is
    // written. Rethrows what a formatting thread threw (a lack of memory).
    std::optional<int> run()
    {
        const unsigned threads = unsigned(std::clamp<qint64>(QThread::idealThreadCount(), 1,
                                                             std::min<qint64>(MaxThreads, m_batches)));
        std::vector<std::thread> helpers;
        try {
            for (unsigned t = 1; t < threads; ++t)
                helpers.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // Fewer threads only make it slower.
        }
        work();
        for (std::thread &helper : helpers)
            helper.join();
        if (m_thrown)
            std::rethrow_exception(m_thrown);
        if (m_stopped)
            return m_error;
        return std::nullopt;
    }

    // The cancel's stand-in for an error code.
    static constexpr int Cancelled = -1;

private:
    void work()
    {
        try {
            // A table that never showed a log's rows has no store: its captions alone are written.
            std::optional<RowFormatter> formatter;
            if (m_table.store)
                formatter.emplace(m_table);
            OutBuffer buffer(BatchBytes + 64 * 1024);
            for (qint64 batch = m_nextBatch++; batch < m_batches; batch = m_nextBatch++) {
                if (stopped())
                    return;
                buffer.clear();
                if (batch == 0)
                    buffer.append(captionsRow(m_table.captions));
                const qint64 end = std::min(m_rows, (batch + 1) * BatchRows);
                for (qint64 row = batch * BatchRows; row < end; ++row) {
                    formatter->append(m_table.lines[size_t(row)], buffer);
                    if (buffer.size() >= BatchBytes && row + 1 < end) {
                        if (!writeInTurn(batch, buffer.bytes(), row + 1, false))
                            return;
                        buffer.clear();
                    }
                }
                if (!writeInTurn(batch, buffer.bytes(), end, true))
                    return;
            }
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            if (!m_thrown)
                m_thrown = std::current_exception();
            m_stopped = true;
            m_turnChanged.notify_all();
        }
    }

    bool stopped()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopped;
    }

    // Waits until every batch before `batch` is written, then writes `bytes`; `rowsDone` rows are
    // then in the file, and `last` passes the turn on. False once the export has stopped.
    bool writeInTurn(qint64 batch, std::string_view bytes, qint64 rowsDone, bool last)
    {
        std::unique_lock lock(m_mutex);
        m_turnChanged.wait(lock, [&] { return m_stopped || m_turn == batch; });
        if (m_stopped)
            return false;
        lock.unlock();
        // Only the batch in turn writes, so the file is not shared while the lock is let go.
        const int error = m_cancel.load(std::memory_order_relaxed) ? Cancelled : m_file.write(bytes);
        lock.lock();
        if (error != 0) {
            m_stopped = true;
            m_error = error;
            m_turnChanged.notify_all();
            return false;
        }
        m_rowsWritten.store(rowsDone, std::memory_order_relaxed);
        if (last) {
            ++m_turn;
            m_turnChanged.notify_all();
        }
        return true;
    }

    const CsvTable &m_table;
    TemporaryFile &m_file;
    const std::atomic<bool> &m_cancel;
    std::atomic<qint64> &m_rowsWritten;
    const qint64 m_rows;
    const qint64 m_batches;
    std::atomic<qint64> m_nextBatch { 0 };

    std::mutex m_mutex;
    std::condition_variable m_turnChanged;
    qint64 m_turn = 0;     // the batch whose bytes go into the file next
    bool m_stopped = false; // a write failed, a cancel was seen, or a thread threw
    int m_error = 0;
    std::exception_ptr m_thrown;
};

} // namespace

ExportResult exportCsv(const CsvTable &table, const QString &path, const std::atomic<bool> &cancel,
                       std::atomic<qint64> &rowsWritten)
{
    return writeAtomically(path, [&](TemporaryFile &file) -> std::optional<ExportResult> {
        const std::optional<int> stopped = ParallelExport(table, file, cancel, rowsWritten).run();
        if (!stopped)
            return std::nullopt;
        if (*stopped == ParallelExport::Cancelled)
            return ExportResult { ExportOutcome::Cancelled, {} };
        return failure(path, *stopped);
    });
}

void allowWideCsvBlocks(bool allowed)
{
    wideBlocksAllowed.store(allowed, std::memory_order_relaxed);
}

namespace {

void appendCsvRow(std::string &bytes, const QStringList &cells, qsizetype columns)
{
    for (qsizetype c = 0; c < std::max(columns, cells.size()); ++c) {
        if (c > 0)
            bytes.push_back(',');
        appendCsvField(bytes, cells.value(c).toStdString());
    }
    bytes.append(RowEnd);
}

} // namespace

std::string csvBytes(const QStringList &captions, qint64 count, const std::function<QStringList(qint64)> &cellsOf)
{
    std::string bytes = captionsRow(captions);
    for (qint64 row = 0; row < count; ++row)
        appendCsvRow(bytes, cellsOf(row), captions.size());
    return bytes;
}

ExportResult exportCsvRows(const QStringList &captions, const QList<QStringList> &rows, const QString &path)
{
    return writeAtomically(path, [&](TemporaryFile &file) -> std::optional<ExportResult> {
        std::string bytes = captionsRow(captions);
        for (const QStringList &cells : rows)
            appendCsvRow(bytes, cells, captions.size());
        if (const int error = file.write(bytes))
            return failure(path, error);
        return std::nullopt;
    });
}

ExportResult exportCsvRowSource(const QStringList &captions, qint64 count, const std::function<QStringList(qint64)> &cellsOf,
                                const QString &path, const std::atomic<bool> &cancel, std::atomic<qint64> &rowsWritten)
{
    // Written in pieces of about a megabyte, so that the file never lies whole in memory.
    constexpr size_t PieceBytes = 1 << 20;
    return writeAtomically(path, [&](TemporaryFile &file) -> std::optional<ExportResult> {
        std::string bytes = captionsRow(captions);
        for (qint64 row = 0; row < count; ++row) {
            appendCsvRow(bytes, cellsOf(row), captions.size());
            if (bytes.size() < PieceBytes && row + 1 < count)
                continue;
            if (cancel.load(std::memory_order_relaxed))
                return ExportResult { ExportOutcome::Cancelled, {} };
            if (const int error = file.write(bytes))
                return failure(path, error);
            bytes.clear();
            rowsWritten.store(row + 1, std::memory_order_relaxed);
        }
        if (const int error = file.write(bytes))
            return failure(path, error);
        return std::nullopt;
    });
}
