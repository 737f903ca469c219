#include "LogStore.h"

#include "Failure.h"
#include "LogRules.h"
#include "LogSources.h"
#include "Texts.h"

#include <new>

namespace {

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
        m_fieldNames = fieldNamesOf(LineReader(m_text).line(FieldLine));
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
        for (qint64 i = 0; i < count; ++i) {
            lineStarts.push_back(text.size());
            text.append(reader.line(lineOf(i)));
            text.append("\n");
        }
        lineStarts.push_back(text.size());
        return std::make_shared<const LogStore>(LogText(std::move(text), std::move(lineStarts), from.encoding()),
                                                from.fieldNames(), from.fileName());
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
