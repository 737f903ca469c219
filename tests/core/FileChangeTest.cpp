#include "StoreForm.h"
#include "core/store/FileText.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

extern char **environ;

namespace {

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
                           "#Date: 2026-12-01 00:00:00\r\n#Fields: date c-ip cs-method cs(User-Agent)\r\n";

// A log of about 3 MiB, so that scans read it in big pieces too; its records after the header.
struct TestLog
{
    std::string bytes = Header;
    std::vector<std::string> records;
    TestLog()
    {
        for (int i = 0; i < 40'000; ++i) {
            records.push_back("2026-12-01 10.0.0." + std::to_string(i % 250) + " GET agent-" + std::to_string(i)
                              + "/padding-padding-padding");
            bytes += records.back() + "\r\n";
        }
    }
};

void writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// How the file changes after the load.
enum class Change { None, Truncate, Rewrite, Append };

struct ChangeCase
{
    const char *name;
    Change change;
    bool damaged; // whether lines past the change must read empty
};

void PrintTo(const ChangeCase &c, std::ostream *out)
{
    *out << c.name;
}

class FileChanges : public ::testing::TestWithParam<ChangeCase>
{
};

// Every line reads as it was at the load or, past the change, empty; never anything else. The
// line reader, chunks by line and chunks by bytes (the scans' way, reading ahead) agree.
TEST_P(FileChanges, LinesReadAsTheyWereOrEmpty)
{
    const ChangeCase &c = GetParam();
    const StoreForm onDisk("index");
    const TestLog log;
    QTemporaryDir folder;
    const QString path = folder.filePath(u"u_ex261201.log"_s);
    writeFile(path, log.bytes);
    const LoadResult loaded = loadLogFile(path, "UTF-8");
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    const LogStore &store = *loaded.store;
    ASSERT_FALSE(store.text().inMemory());
    const FileText &file = *store.text().file();
    const qint64 count = store.lineCount();
    ASSERT_EQ(count, qint64(log.records.size()));

    int handlerCalls = 0;
    std::thread::id handlerThread;
    file.setChangeHandler([&] {
        ++handlerCalls;
        handlerThread = std::this_thread::get_id();
    });

    const qint64 half = qint64(log.bytes.size()) / 2;
    if (c.change == Change::Truncate) {
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), half), 0);
    } else if (c.change == Change::Rewrite) {
        std::string other = log.bytes.substr(size_t(half));
        for (char &ch : other)
            ch = ch == 'G' ? 'P' : ch;
        QFile rewritten(path);
        ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
        ASSERT_TRUE(rewritten.seek(half));
        ASSERT_EQ(rewritten.write(other.data(), qint64(other.size())), qint64(other.size()));
    } else if (c.change == Change::Append) {
        QFile appended(path);
        ASSERT_TRUE(appended.open(QIODevice::Append));
        appended.write("2026-12-02 10.9.9.9 GET later\r\n");
    }

    // Lines wholly in the blocks before the change stay; lines wholly past it are gone.
    const qint64 intact = half / FileText::HashBlock * FileText::HashBlock;
    const std::span<const qint64> starts = store.lineStarts();
    auto check = [&](const char *how, qint64 line, std::string_view text) {
        const std::string &was = log.records[size_t(line)];
        if (text == was) {
            ASSERT_TRUE(!c.damaged || starts[size_t(line)] + qint64(was.size()) <= half) << how << " line " << line;
        } else {
            ASSERT_TRUE(text.empty() && c.damaged && starts[size_t(line) + 1] > intact)
                << how << " line " << line << ": " << text;
        }
    };

    // The first to read runs on a thread of its own, as a scan does.
    std::thread scan([&] {
        for (qint64 first = 0; first < count;) {
            const LineChunk chunk = store.chunkOfBytes(first, 1024 * 1024);
            for (qint64 line = chunk.firstLine(); line < chunk.endLine(); ++line)
                check("chunkOfBytes", line, chunk.line(line));
            first = chunk.endLine();
        }
    });
    scan.join();
    const LineChunk all = store.chunk(0, count);
    LineReader reader = store.reader();
    for (qint64 line = count - 1; line >= 0; --line) { // backwards: a reader's pieces in any order
        check("chunk", line, all.line(line));
        check("reader", line, reader.line(line));
    }
    if (c.damaged) {
        EXPECT_TRUE(all.line(count - 1).empty());
    }

    EXPECT_EQ(file.changed(), c.damaged);
    EXPECT_EQ(handlerCalls, c.damaged ? 1 : 0);
    if (c.damaged) {
        // Heard on the thread that read, or read ahead for it: never this one, which read later.
        EXPECT_NE(handlerThread, std::this_thread::get_id());
        // A handler set after the change hears of it at once.
        bool late = false;
        file.setChangeHandler([&] { late = true; });
        EXPECT_TRUE(late);
    }
}

INSTANTIATE_TEST_SUITE_P(AfterTheLoad, FileChanges,
                         ::testing::Values(ChangeCase { "Unchanged", Change::None, false },
                                           ChangeCase { "Truncated", Change::Truncate, true },
                                           ChangeCase { "Rewritten", Change::Rewrite, true },
                                           ChangeCase { "Appended", Change::Append, false }),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(StoreForm, BigLogsStayOnDisk)
{
    constexpr qint64 Unknown = -1;
    struct Case
    {
        qint64 bytes, usable, available;
        bool onDisk;
    };
    const Case cases[] = {
        { 250, 1000, 10'000, false },      // a quarter of the usable memory still fits
        { 251, 1000, 10'000, true },
        { 500, 4000, 400, true },          // more than is available now
        { 400, 4000, 400, false },
        { 500, 0, 400, true },             // usable memory unknown: only what is available counts
        { 5000, 0, Unknown, false },       // nothing known: as before, in memory
        { 1001, 4000, Unknown, true },
        { 0, 1000, 0, false },             // an empty log
        { qint64(6) << 40, qint64(24) << 30, qint64(20) << 30, true }, // 6 TiB on a 24 GiB machine
    };
    for (const Case &c : cases)
        EXPECT_EQ(logsStayOnDisk(c.bytes, c.usable, c.available), c.onDisk)
            << c.bytes << " bytes, usable " << c.usable << ", available " << c.available;
}

// A log on a disk that fails while it is read: a small FUSE file system whose reads fail on demand.
class FailingDisk : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_child > 0) {
            ::kill(m_child, SIGTERM);
            int status = 0;
            ::waitpid(m_child, &status, 0);
        }
    }

    // Mounts the file system over `backing` at a new folder; returns the path of its file, or
    // nothing when FUSE cannot mount here.
    QString mount(const QString &backing, const QString &flag, QString &why)
    {
        const QByteArray program = QByteArrayLiteral(OSTREVAN_FAILING_FS);
        if (program.isEmpty()) {
            why = u"the FUSE test file system was not built (libfuse3-dev missing)"_s;
            return {};
        }
        if (!QFileInfo::exists(u"/dev/fuse"_s)) {
            why = u"/dev/fuse does not exist"_s;
            return {};
        }
        const QString point = m_folder.filePath(u"mount"_s);
        QDir().mkpath(point);
        const QByteArray backingArg = QFile::encodeName(backing);
        const QByteArray flagArg = QFile::encodeName(flag);
        const QByteArray pointArg = QFile::encodeName(point);
        char *args[] = { const_cast<char *>(program.constData()), const_cast<char *>(backingArg.constData()),
                         const_cast<char *>(flagArg.constData()), const_cast<char *>(pointArg.constData()),
                         nullptr };
        if (::posix_spawn(&m_child, program.constData(), nullptr, nullptr, args, environ) != 0) {
            m_child = 0;
            why = u"the FUSE test file system did not start"_s;
            return {};
        }
        const QString file = point + u"/log"_s;
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(m_child, &status, WNOHANG) == m_child) {
                m_child = 0;
                why = u"FUSE cannot mount here (no permission in this container?)"_s;
                return {};
            }
            if (QFileInfo::exists(file))
                return file;
            QThread::msleep(10);
        }
        why = u"the FUSE mount did not appear within 5 s"_s;
        return {};
    }

    QTemporaryDir m_folder;
    pid_t m_child = 0;
};

TEST_F(FailingDisk, ReadsThatFailShowEmptyLinesAndTellOnce)
{
    const StoreForm onDisk("index");
    const TestLog log;
    const QString backing = m_folder.filePath(u"backing.log"_s);
    const QString flag = m_folder.filePath(u"fail"_s);
    writeFile(backing, log.bytes);
    QString why;
    const QString path = mount(backing, flag, why);
    if (path.isEmpty())
        GTEST_SKIP() << "No failing disk to test on: " << why.toStdString();

    {
        const LoadResult loaded = loadLogFile(path, "UTF-8");
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
        const LogStore &store = *loaded.store;
        ASSERT_FALSE(store.text().inMemory());
        const qint64 count = store.lineCount();
        ASSERT_EQ(count, qint64(log.records.size()));
        int handlerCalls = 0;
        store.text().file()->setChangeHandler([&] { ++handlerCalls; });

        writeFile(flag, "x");
        LineReader reader = store.reader();
        EXPECT_EQ(reader.line(count - 1), std::string_view());
        const LineChunk chunk = store.chunkOfBytes(0, 1024 * 1024);
        for (qint64 line = chunk.firstLine(); line < chunk.endLine(); ++line)
            ASSERT_EQ(chunk.line(line), std::string_view()) << line;
        EXPECT_TRUE(store.text().file()->changed());
        EXPECT_EQ(handlerCalls, 1);
    }
    // The log's file is closed with its store; the file system unmounts on SIGTERM in TearDown.
}

} // namespace
