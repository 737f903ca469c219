#include "core/crawlers/CrawlerReport.h"

#include "core/base/Parallel.h"
#include "core/base/TextArena.h"
#include "core/crawlers/CrawlerAgents.h"
#include "core/crawlers/CrawlerMatcher.h"
#include "core/store/LogText.h"
#include "core/views/FieldValues.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <exception>
#include <system_error>
#include <limits>
#include <thread>
#include <unordered_map>
#include <utility>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The fields that the report reads, found once by name in the columns, then for each field block
// at their places in its lines.
// The forwarding field the client address reader names comes last, with no name of its own.
enum Slot { Date, Time, Uri, Ip, Status, Bytes, TimeTaken, UserAgent, Forwarded, SlotCount };
constexpr int NamedSlots = Forwarded;
constexpr const char16_t *SlotNames[NamedSlots] = { u"date",      u"time",     u"cs-uri-stem", u"c-ip",
                                                    u"sc-status", u"sc-bytes", u"time-taken",  u"cs(User-Agent)" };

struct FieldSlots
{
    std::array<int, SlotCount> index {}; // -1 where the log (or the block) lacks the field
    std::vector<signed char> slotAt;     // for every field up to the last one read: its slot, or -1
    bool clientsCutLine = false;         // the client address reader cuts the block's lines itself
    bool has(Slot slot) const { return index[slot] >= 0; }
};

// The column of each field read; a figure whose field has no column stays empty.
FieldSlots columnsRead(const LogStore &store)
{
    FieldSlots columns;
    for (int s = 0; s < NamedSlots; ++s)
        columns.index[size_t(s)] = store.columnOf(QStringView(SlotNames[s]));
    columns.index[Forwarded] = -1;
    return columns;
}

// Where the fields read stand in the lines of `block`, with the forwarding field that `clients` reads,
// so that a record's line is cut once.
FieldSlots fieldSlotsOf(const FieldSlots &columns, const FieldBlock &block, const ClientAddressReader &clients)
{
    FieldSlots fieldsRead;
    const auto place = [&](int s, int field) {
        fieldsRead.index[size_t(s)] = field;
        if (field >= 0) {
            if (fieldsRead.slotAt.size() <= size_t(field))
                fieldsRead.slotAt.resize(size_t(field) + 1, -1);
            fieldsRead.slotAt[size_t(field)] = static_cast<signed char>(s);
        }
    };
    for (int s = 0; s < NamedSlots; ++s)
        place(s, block.fieldOf(columns.index[size_t(s)]));
    fieldsRead.index[Forwarded] = -1;
    if (!clients.readsCIpOnly()) {
        const ClientAddressReader::Places places = clients.placesIn(block);
        // Two forwarding fields, or one that is also a field read here (a user's name for c-ip):
        // the reader takes the line itself.
        const bool taken = places.forwarded >= 0 && size_t(places.forwarded) < fieldsRead.slotAt.size()
                           && fieldsRead.slotAt[size_t(places.forwarded)] >= 0;
        if (!places.single || taken)
            fieldsRead.clientsCutLine = true;
        else
            place(Forwarded, places.forwarded);
    }
    return fieldsRead;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// How often one URL was asked for, and how often it answered each status of 400 or more. The
// statuses sit with the URL, so that a record looks its URL up once.
struct UrlTally
{
    qint64 count = 0;
    std::vector<std::pair<int, qint64>> errors; // status, count; few per URL

    void addError(int status, qint64 n)
    {
        for (auto &[known, total] : errors) {
            if (known == status) {
                total += n;
                return;
            }
        }
        errors.emplace_back(status, n);
    }
};

// A URL with a status it answered with.
struct UrlStatus
{
    std::string_view url;
    int status;
};

// A text's hash as a TextTable keeps it: never 0, which marks a free place.
inline quint64 hashOfText(std::string_view text)
{
    const quint64 hash = std::hash<std::string_view>()(text);
    return hash ? hash : 1;
}

// Texts and a value for each in one open-addressed table: a record's lookup costs a probe or two
// and one look at the key's bytes, where a map of nodes walks from a bucket through its nodes.
template<typename Value>
class TextTable
{
public:
    struct Entry
    {
        quint64 hash = 0; // 0 for a free place
        std::string_view key;
        Value value {};
    };

    // The entry of `key`, and whether it was added: a new entry keeps the view given, which the
    // caller may point at a copy of its own.
    std::pair<Entry *, bool> findOrAdd(std::string_view key, quint64 hash)
    {
        if ((m_count + 1) * 2 > m_entries.size())
            grow(std::max<size_t>(16, m_entries.size() * 2));
        const size_t mask = m_entries.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            Entry &entry = m_entries[i];
            if (entry.hash == 0) {
                entry.hash = hash;
                entry.key = key;
                ++m_count;
                return { &entry, true };
            }
            if (entry.hash == hash && entry.key == key)
                return { &entry, false };
        }
    }

    size_t size() const { return m_count; }

    // Asks the processor to fetch the place where the search for `hash` starts: tables of many
    // URLs are larger than the cache, and the fetch can go on while the record's other fields are read.
    void prefetch(quint64 hash) const
    {
        if (!m_entries.empty())
            __builtin_prefetch(&m_entries[size_t(hash) & (m_entries.size() - 1)]);
    }

    // Room for `count` entries without growing.
    void reserve(size_t count)
    {
        if (count * 2 > m_entries.size())
            grow(std::bit_ceil(count * 2));
    }

    template<typename Visit>
    void forEach(Visit visit) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.hash)
                visit(entry);
        }
    }

private:
    void grow(size_t places)
    {
        std::vector<Entry> old = std::exchange(m_entries, std::vector<Entry>(places));
        const size_t mask = m_entries.size() - 1;
        for (Entry &entry : old) {
            if (!entry.hash)
                continue;
            size_t i = size_t(entry.hash) & mask;
            while (m_entries[i].hash)
                i = (i + 1) & mask;
            m_entries[i] = std::move(entry);
        }
    }

    std::vector<Entry> m_entries;
    size_t m_count = 0;
};

struct NoValue
{
};

// What the records of one set of crawlers add up to. The texts that a tally counts live in its own
// arena; a tally that adds another's keeps views into the other's arena.
struct Tally
{
    TextArena arena;
    qint64 records = 0;
    std::array<qint64, 4> classes {};
    qint64 bytes = 0;
    qint64 timeSum = 0;
    qint64 timeRecords = 0;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    TextTable<UrlTally> urls;
    TextTable<NoValue> ips;
    std::unordered_map<qint64, qint64> quarters;
    qint64 lastQuarter = 0;
    qint64 *lastQuarterCount = nullptr; // the count of lastQuarter; elements never move
    std::array<qint64, 4> sources {};   // records by ClientSource

    void add(const Tally &other)
    {
        records += other.records;
        for (size_t i = 0; i < classes.size(); ++i)
            classes[i] += other.classes[i];
        bytes += other.bytes;
        timeSum += other.timeSum;
        timeRecords += other.timeRecords;
        for (size_t i = 0; i < sources.size(); ++i)
            sources[i] += other.sources[i];
        first = std::min(first, other.first);
        last = std::max(last, other.last);
        // The tallies added up mostly share their URLs and IPs: room for the larger, not for both.
        urls.reserve(std::max(urls.size(), other.urls.size()));
        ips.reserve(std::max(ips.size(), other.ips.size()));
        other.urls.forEach([&](const auto &theirs) {
            UrlTally &ours = urls.findOrAdd(theirs.key, theirs.hash).first->value;
            ours.count += theirs.value.count;
            for (const auto &[status, count] : theirs.value.errors)
                ours.addError(status, count);
        });
        other.ips.forEach([&](const auto &theirs) { ips.findOrAdd(theirs.key, theirs.hash); });
        for (const auto &[quarter, count] : other.quarters)
            quarters[quarter] += count;
    }
};

// Records are tallied by the set of crawlers that they belong to (one bit a crawler) and by the
// agent of each of them, so that a record of two crawlers counts once in the whole and the agents
// of a crawler add up to it. The key: the eight bytes of the set, then one byte a crawler of the
// set, in the order of their bits, for its agent.
using Tallies = std::unordered_map<std::string, Tally>;

quint64 maskOfKey(const std::string &key)
{
    quint64 mask = 0;
    std::memcpy(&mask, key.data(), sizeof mask);
    return mask;
}

// The fields of one record that the report reads.
struct RecordFields
{
    std::array<std::string_view, SlotCount> value;
    std::array<bool, SlotCount> present {};
};

RecordFields fieldsOf(std::string_view line, const FieldSlots &fieldsRead)
{
    RecordFields fields;
    const size_t wanted = fieldsRead.slotAt.size();
    size_t start = 0;
    forFieldEnds(line, wanted, [&](size_t field, size_t end) {
        if (const int slot = fieldsRead.slotAt[field]; slot >= 0) {
            fields.value[size_t(slot)] = line.substr(start, end - start);
            fields.present[size_t(slot)] = true;
        }
        start = end + 1;
    });
    return fields;
}

void addRecord(Tally &tally, const RecordFields &fields, std::string_view line, const FieldSlots &fieldsRead,
               ClientAddressReader &clients, const FieldBlock &block)
{
    std::array<std::string_view, SlotCount> value = fields.value;
    std::array<bool, SlotCount> present = fields.present;
    ++tally.records;
    // The visitor's own address where a trusted proxy forwarded it; c-ip as logged otherwise.
    if (!clients.readsCIpOnly()) {
        using Value = std::optional<std::string_view>;
        const ClientAddress client = fieldsRead.clientsCutLine
                                         ? clients.of(line, block)
                                         : clients.of(present[Ip] ? Value(value[Ip]) : Value(),
                                                      present[Forwarded] ? Value(value[Forwarded]) : Value());
        ++tally.sources[size_t(client.source)];
        present[Ip] = client.source != ClientSource::None;
        value[Ip] = client.text;
    } else {
        present[Ip] = present[Ip] && !value[Ip].empty() && value[Ip] != "-";
        ++tally.sources[size_t(present[Ip] ? ClientSource::Direct : ClientSource::None)];
    }
    const quint64 urlHash = present[Uri] ? hashOfText(value[Uri]) : 0;
    const quint64 ipHash = present[Ip] ? hashOfText(value[Ip]) : 0;
    if (present[Uri])
        tally.urls.prefetch(urlHash);
    if (present[Ip])
        tally.ips.prefetch(ipHash);
    if (present[Bytes]) {
        if (const std::optional<qint64> bytes = numberOf(value[Bytes]))
            tally.bytes += *bytes;
    }
    if (present[TimeTaken]) {
        if (const std::optional<qint64> ms = numberOf(value[TimeTaken])) {
            tally.timeSum += *ms;
            ++tally.timeRecords;
        }
    }
    if (present[Date] && present[Time]) {
        if (const std::optional<qint64> seconds = secondsOf(value[Date], value[Time])) {
            tally.first = std::min(tally.first, *seconds);
            tally.last = std::max(tally.last, *seconds);
            // Records come in time order: most fall in the quarter hour of the one before.
            const qint64 quarter = floorDiv(*seconds, 900);
            if (quarter != tally.lastQuarter || !tally.lastQuarterCount) {
                tally.lastQuarter = quarter;
                tally.lastQuarterCount = &tally.quarters[quarter];
            }
            ++*tally.lastQuarterCount;
        }
    }
    UrlTally *url = nullptr;
    if (present[Uri]) {
        const auto [entry, added] = tally.urls.findOrAdd(value[Uri], urlHash);
        if (added)
            entry->key = tally.arena.keep(value[Uri]);
        url = &entry->value;
        ++url->count;
    }
    if (present[Ip]) {
        if (const auto [entry, added] = tally.ips.findOrAdd(value[Ip], ipHash); added)
            entry->key = tally.arena.keep(value[Ip]);
    }
    if (present[Status]) {
        if (const std::optional<qint64> status = numberOf(value[Status])) {
            const qint64 statusClass = *status / 100;
            if (statusClass >= 2 && statusClass <= 5)
                ++tally.classes[size_t(statusClass - 2)];
            if (*status >= 400 && *status <= std::numeric_limits<int>::max() && url)
                url->addError(int(*status), 1);
        }
    }
}

// What one part of the store gave.
struct Partial
{
    Tallies tallies;
    Tally whole; // every tally above added up, once the part is scanned
    qint64 nonEmptyLines = 0;
    qint64 directives = 0;
    bool cancelled = false;
};

// Bytes between two looks at the progress and the stop request.
constexpr qint64 ChunkBytes = 4 * 1024 * 1024;

class RangeScan
{
public:
    // `fieldsRead` holds the slots of each of the store's field blocks, in their order.
    RangeScan(const LogStore &store, const CrawlerMatcher &matcher, const CrawlerTable &table,
              const std::vector<FieldSlots> &fieldsRead, ReportProgress *progress, const ClientAddressReader &clients)
        : m_store(store), m_matcher(matcher), m_agents(table), m_fieldsRead(fieldsRead), m_progress(progress),
          m_blocks(store), m_clients(clients)
    {
    }

    // Tallies lines first..end-1 of the store, a chunk at a time, with those of the ranges before;
    // stops at a stop request.
    void run(qint64 first, qint64 end)
    {
        const qint64 budget = m_store.text().inMemory() ? ChunkBytes : DiskScanChunkBytes;
        for (qint64 at = first; at < end;) {
            const LineChunk chunk = m_store.chunkOfBytes(at, budget, end);
            const CrawlerMatcher::LineCounts counts = m_matcher.scan(chunk, [&](qint64 line, std::string_view text, quint64 crawlers) {
                const FieldBlock &block = m_blocks.at(line);
                const FieldSlots &slots = m_fieldsRead[size_t(&block - m_store.fieldBlocks().data())];
                const RecordFields fields = fieldsOf(text, slots);
                addRecord(tallyOf(crawlers, fields, text), fields, text, slots, m_clients, block);
            });
            m_out.nonEmptyLines += counts.nonEmpty;
            m_out.directives += counts.directives;
            if (!report(chunk.endByte() - chunk.beginByte()))
                break;
            at = chunk.endLine();
        }
    }

    bool cancelled() const { return m_out.cancelled; }
    // What the ranges scanned gave.
    Partial take() { return std::move(m_out); }

private:
    // The tally of a record of `crawlers`: its agents are read from its user agent (from the whole
    // line where the log has no such field), only for the few records that name a crawler.
    Tally &tallyOf(quint64 crawlers, const RecordFields &fields, std::string_view line)
    {
        m_agents.setUserAgent(fields.present[UserAgent] ? fields.value[UserAgent] : line);
        // Most records name one crawler: their tallies are found without a key.
        if ((crawlers & (crawlers - 1)) == 0) {
            const size_t crawler = size_t(std::countr_zero(crawlers));
            std::vector<Tally *> &ofAgents = m_single[crawler];
            if (ofAgents.empty())
                ofAgents.resize(size_t(m_agents.agentCount(crawler)));
            const int agent = m_agents.agentOf(crawler);
            Tally *&tally = ofAgents[size_t(agent)];
            if (!tally) {
                m_key.assign(reinterpret_cast<const char *>(&crawlers), sizeof crawlers);
                m_key.push_back(char(quint8(agent)));
                tally = &m_out.tallies[m_key];
            }
            return *tally;
        }
        m_key.assign(reinterpret_cast<const char *>(&crawlers), sizeof crawlers);
        for (quint64 rest = crawlers; rest; rest &= rest - 1)
            m_key.push_back(char(quint8(m_agents.agentOf(size_t(std::countr_zero(rest))))));
        if (const auto found = m_out.tallies.find(m_key); found != m_out.tallies.end())
            return found->second;
        return m_out.tallies[m_key];
    }

    bool report(qint64 bytes)
    {
        if (!m_progress)
            return true;
        m_progress->bytesDone.fetch_add(bytes, std::memory_order_relaxed);
        if (m_progress->cancel.load(std::memory_order_relaxed)) {
            m_out.cancelled = true;
            return false;
        }
        return true;
    }

    const LogStore &m_store;
    const CrawlerMatcher &m_matcher;
    AgentClassifier m_agents;
    std::string m_key;
    std::vector<std::vector<Tally *>> m_single = std::vector<std::vector<Tally *>>(MaxCrawlers); // by crawler and agent
    const std::vector<FieldSlots> &m_fieldsRead;
    ReportProgress *m_progress;
    FieldBlockCursor m_blocks;
    ClientAddressReader m_clients;
    Partial m_out;
};

template<typename Item, typename Less>
std::vector<Item> topOf(std::vector<Item> items, Less less)
{
    const size_t n = std::min(items.size(), size_t(TopListLength));
    std::partial_sort(items.begin(), items.begin() + qsizetype(n), items.end(), less);
    items.resize(n);
    return items;
}

// `fieldsRead` tells which fields have a column.
CrawlerFigures figuresOf(const Tally &tally, const FieldSlots &fieldsRead)
{
    CrawlerFigures figures;
    figures.records = tally.records;
    if (fieldsRead.has(Uri))
        figures.distinctUrls = qint64(tally.urls.size());
    if (fieldsRead.has(Ip))
        figures.distinctIps = qint64(tally.ips.size());
    if (fieldsRead.has(Status))
        figures.statusClasses = tally.classes;
    if (fieldsRead.has(Bytes))
        figures.bytes = tally.bytes;
    if (fieldsRead.has(TimeTaken) && tally.timeRecords > 0)
        figures.averageMs = double(tally.timeSum) / double(tally.timeRecords);
    if (tally.first <= tally.last) {
        figures.firstVisit = QDateTime::fromSecsSinceEpoch(tally.first, Qt::UTC);
        figures.lastVisit = QDateTime::fromSecsSinceEpoch(tally.last, Qt::UTC);
    }

    using UrlEntry = std::pair<std::string_view, qint64>;
    using ErrorEntry = std::pair<UrlStatus, qint64>;
    std::vector<UrlEntry> allUrls;
    std::vector<ErrorEntry> allErrors;
    allUrls.reserve(tally.urls.size());
    tally.urls.forEach([&](const auto &entry) {
        allUrls.emplace_back(entry.key, entry.value.count);
        for (const auto &[status, count] : entry.value.errors)
            allErrors.push_back({ { entry.key, status }, count });
    });
    const std::vector<UrlEntry> urls = topOf(std::move(allUrls), [](const UrlEntry &a, const UrlEntry &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (const auto &[url, count] : urls)
        figures.topUrls.push_back({ textOfUtf8(url), count });

    const std::vector<ErrorEntry> errors = topOf(std::move(allErrors), [](const ErrorEntry &a, const ErrorEntry &b) {
        if (a.second != b.second)
            return a.second > b.second;
        if (a.first.url != b.first.url)
            return a.first.url < b.first.url;
        return a.first.status < b.first.status;
    });
    for (const auto &[key, count] : errors)
        figures.topErrorUrls.push_back({ textOfUtf8(key.url), key.status, count });

    figures.quarterHours.insert(tally.quarters.begin(), tally.quarters.end());
    return figures;
}

} // namespace

std::optional<CrawlerReport> computeCrawlerReport(const LogStore &store, ReportProgress *progress, int threads,
                                                  CrawlerTablePtr table, const ClientAddressChoice &choice)
{
    const ClientAddressReader clients(store, choice);
    if (!table)
        table = currentCrawlerTable();
    const FieldSlots columns = columnsRead(store);
    std::vector<FieldSlots> fieldsRead;
    for (const FieldBlock &block : store.fieldBlocks())
        fieldsRead.push_back(fieldSlotsOf(columns, block, clients));
    const CrawlerMatcher matcher(*table);
    const qint64 lines = store.lineCount();

    // As many parts as threads, each but the first on a thread of its own; a part is at least a few
    // chunks, as a thread costs more than a small part's scan. Each thread takes the next of many
    // pieces of the log by line until none is left: threads given an eighth of the log each ended
    // up to half as late again as the first to end (the memory is shared, and so are the cores).
    const qint64 wanted = std::clamp<qint64>(threads, 1, std::max<qint64>(1, lines / 4096));
    const int count = int(std::min<qint64>(wanted, CrawlerReportThreadsMax));
    const qint64 pieces = count == 1 ? 1 : std::clamp<qint64>(lines / 4096, count, qint64(count) * 16);
    std::atomic<qint64> nextPiece { 0 };
    std::vector<Partial> parts(static_cast<size_t>(count));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    std::vector<std::thread> helpers;
    // Each thread adds up its own part's tallies as well: the whole is then a sum of one tally a
    // part, where a sum of every part's tallies on one thread took longer than the rest of the sums.
    const auto scan = [&](int p) {
        try {
            RangeScan ranges(store, matcher, *table, fieldsRead, progress, clients);
            for (qint64 k = nextPiece++; k < pieces && !ranges.cancelled(); k = nextPiece++)
                ranges.run(lines * k / pieces, lines * (k + 1) / pieces);
            Partial &part = parts[size_t(p)];
            part = ranges.take();
            if (!part.cancelled) {
                for (const auto &[key, tally] : part.tallies)
                    part.whole.add(tally);
            }
        } catch (...) {
            failures[size_t(p)] = std::current_exception();
        }
    };
    for (int p = 1; p < count; ++p) {
        try {
            helpers.emplace_back(scan, p);
        } catch (const std::system_error &) {
            break; // no thread to spare: the parts not started run here below
        }
    }
    scan(0);
    for (int p = int(helpers.size()) + 1; p < count; ++p)
        scan(p);
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }

    CrawlerReport report;
    report.table = table;
    Tally any;
    // The tallies of each agent of each crawler, over the parts; an agent with one is read from it
    // as it stands, the others' are added up first. A crawler's records are its agents'.
    std::vector<std::vector<std::vector<const Tally *>>> perAgent(table->size());
    const AgentClassifier agents(*table);
    for (size_t c = 0; c < table->size(); ++c)
        perAgent[c].resize(size_t(agents.agentCount(c)));
    std::vector<const Tally *> wholes;
    for (const Partial &part : parts) {
        if (part.cancelled)
            return std::nullopt;
        report.records += part.nonEmptyLines - part.directives;
        wholes.push_back(&part.whole);
        for (const auto &[key, tally] : part.tallies) {
            size_t k = sizeof(quint64);
            for (quint64 rest = maskOfKey(key); rest; rest &= rest - 1, ++k) {
                const size_t c = size_t(std::countr_zero(rest));
                perAgent[c][size_t(quint8(key[k]))].push_back(&tally);
            }
        }
    }
    // The sums are made on the scan's threads, each taking the next one to do, in two rounds: each
    // agent's tallies over the parts, and the parts' wholes into the whole; then each crawler's
    // agents. A crawler's tallies added up at once, over agents and parts, were the longest step.
    const size_t crawlers = table->size();
    std::vector<std::pair<size_t, size_t>> agentJobs; // crawler, agent
    for (size_t c = 0; c < crawlers; ++c) {
        for (size_t a = 0; a < perAgent[c].size(); ++a)
            agentJobs.emplace_back(c, a);
    }
    // Each agent's sum, where it has more than one tally.
    std::vector<std::vector<Tally>> agentSums(crawlers);
    std::vector<std::vector<const Tally *>> agentTallies(crawlers);
    for (size_t c = 0; c < crawlers; ++c) {
        agentSums[c] = std::vector<Tally>(perAgent[c].size());
        agentTallies[c].resize(perAgent[c].size());
    }
    report.crawlers.resize(crawlers);
    report.agents.resize(crawlers);
    for (size_t c = 0; c < crawlers; ++c)
        report.agents[c].resize(perAgent[c].size());
    std::atomic<size_t> next { 0 };
    runInParallel(count, [&](int) {
        for (size_t job = next++; job <= agentJobs.size(); job = next++) {
            if (job == 0) {
                for (const Tally *tally : wholes)
                    any.add(*tally);
                report.anyCrawler = figuresOf(any, columns);
                continue;
            }
            const auto [c, a] = agentJobs[job - 1];
            const std::vector<const Tally *> &tallies = perAgent[c][a];
            if (tallies.size() == 1) {
                agentTallies[c][a] = tallies.front();
            } else {
                for (const Tally *tally : tallies)
                    agentSums[c][a].add(*tally);
                agentTallies[c][a] = &agentSums[c][a];
            }
            report.agents[c][a] = figuresOf(*agentTallies[c][a], columns);
        }
    });
    next = 0;
    runInParallel(count, [&](int) {
        for (size_t c = next++; c < crawlers; c = next++) {
            std::vector<size_t> crawled;
            for (size_t a = 0; a < agentTallies[c].size(); ++a) {
                if (agentTallies[c][a]->records > 0)
                    crawled.push_back(a);
            }
            if (crawled.size() == 1) {
                report.crawlers[c] = report.agents[c][crawled.front()];
                continue;
            }
            Tally sum;
            for (const size_t a : crawled)
                sum.add(*agentTallies[c][a]);
            report.crawlers[c] = figuresOf(sum, columns);
        }
    });
    report.clientChoice = choice;
    report.forwardingFields = ClientAddressReader::forwardingFields(store);
    report.clientSources = any.sources;
    // The parts' tables are let go of on the scan's threads too: 4 ms on one, 1 ms on eight.
    any = Tally();
    runInParallel(count, [&](int p) { parts[size_t(p)] = Partial(); });
    return report;
}

QDateTime quarterHourStart(qint64 quarter)
{
    return QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::UTC);
}

CrawlTimeline timelineIn(const std::map<qint64, qint64> &quarterHours, const QTimeZone &zone)
{
    CrawlTimeline timeline;
    // A zone's offset holds from one of its transitions to the next: it is asked for once a
    // transition, not once a quarter hour (a week of thirty crawlers took milliseconds on the
    // window's thread). A zone that knows no transitions but has summer time is asked each time.
    const bool askEachTime = !zone.hasTransitions() && zone.hasDaylightTime();
    qint64 offset = 0;
    qint64 offsetUntil = std::numeric_limits<qint64>::min(); // seconds since the epoch
    for (const auto &[quarter, count] : quarterHours) {
        const qint64 utc = quarter * 900;
        if (askEachTime || utc >= offsetUntil) {
            const QDateTime at = quarterHourStart(quarter);
            offset = zone.offsetFromUtc(at);
            offsetUntil = std::numeric_limits<qint64>::max();
            if (zone.hasTransitions()) {
                const QTimeZone::OffsetData next = zone.nextTransition(at);
                if (next.atUtc.isValid())
                    offsetUntil = next.atUtc.toSecsSinceEpoch();
            }
        }
        const qint64 local = utc + offset;
        const qint64 day = floorDiv(local, 86400);
        timeline.perDay[QDate::fromJulianDay(day + 2440588)] += count; // 2440588: 1970-01-01
        timeline.perHour[size_t((local - day * 86400) / 3600)] += count;
    }
    return timeline;
}
