#pragma once

#include "core/base/ByteBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class FileText;

// How the bytes of a log file were turned into text.
enum class TextEncoding { Utf8Mark, Utf16LittleEndian, Utf16BigEndian, AnsiCodePage };

// Lines first..end-1 of a text with their bytes, line ends included, in one piece of memory: a
// view into a text in memory, or bytes read from the files of a text kept on disk. Lines are
// numbered as the maker of the chunk numbers them.
class LineChunk
{
public:
    LineChunk() = default;

    qint64 firstLine() const { return m_first; }
    qint64 endLine() const { return m_end; }
    bool holds(qint64 line) const { return line >= m_first && line < m_end; }
    // Offset in the text of the first byte, and of the byte after the last line.
    qint64 beginByte() const { return m_starts[size_t(m_first)]; }
    qint64 endByte() const { return m_starts[size_t(m_end)]; }
    // The bytes from beginByte() on; a line that could not be read again as it was is NULs.
    const char *data() const { return m_data; }
    // Where line `line` starts, in text offsets.
    qint64 lineStart(qint64 line) const { return m_starts[size_t(line)]; }
    // The line starts in this chunk's numbering; lineStarts()[endLine()] is the end of its bytes.
    std::span<const qint64> lineStarts() const { return m_starts; }
    // Line `line` (in holds()) without its line end; empty for a line that could not be read again.
    std::string_view line(qint64 line) const;

private:
    friend class LogText;
    std::span<const qint64> m_starts;
    const char *m_data = nullptr;
    qint64 m_first = 0;
    qint64 m_end = 0;
    std::shared_ptr<const char[]> m_storage; // bytes read from disk; none for a view
};

// The text of a whole file as UTF-8 bytes with the index of its lines. Lines never hold CR or LF.
// The text lives in memory (one buffer; a file of gigabytes costs little more than its size), or
// stays on disk in its files and only its index is in memory (8 bytes a line); either way, lines
// are read through chunks and LineReader.
class LogText
{
public:
    LogText() = default;
    // `fieldLines` lists the lines that start with "#Fields" (as startsFieldLine tells), in order.
    LogText(ByteBuffer bytes, std::vector<qint64> lineStarts, TextEncoding encoding,
            std::vector<qint64> fieldLines = {});
    // A text kept on disk: `lineStarts` holds its line starts as qint64 values.
    LogText(std::shared_ptr<const FileText> file, ByteBuffer lineStarts, TextEncoding encoding,
            std::vector<qint64> fieldLines = {});

    qint64 lineCount() const { return qint64(m_starts.size()) - 1; }
    // Byte offset where line `index` starts; lineStart(lineCount()) is the end of the text.
    qint64 lineStart(qint64 index) const { return m_starts[size_t(index)]; }
    std::span<const qint64> lineStarts() const { return m_starts; }
    TextEncoding encoding() const { return m_encoding; }
    // Whether the text is in memory; otherwise file() reads it.
    bool inMemory() const { return !m_file; }
    const FileText *file() const { return m_file.get(); }
    // Line `index` without its line end, of a text in memory; `index` in 0..lineCount()-1.
    std::string_view line(qint64 index) const;
    // The bytes of a text in memory.
    const char *bytes() const { return m_bytes.data(); }
    // Memory held by the text and its index, in bytes.
    qint64 memoryBytes() const;
    // The lines that start with "#Fields", noted while the text was cut into lines, so that the
    // field lists of a log are found without reading it again. Not all need be field directives
    // ("#Fieldsx"); the store reads these few lines and keeps those that are.
    std::span<const qint64> fieldLines() const { return m_fieldLines; }

    // Lines first..end-1 as one chunk, numbered from `skip` lines on (chunk line 0 is text line
    // `skip`). Throws the out-of-memory Failure.
    LineChunk chunk(qint64 skip, qint64 first, qint64 end) const;
    // The lines from `first` on until `byteBudget` bytes are spent, the line where it runs out in
    // full, at least one line, none from `endLimit` on (-1: the end); numbered as in chunk(). For
    // a text on disk, a budget of a MiB or more has the next two such chunks read meanwhile.
    LineChunk chunkOfBytes(qint64 skip, qint64 first, qint64 byteBudget, qint64 endLimit = -1) const;

private:
    ByteBuffer m_bytes;
    std::vector<qint64> m_lineStarts { 0 };
    ByteBuffer m_startBytes;
    std::span<const qint64> m_starts { m_lineStarts };
    std::shared_ptr<const FileText> m_file;
    TextEncoding m_encoding = TextEncoding::AnsiCodePage;
    std::vector<qint64> m_fieldLines;
};

// What a scan on several threads asks chunkOfBytes for at once from a text kept on disk: pieces
// that each thread reads itself and scans while they are still in its cache. Pieces of megabytes,
// read ahead on threads of their own, measured half as fast again on eight threads, as every byte
// then went through memory twice more.
inline constexpr qint64 DiskScanChunkBytes = 512 * 1024;

// Reads single lines of a text in any order, keeping the last few pieces it read from disk, so
// that lines near each other cost one read. Views stay valid until the next call; one reader
// belongs to one thread.
class LineReader
{
public:
    // Lines numbered from `skip` lines of `text` on; the text must outlive the reader.
    explicit LineReader(const LogText &text, qint64 skip = 0);
    std::string_view line(qint64 index);

private:
    static constexpr int Windows = 4;
    const LogText *m_text;
    qint64 m_skip;
    LineChunk m_windows[Windows];
    int m_next = 0;
};

// Turns the raw bytes of a file into lines. The mark decides the encoding (EF BB BF UTF-8, FF FE
// UTF-16 LE, FE FF UTF-16 BE); without one the bytes are read in `ansiCodePage`, which never
// fails. Lines end at CR, LF or CR LF; a NUL ends the text. Throws Failure for invalid UTF-8
// after the UTF-8 mark, a UTF-16 mark followed by one byte, or a lack of memory.
LogText decodeLogText(ByteBuffer raw, QByteArrayView ansiCodePage);

// Decodes bytes begin..end of `text`, one file's raw content, by that file's own mark with the rules
// of decodeLogText, and leaves its UTF-8 text there in their place (the buffer shrinks or grows to
// fit). Appends the starts of its lines to `lineStarts`, whose last entry must be `begin`, ending with
// the new end of the text, and the numbers of those that start with "#Fields" to `fieldLines`.
// Returns how the file's bytes were read. Throws what decodeLogText throws.
TextEncoding decodeAppendedFile(ByteBuffer &text, qint64 begin, QByteArrayView ansiCodePage, std::vector<qint64> &lineStarts,
                                std::vector<qint64> &fieldLines);

// Cuts one file's text into lines while it is appended to `text` from `begin` on, piece by piece,
// as decodeAppendedFile cuts UTF-8 that needs no decoding, checking that it is valid UTF-8: line
// starts go to `lineStarts`, whose last entry must be `begin`, the numbers of the lines that start
// with "#Fields" to `fieldLines`. `bytes` is about how many bytes will come. A cut of a later part
// of a file, from a line start inside the file, is not finished: the cut of the part before looks at
// that line, and the part's starts are joined behind it.
class AppendedCut
{
public:
    AppendedCut(const ByteBuffer &text, qint64 begin, qint64 bytes, std::vector<qint64> &lineStarts,
                std::vector<qint64> &fieldLines);
    // Cuts the text's bytes until `limit`, looking ahead until `end`, the end of the bytes there are:
    // at least 8 bytes behind `limit` while more are to come, `limit` itself at the last call.
    void cut(qint64 limit, qint64 end);
    // Whether some byte is not valid UTF-8; the cut stops there.
    bool failed() const { return m_failed; }
    // The first NUL, which ends the text; -1 while none was found.
    qint64 nul() const { return m_textEnd; }
    // After the last cut (and not failed), with the file's bytes ending at `end`: looks at the first
    // line and appends the end of the file's text, its first NUL or else `end`, to the line starts
    // and returns it.
    qint64 finish(qint64 end);

private:
    const ByteBuffer &m_text;
    qint64 m_begin;
    std::vector<qint64> &m_starts;
    std::vector<qint64> &m_fieldLines;
    size_t m_firstLine;       // the file's first line in the index
    size_t m_fieldLinesBefore;
    qint64 m_at;              // the first byte not cut yet
    qint64 m_textEnd = -1;    // the first NUL, once found
    bool m_indexing = true;
    bool m_failed = false;
};

// The first line start behind the beginning of a part of a text read piece by piece: after a LF,
// which is never part of a character nor the first byte of a CR LF. Looks in the bytes read up to
// `end`, and on from there at the next call, so that each byte is looked at once however long the
// line; -1 while there is none yet.
struct LineStartSearch
{
    const char *text;
    qint64 from;
    qint64 searched = 0; // the bytes looked at
    qint64 before(qint64 end)
    {
        if (end <= from)
            return -1;
        searched += end - from;
        const void *lf = std::memchr(text + from, '\n', size_t(end - from));
        if (!lf) {
            from = end;
            return -1;
        }
        from = static_cast<const char *>(lf) - text;
        return from + 1;
    }
};

// The bytes that start a field directive's line.
inline constexpr std::string_view FieldDirectiveStart = "#Fields";

// Whether the line starting at bytes[k] starts with "#Fields", with `end` the end of the bytes there
// are; a line that the bytes do not hold far enough is not one.
inline bool startsFieldLine(const unsigned char *bytes, qint64 k, qint64 end)
{
    return k + qint64(FieldDirectiveStart.size()) <= end && bytes[k] == '#'
            && std::string_view(reinterpret_cast<const char *>(bytes) + k, FieldDirectiveStart.size()) == FieldDirectiveStart;
}

// The character set of the user's locale, standing in for the system's ANSI code page; UTF-8 where
// the locale names plain ASCII or none.
QByteArray systemAnsiCodePage();

// Whether a code page's name stands for UTF-8.
bool isUtf8CodePage(QByteArrayView name);

// The UTF-8 bytes of a line or a field as text, every character kept. QString::fromUtf8 would drop
// a U+FEFF at the start, taking it for a byte-order mark; inside a log it is part of the line.
QString textOfUtf8(std::string_view bytes);

// Cuts the bytes of one file, as they arrive in pieces, into lines as decodeLogText cuts a whole
// file: for a text kept on disk. The checks decide whether the file's bytes are its text as they
// stand.
class LineCutter
{
public:
    enum class Check { Utf8, Ascii };
    // Line starts go to `lineStarts`; the numbers of the lines that start with "#Fields" to
    // `fieldLines`.
    LineCutter(Check check, ByteBuffer &lineStarts, std::vector<qint64> &fieldLines)
        : m_check(check), m_starts(lineStarts), m_fieldLines(fieldLines)
    {
    }

    // Cuts bytes[p..limit), looking ahead until `end`, which is the end of the file's text when
    // limit == end. A line start at bytes + k is recorded as k + delta. Returns where it stopped,
    // at or a few bytes behind `limit`; stops early at the first byte that fails the check.
    qint64 cut(const unsigned char *bytes, qint64 p, qint64 limit, qint64 end, qint64 delta);
    // Ends the file's text at offset `end` (text offsets) unless a NUL ended it before.
    void finish(qint64 end);
    // The file's first line starts at `begin` (text offsets).
    void start(qint64 begin);
    bool failed() const { return m_failed; }
    // Whether a NUL ended the text; its offset is textEnd().
    bool ended() const { return m_ended; }
    qint64 textEnd() const { return m_textEnd; }

private:
    void push(qint64 start);

    Check m_check;
    ByteBuffer &m_starts;
    std::vector<qint64> &m_fieldLines;
    bool m_firstLineSeen = false; // whether the file's first line was looked at for "#Fields"
    bool m_failed = false;
    bool m_ended = false;
    qint64 m_textEnd = 0;
};

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is not valid (overlong
// forms, encoded surrogates and code points above U+10FFFF are invalid).
int utf8SequenceLength(const unsigned char *bytes, qint64 available);
