#include "CsvExport.h"

#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes gathered before each write: large enough that the system calls cost nothing.
constexpr size_t WriteChunk = 1024 * 1024;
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

// The number of bits set in each byte value: counting a block's spaces needs no instruction that
// older processors lack.
constexpr auto BitCounts = [] {
    std::array<unsigned char, 256> counts {};
    for (int i = 0; i < 256; ++i)
        counts[size_t(i)] = static_cast<unsigned char>(std::popcount(unsigned(i)));
    return counts;
}();

bool isSpecial(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// Room that writeRow may need for a line of `size` bytes under `columns` columns: every quote
// doubled, every cell quoted, and the commas.
size_t rowRoom(size_t size, int columns)
{
    return 2 * size + 3 * size_t(columns) + 4;
}

// Where the field that holds byte `at` of `data` starts.
size_t fieldStart(const char *data, size_t at)
{
    while (at > 0 && data[at - 1] != ' ')
        --at;
    return at;
}

// The first byte in data[from..end) that needs quotes, or `end`.
size_t nextSpecial(const char *data, size_t from, size_t end)
{
    size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= end; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(special)))
            return i + size_t(std::countr_zero(mask));
    }
#endif
    for (; i < end; ++i) {
        if (isSpecial(data[i]))
            return i;
    }
    return end;
}

// Writes `field` quoted, its quotes doubled; returns the bytes written.
size_t writeQuoted(std::string_view field, char *out)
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

// Writes the row of `line` with `columns` cells into `out` (rowRoom bytes): the first `fields`
// fields, spaces turned into commas and each field that holds a comma, a quote or a line break
// quoted, then empty cells up to `columns`. Returns the bytes written. One pass finds where the row
// ends and which bytes need quotes; most rows need none and are written by that same pass.
size_t writeRow(std::string_view line, int fields, int columns, char *out)
{
    const char *data = line.data();
    const size_t size = line.size();
    int separators = 0; // spaces passed; the row ends at the fields-th
    size_t end = size;  // where the row's bytes end in the line
    size_t firstSpecial = size;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    const __m128i commas = _mm_set1_epi8(',');
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i returns = _mm_set1_epi8('\r');
    const __m128i newlines = _mm_set1_epi8('\n');
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i isSpace = _mm_cmpeq_epi8(bytes, spaces);
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, commas), _mm_cmpeq_epi8(bytes, quotes)),
                                             _mm_or_si128(_mm_cmpeq_epi8(bytes, returns), _mm_cmpeq_epi8(bytes, newlines)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_or_si128(_mm_andnot_si128(isSpace, bytes), _mm_and_si128(isSpace, commas)));
        unsigned spaceMask = unsigned(_mm_movemask_epi8(isSpace));
        const unsigned specialMask = unsigned(_mm_movemask_epi8(special));
        if (specialMask && firstSpecial == size)
            firstSpecial = i + size_t(std::countr_zero(specialMask));
        const int spacesHere = BitCounts[spaceMask & 0xFF] + BitCounts[spaceMask >> 8];
        if (separators + spacesHere < fields) {
            separators += spacesHere;
            continue;
        }
        for (; spaceMask; spaceMask &= spaceMask - 1) {
            if (++separators == fields) {
                end = i + size_t(std::countr_zero(spaceMask));
                break;
            }
        }
        if (end < size)
            break;
    }
#endif
    for (; end == size && i < size; ++i) {
        const char c = data[i];
        if (c == ' ' && ++separators == fields) {
            end = i;
            break;
        }
        if (firstSpecial == size && isSpecial(c))
            firstSpecial = i;
        out[i] = c == ' ' ? ',' : c;
    }
    size_t length = end;
    if (firstSpecial < end) {
        // Rewrite from the field of the first byte that needs quotes: each such field quoted, the
        // stretches between them as plain cells. The bytes before it are right as they are.
        size_t special = firstSpecial;
        size_t start = fieldStart(data, special);
        length = start;
        while (true) {
            const void *space = std::memchr(data + special, ' ', end - special);
            const size_t fieldEnd = space ? size_t(static_cast<const char *>(space) - data) : end;
            length += writeQuoted(std::string_view(data + start, fieldEnd - start), out + length);
            if (fieldEnd == end)
                break;
            special = nextSpecial(data, fieldEnd + 1, end);
            const size_t stretchEnd = special < end ? fieldStart(data, special) : end;
            for (size_t k = fieldEnd; k < stretchEnd; ++k)
                out[length++] = data[k] == ' ' ? ',' : data[k];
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

ExportResult exportCsv(const CsvTable &table, const QString &path, const std::atomic<bool> &cancel,
                       std::atomic<qint64> &rowsWritten)
{
    qint64 written = 0;
    ExportResult result = writeAtomically(path, [&](TemporaryFile &file) -> std::optional<ExportResult> {
        OutBuffer buffer(WriteChunk + 64 * 1024);
        std::string row = captionsRow(table.captions); // also a row that is not written in place
        buffer.append(row);

        const int columns = int(table.captions.size());
        // The cells that come from the line; the columns past the field names stay empty.
        const int fields = std::max(1, std::min(columns, table.fieldCount));
        LineReader reader = table.store->reader();
        for (const qint64 line : table.lines) {
            const std::string_view text = reader.line(line);
            const auto edited = table.editedCaptions.isEmpty() ? table.editedCaptions.cend()
                                                               : table.editedCaptions.constFind(line);
            if (edited == table.editedCaptions.cend() && columns > 0) {
                char *out = buffer.room(rowRoom(text.size(), columns) + RowEnd.size());
                const size_t length = writeRow(text, fields, columns, out);
                std::memcpy(out + length, RowEnd.data(), RowEnd.size());
                buffer.wrote(length + RowEnd.size());
            } else {
                // Cut the fields in one pass, as the views do, and quote where needed.
                row.clear();
                std::string_view rest = text;
                bool more = !text.empty();
                for (int c = 0; c < columns; ++c) {
                    if (c > 0)
                        row.push_back(',');
                    std::string_view field;
                    if (more && c < fields) {
                        const size_t space = rest.find(' ');
                        field = rest.substr(0, space);
                        more = space != std::string_view::npos;
                        rest = more ? rest.substr(space + 1) : std::string_view();
                    }
                    if (c == 0 && edited != table.editedCaptions.cend())
                        appendCsvField(row, edited->toStdString());
                    else
                        appendCsvField(row, field);
                }
                row.append(RowEnd);
                buffer.append(row);
            }
            ++written;
            if (buffer.size() >= WriteChunk) {
                if (cancel.load(std::memory_order_relaxed))
                    return ExportResult { ExportOutcome::Cancelled, {} };
                if (const int error = file.write(buffer.bytes()))
                    return failure(path, error);
                buffer.clear();
                rowsWritten.store(written, std::memory_order_relaxed);
            }
        }
        if (cancel.load(std::memory_order_relaxed))
            return ExportResult { ExportOutcome::Cancelled, {} };
        if (const int error = file.write(buffer.bytes()))
            return failure(path, error);
        return std::nullopt;
    });
    if (result.outcome == ExportOutcome::Written)
        rowsWritten.store(written, std::memory_order_relaxed);
    return result;
}

ExportResult exportCsvRows(const QStringList &captions, const QList<QStringList> &rows, const QString &path)
{
    return writeAtomically(path, [&](TemporaryFile &file) -> std::optional<ExportResult> {
        std::string bytes = captionsRow(captions);
        const qsizetype columns = captions.size();
        for (const QStringList &cells : rows) {
            for (qsizetype c = 0; c < std::max(columns, cells.size()); ++c) {
                if (c > 0)
                    bytes.push_back(',');
                appendCsvField(bytes, cells.value(c).toStdString());
            }
            bytes.append(RowEnd);
        }
        if (const int error = file.write(bytes))
            return failure(path, error);
        return std::nullopt;
    });
}
