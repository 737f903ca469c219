#pragma once

#include "ByteBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string_view>
#include <vector>

// How the bytes of a log file were turned into text.
enum class TextEncoding { Utf8Mark, Utf16LittleEndian, Utf16BigEndian, AnsiCodePage };

// The text of a whole file as UTF-8 bytes with the index of its lines. Lines are views into the one
// buffer and never hold CR or LF; a file of gigabytes costs little more than its own size.
class LogText
{
public:
    LogText() = default;
    LogText(ByteBuffer bytes, std::vector<qint64> lineStarts, TextEncoding encoding);

    qint64 lineCount() const { return qint64(m_lineStarts.size()) - 1; }
    // Line `index` without its line end; `index` must lie in 0..lineCount()-1.
    std::string_view line(qint64 index) const;
    // Byte offset where line `index` starts; lineStart(lineCount()) is the end of the text.
    qint64 lineStart(qint64 index) const { return m_lineStarts[size_t(index)]; }
    const char *bytes() const { return m_bytes.data(); }
    TextEncoding encoding() const { return m_encoding; }
    const std::vector<qint64> &lineStarts() const { return m_lineStarts; }
    // Memory held by the text and its index, in bytes.
    qint64 memoryBytes() const;

private:
    ByteBuffer m_bytes;
    std::vector<qint64> m_lineStarts { 0 };
    TextEncoding m_encoding = TextEncoding::AnsiCodePage;
};

// Turns the raw bytes of a file into lines. The mark decides the encoding (EF BB BF UTF-8, FF FE
// UTF-16 LE, FE FF UTF-16 BE); without one the bytes are read in `ansiCodePage`, which never
// fails. Lines end at CR, LF or CR LF; a NUL ends the text. Throws Failure for invalid UTF-8
// after the UTF-8 mark, a UTF-16 mark followed by one byte, or a lack of memory.
LogText decodeLogText(ByteBuffer raw, QByteArrayView ansiCodePage);

// Decodes bytes begin..end of `text`, one file's raw content, by that file's own mark with the rules
// of decodeLogText, and leaves its UTF-8 text there in their place (the buffer shrinks or grows to
// fit). Appends the starts of its lines to `lineStarts`, whose last entry must be `begin`, ending with
// the new end of the text. Returns how the file's bytes were read. Throws what decodeLogText throws.
TextEncoding decodeAppendedFile(ByteBuffer &text, qint64 begin, QByteArrayView ansiCodePage, std::vector<qint64> &lineStarts);

// The character set of the user's locale, standing in for the system's ANSI code page; UTF-8 where
// the locale names plain ASCII or none.
QByteArray systemAnsiCodePage();

// The UTF-8 bytes of a line or a field as text, every character kept. QString::fromUtf8 would drop
// a U+FEFF at the start, taking it for a byte-order mark; inside a log it is part of the line.
QString textOfUtf8(std::string_view bytes);

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is not valid (overlong
// forms, encoded surrogates and code points above U+10FFFF are invalid).
int utf8SequenceLength(const unsigned char *bytes, qint64 available);
