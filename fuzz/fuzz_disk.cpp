// A log kept on disk against the same bytes read into memory: where the bytes are their text as
// they stand, both give the same lines, the same field names and the same failure, and chunks of
// any size read back the lines; after the file changes, nothing but whole lines or empty ones.
//
// Input: byte 0 picks the code page that stands for the system's ANSI code page, byte 1 the budget
// of the chunks; the other bytes are the file, marks included.

#include "FuzzCheck.h"

#include "core/store/FileText.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

const char *const CodePages[] = { "UTF-8", "windows-1252", "GBK" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const char *codePage = CodePages[data[0] % std::size(CodePages)];
    const qint64 budget = 1 + data[1] % 64;
    const std::string_view file(reinterpret_cast<const char *>(data + 2), size - 2);

    const std::optional<LoadResult> onDisk = indexLogBytes(file, codePage, QStringLiteral("u_ex.log"));
    if (!onDisk)
        return 0; // bytes to decode: only the memory knows them
    const LoadResult inMemory = loadLogBytes(file, codePage, QStringLiteral("u_ex.log"));
    FUZZ_CHECK(inMemory.error == onDisk->error, "errors " + fuzz::describe(inMemory.error) + " and " + fuzz::describe(onDisk->error));
    if (!inMemory.ok())
        return 0;
    const LogStore &memory = *inMemory.store;
    const LogStore &disk = *onDisk->store;
    FUZZ_CHECK(!disk.text().inMemory(), "the bytes went into memory");
    FUZZ_CHECK(memory.lineCount() == disk.lineCount(), "line counts");
    FUZZ_CHECK(memory.fieldNames() == disk.fieldNames(), "field names");
    FUZZ_CHECK(std::ranges::equal(memory.fieldBlocks(), disk.fieldBlocks()), "field blocks");

    LineReader memoryLines = memory.reader();
    LineReader diskLines = disk.reader();
    for (qint64 i = memory.lineCount() - 1; i >= 0; --i)
        FUZZ_CHECK(memoryLines.line(i) == diskLines.line(i), "line " + std::to_string(i));
    for (qint64 first = 0; first < disk.lineCount();) {
        const LineChunk chunk = disk.chunkOfBytes(first, budget);
        FUZZ_CHECK(chunk.firstLine() == first && chunk.endLine() > first, "a chunk of no line");
        for (qint64 i = chunk.firstLine(); i < chunk.endLine(); ++i)
            FUZZ_CHECK(chunk.line(i) == memoryLines.line(i), "line " + std::to_string(i) + " in a chunk");
        first = chunk.endLine();
    }

    // The file rewritten underneath with other bytes: a line reads as it was or empty, never in part.
    const IndexedFile &indexed = disk.text().file()->files().front();
    const int fd = indexed.fd;
    const size_t textBytes = size_t(indexed.textEnd - indexed.textBegin + indexed.fileOffset);
    std::string other(file.size(), 'x');
    for (size_t i = 0; i < other.size(); i += 7)
        other[i] = '\n';
    if (::pwrite(fd, other.data(), other.size(), 0) != qint64(other.size()))
        return 0;
    LineReader changed = disk.reader();
    for (qint64 i = 0; i < disk.lineCount(); ++i) {
        const std::string_view line = changed.line(i);
        FUZZ_CHECK(line.empty() || line == memoryLines.line(i), "line " + std::to_string(i) + " after the change");
    }
    FUZZ_CHECK(disk.text().file()->changed() || std::string_view(other).substr(0, textBytes) == file.substr(0, textBytes)
                       || disk.lineCount() == 0,
               "the change went unnoticed");
    return 0;
}
