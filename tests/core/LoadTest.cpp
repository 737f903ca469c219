#include "OrdinaryFileRights.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/LogRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\r\n"
                           "#Version: 1.0\r\n"
                           "#Date: 2026-12-01 00:00:00\r\n";

LoadResult loadBytes(const std::string &bytes)
{
    return loadLogBytes(bytes, "UTF-8");
}

QStringList linesOf(const LogStore &store)
{
    QStringList lines;
    for (qint64 i = 0; i < store.lineCount(); ++i)
        lines.append(store.lineText(i));
    return lines;
}

TEST(Load, TakesFieldNamesAndDropsTheHeader)
{
    const LoadResult result = loadBytes(Header + "#Fields: date time cs-method\r\n"
                                                 "2026-12-01 00:00:01 GET\r\n"
                                                 "\r\n"
                                                 "#Software: again\r\n"
                                                 "2026-12-01 00:00:02 POST\r\n");
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.store->fieldNames(), QStringList({ u"date"_s, u"time"_s, u"cs-method"_s }));
    // Empty lines and later directive lines stay and count.
    EXPECT_EQ(linesOf(*result.store), QStringList({ u"2026-12-01 00:00:01 GET"_s, u""_s, u"#Software: again"_s,
                                                    u"2026-12-01 00:00:02 POST"_s }));
}

TEST(Load, FieldNameRules)
{
    struct Case { std::string fieldLine; QStringList names; };
    QStringList fifty;
    std::string many = "#Fields:";
    for (int i = 1; i <= 60; ++i) {
        many += " f" + std::to_string(i);
        if (i <= 50)
            fifty.append(u"f%1"_s.arg(i));
    }
    const Case cases[] = {
        { "#Fields: a b ", { u"a"_s, u"b"_s } },          // a trailing space gives no name
        { "#Fields: a  b", { u"a"_s, u"b"_s } },          // nor do two spaces in a row
        { "#Fields:", {} },
        { "", {} },
        { "date c-ip", { u"c-ip"_s } },                   // no test that it is a #Fields line
        { many, fifty },                                  // only fields 1 to 50
        { "#Fields: " + std::string(49, ' ') + "x y", { u"x"_s } }, // "x" is field 50, "y" field 51
        { "#Fields: " + std::string(50, ' ') + "x", {} },
    };
    for (const Case &c : cases) {
        const LoadResult result = loadBytes(Header + c.fieldLine + "\n");
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.store->fieldNames(), c.names) << c.fieldLine;
        EXPECT_EQ(result.store->lineCount(), 0);
    }
}

TEST(Load, FewerThanFourLinesFailsAtIndexZero)
{
    for (const std::string &bytes : { std::string(), std::string("#Software: x\n"), std::string("a\nb\nc\n"),
                                      std::string("\xFF\xFE"), std::string("a\0b\nc\nd\ne\n", 11) }) {
        const LoadResult result = loadBytes(bytes);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, u"List index out of bounds (0)"_s) << testing::PrintToString(bytes);
    }
}

TEST(Load, UnreadableFilesNameThePathAndTheCause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(u"missing.log"_s);
    EXPECT_EQ(loadLogFile(missing).error, u"Cannot open file \"%1\". No such file or directory"_s.arg(missing));
    EXPECT_EQ(loadLogFile(dir.path()).error, u"Cannot open file \"%1\". Is a directory"_s.arg(dir.path()));
    // A device would feed bytes without end; it must be refused, not read.
    EXPECT_EQ(loadLogFile(u"/dev/zero"_s).error, u"Cannot open file \"/dev/zero\". It is not a regular file"_s);
    const QString fifo = dir.filePath(u"pipe"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(loadLogFile(fifo).error, u"Cannot open file \"%1\". It is not a regular file"_s.arg(fifo));
    // A relative path is reported in full.
    const QString here = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(loadLogFile(u"missing.log"_s).error, u"Cannot open file \"%1\". No such file or directory"_s.arg(missing));
    QDir::setCurrent(here);
}

TEST(Load, UnreadableWithoutPermission)
{
    QTemporaryDir dir;
    // The folder may be passed by anyone, so that only the file's own permissions refuse.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString path = dir.filePath(u"secret.log"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    // Root reads every file: the load runs with an ordinary user's file rights.
    const OrdinaryFileRights ordinary;
    EXPECT_EQ(loadLogFile(path).error, u"Cannot open file \"%1\". Permission denied"_s.arg(path));
}

TEST(Load, BadUtf8AfterTheMarkFails)
{
    const LoadResult result = loadBytes("\xEF\xBB\xBF" + Header + "#Fields: a\n\xC0\xAF\n");
    EXPECT_EQ(result.error, u"No mapping for the Unicode character exists in the target multi-byte code page"_s);
}

// Path of a real IIS log kept beside the project.
QString realLog(const char *name)
{
    return QStringLiteral(OSTREVAN_REAL_LOGS "/") + QString::fromUtf8(name);
}

TEST(Load, RealLogs)
{
    struct Case { const char *file; qint64 lines; qsizetype names; const char16_t *lastName; };
    const Case cases[] = {
        { "lnav_iis85_many_header_blocks_bots.log", 250, 17, u"time-taken" },
        { "brianary_ex031118_iis50_crlf_short_record.log", 4, 4, u"cs-bytes" },
        { "plaso_iis60_trailing_space_in_fields.log", 12, 14, u"sc-win32-status" },
        // Blank lines inside the header push the field line out of place: line 3 is empty, and
        // the columns come from the field line further down.
        { "lnav_iis_advanced_logging_blank_lines_quoted.log", 6, 16, u"TimeTakenMS" },
        { "lnav_iis85_utf8_nonascii_useragent.log", 1, 17, u"time-taken" },
    };
    for (const Case &c : cases) {
        const LoadResult result = loadLogFile(realLog(c.file), "UTF-8");
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.store->lineCount(), c.lines) << c.file;
        EXPECT_EQ(result.store->fieldNames().size(), c.names) << c.file;
        if (c.lastName) {
            EXPECT_EQ(result.store->fieldNames().last(), QStringView(c.lastName)) << c.file;
        }
    }
    const LoadResult unicode = loadLogFile(realLog("lnav_iis85_utf8_nonascii_useragent.log"), "UTF-8");
    EXPECT_TRUE(unicode.store->lineText(0).contains(u"ÄÖÜäöü\\ßßßMözillä/5.0"_s));
}

TEST(Load, KeepsAByteOrderMarkInsideTheText)
{
    // Two logs with marks put together: the second mark is a character (U+FEFF) of its line, also at
    // the start of a line or a field, where QString::fromUtf8 would drop it.
    const LoadResult result = loadBytes(Header + "#Fields: a \xEF\xBB\xBF" "b \xEF\xBB\xBF\n\xEF\xBB\xBF#Software: x\n");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.store->fieldNames(), QStringList({ u"a"_s, u"\uFEFFb"_s, u"\uFEFF"_s }));
    EXPECT_EQ(result.store->lineText(0), u"\uFEFF#Software: x"_s);
    EXPECT_EQ(cellText(result.store->lineBytes(0), 0, 3), u"\uFEFF#Software:"_s);
}

TEST(Load, CrLfLineEndsAreNotPartOfTheLines)
{
    const LoadResult result = loadLogFile(realLog("brianary_ex031118_iis50_crlf_short_record.log"), "UTF-8");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.store->lineText(2), u"2003-11-18 192.168.1.102 /images/address.gif"_s);
}

} // namespace
