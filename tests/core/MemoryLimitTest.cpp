#include "core/base/ByteBuffer.h"
#include "core/base/Texts.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/TextSearch.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space up front, so a limit on
// it cannot work there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTREVAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTREVAN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

constexpr qint64 MiB = 1024 * 1024;
// What the child may map beyond what it holds when the limit is set.
constexpr qint64 Headroom = 256 * MiB;

// Address space that this process holds now.
qint64 addressSpaceInUse()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readLine().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The exit codes of the child.
enum ChildExit : int {
    Done = 0,
    CannotLimit = 10,
    FirstLoadFailed,
    BigLoadThrew,
    PreviousStoreChanged,
    MemoryNotGivenBack,
};

struct ChildOutcome
{
    int exitCode = -1;   // -1 when the child died of a signal
    int signal = 0;
    QString message;     // what the child wrote: the error of the big load
};

// Runs `body` in a child process whose address space is limited to what it holds now plus
// Headroom. The child writes a message into `report` and ends with one of the ChildExit codes.
ChildOutcome inLimitedChild(const std::function<int(int report)> &body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        const qint64 inUse = addressSpaceInUse();
        const rlimit limit { rlim_t(inUse + Headroom), rlim_t(inUse + Headroom) };
        if (inUse <= 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(CannotLimit);
        _exit(body(pipeEnds[1]));
    }
    close(pipeEnds[1]);
    QByteArray written;
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        written.append(buffer, got);
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    ChildOutcome outcome;
    outcome.message = QString::fromUtf8(written);
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

void writeReport(int report, const QString &message)
{
    const QByteArray bytes = message.toUtf8();
    [[maybe_unused]] const ssize_t written = write(report, bytes.constData(), size_t(bytes.size()));
}

bool makeFile(const QString &path, qint64 size, char fill)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (fill == '\0') // a sparse file: no disk, but every byte must still be read into memory
        return file.resize(size);
    const QByteArray block(MiB, fill);
    for (qint64 done = 0; done < size; done += block.size()) {
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

class MemoryLimit : public testing::Test
{
protected:
    void SetUp() override
    {
#ifdef OSTREVAN_ADDRESS_SANITIZER
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit allows";
#endif
        ASSERT_TRUE(dir.isValid());
        small = dir.filePath(u"small.log"_s);
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#Software: x\r\n#Version: 1.0\r\n#Date: x\r\n#Fields: date cs-method\r\n2026-12-01 GET\r\n");
    }

    QTemporaryDir dir;
    QString small;
};

// A log that does not fit fails with the out-of-memory message, in whatever step the memory runs
// out; the store loaded before stays whole, and the memory of the failed load is given back.
TEST_F(MemoryLimit, LoadThatDoesNotFitFailsWithAMessage)
{
    struct Case
    {
        const char *what;
        qint64 size;
        char fill;
        const char *codePage;
    };
    const Case cases[] = {
        { "the bytes alone need more than the limit", 600 * MiB, '\0', "UTF-8" },
        { "the bytes fit, the index of their lines does not", 120 * MiB, '\n', "UTF-8" },
        { "the bytes fit, their conversion does not", 120 * MiB, 'x', "windows-1252" },
    };
    const QString fits = dir.filePath(u"fits.log"_s);
    ASSERT_TRUE(makeFile(fits, Headroom / 2, '\0'));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString big = dir.filePath(u"big.log"_s);
        ASSERT_TRUE(makeFile(big, c.size, c.fill));

        const ChildOutcome outcome = inLimitedChild([&](int report) {
            // These are the failures of a log read into memory; a plain log that big stays on disk.
            qputenv("OSTREVAN_STORE_FORM", "memory");
            const LoadResult previous = loadLogFile(small, "UTF-8");
            if (!previous.ok())
                return int(FirstLoadFailed);
            try {
                const LoadResult failed = loadLogFile(big, c.codePage);
                writeReport(report, failed.ok() ? u"(loaded)"_s : failed.error);
            } catch (...) {
                return int(BigLoadThrew);
            }
            if (previous.store->lineCount() != 1 || previous.store->lineText(0) != u"2026-12-01 GET"_s
                || previous.store->fieldNames() != QStringList({ u"date"_s, u"cs-method"_s }))
                return int(PreviousStoreChanged);
            // A file of half the headroom reads now: the failed load kept none of its memory. Its
            // zeros cut it to no line at all, hence the failure of the missing header.
            if (loadLogFile(fits, "UTF-8").error != Texts::ListIndexOutOfBounds.arg(0))
                return int(MemoryNotGivenBack);
            return int(Done);
        });
        EXPECT_EQ(outcome.signal, 0) << "the child died of signal " << outcome.signal << ": " << strsignal(outcome.signal);
        EXPECT_EQ(outcome.exitCode, int(Done));
        EXPECT_EQ(outcome.message, Texts::OutOfMemory);
        QFile::remove(big);
    }
}

// A big buffer goes back to the system on a thread of its own; a load waits for that first, also
// in a child of fork(), which has no such thread.
TEST(ReleasedBuffers, AreGivenBackBeforeTheNextLoad)
{
    const auto mapped = [](const void *data) {
        unsigned char resident = 0;
        const auto page = quintptr(sysconf(_SC_PAGESIZE));
        return mincore(reinterpret_cast<void *>(quintptr(data) & ~(page - 1)), 1, &resident) == 0;
    };
    const auto release = [] {
        ByteBuffer buffer(64 * MiB);
        const void *data = buffer.data();
        return data;
    };
    const void *first = release();
    waitForReleasedBuffers();
    EXPECT_FALSE(mapped(first));

#if !defined(__SANITIZE_THREAD__) // which lets no child of a process with threads start one
    const void *pending = release();
    const pid_t pid = fork();
    if (pid == 0) {
        waitForReleasedBuffers();
        const void *again = release();
        waitForReleasedBuffers();
        _exit(mapped(pending) || mapped(again) ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    waitForReleasedBuffers();
    EXPECT_FALSE(mapped(pending));
#endif
}

} // namespace

// A plain log bigger than the memory the program may use stays on disk: it loads, its last lines
// read and a scan sees every record, all within the limit.
TEST_F(MemoryLimit, LogLargerThanTheLimitStaysOnDisk)
{
    const QString big = dir.filePath(u"big.log"_s);
    constexpr qint64 LineBytes = 128;
    constexpr qint64 Size = 600 * MiB;
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#Software: x\n#Version: 1.0\n#Date: x\n#Fields: date cs-method cs-uri-stem\n");
        QByteArray block;
        const QByteArray line = "2026-12-01 GET /" + QByteArray(LineBytes - 17, 'a') + "\n";
        while (block.size() < MiB)
            block += line;
        for (qint64 done = 0; done < Size; done += block.size())
            ASSERT_EQ(file.write(block), block.size());
    }
    const qint64 records = (QFileInfo(big).size() - 71) / LineBytes;

    const ChildOutcome outcome = inLimitedChild([&](int report) {
        const LoadResult loaded = loadLogFile(big, "UTF-8");
        if (!loaded.ok()) {
            writeReport(report, loaded.error);
            return int(FirstLoadFailed);
        }
        const LogStore &store = *loaded.store;
        qint64 found = 0;
        const FoldedNeedle needle("GET /AAA");
        for (ScanStep step; !step.finished;)
            step = scanRecords(store, needle, step.nextLine, 8 * MiB, [&](qint64) { ++found; });
        writeReport(report, u"%1 %2 %3 %4"_s.arg(store.text().inMemory()).arg(store.lineCount()).arg(found)
                                    .arg(store.lineText(store.lineCount() - 1).size()));
        return int(Done);
    });
    EXPECT_EQ(outcome.signal, 0) << strsignal(outcome.signal);
    EXPECT_EQ(outcome.exitCode, int(Done)) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, u"0 %1 %1 %2"_s.arg(records).arg(LineBytes - 1));
}
