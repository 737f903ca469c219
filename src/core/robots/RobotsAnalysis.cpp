#include "core/robots/RobotsAnalysis.h"

#include "core/base/Parallel.h"
#include "core/coverage/UrlKey.h"
#include "core/crawlers/CrawlerMatcher.h"
#include "core/views/FieldValues.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

enum Slot { Date, Time, Stem, Query, Status, Host, SlotCount };
constexpr const char16_t *SlotNames[SlotCount] = { u"date", u"time", u"cs-uri-stem", u"cs-uri-query", u"sc-status", u"cs-host" };

constexpr qint64 ChunkBytes = 4 * 1024 * 1024;

// A host as copies name it: lower case, without a port.
std::string hostKey(std::string_view host)
{
    std::string key;
    key.reserve(host.size());
    for (const char c : host) {
        if (c == ':')
            break;
        key.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    if (key == "-")
        key.clear();
    return key;
}

qint64 startOfDay(QDate day, const QTimeZone &zone)
{
    return QDateTime(day, QTime(0, 0), zone).toSecsSinceEpoch();
}

bool isRobotsPath(std::string_view stem)
{
    constexpr std::string_view robots = "/robots.txt";
    if (stem.size() != robots.size())
        return false;
    for (size_t i = 0; i < stem.size(); ++i) {
        const char c = stem[i] >= 'A' && stem[i] <= 'Z' ? char(stem[i] - 'A' + 'a') : stem[i];
        if (c != robots[i])
            return false;
    }
    return true;
}

// The copies by host, each host's copies by the second their day starts, and every crawler's
// rule set in each copy.
struct Prepared
{
    struct HostCopies
    {
        std::string host; // empty: the copies for every host
        std::vector<std::pair<qint64, int>> copies; // start, copy; by start
    };
    std::vector<HostCopies> hosts;
    int anyHost = -1;
    // sets[copy][crawler][token]: the rules that apply, null when no group does.
    std::vector<std::vector<std::vector<const RobotsRuleSet *>>> sets;
    std::vector<std::unique_ptr<RobotsRuleSet>> owned;
    // For crawlers that obey several tokens: each token as a log line writes it, folded.
    std::vector<std::vector<std::string>> foldedTokens;

    // The copy in force for `host` at `seconds`, or -1.
    int copyAt(const HostCopies &entry, qint64 seconds) const
    {
        for (auto it = entry.copies.rbegin(); it != entry.copies.rend(); ++it) {
            if (it->first <= seconds)
                return it->second;
        }
        return -1;
    }
    const HostCopies *entryOf(std::string_view host) const
    {
        for (const HostCopies &entry : hosts) {
            if (!entry.host.empty() && entry.host == host)
                return &entry;
        }
        return anyHost >= 0 ? &hosts[size_t(anyHost)] : nullptr;
    }
};

void prepareHosts(Prepared &prepared, const std::vector<RobotsCopy> &copies, const QTimeZone &zone)
{
    for (int k = 0; k < int(copies.size()); ++k) {
        const std::string host = hostKey(copies[size_t(k)].host.toStdString());
        auto entry = std::find_if(prepared.hosts.begin(), prepared.hosts.end(), [&](const auto &e) { return e.host == host; });
        if (entry == prepared.hosts.end()) {
            prepared.hosts.push_back({ host, {} });
            entry = prepared.hosts.end() - 1;
        }
        entry->copies.emplace_back(startOfDay(copies[size_t(k)].from, zone), k);
    }
    for (Prepared::HostCopies &entry : prepared.hosts) {
        std::stable_sort(entry.copies.begin(), entry.copies.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        if (entry.host.empty())
            prepared.anyHost = int(&entry - prepared.hosts.data());
    }
}

Prepared prepare(const std::vector<RobotsCopy> &copies, const CrawlerTable &table, const QTimeZone &zone)
{
    Prepared prepared;
    prepareHosts(prepared, copies, zone);
    prepared.foldedTokens.resize(table.size());
    for (size_t c = 0; c < table.size(); ++c) {
        const QStringList &tokens = table[c].robotsTokens;
        if (tokens.size() > 1) {
            for (const QString &token : tokens)
                prepared.foldedTokens[c].push_back(foldedAscii(QString(token).replace(u' ', u'+').toStdString()));
        }
    }
    prepared.sets.resize(copies.size());
    for (size_t k = 0; k < copies.size(); ++k) {
        const RobotsTxt &file = *copies[k].file;
        // Crawlers that land on the same group share its rule set.
        std::map<QString, const RobotsRuleSet *> byGroup;
        const auto setFor = [&](const QStringList &tokens) -> const RobotsRuleSet * {
            RobotsRuleSet set = file.ruleSetFor(tokens);
            if (set.group().isEmpty())
                return nullptr;
            const QString key = set.group().toLower();
            if (const auto found = byGroup.find(key); found != byGroup.end())
                return found->second;
            prepared.owned.push_back(std::make_unique<RobotsRuleSet>(std::move(set)));
            return byGroup[key] = prepared.owned.back().get();
        };
        prepared.sets[k].resize(table.size());
        for (size_t c = 0; c < table.size(); ++c) {
            const QStringList &tokens = table[c].robotsTokens;
            if (tokens.size() <= 1) {
                prepared.sets[k][c].push_back(setFor(tokens));
            } else {
                // A record that names one of the tokens follows that token's groups first.
                for (qsizetype t = 0; t < tokens.size(); ++t) {
                    QStringList order { tokens[t] };
                    for (qsizetype u = 0; u < tokens.size(); ++u) {
                        if (u != t)
                            order.append(tokens[u]);
                    }
                    prepared.sets[k][c].push_back(setFor(order));
                }
            }
        }
    }
    return prepared;
}

struct ViolationSum
{
    qint64 count = 0;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    int crawler = 0;
    int copy = 0;
    const RobotsRule *rule = nullptr;
    const RobotsRuleSet *set = nullptr;
    size_t urlAt = 0; // where the URL starts in the key
};

struct CrawlerSums
{
    qint64 records = 0;
    qint64 judged = 0;
    qint64 disallowed = 0;
    qint64 robotsRequests = 0;
    qint64 lastRobots = std::numeric_limits<qint64>::min();
    std::map<int, qint64> robotsStatuses;
    qint64 lastTime = std::numeric_limits<qint64>::min();
    std::optional<double> delay;
    // Records per minute (UTC) while a Crawl-delay applied, and the delay.
    std::unordered_map<qint64, std::pair<qint64, double>> minutes;
};

struct Part
{
    std::vector<CrawlerSums> crawlers;
    std::unordered_map<std::string, ViolationSum> violations;
    qint64 unjudged = 0;
    bool cancelled = false;
};

struct Setup
{
    const LogStore &store;
    const RobotsFilter &filter;
    const Prepared &prepared;
    const CrawlerMatcher &matcher;
    std::array<int, SlotCount> columns;
    ReportProgress *progress;
};

class RangeScan
{
public:
    RangeScan(const Setup &setup, Part &part)
        : m_setup(setup), m_part(part), m_cursor(setup.store), m_addresses(setup.store, setup.filter.clientAddress)
    {
    }

    void run(qint64 first, qint64 end)
    {
        for (qint64 at = first; at < end;) {
            const LineChunk chunk = m_setup.store.chunkOfBytes(at, ChunkBytes, end);
            m_setup.matcher.scan(chunk, [&](qint64 line, std::string_view text, quint64 crawlers) { add(line, text, crawlers); });
            if (m_setup.progress) {
                m_setup.progress->bytesDone.fetch_add(chunk.endByte() - chunk.beginByte(), std::memory_order_relaxed);
                if (m_setup.progress->cancel.load(std::memory_order_relaxed)) {
                    m_part.cancelled = true;
                    return;
                }
            }
            at = chunk.endLine();
        }
    }

private:
    void add(qint64 lineNumber, std::string_view line, quint64 crawlers)
    {
        const RobotsFilter &filter = m_setup.filter;
        if (filter.crawler >= 0)
            crawlers &= quint64(1) << filter.crawler;
        if (!crawlers)
            return;
        const FieldBlock &block = m_cursor.at(lineNumber);
        if (&block != m_block) {
            m_block = &block;
            m_slotAt.clear();
            for (int s = 0; s < SlotCount; ++s) {
                const int position = block.fieldOf(m_setup.columns[size_t(s)]);
                if (position < 0)
                    continue;
                if (m_slotAt.size() <= size_t(position))
                    m_slotAt.resize(size_t(position) + 1, -1);
                m_slotAt[size_t(position)] = static_cast<signed char>(s);
            }
        }
        std::array<std::string_view, SlotCount> value {};
        size_t start = 0;
        forFieldEnds(line, m_slotAt.size(), [&](size_t field, size_t end) {
            if (const int slot = m_slotAt[field]; slot >= 0)
                value[size_t(slot)] = line.substr(start, end - start);
            start = end + 1;
        });
        const std::optional<qint64> seconds = secondsOf(value[Date], value[Time]);
        if ((filter.fromSeconds != std::numeric_limits<qint64>::min() || filter.toSeconds != std::numeric_limits<qint64>::max())
            && (!seconds || *seconds < filter.fromSeconds || *seconds >= filter.toSeconds))
            return;
        if (filter.onlyIps) {
            const ClientAddress address = m_addresses.of(line, block);
            m_ip.assign(address.text);
            if (address.source == ClientSource::Unverifiable || address.source == ClientSource::None || !filter.onlyIps->contains(m_ip))
                return;
        }
        const std::string_view stem = value[Stem];
        std::string_view query = value[Query];
        if (query == "-")
            query = {};
        const bool robots = isRobotsPath(stem);

        // The copy in force, found once a record.
        int copy = -1;
        if (seconds) {
            if (value[Host] != m_lastHost || !m_entryKnown) {
                m_lastHost.assign(value[Host]);
                m_entry = m_setup.prepared.entryOf(hostKey(value[Host]));
                m_entryKnown = true;
            }
            if (m_entry)
                copy = m_setup.prepared.copyAt(*m_entry, *seconds);
        }
        bool decoded = false;
        for (quint64 bits = crawlers; bits; bits &= bits - 1) {
            const int c = __builtin_ctzll(bits);
            CrawlerSums &sums = m_part.crawlers[size_t(c)];
            ++sums.records;
            if (robots) {
                ++sums.robotsRequests;
                if (seconds)
                    sums.lastRobots = std::max(sums.lastRobots, *seconds);
                if (const std::optional<qint64> status = numberOf(value[Status]))
                    ++sums.robotsStatuses[int(*status)];
            }
            if (copy < 0) {
                ++m_part.unjudged;
                continue;
            }
            ++sums.judged;
            const RobotsRuleSet *set = ruleSetOf(copy, c, line);
            if (seconds && *seconds >= sums.lastTime) {
                sums.lastTime = *seconds;
                sums.delay = set ? set->crawlDelay() : std::nullopt;
            }
            if (!set)
                continue;
            if (set->crawlDelay() && *set->crawlDelay() > 0 && seconds) {
                auto &minute = sums.minutes[*seconds / 60];
                ++minute.first;
                minute.second = *set->crawlDelay();
            }
            if (set->isEmpty() || stem.empty() || stem == "-")
                continue;
            if (!decoded) {
                m_url.assign(stem);
                if (!query.empty()) {
                    m_url.push_back('?');
                    m_url.append(query);
                }
                m_path = decodePath(m_url);
                decoded = true;
            }
            const RobotsRule *rule = decided(set);
            if (!rule || rule->allow)
                continue;
            RobotsDecision decision;
            decision.rule = rule;
            ++sums.disallowed;
            m_key.clear();
            m_key.push_back(char(c));
            m_key.append(reinterpret_cast<const char *>(&copy), sizeof copy);
            m_key.append(reinterpret_cast<const char *>(&decision.rule->line), sizeof decision.rule->line);
            const size_t urlAt = m_key.size();
            m_key.append(m_url);
            auto found = m_part.violations.find(m_key);
            if (found == m_part.violations.end()) {
                ViolationSum sum;
                sum.crawler = c;
                sum.copy = copy;
                sum.rule = decision.rule;
                sum.set = set;
                sum.urlAt = urlAt;
                found = m_part.violations.emplace(m_key, sum).first;
            }
            ViolationSum &sum = found->second;
            ++sum.count;
            if (seconds) {
                sum.first = std::min(sum.first, *seconds);
                sum.last = std::max(sum.last, *seconds);
            }
        }
    }

    // The rule that decides m_path under `set` (null: none), kept for the URLs seen again: a log
    // asks for the same URLs over and over, and a file of thousands of rules costs more to try.
    const RobotsRule *decided(const RobotsRuleSet *set)
    {
        m_decisionKey.assign(reinterpret_cast<const char *>(&set), sizeof set);
        m_decisionKey.append(m_path);
        if (const auto found = m_decisions.find(m_decisionKey); found != m_decisions.end())
            return found->second;
        if (m_decisions.size() >= MaxDecisions)
            m_decisions.clear();
        const RobotsRule *rule = set->decide(m_path).rule;
        m_decisions.emplace(m_decisionKey, rule);
        return rule;
    }

    const RobotsRuleSet *ruleSetOf(int copy, int crawler, std::string_view line) const
    {
        const std::vector<const RobotsRuleSet *> &sets = m_setup.prepared.sets[size_t(copy)][size_t(crawler)];
        const std::vector<std::string> &tokens = m_setup.prepared.foldedTokens[size_t(crawler)];
        for (size_t t = 0; t < tokens.size(); ++t) {
            if (containsAsciiFolded(line, tokens[t]))
                return sets[t];
        }
        return sets.front();
    }

    const Setup &m_setup;
    Part &m_part;
    FieldBlockCursor m_cursor;
    ClientAddressReader m_addresses;
    const FieldBlock *m_block = nullptr;
    std::vector<signed char> m_slotAt;
    std::string m_lastHost;
    bool m_entryKnown = false;
    const Prepared::HostCopies *m_entry = nullptr;
    std::string m_ip;
    std::string m_url;
    std::string m_path;
    std::string m_key;
    static constexpr size_t MaxDecisions = 1 << 20;
    std::unordered_map<std::string, const RobotsRule *> m_decisions;
    std::string m_decisionKey;
};


} // namespace

int copyInForce(const std::vector<RobotsCopy> &copies, std::string_view host, qint64 seconds, const QTimeZone &zone)
{
    Prepared prepared;
    prepareHosts(prepared, copies, zone);
    const Prepared::HostCopies *entry = prepared.entryOf(hostKey(host));
    return entry ? prepared.copyAt(*entry, seconds) : -1;
}

std::optional<RobotsResult> computeRobotsAnalysis(const LogStore &store, const std::vector<RobotsCopy> &copies,
                                                  const RobotsFilter &filter, ReportProgress *progress, int threads,
                                                  CrawlerTablePtr table)
{
    if (!table)
        table = currentCrawlerTable();
    const Prepared prepared = prepare(copies, *table, filter.zone);
    const CrawlerMatcher matcher(*table);
    Setup setup { store, filter, prepared, matcher, {}, progress };
    for (int s = 0; s < SlotCount; ++s)
        setup.columns[size_t(s)] = store.columnOf(QStringView(SlotNames[s]));

    const qint64 lines = store.lineCount();
    const int count = int(std::clamp<qint64>(threads, 1, std::max<qint64>(lines, 1)));
    std::vector<Part> parts(static_cast<size_t>(count));
    for (Part &part : parts)
        part.crawlers.resize(table->size());
    runInParallel(count, [&](int k) {
        RangeScan(setup, parts[size_t(k)]).run(lines * k / count, lines * (k + 1) / count);
        if (parts[size_t(k)].cancelled && progress)
            progress->cancel = true;
    });
    for (const Part &part : parts) {
        if (part.cancelled)
            return std::nullopt;
    }

    // The parts summed into the first.
    Part &sum = parts.front();
    for (size_t p = 1; p < parts.size(); ++p) {
        Part &part = parts[p];
        sum.unjudged += part.unjudged;
        for (size_t c = 0; c < table->size(); ++c) {
            CrawlerSums &to = sum.crawlers[c];
            CrawlerSums &from = part.crawlers[c];
            to.records += from.records;
            to.judged += from.judged;
            to.disallowed += from.disallowed;
            to.robotsRequests += from.robotsRequests;
            to.lastRobots = std::max(to.lastRobots, from.lastRobots);
            for (const auto &[status, n] : from.robotsStatuses)
                to.robotsStatuses[status] += n;
            if (from.lastTime >= to.lastTime && from.lastTime != std::numeric_limits<qint64>::min()) {
                to.lastTime = from.lastTime;
                to.delay = from.delay;
            }
            for (const auto &[minute, figures] : from.minutes) {
                auto &into = to.minutes[minute];
                into.first += figures.first;
                into.second = figures.second;
            }
        }
        for (auto &[key, from] : part.violations) {
            auto [into, added] = sum.violations.try_emplace(key, from);
            if (!added) {
                into->second.count += from.count;
                into->second.first = std::min(into->second.first, from.first);
                into->second.last = std::max(into->second.last, from.last);
            }
        }
        part = Part();
    }

    RobotsResult result;
    result.table = table;
    result.unjudged = sum.unjudged;
    result.violations.reserve(sum.violations.size());
    std::set<std::pair<int, std::string_view>> disallowedUrls;
    for (const auto &[key, v] : sum.violations) {
        const std::string_view url = std::string_view(key).substr(v.urlAt);
        disallowedUrls.emplace(v.crawler, url);
        RobotsViolation row;
        row.url = QString::fromUtf8(url.data(), qsizetype(url.size()));
        row.crawler = v.crawler;
        row.count = v.count;
        row.first = v.first;
        row.last = v.last;
        row.copy = v.copy;
        row.line = v.rule->line;
        row.rule = v.rule->text;
        row.group = v.set->group();
        result.violations.push_back(std::move(row));
    }
    std::sort(result.violations.begin(), result.violations.end(), [](const RobotsViolation &a, const RobotsViolation &b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.url != b.url)
            return a.url < b.url;
        if (a.crawler != b.crawler)
            return a.crawler < b.crawler;
        return a.copy < b.copy;
    });
    for (size_t c = 0; c < table->size(); ++c) {
        const CrawlerSums &s = sum.crawlers[c];
        if (s.records == 0)
            continue;
        RobotsCrawlerRow row;
        row.crawler = int(c);
        row.records = s.records;
        row.judged = s.judged;
        row.disallowed = s.disallowed;
        row.robotsRequests = s.robotsRequests;
        if (s.lastRobots != std::numeric_limits<qint64>::min())
            row.lastRobotsRequest = s.lastRobots;
        row.robotsStatuses = s.robotsStatuses;
        row.crawlDelay = s.delay;
        for (const auto &[minute, figures] : s.minutes) {
            // More records in the minute than 60 / Crawl-delay allow.
            if (double(figures.first) * figures.second > 60.0)
                ++row.minutesOverDelay;
        }
        const auto first = disallowedUrls.lower_bound({ int(c), std::string_view() });
        row.disallowedUrls = std::distance(first, disallowedUrls.lower_bound({ int(c) + 1, std::string_view() }));
        result.crawlers.push_back(std::move(row));
    }
    return result;
}

QString hostOfCopy(const QString &source, const RobotsTxt &file)
{
    // An address names its host; a file name may hold one before "robots" ("www.a.com-robots.txt",
    // "www.a.com_robots.txt", "www.a.com.robots.txt").
    const QUrl url(source);
    if ((url.scheme() == u"http"_s || url.scheme() == u"https"_s) && !url.host().isEmpty())
        return url.host().toLower();
    QString name = source.section(u'/', -1).toLower();
    const qsizetype robots = name.indexOf(u"robots"_s);
    if (robots > 0) {
        QString host = name.left(robots);
        while (!host.isEmpty() && (host.endsWith(u'-') || host.endsWith(u'_') || host.endsWith(u'.')))
            host.chop(1);
        if (host.contains(u'.'))
            return host;
    }
    for (const QString &sitemap : file.sitemaps()) {
        const QUrl address(sitemap);
        if (!address.host().isEmpty())
            return address.host().toLower();
    }
    return {};
}

QStringList hostsOfLog(const LogStore &store, int limit)
{
    const int column = store.columnOf(u"cs-host");
    if (column < 0)
        return {};
    std::unordered_map<std::string, qint64> counts;
    FieldBlockCursor cursor(store);
    LineReader reader = store.reader();
    // A look at the first records is enough to name the hosts a user picks from.
    const qint64 lines = std::min<qint64>(store.lineCount(), 20000);
    for (qint64 k = 0; k < lines; ++k) {
        const std::string_view line = reader.line(k);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string host = hostKey(fieldValue(line, cursor.at(k), column));
        if (!host.empty())
            ++counts[host];
    }
    std::vector<std::pair<std::string, qint64>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    QStringList hosts;
    for (const auto &[host, n] : sorted) {
        if (hosts.size() >= limit)
            break;
        hosts.append(QString::fromStdString(host));
    }
    return hosts;
}
