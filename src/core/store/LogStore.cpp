#include "core/store/LogStore.h"

#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "core/base/Unit_Vantrel_Function.h"
#include "core/store/LineFields.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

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

namespace {

// The block of a log whose values stand in the order of its names.
FieldBlock identityBlock(qsizetype columns)
{
    FieldBlock block;
    // A log that names no field still shows each line's first field in its one blank column.
    block.fieldOfColumn.resize(size_t(std::max<qsizetype>(columns, 1)));
    for (size_t c = 0; c < block.fieldOfColumn.size(); ++c)
        block.fieldOfColumn[c] = int(c);
    return block;
}

// Whether a line is a field directive: its first field is "#Fields:".
bool isFieldDirective(std::string_view line)
{
    constexpr std::string_view Name = "#Fields:";
    return line.starts_with(Name) && (line.size() == Name.size() || line[Name.size()] == ' ');
}

// The fields of the block that `blockNames` start: the j-th name that equals a column's (letter
// case aside) is the j-th such column; a name that no column has yet becomes a new column, while
// there is room for one.
FieldBlock blockOf(qint64 firstLine, const QStringList &blockNames, QStringList &names)
{
    FieldBlock block;
    block.firstLine = firstLine;
    block.fieldOfColumn.assign(size_t(names.size()), -1);
    for (qsizetype p = 0; p < blockNames.size(); ++p) {
        qsizetype column = 0;
        while (column < names.size()
               && (block.fieldOfColumn[size_t(column)] >= 0 || names[column].compare(blockNames[p], Qt::CaseInsensitive) != 0))
            ++column;
        if (column == names.size()) {
            if (names.size() >= LogStore::MaxFieldNames)
                continue;
            names.append(blockNames[p]);
            block.fieldOfColumn.push_back(-1);
        }
        block.fieldOfColumn[size_t(column)] = int(p);
    }
    return block;
}

// The field blocks of `text` (header included) with the columns they bring appended to `names`,
// the header's. Only the lines that the cut noted are read: a handful, however long the log.
std::vector<FieldBlock> fieldBlocksOf(const LogText &text, QStringList &names)
{
    const bool headerNamesNone = names.isEmpty();
    std::vector<FieldBlock> blocks { identityBlock(names.size()) };
    if (headerNamesNone)
        blocks.front().fieldOfColumn.clear();
    for (const qint64 textLine : text.fieldLines()) {
        if (textLine < LogStore::HeaderLines || textLine >= text.lineCount())
            continue;
        const LineChunk chunk = text.chunk(0, textLine, textLine + 1);
        const std::string_view line = chunk.line(textLine);
        if (!isFieldDirective(line))
            continue;
        FieldBlock block = blockOf(textLine - LogStore::HeaderLines, fieldNamesOf(line), names);
        // A directive right behind another, or on the first line, replaces the list in force there.
        if (blocks.back().firstLine == block.firstLine)
            blocks.pop_back();
        blocks.push_back(std::move(block));
    }
    if (blocks.size() == 1 && !headerNamesNone)
        return blocks;
    std::vector<FieldBlock> merged;
    for (FieldBlock &block : blocks) {
        if (names.isEmpty())
            block.fieldOfColumn = identityBlock(0).fieldOfColumn;
        else
            block.fieldOfColumn.resize(size_t(names.size()), -1);
        // A later block that names the same fields is no change.
        if (!merged.empty() && merged.back().fieldOfColumn == block.fieldOfColumn)
            continue;
        merged.push_back(std::move(block));
    }
    merged.front().firstLine = 0;
    return merged;
}

} // namespace

int FieldBlock::leadingColumns() const
{
    int n = 0;
    while (size_t(n) < fieldOfColumn.size() && fieldOfColumn[size_t(n)] == n)
        ++n;
    for (size_t c = size_t(n); c < fieldOfColumn.size(); ++c) {
        if (fieldOfColumn[c] >= 0)
            return -1;
    }
    return n;
}

LogStore::LogStore(LogText text, QString fileName) : m_text(std::move(text)), m_fileName(std::move(fileName))
{
    if (m_text.lineCount() > FieldLine)
        m_fieldNames = fieldNamesOf(LineReader(m_text).line(FieldLine));
    // Removing the fourth header line of a shorter file fails at index 0, as the list would.
    if (m_text.lineCount() < HeaderLines)
        throw listIndexFailure(0);
    m_blocks = fieldBlocksOf(m_text, m_fieldNames);
}

LogStore::LogStore(LogText text, QStringList fieldNames, QString fileName)
    : m_text(std::move(text)), m_fieldNames(std::move(fieldNames)), m_blocks { identityBlock(m_fieldNames.size()) },
      m_fileName(std::move(fileName))
{
    if (m_text.lineCount() < HeaderLines)
        throw listIndexFailure(0);
}

LogStore::LogStore(LogText text, QStringList fieldNames, std::vector<FieldBlock> blocks, QString fileName)
    : m_text(std::move(text)), m_fieldNames(std::move(fieldNames)), m_blocks(std::move(blocks)),
      m_fileName(std::move(fileName))
{
    if (m_text.lineCount() < HeaderLines)
        throw listIndexFailure(0);
    if (m_blocks.empty())
        m_blocks.push_back(identityBlock(m_fieldNames.size()));
    m_blocks.front().firstLine = 0;
}

const FieldBlock &LogStore::fieldBlockAt(qint64 line) const
{
    if (m_blocks.size() == 1)
        return m_blocks.front();
    const auto after = std::upper_bound(m_blocks.begin() + 1, m_blocks.end(), line,
                                        [](qint64 l, const FieldBlock &block) { return l < block.firstLine; });
    return *(after - 1);
}

int LogStore::columnOf(QStringView fieldName) const
{
    for (qsizetype c = 0; c < m_fieldNames.size(); ++c) {
        if (QStringView(m_fieldNames[c]).compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(c);
    }
    return -1;
}

void FieldBlockCursor::find(qint64 line)
{
    const auto after = std::upper_bound(m_blocks.begin() + 1, m_blocks.end(), line,
                                        [](qint64 l, const FieldBlock &block) { return l < block.firstLine; });
    m_block = &*(after - 1);
    m_first = after - 1 == m_blocks.begin() ? std::numeric_limits<qint64>::min() : m_block->firstLine;
    m_end = after == m_blocks.end() ? std::numeric_limits<qint64>::max() : after->firstLine;
}

std::string_view fieldValue(std::string_view line, const FieldBlock &block, int column)
{
    const int field = block.fieldOf(column);
    return field < 0 ? std::string_view() : fieldAt(line, field);
}

std::optional<std::string_view> loggedValue(std::string_view line, const FieldBlock &block, int column)
{
    const int field = block.fieldOf(column);
    if (field < 0)
        return std::nullopt;
    return fieldOf(line, field);
}

LogStorePtr copyLines(const LogStore &from, qint64 count, const std::function<qint64(qint64)> &lineOf)
{
    try {
        qint64 bytes = qint64(HeaderBlank.size());
        const std::span<const qint64> starts = from.lineStarts();
        for (qint64 i = 0; i < count; ++i)
            bytes += starts[size_t(lineOf(i)) + 1] - starts[size_t(lineOf(i))] + 1; // room for the line end
        ByteBuffer text(0);
        text.reserve(bytes);
        std::vector<qint64> lineStarts;
        lineStarts.reserve(size_t(count + LogStore::HeaderLines + 1));
        // Four empty header lines stand where the store expects its header.
        for (int i = 0; i < LogStore::HeaderLines; ++i)
            lineStarts.push_back(i);
        text.append(HeaderBlank);
        LineReader reader = from.reader();
        // Each line keeps the fields it had: a block starts wherever the next line's block differs.
        std::vector<FieldBlock> blocks;
        FieldBlockCursor cursor(from);
        const FieldBlock *previous = nullptr;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 line = lineOf(i);
            const FieldBlock &block = cursor.at(line);
            if (&block != previous) {
                if (blocks.empty() || blocks.back().fieldOfColumn != block.fieldOfColumn)
                    blocks.push_back({ i, block.fieldOfColumn });
                previous = &block;
            }
            lineStarts.push_back(text.size());
            text.append(reader.line(line));
            text.append("\n");
        }
        lineStarts.push_back(text.size());
        if (blocks.empty())
            blocks.push_back(from.fieldBlocks().front());
        return std::make_shared<const LogStore>(LogText(std::move(text), std::move(lineStarts), from.encoding()),
                                                from.fieldNames(), std::move(blocks), from.fileName());
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFailure();
    }
}

QString LogStore::lineText(qint64 index) const
{
    if (index < 0 || index >= lineCount())
        throw listIndexFailure(index);
    return textOfUtf8(reader().line(index));
}

std::string LogStore::lineBytes(qint64 index) const
{
    return std::string(reader().line(index));
}
