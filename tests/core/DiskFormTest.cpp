// A log kept on disk gives the same lines as the same log read into memory, and both the same as
// its bytes decoded at once, wherever the pieces they are read in (and the parts that threads read
// at once) happen to cut the bytes.

#include "StoreForm.h"
#include "core/store/FileText.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/TextSearch.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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
    std::string name;
    std::string mark;     // bytes before the header
    std::string atCut;    // bytes placed so that `cutAt` of them lie before the piece's end
    int cutAt;
    const char *codePage;
    bool staysOnDisk;     // whether the bytes are their text as they stand
    // For a log big enough to be read in parts: `atCut` across the end of every piece from this
    // one on (the piece ends that parts meet at), the records behind it `filler` up to `toPiece`.
    int fromPiece = -1;
    std::string filler = "2026-12-15 /a/b/c\r\n";
    int toPiece = 1 << 30;
    int parts = 0; // forced for the load into memory; 0: as many as the machine gives
};

constexpr qint64 BigLog = 9 * 1024 * 1024;

std::string fileOf(const Case &c)
{
    if (c.fromPiece >= 0) {
        std::string bytes = c.mark + "#Software: x\r\n#Version: 1.0\r\n#Date: x\r\n#Fields: date cs-uri-stem\r\n";
        const std::string record = "2026-12-15 /a/b/c\r\n";
        for (qint64 piece = 1; piece * Piece < BigLog; ++piece) {
            const qint64 at = piece * Piece - c.cutAt;
            const std::string &fill = piece > c.fromPiece && piece <= c.toPiece ? c.filler : record;
            while (qint64(bytes.size() + fill.size()) <= at)
                bytes += fill;
            bytes.append(size_t(at - qint64(bytes.size())), 'x');
            if (piece >= c.fromPiece)
                bytes += c.atCut;
        }
        return bytes + "2026-12-15 /last";
    }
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
    const std::string bytes = fileOf(c);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    const LoadResult inMemory = [&] {
        std::optional<LoadParts> parts;
        if (c.parts > 0)
            parts.emplace(c.parts);
        return loadAs("memory", path, c.codePage);
    }();
    const LoadResult onDisk = loadAs("index", path, c.codePage);
    const LoadResult decoded = [&] {
        const StoreForm forced("memory");
        return loadLogBytes(bytes, c.codePage, path);
    }();
    ASSERT_EQ(inMemory.error, onDisk.error);
    ASSERT_EQ(inMemory.error, decoded.error);
    if (!inMemory.ok())
        return;
    EXPECT_TRUE(inMemory.store->text().inMemory());
    EXPECT_EQ(onDisk.store->text().inMemory(), !c.staysOnDisk);
    ASSERT_EQ(inMemory.store->lineCount(), onDisk.store->lineCount());
    ASSERT_EQ(inMemory.store->lineCount(), decoded.store->lineCount());
    EXPECT_EQ(inMemory.store->fieldNames(), onDisk.store->fieldNames());
    EXPECT_EQ(inMemory.store->encoding(), onDisk.store->encoding());
    EXPECT_EQ(inMemory.store->encoding(), decoded.store->encoding());
    EXPECT_TRUE(std::ranges::equal(inMemory.store->fieldBlocks(), onDisk.store->fieldBlocks()));
    EXPECT_TRUE(std::ranges::equal(inMemory.store->fieldBlocks(), decoded.store->fieldBlocks()));

    // Line by line, in chunks as the scans read, and backwards as a sorted view reads.
    LineReader memory = inMemory.store->reader();
    LineReader disk = onDisk.store->reader();
    LineReader whole = decoded.store->reader();
    const qint64 lines = inMemory.store->lineCount();
    qint64 wrong = 0;
    for (qint64 i = lines - 1; i >= 0; --i)
        wrong += memory.line(i) != disk.line(i) || memory.line(i) != whole.line(i);
    EXPECT_EQ(wrong, 0);
    for (qint64 first = 0; first < lines;) {
        const LineChunk chunk = onDisk.store->chunkOfBytes(first, 1024 * 1024);
        for (qint64 i = chunk.firstLine(); i < chunk.endLine(); ++i)
            wrong += chunk.line(i) != memory.line(i);
        first = chunk.endLine();
    }
    EXPECT_EQ(wrong, 0);
}

const std::vector<Case> AcrossOnePieceEnd = {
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
    Case { "Utf16IsDecodedInMemory", "\xFF\xFE", "", 0, "UTF-8", false },
};

// Logs big enough for parts; `atCut` from the piece end where some part starts on, or from the
// first one for every part.
const std::vector<Case> AcrossPartEnds = {
    Case { "FieldLineBehindTheMiddle", "", "\r\n#Fields: date cs-uri-stem s-ip\r\n", 1, "UTF-8", true, 17 },
    Case { "FieldLineFirst", "#Fields: date\r\n", "\r\n", 1, "UTF-8", true, 1 },
    Case { "CrLfAcrossEveryPieceEnd", "", "\r\n", 1, "UTF-8", true, 1 },
    Case { "CharacterAcrossEveryPieceEndAfterTheMark", "\xEF\xBB\xBF", "\xE4\xB8\xAD", 2, "UTF-8", true, 1 },
    Case { "NulInTheLastPiece", "", "\r\n\0tail"s, 2, "UTF-8", true, 35 },
    Case { "NulInTheMiddle", "", "\r\n\0tail"s, 2, "UTF-8", true, 17 },
    Case { "InvalidInTheLastPieceIsRepaired", "", "\xFF\r\n", 1, "UTF-8", false, 35 },
    Case { "InvalidInTheMiddleIsRepaired", "", "\xFF\r\n", 1, "UTF-8", false, 17 },
    Case { "InvalidInTheLastPieceAfterTheMarkFails", "\xEF\xBB\xBF", "\xE4\xB8", 1, "UTF-8", true, 35 },
    Case { "InvalidBehindANulAfterTheMarkFails", "\xEF\xBB\xBF", "\0\xFF"s, 1, "UTF-8", true, 20 },
    Case { "NoLineEndBehindPiece10", "", "", 0, "UTF-8", true, 10, "x" },
    // No line end from piece 8 to piece 24: parts without a line start hand on the next one's.
    Case { "LineLongerThanParts", "", "", 0, "UTF-8", true, 8, "x", 24 },
};

// The cases again, each read in 2, 3 and 8 parts.
std::vector<Case> inParts(const std::vector<Case> &cases)
{
    std::vector<Case> all;
    for (const int parts : { 2, 3, 8 }) {
        for (Case c : cases) {
            c.name += "In" + std::to_string(parts) + "Parts";
            c.parts = parts;
            all.push_back(c);
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(AcrossThePieceEnd, BothForms, testing::ValuesIn(AcrossOnePieceEnd), printName);
INSTANTIATE_TEST_SUITE_P(SmallInParts, BothForms, testing::ValuesIn(inParts(AcrossOnePieceEnd)), printName);
INSTANTIATE_TEST_SUITE_P(InParts, BothForms, testing::ValuesIn(inParts(AcrossPartEnds)), printName);

class IndexInParts : public testing::TestWithParam<Case>
{
};

// However many shares a file is indexed in at once, its line starts, field lines and block hashes
// are those of one pass: reads check the hashes, and a line must not move.
TEST_P(IndexInParts, GivesWhatOnePassGives)
{
    const Case &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"u_ex.log"_s);
    const std::string bytes = fileOf(c);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
    }
    qint64 onePassDone = -1;
    auto load = [&](int parts) {
        const LoadParts forced(parts);
        LoadProgress progress;
        const StoreForm index("index");
        LoadResult result = loadLogFiles({ path }, &progress, nullptr, c.codePage);
        // One pass stops at a NUL; shares read on behind it before one pass tells what the file holds.
        if (onePassDone < 0)
            onePassDone = progress.done.load();
        else if (onePassDone == qint64(bytes.size()))
            EXPECT_EQ(progress.done.load(), onePassDone);
        else
            EXPECT_GE(progress.done.load(), onePassDone);
        return result;
    };
    const LoadResult one = load(1);
    for (const int parts : { 2, 3, 5, 8, 13 }) {
        SCOPED_TRACE(parts);
        const LoadResult many = load(parts);
        ASSERT_EQ(one.error, many.error);
        if (!one.ok())
            continue;
        const LogText &a = one.store->text();
        const LogText &b = many.store->text();
        ASSERT_EQ(a.inMemory(), b.inMemory());
        EXPECT_EQ(a.encoding(), b.encoding());
        EXPECT_TRUE(std::ranges::equal(a.lineStarts(), b.lineStarts()));
        EXPECT_TRUE(std::ranges::equal(a.fieldLines(), b.fieldLines()));
        if (a.inMemory())
            continue;
        ASSERT_EQ(a.file()->files().size(), 1u);
        const IndexedFile &x = a.file()->files().front();
        const IndexedFile &y = b.file()->files().front();
        EXPECT_EQ(x.blockHashes, y.blockHashes);
        EXPECT_EQ(x.sizeAtLoad, y.sizeAtLoad);
        EXPECT_EQ(x.textBegin, y.textBegin);
        EXPECT_EQ(x.textEnd, y.textEnd);
        EXPECT_EQ(x.fileOffset, y.fileOffset);
    }
}

INSTANTIATE_TEST_SUITE_P(AcrossPartEnds, IndexInParts, testing::ValuesIn(AcrossPartEnds), printName);
// Files smaller than the shares they are forced into: most shares hold no byte.
INSTANTIATE_TEST_SUITE_P(SmallFiles, IndexInParts, testing::ValuesIn(AcrossOnePieceEnd), printName);

// A load that asks for the text on disk gets it wherever the bytes are their text as they stand;
// bytes to decode are read into memory all the same.
TEST(LoadForm, OnDiskKeepsTextAsItStandsOnDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScopedEnvironment chosen("OSTREVAN_STORE_FORM", "");
    const std::string header = "#Software: x\r\n#Version: 1.0\r\n#Date: x\r\n#Fields: date cs-uri-stem\r\n";
    struct
    {
        std::string bytes;
        const char *codePage;
        bool onDisk;
    } cases[] = {
        { header + "2026-12-15 /a\r\n2026-12-15 /b", "UTF-8", true },
        { "\xEF\xBB\xBF" + header + "2026-12-15 /\xE4\xB8\xAD\r\n", "GBK", true },
        { header + "2026-12-15 /\xD6\xD0\r\n", "GBK", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString path = dir.filePath(u"u_ex.log"_s);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes.data(), qint64(c.bytes.size()));
        }
        const LoadResult fitting = loadLogFiles({ path }, nullptr, nullptr, c.codePage);
        const LoadResult onDisk = loadLogFiles({ path }, nullptr, nullptr, c.codePage, LoadForm::OnDisk);
        ASSERT_TRUE(fitting.ok() && onDisk.ok()) << onDisk.error.toStdString();
        EXPECT_TRUE(fitting.store->text().inMemory()); // a small log fits
        EXPECT_EQ(onDisk.store->text().inMemory(), !c.onDisk);
        ASSERT_EQ(fitting.store->lineCount(), onDisk.store->lineCount());
        LineReader a = fitting.store->reader();
        LineReader b = onDisk.store->reader();
        for (qint64 i = 0; i < fitting.store->lineCount(); ++i)
            EXPECT_EQ(a.line(i), b.line(i)) << i;
    }
}

// Files of a few bytes read with parts forced give what their bytes give, their progress their size.
TEST(InParts, TinyFilesGiveWhatTheirBytesGive)
{
    const std::string files[] = { "", "x", "\n", "\r\n\r", "#Fields: date\r\n2026", "\xEF\xBB\xBF",
                                  "\xEF\xBB\xBF#Fields: date\n1\0x"s, "a\xFF\n" };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"u_ex.log"_s);
    const StoreForm memory("memory");
    for (const std::string &bytes : files) {
        SCOPED_TRACE(bytes);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes.data(), qint64(bytes.size()));
        }
        const LoadResult decoded = loadLogBytes(bytes, "UTF-8", path);
        const LoadParts parts(8);
        LoadProgress progress;
        const LoadResult read = loadLogFiles({ path }, &progress, nullptr, "UTF-8");
        ASSERT_EQ(read.error, decoded.error);
        EXPECT_EQ(progress.done.load(), qint64(bytes.size()));
        if (!read.ok())
            continue;
        EXPECT_EQ(read.store->encoding(), decoded.store->encoding());
        EXPECT_TRUE(std::ranges::equal(read.store->fieldBlocks(), decoded.store->fieldBlocks()));
        ASSERT_EQ(read.store->lineCount(), decoded.store->lineCount());
        LineReader a = read.store->reader();
        LineReader b = decoded.store->reader();
        for (qint64 i = 0; i < read.store->lineCount(); ++i)
            EXPECT_EQ(a.line(i), b.line(i)) << i;
    }
}

} // namespace
