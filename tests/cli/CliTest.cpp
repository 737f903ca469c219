// The report command as the user runs it: the real program as a process, with no display.
#include "cli/tables/TableRegistry.h"
#include "core/coverage/UrlKey.h"
#include "core/crawlers/CrawlerAgentTable.h"
#include "core/crawlers/ReportTables.h"
#include "core/referrals/ReferralTables.h"
#include "core/robots/RobotsTables.h"
#include "core/store/LogSources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <map>

using namespace Qt::StringLiterals;

namespace {

const QString Day1 = QStringLiteral(OSTREVAN_FIXTURES "/two-days/u_ex240301.log");
const QString Day2 = QStringLiteral(OSTREVAN_FIXTURES "/two-days/u_ex240302.log");

struct Outcome
{
    int code = -1;
    QByteArray out;
    QString err;
};

// The program with `arguments`, no X or Wayland display and no Qt platform named; with
// `configHome`, that folder holds the user's settings and lists.
Outcome program(const QStringList &arguments, const QByteArray &input = {}, const QString &configHome = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    // The user's lists and the cache in folders of the test's own, never the real home's.
    static const QTemporaryDir emptyHome;
    env.insert(u"XDG_CONFIG_HOME"_s, configHome.isEmpty() ? emptyHome.filePath(u"config"_s) : configHome);
    env.insert(u"XDG_CACHE_HOME"_s, emptyHome.filePath(u"cache"_s));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(OSTREVAN_PROGRAM), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
             QString::fromLocal8Bit(process.readAllStandardError()) };
}

Outcome report(const QStringList &arguments, const QByteArray &input = {}, const QString &configHome = {})
{
    return program(QStringList { u"report"_s } + arguments, input, configHome);
}

TEST(CliTest, EveryTableWritesTheSameCsvToAFileAsToStandardOutputWithNoDisplay)
{
    QTemporaryDir dir;
    for (const ReportTableEntry &entry : reportTables()) {
        if (entry.needs & (NeedsUrlList | NeedsCheck | NeedsRobots))
            continue;
        const QString path = dir.filePath(entry.name + u".csv"_s);
        const Outcome toFile = report({ entry.name, Day1, Day2, u"--utc"_s, u"-o"_s, path });
        ASSERT_EQ(toFile.code, 0) << entry.name.toStdString() << toFile.err.toStdString();
        EXPECT_TRUE(toFile.out.isEmpty());
        const Outcome toOut = report({ entry.name, Day1, Day2, u"--utc"_s });
        ASSERT_EQ(toOut.code, 0) << entry.name.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), toOut.out) << entry.name.toStdString();
        EXPECT_TRUE(toOut.out.startsWith("\xEF\xBB\xBF")) << entry.name.toStdString();
    }
}

TEST(CliTest, TheCrawlersCsvIsThePagesExportOfTheSameLog)
{
    const LoadResult loaded = loadLogFiles({ Day1, Day2 });
    ASSERT_TRUE(loaded.ok());
    const std::optional<CrawlerReport> computed = computeCrawlerReport(*loaded.store, nullptr, 2);
    ASSERT_TRUE(computed);
    const auto shared = std::make_shared<const CrawlerReport>(*computed);
    const ResultTablePtr page = withMobileShare(crawlerSummaryTable(shared), shared, summaryRowCrawlers(*shared));
    EXPECT_EQ(report({ u"crawlers"_s, Day1, Day2, u"--utc"_s }).out, resultTableCsv(*page, CellFormat {}));
}

TEST(CliTest, JsonKeysAndTypes)
{
    const Outcome run = report({ u"crawlers"_s, Day1, Day2, u"--format"_s, u"json"_s, u"--utc"_s });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(run.out).array();
    ASSERT_FALSE(rows.isEmpty());
    const QJsonObject first = rows.first().toObject();
    const QStringList keys { u"crawler"_s, u"kind"_s, u"records"_s, u"share"_s, u"urls"_s, u"ips"_s, u"status_2xx"_s,
                             u"status_3xx"_s, u"status_4xx"_s, u"status_5xx"_s, u"bytes"_s, u"time_taken_ms"_s,
                             u"first"_s, u"last"_s, u"mobile_share"_s };
    EXPECT_EQ(first.keys().size(), keys.size());
    for (const QString &key : keys)
        EXPECT_TRUE(first.contains(key)) << key.toStdString();
    EXPECT_TRUE(first[u"records"_s].isDouble());
    EXPECT_TRUE(first[u"crawler"_s].isString());
    EXPECT_TRUE(first[u"first"_s].toString().endsWith(u"+00:00"_s));
    // One object a line, the same rows.
    const Outcome lines = report({ u"crawlers"_s, Day1, Day2, u"--format"_s, u"jsonl"_s, u"--utc"_s });
    EXPECT_EQ(lines.out.count('\n'), rows.size());
}

TEST(CliTest, OptionsNarrowTheRecords)
{
    const auto records = [](const QStringList &options) {
        const Outcome run = report(QStringList { u"records"_s, Day1, Day2, u"--format"_s, u"jsonl"_s } + options);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return run.out.count('\n');
    };
    const qsizetype all = records({});
    ASSERT_GT(all, 0);
    const qsizetype firstDay = records({ u"--utc"_s, u"--from"_s, u"2024-03-01"_s, u"--to"_s, u"2024-03-01"_s });
    const qsizetype secondDay = records({ u"--utc"_s, u"--from"_s, u"2024-03-02"_s });
    EXPECT_GT(firstDay, 0);
    EXPECT_EQ(firstDay + secondDay, all);
    const qsizetype baidu = records({ u"--crawler"_s, u"Baiduspider"_s });
    EXPECT_GT(baidu, 0);
    EXPECT_LT(baidu, all);
    EXPECT_GT(records({ u"--all-records"_s }), all);
    EXPECT_EQ(records({ u"--client-address"_s, u"c-ip"_s }), all);
}

TEST(CliTest, BadUsageAndBadFilesGiveTheirCodeAndWriteNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.csv"_s);
    const struct
    {
        QStringList arguments;
        int code;
        QString says;
    } cases[] = {
        { {}, 2, u"缺少表名"_s },
        { { u"nosuch"_s, Day1 }, 2, u"nosuch"_s },
        { { u"crawlers"_s }, 2, u"缺少日志文件"_s },
        { { u"crawlers"_s, Day1, u"--format"_s, u"xml"_s }, 2, u"xml"_s },
        { { u"crawlers"_s, Day1, u"--from"_s, u"2024-13-01"_s }, 2, u"2024-13-01"_s },
        { { u"crawlers"_s, Day1, u"--from"_s, u"2024-03-02"_s, u"--to"_s, u"2024-03-01"_s }, 2, u"--to"_s },
        { { u"crawlers"_s, Day1, u"--crawler"_s, u"NoSuchBot"_s }, 2, u"NoSuchBot"_s },
        { { u"crawlers"_s, Day1, u"--threads"_s, u"0"_s }, 2, u"--threads"_s },
        { { u"never-crawled"_s, Day1 }, 2, u"--urls"_s },
        { { u"ips"_s, Day1 }, 2, u"--verify"_s },
        { { u"crawlers"_s, Day1, u"--genuine-only"_s }, 2, u"--genuine-only"_s },
        { { u"crawlers"_s, Day1, u"--bogus"_s }, 2, u"bogus"_s },
        { { u"crawlers"_s, dir.filePath(u"missing.log"_s) }, 1, u"missing.log"_s },
        { { u"crawlers"_s, dir.path() }, 1, u"不是普通文件"_s },
        { { u"urls"_s, Day1, u"--urls"_s, dir.filePath(u"nolist.xml"_s) }, 1, u"nolist.xml"_s },
        { { u"ips"_s, Day1, u"--ranges"_s, Day2 }, 1, u"u_ex240302.log"_s },
    };
    for (const auto &c : cases) {
        const Outcome run = report(c.arguments + QStringList { u"-o"_s, out });
        EXPECT_EQ(run.code, c.code) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.arguments.join(u' ').toStdString();
    }
}

// A generated week with visitors sent by search engines and AI assistants, and their crawlers.
class CliReferrals : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        log = dir->filePath(u"referrals.log"_s);
        QProcess generator;
        generator.start(QStringLiteral(OSTREVAN_GEN_IIS_LOG), { u"--size"_s, u"2M"_s, u"--referrals"_s, u"--more-crawlers"_s,
                                                               u"--ai-crawlers"_s, u"--days"_s, u"7"_s, u"--out"_s, log });
        generator.waitForFinished(60000);
        ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
        const LoadResult loaded = loadLogFiles({ log });
        ASSERT_TRUE(loaded.ok());
        // As the page counts by default: the crawls of pages.
        ReferralFilter filter;
        filter.type = int(UrlType::Page);
        std::optional<ReferralResult> computed = computeReferrals(*loaded.store, filter, builtInSources(), nullptr, 2);
        ASSERT_TRUE(computed);
        result = new std::shared_ptr<const ReferralResult>(std::make_shared<const ReferralResult>(std::move(*computed)));
    }
    static void TearDownTestSuite()
    {
        delete result;
        delete dir;
    }
    // The program on the log, with an empty folder of the user's lists unless `configHome` names one.
    static Outcome run(const QStringList &arguments, const QString &configHome = {})
    {
        return report(arguments + QStringList { log, u"--utc"_s }, {},
                      configHome.isEmpty() ? dir->filePath(u"config"_s) : configHome);
    }
    static int groupOf(const QString &owner, SourceKind kind)
    {
        for (size_t g = 0; g < (*result)->groups.size(); ++g) {
            if ((*result)->groups[g].owner == owner && (*result)->groups[g].kind == kind)
                return int(g);
        }
        return -1;
    }

    static inline QTemporaryDir *dir = nullptr;
    static inline QString log;
    static inline std::shared_ptr<const ReferralResult> *result = nullptr;
};

// The tables as the page's export writes them for the same log, and one source's landing pages.
TEST_F(CliReferrals, CsvIsThePagesExport)
{
    const QByteArray owners = run({ u"referrals"_s }).out;
    EXPECT_EQ(owners, resultTableCsv(*referralOwnerTable(**result), CellFormat {}));
    EXPECT_TRUE(owners.contains("OpenAI")) << owners.toStdString();
    EXPECT_EQ(run({ u"landing-pages"_s }).out, resultTableCsv(*landingPageTable(*result, -1), CellFormat {}));
    const int openAi = groupOf(u"OpenAI"_s, SourceKind::Ai);
    ASSERT_GE(openAi, 0);
    const QByteArray openAiPages = run({ u"landing-pages"_s, u"--source"_s, u"openai"_s }).out;
    EXPECT_EQ(openAiPages, resultTableCsv(*landingPageTable(*result, openAi), CellFormat {}));
    EXPECT_EQ(run({ u"landing-pages"_s, u"--source"_s, u"OpenAI:ai"_s }).out, openAiPages);
    const int google = groupOf(u"Google"_s, SourceKind::Search);
    ASSERT_GE(google, 0);
    EXPECT_EQ(run({ u"landing-pages"_s, u"--source"_s, u"Google:search"_s }).out,
              resultTableCsv(*landingPageTable(*result, google), CellFormat {}));
}

TEST_F(CliReferrals, JsonKeysAndTypes)
{
    const Outcome owners = run({ u"referrals"_s, u"--format"_s, u"json"_s });
    ASSERT_EQ(owners.code, 0) << owners.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(owners.out).array();
    ASSERT_FALSE(rows.isEmpty());
    const QStringList keys { u"source"_s, u"kind"_s, u"visits"_s, u"visitor_ips"_s, u"crawls"_s, u"crawls_per_visit"_s,
                             u"crawled_urls"_s, u"visited_urls"_s, u"first_visit"_s, u"last_visit"_s };
    bool ai = false, search = false, noVisit = false;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        EXPECT_EQ(row.keys().size(), keys.size());
        for (const QString &key : keys)
            EXPECT_TRUE(row.contains(key)) << key.toStdString();
        EXPECT_TRUE(row[u"source"_s].isString());
        const QString kind = row[u"kind"_s].toString();
        EXPECT_TRUE(kind == u"search"_s || kind == u"ai"_s) << kind.toStdString();
        (kind == u"ai"_s ? ai : search) = true;
        EXPECT_TRUE(row[u"visits"_s].isDouble());
        EXPECT_TRUE(row[u"crawls"_s].isDouble());
        const qint64 visits = row[u"visits"_s].toInteger();
        if (visits == 0) {
            // The ratio of an owner that sent no one is none, and so are its visits' times.
            noVisit = true;
            EXPECT_TRUE(row[u"crawls_per_visit"_s].isNull());
            EXPECT_TRUE(row[u"first_visit"_s].isNull());
        } else {
            EXPECT_DOUBLE_EQ(row[u"crawls_per_visit"_s].toDouble(), double(row[u"crawls"_s].toInteger()) / double(visits));
            EXPECT_TRUE(row[u"last_visit"_s].toString().endsWith(u"+00:00"_s));
        }
    }
    EXPECT_TRUE(ai && search && noVisit);
    const Outcome pages = run({ u"landing-pages"_s, u"--format"_s, u"jsonl"_s });
    ASSERT_EQ(pages.code, 0) << pages.err.toStdString();
    const QJsonObject first = QJsonDocument::fromJson(pages.out.left(pages.out.indexOf('\n'))).object();
    EXPECT_EQ(first.keys(), (QStringList { u"crawls"_s, u"last_crawl"_s, u"last_visit"_s, u"url"_s, u"visits"_s }));
    EXPECT_TRUE(first[u"url"_s].toString().startsWith(u'/'));
    EXPECT_GT(first[u"visits"_s].toInteger(), 0);
    // --help and the man page name every key.
    QFile man(QStringLiteral(OSTREVAN_MAN_PAGE));
    ASSERT_TRUE(man.open(QIODevice::ReadOnly));
    const QString manText = QString::fromUtf8(man.readAll()).replace(u"\\-"_s, u"-"_s);
    const QString help = QString::fromLocal8Bit(report({ u"--help"_s }).out);
    for (const QString &key : keys + first.keys()) {
        EXPECT_TRUE(manText.contains(key)) << key.toStdString();
        EXPECT_TRUE(help.contains(key)) << key.toStdString();
    }
}

// --genuine-only narrows the crawls and keeps every visit; the user's sources count; the options
// that are no use here are refused.
TEST_F(CliReferrals, OptionsAndTheUsersSources)
{
    QTemporaryDir work;
    const QString ranges = work.filePath(u"gptbot.json"_s);
    QFile file(ranges);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"prefixes": [{"ipv4Prefix": "192.0.2.0/24"}]})");
    file.close();
    const auto byOwner = [](const Outcome &outcome) {
        EXPECT_EQ(outcome.code, 0) << outcome.err.toStdString();
        std::map<QString, std::pair<qint64, qint64>> rows;
        for (const QJsonValue &value : QJsonDocument::fromJson(outcome.out).array()) {
            const QJsonObject row = value.toObject();
            rows[row[u"source"_s].toString() + u':' + row[u"kind"_s].toString()] = { row[u"visits"_s].toInteger(),
                                                                                   row[u"crawls"_s].toInteger() };
        }
        return rows;
    };
    const auto all = byOwner(run({ u"referrals"_s, u"--format"_s, u"json"_s }));
    const auto genuine = byOwner(run({ u"referrals"_s, u"--format"_s, u"json"_s, u"--ranges"_s, ranges, u"--genuine-only"_s }));
    ASSERT_TRUE(all.contains(u"OpenAI:ai"_s));
    EXPECT_GT(all.at(u"OpenAI:ai"_s).second, 0);
    qint64 visits = 0;
    for (const auto &[owner, counts] : all) {
        visits += counts.first;
        // No crawler IP is in the range given, so that no crawl is genuine; the owners with no visit drop out.
        if (counts.first > 0) {
            ASSERT_TRUE(genuine.contains(owner)) << owner.toStdString();
            EXPECT_EQ(genuine.at(owner), std::pair(counts.first, qint64(0))) << owner.toStdString();
        }
    }
    EXPECT_GT(visits, 0);

    // A source the user added on the page; a damaged file of them stops the command.
    const QString config = work.filePath(u"config"_s);
    ASSERT_TRUE(QDir().mkpath(config + u"/Ostrevan"_s));
    QFile custom(config + u"/Ostrevan/custom-sources.json"_s);
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    custom.write(R"({"sources": [{"owner": "Baidu", "kind": "search", "utmSources": ["baidu"]}]})");
    custom.close();
    const auto withUsers = byOwner(run({ u"referrals"_s, u"--format"_s, u"json"_s }, config));
    ASSERT_TRUE(withUsers.contains(u"Baidu:search"_s));
    EXPECT_GT(withUsers.at(u"Baidu:search"_s).first, all.at(u"Baidu:search"_s).first);
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly | QIODevice::Truncate));
    custom.write("{");
    custom.close();
    const Outcome damaged = run({ u"referrals"_s }, config);
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains(u"custom-sources.json"_s)) << damaged.err.toStdString();

    const struct
    {
        QStringList arguments;
        QString says;
    } faults[] = {
        { { u"landing-pages"_s, u"--source"_s, u"NoSuchOwner"_s }, u"NoSuchOwner"_s },
        { { u"landing-pages"_s, u"--source"_s, u"OpenAI:robot"_s }, u"OpenAI:robot"_s },
        { { u"landing-pages"_s, u"--source"_s, u"Google"_s }, u"Google:search"_s },
        { { u"referrals"_s, u"--source"_s, u"OpenAI"_s }, u"--source"_s },
        { { u"referrals"_s, u"--crawler"_s, u"GPTBot"_s }, u"--crawler"_s },
    };
    for (const auto &fault : faults) {
        const Outcome outcome = run(fault.arguments);
        EXPECT_EQ(outcome.code, 2) << fault.arguments.join(u' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(fault.says)) << outcome.err.toStdString();
    }
}

TEST(CliTest, TheManPageListsEveryTable)
{
    QFile page(QStringLiteral(OSTREVAN_MAN_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    for (const ReportTableEntry &entry : reportTables())
        EXPECT_TRUE(text.contains(u".B "_s + QString(entry.name).replace(u"-"_s, u"\\-"_s))) << entry.name.toStdString();
}

// ClickHouse on loopback: the records inserted as JSONEachRow give the crawlers table's counts.
TEST(CliTest, ClickHouseRoundTrip)
{
    const QString server = QStandardPaths::findExecutable(u"clickhouse-server"_s, { u"/usr/sbin"_s, u"/usr/bin"_s });
    const QString client = QStandardPaths::findExecutable(u"clickhouse-client"_s);
    if (server.isEmpty() || client.isEmpty())
        GTEST_SKIP() << "clickhouse-server and clickhouse-client are not installed (scripts/install-deps)";
    QTemporaryDir dir;
    int port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    QFile config(dir.filePath(u"config.xml"_s));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
            "<?xml version=\"1.0\"?><yandex><logger><level>warning</level><console>1</console></logger>"
            "<listen_host>127.0.0.1</listen_host><tcp_port>%1</tcp_port><path>%2/data/</path><tmp_path>%2/tmp/</tmp_path>"
            "<user_files_path>%2/files/</user_files_path><users_config>users.xml</users_config>"
            "<default_profile>default</default_profile><default_database>default</default_database>"
            "<mark_cache_size>5368709</mark_cache_size></yandex>").arg(port).arg(dir.path()).toUtf8());
    config.close();
    QFile users(dir.filePath(u"users.xml"_s));
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    users.write("<?xml version=\"1.0\"?><yandex><profiles><default></default></profiles><users><default><password></password>"
                "<networks><ip>127.0.0.1</ip></networks><profile>default</profile><quota>default</quota></default></users>"
                "<quotas><default></default></quotas></yandex>");
    users.close();
    QProcess clickhouse;
    clickhouse.setProcessChannelMode(QProcess::MergedChannels);
    clickhouse.start(server, { u"--config-file="_s + config.fileName() });
    ASSERT_TRUE(clickhouse.waitForStarted());
    const auto query = [&](const QString &sql, const QByteArray &input = {}) {
        QProcess process;
        process.start(client, { u"--host"_s, u"127.0.0.1"_s, u"--port"_s, QString::number(port), u"--date_time_input_format=best_effort"_s,
                                u"--query"_s, sql });
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return std::pair { process.exitCode(), process.readAllStandardOutput() };
    };
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = query(u"SELECT 1"_s).first == 0;
        if (!up)
            QThread::msleep(100);
    }
    ASSERT_TRUE(up) << clickhouse.readAll().toStdString();
    ASSERT_EQ(query(u"CREATE TABLE crawls (time DateTime, crawler String, kind String, owner String, client_ip String, "
                    "host Nullable(String), url String, query Nullable(String), status Nullable(Int64), bytes Nullable(Int64), "
                    "time_taken_ms Nullable(Int64), user_agent Nullable(String)) ENGINE = Memory"_s).first, 0);
    const Outcome records = report({ u"records"_s, Day1, Day2, u"--format"_s, u"jsonl"_s, u"--quiet"_s });
    ASSERT_EQ(records.code, 0);
    ASSERT_EQ(query(u"INSERT INTO crawls FORMAT JSONEachRow"_s, records.out).first, 0);
    const auto [code, grouped] = query(u"SELECT crawler, count(), uniqExact(url), uniqExact(client_ip) FROM crawls "
                                       "GROUP BY crawler ORDER BY crawler FORMAT JSONCompact"_s);
    clickhouse.terminate();
    clickhouse.waitForFinished(30000);
    ASSERT_EQ(code, 0);
    std::map<QString, std::array<qint64, 3>> theirs;
    for (const QJsonValue &row : QJsonDocument::fromJson(grouped).object()[u"data"_s].toArray()) {
        const QJsonArray r = row.toArray();
        theirs[r[0].toString()] = { r[1].toVariant().toLongLong(), r[2].toVariant().toLongLong(), r[3].toVariant().toLongLong() };
    }
    const QJsonArray ours = QJsonDocument::fromJson(report({ u"crawlers"_s, Day1, Day2, u"--format"_s, u"json"_s }).out).array();
    qsizetype compared = 0;
    for (const QJsonValue &value : ours) {
        const QJsonObject row = value.toObject();
        if (row[u"kind"_s].toString().isEmpty() || row[u"records"_s].toInteger() == 0)
            continue; // the row of all crawlers; a crawler with no record has no group
        const auto found = theirs.find(row[u"crawler"_s].toString());
        ASSERT_NE(found, theirs.end()) << row[u"crawler"_s].toString().toStdString();
        ++compared;
        // A record of two crawlers is the first one's in records, and each one's in the summary.
        EXPECT_LE(found->second[0], row[u"records"_s].toInteger()) << found->first.toStdString();
        EXPECT_LE(found->second[1], row[u"urls"_s].toInteger());
        EXPECT_LE(found->second[2], row[u"ips"_s].toInteger());
    }
    EXPECT_GT(compared, 0);
}

// A log of two hosts over two days, and the robots.txt of one of them, named for it.
struct RobotsSite
{
    QTemporaryDir dir;
    QString log = dir.filePath(u"u_ex240301.log"_s);
    QString robots = dir.filePath(u"a.example-robots.txt"_s);
    QString allowAll = dir.filePath(u"allow-all.txt"_s);

    RobotsSite()
    {
        write(log, "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2024-03-01 00:00:00\n"
                   "#Fields: date time cs-host cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status\n"
                   "2024-03-01 10:00:00 a.example /member/1 - 1.1.1.1 Baiduspider/2.0 200\n"
                   "2024-03-01 10:00:05 a.example /news/1 - 1.1.1.1 Baiduspider/2.0 200\n"
                   "2024-03-01 10:01:00 a.example /robots.txt - 1.1.1.1 Baiduspider/2.0 200\n"
                   "2024-03-02 09:00:00 a.example /member/1 - 1.1.1.1 Baiduspider/2.0 200\n"
                   "2024-03-02 09:00:01 a.example /member/2 x=1 1.1.1.1 Baiduspider/2.0 200\n"
                   "2024-03-02 09:00:03 b.example /member/1 - 1.1.1.1 Baiduspider/2.0 200\n"
                   "2024-03-02 10:00:00 a.example /member/3 - 2.2.2.2 Mozilla/5.0+(compatible;+GPTBot/1.2;++https://openai.com/gptbot) 200\n"
                   "2024-03-02 11:00:00 a.example /member/1 - 3.3.3.3 Mozilla/5.0 200\n");
        write(robots, "User-agent: *\nDisallow: /member/\n\nUser-agent: GPTBot\nDisallow: /\n");
        write(allowAll, "User-agent: *\nDisallow:\n");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // What the page shows for the copies: each for a.example, from its day on.
    std::shared_ptr<const RobotsResult> pageResult(const std::vector<std::pair<QString, QDate>> &copies) const
    {
        const LoadResult loaded = loadLogFiles({ log });
        EXPECT_TRUE(loaded.ok());
        std::vector<RobotsCopy> robotsCopies;
        for (const auto &[path, from] : copies)
            robotsCopies.push_back(RobotsCopy { path, u"a.example"_s, from, robotsFromFile(path).file });
        std::optional<RobotsResult> result = computeRobotsAnalysis(*loaded.store, robotsCopies, RobotsFilter {});
        EXPECT_TRUE(result);
        return std::make_shared<const RobotsResult>(std::move(*result));
    }
};

TEST(CliTest, TheRobotsTablesAreThePagesExportAndTheirJsonHasTheKeys)
{
    const RobotsSite site;
    const std::shared_ptr<const RobotsResult> page = site.pageResult({ { site.robots, QDate(2024, 3, 1) } });
    const Outcome crawlers = report({ u"robots"_s, site.log, u"--utc"_s, u"--robots"_s, site.robots });
    ASSERT_EQ(crawlers.code, 0) << crawlers.err.toStdString();
    EXPECT_EQ(crawlers.out, resultTableCsv(*robotsCrawlerTable(page), CellFormat {}));
    const Outcome violations = report({ u"violations"_s, site.log, u"--utc"_s, u"--robots"_s, site.robots });
    ASSERT_EQ(violations.code, 0) << violations.err.toStdString();
    EXPECT_EQ(violations.out, resultTableCsv(*robotsViolationTable(page), CellFormat {}));
    EXPECT_TRUE(violations.out.contains("第2行 Disallow: /member/"));

    const auto json = [&](const QString &table, const QStringList &more = {}) {
        const Outcome run = report(QStringList { table, site.log, u"--utc"_s, u"--format"_s, u"json"_s, u"--robots"_s, site.robots } + more);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out).array();
    };
    std::map<QString, QJsonObject> byCrawler;
    for (const QJsonValue &row : json(u"robots"_s))
        byCrawler[row[u"crawler"_s].toString()] = row.toObject();
    ASSERT_TRUE(byCrawler.contains(u"百度搜索"_s));
    const QJsonObject baidu = byCrawler[u"百度搜索"_s];
    for (const QString &key : { u"crawler"_s, u"records"_s, u"disallowed"_s, u"disallowed_urls"_s, u"robots_requests"_s })
        EXPECT_TRUE(baidu.contains(key)) << key.toStdString();
    // The b.example record has no copy of its host; the robots.txt request is allowed.
    EXPECT_EQ(baidu[u"records"_s].toInteger(), 6);
    EXPECT_EQ(baidu[u"disallowed"_s].toInteger(), 3);
    EXPECT_EQ(baidu[u"disallowed_urls"_s].toInteger(), 2);
    EXPECT_EQ(baidu[u"robots_requests"_s].toInteger(), 1);

    const QJsonArray rows = json(u"violations"_s);
    ASSERT_EQ(rows.size(), 3);
    for (const QString &key : { u"url"_s, u"crawler"_s, u"records"_s, u"line"_s, u"rule"_s })
        EXPECT_TRUE(rows.first().toObject().contains(key)) << key.toStdString();
    const QJsonObject first = rows.first().toObject();
    EXPECT_EQ(first[u"url"_s].toString(), u"/member/1"_s);
    EXPECT_EQ(first[u"records"_s].toInteger(), 2);
    EXPECT_EQ(first[u"line"_s].toInteger(), 2);
    EXPECT_EQ(first[u"rule"_s].toString(), u"Disallow: /member/"_s);
    // GPTBot follows its own group.
    const QJsonArray gpt = json(u"violations"_s, { u"--crawler"_s, u"GPTBot"_s });
    ASSERT_EQ(gpt.size(), 1);
    EXPECT_EQ(gpt.first()[u"line"_s].toInteger(), 5);
}

TEST(CliTest, EachRobotsFromDatesTheRobotsBeforeIt)
{
    const RobotsSite site;
    // The rules from the first day, and from the second day on a file that allows everything: only
    // the first day's fetch of /member/1 is a violation.
    const QStringList dated { u"--robots"_s, site.robots, u"--robots"_s, site.allowAll, u"--robots-from"_s, u"2024-03-02"_s };
    const Outcome run = report(QStringList { u"violations"_s, site.log, u"--utc"_s } + dated);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const std::shared_ptr<const RobotsResult> page =
            site.pageResult({ { site.robots, QDate(2024, 3, 1) }, { site.allowAll, QDate(2024, 3, 2) } });
    EXPECT_EQ(run.out, resultTableCsv(*robotsViolationTable(page), CellFormat {}));
    ASSERT_EQ(page->violations.size(), 1u);
    EXPECT_EQ(page->violations.front().count, 1);
    // Dated the other way round, the rules judge the second day only.
    const Outcome later = report({ u"violations"_s, site.log, u"--utc"_s, u"--format"_s, u"jsonl"_s, u"--robots"_s, site.robots,
                                   u"--robots-from"_s, u"2024-03-02"_s });
    ASSERT_EQ(later.code, 0) << later.err.toStdString();
    EXPECT_EQ(later.out.count('\n'), 3);
    EXPECT_FALSE(later.out.contains("2024-03-01"));
}

TEST(CliTest, BadRobotsFilesAndUsageNameTheirCauseAndWriteNothing)
{
    const RobotsSite site;
    const QString binary = site.dir.filePath(u"robots.png"_s);
    RobotsSite::write(binary, QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11));
    const QString out = site.dir.filePath(u"out.csv"_s);
    const struct
    {
        QStringList arguments;
        int code;
        QString says;
    } cases[] = {
        { { u"robots"_s, site.log }, 2, u"--robots"_s },
        { { u"crawlers"_s, site.log, u"--robots"_s, site.robots }, 2, u"--robots"_s },
        { { u"violations"_s, site.log, u"--robots-from"_s, u"2024-03-01"_s, u"--robots"_s, site.robots }, 2, u"--robots-from"_s },
        { { u"violations"_s, site.log, u"--robots"_s, site.robots, u"--robots-from"_s, u"2024-02-30"_s }, 2, u"2024-02-30"_s },
        { { u"violations"_s, site.log, u"--robots"_s, site.robots, u"--robots-from"_s, u"2024-03-01"_s, u"--robots-from"_s,
            u"2024-03-02"_s }, 2, u"2024-03-02"_s },
        { { u"robots"_s, site.log, u"--robots"_s, site.dir.filePath(u"none.txt"_s) }, 1, u"none.txt"_s },
        { { u"robots"_s, site.log, u"--robots"_s, binary }, 1, u"robots.png”：不是文本文件"_s },
        { { u"violations"_s, site.log, u"--robots"_s, site.dir.path() }, 1, u"不是普通文件"_s },
    };
    for (const auto &c : cases) {
        const Outcome run = report(c.arguments + QStringList { u"-o"_s, out });
        EXPECT_EQ(run.code, c.code) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.arguments.join(u' ').toStdString();
    }
}

TEST(CliTest, RobotsTestPrintsADecisionALineForEachUrl)
{
    const RobotsSite site;
    const Outcome run = program({ u"robots-test"_s, site.robots, u"baiduspider"_s, u"/member/1"_s, u"https://a.example/news?x=1"_s,
                                  u"/robots.txt"_s });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "disallowed\t2\t/member/1\nallowed\t0\thttps://a.example/news?x=1\nallowed\t0\t/robots.txt\n");
    EXPECT_EQ(program({ u"robots-test"_s, site.robots, u"GPTBot"_s, u"/news"_s }).out, "disallowed\t5\t/news\n");

    const QString binary = site.dir.filePath(u"robots.png"_s);
    RobotsSite::write(binary, QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11));
    const struct
    {
        QStringList arguments;
        int code;
        QString says;
    } cases[] = {
        { {}, 2, u"robots.txt"_s },
        { { site.robots }, 2, u"TOKEN"_s },
        { { site.robots, u"Baiduspider"_s }, 2, u"URL"_s },
        { { site.dir.filePath(u"none.txt"_s), u"Baiduspider"_s, u"/"_s }, 1, u"none.txt"_s },
        { { binary, u"Baiduspider"_s, u"/"_s }, 1, u"不是文本文件"_s },
        { { site.dir.path(), u"Baiduspider"_s, u"/"_s }, 1, u"不是普通文件"_s },
    };
    for (const auto &c : cases) {
        const Outcome bad = program(QStringList { u"robots-test"_s } + c.arguments);
        EXPECT_EQ(bad.code, c.code) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(bad.err.contains(c.says)) << bad.err.toStdString();
        EXPECT_TRUE(bad.out.isEmpty());
    }
}

TEST(CliTest, HelpNamesTheRobotsCommandsAndOptions)
{
    const Outcome help = report({ u"--help"_s });
    ASSERT_EQ(help.code, 0);
    for (const char *text : { "robots ", "violations ", "--robots <FILE>", "--robots-from <DATE>" })
        EXPECT_TRUE(help.out.contains(text)) << text;
    const Outcome tester = program({ u"robots-test"_s, u"--help"_s });
    ASSERT_EQ(tester.code, 0);
    EXPECT_TRUE(tester.out.contains("ROBOTS_FILE"));
    EXPECT_TRUE(program({ u"--help"_s }).out.contains("robots-test"));
    QFile page(QStringLiteral(OSTREVAN_MAN_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray man = page.readAll();
    for (const char *key : { "disallowed_urls", "robots_requests", "robots\\-test", "\\-\\-robots\\-from" })
        EXPECT_TRUE(man.contains(key)) << key;
}

} // namespace

// The agents table names crawler and agent; --crawler takes an agent, which narrows the agents and
// the URL tables to its records; an unknown one is bad usage.
TEST(CliTest, AgentsAndTheCrawlerOptionTakingAnAgent)
{
    const Outcome run = report({ u"agents"_s, Day1, Day2, u"--format"_s, u"json"_s, u"--crawler"_s, u"谷歌搜索"_s });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(run.out).array();
    ASSERT_FALSE(rows.isEmpty());
    std::map<QString, qint64> records;
    for (const QJsonValue row : rows) {
        EXPECT_EQ(row[u"crawler"_s].toString(), u"谷歌搜索"_s);
        records[row[u"agent"_s].toString()] = row[u"records"_s].toInteger();
    }
    EXPECT_EQ(records.size(), 5u);
    EXPECT_GT(records[u"Googlebot-Image"_s], 0);

    for (const QString &agent : { u"谷歌搜索 / Googlebot-Image"_s, u"Googlebot-Image"_s }) {
        const Outcome one = report({ u"agents"_s, Day1, Day2, u"--format"_s, u"jsonl"_s, u"--crawler"_s, agent });
        ASSERT_EQ(one.code, 0) << one.err.toStdString();
        EXPECT_EQ(one.out.count('\n'), 1);
        const Outcome urls = report({ u"urls"_s, Day1, Day2, u"--format"_s, u"json"_s, u"--crawler"_s, agent });
        ASSERT_EQ(urls.code, 0) << urls.err.toStdString();
        qint64 fetches = 0;
        for (const QJsonValue row : QJsonDocument::fromJson(urls.out).array())
            fetches += row[u"count"_s].toInteger();
        EXPECT_EQ(fetches, records[u"Googlebot-Image"_s]) << agent.toStdString();
    }
    EXPECT_EQ(report({ u"agents"_s, Day1, u"--crawler"_s, u"谷歌搜索 / Googlebot Tablet"_s }).code, 2);
}

// The user's crawlers count on the command line as in the window; a damaged file of them stops it.
TEST(CliTest, TheUsersCrawlersCountAsInTheWindow)
{
    QTemporaryDir config;
    ASSERT_TRUE(QDir().mkpath(config.filePath(u"Ostrevan"_s)));
    QFile custom(config.filePath(u"Ostrevan/custom-crawlers.json"_s));
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    custom.write(R"({"crawlers": [{"name": "站长工具", "kind": "search", "tokens": ["Mozilla"], "domains": [], "rangeFiles": []}]})");
    custom.close();
    const Outcome counted = report({ u"crawlers"_s, Day1, u"--format"_s, u"jsonl"_s }, {}, config.path());
    ASSERT_EQ(counted.code, 0) << counted.err.toStdString();
    qint64 records = -1;
    for (const QByteArray &line : counted.out.split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        if (row.value(u"crawler"_s).toString() == u"站长工具"_s)
            records = row.value(u"records"_s).toInteger();
    }
    EXPECT_GT(records, 0);

    ASSERT_TRUE(custom.open(QIODevice::WriteOnly | QIODevice::Truncate));
    custom.write("{");
    custom.close();
    const Outcome damaged = report({ u"crawlers"_s, Day1 }, {}, config.path());
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains(u"custom-crawlers.json"_s)) << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.isEmpty());
}
