#include "StoreForm.h"
#include "TestArchives.h"
#include "core/base/Texts.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/store/LogText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::string_literals;
using TestArchives::Entry;
using TestArchives::Kind;

namespace {

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\r\n"
                           "#Version: 1.0\r\n"
                           "#Date: 2024-03-09 00:00:00\r\n"
                           "#Fields: date time cs-uri-stem\r\n";

QStringList linesOf(const LogStore &store)
{
    QStringList lines;
    for (qint64 i = 0; i < store.lineCount(); ++i)
        lines.append(store.lineText(i));
    return lines;
}

// A day's log: its header block and `records` records of that day.
std::string dayLog(int day, int records)
{
    std::string text = Header;
    for (int i = 0; i < records; ++i)
        text += "2024-03-" + std::to_string(day) + " 00:00:0" + std::to_string(i) + " /day" + std::to_string(day) + "\r\n";
    return text;
}

std::string readAll(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

class Sources : public ::testing::Test
{
protected:
    QString write(const QString &name, const std::string &bytes)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    LoadResult load(const QStringList &paths) { return loadLogFiles(paths, nullptr, nullptr, "UTF-8"); }

    // What one file holding `text` gives.
    QStringList linesOfText(const std::string &text)
    {
        const LoadResult one = loadLogBytes(text, "UTF-8");
        EXPECT_TRUE(one.ok()) << one.error.toStdString();
        return one.ok() ? linesOf(*one.store) : QStringList();
    }

    QTemporaryDir m_dir;
};

// A set big enough to be read in parts, each file as `bytes` of records, then `tail`.
struct SetFilePlan
{
    qint64 bytes;
    std::string tail = {};
    std::string mark = {};
};

struct SetCase
{
    const char *name;
    std::vector<SetFilePlan> files;
};

constexpr qint64 MiB = 1024 * 1024;

// A header, records and a line of x's up to `bytes` bytes, then the tail; "" for 0 bytes.
std::string setFileOf(const SetFilePlan &plan)
{
    if (plan.bytes == 0)
        return plan.tail;
    const std::string record = "2024-03-09 00:00:01 /a/b/c\r\n";
    std::string text = plan.mark + Header;
    text.reserve(size_t(plan.bytes) + plan.tail.size());
    while (qint64(text.size() + 2 * record.size()) <= plan.bytes)
        text += record;
    text.append(size_t(plan.bytes - qint64(text.size()) - 2), 'x');
    return text + "\r\n" + plan.tail;
}

class SetInParts : public testing::TestWithParam<SetCase>
{
};

// Read as one text in parts, a set gives what it gives file by file (the reading that a set gets
// when there is no room to hold it all at once), wherever the parts start.
TEST_P(SetInParts, GivesWhatItGivesFileByFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    qint64 total = 0;
    for (const SetFilePlan &plan : GetParam().files) {
        const std::string bytes = setFileOf(plan);
        paths.append(dir.filePath(u"u_ex2403%1.log"_s.arg(paths.size() + 10)));
        QFile file(paths.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        total += qint64(bytes.size());
    }
    const StoreForm memory("memory");
    setAvailableMemorySource([total] { return total + 128 * MiB - 1; });
    const LoadResult byFile = loadLogFiles(paths, nullptr, nullptr, "UTF-8");
    setAvailableMemorySource({});
    for (const int count : { 2, 3, 8 }) {
        SCOPED_TRACE(count);
        const LoadParts forced(count);
        LoadProgress progress;
        const LoadResult parts = loadLogFiles(paths, &progress, nullptr, "UTF-8");
        ASSERT_EQ(parts.error, byFile.error);
        if (!parts.ok())
            return;
        EXPECT_EQ(progress.done.load(), total);
        EXPECT_EQ(parts.store->encoding(), byFile.store->encoding());
        EXPECT_EQ(parts.store->fieldNames(), byFile.store->fieldNames());
        EXPECT_TRUE(std::ranges::equal(parts.store->fieldBlocks(), byFile.store->fieldBlocks()));
        ASSERT_EQ(parts.store->lineCount(), byFile.store->lineCount());
        LineReader a = parts.store->reader();
        LineReader b = byFile.store->reader();
        qint64 wrong = 0;
        for (qint64 i = 0; i < parts.store->lineCount(); ++i)
            wrong += a.line(i) != b.line(i);
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
        Sets, SetInParts,
        testing::Values(
                SetCase { "MiddleAtAFileBoundary", { { 4 * MiB }, { 4 * MiB } } },
                SetCase { "EmptyFileAtTheMiddle", { { 4 * MiB }, { 0 }, { 4 * MiB } } },
                SetCase { "NoLineEndBeforeTheSplitFile", { { 4 * MiB, "2024-03-09 /no-line-end" }, { 5 * MiB } } },
                SetCase { "NoLineStartsInTheRestOfTheSplitFile",
                          { { 3 * MiB + 512 * 1024, std::string(1536 * 1024, 'y') }, { 4 * MiB } } },
                SetCase { "OnlyTheLastLineEndInTheRestOfTheSplitFile",
                          { { 3 * MiB + 512 * 1024, std::string(1536 * 1024, 'y') + "\r\n" }, { 4 * MiB } } },
                SetCase { "MarksAndANewFieldsLineBehindTheMiddle",
                          { { 3 * MiB, "", "\xEF\xBB\xBF" },
                            { 3 * MiB, "#Fields: date time cs-uri-stem s-ip\r\n2024-03-10 00:00:01 /b 10.0.0.1\r\n",
                              "\xEF\xBB\xBF" },
                            { 3 * MiB, "", "\xEF\xBB\xBF" } } },
                SetCase { "SmallFilesAroundTheMiddle",
                          { { 4 * MiB + 512 * 1024 - 10 }, { 0, "2024-03-10 /small" }, { 0, "\n" }, { 0, "\xEF\xBB\xBF" },
                            { 4 * MiB + 512 * 1024 } } },
                SetCase { "NulInAFileBehindTheMiddle", { { 4 * MiB }, { 3 * MiB }, { 2 * MiB, "2024 /a\0tail\r\n"s } } },
                SetCase { "NulInAFileBeforeTheMiddle", { { 2 * MiB, "2024 /a\0tail\r\n"s }, { 4 * MiB }, { 4 * MiB } } },
                SetCase { "NulInTheSplitFilesSecondHalf", { { 2 * MiB }, { 6 * MiB, "2024 /a\0tail\r\n"s }, { 1 * MiB } } },
                SetCase { "InvalidInTheSplitFileIsRepaired", { { 3 * MiB }, { 5 * MiB, "\xFF\r\n" }, { 2 * MiB } } },
                SetCase { "InvalidInAFileBehindTheMiddleIsRepaired", { { 6 * MiB }, { 2 * MiB, "\xFF\r\n" }, { 2 * MiB } } },
                SetCase { "InvalidAfterTheMarkBehindTheMiddleFails",
                          { { 4 * MiB }, { 5 * MiB, "\xE4\xB8", "\xEF\xBB\xBF" } } },
                // Files whole inside a part and parts whole inside a file, side by side.
                SetCase { "SmallAndLargeFilesMixed",
                          { { 1 * MiB }, { 5 * MiB }, { 300 * 1024 }, { 0 }, { 700 * 1024, "", "\xEF\xBB\xBF" }, { 3 * MiB } } },
                SetCase { "NoLineStartsAcrossSeveralParts",
                          { { 2 * MiB, std::string(5 * MiB, 'y') + "\r\n" }, { 2 * MiB } } },
                SetCase { "NulInAFileInsideALaterPart",
                          { { 5 * MiB }, { 300 * 1024, "2024 /a\0tail\r\n"s }, { 4 * MiB } } },
                SetCase { "InvalidInTheLastFileIsRepaired", { { 5 * MiB }, { 2 * MiB }, { 3 * MiB, "\xFF\r\n" } } }),
        [](const testing::TestParamInfo<SetCase> &param) { return std::string(param.param.name); });

TEST(NaturalOrder, DigitsCompareAsNumbers)
{
    struct Case { const char *a, *b; };
    const Case before[] = {
        { "u_ex240309.log", "u_ex240310.log" },
        { "day2.log", "day10.log" },
        { "day02.log", "day10.log" },
        { "a.log", "B.log" },          // case is ignored first
        { "B.log", "b.log" },          // and breaks a tie
        { "log", "log1" },
        { "dir/a9.log", "dir/a10.log" },
    };
    for (const Case &c : before) {
        EXPECT_TRUE(naturalLess(QString::fromUtf8(c.a), QString::fromUtf8(c.b))) << c.a << " < " << c.b;
        EXPECT_FALSE(naturalLess(QString::fromUtf8(c.b), QString::fromUtf8(c.a))) << c.b << " > " << c.a;
    }
    EXPECT_EQ(inNameOrder({ u"/z/u_ex240310.log"_s, u"/a/u_ex240311.log"_s, u"/m/u_ex240309.log"_s }),
              QStringList({ u"/m/u_ex240309.log"_s, u"/z/u_ex240310.log"_s, u"/a/u_ex240311.log"_s }));
}

TEST_F(Sources, AWeekJoinsInNameOrderWhateverTheSelectionOrder)
{
    QStringList chosen;
    std::string joined;
    for (int day = 9; day <= 15; ++day)
        joined += dayLog(day, 3);
    for (int day : { 12, 9, 15, 10, 14, 11, 13 })
        chosen.append(write(u"u_ex2403%1.log"_s.arg(day, 2, 10, QChar(u'0')), dayLog(day, 3)));

    const LoadResult result = load(chosen);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // The first header is the header; every later one stays as four directive lines.
    EXPECT_EQ(linesOf(*result.store), linesOfText(joined));
    EXPECT_EQ(result.store->lineCount(), 7 * 3 + 6 * 4);
    EXPECT_EQ(result.store->fieldNames(), QStringList({ u"date"_s, u"time"_s, u"cs-uri-stem"_s }));
    EXPECT_EQ(result.store->fileName(), path(u"u_ex240309.log"_s));
}

TEST_F(Sources, EachFileIsReadByItsOwnMarkAndEndsWhereItsTextEnds)
{
    const std::string records = "2024-03-10 00:00:01 /中文\r\n2024-03-10 00:00:02 /b";
    std::string utf16 = "\xFF\xFE";
    for (const char16_t c : QString::fromUtf8(records).toStdU16String()) {
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    const QStringList files = {
        write(u"a1.log"_s, Header + "2024-03-09 00:00:01 /a\r\n2024-03-09 00:00:02 /no-line-end"),
        write(u"a2.log"_s, utf16),
        write(u"a3.log"_s, "\xEF\xBB\xBF" "2024-03-11 /mark\n\r"),
        write(u"a4.log"_s, "2024-03-12 /before-nul\0after"s),
        write(u"a5.log"_s, ""),
        write(u"a6.log"_s, "\n2024-03-13 /last"),
    };
    const LoadResult result = load(files);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(linesOf(*result.store),
              QStringList({ u"2024-03-09 00:00:01 /a"_s, u"2024-03-09 00:00:02 /no-line-end"_s,
                            u"2024-03-10 00:00:01 /中文"_s, u"2024-03-10 00:00:02 /b"_s, u"2024-03-11 /mark"_s,
                            u""_s, u"2024-03-12 /before-nul"_s, u""_s, u"2024-03-13 /last"_s }));

    // A bad UTF-8 file behind its mark fails the set, and the message names it.
    const QString bad = write(u"a7.log"_s, "\xEF\xBB\xBF" "bad \xC3\x28");
    const LoadResult failed = load(files + QStringList { bad });
    EXPECT_EQ(failed.error, Texts::CannotReadFile.arg(bad, Texts::NoUnicodeMapping));
}

TEST_F(Sources, OnePlainFileLoadsAsASingleLoadDoes)
{
    for (const char *name : { "lnav_iis85_many_header_blocks_bots.log", "brianary_ex031118_iis50_crlf_short_record.log" }) {
        const QString real = QDir(QStringLiteral(OSTREVAN_REAL_LOGS)).filePath(QString::fromUtf8(name));
        const LoadResult single = loadLogFile(real, "UTF-8");
        const LoadResult set = load({ real });
        ASSERT_TRUE(set.ok()) << set.error.toStdString();
        EXPECT_EQ(linesOf(*set.store), linesOf(*single.store));
        EXPECT_EQ(set.store->fieldNames(), single.store->fieldNames());
        EXPECT_EQ(set.store->fileName(), single.store->fileName());
    }
    // Failures read the same as well.
    const QString bad = write(u"bad.log"_s, "\xEF\xBB\xBF" "bad \xC3\x28");
    const QString shortLog = write(u"short.log"_s, "#one\r\n#two\r\n");
    for (const QString &file : { bad, shortLog, path(u"missing.log"_s), m_dir.path() })
        EXPECT_EQ(load({ file }).error, loadLogFile(file, "UTF-8").error) << file.toStdString();
}

TEST_F(Sources, CompressedLogsLoadAsTheLogsInside)
{
    const QString real = QDir(QStringLiteral(OSTREVAN_REAL_LOGS)).filePath(u"lnav_iis85_many_header_blocks_bots.log"_s);
    const std::string text = readAll(real);
    const QStringList expected = linesOfText(text);
    struct Case { Kind kind; const char *name; };
    const Case cases[] = { { Kind::Gzip, "log.gz" }, { Kind::Bzip2, "log.bz2" }, { Kind::Xz, "log.xz" },
                           { Kind::Zip, "log.zip" }, { Kind::Gzip, "named-as-text.log" } };
    for (const Case &c : cases) {
        const QString file = path(QString::fromUtf8(c.name));
        TestArchives::write(file, c.kind, { { "u_ex240309.log", text } });
        const LoadResult result = load({ file });
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error.toStdString();
        EXPECT_EQ(linesOf(*result.store), expected) << c.name;
    }
    // A plain log whose name says gzip is read as it is, and so is a text that starts like bzip2.
    for (const std::string &plainText : { text, "BZh91AY text\r\n" + text }) {
        const QString plain = write(u"plain.log.gz"_s, plainText);
        const LoadResult result = load({ plain });
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(linesOf(*result.store), linesOfText(plainText));
    }
}

TEST_F(Sources, AZipGivesAllItsFilesInNameOrderWithFoldersWalked)
{
    const QString zip = path(u"week.zip"_s);
    TestArchives::write(zip, Kind::Zip,
                        { { "logs/", "", true }, { "logs/u_ex240311.log", dayLog(11, 2) },
                          { "u_ex240310.log", dayLog(10, 2) }, { "logs/u_ex240309.log", dayLog(9, 2) },
                          { "logs/old/u_ex2403010.log", dayLog(1, 1) } });
    const QString plain = write(u"u_ex240312.log"_s, dayLog(12, 2));
    const LoadResult result = load({ plain, zip });
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // The set in file name order (u_ex240312.log before week.zip); inside the zip its files by
    // their whole names, so a folder's files come where the folder's name puts them.
    EXPECT_EQ(linesOf(*result.store),
              linesOfText(dayLog(12, 2) + dayLog(1, 1) + dayLog(9, 2) + dayLog(11, 2) + dayLog(10, 2)));

    const QString empty = path(u"folders.zip"_s);
    TestArchives::write(empty, Kind::Zip, { { "logs/", "", true } });
    EXPECT_EQ(load({ empty }).error, Texts::CannotReadFile.arg(empty, Texts::ArchiveHoldsNoFile));
}

TEST_F(Sources, DamagedArchivesAndMissingFilesFailTheSetNamingTheFile)
{
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "2024-03-09 00:00:01 /page" + std::to_string(i * 7919 % 10007) + "\r\n";
    const QString gz = path(u"u_ex240309.log.gz"_s);
    TestArchives::write(gz, Kind::Gzip, { { "data", Header + big } });
    ASSERT_EQ(::truncate(QFile::encodeName(gz).constData(), QFileInfo(gz).size() / 2), 0);
    const QString day = write(u"u_ex240310.log"_s, dayLog(10, 2));

    const LoadResult truncated = load({ day, gz });
    EXPECT_FALSE(truncated.ok());
    EXPECT_TRUE(truncated.error.startsWith(Texts::CannotReadFile.arg(gz, QString()))) << truncated.error.toStdString();

    const QString missing = path(u"u_ex240311.log"_s);
    const LoadResult gone = load({ day, missing });
    EXPECT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error.startsWith(u"Cannot open file \"%1\". "_s.arg(missing))) << gone.error.toStdString();

    const QString notZip = write(u"damaged.zip"_s, "PK\x03\x04 this is no zip at all"s);
    const LoadResult damaged = load({ notZip });
    EXPECT_TRUE(damaged.error.startsWith(Texts::CannotReadFile.arg(notZip, QString()))) << damaged.error.toStdString();
}

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

TEST_F(Sources, ADecompressionBombFailsAsOutOfMemoryBeforeMemoryRunsOut)
{
    // 16 files of 16 MiB each that compress to a few kilobytes.
    const std::string block(16 * 1024 * 1024, 'a');
    std::vector<Entry> entries;
    for (int i = 0; i < 16; ++i)
        entries.push_back({ "bomb" + std::to_string(i) + ".log", Header + block });
    const QString zip = path(u"bomb.zip"_s);
    TestArchives::write(zip, Kind::Zip, entries);
    EXPECT_LT(QFileInfo(zip).size(), 1024 * 1024);

    // A machine with 224 MiB available: what this process takes from now on is no longer available.
    const qint64 base = residentBytes();
    constexpr qint64 Available = 224 * 1024 * 1024;
    setAvailableMemorySource([base] { return Available - (residentBytes() - base); });
    const LoadResult result = load({ zip });
    setAvailableMemorySource({});
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.error.contains(Texts::OutOfMemory)) << result.error.toStdString();
    EXPECT_TRUE(result.error.startsWith(u"Cannot read file \"%1/bomb"_s.arg(zip))) << result.error.toStdString();
}

TEST_F(Sources, ProgressCountsTheBytesOnDiskAndACancelStopsTheLoad)
{
    const QString a = write(u"u_ex240309.log"_s, dayLog(9, 5));
    const QString gz = path(u"u_ex240310.log.gz"_s);
    TestArchives::write(gz, Kind::Gzip, { { "data", dayLog(10, 5) } });
    LoadProgress progress;
    ASSERT_TRUE(loadLogFiles({ gz, a }, &progress, nullptr, "UTF-8").ok());
    EXPECT_EQ(progress.total.load(), QFileInfo(a).size() + QFileInfo(gz).size());
    EXPECT_EQ(progress.done.load(), progress.total.load());

    std::atomic<bool> cancel { true };
    EXPECT_EQ(loadLogFiles({ a }, nullptr, &cancel, "UTF-8").error, Texts::LoadCancelled);
}

// While a file is read in parts, a cancel stops them all and a cut makes the file read again as it
// is now: the lines are those of the file before or after the cut, never a mix. Which of them a
// load meets depends on when the other thread acts, so both outcomes pass.
// A record that never ends (a binary file picked by mistake, a log cut by a crash) costs what a
// normal line costs: the search for a part's first line looks at each byte once, however many
// pieces arrive before a line end does.
TEST_F(Sources, ALineWithoutALineEndIsSearchedOnce)
{
    const std::string text(4 * MiB, 'A');
    LineStartSearch search { text.data(), 0 };
    for (qint64 end = 1024; end <= qint64(text.size()); end += 1024)
        EXPECT_EQ(search.before(end), -1);
    EXPECT_EQ(search.searched, qint64(text.size()));
    const std::string ended = text + "\nB";
    LineStartSearch found { ended.data(), 0 };
    EXPECT_EQ(found.before(qint64(text.size())), -1);
    EXPECT_EQ(found.before(qint64(ended.size())), qint64(text.size()) + 1);
    // Asked again, it gives the same start, looking again at the line end only.
    EXPECT_EQ(found.before(qint64(ended.size())), qint64(text.size()) + 1);
    EXPECT_EQ(found.searched, qint64(ended.size()) + 2);

    // Read in parts, in either form, the long record is one line.
    const LoadParts parts(8);
    const QString file = write(u"long.log"_s, Header + "2024-03-09 " + std::string(16 * MiB, 'A'));
    for (const char *form : { "memory", "index" }) {
        const StoreForm forced(form);
        const LoadResult result = load({ file });
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        ASSERT_EQ(result.store->lineCount(), 1) << form;
        EXPECT_EQ(result.store->lineText(0).size(), 11 + 16 * MiB) << form;
    }
}

TEST_F(Sources, AFileReadInPartsMeetsACancelOrACutWhileRead)
{
    std::string bytes = Header;
    const std::string record = "2024-03-09 00:00:01 /a/b/c\r\n";
    while (bytes.size() < size_t(16 * MiB))
        bytes += record;
    const qint64 keep = 3 * MiB + 5;
    const StoreForm memory("memory");
    const QStringList whole = linesOfText(bytes);
    const QStringList cut = linesOfText(bytes.substr(0, size_t(keep)));
    const LoadParts parts(8);
    // Runs `act` on another thread once the load has read its first piece.
    auto loadMeeting = [&](const QString &file, std::atomic<bool> *cancel, const std::function<void()> &act) {
        LoadProgress progress;
        std::atomic<bool> ended { false };
        std::thread other([&] {
            while (progress.done.load() == 0 && !ended.load())
                std::this_thread::yield();
            act();
        });
        const LoadResult result = loadLogFiles({ file }, &progress, cancel, "UTF-8");
        ended.store(true);
        other.join();
        return result;
    };
    for (int round = 0; round < 3; ++round) {
        const QString file = write(u"u_ex240309.log"_s, bytes);
        const LoadResult shorter = loadMeeting(file, nullptr, [&] {
            EXPECT_EQ(::truncate(QFile::encodeName(file).constData(), keep), 0);
        });
        ASSERT_TRUE(shorter.ok()) << shorter.error.toStdString();
        const QStringList lines = linesOf(*shorter.store);
        EXPECT_TRUE(lines == whole || lines == cut) << lines.size() << " lines";

        const QString again = write(u"u_ex240310.log"_s, bytes);
        std::atomic<bool> cancel { false };
        const LoadResult cancelled = loadMeeting(again, &cancel, [&] { cancel.store(true); });
        if (!cancelled.ok())
            EXPECT_EQ(cancelled.error, Texts::LoadCancelled);
        else
            EXPECT_EQ(linesOf(*cancelled.store), whole);
    }
}

} // namespace
