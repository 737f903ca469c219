// Files that are no log, or a log at the edge of what the window can take, picked in the real
// window after a good log. Each ends in a shown log or one error box; after an error box the log
// loaded before is still loaded, shown, pageable and searchable.
#include "FakeDialogs.h"
#include "OrdinaryFileRights.h"
#include "TestLogs.h"

#include "core/views/LogRules.h"
#include "ui/form/Unit1.h"
#include "ui/tables/LogTableModel.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

// 254 lines: 250 after the header, 17 field names, 64 records on the first page, 8 from Bing.
const char *const GoodLog = "lnav_iis85_many_header_blocks_bots.log";

// One line of 200 MB: the size the window must survive, also in the sanitizer build.
constexpr qint64 HugeLineBytes = qint64(200) << 20;

QString cannotOpen(const QString &path, int error)
{
    return u"Cannot open file \"%1\". %2."_s.arg(QFileInfo(path).absoluteFilePath(),
                                                   QString::fromLocal8Bit(std::strerror(error)));
}

QString notARegularFile(const QString &path)
{
    return u"Cannot open file \"%1\". It is not a regular file."_s.arg(QFileInfo(path).absoluteFilePath());
}

const QString FewerThanFourLines = u"List index out of bounds (0)"_s;
const QString InvalidUtf8 = u"No mapping for the Unicode character exists in the target multi-byte code page."_s;

// `count` fields "<prefix>0 <prefix>1 ..." starting at `first`, joined by single spaces.
std::string numberedFields(const std::string &prefix, int first, int count)
{
    std::string fields;
    for (int i = first; i < first + count; ++i) {
        if (i > first)
            fields += ' ';
        fields += prefix + std::to_string(i);
    }
    return fields;
}

void writeBytes(QFile &file, const std::string &bytes)
{
    file.write(bytes.data(), qint64(bytes.size()));
}

// `count` bytes of `c`, written a mebibyte at a time so that the test never holds them all.
void writeRun(QFile &file, char c, qint64 count)
{
    const std::string chunk(size_t(1) << 20, c);
    for (qint64 left = count; left > 0; left -= qint64(chunk.size()))
        file.write(chunk.data(), qMin(left, qint64(chunk.size())));
}

// UTF-16 of `text` in the given byte order, with its mark.
std::string utf16(const QString &text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

const QString Utf16Log = QString::fromStdString(Header3 + Fields4)
        + u"d0 1.1.1.1 GET 浏览器/1.0\r\n"
          u"d1 1.1.1.2 GET Mozilla/5.0+(compatible;+bingbot/2.0)\r\n"
          u"d2 1.1.1.3 GET 浏览器/2.0\r\n"_s;

// What the views show of a log, as line numbers into the store that each table shows.
struct Outcome
{
    QList<qint64> page, nextPage, previousPage, keyword, crawler;
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *out)
{
    *out << "rows: page " << o.page.size() << ", next " << o.nextPage.size() << ", previous "
         << o.previousPage.size() << ", keyword " << o.keyword.size() << ", crawler " << o.crawler.size();
}

// Answers the file-open dialog through `boxes`, then deletes the chosen file before the window
// gets the path: the file that was there when the user picked it is gone when it is read.
class RemovingDialogs final : public Dialogs
{
public:
    explicit RemovingDialogs(FakeDialogs &boxes) : m_boxes(boxes), m_previous(setDialogs(this)) { }
    ~RemovingDialogs() override { setDialogs(m_previous); }
    RemovingDialogs(const RemovingDialogs &) = delete;
    RemovingDialogs &operator=(const RemovingDialogs &) = delete;

    std::optional<QString> chooseLogFile(QWidget *parent) override
    {
        const std::optional<QString> path = m_boxes.chooseLogFile(parent);
        if (path) {
            EXPECT_TRUE(QFile::remove(*path));
        }
        return path;
    }
    std::optional<QStringList> chooseLogFiles(QWidget *parent) override
    {
        const std::optional<QStringList> paths = m_boxes.chooseLogFiles(parent);
        if (paths) {
            for (const QString &file : *paths)
                EXPECT_TRUE(QFile::remove(file));
        }
        return paths;
    }
    void information(const QString &text) override { m_boxes.information(text); }
    void error(const QString &text) override { m_boxes.error(text); }
    void styleNotFound(const QString &text) override { m_boxes.styleNotFound(text); }
    void openInBrowser(const QString &address) override { m_boxes.openInBrowser(address); }

private:
    FakeDialogs &m_boxes;
    Dialogs *m_previous;
};

class BadFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        loadGood();
        ASSERT_EQ(form.ListView1->model()->rowCount(), 64);
        good = form.LogLines;
        goodNames = form.FieldNames;
        ASSERT_EQ(goodNames.size(), 17);
        goodViews = runViews(u"robots.txt"_s);
        ASSERT_EQ(goodViews.crawler.size(), 8);
        ASSERT_FALSE(goodViews.keyword.isEmpty());
        ASSERT_TRUE(boxes.errors.isEmpty());
    }

    void loadGood()
    {
        setRange(u"0"_s, u"100"_s);
        load(realLog(GoodLog));
    }

    // Picks the menu entry as a click would, the dialog answering `path`.
    void load(const QString &path)
    {
        boxes.errors.clear();
        boxes.logFileAnswers.push_back(path);
        form.IIS1->trigger();
    }

    QString writeFile(const QString &name, const std::function<void(QFile &)> &write)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        write(file);
        return path;
    }

    void setRange(const QString &from, const QString &to)
    {
        form.Edit_FID->setText(from);
        form.Edit_EID->setText(to);
    }

    static LogTableModel *modelOf(QTableView *table) { return static_cast<LogTableModel *>(table->model()); }

    static QList<qint64> shownLines(QTableView *table)
    {
        QList<qint64> lines;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            lines.append(modelOf(table)->lineOf(r));
        return lines;
    }

    static QString cell(QTableView *table, int row, int column)
    {
        return table->model()->index(row, column).data().toString();
    }

    QStringList statusTexts() const
    {
        return { form.statusPanel(0)->text(), form.statusPanel(1)->text(), form.statusPanel(2)->text() };
    }

    // Every view in turn: the first range, next page, previous page, the keyword search, the Bing filter.
    Outcome runViews(const QString &keyword)
    {
        Outcome o;
        setRange(u"0"_s, u"100"_s);
        form.ButtonReadID->click();
        o.page = shownLines(form.ListView1);
        form.Button5->click();
        o.nextPage = shownLines(form.ListView1);
        form.Button6->click();
        o.previousPage = shownLines(form.ListView1);
        form.Edit_SearchKey->setText(keyword);
        form.Button3->click();
        o.keyword = shownLines(form.ListView1);
        form.ComboBoxSpiderName->setCurrentIndex(4);
        form.Button_ReadSpider->click();
        o.crawler = shownLines(form.ListView2);
        return o;
    }

    // Loads `path` and expects one error box with `message`, with the good log still in place.
    void expectRefused(const QString &path, const QString &message)
    {
        const QList<qint64> shown1 = shownLines(form.ListView1);
        const QList<qint64> shown2 = shownLines(form.ListView2);
        const QStringList status = statusTexts();
        load(path);
        EXPECT_EQ(boxes.errors, QStringList { message });
        EXPECT_TRUE(boxes.informations.isEmpty());
        expectGoodLogKept(shown1, shown2, status);
    }

    void expectGoodLogKept(const QList<qint64> &shown1, const QList<qint64> &shown2, const QStringList &status)
    {
        const QStringList boxesBefore = boxes.errors;
        EXPECT_EQ(form.LogLines, good);
        EXPECT_EQ(form.FieldNames, goodNames);
        EXPECT_EQ(form.LogFileName, realLog(GoodLog));
        EXPECT_EQ(statusTexts(), status);
        EXPECT_EQ(modelOf(form.ListView1)->store(), good);
        EXPECT_EQ(shownLines(form.ListView1), shown1);
        EXPECT_EQ(shownLines(form.ListView2), shown2);
        EXPECT_EQ(modelOf(form.ListView1)->columns(), goodNames);
        EXPECT_EQ(runViews(u"robots.txt"_s), goodViews);
        EXPECT_EQ(boxes.errors, boxesBefore) << "the views of the kept log raise no box of their own";
    }

    QTemporaryDir folder;
    FakeDialogs boxes;
    TForm1 form;
    LogStorePtr good;
    QStringList goodNames;
    Outcome goodViews;
};

TEST_F(BadFiles, AFileThatCannotBeALogGivesOneErrorBoxAndKeepsTheLog)
{
    struct Case
    {
        const char *what;
        std::function<QString()> make; // the path to pick
        std::function<QString(const QString &path)> message;
    };
    const Case cases[] = {
        { "a program", [&] {
              // A NUL among the first eight bytes of a program ends the text inside its first line.
              const QString path = folder.filePath(u"ls"_s);
              EXPECT_TRUE(QFile::copy(u"/usr/bin/ls"_s, path));
              return path;
          }, [](const QString &) { return FewerThanFourLines; } },
        { "one line of 200 MB without a line end", [&] {
              return writeFile(u"huge-line.log"_s, [](QFile &f) { writeRun(f, 'a', HugeLineBytes); });
          }, [](const QString &) { return FewerThanFourLines; } },
        { "only the UTF-8 mark", [&] {
              return writeFile(u"mark.log"_s, [](QFile &f) { writeBytes(f, "\xEF\xBB\xBF"); });
          }, [](const QString &) { return FewerThanFourLines; } },
        { "invalid UTF-8 after the mark", [&] {
              return writeFile(u"invalid.log"_s, [](QFile &f) {
                  writeBytes(f, "\xEF\xBB\xBF" + Header3 + Fields4 + "d0 1.1.1.1 GET ok\r\nd1 1.1.1.2 GET \xC3\x28\r\n");
              });
          }, [](const QString &) { return InvalidUtf8; } },
        { "a UTF-16 mark and one byte", [&] {
              return writeFile(u"utf16-one-byte.log"_s, [](QFile &f) { writeBytes(f, "\xFF\xFE" "A"); });
          }, [](const QString &) { return InvalidUtf8; } },
        { "a folder", [&] {
              EXPECT_TRUE(QDir(folder.path()).mkdir(u"logs.log"_s));
              return folder.filePath(u"logs.log"_s);
          }, [](const QString &path) { return cannotOpen(path, EISDIR); } },
        { "the zero device", [] { return u"/dev/zero"_s; }, notARegularFile },
        { "a named pipe without a writer", [&] {
              const QString path = folder.filePath(u"pipe.log"_s);
              EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
              return path;
          }, notARegularFile },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.make();
        // A read that never ends (the zero device, a pipe) would hang here, until the test's time limit.
        expectRefused(path, c.message(path));
        if (QFileInfo(path).isFile() && path.startsWith(folder.path()))
            QFile::remove(path); // the 200 MB leave the disk at once
    }
}

TEST_F(BadFiles, AFileWithoutReadPermission)
{
    const QString path = writeFile(u"secret.log"_s, [](QFile &f) { writeBytes(f, Header3 + Fields4 + "d0 a b c\r\n"); });
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    std::optional<OrdinaryFileRights> ordinary;
    if (::geteuid() == 0) {
        // Root reads any file; as an ordinary user this thread meets the refusal, and reaches the
        // file through a folder that the ordinary user may enter.
        ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                 | QFile::ExeGroup | QFile::ExeOther));
        ordinary.emplace();
        if (!OrdinaryFileRights::active())
            GTEST_SKIP() << "running as root, and the file-system user id cannot be changed here, so every file "
                            "stays readable";
    }
    if (const int probe = ::open(QFile::encodeName(path).constData(), O_RDONLY); probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "the file stays readable without its read permission (root, or a capability)";
    }
    const QList<qint64> shown1 = shownLines(form.ListView1);
    const QList<qint64> shown2 = shownLines(form.ListView2);
    const QStringList status = statusTexts();
    load(path);
    ordinary.reset();
    EXPECT_EQ(boxes.errors, QStringList { cannotOpen(path, EACCES) });
    expectGoodLogKept(shown1, shown2, status);
}

TEST_F(BadFiles, AFileRemovedBetweenTheDialogAndTheRead)
{
    const QString path = writeFile(u"gone.log"_s, [](QFile &f) { writeBytes(f, Header3 + Fields4 + "d0 a b c\r\n"); });
    RemovingDialogs removing(boxes);
    expectRefused(path, cannotOpen(path, ENOENT));
    EXPECT_FALSE(QFile::exists(path));
}

// A file that is a log, though an odd one: it is shown, and every view runs on it without a box.
TEST_F(BadFiles, AnOddButReadableFileIsShown)
{
    struct Case
    {
        const char *what;
        std::function<void(QFile &)> write;
        qint64 lines;
        int columns;
        QString firstCell, lastCell; // of the first row, when there is one
        int page, nextPage;
        QString keyword;
        int keywordRows, crawlerRows;
    };
    const Case cases[] = {
        { "a header, then one record of 200 MB without a space",
          [](QFile &f) {
              writeBytes(f, Header3 + Fields4);
              writeRun(f, 'a', HugeLineBytes);
          },
          1, 4, QString(MaxCellBytes, u'a') + u'…', QString(), 1, 0, u"aaaa"_s, 1, 0 },
        { "a field line with one name of 200 MB",
          [](QFile &f) {
              writeBytes(f, Header3 + "#Fields: date ");
              writeRun(f, 'n', HugeLineBytes);
              writeBytes(f, " c-ip\r\nd0 n 1.1.1.1\r\n");
          },
          1, 3, u"d0"_s, u"1.1.1.1"_s, 1, 0, u"1.1.1.1"_s, 1, 0 },
        { "a header, a million empty lines, then one record",
          [](QFile &f) {
              writeBytes(f, Header3 + Fields4);
              writeRun(f, '\n', 1'000'000);
              writeBytes(f, "last 1.1.1.1 GET Mozilla/5.0+(compatible;+bingbot/2.0)\r\n");
          },
          1'000'001, 4, QString(), QString(), 0, 0, u"last"_s, 1, 1 },
        { "a header of 10,000 field names",
          [](QFile &f) {
              writeBytes(f, Header3 + "#Fields: " + numberedFields("f", 1, 10'000) + "\r\n");
              for (int r = 0; r < 3; ++r)
                  writeBytes(f, numberedFields("v", 0, 10'000) + "\r\n");
          },
          3, 50, u"v0"_s, u"v49"_s, 3, 0, u"v9999"_s, 3, 0 },
        { "records of 5,000 fields",
          [](QFile &f) {
              writeBytes(f, Header3 + Fields4);
              for (int r = 0; r < 150; ++r)
                  writeBytes(f, "r" + std::to_string(r) + " " + numberedFields("x", 1, 4'998) + " bingbot\r\n");
          },
          150, 4, u"r0"_s, u"x3"_s, 100, 50, u"x4998 bingbot"_s, 150, 150 },
        { "UTF-16 little-endian of odd length",
          [](QFile &f) { writeBytes(f, utf16(Utf16Log, false) + "A"); },
          3, 4, u"d0"_s, u"浏览器/1.0"_s, 3, 0, u"浏览器"_s, 2, 1 },
        { "UTF-16 big-endian of odd length",
          [](QFile &f) { writeBytes(f, utf16(Utf16Log, true) + std::string(1, '\0')); },
          3, 4, u"d0"_s, u"浏览器/1.0"_s, 3, 0, u"浏览器"_s, 2, 1 },
    };
    form.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        loadGood();
        const QString path = writeFile(u"odd.log"_s, c.write);
        load(path);
        EXPECT_TRUE(boxes.errors.isEmpty());
        ASSERT_NE(form.LogLines, good);
        EXPECT_EQ(form.LogFileName, path);
        EXPECT_EQ(form.LogLines->lineCount(), c.lines);
        EXPECT_EQ(form.statusPanel(1)->text(), u"日志共%1条"_s.arg(c.lines));
        EXPECT_EQ(modelOf(form.ListView1)->columns().size(), c.columns);
        for (int column = 0; column < c.columns; ++column) {
            const QString caption = form.ListView1->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_LE(caption.size(), MaxCellBytes + 1) << "a caption is cut like a cell";
        }
        EXPECT_EQ(form.ListView1->model()->rowCount(), c.page);
        if (c.page > 0) {
            EXPECT_EQ(cell(form.ListView1, 0, 0), c.firstCell);
            EXPECT_EQ(cell(form.ListView1, 0, c.columns - 1), c.lastCell);
        }
        // Painting lays out only cut cells and captions: the whole line would take minutes.
        for (int row = 0; row < form.ListView1->model()->rowCount(); ++row) {
            for (int column = 0; column < c.columns; ++column)
                ASSERT_LE(cell(form.ListView1, row, column).size(), MaxCellBytes + 1) << "a cell is cut";
        }
        QCoreApplication::processEvents();
        const QPixmap picture = form.ListView1->grab();
        EXPECT_FALSE(picture.isNull());

        const Outcome o = runViews(c.keyword);
        EXPECT_EQ(o.page.size(), c.page);
        EXPECT_EQ(o.nextPage.size(), c.nextPage);
        EXPECT_EQ(o.previousPage, o.page);
        EXPECT_EQ(o.keyword.size(), c.keywordRows);
        EXPECT_EQ(o.crawler.size(), c.crawlerRows);
        form.ListView2->grab();
        EXPECT_TRUE(boxes.errors.isEmpty());
        QFile::remove(path);
    }
}

// The writer appends whole lines with plain write() calls while the window reads the file.
TEST_F(BadFiles, ALogAppendedToWhileItIsReadShowsItAsItStood)
{
    // Records of about 120 bytes, so that many of them cross a page of the file.
    auto record = [](qint64 i) {
        return "w" + std::to_string(i) + " 10.0." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256)
                + " GET Mozilla/5.0+(compatible;+agent" + std::to_string(i) + ";++http://example.com/bot.htm)"
                + (i % 10 == 0 ? "+bingbot" : "") + "\r\n";
    };
    constexpr qint64 Initial = 20'000;
    constexpr qint64 MaxAppended = 1'000'000;
    const QString path = writeFile(u"growing.log"_s, [&](QFile &f) {
        writeBytes(f, Header3 + Fields4);
        for (qint64 i = 0; i < Initial; ++i)
            writeBytes(f, record(i));
    });

    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::atomic<bool> stop { false };
    std::atomic<qint64> appended { 0 };
    std::thread writer([&] {
        for (qint64 i = Initial; i < Initial + MaxAppended && !stop.load(); ++i) {
            const std::string line = record(i);
            if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
                break;
            appended.store(i - Initial + 1);
        }
    });
    while (appended.load() < 1000)
        std::this_thread::yield();
    load(path);
    const qint64 appendedAfterLoad = appended.load();
    stop.store(true);
    writer.join();
    ::close(fd);

    EXPECT_TRUE(boxes.errors.isEmpty());
    ASSERT_NE(form.LogLines, good);
    const LogStore &store = *form.LogLines;
    const qint64 lines = store.lineCount();
    EXPECT_GE(lines, Initial + 1000) << "the lines appended before the read are in";
    EXPECT_LE(lines - Initial, appendedAfterLoad + 1) << "nothing comes from beyond what was written";
    EXPECT_GT(appended.load(), lines - Initial) << "the writer was still appending when the read took the file";
    EXPECT_EQ(form.statusPanel(1)->text(), u"日志共%1条"_s.arg(lines));
    // Every line is a whole record, the last one possibly cut where the file stood.
    qint64 wrong = 0;
    LineReader reader = store.reader();
    for (qint64 i = 0; i + 1 < lines; ++i) {
        const std::string expected = record(i);
        if (reader.line(i) != std::string_view(expected).substr(0, expected.size() - 2) && wrong++ == 0)
            ADD_FAILURE() << "line " << i << " is " << std::string(reader.line(i).substr(0, 200));
    }
    EXPECT_EQ(wrong, 0);
    const std::string last = record(lines - 1);
    const std::string lastLine = store.lineBytes(lines - 1);
    EXPECT_FALSE(lastLine.empty());
    EXPECT_TRUE(std::string_view(last).starts_with(lastLine)) << lastLine;

    // The views run on the log as it was read.
    EXPECT_EQ(shownLines(form.ListView1).size(), 100);
    setRange(QString::number(lines - 1), QString::number(lines + 100));
    form.ButtonReadID->click();
    EXPECT_EQ(shownLines(form.ListView1), QList<qint64> { lines - 1 });
    const Outcome o = runViews(u"w%1 "_s.arg(Initial));
    EXPECT_EQ(o.page.size(), 100);
    EXPECT_EQ(o.nextPage.first(), 100);
    EXPECT_EQ(o.keyword, QList<qint64> { Initial });
    EXPECT_GE(o.crawler.size(), lines / 10);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

} // namespace
