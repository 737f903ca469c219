#include "core/base/ReadFile.h"
#include "core/base/Texts.h"
#include "core/coverage/UrlListImport.h"
#include "core/crawlers/CustomCrawlers.h"
#include "core/crawlers/RangeFiles.h"
#include "core/referrals/CustomSources.h"
#include "core/store/LogSources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs `read` on a thread of its own and gives its answer, or fails the test when it has not
// answered within a few seconds: then a writer opens and closes the pipe, so that a reader blocked
// on it ends and the test ends too, failed, instead of hanging.
QString answerWithin(const QString &fifo, const std::function<QString()> &read)
{
    std::packaged_task<QString()> task(read);
    std::future<QString> answer = task.get_future();
    std::thread reader(std::move(task));
    const bool inTime = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime) {
        ADD_FAILURE() << "the reader waited on " << fifo.toStdString();
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        ::close(writer);
    }
    reader.join();
    return answer.get();
}

// Every reader of a file named from outside answers at once for a named pipe (which would block the
// open until a writer came) and for /dev/zero (which never ends), and says why.
TEST(ReadFile, NoReaderWaitsOnAPipeOrReadsADevice)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe.json"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Reader
    {
        const char *name;
        std::function<QString(const QString &)> read; // the cause it gives
    };
    const Reader readers[] = {
        { "URL list",
          [](const QString &path) {
              const ImportOutcome outcome = importUrlFiles({ path });
              return outcome.failure ? outcome.failure->cause : u"taken"_s;
          } },
        { "range file",
          [](const QString &path) {
              QString error;
              return importRangeFile(path, u"test-pipe.json"_s, &error) ? u"taken"_s : error;
          } },
        { "custom crawlers", [](const QString &path) { return readCustomCrawlers(path).damage.value_or(u"taken"_s); } },
        { "custom sources", [](const QString &path) { return readCustomSources(path).damage.value_or(u"taken"_s); } },
        { "log", [](const QString &path) { return loadLogFiles({ path }, nullptr, nullptr, "UTF-8").error; } },
        { "whole file",
          [](const QString &path) {
              QString error;
              return readWholeFile(path, 1024 * 1024, nullptr, &error) ? u"taken"_s : error;
          } },
    };
    for (const Reader &reader : readers) {
        for (const QString &path : { fifo, u"/dev/zero"_s }) {
            const QString cause = answerWithin(fifo, [&] { return reader.read(path); });
            EXPECT_TRUE(cause.contains(Texts::NotARegularFile)) << reader.name << " " << path.toStdString() << ": "
                                                                 << cause.toStdString();
        }
    }
}

// The size is checked before a byte is read, and a missing file says so in the system's words.
TEST(ReadFile, SizeAndMissingFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    EXPECT_EQ(readWholeFile(path, 10), QByteArray("0123456789"));
    ReadFile::Status status = ReadFile::Status::Open;
    EXPECT_FALSE(readWholeFile(path, 9, &status));
    EXPECT_EQ(status, ReadFile::Status::TooLarge);
    const ReadFile missing(dir.filePath(u"none"_s));
    EXPECT_EQ(missing.status(), ReadFile::Status::CannotOpen);
    EXPECT_EQ(missing.errorNumber(), ENOENT);
    const ReadFile folder(dir.path());
    EXPECT_EQ(folder.status(), ReadFile::Status::NotRegular);
    // A missing file of the user's crawlers is no damage: there are none yet.
    EXPECT_FALSE(readCustomCrawlers(dir.filePath(u"none.json"_s)).damage);
    EXPECT_FALSE(readCustomSources(dir.filePath(u"none.json"_s)).damage);
}

} // namespace
