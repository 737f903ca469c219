// A log kept on disk read back after its file changed: whatever way the lines are read (one big
// chunk cut into several reads, scan steps, single lines), exactly the lines on a block that no
// longer matches its hash come back empty, and the rest as they were at the load.
#include "StoreForm.h"
#include "core/store/FileText.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr qint64 Block = FileText::HashBlock;

// Records of different lengths over about 2.2 MiB: a whole read spans many blocks.
std::string bigLog()
{
    std::string text = "#Software: Microsoft Internet Information Services 10.0\r\n"
                       "#Version: 1.0\r\n"
                       "#Date: 2024-03-09 00:00:00\r\n"
                       "#Fields: date time cs-uri-stem\r\n";
    for (int i = 0; text.size() < 2200 * 1024; ++i)
        text += "2024-03-09 00:00:00 /page" + std::to_string(i) + std::string(size_t(i % 97), 'x') + "\r\n";
    return text;
}

// Each record line of `text` (after the header) with its byte range, line end included.
struct Line
{
    std::string text;
    qint64 begin;
    qint64 end;
};

std::vector<Line> recordLines(const std::string &text)
{
    std::vector<Line> lines;
    size_t at = 0;
    for (int n = 0; at < text.size(); ++n) {
        const size_t cr = text.find("\r\n", at);
        if (n >= LogStore::HeaderLines)
            lines.push_back({ text.substr(at, cr - at), qint64(at), qint64(cr + 2) });
        at = cr + 2;
    }
    return lines;
}

struct ChangeCase
{
    const char *name;
    // Changes the file at `path` of `size` bytes; returns the file offsets whose blocks no longer match.
    std::function<std::pair<qint64, qint64>(const QString &path, qint64 size)> change;
};

std::pair<qint64, qint64> overwrite(const QString &path, qint64 offset, const std::string &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(offset);
    file.write(bytes.data(), qint64(bytes.size()));
    return { offset / Block * Block, (offset + qint64(bytes.size()) + Block - 1) / Block * Block };
}

const ChangeCase ChangeCases[] = {
    { "Untouched", [](const QString &, qint64) { return std::pair<qint64, qint64>(0, 0); } },
    { "Appended",
      [](const QString &path, qint64) {
          QFile file(path);
          EXPECT_TRUE(file.open(QIODevice::Append));
          file.write("2024-03-09 00:00:01 /later\r\n");
          return std::pair<qint64, qint64>(0, 0);
      } },
    // Inside the fifth block, away from the start of the pieces that a big read is cut into.
    { "OneByteRewrittenMidFile", [](const QString &path, qint64) { return overwrite(path, 4 * Block + 1000, "Y"); } },
    { "RewrittenAcrossTwoBlocks", [](const QString &path, qint64) { return overwrite(path, 8 * Block - 3, "ZZZZZZ"); } },
    { "RewrittenLastBlock", [](const QString &path, qint64 size) { return overwrite(path, size - 10, "Q"); } },
    { "Truncated",
      [](const QString &path, qint64 size) {
          const qint64 keep = size / 2;
          EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), keep), 0);
          return std::pair<qint64, qint64>(keep / Block * Block, size);
      } },
};

void PrintTo(const ChangeCase &c, std::ostream *out)
{
    *out << c.name;
}

class ChangedFile : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(ChangedFile, ExactlyTheLinesOnChangedBlocksComeBackEmptyWhateverTheReads)
{
    const StoreForm onDisk("index");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u_ex240309.log"));
    const std::string text = bigLog();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
    }
    const LoadResult loaded = loadLogFile(path, "UTF-8");
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    const LogStore &store = *loaded.store;
    ASSERT_FALSE(store.text().inMemory());
    const std::vector<Line> lines = recordLines(text);
    ASSERT_EQ(store.lineCount(), qint64(lines.size()));

    const auto [damagedFrom, damagedTo] = GetParam().change(path, qint64(text.size()));
    auto expected = [&](qint64 k) {
        const Line &line = lines[size_t(k)];
        return line.end > damagedFrom && line.begin < damagedTo ? std::string() : line.text;
    };

    // Each way twice: the second read gets buffers that the first handed back.
    for (int round = 0; round < 2; ++round) {
        const LineChunk whole = store.chunk(0, store.lineCount());
        for (qint64 k = 0; k < store.lineCount(); ++k)
            ASSERT_EQ(std::string(whole.line(k)), expected(k)) << "whole read, line " << k << ", round " << round;

        // Steps of a scan, each reading the next while it is looked at.
        for (qint64 first = 0; first < store.lineCount();) {
            const LineChunk step = store.chunkOfBytes(first, 1024 * 1024);
            for (qint64 k = step.firstLine(); k < step.endLine(); ++k)
                ASSERT_EQ(std::string(step.line(k)), expected(k)) << "scan, line " << k << ", round " << round;
            first = step.endLine();
        }

        LineReader reader = store.reader();
        for (qint64 k = store.lineCount() - 1; k >= 0; k -= 7)
            ASSERT_EQ(std::string(reader.line(k)), expected(k)) << "single line " << k << ", round " << round;
    }
    EXPECT_EQ(store.text().file()->changed(), damagedTo > damagedFrom);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedFile, ::testing::ValuesIn(ChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase> &c) { return std::string(c.param.name); });

} // namespace
