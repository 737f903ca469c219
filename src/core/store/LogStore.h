#pragma once

#include "core/store/LogText.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The fields in force from line `firstLine` on (numbered as LogStore::reader() numbers lines)
// until the next block: fieldOfColumn[c] is the position of column c's field in such a line, -1
// where this block does not log it.
struct FieldBlock
{
    qint64 firstLine = 0;
    std::vector<int> fieldOfColumn;
    // -1 when out of range or not logged.
    int fieldOf(int column) const
    {
        return column >= 0 && size_t(column) < fieldOfColumn.size() ? fieldOfColumn[size_t(column)] : -1;
    }
    // How many columns from the first on this block logs at their own positions, when every later
    // column is unlogged; -1 when the block reorders. Where it is n, column c of a line is its field
    // c for c < n and empty from n on, which lets scans cut a line in one pass.
    int leadingColumns() const;
    bool operator==(const FieldBlock &) const = default;
};

// A loaded log: its records and later directive lines (the four header lines removed), the field
// names of its fourth line and of every later "#Fields" line. Immutable once built and shared by
// pointer, so a view that is running keeps the store that it started with while a new load
// replaces the program's store.
class LogStore
{
public:
    static constexpr int HeaderLines = 4;
    static constexpr int FieldLine = 3;
    static constexpr int MaxFieldNames = 50;

    // Takes the field names from line 3, and from every later line whose first field is "#Fields:"
    // (the text's fieldLines()) the field list in force behind it, and removes the header lines.
    // Throws the "List index out of bounds (0)" Failure when the text has fewer than four lines.
    LogStore(LogText text, QString fileName);
    // A store whose field names are given, each line's value j under name j; the text's first
    // four lines are not read.
    LogStore(LogText text, QStringList fieldNames, QString fileName);
    // A store whose columns and field blocks are given (at least one block, the first at line 0).
    LogStore(LogText text, QStringList fieldNames, std::vector<FieldBlock> blocks, QString fileName);

    // Number of lines after the header.
    qint64 lineCount() const { return m_text.lineCount() - HeaderLines; }
    // A reader of lines 0..lineCount()-1 (0 is the first line after the header) as UTF-8 bytes
    // without their line ends; it must not outlive the store.
    LineReader reader() const { return LineReader(m_text, HeaderLines); }
    // Lines first..end-1, numbered as reader() numbers them.
    LineChunk chunk(qint64 first, qint64 end) const { return m_text.chunk(HeaderLines, first, end); }
    // The lines from `first` on for about `byteBudget` bytes, the last one whole, at least one,
    // none from `endLimit` on (-1: the end).
    LineChunk chunkOfBytes(qint64 first, qint64 byteBudget, qint64 endLimit = -1) const
    {
        return m_text.chunkOfBytes(HeaderLines, first, byteBudget, endLimit);
    }
    // Where each line starts in the text, numbered as reader() numbers them; one more entry than
    // lines, the end of the text.
    std::span<const qint64> lineStarts() const { return m_text.lineStarts().subspan(HeaderLines); }
    // A copy of line `index`'s bytes, for a look at one line; scans use reader() or chunks.
    std::string lineBytes(qint64 index) const;
    // Line `index` as text; throws the "List index out of bounds" Failure outside 0..lineCount()-1.
    QString lineText(qint64 index) const;
    // The columns: the header's field names, then each name a later #Fields line brings, in
    // first-appearance order (unchanged for a log with one field list), at most MaxFieldNames.
    const QStringList &fieldNames() const { return m_fieldNames; }
    // Number of columns.
    int fieldCount() const { return int(m_fieldNames.size()); }
    // In line order; at least one; the first starts at 0. A log with one field list has one.
    std::span<const FieldBlock> fieldBlocks() const { return m_blocks; }
    // The block in force for `line`.
    const FieldBlock &fieldBlockAt(qint64 line) const;
    // Case-insensitive column of a field name, or -1.
    int columnOf(QStringView fieldName) const;
    const QString &fileName() const { return m_fileName; }
    const LogText &text() const { return m_text; }
    TextEncoding encoding() const { return m_text.encoding(); }

private:
    LogText m_text;
    QStringList m_fieldNames;
    std::vector<FieldBlock> m_blocks;
    QString m_fileName;
};

// The value of `column` in `line` under `block` (empty when the block does not log it or the line is short).
std::string_view fieldValue(std::string_view line, const FieldBlock &block, int column);
// As fieldValue, but nothing when the block does not log the column or the line is too short for it.
std::optional<std::string_view> loggedValue(std::string_view line, const FieldBlock &block, int column);

// The blocks of lines asked for one after another: the block of the line before is tried first, so
// a scan in line order never searches and one in any order searches a handful.
class FieldBlockCursor
{
public:
    explicit FieldBlockCursor(const LogStore &store) : m_blocks(store.fieldBlocks()) { }
    const FieldBlock &at(qint64 line)
    {
        if (line < m_first || line >= m_end)
            find(line);
        return *m_block;
    }

private:
    void find(qint64 line);

    std::span<const FieldBlock> m_blocks;
    const FieldBlock *m_block = nullptr;
    qint64 m_first = 0;
    qint64 m_end = 0; // empty until the first call
};

using LogStorePtr = std::shared_ptr<const LogStore>;

// Fields 1 to 50 of `fieldLine` that are not empty, in order.
QStringList fieldNamesOf(std::string_view fieldLine);

// What a load gives: the new store, or the message of the failure that stopped it.
struct LoadResult
{
    LogStorePtr store;
    QString error;
    bool ok() const { return store != nullptr; }
};

// A store of its own that holds lines lineOf(0)..lineOf(count-1) of `from` as its lines 0..count-1,
// with the same field names and file name, each line under the fields it had; it keeps nothing of
// `from` alive. Lines in line order keep the handful of blocks there were. Throws the
// out-of-memory Failure.
LogStorePtr copyLines(const LogStore &from, qint64 count, const std::function<qint64(qint64)> &lineOf);
