#include "cli/report/ReportCommand.h"

#include "cli/report/CliTexts.h"
#include "cli/report/ProgressBar.h"
#include "cli/tables/TableRegistry.h"
#include "core/base/Failure.h"
#include "core/base/ReadFile.h"
#include "core/clientaddr/TrustedProxies.h"
#include "core/coverage/UrlCoverage.h"
#include "core/coverage/UrlListImport.h"
#include "core/crawlers/CrawlerAgents.h"
#include "core/crawlers/CustomCrawlers.h"
#include "core/crawlers/IpRanges.h"
#include "core/crawlers/RangeFiles.h"
#include "core/robots/RobotsTables.h"
#include "core/referrals/CustomSources.h"
#include "core/referrals/ReferralAnalysis.h"
#include "core/store/FileText.h"
#include "core/store/LogSources.h"
#include "core/verify/CrawlerIps.h"
#include "core/views/FieldValues.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

enum class Format { Csv, Json, Jsonl };

// A fault of the command (exit 2) or a failure while it ran (exit 1), with its message.
struct Stop
{
    int code;
    QString message;
};

Stop usage(const QString &fault)
{
    return { 2, fault + u'\n' + CliTexts::Usage };
}

Stop failure(const QString &message)
{
    return { 1, message };
}

void printError(const QString &message)
{
    std::fprintf(stderr, "ostrevan report: %s\n", message.toLocal8Bit().constData());
}

// Why a file named on the command line cannot be read, or nothing when it can.
std::optional<QString> unreadable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return CliTexts::NoSuchFile;
    if (!info.isFile())
        return CliTexts::NotAFile;
    if (!info.isReadable())
        return CliTexts::NotReadable;
    return std::nullopt;
}

std::optional<QDate> dateOption(const QCommandLineParser &parser, const QString &name)
{
    if (!parser.isSet(name))
        return std::nullopt;
    const QString text = parser.value(name);
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!date.isValid())
        throw usage(CliTexts::BadDate.arg(u"--"_s + name, text));
    return date;
}

// A store of the lines of `store` for which `keep(line, text)` holds.
template<typename Keep>
LogStorePtr narrowed(const LogStore &store, Keep keep)
{
    std::vector<qint64> kept;
    const qint64 lines = store.lineCount();
    constexpr qint64 ChunkBytes = 4 * 1024 * 1024;
    for (qint64 at = 0; at < lines;) {
        const LineChunk chunk = store.chunkOfBytes(at, ChunkBytes);
        for (qint64 line = chunk.firstLine(); line < chunk.endLine(); ++line) {
            if (keep(line, chunk.line(line)))
                kept.push_back(line);
        }
        at = chunk.endLine();
    }
    return copyLines(store, qint64(kept.size()), [&](qint64 i) { return kept[size_t(i)]; });
}

// The records of days from..to in `zone`; lines without a time are left out.
LogStorePtr daysOf(const LogStore &store, const QDate &from, const QDate &to, const QTimeZone &zone)
{
    const auto [begin, end] = secondsOfDays(from, to, zone);
    const int dateColumn = store.columnOf(u"date");
    const int timeColumn = store.columnOf(u"time");
    FieldBlockCursor blocks(store);
    return narrowed(store, [&](qint64 line, std::string_view text) {
        if (text.empty() || text.front() == '#')
            return false;
        const FieldBlock &block = blocks.at(line);
        const std::optional<std::string_view> date = loggedValue(text, block, dateColumn);
        const std::optional<std::string_view> time = loggedValue(text, block, timeColumn);
        if (!date || !time)
            return false;
        const std::optional<qint64> seconds = secondsOf(*date, *time);
        return seconds && *seconds >= begin && *seconds < end;
    });
}

// The records whose client address is one of `ips`.
LogStorePtr recordsFrom(const LogStore &store, const std::unordered_set<std::string> &ips, const ClientAddressChoice &choice)
{
    ClientAddressReader reader(store, choice);
    FieldBlockCursor blocks(store);
    return narrowed(store, [&](qint64 line, std::string_view text) {
        if (text.empty() || text.front() == '#')
            return false;
        const ClientAddress address = reader.of(text, blocks.at(line));
        return address.source != ClientSource::None && ips.contains(std::string(address.text));
    });
}

// The ranges of each crawler given by --ranges files, each named as its owner publishes it.
std::map<int, std::shared_ptr<const IpRanges>> rangesOfFiles(const QStringList &paths, const CrawlerTable &table)
{
    std::map<int, IpRanges> ranges;
    for (const QString &path : paths) {
        if (const std::optional<QString> cause = unreadable(path))
            throw failure(CliTexts::CannotReadRanges.arg(path, *cause));
        // Read as every outside file is: a regular file only, its size checked before a byte is read.
        ReadFile::Status status = ReadFile::Status::CannotOpen;
        QString error;
        const std::optional<QByteArray> bytes = readWholeFile(path, MaxRangeFileBytes, &status, &error);
        if (!bytes)
            throw failure(CliTexts::CannotReadRanges.arg(path, status == ReadFile::Status::TooLarge ? CliTexts::TooLarge : error));
        const std::optional<IpRanges> parsed = IpRanges::parse(*bytes, &error);
        if (!parsed)
            throw failure(CliTexts::CannotReadRanges.arg(path, error));
        const std::vector<int> crawlers = crawlersOfRangeFile(table, QFileInfo(path).fileName().toLower());
        if (crawlers.empty())
            throw failure(CliTexts::RangesOfNoCrawler.arg(path));
        for (const int c : crawlers)
            ranges[c].add(*parsed);
    }
    std::map<int, std::shared_ptr<const IpRanges>> shared;
    for (auto &[crawler, r] : ranges)
        shared[crawler] = std::make_shared<const IpRanges>(std::move(r));
    return shared;
}


struct Command
{
    const ReportTableEntry *entry = nullptr;
    QStringList files;
    Format format = Format::Csv;
    QString output;
    bool quiet = false;
    bool verify = false;
    QStringList ranges;
    QStringList urls;
    // --robots files, each with its --robots-from day when one follows it.
    std::vector<std::pair<QString, std::optional<QDate>>> robots;
    bool genuineOnly = false;
    std::optional<QDate> from, to;
    TableInput input;
};

// The group that --source names: an owner (any case), with ":search" or ":ai" where it has both.
int sourceGroupOf(const QString &typed, const std::vector<OwnerGroup> &groups)
{
    QString owner = typed.trimmed();
    std::optional<SourceKind> kind;
    if (const qsizetype colon = owner.lastIndexOf(u':'); colon >= 0) {
        kind = kindOfKey(owner.mid(colon + 1));
        if (!kind)
            throw usage(CliTexts::UnknownSource.arg(typed));
        owner.truncate(colon);
    }
    std::vector<int> found;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].owner.compare(owner, Qt::CaseInsensitive) == 0 && (!kind || groups[g].kind == *kind))
            found.push_back(int(g));
    }
    if (found.empty())
        throw usage(CliTexts::UnknownSource.arg(typed));
    if (found.size() > 1)
        throw usage(CliTexts::SourceOfBothKinds.arg(groups[size_t(found.front())].owner));
    return found.front();
}

QString tableNames()
{
    QStringList names;
    for (const ReportTableEntry &entry : reportTables())
        names.append(entry.name);
    return names.join(u", "_s);
}

QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    text.replace(u"<executable_name>"_s, u"ostrevan report"_s);
    text += u"\nTables:\n"_s;
    for (const ReportTableEntry &entry : reportTables())
        text += u"  "_s + entry.name.leftJustified(16) + QString(entry.summary).replace(u'\n', u"\n"_s + QString(18, u' ')) + u'\n';
    text += u"\nExit status: 0 done, 1 a failure (a file that cannot be read, a bad list), 2 bad usage.\n"
            u"The columns' keys of every table are listed in ostrevan(1).\n"_s;
    return text;
}

// Reads the command line; throws a Stop for help (code 0) and for a fault.
Command parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Write one of the tables that the pages show, with no window."_s);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({ u"h"_s, u"help"_s }, u"Print this help and exit."_s);
    const QCommandLineOption output({ u"o"_s, u"output"_s }, u"Write to FILE (atomically) instead of standard output."_s, u"FILE"_s);
    const QCommandLineOption format(u"format"_s, u"csv (the page's export, the default), json or jsonl."_s, u"FORMAT"_s);
    const QCommandLineOption from(u"from"_s, u"Only records from DATE (YYYY-MM-DD) on."_s, u"DATE"_s);
    const QCommandLineOption to(u"to"_s, u"Only records up to DATE (YYYY-MM-DD), inclusive."_s, u"DATE"_s);
    const QCommandLineOption utc(u"utc"_s, u"Days, hours and times in UTC instead of the computer's zone."_s);
    const QCommandLineOption crawler(u"crawler"_s, u"Only the crawler NAME (its name as the pages show it, or one of its tokens), or one of its agents (\"谷歌搜索 / Googlebot Smartphone\", or the agent's name)."_s, u"NAME"_s);
    const QCommandLineOption urls(u"urls"_s, u"The site's URL list (sitemap, index, text or CSV); repeat for several files."_s, u"FILE"_s);
    const QCommandLineOption clientAddress(u"client-address"_s, u"Where a visitor's address is read: auto, c-ip or a forwarding FIELD."_s, u"WHERE"_s);
    const QCommandLineOption ranges(u"ranges"_s, u"A crawler owner's published IP ranges (JSON, named as published); repeat for several."_s, u"FILE"_s);
    const QCommandLineOption verify(u"verify"_s, u"Check the crawler IPs by reverse and forward DNS (uses the network)."_s);
    const QCommandLineOption genuineOnly(u"genuine-only"_s, u"Only records from IPs found genuine (with --verify or --ranges)."_s);
    const QCommandLineOption threads(u"threads"_s, u"Threads to use (default: the cores, at most 8)."_s, u"N"_s);
    const QCommandLineOption quiet({ u"q"_s, u"quiet"_s }, u"No progress bar."_s);
    const QCommandLineOption allRecords(u"all-records"_s, u"records: every record, not only the crawlers'."_s);
    const QCommandLineOption robots(u"robots"_s, u"robots, violations: a copy of the site's robots.txt; repeat for several (hosts, days)."_s, u"FILE"_s);
    const QCommandLineOption robotsFrom(u"robots-from"_s, u"The day (YYYY-MM-DD) from which the --robots before it is in force; "
                                                          u"without it, the log's first day."_s, u"DATE"_s);
    const QCommandLineOption source(u"source"_s, u"landing-pages: only the visits sent by OWNER, as referrals names it "
                                                  "(OWNER:search or OWNER:ai for an owner of both)."_s, u"OWNER"_s);
    parser.addOptions({ help, output, format, from, to, utc, crawler, urls, clientAddress, ranges, verify, genuineOnly,
                        threads, quiet, allRecords, robots, robotsFrom, source });
    parser.addPositionalArgument(u"TABLE"_s, u"The table to write: "_s + tableNames() + u'.');
    parser.addPositionalArgument(u"FILE"_s, u"Logs, several as one log in the order of their names."_s, u"FILE..."_s);

    if (!parser.parse(arguments))
        throw usage(parser.errorText());
    if (parser.isSet(help))
        throw Stop { 0, helpText(parser) };
    QStringList positional = parser.positionalArguments();
    positional.removeFirst(); // "report"
    if (positional.isEmpty())
        throw usage(CliTexts::NoTable);

    Command command;
    command.entry = reportTable(positional.first());
    if (!command.entry)
        throw usage(CliTexts::UnknownTable.arg(positional.first(), tableNames()));
    command.files = positional.mid(1);
    if (command.files.isEmpty())
        throw usage(CliTexts::NoFiles);
    if (parser.isSet(format)) {
        const QString f = parser.value(format);
        if (f == u"csv")
            command.format = Format::Csv;
        else if (f == u"json")
            command.format = Format::Json;
        else if (f == u"jsonl")
            command.format = Format::Jsonl;
        else
            throw usage(CliTexts::BadFormat.arg(f));
    }
    command.output = parser.value(output);
    command.quiet = parser.isSet(quiet);
    command.verify = parser.isSet(verify);
    command.ranges = parser.values(ranges);
    command.urls = parser.values(urls);
    command.genuineOnly = parser.isSet(genuineOnly);
    // Each --robots-from dates the --robots given last before it: the options' order pairs them.
    {
        const QStringList files = parser.values(robots);
        const QStringList days = parser.values(robotsFrom);
        qsizetype file = 0, day = 0;
        for (const QString &name : parser.optionNames()) {
            if (name == u"robots") {
                command.robots.emplace_back(files.at(file++), std::nullopt);
            } else if (name == u"robots-from") {
                const QString text = days.at(day++);
                if (command.robots.empty() || command.robots.back().second)
                    throw usage(CliTexts::RobotsFromWithoutRobots.arg(text));
                const QDate date = QDate::fromString(text, u"yyyy-MM-dd"_s);
                if (!date.isValid())
                    throw usage(CliTexts::BadDate.arg(u"--robots-from"_s, text));
                command.robots.back().second = date;
            }
        }
    }
    command.from = dateOption(parser, u"from"_s);
    command.to = dateOption(parser, u"to"_s);
    if (command.from && command.to && *command.from > *command.to)
        throw usage(CliTexts::FromAfterTo.arg(command.from->toString(Qt::ISODate), command.to->toString(Qt::ISODate)));

    TableInput &in = command.input;
    // The user's crawlers and trusted proxies, as the window reads them at its start, so that both
    // count the same records and the same visitors.
    const CustomCrawlerRead custom = readCustomCrawlers();
    if (custom.damage)
        throw failure(CliTexts::CrawlersDamaged.arg(customCrawlerFile(), *custom.damage));
    setCustomCrawlers(custom.crawlers);
    loadTrustedProxies();
    in.crawlers = currentCrawlerTable();
    in.zone = parser.isSet(utc) ? QTimeZone::utc() : QTimeZone::systemTimeZone();
    if (parser.isSet(crawler)) {
        const QString name = parser.value(crawler);
        in.crawler = in.crawlers->indexOf(name);
        for (size_t c = 0; in.crawler < 0 && c < in.crawlers->size(); ++c) {
            for (const QString &token : (*in.crawlers)[c].tokens) {
                if (token.compare(name, Qt::CaseInsensitive) == 0)
                    in.crawler = int(c);
            }
        }
        // An agent: "crawler / agent", or the agent's name as the pages show it (the first crawler
        // that has it).
        const QString crawlerPart = name.section(u" / "_s, 0, 0).trimmed();
        const QString agentPart = name.contains(u" / "_s) ? name.section(u" / "_s, 1).trimmed() : name;
        for (size_t c = 0; in.crawler < 0 && c < in.crawlers->size(); ++c) {
            const Crawler &entry = (*in.crawlers)[c];
            if (name.contains(u" / "_s) && entry.displayName != crawlerPart)
                continue;
            for (int a = 0; a < int(entry.agents.size()) + 1 && in.crawler < 0; ++a) {
                if (agentName(entry, a) == agentPart && (a < int(entry.agents.size()) || name.contains(u" / "_s))) {
                    in.crawler = int(c);
                    in.agent = a;
                }
            }
        }
        if (in.crawler < 0)
            throw usage(CliTexts::UnknownCrawler.arg(name));
    }
    if (parser.isSet(clientAddress)) {
        const QString where = parser.value(clientAddress);
        if (where == u"auto")
            in.clientAddress.mode = ClientAddressChoice::Mode::Auto;
        else if (where == u"c-ip")
            in.clientAddress.mode = ClientAddressChoice::Mode::CIp;
        else if (!where.isEmpty() && !where.contains(u' ') && !where.startsWith(u'-'))
            in.clientAddress = { ClientAddressChoice::Mode::Field, where, false };
        else
            throw usage(CliTexts::BadClientAddress.arg(where));
    }
    const int cores = std::clamp(QThread::idealThreadCount(), 1, CrawlerReportThreadsMax);
    in.threads = cores;
    if (parser.isSet(threads)) {
        bool ok = false;
        in.threads = parser.value(threads).toInt(&ok);
        if (!ok || in.threads < 1 || in.threads > 64)
            throw usage(CliTexts::BadThreads.arg(parser.value(threads)).arg(64));
    }
    in.allRecords = parser.isSet(allRecords);
    if (in.allRecords && command.entry->name != u"records")
        throw usage(CliTexts::AllRecordsOnlyRecords);
    in.csv = command.format == Format::Csv;
    if ((command.entry->needs & NeedsRobots) && command.robots.empty())
        throw usage(CliTexts::NeedsRobots.arg(command.entry->name));
    if (!(command.entry->needs & NeedsRobots) && !command.robots.empty())
        throw usage(CliTexts::RobotsOnlyRobotsTables);
    const bool checked = command.verify || !command.ranges.isEmpty();
    if ((command.entry->needs & NeedsUrlList) && command.urls.isEmpty())
        throw usage(CliTexts::NeedsUrls.arg(command.entry->name));
    if ((command.entry->needs & NeedsCheck) && !checked)
        throw usage(CliTexts::NeedsCheck.arg(command.entry->name));
    if (command.genuineOnly && !checked)
        throw usage(CliTexts::GenuineNeedsCheck);
    const bool referrals = command.entry->needs & NeedsSources;
    if (parser.isSet(source) && command.entry->name != u"landing-pages")
        throw usage(CliTexts::SourceOnlyLandingPages);
    if (referrals && in.crawler >= 0)
        throw usage(CliTexts::NoCrawlerFor.arg(command.entry->name));
    if (referrals) {
        // The user's sources, as the page counts them.
        CustomSourceRead read = readCustomSources();
        if (read.damage)
            throw failure(CliTexts::SourcesDamaged.arg(customSourceFile(), *read.damage));
        in.sources = std::make_shared<const std::vector<ReferralSource>>(allSources(read.sources));
    }
    if (parser.isSet(source))
        in.sourceGroup = sourceGroupOf(parser.value(source), ownerGroups(*in.sources, *in.crawlers));
    return command;
}

// The copies of robots.txt named by --robots, read before the log so that a bad one fails at once.
std::vector<RobotsCopy> readRobots(const Command &command)
{
    std::vector<RobotsCopy> copies;
    for (const auto &[path, from] : command.robots) {
        if (const std::optional<QString> cause = unreadable(path))
            throw failure(CliTexts::CannotReadRobots.arg(path, *cause));
        const RobotsLoad load = robotsFromFile(path);
        if (!load.file)
            throw failure(CliTexts::CannotReadRobots.arg(path, load.error));
        RobotsCopy copy;
        copy.source = path;
        copy.file = load.file;
        copy.from = from.value_or(QDate());
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Each copy as the page takes it: in force from its --robots-from day, else from the log's first
// day; for the log's one host, else the host its name or its Sitemap lines name, else the host of
// most records.
void placeRobots(std::vector<RobotsCopy> &copies, const LogStore &store, const QTimeZone &zone)
{
    const std::optional<std::pair<QDate, QDate>> days = logDays(store, zone);
    const QStringList hosts = hostsOfLog(store);
    for (RobotsCopy &copy : copies) {
        if (!copy.from.isValid())
            copy.from = days ? days->first : QDate::currentDate();
        if (hosts.size() == 1) {
            copy.host = hosts.front();
        } else if (!hosts.isEmpty()) {
            const QString guess = hostOfCopy(copy.source, *copy.file);
            copy.host = guess.isEmpty() ? hosts.front() : guess;
        }
    }
}

// The check of the crawlers' IPs: by their published ranges, and by DNS with --verify only.
void check(Command &command, ProgressBar &bar)
{
    TableInput &in = command.input;
    const std::map<int, std::shared_ptr<const IpRanges>> ranges = rangesOfFiles(command.ranges, *in.crawlers);
    std::vector<int> crawlers;
    for (int c = 0; c < int(in.crawlers->size()); ++c) {
        if (in.crawler < 0 || c == in.crawler)
            crawlers.push_back(c);
    }
    const std::atomic<bool> cancel { false };
    const std::optional<std::vector<QList<VerifyIp>>> ips =
            crawlerIpsByCrawler(*in.store, *in.crawlers, crawlers, cancel, in.clientAddress);
    if (in.store->columnOf(u"c-ip") < 0)
        throw failure(CliTexts::NoIpField);
    QList<VerifyCrawler> checkedCrawlers;
    for (size_t k = 0; k < crawlers.size(); ++k) {
        const Crawler &entry = (*in.crawlers)[size_t(crawlers[k])];
        const auto found = ranges.find(crawlers[k]);
        // Without --verify no domain is given, so that no lookup leaves the machine.
        checkedCrawlers.append(VerifyCrawler { entry.displayName, command.verify ? entry.domains : QStringList(), (*ips)[k],
                                               found == ranges.end() ? nullptr : found->second });
    }
    CrawlerVerifier verifier;
    std::atomic<qint64> decided { 0 }, total { 1 };
    QEventLoop loop;
    VerificationResult result;
    QObject::connect(&verifier, &CrawlerVerifier::progress, &loop, [&](qint64 d, qint64 t) {
        decided = d;
        total = std::max<qint64>(1, t);
    });
    QObject::connect(&verifier, &CrawlerVerifier::finished, &loop, [&](const VerificationResult &r) {
        result = r;
        loop.quit();
    });
    bar.show(CliTexts::Checking.arg(0).arg(0), [&] { return double(decided) / double(total); });
    verifier.start(checkedCrawlers);
    loop.exec();
    bar.clear();
    in.checkedCrawlers = crawlers;
    in.verification = std::make_shared<const VerificationResult>(std::move(result));
}

void run(Command &command)
{
    for (const QString &path : command.files) {
        if (const std::optional<QString> cause = unreadable(path))
            throw failure(CliTexts::CannotReadLog.arg(path, *cause));
    }
    TableInput &in = command.input;
    in.robots = readRobots(command);
    ProgressBar bar(!command.quiet);

    LoadProgress loading;
    const QString name = QFileInfo(command.files.first()).fileName();
    bar.show(command.files.size() == 1 ? CliTexts::Reading.arg(name) : CliTexts::ReadingSet.arg(name).arg(command.files.size()),
             [&] { return double(loading.done) / double(std::max<qint64>(1, loading.total)); });
    // Read once, a log left on disk costs a second read from the page cache, cheaper than the first
    // touch of a buffer of its size.
    const LoadForm storeForm = command.entry->needs & NeedsLogInMemory ? LoadForm::Fitting : LoadForm::OnDisk;
    LoadResult loaded = loadLogFiles(command.files, &loading, nullptr, systemAnsiCodePage(), storeForm);
    bar.clear();
    if (!loaded.ok())
        throw failure(CliTexts::CannotLoadLogs.arg(loaded.error));
    in.store = std::move(loaded.store);
    // Placed before the days narrow the log, so that a copy's default day is the log's first.
    if (!in.robots.empty())
        placeRobots(in.robots, *in.store, in.zone);
    // A log left on disk is read again by the tables: one changed meanwhile gives no table.
    const LogStorePtr read = in.store;
    const auto changed = [&] { return read->text().file() && read->text().file()->changed(); };

    if (!command.urls.isEmpty()) {
        for (const QString &path : command.urls) {
            if (const std::optional<QString> cause = unreadable(path))
                throw failure(CliTexts::CannotReadList.arg(path, *cause));
        }
        ImportOutcome imported = importUrlFiles(command.urls, nullptr, in.threads);
        if (imported.failure)
            throw failure(CliTexts::CannotReadList.arg(imported.failure->name, imported.failure->cause));
        in.urls = std::make_shared<const UrlList>(std::move(imported.list));
    }
    if (command.from || command.to) {
        const QDate first = command.from.value_or(QDate(1, 1, 1));
        const QDate last = command.to.value_or(QDate(9999, 12, 31));
        in.store = daysOf(*in.store, first, last, in.zone);
    }
    if (command.verify || !command.ranges.isEmpty())
        check(command, bar);
    if (command.genuineOnly) {
        auto genuine = std::make_shared<std::unordered_set<std::string>>();
        for (const CrawlerVerdicts &crawler : in.verification->crawlers) {
            for (const IpVerdict &ip : crawler.ips) {
                if (ip.verdict == Verdict::Genuine)
                    genuine->insert(ip.ip.toStdString());
            }
        }
        if (!(command.entry->needs & NeedsSources))
            in.store = recordsFrom(*in.store, *genuine, in.clientAddress);
        in.genuineIps = std::move(genuine);
    }

    ReportProgress progress;
    in.progress = &progress;
    const LogText &text = in.store->text();
    const qint64 bytes = std::max<qint64>(1, text.lineStart(text.lineCount()) - text.lineStart(LogStore::HeaderLines));
    bar.show(CliTexts::Counting.arg(command.entry->name), [&] { return double(progress.bytesDone) / double(bytes); });
    const ResultTablePtr table = command.entry->build(in);
    bar.clear();
    if (!table)
        throw failure(CliTexts::OutOfMemory);

    // The records' times are UTC, as an engine that gathers many servers' records wants them.
    CellFormat format;
    format.zone = command.entry->name == u"records" ? QTimeZone::utc() : in.zone;
    const QString target = command.output.isEmpty() ? u"-"_s : command.output;
    std::unique_ptr<QIODevice> device;
    if (command.output.isEmpty()) {
        auto out = std::make_unique<QFile>();
        if (!out->open(stdout, QIODevice::WriteOnly))
            throw failure(CliTexts::CannotWrite.arg(target, out->errorString()));
        device = std::move(out);
    } else {
        auto out = std::make_unique<QSaveFile>(command.output);
        if (!out->open(QIODevice::WriteOnly))
            throw failure(CliTexts::CannotWrite.arg(target, out->errorString()));
        device = std::move(out);
    }
    // Streamed in blocks made on the threads asked for, in order: a big table never lies whole in memory.
    const TableForm form = command.format == Format::Csv ? TableForm::Csv
            : command.format == Format::Jsonl            ? TableForm::JsonLines
                                                         : TableForm::Json;
    const bool ok = writeResultTable(*table, format, form, *device, in.threads);
    if (changed()) {
        if (auto *save = qobject_cast<QSaveFile *>(device.get()))
            save->cancelWriting();
        throw failure(CliTexts::LogChanged.arg(command.files.join(u"”、“"_s)));
    }
    if (auto *save = qobject_cast<QSaveFile *>(device.get())) {
        if (!ok) {
            save->cancelWriting();
            throw failure(CliTexts::CannotWrite.arg(target, save->errorString()));
        }
        if (!save->commit())
            throw failure(CliTexts::CannotWrite.arg(target, save->errorString()));
    } else if (!ok || !static_cast<QFile *>(device.get())->flush()) {
        throw failure(CliTexts::CannotWrite.arg(target, device->errorString()));
    }
}

} // namespace

bool isReportCommand(const QStringList &arguments)
{
    return arguments.size() >= 2 && arguments.at(1) == u"report";
}

int runReportCommand(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The window's name: the user's lists are then read from the folder the window keeps them in.
    QCoreApplication::setApplicationName(u"Ostrevan"_s);
    try {
        Command command = parse(QCoreApplication::arguments());
        run(command);
        return 0;
    } catch (const Stop &stop) {
        if (stop.code == 0) {
            std::fputs(stop.message.toLocal8Bit().constData(), stdout);
            return 0;
        }
        printError(stop.message);
        return stop.code;
    } catch (const Failure &f) {
        printError(f.message());
        return 1;
    } catch (const std::bad_alloc &) {
        printError(CliTexts::OutOfMemory);
        return 1;
    }
}
