// A log kept on disk gives the same lines as the same log read into memory, wherever the pieces it
// is read in happen to cut the bytes.

#include "StoreForm.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/TextSearch.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;
using namespace std::string_literals;

namespace {

constexpr qint64 Piece = 256 * 1024; // what the index reads at once

LoadResult loadAs(const char *form, const QString &path, const char *codePage)
{
    const StoreForm forced(form);
    return loadLogFile(path, codePage);
}

struct Case
{
    const char *name;
    std::string mark;     // bytes before the header
    std::string atCut;    // bytes placed so that `cutAt` of them lie before the piece's end
    int cutAt;
    const char *codePage;
    bool staysOnDisk;     // whether the bytes are their text as they stand
};

std::string fileOf(const Case &c)
{
    std::string bytes = c.mark + "#Software: x\r\n#Version: 1.0\r\n#Date: x\r\n#Fields: date cs-uri-stem\r\n";
    const std::string record = "2026-12-15 /a/b/c\r\n";
    while (qint64(bytes.size() + record.size()) < Piece - c.cutAt)
        bytes += record;
    bytes.append(size_t(Piece - c.cutAt - qint64(bytes.size())), 'x');
    bytes += c.atCut;
    for (int i = 0; i < 1000; ++i)
        bytes += record;
    bytes += "2026-12-15 /last"; // no line end at the end
    return bytes;
}

std::string printName(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

class BothForms : public testing::TestWithParam<Case>
{
};

TEST_P(BothForms, GiveTheSameLines)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"u_ex.log"_s);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = fileOf(c);
        file.write(bytes.data(), qint64(bytes.size()));
    }
    const LoadResult inMemory = loadAs("memory", path, c.codePage);
    const LoadResult onDisk = loadAs("index", path, c.codePage);
    ASSERT_EQ(inMemory.error, onDisk.error);
    if (!inMemory.ok())
        return;
    EXPECT_TRUE(inMemory.store->text().inMemory());
    EXPECT_EQ(onDisk.store->text().inMemory(), !c.staysOnDisk);
    ASSERT_EQ(inMemory.store->lineCount(), onDisk.store->lineCount());
    EXPECT_EQ(inMemory.store->fieldNames(), onDisk.store->fieldNames());
    EXPECT_EQ(inMemory.store->encoding(), onDisk.store->encoding());

    // Line by line, in chunks as the scans read, and backwards as a sorted view reads.
    LineReader memory = inMemory.store->reader();
    LineReader disk = onDisk.store->reader();
    const qint64 lines = inMemory.store->lineCount();
    qint64 wrong = 0;
    for (qint64 i = lines - 1; i >= 0; --i)
        wrong += memory.line(i) != disk.line(i);
    EXPECT_EQ(wrong, 0);
    for (qint64 first = 0; first < lines;) {
        const LineChunk chunk = onDisk.store->chunkOfBytes(first, 1024 * 1024);
        for (qint64 i = chunk.firstLine(); i < chunk.endLine(); ++i)
            wrong += chunk.line(i) != memory.line(i);
        first = chunk.endLine();
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
        AcrossThePieceEnd, BothForms,
        testing::Values(
                Case { "CrLfSplit", "", "\r\n", 1, "UTF-8", true },
                Case { "CrAloneAtTheEnd", "", "\rx", 1, "UTF-8", true },
                Case { "ThreeByteCharacterSplit", "", "\xE4\xB8\xAD", 1, "UTF-8", true },
                Case { "FourByteCharacterSplitAfterTheMark", "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", 2, "UTF-8", true },
                Case { "NulEndsTheText", "", "\r\n\0tail"s, 2, "UTF-8", true },
                Case { "InvalidAfterTheMarkFailsAlike", "\xEF\xBB\xBF", "\xE4\xB8", 1, "UTF-8", true },
                Case { "InvalidAfterANulBehindTheMarkFailsAlike", "\xEF\xBB\xBF", "\0\xFF"s, 1, "UTF-8", true },
                Case { "InvalidWithoutMarkIsRepairedInMemory", "", "\xFF\r\n", 1, "UTF-8", false },
                Case { "AsciiInAnotherCodePage", "", "\r\n", 1, "GBK", true },
                Case { "GbkBytesAreDecodedInMemory", "", "\xD6\xD0\r\n", 1, "GBK", false },
                Case { "Utf16IsDecodedInMemory", "\xFF\xFE", "", 0, "UTF-8", false }),
        printName);

} // namespace
